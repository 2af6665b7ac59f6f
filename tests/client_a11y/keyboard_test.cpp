// The client used with the keyboard alone, as a screen-reader user does: keys are pressed
// through the AT-SPI accessibility bus (scripts/atspi-keys, real key presses of the X server)
// and the focus is followed the way a screen reader follows it. Every toolbar button is in the
// Tab order with its name, the context menus open with the Menu key and Shift+F10, Escape closes
// the windows as their Cancel does, the tab keys switch tabs from the input line, and every
// text field has a name.
#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QToolButton>
#include <fstream>

#include "client/ChanStatus.h"
#include "client/aliases.h"
#include "client/chatmsgs.h"
#include "client/msgdialog.h"
#include "client/options.h"
#include "client_a11y/atspi_support.h"
#include "rss/rssfeed.h"
#include "support/client/ClientHarness.h"

namespace {

using namespace clienttest;
using a11ytest::TKeyboard;
using a11ytest::TNode;
using main_unit::Tfrm_main;

std::string Described(const TNode& n) { return n.role + " \"" + n.name + "\""; }

std::string FocusName() {
  const QWidget* w = QApplication::focusWidget();
  return w ? w->objectName().toStdString() + " (" + w->metaObject()->className() + ")" : "nothing";
}

// Presses Tab until the input line has the keyboard again: what the reader says at each stop.
std::vector<TNode> TabRound(TKeyboard& keys) {
  std::vector<TNode> stops;
  for (int i = 0; i < 20; ++i) {
    TNode at = keys.Press("Tab");
    if (at.role == "text" && at.name == "Message") return stops;
    stops.push_back(std::move(at));
  }
  ADD_FAILURE() << "Tab never comes back to the input line: " << FocusName();
  return stops;
}

std::vector<std::string> Said(const std::vector<TNode>& stops) {
  std::vector<std::string> said;
  for (const TNode& n : stops) said.push_back(Described(n) + (n.Has("selected") ? " selected" : ""));
  return said;
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through scripts/with-x-server --atspi";
    ASSERT_TRUE(WaitUntil([] { return QAccessible::isActive(); }))
        << "no accessibility bus: run through scripts/with-x-server --atspi";
  }

  // Starts the client with these settings, its window wide enough for the whole toolbar, and
  // waits until it is the active window with the keyboard on the input line.
  Tfrm_main* Start(const std::string& Settings = "") {
    {
      std::ofstream file(S.WorkDir() + "/settings.qcf", std::ios::binary);
      file << "[screenpos]\nsize=1089,657\n" << Settings;
    }
    f = S.Start();
    EXPECT_TRUE(WaitUntil([this] { return f->isActiveWindow() && QApplication::focusWidget() == f->ed_Sendmsg; }))
        << FocusName();
    return f;
  }

  // Gives a control of the active window the keyboard, as Tab would.
  static void FocusOn(QWidget* control) {
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WaitUntil([control] { return QApplication::focusWidget() == control; })) << FocusName();
  }

  ClientSession S;
  Tfrm_main* f = nullptr;
};

