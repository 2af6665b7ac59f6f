// The operating-system, BIOS, folder, application-version, hardware-profile,
// miscellaneous and file info objects.
#include <QFileInfo>
#include <QMimeDatabase>
#include <algorithm>

#include "platform/cpuid.h"
#include "platform/datetime.h"
#include "platform/machinefacts.h"
#include "platform/rtl.h"
#include "platform/sysfacts.h"
#include "platform/vregistry.h"
#include "sysinfo/CiComputerInfoEx.h"
#include "sysinfo/LibFileUtils.h"
#include "sysinfo/LibRegistry.h"
#include "sysinfo/LibShell.h"
#include "sysinfo/LibWin32.h"

namespace CiComputerInfoEx {

namespace {

// Reads a string value under HKEY_LOCAL_MACHINE, passing "" as the default, so callers such as
// ProductID or ADO get "" when the value is absent.
std::string Hklm(const std::string& key, const std::string& name) {
  return LibRegistry::RegReadStringDef(platform::HKEY_LOCAL_MACHINE, key, name, "");
}
// Reads from HKEY_CURRENT_USER with a caller-chosen default; WallpaperStyle and WallpaperTiled
// pass "0", so a missing value reads as centred and not tiled.
std::string Hkcu(const std::string& key, const std::string& name, const std::string& def = "") {
  return LibRegistry::RegReadStringDef(platform::HKEY_CURRENT_USER, key, name, def);
}
constexpr const char* kDesktopKey = "\\Control Panel\\Desktop";

// Every lookup by name that finds no table row ends here, and the exception message carries the
// name that was asked for.
[[noreturn]] void Unknown(std::string_view name) { throw ECiUnknownProperty("Unknown property: " + std::string(name)); }

}  // namespace

// ---- Operating system ----

TWindowsVersion TCiOSVersionInfo::OSVersion() { return LibSysInfo::GetWindowsVersion(); }
TNtProductType TCiOSVersionInfo::ProductType() { return LibSysInfo::GetWindowsProductType(); }
// ProductID and ProductName both read the current-version key; a value that is missing gives "".
std::string TCiOSVersionInfo::ProductID() { return Hklm(LibSysInfo::RegCurrentVersionKey(), "ProductID"); }
std::string TCiOSVersionInfo::ProductName() { return Hklm(LibSysInfo::RegCurrentVersionKey(), "ProductName"); }
int TCiOSVersionInfo::ServicePackVersion() { return LibSysInfo::GetWindowsServicePackVersion(); }
// Each of the four version getters calls GetVersionEx anew, so reading major, minor, build and CSD
// text makes four separate calls.
uint32_t TCiOSVersionInfo::VersionMajor() { return platform::GetVersionEx().dwMajorVersion; }
uint32_t TCiOSVersionInfo::VersionMinor() { return platform::GetVersionEx().dwMinorVersion; }
uint32_t TCiOSVersionInfo::VersionBuild() { return platform::GetVersionEx().dwBuildNumber; }
std::string TCiOSVersionInfo::VersionCSDString() { return platform::GetVersionEx().szCSDVersion; }

// ---- BIOS ----

std::string TCiBIOSInfo::Name() { return LibSysInfo::GetBIOSName(); }
std::string TCiBIOSInfo::Copyright() { return LibSysInfo::GetBIOSCopyright(); }
std::string TCiBIOSInfo::ExtendedInfo() { return LibSysInfo::GetBIOSExtendedInfo(); }
double TCiBIOSInfo::Date() { return LibSysInfo::GetBIOSDate(); }

// ---- Folders ----

namespace {
// Sources of the folders that are not shell folders.
enum : int { kCommonFiles = -1, kCurrent = -2, kProgramFiles = -3, kWindows = -4, kSystem = -5, kTemp = -6 };
}  // namespace

// Negative sources select one of the non-shell cases in Folder's switch, and every other value is
// passed to the shell lookup as a CSIDL. "Current" is the only row with true in its last field,
// and it is the only name SetFolder will write.
const std::vector<TCiPropertyRow>& TCiSystemFolders::Properties() {
  using K = TCiKind;
  // The table is a function-local static, built on the first call, so the returned reference stays
  // valid for the whole program.
  static const std::vector<TCiPropertyRow> rows = {
      {"CommonFiles", kCommonFiles, K::ckText, false},
      {"Current", kCurrent, K::ckText, true},
      {"ProgramFiles", kProgramFiles, K::ckText, false},
      {"Windows", kWindows, K::ckText, false},
      {"System", kSystem, K::ckText, false},
      {"Temp", kTemp, K::ckText, false},
      {"Desktop", platform::CSIDL_DESKTOP, K::ckText, false},
      {"Programs", platform::CSIDL_PROGRAMS, K::ckText, false},
      {"Personal", platform::CSIDL_PERSONAL, K::ckText, false},
      {"Favorites", platform::CSIDL_FAVORITES, K::ckText, false},
      {"Startup", platform::CSIDL_STARTUP, K::ckText, false},
      {"Recent", platform::CSIDL_RECENT, K::ckText, false},
      {"SendTo", platform::CSIDL_SENDTO, K::ckText, false},
      {"StartMenu", platform::CSIDL_STARTMENU, K::ckText, false},
      {"DesktopDirectory", platform::CSIDL_DESKTOPDIRECTORY, K::ckText, false},
      {"Nethood", platform::CSIDL_NETHOOD, K::ckText, false},
      {"Fonts", platform::CSIDL_FONTS, K::ckText, false},
      {"CommonStartmenu", platform::CSIDL_COMMON_STARTMENU, K::ckText, false},
      {"CommonPrograms", platform::CSIDL_COMMON_PROGRAMS, K::ckText, false},
      {"CommonStartup", platform::CSIDL_COMMON_STARTUP, K::ckText, false},
      {"CommonDesktopDirectory", platform::CSIDL_COMMON_DESKTOPDIRECTORY, K::ckText, false},
      {"CommonAppData", platform::CSIDL_COMMON_APPDATA, K::ckText, false},
      {"AppData", platform::CSIDL_APPDATA, K::ckText, false},
      {"Printhood", platform::CSIDL_PRINTHOOD, K::ckText, false},
      {"CommonFavorites", platform::CSIDL_COMMON_FAVORITES, K::ckText, false},
      {"Templates", platform::CSIDL_TEMPLATES, K::ckText, false},
      {"InternetCache", platform::CSIDL_INTERNET_CACHE, K::ckText, false},
      {"Cookies", platform::CSIDL_COOKIES, K::ckText, false},
      {"History", platform::CSIDL_HISTORY, K::ckText, false},
      {"Profile", platform::CSIDL_PROFILE, K::ckText, false},
  };
  return rows;
}

// An empty path comes back unchanged, so a failed lookup still reads "". Only '/' counts as a
// delimiter: with trailing set, "/tmp" becomes "/tmp/"; without it, "/tmp//" becomes "/tmp". The
// size guard keeps the root "/" from shrinking to "".
std::string TCiSystemFolders::WithDelimiter(const std::string& path, bool trailing) {
  if (path.empty()) return path;
  std::string p = path;
  if (trailing) {
    if (p.back() != '/') p += '/';
  } else {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
  }
  return p;
}

// Finds the row by an exact, case-sensitive name, takes the path from the source that row names,
// then adds or strips the trailing delimiter according to TrailingPathDelimiter.
std::string TCiSystemFolders::Folder(std::string_view name) {
  for (const auto& row : Properties()) {
    if (name != row.Name) continue;
    std::string path;
    switch (row.Source) {
      case kCommonFiles: path = LibSysInfo::GetCommonFilesFolder(); break;
      case kCurrent: path = LibSysInfo::GetCurrentFolder(); break;
      case kProgramFiles: path = LibSysInfo::GetProgramFilesFolder(); break;
      case kWindows: path = LibSysInfo::GetWindowsFolder(); break;
      case kSystem: path = LibSysInfo::GetWindowsSystemFolder(); break;
      case kTemp:
        // TMP is tried before TEMP. If neither is set, path stays empty and the property returns
        // "".
        if (!LibSysInfo::GetEnvironmentVar("TMP", path, false)) LibSysInfo::GetEnvironmentVar("TEMP", path, false);
        // Only a non-empty temp path is expanded to its long form.
        if (!path.empty()) path = LibFileUtils::PathGetLongName(path);
        break;
      default: path = LibShell::GetSpecialFolderLocation(row.Source); break;
    }
    return WithDelimiter(path, TrailingPathDelimiter);
  }
  // No row matched. Unknown always throws, which is why there is no return after the loop.
  Unknown(name);
}

// For names other than "Current", the table is searched only to choose the error: a known folder
// is reported as read-only, and an unknown name throws ECiUnknownProperty.
void TCiSystemFolders::SetFolder(std::string_view name, const std::string& value) {
  if (name != "Current") {
    for (const auto& row : Properties())
      if (name == row.Name) {
        RaiseReadOnly(false);
        return;
      }
    Unknown(name);
  }
  if (!CanWrite()) {
    RaiseReadOnly(false);
    return;
  }
  // This changes the process-wide current directory. A failure is raised as the last OS error.
  if (!platform::SetCurrentDirectoryA(value)) LibSysInfo::RaiseLastOSError();
}

// ---- Application versions ----

std::string TCiAppVersions::ADO() { return Hklm("\\SOFTWARE\\Microsoft\\DataAccess", "Version"); }
std::string TCiAppVersions::DirectX() { return Hklm("\\SOFTWARE\\Microsoft\\DirectX", "Version"); }
std::string TCiAppVersions::InternetExplorer() { return Hklm("\\SOFTWARE\\Microsoft\\Internet Explorer", "Version"); }

// Takes DLLPATH, adds a separator if it ends in neither '/' nor '\\', then reads the file version
// of the first of idapi32.dll and bdeadmin.exe that exists. If that file's version resource cannot
// be read, the result is "" and the second file is not tried.
std::string TCiAppVersions::BDE() {
  std::string dir = Hklm("\\SOFTWARE\\Borland\\Database Engine", "DLLPATH");
  if (dir.empty()) return "";
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  for (const char* file : {"idapi32.dll", "bdeadmin.exe"}) {
    if (platform::GetFileAttributesA(dir + file) == platform::INVALID_FILE_ATTRIBUTES) continue;
    try {
      return LibFileUtils::TLibFileVersionInfo(dir + file).VersionKeyValue(LibFileUtils::vkFileVersion);
    } catch (const LibFileUtils::ELibFileVersionInfoError&) {
      return "";
    }
  }
  return "";
}

// The vendor string is read but dropped. A failed query or a failed bind both give "".
std::string TCiAppVersions::OpenGL() {
  std::string version, vendor;
  try {
    if (!LibSysInfo::GetOpenGLVersion(0, version, vendor)) return "";
  } catch (const LibWin32::ELibError&) {
    return "";
  }
  return version;
}

// ---- Hardware profile ----

namespace {
// Binds GetCurrentHwProfileA at run time on every call. A failed bind counts as a failed call, so
// GUID and Name return "" and DockInfo returns 0.
bool HwProfile(platform::HwProfileInfo& info) {
  try {
    const auto fn = LibWin32::Bind<bool (*)(platform::HwProfileInfo&)>("advapi32.dll", "GetCurrentHwProfileA");
    return fn(info);
  } catch (const LibWin32::ELibError&) {
    return false;
  }
}
}  // namespace

std::string TCiHardwareProfile::GUID() {
  platform::HwProfileInfo info;
  if (!HwProfile(info)) return "";
  return LibSysInfo::FieldText(info.szHwProfileGuid, sizeof info.szHwProfileGuid);
}

std::string TCiHardwareProfile::Name() {
  platform::HwProfileInfo info;
  if (!HwProfile(info)) return "";
  return LibSysInfo::FieldText(info.szHwProfileName, sizeof info.szHwProfileName);
}

TCiDockInfo TCiHardwareProfile::DockInfo() {
  platform::HwProfileInfo info;
  if (!HwProfile(info)) return 0;
  // Only the low three bits of dwDockInfo are kept; for example, 0x0D becomes 0x5.
  return static_cast<TCiDockInfo>(info.dwDockInfo & 0x7);
}

// ---- Miscellaneous ----

const std::vector<std::string>& TCiMiscInfo::ColorSchemes() {
  // The member list is cleared and rebuilt on each call, so a reference returned earlier changes
  // when the method is called again. If the key cannot be opened, the list is empty.
  colorSchemes_.clear();
  platform::HKEY k = 0;
  if (platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, "\\Control Panel\\Appearance\\Schemes", platform::KEY_READ,
                              k) == platform::ERROR_SUCCESS) {
    platform::RegEnumValueNames(k, colorSchemes_);
    platform::RegCloseKey(k);
  }
  // Names are ordered with rtl::CompareText, not by plain byte comparison.
  std::sort(colorSchemes_.begin(), colorSchemes_.end(),
            [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; });
  return colorSchemes_;
}

