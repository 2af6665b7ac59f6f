// The component's connection: registration as sent, the welcome replies, PING, failed
// connects, a lost connection, and the own QUIT, against a scripted peer and ngircd.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "engine/AsyncSocket.h"
#include "irc_support.h"

namespace irctest {
namespace {

using testsupport::WaitUntil;

class IrcConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(ServerPort(), 0) << "ngircd did not start\n" << ServerLog(); }
};

std::string OwnAddress() {
  const auto list = AsyncSocket::LocalAddressList();
  return list.empty() ? "127.0.0.1" : list.front();
}

// A scripted server: registration arrives as two lines, PING is answered in both phases
// (the handler changes at the end of the MOTD), and a dropped connection keeps the channels.
TEST(IrcScriptedServer, RegistrationBytesPongsAndALostConnection) {
  testsupport::EnsureQtApp();
  testsupport::LoopbackListener server;
  IrcClient c("Nick1");
  c.irc().IrcOptions.UserIdent = std::string("id\0x", 4);
  c.irc().IrcOptions.UserName = "Real\r\nPRIVMSG #x :injected";
  std::string registration, pongs;
  std::atomic<bool> done{false};
  // Bounded, so a failed check above ends the test instead of leaving the peer waiting.
  testsupport::Signal mayClose;
  testsupport::PeerThread peer([&] {
    int fd = server.Accept();
    if (fd < 0) return void(done = true);
    testsupport::ReadUntil(fd, registration, "NICK :Nick1\r\n");
    testsupport::WriteAll(fd, "PING :early\r\n");
    std::string got;
    testsupport::ReadUntil(fd, got, "\r\n");
    pongs += got;
    testsupport::WriteAll(fd,
                          ":srv.test 001 Nick1 :Welcome Nick1\r\n:srv.test 376 Nick1 :End of MOTD\r\n"
                          ":Nick1!u@h JOIN :#keep\r\nPING :late\r\n");
    testsupport::ReadUntil(fd, got, "\r\n");
    pongs += got;
    mayClose.Wait();
    testsupport::CloseFd(fd);
    done = true;
  });
  c.Connect(server.Port());
  ASSERT_TRUE(WaitUntil([&] { return std::count(c.Log.begin(), c.Log.end(), "AfterPing()") == 2; })) << c.Dump();
  EXPECT_TRUE(c.Saw("AfterJoined(#keep)"));
  EXPECT_EQ(c.Log.front(), "Connected()");
  EXPECT_TRUE(c.irc().IsConnected());
  EXPECT_EQ(c.irc().GetCurrentServer(), "srv.test");
  mayClose.Set();
  ASSERT_TRUE(WaitUntil([&] { return done && c.Saw("Disconnected()"); })) << c.Dump();
  peer.Join();
  // The USER fields end at their first CR, LF or NUL.
  EXPECT_EQ(registration, "USER nick1 id " + OwnAddress() + " :Real\r\nNICK :Nick1\r\n");
  EXPECT_EQ(pongs, "PONG :early\r\nPONG late\r\n");
  EXPECT_FALSE(c.irc().IsConnected());
  // A lost connection is not a quit: the channel is still known.
  ASSERT_EQ(c.irc().Channels().Count(), 1);
  EXPECT_EQ(c.irc().Channels().Name(0), "#keep");
}

TEST_F(IrcConnectionTest, WelcomeRepliesReachTheMotdEvent) {
  IrcClient c("Welcomed");
  ASSERT_TRUE(RegisterAll({&c})) << c.Dump();
  const std::string name = testsupport::NgircdServer::kName;
  EXPECT_EQ(c.irc().GetCurrentServer(), name);
  EXPECT_EQ(c.irc().IrcOptions.MyNick, "Welcomed");
  EXPECT_EQ(c.Log.front(), "Connected()");
  EXPECT_TRUE(c.Saw("Motd(Welcome to the Internet Relay Network Welcomed!~welcomed@127.0.0.1|F)")) << c.Dump();
  EXPECT_FALSE(c.Find("Motd(Your host is " + name + ", running version ngircd-").empty()) << c.Dump();
  EXPECT_FALSE(c.Find("Motd(" + name + " ngircd-").empty()) << c.Dump();  // 004: the words after the nick
  EXPECT_EQ(c.Log.back(), "Motd(End of MOTD command|T)");
}

