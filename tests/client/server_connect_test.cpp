// The connect button and the connect timer against a scripted server and the program's ngircd:
// registration with the saved settings, the welcome, the after-connect join, NickServ, the
// rejoin of open channel tabs, and quitting.
#include <QMenu>
#include <fstream>

#include "client/msgdialog.h"
#include "client/uCommon.h"
#include "rss/rssfeed.h"
#include "support/TestPeers.h"
#include "support/client/ClientHarness.h"
#include "support/gui/gui_fixture.h"

namespace {

using clienttest::Contains;
using clienttest::ListItems;
using clienttest::RawPeer;
using clienttest::Unique;
using clienttest::Unstamped;
using clienttest::WaitUntil;
using Lines = std::vector<std::string>;

class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override { f = S.Start(); }
  void TearDown() override {
    if (f->irc->IsConnected()) f->irc->Disconnect(true, "");
  }
  void Settings(const std::string& Nick, int Port, const std::string& Join, const std::string& NickServ,
                const std::string& Extra = "") {
    std::ofstream("settings.qcf") << "[settings]\nnickname=" << Nick << "\nservername=127.0.0.1\nserverport=" << Port
                                  << "\nquitmsg=bye all\n"
                                  << Extra << "[afterconnect]\njoin=" << Join << "\nnickserv=" << NickServ << "\n";
  }
  bool Connected() {
    return WaitUntil([this] { return f->irc->IsConnected() && !f->irc->InRegistration(); });
  }
  // Connects as "qtest" to the scripted server, which then puts the client in #t with the
  // members Names (the own entry included); #t is the active tab.
  bool InScriptedChannel(clienttest::ScriptServer& Srv, const std::string& Names) {
    f->tbtn_connect->click();
    if (!Srv.Accept() || !Srv.Register("qtest")) return false;
    if (!WaitUntil([&] { return !f->TimerConnect->Enabled(); }, 4000)) return false;
    uCommon::OpenChannelWindow("#t");
    f->PageControl1->SetActivePageIndex(1);
    Srv.Send(":qtest!u@h JOIN #t");
    Srv.Send(":irc.script.test 353 qtest = #t :" + Names);
    Srv.Send(":irc.script.test 366 qtest #t :End of /NAMES list.");
    const std::size_t count = static_cast<std::size_t>(std::count(Names.begin(), Names.end(), ' ') + 1);
    return WaitUntil([&] { return ListItems(S.ChannelList("#t")).size() == count; });
  }

  clienttest::ClientSession S;
  main_unit::Tfrm_main* f = nullptr;
};

TEST_F(ConnectTest, ButtonRegistersWithTheSettingsThenJoinsAndIdentifies) {
  clienttest::ScriptServer srv;
  Settings("alice", srv.Port(), "#t", "pw");
  f->tbtn_connect->click();
  ASSERT_TRUE(srv.Accept());
  ASSERT_TRUE(srv.Register("alice"));
  EXPECT_FALSE(srv.Find("USER ").empty());
  EXPECT_TRUE(Contains(srv.Lines(), "NICK :alice"));
  EXPECT_TRUE(Contains(Unstamped(f->MemoStatus), "Welcome to the Script IRC Network alice!u@127.0.0.1"));
  EXPECT_EQ(Unstamped(f->MemoStatus)[1], "-");

  // About a second after the welcome: the after-connect join, then NickServ is identified.
  const std::size_t from = srv.Lines().size();
  ASSERT_TRUE(srv.WaitFor("mode #t", from + 2, 4000));
  const Lines sent(srv.Lines().begin() + static_cast<std::ptrdiff_t>(from), srv.Lines().end());
  EXPECT_EQ(sent, (Lines{"PRIVMSG nickserv :identify pw", "Join #t", "mode #t +b", "mode #t"}));
  EXPECT_FALSE(f->TimerConnect->Enabled());
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#t"}));
  EXPECT_EQ(f->PageControl1->ActivePage()->Caption(), "#t");
  // The password is masked where the client shows it.
  EXPECT_TRUE(Contains(Unstamped(f->MemoStatus), "*NOTE* nickserv identify ********"));
  for (const auto& l : clienttest::MemoLines(f->MemoStatus)) EXPECT_EQ(l.find("pw"), std::string::npos) << l;

  // The channel fills; the button then quits and empties the channel's nick list.
  srv.Send(":alice!u@127.0.0.1 JOIN #t");
  srv.Send(":irc.script.test 353 alice = #t :@alice bob");
  srv.Send(":irc.script.test 366 alice #t :End of /NAMES list.");
  ASSERT_TRUE(WaitUntil([&] { return ListItems(S.ChannelList("#t")).size() == 2; }));
  f->tbtn_connect->click();
  ASSERT_TRUE(srv.WaitFor("QUIT :bye all"));
  EXPECT_EQ(Unstamped(S.ChannelMemo("#t")).back(), "Disconnected from server!");
  EXPECT_TRUE(ListItems(S.ChannelList("#t")).empty());
}