std::string TCiMiscInfo::CurrentColorScheme() { return Hkcu("\\Control Panel\\Current", "Color Schemes"); }

// Returns -1 when there is no DVD_Region value.
int TCiMiscInfo::DVDRegion() {
  return LibRegistry::RegReadIntegerDef(platform::HKEY_LOCAL_MACHINE, LibSysInfo::RegCurrentVersionKey(), "DVD_Region",
                                        -1);
}

// Created on the first request and owned by this object through unique_ptr; the raw pointer stays
// valid for the lifetime of the TCiMiscInfo.
TCiHardwareProfile* TCiMiscInfo::HardwareProfile() {
  if (!hardwareProfile_) hardwareProfile_ = std::make_unique<TCiHardwareProfile>();
  return hardwareProfile_.get();
}

TCiAppVersions* TCiMiscInfo::Versions() {
  if (!versions_) versions_ = std::make_unique<TCiAppVersions>();
  return versions_.get();
}

bool TCiMiscInfo::Online() {
  try {
    const auto fn = LibWin32::Bind<bool (*)(uint32_t&)>("wininet.dll", "InternetGetConnectedState");
    uint32_t flags = 0;
    // Online only when the call succeeds and the flags are not exactly
    // INTERNET_CONNECTION_OFFLINE. A failed bind reads as offline.
    return fn(flags) && flags != platform::INTERNET_CONNECTION_OFFLINE;
  } catch (const LibWin32::ELibError&) {
    return false;
  }
}

