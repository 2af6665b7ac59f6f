// The program's boxes under a real X server with a window manager: a box comes up in front of
// the program's windows as the window manager stacks them, the windows that stay on top
// (Options and the tool windows) included, so no question ever waits unseen behind one.
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "client/main.h"
#include "client/options.h"
#include "client/program.h"
#include "client/qtdialogs.h"
#include "support/TestPeers.h"
#include "support/gui/gui_fixture.h"
#include "x11_test.h"

namespace {

// Where the window manager stacks a window among the windows it manages (0 at the bottom);
// -1 when it does not manage it.
int StackingPlace(WId Id) {
  const auto order = x11test::RootProperty("_NET_CLIENT_LIST_STACKING");
  const auto at = std::find(order.begin(), order.end(), Id);
  return at == order.end() ? -1 : static_cast<int>(at - order.begin());
}

// Activates a window of the program, as a click on it does, and waits until the window
// manager holds it active.
bool Activate(QWidget* w) {
  w->raise();
  w->activateWindow();
  return testsupport::WaitUntil([w] { return w->isActiveWindow() && x11test::ActiveWindow() == w->winId(); }, 5000);
}

class StackingTest : public x11test::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    qtdialogs::Install();
    program::CreateForms();
    f = main_unit::frm_main;
    f->show();
    ASSERT_TRUE(Activate(f));
  }
  void TearDown() override {
    X11Test::TearDown();
    dialogs::SetHandler({});
  }

  main_unit::Tfrm_main* f = nullptr;
};

// The user edits Options, goes back to the main window and closes it: the question whether to
// save comes up over Options, which stays on top, and the program ends once it is answered.
TEST_F(StackingTest, SaveQuestionComesUpOverOptions) {
  options::Tfrm_options* o = options::frm_options;
  o->ShowOptions();
  ASSERT_TRUE(Activate(o));
  QTest::keyClicks(o->ed_nickname, "x");
  ASSERT_EQ(options::IrcSettingsSaved, "False");
  ASSERT_TRUE(Activate(f));

  int boxPlace = -1, optionsPlace = -1;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || StackingPlace(box->winId()) < 0) return;
    // Once the window manager has put it where it stays.
    testsupport::PumpFor(100);
    boxPlace = StackingPlace(box->winId());
    optionsPlace = StackingPlace(o->winId());
    answer.stop();
    box->button(QMessageBox::No)->click();
  });
  answer.start(20);
  // Closing the main window ends the program's event loop; a box that never comes must not
  // keep the test waiting.
  QTimer::singleShot(0, f, [this] { f->close(); });
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  giveUp.start(20000);
  EXPECT_EQ(QApplication::exec(), 0) << "the program did not end";
  ASSERT_GE(boxPlace, 0) << "no question came";
  EXPECT_GT(boxPlace, optionsPlace) << "the question is behind Options";
}

}  // namespace
