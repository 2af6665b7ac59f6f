/*
 * Implements TMemoLines, a line store that packs line bytes into a few large blocks addressed by
 * (block, offset, length) references. It also implements TMemo, a scrolling view that draws those
 * lines with word wrap and the IRC formatting codes applied. Every change to the lines goes
 * through the owner's Appended or Changed, which mark the scroll range stale and post one flush
 * event. The flush recomputes the range, keeps the view at the end while FFollowEnd is set, and
 * repaints. The scroll bar's value is the index of the top line; selection and caret are TPos
 * pairs in shown-text columns.
 */
#include "widgets/memo.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/guard.h"
#include "widgets/controls.h"
#include "widgets/guitext.h"
#include "widgets/keys.h"
#include "widgets/memo_accessible.h"
#include "widgets/memo_layout.h"
#include "widgets/tabs.h"

namespace {

// Room between the view's left edge and the text, and on the right.
constexpr int kMargin = 4;
// Laid-out lines kept for repainting; the view needs only the lines in sight.
constexpr std::size_t kLayoutCache = 160;
// Width of the caret, in pixels.
constexpr qreal kCaretWidth = 2;

const QEvent::Type kFlushEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Calls f(begin, length) for each line of text; CR, LF and CR LF end a line. With
// dropLastEmpty, a final line break does not make an empty last line.
template <typename F>
void ForEachLine(const char* p, std::size_t n, bool dropLastEmpty, F f) {
  // Example: "a\r\nb\n" gives "a", "b" and, without dropLastEmpty, a final empty line; a lone "\r"
  // counts as a break too.
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c != '\r' && c != '\n') continue;
    f(p + start, i - start);
    if (c == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < n || !dropLastEmpty) f(p + start, n - start);
}

bool HasBreak(std::string_view s) {
  return std::memchr(s.data(), '\n', s.size()) != nullptr || std::memchr(s.data(), '\r', s.size()) != nullptr;
}

