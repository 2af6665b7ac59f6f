// What assistive technology reads of the chat view, asked through Qt's accessibility interfaces
// (the same calls the AT-SPI bridge makes for a screen reader).
#include <QAccessible>
#include <QScrollBar>

#include "support/gui/gui_fixture.h"
#include "widgets/listbox.h"
#include "widgets/memo.h"
#include "widgets/memo_accessible.h"
#include "widgets/tabs.h"

namespace {

using namespace guitest;

QAccessibleTextInterface* TextOf(QWidget* w) {
  QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
  return i ? i->textInterface() : nullptr;
}

struct TAnswer {
  QString text;
  int start, end;
  bool operator==(const TAnswer& o) const { return text == o.text && start == o.start && end == o.end; }
};

std::ostream& operator<<(std::ostream& os, const TAnswer& a) {
  return os << '"' << a.text.toStdString() << "\" [" << a.start << ',' << a.end << ')';
}

// One page control with a channel tab holding a memo and a nick list, as the main window has.
struct TChannelPage {
  TPageControl pc;
  TTabSheet* status = new TTabSheet(&pc, "Status");
  // clang-format off
  TTabSheet* sheet = new TTabSheet(&pc, "#qu\xc3\xa9" "bec");
  // clang-format on
  TMemo* memo = new TMemo(sheet);
  TListBox* nicks = new TListBox(sheet);
};

TEST(MemoAccessible, ReadOnlyMultiLineTextNamedAfterItsTab) {
  TChannelPage page;
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(page.memo);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::EditableText);
  EXPECT_TRUE(a->state().readOnly);
  EXPECT_TRUE(a->state().multiLine);
  EXPECT_FALSE(a->state().editable);
  ASSERT_NE(a->textInterface(), nullptr);
  // clang-format off
  EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8("#qu\xc3\xa9" "bec"));
  // The nick list beside it carries the same name; a renamed tab renames both.
  QAccessibleInterface* l = QAccessible::queryAccessibleInterface(page.nicks);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->text(QAccessible::Name), QString::fromUtf8("#qu\xc3\xa9" "bec"));
  // clang-format on
  page.sheet->SetCaption("#Other");
  EXPECT_EQ(a->text(QAccessible::Name), "#Other");
  EXPECT_EQ(l->text(QAccessible::Name), "#Other");
  // A name the program gives stays.
  page.memo->setAccessibleName("Chat text");
  page.sheet->SetCaption("#third");
  EXPECT_EQ(a->text(QAccessible::Name), "Chat text");
  EXPECT_EQ(l->text(QAccessible::Name), "#third");
  // Outside a tab page, the window's title.
  QWidget help;
  help.setWindowTitle("AliasHelp");
  auto* memo = new TMemo(&help);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(memo)->text(QAccessible::Name), "AliasHelp");
}

