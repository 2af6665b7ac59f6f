// The socket core: connecting, closing, events and their order, error reporting, lifetime.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QTimer>
#include <poll.h>

#include "platform/Pump.h"
#include "socket_fixture.h"

extern char** environ;

namespace sockettest {
namespace {
using testsupport::CloseFd;
using testsupport::LoopbackListener;

class SocketCoreTest : public SocketTest {};

TEST_F(SocketCoreTest, ConnectSendReceiveClose) {
  LoopbackListener peer;
  TAsyncSocket* s = NewSocket();
  Record(s);
  std::vector<std::string> states;
  s->OnChangeState = [&](TObject*, TSocketState o, TSocketState n) {
    states.push_back(std::to_string(o) + ">" + std::to_string(n));
  };
  ConnectLines(s, peer.Port());
  EXPECT_EQ(s->State(), wsConnecting);
  int fd = peer.Accept();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WaitUntil([&] { return Count("connected:0") == 1; }));
  EXPECT_EQ(s->State(), wsConnected);
  EXPECT_EQ(s->PeerAddr(), "127.0.0.1");
  EXPECT_EQ(s->PeerPort(), std::to_string(peer.Port()));
  EXPECT_EQ(s->SendString(std::string("PING :a\0b\r\n", 11)), 11);
  std::string got;
  ASSERT_TRUE(testsupport::ReadExactly(fd, got, 11));
  EXPECT_EQ(got, std::string("PING :a\0b\r\n", 11));  // NUL bytes go through untouched
  ASSERT_TRUE(testsupport::WriteAll(fd, "hello\n"));
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 1; }));
  EXPECT_EQ(Lines[0], "hello\n");
  EXPECT_EQ(s->ReadCount(), 6);
  s->Close();
  EXPECT_EQ(s->State(), wsClosed);
  EXPECT_TRUE(testsupport::WaitForEof(fd, 2000));
  s->Close();  // nothing more
  Settle();
  EXPECT_EQ(Count("closed:0"), 1);
  EXPECT_EQ(states, (std::vector<std::string>{"8>1", "1>3", "3>5", "5>8"}));
  CloseFd(fd);
}

TEST_F(SocketCoreTest, RefusedConnectionReportsOnceAndNeverRaisesSigpipe) {
  TAsyncSocket* s = NewSocket();
  Record(s);
  ConnectLines(s, testsupport::ClosedLoopbackPort());
  ASSERT_TRUE(WaitUntil([&] { return Count("closed:0") == 1; }));
  Settle();
  EXPECT_EQ(Log, (std::vector<std::string>{"connected:10061", "closed:0"}));
  EXPECT_EQ(s->State(), wsClosed);
  EXPECT_EQ(s->SendString("late\r\n"), -1);
  EXPECT_EQ(s->LastError(), 10057);

  // The engine sends from its connected handler even when the connect failed.
  Log.clear();
  TAsyncSocket* t = NewSocket();
  Record(t);
  t->OnSessionConnected = [&](TObject*, std::uint16_t e) {
    Log.push_back("connected:" + std::to_string(e));
    t->SendString("NICK x\r\n");
    t->SendString("USER x\r\n");
  };
  ConnectLines(t, testsupport::ClosedLoopbackPort());
  ASSERT_TRUE(WaitUntil([&] { return Log.size() >= 3; })) << ::testing::PrintToString(Log);
  Settle();
  // The first send finds the connection lost and closes; the second is refused.
  EXPECT_EQ(Log, (std::vector<std::string>{"connected:10061", "closed:10057", "error:10057"}));
  EXPECT_EQ(t->State(), wsClosed);
}

