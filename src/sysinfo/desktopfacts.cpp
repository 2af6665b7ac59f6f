/*
 * Answers Windows-style desktop queries from the running Qt application. Metrics and colours come
 * from the primary QScreen, the current QStyle and the application palette, and fonts are turned
 * into LOGFONTA records copied into caller buffers at fixed offsets. The helpers Gui, Style,
 * Primary and Pm give null or 0 when there is no GUI or widget application, so each public call
 * checks them first and answers 0, false or an errno. SystemParametersInfoA goes through a
 * replaceable handler that defaults to DesktopSpi. Calls that would change the desktop only set
 * errno and fail.
 */
#include "sysinfo/desktopfacts.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QInputDevice>
#include <QInputMethod>
#include <QLocale>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QStyleHints>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <langinfo.h>

#include "platform/machinefacts.h"
#include "platform/rtl.h"
#include "platform/sysfacts.h"
#include "sysinfo/CiUtils.h"

namespace desktopfacts {

namespace {

// Replacement for DesktopSpi installed by SetSpiHandler; while it is null, SystemParametersInfoA
// answers from the desktop. It is one global shared by every caller.
SpiHandler g_spiHandler = nullptr;

QGuiApplication* Gui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()); }
// A QStyle exists only in a QApplication. Under a plain QGuiApplication this is null, and
// style-based answers become 0 or fail.
QStyle* Style() { return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::style() : nullptr; }
QScreen* Primary() { return Gui() ? QGuiApplication::primaryScreen() : nullptr; }

// Pixel metric of the current style, or 0 when there is no widget application.
int Pm(QStyle::PixelMetric m) {
  QStyle* s = Style();
  return s ? s->pixelMetric(m) : 0;
}

// True as soon as any input device is a mouse or touchpad; false without a GUI application.
bool PointerPresent() {
  if (!Gui()) return false;
  for (const QInputDevice* d : QInputDevice::devices())
    if (d->type() == QInputDevice::DeviceType::Mouse || d->type() == QInputDevice::DeviceType::TouchPad) return true;
  return false;
}

// Packs red into the low byte, green into the next and blue into the third, and drops alpha.
// Example: red 0x12, green 0x34 and blue 0x56 give 0x00563412.
uint32_t ColorRef(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
         (static_cast<uint32_t>(c.blue()) << 16);
}

// Byte copies let 32-bit fields be written and read at any offset of the caller's buffer with no
// alignment demand. Values are in host byte order.
void Put32(void* pv, std::size_t offset, int32_t v) { std::memcpy(static_cast<char*>(pv) + offset, &v, 4); }
uint32_t Get32(const void* pv, std::size_t offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const char*>(pv) + offset, 4);
  return v;
}

// Copies a LOGFONTA for the font into the buffer at offset, with a negative height. A pixel-sized
// font gives its pixel size; otherwise points are scaled by the primary screen's logical DPI, or
// 96 without a screen. Example: 9 pt at 96 dpi is 9*96/72 = 12, stored as -12.
void PutFont(void* pv, std::size_t offset, const QFont& f) {
  CiUtils::TCiFont font;
  font.Name = f.family().toStdString();
  if (f.pixelSize() > 0) {
    font.Height = -f.pixelSize();
  } else {
    const double dpi = Primary() ? Primary()->logicalDotsPerInchY() : 96.0;
    font.Height = -static_cast<int>(std::lround(f.pointSizeF() * dpi / 72.0));
  }
  // Any weight above Normal counts as bold, not only Bold itself.
  font.Bold = f.weight() > QFont::Normal;
  font.Italic = f.italic();
  font.Underline = f.underline();
  font.StrikeOut = f.strikeOut();
  CiUtils::LOGFONTA lf;
  CiUtils::FontToLogFont(font, lf);
  std::memcpy(static_cast<char*>(pv) + offset, &lf, sizeof lf);
}