// Every offset and every kind of boundary, before, at and after, against Qt's answers for the
// whole text (each line followed by a line break): lines with formatting codes (not part of the
// text), UTF-8 and Latin-1 bytes, a tab, a character outside the BMP (two UTF-16 units), empty
// and blank lines and a sentence.
TEST(MemoAccessible, TextInterfaceAnswersAsForTheWholeText) {
  TMemo memo;
  const std::vector<std::string> lines{
      // clang-format off
      "[12:00] <Nick> hello \x02" "there\x02 world",
      "",
      "[12:01] * Joins: caf\xe9 (latin-1)",
      "[12:02]\ta tab and \x7f",
      "   ",
      "",
      "\x03" "04red\x03 caf\xc3\xa9 na\xc3\xafve \xf0\x9f\x98\x80 grin. Second sentence here.",
      // clang-format on
      "last"};
  for (const auto& l : lines) memo.Lines.Add(l);
  QString whole;
  for (int i = 0; i < memo.Lines.Count(); ++i) whole += memo.ShownLine(i) + QStringLiteral("\n");
  ASSERT_TRUE(whole.startsWith("[12:00] <Nick> hello there world\n\n[12:01] * Joins: caf\xc3\xa9"));
  // Qt's own answers for the whole text: the memo must answer every question the same way
  // while reading only the lines it needs.
  TStringText plain(whole);
  QAccessibleTextInterface* t = TextOf(&memo);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->characterCount(), whole.size());
  EXPECT_EQ(t->text(0, t->characterCount()), whole);
  EXPECT_EQ(t->text(20, 60), whole.mid(20, 40));
  EXPECT_EQ(t->text(0, -1), whole);

  using B = QAccessible::TextBoundaryType;
  for (B type : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
                 QAccessible::LineBoundary, QAccessible::ParagraphBoundary, QAccessible::NoBoundary}) {
    for (int off = -2; off <= whole.size() + 1; ++off) {
      TAnswer want{}, got{};
      // Qt's rules for the word or sentence at an offset never return on this text (it starts
      // with "["): those answers are checked below.
      if (type != QAccessible::WordBoundary && type != QAccessible::SentenceBoundary) {
        want.text = plain.textAtOffset(off, type, &want.start, &want.end);
        got.text = t->textAtOffset(off, type, &got.start, &got.end);
        EXPECT_EQ(got, want) << "at " << off << " boundary " << type;
      }
      want.text = plain.textBeforeOffset(off, type, &want.start, &want.end);
      got.text = t->textBeforeOffset(off, type, &got.start, &got.end);
      EXPECT_EQ(got, want) << "before " << off << " boundary " << type;
      want.text = plain.textAfterOffset(off, type, &want.start, &want.end);
      got.text = t->textAfterOffset(off, type, &got.start, &got.end);
      EXPECT_EQ(got, want) << "after " << off << " boundary " << type;
    }
  }
  // The words and sentences at each offset hold it and tile the text: each ends where the next
  // begins. At the end of the text (where the caret stays) there is none.
  for (B type : {QAccessible::WordBoundary, QAccessible::SentenceBoundary}) {
    TAnswer prev{QString(), 0, 0};
    for (int off = 0; off < whole.size(); ++off) {
      TAnswer got{};
      got.text = t->textAtOffset(off, type, &got.start, &got.end);
      ASSERT_TRUE(got.start <= off && off < got.end) << got << " at " << off << " boundary " << type;
      EXPECT_EQ(got.text, whole.mid(got.start, got.end - got.start));
      if (!(got == prev)) {
        EXPECT_EQ(got.start, prev.end) << got << " at " << off << " boundary " << type;
      }
      prev = got;
    }
    EXPECT_EQ(prev.end, whole.size());
    TAnswer end{};
    end.text = t->textAtOffset(static_cast<int>(whole.size()), type, &end.start, &end.end);
    EXPECT_EQ(end, (TAnswer{QString(), static_cast<int>(whole.size()), static_cast<int>(whole.size())}));
  }
  const std::vector<std::tuple<QString, B, QString>> items{
      {"hello", QAccessible::WordBoundary, "hello"},
      {"[12:00]", QAccessible::WordBoundary, "["},
      {"01]", QAccessible::WordBoundary, "01"},
      {QString::fromUtf8("f\xc3\xa9 (latin"), QAccessible::WordBoundary, QString::fromUtf8("caf\xc3\xa9")},
      {QString::fromUtf8("\xc3\xafve"), QAccessible::WordBoundary, QString::fromUtf8("na\xc3\xafve")},
      {"ntence", QAccessible::SentenceBoundary, "Second sentence here.\n"},
  };
  for (const auto& [where, type, want] : items) {
    int s = 0, e = 0;
    EXPECT_EQ(t->textAtOffset(static_cast<int>(whole.indexOf(where)), type, &s, &e), want) << where.toStdString();
  }
  // What a reader's line-by-line reading gets.
  int s = 0, e = 0;
  EXPECT_EQ(t->textAtOffset(whole.indexOf("Joins"), QAccessible::LineBoundary, &s, &e),
            QString::fromUtf8("[12:01] * Joins: caf\xc3\xa9 (latin-1)\n"));
  EXPECT_EQ(t->textAtOffset(whole.indexOf("last"), QAccessible::LineBoundary, &s, &e), "last\n");
}