bool TCiMiscInfo::NetBIOS() {
  // There is no NetBIOS here: binding "Netbios" takes the "not found" path,
  // and the property answers as for a failed call.
  try {
    LibWin32::RtdlLoad("netapi32.dll", "Netbios");
  } catch (const LibWin32::ELibError&) {
    return false;
  }
  return false;
}

std::string TCiMiscInfo::Pattern() { return Hkcu(kDesktopKey, "Pattern"); }
std::string TCiMiscInfo::Wallpaper() { return Hkcu(kDesktopKey, "Wallpaper"); }

std::string TCiMiscInfo::ScreenSaver() {
  const std::string s = Hkcu(kDesktopKey, "SCRNSAVE.EXE");
  // The screen saver path is expanded to its long form only when one is set.
  return s.empty() ? s : LibFileUtils::PathGetLongName(s);
}

// StrToIntDef turns text that is not a number into 0. So "1" gives wsUnused, "2" gives wsStretch,
// and "0", "abc" or "7" all give wsCenter.
TCiWallpaperStyle TCiMiscInfo::WallpaperStyleOf(const std::string& text) {
  switch (rtl::StrToIntDef(text, 0)) {
    case 1: return TCiWallpaperStyle::wsUnused;
    case 2: return TCiWallpaperStyle::wsStretch;
    default: return TCiWallpaperStyle::wsCenter;
  }
}

