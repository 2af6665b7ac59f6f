/*
 * Presents mounted Linux file systems as drive letters behind Windows-style drive queries.
 * ListDrives reads a mountinfo table under a given root through ParseMountInfo and makes the root
 * mount C:, with other block or network mounts following from D:. Each drive is classified through
 * sysfs and gets its label and serial from /dev/disk/by-* entries. Each query function lists the
 * drives again and finds the entry by the letter of a path such as "D:\". Network mounts are
 * measured through StatvfsWithTimeout, which runs the blocking call on a detached thread and
 * refuses a path whose earlier call has not yet returned.
 */
#include "platform/drives.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "platform/sysfacts.h"

namespace platform {

namespace {

// How long GetDiskFreeSpaceExA waits on a network mount before reporting failure.
constexpr std::chrono::milliseconds kNetworkStatTimeout{1000};

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Outside text shown to the user: control bytes become blanks.
std::string CleanText(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u == 0) continue;
    r += (u < 0x20 || u == 0x7F) ? ' ' : c;
  }
  return r;
}

// Splits on spaces only; runs of spaces yield no empty fields, so "a  b " gives "a" and "b".
std::vector<std::string> SplitBlank(std::string_view line) {
  std::vector<std::string> f;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) f.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return f;
}

// Items match exactly: "rw,relatime" holds "rw" but not "r"; an empty list holds only the empty
// item.
bool HasOption(std::string_view opts, std::string_view name) {
  std::size_t i = 0;
  while (i <= opts.size()) {
    const auto c = opts.find(',', i);
    const auto item = opts.substr(i, c == std::string_view::npos ? std::string_view::npos : c - i);
    if (item == name) return true;
    if (c == std::string_view::npos) break;
    i = c + 1;
  }
  return false;
}

bool InSet(std::string_view v, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

bool IsNetworkFs(std::string_view t) {
  return InSet(t, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs", "9p", "davfs",
                   "fuse.sshfs", "fuse.glusterfs", "fuse.rclone", "fuse.davfs2", "coda", "lustre"});
}

bool IsPseudoFs(std::string_view t) {
  return InSet(t,
               {"proc",        "sysfs",      "tmpfs",      "devtmpfs",  "devpts",    "cgroup",      "cgroup2",
                "overlay",     "squashfs",   "autofs",     "mqueue",    "debugfs",   "tracefs",     "securityfs",
                "pstore",      "bpf",        "configfs",   "fusectl",   "hugetlbfs", "binfmt_misc", "efivarfs",
                "ramfs",       "nsfs",       "rpc_pipefs", "selinuxfs", "devfs",     "none",        "fuse.gvfsd-fuse",
                "fuse.portal", "fuse.lxcfs", "aufs",       "erofs",     "cramfs"});
}

// A file system with its own storage device (or a pool, for ZFS).
bool IsBlockFs(const MountEntry& m) {
  // Pseudo and network types are excluded even when their source starts with "/dev/"; a zfs mount
  // counts whatever its source.
  if (IsPseudoFs(m.fsType) || IsNetworkFs(m.fsType)) return false;
  if (m.fsType == "zfs") return true;
  return m.source.rfind("/dev/", 0) == 0;
}

std::string BaseName(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const auto s = p.rfind('/');
  return std::string(s == std::string_view::npos ? p : p.substr(s + 1));
}

std::string ReadTrim(const std::string& path) {
  std::string s;
  if (!ReadTextFile(path, s)) return "";
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  return s;
}

// The sysfs directory of a block device, resolved through its dev link.
std::string SysBlockDir(const std::string& root, unsigned major, unsigned minor) {
  // realpath follows the major:minor link to the device's own sysfs directory; "" means it does
  // not resolve under root.
  const std::string link = root + "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  char buf[PATH_MAX];
  if (realpath(link.c_str(), buf) == nullptr) return "";
  return buf;
}

bool IsRemovable(const std::string& root, const MountEntry& m) {
  std::string dir = SysBlockDir(root, m.major, m.minor);
  if (dir.empty()) return false;
  struct stat st;
  // A partition's removable flag sits on its parent disk.
  if (stat((dir + "/partition").c_str(), &st) == 0) {
    // Dropping the last path component moves from the partition's directory to its disk's.
    const auto s = dir.rfind('/');
    if (s != std::string::npos) dir.resize(s);
  }
  return ReadTrim(dir + "/removable") == "1";
}