// Lines that arrive after the text was first read are counted in; a change in the middle (a
// log put above, a clear) makes the memo read its lines anew.
TEST(MemoAccessible, TextFollowsTheLines) {
  TMemo memo;
  QAccessibleTextInterface* t = TextOf(&memo);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->characterCount(), 0);
  int s = 0, e = 0;
  EXPECT_EQ(t->textAtOffset(0, QAccessible::LineBoundary, &s, &e), "");
  memo.Lines.Add("one");
  EXPECT_EQ(t->text(0, -1), "one\n");
  memo.AddKeepScroll("two");
  memo.Lines.Add("three\r\nfour");
  EXPECT_EQ(t->text(0, -1), "one\ntwo\nthree\nfour\n");
  memo.Lines.Insert(0, "zero");
  EXPECT_EQ(t->textAtOffset(0, QAccessible::LineBoundary, &s, &e), "zero\n");
  memo.Lines.Delete(2);
  EXPECT_EQ(t->text(0, -1), "zero\none\nthree\nfour\n");
  memo.Lines.SetText("log 1\nlog 2\n");
  EXPECT_EQ(t->text(0, -1), "log 1\nlog 2\n");
  memo.Lines.Clear();
  EXPECT_EQ(t->characterCount(), 0);
}

// The selection and the caret in offsets of the text; a selection made through the interface
// is the memo's own (what Ctrl+C copies).
TEST(MemoAccessible, SelectionAndCaret) {
  TMemo memo;
  memo.Lines.Add("first line");
  memo.Lines.Add("second line");
  QAccessibleTextInterface* t = TextOf(&memo);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->selectionCount(), 0);
  EXPECT_EQ(t->cursorPosition(), t->characterCount()) << "the caret stays after the last line";
  memo.SetSelection(1, 7, 0, 6);
  ASSERT_EQ(t->selectionCount(), 1);
  int s = -1, e = -1;
  t->selection(0, &s, &e);
  EXPECT_EQ(s, 6);
  EXPECT_EQ(e, 18);
  EXPECT_EQ(t->text(s, e), "line\nsecond ");
  EXPECT_EQ(t->cursorPosition(), 6);
  t->setSelection(0, 13, 22);
  EXPECT_EQ(memo.SelText(), "cond line");
  t->removeSelection(0);
  EXPECT_EQ(t->selectionCount(), 0);
  t->addSelection(0, 5);
  EXPECT_EQ(memo.SelText(), "first");
  t->setCursorPosition(14);
  EXPECT_EQ(t->cursorPosition(), 14);
  EXPECT_EQ(t->selectionCount(), 0);
}

