/*
 * Lays out one line of text into rows of a given width and answers where rows start, which row
 * holds a position, where a character's box lies and which position an x falls on. A line of up to
 * kLongLineChars characters gets one QTextLayout that Qt wraps itself. A longer line is wrapped by
 * WrapRows from cached character widths, and each of its rows gets its own unwrapped QTextLayout
 * only when it is drawn or measured, kept in a bounded cache. Positions passed in and returned are
 * offsets in the whole line; for long lines the row-local offsets of a row layout are shifted by
 * that row's start.
 */
#include "widgets/memo_layout.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextOption>
#include <algorithm>
#include <array>

namespace {

// Row layouts of one long line kept for repainting; the view shows only a few dozen rows.
constexpr std::size_t kRowLayoutCache = 256;

// The width of each character in one font variant, measured once per character.
class TAdvances {
 public:
  // Every Latin-1 slot starts at -1, meaning not measured yet; widths are never negative, so Of
  // tells a cached width from an empty slot by its sign.
  explicit TAdvances(const QFont& font) : FMetrics(font) { FLatin.fill(-1); }

  qreal Of(char32_t c) {
    if (c < FLatin.size()) {
      qreal& a = FLatin[c];
      if (a < 0) a = Measure(c);
      return a;
    }
    auto it = FOther.find(c);
    if (it == FOther.end()) it = FOther.insert(c, Measure(c));
    return *it;
  }

 private:
  qreal Measure(char32_t c) const {
    // A tab is measured as eight spaces wide, whatever column it stands at.
    if (c == '\t') return 8 * FMetrics.horizontalAdvance(QLatin1Char(' '));
    return FMetrics.horizontalAdvance(QString::fromUcs4(&c, 1));
  }
  QFontMetricsF FMetrics;
  std::array<qreal, 256> FLatin;
  QHash<char32_t, qreal> FOther;
};

// The four variants of the font that change a character's width: plain, bold, italic, both.
class TStyledAdvances {
 public:
  explicit TStyledAdvances(const QFont& font) : FFont(font) {}
  qreal Of(char32_t c, int variant) {
    // Variants 0 to 3 (bit 1 bold, bit 2 italic) index the slots; each slot's metrics are built on
    // first use, so a line in plain text alone never builds the other three.
    auto& slot = FVariants[static_cast<std::size_t>(variant)];
    if (!slot) {
      QFont f = FFont;
      if (variant & 1) f.setBold(true);
      if (variant & 2) f.setItalic(true);
      slot = std::make_unique<TAdvances>(f);
    }
    return slot->Of(c);
  }

 private:
  QFont FFont;
  std::array<std::unique_ptr<TAdvances>, 4> FVariants;
};

int VariantOf(const QTextCharFormat& f) {
  int v = 0;
  // Bold counts only when the format sets a weight at or above DemiBold; a format without the
  // property keeps the plain width.
  if (f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() >= QFont::DemiBold) v |= 1;
  if (f.fontItalic()) v |= 2;
  return v;
}

}  // namespace