TEST_F(SocketCoreTest, PreconditionsAndPropertyRules) {
  LoopbackListener peer;
  TAsyncSocket* s = NewSocket();
  Record(s);
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(ConnectToPeer(s, peer, fd));
  s->Connect();
  EXPECT_EQ(Log.back(), "error:10056");  // "Connect: Socket already in use"
  s->SetAddr("10.0.0.1");
  s->SetPort("1");
  s->SetLocalPort("5");
  EXPECT_EQ(s->Addr(), "127.0.0.1");
  EXPECT_EQ(s->Port(), std::to_string(peer.Port()));
  EXPECT_EQ(s->LocalPort(), "0");
  s->Close();
  CloseFd(fd);

  Log.clear();
  s->Connect();  // the close cleared the assigned flags
  EXPECT_EQ(Log, (std::vector<std::string>{"error:10022"}));
  // Assigning the very same address and port again must be taken.
  s->SetAddr("127.0.0.1");
  s->SetPort(std::to_string(peer.Port()));
  s->Connect();
  fd = peer.Accept();
  ASSERT_TRUE(WaitUntil([&] { return Count("connected:0") == 1; }));
  s->Close();
  CloseFd(fd);

  s->SetLocalAddr("");
  EXPECT_EQ(s->LocalAddr(), "0.0.0.0");

  // Without an error handler the failures are raised, with their texts.
  TAsyncSocket* t = NewSocket();
  try {
    t->Connect();
    ADD_FAILURE();
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message(), "Connect: No Port Specified");
  }
  t->SetPort("6667");
  t->SetAddr(kUnresolvableHost);
  try {
    t->Connect();
    ADD_FAILURE();
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message().rfind("connect: SocketResolveHost: Cannot convert host address", 0), 0u) << e.Message();
  }
  EXPECT_GE(t->LastError(), 11001);  // the resolver's code, never 0
  EXPECT_LE(t->LastError(), 11004);
  EXPECT_EQ(t->State(), wsClosed);
  try {
    t->SendString("x");
    ADD_FAILURE();
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message(), "Error 10057 in function Send\r\nSocket is not connected");
  }
  t->SetPort("");
  t->OnError = [&](TObject*) { Log.push_back("t-error"); };
  EXPECT_NO_THROW(t->Connect());  // with an error handler nothing is raised
  EXPECT_EQ(t->LastError(), 10022);
}

TEST_F(SocketCoreTest, ChangeStateHandlerThatMovesTheStateFailsTheConnect) {
  LoopbackListener peer;
  TAsyncSocket* s = NewSocket();
  s->OnChangeState = [&](TObject*, TSocketState, TSocketState n) {
    if (n == wsOpened) s->Close();
  };
  s->SetAddr("127.0.0.1");
  s->SetPort(std::to_string(peer.Port()));
  try {
    s->Connect();
    ADD_FAILURE();
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message(), "Error 10022 in function Connect (Invalid operation in OnChangeState)\r\nInvalid argument");
  }
}

TEST_F(SocketCoreTest, FreeFromInsideHandlers) {
  LoopbackListener peer;
  // A line handler that frees its socket after the first line: later lines are not offered.
  auto* s = new TAsyncSocket();
  int lines = 0;
  bool closedSeen = false;
  s->OnDataAvailable = [&](TObject*, std::uint16_t) {
    s->ReceiveStr();
    ++lines;
    s->Flush();  // pumps while freed later
    s->Free();
  };
  s->OnSessionClosed = [&](TObject*, std::uint16_t) { closedSeen = true; };
  ConnectLines(s, peer.Port());
  int fd = peer.Accept();
  ASSERT_TRUE(testsupport::WriteAll(fd, "a\nb\nc\n"));
  ASSERT_TRUE(WaitUntil([&] { return lines == 1; }));
  Settle();
  EXPECT_EQ(lines, 1);
  EXPECT_FALSE(closedSeen);
  EXPECT_TRUE(testsupport::WaitForEof(fd, 2000));  // freeing closed it
  CloseFd(fd);

  // A closed handler that frees the socket, and one freed through its own message.
  auto* t = new TAsyncSocket();
  int closes = 0;
  t->OnSessionClosed = [&](TObject*, std::uint16_t) {
    ++closes;
    t->Free();
  };
  ConnectLines(t, peer.Port());
  fd = peer.Accept();
  CloseFd(fd);
  ASSERT_TRUE(WaitUntil([&] { return closes == 1; }));
  Settle();
  EXPECT_EQ(closes, 1);

  auto* u = new TAsyncSocket();
  u->Release();
  Settle();  // ASan reports a leak or a double free otherwise
  EXPECT_EQ(LiveCount(), 0);
}

