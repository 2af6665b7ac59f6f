// A channel's state and the own nick as the server says them, against scripted servers where a
// widely used server differs from ngircd (trailing last parameters, forwards, forced parts, a
// message of the day that never ends) and against ngircd: keys kept across reconnects, tabs
// that follow refusals and joins they did not ask for, the welcome as the end of registration,
// and the conversations a hostile sender cannot take over.
#include <algorithm>
#include <fstream>

#include "client/ChanStatus.h"
#include "client/uCommon.h"
#include "platform/rtl.h"
#include "support/TestPeers.h"
#include "support/client/ClientHarness.h"

namespace {

using clienttest::Contains;
using clienttest::ListItems;
using clienttest::RawPeer;
using clienttest::ScriptServer;
using clienttest::Type;
using clienttest::Unique;
using clienttest::Unstamped;
using clienttest::WaitUntil;
using Lines = std::vector<std::string>;
using TJoinState = uCommon::TChatWindow::TJoinState;

// The scripted server's prefix.
const std::string Prefix = std::string(":") + ScriptServer::kName + " ";

// The lines of a list that begin with Head.
Lines Starting(const Lines& All, const std::string& Head, std::size_t From = 0) {
  Lines r;
  for (std::size_t i = From; i < All.size(); ++i)
    if (All[i].rfind(Head, 0) == 0) r.push_back(All[i]);
  return r;
}

// The client on scripted servers, connected with the connect button as "me"; "/server" moves
// it to the next one.
class ServerStateTest : public ::testing::Test {
 protected:
  void SetUp() override { f = S.Start(); }
  void TearDown() override {
    if (f->irc->IsConnected()) f->irc->Disconnect(true, "");
  }
  static void Settings(int Port, const std::string& Extra = "", const std::string& AfterConnect = "") {
    std::ofstream("settings.qcf") << "[settings]\nnickname=me\nservername=127.0.0.1\nserverport=" << Port << "\n"
                                  << Extra << "[afterconnect]\n"
                                  << AfterConnect;
  }
  // Connects with the button to a new scripted server, which welcomes the client with the
  // replies of a full registration, and waits until the connect timer has had its tick.
  ScriptServer& Connect(const std::string& Extra = "", const std::string& AfterConnect = "") {
    Servers.push_back(std::make_unique<ScriptServer>());
    Settings(Servers.back()->Port(), Extra, AfterConnect);
    f->tbtn_connect->click();
    EXPECT_TRUE(Servers.back()->Accept());
    EXPECT_TRUE(Servers.back()->Register("me"));
    EXPECT_TRUE(WaitUntil([&] { return !f->TimerConnect->Enabled(); }, 4000));
    return *Servers.back();
  }
  // "/server" to a new scripted server; the connect timer rejoins the open channel tabs.
  ScriptServer& Reconnect() {
    Servers.push_back(std::make_unique<ScriptServer>());
    Type(f, "/server 127.0.0.1:" + std::to_string(Servers.back()->Port()));
    EXPECT_TRUE(Servers.back()->Accept());
    EXPECT_TRUE(Servers.back()->Register("me"));
    EXPECT_TRUE(WaitUntil([&] { return !f->TimerConnect->Enabled(); }, 4000));
    return *Servers.back();
  }
  ScriptServer& Srv() { return *Servers.back(); }
  // Sends the server's lines, then one more that the client answers, and waits for the answer:
  // every line before it has been handled.
  void Script(const Lines& ToSend) {
    for (const auto& l : ToSend) Srv().Send(l);
    const std::string mark = "mark" + std::to_string(++FMarks);
    const std::size_t from = Srv().Lines().size();
    Srv().Send("PING :" + mark);
    ASSERT_TRUE(Srv().WaitFor("PONG " + mark, from));
  }
  // What the client sent to the current server from line From on (without the answers to pings).
  Lines SentSince(std::size_t From) {
    Lines r;
    for (std::size_t i = From; i < Srv().Lines().size(); ++i)
      if (Srv().Lines()[i].rfind("PONG", 0) != 0) r.push_back(Srv().Lines()[i]);
    return r;
  }
  uCommon::TChatWindow& Rec(const std::string& Channel) const {
    return *main_unit::ChatWindows[static_cast<std::size_t>(f->GetWindowNr(rtl::LowerCase(Channel)))];
  }
  static void Activate(main_unit::Tfrm_main* f, const std::string& Caption, bool Status = false) {
    if (Status) return f->PageControl1->SetActivePage(f->TabStatus);
    for (int i = 1; i < f->PageControl1->PageCount(); ++i)
      if (f->PageControl1->Pages(i)->Caption() == Caption) f->PageControl1->SetActivePageIndex(i);
  }

