/*
 * Turns distances given in design pixels into pixels of a widget's form by measuring the window's
 * font against the design font's letter width and line height. ScaleOf yields separate factors
 * across and down, never below 1; X, Y and Bounds multiply by them and round, and SetBounds and
 * the client-size setters apply the results.
 */
#include "widgets/formscale.h"

#include <QFont>
#include <QFontMetricsF>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace formscale {

namespace {

// The design font's average letter width and line height, in pixels.
constexpr double kDesignLetterWidth = 6.0;
constexpr double kDesignLineHeight = 13.0;

int Round(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

TScale ScaleOf(const QFont& f) {
  const QFontMetricsF fm(f);
  // The average letter width is the advance of all 52 ASCII letters divided by 52, so a font
  // averaging 7.5 pixels gives X = 7.5 / 6 = 1.25.
  const double letters =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
  return {std::max(1.0, letters / kDesignLetterWidth), std::max(1.0, fm.height() / kDesignLineHeight)};
}

TScale ScaleOf(const QWidget* w) { return ScaleOf(w->window()->font()); }

int X(const QWidget* w, int designPixels) { return Round(designPixels * ScaleOf(w).X); }

int Y(const QWidget* w, int designPixels) { return Round(designPixels * ScaleOf(w).Y); }

QRect Bounds(const QWidget* w, int left, int top, int width, int height) {
  const TScale s = ScaleOf(w);
  const int l = Round(left * s.X), t = Round(top * s.Y);
  // Width and height are the rounded far edges minus the rounded near ones: at X = 1.25, left 10
  // and width 10 give edges 13 (12.5 rounds away from zero) and 25, so width 12.
  return {l, t, Round((left + width) * s.X) - l, Round((top + height) * s.Y) - t};
}

void SetBounds(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(Bounds(w, left, top, width, height));
}

void SetClientSize(QWidget* form, int width, int height) { form->resize(X(form, width), Y(form, height)); }

void SetFixedClientSize(QWidget* form, int width, int height) { form->setFixedSize(X(form, width), Y(form, height)); }

}  // namespace formscale