std::out_of_range BadIndex(int index) {
  return std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

// ---- the lines ----

namespace {
// Blocks start small (most memos hold a few lines) and grow with the text up to this size.
constexpr std::size_t kFirstBlock = 4096;
constexpr std::size_t kLargestBlock = 1u << 20;
}  // namespace

std::string_view TMemoLines::View(int i) const {
  if (i < 0 || i >= Count()) throw BadIndex(i);
  const TRef& r = FRefs[static_cast<std::size_t>(i)];
  return std::string_view(FBlocks[r.block].data() + r.offset, r.length);
}

TMemoLines::TRef TMemoLines::Store(std::string_view bytes) {
  // A new block opens when the last one lacks spare capacity. It is sized at a quarter of the live
  // bytes, clamped to 4 KiB..1 MiB, but never below the line itself, so no line straddles blocks.
  // Example: with 100,000 live bytes, the next block reserves 25,000.
  if (FBlocks.empty() || FBlocks.back().capacity() - FBlocks.back().size() < bytes.size()) {
    std::string block;
    block.reserve(std::max(bytes.size(), std::clamp(FLive / 4, kFirstBlock, kLargestBlock)));
    FBlocks.push_back(std::move(block));
  }
  std::string& b = FBlocks.back();
  const TRef r{static_cast<uint32_t>(FBlocks.size() - 1), static_cast<uint32_t>(b.size()),
               static_cast<uint32_t>(bytes.size())};
  b.append(bytes);  // within the capacity: the block's bytes stay where they are
  FLive += bytes.size();
  return r;
}

void TMemoLines::AppendText(std::string_view text) {
  if (!HasBreak(text)) {
    FRefs.push_back(Store(text));
    return;
  }
  ForEachLine(text.data(), text.size(), false,
              [this](const char* p, std::size_t n) { FRefs.push_back(Store(std::string_view(p, n))); });
}

void TMemoLines::Adopt(std::string&& text) {
  if (text.size() > UINT32_MAX) {  // more than one block can address: copied line by line
    BeginUpdate();
    Clear();
    ForEachLine(text.data(), text.size(), true,
                [this](const char* p, std::size_t n) { FRefs.push_back(Store(std::string_view(p, n))); });
    EndUpdate();
    return;
  }
  // Otherwise the text itself becomes block 0: references point into it, and the line breaks count
  // as dead bytes for Delete's compaction rule.
  std::vector<TRef> refs;
  std::size_t breaks = 0;
  // Counting LF bytes gives the reserve for the references; lines ended by a lone CR only make
  // push_back grow.
  for (const char* q = text.data();
       (q = static_cast<const char*>(std::memchr(q, '\n', text.size() - static_cast<std::size_t>(q - text.data()))));
       ++q)
    ++breaks;
  refs.reserve(breaks + 1);
  std::size_t live = 0;
  const char* base = text.data();
  ForEachLine(base, text.size(), true, [&](const char* p, std::size_t n) {
    refs.push_back(TRef{0, static_cast<uint32_t>(p - base), static_cast<uint32_t>(n)});
    live += n;
  });
  std::vector<std::string> blocks;
  blocks.push_back(std::move(text));
  // The swap happens inside an update so that EndUpdate scrolls or schedules once, after Changed
  // has reset the view.
  BeginUpdate();
  FRefs.swap(refs);
  FBlocks.swap(blocks);
  FLive = live;
  FDead = FBlocks[0].size() - live;
  FOwner.Changed();
  EndUpdate();
}

void TMemoLines::Compact() {
  // Re-stores every live line into fresh blocks, in order, dropping the bytes of deleted lines and
  // line breaks; references change, line indexes do not.
  std::vector<TRef> refs;
  refs.swap(FRefs);
  std::vector<std::string> blocks;
  blocks.swap(FBlocks);
  FLive = FDead = 0;
  FRefs.reserve(refs.size());
  for (const TRef& r : refs) FRefs.push_back(Store(std::string_view(blocks[r.block].data() + r.offset, r.length)));
}

int TMemoLines::Add(const std::string& line) {
  AppendText(line);
  // Add always follows the end, unlike TMemo::AddKeepScroll.
  FOwner.FFollowEnd = true;
  FOwner.Appended();
  return Count() - 1;
}

void TMemoLines::Insert(int index, const std::string& line) {
  if (index < 0 || index > Count()) throw BadIndex(index);
  std::vector<TRef> parts;
  // A text with line breaks becomes several lines, all stored before their references are spliced
  // in at index.
  ForEachLine(line.data(), line.size(), false,
              [&](const char* p, std::size_t n) { parts.push_back(Store(std::string_view(p, n))); });
  const bool atEnd = index == Count();
  FRefs.insert(FRefs.begin() + index, parts.begin(), parts.end());
  if (atEnd) {
    FOwner.Appended();
    return;
  }
  // A reader who scrolled back keeps the same text in view.
  QScrollBar* bar = FOwner.verticalScrollBar();
  if (!FOwner.FFollowEnd && index <= bar->value()) {
    FOwner.FScrolling = true;
    // The maximum is raised first so that setValue is not clamped; FScrolling keeps the scroll
    // bar's handler from changing FFollowEnd. Example: two lines inserted above a top of 50 move
    // it to 52.
    bar->setMaximum(bar->maximum() + static_cast<int>(parts.size()));
    bar->setValue(bar->value() + static_cast<int>(parts.size()));
    FOwner.FScrolling = false;
  }
  FOwner.Changed();
}

void TMemoLines::Delete(int index) {
  if (index < 0 || index >= Count()) throw BadIndex(index);
  const std::size_t n = FRefs[static_cast<std::size_t>(index)].length;
  FRefs.erase(FRefs.begin() + index);
  FLive -= n;
  FDead += n;
  // Compacts once dead bytes exceed both 1 MiB and the live bytes, so each copy of the live bytes
  // follows at least as many deleted ones. Example: with 3 MiB live, compaction waits for more
  // than 3 MiB dead.
  if (FDead > std::max<std::size_t>(kLargestBlock, FLive)) Compact();
  QScrollBar* bar = FOwner.verticalScrollBar();
  // A reader scrolled back loses a line above the top, so the top moves up one to keep the same
  // text in view.
  if (!FOwner.FFollowEnd && index < bar->value()) {
    FOwner.FScrolling = true;
    bar->setValue(bar->value() - 1);
    FOwner.FScrolling = false;
  }
  FOwner.Changed();
}

void TMemoLines::Clear() {
  std::vector<TRef>().swap(FRefs);
  std::vector<std::string>().swap(FBlocks);
  FLive = FDead = 0;
  FOwner.Changed();
}

int TMemoLines::IndexOf(const std::string& line) const {
  for (int i = 0; i < Count(); ++i)
    if (View(i) == line) return i;
  return -1;
}

std::string TMemoLines::Text() const {
  std::string r;
  // Each line, the last included, is followed by LF, so the result has FLive bytes plus one per
  // line.
  r.reserve(FLive + FRefs.size());
  for (int i = 0; i < Count(); ++i) {
    r += View(i);
    r += '\n';
  }
  return r;
}

void TMemoLines::SetText(const std::string& text) { Adopt(std::string(text)); }

void TMemoLines::SetText(std::string&& text) { Adopt(std::move(text)); }

bool TMemoLines::LoadFromFile(const std::string& path) {
  // The path is taken in the local 8-bit encoding; on an open or read failure, the lines are left
  // unchanged and false is returned.
  QFile f(QString::fromLocal8Bit(path.c_str()));
  if (!f.open(QIODevice::ReadOnly)) return false;
  std::string data;
  const qint64 size = f.size();
  if (size > 0) {
    data.resize(static_cast<std::size_t>(size));
    const qint64 got = f.read(data.data(), size);
    if (got < 0) return false;
    data.resize(static_cast<std::size_t>(got));
  }
  // A file that grows while it is read (or reports no size) gives the rest too.
  const QByteArray rest = f.readAll();
  if (f.error() != QFileDevice::NoError) return false;
  data.append(rest.constData(), static_cast<std::size_t>(rest.size()));
  Adopt(std::move(data));
  return true;
}

void TMemoLines::BeginUpdate() { ++FUpdate; }

void TMemoLines::EndUpdate() {
  if (FUpdate == 0) return;
  if (--FUpdate == 0) {
    // Only the outermost EndUpdate acts: when following the end, it scrolls there; otherwise it
    // posts the flush that Flush skipped while the update was open.
    if (FOwner.FFollowEnd) FOwner.ScrollToEnd();
    else FOwner.Schedule();
  }
}

// ---- the view ----

TMemo::TMemo(QWidget* parent) : QAbstractScrollArea(parent) {
  TMemoAccessible::InstallFactory();
  NameAfterSheet(this);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  verticalScrollBar()->setSingleStep(1);
  verticalScrollBar()->setRange(0, 0);
  // Only user scrolling updates FFollowEnd, so the view follows new lines again once the reader
  // scrolls to the maximum; code that moves the bar sets FScrolling around it.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
    if (!FScrolling) FFollowEnd = v >= verticalScrollBar()->maximum();
  });
}

