// How a connection ends, as the user sees it: a connect that fails and a connection that ends
// without the user asking are each said once in the Status tab with the reason, and a lost
// connection marks every channel tab as the Connect button does; after QUIT a server that keeps
// the connection open does not keep the Connect button from connecting again.
#include <fstream>
#include <optional>

#include "client/uCommon.h"
#include "engine/AsyncSocket.h"
#include "support/TestPeers.h"
#include "support/client/ClientHarness.h"

namespace {

using clienttest::ListItems;
using clienttest::Unstamped;
using clienttest::WaitUntil;
using Lines = std::vector<std::string>;

class ConnectionEndTest : public ::testing::Test {
 protected:
  void SetUp() override { f = S.Start(); }
  void TearDown() override {
    f->irc->BeforeConnect = nullptr;
    if (f->irc->IsConnected()) f->irc->Disconnect(true, "");
  }
  static void Settings(const std::string& Host, int Port) {
    std::ofstream("settings.qcf") << "[settings]\nnickname=alice\nservername=" << Host << "\nserverport=" << Port
                                  << "\n";
  }
  // The Status lines that say how a connection attempt or a connection ended.
  Lines EndLines() const {
    Lines r;
    for (const auto& l : Unstamped(f->MemoStatus))
      if (l.rfind("*** Unable to connect", 0) == 0 || l.rfind("*** Connection to", 0) == 0) r.push_back(l);
    return r;
  }
  // Connects to a scripted server, opens a channel with two members and a private tab.
  void ConnectWithAChannel(clienttest::ScriptServer& srv, const std::string& Channel = "#t",
                           const std::string& Peer = "bob") {
    Settings("127.0.0.1", srv.Port());
    f->tbtn_connect->click();
    ASSERT_TRUE(srv.Accept());
    ASSERT_TRUE(srv.Register("alice"));
    uCommon::OpenChannelWindow(Channel);
    uCommon::OpenPMWindow(Peer, "", "");
    srv.Send(":alice!u@h JOIN " + Channel);
    srv.Send(":irc.script.test 353 alice = " + Channel + " :@alice " + Peer);
    srv.Send(":irc.script.test 366 alice " + Channel + " :End of /NAMES list.");
    ASSERT_TRUE(WaitUntil([&] { return ListItems(S.ChannelList(Channel)).size() == 2; }));
  }

