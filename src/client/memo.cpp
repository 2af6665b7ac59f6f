/*
 * Keeps a chat view's lines twice: as byte strings in TMemoLines::FLines and as blocks of the
 * QPlainTextEdit document. Every TMemoLines edit changes FLines first and then calls the owner's
 * matching Widget method, so that block N stays line N. FFollowEnd records whether the view should
 * stay at its end: Add and ScrollToEnd set it, AddKeepScroll clears it when the reader has
 * scrolled back, and the scroll bar handler recomputes it when the reader scrolls. Show and resize
 * events bring a following view back to its end, and BeginUpdate/EndUpdate hold back that scroll
 * during batched changes.
 */
#include "client/memo.h"

#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include "client/controls.h"
#include "client/guitext.h"
#include "platform/guard.h"

namespace {

// Splits on CR, LF or CR LF, taking each pair as one break; the piece after the last break is
// always kept, so "a\n" gives "a" and "", and "" gives one empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> r;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      r.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  r.push_back(cur);
  return r;
}

}  // namespace

int TMemoLines::Add(const std::string& line) {
  for (const auto& l : SplitLines(line)) {
    FLines.push_back(l);
    FOwner.WidgetAppend(l);
  }
  // Every Add puts the view back into following the end, even when the reader had scrolled back;
  // inside BeginUpdate the scroll waits for the last EndUpdate.
  FOwner.FFollowEnd = true;
  if (FUpdate == 0) FOwner.ScrollToEnd();
  return Count() - 1;
}

void TMemoLines::Insert(int index, const std::string& line) {
  // index == Count() is allowed and appends; the pieces of a multi-line text take consecutive
  // places, so "x\ny" inserted at 2 lands at 2 and 3.
  if (index < 0 || index > Count()) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  for (const auto& l : SplitLines(line)) {
    if (index == Count()) {
      FLines.push_back(l);
      FOwner.WidgetAppend(l);
    } else {
      FLines.insert(FLines.begin() + index, l);
      FOwner.WidgetInsert(index, l);
    }
    ++index;
  }
}

void TMemoLines::Delete(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  // FLines shrinks before the widget does, because WidgetDelete reads its new size to tell that
  // the last line went.
  FLines.erase(FLines.begin() + index);
  FOwner.WidgetDelete(index);
}

void TMemoLines::Clear() {
  FLines.clear();
  FOwner.WidgetClear();
}

int TMemoLines::IndexOf(const std::string& line) const {
  for (std::size_t i = 0; i < FLines.size(); ++i)
    if (FLines[i] == line) return static_cast<int>(i);
  return -1;
}

std::string TMemoLines::Text() const {
  std::string r;
  for (const auto& l : FLines) {
    r += l;
    r += '\n';
  }
  return r;
}

void TMemoLines::SetText(const std::string& text) {
  BeginUpdate();
  Clear();
  if (!text.empty()) {
    auto lines = SplitLines(text);
    // A trailing break yields no extra empty line, so SetText(Text()) gives back the same lines:
    // "a\nb\n" becomes "a" and "b".
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (const auto& l : lines) {
      FLines.push_back(l);
      FOwner.WidgetAppend(l);
    }
  }
  EndUpdate();
}

bool TMemoLines::LoadFromFile(const std::string& path) {
  QFile f(QString::fromLocal8Bit(path.c_str()));
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray data = f.readAll();
  SetText(std::string(data.constData(), static_cast<std::size_t>(data.size())));
  return true;
}

void TMemoLines::BeginUpdate() {
  // Calls nest by count; only the outermost pair switches painting off and on, and an EndUpdate
  // without a BeginUpdate does nothing.
  if (FUpdate++ == 0) FOwner.setUpdatesEnabled(false);
}

void TMemoLines::EndUpdate() {
  if (FUpdate == 0) return;
  if (--FUpdate == 0) {
    FOwner.setUpdatesEnabled(true);
    if (FOwner.FFollowEnd) FOwner.ScrollToEnd();
  }
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setUndoRedoEnabled(false);
  // Scrolls made by code (FScrolling set) and changes while hidden leave FFollowEnd as it was;
  // only a scroll in a visible view recomputes it.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int) {
    if (!FScrolling && isVisible()) FFollowEnd = AtEnd();
  });
}

void TMemo::SetChatColours() {
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::black);
  p.setColor(QPalette::Text, Qt::white);
  setPalette(p);
}

bool TMemo::AtEnd() const {
  const QScrollBar* b = verticalScrollBar();
  return b->value() >= b->maximum();
}