TMemo::~TMemo() = default;

void TMemo::SetChatColours() {
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::black);
  p.setColor(QPalette::Text, Qt::white);
  setPalette(p);
}

namespace {

// The sixteen colours of the IRC colour codes.
QColor IrcColour(int n) {
  static const QRgb table[16] = {0xffffff, 0x000000, 0x00007f, 0x009300, 0xff0000, 0x7f0000, 0x9c009c, 0xfc7f00,
                                 0xffff00, 0x00fc00, 0x009393, 0x00ffff, 0x0000fc, 0xff00ff, 0x7f7f7f, 0xd2d2d2};
  // n & 15 keeps any number inside the table: colour 17 uses entry 1.
  return QColor(table[n & 15]);
}

// The line as shown: the formatting codes (bold 2, colour 3, reset 15, reverse 22, italic 29,
// underline 31) and other control characters are taken out; what they ask for is returned as
// styles over the text that remains.
QString ShownText(std::string_view bytes, QList<QTextLayout::FormatRange>* styles) {
  const QString in = guitext::ToQ(bytes);
  // Fast path: a line with no control characters other than tab is returned as converted, with no
  // styles.
  bool plain = true;
  for (QChar c : in)
    if (c.unicode() < 32 && c != QLatin1Char('\t')) {
      plain = false;
      break;
    }
  if (plain) return in;
  QString out;
  out.reserve(in.size());
  QTextCharFormat now;
  int runStart = 0;
  // Closes the current run: the text added since runStart gets the current format, unless that is
  // the default. styles may be null when only the text is wanted.
  auto close = [&] {
    if (styles && out.size() > runStart && now != QTextCharFormat())
      styles->append(QTextLayout::FormatRange{runStart, static_cast<int>(out.size()) - runStart, now});
    runStart = static_cast<int>(out.size());
  };
  // Reads up to two digits after a colour code; returns -1 when there are none.
  auto digits = [&](qsizetype& i) {
    int n = -1;
    for (int k = 0; k < 2 && i < in.size() && in[i].isDigit(); ++k, ++i) n = (n < 0 ? 0 : n * 10) + in[i].digitValue();
    return n;
  };
  for (qsizetype i = 0; i < in.size();) {
    const ushort c = in[i].unicode();
    if (c >= 32 || c == '\t') {
      out += in[i++];
      continue;
    }
    close();
    ++i;
    switch (c) {
      case 2: now.setFontWeight(now.fontWeight() == QFont::Bold ? QFont::Normal : QFont::Bold); break;
      case 29: now.setFontItalic(!now.fontItalic()); break;
      case 31: now.setFontUnderline(!now.fontUnderline()); break;
      case 15: now = QTextCharFormat(); break;
      case 3: {
        // A colour code with no digits resets both colours; digits followed by "," and more digits
        // set the foreground and the background. Example: byte 3 then "4,12" sets foreground 4 and
        // background 12, while byte 3 then "4," leaves the comma in the text.
        const int fg = digits(i);
        if (fg < 0) {
          now.clearForeground();
          now.clearBackground();
          break;
        }
        now.setForeground(IrcColour(fg));
        if (i + 1 < in.size() && in[i] == QLatin1Char(',') && in[i + 1].isDigit()) {
          ++i;
          now.setBackground(IrcColour(digits(i)));
        }
        break;
      }
      default: break;
    }
  }
  close();
  return out;
}

}  // namespace

QString TMemo::ShownLine(int i) const { return ShownText(Lines.View(i), nullptr); }