TEST_F(IrcConnectionTest, ServerPingIsAnsweredAndTheConnectionStays) {
  IrcClient c("Idler");
  ASSERT_TRUE(RegisterAll({&c}));
  // ngircd pings after five idle seconds and drops a client that does not answer.
  ASSERT_TRUE(WaitUntil([&] { return c.Saw("AfterPing()"); }, 12000)) << c.Dump();
  c.irc().Whois("Idler");
  ASSERT_TRUE(WaitUntil([&] {
    return c.Log.back().rfind("Whois(", 0) == 0 && c.Log.back().find("|T)") != std::string::npos;
  })) << c.Dump();
  EXPECT_TRUE(c.irc().IsConnected());
  EXPECT_FALSE(c.Saw("Disconnected()"));
}

TEST(IrcFailedConnect, ClosedPortIsNeverConnected) {
  testsupport::EnsureQtApp();
  IrcClient c("Nobody");
  bool everConnected = false;
  c.irc().SocketConnect = [&](TObject*) { everConnected = true; };
  auto closed = c.irc().SocketDisconnect;
  c.irc().SocketDisconnect = [&](TObject* s) {
    everConnected = everConnected || c.irc().IsConnected();
    closed(s);
  };
  c.Connect(testsupport::ClosedLoopbackPort());
  ASSERT_TRUE(WaitUntil([&] { return c.Saw("Disconnected()"); })) << c.Dump();
  EXPECT_EQ(c.Log, (std::vector<std::string>{"SocketError(10061)", "Disconnected()"}));
  EXPECT_FALSE(everConnected);
  EXPECT_FALSE(c.irc().IsConnected());
  // A port that names no service reports an error too, and nothing reaches the caller.
  c.Log.clear();
  c.irc().IrcOptions.ServerPort = "no-such-service";
  c.irc().Connect();
  EXPECT_EQ(c.Log.size(), 1u);
  EXPECT_EQ(c.Log.at(0).rfind("SocketError(", 0), 0u);
  EXPECT_FALSE(c.irc().IsConnected());
}

TEST_F(IrcConnectionTest, OwnQuitEndsTheConnectionAndForgetsTheChannels) {
  IrcClient a("Leaver"), b("Stayer");
  ASSERT_TRUE(RegisterAll({&a, &b}));
  a.irc().Join("#bye");
  b.irc().Join("#bye");
  ASSERT_TRUE(WaitUntil([&] { return a.Saw("Join(Stayer|~stayer@127.0.0.1|#bye)"); })) << a.Dump();
  a.irc().Disconnect(false, "so long");
  EXPECT_FALSE(a.irc().IsConnected());
  EXPECT_EQ(a.irc().Channels().Count(), 0);
  ASSERT_TRUE(WaitUntil([&] { return a.Saw("Disconnected()") && !b.Find("Quit(Leaver").empty(); })) << a.Dump();
  EXPECT_EQ(b.Find("Quit(Leaver"), "Quit(Leaver|~leaver@127.0.0.1|~leaver|\"so long\")");
  EXPECT_TRUE(a.Find("ServerError(").rfind("ServerError(ERROR :", 0) == 0) << a.Dump();
  EXPECT_FALSE(a.irc().IsConnected());
  // A new connect starts a new registration on a new socket.
  a.Log.clear();
  ASSERT_TRUE(RegisterAll({&a}));
  EXPECT_EQ(a.Log.front(), "Connected()");
}

}  // namespace
}  // namespace irctest
