// Conversation tabs, nick lists, highlighting and log files of the real main window, with the
// engine's outgoing lines caught before they reach a socket.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "client/uCommon.h"
#include "support/TestPeers.h"
#include "support/client/ClientHarness.h"
#include "support/gui/gui_fixture.h"

namespace {

using clienttest::ListItems;
using clienttest::Unstamped;
using main_unit::Tfrm_main;
using Lines = std::vector<std::string>;

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class ConversationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f = S.Start();
    f->irc->QuoteSink = [this](const std::string& l) { Wire.push_back(l); };
  }
  std::vector<int> Highlighted() const {
    std::vector<int> r;
    for (const auto& e : main_unit::HighlightedPages) r.push_back(std::stoi(e));
    return r;
  }

  clienttest::ClientSession S;
  Tfrm_main* f = nullptr;
  Lines Wire;
};

TEST_F(ConversationTest, ChannelTabsStayBeforePrivateTabsAndClosingKeepsEachConversationItsOwn) {
  uCommon::OpenChannelWindow("#solo");  // only Status before it: becomes page 1 as it is
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#solo"}));
  uCommon::CloseActiveWindow("#solo");
  Wire.clear();
  f->MemoStatus->Lines.Clear();

  uCommon::OpenPMWindow("ann", "", "");
  uCommon::OpenPMWindow("bob", "", "");
  f->AddHighlight(2);  // bob's tab has news
  uCommon::OpenChannelWindow("#One");
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#One", "ann", "bob"}));
  uCommon::OpenChannelWindow("#two");
  uCommon::OpenChannelWindow("#three");
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#One", "#two", "#three", "ann", "bob"}));
  EXPECT_EQ(Highlighted(), std::vector<int>{5});  // still bob's page
  EXPECT_EQ(Wire, (Lines{"mode #One +b\r\n", "mode #two +b\r\n", "mode #three +b\r\n"}));
  for (const auto& w : main_unit::ChatWindows) EXPECT_EQ(w->BanListRequested, w->Kind == "Channel") << w->Name;
  EXPECT_EQ(Unstamped(S.ChannelMemo("#One")), Lines{"*J* Now talking in #One"});
  EXPECT_EQ(S.ReadLog("#One"), "[14:07] *J* Now talking in #One\r\n");
  EXPECT_EQ(S.ReadLog("ann"), "");  // opened by the user: nothing logged
  EXPECT_EQ(main_unit::ChannelMemos[1]->objectName(), "Memo2");
  EXPECT_EQ(main_unit::ChannelListBoxes[1]->objectName(), "Listbox2");

  // The user closes the middle channel while the third has news.
  f->AddHighlight(3);
  f->PageControl1->SetActivePageIndex(2);
  Wire.clear();
  uCommon::CloseActiveWindow("");
  EXPECT_EQ(Wire, Lines{"part #two\r\n"});
  EXPECT_EQ(Unstamped(f->MemoStatus), (Lines{"*** You have left #two", "-"}));
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#One", "#three", "ann", "bob"}));
  EXPECT_EQ(f->PageControl1->ActivePage()->Caption(), "#three");  // took the closed tab's place
  EXPECT_EQ(main_unit::ChannelCount, 2);
  // bob at its new place; #three, now in front, is no longer marked.
  EXPECT_EQ(Highlighted(), (std::vector<int>{4}));

  // Lines for the third channel still land in its own memo and nick list.
  f->ircUserJoin(nullptr, "zed", "z@host", "#three");
  f->ircMessageChannel(nullptr, "#three", "hello three", "zed", "z", "host");
  EXPECT_EQ(Unstamped(S.ChannelMemo("#three")),
            (Lines{"*J* Now talking in #three", "*J* zed (z@host) has joined #three", "<zed> hello three"}));
  EXPECT_EQ(ListItems(main_unit::ChannelListBoxes[1]), Lines{"zed"});
  EXPECT_EQ(ListItems(main_unit::ChannelListBoxes[0]), Lines{});
  EXPECT_EQ(Unstamped(S.ChannelMemo("#One")), Lines{"*J* Now talking in #One"});

  // Closing a private tab sends and writes nothing; the last tab's neighbour becomes active.
  f->PageControl1->SetActivePageIndex(4);
  Wire.clear();
  uCommon::CloseActiveWindow("");
  EXPECT_TRUE(Wire.empty());
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#One", "#three", "ann"}));
  EXPECT_EQ(f->PageControl1->ActivePageIndex(), 3);
  EXPECT_EQ(Highlighted(), std::vector<int>{});  // bob's mark went when its tab came to the front
  EXPECT_EQ(main_unit::ChatWindows.size(), 3u);
  f->PageControl1->SetActivePageIndex(0);
  uCommon::CloseActiveWindow("");  // the Status tab: nothing happens
  uCommon::CloseActiveWindow("nobody");
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#One", "#three", "ann"}));
  EXPECT_TRUE(Wire.empty());
}

