// Conversations against a scripted server, where a real network differs from ngircd: names in
// another letter case (folded by the server's CASEMAPPING), PART lines without a colon, and
// control bytes from a hostile peer. The real main window, the wire, the tabs and the log bytes.
#include <dirent.h>
#include <sys/stat.h>

#include <QTabBar>
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <fstream>

#include "client/chatmsgs.h"
#include "client/uCommon.h"
#include "platform/dialogs.h"
#include "support/client/ClientHarness.h"
#include "support/gui/gui_fixture.h"

namespace {

using clienttest::Contains;
using clienttest::Unstamped;
using clienttest::WaitUntil;
using Lines = std::vector<std::string>;
using main_unit::Tfrm_main;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class ConversationScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f = S.Start();
    ASSERT_TRUE(S.ConnectTo(Srv, "me"));
  }
  // Sends the server's lines, then one more that the client answers, and waits for the answer:
  // every line before it has been handled.
  void Script(const Lines& lines) {
    for (const auto& l : lines) Srv.Send(l);
    const std::string mark = "mark" + std::to_string(++FMarks);
    const std::size_t from = Srv.Lines().size();
    Srv.Send("PING :" + mark);
    ASSERT_TRUE(Srv.WaitFor("PONG " + mark, from));
  }
  void Type(const std::string& line) {
    f->ed_Sendmsg->SetText(line);
    f->SendMessage();
  }
  // The names of the files in the log folder.
  Lines LogFiles() const {
    uCommon::FlushLogs();
    Lines r;
    if (DIR* d = ::opendir(S.LogsDir().c_str())) {
      while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') r.push_back(e->d_name);
      ::closedir(d);
    }
    std::sort(r.begin(), r.end());
    return r;
  }
  std::string Read(const std::string& file) const {
    uCommon::FlushLogs();
    return clienttest::ClientSession::ReadFile(S.LogsDir() + file);
  }

  clienttest::ClientSession S;
  clienttest::ScriptServer Srv;
  Tfrm_main* f = nullptr;
  int FMarks = 0;
};

TEST_F(ConversationScriptTest, APrivateConversationIsOneTabAndOneLogInAnyLetterCase) {
  Script({":bob!u@h PRIVMSG me :first as bob", ":bob!u@h NICK :Bob", ":Bob!u@h PRIVMSG me :second as Bob",
          ":BOB!u@h PRIVMSG me :third as BOB"});
  // The nick change that only changes the case renames the tab.
  EXPECT_EQ(S.Captions(), (Lines{"Status", "Bob"}));
  EXPECT_EQ(Unstamped(S.PMMemo("bob")),
            (Lines{"PM'ing with bob", "<bob> first as bob", "<Bob> second as Bob", "<BOB> third as BOB"}));

  // What the user types in the tab goes to the nick as the tab names it, and into the same log.
  f->PageControl1->SetActivePageIndex(1);
  const std::size_t from = Srv.Lines().size();
  Type("hi there");
  ASSERT_TRUE(Srv.WaitFor("PRIVMSG Bob :hi there", from));
  EXPECT_EQ(Unstamped(S.PMMemo("BOB")).back(), "<me> hi there");
  EXPECT_EQ(LogFiles(), Lines{"bob-03-2026.log"});
  const std::string log = Read("bob-03-2026.log");
  EXPECT_NE(log.find("\r\n[14:07] <bob> first as bob\r\n[14:07] <Bob> second as Bob\r\n[14:07] <BOB> third as BOB\r\n"
                     "[14:07] <me> hi there\r\n"),
            std::string::npos)
      << log;

  // rfc1459 (no CASEMAPPING given) folds [ ] \ ~ as the upper forms of { } | ^.
  Script({":Zed[1]!u@h PRIVMSG me :x", ":zed{1}!u@h PRIVMSG me :y"});
  EXPECT_EQ(S.Captions(), (Lines{"Status", "Bob", "Zed[1]"}));
  EXPECT_EQ(Unstamped(S.PMMemo("ZED{1}")), (Lines{"PM'ing with Zed[1]", "<Zed[1]> x", "<zed{1}> y"}));

  // Closing asks about the one conversation by its tab.
  S.Boxes().Answer(dialogs::mrOk);
  TPageTabBar* row = f->PageControl1->tabBar();
  guitest::MousePress(row, Qt::RightButton, row->tabRect(1).center());
  ASSERT_EQ(S.Boxes().Requests().size(), 1u);
  EXPECT_EQ(S.Boxes().Requests()[0].Text, "Close window: Bob?");
  EXPECT_EQ(S.Captions(), (Lines{"Status", "Zed[1]"}));
  EXPECT_EQ(S.PMMemo("bob"), nullptr);
}