// Order decides the type: network comes first, then optical types or device major 11, then RAM
// devices (major 1, zram*, /dev/ram*) and tmpfs/ramfs, then the sysfs removable flag; anything
// left is fixed.
unsigned ClassifyType(const std::string& root, const MountEntry& m, bool network) {
  if (network) return kDriveRemote;
  if (m.fsType == "iso9660" || m.fsType == "udf" || m.major == 11) return kDriveCdRom;
  const std::string dev = BaseName(m.source);
  if (m.major == 1 || dev.rfind("zram", 0) == 0 || (dev.rfind("ram", 0) == 0 && m.source.rfind("/dev/", 0) == 0))
    return kDriveRamDisk;
  if (m.fsType == "tmpfs" || m.fsType == "ramfs") return kDriveRamDisk;
  if (IsRemovable(root, m)) return kDriveRemovable;
  return kDriveFixed;
}

// Finds the entry of a /dev/disk/by-* folder that names the mount's device:
// by device number when the link resolves, else by device name.
bool FindDiskName(const std::string& folder, const MountEntry& m, std::string& name) {
  DIR* d = opendir(folder.c_str());
  if (!d) return false;
  std::vector<std::string> entries;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    entries.emplace_back(e->d_name);
  }
  closedir(d);
  // Sorting makes the chosen name stable when several entries name the same device.
  std::sort(entries.begin(), entries.end());
  const std::string dev = BaseName(m.source);
  for (const auto& e : entries) {
    const std::string path = folder + "/" + e;
    struct stat st;
    // stat follows links, so a resolvable entry is matched by device number and one for another
    // device is skipped without a name check.
    if (stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
      if (::major(st.st_rdev) == m.major && ::minor(st.st_rdev) == m.minor) {
        name = e;
        return true;
      }
      continue;
    }
    // Only entries stat could not resolve to a block device get here; they match by the base name
    // of the link target, e.g. "../../sda1" against source "/dev/sda1".
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    if (!dev.empty() && BaseName(std::string_view(target, static_cast<std::size_t>(n))) == dev) {
      name = e;
      return true;
    }
  }
  return false;
}

// Result slot shared by the waiting caller and the worker through shared_ptr, so the caller can
// return on timeout while the worker still writes into it; done is set under m together with the
// result.
struct PendingStat {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool ok = false;
  struct statvfs st {};
};

// Paths with a stat still running. Shared with the workers: one that is still blocked
// when the program ends keeps the set alive instead of touching a destroyed global.
struct BlockedPaths {
  std::mutex m;
  std::set<std::string> paths;
};

// Every caller and worker holds a copy of the same pointer.
std::shared_ptr<BlockedPaths> Blocked() {
  static const std::shared_ptr<BlockedPaths> blocked = std::make_shared<BlockedPaths>();
  return blocked;
}

bool FindDriveEntry(const std::string& rootPath, DriveEntry& out) {
  // The mount table is read again on every call, so letters follow the current mounts.
  const char letter = LetterOfRootPath(rootPath);
  if (letter == 0) return false;
  for (auto& d : ListDrives(FactRoot()))
    if (d.letter == letter) {
      out = std::move(d);
      return true;
    }
  return false;
}

// Where a drive's mount point is seen from here: under the root the mount
// table was read from.
std::string MountPath(const DriveEntry& d) { return FactRoot() + d.mount.mountPoint; }

// Local mounts get a plain statvfs, which can block; only network mounts get the time limit.
bool StatDrive(const DriveEntry& d, struct statvfs& st) {
  if (d.network) return StatvfsWithTimeout(MountPath(d), kNetworkStatTimeout, st);
  return statvfs(MountPath(d).c_str(), &st) == 0;
}

// Only stored and returned by SetErrorMode.
uint32_t g_errorMode = 0;

}  // namespace

// Turns three-digit octal escapes into bytes, e.g. "\040" into a space; a backslash without three
// octal digits, or with a value above 255 such as "\777", is kept as written.
std::string DecodeOctalEscapes(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && IsOctal(s[i + 1]) && IsOctal(s[i + 2]) && IsOctal(s[i + 3])) {
      const int v = (s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0');
      if (v <= 255) {
        r += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    r += s[i];
  }
  return r;
}

// Turns "\xHH" escapes into bytes, e.g. "\x20" into a space; a single hex digit is not enough and
// stays literal.
std::string DecodeHexEscapes(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && HexVal(s[i + 2]) >= 0 && HexVal(s[i + 3]) >= 0) {
      r += static_cast<char>(HexVal(s[i + 2]) * 16 + HexVal(s[i + 3]));
      i += 3;
      continue;
    }
    r += s[i];
  }
  return r;
}

