// The keyboard focus of the main window under a real X server with a window manager: after a
// toolbar button and the window it opens, a menu or a click on a tab the input line has the
// keyboard again, so the user types on at once. The window manager hands the activation back
// to the main window when the other window closes.
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>
#include <functional>

#include "client/aliases.h"
#include "client/chatmsgs.h"
#include "client/main.h"
#include "client/options.h"
#include "client/program.h"
#include "rss/rssfeed.h"
#include "support/TestPeers.h"
#include "support/gui/gui_fixture.h"

namespace {

using namespace guitest;
using main_unit::Tfrm_main;

std::string FocusName() {
  const QWidget* w = QApplication::focusWidget();
  const QWidget* a = QApplication::activeWindow();
  return "focus " + (w ? w->objectName().toStdString() + " (" + w->metaObject()->className() + ")" : "none") +
         ", active window " + (a ? a->objectName().toStdString() : "none");
}

// The window the window manager announces as active on the root window; 0 when none.
WId WindowManagersActiveWindow() {
  QProcess xprop;
  xprop.start("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
  if (!xprop.waitForFinished(5000)) return 0;
  const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
  const qsizetype at = out.indexOf("0x");
  return at < 0 ? 0 : out.mid(at).section(QRegularExpression("[^0-9a-fx]"), 0, 0).toULongLong(nullptr, 16);
}

class FocusTest : public TempCwdTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through scripts/with-x-server";
    TempCwdTest::SetUp();
    main_unit::ExePathOverride = Dir() + "/data/";
    program::CreateForms();
    f = main_unit::frm_main;
    f->show();
    ASSERT_TRUE(testsupport::WaitUntil([this] { return f->isActiveWindow(); }, 5000)) << FocusName();
    uCommon::OpenChannelWindow("#quibo");
    main_unit::ChannelListBoxes.at(0)->Add("peer");
  }
  void TearDown() override {
    program::DestroyForms();
    main_unit::ExePathOverride.clear();
    TempCwdTest::TearDown();
  }

  // The channel's tab in front and the keyboard on its nick list, clicked as a user does.
  void KeyboardOnTheNickList() {
    f->PageControl1->SetActivePageIndex(1);
    Pump();
    TListBox* nicks = main_unit::ChannelListBoxes.at(0);
    QTest::mouseClick(nicks->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(testsupport::WaitUntil([nicks] { return QApplication::focusWidget() == nicks; })) << FocusName();
  }
  // Clicks a toolbar button and closes the window it opened once that window is active.
  static void ToolbarWindow(QToolButton* button, QWidget* window) {
    QTest::mouseClick(button, Qt::LeftButton);
    // Closed once the window manager holds it active too, as a user's window would be.
    ASSERT_TRUE(testsupport::WaitUntil(
        [window] { return window->isActiveWindow() && WindowManagersActiveWindow() == window->winId(); }, 5000))
        << FocusName();
    window->close();
  }
  // Right-clicks a control and waits for the menu that comes up.
  static QMenu* MenuOf(QWidget* control) {
    QTest::mousePress(control, Qt::RightButton, {}, QPoint(5, 5));
    QMenu* menu = nullptr;
    testsupport::WaitUntil([&] {
      menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      return menu && menu->isVisible();
    });
    return menu;
  }

  dialogs::TScriptedDialogs FBoxes;
  Tfrm_main* f = nullptr;
};

TEST_F(FocusTest, TheInputLineHasTheKeyboardAgain) {
  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"Options", [this] { ToolbarWindow(f->Tbtn_options, options::frm_options); }},
      {"Chat msgs", [this] { ToolbarWindow(f->tbtn_chatmsgs, chatmsgs::frm_Chatmsgs); }},
      {"RSS Feeds", [this] { ToolbarWindow(f->tbtn_rssfeeds, rssfeed::frm_rssfeed); }},
      {"Aliasses", [this] { ToolbarWindow(f->tbtn_aliases, aliases::frm_aliases); }},
      {"a click on the tab in front",
       [this] {
         TPageTabBar* tabs = f->PageControl1->tabBar();
         QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
       }},
      {"a click on another tab",
       [this] {
         TPageTabBar* tabs = f->PageControl1->tabBar();
         QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
       }},
      {"the chat menu closed with Escape",
       [this] {
         QMenu* menu = MenuOf(main_unit::ChannelMemos.at(0)->viewport());
         ASSERT_EQ(menu, f->pop_Info) << FocusName();
         QTest::keyClick(menu, Qt::Key_Escape);
       }},
      {"a nick-list menu item",
       [this] {
         QMenu* menu = MenuOf(main_unit::ChannelListBoxes.at(0)->viewport());
         ASSERT_EQ(menu, f->pop_Users) << FocusName();
         QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(f->Whois1).center());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyboardOnTheNickList();
    c.act();
    EXPECT_TRUE(testsupport::WaitUntil(
        [this] { return f->isActiveWindow() && QApplication::focusWidget() == f->ed_Sendmsg; }, 5000))
        << FocusName();
  }
}

}  // namespace
