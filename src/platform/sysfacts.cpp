/*
 * Answers Windows-style machine queries from Linux sources: uname, os-release, /proc memory
 * tables, /sys power-supply entries, the password database, the host name and sysconf. Small
 * readers feed the public calls: a whole-file read, a trimmed read, a strict integer read, a
 * sorted directory listing and a "key: value kB" table. The public calls fill caller-owned
 * structs, and the failing ones leave a code in errno for GetLastError and SysErrorMessage. A
 * process-wide root string, swapped and restored by ScopedFactRoot, is what the root-less
 * overloads pass down. GlobalMemoryStatus also calls GetSystemInfo for the address-space span.
 */
#include "platform/sysfacts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <pwd.h>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {
// Empty unless a ScopedFactRoot is alive; FactRoot reads it for the root-less overloads.
std::string g_factRoot;

std::string TrimWs(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

bool ReadTrimmed(const std::string& path, std::string& out) {
  if (!ReadTextFile(path, out)) return false;
  out = TrimWs(out);
  return true;
}

bool ReadInt64(const std::string& path, int64_t& v) {
  std::string s;
  // An empty file counts as unreadable rather than as zero.
  if (!ReadTrimmed(path, s) || s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long r = std::strtoll(s.c_str(), &end, 10);
  // The whole trimmed text must be the number: "12abc", out-of-range values and failed parses all
  // return false and leave v unchanged, which callers rely on when they preset a default such as
  // present = 1.
  if (errno != 0 || end == s.c_str() || *end != '\0') return false;
  v = r;
  return true;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  // Sorting makes the order independent of readdir, so the "first" battery in the power-status
  // code is the first by name.
  std::sort(names.begin(), names.end());
  return names;
}

// "Key:   1234 kB" lines into bytes.
std::map<std::string, uint64_t> ReadKbTable(const std::string& path) {
  std::map<std::string, uint64_t> t;
  std::string text;
  if (!ReadTextFile(path, text)) return t;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The key is kept untrimmed, so lookups must match the text before the colon exactly.
    const std::string key = line.substr(0, colon);
    const char* p = line.c_str() + colon + 1;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(p, &end, 10);
    if (errno != 0 || end == p) continue;
    const std::string unit = TrimWs(end);
    // Only a "kB" unit is scaled: "MemTotal:  16384 kB" stores 16777216, a line without a unit
    // stores its number as is, and a repeated key keeps its last line.
    t[key] = unit == "kB" ? v * 1024ULL : v;
  }
  return t;
}
}  // namespace

const std::string& FactRoot() { return g_factRoot; }
// Saves the current root so the destructor can put it back; nested scopes therefore unwind in
// reverse order.
ScopedFactRoot::ScopedFactRoot(std::string root) : prev_(g_factRoot) { g_factRoot = std::move(root); }
ScopedFactRoot::~ScopedFactRoot() { g_factRoot = prev_; }

bool ReadTextFile(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  ss << f.rdbuf();
  // Only a hard stream error fails the read; an empty file gives an empty string and true.
  if (f.bad()) return false;
  out = ss.str();
  return true;
}

// ---- Operating-system identity ----

OsVersionInfo VersionFromRelease(std::string_view release) {
  OsVersionInfo v;
  uint32_t parts[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    uint64_t n = 0;
    std::size_t digits = 0;
    while (i < release.size() && release[i] >= '0' && release[i] <= '9') {
      // Growth stops once n reaches the 32-bit maximum, so a long digit run cannot overflow; the
      // clamp below then caps the part.
      if (n < 0xFFFFFFFFull) n = n * 10 + static_cast<uint64_t>(release[i] - '0');
      ++i;
      ++digits;
    }
    // Parsing stops at the first part without digits or not followed by a dot: "5.15" gives 5, 15,
    // 0 and "abc" gives 0, 0, 0.
    if (digits == 0) break;
    parts[k] = static_cast<uint32_t>(std::min<uint64_t>(n, 0xFFFFFFFFull));
    if (i < release.size() && release[i] == '.') ++i;
    else break;
  }
  v.dwMajorVersion = parts[0];
  v.dwMinorVersion = parts[1];
  v.dwBuildNumber = parts[2];
  v.dwPlatformId = kVerPlatformWin32s;
  return v;
}

std::string KernelRelease() {
  utsname u;
  // A failed uname yields empty text, which parses to version 0.0.0.
  if (uname(&u) != 0) return "";
  return u.release;
}