TEST_F(ConversationTest, NickListsLoseAndRenameEveryFormOfANick) {
  uCommon::OpenChannelWindow("#a");
  uCommon::OpenChannelWindow("#b");
  TListBox* a = main_unit::ChannelListBoxes[0];
  TListBox* b = main_unit::ChannelListBoxes[1];
  for (const char* n : {"bob", "Bob", "+bob", "carl", "@bob", "bobby"}) a->Add(n);
  a->SetSorted(true);
  for (const char* n : {"+bob", "@bob", "amy"}) b->Add(n);
  b->SetSorted(true);

  // Names compare as the server compares them: "Bob" is bob.
  std::string list;
  main_unit::GetUserChannels("bob", list);
  EXPECT_EQ(list, "0;0;0;0;1;1;");
  uCommon::RenameNickInChannels("bob", "rob");
  EXPECT_EQ(ListItems(a), (Lines{"@rob", "+rob", "rob", "rob", "bobby", "carl"}));  // places kept
  EXPECT_EQ(ListItems(b), (Lines{"@rob", "+rob", "amy"}));
  uCommon::RemoveNickFromChannel("ROB", "#A");
  EXPECT_EQ(ListItems(a), (Lines{"bobby", "carl"}));
  EXPECT_EQ(main_unit::CurrentWindowIndex, 0);
  uCommon::RemoveNickFromChannel("rob", "#nowhere");  // no such channel: nothing happens
  EXPECT_EQ(main_unit::CurrentWindowIndex, -1);
  list.clear();
  main_unit::GetUserChannels("rob", list);
  EXPECT_EQ(list, "1;1;");

  // An unsorted list is rebuilt without the nick and sorted from then on.
  uCommon::OpenChannelWindow("#c");
  TListBox* c = main_unit::ChannelListBoxes[2];
  for (const char* n : {"zed", "+amy", "bob", "@carl"}) c->Add(n);
  uCommon::RemoveNickFromChannel("bob", "#c");
  EXPECT_EQ(ListItems(c), (Lines{"@carl", "+amy", "zed"}));
  EXPECT_TRUE(c->Sorted());
}

