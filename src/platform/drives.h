// Drive letters over the Linux mount table, and the Windows-shaped drive
// calls answered from it. "/" is C:; then block-device and network file
// systems, in mount-point order and one letter per device, get D: to Z:.
// Pseudo file systems (proc, sysfs, tmpfs, cgroup, overlay, squashfs, autofs,
// ...) get no letter unless mounted on "/".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/statvfs.h>
#include <vector>

namespace platform {

struct MountEntry {
  unsigned major = 0, minor = 0;
  std::string root;          // root of the mount within its file system
  std::string mountPoint;    // escapes decoded
  std::string mountOptions;  // per-mount options ("rw,relatime")
  std::string fsType;
  std::string source;  // escapes decoded
  std::string superOptions;
};

// "\040" style octal escapes of the mount table decoded.
std::string DecodeOctalEscapes(std::string_view s);
// "\x20" style escapes of /dev/disk names decoded.
std::string DecodeHexEscapes(std::string_view s);
// Lines of /proc/self/mountinfo; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// Windows drive types.
enum : unsigned {
  kDriveUnknown = 0,
  kDriveNoRootDir = 1,
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdRom = 5,
  kDriveRamDisk = 6,
};

struct DriveEntry {
  char letter = 0;
  MountEntry mount;
  unsigned driveType = kDriveUnknown;
  bool network = false;
  std::string label;    // from /dev/disk/by-label, control bytes made blanks
  uint32_t serial = 0;  // from /dev/disk/by-uuid
  bool haveSerial = false;
};

// The lettered drives, read afresh from <root>/proc/self/mountinfo, sysfs and
// /dev/disk under root.
std::vector<DriveEntry> ListDrives(const std::string& root);

// Letter of a "X:\" root path (upper case), 0 when the text is no root path.
char LetterOfRootPath(std::string_view rootPath);

// Windows file-system flags and name for a Linux file-system type.
uint32_t FileSystemFlags(const MountEntry& m);
std::string FileSystemName(std::string_view fsType);

// Serial number from a /dev/disk/by-uuid name ("ABCD-1234", "0123456789ABCDEF"
// or a full UUID); false when it holds no hexadecimal digits.
bool SerialFromUuid(std::string_view uuid, uint32_t& serial);

// statvfs that gives up after the timeout (a network mount whose server is
// gone can block for minutes); a path still blocked from an earlier call is
// not asked again until that call returns. The call runs on a worker thread
// that may outlive the program's globals; stat is the call itself (tests
// put in one that blocks).
using StatvfsFn = int (*)(const char* path, struct statvfs* buf);
bool StatvfsWithTimeout(const std::string& path, std::chrono::milliseconds timeout, struct statvfs& out,
                        StatvfsFn stat = &::statvfs);

// ---- Windows-shaped calls on "X:\" root paths, under FactRoot() ----
unsigned GetDriveTypeA(const std::string& rootPath);
bool GetVolumeInformationA(const std::string& rootPath, std::string& volumeName, uint32_t& serial,
                           uint32_t& maxComponentLength, uint32_t& fileSystemFlags, std::string& fileSystemName);
bool GetDiskFreeSpaceExA(const std::string& rootPath, int64_t& freeToCaller, int64_t& totalBytes, int64_t& totalFree);

// Shell facts of a drive root: display name is the label (else the mount
// point) and " (X:)"; type names "Local Disk", "Removable Disk", "CD Drive",
// "Network Drive", "RAM Disk". There are no shell icons: handle and index 0.
struct ShFileInfo {
  intptr_t hIcon = 0;
  int iIcon = 0;
  uint32_t dwAttributes = 0;
  std::string szDisplayName;
  std::string szTypeName;
};
bool SHGetFileInfoA(const std::string& rootPath, ShFileInfo& info);

// There are no critical-error boxes to suppress: keeps and returns the mode.
uint32_t SetErrorMode(uint32_t mode);

// Opening a drive's property sheet has no counterpart here: does nothing and
// returns false.
bool ShowDriveProperties(const std::string& rootPath);

}  // namespace platform
