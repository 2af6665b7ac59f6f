#include "widgets/memo_accessible.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>

#include "widgets/announcer.h"
#include "widgets/atspi_front.h"
#include "widgets/memo.h"
#include "widgets/memo_layout.h"

namespace {

// Lines looked at on each side when a word is asked for and the neighbouring lines hold only
// blanks.
constexpr int kWordReach = 32;
// The most characters one turn's new lines are told with, their last line break not counted:
// as many as a notification tells, so a burst sounds the same whether the chat view has the
// keyboard or not. A burst of more (a flood, a pasted log) is told by its last lines: no one
// can hear thousands of characters read out, and telling them costs the program and the bus in
// proportion. The lines before them are in the text all the same, for reading by line.
constexpr int64_t kToldAtMost = TAnnouncer::kToldAtMost;

bool HasWord(const QString& s) {
  return std::any_of(s.begin(), s.end(), [](QChar c) { return !c.isSpace(); });
}

// The word or sentence around offset, or the run between two of them: from the last point at
// or before offset where one starts or ends to the next such point.
QString ItemAt(const QString& text, int offset, QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) {
  const auto kind = type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Sentence;
  const auto edge = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
  const int size = static_cast<int>(text.size());
  QTextBoundaryFinder f(kind, text);
  f.setPosition(offset);
  while (f.position() > 0 && !(f.boundaryReasons() & edge))
    if (f.toPreviousBoundary() < 0) f.setPosition(0);
  const int start = std::max<int>(0, static_cast<int>(f.position()));
  int end = size;
  f.setPosition(start);
  for (qsizetype p; (p = f.toNextBoundary()) > 0 && p < size;)
    if (f.boundaryReasons() & edge) {
      end = static_cast<int>(p);
      break;
    }
  *startOffset = start;
  *endOffset = end;
  return text.mid(start, end - start);
}

int ClampInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

QAccessibleInterface* Factory(const QString& className, QObject* object) {
  if (className == QLatin1String("TMemo") && object && object->isWidgetType())
    return new TMemoAccessible(static_cast<TMemo*>(object));
  return nullptr;
}

}  // namespace

