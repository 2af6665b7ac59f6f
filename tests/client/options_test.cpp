/*
 * Tests the options dialog of the client. The main fixture creates the program's forms in a
 * temporary working directory, with the executable path redirected. It answers message boxes from
 * a script. Each test opens the dialog with ShowOptions, edits it through simulated mouse and key
 * events, then closes it. It then checks the four per-page saved flags, which hold the strings
 * "True" or "False", the question asked on close, and the exact contents of settings.qcf. A second
 * fixture writes the settings and fake network facts before the forms exist, to check that the
 * traffic meter uses the saved adapter from the start.
 */
#include "client/options.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "client/main.h"
#include "client/program.h"
#include "client/qtdialogs.h"
#include "platform/sysfacts.h"
#include "support/gui/gui_fixture.h"
#include "sysinfo/TrafficMeter.h"

namespace {

using namespace guitest;
using options::Tfrm_options;

class OptionsTest : public TempCwdTest {
 protected:
  // The exe path override is set before CreateForms so the forms are built with it in place; the
  // two adapter names give the combo entries for tests that select index 0 or 1.
  void SetUp() override {
    TempCwdTest::SetUp();
    main_unit::ExePathOverride = Dir() + "/bin/";
    program::CreateForms();
    o = options::frm_options;
    o->cmbAdapterLijst->AddItem("eth0");
    o->cmbAdapterLijst->AddItem("lo");
  }
  // Undoes SetUp in reverse order: forms go first, while the override and the temporary directory
  // still exist.
  void TearDown() override {
    program::DestroyForms();
    main_unit::ExePathOverride.clear();
    TempCwdTest::TearDown();
  }
  // Pumping events after show and close lets the handlers and any scripted question run before the
  // test asserts.
  void Open() {
    o->ShowOptions();
    Pump();
  }
  void Close() {
    o->close();
    Pump();
  }
  // Records every message box request and returns queued answers; requests build up across a test
  // unless Clear is called.
  dialogs::TScriptedDialogs boxes;
  Tfrm_options* o = nullptr;
};

// The file expected after the Yes answer in EditedPageAskedOnCloseYesWritesAllKeysInOrder: every
// page's keys in write order, all at their defaults except MentionAway, which that test ticks.
const char* const kAllKeysDefault =
    "[settings]\n"
    "nickname=QuiboIRC\n"
    "ident=Quibo\n"
    "servername=irc.libera.chat\n"
    "serverport=6669\n"
    "quitmsg=QuiboIRC made by Dorun \\o/\n"
    "bwadapterindex=0\n"
    "rssadvert=0\n"
    "rssopenconnect=0\n"
    "usemeter=0\n"
    "meterpath=\n"
    "usefilexfer=0\n"
    "filexferpath=\n"
    "MentionAway=1\n"
    "MentionPresent=0\n"
    "URLFTP=0\n"
    "URLHTTP=0\n"
    "URLWWW=0\n"
    "[afterconnect]\n"
    "join=\n"
    "nickserv=\n";

// The form is built hidden and the adapters are listed at creation, before any file exists.
// IrcSettingsSaved is still empty until the dialog is first opened. Closing with no edits asks
// nothing and writes no file.
TEST_F(OptionsTest, FormAndDefaultsWithoutAFile) {
  EXPECT_FALSE(o->isVisible());
  EXPECT_EQ(o->windowTitle(), "Options");
  EXPECT_EQ(o->size(), QSize(formscale::X(o, 336), formscale::Y(o, 285)));
  EXPECT_TRUE(o->windowFlags() & Qt::WindowStaysOnTopHint);
  ASSERT_EQ(o->PageOptions->PageCount(), 4);
  const char* pages[] = {"IRC options", "Stats options", "Msg Options", "Other options"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(o->PageOptions->Pages(i)->Caption(), pages[i]);
  EXPECT_EQ(options::IrcSettingsSaved, "");
  EXPECT_TRUE(main_unit::AdaptersListed);
  EXPECT_GT(o->cmbAdapterLijst->Count(), 0);
  EXPECT_TRUE(main_unit::UseBinaryUnits);
  Open();
  EXPECT_EQ(o->PageOptions->ActivePageIndex(), 0);
  EXPECT_EQ(o->ed_nickname->Text(), "QuiboIRC");
  EXPECT_EQ(o->ed_identname->Text(), "Quibo");
  EXPECT_EQ(o->ed_servername->Text(), "irc.libera.chat");
  EXPECT_EQ(o->ed_serverport->Text(), "6669");
  EXPECT_EQ(o->ed_quitmsg->Text(), "QuiboIRC made by Dorun \\o/");
  EXPECT_FALSE(o->ed_meterpath->isEnabled());
  EXPECT_EQ(o->ed_meterpath->Text(), "");
  EXPECT_FALSE(o->ed_filexferpath->isEnabled());
  for (TCheckBox* c : {o->check_meter, o->check_filexfer, o->check_mentionaway, o->check_mentionpresent,
                       o->check_URLFTP, o->check_URLHTTP, o->check_URLWWW, o->cb_rssadvert, o->cb_RSSopenconnect})
    EXPECT_FALSE(c->Checked()) << c->objectName().toStdString();
  EXPECT_EQ(o->cmbAdapterLijst->ItemIndex(), 0);
  EXPECT_EQ(o->ed_joinchan->Text(), "");
  EXPECT_EQ(o->ed_nickserv->echoMode(), QLineEdit::Password);
  for (TLabel* l : {o->Label1, o->Label2, o->Label3, o->Label4}) {
    EXPECT_FALSE(l->isVisible());
    EXPECT_EQ(l->text(), "Settings saved!");
  }
  EXPECT_EQ(options::OtherSettingsSaved, "True");
  Close();
  EXPECT_TRUE(boxes.Requests().empty());  // nothing edited: no question
  EXPECT_FALSE(FileExists("settings.qcf"));
}

// "Nickname" matches the lower-case key. With usemeter=1 and no meterpath key, the path box is
// enabled and holds DefaultMeterPath. rssadvert=yes is not a number, so the box keeps its default.
TEST_F(OptionsTest, LoadsTheStoredValues) {
  PutFile("settings.qcf",
          "[settings]\nNickname=ann\nusemeter=1\nusefilexfer=1\nfilexferpath=/x/stats.dat\nbwadapterindex=1\n"
          "URLWWW=1\nrssadvert=yes\n[afterconnect]\njoin=#chat\nnickserv=secret\n");
  Open();
  EXPECT_EQ(o->ed_nickname->Text(), "ann");
  EXPECT_TRUE(o->check_meter->Checked());
  EXPECT_TRUE(o->ed_meterpath->isEnabled());
  EXPECT_EQ(o->ed_meterpath->Text(), options::DefaultMeterPath);
  EXPECT_EQ(o->ed_filexferpath->Text(), "/x/stats.dat");
  EXPECT_EQ(o->cmbAdapterLijst->ItemIndex(), 1);
  EXPECT_TRUE(o->check_URLWWW->Checked());
  EXPECT_FALSE(o->cb_rssadvert->Checked());  // not a number: the default
  EXPECT_EQ(o->ed_joinchan->Text(), "#chat");
  EXPECT_EQ(o->ed_nickserv->Text(), "secret");
}

// A left click on a Msg page box marks only that page unsaved. Answering Yes to the single Yes/No
// question writes the keys of all pages, not just the edited one.
TEST_F(OptionsTest, EditedPageAskedOnCloseYesWritesAllKeysInOrder) {
  Open();
  o->PageOptions->SetActivePageIndex(2);
  Pump();
  MousePress(o->check_mentionaway, Qt::LeftButton, QPoint(5, 10));
  EXPECT_TRUE(o->check_mentionaway->Checked());
  EXPECT_EQ(options::MsgSettingsSaved, "False");
  EXPECT_EQ(options::IrcSettingsSaved, "True");
  boxes.Answer(dialogs::mrYes);
  Close();
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].Text, "Save settings?");
  EXPECT_EQ(boxes.Requests()[0].Buttons, unsigned(dialogs::mbYes | dialogs::mbNo));
  EXPECT_FALSE(o->isVisible());
  EXPECT_EQ(GetFile("settings.qcf"), kAllKeysDefault);
}

