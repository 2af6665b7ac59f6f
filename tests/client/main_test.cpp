#include "client/main.h"

#include <sys/stat.h>

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QToolTip>

#include "client/aliases.h"
#include "client/options.h"
#include "client/program.h"
#include "platform/datetime.h"
#include "platform/termsignals.h"
#include "platform/userdata.h"
#include "rss/rssfeed.h"
#include "support/TestPeers.h"
#include "support/gui/gui_fixture.h"

#include <atomic>
#include <csignal>
#include <utility>

namespace {

using namespace guitest;
using main_unit::Tfrm_main;

// The forms made at start-up in a fresh working directory; logs go below it.
class MainWindowTest : public TempCwdTest {
 protected:
  void SetUp() override {
    TempCwdTest::SetUp();
    main_unit::ExePathOverride = Dir() + "/bin/";
    FSavedTray = Tfrm_main::TrayAvailable;
    Tfrm_main::TrayAvailable = [this] { return FTray; };
  }
  void TearDown() override {
    if (FStarted) program::DestroyForms();
    Tfrm_main::TrayAvailable = FSavedTray;
    main_unit::ExePathOverride.clear();
    TempCwdTest::TearDown();
  }
  Tfrm_main* Start(bool show = true) {
    program::CreateForms();
    FStarted = true;
    if (show) {
      main_unit::frm_main->show();
      Pump();
    }
    return main_unit::frm_main;
  }
  // A channel conversation made by hand: its tab, nick list and record.
  void AddChannel(const std::string& name, std::vector<std::string> nicks) {
    Tfrm_main* f = main_unit::frm_main;
    auto* sheet = new TTabSheet(f->PageControl1, name);
    auto* memo = new TMemo(sheet);
    auto* lb = new TListBox(sheet);
    for (const auto& n : nicks) lb->Add(n);
    main_unit::ChannelMemos.push_back(memo);
    main_unit::ChannelListBoxes.push_back(lb);
    main_unit::ChannelCount = static_cast<int32_t>(main_unit::ChannelMemos.size());
    uCommon::NewChatWindow(name, "", "Channel", main_unit::ChannelCount - 1);
  }