int TMemo::ShownLength(int i) const {
  // Printable ASCII (and tabs) is shown as it is, a character a byte. Eight bytes at a time:
  // a byte of 0x80 or more has its top bit set, one below 0x20 sets it when 0x20 is taken away.
  const std::string_view bytes = Lines.View(i);
  // Example: byte 0x41 becomes 0x21 after the subtraction and neither has the top bit, while byte
  // 0x1F becomes 0xFF, which has it. A borrow can carry into a higher byte only after a lower byte
  // below 0x20 has already flagged the word, and the byte loop below rechecks from k one byte at a
  // time.
  constexpr uint64_t kOnes = 0x0101010101010101u, kTops = 0x8080808080808080u;
  std::size_t k = 0;
  for (uint64_t w; k + 8 <= bytes.size(); k += 8) {
    std::memcpy(&w, bytes.data() + k, 8);
    if (((w | (w - 0x20 * kOnes)) & kTops) != 0) break;
  }
  for (; k < bytes.size(); ++k) {
    const auto c = static_cast<unsigned char>(bytes[k]);
    // Any other byte can change the shown length (multi-byte UTF-8, removed codes), so the line is
    // converted and measured.
    if ((c < 0x20 && c != '\t') || c >= 0x80) return static_cast<int>(ShownLine(i).size());
  }
  return static_cast<int>(bytes.size());
}

bool TMemo::AtEnd() const { return FFollowEnd; }

void TMemo::ScrollToEnd() {
  FFollowEnd = true;
  // Hidden or mid-update, the range is only marked stale; the flush or showEvent finishes the job.
  if (!isVisible() || Lines.FUpdate > 0) {
    FRangeStale = true;
    Schedule();
    return;
  }
  UpdateRange();
  FScrolling = true;
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  FScrolling = false;
  viewport()->update();
}

void TMemo::AddKeepScroll(const std::string& line) {
  // When following the end, this is a plain Add. A reader scrolled back gets the line appended
  // without Add setting FFollowEnd, so the view stays where it is.
  if (FFollowEnd) {
    Lines.Add(line);
    return;
  }
  Lines.AppendText(line);
  Appended();
}

void TMemo::Appended() {
  FRangeStale = true;
  Schedule();
}

void TMemo::Changed() {
  // Any change other than an append can shift line indexes, so cached layouts, the selection and
  // the vertical goal column are dropped.
  ++FGeneration;
  DropLayouts();
  FAnchor = FCursor = TPos{};
  FGoalX = -1;
  FRangeStale = true;
  Schedule();
}

void TMemo::Schedule() {
  // At most one flush event is queued, so many changes in one pass of the event loop cost one
  // flush.
  if (FPending) return;
  FPending = true;
  QCoreApplication::postEvent(this, new QEvent(kFlushEvent));
}

bool TMemo::event(QEvent* e) {
  if (e->type() == kFlushEvent) {
    FPending = false;
    // FPending is cleared before Flush so that a change made during the flush queues a new one.
    guard::Run([this] { Flush(); });
    return true;
  }
  return QAbstractScrollArea::event(e);
}

void TMemo::Flush() {
  if (Lines.FUpdate > 0) return;  // EndUpdate asks again
  // Assistive technology is told of changes even while the view is hidden.
  if (QAccessible::isActive()) TMemoAccessible::Announce(this);
  if (!isVisible()) return;  // showEvent brings it up to date
  if (FRangeStale) UpdateRange();
  if (FFollowEnd && verticalScrollBar()->value() != verticalScrollBar()->maximum()) {
    FScrolling = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    FScrolling = false;
  }
  viewport()->update();
}

int TMemo::TextWidth() const { return std::max(16, viewport()->width() - 2 * kMargin); }

int TMemo::RowHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

void TMemo::DropLayouts() const { FLayouts.clear(); }

const TMemo::TLayout& TMemo::LayoutOf(int i) const {
  const int w = TextWidth();
  // A width change alters every wrap, so all layouts go.
  if (w != FLayoutWidth) {
    DropLayouts();
    FLayoutWidth = w;
  }
  auto it = FLayouts.find(i);
  if (it != FLayouts.end()) return *it->second;
  // The cache is keyed by line index and emptied wholesale at 160 entries rather than evicted one
  // entry at a time; the next repaint refills only the lines in sight.
  if (FLayouts.size() >= kLayoutCache) DropLayouts();
  QList<QTextLayout::FormatRange> styles;
  QString text = ShownText(Lines.View(i), &styles);
  auto l = std::make_unique<TLayout>(std::move(text), std::move(styles), font(), w, RowHeight());
  return *FLayouts.emplace(i, std::move(l)).first->second;
}

int TMemo::HeightOf(int i) const { return LayoutOf(i).Rows() * RowHeight(); }

