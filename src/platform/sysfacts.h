// Machine facts in the shapes of the Windows calls the machine-information
// code was written against, answered from Linux sources. Every reader of
// /proc, /sys, /etc and /dev takes a root directory ("" is the real machine)
// so tests can run on fixture trees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The root the Windows-shaped calls below read under ("" unless a test set one).
const std::string& FactRoot();
class ScopedFactRoot {
 public:
  explicit ScopedFactRoot(std::string root);
  ~ScopedFactRoot();
  ScopedFactRoot(const ScopedFactRoot&) = delete;
  ScopedFactRoot& operator=(const ScopedFactRoot&) = delete;

 private:
  std::string prev_;
};

// Whole file as bytes; false when it cannot be read.
bool ReadTextFile(const std::string& path, std::string& out);

// ---- Operating-system identity (GetVersionEx) ----
// The platform id is 0: no Windows version is claimed, so every Windows
// version test answers "unknown". Major, minor and build come from the kernel
// release ("6.1.0-18-amd64" gives 6, 1, 0); the service-pack text is empty.
struct OsVersionInfo {
  uint32_t dwMajorVersion = 0;
  uint32_t dwMinorVersion = 0;
  uint32_t dwBuildNumber = 0;
  uint32_t dwPlatformId = 0;
  std::string szCSDVersion;
};
inline constexpr uint32_t kVerPlatformWin32s = 0;
inline constexpr uint32_t kVerPlatformWin32Windows = 1;
inline constexpr uint32_t kVerPlatformWin32NT = 2;
OsVersionInfo GetVersionEx();
// Parse of a kernel release text (exposed for tests).
OsVersionInfo VersionFromRelease(std::string_view release);
// Kernel release text from uname.
std::string KernelRelease();
// PRETTY_NAME (else NAME) of <root>/etc/os-release, else "Linux".
std::string OsProductName(const std::string& root);

// ---- Memory (GlobalMemoryStatus), 64-bit counts throughout ----
struct MemoryStatus {
  uint32_t dwLength = 0;
  uint32_t dwMemoryLoad = 0;     // percent
  uint64_t dwTotalPhys = 0;      // MemTotal
  uint64_t dwAvailPhys = 0;      // MemAvailable
  uint64_t dwTotalPageFile = 0;  // RAM + swap
  uint64_t dwAvailPageFile = 0;  // available RAM + free swap
  uint64_t dwTotalVirtual = 0;   // the process's user address space
  uint64_t dwAvailVirtual = 0;   // that space less the process's mapped size
};
// Reads <root>/proc/meminfo and <root>/proc/self/status. A missing file
// leaves zeros (the Windows call has no failure path).
void GlobalMemoryStatus(MemoryStatus& ms, const std::string& root);
inline void GlobalMemoryStatus(MemoryStatus& ms) { GlobalMemoryStatus(ms, FactRoot()); }

// ---- Power (GetSystemPowerStatus) ----
struct SystemPowerStatus {
  uint8_t ACLineStatus = 255;        // 0 offline, 1 online, 255 unknown
  uint8_t BatteryFlag = 255;         // 1 high, 2 low, 4 critical, +8 charging, 128 none, 255 unknown
  uint8_t BatteryLifePercent = 255;  // 0-100, 255 unknown
  uint8_t Reserved1 = 0;
  uint32_t BatteryLifeTime = 0xFFFFFFFF;      // seconds, 0xFFFFFFFF unknown
  uint32_t BatteryFullLifeTime = 0xFFFFFFFF;  // seconds, 0xFFFFFFFF unknown
};
// From <root>/sys/class/power_supply: a "Mains" supply's online file gives the
// line status; batteries with scope "Device" (mice, keyboards) and those not
// present are ignored. With no supply at all the machine is on line without a
// battery. Never fails.
bool GetSystemPowerStatus(SystemPowerStatus& st, const std::string& root);
inline bool GetSystemPowerStatus(SystemPowerStatus& st) { return GetSystemPowerStatus(st, FactRoot()); }

// ---- User and computer ----
// The effective user's login name (getpwuid_r); false when it has none.
bool GetUserNameA(std::string& name);
// The host name's first label in upper case, at most 15 characters; false
// when there is no host name.
bool GetComputerNameA(std::string& name);
// Turns a host name into the computer-name form above (exposed for tests).
std::string ComputerNameFromHost(std::string_view host);
// Changing the machine's name is not something this program does: always
// fails with EPERM in errno.
bool SetComputerNameA(const std::string& name);

// ---- System information (GetSystemInfo) ----
struct SystemInfo {
  uint16_t wProcessorArchitecture = 0;  // 9 for x86-64, 0 for x86
  uint32_t dwPageSize = 0;
  uint64_t lpMinimumApplicationAddress = 0;
  uint64_t lpMaximumApplicationAddress = 0;
  uint64_t dwActiveProcessorMask = 0;
  uint32_t dwNumberOfProcessors = 0;  // online processors
  uint32_t dwProcessorType = 0;
  uint32_t dwAllocationGranularity = 0;  // the page size
  uint16_t wProcessorLevel = 0;
  uint16_t wProcessorRevision = 0;
};
void GetSystemInfo(SystemInfo& si);

// ---- Modules and version resources ----
// Path of the running executable (the only module this program has).
std::string GetModuleFileNameA();
// ELF files carry no version resource: answers 0 / false as the Windows calls
// do for a file without one ("no version information").
uint32_t GetFileVersionInfoSizeA(const std::string& fileName);
bool GetFileVersionInfoA(const std::string& fileName, uint32_t size, void* data);

// The last error of a failed platform call (errno here) and its text.
int GetLastError();
std::string SysErrorMessage(int code);

}  // namespace platform