// The welcome registers the connection: a message of the day that never ends keeps nothing
// back, neither the connect timer's joins nor what the user types.
TEST_F(ConnectTest, ChannelsAreJoinedOnceWelcomedThoughTheMotdNeverEnds) {
  clienttest::ScriptServer srv;
  Settings("alice", srv.Port(), "#t", "");
  uCommon::OpenChannelWindow("#open");
  f->tbtn_connect->click();
  ASSERT_TRUE(srv.Accept());
  ASSERT_TRUE(srv.WaitFor("USER "));
  srv.Send(":irc.script.test 001 alice :Welcome");
  srv.Send(":irc.script.test 375 alice :- irc.script.test Message of the day -");
  ASSERT_TRUE(srv.WaitFor("mode #t", 0, 3000));
  EXPECT_TRUE(Contains(srv.Lines(), "Join #open"));
  EXPECT_FALSE(f->irc->InRegistration());
  std::size_t from = srv.Lines().size();
  clienttest::Type(f, "/join #x");
  ASSERT_TRUE(srv.WaitFor("Join #x", from));
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#open", "#t", "#x"}));
  for (const auto& l : Unstamped(f->MemoStatus)) EXPECT_EQ(l.find("Not registered"), std::string::npos) << l;
  from = srv.Lines().size();
  srv.Send(":alice!u@h JOIN #x");
  clienttest::Type(f, "hello");
  ASSERT_TRUE(srv.WaitFor("PRIVMSG #x :hello", from));
  EXPECT_EQ(Unstamped(S.ChannelMemo("#x")).back(), "<alice> hello");
  // A names reply cut off by the connection's end does not keep the next one from filling.
  srv.Send(":alice!u@h JOIN #open");
  srv.Send(":irc.script.test 353 alice = #open :@alice bob");
  srv.Send(":irc.script.test 353 alice = #t :@alice");
  srv.Send(":irc.script.test 366 alice #t :End of /NAMES list.");
  ASSERT_TRUE(WaitUntil([&] { return ListItems(S.ChannelList("#t")) == Lines{"@alice"}; }));
  EXPECT_TRUE(Contains(srv.Lines(), "Join #open"));
  f->tbtn_connect->click();
  ASSERT_TRUE(srv.WaitFor("QUIT"));
  f->irc->Disconnect(true, "");
  EXPECT_TRUE(S.ChannelList("#open")->updatesEnabled());

  clienttest::ScriptServer again;
  Settings("alice", again.Port(), "", "");
  f->tbtn_connect->click();
  ASSERT_TRUE(again.Accept());
  ASSERT_TRUE(again.Register("alice"));
  ASSERT_TRUE(again.WaitFor("Join #open", 0, 3000));
  again.Send(":alice!u@h JOIN #open");
  again.Send(":irc.script.test 353 alice = #open :@alice carl");
  again.Send(":irc.script.test 366 alice #open :End of /NAMES list.");
  ASSERT_TRUE(WaitUntil([&] {
    return ListItems(S.ChannelList("#open")) == (Lines{"@alice", "carl"});
  })) << ::testing::PrintToString(ListItems(S.ChannelList("#open")));
}

