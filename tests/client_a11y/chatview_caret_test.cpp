// Reading the chat by keyboard, as a screen reader follows it: under a real X server with the
// AT-SPI bus on, a watcher process (scripts/atspi-watch, libatspi as screen readers use it)
// follows the focused chat view of a channel while keys pressed on the X server's keyboard
// (scripts/atspi-keys) move its caret and lines arrive.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "client_a11y/atspi_support.h"
#include "support/client/ClientHarness.h"
#include "widgets/memo.h"

namespace {

using namespace clienttest;

class ChatViewCaretTest : public a11ytest::ScreenReaderTest {};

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

  a11ytest::TTextWatcher watch(chan);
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

  a11ytest::TKeyboard keys;
  ASSERT_TRUE(keys.Ready());
  auto caretAfter = [&](const std::string& key) {
    EXPECT_EQ(keys.Press(key).name, chan) << "the chat view keeps the keyboard";
    return watch.NextOf("object:text-caret-moved");
  };
  const std::string lastLine = (memo->ShownLine(last) + "\n").toStdString();
  const std::string lineBefore = (memo->ShownLine(last - 1) + "\n").toStdString();
  QJsonObject moved = caretAfter("Up");
  EXPECT_EQ(moved["caret"].toInt(), starts[last]);
  EXPECT_EQ(moved["line"].toString().toStdString(), lastLine);
  moved = caretAfter("Up");
  EXPECT_EQ(moved["caret"].toInt(), starts[last - 1]);
  EXPECT_EQ(moved["line"].toString().toStdString(), lineBefore);
  moved = caretAfter("Down");
  EXPECT_EQ(moved["offset"].toInt(), starts[last]) << "Down moves the caret one line";
  EXPECT_EQ(moved["caret"].toInt(), starts[last]);
  EXPECT_EQ(moved["line"].toString().toStdString(), lastLine);

  // Back at the end, a new line is told at the start of a line, ending at the caret.
  moved = caretAfter("ctrl+End");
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
