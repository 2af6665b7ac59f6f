// Forms grow with their font. Every form is laid out in the pixels of the font it was designed
// with (8-point MS Sans Serif or Tahoma at 96 dpi: letters 6 pixels wide on average, lines 13
// pixels high). Where the font in use is larger, each position and size is scaled by the ratio
// of the form font's average letter width and line height to those of the design font, the
// way dialog units work: across by the width ratio, down by the height ratio. A smaller font
// keeps the design size. The form font is the font of the control's window.
//
// Controls get their place through SetBounds (the controls' own SetBounds calls it); code that
// lays controls out at run time turns its design distances into pixels with X and Y.
#pragma once

#include <QRect>

class QFont;
class QWidget;

namespace formscale {

struct TScale {
  double X = 1.0;
  double Y = 1.0;
};

// The scale of forms shown in font f.
TScale ScaleOf(const QFont& f);
// The scale of the form that w belongs to.
TScale ScaleOf(const QWidget* w);

// A design distance across (X) or down (Y) in pixels of w's form.
int X(const QWidget* w, int designPixels);
int Y(const QWidget* w, int designPixels);

// The place of a control given in design pixels. Edges are scaled, not sizes, so controls
// that touch in the design still touch and never overlap.
QRect Bounds(const QWidget* w, int left, int top, int width, int height);

// Puts w at the place given in design pixels.
void SetBounds(QWidget* w, int left, int top, int width, int height);
// Gives a form the client size given in design pixels; Fixed also keeps the user from
// resizing it.
void SetClientSize(QWidget* form, int width, int height);
void SetFixedClientSize(QWidget* form, int width, int height);

}  // namespace formscale