  clienttest::ClientSession S;
  main_unit::Tfrm_main* f = nullptr;
  std::vector<std::unique_ptr<ScriptServer>> Servers;
  int FMarks = 0;
};

// A key in the mode reply's trailing parameter, a limit there, and a key typed with /join that
// no mode reply confirmed before the connection ended: each rejoin, on two reconnects, carries
// its key as the server gave it (or as it was typed), and the dialog shows the limit.
TEST_F(ServerStateTest, KeysAreKeptAcrossReconnects) {
  Connect();
  Type(f, "/join #kk");
  Type(f, "/join #kl");
  Type(f, "/join #v pw");
  ASSERT_TRUE(Srv().WaitFor("Join #v :pw"));
  Script({":me!u@h JOIN :#kk", Prefix + "366 me #kk :End of /NAMES list.",
          Prefix + "368 me #kk :End of Channel Ban List", Prefix + "324 me #kk +knt :sek2",
          Prefix + "329 me #kk 1700000000", ":me!u@h JOIN :#kl", Prefix + "368 me #kl :End of Channel Ban List",
          Prefix + "324 me #kl +ntkl sek3 :10", Prefix + "329 me #kl 1700000000"});
  EXPECT_EQ(Rec("#kk").ChannelKey, "sek2");
  EXPECT_EQ(Rec("#kl").ChannelKey, "sek3");
  EXPECT_EQ(Rec("#kl").Limit, "10");
  Activate(f, "#kl");
  chanstatus::frm_ChanStatus->ShowStatus();
  EXPECT_EQ(chanstatus::frm_ChanStatus->ed_UserLimit->Text(), "10");
  EXPECT_EQ(chanstatus::frm_ChanStatus->ed_Key->Text(), "sek3");
  chanstatus::frm_ChanStatus->btn_StatusCancelClick();

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("reconnect " + std::to_string(round));
    Reconnect();
    ASSERT_TRUE(Srv().WaitFor("Join #v"));
    EXPECT_EQ(Starting(Srv().Lines(), "Join "), (Lines{"Join #kk :sek2", "Join #kl :sek3", "Join #v :pw"}));
    // This server answers the joins and shows the keys, again as trailing parameters; #v's
    // mode reply never comes.
    Script({":me!u@h JOIN :#kk", Prefix + "324 me #kk +knt :sek2", Prefix + "329 me #kk 1700000000",
            ":me!u@h JOIN :#kl", Prefix + "324 me #kl +ntkl sek3 :10", Prefix + "329 me #kl 1700000000",
            ":me!u@h JOIN :#v"});
    for (const char* ch : {"#kk", "#kl", "#v"}) EXPECT_EQ(Rec(ch).JoinState, TJoinState::Joined) << ch;
  }

  // The dialog sends what the user changed, nothing else: a new key replaces the old one.
  Activate(f, "#kl");
  chanstatus::frm_ChanStatus->ShowStatus();
  chanstatus::frm_ChanStatus->ed_Key->SetText("sek4");
  const std::size_t from = Srv().Lines().size();
  chanstatus::frm_ChanStatus->btn_StatusOkClick();
  Script({});
  EXPECT_EQ(SentSince(from), Lines{"mode #kl -k+k sek3 sek4"});
  EXPECT_EQ(Rec("#kl").ChannelKey, "sek4");
}