TEST_F(SocketCoreTest, QuickReconnectSeesNoStaleEvent) {
  LoopbackListener peer;
  TAsyncSocket* s = NewSocket();
  Record(s);
  int sent = 0;
  s->OnDataSent = [&](TObject*, std::uint16_t) { ++sent; };
  for (int round = 0; round < 5; ++round) {
    ConnectLines(s, peer.Port());
    int fd = peer.Accept();
    ASSERT_TRUE(WaitUntil([&] { return Count("connected:0") == round + 1; }));
    ASSERT_TRUE(testsupport::WriteAll(fd, "x\n"));
    s->SendString("y\r\n");  // its FD_WRITE report is still queued at the close
    s->Close();
    CloseFd(fd);
  }
  Settle(100);
  EXPECT_EQ(Count("connected:0"), 5);
  EXPECT_EQ(Count("closed:0"), 5);
  EXPECT_EQ(Log.size(), 10u) << ::testing::PrintToString(Log);
  EXPECT_EQ(sent, 5);  // the write report after each connect; none from a closed connection
}

// Handlers that close and connect the same object again while a report is being handled:
// the new connection must survive the rest of that report, and the old one closes once.
TEST_F(SocketCoreTest, ReconnectFromInsideTheReportHandlers) {
  LoopbackListener peer;
  // The last line (no line end) comes with the close report; its handler reconnects.
  TAsyncSocket* s = NewSocket();
  Record(s, false);
  s->OnDataAvailable = [&](TObject*, std::uint16_t) {
    Lines.push_back(s->ReceiveStr());
    if (Lines.back() == "tail") {
      s->Close();
      ConnectLines(s, peer.Port());
    }
  };
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(ConnectToPeer(s, peer, fd));
  ASSERT_TRUE(testsupport::WriteAll(fd, "tail"));
  CloseFd(fd);
  ASSERT_TRUE(WaitUntil([&] { return !Lines.empty(); }));
  fd = peer.Accept();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WaitUntil([&] { return Count("connected:0") == 2; })) << ::testing::PrintToString(Log);
  ASSERT_TRUE(testsupport::WriteAll(fd, "again\n"));
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 2; })) << ::testing::PrintToString(Log);
  EXPECT_EQ(Lines, (std::vector<std::string>{"tail", "again\n"}));
  EXPECT_EQ(Log, (std::vector<std::string>{"connected:0", "closed:0", "connected:0"}));
  EXPECT_EQ(s->State(), wsConnected);
  s->Close();
  CloseFd(fd);

  // A failed connect whose handler tries again at once.
  Log.clear();
  TAsyncSocket* t = NewSocket();
  Record(t);
  t->OnSessionConnected = [&](TObject*, std::uint16_t e) {
    Log.push_back("connected:" + std::to_string(e));
    if (e != 0) {
      t->Close();
      ConnectLines(t, peer.Port());
    }
  };
  ConnectLines(t, testsupport::ClosedLoopbackPort());
  ASSERT_TRUE(WaitUntil([&] { return Count("connected:10061") == 1; }));
  fd = peer.Accept();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WaitUntil([&] { return Count("connected:0") == 1; })) << ::testing::PrintToString(Log);
  ASSERT_TRUE(testsupport::WriteAll(fd, "up\n"));
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 3; })) << ::testing::PrintToString(Log);
  EXPECT_EQ(Lines[2], "up\n");
  EXPECT_EQ(Log, (std::vector<std::string>{"connected:10061", "closed:0", "connected:0"}));
  EXPECT_EQ(t->State(), wsConnected);
  CloseFd(fd);
}

