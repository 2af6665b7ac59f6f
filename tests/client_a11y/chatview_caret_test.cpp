// Reading the chat by keyboard, as a screen reader follows it: under a real X server with the
// AT-SPI bus on, a watcher process (scripts/atspi-watch, libatspi as screen readers use it)
// follows the focused chat view of a channel while keys pressed on the X server's keyboard
// (scripts/atspi-keys) move its caret and lines arrive.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <set>

#include "client/uCommon.h"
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
  const std::string chan = "#" + Unique("lines");
  RawPeer peer(Unique("talker"));
  ASSERT_TRUE(JoinedWithPeer(S, Unique("caret"), chan, peer));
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

// The rows a line of the memo takes in the view as it is now (the line in sight).
int RowsOf(const TMemo* memo, int line) {
  std::set<int> tops;
  for (int c = 0; c < memo->ShownLength(line); ++c) tops.insert(memo->CharacterRect(line, c).top());
  return static_cast<int>(tops.size());
}

// A line wrapped over four rows is heard once as the caret keys go through it: each Up or Down
// reads one row (the lines of the text are the rows of the view), each row once, in order.
TEST_F(ChatViewCaretTest, AFourRowLineIsReadOnceRowByRow) {
  ClientSession S;
  main_unit::Tfrm_main* f = S.Start();
  ASSERT_NE(f, nullptr);
  const std::string chan = "#" + Unique("rows");
  TMemo* memo = S.OpenChannelInFront(chan);
  ASSERT_NE(memo, nullptr);
  // A line just long enough for four rows, between two short ones.
  std::string longLine = "[14:07] <peer> this";
  for (int word = 0;; ++word) {
    memo->Lines.SetText("before\n" + longLine + "\nafter\n");
    ASSERT_TRUE(WaitUntil([&] { return !memo->CharacterRect(1, 0).isEmpty(); }));
    if (RowsOf(memo, 1) >= 4) break;
    ASSERT_LT(word, 400) << "the line never takes four rows";
    longLine += " word" + std::to_string(word);
  }
  ASSERT_EQ(RowsOf(memo, 1), 4);
  f->activateWindow();
  memo->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return memo->hasFocus() && f->isActiveWindow(); }));
  a11ytest::TTextWatcher watch(chan);
  ASSERT_FALSE(watch.Next().isEmpty()) << "the watcher found no text named " << chan;
  WaitUntil([] { return false; }, 1000);
  a11ytest::TKeyboard keys;
  ASSERT_TRUE(keys.Ready());
  auto read = [&](const std::string& key) {
    keys.Press(key);
    return watch.NextOf("object:text-caret-moved")["line"].toString().toStdString();
  };

  EXPECT_EQ(read("Up"), "after\n");
  std::vector<std::string> up;
  for (int i = 0; i < 4; ++i) up.push_back(read("Up"));
  EXPECT_EQ(read("Up"), "before\n");
  std::string heard;
  for (auto it = up.rbegin(); it != up.rend(); ++it) {
    EXPECT_FALSE(it->empty());
    heard += *it;
  }
  EXPECT_EQ(heard, longLine + "\n") << "each row once, going up";
  heard.clear();
  for (int i = 0; i < 4; ++i) heard += read("Down");
  EXPECT_EQ(heard, longLine + "\n") << "each row once, going down";
  EXPECT_EQ(read("Down"), "after\n");
}

// Every question that takes offsets is answered at once, however far outside the text they
// are: they are taken within the text. The extents of a range (which Qt's bridge would measure
// offset by offset, for minutes) come from what the view shows, the same as for the offsets
// that are in the text and as the characters' own extents give them.
TEST_F(ChatViewCaretTest, FarOutOffsetsAreAnsweredAtOnce) {
  ClientSession S;
  main_unit::Tfrm_main* f = S.Start();
  ASSERT_NE(f, nullptr);
  const std::string chan = "#" + Unique("far");
  TMemo* memo = S.OpenChannelInFront(chan);
  ASSERT_NE(memo, nullptr);
  for (int i = 0; i < 300; ++i) memo->Lines.Add("[14:07] <peer> line " + std::to_string(i) + " of the text");
  ASSERT_TRUE(WaitUntil([&] { return !memo->CharacterRect(memo->Lines.Count() - 1, 0).isEmpty(); }));
  a11ytest::TTextAsker ask(chan);
  ASSERT_TRUE(ask.Ready());
  auto answer = [&ask](const std::string& call) {
    const QJsonObject o = ask.Ask(call);
    EXPECT_FALSE(o.isEmpty()) << call << ": no answer";
    EXPECT_LT(o["ms"].toDouble(), 50.0) << call << " took " << o["ms"].toDouble() << " ms";
    EXPECT_FALSE(o.contains("error")) << call << ": " << o["error"].toString().toStdString();
    return o["result"];
  };
  auto rect = [](const QJsonValue& v) {
    const QJsonArray a = v.toArray();
    return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
  };

  // A million offsets before the text: would take seconds offset by offset. Asked first, so
  // that a program that measures each offset is not asked the far larger range below.
  const QJsonObject first = ask.Ask("range_extents -1000000 0 0");
  ASSERT_LT(first["ms"].toDouble(), 50.0) << "-1000000..0 took " << first["ms"].toDouble() << " ms";

  const int count = answer("count").toInt();
  ASSERT_GT(count, 0);
  const QRect whole = rect(answer("range_extents 0 " + std::to_string(count) + " 0"));
  EXPECT_FALSE(whole.isEmpty()) << "the text in sight has a place on the screen";
  EXPECT_EQ(rect(answer("range_extents -2147483648 2147483647 0")), whole);
  EXPECT_EQ(rect(answer("range_extents 0 -1 0")), whole);
  EXPECT_EQ(rect(answer("range_extents -2147483648 2147483647 1")),
            rect(answer("range_extents 0 " + std::to_string(count) + " 1")))
      << "window coordinates";
  EXPECT_TRUE(rect(answer("range_extents 2147483647 -2147483648 0")).isEmpty());

  // The last line, as the extents of its characters give it, in screen and window coordinates.
  const std::string start = std::to_string(count - 1 - memo->ShownLength(memo->Lines.Count() - 1));
  for (const char* coord : {" 0", " 1"}) {
    QRect chars;
    for (int o = std::stoi(start); o <= count - 1; ++o)
      chars |= rect(answer("character_extents " + std::to_string(o) + coord));
    EXPECT_FALSE(chars.isEmpty());
    EXPECT_EQ(rect(answer("range_extents " + start + " " + std::to_string(count - 1) + coord)), chars) << coord;
  }

  // Other text fields too: the input line.
  f->ed_Sendmsg->SetText("words in the input line");
  a11ytest::TTextAsker line("Message");
  ASSERT_TRUE(line.Ready());
  const QJsonObject all = line.Ask("range_extents 0 23 0"), far = line.Ask("range_extents -2147483648 2147483647 0");
  EXPECT_LT(far["ms"].toDouble(), 50.0) << "the input line took " << far["ms"].toDouble() << " ms";
  EXPECT_EQ(rect(far["result"]), rect(all["result"]));
  EXPECT_FALSE(rect(all["result"]).isEmpty());

  for (const char* call :
       {"character_extents 2147483647 0", "character_extents -2147483648 1", "text -2147483648 2147483647",
        "line_at 2147483647", "line_at -2147483648", "line_before 2147483647", "line_after -2147483648",
        "attribute_run 2147483647", "attribute_run -2147483648", "set_selection -2147483648 2147483647",
        "set_caret 2147483647", "set_caret -2147483648"})
    answer(call);
}

}  // namespace
