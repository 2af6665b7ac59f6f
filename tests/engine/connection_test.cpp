// Connecting without a server: the registration lines, what a connect does before the
// network is involved, and how failures are reported.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/AsyncSocket.h"
#include "engine/tamble.h"
#include "support/TestPeers.h"

namespace {

using tamble::TIrcOptions;
using tamble::TTamble;

TEST(Connection, RegistrationLines) {
  TIrcOptions o;
  o.MyNick = "Nick1";
  o.UserIdent = "id";
  o.UserName = "Real";
  EXPECT_EQ(TTamble::UserLine(o, {"10.0.0.2", "10.0.0.3"}), "USER nick1 id 10.0.0.2 :Real\r\n");
  EXPECT_EQ(TTamble::NickLine(o), "NICK :Nick1\r\n");
  // A host name that gives no address of its own.
  EXPECT_EQ(TTamble::UserLine(o, {}), "USER nick1 id 127.0.0.1 :Real\r\n");
  // Every field ends at its first CR, LF or NUL.
  o.MyNick = "Evil\r\nQUIT :x";
  o.UserIdent = std::string("id\0JOIN #x", 10);
  o.UserName = "Real\nPRIVMSG #x :y";
  EXPECT_EQ(TTamble::UserLine(o, {"10.0.0.2\r\nX"}), "USER evil id 10.0.0.2 :Real\r\n");
  EXPECT_EQ(TTamble::NickLine(o), "NICK :Evil\r\n");
}

struct ConnectProbe {
  TTamble irc;
  std::vector<std::string> log;
  ConnectProbe() {
    testsupport::EnsureQtApp();
    irc.SocketError = [this](TObject* s, uint16_t e) {
      EXPECT_EQ(s, static_cast<TObject*>(irc.Socket()));
      log.push_back("error " + std::to_string(e));
    };
    irc.SocketDisconnect = [this](TObject*) { log.push_back("closed"); };
    irc.SocketConnect = [this](TObject*) { log.push_back("connected"); };
  }
};

TEST(Connection, WhatAConnectDoesBeforeTheNetwork) {
  ConnectProbe p;
  // A veto keeps the new socket but connects nothing; the old socket is gone all the same.
  p.irc.BeforeConnect = [](TObject*, const std::string& host, const std::string&) { return host == "vetoed.example"; };
  p.irc.IrcOptions.ServerHost = "vetoed.example";
  p.irc.IrcOptions.ServerPort = "";
  p.irc.Connect();
  ASSERT_NE(p.irc.Socket(), nullptr);
  EXPECT_EQ(p.irc.IrcOptions.ServerPort, "");
  EXPECT_EQ(p.irc.Socket()->State(), AsyncSocket::wsClosed);
  // A line for a socket that is not connected is reported, not thrown.
  p.irc.Quote("PRIVMSG x :y");
  EXPECT_EQ(p.log, std::vector<std::string>{"error 10057"});
  p.log.clear();

  // A blank host starts nothing and reports nothing; an empty port becomes 6667.
  p.irc.IrcOptions.ServerHost = "  ";
  p.irc.Connect();
  EXPECT_EQ(p.irc.IrcOptions.ServerPort, "6667");
  EXPECT_EQ(p.irc.Socket()->State(), AsyncSocket::wsClosed);
  EXPECT_TRUE(p.log.empty());
  EXPECT_FALSE(p.irc.IsConnected());

  // Prepared but not connected: the socket carries the options.
  p.irc.IrcOptions.ServerHost = "127.0.0.1";
  p.irc.IrcOptions.ServerPort = "7000";
  p.irc.OpenConnection(false);
  AsyncSocket::TTambleSocket* s = p.irc.Socket();
  EXPECT_EQ(s->Addr(), "127.0.0.1");
  EXPECT_EQ(s->Port(), "7000");
  EXPECT_TRUE(s->LineMode());
  EXPECT_EQ(s->LineEnd, "\n");
  EXPECT_EQ(s->State(), AsyncSocket::wsClosed);
  EXPECT_TRUE(p.log.empty());
}

TEST(Connection, DisconnectForgetsChannelsAtOnce) {
  ConnectProbe p;
  std::vector<std::string> wire;
  p.irc.QuoteSink = [&](const std::string& l) { wire.push_back(l); };
  p.irc.IrcOptions.MyNick = "me";
  p.irc.HandleReceivedLine(":srv 001 me :Welcome");
  p.irc.HandleReceivedLine(":me!u@h JOIN :#a");
  ASSERT_EQ(p.irc.Channels().Count(), 1);
  bool veto = true;
  p.irc.BeforeDisconnect = [&] { return veto; };
  p.irc.Disconnect(false, "bye");
  EXPECT_EQ(p.irc.Channels().Count(), 1);
  EXPECT_TRUE(wire.empty());
  veto = false;
  p.irc.Disconnect(false, "bye");
  EXPECT_EQ(wire, std::vector<std::string>{"QUIT :bye\r\n"});
  EXPECT_EQ(p.irc.Channels().Count(), 0);
  EXPECT_FALSE(p.irc.IsConnected());
  // Forced, without a socket: nothing is sent and nothing breaks.
  p.irc.Disconnect(true, "ignored");
  EXPECT_EQ(wire.size(), 1u);
  EXPECT_TRUE(p.log.empty());
}

// A handler that reconnects from inside the closed notice gets a fresh socket while the
// old one is still running its notice.
TEST(Connection, ReconnectFromTheClosedNotice) {
  ConnectProbe p;
  p.irc.IrcOptions.ServerHost = "127.0.0.1";
  p.irc.IrcOptions.ServerPort = std::to_string(testsupport::ClosedLoopbackPort());
  int closed = 0;
  p.irc.SocketDisconnect = [&](TObject*) {
    if (++closed < 3) p.irc.Connect();
  };
  p.irc.Connect();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return closed == 3; }));
  testsupport::PumpFor(20);
  EXPECT_EQ(closed, 3);
  EXPECT_EQ(p.log, (std::vector<std::string>{"error 10061", "error 10061", "error 10061"}));
}

