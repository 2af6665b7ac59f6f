// New chat lines heard while the keyboard is in the input line: under a real X server with the
// AT-SPI bus on, a watcher process (scripts/atspi-notices, libatspi as screen readers use it)
// follows the notifications the program brings into view, which a screen reader (Orca) speaks
// wherever the focus is.
#include <QAccessible>
#include <QApplication>
#include <QJsonObject>

#include "client/main.h"
#include "client/uCommon.h"
#include "client_a11y/atspi_support.h"
#include "support/client/ClientHarness.h"
#include "widgets/announcer.h"
#include "widgets/memo.h"

namespace {

using namespace clienttest;

class HeardLinesTest : public a11ytest::ScreenReaderTest {};

std::string LastShown(const TMemo* memo) { return memo->ShownLine(memo->Lines.Count() - 1).toStdString(); }

// With the keyboard in the input line, a line arriving in the conversation in front is told as
// a notification coming into view that holds the line as shown, who and what first, without
// the time stamp (each notification cuts the last one short: a listener must not hear the time
// again and again). A line of a conversation behind another tab is not told, nor is a line that
// arrives while the chat view itself has the focus (it is read as a terminal, which speaks it).
TEST_F(HeardLinesTest, LinesOfTheConversationInFrontAreToldWhileTheKeyboardIsElsewhere) {
  ClientSession S;
  main_unit::Tfrm_main* f = S.Start();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(S.Connect(Unique("hearer"))) << ServerLog();
  const std::string behind = "#" + Unique("behind"), front = "#" + Unique("front");
  ASSERT_TRUE(S.JoinChannel(behind));
  ASSERT_TRUE(S.JoinChannel(front));
  RawPeer peer(Unique("talker"));
  ASSERT_TRUE(peer.Connect());
  ASSERT_TRUE(peer.Join(behind));
  ASSERT_TRUE(peer.Join(front));
  TMemo* back = S.ChannelMemo(behind);
  TMemo* memo = S.ChannelMemo(front);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(memo, nullptr);
  f->PageControl1->SetActivePage(static_cast<TTabSheet*>(memo->parentWidget()));
  f->activateWindow();
  f->ed_Sendmsg->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return f->isActiveWindow() && QApplication::focusWidget() == f->ed_Sendmsg; }));
  a11ytest::TNoticeWatcher notices;
  ASSERT_TRUE(notices.Ready());
  // The bus tells the program of the new listener; give that a moment to arrive.
  WaitUntil([] { return false; }, 1000);

  auto arrives = [&](TMemo* in, const std::string& chan, const std::string& text) {
    peer.Send("PRIVMSG " + chan + " :" + text);
    ASSERT_TRUE(WaitUntil([&] { return in->Lines.Last().find(text) != std::string::npos; }));
    // The turn that tells it is over.
    WaitUntil([] { return false; }, 200);
  };
  arrives(back, behind, "behind the tab");
  arrives(memo, front, "in front");
  const std::string said = "<" + peer.Nick() + "> in front";
  EXPECT_EQ(notices.Next(), said);
  EXPECT_EQ(LastShown(memo), "[14:07] " + said) << "the chat view shows the line with its time stamp";

  memo->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return memo->hasFocus(); }));
  arrives(memo, front, "read in the chat view");
  f->ed_Sendmsg->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return f->ed_Sendmsg->hasFocus(); }));
  arrives(memo, front, "back in the input line");
  EXPECT_EQ(notices.Next(), "<" + peer.Nick() + "> back in the input line")
      << "the next notification is the line after the focus came back";
}

// A tab switched from the input line (Ctrl+Tab, Ctrl+PgDn, ...) is told: the name of the
// conversation now in front, so the user knows where the next line goes. With the keyboard on
// the tab row, the row tells its tab itself and nothing more is told.
TEST_F(HeardLinesTest, ATabSwitchedFromTheInputLineIsToldByName) {
  ClientSession S;
  main_unit::Tfrm_main* f = S.Start();
  ASSERT_NE(f, nullptr);
  uCommon::OpenChannelWindow("#one");
  uCommon::OpenPMWindow("peer", "", "");
  ASSERT_TRUE(WaitUntil([&] { return f->isActiveWindow() && QApplication::focusWidget() == f->ed_Sendmsg; }));
  a11ytest::TNoticeWatcher notices;
  ASSERT_TRUE(notices.Ready());
  a11ytest::TKeyboard keys;
  ASSERT_TRUE(keys.Ready());
  // The bus tells the program of the new listener; give that a moment to arrive.
  WaitUntil([] { return false; }, 1000);
  const struct {
    const char* key;
    const char* told;
  } steps[] = {{"ctrl+Tab", "#one"},
               {"ctrl+Page_Down", "peer"},
               {"ctrl+Page_Down", "Status"},
               {"ctrl+shift+Tab", "peer"},
               {"ctrl+Page_Up", "#one"}};
  for (const auto& step : steps) {
    EXPECT_EQ(keys.Press(step.key).name, "Message") << step.key << ": the input line keeps the keyboard";
    EXPECT_EQ(notices.Next(), step.told) << step.key;
  }

  f->PageControl1->tabBar()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(WaitUntil([f] { return f->PageControl1->tabBar()->hasFocus(); }));
  const a11ytest::TNode tab = keys.Press("ctrl+Tab");
  EXPECT_EQ(tab.role, "page tab");
  EXPECT_EQ(tab.name, "peer");
  EXPECT_EQ(notices.Next(1000), "") << "told twice";
}

