// Reading the chat by keyboard, as a screen reader follows it: under a real X server with the
// AT-SPI bus on, a watcher process (scripts/atspi-watch, libatspi as screen readers use it)
// follows the focused chat view of a channel while the keys move its caret and lines arrive.
#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QProcess>

#include "support/TestPeers.h"
#include "support/client/ClientHarness.h"
#include "widgets/memo.h"

namespace {

using namespace clienttest;

// The watcher on one object of this process: what it found first, then an event at a time.
class TWatcher {
 public:
  TWatcher(const std::string& name) {
    FProc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProc.setProgram(QString::fromStdString(testsupport::ScriptsDir() + "/atspi-watch"));
    FProc.setArguments({QString::number(QCoreApplication::applicationPid()), QString::fromStdString(name)});
    FProc.start();
  }
  ~TWatcher() {
    FProc.closeWriteChannel();
    if (!FProc.waitForFinished(5000)) FProc.kill();
  }
  // The next line the watcher printed; empty when none came in time.
  QJsonObject Next(int timeoutMs = 20000) {
    if (!WaitUntil([&] { return FProc.canReadLine() || FProc.state() == QProcess::NotRunning; }, timeoutMs) ||
        !FProc.canReadLine())
      return {};
    return QJsonDocument::fromJson(FProc.readLine()).object();
  }
  // The next caret move (skipping other events).
  QJsonObject NextOf(const QString& event) {
    for (QJsonObject o; !(o = Next(5000)).isEmpty();)
      if (o["event"].toString() == event) return o;
    return {};
  }

 private:
  QProcess FProc;
};

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods);
  QApplication::sendEvent(w, &release);
}

class ChatViewCaretTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through scripts/with-x-server --atspi";
    ASSERT_TRUE(WaitUntil([] { return QAccessible::isActive(); }))
        << "no accessibility bus: run through scripts/with-x-server --atspi";
    ASSERT_GT(ServerPort(), 0) << "ngircd did not start";
  }
};

// The focused chat view of the active channel is a terminal to the reader: its caret follows
// the end, where each new line is inserted at a line start and ends at the caret (what a
// screen reader's terminal support speaks). Up and Down move the caret a line at a time, each
// move told as text-caret-moved, and the line at the caret reads whole; every line is one
// attribute run, so a reader speaks it to its last character.
TEST_F(ChatViewCaretTest, CaretMovesByLineAndNewLinesEndAtTheCaret) {
  ClientSession S;
  ASSERT_NE(S.Start(), nullptr);
  ASSERT_TRUE(S.Connect(Unique("caret"))) << ServerLog();
  const std::string chan = "#" + Unique("lines");
  ASSERT_TRUE(S.JoinChannel(chan));
  RawPeer peer(Unique("talker"));
  ASSERT_TRUE(peer.Connect());
  ASSERT_TRUE(peer.Join(chan));
  TMemo* memo = S.ChannelMemo(chan);
  ASSERT_NE(memo, nullptr);
  peer.Send("PRIVMSG " + chan + " :first words");
  peer.Send("PRIVMSG " + chan + " :second words");
  ASSERT_TRUE(WaitUntil([&] { return memo->Lines.Last().find("second words") != std::string::npos; }));
  S.Form()->activateWindow();
  memo->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return memo->hasFocus(); })) << "the chat view does not take the focus";

  // Where each line starts in the text, each line followed by its line break.
  std::vector<int> starts{0};
  for (int i = 0; i < memo->Lines.Count(); ++i)
    starts.push_back(starts.back() + static_cast<int>(memo->ShownLine(i).size()) + 1);
  const int count = starts.back();
  const int last = static_cast<int>(starts.size()) - 2;  // index of the last line

  TWatcher watch(chan);
  const QJsonObject found = watch.Next();
  ASSERT_FALSE(found.isEmpty()) << "the watcher found no text named " << chan;
  EXPECT_EQ(found["role"].toString().toStdString(), "terminal");
  EXPECT_EQ(found["count"].toInt(), count);
  EXPECT_EQ(found["caret"].toInt(), count) << "the caret follows the end";
  QJsonArray lineRuns;
  for (int i = 0; i <= last; ++i) lineRuns.append(QJsonArray{starts[i], starts[i + 1]});
  auto json = [](const QJsonArray& a) { return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString(); };
  EXPECT_EQ(json(found["runs"].toArray()), json(lineRuns));
  // The bus tells the program of the new listener; give that a moment to arrive.
  WaitUntil([] { return false; }, 1000);

  auto caretAfter = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Key(memo, key, mods);
    return watch.NextOf("object:text-caret-moved");
  };
  const std::string lastLine = (memo->ShownLine(last) + "\n").toStdString();
  const std::string lineBefore = (memo->ShownLine(last - 1) + "\n").toStdString();
  QJsonObject moved = caretAfter(Qt::Key_Up);
  EXPECT_EQ(moved["caret"].toInt(), starts[last]);
  EXPECT_EQ(moved["line"].toString().toStdString(), lastLine);
  moved = caretAfter(Qt::Key_Up);
  EXPECT_EQ(moved["caret"].toInt(), starts[last - 1]);
  EXPECT_EQ(moved["line"].toString().toStdString(), lineBefore);
  moved = caretAfter(Qt::Key_Down);
  EXPECT_EQ(moved["offset"].toInt(), starts[last]) << "Down moves the caret one line";
  EXPECT_EQ(moved["caret"].toInt(), starts[last]);
  EXPECT_EQ(moved["line"].toString().toStdString(), lastLine);

  // Back at the end, a new line is told at the start of a line, ending at the caret.
  moved = caretAfter(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(moved["caret"].toInt(), count);
  peer.Send("PRIVMSG " + chan + " :third words");
  const QJsonObject inserted = watch.NextOf("object:text-changed:insert");
  ASSERT_FALSE(inserted.isEmpty());
  EXPECT_EQ(inserted["offset"].toInt(), count);
  EXPECT_TRUE(inserted["text"].toString().endsWith("<" + QString::fromStdString(peer.Nick()) + "> third words\n"))
      << inserted["text"].toString().toStdString();
  EXPECT_EQ(inserted["offset"].toInt() + inserted["length"].toInt(), inserted["caret"].toInt());
}

}  // namespace