TEST_F(ConnectTest, ScriptedRepliesOverTheConnection) {
  clienttest::ScriptServer srv;
  Settings("alice", srv.Port(), "", "");
  f->tbtn_connect->click();
  ASSERT_TRUE(srv.Accept());
  ASSERT_TRUE(srv.Register("alice"));
  uCommon::OpenChannelWindow("#t");
  srv.Send(":alice!u@h JOIN #t");
  srv.Send(":irc.script.test 353 alice = #t :@alice bob");
  srv.Send(":irc.script.test 366 alice #t :End of /NAMES list.");
  ASSERT_TRUE(WaitUntil([&] { return ListItems(S.ChannelList("#t")).size() == 2; }));

  // A nick change the server holds back: the lists and the engine get the old nick again.
  f->SendCommandMsg("nick", "/nick alicia");
  uCommon::RenameNickInChannels("alice", "alicia");
  ASSERT_TRUE(srv.WaitFor("NICK"));
  srv.Send(":irc.script.test 438 alice alicia :Nick change too fast. Please wait 9 seconds.");
  srv.Send(":irc.script.test 482 alice #t :You're not channel operator");
  srv.Send(":irc.script.test 972 alice #t :Cannot kick bob: protected");
  srv.Send(":a.very.long.services.nickname!with~a.long.ident@and.a.very.long.host.example KICK #t alice :out");
  ASSERT_TRUE(WaitUntil([&] { return S.ChannelMemo("#t") == nullptr; }));
  EXPECT_EQ(f->irc->IrcOptions.MyNick, "alice");
  const Lines status = Unstamped(f->MemoStatus);
  for (const std::string& l : {std::string("alicia :Nick change too fast. Please wait 9 seconds."),
                               std::string("KICK Cannot kick bob: protected"),
                               std::string("You have been kicked from #t by a.very.long.services.nickname")})
    EXPECT_TRUE(Contains(status, l)) << l << "\n" << ::testing::PrintToString(status);
  EXPECT_EQ(f->PageControl1->ActivePage(), f->TabStatus);
  EXPECT_TRUE(srv.WaitFor("part #t"));
}

TEST_F(ConnectTest, JoinValueWithTwoChannelsRefusesToConnect) {
  clienttest::ScriptServer srv;
  Settings("alice", srv.Port(), "#a #b", "");
  S.Boxes().Answer(dialogs::mrOk);
  f->tbtn_connect->click();
  EXPECT_EQ(S.Boxes().Texts(), Lines{"The join field can only contain 1 or no channel!"});
  EXPECT_FALSE(srv.Accept(300));
}

