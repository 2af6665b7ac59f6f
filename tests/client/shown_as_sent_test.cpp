// What a tab and its log show as said is what the server got, whichever way a waiting line is
// dropped: the automatic lane full, the channel left, QUIT or a lost connection before the
// line's turn. The client on a scripted server, paced as built on the test's own clock.
#include <chrono>

#include "client/main.h"
#include "client/uCommon.h"
#include "platform/rtl.h"
#include "support/client/ClientHarness.h"
#include "support/gui/gui_fixture.h"
#include "widgets/guitext.h"

namespace {

using clienttest::Contains;
using clienttest::Type;
using clienttest::Unstamped;
using clienttest::WaitUntil;
using main_unit::Tfrm_main;
using Lines = std::vector<std::string>;

const std::string kServer = std::string(":") + clienttest::ScriptServer::kName + " ";

// The lines of Lines that begin with Head, Head taken off.
Lines Headed(const Lines& From, const std::string& Head) {
  Lines r;
  for (const auto& l : From)
    if (l.rfind(Head, 0) == 0) r.push_back(l.substr(Head.size()));
  return r;
}

// The client as "me" in #t with bob, on a scripted server; from then on paced as built (five
// lines at once, then one every two seconds) on the test's clock.
class ShownAsSentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f = S.Start();
    ASSERT_TRUE(S.ConnectTo(server, "me"));
    // After the connect timer's tick, which would rejoin the tab.
    ASSERT_TRUE(WaitUntil([&] { return !f->TimerConnect->Enabled(); }));
    Type(f, "/join #t");
    server.Send(":me!u@127.0.0.1 JOIN :#t");
    server.Send(kServer + "353 me = #t :@me bob");
    server.Send(kServer + "366 me #t :End of /NAMES list.");
    ASSERT_TRUE(WaitUntil([&] { return S.ChannelList("#t") && S.ChannelList("#t")->Count() == 2; }));
    ASSERT_TRUE(Wire().empty());
    f->irc->PacingOptions.Clock = [this] { return now; };
    f->irc->PacingOptions.Enabled = true;
    ASSERT_EQ(f->irc->PacingOptions.IntervalMs, 2000);
  }
  // Moves the clock on by Ms, giving the pacer its turn every 100 ms.
  void Advance(int Ms) {
    for (int t = 0; t < Ms; t += 100) {
      now += std::chrono::milliseconds(100);
      f->irc->SendDueLines();
    }
  }
  // The texts of the PRIVMSG lines to #t that the server got. A PONG goes out at once: once it
  // has arrived, so has everything sent before it.
  Lines Wire() {
    const std::string mark = "mark" + std::to_string(++marks);
    f->irc->Quote("PONG :" + mark);
    EXPECT_TRUE(server.WaitFor("PONG :" + mark));
    return Headed(server.Lines(), "PRIVMSG #t :");
  }
  // The tab's and the log's lines of #t, time stamps taken off.
  Lines Tab() { return Unstamped(S.ChannelMemo("#t")); }
  Lines Log() {
    Lines r;
    for (const auto& l : guitext::SplitLines(S.ReadLog("#t")))
      if (!l.empty()) r.push_back(l.rfind("[14:07] ", 0) == 0 ? l.substr(8) : l);
    return r;
  }
  void Announce(int From, int To) {
    const int32_t idx = f->GetWindowIndex("#t", "Channel");
    for (int i = From; i <= To; ++i) uCommon::AnnounceToChannel(idx, "#t", "me", "news " + std::to_string(i));
  }
  static Lines Numbered(const std::string& Head, int From, int To) {
    Lines r;
    for (int i = From; i <= To; ++i) r.push_back(Head + std::to_string(i));
    return r;
  }

  clienttest::ClientSession S;
  Tfrm_main* f = nullptr;
  clienttest::ScriptServer server;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  int marks = 0;
};

TEST_F(ShownAsSentTest, OfAHundredAnnouncementsTheTabAndTheLogHoldThoseTheServerGot) {
  Announce(1, 100);
  // Three at once, fifty waiting, the rest refused; then one every two seconds.
  Advance(80000);
  EXPECT_EQ(Wire(), Numbered("news ", 1, 43));
  EXPECT_EQ(Headed(Tab(), "<me> "), Numbered("news ", 1, 43));
  EXPECT_EQ(Headed(Log(), "<me> "), Numbered("news ", 1, 43));
  Advance(40000);
  EXPECT_EQ(Wire(), Numbered("news ", 1, 53));
  EXPECT_EQ(Headed(Tab(), "<me> "), Numbered("news ", 1, 53));
  EXPECT_EQ(Headed(Log(), "<me> "), Numbered("news ", 1, 53));
  // The client's own lines are not the user's words: no tab marks them, Status counts them.
  EXPECT_TRUE(Headed(Tab(), uCommon::NotSentMark).empty());
  EXPECT_TRUE(Contains(Unstamped(f->MemoStatus),
                       "*** 47 of the client's own lines were not sent (channel queries, rejoins, feed announcements, "
                       "replies): too many were waiting"));
}