// Fills pv for the read actions it knows and returns true. An unknown action, a failed size check
// or a missing style or screen falls through to ENOTSUP. The last parameter is ignored.
bool DesktopSpi(uint32_t action, uint32_t uiParam, void* pv, uint32_t) {
  if (!Gui() || !pv) {
    errno = ENOTSUP;
    return false;
  }
  switch (action) {
    case 31: {  // SPI_GETICONTITLELOGFONT
      // A uiParam of 0 is accepted. Any other value below 60 is refused, and 60 is also the span
      // each font takes in the non-client layout below (24 to 84).
      if (uiParam != 0 && uiParam < 60) break;
      PutFont(pv, 0, QFontDatabase::systemFont(QFontDatabase::GeneralFont));
      return true;
    }
    case 41: {  // SPI_GETNONCLIENTMETRICS
      // The leading 32-bit size field must be exactly 340, or the call fails. Bytes 4 to 339 are
      // cleared first, so any field not written below reads as 0. The layout written is four ints,
      // the caption font at 24, two ints, the small font at 92, two ints at 152 and 156, then the
      // general font at 160, 220 and 280.
      if (Get32(pv, 0) != 340) break;
      std::memset(static_cast<char*>(pv) + 4, 0, 336);
      const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
      const QFont title = QFontDatabase::systemFont(QFontDatabase::TitleFont);
      const QFont small = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
      // The title-bar height serves the caption and small-caption sizes alike.
      const int caption = Pm(QStyle::PM_TitleBarHeight);
      Put32(pv, 4, Pm(QStyle::PM_DefaultFrameWidth));
      Put32(pv, 8, Pm(QStyle::PM_ScrollBarExtent));
      Put32(pv, 12, Pm(QStyle::PM_ScrollBarExtent));
      Put32(pv, 16, caption);
      Put32(pv, 20, caption);
      PutFont(pv, 24, title);
      Put32(pv, 84, caption);
      Put32(pv, 88, caption);
      PutFont(pv, 92, small);
      Put32(pv, 152, QFontMetrics(general).height());
      Put32(pv, 156, QFontMetrics(general).height());
      PutFont(pv, 160, general);
      PutFont(pv, 220, general);
      PutFont(pv, 280, general);
      return true;
    }
    case 48: {  // SPI_GETWORKAREA
      QScreen* s = Primary();
      if (!s) break;
      const QRect r = s->availableGeometry();
      Put32(pv, 0, r.left());
      Put32(pv, 4, r.top());
      // QRect right() and bottom() are inclusive, so 1 is added to give an exclusive edge.
      // Example: a 1920-wide area at x 0 has right() 1919 and stores 1920.
      Put32(pv, 8, r.right() + 1);
      Put32(pv, 12, r.bottom() + 1);
      return true;
    }
    case 104:  // SPI_GETWHEELSCROLLLINES
      // Needs only the QGuiApplication already checked above, not a QStyle.
      Put32(pv, 0, QGuiApplication::styleHints()->wheelScrollLines());
      return true;
    case 106:  // SPI_GETMENUSHOWDELAY
      // Style hints need a QApplication; without one this action fails.
      if (!Style()) break;
      Put32(pv, 0, Style()->styleHint(QStyle::SH_Menu_SubMenuPopupDelay));
      return true;
    case 0x2006:  // SPI_GETCARETWIDTH
      if (!Style()) break;
      Put32(pv, 0, Pm(QStyle::PM_TextCursorWidth));
      return true;
    default: break;
  }
  errno = ENOTSUP;
  return false;
}

// Windows language identifiers of the input languages the table knows.
struct LangId {
  QLocale::Language language;
  QLocale::Territory territory;  // AnyTerritory: the language's primary one
  uint16_t id;
};
// Rows are searched in order and the first match wins, so a language's specific territories come
// before its AnyTerritory row. Example: English in the United Kingdom hits the second row, while
// English in Australia falls through to the third.
const LangId kLangIds[] = {
    {QLocale::English, QLocale::UnitedStates, 0x0409},  {QLocale::English, QLocale::UnitedKingdom, 0x0809},
    {QLocale::English, QLocale::AnyTerritory, 0x0409},  {QLocale::German, QLocale::Switzerland, 0x0807},
    {QLocale::German, QLocale::AnyTerritory, 0x0407},   {QLocale::French, QLocale::Canada, 0x0C0C},
    {QLocale::French, QLocale::AnyTerritory, 0x040C},   {QLocale::Spanish, QLocale::AnyTerritory, 0x040A},
    {QLocale::Italian, QLocale::AnyTerritory, 0x0410},  {QLocale::Dutch, QLocale::AnyTerritory, 0x0413},
    {QLocale::Portuguese, QLocale::Brazil, 0x0416},     {QLocale::Portuguese, QLocale::AnyTerritory, 0x0816},
    {QLocale::Swedish, QLocale::AnyTerritory, 0x041D},  {QLocale::Danish, QLocale::AnyTerritory, 0x0406},
    {QLocale::Finnish, QLocale::AnyTerritory, 0x040B},  {QLocale::Polish, QLocale::AnyTerritory, 0x0415},
    {QLocale::Czech, QLocale::AnyTerritory, 0x0405},    {QLocale::Russian, QLocale::AnyTerritory, 0x0419},
    {QLocale::Japanese, QLocale::AnyTerritory, 0x0411}, {QLocale::Chinese, QLocale::AnyTerritory, 0x0804},
    {QLocale::Korean, QLocale::AnyTerritory, 0x0412},
};

}  // namespace

