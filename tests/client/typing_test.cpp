// The input line end to end: typed lines against the exact bytes a raw-socket server receives
// from the real main window, the lines shown in each tab, the alias table, pastes, the history
// walk and the nick completion.
#include <QClipboard>
#include <QGuiApplication>
#include <map>

#include "client/aliases.h"
#include "client/uCommon.h"
#include "engine/ircblowfish.h"
#include "platform/inifile.h"
#include "platform/rtl.h"
#include "support/client/ClientHarness.h"
#include "support/gui/gui_fixture.h"

namespace {

using clienttest::RawServer;
using clienttest::Unstamped;
using clienttest::WaitUntil;
using main_unit::Tfrm_main;
using Lines = std::vector<std::string>;

const std::string PartHint = "* /part: name the channel to leave: /part #channel [reason]";

using clienttest::Type;

void Activate(Tfrm_main* f, const std::string& Caption) {
  for (int i = 0; i < f->PageControl1->PageCount(); ++i)
    if (f->PageControl1->Pages(i)->Caption() == Caption) f->PageControl1->SetActivePageIndex(i);
  ASSERT_EQ(f->PageControl1->ActivePage()->Caption(), Caption);
}

// The client connected as "me" to a raw server; tabs #x and bob (a private tab opened by bob's
// message) are open.
class TypingWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(Server.Port(), 0);
    f = S.Start();
    ASSERT_TRUE(S.Connect("me", Server.Port()));
    Type(f, "/join #x");
    Server.Send(":bob!b@host.test PRIVMSG me :hey");
    ASSERT_TRUE(WaitUntil([&] { return S.PMMemo("bob") != nullptr; }));
  }

  // What the client sent from byte From on, up to a fence line sent behind it.
  std::string WireSince(std::size_t From) {
    const std::string fence = "PING :fence" + std::to_string(++FFences) + "\r\n";
    f->irc->Quote(fence.substr(0, fence.size() - 2));
    EXPECT_TRUE(WaitUntil([&] { return Server.Received().find(fence, From) != std::string::npos; }));
    const auto at = Server.Received().find(fence, From);
    return at == std::string::npos ? Server.Received().substr(From) : Server.Received().substr(From, at - From);
  }

  TMemo* Memo(const std::string& Name) {
    if (Name == "Status") return f->MemoStatus;
    return Name[0] == '#' ? S.ChannelMemo(Name) : S.PMMemo(Name);
  }

  // The lines each memo gained (time stamps taken off) while Action ran.
  std::map<std::string, Lines> Added(const std::function<void()>& Action) {
    const Lines names{"Status", "#x", "bob"};
    std::map<std::string, int> before;
    for (const auto& n : names) before[n] = Memo(n) ? Memo(n)->Lines.Count() : 0;
    Action();
    std::map<std::string, Lines> added;
    for (const auto& n : names) {
      if (!Memo(n)) continue;
      const Lines all = Unstamped(Memo(n));
      if (static_cast<int>(all.size()) > before[n]) added[n] = Lines(all.begin() + before[n], all.end());
    }
    return added;
  }

  // Types Line with Tab active; returns the wire bytes it made.
  std::string Run(const std::string& Tab, const std::string& Line, std::map<std::string, Lines>* Shown = nullptr) {
    Activate(f, Tab);
    const std::size_t from = Server.Received().size();
    auto added = Added([&] { Type(f, Line); });
    if (Shown) *Shown = added;
    return WireSince(from);
  }

  RawServer Server;
  clienttest::ClientSession S;
  Tfrm_main* f = nullptr;
  int FFences = 0;
};