// The first close gets mrNo and writes nothing. The second close has no queued answer, and it
// still saves. The request count reaches 2 because boxes is never cleared, and typing x appends to
// the default nickname.
TEST_F(OptionsTest, OnlyAnExplicitNoSkipsSaving) {
  Open();
  MousePress(o->check_URLFTP, Qt::RightButton, QPoint(5, 10));  // any button marks the Msg page
  EXPECT_EQ(options::MsgSettingsSaved, "False");
  boxes.Answer(dialogs::mrNo);
  Close();
  EXPECT_FALSE(FileExists("settings.qcf"));

  // The question dismissed without an answer saves.
  Open();
  KeyPress(o->ed_nickname, Qt::Key_X, "x");
  EXPECT_EQ(options::IrcSettingsSaved, "False");
  Close();
  EXPECT_EQ(boxes.Requests().size(), 2u);
  inifile::TIniFile ini("settings.qcf");
  EXPECT_EQ(ini.ReadString("settings", "nickname", ""), "QuiboIRCx");
}

// The question as the program really shows it: a Qt box that the user answers with a button,
// dismisses with Escape or closes with its window's close button. Only No throws the edits away.
TEST_F(OptionsTest, RealQuestionBoxSavesUnlessNoIsPressed) {
  // Replaces the scripted boxes with real Qt message boxes for the rest of this test.
  qtdialogs::Install();
  struct Case {
    const char* how;
    std::function<void(QMessageBox*)> answer;
    bool saved;
  } cases[] = {
      {"close button", [](QMessageBox* b) { b->close(); }, true},
      {"Escape", [](QMessageBox* b) { KeyPress(b, Qt::Key_Escape, ""); }, true},
      {"No", [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, false},
      {"Yes", [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, true},
  };
  // Each case deletes the file first, so "none" can only come back if nothing was saved.
  for (const auto& c : cases) {
    unlink("settings.qcf");
    Open();
    KeyPress(o->ed_nickname, Qt::Key_X, "x");
    std::string asked;
    QTimer poll;
    // The timer fires inside the modal loop that Close starts. It stops on the first visible box
    // so the answer is given only once, then records the question.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      poll.stop();
      asked = box->text().toStdString();
      c.answer(box);
    });
    poll.start(5);
    Close();
    EXPECT_EQ(asked, "Save settings?") << c.how;
    EXPECT_FALSE(o->isVisible()) << c.how;
    EXPECT_EQ(inifile::TIniFile("settings.qcf").ReadString("settings", "nickname", "none"),
              c.saved ? "QuiboIRCx" : "none")
        << c.how;
  }
}