// From the empty input line Tab goes on through every control, each toolbar button named and
// focusable, and back to the input line; Space and Enter click the button in focus. In a
// narrow window the "»" button is in the order too and its menu offers the buttons left out.
TEST_F(KeyboardTest, TabReachesEveryToolbarButton) {
  ASSERT_GT(ServerPort(), 0) << "ngircd did not start";
  const std::string me = Unique("keys");
  Start("[settings]\nnickname=" + me + "\nservername=127.0.0.1\nserverport=" + std::to_string(ServerPort()) + "\n");
  TKeyboard keys;
  ASSERT_TRUE(keys.Ready());

  // Every control once, until the input line has the keyboard again; the buttons named and
  // focusable.
  std::vector<std::string> buttons;
  auto tabRound = [&keys, &buttons] {
    const std::vector<TNode> stops = TabRound(keys);
    buttons.clear();
    for (const TNode& n : stops) {
      if (n.role != "push button") continue;
      EXPECT_TRUE(n.Has("focusable") && n.Has("focused")) << Described(n);
      buttons.push_back(n.name);
    }
    return Said(stops);
  };
  EXPECT_EQ(tabRound(), (std::vector<std::string>{
                            "push button \"Send\"", "push button \"Connect\"", "push button \"Options\"",
                            "push button \"Load log file\"", "push button \"RSS Feeds\"", "push button \"Chat msgs\"",
                            "push button \"Aliasses\"", "page tab \"Status\" selected", "terminal \"Status\""}));

  // Space on Connect connects; Enter on it, now connected, quits.
  keys.Press("Tab");
  ASSERT_EQ(keys.Press("Tab").name, "Connect");
  keys.Press("space");
  EXPECT_TRUE(WaitUntil([this] { return f->irc->IsConnected() && !f->irc->InRegistration(); })) << ServerLog();
  FocusOn(f->tbtn_connect);
  keys.Press("Return");
  EXPECT_TRUE(WaitUntil([this] { return !f->irc->IsConnected(); }));

  // Narrow, the buttons that do not fit are behind the "»" button, which comes last.
  f->resize(f->width() / 3, f->height());
  ASSERT_TRUE(WaitUntil([this] { return f->ToolBar->Chevron()->isVisible(); }));
  const std::vector<QToolButton*> out = f->ToolBar->HiddenButtons();
  ASSERT_FALSE(out.empty());
  FocusOn(f->ed_Sendmsg);
  tabRound();
  ASSERT_FALSE(buttons.empty());
  EXPECT_EQ(buttons.back(), "More buttons");
  EXPECT_EQ(std::count(buttons.begin(), buttons.end(), out.front()->text().remove('&').toStdString()), 0);
  FocusOn(f->ToolBar->Chevron());
  keys.Press("Return");
  EXPECT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
  const TNode first = keys.Press("Down");
  EXPECT_EQ(first.role, "menu item");
  EXPECT_EQ(first.name, out.front()->text().remove('&').toStdString());
  keys.Press("Escape");
}

// The Menu key and Shift+F10 open the chat view's and the nick list's menus, and on the tab row
// ask to close the tab in front, as a right click does.
TEST_F(KeyboardTest, ContextMenusOpenFromTheKeyboard) {
  Start();
  uCommon::OpenChannelWindow("#keys");
  f->PageControl1->SetActivePageIndex(1);
  TListBox* nicks = main_unit::ChannelListBoxes.at(0);
  nicks->Add("peer");
  nicks->SetItemIndex(0);
  TKeyboard keys;
  ASSERT_TRUE(keys.Ready());

  struct Case {
    const char* control;
    QWidget* widget;
    const char* key;
    QMenu* menu;
    const char* firstItem;
  } cases[] = {
      {"chat view", main_unit::ChannelMemos.at(0), "shift+F10", f->pop_Info, "Away Script"},
      {"chat view", main_unit::ChannelMemos.at(0), "Menu", f->pop_Info, "Away Script"},
      {"nick list", nicks, "shift+F10", f->pop_Users, "Whois"},
      {"nick list", nicks, "Menu", f->pop_Users, "Whois"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " on the " + c.control);
    FocusOn(c.widget);
    keys.Press(c.key);
    EXPECT_TRUE(WaitUntil([&] { return QApplication::activePopupWidget() == c.menu; }));
    const TNode item = keys.Press("Down");
    EXPECT_EQ(item.role, "menu item");
    EXPECT_EQ(item.name, c.firstItem);
    keys.Press("Escape");
    EXPECT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
  }

  FocusOn(f->PageControl1->tabBar());
  keys.Press("shift+F10");
  EXPECT_EQ(S.Boxes().Texts(), std::vector<std::string>{"Close window: #keys?"});
  EXPECT_EQ(QApplication::focusWidget(), f->PageControl1->tabBar()) << FocusName();
}