// ---- System metrics ----

int GetSystemMetrics(int index) {
  // Without a primary screen every metric is 0. Geometry is the whole primary screen, available
  // geometry leaves out reserved areas, and virtual geometry spans the virtual desktop.
  QScreen* s = Primary();
  if (!s) return 0;
  const QRect g = s->geometry();
  const QRect avail = s->availableGeometry();
  const QRect virt = s->virtualGeometry();
  switch (index) {
    case SM_CXSCREEN: return g.width();
    case SM_CYSCREEN: return g.height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    // All scroll-bar widths, heights and thumb sizes share the one extent.
    case SM_CXHTHUMB: return Pm(QStyle::PM_ScrollBarExtent);
    case SM_CYCAPTION:
    case SM_CXSIZE:
    case SM_CYSIZE: return Pm(QStyle::PM_TitleBarHeight);
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_CXEDGE:
    case SM_CYEDGE: return Pm(QStyle::PM_DefaultFrameWidth);
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
    case SM_CXFRAME:
    case SM_CYFRAME: return Pm(QStyle::PM_MdiSubWindowFrameWidth);
    case SM_CXICON:
    case SM_CYICON: return Pm(QStyle::PM_LargeIconSize);
    case SM_CXSMICON:
    case SM_CYSMICON: return Pm(QStyle::PM_SmallIconSize);
    case SM_CYSMCAPTION:
    case SM_CXSMSIZE:
    case SM_CYSMSIZE: return Pm(QStyle::PM_TitleBarHeight);
    case SM_CYMENU:
    case SM_CXMENUSIZE:
    // Menu sizes all use the line height of the general system font.
    case SM_CYMENUSIZE: return QFontMetrics(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).height();
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK: return Pm(QStyle::PM_IndicatorWidth);
    case SM_CXFULLSCREEN:
    case SM_CXMAXIMIZED: return avail.width();
    case SM_CYFULLSCREEN:
    case SM_CYMAXIMIZED: return avail.height();
    case SM_CXMAXTRACK: return virt.width();
    case SM_CYMAXTRACK: return virt.height();
    case SM_MOUSEPRESENT:
    // Both follow the presence of any mouse or touchpad; a wheel is not checked separately.
    case SM_MOUSEWHEELPRESENT: return PointerPresent() ? 1 : 0;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    // Double-click and drag rectangles all use the drag start distance.
    case SM_CYDRAG: return QGuiApplication::styleHints()->startDragDistance();
    case SM_XVIRTUALSCREEN: return virt.left();
    case SM_YVIRTUALSCREEN: return virt.top();
    case SM_CXVIRTUALSCREEN: return virt.width();
    case SM_CYVIRTUALSCREEN: return virt.height();
    case SM_CMONITORS: return static_cast<int>(QGuiApplication::screens().size());
    // Gives 1 only when every screen has the primary screen's colour depth.
    case SM_SAMEDISPLAYFORMAT: {
      for (QScreen* o : QGuiApplication::screens())
        if (o->depth() != s->depth()) return 0;
      return 1;
    }
    // Gives 1 when the platform reports a default route.
    case SM_NETWORK: return platform::HasDefaultRoute(platform::FactRoot()) ? 1 : 0;
    case SM_CXFOCUSBORDER:
    case SM_CYFOCUSBORDER: return Pm(QStyle::PM_FocusFrameHMargin);
    // Unlisted metrics, the cursor size and the remaining flags among them, give 0.
    default: return 0;
  }
}

