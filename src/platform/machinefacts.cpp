/*
 * Answers machine questions in the shapes of Windows calls by reading Linux sources: DMI texts,
 * route tables, the machine id, dock and LED files, Qt's standard paths, the environment and
 * executable headers. Readers that take a root, or use FactRoot(), build every path under it, so
 * the same code can read a fixture tree. Failures show as a false or empty result, and several
 * calls also set errno here. DirNames, LedLit, FirstPath and LastPath are helpers shared by the
 * public calls, and nothing is kept between calls.
 */
#include "platform/machinefacts.h"

#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/rtl.h"
#include "platform/sysfacts.h"

namespace platform {

namespace {

// Entry names of a folder other than . and .., sorted so callers visit them in a fixed order; an
// unreadable folder gives an empty list.
std::vector<std::string> DirNames(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool EndsWith(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Whether any LED whose name ends in `tail` is lit.
bool LedLit(const std::string& root, const char* tail) {
  // A brightness that does not parse reads as 0 through atoi, so only a positive number counts as
  // lit; the first lit match ends the search.
  const std::string base = root + "/sys/class/leds/";
  for (const auto& name : DirNames(base)) {
    if (!EndsWith(name, tail)) continue;
    std::string b;
    if (ReadTextFile(base + name + "/brightness", b) && std::atoi(rtl::Trim(b).c_str()) > 0) return true;
  }
  return false;
}

// The first entry of Qt's list for the location, or "" when the list is empty.
std::string FirstPath(QStandardPaths::StandardLocation loc) {
  const QStringList l = QStandardPaths::standardLocations(loc);
  return l.isEmpty() ? std::string() : l.first().toStdString();
}

// Used for the COMMON_ folders: it needs at least two entries, so a one-entry list yields ""
// rather than the same path FirstPath gives.
std::string LastPath(QStandardPaths::StandardLocation loc) {
  const QStringList l = QStandardPaths::standardLocations(loc);
  return l.size() < 2 ? std::string() : l.last().toStdString();
}

}  // namespace

// ---- BIOS ----

std::string DmiText(const std::string& name, const std::string& root) {
  std::string s;
  // A name containing '/' is refused, so the read stays inside the dmi/id folder.
  if (name.find('/') != std::string::npos || !ReadTextFile(root + "/sys/class/dmi/id/" + name, s)) return "";
  // The text is capped at 256 bytes before control bytes (below 32, and 127) become blanks and the
  // ends are trimmed.
  if (s.size() > 256) s.resize(256);
  for (auto& c : s)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return rtl::Trim(s);
}

bool ReadBiosRomText(uint32_t, std::string& out) {
  out.clear();
  // Reports the ROM as unreadable through EACCES.
  errno = EACCES;
  return false;
}

// ---- Network ----

namespace {

// The interface of the IPv4 default route that is up with the lowest metric; "" when none.
std::string DefaultRouteV4(const std::string& root) {
  std::string text;
  if (!ReadTextFile(root + "/proc/net/route", text)) return "";
  std::istringstream in(text);
  std::string line, best;
  unsigned long bestMetric = 0;
  // The first line of this file is a column header.
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
    // Lines with fewer than eight fields are skipped.
    if (!(f >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
    const unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
    const unsigned long m = std::strtoul(metric.c_str(), nullptr, 10);
    // Flags are hex and the metric is decimal here; destination and mask both "00000000" mark a
    // default route, and bit 0x1 must be set for it to be up.
    if (dest != "00000000" || mask != "00000000" || !(fl & 0x1u)) continue;  // RTF_UP
    // Only a strictly lower metric replaces the choice, so on a tie the earliest line wins.
    if (best.empty() || m < bestMetric) best = iface, bestMetric = m;
  }
  return best;
}

// The same for IPv6: destination ::/0, up, and not a route that rejects (RTF_REJECT).
std::string DefaultRouteV6(const std::string& root) {
  std::string text;
  if (!ReadTextFile(root + "/proc/net/ipv6_route", text)) return "";
  std::istringstream in(text);
  std::string line, best;
  unsigned long bestMetric = 0;
  // This file has no header line, and its metric is hex.
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string dest, destLen, src, srcLen, next, metric, refcnt, use, flags, iface;
    if (!(f >> dest >> destLen >> src >> srcLen >> next >> metric >> refcnt >> use >> flags >> iface)) continue;
    const unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
    const unsigned long m = std::strtoul(metric.c_str(), nullptr, 16);
    // A default route here is 32 zero digits with prefix length "00"; bit 0x1 must be set and
    // 0x200 clear.
    if (dest != std::string(32, '0') || destLen != "00" || !(fl & 0x1u) || (fl & 0x200u)) continue;
    if (best.empty() || m < bestMetric) best = iface, bestMetric = m;
  }
  return best;
}

}  // namespace

// Only the IPv4 table is consulted, unlike DefaultRouteInterface, which falls back to IPv6.
bool HasDefaultRoute(const std::string& root) { return !DefaultRouteV4(root).empty(); }

std::string DefaultRouteInterface(const std::string& root) {
  const std::string v4 = DefaultRouteV4(root);
  return v4.empty() ? DefaultRouteV6(root) : v4;
}

bool InternetGetConnectedState(uint32_t& flags) {
  flags = 0;
  if (!HasDefaultRoute(FactRoot())) return false;
  // Any IPv4 default route is reported as a LAN connection; this function never sets the OFFLINE
  // flag.
  flags = INTERNET_CONNECTION_LAN;
  return true;
}

// ---- Hardware profile ----

std::string GuidFromMachineId(const std::string& id) {
  const std::string t = rtl::Trim(id);
  // After trimming, exactly 32 hex digits are needed; dashes go before digits 8, 12, 16 and 20,
  // giving upper-case groups of 8-4-4-4-12, or 38 characters with the braces.
  if (t.size() != 32) return "";
  std::string g = "{";
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = t[i];
    if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
    if (i == 8 || i == 12 || i == 16 || i == 20) g += '-';
    g += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return g + "}";
}

bool GetCurrentHwProfileA(HwProfileInfo& info) {
  info = HwProfileInfo{};
  std::string id;
  if (!ReadTextFile(FactRoot() + "/etc/machine-id", id)) {
    errno = ENOENT;
    return false;
  }
  const std::string guid = GuidFromMachineId(id);
  if (guid.empty()) {
    errno = EINVAL;
    return false;
  }
  // At most 38 bytes go into the 39-byte field, and the reset info keeps the final zero; the
  // profile name stays empty.
  std::memcpy(info.szHwProfileGuid, guid.data(), std::min(guid.size(), sizeof info.szHwProfileGuid - 1));
  const std::string base = FactRoot() + "/sys/devices/platform/";
  // Dock folders are visited in sorted order: the first that reports docked ends the loop,
  // otherwise the last readable one leaves UNDOCKED, and with none readable dwDockInfo stays 0.
  for (const auto& name : DirNames(base)) {
    if (name.rfind("dock.", 0) != 0) continue;
    std::string docked;
    if (!ReadTextFile(base + name + "/docked", docked)) continue;
    info.dwDockInfo = std::atoi(rtl::Trim(docked).c_str()) > 0 ? DOCKINFO_DOCKED : DOCKINFO_UNDOCKED;
    if (info.dwDockInfo == DOCKINFO_DOCKED) break;
  }
  return true;
}

// ---- Keyboard ----

bool GetKeyboardState(uint8_t state[256]) {
  // All 256 bytes are cleared first; each lock key gets 1 when any LED with its suffix is lit.
  std::memset(state, 0, 256);
  const std::string& root = FactRoot();
  state[VK_CAPITAL] = LedLit(root, "::capslock") ? 1 : 0;
  state[VK_NUMLOCK] = LedLit(root, "::numlock") ? 1 : 0;
  state[VK_SCROLL] = LedLit(root, "::scrolllock") ? 1 : 0;
  return true;
}

bool SetKeyboardState(const uint8_t*) {
  errno = EPERM;
  return false;
}

// ---- Folders and paths ----

bool SHGetSpecialFolderPathA(int csidl, std::string& path) {
  // Each case either fills path or leaves it empty; an empty result, including every identifier
  // not listed, returns false with ENOENT.
  path.clear();
  using SP = QStandardPaths;
  switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: path = FirstPath(SP::DesktopLocation); break;
    case CSIDL_PERSONAL: path = FirstPath(SP::DocumentsLocation); break;
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU: path = FirstPath(SP::ApplicationsLocation); break;
    case CSIDL_COMMON_PROGRAMS:
    case CSIDL_COMMON_STARTMENU: path = LastPath(SP::ApplicationsLocation); break;
    case CSIDL_STARTUP: {
      const std::string config = FirstPath(SP::GenericConfigLocation);
      // Startup programs map to the autostart folder under the first config location.
      if (!config.empty()) path = config + "/autostart";
      break;
    }
    case CSIDL_COMMON_STARTUP: {
      const std::string config = LastPath(SP::GenericConfigLocation);
      if (!config.empty()) path = config + "/autostart";
      break;
    }
    case CSIDL_FONTS: path = FirstPath(SP::FontsLocation); break;
    case CSIDL_APPDATA: path = FirstPath(SP::GenericDataLocation); break;
    case CSIDL_COMMON_APPDATA: path = LastPath(SP::GenericDataLocation); break;
    case CSIDL_INTERNET_CACHE: path = FirstPath(SP::GenericCacheLocation); break;
    case CSIDL_PROFILE: path = FirstPath(SP::HomeLocation); break;
    case CSIDL_TEMPLATES: {
      // The templates folder has no standard location of its own in Qt: it is
      // the XDG_TEMPLATES_DIR entry of the user-dirs file, when one is set.
      std::string text;
      const std::string config = FirstPath(SP::GenericConfigLocation);
      if (!config.empty() && ReadTextFile(config + "/user-dirs.dirs", text)) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
          // Every line that starts with the key is applied, so the last one in the file wins; 18
          // is the key's length.
          if (line.rfind("XDG_TEMPLATES_DIR=", 0) != 0) continue;
          std::string v = rtl::Trim(line.substr(18));
          // One pair of double quotes is removed and a leading $HOME becomes the home path, so
          // "$HOME/Templates" becomes the home folder followed by /Templates.
          if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
          if (v.rfind("$HOME", 0) == 0) v = FirstPath(SP::HomeLocation) + v.substr(5);
          path = v;
        }
      }
      break;
    }
    default: break;  // recent, send-to, network and printer neighbourhoods, favourites, cookies, history
  }
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  return true;
}