// The keys move the caret through the text by character, word, line, page and the whole text,
// Shift selecting on the way; the view scrolls to keep the caret in sight. Down past the last
// line (or Ctrl+End) puts the caret after the last line break, where it follows what comes.
TEST(MemoAccessible, KeysMoveTheCaret) {
  TMemo memo;
  memo.resize(300, 120);
  memo.show();
  memo.Lines.Add("first line");         // 0..10, its line break at 10
  memo.Lines.Add("second words here");  // 11..28
  memo.Lines.Add("third");              // 29..34; the text ends at 35
  Pump();
  QAccessibleTextInterface* t = TextOf(&memo);
  ASSERT_NE(t, nullptr);
  const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
  struct TStep {
    int key;
    Qt::KeyboardModifiers mods;
    int caret;
    std::string selected;
  };
  const std::vector<TStep> steps{
      {Qt::Key_Up, none, 29, ""},
      {Qt::Key_Up, none, 11, ""},
      {Qt::Key_End, none, 28, ""},
      {Qt::Key_Right, none, 29, ""},
      {Qt::Key_Left, none, 28, ""},
      {Qt::Key_Left, ctrl, 24, ""},
      {Qt::Key_Left, ctrl, 18, ""},
      {Qt::Key_Right, ctrl, 24, ""},
      {Qt::Key_Home, none, 11, ""},
      {Qt::Key_Right, shift, 12, "s"},
      {Qt::Key_End, shift, 28, "second words here"},
      {Qt::Key_Down, shift, 34, "second words here\r\nthird"},
      {Qt::Key_Up, none, 28, ""},
      {Qt::Key_Home, ctrl, 0, ""},
      {Qt::Key_Down, none, 11, ""},
      {Qt::Key_Down, none, 29, ""},
      {Qt::Key_Down, none, 35, ""},
      {Qt::Key_Down, none, 35, ""},
      {Qt::Key_Left, none, 34, ""},
      {Qt::Key_Right, none, 35, ""},
      {Qt::Key_Home, ctrl, 0, ""},
      {Qt::Key_End, ctrl, 35, ""},
  };
  for (const TStep& s : steps) {
    KeyPress(&memo, s.key, "", s.mods);
    EXPECT_EQ(t->cursorPosition(), s.caret) << "key " << s.key << " mods " << s.mods;
    EXPECT_EQ(memo.SelText(), s.selected) << "key " << s.key << " mods " << s.mods;
  }
  // After the last line break the caret follows the lines that come.
  memo.Lines.Add("fourth");
  EXPECT_EQ(t->cursorPosition(), t->characterCount());

  // Pages: the caret goes a view's rows at a time and stays in sight, at the top of the text too.
  for (int i = 0; i < 200; ++i) memo.Lines.Add("line " + std::to_string(i));
  Pump();
  QScrollBar* bar = memo.verticalScrollBar();
  KeyPress(&memo, Qt::Key_PageUp, "");
  KeyPress(&memo, Qt::Key_PageUp, "");
  Pump();
  const int caret = t->cursorPosition();
  EXPECT_LT(caret, t->characterCount() - 10 * 8);
  EXPECT_FALSE(t->characterRect(caret).isEmpty()) << "the caret is in sight";
  EXPECT_LT(bar->value(), bar->maximum());
  memo.AddKeepScroll("while reading");
  Pump();
  EXPECT_EQ(t->cursorPosition(), caret) << "a reader's caret stays where he reads";
  KeyPress(&memo, Qt::Key_Home, "", ctrl);
  Pump();
  EXPECT_EQ(bar->value(), 0);
  KeyPress(&memo, Qt::Key_PageDown, "");
  Pump();
  EXPECT_GT(t->cursorPosition(), 0);
  EXPECT_FALSE(t->characterRect(t->cursorPosition()).isEmpty());
  KeyPress(&memo, Qt::Key_End, "", ctrl);
  Pump();
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(memo.AtEnd());

  // Up and Down go by the rows of a wrapped line, laid out by Qt or, for a very long line, by
  // the view itself; Home and End keep to the row.
  memo.Lines.Clear();
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
  memo.Lines.Add("short");
  memo.Lines.Add(words);
  memo.Lines.Add(std::string(5000, 'x'));
  Pump();
  const int wordsAt = 6, longAt = wordsAt + static_cast<int>(words.size()) + 1;
  KeyPress(&memo, Qt::Key_Home, "", ctrl);
  for (const int lineAt : {wordsAt, longAt}) {
    for (int k = 0; k < 50 && t->cursorPosition() < lineAt; ++k) KeyPress(&memo, Qt::Key_Down, "");
    EXPECT_EQ(t->cursorPosition(), lineAt);
    KeyPress(&memo, Qt::Key_Down, "");
    const int secondRow = t->cursorPosition();
    EXPECT_GT(secondRow, lineAt + 10) << "the next row of the same line";
    KeyPress(&memo, Qt::Key_End, "");
    EXPECT_GT(t->cursorPosition(), secondRow);
    KeyPress(&memo, Qt::Key_Home, "");
    EXPECT_EQ(t->cursorPosition(), secondRow);
    KeyPress(&memo, Qt::Key_Up, "");
    EXPECT_EQ(t->cursorPosition(), lineAt);
    KeyPress(&memo, Qt::Key_Down, "");
  }
  KeyPress(&memo, Qt::Key_End, "", ctrl);
  KeyPress(&memo, Qt::Key_Up, "");
  EXPECT_GT(t->cursorPosition(), longAt + 4000) << "into the last row of the last line";
}