OsVersionInfo GetVersionEx() { return VersionFromRelease(KernelRelease()); }

std::string OsProductName(const std::string& root) {
  std::string text;
  // The /usr/lib copy is read only when the /etc one cannot be opened.
  if (!ReadTextFile(root + "/etc/os-release", text) && !ReadTextFile(root + "/usr/lib/os-release", text))
    return "Linux";
  std::string pretty, name;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = TrimWs(line.substr(0, eq));
    std::string val = TrimWs(line.substr(eq + 1));
    // A value wrapped in matching single or double quotes loses them; a lone or mismatched quote
    // stays.
    if (val.size() >= 2 && (val.front() == '"' || val.front() == '\'') && val.back() == val.front())
      val = val.substr(1, val.size() - 2);
    // A later line with the same key overrides an earlier one.
    if (key == "PRETTY_NAME") pretty = val;
    else if (key == "NAME") name = val;
  }
  if (!pretty.empty()) return pretty;
  if (!name.empty()) return name;
  return "Linux";
}

// ---- Memory ----

void GlobalMemoryStatus(MemoryStatus& ms, const std::string& root) {
  // dwLength belongs to the caller and survives the reset of every other field.
  const uint32_t len = ms.dwLength;
  ms = MemoryStatus{};
  ms.dwLength = len;
  const auto mem = ReadKbTable(root + "/proc/meminfo");
  auto get = [&](const char* k, uint64_t& out) {
    auto it = mem.find(k);
    if (it == mem.end()) return false;
    out = it->second;
    return true;
  };
  uint64_t total = 0, avail = 0, swapTotal = 0, swapFree = 0;
  get("MemTotal", total);
  // Without MemAvailable, free memory plus buffers plus cache stands in for it.
  if (!get("MemAvailable", avail)) {
    uint64_t free = 0, buffers = 0, cached = 0;
    get("MemFree", free);
    get("Buffers", buffers);
    get("Cached", cached);
    avail = free + buffers + cached;
  }
  // Clamping keeps total - avail below from wrapping as unsigned.
  if (avail > total) avail = total;
  get("SwapTotal", swapTotal);
  get("SwapFree", swapFree);
  if (swapFree > swapTotal) swapFree = swapTotal;
  ms.dwTotalPhys = total;
  ms.dwAvailPhys = avail;
  // Integer percent of RAM in use, truncated: 8 GiB total with 2 GiB available gives 75.
  ms.dwMemoryLoad = total == 0 ? 0 : static_cast<uint32_t>((total - avail) * 100 / total);
  ms.dwTotalPageFile = total + swapTotal;
  ms.dwAvailPageFile = avail + swapFree;

  SystemInfo si;
  GetSystemInfo(si);
  // The span includes both end addresses, hence the + 1.
  ms.dwTotalVirtual = si.lpMaximumApplicationAddress - si.lpMinimumApplicationAddress + 1;
  const auto status = ReadKbTable(root + "/proc/self/status");
  auto vm = status.find("VmSize");
  // VmSize comes from the same kB table, so it is in bytes like the span; a missing entry counts
  // the whole span as available.
  const uint64_t used = vm == status.end() ? 0 : vm->second;
  ms.dwAvailVirtual = used < ms.dwTotalVirtual ? ms.dwTotalVirtual - used : 0;
}

// ---- Power ----