  dialogs::TScriptedDialogs FBoxes;
  bool FTray = true;
  bool FStarted = false;
  std::function<bool()> FSavedTray;
};

TEST_F(MainWindowTest, FirstStartInAnEmptyFolder) {
  Tfrm_main* f = Start();
  EXPECT_EQ(f->windowTitle(), "QuiboIRC - V0.2.3");
  EXPECT_EQ(dialogs::ApplicationTitle(), "QuiboIRC - V0.2.3");
  EXPECT_EQ(f->pos(), QPoint(0, 0));
  EXPECT_EQ(f->size(), QSize(480, 640));
  EXPECT_EQ(f->irc->IrcOptions.MyNick, "QuiboIRC");
  EXPECT_EQ(f->irc->IrcOptions.UserName, "QuiboIRC");
  EXPECT_EQ(f->irc->IrcOptions.ServerHost, "");
  EXPECT_EQ(f->irc->IrcOptions.ServerPort, "");
  EXPECT_TRUE(f->irc->IrcOptions.IgnoreColors);
  ASSERT_NE(options::frm_options, nullptr);
  EXPECT_FALSE(options::frm_options->isVisible());
  EXPECT_TRUE(QDir(QString::fromStdString(Dir() + "/bin/logs")).exists());
  EXPECT_EQ(main_unit::ExePath, Dir() + "/bin/");
  EXPECT_EQ(uCommon::LogFolder(), Dir() + "/bin/logs/");
  EXPECT_FALSE(FileExists("settings.qcf"));  // starting writes nothing
  EXPECT_TRUE(FBoxes.Requests().empty());
  // The parts of the window, found by their names.
  EXPECT_EQ(f->PageControl1->PageCount(), 1);
  EXPECT_EQ(f->PageControl1->ActivePage(), f->TabStatus);
  EXPECT_EQ(f->TabStatus->Caption(), "Status");
  EXPECT_EQ(f->MemoStatus->Lines.Count(), 0);
  EXPECT_TRUE(f->MemoStatus->isReadOnly());
  for (const char* name : {"ed_Sendmsg", "btn_sendmsg", "PageControl1", "TabStatus", "MemoStatus", "tbtn_connect",
                           "Tbtn_options", "tbtn_loadlog", "tbtn_rssfeeds", "tbtn_chatmsgs", "tbtn_aliases"})
    EXPECT_NE(f->findChild<QWidget*>(name), nullptr) << name;
  EXPECT_EQ(f->Tbtn_options->text(), "&Options");
  EXPECT_EQ(f->tbtn_aliases->text(), "&Aliasses");
  EXPECT_EQ(f->btn_sendmsg->text(), "Send");
  EXPECT_EQ(f->PopupMenu3->actions().size(), 2);
  EXPECT_EQ(f->Show1->text(), "Show");
  EXPECT_EQ(f->Exit1->text(), "Exit");
  EXPECT_TRUE(f->HighlightTimer->Enabled());
  EXPECT_FALSE(f->TimerConnect->Enabled());
  EXPECT_FALSE(f->TimerKick->Enabled());
  EXPECT_TRUE(f->TimerBand->Enabled());  // started when the options dialog listed the adapters
  EXPECT_EQ(f->TimerKick->Interval(), 2000);
  EXPECT_EQ(f->TimerConnect->Interval(), 1000);
  EXPECT_EQ(main_unit::TabCompleteIndex, -1);
  EXPECT_EQ(datetime::FormatSettings().ShortDateFormat, "MMM dd - h:nn am/pm");
  EXPECT_EQ(datetime::FormatSettings().DateSeparator, '-');
  EXPECT_TRUE(f->ed_Sendmsg->hasFocus() || !QGuiApplication::focusWindow());
}

// Logs go to the user's data folder, made readable by the user alone, never to the folder of
// the executable (a build folder that a rebuild or "make clean" wipes).
TEST_F(MainWindowTest, LogsLiveInTheUsersDataFolder) {
  main_unit::ExePathOverride.clear();
  const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
  const bool hadXdg = qEnvironmentVariableIsSet("XDG_DATA_HOME");
  const std::string data = Dir() + "/home/.local/share";
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data));
  Start(false);
  if (hadXdg) qputenv("XDG_DATA_HOME", oldXdg);
  else qunsetenv("XDG_DATA_HOME");
  EXPECT_EQ(main_unit::ExePath, data + "/QuiboIRC/");
  EXPECT_EQ(uCommon::LogFolder(), data + "/QuiboIRC/logs/");
  EXPECT_NE(main_unit::ExePath, QCoreApplication::applicationDirPath().toStdString() + "/");
  for (const std::string& folder : {data + "/QuiboIRC", data + "/QuiboIRC/logs"}) {
    const QFileInfo info(QString::fromStdString(folder));
    EXPECT_TRUE(info.isDir()) << folder;
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions())
        << folder;
    EXPECT_TRUE(info.permission(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) << folder;
  }
}

// Gives a variable a value for the life of the object.
template <typename T>
class Scoped {
 public:
  Scoped(T& var, T value) : FVar(var), FOld(std::exchange(var, std::move(value))) {}
  ~Scoped() { FVar = std::move(FOld); }

 private:
  T& FVar;
  T FOld;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value)
      : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name)) {
    qputenv(name, QByteArray::fromStdString(value));
  }
  ~ScopedEnv() {
    if (FHad) qputenv(FName, FOld);
    else qunsetenv(FName);
  }

 private:
  const char* FName;
  bool FHad;
  QByteArray FOld;
};