  clienttest::ClientSession S;
  main_unit::Tfrm_main* f = nullptr;
};

TEST_F(ConnectionEndTest, AFailedConnectSaysWhyOnceInTheStatusTab) {
  const int closed = testsupport::ClosedLoopbackPort();
  const std::string noSuchHost = std::string(64, 'x') + ".invalid";
  // A proxy that accepts and never answers stands in for a server that does not answer in time.
  testsupport::LoopbackListener silentProxy;
  struct Case {
    std::string host;
    int port;
    bool throughSilentProxy;
    std::string line;
  } cases[] = {
      {"127.0.0.1", closed, false,
       "*** Unable to connect to 127.0.0.1:" + std::to_string(closed) + ": Connection refused"},
      {noSuchHost, 6667, false, "*** Unable to connect to " + noSuchHost + ":6667: Host not found"},
      {"127.0.0.1", 6667, true, "*** Unable to connect to 127.0.0.1:6667: Connection timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    f->MemoStatus->Lines.Clear();
    Settings(c.host, c.port);
    f->irc->SocksOptions.SocksServer = c.throughSilentProxy ? "127.0.0.1" : "";
    f->irc->SocksOptions.SocksPort = std::to_string(silentProxy.Port());
    f->irc->BeforeConnect = [&](TObject*, const std::string&, const std::string&) {
      f->irc->Socket()->SocksTimeoutMs = 300;
      return false;
    };
    f->tbtn_connect->click();
    ASSERT_TRUE(WaitUntil([&] { return !EndLines().empty(); }));
    testsupport::PumpFor(400);
    EXPECT_EQ(EndLines(), Lines{c.line});
    EXPECT_FALSE(f->irc->IsConnected());
  }
  f->irc->SocksOptions.SocksServer.clear();
}

// The server goes away: closed with or without an ERROR line first, or reset. Status says so
// once, every channel tab says "Disconnected from server!" and its nick list is empty.
TEST_F(ConnectionEndTest, ALostConnectionIsSaidInStatusAndInEveryChannel) {
  struct Case {
    const char* name;
    std::string errorLine;
    bool reset;
    std::string reason;
  } cases[] = {
      {"closed", "", false, "the server closed the connection"},
      {"closed after ERROR", "ERROR :Closing Link: alice[127.0.0.1] (Killed (oper (go away)))", false,
       "Closing Link: alice[127.0.0.1] (Killed (oper (go away)))"},
      {"reset", "", true, "Connection reset by peer"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string channel = "#t" + std::to_string(n), peer = "bob" + std::to_string(n++);
    f->MemoStatus->Lines.Clear();
    std::optional<clienttest::ScriptServer> srv(std::in_place);
    ASSERT_NO_FATAL_FAILURE(ConnectWithAChannel(*srv, channel, peer));
    const std::string where = "127.0.0.1:" + std::to_string(srv->Port());
    const Lines pmBefore = Unstamped(S.PMMemo(peer));
    if (!c.errorLine.empty()) srv->Send(c.errorLine);
    if (c.reset) srv->ResetConnection();
    srv.reset();
    ASSERT_TRUE(WaitUntil([&] { return !f->irc->IsConnected(); }));
    testsupport::PumpFor(100);
    EXPECT_EQ(EndLines(), Lines{"*** Connection to " + where + " lost: " + c.reason});
    EXPECT_EQ(Unstamped(S.ChannelMemo(channel)).back(), "Disconnected from server!");
    EXPECT_TRUE(ListItems(S.ChannelList(channel)).empty());
    EXPECT_EQ(Unstamped(S.PMMemo(peer)), pmBefore);
  }
}

// A real server killed while the client is connected.
TEST_F(ConnectionEndTest, AKilledServerIsALostConnection) {
  testsupport::NgircdServer server;
  ASSERT_TRUE(server.Start());
  const int port = server.Port();
  Settings("127.0.0.1", port);
  f->tbtn_connect->click();
  ASSERT_TRUE(WaitUntil([&] { return f->irc->IsConnected() && !f->irc->InRegistration(); })) << server.Log();
  server.Stop();
  ASSERT_TRUE(WaitUntil([&] { return !f->irc->IsConnected(); }));
  testsupport::PumpFor(100);
  const Lines ends = EndLines();
  ASSERT_EQ(ends.size(), 1u) << ::testing::PrintToString(ends);
  EXPECT_EQ(ends[0].rfind("*** Connection to 127.0.0.1:" + std::to_string(port) + " lost: ", 0), 0u) << ends[0];
}

// Ending the connection oneself is no failure: nothing is said beyond what the button says.
TEST_F(ConnectionEndTest, TheUsersOwnQuitIsNotReportedAsLost) {
  std::optional<clienttest::ScriptServer> srv(std::in_place);
  ASSERT_NO_FATAL_FAILURE(ConnectWithAChannel(*srv));
  ASSERT_TRUE(WaitUntil([&] { return !f->TimerConnect->Enabled(); }));  // the rejoin is done
  f->tbtn_connect->click();
  ASSERT_TRUE(srv->WaitFor("QUIT"));
  srv->Send("ERROR :Closing Link: alice[127.0.0.1] (Quit: bye)");
  srv.reset();
  ASSERT_TRUE(WaitUntil([&] { return !f->irc->IsConnected(); }));
  testsupport::PumpFor(100);
  EXPECT_TRUE(EndLines().empty()) << ::testing::PrintToString(EndLines());
  EXPECT_EQ(Unstamped(S.ChannelMemo("#t")).back(), "Disconnected from server!");
}

// A server that keeps the connection open after QUIT: the client closes it, and the next press
// of Connect connects instead of quitting again.
TEST_F(ConnectionEndTest, ConnectAfterQuitToAServerThatKeepsTheConnectionOpen) {
  clienttest::ScriptServer srv;
  ASSERT_NO_FATAL_FAILURE(ConnectWithAChannel(srv));
  f->irc->QuitCloseDelayMs = 300;
  f->tbtn_connect->click();
  ASSERT_TRUE(srv.WaitFor("QUIT"));
  ASSERT_TRUE(WaitUntil([&] { return !f->irc->IsConnected(); }, 3000));

  clienttest::ScriptServer again;
  Settings("127.0.0.1", again.Port());
  const std::size_t sent = srv.Lines().size();
  f->tbtn_connect->click();
  ASSERT_TRUE(again.Accept());
  ASSERT_TRUE(again.Register("alice"));
  EXPECT_EQ(srv.Lines().size(), sent);  // no second QUIT
  EXPECT_TRUE(EndLines().empty());
}

// A server that goes silent (stopped, a laptop suspended, a router that forgot the connection)
// is asked with a PING after a silence; an answer keeps the connection, no answer closes it as
// a lost one, said in the Status tab and the tab in front, and Connect connects again.
TEST_F(ConnectionEndTest, AServerThatStopsAnsweringIsSaidAndClosedAndConnectConnectsAgain) {
  f->SilenceBeforePingMs = 300;
  f->PingAnswerMs = 5000;
  clienttest::ScriptServer srv;
  ASSERT_NO_FATAL_FAILURE(ConnectWithAChannel(srv));
  const std::string where = "127.0.0.1:" + std::to_string(srv.Port());
  ASSERT_TRUE(WaitUntil([&] { return !f->TimerConnect->Enabled(); }));  // the rejoin is done
  f->PageControl1->SetActivePageIndex(1);
  ASSERT_EQ(f->PageControl1->ActiveCaption(), "#t");

  // Answered: the connection stays, and the answer is not shown.
  ASSERT_TRUE(srv.WaitFor("PING :QuiboIRC-1", 0, 5000));
  srv.Send(":irc.script.test PONG irc.script.test :QuiboIRC-1");
  ASSERT_TRUE(srv.WaitFor("PING :QuiboIRC-2", 0, 5000));
  EXPECT_TRUE(f->irc->IsConnected());
  for (const auto& l : Unstamped(f->MemoStatus)) EXPECT_EQ(l.find("PONG"), std::string::npos) << l;

  // While the second PING waits, what the user types goes out and is shown.
  const std::size_t from = srv.Lines().size();
  clienttest::Type(f, "anyone there?");
  EXPECT_TRUE(srv.WaitFor("PRIVMSG #t :anyone there?", from));
  EXPECT_EQ(Unstamped(S.ChannelMemo("#t")).back(), "<alice> anyone there?");

  // No answer: said, and closed as a lost connection.
  const std::string said =
      "*** No answer from " + where + " in 5 seconds: the connection is closed. Press Connect to try again";
  ASSERT_TRUE(WaitUntil([&] { return clienttest::Contains(Unstamped(f->MemoStatus), said); }, 10000));
  EXPECT_FALSE(f->irc->IsConnected());
  EXPECT_TRUE(clienttest::Contains(Unstamped(S.ChannelMemo("#t")), said));
  EXPECT_EQ(Unstamped(S.ChannelMemo("#t")).back(), "Disconnected from server!");
  EXPECT_TRUE(ListItems(S.ChannelList("#t")).empty());
  EXPECT_EQ(main_unit::ChannelRecordNamed("#t")->JoinState, uCommon::TChatWindow::TJoinState::Out);
  ASSERT_TRUE(WaitUntil([&] { return srv.Closed(); }));
  testsupport::PumpFor(100);
  EXPECT_TRUE(EndLines().empty()) << ::testing::PrintToString(EndLines());

  // One press of Connect connects again, and the tab rejoins.
  clienttest::ScriptServer again;
  Settings("127.0.0.1", again.Port());
  f->tbtn_connect->click();
  ASSERT_TRUE(again.Accept());
  ASSERT_TRUE(again.Register("alice"));
  EXPECT_TRUE(again.WaitFor("Join #t"));
}

}  // namespace
