// The environment, folder, identity, BIOS and product routines of LibSysInfo.
#include <arpa/inet.h>
#include <cctype>
#include <ctime>
#include <netdb.h>
#include <sys/socket.h>

#include "platform/datetime.h"
#include "platform/machinefacts.h"
#include "platform/rtl.h"
#include "platform/sysfacts.h"
#include "platform/vregistry.h"
#include "sysinfo/LibFileUtils.h"
#include "sysinfo/LibRegistry.h"
#include "sysinfo/LibSysInfo.h"
#include "sysinfo/LibWin32.h"

namespace LibSysInfo {

namespace {
// Registry key read for the BIOS name and date when the system is not NT.
constexpr const char* kPnpBiosKey = "Enum\\Root\\*PNP0C01\\0000";
constexpr const char* kHardwareSystemKey = "HARDWARE\\DESCRIPTION\\System";
// Fixed ROM addresses handed to platform::ReadBiosRomText; they are read only when the system is
// not NT.
constexpr uint32_t kBiosCopyrightAddress = 0xFE091;
constexpr uint32_t kBiosExtendedInfoAddress = 0xFEC71;

// One string value under HKEY_LOCAL_MACHINE, or an empty string when the key or value is absent.
std::string HklmString(const std::string& key, const std::string& name) {
  return LibRegistry::RegReadStringDef(platform::HKEY_LOCAL_MACHINE, key, name, "");
}

// On NT, and when the ROM read fails, gives an empty string rather than partial text.
std::string RomText(uint32_t address) {
  if (IsWinNT) return "";
  std::string text;
  if (!platform::ReadBiosRomText(address, text)) return "";
  return text;
}
}  // namespace

// ---- Environment ----

bool ExpandEnvironmentVar(std::string& value) {
  value = platform::ExpandEnvironmentStringsA(value);
  return true;
}

// On a missing variable the value is cleared and false returned, so callers never see a stale
// value; expansion runs only on a found value.
bool GetEnvironmentVar(const std::string& name, std::string& value, bool expand) {
  if (!platform::GetEnvironmentVariableA(name, value)) {
    value.clear();
    return false;
  }
  if (expand) ExpandEnvironmentVar(value);
  return true;
}

// ---- Folders ----

std::string RegCurrentVersionKey() {
  // NT keeps owner and organisation under the Windows NT key, other systems under the Windows key;
  // the folder lookups below use the Windows key on both.
  return IsWinNT ? "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion" : "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
}

std::string GetCommonFilesFolder() {
  return HklmString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir");
}
std::string GetProgramFilesFolder() {
  return HklmString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
}
std::string GetCurrentFolder() { return platform::GetCurrentDirectoryA(); }
std::string GetWindowsFolder() { return ""; }
std::string GetWindowsSystemFolder() { return ""; }

// ---- Identity ----

std::string GetIPAddress(const std::string& hostName) {
  std::string host = hostName;
  // An empty name means this machine, so its host name is resolved instead; the zeroed buffer and
  // the size minus one keep the text terminated even when the name is cut short.
  if (host.empty()) {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return "";
    host = buf;
  }
  addrinfo hints{};
  // IPv4 only; the first address returned is used, and any lookup failure gives an empty string.
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return "";
  char text[INET_ADDRSTRLEN] = {};
  std::string ip;
  if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, text, sizeof text)) ip = text;
  freeaddrinfo(res);
  return ip;
}

std::string GetRegisteredCompany() { return HklmString(RegCurrentVersionKey(), "RegisteredOrganization"); }
std::string GetRegisteredOwner() { return HklmString(RegCurrentVersionKey(), "RegisteredOwner"); }
std::string GetDomainName(const std::string&) { return ""; }
std::string GetUserDomainName() { return GetDomainName(ReadLocalUserName()); }

// ---- BIOS ----

std::string GetBIOSName() { return IsWinNT ? "" : HklmString(kPnpBiosKey, "BIOSName"); }
std::string GetBIOSCopyright() { return RomText(kBiosCopyrightAddress); }
std::string GetBIOSExtendedInfo() { return RomText(kBiosExtendedInfoAddress); }