// Escape closes each window the way its Cancel (or its close button, where it has no Cancel)
// does: Options asks about unsaved edits, the aliases are saved, the input box is emptied.
TEST_F(KeyboardTest, EscapeClosesTheWindowsAsCancelDoes) {
  Start("[settings]\nnickname=before\n");
  uCommon::OpenChannelWindow("#keys");
  f->PageControl1->SetActivePageIndex(1);
  TKeyboard keys;
  ASSERT_TRUE(keys.Ready());
  auto escape = [&keys](QWidget* window) {
    EXPECT_TRUE(WaitUntil([window] { return window->isActiveWindow(); }))
        << window->objectName().toStdString() << " is not active: " << FocusName();
    keys.Press("Escape");
    return WaitUntil([window] { return !window->isVisible(); });
  };

  // Options, opened with the mnemonic of its button: unedited, it closes without a question.
  options::Tfrm_options* options = options::frm_options;
  keys.Press("alt+o");
  EXPECT_TRUE(escape(options)) << "Escape leaves Options open";
  EXPECT_TRUE(S.Boxes().Texts().empty());
  // Edited, it offers to save, as closing it does; No keeps the file as it was.
  options->ShowOptions();
  ASSERT_TRUE(WaitUntil([options] { return options->isActiveWindow(); }));
  FocusOn(options->ed_nickname);
  keys.Press("x");
  ASSERT_EQ(options::IrcSettingsSaved, "False");
  S.Boxes().Answer(dialogs::mrNo);
  EXPECT_TRUE(escape(options));
  EXPECT_EQ(S.Boxes().Texts(), std::vector<std::string>{"Save settings?"});
  EXPECT_EQ(main_unit::SettingsFile().ReadString("settings", "nickname", ""), "before");

  aliases::frm_aliases->ShowForm();
  aliases::frm_aliases->memo_aliases->SetLines({"/hi /say hello"});
  EXPECT_TRUE(escape(aliases::frm_aliases)) << "Escape leaves the aliases open";
  EXPECT_EQ(aliases::AliasesFile().ReadString("aliases", "0", ""), "/hi /say hello");

  msgdialog::kickmsg->SetLabel("Enter encryption key:");
  msgdialog::MessageDialogMode = "EncryptionKey";
  msgdialog::kickmsg->ShowDialog();
  msgdialog::kickmsg->ed_reason->SetText("secret");
  EXPECT_TRUE(escape(msgdialog::kickmsg)) << "Escape leaves the input box open";
  EXPECT_EQ(msgdialog::kickmsg->ed_reason->Text(), "");
  const int32_t nr = f->GetWindowNr("#keys");
  ASSERT_GE(nr, 0);
  EXPECT_EQ(main_unit::ChatWindows.at(static_cast<std::size_t>(nr))->Key, "") << "Cancel set the key";

  struct Case {
    const char* window;
    QWidget* widget;
    std::function<void()> show;
  } cases[] = {
      {"Channel Status", chanstatus::frm_ChanStatus, [] { chanstatus::frm_ChanStatus->ShowStatus(); }},
      {"Chat msgs", chatmsgs::frm_Chatmsgs, [] { chatmsgs::frm_Chatmsgs->ShowForm(); }},
      {"RSS Feed", rssfeed::frm_rssfeed, [] { rssfeed::frm_rssfeed->ShowForm(); }},
  };
  for (const Case& c : cases) {
    c.show();
    EXPECT_TRUE(escape(c.widget)) << "Escape leaves " << c.window << " open";
  }
}

// Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn and Ctrl+PgUp switch tabs while the input line has the
// keyboard, which keeps it; Tab goes round to the page in front after the tab row; Tab with
// text in the line completes a nick and stays there.
TEST_F(KeyboardTest, TheTabKeysWorkFromTheInputLine) {
  Start();
  uCommon::OpenChannelWindow("#one");
  uCommon::OpenChannelWindow("#two");
  main_unit::ChannelListBoxes.at(0)->Add("peer");
  TKeyboard keys;
  ASSERT_TRUE(keys.Ready());
  const struct {
    const char* key;
    int page;
  } steps[] = {{"ctrl+Tab", 1}, {"ctrl+Page_Down", 2}, {"ctrl+Tab", 0}, {"ctrl+shift+Tab", 2}, {"ctrl+Page_Up", 1}};
  for (const auto& s : steps) {
    const TNode at = keys.Press(s.key);
    EXPECT_EQ(f->PageControl1->ActivePageIndex(), s.page) << s.key;
    EXPECT_EQ(QApplication::focusWidget(), f->ed_Sendmsg) << s.key << ": " << FocusName();
    EXPECT_EQ(at.name, "Message") << s.key;
  }
  // The page in front comes after the tab row, also for a page made after the window.
  const std::vector<std::string> said = Said(TabRound(keys));
  ASSERT_GE(said.size(), 3u);
  EXPECT_EQ(
      std::vector<std::string>(said.end() - 3, said.end()),
      (std::vector<std::string>{"page tab \"#one\" selected", "terminal \"#one\"", "list \"Nick list of #one\""}));

  f->ed_Sendmsg->SetText("hi pe");
  keys.Press("Tab");
  EXPECT_EQ(f->ed_Sendmsg->Text(), "hi peer");
  EXPECT_EQ(QApplication::focusWidget(), f->ed_Sendmsg) << FocusName();
}