bool GetSystemPowerStatus(SystemPowerStatus& st, const std::string& root) {
  st = SystemPowerStatus{};
  const std::string base = root + "/sys/class/power_supply/";
  bool haveMains = false, mainsOnline = false;
  int batteries = 0;
  bool charging = false, discharging = false;
  // Sums for the percentage and the remaining time, in energy (uWh, uW) or
  // charge (uAh, uA) units; mixing the two kinds gives up on the sums.
  int64_t energyNow = 0, energyFull = 0, powerNow = 0;
  int64_t chargeNow = 0, chargeFull = 0, currentNow = 0;
  bool allEnergy = true, allCharge = true;
  int64_t firstCapacity = -1;
  // Entries are visited in name order, so firstCapacity belongs to the first counted battery by
  // name.
  for (const auto& name : ListDir(base)) {
    const std::string dir = base + name + "/";
    std::string type;
    ReadTrimmed(dir + "type", type);
    if (type == "Mains") {
      haveMains = true;
      int64_t online = 0;
      // Any Mains supply that reports online marks the line online; an unreadable online file
      // leaves the flag as it was.
      if (ReadInt64(dir + "online", online) && online != 0) mainsOnline = true;
      continue;
    }
    if (type != "Battery") continue;
    std::string scope;
    // A missing scope file counts as a system battery; only an explicit "Device" is skipped.
    if (ReadTrimmed(dir + "scope", scope) && scope == "Device") continue;
    int64_t present = 1;
    // present starts at 1 and ReadInt64 leaves it untouched on failure, so a battery without a
    // present file is counted.
    if (ReadInt64(dir + "present", present) && present == 0) continue;
    ++batteries;
    std::string status;
    ReadTrimmed(dir + "status", status);
    if (status == "Charging") charging = true;
    if (status == "Discharging") discharging = true;
    int64_t cap;
    // Only the first battery with a readable capacity is recorded, clamped to 0-100.
    if (firstCapacity < 0 && ReadInt64(dir + "capacity", cap)) firstCapacity = std::clamp<int64_t>(cap, 0, 100);
    int64_t en, ef, pn = 0;
    // A battery missing either energy file clears allEnergy, so the energy sums go unused even if
    // other batteries supplied them.
    if (ReadInt64(dir + "energy_now", en) && ReadInt64(dir + "energy_full", ef)) {
      energyNow += en;
      energyFull += ef;
      // The absolute value lets a negative reading add as its magnitude.
      if (ReadInt64(dir + "power_now", pn)) powerNow += std::abs(pn);
    } else {
      allEnergy = false;
    }
    int64_t cn, cf, in = 0;
    if (ReadInt64(dir + "charge_now", cn) && ReadInt64(dir + "charge_full", cf)) {
      chargeNow += cn;
      chargeFull += cf;
      if (ReadInt64(dir + "current_now", in)) currentNow += std::abs(in);
    } else {
      allCharge = false;
    }
  }

  // A Mains supply decides the line status. Without one, batteries that are not discharging imply
  // mains power, and a machine with no supply at all is on line.
  if (haveMains) st.ACLineStatus = mainsOnline ? 1 : 0;
  else if (batteries > 0) st.ACLineStatus = discharging ? 0 : 1;
  else st.ACLineStatus = 1;

  if (batteries == 0) {
    st.BatteryFlag = 128;
    st.BatteryLifePercent = 255;
    return true;
  }

  int64_t now = 0, full = 0, rate = 0;
  bool sums = false;
  // Energy sums are preferred when every battery supplied them; charge sums are the fallback under
  // the same rule.
  if (allEnergy && energyFull > 0) {
    now = energyNow, full = energyFull, rate = powerNow, sums = true;
  } else if (allCharge && chargeFull > 0) {
    now = chargeNow, full = chargeFull, rate = currentNow, sums = true;
  }
  int64_t percent = -1;
  // A single battery uses its own capacity file. Several batteries use the summed ratio rounded
  // half up: now 1 and full 8 give (100 + 4) / 8 = 13. Without usable sums, the first battery's
  // capacity is the last resort.
  if (batteries == 1 && firstCapacity >= 0) percent = firstCapacity;
  else if (sums) percent = std::clamp<int64_t>((now * 100 + full / 2) / full, 0, 100);
  else if (firstCapacity >= 0) percent = firstCapacity;

  if (percent < 0) {
    st.BatteryLifePercent = 255;
    st.BatteryFlag = 255;
  } else {
    st.BatteryLifePercent = static_cast<uint8_t>(percent);
    uint8_t flag = 0;
    // Above 66 is high (1), below 5 critical (4) and below 33 low (2); 33 to 66 sets none of these
    // bits, and charging adds 8.
    if (percent > 66) flag = 1;
    else if (percent < 5) flag = 4;
    else if (percent < 33) flag = 2;
    if (charging) flag |= 8;
    st.BatteryFlag = flag;
  }
  // Remaining times are set only while discharging with usable sums and a nonzero rate; otherwise
  // they keep the unknown value.
  if (discharging && sums && rate > 0) {
    const auto secs = [&](int64_t amount) -> uint32_t {
      // Amount over rate gives hours, times 3600 gives seconds: 30,000,000 uWh at 10,000,000 uW
      // gives 10800 seconds.
      const long double s = static_cast<long double>(amount) * 3600.0L / static_cast<long double>(rate);
      // Long times are capped at 0xFFFFFFFE so they never equal the 0xFFFFFFFF unknown marker.
      if (s >= 4294967295.0L) return 0xFFFFFFFEu;
      return static_cast<uint32_t>(s);
    };
    st.BatteryLifeTime = secs(now);
    st.BatteryFullLifeTime = secs(full);
  }
  return true;
}

