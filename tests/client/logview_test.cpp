#include <sys/stat.h>
#include <unistd.h>

#include "channel_fixture.h"
#include "client/uCommon.h"
#include "platform/datetime.h"

namespace {

using namespace guitest;
using Lines_t = std::vector<std::string>;

const std::string kEnd = "###### LOG ENTRY END ######";

class LogViewerTest : public ChannelWindowTest {
 protected:
  // The confirmation boxes asked so far.
  Lines_t Asked() const {
    Lines_t r;
    for (const auto& q : FBoxes.Requests()) r.push_back(q.Text);
    return r;
  }
};

TEST_F(LogViewerTest, PutsTheMonthsLogAboveTheChannelText) {
  TMemo* memo = AddChannel("#Chan", {"now 1", "now 2"});
  AddChannel("#other", {"other"});
  Activate("#Chan");
  const std::string log =
      "[10:00] *J* Now talking in #Chan\r\n[10:00] *T* topic\r\n[10:01] <a> one\r\n[10:02] <b> two\r\n"
      "[10:03] <a> three\r\n";
  PutFile(LogPath("#Chan"), log);
  FBoxes.Answer(dialogs::mrOk);
  Main()->tbtn_loadlog->click();

  ASSERT_EQ(FBoxes.Requests().size(), 1u);
  const auto& box = FBoxes.Requests()[0];
  EXPECT_EQ(box.Kind, dialogs::TDialogKind::MessageDlg);
  EXPECT_EQ(box.Text, "Add log for: #Chan?");
  EXPECT_EQ(box.Type, dialogs::TMsgDlgType::mtConfirmation);
  EXPECT_EQ(box.Buttons, dialogs::mbOK | dialogs::mbCancel);
  const Lines_t logged{"[10:00] *T* topic", "[10:01] <a> one", "[10:02] <b> two", "[10:03] <a> three"};
  Lines_t want = logged;
  want.insert(want.end(), {kEnd, "now 1", "now 2"});
  EXPECT_EQ(Lines(memo), want);
  EXPECT_EQ(main_unit::CurrentWindowIndex, 0);
  EXPECT_EQ(Lines(main_unit::ChannelMemos[1]), Lines_t{"other"});

  // Each press adds the log again; the file is never written.
  FBoxes.Answer(dialogs::mrOk);
  Main()->tbtn_loadlogClick();
  want.insert(want.begin(), kEnd);
  want.insert(want.begin(), logged.begin(), logged.end());
  EXPECT_EQ(Lines(memo), want);
  EXPECT_EQ(GetFile(LogPath("#Chan")), log);
}

// A channel's tab holds its own lines, which its log holds too: the viewer puts above them only
// what the log held before the tab opened, and nothing of a month's file begun since.
TEST_F(LogViewerTest, TheTabsOwnLinesAreNotPutAboveItAgain) {
  datetime::TDateTime now = datetime::EncodeDate(2026, 3, 31) + datetime::EncodeTime(23, 58, 0, 0);
  uCommon::Clock = [&now] { return now; };
  struct TRestore {
    ~TRestore() { uCommon::Clock = nullptr; }
  } restore;
  const std::string march = LogPath("#Chan");
  const std::string earlier = "[09:00] *J* Now talking in #Chan\r\n[09:01] <a> before\r\n";
  PutFile(march, earlier);
  uCommon::OpenChannelWindow("#Chan");
  Activate("#Chan");
  Main()->ircMessageChannel(nullptr, "#Chan", "own", "b", "", "");
  uCommon::FlushLogs();
  TMemo* memo = main_unit::ChannelMemos.at(0);
  const Lines_t own{"[23:58] *J* Now talking in #Chan", "[23:58] <b> own"};
  ASSERT_EQ(Lines(memo), own);
  ASSERT_EQ(GetFile(march), earlier + "[23:58] *J* Now talking in #Chan\r\n[23:58] <b> own\r\n");

  FBoxes.Answer(dialogs::mrOk);
  Main()->tbtn_loadlogClick();
  Lines_t want{"[09:01] <a> before", kEnd};
  want.insert(want.end(), own.begin(), own.end());
  EXPECT_EQ(Lines(memo), want);

  // April: the tab's lines go to April's file, which holds nothing said before them.
  now = datetime::EncodeDate(2026, 4, 1) + datetime::EncodeTime(0, 1, 0, 0);
  Main()->ircMessageChannel(nullptr, "#Chan", "in april", "b", "", "");
  uCommon::FlushLogs();
  ASSERT_EQ(GetFile(LogPath("#Chan")), "[00:01] <b> in april\r\n");
  memo->Lines.SetText("");
  memo->Lines.Add("kept");
  FBoxes.Answer(dialogs::mrOk);
  Main()->tbtn_loadlogClick();
  EXPECT_EQ(Lines(memo), (Lines_t{kEnd, "kept"}));
  EXPECT_EQ(Asked().back(), "Add log for: #Chan?");
}

TEST_F(LogViewerTest, ShortLogsAMissingLogAndCancel) {
  TMemo* memo = AddChannel("#Chan");
  Activate("#Chan");
  const Lines_t before{"[09:00] *J* Now talking in #Chan", "", "kept"};
  struct Case {
    const char* log;
    Lines_t top;  // what goes above the kept text
  } cases[] = {
      {"[09:00] *J* Now talking in #Chan\r\n", {}},  // a fresh tab in a new month
      {"", {}},
      // Only the log's own head is skipped: the join that opened it, not the first message.
      {"[09:00] *J* Now talking in #Chan\r\n[09:01] <a> first\r\n[09:02] <b> second\r\n",
       {"[09:01] <a> first", "[09:02] <b> second"}},
      {"[09:00] *J* Now talking in #Chan\r\n[09:01] *J* amy (a@h) has joined #Chan\r\n",
       {"[09:01] *J* amy (a@h) has joined #Chan"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb\r\nc", {"a", "b", "c"}},                  // no line end after the last line
      {"a\nb\nc\n\r\nd\r\n", {"a", "b", "c", "", "d"}},  // LF alone, and an empty line
      {"a\rb\rc\r", {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    memo->Lines.SetText("");
    for (const auto& l : before) memo->Lines.Add(l);
    FBoxes.Clear();
    PutFile(LogPath("#Chan"), c.log);
    FBoxes.Answer(dialogs::mrOk);
    Main()->tbtn_loadlogClick();
    Lines_t want = c.top;
    want.push_back(kEnd);
    want.insert(want.end(), before.begin(), before.end());
    EXPECT_EQ(Lines(memo), want);
    EXPECT_EQ(Asked(), Lines_t{"Add log for: #Chan?"});
  }

  // Cancel leaves the text as it was.
  const Lines_t had = Lines(memo);
  FBoxes.Clear();
  FBoxes.Answer(dialogs::mrCancel);
  Main()->tbtn_loadlogClick();
  EXPECT_EQ(Lines(memo), had);

  // No file: one line says so, and nothing is asked.
  ASSERT_EQ(::unlink(LogPath("#Chan").c_str()), 0);
  FBoxes.Clear();
  Main()->tbtn_loadlogClick();
  Lines_t want = had;
  want.push_back("Not logfile found for #Chan");
  EXPECT_EQ(Lines(memo), want);
  EXPECT_TRUE(FBoxes.Requests().empty());
}

TEST_F(LogViewerTest, ChannelTabsOnlyThroughTheSharedFileName) {
  // A private tab with a log file of its name, and the Status tab: nothing happens.
  uCommon::OpenPMWindow("peer", "", "");
  PutFile(LogPath("peer"), "a\r\nb\r\nc\r\n");
  const Lines_t pm = Lines(main_unit::PMMemos[0]);
  for (const char* tab : {"Status", "peer"}) {
    Activate(tab);
    Main()->tbtn_loadlogClick();
    EXPECT_TRUE(FBoxes.Requests().empty()) << tab;
  }
  EXPECT_EQ(Lines(main_unit::PMMemos[0]), pm);
  EXPECT_EQ(Main()->MemoStatus->Lines.Count(), 0);

  // A name with path characters reads the file the writers use, inside the log folder.
  TMemo* memo = AddChannel("#a/../X", {"kept"});
  Activate("#a/../X");
  const std::string mapped = uCommon::LogFolder() + "#a%2f..%2fx-" + uCommon::LogFileName("").substr(1);
  EXPECT_EQ(LogPath("#a/../X"), mapped);
  PutFile(mapped, "[00:00] *J* Now talking in #a/../X\r\nline\r\n");
  FBoxes.Answer(dialogs::mrOk);
  Main()->tbtn_loadlogClick();
  EXPECT_EQ(Lines(memo), (Lines_t{"line", kEnd, "kept"}));
}

TEST_F(LogViewerTest, AnUnreadableLogOrATabClosedMeanwhileLeavesTheText) {
  TMemo* memo = AddChannel("#Chan", {"kept 1", "kept 2"});
  TMemo* other = AddChannel("#other", {"other"});
  Activate("#Chan");

  // A FIFO where the log should be: the read fails and the tab keeps its text.
  ASSERT_EQ(::mkfifo(LogPath("#Chan").c_str(), 0600), 0);
  FBoxes.Answer(dialogs::mrOk);
  Main()->tbtn_loadlog->click();
  ASSERT_EQ(FBoxes.Requests().size(), 2u);
  EXPECT_EQ(FBoxes.Requests()[1].Kind, dialogs::TDialogKind::ErrorBox);
  EXPECT_EQ(FBoxes.Requests()[1].Text, "Cannot open file \"" + LogPath("#Chan") + "\". Not a regular file.");
  EXPECT_EQ(Lines(memo), (Lines_t{"kept 1", "kept 2"}));
  ASSERT_EQ(::unlink(LogPath("#Chan").c_str()), 0);

  // The tab is closed while the box asks: nothing is loaded, into no other tab.
  PutFile(LogPath("#Chan"), "a\r\nb\r\nc\r\n");
  dialogs::SetHandler([](const dialogs::TDialogRequest&) {
    uCommon::CloseActiveWindow("#Chan");
    return dialogs::TDialogReply{dialogs::mrOk, {}};
  });
  Main()->tbtn_loadlogClick();
  ASSERT_EQ(main_unit::ChannelMemos.size(), 1u);
  EXPECT_EQ(main_unit::ChannelMemos[0], other);
  EXPECT_EQ(Lines(other), Lines_t{"other"});
}

// A log too large to read whole on the window's thread (over 256 MB) is not read: a box says
// so and the tab keeps its text. The file is sparse, so it costs no disk.
TEST_F(LogViewerTest, ALogOverTheSizeLimitIsRefusedInABox) {
  TMemo* memo = AddChannel("#Big", {"kept"});
  Activate("#Big");
  PutFile(LogPath("#Big"), "[10:00] *J* Now talking in #Big\r\n");
  ASSERT_EQ(::truncate(LogPath("#Big").c_str(), (off_t{256} << 20) + 1), 0);
  FBoxes.Answer(dialogs::mrOk);
  Main()->tbtn_loadlog->click();
  EXPECT_EQ(Asked(), (Lines_t{"Add log for: #Big?", "The log of #Big is larger than 256 MB and is not shown."}));
  EXPECT_EQ(Lines(memo), Lines_t{"kept"});
}

}  // namespace