TCiWallpaperStyle TCiMiscInfo::WallpaperStyle() { return WallpaperStyleOf(Hkcu(kDesktopKey, "WallpaperStyle", "0")); }
// Any stored text other than exactly "0" counts as tiled; a missing value reads as "0".
bool TCiMiscInfo::WallpaperTiled() { return Hkcu(kDesktopKey, "TileWallpaper", "0") != "0"; }

// Milliseconds taken from the performance counter. The division by the frequency comes before the
// multiply, so only whole seconds survive: a count of 12,345,678 at a frequency of 1,000,000 gives
// 12, then 12000 ms. Returns 0 when the frequency is unavailable or zero.
int64_t TCiMiscInfo::TimeRunning() {
  auto& clock = platform::ActiveClock();
  int64_t freq = 0, count = 0;
  if (clock.QueryPerformanceFrequency(freq) && freq > 0 && clock.QueryPerformanceCounter(count))
    return count / freq * 1000;
  return 0;
}

// Negative input is clamped to 0. Whole days are printed first, then the remainder as a fraction
// of a day, formatted as a time. For example, 90,000,000 ms gives 1 day, and 3,600,000 ms left is
// 0.041666…, shown as one o'clock in the long time format.
std::string TCiMiscInfo::TimeRunningText(int64_t ms) {
  if (ms < 0) ms = 0;
  const int64_t days = ms / 86400000;
  const double rest = static_cast<double>(ms % 86400000) / 86400000.0;
  return std::to_string(days) + " " + datetime::FormatDateTime(datetime::FormatSettings().LongTimeFormat, rest);
}