// Reading line by line gives the rows of the view, as the caret keys go by them: going down
// through a text with a line wrapped by Qt and one wrapped by the view itself, each Down
// comes to the next row, the line read there starts at the caret and ends where the next one
// starts, the line before it is the row just read, and the rows read give the text once.
TEST(MemoAccessible, LinesReadAreTheRowsTheCaretGoesBy) {
  TMemo memo;
  memo.resize(300, 120);
  memo.show();
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
  for (const std::string& l : {std::string("short"), words, std::string(5000, 'x') + "yz", std::string("last")})
    memo.Lines.Add(l);
  Pump();
  QAccessibleTextInterface* t = TextOf(&memo);
  ASSERT_NE(t, nullptr);
  const QString whole = t->text(0, -1);
  KeyPress(&memo, Qt::Key_Home, "", Qt::ControlModifier);
  QString heard;
  TAnswer before{QString(), -1, -1};
  int rows = 0;
  while (t->cursorPosition() < whole.size() && rows < 400) {
    TAnswer row{}, back{};
    row.text = t->textAtOffset(t->cursorPosition(), QAccessible::LineBoundary, &row.start, &row.end);
    ASSERT_EQ(row.start, t->cursorPosition()) << "the caret comes to the start of each row";
    EXPECT_EQ(row.start, heard.size()) << "each row starts where the one before it ends";
    EXPECT_EQ(row.text, whole.mid(row.start, row.end - row.start));
    back.text = t->textBeforeOffset(t->cursorPosition(), QAccessible::LineBoundary, &back.start, &back.end);
    EXPECT_EQ(back, before) << "the line before is the row read before";
    TAnswer next{};
    next.text = t->textAfterOffset(row.start, QAccessible::LineBoundary, &next.start, &next.end);
    EXPECT_EQ(next.start, row.end);
    heard += row.text;
    before = row;
    ++rows;
    KeyPress(&memo, Qt::Key_Down, "");
  }
  EXPECT_EQ(heard, whole) << "every line heard once";
  EXPECT_GT(rows, 20) << "the long lines take rows";
}

// Characters on screen: the box of a character in sight holds the point that finds it again.
TEST(MemoAccessible, CharacterBoxesAndPoints) {
  TMemo memo;
  memo.resize(300, 200);
  memo.show();
  for (int i = 0; i < 100; ++i) memo.Lines.Add("line " + std::to_string(i));
  Pump();
  QAccessibleTextInterface* t = TextOf(&memo);
  ASSERT_NE(t, nullptr);
  const int off = static_cast<int>(t->text(0, -1).indexOf("line 99")) + 5;
  const QRect box = t->characterRect(off);
  ASSERT_FALSE(box.isEmpty());
  EXPECT_EQ(t->offsetAtPoint(box.center() - QPoint(box.width() / 4, 0)), off);
  EXPECT_TRUE(t->characterRect(0).isEmpty()) << "line 0 is out of sight";
  t->scrollToSubstring(0, 4);
  Pump();
  EXPECT_FALSE(t->characterRect(0).isEmpty());
  // A long line without blanks is wrapped by character: its later rows find their characters too.
  memo.Lines.Add(std::string(5000, 'x') + "yz");
  Pump();
  const int y = static_cast<int>(t->text(0, -1).indexOf("yz"));
  const QRect last = t->characterRect(y);
  ASSERT_FALSE(last.isEmpty());
  EXPECT_GT(last.top(), t->characterRect(y - 4990).top()) << "on a later row";
  EXPECT_EQ(t->offsetAtPoint(last.center() - QPoint(last.width() / 4, 0)), y);
}

}  // namespace
