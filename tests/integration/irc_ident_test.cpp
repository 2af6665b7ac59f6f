// The ident responder over loopback: a real query about the component's IRC connection,
// a query about some other connection, and a peer that never asks.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/AsyncSocket.h"
#include "irc_support.h"

namespace irctest {
namespace {

using testsupport::WaitUntil;

int ConnectTo(int Port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(Port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) testsupport::CloseFd(fd);
  return fd;
}

// Sends Query (when not empty) and collects everything until the responder closes.
struct IdentPeer {
  std::string Answer;
  bool Closed = false;
  void Ask(int Port, const std::string& Query) {
    int fd = ConnectTo(Port);
    if (fd < 0) return;
    if (!Query.empty()) testsupport::WriteAll(fd, Query);
    testsupport::ReadUntil(fd, Answer, "\r\n", 3000);
    Closed = testsupport::WaitForEof(fd, 3000);
    testsupport::CloseFd(fd);
  }
};

TEST(IrcIdent, AnswersQueriesAboutTheIrcConnectionOnly) {
  testsupport::EnsureQtApp();
  ASSERT_NE(ServerPort(), 0) << ServerLog();
  IrcClient c("Identified");
  tamble::TTamble& irc = c.irc();
  irc.AuthOptions.UseAuth = true;
  irc.AuthOptions.Enabled = true;
  irc.AuthOptions.System = "UNIX";
  irc.AuthOptions.Ident = "quibo";
  irc.AuthOptions.ListenAddress = "127.0.0.1";
  irc.AuthOptions.ListenPort = "0";
  irc.AuthOptions.QueryTimeoutMs = 300;
  int answered = 0;
  irc.SocketAuth = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &irc.AuthOptions);
    ++answered;
  };
  irc.Loaded();
  const int identPort = std::stoi(irc.IdentListenPort());
  ASSERT_GT(identPort, 0);
  ASSERT_TRUE(RegisterAll({&c}));
  const std::string ours = irc.Socket()->GetSocketPort();
  const std::string theirs = std::to_string(ServerPort());

  IdentPeer real, other, silent;
  std::atomic<int> finished{0};
  // Concurrent peers; the component answers them from the event loop.
  testsupport::PeerThread t1([&] {
    real.Ask(identPort, ours + " , " + theirs + "\r\n");
    ++finished;
  });
  testsupport::PeerThread t2([&] {
    other.Ask(identPort, "1234, " + theirs + "\r\n");
    ++finished;
  });
  testsupport::PeerThread t3([&] {
    silent.Ask(identPort, "");
    ++finished;
  });
  ASSERT_TRUE(WaitUntil([&] { return finished == 3; }, 8000));
  EXPECT_EQ(real.Answer, ours + ", " + theirs + " : USERID : UNIX : quibo\r\n");
  EXPECT_TRUE(real.Closed);
  EXPECT_EQ(other.Answer, "1234, " + theirs + " : ERROR : NO-USER\r\n");
  EXPECT_TRUE(other.Closed);
  EXPECT_EQ(silent.Answer, "");  // dropped unanswered once its time is up
  EXPECT_TRUE(silent.Closed);
  EXPECT_EQ(answered, 2);

  // A second responder cannot take the same port; it stays off quietly.
  tamble::TTamble second;
  second.AuthOptions.ListenAddress = "127.0.0.1";
  second.AuthOptions.ListenPort = std::to_string(identPort);
  second.StartIdent();
  EXPECT_EQ(second.IdentListenPort(), "");
}

}  // namespace
}  // namespace irctest