TEST_F(TypingWireTest, TypedLinesGiveTheirExactWireLinesAndEchoes) {
  // 450 bytes whose 400th byte starts a two-byte character: the cut at 400 bytes leaves out
  // the whole character, and what is left does not fit one line (100 bytes are kept for the
  // prefix the server puts before a relayed line while the own one is unknown).
  const std::string a450 = std::string(399, 'a') + "\xc3\xa9" + std::string(49, 'b');
  const std::size_t msgRoom = 512 - 100 - std::string("PRIVMSG carl :\r\n").size();
  const std::size_t noticeRoom = 512 - 100 - std::string("NOTICE #yy :\r\n").size();
  const std::string m1(msgRoom, 'a'), m2(399 - msgRoom, 'a'), n1(noticeRoom, 'a'), n2(399 - noticeRoom, 'a');
  const std::string defaultQuit = f->irc->IrcOptions.DefaultQuitMessage;
  struct Case {
    std::string tab, typed, wire;
    std::map<std::string, Lines> shown = {};
    std::string activeAfter = "";  // "" = not checked
    std::string nickAfter = "me";  // the engine's own nick afterwards
  };
  const std::vector<Case> cases{
      // Chat text and say.
      {"#x", "hello there", "PRIVMSG #x :hello there\r\n", {{"#x", {"<me> hello there"}}}},
      {"bob", "hi bob", "PRIVMSG bob :hi bob\r\n", {{"bob", {"<me> hi bob"}}}},
      {"Status", "hello", "", {}},
      {"#x", "/say one  two", "PRIVMSG #x :one  two\r\n", {{"#x", {"<me> one  two"}}}},
      {"bob", "/say yo", "PRIVMSG bob :yo\r\n", {{"bob", {"<me> yo"}}}},
      {"Status", "/say x", "", {}},
      // Without a blank the whole line is the argument.
      {"#x", "/say", "PRIVMSG #x :/say\r\n", {{"#x", {"<me> /say"}}}},
      // Actions.
      {"#x", "/me waves", "PRIVMSG #x :\1ACTION waves\1\r\n", {{"#x", {"*A* me waves"}}}},
      {"bob", "/me waves", "PRIVMSG bob :\1ACTION waves\1\r\n", {{"bob", {"*A* me waves"}}}},
      {"Status", "/me waves", "", {{"Status", {"* /me: cannot use /me in this window"}}}},
      {"#x", "/me", "PRIVMSG #x :\1ACTION /me\1\r\n", {{"#x", {"*A* me /me"}}}},
      // Messages: to a target without a tab the echo goes to Status or the active conversation.
      {"Status", "/msg carl", "PRIVMSG carl :carl\r\n", {{"Status", {"-> *carl* carl"}}}},
      {"Status", "/msg #y hi", "PRIVMSG #y :hi\r\n", {{"Status", {"-> *#y* hi"}}}},
      {"#x", "/msg carl hi there", "PRIVMSG carl :hi there\r\n", {{"#x", {"-> *carl* hi there"}}}},
      {"bob", "/msg carl hi", "PRIVMSG carl :hi\r\n", {{"bob", {"-> *carl* hi"}}}},
      {"bob", "/msg #y hi", "PRIVMSG #y :hi\r\n", {{"bob", {"-> *#y* hi"}}}},
      // A target with a tab goes through the conversation's send routine.
      {"Status", "/msg #X hi all", "PRIVMSG #X :hi all\r\n", {{"#x", {"<me> hi all"}}}},
      {"#x", "/msg Bob yo", "PRIVMSG Bob :yo\r\n", {{"bob", {"<me> yo"}}}},
      // The message after the target is cut to 400 bytes, then sent in as many lines as it needs.
      {"#x",
       "/msg carl " + a450,
       "PRIVMSG carl :" + m1 + "\r\nPRIVMSG carl :" + m2 + "\r\n",
       {{"#x", {"-> *carl* " + m1, "-> *carl* " + m2}}}},
      {"#x", "/msg", "PRIVMSG /msg :/msg\r\n", {{"#x", {"-> */msg* /msg"}}}},
      {"Status",
       "/msg NickServ identify hunter2",
       "PRIVMSG NickServ :identify hunter2\r\n",
       {{"Status", {"-> *NickServ* identify ********"}}}},
      // Notices.
      {"#x", "/notice carl hey", "NOTICE carl :hey\r\n", {{"#x", {"***carl*** hey"}}}},
      {"bob", "/notice carl hey", "NOTICE carl :hey\r\n", {{"bob", {"***carl*** hey"}}}},
      {"Status", "/notice carl", "NOTICE carl :carl\r\n", {{"Status", {"***carl*** carl"}}}},
      {"Status", "/notice", "NOTICE /notice :/notice\r\n", {{"Status", {"***/notice*** /notice"}}}},
      {"Status",
       "/notice #yy " + a450,
       "NOTICE #yy :" + n1 + "\r\nNOTICE #yy :" + n2 + "\r\n",
       {{"Status", {"***#yy*** " + n1, "***#yy*** " + n2}}}},
      // Modes: of the channel in front, or of the channel or nick named; unknown and wrongly
      // cased words do nothing.
      {"#x", "/mode +i whatever", "MODE #x +i whatever\r\n", {}},
      {"#x", "/mode", "MODE #x\r\n", {}},
      {"#x", "/mode -m", "MODE #x -m\r\n", {}},
      {"bob", "/mode #y +m", "MODE #y +m\r\n", {}},
      {"#x", "/mode me +i", "MODE me +i\r\n", {}},
      {"Status", "/mode +m", "", {{"Status", {"* /mode: name the channel or nick: /mode #channel +m"}}}},
      {"bob", "/mode +m", "", {{"bob", {"* /mode: name the channel or nick: /mode #channel +m"}}}},
      {"#x", "/JOIN #a", "", {}},
      {"#x", "/Quit", "", {}},
      {"#x", "/nosuch x", "", {}},
      // Join: an open tab is made active, whatever the case, and joined again while the
      // server has not confirmed its join (this server confirms none); no "#" is refused.
      {"Status", "/join #x", "Join #x\r\n", {{"#x", {"*J* Attempting to rejoin channel #x"}}}, "#x"},
      {"Status", "/join #X key", "Join #X :key\r\n", {{"#x", {"*J* Attempting to rejoin channel #X"}}}, "#x"},
      {"#x", "/join qa", "", {{"Status", {"qa No such channel", "-"}}}},
      {"#x", "/join", "", {{"Status", {" No such channel", "-"}}}},
      {"#x", "/join #k sesame", "Join #k :sesame\r\nmode #k +b\r\nmode #k\r\n", {}, "#k"},
      // Part sends its PART once, with the reason, and closes the tab; a channel without a tab
      // is parted all the same; without "#" it sends nothing and says why.
      {"#k", "/part #k bye now", "part #k : bye now\r\n", {{"Status", {"*** You have left #k", "-"}}}},
      {"#x", "/part #notopen", "part #notopen\r\n", {}},
      {"#x", "/part", "", {{"#x", {PartHint}}}},
      {"Status", "/part bye", "", {{"Status", {PartHint}}}},
      // Hop in a channel only.
      {"#x",
       "/hop",
       "part #x\r\nJoin #x :key\r\n",
       {{"#x", {"*J* Attempting to rejoin channel #x", "*J* Rejoined channel #x"}}}},
      {"bob", "/hop", "", {}},
      {"Status", "/hop", "", {}},
      // Nick goes out; the own nick changes only when the server confirms it (this server
      // does not). Without a name nothing is sent.
      {"#x", "/nick x y", "Nick :x\r\n", {}},
      {"#x", "/nick", "", {}},
      {"#x", "/nick   ", "", {}},
      {"#x", "/nick  y", "Nick :y\r\n", {}},
      // Quit: "/quit" alone is its own reason; a blank and nothing gives the default message.
      {"bob",
       "/quit",
       "QUIT :/quit\r\n",
       {{"Status", {"Disconnected from server!"}}, {"#x", {"Disconnected from server!"}}}},
      {"#x",
       "/quit ",
       "QUIT :" + defaultQuit + "\r\n",
       {{"Status", {"Disconnected from server!"}}, {"#x", {"Disconnected from server!"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tab " + c.tab + ", typed \"" + c.typed.substr(0, 40) + "\"");
    std::map<std::string, Lines> shown;
    EXPECT_EQ(Run(c.tab, c.typed, &shown), c.wire);
    EXPECT_EQ(shown, c.shown);
    if (!c.activeAfter.empty()) {
      EXPECT_EQ(f->PageControl1->ActivePage()->Caption(), c.activeAfter);
    }
    EXPECT_EQ(f->irc->IrcOptions.MyNick, c.nickAfter);
    EXPECT_EQ(f->ed_Sendmsg->Text(), "");
  }
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#x", "bob"}));
  EXPECT_TRUE(main_unit::ChannelModesAwaited());
  // The quit empties the nick lists; the tabs stay.
  EXPECT_EQ(S.ChannelList("#x")->Count(), 0);
  // Own words and actions in the channel are logged, echoes of other targets are not; an
  // action in a private tab is shown only.
  const std::string xlog = S.ReadLog("#x");
  EXPECT_NE(xlog.find("[14:07] <me> hello there\r\n"), std::string::npos);
  EXPECT_NE(xlog.find("[14:07] *A* me waves\r\n"), std::string::npos);
  EXPECT_EQ(xlog.find("-> *carl*"), std::string::npos);
  EXPECT_EQ(xlog.find("***carl***"), std::string::npos);
  EXPECT_EQ(S.ReadLog("bob").find("*A*"), std::string::npos);
}

TEST_F(TypingWireTest, ChatTextIsEncryptedForAConversationWithAKey) {
  for (const auto& w : main_unit::ChatWindows) w->Key = "sesame key";
  for (const std::string tab : {"#x", "bob"}) {
    std::map<std::string, Lines> shown;
    const std::string wire = Run(tab, "top secret", &shown);
    ASSERT_EQ(wire.rfind("PRIVMSG " + tab + " :+OK ", 0), 0u) << wire;
    const std::string cipher = wire.substr(("PRIVMSG " + tab + " :+OK ").size());
    EXPECT_EQ(ircblowfish::FishDecryptText(cipher.substr(0, cipher.size() - 2), "sesame key"), "top secret");
    EXPECT_EQ(shown, (std::map<std::string, Lines>{{tab, {"<me> top secret"}}}));
  }
  // So is an action, while "Encrypt ACTION" is checked (as it is at first).
  const std::string action = Run("#x", "/me hides");
  ASSERT_EQ(action.rfind("PRIVMSG #x :\1ACTION +OK ", 0), 0u) << action;
  EXPECT_EQ(ircblowfish::FishDecryptText(action.substr(24, action.size() - 27), "sesame key"), "hides");
}

TEST_F(TypingWireTest, ANickServPasswordIsMaskedOnScreenAndInTheLogButSent) {
  Server.Send(":NickServ!s@services.test PRIVMSG me :This nickname is registered");
  ASSERT_TRUE(WaitUntil([&] { return S.PMMemo("NickServ") != nullptr; }));
  Activate(f, "#x");
  std::size_t from = Server.Received().size();
  Type(f, "/msg NickServ identify hunter2");
  EXPECT_EQ(WireSince(from), "PRIVMSG NickServ :identify hunter2\r\n");
  Activate(f, "NickServ");
  from = Server.Received().size();
  Type(f, "IDENTIFY acct hunter3");
  Type(f, "/say help");
  EXPECT_EQ(WireSince(from), "PRIVMSG NickServ :IDENTIFY acct hunter3\r\nPRIVMSG NickServ :help\r\n");
  const Lines shown = Unstamped(S.PMMemo("NickServ"));
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(Lines(shown.end() - 3, shown.end()),
            (Lines{"<me> identify ********", "<me> IDENTIFY ********", "<me> help"}));
  const std::string log = S.ReadLog("NickServ");
  EXPECT_EQ(log.find("hunter"), std::string::npos) << log;
  EXPECT_NE(log.find("[14:07] <me> identify ********\r\n"), std::string::npos);
}

TEST_F(TypingWireTest, AliasesExpandFromTheLiveTable) {
  const Lines helpBlock{"/hi {", "/say how are", "/say you all?", "}"};
  struct Case {
    Lines table;
    std::string typed, wire;
  };
  const std::vector<Case> cases{
      {{"/hi /say Hello $chan"}, "/hi", "PRIVMSG #x :Hello #x\r\n"},
      {helpBlock, "/hi", "PRIVMSG #x :how are\r\nPRIVMSG #x :you all?\r\n"},
      // The lines of a block are not definitions of their own.
      {helpBlock, "/say hello", "PRIVMSG #x :hello\r\n"},
      {{"/blk {", "/say in block", "}", "/after /say after"}, "/after", "PRIVMSG #x :after\r\n"},
      // An alias may name a later alias; an earlier one is not looked at again.
      {{"/a /b one", "/b /say two $chan"}, "/a", "PRIVMSG #x :two #x\r\n"},
      {{"/b /say two", "/a /b one"}, "/a", ""},
      {{"/a /blk", "/blk {", "/me jumps", "}"}, "/a", "PRIVMSG #x :\1ACTION jumps\1\r\n"},
      // An unclosed block runs to the end of the table; block lines know $chan.
      {{"/blk {", "/say one $chan", "/notice $chan two"}, "/blk", "PRIVMSG #x :one #x\r\nNOTICE #x :two\r\n"},
      // Names match exactly, with case; a line without a blank defines nothing.
      {{"/HI /say caps"}, "/hi", ""},
      {{"/hi"}, "/hi", ""},
      {{"hi /say no slash"}, "/hi", ""},
      // Ages against the clock (2026-03-05 14:07:09).
      {{"/age /say I am $age(2000-03-05) old"}, "/age", "PRIVMSG #x :I am 26 Years old\r\n"},
      {{"/age /say $age(Mar 05 2016 - 2:07 pm), $age(2026-01-01) and $age(soon)"},
       "/age",
       "PRIVMSG #x :10 Years, 0 Years and soon\r\n"},
      {{"/age /say since $age(2020-01-01"}, "/age", "PRIVMSG #x :since 2020-01-01\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed " + c.typed + " with " + c.table.front());
    aliases::frm_aliases->memo_aliases->SetLines(c.table);
    EXPECT_EQ(Run("#x", c.typed), c.wire);
  }
  // The table is the memo itself: nothing was saved.
  EXPECT_FALSE(aliases::AliasesFile().SectionExists("aliases"));
}

TEST_F(TypingWireTest, APastedBlockWaitsForEnterThenGoesLineByLine) {
  Activate(f, "#x");
  QClipboard* clip = QGuiApplication::clipboard();
  std::size_t from = Server.Received().size();
  // Pasted with the keyboard behind typed text: nothing goes until Enter; the first line joins
  // the typed text, empty lines are gaps and a NUL is dropped.
  f->ed_Sendmsg->SetText("> ");
  f->ed_Sendmsg->end(false);
  clip->setText(QString::fromUtf8("one\ntwo\r\n\r\nQUIT :b\0ye\n", 22));
  guitest::KeyPress(f->ed_Sendmsg, Qt::Key_V, "\x16", Qt::ControlModifier);
  // A second block through the edit's own paste (the context menu) joins the first.
  clip->setText("/me jumps\nthree");
  f->ed_Sendmsg->end(false);
  f->ed_Sendmsg->paste();
  EXPECT_EQ(WireSince(from), "");
  from = Server.Received().size();
  EXPECT_EQ(f->ed_Sendmsg->Text(), "> one\ntwo\r\n\r\nQUIT :bye\n/me jumps\nthree");
  guitest::KeyPress(f->ed_Sendmsg, Qt::Key_Return, "\r");
  // Each line as if typed: the slash line is a command.
  EXPECT_EQ(WireSince(from),
            "PRIVMSG #x :> one\r\nPRIVMSG #x :two\r\nPRIVMSG #x :QUIT :bye\r\n"
            "PRIVMSG #x :\1ACTION jumps\1\r\nPRIVMSG #x :three\r\n");
  EXPECT_EQ(f->ed_Sendmsg->Text(), "");
  EXPECT_EQ(Lines(main_unit::InputHistory.end() - 5, main_unit::InputHistory.end()),
            (Lines{"> one", "two", "QUIT :bye", "/me jumps", "three"}));
}

TEST_F(TypingWireTest, ServerCommandClosesWithoutQuitAndConnectsToTheNewServer) {
  RawServer second;
  Activate(f, "#x");
  const std::size_t from = Server.Received().size();
  auto shown = Added([&] { Type(f, "/server 127.0.0.1:" + std::to_string(second.Port())); });
  EXPECT_EQ(shown, (std::map<std::string, Lines>{{"Status", {"*** Disconnected from server"}},
                                                 {"#x", {"*** Disconnected from server"}}}));
  EXPECT_TRUE(WaitUntil([&] { return !Server.HasClient(); }));
  EXPECT_EQ(Server.Received().substr(from), "");
  EXPECT_TRUE(WaitUntil([&] { return f->irc->IsConnected() && !f->irc->InRegistration(); }));
  EXPECT_NE(second.Received().find("NICK :me\r\n"), std::string::npos);
  EXPECT_EQ(f->irc->IrcOptions.ServerPort, std::to_string(second.Port()));
  // Once connected there, the connect timer rejoins the open channel tab.
  EXPECT_TRUE(WaitUntil([&] { return second.Received().find("Join #x\r\n") != std::string::npos; }));
  EXPECT_TRUE(WaitUntil([&] { return !f->TimerConnect->Enabled(); }));
  EXPECT_NE(std::find(main_unit::HighlightedPages.begin(), main_unit::HighlightedPages.end(), "0"),
            main_unit::HighlightedPages.end());
  // The host alone leaves the port to the engine's default.
  Type(f, "/server 127.0.0.1");
  EXPECT_EQ(f->irc->IrcOptions.ServerHost, "127.0.0.1");
  EXPECT_EQ(f->irc->IrcOptions.ServerPort, "6667");
}

// ---------------------------------------------------------------- without a server

class TypingOfflineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f = S.Start();
    f->irc->QuoteSink = [this](const std::string& l) { Wire += l; };
    uCommon::OpenChannelWindow("#x");
    Wire.clear();
  }
  clienttest::ClientSession S;
  Tfrm_main* f = nullptr;
  std::string Wire;
};

TEST_F(TypingOfflineTest, NothingIsSentWhileNotConnected) {
  Activate(f, "#x");
  const int xLines = S.ChannelMemo("#x")->Lines.Count();
  for (const std::string line : {"hello", "/join #a", "/quit"}) Type(f, line);
  EXPECT_EQ(Wire, "");
  EXPECT_EQ(Unstamped(f->MemoStatus),
            (Lines{"Not connected to server!", "Not connected to server!", "Not connected to server!"}));
  EXPECT_EQ(S.ChannelMemo("#x")->Lines.Count(), xLines);
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#x"}));
  EXPECT_EQ(main_unit::HighlightedPages, (Lines{"0"}));
}

// The chat texts take no text: a printable key typed there goes on to the input line, which
// takes the focus, so the next keys land there too; moving keys stay with the chat text.
TEST_F(TypingOfflineTest, KeysTypedInAChatTextGoOnInTheInputLine) {
  Activate(f, "#x");
  for (TMemo* memo : {S.ChannelMemo("#x"), f->MemoStatus}) {
    f->ed_Sendmsg->SetText("");
    memo->setFocus();
    ASSERT_EQ(f->focusWidget(), memo);
    guitest::KeyPress(memo, Qt::Key_Up, "");
    guitest::KeyPress(memo, Qt::Key_PageUp, "");
    EXPECT_EQ(f->focusWidget(), memo);
    guitest::KeyPress(memo, Qt::Key_H, "H", Qt::ShiftModifier);
    EXPECT_EQ(f->focusWidget(), f->ed_Sendmsg);
    guitest::KeyPress(f->focusWidget(), Qt::Key_I, "i");
    EXPECT_EQ(f->ed_Sendmsg->Text(), "Hi");
  }
  EXPECT_EQ(Wire, "");
}

TEST_F(TypingOfflineTest, HistoryWalksWithinItsEnds) {
  TEdit* ed = f->ed_Sendmsg;
  auto key = [&](int k) {
    guitest::KeyPress(ed, k, "");
    return ed->Text();
  };
  // No history yet: the keys are left alone.
  ed->SetText("draft");
  EXPECT_EQ(key(Qt::Key_Up), "draft");
  for (const std::string line : {"a", "b", "c"}) Type(f, line);
  EXPECT_EQ(key(Qt::Key_Up), "c");
  EXPECT_EQ(ed->cursorPosition(), 1);
  EXPECT_EQ(key(Qt::Key_Up), "b");
  EXPECT_EQ(key(Qt::Key_Up), "a");
  EXPECT_EQ(key(Qt::Key_Up), "a");
  EXPECT_EQ(key(Qt::Key_Down), "b");
  EXPECT_EQ(key(Qt::Key_Down), "c");
  EXPECT_EQ(key(Qt::Key_Down), "");
  EXPECT_EQ(key(Qt::Key_Down), "");
  EXPECT_EQ(main_unit::HistoryPos, 3);
  EXPECT_EQ(key(Qt::Key_Up), "c");
  // Enter on an empty line adds an empty entry and sends nothing.
  const int statusLines = f->MemoStatus->Lines.Count();
  Type(f, "");
  EXPECT_EQ(main_unit::InputHistory, (Lines{"a", "b", "c", ""}));
  EXPECT_EQ(f->MemoStatus->Lines.Count(), statusLines);
  EXPECT_EQ(key(Qt::Key_Up), "");
  EXPECT_EQ(key(Qt::Key_Up), "c");
}

TEST_F(TypingOfflineTest, TabCompletesNicksInListOrderAndPrivateCaptions) {
  TEdit* ed = f->ed_Sendmsg;
  for (const std::string n : {"@alice", "+albert", "bob", "Carol"}) S.ChannelList("#x")->Add(n);
  uCommon::OpenPMWindow("Zed", "", "");
  // Each case starts a new cycle (a send resets it) and presses Tab after each step.
  struct Case {
    std::string tab, typed;
    Lines afterTabs;
  };
  const std::vector<Case> cases{
      {"#x", "hi al", {"hi alice", "hi albert", "hi alice", "hi albert"}},
      {"#x", "b", {"bob", "bob"}},
      // Letter case aside, as the server compares names.
      {"#x", "hi Al", {"hi alice", "hi albert"}},
      {"#x", "Ca", {"Carol", "Carol"}},
      {"#x", "ca", {"Carol"}},
      {"#x", "hi zz", {"hi zz"}},
      {"Zed", "z", {"Zed", "Zed"}},
      {"Zed", "hey ze", {"hey Zed"}},
      {"Zed", "Z", {"Zed"}},
      {"Status", "al", {"al"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab + ": " + c.typed);
    Activate(f, c.tab);
    Type(f, "");
    ed->SetText(c.typed);
    ed->end(false);
    for (const auto& want : c.afterTabs) {
      guitest::KeyPress(ed, Qt::Key_Tab, "\t");
      EXPECT_EQ(ed->Text(), want);
      EXPECT_EQ(ed->cursorPosition(), static_cast<int>(want.size()));
    }
  }
  // A new word typed after a completion starts its own cycle.
  Activate(f, "#x");
  Type(f, "");
  ed->SetText("al");
  guitest::KeyPress(ed, Qt::Key_Tab, "\t");
  ed->SetText("alice: b");
  guitest::KeyPress(ed, Qt::Key_Tab, "\t");
  EXPECT_EQ(ed->Text(), "alice: bob");
}

// A completion that went far down a long list never stops completion elsewhere: another tab or
// a new word starts at the top, and a list that shrank is gone on with from its end.
TEST_F(TypingOfflineTest, TabCompletionStartsAfreshAndNeverRunsPastTheList) {
  TEdit* ed = f->ed_Sendmsg;
  TListBox* x = S.ChannelList("#x");
  for (int i = 0; i < 10; ++i) x->Add("al" + std::to_string(i));
  uCommon::OpenChannelWindow("#y");
  for (const std::string n : {"bea", "bob"}) S.ChannelList("#y")->Add(n);
  auto tab = [&] {
    guitest::KeyPress(ed, Qt::Key_Tab, "\t");
    return ed->Text();
  };
  Activate(f, "#x");
  ed->SetText("al");
  for (int i = 0; i < 8; ++i) tab();
  EXPECT_EQ(ed->Text(), "al7");

  // Another tab, with a shorter list.
  Activate(f, "#y");
  ed->SetText("hi b");
  EXPECT_EQ(tab(), "hi bea");
  EXPECT_EQ(tab(), "hi bob");

  // Users leave while the cycle stands past the end of what is left: it goes on from the top.
  Activate(f, "#x");
  ed->SetText("al");
  for (int i = 0; i < 10; ++i) tab();
  EXPECT_EQ(ed->Text(), "al9");
  for (int i = 0; i < 3; ++i) x->Delete(x->Count() - 1);
  EXPECT_EQ(tab(), "al0");
  EXPECT_EQ(tab(), "al1");

  // The same word typed anew starts at the top, not after the last match.
  ed->SetText("hi al");
  EXPECT_EQ(tab(), "hi al0");
  EXPECT_EQ(tab(), "hi al1");
  ed->SetText("hi al");
  EXPECT_EQ(tab(), "hi al0");
}

}  // namespace
