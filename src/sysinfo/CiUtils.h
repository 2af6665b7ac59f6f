// Small support classes of the machine-information component: a point and a
// rectangle that report their changes, and the copies between a font and its
// LOGFONT form.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/classes.h"

namespace CiUtils {

using TNotifyEvent = std::function<void(TObject* sender)>;

class TCiPoint : public TObject {
 public:
  int X() const { return x_; }
  int Y() const { return y_; }
  // Each stores the value and calls OnChange (when assigned).
  void SetX(int value);
  void SetY(int value);
  // Copies both coordinates and calls OnChange once.
  void Assign(const TCiPoint& source);
  TNotifyEvent OnChange;

 private:
  void Changed();
  int x_ = 0;
  int y_ = 0;
};

class TCiRect : public TObject {
 public:
  TCiRect();
  TCiRect(const TCiRect&) = delete;
  TCiRect& operator=(const TCiRect&) = delete;

  TCiPoint& TopLeft() { return topLeft_; }
  TCiPoint& BottomRight() { return bottomRight_; }
  int Left() const { return topLeft_.X(); }
  int Top() const { return topLeft_.Y(); }
  int Right() const { return bottomRight_.X(); }
  int Bottom() const { return bottomRight_.Y(); }
  void SetLeft(int v) { topLeft_.SetX(v); }
  void SetTop(int v) { topLeft_.SetY(v); }
  void SetRight(int v) { bottomRight_.SetX(v); }
  void SetBottom(int v) { bottomRight_.SetY(v); }
  // Assigns both points: one notification per point.
  void Assign(const TCiRect& source);
  // Called for every change of either point.
  TNotifyEvent OnChange;

 private:
  TCiPoint topLeft_;
  TCiPoint bottomRight_;
};

// A font as the component's font properties hold it.
struct TCiFont {
  std::string Name;
  int Height = 0;  // negative: character height in pixels
  uint8_t Charset = 0;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  bool operator==(const TCiFont&) const = default;
};

// The platform's 60-byte logical font record.
struct LOGFONTA {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
};
static_assert(sizeof(LOGFONTA) == 60);

// Face name (at most 31 characters and its NUL), height, character set; the
// weight 700 for bold and 400 otherwise; the italic, underline and strike-out
// flags.
void FontToLogFont(const TCiFont& font, LOGFONTA& lf);
// Bold when the weight is above 400; the face name ends at its first NUL or
// at the field's end.
void LogFontToFont(const LOGFONTA& lf, TCiFont& font);

void InitializeUnit();
void FinalizeUnit();

}  // namespace CiUtils
