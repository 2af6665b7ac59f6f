// What the server refuses, seen by the user against ngircd and a scripted server: refused joins
// in the channel's tab and log, a tab out of its channel that says so instead of sending and
// joins again in place, refused lines followed by their refusal, a nick taken at registration,
// and a server that never welcomes the client.
#include <fstream>

#include "client/uCommon.h"
#include "support/TestPeers.h"
#include "support/client/ClientHarness.h"

namespace {

using clienttest::Contains;
using clienttest::ListItems;
using clienttest::RawPeer;
using clienttest::Type;
using clienttest::Unique;
using clienttest::Unstamped;
using clienttest::WaitUntil;
using Lines = std::vector<std::string>;

// The lines of a log file, without their time stamps.
Lines LogLines(const std::string& Text) {
  Lines r;
  std::size_t from = 0;
  for (std::size_t end; (end = Text.find("\r\n", from)) != std::string::npos; from = end + 2) {
    std::string l = Text.substr(from, end - from);
    if (l.rfind("[14:07] ", 0) == 0) l.erase(0, 8);
    r.push_back(l);
  }
  return r;
}

// The lines sent on the user's behalf: without the answers to the server's pings.
Lines UsersLines(const Lines& Wire) {
  Lines r;
  for (const auto& l : Wire)
    if (l.rfind("PONG", 0) != 0) r.push_back(l);
  return r;
}

bool HasLineStarting(const Lines& Shown, const std::string& Head) {
  for (const auto& l : Shown)
    if (l.rfind(Head, 0) == 0) return true;
  return false;
}

class RefusalTest : public clienttest::ConnectedClientTest {
 protected:
  RefusalTest() : ConnectedClientTest("refused") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ConnectedClientTest::SetUp());
    ASSERT_TRUE(WaitUntil([&] { return !f->TimerConnect->Enabled(); }));  // the rejoin is done
    ASSERT_TRUE(Keeper.Connect());
  }
  // A channel the keeper holds, with the modes it sets.
  void Hold(const std::string& Channel, const std::string& Modes) {
    ASSERT_TRUE(Keeper.Join(Channel));
    if (Modes.empty()) return;
    const std::size_t from = Keeper.Lines().size();
    Keeper.Send("MODE " + Channel + " " + Modes);
    ASSERT_TRUE(Keeper.WaitFor(" MODE " + Channel, from));
  }
  // Types "/join Channel" and waits until the tab says the server refused it.
  void RefusedJoin(const std::string& Line, const std::string& Channel) {
    Type(f, Line);
    ASSERT_TRUE(WaitUntil([&] { return HasLineStarting(Unstamped(S.ChannelMemo(Channel)), "*J* Cannot join "); }))
        << ::testing::PrintToString(Unstamped(S.ChannelMemo(Channel)));
  }

  RawPeer Keeper{Unique("keeper")};
};