TEST_F(ConversationScriptTest, AChannelIsOneTabAndOneLogWhateverCaseTheServerUses) {
  std::size_t from = Srv.Lines().size();
  Type("/join #mixed");
  ASSERT_TRUE(Srv.WaitFor("Join #mixed", from));
  // clang-format off
  Script({":me!u@h JOIN :#Mixed", ":amy!a@h JOIN :#MIXED", ":amy!a@h PRIVMSG #MIXED :hello",
          ":amy!a@h PRIVMSG #Mixed :\x01" "ACTION waves\x01", ":amy!a@h TOPIC #mIxEd :the topic"});
  // clang-format on
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#mixed"}));
  const Lines shown = Unstamped(S.ChannelMemo("#mixed"));
  EXPECT_EQ(Lines(shown.begin() + 1, shown.begin() + 4),
            (Lines{"*J* amy (a@h) has joined #MIXED", "<amy> hello", "*A* amy waves"}));
  // The active tab's messages, in whatever case they come, mark nothing.
  EXPECT_EQ(main_unit::HighlightedPages, Lines{});
  EXPECT_EQ(LogFiles(), Lines{"#mixed-03-2026.log"});
  EXPECT_NE(Read("#mixed-03-2026.log").find("[14:07] <amy> hello\r\n[14:07] *A* amy waves\r\n"), std::string::npos);

  // Joining it again in another case shows the tab it has; nothing is sent.
  f->PageControl1->SetActivePageIndex(0);
  from = Srv.Lines().size();
  Type("/join #MIXED");
  EXPECT_EQ(f->PageControl1->ActiveCaption(), "#mixed");
  Script({});
  EXPECT_EQ(Srv.Find("Join", from), "");
}

TEST_F(ConversationScriptTest, TheServersCaseMappingDecidesWhichNamesAreOne) {
  Script({":irc.script.test 005 me CHANTYPES=# CASEMAPPING=ascii :are supported by this server"});
  Type("/join #a[b]");
  Script({":me!u@h JOIN :#a[b]", ":amy!a@h PRIVMSG #A[B] :same channel", ":amy!a@h PRIVMSG #a{b} :another channel",
          ":zed[1]!u@h PRIVMSG me :x", ":ZED{1}!u@h PRIVMSG me :y"});
  // Under ascii the brackets are no letters: #a{b} is another channel (no tab here), and
  // zed[1] and ZED{1} are two people.
  EXPECT_EQ(S.Captions(), (Lines{"Status", "#a[b]", "zed[1]", "ZED{1}"}));
  EXPECT_EQ(Unstamped(S.ChannelMemo("#a[b]")).back(), "<amy> same channel");
  EXPECT_EQ(LogFiles(), (Lines{"#a[b]-03-2026.log", "zed[1]-03-2026.log", "zed{1}-03-2026.log"}));
}

// A server that announces another case mapping again and again, between lines for open tabs:
// the lookups follow each mapping, and the conversation index is never made anew for it.
TEST_F(ConversationScriptTest, CaseMappingFlipsNeverRebuildTheIndex) {
  Script({":irc.script.test 005 me CHANTYPES=# CASEMAPPING=ascii :are supported by this server"});
  for (int i = 0; i < 100; ++i) uCommon::OpenPMWindow("pal" + std::to_string(i) + "[x]", "", "");
  uCommon::OpenPMWindow("zed{1}", "", "");
  f->GetWindowNr("pal0[x]");
  const std::size_t builds = main_unit::WindowIndexBuilds();
  std::string flips;
  for (int i = 0; i < 3000; ++i) {
    const bool ascii = i % 2 == 1;
    flips +=
        std::string(":irc.script.test 005 me CASEMAPPING=") + (ascii ? "ascii" : "rfc1459") + " :are supported\r\n";
    flips += ":pal" + std::to_string(i % 100) + "[X]!u@h PRIVMSG me :flip " + std::to_string(i) + "\r\n";
    // Under rfc1459 ZED[1] is zed{1}; under ascii another person, whose message opens a tab.
    if (i < 4) flips += ":ZED[1]!u@h PRIVMSG me :" + std::string(ascii ? "other" : "same") + "\r\n";
  }
  flips.pop_back();
  flips.pop_back();
  Script({flips});
  EXPECT_LE(main_unit::WindowIndexBuilds() - builds, 1u);
  EXPECT_EQ(Unstamped(S.PMMemo("zed{1}")), (Lines{"PM'ing with zed{1}", "<ZED[1]> same", "<ZED[1]> same"}));
  EXPECT_EQ(S.Captions().back(), "ZED[1]");
  EXPECT_EQ(Unstamped(S.PMMemo("pal99[x]")).back(), "<pal99[X]> flip 2999");
  EXPECT_EQ(S.Captions().size(), 1u + 101u + 1u);
}