TMemoAccessible::TMemoAccessible(TMemo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {
  // Nothing that was there before anyone asked is news.
  FAnnounced = memo->Lines.Count();
  FAnnouncedGeneration = memo->FGeneration;
  Index();
  FAnnouncedCount = Count();
}

void TMemoAccessible::InstallFactory() {
  static const bool installed = (QAccessible::installFactory(Factory), atspifront::Install(), true);
  (void)installed;
}

TMemo* TMemoAccessible::Memo() const { return static_cast<TMemo*>(widget()); }

QAccessible::Role TMemoAccessible::role() const {
  return Memo()->LiveText() ? QAccessible::Terminal : QAccessible::EditableText;
}

QAccessible::State TMemoAccessible::state() const {
  QAccessible::State s = QAccessibleWidget::state();
  s.readOnly = true;
  s.editable = false;
  s.multiLine = true;
  s.selectableText = true;
  return s;
}

QString TMemoAccessible::text(QAccessible::Text t) const {
  QString r = QAccessibleWidget::text(t);
  // A memo outside a tab page (a help window) is named after its window.
  if (t == QAccessible::Name && r.isEmpty()) r = widget()->window()->windowTitle();
  return r;
}

void* TMemoAccessible::interface_cast(QAccessible::InterfaceType t) {
  if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(t);
}

// ---- the line starts ----

void TMemoAccessible::Index() const {
  const TMemo* m = Memo();
  if (FGeneration != m->FGeneration) {
    FStarts.clear();
    FGeneration = m->FGeneration;
  }
  const auto n = static_cast<std::size_t>(m->Lines.Count());
  if (FStarts.size() > n) FStarts.clear();
  if (FStarts.empty()) FEnd = -1;  // so that the first line starts at 0
  if (FStarts.size() == n) return;
  if (FStarts.empty()) FStarts.reserve(n);  // later lines grow it as push_back does: amortised
  for (std::size_t i = FStarts.size(); i < n; ++i) {
    FStarts.push_back(FEnd + 1);
    FEnd = FStarts.back() + m->ShownLength(static_cast<int>(i));
  }
}

int64_t TMemoAccessible::Count() const {
  Index();
  return FStarts.empty() ? 0 : FEnd + 1;
}

int TMemoAccessible::characterCount() const { return ClampInt(Count()); }

int TMemoAccessible::LineAt(int64_t offset) const {
  Index();
  const auto it = std::upper_bound(FStarts.begin(), FStarts.end(), offset);
  return std::max(0, static_cast<int>(it - FStarts.begin()) - 1);
}

int TMemoAccessible::OffsetOf(int line, int column) const {
  Index();
  if (line < 0 || FStarts.empty()) return 0;
  line = std::min(line, static_cast<int>(FStarts.size()) - 1);
  return ClampInt(FStarts[static_cast<std::size_t>(line)] + column);
}

std::pair<int, int> TMemoAccessible::PositionOf(int offset) const {
  const int line = LineAt(offset);
  if (FStarts.empty()) return {0, 0};
  return {line, ClampInt(offset - FStarts[static_cast<std::size_t>(line)])};
}

// ---- text ----

QString TMemoAccessible::text(int startOffset, int endOffset) const {
  const int64_t count = Count();
  if (endOffset < 0 || endOffset > count) endOffset = ClampInt(count);
  startOffset = std::clamp(startOffset, 0, endOffset);
  if (startOffset >= endOffset) return {};
  const TMemo* m = Memo();
  const int first = LineAt(startOffset), last = LineAt(endOffset - 1);
  QString r;
  r.reserve(endOffset - startOffset);
  for (int i = first; i <= last; ++i) r += m->ShownLine(i) + QLatin1Char('\n');
  const int64_t from = startOffset - FStarts[static_cast<std::size_t>(first)];
  return r.mid(from, endOffset - startOffset);
}

QString TMemoAccessible::Boundary(TWhich which, int offset, QAccessible::TextBoundaryType type, int* startOffset,
                                  int* endOffset) const {
  *startOffset = *endOffset = -1;
  const int count = characterCount();
  if (offset == -1) offset = count;
  if (count == 0 || offset < 0 || offset > count) return {};
  if (type == QAccessible::NoBoundary) {
    if (which != TWhich::At) return {};
    *startOffset = 0;
    *endOffset = count;
    return text(0, count);
  }
  if (type == QAccessible::LineBoundary) return RowBoundary(which, offset, startOffset, endOffset);
  const bool items = type == QAccessible::WordBoundary || type == QAccessible::SentenceBoundary;
  if (which == TWhich::At && items && offset == count) {
    // Nothing starts at the end of the text (where the caret stays).
    *startOffset = *endOffset = count;
    return {};
  }
  const TMemo* m = Memo();
  const int n = m->Lines.Count();
  const int line = LineAt(std::min(offset, count - 1));
  int from = std::max(0, line - 1), to = std::min(n - 1, line + 1);
  QString before, after;
  if (type == QAccessible::WordBoundary) {
    // Reach back and forward over lines of blanks to the next word on each side.
    for (int k = 0; k < kWordReach && from > 0 && !HasWord(before += m->ShownLine(from)); ++k) --from;
    for (int k = 0; k < kWordReach && to < n - 1 && !HasWord(after += m->ShownLine(to)); ++k) ++to;
  }
  QString window;
  for (int i = from; i <= to; ++i) window += m->ShownLine(i) + QLatin1Char('\n');
  const int base = ClampInt(FStarts[static_cast<std::size_t>(from)]);
  TStringText w(window);
  QString r;
  switch (which) {
    case TWhich::Before: r = w.textBeforeOffset(offset - base, type, startOffset, endOffset); break;
    case TWhich::At:
      // Qt's own rules for a word or sentence at an offset never return when the text does not
      // start with one ("[12:00] ..."): the memo finds it itself.
      r = items ? ItemAt(window, offset - base, type, startOffset, endOffset)
                : w.textAtOffset(offset - base, type, startOffset, endOffset);
      break;
    case TWhich::After: r = w.textAfterOffset(offset - base, type, startOffset, endOffset); break;
  }
  if (*startOffset >= 0) *startOffset += base;
  if (*endOffset >= 0) *endOffset += base;
  return r;
}

std::pair<int, int> TMemoAccessible::RowAt(int offset) const {
  const int count = characterCount();
  if (offset >= count) return {count, count};
  const int line = LineAt(offset);
  const int start = ClampInt(FStarts[static_cast<std::size_t>(line)]);
  const TMemo::TLayout& l = Memo()->LayoutOf(line);
  const int row = l.RowOf(offset - start);
  const int end = row + 1 < l.Rows() ? start + l.RowStart(row + 1) : start + l.Length() + 1;
  return {start + l.RowStart(row), end};
}

// As Qt answers for lines of a text, with the rows of the view in place of the lines: before
// the first row there is none, after the last line break the empty row at the end.
QString TMemoAccessible::RowBoundary(TWhich which, int offset, int* startOffset, int* endOffset) const {
  const int count = characterCount();
  std::pair<int, int> row = RowAt(offset);
  if (which == TWhich::Before) {
    if (row.first == 0) return {};
    row = RowAt(row.first - 1);
  } else if (which == TWhich::After) {
    if (offset >= count) return {};
    row = RowAt(row.second);
  }
  *startOffset = row.first;
  *endOffset = row.second;
  return text(row.first, row.second);
}

QString TMemoAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                          int* endOffset) const {
  return Boundary(TWhich::Before, offset, boundaryType, startOffset, endOffset);
}