TEST_F(ConversationTest, MessagesForConversationsWithoutATabNeverIndexNothing) {
  uCommon::OpenChannelWindow("#here");
  f->PageControl1->SetActivePageIndex(1);
  S.ReadLog("#here");
  Wire.clear();

  // A channel without a tab: messages, actions and user events are dropped, nothing logged.
  f->ircMessageChannel(nullptr, "#gone", "late line", "amy", "a", "h");
  f->ircMessageAction(nullptr, "amy", "waves\1", "#gone");
  f->ircUserJoin(nullptr, "amy", "a@h", "#gone");
  f->ircUserPart(nullptr, "amy", "a@h", "#gone", "bye");
  f->ircUserKick(nullptr, "amy", "op", "#gone", "out");
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#here"}));
  EXPECT_FALSE(clienttest::ClientSession::ReadFile(S.LogFile("#gone")).size());

  // A "#" tab without a record makes a nick's channel list "-1": quit and nick skip it.
  new TTabSheet(f->PageControl1, "#norecord");
  f->ircUserQuit(nullptr, "amy", "a@h", "a", "gone");
  f->ircUserNickChange(nullptr, "amy", "amy2");
  EXPECT_EQ(Unstamped(S.ChannelMemo("#here")), Lines{"*J* Now talking in #here"});
  delete f->PageControl1->Pages(2);

  // An action from a nick without a private tab opens one, as a message does.
  f->ircMessageAction(nullptr, "dan", "waves\1", "Me");
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#here", "dan"}));
  EXPECT_EQ(Unstamped(S.PMMemo("dan")), (Lines{"PM'ing with dan", "*A* dan waves"}));
  EXPECT_EQ(S.ReadLog("dan"), "\r\nStarting new session @ Mar 05 - 2:07 pm - 14:07:09\r\n[14:07] *A* dan waves\r\n");
  EXPECT_EQ(Highlighted(), std::vector<int>{2});

  // A private message from a nick "Status" gets a tab of its own, never the Status tab.
  f->ircMessagePrivate(nullptr, "Status", "s", "h", "first");
  f->ircMessagePrivate(nullptr, "Status", "s", "h", "second");
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#here", "dan", "Status"}));
  EXPECT_EQ(Unstamped(S.PMMemo("Status")), (Lines{"PM'ing with Status", "<Status> first", "<Status> second"}));
  EXPECT_TRUE(f->MemoStatus->Lines.Count() == 0);

  // A channel message in the active tab is not marked; in another tab it is, once.
  f->ircMessageChannel(nullptr, "#HERE", "hi", "amy", "a", "h");
  EXPECT_EQ(Highlighted(), (std::vector<int>{2, 3}));
  f->PageControl1->SetActivePageIndex(0);
  f->ircMessageChannel(nullptr, "#here", "hi", "amy", "a", "h");
  f->ircMessageChannel(nullptr, "#here", "hi", "amy", "a", "h");
  EXPECT_EQ(Highlighted(), (std::vector<int>{2, 3, 1}));
  EXPECT_TRUE(Wire.empty());
}

TEST_F(ConversationTest, EventLinesWithAndWithoutReasons) {
  uCommon::OpenChannelWindow("#a");
  uCommon::OpenChannelWindow("#b");
  for (TListBox* lb : main_unit::ChannelListBoxes) {
    for (const char* n : {"@op", "+bob", "amy"}) lb->Add(n);
    lb->SetSorted(true);
  }
  f->irc->IrcOptions.MyNick = "me2";
  struct Case {
    std::function<void()> event;
    Lines a, b;  // new lines of #a and #b
  } cases[] = {
      {[&] { f->ircUserKick(nullptr, "amy", "op", "#a", "spam"); }, {"*K* amy was kicked by op(spam)"}, {}},
      {[&] { f->ircUserKick(nullptr, "amy", "op", "#b", ""); }, {}, {"*K* amy was kicked by op"}},
      {[&] { f->ircUserJoin(nullptr, "amy", "~amy@h", "#A"); }, {"*J* amy (~amy@h) has joined #A"}, {}},
      {[&] { f->ircUserPart(nullptr, "amy", "~amy@h", "#a", "bye"); }, {"*P* amy (~amy@h) has left #a (bye)"}, {}},
      {[&] { f->ircUserPart(nullptr, "op", "~op@h", "#a", ""); }, {"*P* op (~op@h) has left #a"}, {}},
      {[&] { f->ircUserQuit(nullptr, "bob", "~bob@h", "~bob", ""); },
       {"*Q* bob (~bob@h) Quit ()"},
       {"*Q* bob (~bob@h) Quit ()"}},
      {[&] { f->ircUserQuit(nullptr, "nobody", "~n@h", "~n", "x"); }, {}, {}},
      {[&] { f->ircUserNickChange(nullptr, "op", "me2"); }, {}, {"*N* op is now known as me2"}},
  };
  std::size_t seenA = 1, seenB = 1;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    cases[i].event();
    const Lines a = Unstamped(S.ChannelMemo("#a")), b = Unstamped(S.ChannelMemo("#b"));
    EXPECT_EQ(Lines(a.begin() + static_cast<long>(seenA), a.end()), cases[i].a) << "case " << i;
    EXPECT_EQ(Lines(b.begin() + static_cast<long>(seenB), b.end()), cases[i].b) << "case " << i;
    seenA = a.size();
    seenB = b.size();
  }
  EXPECT_EQ(ListItems(main_unit::ChannelListBoxes[0]), Lines{});
  EXPECT_EQ(ListItems(main_unit::ChannelListBoxes[1]), Lines{"@me2"});
  EXPECT_EQ(Unstamped(f->MemoStatus), Lines{"* Your nick is now me2"});
  // One file for the channel, whatever letter case an event names it in.
  EXPECT_EQ(S.ReadLog("#a"),
            "[14:07] *J* Now talking in #a\r\n[14:07] *K* amy was kicked by op(spam)\r\n"
            "[14:07] *J* amy (~amy@h) has joined #A\r\n[14:07] *P* amy (~amy@h) has left #a (bye)\r\n"
            "[14:07] *P* op (~op@h) has left #a\r\n[14:07] *Q* bob (~bob@h) Quit ()\r\n");
}