void TMemo::ScrollToEnd() {
  FScrolling = true;
  QScrollBar* b = verticalScrollBar();
  b->setValue(b->maximum());
  FScrolling = false;
  FFollowEnd = true;
}

void TMemo::AddKeepScroll(const std::string& line) {
  // The view of a visible memo decides; a hidden one keeps what its reader last did.
  const bool atEnd = isVisible() ? AtEnd() : FFollowEnd;
  if (atEnd) {
    Lines.Add(line);
    return;
  }
  QScrollBar* b = verticalScrollBar();
  const int keep = b->value();
  FScrolling = true;
  // Bypasses Lines.Add so FFollowEnd is not set; the old scroll value is put back while FScrolling
  // is set, so the handler does not recompute it.
  for (const auto& l : SplitLines(line)) {
    Lines.FLines.push_back(l);
    WidgetAppend(l);
  }
  b->setValue(keep);
  FScrolling = false;
  FFollowEnd = false;
}

std::string TMemo::SelText() const {
  QString s = textCursor().selectedText();
  // Qt reports block breaks in a selection as U+2029; they become CR LF.
  s.replace(QChar(0x2029), QLatin1String("\r\n"));
  return guitext::FromQ(s);
}

void TMemo::SetSelLength0() {
  QTextCursor c = textCursor();
  c.clearSelection();
  setTextCursor(c);
}

void TMemo::WidgetAppend(const std::string& line) {
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  // The line is already in FLines, so a size of 1 means the first line, which fills the document's
  // initial empty block instead of adding a second one.
  if (Lines.FLines.size() > 1) c.insertBlock();
  c.insertText(guitext::ToQ(line));
}

void TMemo::WidgetInsert(int index, const std::string& line) {
  // Text plus a break at the start of block index pushes the old block down one, so the new text
  // becomes block index.
  QTextCursor c(document()->findBlockByNumber(index));
  c.movePosition(QTextCursor::StartOfBlock);
  c.insertText(guitext::ToQ(line));
  c.insertBlock();
}

void TMemo::WidgetDelete(int index) {
  // FLines is already empty here, so the whole document is cleared.
  if (Lines.FLines.empty()) {
    document()->clear();
    return;
  }
  QTextBlock blk = document()->findBlockByNumber(index);
  QTextCursor c(blk);
  // A block with a successor goes together with the break after it; the last block goes together
  // with the break before it, from the end of the previous block, so no empty block is left
  // behind.
  if (blk.next().isValid()) {
    c.setPosition(blk.position());
    c.setPosition(blk.next().position(), QTextCursor::KeepAnchor);
  } else {
    c.setPosition(blk.previous().position() + blk.previous().length() - 1);
    c.setPosition(blk.position() + blk.length() - 1, QTextCursor::KeepAnchor);
  }
  c.removeSelectedText();
}

void TMemo::WidgetClear() { document()->clear(); }

void TMemo::showEvent(QShowEvent* e) {
  QPlainTextEdit::showEvent(e);
  if (FFollowEnd) {
    ScrollToEnd();
    // A second scroll after the queued events run keeps the end in view if the scroll range still
    // changes after the show event.
    QTimer::singleShot(0, this, [this] {
      if (FFollowEnd) ScrollToEnd();
    });
  }
}

void TMemo::resizeEvent(QResizeEvent* e) {
  // Read before the base resize, because resizing moves the scroll bar and its handler may clear
  // FFollowEnd.
  const bool follow = FFollowEnd;
  QPlainTextEdit::resizeEvent(e);
  if (follow) ScrollToEnd();
}

void TMemo::mousePressEvent(QMouseEvent* e) {
  // The press handler runs before the base press, while the release and double-click handlers run
  // after the base ones.
  if (OnMouseDown) {
    const auto p = e->position().toPoint();
    guard::Run([&] { OnMouseDown(e->button(), p.x(), p.y()); });
  }
  QPlainTextEdit::mousePressEvent(e);
}

void TMemo::mouseReleaseEvent(QMouseEvent* e) {
  QPlainTextEdit::mouseReleaseEvent(e);
  if (OnMouseUp) {
    const auto p = e->position().toPoint();
    guard::Run([&] { OnMouseUp(e->button(), p.x(), p.y()); });
  }
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* e) {
  QPlainTextEdit::mouseDoubleClickEvent(e);
  if (OnDblClick) guard::Run(OnDblClick);
}

void TMemo::keyPressEvent(QKeyEvent* e) {
  if (SwallowedByKeyPress(e, OnKeyPress)) return;
  QPlainTextEdit::keyPressEvent(e);
}