// Greedy wrapping by measured widths; returns the first character of each row, starting with 0.
// Styles must be in text order, because the style index only moves forward. A surrogate pair is
// measured as one character and never split. Example, every character 1 wide, width 10: in "aaaa
// bbbbbbb" the b at index 10 would make 11, so the row breaks after the blank, at 5, and the new
// row already holds 5 of width: starts {0, 5}.
std::vector<int> WrapRows(const QString& text, const QList<QTextLayout::FormatRange>& styles, const QFont& font,
                          qreal width) {
  std::vector<int> starts{0};
  const int n = static_cast<int>(text.size());
  TStyledAdvances advances(font);
  const QChar* p = text.constData();
  int style = 0;         // the first style range that may still cover the current character
  int rowStart = 0;      // first character of the current row
  qreal used = 0;        // width of the current row so far
  int afterBlank = -1;   // the character after the row's last blank (-1: none yet)
  qreal sinceBlank = 0;  // width of the characters from afterBlank on
  for (int i = 0; i < n;) {
    int len = 1;
    char32_t c = p[i].unicode();
    if (p[i].isHighSurrogate() && i + 1 < n && p[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(p[i], p[i + 1]);
      len = 2;
    }
    while (style < styles.size() && styles[style].start + styles[style].length <= i) ++style;
    const int variant = style < styles.size() && styles[style].start <= i ? VariantOf(styles[style].format) : 0;
    const qreal a = advances.Of(c, variant);
    if (c == ' ') {
      // A blank may stand past the edge: the row ends after it.
      used += a;
      afterBlank = i + 1;
      sinceBlank = 0;
      i += len;
      continue;
    }
    // The break test is skipped at the row's first character, so a row always takes at least one
    // character, even one wider than width on its own.
    if (used + a > width && i > rowStart) {
      if (afterBlank > rowStart && afterBlank <= i) {
        // The word that does not fit moves to the next row whole.
        starts.push_back(rowStart = afterBlank);
        used = sinceBlank;
      }
      // Still too wide after moving the word (the word alone is wider than the row, or there was
      // no blank): the row ends before this character.
      if (used + a > width && i > rowStart) {
        // A run without blanks longer than the row is cut by character.
        starts.push_back(rowStart = i);
        used = 0;
      }
      // Either way the new row holds no blank yet.
      afterBlank = -1;
      sinceBlank = 0;
    }
    used += a;
    sinceBlank += a;
    i += len;
  }
  return starts;
}

TLineLayout::TLineLayout(QString text, QList<QTextLayout::FormatRange> styles, const QFont& font, int width,
                         int rowHeight)
    : FText(std::move(text)), FStyles(std::move(styles)), FFont(font), FRowHeight(rowHeight) {
  // Only the row starts of a long line are computed here and FWhole stays null, which is how every
  // other method tells the two kinds of line apart.
  if (FText.size() > kLongLineChars) {
    FRowStart = WrapRows(FText, FStyles, FFont, width);
    FRows = static_cast<int>(FRowStart.size());
    return;
  }
  FWhole = std::make_unique<QTextLayout>(FText, FFont);
  if (!FStyles.isEmpty()) FWhole->setFormats(FStyles);
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  FWhole->setTextOption(opt);
  FWhole->setCacheEnabled(true);
  int rows = 0;
  FWhole->beginLayout();
  for (;;) {
    QTextLine tl = FWhole->createLine();
    if (!tl.isValid()) break;
    tl.setLineWidth(width);
    tl.setPosition(QPointF(0, rows * rowHeight));
    ++rows;
  }
  FWhole->endLayout();
  // If no line was created, the line still counts as one row, so row arithmetic never sees zero
  // rows.
  FRows = std::max(1, rows);
}

TLineLayout::~TLineLayout() = default;

// Builds the unwrapped layout of row r of a long line on first request; only long lines have row
// starts to read. The returned reference stays valid until the cache is next cleared.
const QTextLayout& TLineLayout::RowLayout(int r) const {
  auto it = FRowLayouts.find(r);
  if (it != FRowLayouts.end()) return *it->second;
  // A full cache is emptied at once rather than losing one entry; the view rebuilds the few rows
  // it shows.
  if (FRowLayouts.size() >= kRowLayoutCache) FRowLayouts.clear();
  const int from = FRowStart[static_cast<std::size_t>(r)];
  const int to = r + 1 < FRows ? FRowStart[static_cast<std::size_t>(r) + 1] : Length();
  auto l = std::make_unique<QTextLayout>(FText.mid(from, to - from), FFont);
  // The styles that reach into the row, found by their ends (the ranges are in text order).
  QList<QTextLayout::FormatRange> formats;
  auto s = std::upper_bound(FStyles.begin(), FStyles.end(), from,
                            [](int pos, const QTextLayout::FormatRange& f) { return pos < f.start + f.length; });
  for (; s != FStyles.end() && s->start < to; ++s) {
    // Each style is cut to the row and shifted to count from the row's start; a style over 90..130
    // in the row 100..150 becomes 0..30.
    const int a = std::max(s->start, from), b = std::min(s->start + s->length, to);
    if (b > a) formats.append(QTextLayout::FormatRange{a - from, b - a, s->format});
  }
  if (!formats.isEmpty()) l->setFormats(formats);
  QTextOption opt;
  // No wrapping: WrapRows has already decided the row's extent, and this layout only places and
  // draws it.
  opt.setWrapMode(QTextOption::NoWrap);
  l->setTextOption(opt);
  l->beginLayout();
  QTextLine tl = l->createLine();
  if (tl.isValid()) tl.setPosition(QPointF(0, 0));
  l->endLayout();
  return *FRowLayouts.emplace(r, std::move(l)).first->second;
}

void TLineLayout::Draw(QPainter* p, QPointF topLeft, int selFrom, int selTo, const QTextCharFormat& selFormat,
                       int clipTop, int clipBottom) const {
  if (FWhole) {
    QList<QTextLayout::FormatRange> ranges;
    if (selTo > selFrom) ranges.append(QTextLayout::FormatRange{selFrom, selTo - selFrom, selFormat});
    FWhole->draw(p, topLeft, ranges);
    return;
  }
  const int top = static_cast<int>(topLeft.y());
  // Only rows meeting the clip band are built and drawn; with row height 20, topLeft.y 100 and
  // clip 150..210, that is rows 2 to 5.
  const int first = std::max(0, (clipTop - top) / FRowHeight);
  const int last = std::min(FRows - 1, (clipBottom - top) / FRowHeight);
  for (int r = first; r <= last; ++r) {
    const int from = FRowStart[static_cast<std::size_t>(r)];
    const int to = r + 1 < FRows ? FRowStart[static_cast<std::size_t>(r) + 1] : Length();
    QList<QTextLayout::FormatRange> ranges;
    // The selection, in line offsets, is clipped to this row and shifted to row offsets.
    const int a = std::max(selFrom, from), b = std::min(selTo, to);
    if (b > a) ranges.append(QTextLayout::FormatRange{a - from, b - a, selFormat});
    RowLayout(r).draw(p, QPointF(topLeft.x(), topLeft.y() + r * FRowHeight), ranges);
  }
}

int TLineLayout::CursorAt(int row, qreal x) const {
  row = std::clamp(row, 0, FRows - 1);
  if (FWhole) {
    const QTextLine tl = FWhole->lineAt(std::min(row, FWhole->lineCount() - 1));
    return tl.isValid() ? tl.xToCursor(x) : 0;
  }
  const QTextLine tl = RowLayout(row).lineAt(0);
  // A row layout answers in row offsets, so the row start is added back to give a line offset.
  return FRowStart[static_cast<std::size_t>(row)] + (tl.isValid() ? tl.xToCursor(x) : 0);
}

int TLineLayout::RowOf(int pos) const {
  pos = std::clamp(pos, 0, Length());
  if (FWhole) {
    const QTextLine tl = FWhole->lineForTextPosition(pos);
    // A position for which the layout finds no line falls to the last row.
    return tl.isValid() ? tl.lineNumber() : std::max(0, FWhole->lineCount() - 1);
  }
  const auto it = std::upper_bound(FRowStart.begin(), FRowStart.end(), pos);
  return std::max(0, static_cast<int>(it - FRowStart.begin()) - 1);
}

int TLineLayout::RowStart(int row) const {
  row = std::clamp(row, 0, FRows - 1);
  if (FWhole) {
    const QTextLine tl = FWhole->lineAt(std::min(row, FWhole->lineCount() - 1));
    return tl.isValid() ? tl.textStart() : 0;
  }
  return FRowStart[static_cast<std::size_t>(row)];
}

int TLineLayout::RowEnd(int row) const { return row + 1 < FRows ? RowStart(row + 1) : Length(); }

QRectF TLineLayout::CharacterBox(int pos) const {
  pos = std::clamp(pos, 0, Length());
  int from = 0;
  qreal top = 0;
  QTextLine tl;
  if (FWhole) {
    tl = FWhole->lineForTextPosition(pos);
    top = tl.isValid() ? tl.y() : 0;
  } else {
    const auto it = std::upper_bound(FRowStart.begin(), FRowStart.end(), pos);
    const int r = std::max(0, static_cast<int>(it - FRowStart.begin()) - 1);
    from = FRowStart[static_cast<std::size_t>(r)];
    tl = RowLayout(r).lineAt(0);
    top = r * FRowHeight;
  }
  if (!tl.isValid()) return {};
  const qreal x = tl.cursorToX(pos - from);
  // At the end of the line there is no next character, so the box gets the minimum width of 1,
  // enough for a caret.
  const qreal next = pos < Length() ? tl.cursorToX(pos - from + 1) : x;
  return QRectF(x, top, std::max<qreal>(1, next - x), FRowHeight);
}
