// What assistive technology (a screen reader, over AT-SPI) sees of a TMemo: read-only multi-line
// text named after the tab page that holds it (a terminal when it holds running text, so that
// a screen reader reads out what arrives at its caret), with the text interface answered
// straight from the memo's byte lines, a caret-moved event for each move of the caret, and a
// text-inserted event for the lines that arrived in one event-loop turn.
//
// The text is the lines as the view shows them (formatting codes taken out), each followed by
// "\n" as in a terminal: new lines are inserted where a line starts, and the caret that follows
// them stays after the last line break. Its lines, for reading line by line, are the rows of
// text as the view shows them, so a line wrapped over several rows is read a row at a time as
// the caret keys move through it, each row once.
// Offsets count UTF-16 units, as everywhere in Qt's accessibility. The only thing kept beside
// the lines is where each shown line starts, filled in as lines are first asked for or
// announced; a question reads only the lines it touches.
#pragma once

#include <QAccessibleWidget>
#include <cstdint>
#include <vector>

class TMemo;

// A string as accessible text, answering where characters, words, sentences and lines begin
// and end by Qt's own rules. The memo asks it about the few lines around an offset, so its
// answers match those of Qt's other text widgets without the whole text.
class TStringText : public QAccessibleTextInterface {
 public:
  explicit TStringText(QString text) : FText(std::move(text)) {}
  QString text(int startOffset, int endOffset) const override {
    return FText.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(FText.size()); }
  void selection(int, int* s, int* e) const override { *s = *e = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* s, int* e) const override {
    *s = *e = 0;
    return {};
  }

 private:
  QString FText;
};

class TMemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TMemoAccessible(TMemo* memo);

  // Makes Qt ask this class for every TMemo (once per process; the memo's constructor calls it).
  static void InstallFactory();
  // The memo's lines changed since the last turn: tells assistive technology, when it listens.
  static void Announce(TMemo* memo);
  // The memo's caret moved (and its selection changed, with selectionChanged).
  static void CaretMoved(TMemo* memo, bool selectionChanged);

  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  QString text(QAccessible::Text t) const override;
  void* interface_cast(QAccessible::InterfaceType t) override;

  // QAccessibleTextInterface
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override;
  void addSelection(int startOffset, int endOffset) override;
  void removeSelection(int selectionIndex) override;
  void setSelection(int selectionIndex, int startOffset, int endOffset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int startOffset, int endOffset) const override;
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                           int* endOffset) const override;
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                          int* endOffset) const override;
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                       int* endOffset) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  // Where the characters from startOffset up to and including endOffset (-1: the end) are in
  // sight, on the screen; the offsets are taken within the text. Costs what the view shows,
  // however far apart they are.
  QRect RangeRect(int startOffset, int endOffset) const;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int startIndex, int endIndex) override;
  QString attributes(int offset, int* startOffset, int* endOffset) const override;

 private:
  enum class TWhich { Before, At, After };
  TMemo* Memo() const;
  // Brings the line starts up to date with the memo's lines.
  void Index() const;
  int64_t Count() const;
  // The line holding the character at offset (the "\n" after a line belongs to it; the end of
  // the text, to the last line).
  int LineAt(int64_t offset) const;
  // Offset <-> (line, column of the shown line).
  int OffsetOf(int line, int column) const;
  std::pair<int, int> PositionOf(int offset) const;
  QString Boundary(TWhich which, int offset, QAccessible::TextBoundaryType type, int* startOffset,
                   int* endOffset) const;
  // The row of text that holds offset, [start, end): the last row of a line ends after its line
  // break; at the end of the text, the empty row there.
  std::pair<int, int> RowAt(int offset) const;
  QString RowBoundary(TWhich which, int offset, int* startOffset, int* endOffset) const;

  mutable std::vector<int64_t> FStarts;  // where each shown line starts
  mutable int64_t FEnd = -1;             // where the last of them ends, before its line break
  mutable uint64_t FGeneration = 0;      // of the memo's lines that FStarts describes
  int FAnnounced = 0;                    // lines told to assistive technology
  int64_t FAnnouncedCount = 0;           // and their characters
  uint64_t FAnnouncedGeneration = 0;
};
