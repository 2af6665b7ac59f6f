// A read-only virtual registry holding the few operating-system facts the
// machine-information code looks up by registry path. Opening a key never
// fails, whatever access is asked for (a key the machine has no facts for is
// simply empty); nothing can be written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using HKEY = uintptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

inline constexpr uint32_t REG_NONE = 0, REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4, REG_MULTI_SZ = 7;

inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;
inline constexpr long ERROR_ACCESS_DENIED = 5;
inline constexpr long ERROR_INVALID_HANDLE = 6;

// Opens for reading whatever access is asked: always ERROR_SUCCESS.
long RegOpenKeyExA(HKEY root, const std::string& subKey, uint32_t samDesired, HKEY& result);
// Creating a key is a write: ERROR_ACCESS_DENIED.
long RegCreateKeyExA(HKEY root, const std::string& subKey, HKEY& result);
long RegCloseKey(HKEY key);
// A value's type and bytes (a REG_DWORD as 4 little-endian bytes, strings
// without their terminating NUL). ERROR_FILE_NOT_FOUND when absent.
long RegQueryValueExA(HKEY key, const std::string& valueName, uint32_t& type, std::string& data);
long RegSetValueExA(HKEY key, const std::string& valueName, uint32_t type, const std::string& data);
// Names of the key's values in their stored order.
long RegEnumValueNames(HKEY key, std::vector<std::string>& names);

// The facts behind "SOFTWARE\Microsoft\Windows NT\CurrentVersion" under
// HKEY_LOCAL_MACHINE: ProductName (os-release under root), CurrentVersion
// ("major.minor" of the kernel), CurrentBuildNumber (the kernel's third
// number) and InstallDate (birth time of the root directory, when the file
// system keeps one). There is no service pack: CSDVersion is absent.
struct RegFact {
  std::string name;
  uint32_t type;
  std::string data;
};
// The same facts answer under "SOFTWARE\Microsoft\Windows\CurrentVersion".
std::vector<RegFact> CurrentVersionFacts(const std::string& root);
// The BIOS facts from <root>/sys/class/dmi/id, under both
// "Enum\Root\*PNP0C01\0000" and "HARDWARE\DESCRIPTION\System" of
// HKEY_LOCAL_MACHINE: BIOSName (the vendor), SystemBiosVersion, BiosDate and
// SystemBiosDate (the date as the firmware gives it, "mm/dd/yyyy"). A fact
// the firmware does not give is absent.
std::vector<RegFact> BiosFacts(const std::string& root);

}  // namespace platform
