// TMemo: the chat view. Its Lines keep the byte lines that were added, exactly, and the view
// draws straight from them: only the lines in sight are laid out and painted (UTF-8 shown,
// Latin-1 for bytes that are not valid UTF-8), so a scrollback of hundreds of thousands of
// lines costs its bytes and nothing more. Long lines wrap to the view width; the scroll bar
// moves by whole lines (its value is the index of the top line).
//
// Lines.Add keeps the end in view (also for a memo on a hidden tab: it shows its end when the
// tab is shown); AddKeepScroll leaves a reader who scrolled back where he is and behaves like
// Add when the view shows the end. Additions only mark the view stale; it is brought up to date
// once per event-loop turn, so a burst of lines costs one scroll and one repaint.
//
// Text can be selected with the mouse (drag: characters, double click: a word, Ctrl+A: all) and
// copied with Ctrl+C; SelText gives the selection with CR LF between lines.
//
// With the focus the view shows a read-only caret: the arrows, Home/End, PgUp/PgDn and
// Ctrl+Home/End move it by character (Ctrl: word), row of text and page, Shift extends the
// selection, and the view scrolls to keep it in sight. Until it is moved (and again once it is
// moved past the last line: Ctrl+End, or Down or Right at the end) the caret stays after the
// last line and follows the lines that come. A printable key goes to OnTyping: the view itself
// takes no text.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "widgets/formscale.h"

class QTextLayout;
class TLineLayout;
class TMemo;

// The lines are kept packed: their bytes side by side in large blocks, and per line only where
// it starts and how long it is, so a scrollback of 200,000 chat lines costs little more than
// its bytes. Strings gives a copy; View gives the bytes in place (valid until the lines change).
class TMemoLines {
 public:
  explicit TMemoLines(TMemo& owner) : FOwner(owner) {}
  int Count() const { return static_cast<int>(FRefs.size()); }
  std::string Strings(int i) const { return std::string(View(i)); }
  std::string operator[](int i) const { return Strings(i); }
  std::string_view View(int i) const;
  // The last line ("" when empty).
  std::string Last() const { return FRefs.empty() ? std::string() : Strings(Count() - 1); }
  // Text with line breaks (CR, LF, CR LF) becomes several lines. Returns the index of the last one.
  int Add(const std::string& line);
  void Insert(int index, const std::string& line);
  void Delete(int index);
  void Clear();
  int IndexOf(const std::string& line) const;
  // All lines, each followed by "\n".
  std::string Text() const;
  void SetText(const std::string& text);
  // The same, taking over the text's bytes without a copy (for large texts such as a month's log).
  void SetText(std::string&& text);
  // Replaces the lines with those of the file; returns false (lines unchanged) when it cannot be read.
  bool LoadFromFile(const std::string& path);
  // Between BeginUpdate and the matching EndUpdate the view is not scrolled or repainted.
  void BeginUpdate();
  void EndUpdate();

 private:
  friend class TMemo;
  struct TRef {
    uint32_t block;
    uint32_t offset;
    uint32_t length;
  };
  // Copies the bytes into the last block (a new one when they do not fit) and gives their place.
  TRef Store(std::string_view bytes);
  // Appends text as lines (split at line breaks).
  void AppendText(std::string_view text);
  // Makes this the lines of text, the text's bytes becoming the one block (no copy).
  void Adopt(std::string&& text);
  // Copies the live lines into fresh blocks once deleted ones take more room than they do.
  void Compact();
  TMemo& FOwner;
  std::vector<TRef> FRefs;
  std::vector<std::string> FBlocks;  // each filled only up to its capacity, so bytes never move
  std::size_t FLive = 0;             // bytes of the lines
  std::size_t FDead = 0;             // bytes of deleted lines still in the blocks
  int FUpdate = 0;
};