bool GetLongPathNameA(const std::string& path, std::string& out) {
  out.clear();
  struct stat st;
  // lstat does not follow a final symbolic link, so a dangling link still counts as existing; an
  // empty path gets ENOENT, and other failures keep lstat's errno.
  if (path.empty() || lstat(path.c_str(), &st) != 0) {
    if (path.empty()) errno = ENOENT;
    return false;
  }
  out = path;
  return true;
}

std::string GetCurrentDirectoryA() {
  std::vector<char> buf(4096);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return buf.data();
    // The buffer starts at 4096 bytes and doubles only on ERANGE (4096, 8192, and so on); once it
    // reaches 1 << 20 bytes the call gives up and returns "".
    if (errno != ERANGE || buf.size() >= (1u << 20)) return "";
    buf.resize(buf.size() * 2);
  }
}

bool SetCurrentDirectoryA(const std::string& path) { return chdir(path.c_str()) == 0; }

std::string ExpandEnvironmentStringsA(const std::string& s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t open = s.find('%', i);
    if (open == std::string::npos) break;
    const std::size_t close = s.find('%', open + 1);
    // Without a closing '%' the loop stops, and the rest of the text is copied unchanged after it.
    if (close == std::string::npos) break;
    out.append(s, i, open - i);
    const std::string name = s.substr(open + 1, close - open - 1);
    std::string value;
    // With X unset, "%X%%HOME%" keeps "%X", resumes at the second '%', leaves the empty name
    // between the second and third '%' as "%", and then expands HOME.
    if (!name.empty() && GetEnvironmentVariableA(name, value)) {
      out += value;
      i = close + 1;
    } else {
      // Left as written; the closing '%' may open the next name.
      out.append(s, open, close - open);
      i = close;
    }
  }
  out.append(s, i, std::string::npos);
  return out;
}