void TMemo::UpdateRange() {
  FRangeStale = false;
  const int n = Lines.Count();
  const int h = viewport()->height();
  // The top line when the end is in view: the last lines that fit wholly.
  int top = n;
  int used = 0;
  // Sums line heights from the bottom while they fit. Example: with a 100 px view, 20 px rows and
  // last three lines of 3, 2 and 1 rows, the last two fit (60 px), the third would need 120, so
  // FMaxTop is n - 2.
  while (top > 0) {
    const int lh = HeightOf(top - 1);
    if (used + lh > h) break;
    used += lh;
    --top;
  }
  if (top == n && n > 0) top = n - 1;  // a last line taller than the view
  FMaxTop = std::max(0, top);
  QScrollBar* bar = verticalScrollBar();
  FScrolling = true;
  bar->setPageStep(std::max(1, h / RowHeight()));
  // The range runs 0..FMaxTop in lines, so at its maximum the last lines that fit are in view.
  bar->setRange(0, FMaxTop);
  if (FFollowEnd) bar->setValue(FMaxTop);
  FScrolling = false;
}

std::pair<int, int> TMemo::FirstShown() const {
  const int v = verticalScrollBar()->value();
  const int n = Lines.Count();
  // Above the end, the top line is drawn at y 0; the value is clamped to the last line in case the
  // range is stale.
  if (v < FMaxTop || FMaxTop <= 0 || FMaxTop >= n) return {std::min(v, std::max(0, n - 1)), 0};
  // At the end: the last line sits on the bottom edge.
  const int h = viewport()->height();
  int y = h;
  for (int i = n - 1; i >= FMaxTop; --i) {
    y -= HeightOf(i);
    if (y < 0) return {FMaxTop, 0};  // more than a view's worth came since the range was set
  }
  int top = FMaxTop;
  // Space left above FMaxTop is filled with earlier lines, and the topmost one then starts at a
  // negative y, partly cut off. Example: h 100 with the lines from FMaxTop on taking 90 leaves y
  // 10; an earlier 2-row line of 40 px gives y -30.
  while (y > 0 && top > 0) {
    --top;
    y -= HeightOf(top);
  }
  return {top, y};
}

void TMemo::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const int n = Lines.Count();
  if (n == 0) return;
  p.setPen(palette().color(QPalette::Text));
  const int h = viewport()->height();
  const bool sel = HasSelection();
  const auto [s, e] = OrderedSelection();
  QTextCharFormat selFormat;
  selFormat.setBackground(palette().brush(QPalette::Highlight));
  selFormat.setForeground(palette().brush(QPalette::HighlightedText));
  const TPos caret = hasFocus() ? Caret() : TPos{};
  auto [i, y] = FirstShown();
  for (; i < n && y < h; ++i) {
    const TLayout& l = LayoutOf(i);
    int from = 0, to = 0;
    // Selection columns for this line run from its start or s.col to its end or e.col.
    if (sel && i >= s.line && i <= e.line) {
      from = i == s.line ? s.col : 0;
      to = i == e.line ? e.col : l.Length();
    }
    l.Draw(&p, QPointF(kMargin, y), from, to, selFormat, 0, h);
    if (i == caret.line) {
      const QRectF box = l.CharacterBox(caret.col);
      p.fillRect(QRectF(kMargin + box.x(), y + box.y(), kCaretWidth, box.height()), palette().brush(QPalette::Text));
    }
    y += l.Rows() * RowHeight();
  }
}

std::pair<int, int> TMemo::HitTest(QPoint pos) const {
  const int n = Lines.Count();
  if (n == 0) return {-1, 0};
  auto [i, y] = FirstShown();
  // A point above the first shown line maps to its start; a point below the text maps to the end
  // of the last line.
  if (pos.y() < y) return {i, 0};
  for (; i < n; ++i) {
    const TLayout& l = LayoutOf(i);
    const int lh = l.Rows() * RowHeight();
    if (pos.y() < y + lh) return {i, l.CursorAt((pos.y() - y) / RowHeight(), pos.x() - kMargin)};
    y += lh;
    // The loop stops one line past the bottom edge.
    if (y > viewport()->height() + lh) break;
  }
  const int last = std::min(i, n - 1);
  return {last, static_cast<int>(ShownLine(last).size())};
}

QRect TMemo::CharacterRect(int line, int column) const {
  if (line < 0 || line >= Lines.Count()) return {};
  auto [i, y] = FirstShown();
  // An empty rectangle means the position is above the view, below it, or has no box.
  if (line < i) return {};
  for (; i < line; ++i) {
    y += HeightOf(i);
    if (y >= viewport()->height()) return {};
  }
  const QRectF box = LayoutOf(line).CharacterBox(column);
  if (box.isNull()) return {};
  return box.translated(kMargin, y).toAlignedRect();
}

void TMemo::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // A new width changes the wrapping, and a new height changes the lines that fit at the end.
  FRangeStale = true;
  if (isVisible()) {
    UpdateRange();
    viewport()->update();
  }
}

void TMemo::showEvent(QShowEvent* e) {
  QAbstractScrollArea::showEvent(e);
  if (FRangeStale) UpdateRange();
  if (FFollowEnd) {
    ScrollToEnd();
    // The layout may still give the view its final size.
    QTimer::singleShot(0, this, [this] {
      if (FFollowEnd) ScrollToEnd();
    });
  }
}

void TMemo::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange) {
    DropLayouts();
    FRangeStale = true;
    Schedule();
  }
}

