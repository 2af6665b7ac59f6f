/*
 * Emulates a small read-only part of the Windows registry API. Opened keys get numbers from g_next
 * and are stored in g_keys with their root and normalised path; the predefined roots resolve
 * without being stored. A query resolves the handle, maps root and path to facts computed afresh
 * from the system, and matches value names case-insensitively. Creating keys and setting values
 * always answer access denied.
 */
#include "platform/vregistry.h"

#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>

#include "platform/machinefacts.h"
#include "platform/rtl.h"
#include "platform/sysfacts.h"

namespace platform {

namespace {

struct OpenKey {
  HKEY root;
  std::string path;  // lower case, no leading or trailing backslash
};

std::mutex g_mutex;
// g_keys and g_next are read and changed only while g_mutex is held.
std::map<HKEY, OpenKey> g_keys;
// Starts far below the predefined roots (0x80000000 and up), so issued handles are told apart from
// them.
HKEY g_next = 0x1000;

std::string NormalisePath(const std::string& p) {
  // Lower case makes FactsOf's path comparisons case-insensitive; "\\SOFTWARE\\X\\" becomes
  // "software\\x".
  std::string s = rtl::LowerCase(p);
  while (!s.empty() && s.front() == '\\') s.erase(s.begin());
  while (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

bool Lookup(HKEY key, OpenKey& out) {
  std::lock_guard<std::mutex> lk(g_mutex);
  auto it = g_keys.find(key);
  if (it != g_keys.end()) {
    out = it->second;
    return true;
  }
  // Predefined roots are never stored; each stands for itself with an empty path.
  if (key >= HKEY_CLASSES_ROOT && key <= HKEY_DYN_DATA) {
    out = OpenKey{key, ""};
    return true;
  }
  return false;
}

std::vector<RegFact> FactsOf(const OpenKey& k) {
  // Only HKEY_LOCAL_MACHINE has facts; keys under other roots open but hold no values.
  if (k.root != HKEY_LOCAL_MACHINE) return {};
  if (k.path == "software\\microsoft\\windows nt\\currentversion" ||
      k.path == "software\\microsoft\\windows\\currentversion")
    return CurrentVersionFacts(FactRoot());
  if (k.path == "enum\\root\\*pnp0c01\\0000" || k.path == "hardware\\description\\system") return BiosFacts(FactRoot());
  return {};
}

}  // namespace

std::vector<RegFact> CurrentVersionFacts(const std::string& root) {
  std::vector<RegFact> f;
  f.push_back({"ProductName", REG_SZ, OsProductName(root)});
  const auto v = VersionFromRelease(KernelRelease());
  f.push_back({"CurrentVersion", REG_SZ, std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion)});
  f.push_back({"CurrentBuildNumber", REG_SZ, std::to_string(v.dwBuildNumber)});
  struct statx sx;
  const std::string dir = root.empty() ? std::string("/") : root + "/";
  // Some file systems (overlays among them) answer a birth time of 0: that is no install date.
  if (statx(AT_FDCWD, dir.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) &&
      sx.stx_btime.tv_sec > 0) {
    // The birth time is cut to 32 bits and stored low byte first: 0x01020304 gives bytes 04 03 02
    // 01.
    const auto secs = static_cast<uint32_t>(static_cast<int64_t>(sx.stx_btime.tv_sec));
    std::string d(4, '\0');
    for (int i = 0; i < 4; ++i) d[static_cast<std::size_t>(i)] = static_cast<char>((secs >> (8 * i)) & 0xFF);
    f.push_back({"InstallDate", REG_DWORD, d});
  }
  return f;
}

std::vector<RegFact> BiosFacts(const std::string& root) {
  std::vector<RegFact> f;
  const std::string vendor = DmiText("bios_vendor", root);
  const std::string version = DmiText("bios_version", root);
  const std::string date = DmiText("bios_date", root);
  if (!vendor.empty()) f.push_back({"BIOSName", REG_SZ, vendor});
  if (!version.empty()) f.push_back({"SystemBiosVersion", REG_SZ, version});
  if (!date.empty()) {
    f.push_back({"BiosDate", REG_SZ, date});
    f.push_back({"SystemBiosDate", REG_SZ, date});
  }
  return f;
}

long RegOpenKeyExA(HKEY root, const std::string& subKey, uint32_t, HKEY& result) {
  OpenKey parent;
  // An unknown handle acts as a root with an empty path.
  if (!Lookup(root, parent)) {
    // Even an unknown parent opens: the key is simply empty.
    parent = OpenKey{root, ""};
  }
  std::string path = parent.path;
  const std::string sub = NormalisePath(subKey);
  // Parent "software" plus "Microsoft\\Windows" gives "software\\microsoft\\windows".
  if (!sub.empty()) path = path.empty() ? sub : path + "\\" + sub;
  // Taken only after Lookup, which locks the same mutex itself and has already released it.
  std::lock_guard<std::mutex> lk(g_mutex);
  result = g_next++;
  g_keys[result] = OpenKey{parent.root, path};
  return ERROR_SUCCESS;
}

long RegCreateKeyExA(HKEY, const std::string&, HKEY& result) {
  result = 0;
  return ERROR_ACCESS_DENIED;
}

long RegCloseKey(HKEY key) {
  // Closing a root always succeeds; closing a handle a second time gives ERROR_INVALID_HANDLE.
  if (key >= HKEY_CLASSES_ROOT && key <= HKEY_DYN_DATA) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> lk(g_mutex);
  return g_keys.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

long RegQueryValueExA(HKEY key, const std::string& valueName, uint32_t& type, std::string& data) {
  OpenKey k;
  if (!Lookup(key, k)) return ERROR_INVALID_HANDLE;
  // The first fact whose name matches wins.
  for (auto& f : FactsOf(k))
    if (rtl::SameText(f.name, valueName)) {
      type = f.type;
      data = std::move(f.data);
      return ERROR_SUCCESS;
    }
  return ERROR_FILE_NOT_FOUND;
}

long RegSetValueExA(HKEY, const std::string&, uint32_t, const std::string&) { return ERROR_ACCESS_DENIED; }

long RegEnumValueNames(HKEY key, std::vector<std::string>& names) {
  names.clear();
  OpenKey k;
  if (!Lookup(key, k)) return ERROR_INVALID_HANDLE;
  for (const auto& f : FactsOf(k)) names.push_back(f.name);
  return ERROR_SUCCESS;
}

}  // namespace platform