// Replies that refuse a join beyond the common ones (a forward, a wait after a kick, a channel
// for secure connections only, ...): said in the tab and its log in the server's words, the tab
// out of the channel, and /join sends the JOIN again. A tab still waiting for its join joins
// again on /join as well.
TEST_F(ServerStateTest, EveryRefusedJoinLeavesTheTabOutAndJoinSendsAgain) {
  Connect();
  struct Case {
    std::string channel, reply, said;
  } cases[] = {
      {"#full", "470 me #full #overflow :Forwarding to another channel", "Forwarding to another channel"},
      {"#kicked", "495 me #kicked :You must wait 10 seconds after being kicked to rejoin (+J)",
       "You must wait 10 seconds after being kicked to rejoin (+J)"},
      {"#secure", "489 me #secure :Cannot join channel; SSL users only (+S)",
       "Cannot join channel; SSL users only (+S)"},
      {"#held", "437 me #held :Nick/channel is temporarily unavailable", "Nick/channel is temporarily unavailable"},
      {"#opers", "520 me #opers :Cannot join channel (+O) - you are not an IRC operator",
       "Cannot join channel (+O) - you are not an IRC operator"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    std::size_t from = Srv().Lines().size();
    Type(f, "/join " + c.channel);
    ASSERT_TRUE(Srv().WaitFor("Join " + c.channel, from));
    Script({Prefix + c.reply});
    const std::string said = "*J* Cannot join " + c.channel + ": " + c.said;
    EXPECT_EQ(Unstamped(S.ChannelMemo(c.channel)).back(), said);
    EXPECT_NE(S.ReadLog(c.channel).find("[14:07] " + said + "\r\n"), std::string::npos);
    EXPECT_EQ(Rec(c.channel).JoinState, TJoinState::Out);
    from = Srv().Lines().size();
    Type(f, "/join " + c.channel);
    Script({});
    EXPECT_EQ(SentSince(from), Lines{"Join " + c.channel});
    EXPECT_EQ(Rec(c.channel).JoinState, TJoinState::Joining);
  }
  const std::size_t from = Srv().Lines().size();
  Type(f, "/join #full");
  Script({});
  EXPECT_EQ(SentSince(from), Lines{"Join #full"});
}

// The JOIN that follows a forward opens the channel's tab (in front, as the user's join of the
// forwarded channel was); what is said there is shown and logged. A join the server forces
// while the user is in a conversation opens its tab behind.
TEST_F(ServerStateTest, AChannelTheServerPutsTheUserInOpensItsTab) {
  Connect();
  Type(f, "/join #full");
  ASSERT_TRUE(Srv().WaitFor("Join #full"));
  Script({Prefix + "470 me #full #overflow :Forwarding to another channel", ":me!u@h JOIN :#overflow",
          Prefix + "353 me = #overflow :me @op", Prefix + "366 me #overflow :End of /NAMES list.",
          ":op!o@h PRIVMSG #overflow :welcome over here"});
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#full", "#overflow"}));
  EXPECT_EQ(f->PageControl1->ActiveCaption(), "#overflow");
  EXPECT_EQ(Unstamped(S.ChannelMemo("#overflow")).back(), "<op> welcome over here");
  EXPECT_NE(S.ReadLog("#overflow").find("<op> welcome over here"), std::string::npos);
  EXPECT_EQ(ListItems(S.ChannelList("#overflow")), (Lines{"@op", "me"}));
  EXPECT_EQ(Rec("#overflow").JoinState, TJoinState::Joined);
  std::size_t from = Srv().Lines().size();
  Type(f, "hello");
  ASSERT_TRUE(Srv().WaitFor("PRIVMSG #overflow :hello", from));

  // Forced in while talking in #overflow: the new tab waits behind, marked.
  Script({":me!u@h JOIN :#forced", ":op!o@h PRIVMSG #forced :you are here now"});
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#full", "#overflow", "#forced"}));
  EXPECT_EQ(f->PageControl1->ActiveCaption(), "#overflow");
  EXPECT_TRUE(main_unit::HighlightedPages.Contains(3));
  EXPECT_EQ(Unstamped(S.ChannelMemo("#forced")).back(), "<op> you are here now");
}

// "/join #a,#b k1,k2" on ngircd: one tab per channel, each joined with its own key, which its
// rejoins keep.
TEST(ServerStateNgircd, AJoinListOpensOneTabPerChannelWithItsKey) {
  ASSERT_GT(clienttest::ServerPort(), 0);
  clienttest::ClientSession S;
  main_unit::Tfrm_main* f = S.Start();
  const std::string me = Unique("lister");
  ASSERT_TRUE(S.Connect(me));
  ASSERT_TRUE(WaitUntil([&] { return !f->TimerConnect->Enabled(); }));
  RawPeer keeper(Unique("keeper"));
  ASSERT_TRUE(keeper.Connect());
  const std::string a = Unique("#la"), b = Unique("#lb");
  ASSERT_TRUE(keeper.Join(b));
  keeper.Send("MODE " + b + " +k k2");
  ASSERT_TRUE(keeper.WaitFor(" MODE " + b + " +k"));
  Lines wire;
  clienttest::RecordSent(f, wire);
  Type(f, "/join " + a + "," + b + " k1,k2");
  ASSERT_TRUE(WaitUntil([&] {
    return f->irc->Channels().Find(a) && f->irc->Channels().Find(b) && !main_unit::ChannelModesAwaited() &&
           !main_unit::ChannelBansAwaited();
  })) << ::testing::PrintToString(Unstamped(f->MemoStatus));
  EXPECT_EQ(S.Captions(), (Lines{"Status", a, b}));
  EXPECT_TRUE(Contains(wire, "Join " + a + " :k1"));
  EXPECT_TRUE(Contains(wire, "Join " + b + " :k2"));
  EXPECT_EQ(ListItems(S.ChannelList(b)), (Lines{"@" + keeper.Nick(), me}));
  const uCommon::TChatWindow& rb = *main_unit::ChatWindows[static_cast<std::size_t>(f->GetWindowNr(b))];
  EXPECT_EQ(rb.ChannelKey, "k2");
  f->irc->BeforeQuote = nullptr;
}

// A refused /join, then /join with the key, on ngircd: the key is kept across two reconnects,
// although ngircd answers the questions of the refused join as to a non-member (no end of the
// ban list, a "+k" mode reply without the key).
TEST(ServerStateNgircd, AKeyGivenOnTheSecondTryIsKeptAcrossReconnects) {
  ASSERT_GT(clienttest::ServerPort(), 0);
  clienttest::ClientSession S;
  main_unit::Tfrm_main* f = S.Start();
  const std::string me = Unique("vaulter");
  ASSERT_TRUE(S.Connect(me));
  ASSERT_TRUE(WaitUntil([&] { return !f->TimerConnect->Enabled(); }));
  RawPeer keeper(Unique("keeper"));
  ASSERT_TRUE(keeper.Connect());
  const std::string vault = Unique("#vault");
  ASSERT_TRUE(keeper.Join(vault));
  keeper.Send("MODE " + vault + " +kl pw 10");
  ASSERT_TRUE(keeper.WaitFor(" MODE " + vault + " +kl"));
  auto rec = [&]() -> uCommon::TChatWindow& {
    return *main_unit::ChatWindows[static_cast<std::size_t>(f->GetWindowNr(vault))];
  };
  auto settled = [&] {
    return WaitUntil(
        [&] {
          return f->irc->IsConnected() && !f->TimerConnect->Enabled() && f->irc->Channels().Find(vault) &&
                 !main_unit::ChannelModesAwaited() && !main_unit::ChannelBansAwaited();
        },
        6000);
  };

  Type(f, "/join " + vault);
  ASSERT_TRUE(WaitUntil([&] { return rec().JoinState == TJoinState::Out && !main_unit::ChannelModesAwaited(); }));
  Type(f, "/join " + vault + " pw");
  ASSERT_TRUE(settled()) << ::testing::PrintToString(Unstamped(f->MemoStatus));
  EXPECT_EQ(rec().ChannelKey, "pw");
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("reconnect " + std::to_string(round));
    const std::size_t heard = keeper.Lines().size();
    Type(f, "/server 127.0.0.1:" + std::to_string(clienttest::ServerPort()));
    ASSERT_TRUE(keeper.WaitFor(" JOIN :" + vault, heard, 6000))
        << ::testing::PrintToString(Unstamped(S.ChannelMemo(vault)));
    ASSERT_TRUE(settled());
    EXPECT_EQ(rec().JoinState, TJoinState::Joined);
    EXPECT_EQ(rec().ChannelKey, "pw");
    EXPECT_EQ(rec().Limit, "10");
  }
  keeper.Quit("done");
}