// Full, invite only, banned, keyed: each refusal is said in words in its channel's tab and log,
// as well as in the Status tab; the tab's nick list is empty.
TEST_F(RefusalTest, EachRefusedJoinIsSaidInItsChannelsTabAndLog) {
  struct Case {
    std::string channel, modes, words;
  } cases[] = {
      {Unique("#full"), "+l 1", "the channel is full"},
      {Unique("#invite"), "+i", "the channel is invite only"},
      {Unique("#banned"), "+b " + Me + "!*@*", "you are banned from the channel"},
      {Unique("#keyed"), "+k secret", "the channel needs its key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    ASSERT_NO_FATAL_FAILURE(Hold(c.channel, c.modes));
    ASSERT_NO_FATAL_FAILURE(RefusedJoin("/join " + c.channel, c.channel));
    const Lines tab = Unstamped(S.ChannelMemo(c.channel));
    std::string said;
    for (const auto& l : tab)
      if (l.rfind("*J* Cannot join ", 0) == 0) said = l;
    EXPECT_EQ(said.rfind("*J* Cannot join " + c.channel + ": " + c.words + " (", 0), 0u) << said;
    EXPECT_TRUE(Contains(LogLines(S.ReadLog(c.channel)), said)) << S.ReadLog(c.channel);
    EXPECT_TRUE(ListItems(S.ChannelList(c.channel)).empty());
    EXPECT_EQ(f->irc->Channels().Find(c.channel), nullptr);
    bool inStatus = false;
    for (const auto& l : Unstamped(f->MemoStatus))
      inStatus = inStatus || l.find(" " + c.channel + " :") != std::string::npos;
    EXPECT_TRUE(inStatus);
  }
}

// A tab out of its channel says so for a typed line, an action or a message to the channel,
// and neither shows nor logs the line as said, nor sends it.
TEST_F(RefusalTest, LinesTypedInATabOutOfItsChannelAreNotSaid) {
  const std::string chan = Unique("#keyed");
  ASSERT_NO_FATAL_FAILURE(Hold(chan, "+k secret"));
  ASSERT_NO_FATAL_FAILURE(RefusedJoin("/join " + chan, chan));
  const std::size_t heard = Keeper.Lines().size();
  const std::string notSaid = "*** You are not in " + chan + ": nothing was sent. /join " + chan + " joins it again";
  for (const std::string& line : Lines{"hello anyone", "/me waves", "/msg " + chan + " psst"}) {
    SCOPED_TRACE(line);
    const Lines before = Unstamped(S.ChannelMemo(chan));
    Type(f, line);
    Lines expected = before;
    expected.push_back(notSaid);
    EXPECT_EQ(Unstamped(S.ChannelMemo(chan)), expected);
  }
  WaitUntil([] { return false; }, 300);  // the keeper would have heard by now
  EXPECT_TRUE(Keeper.Find("PRIVMSG", heard).empty());
  const std::string log = S.ReadLog(chan);
  EXPECT_EQ(log.find("hello anyone"), std::string::npos) << log;
  EXPECT_EQ(log.find("waves"), std::string::npos) << log;
}

// After the refusal is mended, /join sends the JOIN again (with the key given) in the same
// tab: a key given at last, and a ban lifted after a kick.
TEST_F(RefusalTest, JoinAgainGoesOutFromTheSameTab) {
  const std::string keyed = Unique("#keyed"), banned = Unique("#banned");
  ASSERT_NO_FATAL_FAILURE(Hold(keyed, "+k secret"));
  ASSERT_NO_FATAL_FAILURE(Hold(banned, ""));
  Type(f, "/join " + banned);
  ASSERT_TRUE(WaitUntil([&] { return f->irc->Channels().Find(banned) != nullptr; }));
  Keeper.Send("MODE " + banned + " +b " + Me + "!*@*");
  Keeper.Send("KICK " + banned + " " + Me + " :out");
  ASSERT_TRUE(WaitUntil([&] { return S.ChannelMemo(banned) == nullptr; }));

  struct Case {
    std::string channel, refusedLine, mend, retryLine, wire;
  } cases[] = {
      {keyed, "/join " + keyed, "", "/join " + keyed + " secret", "Join " + keyed + " :secret"},
      {banned, "/join " + banned, "MODE " + banned + " -b " + Me + "!*@*", "/join " + banned, "Join " + banned},
  };
  Lines wire;
  clienttest::RecordSent(f, wire);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    ASSERT_NO_FATAL_FAILURE(RefusedJoin(c.refusedLine, c.channel));
    TMemo* tab = S.ChannelMemo(c.channel);
    const Lines captions = S.Captions();
    if (!c.mend.empty()) {
      const std::size_t from = Keeper.Lines().size();
      Keeper.Send(c.mend);
      ASSERT_TRUE(Keeper.WaitFor(" MODE " + c.channel, from));
    }
    wire.clear();
    Type(f, c.retryLine);
    ASSERT_TRUE(WaitUntil([&] { return f->irc->Channels().Find(c.channel) != nullptr; }));
    EXPECT_TRUE(Contains(wire, c.wire)) << ::testing::PrintToString(wire);
    EXPECT_EQ(S.ChannelMemo(c.channel), tab);
    EXPECT_EQ(S.Captions(), captions);
    EXPECT_EQ(f->PageControl1->ActiveCaption(), c.channel);
    EXPECT_TRUE(Contains(Unstamped(tab), "*J* Attempting to rejoin channel " + c.channel));
    ASSERT_TRUE(WaitUntil([&] { return Contains(ListItems(S.ChannelList(c.channel)), "@" + Keeper.Nick()); }));
    // Joined, the tab's lines go out again.
    const std::size_t from = Keeper.Lines().size();
    Type(f, "back again");
    EXPECT_TRUE(Keeper.WaitFor("PRIVMSG " + c.channel + " :back again", from));
  }
}