void TMemo::scrollContentsBy(int, int) { viewport()->update(); }

// ---- selection ----

bool TMemo::HasSelection() const {
  return FAnchor.line >= 0 && FCursor.line >= 0 && (FAnchor.line != FCursor.line || FAnchor.col != FCursor.col);
}

std::pair<TMemo::TPos, TMemo::TPos> TMemo::OrderedSelection() const {
  const bool swap = FCursor.line < FAnchor.line || (FCursor.line == FAnchor.line && FCursor.col < FAnchor.col);
  return swap ? std::pair{FCursor, FAnchor} : std::pair{FAnchor, FCursor};
}

std::string TMemo::SelText() const { return guitext::FromQ(SelectedText()); }

QString TMemo::SelectedText() const {
  if (!HasSelection()) return QString();
  const auto [s, e] = OrderedSelection();
  QString r;
  for (int i = s.line; i <= e.line && i < Lines.Count(); ++i) {
    const QString t = ShownLine(i);
    const int from = i == s.line ? std::min(s.col, static_cast<int>(t.size())) : 0;
    const int to = i == e.line ? std::min(e.col, static_cast<int>(t.size())) : static_cast<int>(t.size());
    // Lines are joined with CRLF, and columns are clamped to each shown line.
    if (i > s.line) r += QLatin1String("\r\n");
    r += t.mid(from, std::max(0, to - from));
  }
  return r;
}

void TMemo::SetSelLength0() {
  FAnchor = FCursor;
  viewport()->update();
}

void TMemo::SelectAll() {
  const int n = Lines.Count();
  if (n == 0) return;
  FAnchor = TPos{0, 0};
  FCursor = TPos{n - 1, static_cast<int>(ShownLine(n - 1).size())};
  viewport()->update();
}

void TMemo::SetSelection(int fromLine, int fromColumn, int toLine, int toColumn) {
  const int n = Lines.Count();
  if (n == 0) return;
  auto clampPos = [&](int line, int col) {
    line = std::clamp(line, 0, n - 1);
    return TPos{line, std::clamp(col, 0, static_cast<int>(ShownLine(line).size()))};
  };
  FAnchor = clampPos(fromLine, fromColumn);
  FCursor = clampPos(toLine, toColumn);
  viewport()->update();
}

void TMemo::CopySelection() const {
  if (!HasSelection()) return;
  QGuiApplication::clipboard()->setText(SelectedText());
}

void TMemo::SelectWordAt(TPos p) {
  if (p.line < 0) return;
  const QString t = ShownLine(p.line);
  int from = std::clamp(p.col, 0, static_cast<int>(t.size()));
  // Grows from the column to the nearest whitespace on each side, so punctuation stays with the
  // word.
  int to = from;
  while (from > 0 && !t.at(from - 1).isSpace()) --from;
  while (to < t.size() && !t.at(to).isSpace()) ++to;
  FAnchor = TPos{p.line, from};
  FCursor = TPos{p.line, to};
  viewport()->update();
}

// ---- mouse and keys ----

void TMemo::mousePressEvent(QMouseEvent* e) {
  const auto p = e->position().toPoint();
  // OnMouseDown runs for every button before the selection changes.
  if (OnMouseDown) guard::Run([&] { OnMouseDown(e->button(), p.x(), p.y()); });
  if (e->button() == Qt::LeftButton) {
    const auto [line, col] = HitTest(p);
    // Shift extends from the existing anchor; a press without Shift, or with no anchor yet, starts
    // a new one.
    if (!(e->modifiers() & Qt::ShiftModifier) || FAnchor.line < 0) FAnchor = TPos{line, col};
    FCursor = TPos{line, col};
    FGoalX = -1;
    FSelecting = true;
    viewport()->update();
    TellCaret(true);
  }
  e->accept();
}

void TMemo::mouseMoveEvent(QMouseEvent* e) {
  if (!FSelecting || !(e->buttons() & Qt::LeftButton)) return;
  const auto p = e->position().toPoint();
  QScrollBar* bar = verticalScrollBar();
  // Dragging above or below the view scrolls one line per move event.
  if (p.y() < 0) bar->setValue(bar->value() - 1);
  else if (p.y() > viewport()->height()) bar->setValue(bar->value() + 1);
  const auto [line, col] = HitTest(p);
  FCursor = TPos{line, col};
  viewport()->update();
}

void TMemo::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && FSelecting) {
    FSelecting = false;
    QClipboard* cb = QGuiApplication::clipboard();
    // On systems with a primary selection, a finished drag also fills it.
    if (HasSelection() && cb->supportsSelection()) cb->setText(SelectedText(), QClipboard::Selection);
    TellCaret(true);
  }
  if (OnMouseUp) {
    const auto p = e->position().toPoint();
    guard::Run([&] { OnMouseUp(e->button(), p.x(), p.y()); });
  }
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    const auto [line, col] = HitTest(e->position().toPoint());
    SelectWordAt(TPos{line, col});
  }
  if (OnDblClick) guard::Run(OnDblClick);
}

