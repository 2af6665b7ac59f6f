// The keyboard focus of the main window under a real X server with a window manager: after a
// toolbar button and the window it opens, a menu or a click on a tab the input line has the
// keyboard again, so the user types on at once. The window manager hands the activation back
// to the main window when the other window closes.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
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
#include "support/client/ClientHarness.h"
#include "support/gui/gui_fixture.h"
#include "x11_test.h"

namespace {

using namespace guitest;
using main_unit::Tfrm_main;

std::string FocusName() {
  const QWidget* w = QApplication::focusWidget();
  const QWidget* a = QApplication::activeWindow();
  return "focus " + (w ? w->objectName().toStdString() + " (" + w->metaObject()->className() + ")" : "none") +
         ", active window " + (a ? a->objectName().toStdString() : "none");
}

class FocusTest : public x11test::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    program::CreateForms();
    f = main_unit::frm_main;
    f->show();
    ASSERT_TRUE(testsupport::WaitUntil([this] { return f->isActiveWindow(); }, 5000)) << FocusName();
    uCommon::OpenChannelWindow("#quibo");
    main_unit::ChannelListBoxes.at(0)->Add("peer");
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
        [window] { return window->isActiveWindow() && x11test::ActiveWindow() == window->winId(); }, 5000))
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

// A double click on a nick opens the private tab, and what the user types next goes to the nick.
TEST_F(FocusTest, TypingAfterANickDoubleClickGoesToTheNick) {
  clienttest::RawServer server;
  f->irc->IrcOptions.ServerHost = "127.0.0.1";
  f->irc->IrcOptions.ServerPort = std::to_string(server.Port());
  f->irc->Connect();
  ASSERT_TRUE(clienttest::WaitUntil([this] { return f->irc->IsConnected() && !f->irc->InRegistration(); }));
  KeyboardOnTheNickList();
  TListBox* nicks = main_unit::ChannelListBoxes.at(0);
  const QPoint at = nicks->visualRect(nicks->model()->index(0, 0)).center();
  QTest::mouseClick(nicks->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(nicks->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(nicks->viewport(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(testsupport::WaitUntil([this] { return f->PageControl1->ActiveCaption() == "peer"; })) << FocusName();
  // Typed as the window system delivers keys: to the active window, which hands them on.
  for (const char c : std::string("hi there")) QTest::keyClick(f->windowHandle(), c);
  QTest::keyClick(f->windowHandle(), Qt::Key_Return);
  EXPECT_TRUE(clienttest::WaitUntil(
      [&] { return server.Received().find("PRIVMSG peer :hi there\r\n") != std::string::npos; }, 3000))
      << FocusName() << "; the server got: " << server.Received();
}

// Chat text selected with the mouse leaves the keyboard with the input line, and the copy keys
// copy that text from there, unless the line has a selection of its own; in the chat view
// itself they copy its selection. A mouse selection is the X primary selection as well.
TEST_F(FocusTest, CopyKeysCopyTheSelectedChatText) {
  f->PageControl1->SetActivePageIndex(1);
  TMemo* memo = main_unit::ChannelMemos.at(0);
  memo->Lines.Add("[12:00] <peer> the quick brown fox");
  const int line = memo->Lines.Count() - 1;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !memo->CharacterRect(line, 30).isEmpty(); })) << "not in sight";
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Drags over "quick brown" as a user does; the text the view selected.
  auto dragOverTheText = [&] {
    QWidget* view = memo->viewport();
    const QPoint from = memo->CharacterRect(line, 19).topLeft() + QPoint(1, 2);
    const QPoint to = memo->CharacterRect(line, 29).topRight() + QPoint(0, 2);
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QTest::mouseMove(view, (from + to) / 2);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    const std::string selected = memo->SelText();
    EXPECT_NE(selected.find("quick brow"), std::string::npos) << selected;
    if (clipboard->supportsSelection()) {
      EXPECT_EQ(clipboard->text(QClipboard::Selection).toStdString(), selected) << "the primary selection";
    }
    EXPECT_EQ(QApplication::focusWidget(), f->ed_Sendmsg) << FocusName();
    return selected;
  };
  struct Case {
    const char* what;
    std::function<std::string()> select;  // selects, and gives the text the copy must give
    Qt::Key key;
    Qt::KeyboardModifiers mods;
  } cases[] = {
      {"Ctrl+C after a mouse selection", dragOverTheText, Qt::Key_C, Qt::ControlModifier},
      {"Ctrl+Insert after a mouse selection", dragOverTheText, Qt::Key_Insert, Qt::ControlModifier},
      {"Ctrl+C with text selected in the input line too",
       [&] {
         dragOverTheText();
         f->ed_Sendmsg->setText("typed words");
         f->ed_Sendmsg->setSelection(6, 5);
         return std::string("words");
       },
       Qt::Key_C, Qt::ControlModifier},
      {"Ctrl+C in the chat view",
       [&] {
         memo->setFocus(Qt::TabFocusReason);
         memo->SetSelection(line, 15, line, 18);
         return std::string("the");
       },
       Qt::Key_C, Qt::ControlModifier},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f->ed_Sendmsg->clear();
    clipboard->setText("before");
    const std::string expected = c.select();
    QTest::keyClick(f->windowHandle(), c.key, c.mods);
    EXPECT_EQ(clipboard->text().toStdString(), expected) << FocusName();
  }
}

}  // namespace