// The owner learns what ended an attempt or a connection: an error while connecting is the
// attempt's failure; a close says whether the owner asked for it and with which error.
TEST(Connection, FailuresAndEndsTellWhatHappened) {
  ConnectProbe p;
  p.irc.SocketError = [&](TObject*, uint16_t e) {
    p.log.push_back("error " + std::to_string(e) + (p.irc.Connecting() ? " connecting" : ""));
  };
  p.irc.SocketDisconnect = [&](TObject*) {
    p.log.push_back(std::string("closed ") + std::to_string(p.irc.CloseError()) + (p.irc.Quitting() ? " asked" : ""));
  };
  p.irc.IrcOptions.ServerHost = "127.0.0.1";
  p.irc.IrcOptions.ServerPort = std::to_string(testsupport::ClosedLoopbackPort());
  p.irc.Connect();
  EXPECT_TRUE(p.irc.Connecting());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return p.log.size() == 2; }));
  EXPECT_EQ(p.log, (std::vector<std::string>{"error 10061 connecting", "closed 0"}));
  EXPECT_FALSE(p.irc.Connecting());

  // A host that does not resolve fails inside the connect.
  p.log.clear();
  p.irc.IrcOptions.ServerHost = std::string(64, 'x') + ".invalid";
  p.irc.Connect();
  EXPECT_EQ(p.log, std::vector<std::string>{"error 11001 connecting"});
  EXPECT_FALSE(p.irc.Connecting());

  // A connection the server resets, and one the owner ends.
  testsupport::LoopbackListener server;
  p.irc.IrcOptions.ServerHost = "127.0.0.1";
  p.irc.IrcOptions.ServerPort = std::to_string(server.Port());
  for (bool asked : {false, true}) {
    p.log.clear();
    p.irc.Connect();
    int fd = server.Accept();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return p.irc.IsConnected(); }));
    EXPECT_FALSE(p.irc.Connecting());
    if (asked) {
      p.irc.Disconnect(true, "");
    } else {
      linger l{1, 0};  // a reset
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    testsupport::CloseFd(fd);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !p.log.empty() && p.log.back().rfind("closed", 0) == 0; }));
    EXPECT_EQ(p.log.back(), asked ? "closed 0 asked" : "closed 10054");
  }
}

// A server that keeps the connection open after QUIT: the client closes it itself, and the
// next connect opens a new connection.
TEST(Connection, ASilentServerAfterQuitIsClosedByTheClient) {
  ConnectProbe p;
  testsupport::LoopbackListener server;
  p.irc.IrcOptions.ServerHost = "127.0.0.1";
  p.irc.IrcOptions.ServerPort = std::to_string(server.Port());
  p.irc.QuitCloseDelayMs = 300;
  p.irc.Connect();
  int fd = server.Accept();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return p.irc.IsConnected(); }));
  std::atomic<bool> closedByClient{false};
  testsupport::PeerThread peer([&] {
    std::string got;
    if (testsupport::ReadUntil(fd, got, "QUIT :bye\r\n") && testsupport::WaitForEof(fd, 5000)) closedByClient = true;
  });
  p.irc.Quit("bye");
  p.irc.Quit("bye");  // a second QUIT does not put the close off
  EXPECT_TRUE(p.irc.IsConnected());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !p.irc.IsConnected(); }, 3000));
  peer.Join();
  EXPECT_TRUE(closedByClient);
  EXPECT_EQ(p.log, (std::vector<std::string>{"connected", "closed"}));
  testsupport::CloseFd(fd);

  p.irc.Connect();
  fd = server.Accept();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return p.irc.IsConnected(); }));
  testsupport::PumpFor(500);  // the old connection's timer does not touch the new one
  EXPECT_TRUE(p.irc.IsConnected());
  testsupport::CloseFd(fd);
}

}  // namespace