// Fields are read by position: device number "major:minor" at 2, then root, mount point and
// options, optional fields up to a lone "-", then type, source and super options. Lines with fewer
// than ten fields, without "-" followed by two fields, or without a colon in field 2 are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    const auto f = SplitBlank(line);
    if (f.size() < 10) continue;
    std::size_t sep = 6;
    while (sep < f.size() && f[sep] != "-") ++sep;
    if (sep + 2 >= f.size()) continue;
    MountEntry m;
    const auto colon = f[2].find(':');
    if (colon == std::string::npos) continue;
    char* end = nullptr;
    // strtoul stops at the colon for the major and reads the minor after it; non-numeric text
    // gives 0.
    m.major = static_cast<unsigned>(std::strtoul(f[2].c_str(), &end, 10));
    m.minor = static_cast<unsigned>(std::strtoul(f[2].c_str() + colon + 1, &end, 10));
    m.root = DecodeOctalEscapes(f[3]);
    m.mountPoint = DecodeOctalEscapes(f[4]);
    // Option lists are kept raw, without unescaping.
    m.mountOptions = f[5];
    m.fsType = DecodeOctalEscapes(f[sep + 1]);
    m.source = DecodeOctalEscapes(f[sep + 2]);
    if (sep + 3 < f.size()) m.superOptions = f[sep + 3];
    out.push_back(std::move(m));
  }
  return out;
}

// Only hex digits and dashes are allowed: "1234-ABCD" gives 0x1234ABCD, a 32-digit UUID gives its
// first eight digits and a 16-digit one its last eight.
bool SerialFromUuid(std::string_view uuid, uint32_t& serial) {
  std::string hex;
  for (char c : uuid) {
    if (HexVal(c) >= 0) hex += c;
    else if (c != '-') return false;
  }
  if (hex.empty()) return false;
  std::string part;
  if (hex.size() == 16) part = hex.substr(8);  // NTFS: the low half is the volume serial
  else part = hex.substr(0, std::min<std::size_t>(8, hex.size()));
  // Fewer than eight digits give a smaller number: "ab12" gives 0xAB12.
  serial = static_cast<uint32_t>(std::strtoul(part.c_str(), nullptr, 16));
  return true;
}

std::vector<DriveEntry> ListDrives(const std::string& root) {
  std::string text;
  std::vector<DriveEntry> drives;
  if (!ReadTextFile(root + "/proc/self/mountinfo", text)) return drives;
  auto mounts = ParseMountInfo(text);

  std::set<std::string> seen;
  // A device is keyed by its number, or for network mounts by the source text, so a second mount
  // of the same device or share gets no letter of its own.
  auto deviceKey = [](const MountEntry& m, bool network) {
    return network ? "net:" + m.source : std::to_string(m.major) + ":" + std::to_string(m.minor);
  };
  auto add = [&](const MountEntry& m, char letter) {
    DriveEntry d;
    d.letter = letter;
    d.mount = m;
    d.network = IsNetworkFs(m.fsType);
    d.driveType = ClassifyType(root, m, d.network);
    // Only the root mount can reach this with a pseudo type, since the others are filtered to
    // block and network file systems: an overlay root becomes fixed, a tmpfs root stays a RAM
    // disk.
    if (IsPseudoFs(m.fsType) && d.driveType != kDriveRamDisk) d.driveType = kDriveFixed;
    if (!d.network) {
      std::string name;
      // Label entry names are unescaped from \xHH form and their control bytes blanked.
      if (FindDiskName(root + "/dev/disk/by-label", m, name)) d.label = CleanText(DecodeHexEscapes(name));
      // haveSerial is false when the entry name is not dashes and hex digits.
      if (FindDiskName(root + "/dev/disk/by-uuid", m, name)) d.haveSerial = SerialFromUuid(name, d.serial);
    }
    drives.push_back(std::move(d));
  };

  // C: is the root file system: the last mount on "/" is the one in view.
  const MountEntry* rootMount = nullptr;
  for (const auto& m : mounts)
    if (m.mountPoint == "/") rootMount = &m;
  if (rootMount) {
    add(*rootMount, 'C');
    seen.insert(deviceKey(*rootMount, IsNetworkFs(rootMount->fsType)));
  }

  std::vector<const MountEntry*> rest;
  for (const auto& m : mounts)
    if (m.mountPoint != "/" && (IsBlockFs(m) || IsNetworkFs(m.fsType))) rest.push_back(&m);
  // Letters follow path order, e.g. /data before /mnt/usb; the stable sort keeps table order for
  // equal paths.
  std::stable_sort(rest.begin(), rest.end(),
                   [](const MountEntry* a, const MountEntry* b) { return a->mountPoint < b->mountPoint; });
  char next = 'D';
  for (const MountEntry* m : rest) {
    // At most 23 further letters, D to Z; later mounts get none.
    if (next > 'Z') break;
    // A duplicate device is skipped before a letter is taken, so it uses none up.
    if (!seen.insert(deviceKey(*m, IsNetworkFs(m->fsType))).second) continue;
    add(*m, next++);
  }
  return drives;
}