// Backspace removes the last character, giving "irc.libera.cha". Saving one page writes only that
// page's keys and shows its label. A Space toggle and a programmatic SetText leave the pages
// saved, so closing asks nothing and hides the label.
TEST_F(OptionsTest, SavedPagesAndProgramChangesAskNothing) {
  Open();
  KeyPress(o->ed_servername, Qt::Key_Backspace, "");
  EXPECT_EQ(options::IrcSettingsSaved, "False");
  o->btn_saveircoptions->click();
  EXPECT_TRUE(o->Label1->isVisible());
  EXPECT_EQ(options::IrcSettingsSaved, "True");
  EXPECT_EQ(GetFile("settings.qcf"),
            "[settings]\nnickname=QuiboIRC\nident=Quibo\nservername=irc.libera.cha\nserverport=6669\n"
            "quitmsg=QuiboIRC made by Dorun \\o/\n");
  // A box toggled from the keyboard, and text set by the program, mark nothing.
  o->check_meter->setFocus();
  KeyPress(o->check_meter, Qt::Key_Space, " ");
  EXPECT_TRUE(o->check_meter->Checked());
  EXPECT_TRUE(o->ed_meterpath->isEnabled());
  o->ed_quitmsg->SetText("bye");
  EXPECT_EQ(options::StatsSettingsSaved, "True");
  Close();
  EXPECT_TRUE(boxes.Requests().empty());
  EXPECT_FALSE(o->Label1->isVisible());
}

// Each left click toggles the meter box and the path box's enabled state with it. A right click on
// an Other page box leaves that page saved, and the stats save button writes just the four stats
// keys.
TEST_F(OptionsTest, PathBoxesAndTheirPages) {
  Open();
  MousePress(o->check_meter, Qt::LeftButton, QPoint(5, 10));
  EXPECT_TRUE(o->ed_meterpath->isEnabled());
  EXPECT_EQ(options::StatsSettingsSaved, "False");
  MousePress(o->check_meter, Qt::LeftButton, QPoint(5, 10));
  EXPECT_FALSE(o->ed_meterpath->isEnabled());
  o->PageOptions->SetActivePageIndex(3);
  Pump();
  MousePress(o->cb_rssadvert, Qt::RightButton, QPoint(5, 10));  // only the left button marks
  EXPECT_EQ(options::OtherSettingsSaved, "True");
  o->btn_statsstats->click();
  EXPECT_EQ(GetFile("settings.qcf"), "[settings]\nusemeter=0\nmeterpath=\nusefilexfer=0\nfilexferpath=\n");
}