// A burst of 500 lines is told by its last lines, within what a notification tells, the same
// lines whether the chat view has the keyboard (read as a terminal: inserted at its caret) or
// the input line has it (a notification, without the time stamps).
TEST_F(HeardLinesTest, ABurstIsToldByItsLastLinesOnBothRoutes) {
  ClientSession S;
  main_unit::Tfrm_main* f = S.Start();
  ASSERT_NE(f, nullptr);
  const std::string chan = "#" + Unique("burst");
  TMemo* memo = S.OpenChannelInFront(chan);
  ASSERT_NE(memo, nullptr);
  auto burst = [&] {
    const int before = memo->Lines.Count();
    for (int i = 0; i < 500; ++i)
      f->ircMessageChannel(nullptr, chan, "line " + std::to_string(i) + " of a burst that floods the channel", "peer",
                           "p", "host");
    ASSERT_TRUE(WaitUntil([&] { return memo->Lines.Count() == before + 500; }));
  };

  f->activateWindow();
  memo->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return memo->hasFocus() && f->isActiveWindow(); }));
  a11ytest::TTextWatcher watch(chan);
  ASSERT_FALSE(watch.Next().isEmpty()) << "the watcher found no text named " << chan;
  // The bus tells the program of the new listener; give that a moment to arrive.
  WaitUntil([] { return false; }, 1000);
  burst();
  const QJsonObject inserted = watch.NextOf("object:text-changed:insert");
  ASSERT_FALSE(inserted.isEmpty());
  const QString atCaret = inserted["text"].toString();
  EXPECT_LE(atCaret.size(), 1000 + 1) << "told at the caret: " << atCaret.size() << " characters";
  EXPECT_TRUE(atCaret.startsWith("[14:07] <peer> line ")) << "from the start of a line";
  EXPECT_TRUE(atCaret.endsWith("<peer> line 499 of a burst that floods the channel\n"));
  EXPECT_EQ(inserted["offset"].toInt() + inserted["length"].toInt(), inserted["caret"].toInt()) << "ends at the caret";

  f->ed_Sendmsg->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return f->ed_Sendmsg->hasFocus(); }));
  a11ytest::TNoticeWatcher notices;
  ASSERT_TRUE(notices.Ready());
  WaitUntil([] { return false; }, 1000);
  burst();
  QString same = atCaret;
  same.chop(1);
  same.replace("[14:07] ", "");
  EXPECT_EQ(QString::fromStdString(notices.Next()), same) << "the same lines as at the caret";
}

// What is announced in one turn is told once, when the turn is over, as one notification
// coming into view; a burst is told by the last lines that fit into 1000 characters, a line
// longer than that by its end.
std::vector<QString> gShown;
QObject* gAnnouncer = nullptr;
void RecordShown(QAccessibleEvent* e) {
  if (e->object() == gAnnouncer && e->type() == QAccessible::ObjectShow)
    gShown.push_back(static_cast<TAnnouncer*>(gAnnouncer)->Told());
}

TEST_F(HeardLinesTest, AnnouncementsAreToldOncePerTurnAndBurstsByTheirLastLines) {
  QWidget window;
  auto* announcer = new TAnnouncer(&window);
  window.show();
  gAnnouncer = announcer;
  gShown.clear();
  const auto before = QAccessible::installUpdateHandler(RecordShown);
  auto told = [](std::size_t n) {
    WaitUntil([n] { return gShown.size() >= n; }, 2000);
    WaitUntil([] { return false; }, 50);
    return gShown.size() == n ? gShown.back() : QString("%1 told").arg(gShown.size());
  };

  announcer->Announce("one\n");
  announcer->Announce("two\nthree\n");
  EXPECT_TRUE(gShown.empty()) << "told before the turn ended";
  EXPECT_EQ(told(1), "one\ntwo\nthree");

  QString burst;
  for (int i = 0; i < 2000; ++i) {
    const QString line = QString("burst line %1 with some words in it\n").arg(i);
    burst += line;
    announcer->Announce(line);
  }
  burst.chop(1);
  const QString end = told(2);
  EXPECT_TRUE(burst.endsWith(end)) << end.toStdString();
  EXPECT_TRUE(end.startsWith("burst line ")) << "from the start of a line";
  EXPECT_LE(end.size(), 1000);
  EXPECT_GT(end.size(), 950);

  const QString longLine = QString(3000, 'x') + "the end";
  announcer->Announce(longLine);
  EXPECT_EQ(told(3), longLine.right(1000));

  QAccessible::installUpdateHandler(before);
  gAnnouncer = nullptr;
}

}  // namespace