// A line the server refuses is followed in its tab and log by the refusal: a moderated channel
// (404) and a nick that is not there (401).
TEST_F(RefusalTest, ARefusedLineIsFollowedByItsRefusal) {
  const std::string chan = Unique("#moderated"), ghost = Unique("ghost");
  ASSERT_NO_FATAL_FAILURE(Hold(chan, ""));
  Type(f, "/join " + chan);
  ASSERT_TRUE(WaitUntil([&] { return Contains(ListItems(S.ChannelList(chan)), "@" + Keeper.Nick()); }));
  const std::size_t from = Keeper.Lines().size();
  Keeper.Send("MODE " + chan + " +m");
  ASSERT_TRUE(WaitUntil([&] {
    return Keeper.Find(" MODE " + chan, from) != "" && S.ChannelMemo(chan) &&
           HasLineStarting(Unstamped(S.ChannelMemo(chan)), "*M* ");
  }));
  uCommon::OpenPMWindow(ghost, "", "");

  struct Case {
    std::string conversation;
    TMemo* tab;
    std::string refusal;
  } cases[] = {
      {chan, S.ChannelMemo(chan), "*E* " + chan + ": "},
      {ghost, S.PMMemo(ghost), "*E* " + ghost + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conversation);
    for (int i = 0; i < f->PageControl1->PageCount(); ++i)
      if (f->PageControl1->Pages(i)->Caption() == c.conversation) f->PageControl1->SetActivePageIndex(i);
    const std::size_t shown = Unstamped(c.tab).size();
    Type(f, "anyone there?");
    ASSERT_TRUE(WaitUntil([&] { return Unstamped(c.tab).size() >= shown + 2; }));
    const Lines tab = Unstamped(c.tab);
    EXPECT_EQ(tab[shown], "<" + Me + "> anyone there?");
    EXPECT_EQ(tab[shown + 1].rfind(c.refusal, 0), 0u) << tab[shown + 1];
    const Lines log = LogLines(S.ReadLog(c.conversation));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], tab[shown]);
    EXPECT_EQ(log.back(), tab[shown + 1]);
  }
}

// ---------------------------------------------------------------- registration

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override { f = S.Start(); }
  void TearDown() override {
    if (f->irc->IsConnected()) f->irc->Disconnect(true, "");
  }
  static void Settings(const std::string& Nick, int Port) {
    std::ofstream("settings.qcf") << "[settings]\nnickname=" << Nick << "\nservername=127.0.0.1\nserverport=" << Port
                                  << "\n";
  }

  clienttest::ClientSession S;
  main_unit::Tfrm_main* f = nullptr;
};