namespace {

bool Printable(const QKeyEvent* e) {
  // Keys with Ctrl, Alt or Meta are shortcuts, not typing; surrogates pass, so characters outside
  // the BMP count.
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const QString t = e->text();
  return !t.isEmpty() && std::all_of(t.begin(), t.end(), [](QChar c) { return c.isPrint() || c.isSurrogate(); });
}

}  // namespace

void TMemo::keyPressEvent(QKeyEvent* e) {
  if (ContextMenuKey(this, e)) return;
  if (SwallowedByKeyPress(e, OnKeyPress)) return;
  if (e->matches(QKeySequence::Copy)) {
    CopySelection();
    e->accept();
    return;
  }
  if (e->matches(QKeySequence::SelectAll)) {
    SelectAll();
    TellCaret(true);
    e->accept();
    return;
  }
  if (Printable(e)) {
    // The memo inserts nothing itself; typing goes to OnTyping.
    if (OnTyping) guard::Run([&] { OnTyping(e); });
    e->accept();
    return;
  }
  struct TKeyMove {
    QKeySequence::StandardKey move, select;
    TMove how;
  };
  static const TKeyMove moves[] = {
      {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, TMove::CharRight},
      {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, TMove::CharLeft},
      {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, TMove::WordRight},
      {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, TMove::WordLeft},
      {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, TMove::RowDown},
      {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, TMove::RowUp},
      {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, TMove::PageDown},
      {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, TMove::PageUp},
      {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, TMove::RowStart},
      {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, TMove::RowEnd},
      {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, TMove::TextStart},
      {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, TMove::TextEnd},
  };
  for (const TKeyMove& m : moves) {
    // The select variant is tested first, so Shift with a move extends the selection.
    const bool extend = e->matches(m.select);
    if (!extend && !e->matches(m.move)) continue;
    MoveCaret(m.how, extend);
    e->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(e);
}

void TMemo::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  viewport()->update();
}

// ---- the caret ----

TMemo::TPos TMemo::EndPos() const {
  const int n = Lines.Count();
  return n == 0 ? TPos{} : TPos{n - 1, static_cast<int>(ShownLine(n - 1).size())};
}

TMemo::TPos TMemo::Caret() const { return FCursor.line >= 0 ? FCursor : EndPos(); }

TMemo::TPos TMemo::RowAway(TPos p, int rows, qreal x) {
  const int n = Lines.Count();
  int row = 0;
  if (p.line >= n) {  // after the last line: up goes into its last row
    if (rows >= 0) return p;
    p.line = n - 1;
    row = LayoutOf(p.line).Rows() - 1;
    ++rows;
  } else {
    row = LayoutOf(p.line).RowOf(p.col);
  }
  for (; rows > 0; --rows) {
    if (row + 1 < LayoutOf(p.line).Rows()) {
      ++row;
    } else if (p.line + 1 < n) {
      ++p.line;
      row = 0;
    } else {
      return TPos{n, 0};
    }
  }
  for (; rows < 0; ++rows) {
    if (row > 0) {
      --row;
    } else if (p.line > 0) {
      --p.line;
      row = LayoutOf(p.line).Rows() - 1;
    } else {
      break;
    }
  }
  p.col = LayoutOf(p.line).CursorAt(row, x);
  return p;
}

