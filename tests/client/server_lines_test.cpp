// The raw server-line handler and the channel handlers on the real main window: server lines
// go through the real engine (no socket), outgoing lines are caught.
#include <QScrollBar>
#include <cstdlib>
#include <ctime>

#include "client/ChanStatus.h"
#include "client/uCommon.h"
#include "support/client/ClientHarness.h"
#include "support/gui/gui_fixture.h"

namespace {

using clienttest::ListItems;
using clienttest::Unstamped;
using Lines = std::vector<std::string>;

class ServerLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f = S.Start();
    f->irc->QuoteSink = [this](const std::string& l) { Wire.push_back(l); };
    f->irc->IrcOptions.MyNick = "me";
    f->irc->HandleReceivedLine(":srv 001 me :Welcome");
    f->TimerConnect->SetEnabled(false);
    f->MemoStatus->Lines.Clear();
  }
  void TearDown() override {
    main_unit::ClearPendingBan();
    main_unit::WhoisForChannels = false;
    main_unit::ForgetChannelQuestions();
  }
  // The Status tab's lines that Line adds.
  Lines Shown(const std::string& Line) {
    f->MemoStatus->Lines.Clear();
    f->irc->HandleReceivedLine(Line);
    return Unstamped(f->MemoStatus);
  }
  void Feed(const std::string& Line) { f->irc->HandleReceivedLine(Line); }
  // A channel tab as the join opens it, with the server's names of the channel.
  void OpenChannel(const std::string& Channel, const std::string& Names) {
    uCommon::OpenChannelWindow(Channel);
    Feed(":me!u@h JOIN " + Channel);
    Feed(":srv 353 me = " + Channel + " :" + Names);
    Feed(":srv 366 me " + Channel + " :End of /NAMES list.");
    Wire.clear();
  }

  clienttest::ClientSession S;
  main_unit::Tfrm_main* f = nullptr;
  Lines Wire;
};

TEST_F(ServerLinesTest, WhatTheStatusTabShowsForEachKindOfLine) {
  struct Case {
    std::string line;
    Lines shown;
  } cases[] = {
      // Server notices, welcome (text only), other replies whole.
      // (The notice and topic events add their own lines after the handler's.)
      {":irc.x NOTICE AUTH :*** Looking up your hostname",
       {"-irc.x- *** Looking up your hostname", "-", "***irc.x*** *** Looking up your hostname"}},
      {":srv 001 me :Welcome to the net me!u@h", {"Welcome to the net me!u@h", "-"}},
      {":srv 376 me :End of MOTD command", {":srv 376 me :End of MOTD command", "-"}},
      {":srv 403 me #x :No such channel", {":srv 403 me #x :No such channel", "-"}},
      // Lines the typed events show, and the filters' odd rules.
      {":a!u@h PRIVMSG #c :hi", {}},
      {"PING :srv", {}},
      {":a!u@h NICK :b", {}},
      {":a!u@h TOPIC #c :new", {"*E* Cannot find channel tab..."}},
      {":a!u@h NOTICE me :psst", {"***a*** psst"}},
      {":someone!~user@host.example KICK #c bob :bye", {}},
      {":srv 353 me = #c :a b", {}},
      // User modes (MODE within the first 11 characters) and channel modes.
      {":me MODE me :+i", {"me sets mode: :+i", "-"}},
      {":op!~user@host.example MODE #c +m", {}},
      {":op!~user@host.example MODE #c +l 25", {"op!~user@host.example MODE #c +l 25", "-"}},
      // Replies by their text after the target word, even where the server's name holds
      // the nick.
      {":meta.server 005 me CHANTYPES=# :are supported", {"CHANTYPES=# :are supported", "-"}},
      {":srv 324 me #c +nt", {"#c +nt", "-"}},
      {":srv 401 me bob :No such nick/channel", {"bob :No such nick/channel", "-"}},
      {":srv 482 me #notab :You're not channel operator", {"#notab :You're not channel operator", "-"}},
      {":srv 972 me #c :Cannot kick", {"KICK Cannot kick"}},
      // WHOIS replies: no time stamp, no separator.
      {":srv 311 me bob ~u host.example * :Bob Smith", {"bob is ~u@host.example * Bob Smith"}},
      {":srv 312 me bob irc.x :Server: Info", {"bob using irc.x Server Info"}},
      {":srv 319 me bob :@#a #b", {"bob on @#a #b"}},
      {":srv 318 me bob :End of /WHOIS list.", {"bob End of /WHOIS list."}},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.line), c.shown) << c.line;

  // Stamps: the welcome text and the plain reply carry the clock's time.
  EXPECT_EQ(clienttest::MemoLines(f->MemoStatus).size(), 1u);
  f->MemoStatus->Lines.Clear();
  Feed(":srv 376 me :x");
  EXPECT_EQ(clienttest::MemoLines(f->MemoStatus), (Lines{"[14:07] :srv 376 me :x", "-"}));
}