// Leaving the channel forgets the announcements that wait for it: the tab and the log hold the
// three that went out before.
class LeavingTest : public ShownAsSentTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LeavingTest, AnnouncementsWaitingWhenTheChannelIsLeftAreNeitherSentNorShown) {
  const std::string how = GetParam();
  Announce(1, 30);
  if (how == "part") {
    Type(f, "/part #t");
    ASSERT_TRUE(server.WaitFor("part #t"));
  } else if (how == "kick") {
    // Being kicked closes the channel's tab.
    server.Send(":op!o@h KICK #t me :out");
    ASSERT_TRUE(WaitUntil([&] { return S.ChannelMemo("#t") == nullptr; }));
  } else {
    Type(f, "/hop");
    ASSERT_TRUE(server.WaitFor("Join #t"));
  }
  Advance(100000);
  EXPECT_EQ(Wire(), Numbered("news ", 1, 3));
  EXPECT_EQ(Headed(Log(), "<me> "), Numbered("news ", 1, 3));
  if (how == "hop") {
    EXPECT_EQ(Headed(Tab(), "<me> "), Numbered("news ", 1, 3));
  }
  EXPECT_EQ(f->irc->WaitingLines(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, LeavingTest, ::testing::Values("part", "kick", "hop"));

// Thirty pasted lines: five go at once, the rest wait. QUIT, or the connection dropped, before
// their turn: the tab and the log say which were not sent, and hold as said only the five.
class EndedTest : public ShownAsSentTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EndedTest, PastedLinesWaitingWhenTheConnectionEndsAreMarkedNotSent) {
  const std::string how = GetParam();
  std::string block;
  for (int i = 1; i <= 30; ++i) block += "pasted line " + std::to_string(i) + "\n";
  clienttest::Paste(f, block);
  guitest::KeyPress(f->ed_Sendmsg, Qt::Key_Return, "\r");
  Type(f, "/me waves");
  EXPECT_EQ(Wire(), Numbered("pasted line ", 1, 5));
  if (how == "quit") {
    Type(f, "/quit bye");
    ASSERT_TRUE(server.WaitFor("QUIT :bye"));
  } else {
    server.ResetConnection();
    ASSERT_TRUE(WaitUntil([&] { return !f->irc->IsConnected(); }));
  }
  Lines said = Numbered("<me> pasted line ", 1, 5);
  for (const auto& l : Numbered("<me> pasted line ", 6, 30)) said.push_back(uCommon::NotSentMark + l);
  said.push_back(uCommon::NotSentMark + "*A* me waves");
  auto own = [](const Lines& From) {
    Lines r;
    for (const auto& l : From)
      if (l.rfind("<me> ", 0) == 0 || l.rfind(uCommon::NotSentMark, 0) == 0) r.push_back(l);
    return r;
  };
  EXPECT_EQ(own(Tab()), said);
  EXPECT_EQ(own(Log()), said);
  EXPECT_EQ(Headed(server.Lines(), "PRIVMSG #t :"), Numbered("pasted line ", 1, 5));
  EXPECT_TRUE(Contains(Unstamped(f->MemoStatus), "*** 26 lines were not sent: the connection ended before their turn"));
}

INSTANTIATE_TEST_SUITE_P(Ways, EndedTest, ::testing::Values("quit", "dropped"));

// The rejoin after a reconnect and the feed announcements are the client's own lines: what the
// user types meanwhile goes ahead of them.
TEST_F(ShownAsSentTest, TheRejoinAndTheAnnouncementsWaitBehindWhatTheUserTypes) {
  uCommon::OpenPMWindow("bob", "", "");
  server.ResetConnection();
  ASSERT_TRUE(WaitUntil([&] { return !f->irc->IsConnected(); }));
  clienttest::ScriptServer again;
  ASSERT_TRUE(S.ConnectTo(again, "me"));
  // The connect timer ticks below, when the test has used up the burst.
  f->TimerConnect->SetEnabled(false);
  const int32_t pm = f->GetWindowIndex("bob", "PM");
  for (int i = 1; i <= 5; ++i) uCommon::SayToPM(pm, "bob", "me", "to bob " + std::to_string(i));
  // The tick after the welcome rejoins #t, then two announcements, then the user types.
  f->TimerConnectTimer();
  Announce(1, 2);
  Type(f, "typed");
  Advance(20000);
  f->irc->Quote("PONG :mark");
  ASSERT_TRUE(again.WaitFor("PONG :mark"));
  Lines order;
  for (const auto& l : again.Lines())
    if (l.rfind("PRIVMSG ", 0) == 0 || rtl::SameText(l, "Join #t")) order.push_back(l);
  EXPECT_EQ(order, (Lines{"PRIVMSG bob :to bob 1", "PRIVMSG bob :to bob 2", "PRIVMSG bob :to bob 3",
                          "PRIVMSG bob :to bob 4", "PRIVMSG bob :to bob 5", "PRIVMSG #t :typed", "Join #t",
                          "PRIVMSG #t :news 1", "PRIVMSG #t :news 2"}));
}

}  // namespace