// A PART's reason is its parameter after the channel, with or without a colon; an ident with
// "#" or ":" in it changes nothing.
TEST_F(ConversationScriptTest, PartReasonsComeFromTheParameters) {
  Type("/join #c");
  Script({":me!u@h JOIN :#c", ":amy!a@h JOIN :#c", ":bo!b#x:y@h JOIN :#c", ":cy!c@h JOIN :#c", ":amy!a@h PART #c bye",
          ":bo!b#x:y@h PART #c :see you in #other", ":cy!c@h PART #c"});
  const Lines shown = Unstamped(S.ChannelMemo("#c"));
  EXPECT_EQ(Lines(shown.end() - 3, shown.end()),
            (Lines{"*P* amy (a@h) has left #c (bye)", "*P* bo (b#x:y@h) has left #c (see you in #other)",
                   "*P* cy (c@h) has left #c"}));
}

// Terminal escapes and other control bytes from a peer never reach a log file or the window
// title as they are; the formatting codes stay (the engine takes colours and bold off incoming
// lines; italics come through).
TEST_F(ConversationScriptTest, ControlBytesBecomeBlanksInLogsAndTheTitle) {
  Type("/join #c");
  // clang-format off
  Script({":me!u@h JOIN :#c", ":amy!a@h PRIVMSG #c :\x1b[31mred\x1b[0m \x1d" "italic\x1d tab\there bell\x07!",
          ":amy!a@h TOPIC #c :\x1b]0;fake title\x07 news", ":amy!a@h PRIVMSG me :\x1b[2Jwiped"});
  const std::string log = Read("#c-03-2026.log");
  EXPECT_NE(log.find("[14:07] <amy>  [31mred [0m \x1d" "italic\x1d tab here bell !\r\n"), std::string::npos) << log;
  // clang-format on
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_EQ(log.find('\x07'), std::string::npos);
  EXPECT_NE(Read("amy-03-2026.log").find("<amy>  [2Jwiped\r\n"), std::string::npos);
  EXPECT_EQ(f->windowTitle().toStdString(), "QuiboIRC - V0.2.3 -  ]0;fake title  news");
}

// The log viewer and the search read the month's files of a conversation written before names
// were folded (under other letter cases), oldest first; other months and other names stay out.
TEST_F(ConversationScriptTest, OlderFilesInOtherLetterCasesAreStillRead) {
  const std::string logs = S.LogsDir();
  auto put = [&](const std::string& name, const std::string& text, std::time_t age) {
    WriteText(logs + name, text);
    const timespec t[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (logs + name).c_str(), t, 0), 0);
  };
  put("#Mixed-03-2026.log", "[09:00] *J* Now talking in #Mixed\r\n[09:01] <amy> oldest find\r\n", 3000);
  put("#MIXED-03-2026.log", "[10:00] *J* Now talking in #MIXED\r\n[10:01] <bob> older find\r\n", 2000);
  put("#mixed-02-2026.log", "[11:00] <cat> last month find\r\n", 1000);
  put("#mixedup-03-2026.log", "[11:00] <cat> other channel find\r\n", 1000);
  Type("/join #mixed");
  Script({":me!u@h JOIN :#mixed", ":dan!d@h PRIVMSG #mixed :newest find"});
  uCommon::FlushLogs();

  S.Boxes().Answer(dialogs::mrOk);
  f->tbtn_loadlogClick();
  const Lines shown = clienttest::MemoLines(S.ChannelMemo("#mixed"));
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(Lines(shown.begin(), shown.begin() + 3),
            (Lines{"[09:01] <amy> oldest find", "[10:01] <bob> older find", "###### LOG ENTRY END ######"}));
  // The tab's own line is in its text below, not put above it again.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "[14:07] <dan> newest find"), 1);

  chatmsgs::Tfrm_Chatmsgs* w = chatmsgs::frm_Chatmsgs;
  w->ed_searchfield->SetText("FIND");
  w->cb_SearchLocation->SetItemIndex(2);  // "Logfile"
  w->cb_SearchLocationChange();
  for (const char* file : {"#MIXED-03-2026.log", "#mixed-03-2026.log"}) {
    SCOPED_TRACE(file);
    w->ed_LogFileLocation->SetText(logs + file);
    w->btn_filesearchClick();
    EXPECT_EQ(clienttest::MemoLines(w->memo_SearchResults),
              (Lines{"[09:01] <amy> oldest find", "[10:01] <bob> older find", "[14:07] <dan> newest find"}));
  }
  // A file outside the log folder is searched alone.
  const std::string elsewhere = S.WorkDir() + "/#mixed-03-2026.log";
  WriteText(elsewhere, "[00:00] <eve> elsewhere find\r\n");
  w->ed_LogFileLocation->SetText(elsewhere);
  w->btn_filesearchClick();
  EXPECT_EQ(clienttest::MemoLines(w->memo_SearchResults), Lines{"[00:00] <eve> elsewhere find"});
}

}  // namespace