TEST_F(ServerLinesTest, ModeLettersInNamesHostsAndTextsDropNoLine) {
  struct Case {
    std::string line;
    Lines shown;
  } cases[] = {
      // Shown: the filter reads the command, and for MODE only the mode letters.
      {":srv 403 me #debian-boot :No such channel", {":srv 403 me #debian-boot :No such channel", "-"}},
      {":srv 324 me #debian-boot +ntl 25", {"#debian-boot +ntl 25", "-"}},
      {":srv 401 me PINGbot :No such nick/channel", {"PINGbot :No such nick/channel", "-"}},
      {":srv 005 me TARGMAX=PRIVMSG:4,NOTICE:4,JOIN:,PART: :are supported",
       {"TARGMAX=PRIVMSG:4,NOTICE:4,JOIN:,PART: :are supported", "-"}},
      {":op!~op@c-b7.isp.example MODE #c +k a+ob", {"op!~op@c-b7.isp.example MODE #c +k a+ob", "-"}},
      {":MODEbot!u@h INVITE me :#c", {":MODEbot!u@h INVITE me :#c", "-"}},
      // Dropped: the events show them, whatever names and text they carry.
      {":op!u@h MODE #c +o bob", {}},
      {":op!u@h MODE #c -v+o bob carl", {}},
      {":op!u@h MODE #c +b *!*@x", {}},
      {":op!u@h MODE #c -b *!*@x", {}},
      {":me MODE me :+o", {}},
      {":a!u@h privmsg #c :hi", {}},
      {":a!u@h JOIN :#c", {}},
      {":a!u@h QUIT :Quit: ***", {}},
      {":a!u@h NOTICE me :*** AUTH", {"***a*** *** AUTH"}},
      {":bob!~b@c-b7.isp.example KICK #c carl :gimme +o now", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.line), c.shown) << c.line;
}

TEST_F(ServerLinesTest, BeingKickedIsSeenWhateverTheKickersHostAndReasonHold) {
  for (const std::string kick :
       {":op!~op@c-b7.isp.example KICK #c me :bye", ":op!~op@h KICK #c me :gimme +o now",
        ":op!~op@h KICK #c me :*** out ***", ":PINGbot!~p@h KICK #c me :PART of the NICK game"}) {
    OpenChannel("#c", "@op me");
    const std::string kicker = kick.substr(1, kick.find('!') - 1);
    EXPECT_EQ(Shown(kick), (Lines{"You have been kicked from #c by " + kicker, "-", "*** You have left #c", "-"}))
        << kick;
    EXPECT_EQ(S.Captions(), Lines{"Status"}) << kick;
  }
}

TEST_F(ServerLinesTest, RepliesForAChannelNamedWithModeLettersReachTheirHandlers) {
  OpenChannel("#debian-boot", "@op me");
  auto& rec = *main_unit::ChatWindows[0];
  rec.BanListRequested = true;
  EXPECT_EQ(Shown(":srv 367 me #debian-boot *!*@c-b7.isp.example op 0"), Lines{});
  EXPECT_EQ(Shown(":srv 368 me #debian-boot :End of Channel Ban List"), Lines{});
  EXPECT_FALSE(rec.BanListRequested);
  ASSERT_EQ(rec.BanList.size(), 1u);
  EXPECT_EQ(rec.BanList[0].rfind("*!*@c-b7.isp.example set by op @ ", 0), 0u);

  rec.ModeQueryPending = true;
  EXPECT_EQ(Shown(":srv 324 me #debian-boot +ntk sekrit"), Lines{});
  EXPECT_EQ(Shown(":srv 329 me #debian-boot 1700000000"), Lines{});
  EXPECT_FALSE(rec.ModeQueryPending);
  EXPECT_EQ(rec.Modes, "+ntk");
  EXPECT_EQ(rec.ChannelKey, "sekrit");

  EXPECT_EQ(Shown(":srv 482 me #debian-boot :You're not channel operator"), Lines{});
  EXPECT_EQ(Unstamped(S.ChannelMemo("#debian-boot")).back(), "*E* me: You're not channel operator");
}