// The server parts the user from a channel (an operator's forced part): the tab is out of the
// channel, its nick list empty, and it says so; a line typed there is not sent, and /join
// joins again. The user's own /part and /hop are not taken for one.
TEST_F(ServerStateTest, AnUnrequestedPartLeavesTheTabOut) {
  Connect();
  Type(f, "/join #c");
  Script({":me!u@h JOIN :#c", Prefix + "353 me = #c :me @op bob", Prefix + "366 me #c :End of /NAMES list."});
  ASSERT_EQ(ListItems(S.ChannelList("#c")).size(), 3u);
  Type(f, "/hop");
  Script({":me!u@h PART #c", ":me!u@h JOIN :#c", Prefix + "353 me = #c :me @op bob", Prefix + "366 me #c :End"});
  EXPECT_EQ(Rec("#c").JoinState, TJoinState::Joined);

  Script({":me!u@h PART #c :Forced by an operator"});
  const std::string said = "*P* You were parted from #c (Forced by an operator). /join #c joins it again";
  EXPECT_EQ(Unstamped(S.ChannelMemo("#c")).back(), said);
  EXPECT_NE(S.ReadLog("#c").find(said), std::string::npos);
  EXPECT_TRUE(ListItems(S.ChannelList("#c")).empty());
  EXPECT_EQ(Rec("#c").JoinState, TJoinState::Out);
  std::size_t from = Srv().Lines().size();
  Type(f, "still here?");
  Script({});
  EXPECT_EQ(SentSince(from), Lines{});
  EXPECT_EQ(Unstamped(S.ChannelMemo("#c")).back(), "*** You are not in #c: nothing was sent. /join #c joins it again");
  Type(f, "/join #c");
  ASSERT_TRUE(Srv().WaitFor("Join #c", from));

  // A tab the user closed stays closed when the server's echo of the join comes after the
  // part.
  from = Srv().Lines().size();
  Type(f, "/join #brief");
  Type(f, "/part #brief");
  ASSERT_TRUE(Srv().WaitFor("part #brief", from));
  Script({":me!u@h JOIN :#brief", ":me!u@h PART #brief"});
  EXPECT_EQ(S.ChannelMemo("#brief"), nullptr);
}

