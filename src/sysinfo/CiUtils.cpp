/*
 * Implements change notification for points and rectangles, and copies fonts to and from the
 * LOGFONTA record. A point calls its OnChange after every set or assign. A rectangle points both
 * corners' OnChange at one relay, so a change to either corner reaches the rectangle's listener
 * with the rectangle as sender.
 */
#include "sysinfo/CiUtils.h"

#include <algorithm>
#include <cstring>

#include "sysinfo/LibStrings.h"

namespace CiUtils {

void TCiPoint::Changed() {
  if (OnChange) OnChange(this);
}

void TCiPoint::SetX(int value) {
  x_ = value;
  Changed();
}

void TCiPoint::SetY(int value) {
  y_ = value;
  Changed();
}

void TCiPoint::Assign(const TCiPoint& source) {
  x_ = source.x_;
  y_ = source.y_;
  Changed();
}

TCiRect::TCiRect() {
  // The relay captures this, which is why TCiRect cannot be copied: a copy's corners would still
  // notify the original.
  auto relay = [this](TObject*) {
    if (OnChange) OnChange(this);
  };
  topLeft_.OnChange = relay;
  bottomRight_.OnChange = relay;
}

void TCiRect::Assign(const TCiRect& source) {
  topLeft_.Assign(source.topLeft_);
  bottomRight_.Assign(source.bottomRight_);
}

void FontToLogFont(const TCiFont& font, LOGFONTA& lf) {
  // The record is zeroed first, so unset fields are 0 and the face name stays NUL-terminated after
  // copying at most 31 bytes.
  lf = LOGFONTA{};
  const std::size_t n = std::min(font.Name.size(), sizeof lf.lfFaceName - 1);
  std::memcpy(lf.lfFaceName, font.Name.data(), n);
  lf.lfHeight = font.Height;
  lf.lfCharSet = font.Charset;
  lf.lfWeight = font.Bold ? 700 : 400;
  lf.lfItalic = font.Italic ? 1 : 0;
  lf.lfUnderline = font.Underline ? 1 : 0;
  lf.lfStrikeOut = font.StrikeOut ? 1 : 0;
}

void LogFontToFont(const LOGFONTA& lf, TCiFont& font) {
  font.Name.assign(lf.lfFaceName, LibStrings::StrLen(lf.lfFaceName, sizeof lf.lfFaceName));
  font.Height = lf.lfHeight;
  font.Charset = lf.lfCharSet;
  font.Bold = lf.lfWeight > 400;
  font.Italic = lf.lfItalic != 0;
  font.Underline = lf.lfUnderline != 0;
  font.StrikeOut = lf.lfStrikeOut != 0;
}

// The drag cursors are Qt's own here; there is nothing to set up or free.
void InitializeUnit() {}
void FinalizeUnit() {}

}  // namespace CiUtils