TEST_F(ServerLinesTest, WelcomeStartsTheConnectTimerAndTheStatusTabIsMarked) {
  uCommon::OpenChannelWindow("#c");
  f->PageControl1->SetActivePageIndex(1);
  main_unit::HighlightedPages.clear();
  Feed(":srv 376 me :End");
  EXPECT_FALSE(f->TimerConnect->Enabled());
  EXPECT_EQ(main_unit::HighlightedPages, Lines{"0"});
  Feed(":srv 001 me :Welcome");
  EXPECT_TRUE(f->TimerConnect->Enabled());
  f->TimerConnect->SetEnabled(false);
}

TEST_F(ServerLinesTest, BeingKickedClosesTheChannelWhateverThePrefixAndCase) {
  OpenChannel("#c", "me bob");
  OpenChannel("#d", "me bob");
  f->PageControl1->SetActivePageIndex(2);
  const std::string kicker = "averyveryverylongnickname";
  EXPECT_EQ(Shown(":" + kicker + "!~someuser@some.long.host.example KICK #c Me :bye"),
            (Lines{"You have been kicked from #c by " + kicker, "-", "*** You have left #c", "-"}));
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#d"}));
  EXPECT_EQ(f->PageControl1->ActivePage(), f->TabStatus);
  EXPECT_EQ(Wire, Lines{"part #c\r\n"});
}

TEST_F(ServerLinesTest, NotOperatorReplyGoesToItsChannel) {
  OpenChannel("#c", "me bob");
  EXPECT_EQ(Shown(":srv 482 me #C :You're not channel operator"), Lines{});
  EXPECT_EQ(Unstamped(S.ChannelMemo("#c")).back(), "*E* me: You're not channel operator");
}