TEST_F(SocketCoreTest, ChildProcessDoesNotKeepTheConnection) {
  LoopbackListener peer;
  TAsyncSocket* s = NewSocket();
  Record(s);
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(ConnectToPeer(s, peer, fd));
  EXPECT_TRUE(::fcntl(s->HSocket(), F_GETFD) & FD_CLOEXEC);
  pid_t pid;
  char sleepName[] = "sleep";
  char secs[] = "3";
  char* argv[] = {sleepName, secs, nullptr};
  ASSERT_EQ(::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
  s->Abort();  // no shutdown: only the last close of the descriptor ends the connection
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(testsupport::WaitForEof(fd, 2000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  CloseFd(fd);
}

TEST_F(SocketCoreTest, AbortResetsAndCloseKeepsTheConfiguredLinger) {
  LoopbackListener peer;
  TAsyncSocket* s = NewSocket();
  Record(s);
  auto peerSees = [](int fd) {
    char c;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 2000);
    const ssize_t n = ::recv(fd, &c, 1, 0);
    return n == 0 ? std::string("eof") : n < 0 && errno == ECONNRESET ? std::string("reset") : std::string("?");
  };
  s->LingerOnOff = wsLingerOff;  // graceful
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(ConnectToPeer(s, peer, fd));
  s->Close();
  EXPECT_EQ(peerSees(fd), "eof");
  CloseFd(fd);

  ConnectLines(s, peer.Port());
  fd = peer.Accept();
  ASSERT_TRUE(WaitUntil([&] { return Count("connected:0") == 2; }));
  s->Abort();
  EXPECT_EQ(peerSees(fd), "reset");
  EXPECT_EQ(Count("closed:0"), 2);
  CloseFd(fd);
}

TEST_F(SocketCoreTest, BackgroundExceptionsAndHandlerExceptions) {
  LoopbackListener peer;
  // A data handler that fails on its first call, before it read the line: the failure is
  // reported, and the line comes again: at the next read report when the connection is
  // kept, or before the one close event when the failure aborts it.
  struct Case {
    bool keep;
    bool peerCloses;  // the lines come with the close report
  } cases[] = {{false, false}, {false, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "keep " << c.keep << " peerCloses " << c.peerCloses);
    Log.clear();
    Lines.clear();
    TAsyncSocket* s = NewSocket();
    Record(s, false);
    std::vector<std::string> bg;
    s->OnBgException = [&](TObject*, const std::exception& e, bool& CanClose) {
      bg.push_back(e.what());
      if (c.keep) CanClose = false;
    };
    int calls = 0;
    s->OnDataAvailable = [&](TObject*, std::uint16_t) {
      if (++calls == 1) throw std::runtime_error("handler failed");
      Lines.push_back(s->ReceiveStr());
    };
    int fd = -1;
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer(s, peer, fd));
    ASSERT_TRUE(testsupport::WriteAll(fd, "one\ntwo\n"));
    if (c.peerCloses) CloseFd(fd);
    ASSERT_TRUE(WaitUntil([&] { return !bg.empty(); }));
    EXPECT_EQ(bg, std::vector<std::string>{"handler failed"});
    if (c.keep) {
      EXPECT_EQ(s->State(), wsConnected);
      ASSERT_TRUE(testsupport::WriteAll(fd, "three\n"));
      ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 3; })) << ::testing::PrintToString(Lines);
      EXPECT_EQ(Lines, (std::vector<std::string>{"one\n", "two\n", "three\n"}));
      s->Close();
    } else {
      ASSERT_TRUE(WaitUntil([&] { return Count("closed:0") == 1; }));
      EXPECT_EQ(s->State(), wsClosed);
      EXPECT_EQ(Lines, (std::vector<std::string>{"one\n", "two\n"}));
    }
    Settle();
    EXPECT_EQ(Log, (std::vector<std::string>{"connected:0", "closed:0"}));
    EXPECT_EQ(bg.size(), 1u);
    if (!c.peerCloses) CloseFd(fd);
  }

  TAsyncSocket* s = NewSocket();
  Record(s);
  std::string bgText;
  s->OnBgException = [&](TObject*, const std::exception& e, bool&) { bgText = e.what(); };
  Log.clear();
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(ConnectToPeer(s, peer, fd));
  msgwin::PostMessage(s->Handle(), WM_TRIGGER_EXCEPTION, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return Count("closed:0") == 1; }));  // CanClose left on: aborted
  EXPECT_EQ(bgText, "Test exception in AsyncSocket");
  CloseFd(fd);
}