QString TMemoAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                         int* endOffset) const {
  return Boundary(TWhich::After, offset, boundaryType, startOffset, endOffset);
}

QString TMemoAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                      int* endOffset) const {
  return Boundary(TWhich::At, offset, boundaryType, startOffset, endOffset);
}

// ---- selection and caret ----

void TMemoAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
  *startOffset = *endOffset = 0;
  const TMemo* m = Memo();
  if (selectionIndex != 0 || !m->HasSelection()) return;
  const auto [s, e] = m->OrderedSelection();
  *startOffset = OffsetOf(s.line, s.col);
  *endOffset = OffsetOf(e.line, e.col);
}

int TMemoAccessible::selectionCount() const { return Memo()->HasSelection() ? 1 : 0; }

void TMemoAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void TMemoAccessible::removeSelection(int selectionIndex) {
  if (selectionIndex == 0) Memo()->SetSelLength0();
}

void TMemoAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
  if (selectionIndex != 0) return;
  const auto [fl, fc] = PositionOf(startOffset);
  const auto [tl, tc] = PositionOf(endOffset);
  Memo()->SetSelection(fl, fc, tl, tc);
}

// As in a terminal, the caret stays after the last line break, where the lines that come are
// added, until the user puts it somewhere (a click, a key, a selection).
int TMemoAccessible::cursorPosition() const {
  const TMemo* m = Memo();
  if (m->FCursor.line < 0) return characterCount();
  return OffsetOf(m->FCursor.line, m->FCursor.col);
}

void TMemoAccessible::setCursorPosition(int position) {
  if (position < characterCount()) {
    setSelection(0, position, position);
    return;
  }
  // After the last line break: the caret follows the lines that come.
  TMemo* m = Memo();
  m->FAnchor = m->FCursor = TMemo::TPos{};
  m->viewport()->update();
}

// ---- geometry ----

QRect TMemoAccessible::characterRect(int offset) const {
  const int count = characterCount();
  if (count == 0) return {};
  const auto [line, column] = PositionOf(std::clamp(offset, 0, count));
  const TMemo* m = Memo();
  const QRect r = m->CharacterRect(line, column);
  if (r.isNull()) return {};
  return QRect(m->viewport()->mapToGlobal(r.topLeft()), r.size());
}

QRect TMemoAccessible::RangeRect(int startOffset, int endOffset) const {
  const int count = characterCount();
  if (endOffset == -1) endOffset = count;
  startOffset = std::clamp(startOffset, 0, count);
  endOffset = std::clamp(endOffset, 0, count);
  if (endOffset <= startOffset) return {};
  // Only what is in sight has a place on the screen: of the lines in the view, the characters
  // of each row the range takes, from its first to the one after its last.
  const TMemo* m = Memo();
  const int n = m->Lines.Count();
  QRect r;
  std::vector<int> columns;
  auto [i, y] = m->FirstShown();
  for (const int h = m->viewport()->height(); i < n && y < h; ++i) {
    const int64_t start = FStarts[static_cast<std::size_t>(i)];
    if (start > endOffset) break;
    columns.clear();
    {
      // The layout is let go before the view is asked where characters are (which lays out
      // other lines and may drop it).
      const TMemo::TLayout& l = m->LayoutOf(i);
      y += l.Rows() * m->RowHeight();
      if (start + l.Length() < startOffset) continue;
      const int from = static_cast<int>(std::max<int64_t>(startOffset - start, 0));
      const int to = static_cast<int>(std::min<int64_t>(endOffset - start, l.Length()));
      for (int row = l.RowOf(from); row < l.Rows() && l.RowStart(row) <= to; ++row) {
        columns.push_back(std::max(from, l.RowStart(row)));
        columns.push_back(std::min(to, l.RowEnd(row)));
      }
    }
    for (const int c : columns) r |= m->CharacterRect(i, c);
  }
  if (r.isNull()) return {};
  return QRect(m->viewport()->mapToGlobal(r.topLeft()), r.size());
}