// A server that never ends its message of the day, and one that renames the user and refuses
// a /nick before that end: the welcome registered the connection; the own nick is what the
// server says, and the user's lines show under it.
TEST_F(ServerStateTest, TheWelcomeEndsRegistrationAndTheNickFollowsTheServer) {
  Servers.push_back(std::make_unique<ScriptServer>());
  Settings(Srv().Port());
  f->tbtn_connect->click();
  ASSERT_TRUE(Srv().Accept());
  ASSERT_TRUE(Srv().WaitFor("USER "));
  // A welcome without a target names no nick.
  Srv().Send(Prefix + "001 :Welcome to the Script IRC Network");
  Srv().Send(Prefix + "375 me :- Message of the day");
  ASSERT_TRUE(WaitUntil([&] { return !f->irc->InRegistration(); }));
  EXPECT_EQ(f->irc->IrcOptions.MyNick, "me");
  std::size_t from = Srv().Lines().size();
  Type(f, "/nick taken");
  ASSERT_TRUE(Srv().WaitFor("Nick :taken", from));
  Script({Prefix + "433 me taken :Nickname is already in use", Prefix + "372 me :- still the message of the day"});
  EXPECT_EQ(f->irc->IrcOptions.MyNick, "me");
  Type(f, "/join #c");
  ASSERT_TRUE(Srv().WaitFor("Join #c", from));
  Script({":me!u@h JOIN :#c", Prefix + "353 me = #c :me @taken", Prefix + "366 me #c :End"});
  EXPECT_EQ(Rec("#c").JoinState, TJoinState::Joined);
  Type(f, "hi all");
  ASSERT_TRUE(Srv().WaitFor("PRIVMSG #c :hi all", from));
  EXPECT_EQ(Unstamped(S.ChannelMemo("#c")).back(), "<me> hi all");
  for (const auto& l : Unstamped(S.ChannelMemo("#c"))) EXPECT_EQ(l.find("has joined"), std::string::npos) << l;

  // The server renames the user; a NICK with words after the nick takes its first one.
  Script({":me!u@h NICK :Guest42", Prefix + "372 Guest42 :- more", ":Guest42!u@h NICK qtest extra words"});
  EXPECT_EQ(f->irc->IrcOptions.MyNick, "qtest");
  EXPECT_EQ(ListItems(S.ChannelList("#c")), (Lines{"@taken", "qtest"}));
  Script({Prefix + "376 qtest :End of MOTD command"});
  EXPECT_EQ(f->irc->IrcOptions.MyNick, "qtest");
}

// The connect timer's work is done once per connection: a second welcome, or the replies that
// start the timer coming again, neither rejoins, nor identifies, nor joins again.
TEST_F(ServerStateTest, ASecondWelcomeJoinsNothingAgain) {
  Connect("", "join=#after\nnickserv=pw\n");
  ASSERT_TRUE(Srv().WaitFor("Join #after"));
  Script({":me!u@h JOIN :#after", Prefix + "366 me #after :End"});
  const std::size_t from = Srv().Lines().size();
  const std::size_t shown = Unstamped(S.ChannelMemo("#after")).size();
  Script({Prefix + "001 me :Welcome again", Prefix + "002 me :Your host", Prefix + "003 me :Created",
          Prefix + "251 me :users", Prefix + "255 me :clients", Prefix + "265 me :local", Prefix + "266 me :global",
          Prefix + "422 me :MOTD File is missing"});
  EXPECT_FALSE(f->TimerConnect->Enabled());
  testsupport::PumpFor(1200);  // longer than the connect timer's interval
  Script({});
  EXPECT_EQ(SentSince(from), Lines{});
  EXPECT_EQ(Unstamped(S.ChannelMemo("#after")).size(), shown);
}

