/*
 * Turns a drive index into a root path through RootPathOf, and each fact object asks the platform
 * layer about that path when it is built or queried. TDriveInfo takes a snapshot of volume
 * information at construction, but builds new type, space and shell-info objects on every call.
 * InitializeUnit must run first: it fills the drive-type names and the yes/no and on/off strings
 * that the string getters return, and creates the shared DriveFacts.
 */
#include "sysinfo/drivefacts.h"

#include "platform/drives.h"
#include "platform/numfmt.h"
#include "platform/rtl.h"

namespace drivefacts {

TDriveFacts* DriveFacts = nullptr;
std::string DriveTypeNames[7];

namespace {
// These are empty until InitializeUnit runs and again after FinalizeUnit, so AsYesNo and AsOnOff
// return empty strings outside that span.
std::string g_yes, g_no, g_on, g_off;

// Resource strings of the unit.
constexpr const char* kDriveTypeNames[7] = {"Unknown", "No Drive", "Removable", "Fixed", "Remote", "CdRom", "Ram"};
constexpr const char* kBytesFormat = " bytes";
constexpr const char* kKbFormat = " Kb";
constexpr const char* kMbFormat = " Mb";
constexpr const char* kGbFormat = " Gb";
}  // namespace

std::string RootPathOf(int index) {
  // A negative or too-large index gives '?', so DriveLetters is only read inside its 26 letters.
  const char letter = (index >= 0 && index < 26) ? DriveLetters[index] : '?';
  return std::string(1, letter) + ":\\";
}

// Picks the largest unit the value reaches. Example: 1536 bytes is at least 1024 but under
// 1048576, so 1.5 is formatted with no decimals and " Kb" is added. Gigabytes keep two decimals,
// and negative values take the bytes branch.
std::string TDiskHugeNumber::AsString() {
  const int64_t v = value_;
  if (v < 1024) return std::to_string(v) + kBytesFormat;
  if (v < 1048576) return numfmt::FormatN(static_cast<double>(v) / 1024.0, 0) + kKbFormat;
  if (v < 1073741824) return numfmt::FormatN(static_cast<double>(v) / 1048576.0, 0) + kMbFormat;
  return numfmt::FormatN(static_cast<double>(v) / 1073741824.0, 2) + kGbFormat;
}

std::string TDiskBoolean::AsYesNo() { return value_ ? g_yes : g_no; }
std::string TDiskBoolean::AsOnOff() { return value_ ? g_on : g_off; }

// Asks the platform again on every call; nothing is cached.
unsigned TDriveType::Value() { return platform::GetDriveTypeA(RootPathOf(index_)); }

std::string TDriveType::AsString() {
  const unsigned v = Value();
  // Codes 7 and above are shown with the name of code 0.
  return v < 7 ? DriveTypeNames[v] : DriveTypeNames[0];
}

TDriveSpace::TDriveSpace(int index) : index_(index) {
  // A drive without media, or any failure, leaves the counts at 0.
  int64_t a = 0, t = 0, f = 0;
  // The three outputs are copied only when the call returns true.
  if (platform::GetDiskFreeSpaceExA(RootPathOf(index_), a, t, f)) {
    freeAvailable_ = a;
    totalSpace_ = t;
    totalFree_ = f;
  }
}

std::shared_ptr<IDiskHugeNumber> TDriveSpace::FreeAvailable() {
  return std::make_shared<TDiskHugeNumber>(freeAvailable_);
}
std::shared_ptr<IDiskHugeNumber> TDriveSpace::TotalSpace() { return std::make_shared<TDiskHugeNumber>(totalSpace_); }
std::shared_ptr<IDiskHugeNumber> TDriveSpace::TotalFree() { return std::make_shared<TDiskHugeNumber>(totalFree_); }
std::shared_ptr<IDiskHugeNumber> TDriveSpace::UsedSpace() {
  // Used space is total minus total free, not minus the caller's available share.
  return std::make_shared<TDiskHugeNumber>(totalSpace_ - totalFree_);
}

TDriveShellInfo::TDriveShellInfo(int index) : index_(index) {
  platform::ShFileInfo sfi;
  platform::SHGetFileInfoA(RootPathOf(index_), sfi);
  iconHandle_ = sfi.hIcon;
  iconIndex_ = sfi.iIcon;
  attributes_ = sfi.dwAttributes;
  displayName_ = sfi.szDisplayName;
  typeName_ = sfi.szTypeName;
}

// Only the text before the first NUL counts, if there is one, and it is then trimmed.
std::string TDriveShellInfo::DisplayName() {
  return rtl::Trim(std::string_view(displayName_.data(), displayName_.find('\0') == std::string::npos
                                                             ? displayName_.size()
                                                             : displayName_.find('\0')));
}

std::string TDriveShellInfo::TypeName() {
  return rtl::Trim(std::string_view(
      typeName_.data(), typeName_.find('\0') == std::string::npos ? typeName_.size() : typeName_.find('\0')));
}

TDriveInfo::TDriveInfo(int index) {
  info_.DriveIndex = index;
  info_.RootPath = RootPathOf(index);
  // Error mode 1 is set around the volume query, and the previous mode is put back afterwards.
  const uint32_t oldMode = platform::SetErrorMode(1);
  std::string volume, fs;
  uint32_t serial = 0, maxLen = 0, flags = 0;
  // On failure the name, serial, lengths and flags keep their empty or 0 defaults.
  if (platform::GetVolumeInformationA(info_.RootPath, volume, serial, maxLen, flags, fs)) {
    info_.VolumeName = rtl::Trim(volume);
    info_.SerialNumber = serial;
    info_.MaxComponentLength = maxLen;
    info_.FileSystemFlags = flags;
    info_.FileSystemName = rtl::Trim(fs);
  }
  platform::SetErrorMode(oldMode);
}

std::shared_ptr<IDiskBoolean> TDriveInfo::IsValid() {
  // Builds a fresh drive object, through DriveFacts when it exists. The drive counts as valid
  // unless the platform now reports type 1, "No Drive" in the names table.
  const auto again =
      DriveFacts ? DriveFacts->GetDrive(info_.DriveIndex) : std::make_shared<TDriveInfo>(info_.DriveIndex);
  return std::make_shared<TDiskBoolean>(again->DriveType()->Value() != 1);
}

std::shared_ptr<IDriveType> TDriveInfo::DriveType() { return std::make_shared<TDriveType>(info_.DriveIndex); }
std::string TDriveInfo::DriveLetter() { return info_.RootPath.substr(0, 1); }
std::string TDriveInfo::VolumeName() { return rtl::Trim(info_.VolumeName); }
std::shared_ptr<IDriveFeatures> TDriveInfo::Features() {
  return std::make_shared<TDriveFeatures>(info_.FileSystemFlags);
}
std::shared_ptr<IDriveSpace> TDriveInfo::Space() { return std::make_shared<TDriveSpace>(info_.DriveIndex); }
std::string TDriveInfo::SerialNumber() { return std::to_string(info_.SerialNumber); }
std::shared_ptr<IDriveShellInfo> TDriveInfo::ShellInfo() { return std::make_shared<TDriveShellInfo>(info_.DriveIndex); }
std::string TDriveInfo::FileSystem() { return rtl::Trim(info_.FileSystemName); }
void TDriveInfo::ShowProperties() { platform::ShowDriveProperties(info_.RootPath); }

std::shared_ptr<IDriveInfo> TDriveFacts::GetDrive(int index) { return std::make_shared<TDriveInfo>(index); }

void InitializeUnit() {
  for (int i = 0; i < 7; ++i) DriveTypeNames[i] = kDriveTypeNames[i];
  g_yes = "Yes";
  g_no = "No";
  g_on = "On";
  g_off = "Off";
  // Created only once; repeated calls keep the existing object.
  if (!DriveFacts) DriveFacts = new TDriveFacts;
}

// Deletes the shared factory and sets it to null, so any pointer to it taken earlier must not be
// used after this.
void FinalizeUnit() {
  delete DriveFacts;
  DriveFacts = nullptr;
  for (auto& s : DriveTypeNames) s.clear();
  g_yes.clear();
  g_no.clear();
  g_on.clear();
  g_off.clear();
}

}  // namespace drivefacts