// Positions run from the start of the first line to after the last line (line n, where the
// caret follows what comes), through the end of each line.
TMemo::TPos TMemo::Moved(TPos p, TMove how) {
  const int n = Lines.Count();
  const TPos after{n, 0};
  // A page is the rows in view less one, and at least one.
  const int pageRows = std::max(1, viewport()->height() / RowHeight() - 1);
  switch (how) {
    case TMove::RowDown: return RowAway(p, 1, FGoalX);
    case TMove::RowUp: return RowAway(p, -1, FGoalX);
    case TMove::PageDown: return RowAway(p, pageRows, FGoalX);
    case TMove::PageUp: return RowAway(p, -pageRows, FGoalX);
    case TMove::TextStart: return TPos{0, 0};
    case TMove::TextEnd: return after;
    default: break;
  }
  // From after the end, left moves go to the end of the last line and right moves stay put.
  if (p.line >= n) return how == TMove::CharLeft || how == TMove::WordLeft ? EndPos() : after;
  const TLayout& l = LayoutOf(p.line);
  const QString& t = l.Text();
  const int len = l.Length();
  switch (how) {
    case TMove::CharRight:
      if (p.col >= len) return TPos{p.line + 1, 0};
      // A surrogate pair is stepped over as one character.
      p.col += t.at(p.col).isHighSurrogate() && p.col + 1 < len ? 2 : 1;
      return p;
    case TMove::CharLeft:
      if (p.col <= 0) return p.line > 0 ? TPos{p.line - 1, LayoutOf(p.line - 1).Length()} : p;
      p.col -= t.at(p.col - 1).isLowSurrogate() && p.col >= 2 ? 2 : 1;
      return p;
    case TMove::WordRight:
    case TMove::WordLeft: {
      const bool right = how == TMove::WordRight;
      // At a line edge, a word move crosses the line break as a character move does.
      if (right ? p.col >= len : p.col <= 0) return Moved(p, right ? TMove::CharRight : TMove::CharLeft);
      // To the start of the next word, or back to the start of this or the previous one.
      QTextBoundaryFinder f(QTextBoundaryFinder::Word, t);
      f.setPosition(p.col);
      qsizetype at;
      // Skips boundaries that are not word starts until the line's edge; a return of -1 past
      // either end lands on len or 0.
      while ((at = right ? f.toNextBoundary() : f.toPreviousBoundary()) > 0 && at < len &&
             !(f.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
      }
      p.col = at < 0 ? (right ? len : 0) : static_cast<int>(at);
      return p;
    }
    case TMove::RowStart: p.col = l.RowStart(l.RowOf(p.col)); return p;
    case TMove::RowEnd: {
      // A row that wraps ends before the blank (or the character) the next row follows.
      const int row = l.RowOf(p.col);
      p.col = row + 1 < l.Rows() ? std::max(l.RowStart(row), l.RowEnd(row) - 1) : len;
      return p;
    }
    default: return p;
  }
}

void TMemo::MoveCaret(TMove how, bool extend) {
  const int n = Lines.Count();
  if (n == 0) return;
  // With no caret, the move starts from after the end.
  const TPos was = FCursor.line >= 0 ? FCursor : TPos{n, 0};
  const bool hadSelection = HasSelection();
  const bool vertical = how == TMove::RowUp || how == TMove::RowDown || how == TMove::PageUp || how == TMove::PageDown;
  // Vertical moves keep the x the first one started from, so a run of Up presses across short
  // lines returns to the same column.
  if (!vertical) FGoalX = -1;
  else if (FGoalX < 0) FGoalX = was.line < n ? LayoutOf(was.line).CharacterBox(was.col).x() : 0;
  TPos to = Moved(was, how);
  if (extend) {
    // A selection ends at the end of the last line at most.
    if (FAnchor.line < 0) FAnchor = was.line < n ? was : EndPos();
    if (to.line >= n) to = EndPos();
    FCursor = to;
  } else {
    // Without extend, the selection collapses; a caret moved past the last line is stored as
    // TPos{}, the value Changed also resets it to.
    FAnchor = FCursor = to.line < n ? to : TPos{};
  }
  if (how == TMove::PageDown || how == TMove::PageUp) {
    // The page moves with the caret.
    QScrollBar* bar = verticalScrollBar();
    // Scrolls by as many lines as the caret moved.
    bar->setValue(bar->value() + std::min(to.line, n - 1) - std::min(was.line, n - 1));
  }
  ShowCaret();
  viewport()->update();
  TellCaret(hadSelection || HasSelection());
}

void TMemo::ShowCaret() {
  // With the caret not on a line, showing it means following the end.
  if (FCursor.line < 0) {
    ScrollToEnd();
    return;
  }
  if (FRangeStale) UpdateRange();
  const int line = FCursor.line;
  const int h = viewport()->height();
  QScrollBar* bar = verticalScrollBar();
  const auto [top, y] = FirstShown();
  // If the caret is above the view, or on a top line cut off at the top, its line becomes the top
  // line.
  if (line < top || (line == top && y < 0)) {
    bar->setValue(line);
    return;
  }
  // Every line takes at least one row: one further down than a view holds rows is out of sight.
  if (line - top <= h / RowHeight()) {
    int bottom = y;
    for (int i = top; i <= line; ++i) bottom += HeightOf(i);
    if (bottom <= h) return;
  }
  // The caret's line at the bottom edge.
  int first = line;
  // Walks up from the caret's line while the lines still fit, then clamps to the range.
  for (int used = HeightOf(line); first > 0 && used + HeightOf(first - 1) <= h; --first) used += HeightOf(first - 1);
  bar->setValue(std::min(first, bar->maximum()));
}

void TMemo::TellCaret(bool selectionChanged) {
  if (QAccessible::isActive()) TMemoAccessible::CaretMoved(this, selectionChanged);
}

void TMemo::contextMenuEvent(QContextMenuEvent* e) {
  // A right click has run OnMouseDown already. The Menu key and Shift+F10 run it here, as a
  // right click at the caret, or at the top left while the caret is out of sight.
  if (e->reason() == QContextMenuEvent::Mouse || !OnMouseDown) return e->ignore();
  const TPos c = Caret();
  const QRect caret = c.line >= 0 ? CharacterRect(c.line, c.col) : QRect();
  const QPoint at = caret.isEmpty() ? QPoint(0, 0) : caret.bottomLeft();
  RightClickFromKeyboard(viewport()->mapToGlobal(at), [&] { OnMouseDown(Qt::RightButton, at.x(), at.y()); });
  e->accept();
}
