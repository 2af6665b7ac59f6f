// One line of the chat view laid out at the view's width. An ordinary line is laid out by Qt
// as one paragraph (Unicode line breaking). A long line is wrapped here, character by
// character, in one pass over its text: each row takes characters while they fit and ends
// after the row's last blank when it holds one, else at the character that does not fit.
// Only the rows in sight are shaped and drawn, so a line of megabytes without a blank costs
// time in proportion to its length.
#pragma once

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>
#include <memory>
#include <unordered_map>
#include <vector>

class QPainter;

// Lines longer than this many characters are wrapped by WrapRows.
constexpr int kLongLineChars = 2000;

// The first character of each row of text wrapped at width (the first row starts at 0): a
// row ends after its last blank when it holds one, otherwise before the character that
// would not fit; every row holds at least one character, and a surrogate pair is never cut.
// styles (ranges of the text, as ShownText gives them) make their characters bold or italic,
// which changes their width.
std::vector<int> WrapRows(const QString& text, const QList<QTextLayout::FormatRange>& styles, const QFont& font,
                          qreal width);

class TLineLayout {
 public:
  TLineLayout(QString text, QList<QTextLayout::FormatRange> styles, const QFont& font, int width, int rowHeight);
  TLineLayout(const TLineLayout&) = delete;
  TLineLayout& operator=(const TLineLayout&) = delete;
  ~TLineLayout();

  int Rows() const { return FRows; }
  const QString& Text() const { return FText; }
  // Characters of the shown text.
  int Length() const { return static_cast<int>(FText.size()); }
  // Draws the rows that meet [clipTop, clipBottom) (y of the painter) with the line's top left
  // at topLeft; the characters [selFrom, selTo) in the selection's format.
  void Draw(QPainter* p, QPointF topLeft, int selFrom, int selTo, const QTextCharFormat& selFormat, int clipTop,
            int clipBottom) const;
  // The character position nearest to x in row row.
  int CursorAt(int row, qreal x) const;
  // The row that shows the character at pos (the last row for the end of the text), and the
  // characters [RowStart, RowEnd) of a row.
  int RowOf(int pos) const;
  int RowStart(int row) const;
  int RowEnd(int row) const;
  // Where the character at pos is drawn, relative to the line's top left (at the end of the
  // text: a narrow box after the last character).
  QRectF CharacterBox(int pos) const;

 private:
  // The Qt layout of row r of a wrapped line (made when it is first needed).
  const QTextLayout& RowLayout(int r) const;

  QString FText;
  QList<QTextLayout::FormatRange> FStyles;
  QFont FFont;
  int FRowHeight;
  int FRows = 1;
  // Ordinary line: laid out whole by Qt.
  std::unique_ptr<QTextLayout> FWhole;
  // Long line: where each row starts, and the rows laid out so far (those in sight).
  std::vector<int> FRowStart;
  mutable std::unordered_map<int, std::unique_ptr<QTextLayout>> FRowLayouts;
};