// ---- Colours ----

uint32_t GetSysColor(int index) {
  // Gives 0 without a GUI application. The lambda reads the Active colour group; inactive captions
  // and grey text read their own groups.
  if (!Gui()) return 0;
  const QPalette p = QGuiApplication::palette();
  using R = QPalette::ColorRole;
  auto c = [&](R role) { return ColorRef(p.color(QPalette::Active, role)); };
  switch (index) {
    case COLOR_SCROLLBAR:
    case COLOR_BTNFACE:
    case COLOR_MENUBAR: return c(R::Button);
    case COLOR_ACTIVECAPTION:
    case COLOR_GRADIENTACTIVECAPTION:
    case COLOR_HIGHLIGHT:
    case COLOR_MENUHILIGHT: return c(R::Highlight);
    case COLOR_INACTIVECAPTION:
    case COLOR_GRADIENTINACTIVECAPTION: return ColorRef(p.color(QPalette::Inactive, R::Window));
    case COLOR_MENU:
    case COLOR_ACTIVEBORDER:
    case COLOR_INACTIVEBORDER: return c(R::Window);
    case COLOR_WINDOW: return c(R::Base);
    case COLOR_WINDOWFRAME:
    case COLOR_3DDKSHADOW: return c(R::Shadow);
    case COLOR_MENUTEXT: return c(R::WindowText);
    case COLOR_WINDOWTEXT: return c(R::Text);
    case COLOR_CAPTIONTEXT:
    case COLOR_HIGHLIGHTTEXT: return c(R::HighlightedText);
    case COLOR_APPWORKSPACE:
    case COLOR_BTNSHADOW: return c(R::Dark);
    case COLOR_GRAYTEXT: return ColorRef(p.color(QPalette::Disabled, R::Text));
    case COLOR_BTNTEXT: return c(R::ButtonText);
    case COLOR_INACTIVECAPTIONTEXT: return ColorRef(p.color(QPalette::Inactive, R::WindowText));
    case COLOR_BTNHIGHLIGHT: return c(R::Light);
    case COLOR_3DLIGHT: return c(R::Midlight);
    case COLOR_INFOTEXT: return c(R::ToolTipText);
    case COLOR_INFOBK: return c(R::ToolTipBase);
    case COLOR_HOTLIGHT: return c(R::Link);
    default: return 0;  // the desktop background has no palette colour
  }
}

// Colours are never set: this always fails with EPERM.
bool SetSysColors(int, uint32_t) {
  errno = EPERM;
  return false;
}

// ---- Settings ----

bool SystemParametersInfoA(uint32_t action, uint32_t uiParam, void* pvParam, uint32_t winIni) {
  // An installed handler takes every call. Its false is returned as is, with no fallback to the
  // desktop.
  if (g_spiHandler) return g_spiHandler(action, uiParam, pvParam, winIni);
  return DesktopSpi(action, uiParam, pvParam, winIni);
}

// Returns the previous handler so callers can restore it; passing nullptr brings back the desktop
// answers.
SpiHandler SetSpiHandler(SpiHandler handler) {
  SpiHandler old = g_spiHandler;
  g_spiHandler = handler;
  return old;
}

// ---- Display ----

bool EnumDisplaySettingsA(uint32_t, DEVMODEA& dm) {
  // The mode argument is ignored, and the primary screen's current state is reported. dmSize is
  // left as the caller set it.
  QScreen* s = Primary();
  if (!s) {
    errno = ENOTSUP;
    return false;
  }
  const qreal ratio = s->devicePixelRatio();
  dm.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
  dm.dmBitsPerPel = static_cast<uint32_t>(s->depth());
  // Logical size times devicePixelRatio, rounded, gives device pixels. Example: 1280 at ratio 1.5
  // is 1920.
  dm.dmPelsWidth = static_cast<uint32_t>(std::lround(s->geometry().width() * ratio));
  dm.dmPelsHeight = static_cast<uint32_t>(std::lround(s->geometry().height() * ratio));
  dm.dmDisplayFlags = 0;
  // Rounded to whole hertz, so 59.94 becomes 60.
  dm.dmDisplayFrequency = static_cast<uint32_t>(std::lround(s->refreshRate()));
  return true;
}