// Accepts only three groups of one to four digits split by '/' with nothing after them once
// trimmed; for example "12345/1/1" fails because the fifth digit is not a '/'. Any rejected text
// gives 0.
double BiosDateOf(const std::string& text, int currentYear) {
  const std::string t = rtl::Trim(text);
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && digits[k] < 4) {
      parts[k] = parts[k] * 10 + (t[i] - '0');
      ++digits[k];
      ++i;
    }
    if (digits[k] == 0) return 0;
    if (k < 2) {
      if (i >= t.size() || t[i] != '/') return 0;
      ++i;
    }
  }
  if (i != t.size()) return 0;
  // Years of one or two digits fall in the 100 years starting 50 before currentYear: with 2024 the
  // base is 1974, so 06 becomes 2006 and 99 becomes 1999. Longer years are kept as written.
  auto fullYear = [currentYear](int y, int d) {
    if (d > 2) return y;
    const int base = currentYear - 50;
    y += base / 100 * 100;
    if (y < base) y += 100;
    return y;
  };
  datetime::TDateTime out = 0;
  // Year last is tried first (07/24/06), then year first (2006/07/24); 0 when neither gives a
  // valid date.
  if (datetime::TryEncodeDate(fullYear(parts[2], digits[2]), parts[0], parts[1], out)) return out;
  if (datetime::TryEncodeDate(fullYear(parts[0], digits[0]), parts[1], parts[2], out)) return out;
  return 0;
}

double GetBIOSDate() {
  const std::string text =
      IsWinNT ? HklmString(kHardwareSystemKey, "SystemBiosDate") : HklmString(kPnpBiosKey, "BiosDate");
  // The local current year is the pivot for two-digit years.
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return BiosDateOf(text, tm.tm_year + 1900);
}

// ---- Windows NT product ----

TNtProductType NtProductTypeOf(bool extendedQuery, uint8_t productType, uint16_t suiteMask, uint32_t major,
                               const std::string& registryProductType) {
  using P = TNtProductType;
  // With extended data the product type and suite bits decide. Type 1 is a workstation kind and
  // types 2 and 3 are server kinds. Suite bits are tested in a fixed order, so 0x80 wins over 0x02
  // when both are set.
  if (extendedQuery) {
    switch (productType) {
      case 1:
        if (suiteMask & 0x200) return P::ptPersonal;
        return major >= 5 ? P::ptProfessional : P::ptWorkStation;
      case 2:
      case 3:
        if (suiteMask & 0x80) return P::ptDatacenter;
        if (suiteMask & 0x02) return major >= 5 ? P::ptEnterprise : P::ptAdvancedServer;
        if (suiteMask & 0x400) return P::ptWebEdition;
        return P::ptServer;
      default: return P::ptUnknown;
    }
  }
  // Otherwise the registry name decides, compared case-insensitively; an unknown or empty name
  // gives ptUnknown.
  if (rtl::SameText(registryProductType, "WINNT")) return P::ptWorkStation;
  if (rtl::SameText(registryProductType, "LANMANNT")) return P::ptServer;
  if (rtl::SameText(registryProductType, "SERVERNT")) return P::ptAdvancedServer;
  return P::ptUnknown;
}

TNtProductType GetWindowsProductType() {
  if (!IsWinNT) return TNtProductType::ptUnknown;
  // No extended version query here: the registry's product options decide.
  return NtProductTypeOf(false, 0, 0, platform::GetVersionEx().dwMajorVersion,
                         HklmString("SYSTEM\\CurrentControlSet\\Control\\ProductOptions", "ProductType"));
}

// Returns the first run of digits, so "Service Pack 3" gives 3. Digits stop being added once the
// value reaches 10000, so "123456" gives 12345, and text without digits gives 0.
int ServicePackNumberOf(const std::string& csdVersion) {
  for (std::size_t i = 0; i < csdVersion.size(); ++i)
    if (std::isdigit(static_cast<unsigned char>(csdVersion[i]))) {
      int n = 0;
      for (std::size_t j = i;
           j < csdVersion.size() && std::isdigit(static_cast<unsigned char>(csdVersion[j])) && n < 10000; ++j)
        n = n * 10 + (csdVersion[j] - '0');
      return n;
    }
  return 0;
}

int GetWindowsServicePackVersion() {
  const auto v = platform::GetVersionEx();
  // NT 4 and earlier read the service-pack text from the registry; later NT and other systems take
  // it from the version record.
  if (IsWinNT && v.dwMajorVersion <= 4)
    return ServicePackNumberOf(HklmString("SYSTEM\\CurrentControlSet\\Control\\Windows", "CSDVersion"));
  return ServicePackNumberOf(v.szCSDVersion);
}

// ---- OpenGL ----

bool GetOpenGLVersion(uintptr_t, std::string& version, std::string& vendor) {
  // Both outputs are emptied before binding, so they are empty when the ELibError from RtdlLoad
  // reaches the caller.
  version.clear();
  vendor.clear();
  LibWin32::RtdlLoad("opengl32.dll", "glGetString");
  LibWin32::RtdlLoad("glu32.dll", "gluErrorString");
  return false;  // not reached: the bindings above raise
}

}  // namespace LibSysInfo
