// New chat lines heard while the keyboard is in the input line: under a real X server with the
// AT-SPI bus on, a watcher process (scripts/atspi-notices, libatspi as screen readers use it)
// follows the notifications the program brings into view, which a screen reader (Orca) speaks
// wherever the focus is.
#include <QAccessible>
#include <QApplication>

#include "client/main.h"
#include "client_a11y/atspi_support.h"
#include "support/client/ClientHarness.h"
#include "widgets/announcer.h"
#include "widgets/memo.h"

namespace {

using namespace clienttest;

class HeardLinesTest : public a11ytest::ScreenReaderTest {};

std::string LastShown(const TMemo* memo) { return memo->ShownLine(memo->Lines.Count() - 1).toStdString(); }

// With the keyboard in the input line, a line arriving in the conversation in front is told as
// a notification coming into view that holds the line as shown. A line of a conversation
// behind another tab is not told, nor is a line that arrives while the chat view itself has
// the focus (it is read as a terminal, which speaks it).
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
  EXPECT_EQ(notices.Next(), LastShown(memo));
  EXPECT_NE(LastShown(memo).find("<" + peer.Nick() + "> in front"), std::string::npos);

  memo->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return memo->hasFocus(); }));
  arrives(memo, front, "read in the chat view");
  f->ed_Sendmsg->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return f->ed_Sendmsg->hasFocus(); }));
  arrives(memo, front, "back in the input line");
  EXPECT_EQ(notices.Next(), LastShown(memo)) << "the next notification is the line after the focus came back";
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
