// More machine facts in the shapes of the Windows calls the machine-
// information code was written against: the BIOS texts, the network's
// default route, the hardware profile, the lock keys, special folders, long
// path names and the environment. Readers of /sys, /proc and /etc read under
// FactRoot() so tests run on fixture trees. A call with no Linux meaning
// fails the way the Windows call fails.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// ---- BIOS ----
// A file of <root>/sys/class/dmi/id ("bios_vendor", "bios_date", ...),
// trimmed, control bytes turned into blanks; "" when it cannot be read.
std::string DmiText(const std::string& name, const std::string& root);
// Text read from the system ROM at a fixed physical address. Nothing maps
// physical memory here: always false (unreadable), out stays empty.
bool ReadBiosRomText(uint32_t address, std::string& out);

// ---- Network ----
// Whether <root>/proc/net/route holds a default route that is up.
bool HasDefaultRoute(const std::string& root);
// The interface of the default route that is up: the IPv4 one of the lowest metric in
// <root>/proc/net/route, else the IPv6 one in <root>/proc/net/ipv6_route (a route that only
// rejects does not count); "" when there is none.
std::string DefaultRouteInterface(const std::string& root);
inline constexpr uint32_t INTERNET_CONNECTION_LAN = 0x02;
inline constexpr uint32_t INTERNET_CONNECTION_OFFLINE = 0x20;
// True with the LAN flag when a default route exists; false with no flags
// otherwise.
bool InternetGetConnectedState(uint32_t& flags);

// ---- Hardware profile ----
struct HwProfileInfo {
  uint32_t dwDockInfo = 0;
  char szHwProfileGuid[39] = {};
  char szHwProfileName[80] = {};
};
inline constexpr uint32_t DOCKINFO_UNDOCKED = 1, DOCKINFO_DOCKED = 2, DOCKINFO_USER_SUPPLIED = 4;
// The profile GUID is the machine id of <root>/etc/machine-id in braces
// ("{0123abcd-...}"); the name is empty; the dock state comes from a docking
// station under <root>/sys/devices/platform/dock.*/docked, 0 without one.
// False when there is no machine id.
bool GetCurrentHwProfileA(HwProfileInfo& info);
// Braced GUID text from a 32-digit machine id; "" when the id is malformed.
std::string GuidFromMachineId(const std::string& id);

// ---- Keyboard ----
inline constexpr int VK_CAPITAL = 20, VK_NUMLOCK = 144, VK_SCROLL = 145;
// The 256 key-state bytes: bit 0 of the three lock keys from the lock LEDs
// under <root>/sys/class/leds ("input3::capslock" ...), every other byte 0.
bool GetKeyboardState(uint8_t state[256]);
// The keyboard state belongs to the user's session: always fails (EPERM).
bool SetKeyboardState(const uint8_t state[256]);

// ---- Folders and paths ----
// Shell folder identifiers.
enum : int {
  CSIDL_DESKTOP = 0x00,
  CSIDL_PROGRAMS = 0x02,
  CSIDL_PERSONAL = 0x05,
  CSIDL_FAVORITES = 0x06,
  CSIDL_STARTUP = 0x07,
  CSIDL_RECENT = 0x08,
  CSIDL_SENDTO = 0x09,
  CSIDL_STARTMENU = 0x0B,
  CSIDL_DESKTOPDIRECTORY = 0x10,
  CSIDL_NETHOOD = 0x13,
  CSIDL_FONTS = 0x14,
  CSIDL_TEMPLATES = 0x15,
  CSIDL_COMMON_STARTMENU = 0x16,
  CSIDL_COMMON_PROGRAMS = 0x17,
  CSIDL_COMMON_STARTUP = 0x18,
  CSIDL_COMMON_DESKTOPDIRECTORY = 0x19,
  CSIDL_APPDATA = 0x1A,
  CSIDL_PRINTHOOD = 0x1B,
  CSIDL_COMMON_FAVORITES = 0x1F,
  CSIDL_INTERNET_CACHE = 0x20,
  CSIDL_COOKIES = 0x21,
  CSIDL_HISTORY = 0x22,
  CSIDL_COMMON_APPDATA = 0x23,
  CSIDL_PROFILE = 0x28,
};
// The folder's path from the XDG folders (QStandardPaths); false for a
// folder the desktop has no counterpart for.
bool SHGetSpecialFolderPathA(int csidl, std::string& path);
// The path itself when it exists (every component is already in its long
// form); false (ENOENT) otherwise.
bool GetLongPathNameA(const std::string& path, std::string& out);
// The current directory; "" when it cannot be read.
std::string GetCurrentDirectoryA();
bool SetCurrentDirectoryA(const std::string& path);
// "%NAME%" replaced by the variable's value; unknown names stay as written.
std::string ExpandEnvironmentStringsA(const std::string& s);
// False when the variable is not set.
bool GetEnvironmentVariableA(const std::string& name, std::string& value);

// ---- Files ----
inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01, FILE_ATTRIBUTE_HIDDEN = 0x02, FILE_ATTRIBUTE_SYSTEM = 0x04,
                          FILE_ATTRIBUTE_DIRECTORY = 0x10, FILE_ATTRIBUTE_ARCHIVE = 0x20, FILE_ATTRIBUTE_NORMAL = 0x80,
                          FILE_ATTRIBUTE_COMPRESSED = 0x800, INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
// Directory, hidden (a name beginning with "."), read-only (the user may
// not write it); NORMAL when none applies; INVALID when the file is missing.
uint32_t GetFileAttributesA(const std::string& path);
// The executable kind of a file as the shell reports it: "PE" (0x4550) or
// "NE" (0x454E) with the expected subsystem version in the high word for
// window programs, "MZ" (0x5A4D) for a plain DOS program; 0 for anything
// else (ELF programs included). Reads at most the file's headers.
uint32_t ExecutableType(const std::string& path);

}  // namespace platform