std::string Listing(const std::string& folder) {
  std::string r;
  for (const QString& name : QDir(QString::fromStdString(folder))
                                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
    r += name.toStdString() + " ";
  return r;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The settings files live in the user's config folder: a start, the saves of the aliases and
// feed windows and a close write nothing into the working directory, whatever it is (a source
// checkout, say). A file that an older version left there is read until the config folder has
// its own, and is never changed.
TEST_F(MainWindowTest, SettingsFilesLiveInTheConfigFolder) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const std::string config = home.path().toStdString() + "/config";
  const std::string folder = config + "/QuiboIRC/";
  const ScopedEnv xdgConfig("XDG_CONFIG_HOME", config);
  const ScopedEnv xdgData("XDG_DATA_HOME", home.path().toStdString() + "/data");
  const Scoped<std::string> noConfigOverride(platform::ConfigFolderOverride, "");
  main_unit::ExePathOverride.clear();
  const mode_t oldMask = umask(022);
  Tfrm_main* f = Start();
  aliases::frm_aliases->memo_aliases->SetLines({"/hi /say hello"});
  aliases::frm_aliases->FormClose();
  rssfeed::LinkEdits[0]->SetText("http://a.test/feed");
  rssfeed::TitleEdits[0]->SetText("Alpha");
  rssfeed::frm_rssfeed->tbtn_savefeedsClick();
  f->move(11, 12);
  f->close();
  Pump();
  umask(oldMask);
  EXPECT_EQ(Listing(Dir()), "");
  EXPECT_EQ(Listing(folder), "aliases.ini rssfeed.ini settings.qcf ");
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(folder + "settings.qcf"), 0600u);
  EXPECT_EQ(GetFile(folder + "settings.qcf"), "[screenpos]\npos=11,12\nsize=480,640\n");
  EXPECT_EQ(GetFile(folder + "aliases.ini"), "[aliases]\n0=/hi /say hello\n");
  EXPECT_TRUE(FBoxes.Requests().empty());
  program::DestroyForms();
  FStarted = false;

  // An older install: its files in the working directory are read while the config folder has
  // none of that name, and what is saved goes to the config folder.
  ASSERT_EQ(::unlink((folder + "settings.qcf").c_str()), 0);
  ASSERT_EQ(::unlink((folder + "aliases.ini").c_str()), 0);
  const std::string oldSettings = "[settings]\nnickname=olduser\n[screenpos]\npos=5,6\n";
  PutFile("settings.qcf", oldSettings);
  PutFile("aliases.ini", "[aliases]\n0=/old /say older\n");
  PutFile("rssfeed.ini", "[links]\n0=http://old.test/feed\n");
  f = Start();
  EXPECT_EQ(f->irc->IrcOptions.MyNick, "olduser");
  EXPECT_EQ(f->pos(), QPoint(5, 6));
  EXPECT_EQ(aliases::frm_aliases->memo_aliases->Lines(), std::vector<std::string>{"/old /say older"});
  EXPECT_EQ(rssfeed::LinkEdits[0]->Text(), "http://a.test/feed");  // the config folder has its own
  f->move(7, 8);
  f->close();
  Pump();
  EXPECT_EQ(GetFile(folder + "settings.qcf"), "[settings]\nnickname=olduser\n[screenpos]\npos=7,8\nsize=480,640\n");
  EXPECT_EQ(ModeOf(folder + "settings.qcf"), 0600u);
  EXPECT_EQ(GetFile("settings.qcf"), oldSettings);
  EXPECT_EQ(Listing(Dir()), "aliases.ini rssfeed.ini settings.qcf ");
}