// Accepts "C:", "c:", "C:\" and "C:/" and gives the upper-case letter; anything longer or without
// a letter, such as "C:\x" or "1:", gives 0.
char LetterOfRootPath(std::string_view rootPath) {
  if (rootPath.size() < 2 || rootPath[1] != ':') return 0;
  char c = rootPath[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (c < 'A' || c > 'Z') return 0;
  if (rootPath.size() > 3 || (rootPath.size() == 3 && rootPath[2] != '\\' && rootPath[2] != '/')) return 0;
  return c;
}

uint32_t FileSystemFlags(const MountEntry& m) {
  const std::string& t = m.fsType;
  constexpr uint32_t kCaseSensitive = 0x1, kCasePreserved = 0x2, kUnicode = 0x4, kAcls = 0x8, kCompression = 0x10,
                     kQuotas = 0x20, kSparse = 0x40, kReparse = 0x80, kObjectIds = 0x10000, kEncryption = 0x20000,
                     kNamedStreams = 0x40000, kReadOnly = 0x80000;
  uint32_t f = 0;
  // Flags go by family of type; unknown types get only case-sensitive and case-preserved.
  if (InSet(t, {"ext2", "ext3", "ext4", "xfs", "jfs", "reiserfs", "nilfs2", "bcachefs", "overlay", "tmpfs"}))
    f = kCaseSensitive | kCasePreserved | kUnicode | kAcls | kSparse;
  else if (InSet(t, {"btrfs", "zfs", "f2fs"}))
    f = kCaseSensitive | kCasePreserved | kUnicode | kAcls | kSparse | kCompression;
  else if (InSet(t, {"vfat", "msdos", "exfat"})) f = kCasePreserved | kUnicode;
  else if (InSet(t, {"ntfs", "ntfs3"}))
    f = kCasePreserved | kUnicode | kAcls | kCompression | kQuotas | kSparse | kReparse | kObjectIds | kEncryption |
        kNamedStreams;
  else if (InSet(t, {"iso9660"})) f = kUnicode | kReadOnly;
  else if (InSet(t, {"udf"})) f = kCasePreserved | kUnicode | kReadOnly;
  else if (InSet(t, {"nfs", "nfs4"})) f = kCaseSensitive | kCasePreserved | kUnicode;
  else if (InSet(t, {"cifs", "smb3", "smbfs"})) f = kCasePreserved | kUnicode | kAcls;
  else f = kCaseSensitive | kCasePreserved;
  if (t == "ext4" || t == "xfs") f |= kQuotas;
  // Read-only is added when "ro" appears in either the mount or the super options.
  if (HasOption(m.mountOptions, "ro") || HasOption(m.superOptions, "ro")) f |= kReadOnly;
  return f;
}

// Types with a familiar Windows name are mapped, e.g. "vfat" to "FAT32"; others such as "ext4"
// pass through.
std::string FileSystemName(std::string_view t) {
  if (t == "vfat") return "FAT32";
  if (t == "msdos") return "FAT";
  if (t == "ntfs" || t == "ntfs3") return "NTFS";
  if (t == "exfat") return "exFAT";
  if (t == "iso9660") return "CDFS";
  if (t == "udf") return "UDF";
  return std::string(t);
}

bool StatvfsWithTimeout(const std::string& path, std::chrono::milliseconds timeout, struct statvfs& out,
                        StatvfsFn stat) {
  // The path is registered before the thread starts; a path whose earlier stat is still running
  // fails at once instead of starting another thread.
  const std::shared_ptr<BlockedPaths> blocked = Blocked();
  {
    std::lock_guard<std::mutex> lk(blocked->m);
    if (blocked->paths.count(path)) return false;
    blocked->paths.insert(path);
  }
  auto p = std::make_shared<PendingStat>();
  try {
    // The worker holds copies of path and both shared pointers, so what it uses outlives this call
    // when it returns on timeout.
    std::thread([p, path, blocked, stat] {
      struct statvfs st {};
      const bool ok = stat(path.c_str(), &st) == 0;
      {
        std::lock_guard<std::mutex> lk(blocked->m);
        // The path is unregistered as soon as the stat returns, before the result is published, so
        // a later call may try again even if this one timed out.
        blocked->paths.erase(path);
      }
      std::lock_guard<std::mutex> lk(p->m);
      p->st = st;
      p->ok = ok;
      p->done = true;
      p->cv.notify_all();
    }).detach();
  } catch (...) {
    std::lock_guard<std::mutex> lk(blocked->m);
    blocked->paths.erase(path);
    return false;
  }
  std::unique_lock<std::mutex> lk(p->m);
  // On timeout false is returned while the worker keeps running; its result is then dropped.
  if (!p->cv.wait_for(lk, timeout, [&] { return p->done; })) return false;
  if (!p->ok) return false;
  out = p->st;
  return true;
}

unsigned GetDriveTypeA(const std::string& rootPath) {
  DriveEntry d;
  // An unknown letter or a malformed path gives kDriveNoRootDir.
  if (!FindDriveEntry(rootPath, d)) return kDriveNoRootDir;
  return d.driveType;
}

bool GetVolumeInformationA(const std::string& rootPath, std::string& volumeName, uint32_t& serial,
                           uint32_t& maxComponentLength, uint32_t& fileSystemFlags, std::string& fileSystemName) {
  DriveEntry d;
  if (!FindDriveEntry(rootPath, d)) {
    errno = ENOENT;
    return false;
  }
  volumeName = d.label;
  serial = d.serial;
  // 255 is the default; local drives replace it with the mount's f_namemax, capped to 32 bits,
  // while network drives skip this direct statvfs, which has no time limit.
  maxComponentLength = 255;
  if (!d.network) {
    struct statvfs st;
    if (statvfs(MountPath(d).c_str(), &st) == 0 && st.f_namemax > 0)
      maxComponentLength = static_cast<uint32_t>(std::min<unsigned long>(st.f_namemax, 0xFFFFFFFFul));
  }
  fileSystemFlags = FileSystemFlags(d.mount);
  fileSystemName = FileSystemName(d.mount.fsType);
  return true;
}

bool GetDiskFreeSpaceExA(const std::string& rootPath, int64_t& freeToCaller, int64_t& totalBytes, int64_t& totalFree) {
  DriveEntry d;
  if (!FindDriveEntry(rootPath, d)) {
    errno = ENOENT;
    return false;
  }
  struct statvfs st;
  if (!StatDrive(d, st)) return false;
  // blocks times f_frsize is taken in 128 bits and clamped to INT64_MAX, so a huge volume cannot
  // wrap to a negative size.
  const auto bytes = [&](unsigned long long blocks) -> int64_t {
    const unsigned __int128 v = static_cast<unsigned __int128>(blocks) * st.f_frsize;
    return v > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v);
  };
  freeToCaller = bytes(st.f_bavail);
  totalBytes = bytes(st.f_blocks);
  totalFree = bytes(st.f_bfree);
  return true;
}

bool SHGetFileInfoA(const std::string& rootPath, ShFileInfo& info) {
  info = ShFileInfo{};
  DriveEntry d;
  if (!FindDriveEntry(rootPath, d)) return false;
  // Without a label the mount point names the drive, e.g. "/mnt/usb (D:)".
  const std::string name = d.label.empty() ? CleanText(d.mount.mountPoint) : d.label;
  info.szDisplayName = name + " (" + std::string(1, d.letter) + ":)";
  switch (d.driveType) {
    case kDriveRemovable: info.szTypeName = "Removable Disk"; break;
    case kDriveFixed: info.szTypeName = "Local Disk"; break;
    case kDriveRemote: info.szTypeName = "Network Drive"; break;
    case kDriveCdRom: info.szTypeName = "CD Drive"; break;
    case kDriveRamDisk: info.szTypeName = "RAM Disk"; break;
    // Any other type shows as a local disk.
    default: info.szTypeName = "Local Disk"; break;
  }
  return true;
}

uint32_t SetErrorMode(uint32_t mode) {
  const uint32_t prev = g_errorMode;
  g_errorMode = mode;
  return prev;
}

bool ShowDriveProperties(const std::string&) { return false; }

}  // namespace platform