// Every text field of every window is named for a screen reader (by its label or a name of its
// own), the tab row is named and tells which tab is in front, and the feed window's buttons
// take the focus.
TEST_F(KeyboardTest, EveryFieldHasAName) {
  Start();
  uCommon::OpenChannelWindow("#names");
  f->PageControl1->SetActivePageIndex(1);
  options::frm_options->ShowOptions();
  chanstatus::frm_ChanStatus->ShowStatus();
  chatmsgs::frm_Chatmsgs->ShowForm();
  rssfeed::frm_rssfeed->ShowForm();
  aliases::frm_aliases->ShowForm();
  aliases::frm_aliases->CreateHelpScreen();
  msgdialog::kickmsg->SetLabel("Enter encryption key:");
  msgdialog::kickmsg->ShowDialog();
  WaitUntil([] { return false; }, 300);

  const std::vector<TNode> nodes = a11ytest::ReadThroughAtSpi();
  int fields = 0;
  for (const TNode& n : nodes) {
    if (n.role != "text" && n.role != "password text" && n.role != "entry") continue;
    ++fields;
    EXPECT_FALSE(n.name.empty()) << "a " << n.role << " field without a name, holding \"" << n.text << "\"";
  }
  EXPECT_GE(fields, 20) << "the windows are not all read";
  for (const char* name : {"Message", "Nickname:", "Enter encryption key:", "Link", "Channel Topic:"})
    EXPECT_NE(a11ytest::Find(nodes, "text", name), nullptr) << name;
  EXPECT_NE(a11ytest::Find(nodes, "password text", "Nickserv:"), nullptr);
  // The feed window's image buttons, named by what they do, are in the Tab order as well.
  for (const char* name :
       {"Add Feed", "Remove feed", "Save all feeds", "Start the active RSS feed", "Start all feeds"}) {
    const TNode* button = a11ytest::Find(nodes, "push button", name);
    ASSERT_NE(button, nullptr) << name;
    EXPECT_TRUE(button->Has("focusable")) << name;
  }

  // The main window's tab row: named, with the tab in front selected and no other.
  const auto row = std::find_if(nodes.begin(), nodes.end(),
                                [](const TNode& n) { return n.role == "page tab list" && n.name == "Conversations"; });
  ASSERT_NE(row, nodes.end()) << "the tab row has no name";
  std::vector<std::string> selected;
  for (auto it = row + 1; it != nodes.end() && it->role == "page tab"; ++it)
    if (it->Has("selected")) selected.push_back(it->name);
  EXPECT_EQ(selected, std::vector<std::string>{"#names"});

  // The lists are named for what they hold: the nick list after its channel, the ban list by
  // its label.
  EXPECT_NE(a11ytest::Find(nodes, "list", "Nick list of #names"), nullptr);
  EXPECT_NE(a11ytest::Find(nodes, "list", "Channel Banlist:"), nullptr);
}

// F2 opens Channel Status for the channel in front, as a double click on its chat view does,
// with the keyboard in its first field, the topic; on a tab that is no channel it opens nothing.
TEST_F(KeyboardTest, F2OpensChannelStatusInItsFirstField) {
  Start();
  uCommon::OpenChannelWindow("#keys");
  main_unit::ChatWindows.back()->Topic = "the topic";
  TKeyboard keys;
  ASSERT_TRUE(keys.Ready());
  chanstatus::Tfrm_ChanStatus* status = chanstatus::frm_ChanStatus;

  EXPECT_EQ(keys.Press("F2").name, "Message") << "on the Status tab";
  EXPECT_FALSE(status->isVisible());

  f->PageControl1->SetActivePageIndex(1);
  const TNode at = keys.Press("F2");
  ASSERT_TRUE(WaitUntil([status] { return status->isActiveWindow(); })) << FocusName();
  EXPECT_EQ(Described(at), "text \"Channel Topic:\"");
  EXPECT_EQ(QApplication::focusWidget(), status->ed_channeltopic) << FocusName();
  EXPECT_EQ(chanstatus::StatusChannel, "#keys");
  EXPECT_EQ(status->ed_channeltopic->Text(), "the topic");
  // What is typed goes into the topic.
  keys.Press("End");
  keys.Press("x");
  EXPECT_EQ(status->ed_channeltopic->Text(), "the topicx");
  keys.Press("Escape");
  EXPECT_TRUE(WaitUntil([status] { return !status->isVisible(); }));
}

