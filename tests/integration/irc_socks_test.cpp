// The component reaches the server through a SOCKS proxy with the options it is given:
// the level, and the user code and password when it is to log in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "irc_support.h"

namespace irctest {
namespace {

using testsupport::WaitUntil;

class IrcSocksTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(ServerPort(), 0) << "ngircd did not start\n" << ServerLog(); }
  int StartProxy(std::vector<std::string> args) {
    args.insert(args.begin(), testsupport::ScriptsDir() + "/socks-peer");
    return testsupport::StartServingProcess(Proxy, args);
  }
  static void UseProxy(IrcClient& c, int port, const std::string& level) {
    c.irc().SocksOptions.SocksServer = "127.0.0.1";
    c.irc().SocksOptions.SocksPort = std::to_string(port);
    c.irc().SocksOptions.SocksLevel = level;
  }
  // Connects and waits until registered, or until the connection ended.
  static bool Register(IrcClient& c) {
    c.Connect();
    WaitUntil([&] { return c.Registered() || c.Saw("Disconnected()"); }, 10000);
    return c.Registered();
  }
  testsupport::TestProcess Proxy;
};

TEST_F(IrcSocksTest, MicrosocksWithAndWithoutLogin) {
  {
    const int proxy = StartProxy({"microsocks"});
    ASSERT_NE(proxy, 0) << "microsocks could not be started";
    IrcClient c("ViaSocks");
    UseProxy(c, proxy, "5");
    EXPECT_TRUE(Register(c)) << c.Dump();
    // The server sees the proxy's connection, which it reached on loopback.
    EXPECT_TRUE(c.Saw("Motd(Welcome to the Internet Relay Network ViaSocks!~viasocks@127.0.0.1|F)")) << c.Dump();

    // The proxy speaks version 5 only: it drops a level 4 request unanswered.
    IrcClient four("Socks4Try");
    UseProxy(four, proxy, "4");
    EXPECT_FALSE(Register(four));
    EXPECT_EQ(four.Log, std::vector<std::string>{"Disconnected()"}) << four.Dump();
    Proxy.Stop();
  }
  const int proxy = StartProxy({"microsocks", "quibo", "s3cret"});
  ASSERT_NE(proxy, 0);
  IrcClient c("ViaLogin");
  UseProxy(c, proxy, "5");
  c.irc().SocksOptions.SocksAuthentication = tamble::TSocksAuthentication::socksAuthenticateUsercode;
  c.irc().SocksOptions.SocksUserCode = "quibo";
  c.irc().SocksOptions.SocksPassword = "s3cret";
  EXPECT_TRUE(Register(c)) << c.Dump();

  IrcClient wrong("BadLogin");
  UseProxy(wrong, proxy, "5");
  wrong.irc().SocksOptions.SocksAuthentication = tamble::TSocksAuthentication::socksAuthenticateUsercode;
  wrong.irc().SocksOptions.SocksUserCode = "quibo";
  wrong.irc().SocksOptions.SocksPassword = "wrong";
  EXPECT_FALSE(Register(wrong));
  EXPECT_EQ(wrong.Find("SocketError("), "SocketError(20015)") << wrong.Dump();

  // Without the login kind the user code is not offered, and the proxy refuses.
  IrcClient plain("NoLogin");
  UseProxy(plain, proxy, "5");
  plain.irc().SocksOptions.SocksUserCode = "quibo";
  plain.irc().SocksOptions.SocksPassword = "s3cret";
  EXPECT_FALSE(Register(plain));
  EXPECT_EQ(plain.Find("SocketError("), "SocketError(20003)") << plain.Dump();
}

TEST_F(IrcSocksTest, Socks4ThroughDante) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quibo-irc-dante-" + std::to_string(::getpid()));
  const int proxy = StartProxy({"danted", dir.string()});
  ASSERT_NE(proxy, 0) << "danted could not be started";
  IrcClient c("Via4");
  UseProxy(c, proxy, "4");
  c.irc().SocksOptions.SocksUserCode = "quibo";
  EXPECT_TRUE(Register(c)) << c.Dump();
  c.irc().Disconnect(true, "");
  Proxy.Stop();
  std::filesystem::remove_all(dir);
}

TEST_F(IrcSocksTest, WithoutAServerTheOtherOptionsChangeNothing) {
  IrcClient c("Direct");
  c.irc().SocksOptions.SocksPort = "1";
  c.irc().SocksOptions.SocksLevel = "4";
  c.irc().SocksOptions.SocksAuthentication = tamble::TSocksAuthentication::socksAuthenticateUsercode;
  c.irc().SocksOptions.SocksUserCode = "quibo";
  EXPECT_TRUE(Register(c)) << c.Dump();
}

}  // namespace
}  // namespace irctest
