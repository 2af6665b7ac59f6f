// The main window under a real X server with a window manager, where the frame the window
// manager puts around the window makes the window's position differ from its client area's.
#include <QGuiApplication>
#include <QWindow>

#include "client/main.h"
#include "client/options.h"
#include "client/program.h"
#include "support/TestPeers.h"
#include "support/gui/gui_fixture.h"
#include "x11_test.h"

namespace {

using namespace guitest;
using main_unit::Tfrm_main;

class WindowManagerTest : public x11test::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    FSavedTray = Tfrm_main::TrayAvailable;
    Tfrm_main::TrayAvailable = [] { return true; };
  }
  void TearDown() override {
    X11Test::TearDown();
    Tfrm_main::TrayAvailable = FSavedTray;
  }
  // Starts the program's forms and waits until the window manager has framed the main window.
  Tfrm_main* Start() {
    program::CreateForms();
    main_unit::frm_main->show();
    WaitFramed(main_unit::frm_main);
    return main_unit::frm_main;
  }
  void Stop() {
    main_unit::frm_main->close();
    Pump();
    program::DestroyForms();
  }
  // The window is mapped and at rest (no move or resize still on its way). The window manager
  // frames it; Qt may learn of the frame late (or, after a show from the tray, not at all: its
  // margins stay zero), so the frame is waited for only a while.
  static void WaitFramed(QWidget* w) {
    ASSERT_TRUE(testsupport::WaitUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }))
        << "the window was never shown";
    testsupport::WaitUntil([w] { return w->frameGeometry() != w->geometry(); }, 2000);
    QRect last;
    int still = 0;
    testsupport::WaitUntil([&] {
      const QRect now = w->geometry();
      still = now == last ? still + 1 : 0;
      last = now;
      testsupport::PumpFor(20);
      return still >= 5;
    });
  }
  // The frame comes to Pos (and the window to Size, when given): a loaded machine may take the
  // window manager a while after the window looks at rest, so the test waits for what it expects.
  static ::testing::AssertionResult FrameComesTo(Tfrm_main* f, QPoint Pos, QSize Size = {}) {
    if (testsupport::WaitUntil([&] { return f->FramePosition() == Pos && (Size.isEmpty() || f->size() == Size); }))
      return ::testing::AssertionSuccess();
    const QPoint at = f->FramePosition();
    return ::testing::AssertionFailure() << "the frame is at " << at.x() << "," << at.y() << " in a window of "
                                         << f->width() << "x" << f->height();
  }

  dialogs::TScriptedDialogs FBoxes;
  std::function<bool()> FSavedTray;
};

// Each start puts the window where the last one left it: the saved position is the frame's,
// and restoring it puts the frame there again, so nothing creeps over restarts.
TEST_F(WindowManagerTest, RestartsKeepThePosition) {
  PutFile("settings.qcf", "[screenpos]\npos=39,20\nsize=700,500\n");
  for (int run = 0; run < 4; ++run) {
    Tfrm_main* f = Start();
    EXPECT_TRUE(FrameComesTo(f, QPoint(39, 20), QSize(700, 500))) << "run " << run;
    EXPECT_GT(f->geometry().top(), f->FramePosition().y()) << "the client area lies below the title bar";
    Stop();
    inifile::TIniFile ini("settings.qcf");
    EXPECT_EQ(ini.ReadString("screenpos", "pos", ""), "39,20") << "run " << run;
    EXPECT_EQ(ini.ReadString("screenpos", "size", ""), "700,500") << "run " << run;
  }
}

// A move made by the user (here: by the program, through the window manager) is what the next
// start restores; hiding to the tray and coming back keeps it too.
TEST_F(WindowManagerTest, MovedWindowComesBackWhereItWas) {
  Tfrm_main* f = Start();
  f->move(120, 90);
  ASSERT_TRUE(testsupport::WaitUntil([f] { return f->FramePosition() == QPoint(120, 90); }));
  f->WMSysCommand(Tfrm_main::SC_MINIMIZE);
  Pump();
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(inifile::TIniFile("settings.qcf").ReadString("screenpos", "pos", ""), "120,90");
  f->WMTrayIcon(Tfrm_main::WM_LBUTTONDBLCLK);
  WaitFramed(f);
  EXPECT_TRUE(FrameComesTo(f, QPoint(120, 90)));
  Stop();
  EXPECT_EQ(inifile::TIniFile("settings.qcf").ReadString("screenpos", "pos", ""), "120,90");
  f = Start();
  EXPECT_TRUE(FrameComesTo(f, QPoint(120, 90)));
}

}  // namespace