TEST_F(SocketCoreTest, PauseHoldsReportsUntilResume) {
  LoopbackListener peer;
  TAsyncSocket* s = NewSocket();
  Record(s);
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(ConnectToPeer(s, peer, fd));
  s->Pause();
  ASSERT_TRUE(testsupport::WriteAll(fd, "held\n"));
  Settle(100);
  EXPECT_TRUE(Lines.empty());
  s->Resume();
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 1; }));
  EXPECT_EQ(Lines[0], "held\n");
  CloseFd(fd);
  ASSERT_TRUE(WaitUntil([&] { return Count("closed:0") == 1; }));
}

TEST_F(SocketCoreTest, LookupsAnswerThroughTheirEvent) {
  TAsyncSocket* s = NewSocket();
  std::vector<int> done;
  s->OnDnsLookupDone = [&](TObject*, std::uint16_t e) { done.push_back(e); };
  s->DnsLookup("127.0.0.1");  // answered inside the call
  EXPECT_EQ(done, std::vector<int>{0});
  EXPECT_EQ(s->DnsResult, "127.0.0.1");
  s->DnsLookup("localhost");
  EXPECT_EQ(done.size(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return done.size() == 2; }));
  EXPECT_EQ(done[1], 0);
  EXPECT_EQ(s->DnsResult, "127.0.0.1");
  ASSERT_FALSE(s->DnsResultList.empty());
  // Cancelled at once, and cancelled after the worker has answered but before the answer
  // was delivered: both cancel, and neither answer ever arrives.
  for (const int answeredMs : {0, 300}) {
    const std::size_t before = done.size();
    s->DnsLookup("localhost");
    std::this_thread::sleep_for(std::chrono::milliseconds(answeredMs));
    ASSERT_NO_THROW(s->CancelDnsLookup()) << answeredMs;
    EXPECT_EQ(done.back(), 10004) << answeredMs;
    Settle(100);
    EXPECT_EQ(done.size(), before + 1) << answeredMs;
  }
  s->OnError = [](TObject*) {};
  s->DnsLookup("");
  EXPECT_EQ(done.back(), 10022);
  // Both reverse lookups refuse an empty or over-long address the same way.
  for (const std::string& bad : {std::string(), std::string(257, '1')}) {
    done.clear();
    s->ReverseDnsLookup(bad);
    s->ReverseDnsLookupSync(bad);
    EXPECT_EQ(done, (std::vector<int>{10022, 10022}));
  }
  s->ReverseDnsLookupSync("127.0.0.1");
  EXPECT_EQ(done.back(), 0);
  EXPECT_FALSE(s->DnsResult.empty());
}

TEST_F(SocketCoreTest, NestedWaitsStopWhenTheProgramTerminates) {
  auto* s = NewSocket();
  bool flag = false;
  QTimer::singleShot(20, [] { pump::SetTerminating(true); });
  EXPECT_EQ(s->WaitForFlag(flag), 12001);
  pump::SetTerminating(false);
  s->Timeout = 30;
  EXPECT_EQ(s->WaitForFlag(flag), 12001);
  s->Timeout = 0;
  EXPECT_EQ(s->RunAndWait(flag, [&] { QTimer::singleShot(10, [&] { flag = true; }); }), 0);
}

TEST(SocketWindowDeathTest, NoApplicationObjectMeansNoWindow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (QCoreApplication::instance()) std::_Exit(3);
        try {
          TSocketPtr<TAsyncSocket> s(new TAsyncSocket());
          std::_Exit(1);
        } catch (const ESocketException& e) {
          std::_Exit(std::string(e.Message()) == "Cannot create a hidden window for TAsyncSocket" ? 0 : 2);
        }
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace sockettest