// FIFOs in place of the settings files: the window comes up with the defaults (nothing waits
// for a writer), and closing says it cannot save, leaving the FIFO as it was.
TEST_F(MainWindowTest, FifosInPlaceOfTheSettingsFilesStillLetTheWindowStart) {
  for (const char* name : {"settings.qcf", "aliases.ini", "rssfeed.ini"}) ASSERT_EQ(mkfifo(name, 0600), 0) << name;
  Tfrm_main* f = Start();
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(f->irc->IrcOptions.MyNick, "QuiboIRC");
  EXPECT_EQ(f->size(), QSize(480, 640));
  EXPECT_EQ(rssfeed::FeedCount, 1);
  f->close();
  Pump();
  ASSERT_EQ(FBoxes.Requests().size(), 1u);
  EXPECT_EQ(FBoxes.Requests()[0].Text, "Unable to write to ./settings.qcf.");
  struct stat st {};
  ASSERT_EQ(::lstat("settings.qcf", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(MainWindowTest, NicknameFromTheSettingsAndAnEmptyOneOpensTheOptions) {
  PutFile("settings.qcf", "[Settings]\nNICKNAME=ann\n");
  Tfrm_main* f = Start();
  EXPECT_EQ(f->irc->IrcOptions.MyNick, "ann");
  EXPECT_FALSE(options::frm_options->isVisible());
  program::DestroyForms();
  FStarted = false;

  PutFile("settings.qcf", "[settings]\nnickname=\n");
  f = Start();
  EXPECT_EQ(f->irc->IrcOptions.MyNick, "");
  EXPECT_TRUE(options::frm_options->isVisible());
}

TEST_F(MainWindowTest, RestoresPositionAndSizeAndReportsBadValues) {
  PutFile("settings.qcf", "[screenpos]\npos=5,10\nsize=640,480\n");
  Tfrm_main* f = Start();
  EXPECT_EQ(f->pos(), QPoint(5, 10));
  EXPECT_EQ(f->size(), QSize(640, 480));
  f->hide();
  PutFile("settings.qcf", "[screenpos]\npos=20,x\nsize=700,500\n");
  f->show();
  Pump();
  ASSERT_EQ(FBoxes.Requests().size(), 1u);
  EXPECT_EQ(FBoxes.Requests()[0].Text, "'x' is not a valid integer value.");
  EXPECT_EQ(f->pos(), QPoint(20, 10));    // left was set before the bad top
  EXPECT_EQ(f->size(), QSize(640, 480));  // the rest stays
}

// A place and size saved on a larger screen (or at a smaller scale) are brought into this
// screen's work area, so the input line and Send are never below its edge.
TEST_F(MainWindowTest, RestoredWindowFitsTheWorkArea) {
  PutFile("settings.qcf", "[screenpos]\npos=300,-40\nsize=2000,1500\n");
  Tfrm_main* f = Start();
  Pump();
  const QRect work = f->screen()->availableGeometry();
  EXPECT_TRUE(work.contains(f->frameGeometry())) << f->frameGeometry().x() << "," << f->frameGeometry().y() << " "
                                                 << f->frameGeometry().width() << "x" << f->frameGeometry().height();
  EXPECT_TRUE(work.contains(f->btn_sendmsg->geometry().translated(f->geometry().topLeft())));
}

// Distances are design pixels, grown with the form font.
TEST_F(MainWindowTest, ResizeLaysOutTheControls) {
  Tfrm_main* f = Start();
  f->resize(1000, 700);
  Pump();
  using formscale::X;
  using formscale::Y;
  EXPECT_EQ(f->ed_Sendmsg->y(), 700 - Y(f, 62));
  EXPECT_EQ(f->ed_Sendmsg->width(), 1000 - X(f, 90));
  EXPECT_EQ(f->btn_sendmsg->x(), 1000 - X(f, 75));
  EXPECT_EQ(f->btn_sendmsg->y(), 700 - Y(f, 62));
  EXPECT_EQ(f->PageControl1->size(), QSize(1000 - X(f, 26), 700 - Y(f, 112)));
  EXPECT_EQ(f->MemoStatus->size(), f->TabStatus->size());
}

// Every conversation is laid out from the page control's page area whatever tab is active:
// Qt resizes only the page on show, so the other pages' sizes are stale after a resize.
TEST_F(MainWindowTest, ResizeLaysOutEveryConversationWhicheverTabIsActive) {
  Tfrm_main* f = Start();
  f->resize(900, 600);
  Pump();
  uCommon::OpenChannelWindow("#a");
  uCommon::OpenPMWindow("bob", "", "");
  ASSERT_EQ(f->PageControl1->PageCount(), 3);
  TMemo* chanMemo = main_unit::ChannelMemos.at(0);
  TListBox* nicks = main_unit::ChannelListBoxes.at(0);
  TMemo* pmMemo = main_unit::PMMemos.at(0);
  struct Case {
    int page;
    QSize size;
  } cases[] = {{1, {1000, 700}}, {2, {700, 450}}, {1, {640, 400}}, {0, {1100, 720}}, {2, {1200, 800}}};
  for (const auto& c : cases) {
    f->PageControl1->SetActivePageIndex(c.page);
    Pump();
    f->resize(c.size);
    Pump();
    const std::string at = std::to_string(c.page) + " " + std::to_string(c.size.width());
    const QSize area = f->PageControl1->PageArea().size();
    EXPECT_EQ(f->PageControl1->currentWidget()->size(), area) << at;  // the area Qt gives a page
    EXPECT_EQ(f->MemoStatus->size(), area) << at;
    EXPECT_EQ(chanMemo->size(), QSize(area.width() - formscale::X(f, 126), area.height())) << at;
    EXPECT_EQ(nicks->x(), chanMemo->width() + formscale::X(f, 5)) << at;
    EXPECT_EQ(nicks->height(), area.height()) << at;
    EXPECT_EQ(nicks->geometry().right() + 1, area.width()) << at;  // the list ends at the page's edge
    EXPECT_EQ(pmMemo->size(), area) << at;
  }
}

TEST_F(MainWindowTest, MinimiseToTrayAndBackKeepsPositionAndSize) {
  Tfrm_main* f = Start();
  f->move(30, 40);
  f->resize(700, 500);
  Pump();
  for (int cycle = 0; cycle < 3; ++cycle) {
    f->WMSysCommand(Tfrm_main::SC_MINIMIZE);
    Pump();
    EXPECT_FALSE(f->isVisible());
    inifile::TIniFile ini("settings.qcf");
    EXPECT_EQ(ini.ReadString("screenpos", "pos", ""), "30,40");
    EXPECT_EQ(ini.ReadString("screenpos", "size", ""), "700,500");
    f->WMTrayIcon(Tfrm_main::WM_LBUTTONDBLCLK);
    Pump();
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->pos(), QPoint(30, 40));
    EXPECT_EQ(f->size(), QSize(700, 500));
  }
  EXPECT_EQ(GetFile("settings.qcf"), "[screenpos]\npos=30,40\nsize=700,500\n");
  // The window manager's minimise takes the same road.
  f->setWindowState(Qt::WindowMinimized);
  for (int i = 0; i < 20 && f->isVisible(); ++i) Pump();
  EXPECT_FALSE(f->isVisible());
  f->Show1Click();
  Pump();
  EXPECT_TRUE(f->isVisible());
  EXPECT_FALSE(f->windowState() & Qt::WindowMinimized);
}

TEST_F(MainWindowTest, WithoutATrayMinimiseDoesNotHideTheWindowUntilATrayAppears) {
  FTray = false;
  Tfrm_main* f = Start();
  f->WMSysCommand(Tfrm_main::SC_MINIMIZE);
  Pump();
  EXPECT_TRUE(f->isVisible());
  EXPECT_TRUE(FileExists("settings.qcf"));
  EXPECT_FALSE(f->TrayIcon->isVisible());

  // A tray that appears later: hiding into it shows the icon that brings the window back.
  FTray = true;
  f->WMSysCommand(Tfrm_main::SC_MINIMIZE);
  Pump();
  EXPECT_FALSE(f->isVisible());
  EXPECT_TRUE(f->TrayIcon->isVisible());
  f->WMTrayIcon(Tfrm_main::WM_LBUTTONDBLCLK);
  Pump();
  EXPECT_TRUE(f->isVisible());
}

TEST_F(MainWindowTest, CloseWritesThePositionEvenWhenThatFails) {
  Tfrm_main* f = Start();
  f->move(11, 12);
  f->resize(640, 480);
  f->close();
  Pump();
  EXPECT_EQ(GetFile("settings.qcf"), "[screenpos]\npos=11,12\nsize=640,480\n");
  EXPECT_FALSE(f->TrayIcon->isVisible());

  // An unwritable settings file is reported, and closing still ends the program.
  ASSERT_EQ(unlink("settings.qcf"), 0);
  ASSERT_TRUE(QDir().mkdir("settings.qcf"));
  f->show();
  Pump();
  FBoxes.Clear();
  f->close();
  Pump();
  EXPECT_FALSE(f->isVisible());
  ASSERT_EQ(FBoxes.Requests().size(), 1u);
  EXPECT_EQ(FBoxes.Requests()[0].Text, "Unable to write to ./settings.qcf.");
}

// A close that a signal starts (a logout) never waits for a click: what it cannot do is said
// on standard error, and the window closes all the same.
TEST_F(MainWindowTest, ACloseBySignalReportsOnStandardErrorNotInABox) {
  Tfrm_main* f = Start();
  ASSERT_TRUE(QDir().mkdir("settings.qcf"));  // the settings cannot be written
  program::CloseOnTerminationSignals();
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    f->show();
    Pump();
    dialogs::TScriptedDialogs boxes;  // answers any box the close would show
    testing::internal::CaptureStderr();
    ASSERT_EQ(::raise(sig), 0);
    const bool closed = testsupport::WaitUntil([&] { return !f->isVisible(); });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(closed) << sig;
    EXPECT_TRUE(boxes.Requests().empty()) << sig;
    EXPECT_NE(err.find("Unable to write to ./settings.qcf"), std::string::npos) << sig << ": " << err;
  }
  termsignals::OnTermination({});
}

TEST_F(MainWindowTest, ConversationLookups) {
  Tfrm_main* f = Start();
  AddChannel("#Chan", {"@bob", "+amy", "carl"});
  AddChannel("#other", {"dave"});
  AddChannel("#third", {"+bob", "eve"});
  uCommon::OpenPMWindow("Bob", "", "");
  EXPECT_EQ(f->GetWindowIndex("#chan", "Channel"), 0);
  EXPECT_EQ(f->GetWindowIndex("#third", "Channel"), 2);
  EXPECT_EQ(f->GetWindowIndex("#chan", "PM"), -1);
  EXPECT_EQ(f->GetWindowIndex("#CHAN", "Channel"), 0);  // names compare as the server folds them
  EXPECT_EQ(f->GetWindowNr("BOB"), 3);
  EXPECT_EQ(f->GetWindowIndex("bob", "PM"), 0);
  EXPECT_EQ(f->GetWindowNr("bob"), 3);
  EXPECT_EQ(f->GetWindowNr("nobody"), -1);

  struct Case {
    const char* nick;
    const char* list;
  } cases[] = {{"bob", "0;2;"}, {"carl", "0;"}, {"eve", "2;"}, {"nobody", ""}, {"Bob", ""}};
  for (const auto& c : cases) {
    std::string list;
    main_unit::GetUserChannels(c.nick, list);
    EXPECT_EQ(list, c.list) << c.nick;
  }
  new TTabSheet(f->PageControl1, "#norecord");
  std::string list;
  main_unit::GetUserChannels("bob", list);
  EXPECT_EQ(list, "-1");
}

TEST_F(MainWindowTest, ChannelMarkFromTheStoredWhoisList) {
  Start();
  struct Case {
    const char* stored;
    const char* channel;
    const char* mark;
  } cases[] = {{"@#a +#b #c", "#b", "+"},
               {"@#a +#b #c", "#a", "@"},
               {"@#a +#b #c", "#c", "#"},
               {"@#a +#b", "#zz", "+"},
               {"", "#a", ""}};
  for (const auto& c : cases) {
    main_unit::WhoisChannels = c.stored;
    EXPECT_EQ(main_unit::GetUserChannelPrefix("bob", c.channel), c.mark) << c.stored << " " << c.channel;
    EXPECT_EQ(main_unit::WhoisChannels, "");
    EXPECT_TRUE(main_unit::WhoisForChannels);
  }
}

TEST_F(MainWindowTest, Formatters) {
  Tfrm_main* f = Start(false);
  const std::pair<int64_t, const char*> away[] = {{3725, "1hrs 2mins 5secs"},
                                                  {60, "1mins"},
                                                  {3600, "1hrs"},
                                                  {120, "2mins"},
                                                  {59, "59secs"},
                                                  {3601, "1hrs 1secs"},
                                                  {0, ""},
                                                  {-5, ""},
                                                  {90061, "25hrs 1mins 1secs"},
                                                  {INT64_C(9000000000000), "2500000000hrs"}};
  for (const auto& [s, text] : away) EXPECT_EQ(f->CalculateAwayTime(s), text) << s;
  const std::pair<double, const char*> sizes[] = {{1536, "1.5KB"},
                                                  {0, "0B"},
                                                  {1048576, "1MB"},
                                                  {1023, "1023B"},
                                                  {1024, "1KB"},
                                                  {1100, "1.07KB"},
                                                  {5.5 * 1099511627776.0, "5.5TB"},
                                                  {2048.0 * 1099511627776.0, "2048TB"}};
  for (const auto& [b, text] : sizes) EXPECT_EQ(f->CalculateFlash(b), text) << b;
}

TEST_F(MainWindowTest, NickListHandlersUseTheClickedListAndCheckTheirLookups) {
  Tfrm_main* f = Start();
  AddChannel("#a", {"@alice", "zed"});
  AddChannel("#b", {"carl", "+bob"});
  // No channel looked up yet, nothing selected: the lookups answer "none".
  main_unit::CurrentWindowIndex = -1;
  EXPECT_EQ(f->FindUserInChannel(), -1);
  main_unit::CurrentWindowIndex = 7;
  EXPECT_EQ(f->FindUserInChannel(), -1);
  f->WhoisClick();  // on the Status tab: nothing to do
  f->LbDblClick(main_unit::ChannelListBoxes[1]);
  EXPECT_EQ(f->PageControl1->PageCount(), 3);  // nothing selected: nothing opened

  // The window index points at #a, the user double-clicks "+bob" in #b.
  main_unit::CurrentWindowIndex = 0;
  main_unit::ChannelListBoxes[0]->SetItemIndex(0);
  main_unit::ChannelListBoxes[1]->SetItemIndex(1);
  f->LbDblClick(main_unit::ChannelListBoxes[1]);
  ASSERT_EQ(f->PageControl1->PageCount(), 4);
  EXPECT_EQ(f->PageControl1->ActivePage()->Caption(), "bob");
  EXPECT_EQ(f->GetWindowIndex("bob", "PM"), 0);
  EXPECT_EQ(main_unit::PMMemos[0]->Lines.Count(), 1);
  EXPECT_NE(main_unit::PMMemos[0]->Lines[0].find("PM'ing with bob"), std::string::npos);

  // The first selected entry of the active channel's list.
  f->PageControl1->SetActivePageIndex(2);
  main_unit::ChannelListBoxes[1]->clearSelection();
  main_unit::ChannelListBoxes[1]->SetSelected(1, true);
  f->WhoisClick();
  EXPECT_EQ(main_unit::CurrentWindowIndex, 1);
  EXPECT_EQ(f->FindUserInChannel(), 1);
}

TEST_F(MainWindowTest, RightClickClosesTheActiveConversationAfterAsking) {
  Tfrm_main* f = Start();
  MousePress(f->PageControl1->tabBar(), Qt::RightButton, f->PageControl1->tabBar()->tabRect(0).center());
  EXPECT_TRUE(FBoxes.Requests().empty());  // the Status tab is never closed

  uCommon::OpenPMWindow("ann", "", "");
  uCommon::OpenPMWindow("Bob", "", "");
  f->PageControl1->SetActivePageIndex(1);
  // Off the tabs (the page's frame), the question is about the active tab.
  const QPoint off = f->PageControl1->PageArea().center();
  FBoxes.Answer(dialogs::mrCancel);
  f->DeleteMemoClick(Qt::RightButton, off.x(), off.y());
  ASSERT_EQ(FBoxes.Requests().size(), 1u);
  EXPECT_EQ(FBoxes.Requests()[0].Text, "Close window: ann?");
  EXPECT_EQ(f->PageControl1->PageCount(), 3);
  f->DeleteMemoClick(Qt::LeftButton, off.x(), off.y());
  EXPECT_EQ(FBoxes.Requests().size(), 1u);
  FBoxes.Answer(dialogs::mrOk);
  f->DeleteMemoClick(Qt::RightButton, off.x(), off.y());
  ASSERT_EQ(f->PageControl1->PageCount(), 2);
  EXPECT_EQ(f->PageControl1->ActivePage()->Caption(), "Bob");
  EXPECT_EQ(f->GetWindowIndex("bob", "PM"), 0);  // the later record moved down
  EXPECT_EQ(main_unit::PMCount, 1);
}

// A right click on the tab row asks once, about the tab under the mouse, and OK closes that one.
TEST_F(MainWindowTest, RightClickOnATabAsksOnceAboutThatTab) {
  Tfrm_main* f = Start();
  std::vector<std::string> wire;
  f->irc->QuoteSink = [&](const std::string& l) { wire.push_back(l); };
  AddChannel("#chan", {"amy"});
  uCommon::OpenPMWindow("ann", "", "");
  uCommon::OpenPMWindow("bob", "", "");
  f->PageControl1->SetActivePageIndex(2);  // ann's tab in front
  wire.clear();
  TPageTabBar* row = f->PageControl1->tabBar();
  FBoxes.Answer(dialogs::mrOk);
  MousePress(row, Qt::RightButton, row->tabRect(1).center());
  ASSERT_EQ(FBoxes.Requests().size(), 1u);
  EXPECT_EQ(FBoxes.Requests()[0].Text, "Close window: #chan?");
  auto captions = [&] {
    std::vector<std::string> r;
    for (int i = 0; i < f->PageControl1->PageCount(); ++i) r.push_back(f->PageControl1->Pages(i)->Caption());
    return r;
  };
  EXPECT_EQ(captions(), (std::vector<std::string>{"Status", "ann", "bob"}));
  EXPECT_EQ(wire, std::vector<std::string>{"part #chan\r\n"});

  FBoxes.Answer(dialogs::mrOk);
  MousePress(row, Qt::RightButton, row->tabRect(2).center());
  ASSERT_EQ(FBoxes.Requests().size(), 2u);
  EXPECT_EQ(FBoxes.Requests()[1].Text, "Close window: bob?");
  EXPECT_EQ(captions(), (std::vector<std::string>{"Status", "ann"}));
  EXPECT_EQ(main_unit::PMCount, 1);
  EXPECT_EQ(f->GetWindowIndex("ann", "PM"), 0);
}

TEST_F(MainWindowTest, EngineLinesOfCloseExitWhoisAndTabClose) {
  PutFile("settings.qcf", "[settings]\nquitmsg=see you\n");
  Tfrm_main* f = Start();
  std::vector<std::string> wire;
  f->irc->QuoteSink = [&](const std::string& l) { wire.push_back(l); };
  AddChannel("#Chan", {"@bob", "+amy"});
  f->PageControl1->SetActivePageIndex(1);
  main_unit::ChannelListBoxes[0]->SetSelected(1, true);
  f->WhoisClick();
  main_unit::WhoisChannels = "";
  main_unit::GetUserChannelPrefix("carl", "#x");
  FBoxes.Answer(dialogs::mrOk);
  const QPoint off = f->PageControl1->PageArea().center();
  f->DeleteMemoClick(Qt::RightButton, off.x(), off.y());
  EXPECT_EQ(f->PageControl1->PageCount(), 1);
  EXPECT_EQ(main_unit::ChannelCount, 0);
  EXPECT_EQ(f->MemoStatus->Lines.Count(), 2);
  EXPECT_NE(f->MemoStatus->Lines[0].find("*** You have left #Chan"), std::string::npos);
  f->close();
  Pump();
  EXPECT_EQ(wire, (std::vector<std::string>{"WHOIS amy\r\n", "WHOIS carl\r\n", "part #Chan\r\n", "QUIT :see you\r\n"}));
  wire.clear();
  f->Exit1Click();
  EXPECT_EQ(wire, std::vector<std::string>{"QUIT :see you\r\n"});
}

// A control's tip shows as soon as the mouse rests on it and stays eight seconds (shorter than
// Qt's own ten for a short text).
TEST_F(MainWindowTest, ToolTipsShowAtOnceAndStayEightSeconds) {
  Tfrm_main* f = Start();
  f->activateWindow();
  Pump();
  QWidget* button = f->tbtn_rssfeeds;
  EXPECT_EQ(button->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, button), 1);
  EXPECT_EQ(button->style()->styleHint(QStyle::SH_ToolTip_FallAsleepDelay, nullptr, button), 8000);
  // The mouse comes to rest on the button: the tip follows at once (Qt's own pause is 700 ms).
  // The move must come from the window system: Qt starts the tip's pause only for those.
  const QPoint at(3, 3);
  QTest::mouseMove(button, at);
  ASSERT_TRUE(testsupport::WaitUntil([] { return QToolTip::isVisible(); }, 400));
  EXPECT_EQ(QToolTip::text(), "RSS Feeds");
  QToolTip::hideText();
  ASSERT_TRUE(testsupport::WaitUntil([] { return !QToolTip::isVisible(); }));

  QHelpEvent help(QEvent::ToolTip, at, button->mapToGlobal(at));
  QElapsedTimer shown;
  shown.start();
  QApplication::sendEvent(button, &help);
  ASSERT_TRUE(QToolTip::isVisible());
  // Qt's timers may fire up to 5 % early; its own duration would be 9.5 s at the earliest.
  EXPECT_TRUE(testsupport::WaitUntil([] { return !QToolTip::isVisible(); }, 9300));
  EXPECT_GE(shown.elapsed(), 7500);
}

