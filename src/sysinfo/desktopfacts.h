// Desktop facts in the shapes of the Windows calls the machine-information
// component was written against, answered from Qt's view of the desktop
// (QScreen, QStyle, QPalette, QStyleHints). Without a GUI application every
// call fails the way the Windows call fails. Nothing here changes the
// desktop: every setting call fails.
#pragma once

#include <cstdint>
#include <string>

namespace desktopfacts {

// ---- System metrics ----
enum : int {
  SM_CXSCREEN = 0,
  SM_CYSCREEN = 1,
  SM_CXVSCROLL = 2,
  SM_CYHSCROLL = 3,
  SM_CYCAPTION = 4,
  SM_CXBORDER = 5,
  SM_CYBORDER = 6,
  SM_CXDLGFRAME = 7,
  SM_CYDLGFRAME = 8,
  SM_CYVTHUMB = 9,
  SM_CXHTHUMB = 10,
  SM_CXICON = 11,
  SM_CYICON = 12,
  SM_CXCURSOR = 13,
  SM_CYCURSOR = 14,
  SM_CYMENU = 15,
  SM_CXFULLSCREEN = 16,
  SM_CYFULLSCREEN = 17,
  SM_CYKANJIWINDOW = 18,
  SM_MOUSEPRESENT = 19,
  SM_CYVSCROLL = 20,
  SM_CXHSCROLL = 21,
  SM_DEBUG = 22,
  SM_SWAPBUTTON = 23,
  SM_CXMIN = 28,
  SM_CYMIN = 29,
  SM_CXSIZE = 30,
  SM_CYSIZE = 31,
  SM_CXFRAME = 32,
  SM_CYFRAME = 33,
  SM_CXMINTRACK = 34,
  SM_CYMINTRACK = 35,
  SM_CXDOUBLECLK = 36,
  SM_CYDOUBLECLK = 37,
  SM_CXICONSPACING = 38,
  SM_CYICONSPACING = 39,
  SM_MENUDROPALIGNMENT = 40,
  SM_PENWINDOWS = 41,
  SM_DBCSENABLED = 42,
  SM_CMOUSEBUTTONS = 43,
  SM_SECURE = 44,
  SM_CXEDGE = 45,
  SM_CYEDGE = 46,
  SM_CXMINSPACING = 47,
  SM_CYMINSPACING = 48,
  SM_CXSMICON = 49,
  SM_CYSMICON = 50,
  SM_CYSMCAPTION = 51,
  SM_CXSMSIZE = 52,
  SM_CYSMSIZE = 53,
  SM_CXMENUSIZE = 54,
  SM_CYMENUSIZE = 55,
  SM_ARRANGE = 56,
  SM_CXMINIMIZED = 57,
  SM_CYMINIMIZED = 58,
  SM_CXMAXTRACK = 59,
  SM_CYMAXTRACK = 60,
  SM_CXMAXIMIZED = 61,
  SM_CYMAXIMIZED = 62,
  SM_NETWORK = 63,
  SM_CLEANBOOT = 67,
  SM_CXDRAG = 68,
  SM_CYDRAG = 69,
  SM_SHOWSOUNDS = 70,
  SM_CXMENUCHECK = 71,
  SM_CYMENUCHECK = 72,
  SM_SLOWMACHINE = 73,
  SM_MIDEASTENABLED = 74,
  SM_MOUSEWHEELPRESENT = 75,
  SM_XVIRTUALSCREEN = 76,
  SM_YVIRTUALSCREEN = 77,
  SM_CXVIRTUALSCREEN = 78,
  SM_CYVIRTUALSCREEN = 79,
  SM_CMONITORS = 80,
  SM_SAMEDISPLAYFORMAT = 81,
  SM_IMMENABLED = 82,
  SM_CXFOCUSBORDER = 83,
  SM_CYFOCUSBORDER = 84,
  SM_TABLETPC = 86,
  SM_MEDIACENTER = 87,
  SM_STARTER = 88,
  SM_SERVERR2 = 89,
  SM_REMOTESESSION = 0x1000,
};
// 0 for a metric the desktop has no counterpart for.
int GetSystemMetrics(int index);

// ---- Colours (0x00BBGGRR) ----
enum : int {
  COLOR_SCROLLBAR = 0,
  COLOR_BACKGROUND = 1,
  COLOR_ACTIVECAPTION = 2,
  COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4,
  COLOR_WINDOW = 5,
  COLOR_WINDOWFRAME = 6,
  COLOR_MENUTEXT = 7,
  COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9,
  COLOR_ACTIVEBORDER = 10,
  COLOR_INACTIVEBORDER = 11,
  COLOR_APPWORKSPACE = 12,
  COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14,
  COLOR_BTNFACE = 15,
  COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17,
  COLOR_BTNTEXT = 18,
  COLOR_INACTIVECAPTIONTEXT = 19,
  COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21,
  COLOR_3DLIGHT = 22,
  COLOR_INFOTEXT = 23,
  COLOR_INFOBK = 24,
  COLOR_HOTLIGHT = 26,
  COLOR_GRADIENTACTIVECAPTION = 27,
  COLOR_GRADIENTINACTIVECAPTION = 28,
  COLOR_MENUHILIGHT = 29,
  COLOR_MENUBAR = 30,
};
// The palette's colour of the same meaning; 0 without one.
uint32_t GetSysColor(int index);
bool SetSysColors(int index, uint32_t color);

// ---- Settings ----
// SystemParametersInfoA: work area, wheel scroll lines, sub-menu delay,
// caret width and the icon-title and non-client fonts and sizes answer from
// the desktop; every other action and every set action fails.
bool SystemParametersInfoA(uint32_t action, uint32_t uiParam, void* pvParam, uint32_t winIni);
// Tests put a handler of their own in place of the call; returns the one
// replaced (nullptr: the desktop).
using SpiHandler = bool (*)(uint32_t action, uint32_t uiParam, void* pvParam, uint32_t winIni);
SpiHandler SetSpiHandler(SpiHandler handler);

// ---- Display ----
struct DEVMODEA {
  uint16_t dmSize = 156;
  uint32_t dmFields = 0;
  uint32_t dmBitsPerPel = 0;
  uint32_t dmPelsWidth = 0;
  uint32_t dmPelsHeight = 0;
  uint32_t dmDisplayFlags = 0;
  uint32_t dmDisplayFrequency = 0;
};
inline constexpr uint32_t DM_BITSPERPEL = 0x40000, DM_PELSWIDTH = 0x80000, DM_PELSHEIGHT = 0x100000,
                          DM_DISPLAYFLAGS = 0x200000, DM_DISPLAYFREQUENCY = 0x400000;
inline constexpr uint32_t ENUM_REGISTRY_SETTINGS = 0xFFFFFFFE;  // mode -2
inline constexpr uint32_t CDS_UPDATEREGISTRY = 1, CDS_TEST = 2;
inline constexpr long DISP_CHANGE_SUCCESSFUL = 0, DISP_CHANGE_FAILED = -1;
// The primary screen's depth, size in device pixels and refresh rate.
bool EnumDisplaySettingsA(uint32_t mode, DEVMODEA& dm);
// Display modes are the session's business here: DISP_CHANGE_FAILED.
long ChangeDisplaySettingsA(const DEVMODEA& dm, uint32_t flags);

// ---- Input ----
unsigned GetCaretBlinkTime();  // half the cursor flash period, ms
bool SetCaretBlinkTime(unsigned ms);
unsigned GetDoubleClickTime();
// There is no system caret here: false.
bool GetCaretPos(int& x, int& y);
bool SetCaretPos(int x, int y);
bool GetCursorPos(int& x, int& y);
bool SetCursorPos(int x, int y);
// Low word the average character width, high word the height of the
// default font.
long GetDialogBaseUnits();
// The code page of the locale's character set (65001 for UTF-8).
unsigned GetACP();
unsigned GetOEMCP();
// The input language's layout identifier, "00000409" style; false when the
// language has no identifier in the table.
bool GetKeyboardLayoutNameA(std::string& name);
bool LoadKeyboardLayoutA(const std::string& name, unsigned flags);

// Code page of a character-set name (exposed for tests); 0 when unknown.
unsigned CodePageOf(const std::string& codeset);

}  // namespace desktopfacts