// Replies that refuse what was sent to a conversation reach its tab and log: a refused join
// while the tab is joining (the tab is then out of the channel, and replies that only repeat
// that show nothing more), a refused line in a joined channel or in a private tab.
TEST_F(ServerLinesTest, RefusalsReachTheirConversationsTabAndLog) {
  using TJoinState = uCommon::TChatWindow::TJoinState;
  struct Case {
    std::string reply;  // "%c" stands for the case's channel
    bool joined;
    std::string tabLine;
    TJoinState after;
    std::string repeatShows;  // what the tab adds when the reply comes once more
  } cases[] = {
      {"403 me %c :No such channel", false, "*J* Cannot join %c: there is no such channel (No such channel)",
       TJoinState::Out, ""},
      {"405 me %c :You have joined too many channels", false,
       "*J* Cannot join %c: you are in too many channels (You have joined too many channels)", TJoinState::Out, ""},
      {"476 me %c :Bad Channel Mask", false,
       "*J* Cannot join %c: the server does not take that channel name (Bad Channel Mask)", TJoinState::Out, ""},
      {"477 me %c :Register first", false, "*J* Cannot join %c: the channel needs a registered nick (Register first)",
       TJoinState::Out, ""},
      {"475 me %c :Cannot join channel (+k)", false,
       "*J* Cannot join %c: the channel needs its key (Cannot join channel (+k))", TJoinState::Out, ""},
      // Any other error reply naming a joining channel refuses the join, in the server's words.
      {"470 me %c #overflow :Forwarding to another channel", false, "*J* Cannot join %c: Forwarding to another channel",
       TJoinState::Out, ""},
      {"495 me %c :You must wait 10 seconds after being kicked to rejoin (+J)", false,
       "*J* Cannot join %c: You must wait 10 seconds after being kicked to rejoin (+J)", TJoinState::Out, ""},
      {"489 me %c :Cannot join channel; SSL users only (+S)", false,
       "*J* Cannot join %c: Cannot join channel; SSL users only (+S)", TJoinState::Out, ""},
      {"479 me %c :Illegal channel name", false, "*J* Cannot join %c: Illegal channel name", TJoinState::Out, ""},
      {"437 me %c :Nick/channel is temporarily unavailable", false,
       "*J* Cannot join %c: Nick/channel is temporarily unavailable", TJoinState::Out, ""},
      {"520 me %c :Cannot join channel (+O)", false, "*J* Cannot join %c: Cannot join channel (+O)", TJoinState::Out,
       ""},
      {"477 me %c :Identify to speak", true, "*E* %c: Identify to speak", TJoinState::Joined,
       "*E* %c: Identify to speak"},
      {"404 me %c :Cannot send to channel", true, "*E* %c: Cannot send to channel", TJoinState::Joined,
       "*E* %c: Cannot send to channel"},
      {"442 me %c :You're not on that channel", true, "*E* %c: You're not on that channel", TJoinState::Out, ""},
      {"482 me %c :You're not channel operator", true, "*E* me: You're not channel operator", TJoinState::Joined,
       "*E* me: You're not channel operator"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string chan = "#c" + std::to_string(n++);
    auto fill = [&](std::string t) {
      for (std::size_t at; (at = t.find("%c")) != std::string::npos;) t.replace(at, 2, chan);
      return t;
    };
    SCOPED_TRACE(fill(c.reply));
    uCommon::OpenChannelWindow(chan);
    if (c.joined) Feed(":me!u@h JOIN " + chan);
    Feed(":srv 353 me = " + chan + " :me bob");
    Feed(":srv 366 me " + chan + " :End of /NAMES list.");
    Feed(":srv " + fill(c.reply));
    const uCommon::TChatWindow& rec = *main_unit::ChatWindows[static_cast<std::size_t>(f->GetWindowNr(chan))];
    EXPECT_EQ(Unstamped(S.ChannelMemo(chan)).back(), fill(c.tabLine));
    EXPECT_NE(S.ReadLog(chan).find(fill(c.tabLine) + "\r\n"), std::string::npos) << S.ReadLog(chan);
    EXPECT_EQ(rec.JoinState, c.after);
    EXPECT_EQ(ListItems(S.ChannelList(chan)).empty(), c.after == TJoinState::Out);
    const Lines before = Unstamped(S.ChannelMemo(chan));
    Feed(":srv " + fill(c.reply));
    Lines expected = before;
    if (!c.repeatShows.empty()) expected.push_back(fill(c.repeatShows));
    EXPECT_EQ(Unstamped(S.ChannelMemo(chan)), expected);
  }

  // A message to a nick that is not there, in that nick's private tab and log.
  uCommon::OpenPMWindow("bob", "", "");
  Feed(":srv 401 me bob :No such nick/channel");
  EXPECT_EQ(Unstamped(S.PMMemo("bob")).back(), "*E* bob: No such nick/channel");
  EXPECT_NE(S.ReadLog("bob").find("*E* bob: No such nick/channel\r\n"), std::string::npos);
}

TEST_F(ServerLinesTest, PendingBanActsOnlyOnItsNicksUserReplyAndEnds) {
  OpenChannel("#c", "@me bob carl");
  OpenChannel("#other", "@me");
  f->PageControl1->SetActivePageIndex(2);  // the ban still goes to #c
  main_unit::KickBanPending = true;
  main_unit::BanNick = "bob";
  main_unit::BanChannel = "#c";

  // Another nick's WHOIS is shown and bans nobody.
  EXPECT_EQ(Shown(":srv 311 me carl ~c c.example * :Carl"), Lines{"carl is ~c@c.example * Carl"});
  EXPECT_TRUE(Wire.empty());
  // bob's reply bans his host as a host mask; his WHOIS stays hidden to its end.
  EXPECT_EQ(Shown(":srv 311 me bob ~u host.example * :Bob"), Lines{});
  EXPECT_EQ(Shown(":srv 312 me bob irc.x :Info"), Lines{});
  EXPECT_EQ(Shown(":srv 318 me bob :End of /WHOIS list."), Lines{});
  EXPECT_EQ(Wire, Lines{"MODE #c +b *!*@host.example\r\n"});
  EXPECT_FALSE(main_unit::KickBanPending);
  // A later WHOIS of bob is an ordinary one.
  Wire.clear();
  EXPECT_EQ(Shown(":srv 311 me bob ~u host.example * :Bob"), Lines{"bob is ~u@host.example * Bob"});
  EXPECT_TRUE(Wire.empty());

  // A host or real name holding mode letters hides nothing from the ban.
  Wire.clear();
  main_unit::KickBanPending = true;
  main_unit::BanNick = "carl";
  main_unit::BanChannel = "#c";
  EXPECT_EQ(Shown(":srv 311 me carl ~c c-b7.isp.example * :gimme +o now"), Lines{});
  EXPECT_EQ(Wire, Lines{"MODE #c +b *!*@c-b7.isp.example\r\n"});
  Feed(":srv 318 me carl :End of /WHOIS list.");
  Wire.clear();

  // No such nick, or a WHOIS that ends without a user reply, calls the ban off.
  for (const char* end : {":srv 401 me zed :No such nick/channel", ":srv 318 me zed :End of /WHOIS list."}) {
    main_unit::KickBanPending = true;
    main_unit::BanNick = "zed";
    main_unit::BanChannel = "#c";
    Feed(end);
    EXPECT_FALSE(main_unit::KickBanPending) << end;
    EXPECT_EQ(main_unit::BanNick, "") << end;
  }
  Feed(":srv 311 me zed ~z z.example * :Zed");
  EXPECT_TRUE(Wire.empty());
}

TEST_F(ServerLinesTest, WhoisChannelListIsStoredUntilTheWhoisEnds) {
  main_unit::WhoisForChannels = true;
  EXPECT_EQ(Shown(":srv 319 me bob :@#a +#b"), Lines{});
  EXPECT_EQ(main_unit::WhoisChannels, "@#a +#b");
  EXPECT_EQ(Shown(":srv 318 me bob :End of /WHOIS list."), Lines{"bob End of /WHOIS list."});
  EXPECT_FALSE(main_unit::WhoisForChannels);
  EXPECT_EQ(Shown(":srv 319 me bob :#c"), Lines{"bob on #c"});
}

TEST_F(ServerLinesTest, RefusedNickPutsTheServersNickBack) {
  OpenChannel("#c", "@me bob");
  struct Case {
    std::string reply, shown;
  } cases[] = {
      {":srv 438 me newnick :Nick change too fast", "newnick :Nick change too fast"},
      {":srv 432 me bad*nick :Erroneous Nickname", "bad*nick :Erroneous Nickname"},
      {":srv 433 me bob :Nickname already in use", "bob :Nickname already in use"},
      {":srv 437 me newnick :Nick is temporarily unavailable", "newnick :Nick is temporarily unavailable"},
  };
  for (const auto& c : cases) {
    // The client renamed itself ahead of the server, and went away with it.
    f->irc->IrcOptions.MyNick = "me^Away";
    uCommon::RenameNickInChannels("me", "me^Away");
    main_unit::AwayActive = true;
    main_unit::AwayReason = "lunch";
    main_unit::AwayStartUnix = 1000;
    EXPECT_EQ(Shown(c.reply), Lines{c.shown}) << c.reply;
    EXPECT_EQ(f->irc->IrcOptions.MyNick, "me") << c.reply;
    EXPECT_EQ(ListItems(S.ChannelList("#c")), (Lines{"@me", "bob"})) << c.reply;
    EXPECT_FALSE(main_unit::AwayActive) << c.reply;
    EXPECT_EQ(main_unit::AwayReason, "") << c.reply;
    EXPECT_EQ(main_unit::AwayStartUnix, 0) << c.reply;
  }
}

TEST_F(ServerLinesTest, RefusedNickRenamesNoOtherMemberAndNeverLeavesTheNickEmpty) {
  OpenChannel("#c", "@me +alice_ bob");
  struct Case {
    std::string tried, reply;
  } cases[] = {
      {"", ":srv 431 me :No nickname given"},
      {"bad*nick", ":srv 432 me bad*nick :Erroneous Nickname"},
      {"alice_", ":srv 433 me alice_ :Nickname already in use"},
      {"alice_", ":srv 436 me alice_ :Nickname collision"},
      {"alice_", ":srv 437 me alice_ :Nick is temporarily unavailable"},
      {"alice_", ":srv 438 me alice_ :Nick change too fast"},
  };
  for (const auto& c : cases) {
    // The nick command takes the new nick at once, before the server answers.
    f->irc->IrcOptions.MyNick = c.tried;
    Feed(c.reply);
    EXPECT_EQ(f->irc->IrcOptions.MyNick, "me") << c.reply;
    EXPECT_EQ(ListItems(S.ChannelList("#c")), (Lines{"@me", "+alice_", "bob"})) << c.reply;
  }

  // Renamed ahead of the server to a nick a member has: the own entry (the engine knows its
  // marks) is the one put back.
  Feed(":op!u@h MODE #c +o bob");
  Feed(":op!u@h MODE #c -o+v me me");
  ASSERT_EQ(ListItems(S.ChannelList("#c")), (Lines{"@bob", "+alice_", "+me"}));
  f->irc->IrcOptions.MyNick = "bob";
  uCommon::RenameNickInChannels("me", "bob");
  Feed(":srv 433 me bob :Nickname already in use");
  EXPECT_EQ(f->irc->IrcOptions.MyNick, "me");
  EXPECT_EQ(ListItems(S.ChannelList("#c")), (Lines{"@bob", "+alice_", "+me"}));
}

TEST_F(ServerLinesTest, NamesArriveInSeveralRepliesAndAreSortedOnce) {
  Feed(":me!u@h JOIN #big");
  uCommon::OpenChannelWindow("#big");
  TListBox* lb = S.ChannelList("#big");
  lb->Add("stale");
  Feed(":srv 353 me = #big :@me bob");
  Feed(":srv 353 me = #big :+carl dave");
  Feed(":srv 366 me #big :End of /NAMES list.");
  EXPECT_EQ(ListItems(lb), (Lines{"@me", "+carl", "bob", "dave"}));
  // A later names reply replaces the list.
  Feed(":srv 353 me = #big :@me erin");
  Feed(":srv 366 me #big :End of /NAMES list.");
  EXPECT_EQ(ListItems(lb), (Lines{"@me", "erin"}));

  // The only user of a channel is its operator, marked once.
  for (const char* only : {"me", "@me"}) {
    Feed(std::string(":srv 353 me = #big :") + only);
    Feed(":srv 366 me #big :End of /NAMES list.");
    EXPECT_EQ(ListItems(lb), Lines{"@me"}) << only;
  }
}

TEST_F(ServerLinesTest, ModeChangesWalkEachLetterWithItsOwnArgument) {
  OpenChannel("#c", "@me a b +c d");
  Feed(":op!u@h MODE #c +ov a b");
  EXPECT_EQ(ListItems(S.ChannelList("#c")), (Lines{"@a", "@me", "+b", "+c", "d"}));
  Feed(":op!u@h MODE #c +v a");  // an operator stays an operator
  Feed(":op!u@h MODE #c +o c");  // a voiced user becomes an operator
  EXPECT_EQ(ListItems(S.ChannelList("#c")), (Lines{"@a", "@c", "@me", "+b", "d"}));
  Wire.clear();
  // Deop keeps the voice the engine's member record holds (c had it before, a was given it
  // while an operator); no WHOIS is asked.
  Feed(":op!u@h MODE #c +o d");
  Feed(":op!u@h MODE #c -ooo a c :d");
  EXPECT_EQ(ListItems(S.ChannelList("#c")), (Lines{"@me", "+a", "+b", "+c", "d"}));
  Feed(":op!u@h MODE #c +k-v key :b");
  EXPECT_EQ(ListItems(S.ChannelList("#c")), (Lines{"@me", "+a", "+c", "b", "d"}));
  for (const auto& l : Wire) EXPECT_EQ(l.find("WHOIS"), std::string::npos) << l;

  // The line in the tab; a "+" in the mode text asks for the channel's modes again.
  Wire.clear();
  Feed(":op!u@h MODE #c +nt");
  EXPECT_EQ(Unstamped(S.ChannelMemo("#c")).back(), "*M* op sets mode:  +nt");
  Feed(":op!u@h MODE #c -m");
  EXPECT_EQ(Wire, Lines{"mode #c\r\n"});
}

TEST_F(ServerLinesTest, OpAndVoiceChangesMoveOnlyTheirMembersRow) {
  // A long list the user has scrolled into, with one member picked.
  std::string names = "@me";
  Lines want{"@me"};
  for (int i = 100; i < 400; ++i) names += " u" + std::to_string(i);
  OpenChannel("#big", names);
  f->PageControl1->SetActivePageIndex(1);
  TListBox* lb = S.ChannelList("#big");
  guitest::Pump();
  lb->scrollTo(lb->model()->index(150, 0), QAbstractItemView::PositionAtTop);
  guitest::Pump();
  const int scrolled = lb->verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);
  lb->SetSelected(lb->FindExact("u250"), true);

  Feed(":op!u@h MODE #big +o u390");
  Feed(":op!u@h MODE #big +v u105");
  Feed(":op!u@h MODE #big +vo u300 u301");
  Feed(":op!u@h MODE #big -o u390");
  guitest::Pump();
  want = {"@me", "@u301", "+u105", "+u300"};
  for (int i = 100; i < 400; ++i)
    if (i != 105 && i != 300 && i != 301) want.push_back("u" + std::to_string(i));
  EXPECT_EQ(ListItems(lb), want);
  EXPECT_EQ(lb->model()->rowCount(), static_cast<int>(want.size()));
  EXPECT_EQ(lb->model()->index(2, 0).data().toString(), "+u105");
  // The view was not rebuilt: the pick and the place the user looks at stay.
  EXPECT_TRUE(lb->Selected(lb->FindExact("u250")));
  EXPECT_EQ(lb->SelCount(), 1);
  EXPECT_EQ(lb->verticalScrollBar()->value(), scrolled);
}