// A nick the server refuses at registration (taken by a peer; too long for a server of short
// nicks): the Status tab and the active tab say so and how to go on; typed lines and /join are
// not said, not sent and open no tab; nothing waits for a welcome meanwhile; /nick goes out
// before registration, and the open channel is rejoined only after the welcome.
TEST_F(RegistrationTest, ARefusedNickIsSaidAndNickGoesOn) {
  const std::string taken = Unique("taken");
  RawPeer holder(taken);
  ASSERT_TRUE(holder.Connect());
  struct Case {
    std::string nick;
    int port;
    std::string why;
  } cases[] = {
      {taken, clienttest::ServerPort(), "is already in use"},
      {"waytoolongnick", clienttest::ShortNickServerPort(), "is not accepted by the server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nick);
    ASSERT_GT(c.port, 0);
    const std::string chan = Unique("#reg");
    uCommon::OpenChannelWindow(chan);
    f->PageControl1->SetActivePageIndex(f->PageControl1->PageCount() - 1);
    TMemo* tab = S.ChannelMemo(chan);
    Lines wire;
    clienttest::RecordSent(f, wire);
    f->WelcomeTimeoutMs = 1000;
    Settings(c.nick, c.port);
    f->tbtn_connect->click();
    const std::string said = "*** The nick " + c.nick + " " + c.why + ": type /nick newnick to go on";
    ASSERT_TRUE(WaitUntil([&] { return Contains(Unstamped(f->MemoStatus), said); }))
        << ::testing::PrintToString(Unstamped(f->MemoStatus));
    EXPECT_EQ(Unstamped(tab).back(), said);

    const std::string notRegistered = "*** Not registered yet: nothing was sent. " + said.substr(4);
    const Lines captions = S.Captions();
    for (const std::string& line : Lines{"hello anyone", "/join " + Unique("#other"), "/me waves"}) {
      SCOPED_TRACE(line);
      Type(f, line);
      EXPECT_EQ(Unstamped(tab).back(), notRegistered);
    }
    EXPECT_EQ(S.Captions(), captions);
    testsupport::PumpFor(1300);  // longer than the wait for a welcome
    EXPECT_TRUE(f->irc->IsConnected());
    EXPECT_TRUE(UsersLines(wire).empty()) << ::testing::PrintToString(wire);

    const std::string fresh = Unique("fresh");
    Type(f, "/nick " + fresh);
    EXPECT_EQ(UsersLines(wire), Lines{"Nick :" + fresh});
    ASSERT_TRUE(WaitUntil([&] { return f->irc->Channels().Find(chan) != nullptr; }, 5000))
        << ::testing::PrintToString(wire);
    EXPECT_EQ(f->irc->IrcOptions.MyNick, fresh);
    ASSERT_GE(UsersLines(wire).size(), 2u);
    EXPECT_EQ(UsersLines(wire)[1], "Join " + chan);  // the rejoin, once welcomed
    f->irc->BeforeQuote = nullptr;
    f->irc->Disconnect(true, "");
    uCommon::CloseActiveWindow(chan);
  }
}

// A server that accepts the connection and then says nothing: once the wait for its welcome is
// over the Status tab says so, the connection is closed, and Connect connects again.
TEST_F(RegistrationTest, ASilentServerIsSaidAndConnectWorksAgain) {
  EXPECT_EQ(f->WelcomeTimeoutMs, 60000);
  f->WelcomeTimeoutMs = 300;
  clienttest::ScriptServer silent;
  Settings("alice", silent.Port());
  f->tbtn_connect->click();
  ASSERT_TRUE(silent.Accept());
  ASSERT_TRUE(silent.WaitFor("USER "));
  const std::string said = "*** No welcome from 127.0.0.1:" + std::to_string(silent.Port()) +
                           " in 1 second: the connection is closed. Press Connect to try again";
  ASSERT_TRUE(WaitUntil([&] { return Contains(Unstamped(f->MemoStatus), said); }, 3000))
      << ::testing::PrintToString(Unstamped(f->MemoStatus));
  EXPECT_FALSE(f->irc->IsConnected());

  clienttest::ScriptServer again;
  Settings("alice", again.Port());
  f->tbtn_connect->click();
  ASSERT_TRUE(again.Accept());
  ASSERT_TRUE(again.Register("alice"));
  testsupport::PumpFor(500);  // welcomed: the wait is over without a word
  EXPECT_TRUE(f->irc->IsConnected());
  int times = 0;
  for (const auto& l : Unstamped(f->MemoStatus)) times += l.rfind("*** No welcome", 0) == 0;
  EXPECT_EQ(times, 1);
}

}  // namespace