TEST_F(MainWindowTest, ClipboardAndFormClick) {
  Tfrm_main* f = Start();
  f->PutInClipBoard("caf\xe9");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1("caf\xe9"));
  f->Tbtn_options->click();
  Pump();
  EXPECT_TRUE(options::frm_options->isVisible());
}

// Closing the window says goodbye to the server: the QUIT line with the configured message
// arrives before the connection ends.
TEST_F(MainWindowTest, CloseSendsQuitBeforeTheConnectionEnds) {
  PutFile("settings.qcf", "[settings]\nquitmsg=off to bed\n");
  Tfrm_main* f = Start();
  testsupport::LoopbackListener server;
  std::string received;
  std::atomic<bool> registered{false}, ended{false};
  testsupport::PeerThread peer([&] {
    int fd = server.Accept();
    if (fd < 0) return void(ended = true);
    std::string got;
    testsupport::ReadUntil(fd, got, "NICK :");
    testsupport::ReadUntil(fd, got, "\r\n");
    testsupport::WriteAll(fd, ":srv.test 001 QuiboIRC :Welcome\r\n:srv.test 376 QuiboIRC :End of MOTD\r\n");
    registered = true;
    // Everything until the client's side of the connection is gone.
    for (;;) {
      std::string chunk;
      if (!testsupport::ReadExactly(fd, chunk, 1, 5000)) break;
      received += chunk;
    }
    testsupport::CloseFd(fd);
    ended = true;
  });
  f->irc->IrcOptions.ServerHost = "127.0.0.1";
  f->irc->IrcOptions.ServerPort = std::to_string(server.Port());
  f->irc->Connect();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return registered && !f->irc->InRegistration(); }));
  f->close();
  Pump();
  program::DestroyForms();
  FStarted = false;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return ended.load(); }));
  peer.Join();
  EXPECT_EQ(received, "QUIT :off to bed\r\n");
}

}  // namespace