// Private conversations never share a tab or a log with Status or a channel: a nick named
// "Status" is a conversation like any other, the Status tab stays the Status tab, a sender
// named like a channel opens no tab and writes into no channel's log, and a JOIN of a "channel"
// named Status opens none either.
TEST_F(ServerStateTest, PrivateSendersNamedStatusOrLikeAChannel) {
  Connect();
  Type(f, "/join #t");
  Script({":me!u@h JOIN :#t", ":Status!s@h PRIVMSG me :hello from Status"});
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#t", "Status"}));
  f->PageControl1->SetActivePageIndex(2);
  std::size_t from = Srv().Lines().size();
  Type(f, "hi Status");
  Type(f, "/say again");
  Type(f, "/me waves");
  Script({});
  EXPECT_EQ(SentSince(from),
            (Lines{"PRIVMSG Status :hi Status", "PRIVMSG Status :again", "PRIVMSG Status :\1ACTION waves\1"}));
  EXPECT_EQ(Unstamped(S.PMMemo("Status")).back(), "*A* me waves");

  // In the Status tab, typed text still goes nowhere.
  Activate(f, "", true);
  from = Srv().Lines().size();
  Type(f, "not for Status");
  Type(f, "/me waves");
  Script({});
  EXPECT_EQ(SentSince(from), Lines{});
  EXPECT_EQ(Unstamped(f->MemoStatus).back(), "* /me: cannot use /me in this window");

  Script({":#t!x@h PRIVMSG me :spoofed", ":#t!x@h PRIVMSG me :\1ACTION spoofs\1", ":me!u@h JOIN :Status"});
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#t", "Status"}));
  EXPECT_EQ(S.ReadLog("#t").find("spoof"), std::string::npos);
  for (const auto& l : Unstamped(S.ChannelMemo("#t"))) EXPECT_EQ(l.find("spoof"), std::string::npos) << l;
  EXPECT_TRUE(Contains(Unstamped(f->MemoStatus), "<#t> spoofed"));
}

// A names reply that repeats its nicks lists each nick once.
TEST_F(ServerStateTest, ANickIsOneRowWhateverTheNamesRepeat) {
  Connect();
  Type(f, "/join #crowd");
  std::string names;
  for (int i = 0; i < 50; ++i) names += (i ? " " : "") + std::string(i % 7 ? "" : "@") + "nick" + std::to_string(i);
  Lines reply{":me!u@h JOIN :#crowd"};
  for (int i = 0; i < 40; ++i) reply.push_back(Prefix + "353 me = #crowd :" + names + " me");
  reply.push_back(Prefix + "366 me #crowd :End of /NAMES list.");
  reply.push_back(":nick3!u@h JOIN :#crowd");
  Script(reply);
  const Lines list = ListItems(S.ChannelList("#crowd"));
  EXPECT_EQ(list.size(), 51u);
  EXPECT_EQ(std::count(list.begin(), list.end(), "nick3"), 1);
  EXPECT_EQ(std::count(list.begin(), list.end(), "@nick0"), 1);
}

// The USER line gives the Identname setting as the user name, the nick when it is empty.
TEST_F(ServerStateTest, TheUserLineCarriesTheIdentname) {
  for (const std::string& ident : {std::string("myident"), std::string()}) {
    SCOPED_TRACE(ident);
    Servers.push_back(std::make_unique<ScriptServer>());
    Settings(Srv().Port(), ident.empty() ? "" : "ident=" + ident + "\n");
    f->tbtn_connect->click();
    ASSERT_TRUE(Srv().Accept());
    ASSERT_TRUE(Srv().WaitFor("USER "));
    const std::string user = Srv().Find("USER ");
    EXPECT_EQ(user.substr(0, user.find(' ', 5)), "USER " + (ident.empty() ? std::string("me") : ident)) << user;
    f->irc->Disconnect(true, "");
  }
}

}  // namespace