// ---- User and computer ----

bool GetUserNameA(std::string& name) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no limit, so a fixed size is used instead.
  if (size <= 0) size = 16384;
  std::vector<char> buf(static_cast<std::size_t>(size));
  passwd pw;
  passwd* result = nullptr;
  int rc;
  // The buffer doubles on ERANGE until it reaches 1 MiB; any other result ends the loop.
  while ((rc = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result)) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (rc != 0 || result == nullptr || pw.pw_name == nullptr) {
    // getpwuid_r returns 0 with a null result when there is no entry, so that case is reported as
    // ENOENT.
    errno = rc != 0 ? rc : ENOENT;
    return false;
  }
  name = pw.pw_name;
  return true;
}

std::string ComputerNameFromHost(std::string_view host) {
  // Without a dot, find returns npos and substr takes the whole name; "myhost.local" becomes
  // "MYHOST".
  std::string n(host.substr(0, host.find('.')));
  if (n.size() > 15) n.resize(15);
  for (auto& c : n)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return n;
}

bool GetComputerNameA(std::string& name) {
  char buf[256] = {};
  // Passing one byte less than the zero-filled buffer keeps a terminating NUL even if the name is
  // cut.
  if (gethostname(buf, sizeof buf - 1) != 0) return false;
  const std::string n = ComputerNameFromHost(buf);
  if (n.empty()) {
    errno = ENOENT;
    return false;
  }
  name = n;
  return true;
}

bool SetComputerNameA(const std::string&) {
  errno = EPERM;
  return false;
}

// ---- System information ----

void GetSystemInfo(SystemInfo& si) {
  si = SystemInfo{};
#if defined(__x86_64__)
  // Architecture and type are set only for x86-64 and x86 builds; other targets keep the zeroed
  // values.
  si.wProcessorArchitecture = 9;
  si.dwProcessorType = 8664;
#elif defined(__i386__)
  si.wProcessorArchitecture = 0;
  si.dwProcessorType = 586;
#endif
  const long page = sysconf(_SC_PAGESIZE);
  si.dwPageSize = page > 0 ? static_cast<uint32_t>(page) : 4096;
  si.dwAllocationGranularity = si.dwPageSize;
  int64_t minAddr = 65536;
  // A missing or unparsable file keeps 65536, because ReadInt64 leaves minAddr unchanged on
  // failure.
  ReadInt64("/proc/sys/vm/mmap_min_addr", minAddr);
  if (minAddr < 0) minAddr = 65536;
  si.lpMinimumApplicationAddress = static_cast<uint64_t>(minAddr);
  if (sizeof(void*) == 8)
    si.lpMaximumApplicationAddress = 0x00007FFFFFFFEFFFull;  // top of the 47-bit user space less a guard page
  else si.lpMaximumApplicationAddress = 0xBFFFFFFFull;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  si.dwNumberOfProcessors = online > 0 ? static_cast<uint32_t>(online) : 1;
  // Shifting a 64-bit one by 64 is undefined, so 64 or more processors give all bits set; 4
  // processors give 0xF.
  si.dwActiveProcessorMask = si.dwNumberOfProcessors >= 64 ? ~0ull : ((1ull << si.dwNumberOfProcessors) - 1);
}

// ---- Modules and version resources ----

std::string GetModuleFileNameA() {
  std::vector<char> buf(4096);
  // readlink writes no terminating NUL, so the text is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

uint32_t GetFileVersionInfoSizeA(const std::string&) {
  // ENODATA in errno lets GetLastError report why there is no version data.
  errno = ENODATA;
  return 0;
}

bool GetFileVersionInfoA(const std::string&, uint32_t, void*) {
  errno = ENODATA;
  return false;
}

int GetLastError() { return errno; }

std::string SysErrorMessage(int code) {
  char buf[256];
  // This is the strerror_r variant that returns a pointer, which may point into buf or at a fixed
  // text, so the result is read through s.
  const char* s = strerror_r(code, buf, sizeof buf);
  return s ? std::string(s) : std::string();
}

}  // namespace platform