int TMemoAccessible::offsetAtPoint(const QPoint& point) const {
  const TMemo* m = Memo();
  const auto [line, column] = m->HitTest(m->viewport()->mapFromGlobal(point));
  return line < 0 ? -1 : OffsetOf(line, column);
}

void TMemoAccessible::scrollToSubstring(int startIndex, int) {
  QScrollBar* bar = Memo()->verticalScrollBar();
  bar->setValue(std::min(LineAt(startIndex), bar->maximum()));
}

// The text carries no attributes: one run over the whole line at offset, its line break
// included.
QString TMemoAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
  const int count = characterCount();
  if (offset < 0 || offset > count || count == 0) {
    *startOffset = *endOffset = std::clamp(offset, 0, count);
    return {};
  }
  const int line = LineAt(offset);
  *startOffset = ClampInt(FStarts[static_cast<std::size_t>(line)]);
  *endOffset =
      line + 1 < static_cast<int>(FStarts.size()) ? ClampInt(FStarts[static_cast<std::size_t>(line) + 1]) : count;
  return {};
}

// ---- events ----

void TMemoAccessible::Announce(TMemo* memo) {
  auto* self = dynamic_cast<TMemoAccessible*>(QAccessible::queryAccessibleInterface(memo));
  if (!self) return;
  const int n = memo->Lines.Count();
  if (self->FAnnouncedGeneration != memo->FGeneration) {
    // The lines changed otherwise than at the end: as Qt's own text widgets do, the old text is
    // told as removed (its length, not its characters), the new one as inserted.
    const int64_t was = self->FAnnouncedCount;
    self->FAnnouncedGeneration = memo->FGeneration;
    self->FAnnounced = n;
    self->FAnnouncedCount = self->Count();
    const QString now = self->text(0, ClampInt(self->FAnnouncedCount));
    const QString removed(ClampInt(was), QLatin1Char(' '));
    if (was > 0 && !now.isEmpty()) {
      QAccessibleTextUpdateEvent e(memo, 0, removed, now);
      QAccessible::updateAccessibility(&e);
    } else if (was > 0) {
      QAccessibleTextRemoveEvent e(memo, 0, removed);
      QAccessible::updateAccessibility(&e);
    } else if (!now.isEmpty()) {
      QAccessibleTextInsertEvent e(memo, 0, now);
      QAccessible::updateAccessibility(&e);
    }
    return;
  }
  if (n <= self->FAnnounced) return;
  // The lines that came since the last turn; of a burst, the last lines that fit into
  // kToldAtMost characters, or the last rows of a last line longer than that (a reader takes
  // an insertion from the start of the row it begins in).
  self->Index();
  const int64_t count = self->Count();
  const auto& starts = self->FStarts;
  const int64_t from = count - 1 - kToldAtMost;
  const auto first = std::lower_bound(starts.begin() + self->FAnnounced, starts.end(), from);
  int at = 0;
  if (first != starts.end()) {
    at = ClampInt(*first);
  } else {
    const int start = ClampInt(starts.back());
    const TMemo::TLayout& l = memo->LayoutOf(n - 1);
    const int column = ClampInt(from - start);
    const int row = l.RowOf(column);
    at = start + (l.RowStart(row) >= column ? l.RowStart(row) : row + 1 < l.Rows() ? l.RowStart(row + 1) : column);
    if (at > start && at < count && self->text(at, at + 1).at(0).isLowSurrogate()) ++at;
  }
  self->FAnnounced = n;
  self->FAnnouncedCount = count;
  const QString told = self->text(at, ClampInt(count));
  QAccessibleTextInsertEvent e(memo, at, told);
  e.setCursorPosition(self->cursorPosition());
  QAccessible::updateAccessibility(&e);
  if (memo->OnLinesTold) memo->OnLinesTold(told);
}

void TMemoAccessible::CaretMoved(TMemo* memo, bool selectionChanged) {
  auto* self = dynamic_cast<TMemoAccessible*>(QAccessible::queryAccessibleInterface(memo));
  if (!self) return;
  const int caret = self->cursorPosition();
  if (selectionChanged) {
    int start = caret, end = caret;
    if (self->selectionCount() > 0) self->selection(0, &start, &end);
    QAccessibleTextSelectionEvent e(memo, start, end);
    e.setCursorPosition(caret);
    QAccessible::updateAccessibility(&e);
  }
  QAccessibleTextCursorEvent e(memo, caret);
  QAccessible::updateAccessibility(&e);
}