// A join value is accepted when CheckJoin returns 1 or the text is empty. Two channels, a doubled
// # and a missing # are refused with a message, nothing is written, and Label3 stays hidden.
TEST_F(OptionsTest, JoinCheck) {
  struct Case {
    const char* join;
    bool ok;
  } cases[] = {{"#chat", true}, {"", true}, {"#a #b", false}, {"##chat", false}, {"chat", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(options::CheckJoin(c.join) == 1 || std::string(c.join).empty(), c.ok) << c.join;
    Open();
    o->ed_joinchan->SetText(c.join);
    // Cleared just before the save, so only requests made by the save button are counted.
    boxes.Clear();
    o->btn_saveother->click();
    inifile::TIniFile ini("settings.qcf");
    if (c.ok) {
      EXPECT_TRUE(boxes.Requests().empty());
      EXPECT_EQ(ini.ReadString("afterconnect", "join", "none"), c.join);
      EXPECT_FALSE(o->Label3->isHidden());
    } else {
      ASSERT_EQ(boxes.Requests().size(), 1u) << c.join;
      EXPECT_EQ(boxes.Requests()[0].Text, "The join field can only contain 1 or no channel!");
      EXPECT_EQ(ini.ReadString("afterconnect", "join", "none"), "none");
      EXPECT_TRUE(o->Label3->isHidden());
    }
    // Removing the file and closing lets the next case start from no file; SetText alone never
    // marks the page, so no question is asked.
    unlink("settings.qcf");
    Close();
  }
}

// The key press is what marks the page, since SetText alone does not. Close then asks the save
// question and shows the join message, giving two requests. The stored #old survives while the
// other keys are written with their values.
TEST_F(OptionsTest, CloseWithARefusedJoinKeepsTheOldValueAndSavesTheRest) {
  PutFile("settings.qcf", "[afterconnect]\njoin=#old\n");
  Open();
  o->ed_joinchan->SetText("#a #b");
  KeyPress(o->ed_joinchan, Qt::Key_B, "b");
  boxes.Answer(dialogs::mrYes);
  Close();
  ASSERT_EQ(boxes.Requests().size(), 2u);
  EXPECT_EQ(boxes.Requests()[1].Text, "The join field can only contain 1 or no channel!");
  inifile::TIniFile ini("settings.qcf");
  EXPECT_EQ(ini.ReadString("afterconnect", "join", ""), "#old");
  EXPECT_EQ(ini.ReadString("settings", "nickname", ""), "QuiboIRC");
  EXPECT_EQ(ini.ReadString("settings", "URLWWW", ""), "0");
  EXPECT_EQ(ini.ReadString("afterconnect", "nickserv", "none"), "");
}

TEST_F(OptionsTest, UnwritableFileIsReportedAndThePageStaysUnsaved) {
  // A directory in place of the file makes every write fail.
  ASSERT_TRUE(QDir().mkdir("settings.qcf"));
  Open();
  KeyPress(o->ed_nickname, Qt::Key_A, "a");
  o->btn_saveircoptions->click();
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].Text, "Unable to write to ./settings.qcf.");
  EXPECT_FALSE(o->Label1->isVisible());
  EXPECT_EQ(options::IrcSettingsSaved, "False");
  // Closing keeps the dialog open so the edits are not lost; No closes it.
  boxes.Answer(dialogs::mrYes);
  Close();
  EXPECT_TRUE(o->isVisible());
  boxes.Answer(dialogs::mrNo);
  Close();
  EXPECT_FALSE(o->isVisible());
}

// The adapter chosen in the settings is the one the traffic reports measure from the start,
// before the dialog was ever shown.
class OptionsAtStartTest : public TempCwdTest {};

// With a fake /sys/class/net, bwadapterindex=1 shows eth0 in the combo before the dialog is ever
// opened. Between two timer ticks, eth0's rx_bytes grows by 3072, and the downstream text must
// equal FormatTraffic built with that difference.
TEST_F(OptionsAtStartTest, TheSavedAdapterIsMeasuredBeforeTheDialogIsShown) {
  const std::string facts = Dir() + "/facts";
  // Writes an interface's ifindex and byte counters; calling it again for the same name overwrites
  // the counters.
  auto iface = [&](const std::string& name, int index, int rx) {
    const std::string d = facts + "/sys/class/net/" + name;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(d + "/statistics")));
    PutFile(d + "/ifindex", std::to_string(index) + "\n");
    PutFile(d + "/statistics/rx_bytes", std::to_string(rx) + "\n");
    PutFile(d + "/statistics/tx_bytes", "0\n");
  };
  iface("lo", 1, 1000);
  iface("eth0", 2, 50000);
  // Platform facts are read from the fake tree while root lives, which covers the form creation
  // below.
  platform::ScopedFactRoot root(facts);
  PutFile("settings.qcf", "[settings]\nbwadapterindex=1\n");
  main_unit::ExePathOverride = Dir() + "/bin/";
  program::CreateForms();
  main_unit::Tfrm_main* f = main_unit::frm_main;
  EXPECT_FALSE(options::frm_options->isVisible());
  EXPECT_EQ(options::frm_options->cmbAdapterLijst->Text(), "eth0");
  f->TimerBandTimer();
  iface("eth0", 2, 50000 + 3072);
  f->TimerBandTimer();
  EXPECT_EQ(TrafficMeter::DownstreamText, TrafficMeter::FormatTraffic(0, 1, 2, 3072));
  program::DestroyForms();
  main_unit::ExePathOverride.clear();
}

}  // namespace