std::string TCiMiscInfo::TimeRunningAsString() { return TimeRunningText(TimeRunning()); }

// Shared by the desktop setters: writing is refused unless CanWrite allows it, and the string then
// goes under the HKEY_CURRENT_USER desktop key.
void TCiMiscInfo::WriteDesktopValue(const char* name, const std::string& value) {
  if (!CanWrite()) {
    RaiseReadOnly(false);
    return;
  }
  LibRegistry::RegWriteString(platform::HKEY_CURRENT_USER, kDesktopKey, name, value);
}

void TCiMiscInfo::SetCurrentColorScheme(const std::string& value) {
  if (!CanWrite()) {
    RaiseReadOnly(false);
    return;
  }
  LibRegistry::RegWriteString(platform::HKEY_CURRENT_USER, "\\Control Panel\\Current", "Color Schemes", value);
}
void TCiMiscInfo::SetPattern(const std::string& value) { WriteDesktopValue("Pattern", value); }
void TCiMiscInfo::SetScreenSaver(const std::string& value) { WriteDesktopValue("SCRNSAVE.EXE", value); }
void TCiMiscInfo::SetWallpaper(const std::string& value) { WriteDesktopValue("Wallpaper", value); }

// wsUnused is never written: it only reports read-only when writing is not allowed, and otherwise
// does nothing. wsStretch writes "2" and every other style writes "0", which WallpaperStyleOf
// reads back as the same style.
void TCiMiscInfo::SetWallpaperStyle(TCiWallpaperStyle value) {
  if (value == TCiWallpaperStyle::wsUnused) {
    if (!CanWrite()) RaiseReadOnly(false);
    return;
  }
  WriteDesktopValue("WallpaperStyle", value == TCiWallpaperStyle::wsStretch ? "2" : "0");
}

void TCiMiscInfo::SetWallpaperTiled(bool value) { WriteDesktopValue("TileWallpaper", value ? "1" : "0"); }

// ---- File ----

TCiExeType TCiFileInfo::ExeTypeOf(uint32_t result) {
  // A zero result means not executable. Otherwise only the low byte decides: 0x4D, 0x4E and 0x50
  // map to MS-DOS, Win16 and Win32, and any other byte means console. For example, 0x10050 gives
  // etWin32.
  if (result == 0) return TCiExeType::etNone;
  switch (result & 0xFF) {
    case 0x4D: return TCiExeType::etMSDos;
    case 0x4E: return TCiExeType::etWin16;
    case 0x50: return TCiExeType::etWin32;
    default: return TCiExeType::etConsole;
  }
}