long ChangeDisplaySettingsA(const DEVMODEA&, uint32_t) { return DISP_CHANGE_FAILED; }

// ---- Input ----

unsigned GetCaretBlinkTime() {
  if (!Gui()) return 0;
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  // Qt's flash time is a full on-off cycle, and halving it gives one phase. Example: 1000 ms
  // becomes 500. A value of 0 or below means no blinking and gives 0.
  return flash > 0 ? static_cast<unsigned>(flash / 2) : 0;
}

bool SetCaretBlinkTime(unsigned) {
  errno = EPERM;
  return false;
}

unsigned GetDoubleClickTime() {
  if (!Gui()) return 0;
  return static_cast<unsigned>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

bool GetCaretPos(int& x, int& y) {
  // Outputs are zeroed before failing, so callers never read stale values.
  x = y = 0;
  errno = ENOTSUP;
  return false;
}

bool SetCaretPos(int, int) {
  errno = ENOTSUP;
  return false;
}

bool GetCursorPos(int& x, int& y) {
  // Zeroed first so a failure leaves 0,0. A primary screen must exist before QCursor is asked.
  x = y = 0;
  if (!Primary()) {
    errno = ENOTSUP;
    return false;
  }
  const QPoint p = QCursor::pos();
  x = p.x();
  y = p.y();
  return true;
}

bool SetCursorPos(int, int) {
  errno = EPERM;
  return false;
}

// Gives 0 without a GUI application, and the width is masked to 16 bits. Example: a line height of
// 16 and an average width of 7 give (16 << 16) | 7 = 1048583.
long GetDialogBaseUnits() {
  if (!Gui()) return 0;
  const QFontMetrics fm(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  return static_cast<long>((static_cast<uint32_t>(fm.height()) << 16) |
                           (static_cast<uint32_t>(fm.averageCharWidth()) & 0xFFFF));
}

// Names are compared after upper-casing, so "utf-8" and "Utf8" both give 65001. Only the exact
// names listed are known; any other name gives 0.
unsigned CodePageOf(const std::string& codeset) {
  const std::string c = rtl::UpperCase(codeset);
  if (c == "UTF-8" || c == "UTF8") return 65001;
  if (c == "ANSI_X3.4-1968" || c == "ASCII" || c == "US-ASCII") return 20127;
  if (c == "ISO-8859-1") return 28591;
  if (c == "ISO-8859-15") return 28605;
  if (c == "ISO-8859-2") return 28592;
  if (c == "KOI8-R") return 20866;
  if (c == "CP1252" || c == "WINDOWS-1252") return 1252;
  if (c == "EUC-JP") return 20932;
  if (c == "SHIFT_JIS") return 932;
  if (c == "GB2312" || c == "GBK") return 936;
  if (c == "BIG5") return 950;
  return 0;
}

// nl_langinfo reads the LC_CTYPE of the current C locale, so the result follows setlocale. The OEM
// code page is reported as the same value.
unsigned GetACP() { return CodePageOf(nl_langinfo(CODESET)); }
unsigned GetOEMCP() { return GetACP(); }

bool GetKeyboardLayoutNameA(std::string& name) {
  name.clear();
  // Uses the input method's locale when a GUI input method exists, and the system locale
  // otherwise.
  const QLocale l =
      Gui() && QGuiApplication::inputMethod() ? QGuiApplication::inputMethod()->locale() : QLocale::system();
  for (const auto& e : kLangIds)
    if (e.language == l.language() && (e.territory == QLocale::AnyTerritory || e.territory == l.territory())) {
      char buf[16];
      // Writes the id as eight upper-case hex digits, so 0x0409 becomes 00000409.
      std::snprintf(buf, sizeof buf, "%08X", e.id);
      name = buf;
      return true;
    }
  // name stays empty on failure.
  errno = ENOENT;
  return false;
}

// Layouts are never loaded: this always fails with EPERM.
bool LoadKeyboardLayoutA(const std::string&, unsigned) {
  errno = EPERM;
  return false;
}

}  // namespace desktopfacts