TEST_F(ConversationTest, NoticesGoToTheActiveChannelOrTheStatusTab) {
  uCommon::OpenChannelWindow("#c");
  uCommon::OpenPMWindow("pal", "", "");
  f->PageControl1->SetActivePageIndex(1);
  f->ircMessageNotice(nullptr, "server", "*** Looking up your hostname");
  f->ircMessageNotice(nullptr, "NickServ", "identify first");
  f->ircMessageNotice(nullptr, "peer", "x");
  EXPECT_EQ(Unstamped(S.ChannelMemo("#c")), (Lines{"*J* Now talking in #c", "***peer*** x"}));
  EXPECT_EQ(Unstamped(f->MemoStatus), Lines{"***NickServ*** identify first"});
  f->PageControl1->SetActivePageIndex(2);
  f->ircMessageNotice(nullptr, "peer", "y");
  EXPECT_EQ(Unstamped(f->MemoStatus), (Lines{"***NickServ*** identify first", "***peer*** y"}));
  EXPECT_EQ(Highlighted(), std::vector<int>{0});
  EXPECT_EQ(S.ReadLog("#c"), "[14:07] *J* Now talking in #c\r\n");  // notices are never logged
}

TEST_F(ConversationTest, MarkedTabsBlinkTogetherAndFollowTheirTabs) {
  uCommon::OpenChannelWindow("#a");
  uCommon::OpenChannelWindow("#b");
  uCommon::OpenPMWindow("pal", "", "");
  f->AddHighlight(1);
  f->AddHighlight(3);
  f->AddHighlight(1);
  EXPECT_EQ(Highlighted(), (std::vector<int>{1, 3}));
  f->PageControl1->Pages(3)->SetHighlighted(true);
  f->HighlightTimerTimer();
  EXPECT_TRUE(f->PageControl1->Pages(1)->Highlighted());
  EXPECT_TRUE(f->PageControl1->Pages(3)->Highlighted());
  f->HighlightTimerTimer();
  EXPECT_FALSE(f->PageControl1->Pages(1)->Highlighted());
  EXPECT_FALSE(f->PageControl1->Pages(3)->Highlighted());
  // The first marked tab closes: the list keeps naming pal's tab, now page 2.
  uCommon::CloseActiveWindow("#a");
  EXPECT_EQ(Highlighted(), std::vector<int>{2});
  f->HighlightTimerTimer();
  EXPECT_TRUE(f->PageControl1->Pages(2)->Highlighted());
  EXPECT_EQ(f->PageControl1->Pages(2)->Caption(), "pal");
  EXPECT_EQ(f->HighlightTimer->Interval(), 1000);
  EXPECT_TRUE(f->HighlightTimer->IsActive());
}