TEST(ConnectFeeds, FeedsStartOnceWhateverTheNumberOfConnects) {
  clienttest::ClientSession S;
  // Two feeds on a port where nothing listens: each download fails at once.
  const int closed = testsupport::ClosedLoopbackPort();
  std::ofstream("rssfeed.ini") << "[links]\n0=http://127.0.0.1:" << closed << "/a.xml\n1=http://127.0.0.1:" << closed
                               << "/b.xml\n[titles]\n0=a\n1=b\n";
  main_unit::Tfrm_main* f = S.Start();
  ASSERT_EQ(rssfeed::FeedCount, 2);
  for (int i = 0; i < 2; ++i) {
    clienttest::ScriptServer srv;
    std::ofstream("settings.qcf") << "[settings]\nnickname=alice\nservername=127.0.0.1\nserverport=" << srv.Port()
                                  << "\nrssopenconnect=1\n";
    f->tbtn_connect->click();
    ASSERT_TRUE(srv.Accept());
    // They start once the server has welcomed the connection.
    EXPECT_TRUE(rssfeed::ActiveFeeds.Empty() || i > 0);
    ASSERT_TRUE(srv.Register("alice"));
    ASSERT_TRUE(WaitUntil([&] { return !f->TimerConnect->Enabled(); }));
    f->irc->Disconnect(true, "");
    ASSERT_TRUE(WaitUntil([] { return rssfeed::frm_rssfeed->DownloadsRunning() == 0; }, 20000));
  }
  EXPECT_EQ(rssfeed::ActiveFeeds.Items(), (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(rssfeed::frm_rssfeed->TimerRSS->Enabled());

  // Switched off: no feed start, and a pending ban is called off.
  clienttest::ScriptServer srv;
  std::ofstream("settings.qcf") << "[settings]\nnickname=alice\nservername=127.0.0.1\nserverport=" << srv.Port()
                                << "\nrssopenconnect=0\n";
  main_unit::KickBanPending = true;
  f->tbtn_connect->click();
  EXPECT_FALSE(main_unit::KickBanPending);
  ASSERT_TRUE(srv.Accept());
  f->irc->Disconnect(true, "");
}

TEST_F(ConnectTest, NickServIdentifyReachesThePeerHoldingTheNick) {
  const int port = clienttest::ServerPort();
  ASSERT_GT(port, 0);
  RawPeer ns("NickServ");
  ASSERT_TRUE(ns.Connect());
  const std::string me = Unique("ident");
  Settings(me, port, "", "s3cret");
  f->tbtn_connect->click();
  ASSERT_TRUE(ns.WaitFor("PRIVMSG NickServ :identify s3cret", 0, 6000));
  EXPECT_TRUE(Contains(Unstamped(f->MemoStatus), "*NOTE* nickserv identify ********"));
}

TEST_F(ConnectTest, ReconnectRejoinsEveryOpenChannelWithItsKeyAndFillsTheNickLists) {
  const int port = clienttest::ServerPort();
  ASSERT_GT(port, 0);
  const std::string me = Unique("rejoiner");
  const std::string a = Unique("#rja"), b = Unique("#rjb");
  Settings(me, port, "", "");
  f->tbtn_connect->click();
  ASSERT_TRUE(Connected());
  ASSERT_TRUE(S.JoinChannel(a));
  ASSERT_TRUE(S.JoinChannel(b));
  // #b gets a key; its mode reply stores it for the rejoin.
  f->irc->Quote("MODE " + b + " +k sekrit");
  main_unit::AskChannelModes(b);
  ASSERT_TRUE(WaitUntil([] { return !main_unit::ChannelModesAwaited(); }));
  ASSERT_EQ(main_unit::ChatWindows[1]->ChannelKey, "sekrit");

  // 59 members besides the client: more than one names reply of ngircd.
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < 59; ++i) {
    peers.push_back(std::make_unique<RawPeer>(Unique("member_with_long_name_")));
    ASSERT_TRUE(peers.back()->Connect());
    peers.back()->Send("JOIN " + a);
  }
  ASSERT_TRUE(WaitUntil([&] { return ListItems(S.ChannelList(a)).size() == 60; }, 10000));

  f->tbtn_connect->click();  // quits
  ASSERT_TRUE(WaitUntil([&] { return !f->irc->IsConnected(); }));
  f->tbtn_connect->click();  // connects again
  ASSERT_TRUE(Connected());
  ASSERT_TRUE(WaitUntil([&] { return !f->TimerConnect->Enabled(); }, 4000));
  for (const auto& ch : {a, b}) {
    const Lines lines = Unstamped(S.ChannelMemo(ch));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(Contains(lines, "*J* Attempting to rejoin channel " + ch)) << ch;
    EXPECT_TRUE(Contains(lines, "*J* Rejoined channel " + ch)) << ch;
    EXPECT_NE(S.ReadLog(ch).find("[14:07] *J* Rejoined channel " + ch + "\r\n"), std::string::npos) << ch;
  }
  ASSERT_TRUE(WaitUntil(
      [&] { return ListItems(S.ChannelList(a)).size() == 60 && ListItems(S.ChannelList(b)).size() == 1; }, 5000))
      << ListItems(S.ChannelList(a)).size();
  EXPECT_EQ(ListItems(S.ChannelList(b)), Lines{"@" + me});

  const Lines members = ListItems(S.ChannelList(a));
  EXPECT_EQ(std::count(members.begin(), members.end(), me), 1);
  for (auto& p : peers) p->Quit("done");
}

TEST_F(ConnectTest, OwnNickChangesWhenTheServerConfirmsAndMembersCompareAsTheServerFoldsNames) {
  clienttest::ScriptServer srv;  // announces no CASEMAPPING: rfc1459, "{dan}" is "[DAN]"
  Settings("qtest", srv.Port(), "", "");
  ASSERT_TRUE(InScriptedChannel(srv, "@qtest {dan} carl"));

  // A refusal the client has no rule for leaves the nick as it was.
  std::size_t from = srv.Lines().size();
  clienttest::Type(f, "/nick other");
  ASSERT_TRUE(srv.WaitFor("other", from));
  srv.Send(":irc.script.test 447 qtest :Cannot change nickname while on #t (+N)");
  ASSERT_TRUE(WaitUntil([&] {
    const Lines st = Unstamped(f->MemoStatus);
    return !st.empty() && st.size() >= 2 && st[st.size() - 2].find(" 447 qtest ") != std::string::npos;
  })) << ::testing::PrintToString(Unstamped(f->MemoStatus));
  EXPECT_EQ(f->irc->IrcOptions.MyNick, "qtest");
  from = srv.Lines().size();
  clienttest::Type(f, "still me");
  ASSERT_TRUE(srv.WaitFor("PRIVMSG #t :still me", from));
  EXPECT_EQ(Unstamped(S.ChannelMemo("#t")).back(), "<qtest> still me");
  EXPECT_EQ(ListItems(S.ChannelList("#t")), (Lines{"@qtest", "{dan}", "carl"}));

  // A change of letter case only, once confirmed, shows as any own nick change.
  clienttest::Type(f, "/nick Qtest");
  ASSERT_TRUE(srv.WaitFor("Qtest", from));
  srv.Send(":qtest!u@h NICK :Qtest");
  ASSERT_TRUE(WaitUntil([&] { return f->irc->IrcOptions.MyNick == "Qtest"; }));
  EXPECT_EQ(Unstamped(S.ChannelMemo("#t")).back(), "*N* qtest is now known as Qtest");
  EXPECT_EQ(Unstamped(f->MemoStatus).back(), "* Your nick is now Qtest");
  EXPECT_EQ(ListItems(S.ChannelList("#t")), (Lines{"@Qtest", "{dan}", "carl"}));

  // "{dan}" renamed to "[dan]" is one member, whatever letter case later lines name it in.
  srv.Send(":{dan}!d@h NICK :[dan]");
  srv.Send(":carl!c@h MODE #t +v [DAN]");
  ASSERT_TRUE(WaitUntil([&] { return Unstamped(S.ChannelMemo("#t")).back().rfind("*M* carl", 0) == 0; }));
  EXPECT_EQ(ListItems(S.ChannelList("#t")), (Lines{"@Qtest", "+[dan]", "carl"}));
  srv.Send(":carl!c@h KICK #t {DAN} :out");
  ASSERT_TRUE(WaitUntil([&] { return Unstamped(S.ChannelMemo("#t")).back().rfind("*K* {DAN}", 0) == 0; }));
  EXPECT_EQ(ListItems(S.ChannelList("#t")), (Lines{"@Qtest", "carl"}));
}

TEST_F(ConnectTest, AwayNickChangesWhenTheServerConfirmsItAndARefusalLeavesTheNick) {
  clienttest::ScriptServer srv;
  Settings("qtest", srv.Port(), "", "", "[awayfunctie]\n1=Dinner,Having dinner,food\n");
  f->PopupAtCursor = [](QMenu*) {};
  ASSERT_TRUE(InScriptedChannel(srv, "@qtest carl"));

  // The lines the client adds to a tab from now on, and what the server refuses.
  std::size_t channelFrom = 0, statusFrom = 0;
  auto mark = [&] {
    channelFrom = Unstamped(S.ChannelMemo("#t")).size();
    statusFrom = Unstamped(f->MemoStatus).size();
  };
  auto since = [](const Lines& all, std::size_t from) {
    return Lines(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  };
  auto refuse = [&](const std::string& nick) {
    srv.Send(":irc.script.test 447 " + nick + " :Cannot change nickname while on #t (+N)");
    return WaitUntil([&] {
      for (const std::string& l : Unstamped(f->MemoStatus))
        if (l.find(" 447 " + nick + " :Cannot change nickname") != std::string::npos) return true;
      return false;
    });
  };
  // A typed line goes out and shows under the nick the server knows.
  auto said = [&](const std::string& text) {
    const std::size_t from = srv.Lines().size();
    clienttest::Type(f, text);
    EXPECT_TRUE(srv.WaitFor("PRIVMSG #t :" + text, from));
    return Unstamped(S.ChannelMemo("#t")).back();
  };

  // An away entry the server refuses: away all the same, under the nick it had.
  mark();
  std::size_t from = srv.Lines().size();
  f->MemoMouseDown(Qt::RightButton, 5, 5);
  f->Away1->actions().front()->trigger();
  ASSERT_TRUE(srv.WaitFor("qtest^food", from));
  EXPECT_EQ(since(srv.Lines(), from), (Lines{"PRIVMSG #t :I'm away now: Having dinner", "Nick :qtest^food"}));
  ASSERT_TRUE(refuse("qtest"));
  EXPECT_EQ(f->irc->IrcOptions.MyNick, "qtest");
  EXPECT_TRUE(main_unit::AwayActive);
  EXPECT_EQ(ListItems(S.ChannelList("#t")), (Lines{"@qtest", "carl"}));
  EXPECT_EQ(since(Unstamped(S.ChannelMemo("#t")), channelFrom), Lines{"<qtest> I'm away now: Having dinner"});
  for (const std::string& l : since(Unstamped(f->MemoStatus), statusFrom))
    EXPECT_EQ(l.find("Your nick is now"), std::string::npos) << l;
  EXPECT_EQ(said("still qtest"), "<qtest> still qtest");

  // Back: the return is said under that nick, and the configured nick asked for.
  from = srv.Lines().size();
  f->MenuAction("Awayoff1")->trigger();
  ASSERT_TRUE(srv.WaitFor("Nick :qtest", from));
  EXPECT_EQ(Unstamped(S.ChannelMemo("#t")).back().rfind("<qtest> I'm back from: Having dinner, Awaytime: ", 0), 0u);
  EXPECT_FALSE(main_unit::AwayActive);

  // Away with a typed reason, confirmed this time: the nick and the list follow the server.
  f->MenuAction("Reason1")->trigger();
  ASSERT_TRUE(msgdialog::kickmsg->isVisible());
  msgdialog::kickmsg->ed_reason->SetText("lunch");
  from = srv.Lines().size();
  msgdialog::kickmsg->btn_ok->click();
  ASSERT_TRUE(srv.WaitFor("Nick :qtest^Away", from));
  EXPECT_EQ(f->irc->IrcOptions.MyNick, "qtest");
  mark();
  srv.Send(":qtest!u@h NICK :qtest^Away");
  ASSERT_TRUE(WaitUntil([&] { return f->irc->IrcOptions.MyNick == "qtest^Away"; }));
  EXPECT_EQ(ListItems(S.ChannelList("#t")), (Lines{"@qtest^Away", "carl"}));
  EXPECT_EQ(since(Unstamped(S.ChannelMemo("#t")), channelFrom), Lines{"*N* qtest is now known as qtest^Away"});
  EXPECT_EQ(since(Unstamped(f->MemoStatus), statusFrom), Lines{"* Your nick is now qtest^Away"});

  // Back again; while the change is pending the server gives a nick of its own choice, then
  // refuses the configured one: the client goes on under the nick the server gave.
  from = srv.Lines().size();
  f->MenuAction("Awayoff1")->trigger();
  ASSERT_TRUE(srv.WaitFor("Nick :qtest", from));
  EXPECT_EQ(Unstamped(S.ChannelMemo("#t")).back().rfind("<qtest^Away> I'm back from: lunch, Awaytime: ", 0), 0u);
  mark();
  srv.Send(":qtest^Away!u@h NICK :Guest1");
  ASSERT_TRUE(refuse("Guest1"));
  EXPECT_EQ(f->irc->IrcOptions.MyNick, "Guest1");
  EXPECT_EQ(ListItems(S.ChannelList("#t")), (Lines{"@Guest1", "carl"}));
  EXPECT_EQ(since(Unstamped(S.ChannelMemo("#t")), channelFrom), Lines{"*N* qtest^Away is now known as Guest1"});
  EXPECT_EQ(said("now Guest1"), "<Guest1> now Guest1");
}

TEST_F(ConnectTest, KeyedChannelsKeepTheirKeysAndBansAcrossReconnects) {
  // Two keyed channels with a ban each: every reconnect rejoins both with their keys, and the
  // replies to the modes and ban lists asked after each join reach the channel they name.
  const int port = clienttest::ServerPort();
  ASSERT_GT(port, 0);
  const std::string me = Unique("keyholder");
  const std::string a = Unique("#kya"), b = Unique("#kyb");
  Settings(me, port, "", "");
  f->tbtn_connect->click();
  ASSERT_TRUE(Connected());
  ASSERT_TRUE(S.JoinChannel(a));
  ASSERT_TRUE(S.JoinChannel(b));
  RawPeer keeper(Unique("keeper"));  // keeps the channels and their modes while the client is away
  ASSERT_TRUE(keeper.Connect());
  for (const std::string& ch : {a, b}) {
    ASSERT_TRUE(keeper.Join(ch));
    f->irc->Quote("MODE " + ch + " +k key" + ch.substr(1, 3));
    f->irc->Quote("MODE " + ch + " +b *!*@banned" + ch.substr(1, 3) + ".example");
  }
  auto record = [](const std::string& ch) -> uCommon::TChatWindow& {
    return *main_unit::ChatWindows[static_cast<std::size_t>(main_unit::frm_main->GetWindowNr(ch))];
  };
  // The own joins the client has seen: each asks the channel's modes and bans afresh.
  int joins = 0;
  const auto afterJoined = f->irc->AfterJoined;
  f->irc->AfterJoined = [&](TObject* Sender, const std::string& Channel) {
    ++joins;
    afterJoined(Sender, Channel);
  };
  auto settled = [&](int Joins) {
    return WaitUntil(
        [&] {
          return joins == Joins && !main_unit::ChannelModesAwaited() && !main_unit::ChannelBansAwaited() &&
                 record(a).BanList.size() == 1 && record(b).BanList.size() == 1;
        },
        6000);
  };
  ASSERT_TRUE(settled(0));

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("reconnect " + std::to_string(round));
    f->tbtn_connect->click();  // quits
    ASSERT_TRUE(WaitUntil([&] { return !f->irc->IsConnected(); }));
    const std::size_t mark = keeper.Lines().size();
    const int shown = f->MemoStatus->Lines.Count();
    f->tbtn_connect->click();  // connects again; the connect timer rejoins
    ASSERT_TRUE(Connected());
    for (const std::string& ch : {a, b}) ASSERT_TRUE(keeper.WaitFor(" JOIN :" + ch, mark, 6000)) << ch;
    ASSERT_TRUE(settled(2 * round)) << joins;
    for (const std::string& ch : {a, b}) {
      const uCommon::TChatWindow& rec = record(ch);
      EXPECT_EQ(rec.ChannelKey, "key" + ch.substr(1, 3)) << ch;
      ASSERT_EQ(rec.BanList.size(), 1u) << ch;
      EXPECT_EQ(rec.BanList[0].rfind("*!*@banned" + ch.substr(1, 3) + ".example set by " + me + " @ ", 0), 0u) << ch;
    }
    // None of those replies went to the Status tab.
    const Lines status = Unstamped(f->MemoStatus);
    for (auto l = status.begin() + shown; l != status.end(); ++l)
      for (const std::string& ch : {a, b}) EXPECT_NE(l->rfind(ch + " ", 0), 0u) << *l;
  }
  f->irc->AfterJoined = afterJoined;
  keeper.Quit("done");
}

}  // namespace