// Alt and a toolbar button's underlined letter click the button also while it is behind the
// "»" button of a window too narrow for the whole toolbar.
TEST_F(KeyboardTest, MnemonicsClickTheButtonsBehindTheChevron) {
  Start();
  f->resize(f->width() / 3, f->height());
  ASSERT_TRUE(WaitUntil([this] { return f->ToolBar->Chevron()->isVisible(); }));
  const std::vector<QToolButton*> out = f->ToolBar->HiddenButtons();
  ASSERT_NE(std::find(out.begin(), out.end(), f->tbtn_chatmsgs), out.end()) << "Chat msgs fits";
  ASSERT_NE(std::find(out.begin(), out.end(), f->tbtn_aliases), out.end()) << "Aliasses fits";
  TKeyboard keys;
  ASSERT_TRUE(keys.Ready());
  const struct {
    const char* key;
    QWidget* window;
  } cases[] = {{"alt+m", chatmsgs::frm_Chatmsgs}, {"alt+a", aliases::frm_aliases}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    FocusOn(f->ed_Sendmsg);
    keys.Press(c.key);
    EXPECT_TRUE(WaitUntil([&c] { return c.window->isVisible(); })) << "the window did not open";
    c.window->close();
    ASSERT_TRUE(WaitUntil([&c] { return !c.window->isVisible(); }));
    f->activateWindow();
    ASSERT_TRUE(WaitUntil([this] { return f->isActiveWindow(); }));
  }
  // Wide again, the buttons answer their letters themselves, once.
  f->resize(f->width() * 3, f->height());
  ASSERT_TRUE(WaitUntil([this] { return !f->ToolBar->Chevron()->isVisible(); }));
  FocusOn(f->ed_Sendmsg);
  keys.Press("alt+m");
  EXPECT_TRUE(WaitUntil([] { return chatmsgs::frm_Chatmsgs->isVisible(); }));
}

// Enter on a nick in the nick list does what a double click on it does: a private tab with the
// nick comes to the front and the input line has the keyboard.
TEST_F(KeyboardTest, EnterOnANickOpensItsPrivateTab) {
  Start();
  uCommon::OpenChannelWindow("#keys");
  f->PageControl1->SetActivePageIndex(1);
  TListBox* nicks = main_unit::ChannelListBoxes.at(0);
  nicks->Add("@op");
  nicks->Add("+peer");
  TKeyboard keys;
  ASSERT_TRUE(keys.Ready());
  nicks->SetItemIndex(0);
  FocusOn(nicks);
  keys.Press("Down");
  ASSERT_EQ(nicks->ItemIndex(), 1);
  const TNode at = keys.Press("Return");
  EXPECT_EQ(f->PageControl1->ActiveCaption(), "peer");
  EXPECT_EQ(S.Captions(), (std::vector<std::string>{"Status", "#keys", "peer"}));
  EXPECT_EQ(Described(at), "text \"Message\"");
}

// Options opens with the keyboard in the first field of the page in front, so what the user
// types first goes there.
TEST_F(KeyboardTest, OptionsOpensInTheFirstFieldOfThePageInFront) {
  Start("[settings]\nnickname=before\n");
  TKeyboard keys;
  ASSERT_TRUE(keys.Ready());
  options::Tfrm_options* options = options::frm_options;
  TNode at = keys.Press("alt+o");
  ASSERT_TRUE(WaitUntil([options] { return options->isActiveWindow(); })) << FocusName();
  EXPECT_EQ(Described(at), "text \"Nickname:\"");
  EXPECT_EQ(QApplication::focusWidget(), options->ed_nickname) << FocusName();
  keys.Press("End");
  keys.Press("x");
  EXPECT_EQ(options->ed_nickname->Text(), "beforex");
  S.Boxes().Answer(dialogs::mrNo);
  keys.Press("Escape");
  ASSERT_TRUE(WaitUntil([options] { return !options->isVisible(); }));

  // Another page in front: its first field.
  options->PageOptions->SetActivePage(options->TabOther);
  f->activateWindow();
  ASSERT_TRUE(WaitUntil([this] { return f->isActiveWindow(); }));
  at = keys.Press("alt+o");
  ASSERT_TRUE(WaitUntil([options] { return options->isActiveWindow(); })) << FocusName();
  EXPECT_EQ(Described(at), "text \"Join:\"");
  EXPECT_EQ(QApplication::focusWidget(), options->ed_joinchan) << FocusName();
  keys.Press("Escape");
}

}  // namespace