// The tab in front is never marked, also when the program puts it there.
TEST_F(ConversationTest, TheActiveTabIsNeverMarked) {
  uCommon::OpenChannelWindow("#a");
  uCommon::OpenChannelWindow("#b");
  uCommon::OpenPMWindow("pal", "", "");
  f->PageControl1->SetActivePageIndex(1);
  f->AddHighlight(1);
  EXPECT_EQ(Highlighted(), std::vector<int>{});
  f->AddHighlight(2);
  f->HighlightTimerTimer();
  EXPECT_TRUE(f->PageControl1->Pages(2)->Highlighted());

  // Closing #a puts the marked #b in front: it stops blinking at once and for good.
  uCommon::CloseActiveWindow("");
  ASSERT_EQ(f->PageControl1->ActivePage()->Caption(), "#b");
  EXPECT_EQ(Highlighted(), std::vector<int>{});
  EXPECT_FALSE(f->PageControl1->ActivePage()->Highlighted());
  f->HighlightTimerTimer();
  f->HighlightTimerTimer();
  EXPECT_FALSE(f->PageControl1->ActivePage()->Highlighted());

  // Made active by the program straight away.
  f->ircMessagePrivate(nullptr, "pal", "p", "h", "news");
  EXPECT_EQ(Highlighted(), std::vector<int>{2});
  f->PageControl1->SetActivePageIndex(2);
  EXPECT_EQ(Highlighted(), std::vector<int>{});
  f->ircMessagePrivate(nullptr, "PAL", "p", "h", "more news");
  EXPECT_EQ(Highlighted(), std::vector<int>{});
}

TEST_F(ConversationTest, SendRoutinesWhileNotConnectedOnlySaySo) {
  uCommon::OpenChannelWindow("#c");
  uCommon::OpenPMWindow("pal", "", "");
  f->PageControl1->SetActivePageIndex(1);
  Wire.clear();
  uCommon::SayToChannel(0, "#c", "me", "hello");
  uCommon::SayToPM(0, "pal", "me", "hello");
  uCommon::SendAction("waves");
  EXPECT_TRUE(Wire.empty());
  EXPECT_EQ(clienttest::MemoLines(f->MemoStatus),
            (Lines{"Not connected to server!", "Not connected to server!", "Not connected to server!"}));
  EXPECT_EQ(Unstamped(S.ChannelMemo("#c")), Lines{"*J* Now talking in #c"});
  EXPECT_EQ(Unstamped(S.PMMemo("pal")), Lines{"PM'ing with pal"});
  EXPECT_EQ(S.ReadLog("#c"), "[14:07] *J* Now talking in #c\r\n");
  EXPECT_FALSE(Exists(S.LogFile("pal")));
  EXPECT_EQ(Highlighted(), std::vector<int>{0});
}