// Letters come in the fixed order A C D H R S; archive plus read-only gives "AR". Invalid
// attributes and a file with none of these flags both give "".
std::string TCiFileInfo::AttrStringOf(uint32_t a) {
  if (a == platform::INVALID_FILE_ATTRIBUTES) return "";
  std::string s;
  if (a & platform::FILE_ATTRIBUTE_ARCHIVE) s += 'A';
  if (a & platform::FILE_ATTRIBUTE_COMPRESSED) s += 'C';
  if (a & platform::FILE_ATTRIBUTE_DIRECTORY) s += 'D';
  if (a & platform::FILE_ATTRIBUTE_HIDDEN) s += 'H';
  if (a & platform::FILE_ATTRIBUTE_READONLY) s += 'R';
  if (a & platform::FILE_ATTRIBUTE_SYSTEM) s += 'S';
  return s;
}

// A non-empty description wins. Otherwise the extension after the last '.' of the last '/' segment
// is upper-cased: "/x/report.tar.gz" gives "GZ file", and a name with no dot gives " file".
std::string TCiFileInfo::TypeStringOf(const std::string& description, const std::string& fileName) {
  if (!description.empty()) return description;
  const auto slash = fileName.rfind('/');
  const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const auto dot = base.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : base.substr(dot + 1);
  return rtl::UpperCase(ext) + " file";
}

// Setting a new name rebuilds the icon straight away, even when the name is unchanged.
void TCiFileInfo::SetFileName(const std::string& value) {
  if (!CanWrite()) {
    RaiseReadOnly(false);
    return;
  }
  fileName_ = value;
  RefreshIcon();
}

void TCiFileInfo::SetModifiers(TCiIconModifiers value) {
  if (!CanWrite()) {
    RaiseReadOnly(false);
    return;
  }
  // imNormal is always added, so two values that differ only in imNormal compare equal and skip
  // the icon refresh.
  value |= imNormal;
  if (value == modifiers_) return;
  modifiers_ = value;
  RefreshIcon();
}

// The icon is the MIME type's icon name, only for a file that exists; a directory with imOpen gets
// "folder-open". An empty or missing file leaves the icon empty.
void TCiFileInfo::RefreshIcon() {
  icon_.clear();
  if (fileName_.empty() || platform::GetFileAttributesA(fileName_) == platform::INVALID_FILE_ATTRIBUTES) return;
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(fileName_));
  icon_ = type.iconName().toStdString();
  if ((modifiers_ & imOpen) && type.name() == "inode/directory") icon_ = "folder-open";
}

std::string TCiFileInfo::DisplayName() {
  if (fileName_.empty() || platform::GetFileAttributesA(fileName_) == platform::INVALID_FILE_ATTRIBUTES) return "";
  std::string name = QFileInfo(QString::fromStdString(fileName_)).fileName().toStdString();
  // The name is cut to 259 bytes.
  if (name.size() > 259) name.resize(259);
  return name;
}

std::string TCiFileInfo::TypeString() {
  if (fileName_.empty()) return "";
  // The MIME type is guessed from the name as well, so a file that does not exist still gets a
  // type string.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(fileName_));
  // The catch-all type says nothing about the file.
  return TypeStringOf(type.isDefault() ? "" : type.comment().toStdString(), fileName_);
}

// These two are fixed: index 0 and an empty location, whatever the file.
int TCiFileInfo::IconIndex() { return 0; }
std::string TCiFileInfo::IconLocation() { return ""; }
// ExeType and AttrString query the current fileName_ on each call, with no caching; an empty name
// is passed through as is.
TCiExeType TCiFileInfo::ExeType() { return ExeTypeOf(platform::ExecutableType(fileName_)); }
std::string TCiFileInfo::AttrString() { return AttrStringOf(platform::GetFileAttributesA(fileName_)); }

}  // namespace CiComputerInfoEx