class TMemo : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TMemo(QWidget* parent = nullptr);
  ~TMemo() override;

  TMemoLines Lines{*this};

  void AddKeepScroll(const std::string& line);
  // True while the view shows (or, hidden, will show) the last line.
  bool AtEnd() const;
  void ScrollToEnd();

  // The selected text (UTF-8, lines joined by CR LF); "" without a selection.
  std::string SelText() const;
  void SetSelLength0();
  void SelectAll();
  // Selects from (line, column) to (line, column); columns count the characters of ShownLine.
  void SetSelection(int fromLine, int fromColumn, int toLine, int toColumn);
  // Line i as the view shows it, and its length.
  QString ShownLine(int i) const;
  int ShownLength(int i) const;
  // The line and column under a point of the viewport (line -1 when there are no lines).
  std::pair<int, int> HitTest(QPoint viewportPos) const;
  // Where the character at (line, column) is drawn, in viewport coordinates; empty when the
  // line is out of sight.
  QRect CharacterRect(int line, int column) const;

  void SetBounds(int left, int top, int width, int height) { formscale::SetBounds(this, left, top, width, height); }
  // White text on black, the colours of the chat views.
  void SetChatColours();
  // Running text, such as a chat: assistive technology is told the view is a terminal, so a
  // screen reader reads out the new lines that arrive at the caret.
  void SetLiveText(bool on) { FLiveText = on; }
  bool LiveText() const { return FLiveText; }
  // The view never takes typed text; the flag is kept for callers that set it.
  void setReadOnly(bool ro) { FReadOnly = ro; }
  bool isReadOnly() const { return FReadOnly; }

  std::function<void(Qt::MouseButton Button, int X, int Y)> OnMouseDown;
  std::function<void(Qt::MouseButton Button, int X, int Y)> OnMouseUp;
  std::function<void(int& Key)> OnKeyPress;
  std::function<void()> OnDblClick;
  // A printable key typed while the view has the focus (after OnKeyPress), for whoever takes
  // the text; without a handler the key goes no further.
  std::function<void(QKeyEvent* Key)> OnTyping;
  // The lines added at the end in one event-loop turn, as assistive technology is told them
  // (so only while it listens): as the view shows them, each followed by a line break; of a
  // burst, its last lines.
  std::function<void(const QString& Lines)> OnLinesTold;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  friend class TMemoLines;
  friend class TMemoAccessible;
  struct TPos {
    int line = -1;
    int col = 0;
    bool operator==(const TPos&) const = default;
  };
  enum class TMove {
    CharLeft,
    CharRight,
    WordLeft,
    WordRight,
    RowUp,
    RowDown,
    PageUp,
    PageDown,
    RowStart,
    RowEnd,
    TextStart,
    TextEnd
  };
  using TLayout = TLineLayout;
  // Lines were added at the end / the lines changed in another way.
  void Appended();
  void Changed();
  // Asks for one Flush in the next event-loop turn.
  void Schedule();
  // Brings the scroll range (and, when following, the position) up to date and repaints.
  void Flush();
  void UpdateRange();
  int TextWidth() const;
  int RowHeight() const;
  // The laid-out line i (cached while the width and the line stay the same).
  const TLayout& LayoutOf(int i) const;
  int HeightOf(int i) const;
  // Top line, and the y of its top edge, for the current scroll position.
  std::pair<int, int> FirstShown() const;
  void DropLayouts() const;
  bool HasSelection() const;
  // The selected text as shown, lines joined by CR LF.
  QString SelectedText() const;
  std::pair<TPos, TPos> OrderedSelection() const;
  void CopySelection() const;
  void SelectWordAt(TPos p);
  // After the last character of the last line.
  TPos EndPos() const;
  // Where the caret is drawn (EndPos while it follows the end).
  TPos Caret() const;
  TPos Moved(TPos from, TMove how);
  // The place rows rows of text down (up when negative) from p, nearest to x: at most the
  // first row, and after the last line past the last row.
  TPos RowAway(TPos p, int rows, qreal x);
  void MoveCaret(TMove how, bool extend);
  // Scrolls so that the caret's line is in sight.
  void ShowCaret();
  // Tells assistive technology where the caret went (and of the selection when it changed).
  void TellCaret(bool selectionChanged);

  bool FFollowEnd = true;
  bool FScrolling = false;
  bool FPending = false;
  bool FRangeStale = true;
  bool FReadOnly = false;
  bool FSelecting = false;
  bool FLiveText = false;
  qreal FGoalX = -1;  // where up and down aim, kept from the first of a run of them
  int FMaxTop = 0;
  uint64_t FGeneration = 0;  // counts the changes other than lines added at the end
  TPos FAnchor, FCursor;
  mutable int FLayoutWidth = -1;
  mutable std::unordered_map<int, std::unique_ptr<TLayout>> FLayouts;
};