TEST_F(ServerLinesTest, BanListEntriesShowTheServersTimeInLocalTime) {
  const char* oldTz = std::getenv("TZ");
  const std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "Europe/Amsterdam", 1);
  tzset();
  OpenChannel("#c", "@me");
  main_unit::ChatWindows[0]->BanListRequested = true;
  EXPECT_EQ(Shown(":srv 367 me #c *!*@a op 0"), Lines{});
  EXPECT_EQ(Shown(":srv 367 me #c *!*@b op 1751378400"), Lines{});  // 2025-07-01 14:00 UTC
  EXPECT_EQ(Shown(":srv 367 me #c *!*@c op soon"), Lines{});
  // A time past the years a date can hold adds no entry either, and opens no error box.
  EXPECT_EQ(Shown(":srv 367 me #c *!*@d op 1700000004710"), Lines{});
  EXPECT_EQ(Shown(":srv 367 me #c *!*@e op -99999999999999"), Lines{});
  EXPECT_EQ(Shown(":srv 367 me #c *!*@f op 9223372036854775807"), Lines{});
  EXPECT_EQ(S.Boxes().Texts(), Lines{});
  EXPECT_EQ(Shown(":srv 368 me #c :End of Channel Ban List"), Lines{});
  EXPECT_FALSE(main_unit::ChatWindows[0]->BanListRequested);
  EXPECT_EQ(main_unit::ChatWindows[0]->BanList,
            (Lines{"*!*@a set by op @ Jan 01 - 1:00 am", "*!*@b set by op @ Jul 01 - 4:00 pm"}));
  if (oldTz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST_F(ServerLinesTest, TopicReplyIsTheTopicAndATopicLineNamesItsMaker) {
  // A quiet tab: a member's change names him.
  OpenChannel("#c", "@me bob");
  Feed(":bob!u@h TOPIC #c :quiet change");
  EXPECT_EQ(Unstamped(S.ChannelMemo("#c")).back(), "*** bob Changes topic to 'quiet change'");
  // A busy tab (as after a reconnect): the reply to a join is the topic, and the setter's
  // reply after it shows nothing.
  for (int i = 0; i < 6; ++i) S.ChannelMemo("#c")->Lines.Add("[14:07] <bob> hi");
  f->MemoStatus->Lines.Clear();
  Feed(":srv 332 me #c :the topic");
  Feed(":srv 333 me #c bob 1700000000");
  EXPECT_EQ(Unstamped(S.ChannelMemo("#c")).back(), "*** Topic is : the topic");
  EXPECT_EQ(Unstamped(f->MemoStatus), Lines{});
  EXPECT_EQ(main_unit::ChatWindows[0]->Topic, "the topic");
}

TEST_F(ServerLinesTest, OwnJoinAsksAgainAndTheRepliesReplaceWhatWasStored) {
  OpenChannel("#c", "@me");
  Feed(":srv 368 me #c :End of Channel Ban List");  // the tab's own request is answered
  Wire.clear();
  auto& rec = *main_unit::ChatWindows[0];
  const Lines oldBans{"*!*@old.example set by op @ Jan 01 - 1:00 am"};
  for (const bool emptyNow : {false, true}) {
    SCOPED_TRACE(emptyNow ? "no bans now" : "a ban now");
    rec.Modes = "+ntlk";
    rec.Limit = "25";
    rec.ChannelKey = "old";
    rec.BanList = oldBans;
    Wire.clear();
    Feed(":me!u@h JOIN :#c");
    EXPECT_EQ(Wire, (Lines{"mode #c\r\n", "mode #c +b\r\n"}));
    EXPECT_TRUE(rec.ModeQueryPending);
    EXPECT_TRUE(rec.BanListRequested);
    // Until the replies come (a connection lost before them rejoins with the key) it all stays.
    EXPECT_EQ(rec.ChannelKey, "old");
    EXPECT_EQ(rec.BanList, oldBans);
    Feed(":srv 324 me #c +nt");
    Feed(":srv 329 me #c 1700000000");
    if (!emptyNow) Feed(":srv 367 me #c *!*@new.example op 0");
    Feed(":srv 368 me #c :End of Channel Ban List");
    EXPECT_EQ(rec.Modes, "+nt");
    EXPECT_EQ(rec.Limit, "");
    EXPECT_EQ(rec.ChannelKey, "");
    ASSERT_EQ(rec.BanList.size(), emptyNow ? 0u : 1u);
    if (!emptyNow) {
      EXPECT_EQ(rec.BanList[0].rfind("*!*@new.example set by op @ ", 0), 0u);
    }
  }

  // The join that answers the opening of a tab asks nothing more: the tab asked already.
  main_unit::ForgetChannelQuestions();
  Wire.clear();
  f->SendCommandMsg("join", "/join #n");
  Feed(":me!u@h JOIN :#n");
  EXPECT_EQ(Wire, (Lines{"Join #n\r\n", "mode #n +b\r\n", "mode #n\r\n"}));
  // Another user's join changes nothing.
  Wire.clear();
  Feed(":bob!u@h JOIN :#c");
  EXPECT_TRUE(Wire.empty());
}

TEST_F(ServerLinesTest, TopicIsShownKeptAndPutInTheCaption) {
  OpenChannel("#c", "@me");
  OpenChannel("#d", "@me");
  Feed(":srv 332 me #c :first topic");
  EXPECT_EQ(Unstamped(S.ChannelMemo("#c")).back(), "*** Topic is : first topic");
  for (int i = 0; i < 5; ++i) S.ChannelMemo("#c")->Lines.Add("[14:07] <bob> hi");
  Feed(":bob!u@h TOPIC #c :second\r\n");
  EXPECT_EQ(Unstamped(S.ChannelMemo("#c")).back(), "*** bob Changes topic to 'second'");
  EXPECT_EQ(main_unit::ChatWindows[0]->Topic, "second");
  EXPECT_EQ(f->windowTitle(), "QuiboIRC - V0.2.3 - second");
  EXPECT_EQ(S.ReadLog("#c"),
            "[14:07] *J* Now talking in #c\r\n[14:07] *** Topic is : first topic\r\n"
            "[14:07] *** bob Changes topic to 'second'\r\n");
  f->MemoStatus->Lines.Clear();
  Feed(":srv 332 me #gone :x");
  EXPECT_EQ(Unstamped(f->MemoStatus), Lines{"*E* Cannot find channel tab..."});
}

}  // namespace