bool GetEnvironmentVariableA(const std::string& name, std::string& value) {
  value.clear();
  // Empty names and names containing '=' read as unset.
  if (name.empty() || name.find('=') != std::string::npos) return false;
  const char* v = std::getenv(name.c_str());
  if (!v) return false;
  value = v;
  return true;
}

// ---- Files ----

uint32_t GetFileAttributesA(const std::string& path) {
  struct stat st;
  // stat follows links, so a link is described by its target and a dangling link gives INVALID.
  if (path.empty() || stat(path.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const auto slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.size() > 1 && base[0] == '.' && base != "..") a |= FILE_ATTRIBUTE_HIDDEN;
  // Only EACCES sets READONLY; other access failures, such as a read-only file system, leave it
  // clear.
  if (access(path.c_str(), W_OK) != 0 && errno == EACCES) a |= FILE_ATTRIBUTE_READONLY;
  return a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
}

uint32_t ExecutableType(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from blocking the open, and fstat then turns away everything but
  // regular files.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return 0;
  }
  // A read counts only when pread returns every byte requested, so short reads fail.
  auto readAt = [fd](off_t at, void* buf, std::size_t n) { return pread(fd, buf, n, at) == static_cast<ssize_t>(n); };
  unsigned char mz[64];
  uint32_t result = 0;
  if (readAt(0, mz, sizeof mz) && mz[0] == 'M' && mz[1] == 'Z') {
    result = 0x5A4D;
    // Bytes 60 to 63 hold the little-endian offset of the next header; it must lie past the
    // 64-byte DOS header and inside the file, otherwise the result stays MZ.
    const uint32_t next = mz[60] | (mz[61] << 8) | (mz[62] << 16) | (static_cast<uint32_t>(mz[63]) << 24);
    unsigned char hdr[0x60];
    if (next >= 64 && next < static_cast<uint64_t>(st.st_size) && readAt(next, hdr, 4)) {
      if (hdr[0] == 'P' && hdr[1] == 'E' && hdr[2] == 0 && hdr[3] == 0) {
        result = 0x4550;
        // Optional header: subsystem version at 48/50, subsystem at 68.
        if (readAt(next + 24, hdr, 0x48)) {
          const uint16_t subsystem = static_cast<uint16_t>(hdr[68] | (hdr[69] << 8));
          const uint32_t major = hdr[48] | (hdr[49] << 8);
          const uint32_t minor = hdr[50] | (hdr[51] << 8);
          // Only the low byte of each version part is kept, so version 4.0 gives 0x04004550, while
          // other subsystems leave just 0x4550.
          if (subsystem == 2) result |= ((major & 0xFF) << 24) | ((minor & 0xFF) << 16);  // window program
        }
      } else if (hdr[0] == 'N' && hdr[1] == 'E') {
        result = 0x454E;
        unsigned char ver[2];
        // The byte at 0x3F goes into bits 24 to 31 and the byte at 0x3E into bits 16 to 23.
        if (readAt(next + 0x3E, ver, 2)) result |= (static_cast<uint32_t>(ver[1]) << 24) | (ver[0] << 16);
      }
    }
  }
  close(fd);
  return result;
}

}  // namespace platform