TEST_F(ConversationTest, LogFilesStayInsideTheLogFolderAndArePrivate) {
  struct stat st {};
  ASSERT_EQ(stat(S.LogsDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  struct Case {
    std::string name;
    const char* file;
  } cases[] = {{"#a/../../x", "#a%2f..%2f..%2fx-03-2026.log"},
               {"#back\\slash", "#back|slash-03-2026.log"},  // rfc1459 folds "\\" to "|"
               {"#Case", "#case-03-2026.log"},
               {"#Br[ac]e~", "#br{ac}e^-03-2026.log"},
               {std::string("#n\0ul", 5), "#n%00ul-03-2026.log"},
               {"#tab\there\x7f", "#tab%09here%7f-03-2026.log"},
               // One name, one file: what a name is written as is no other name's file.
               {"#foo/bar", "#foo%2fbar-03-2026.log"},
               {"#foo_bar", "#foo_bar-03-2026.log"},
               {"#foo%2fbar", "#foo%252fbar-03-2026.log"}};
  for (const auto& c : cases) {
    uCommon::WriteToLog(uCommon::LogFileName(c.name), "line");
    uCommon::FlushLogs();
    const std::string path = S.LogsDir() + c.file;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
    EXPECT_EQ(clienttest::ClientSession::ReadFile(path), "line\r\n");
  }
  EXPECT_EQ(uCommon::LogNameStem(std::string("a\0b", 3)), "a%00b");
  EXPECT_FALSE(Exists(S.DataDir() + "x-03-2026.log"));
  EXPECT_FALSE(Exists(S.WorkDir() + "/x-03-2026.log"));

  // Lines of one event-loop turn reach the file when the turn ends, in order, appended.
  uCommon::WriteToLog("burst.log", "one");
  uCommon::WriteToLog("burst.log", "two");
  EXPECT_EQ(clienttest::ClientSession::ReadFile(S.LogsDir() + "burst.log"), "");
  testsupport::PumpFor(20);
  EXPECT_EQ(clienttest::ClientSession::ReadFile(S.LogsDir() + "burst.log"), "one\r\ntwo\r\n");
  uCommon::WriteToLog("burst.log", "three");
  uCommon::FlushLogs();
  EXPECT_EQ(clienttest::ClientSession::ReadFile(S.LogsDir() + "burst.log"), "one\r\ntwo\r\nthree\r\n");

  // The first line of a new month goes to a new file; the old one stays as it was.
  uCommon::Clock = [] { return datetime::EncodeDate(2026, 4, 1) + datetime::EncodeTime(0, 0, 1, 0); };
  EXPECT_EQ(uCommon::TimeStamp(), "[00:00] ");
  uCommon::WriteToLog(uCommon::LogFileName("burst"), "april");
  uCommon::FlushLogs();
  EXPECT_EQ(clienttest::ClientSession::ReadFile(S.LogsDir() + "burst-04-2026.log"), "april\r\n");
  uCommon::Clock = [] { return clienttest::ClientSession::FixedNow(); };

  // A folder removed while the program runs is made again, private.
  ASSERT_EQ(system(("rm -rf '" + S.LogsDir() + "'").c_str()), 0);
  uCommon::WriteToLog("again.log", "back");
  uCommon::FlushLogs();
  ASSERT_EQ(stat(S.LogsDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(clienttest::ClientSession::ReadFile(S.LogsDir() + "again.log"), "back\r\n");
}

// A log is written only to a regular file in the log folder: a FIFO there is never waited on
// and gets no line, and a symbolic link is not followed, wherever it points. Each such file is
// reported in the Status tab; the window goes on.
TEST_F(ConversationTest, OnlyARegularFileTakesLogLines) {
  const std::string logs = S.LogsDir();
  const std::string outside = S.WorkDir() + "/outside.txt";
  std::ofstream(outside, std::ios::binary) << "kept\n";
  int reader = -1;
  auto fifoWithReader = [&](const std::string& path) {
    if (mkfifo(path.c_str(), 0600) != 0) return false;
    reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return reader >= 0;
  };
  struct Case {
    const char* what;
    std::string name;
    std::function<bool(const std::string&)> make;
  } cases[] = {
      {"a FIFO that someone reads", "read.log", fifoWithReader},
      {"a link to a file elsewhere", "link.log",
       [&](const std::string& path) { return symlink(outside.c_str(), path.c_str()) == 0; }},
      {"a link to nothing", "dangling.log",
       [&](const std::string& path) { return symlink((S.WorkDir() + "/made.txt").c_str(), path.c_str()) == 0; }},
      // Last: a writer waiting for a reader here would never come back.
      {"a FIFO that nobody reads", "unread.log",
       [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = logs + c.name;
    ASSERT_TRUE(c.make(path));
    f->MemoStatus->Lines.Clear();
    uCommon::WriteToLog(c.name, "private words");
    uCommon::FlushLogs();
    EXPECT_EQ(Unstamped(f->MemoStatus), Lines{"*** Cannot write the log file " + path + ": not a regular file"});
    // A line written fine lets the next failure be told again.
    uCommon::WriteToLog("fine.log", "ok");
    uCommon::FlushLogs();
  }
  char buf[64];
  EXPECT_LE(::read(reader, buf, sizeof buf), 0);
  ::close(reader);
  EXPECT_EQ(clienttest::ClientSession::ReadFile(outside), "kept\n");
  EXPECT_FALSE(Exists(S.WorkDir() + "/made.txt"));
  EXPECT_EQ(clienttest::ClientSession::ReadFile(logs + "fine.log"), "ok\r\nok\r\nok\r\nok\r\n");
}

}  // namespace
