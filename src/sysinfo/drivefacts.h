// Facts about one drive letter at a time, through small reference-counted
// objects behind interfaces. Nothing is cached: every getter that returns an
// object makes a new one, and each asks the platform again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace drivefacts {

// A 64-bit byte count with a readable form, implemented by TDiskHugeNumber.
class IDiskHugeNumber {
 public:
  virtual ~IDiskHugeNumber() = default;
  virtual int64_t Value() = 0;
  // "%d bytes", "%1.0n Kb", "%1.0n Mb" or "%1.2n Gb".
  virtual std::string AsString() = 0;
};

// A flag readable as a bool or as the unit's Yes/No and On/Off strings.
class IDiskBoolean {
 public:
  virtual ~IDiskBoolean() = default;
  virtual bool Value() = 0;
  virtual std::string AsYesNo() = 0;
  virtual std::string AsOnOff() = 0;
};

// A platform drive-type code and its name from DriveTypeNames.
class IDriveType {
 public:
  virtual ~IDriveType() = default;
  virtual unsigned Value() = 0;
  virtual std::string AsString() = 0;
};

// One IDiskBoolean per file-system feature flag of a volume; each call returns a new object.
class IDriveFeatures {
 public:
  virtual ~IDriveFeatures() = default;
  virtual std::shared_ptr<IDiskBoolean> NamedStreams() = 0;
  virtual std::shared_ptr<IDiskBoolean> ReadOnlyVolume() = 0;
  virtual std::shared_ptr<IDiskBoolean> ObjectIds() = 0;
  virtual std::shared_ptr<IDiskBoolean> ReparsePoints() = 0;
  virtual std::shared_ptr<IDiskBoolean> SparseFiles() = 0;
  virtual std::shared_ptr<IDiskBoolean> VolumeQuotas() = 0;
  virtual std::shared_ptr<IDiskBoolean> CasePreservedNames() = 0;
  virtual std::shared_ptr<IDiskBoolean> CaseSensitiveSearch() = 0;
  virtual std::shared_ptr<IDiskBoolean> FileCompression() = 0;
  virtual std::shared_ptr<IDiskBoolean> Encryption() = 0;
  virtual std::shared_ptr<IDiskBoolean> PersistentAcls() = 0;
  virtual std::shared_ptr<IDiskBoolean> UnicodeOnDisk() = 0;
  virtual std::shared_ptr<IDiskBoolean> VolumeIsCompressed() = 0;
};

// Byte counts of a drive, each wrapped in a new IDiskHugeNumber on each call.
class IDriveSpace {
 public:
  virtual ~IDriveSpace() = default;
  virtual std::shared_ptr<IDiskHugeNumber> FreeAvailable() = 0;
  virtual std::shared_ptr<IDiskHugeNumber> TotalSpace() = 0;
  virtual std::shared_ptr<IDiskHugeNumber> TotalFree() = 0;
  virtual std::shared_ptr<IDiskHugeNumber> UsedSpace() = 0;
};

// The icon and names the shell reports for a drive root.
class IDriveShellInfo {
 public:
  virtual ~IDriveShellInfo() = default;
  virtual intptr_t IconHandle() = 0;
  virtual int IconIndex() = 0;
  virtual std::string DisplayName() = 0;
  virtual std::string TypeName() = 0;
};

// The entry point for one drive. Getters that return objects query the platform again through
// those objects.
class IDriveInfo {
 public:
  virtual ~IDriveInfo() = default;
  virtual std::shared_ptr<IDiskBoolean> IsValid() = 0;
  virtual std::shared_ptr<IDriveType> DriveType() = 0;
  virtual int DriveIndex() = 0;
  virtual std::string DriveLetter() = 0;
  virtual std::string VolumeName() = 0;
  virtual std::shared_ptr<IDriveFeatures> Features() = 0;
  virtual std::shared_ptr<IDriveSpace> Space() = 0;
  virtual std::string SerialNumber() = 0;
  virtual std::shared_ptr<IDriveShellInfo> ShellInfo() = 0;
  virtual std::string FileSystem() = 0;
  virtual void ShowProperties() = 0;
};

// Twenty-six letters plus the terminator: index 0 is 'A' and 25 is 'Z'.
inline constexpr char DriveLetters[27] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Root path of a drive index ("C:\" for 2); an index outside 0 to 25 names
// no drive ("?:\").
std::string RootPathOf(int index);

// Holds the value fixed at construction; AsString chooses a unit from it.
class TDiskHugeNumber final : public IDiskHugeNumber {
 public:
  explicit TDiskHugeNumber(int64_t v) : value_(v) {}
  int64_t Value() override { return value_; }
  std::string AsString() override;

 private:
  int64_t value_;
};

// Its strings come from the unit-level yes/no and on/off strings, so they are empty before
// InitializeUnit.
class TDiskBoolean final : public IDiskBoolean {
 public:
  explicit TDiskBoolean(bool v) : value_(v) {}
  bool Value() override { return value_; }
  std::string AsYesNo() override;
  std::string AsOnOff() override;

 private:
  bool value_;
};

class TDriveType final : public IDriveType {
 public:
  explicit TDriveType(int index) : index_(index) {}
  unsigned Value() override;
  std::string AsString() override;

 private:
  int index_;
};

// Wraps the file-system flags captured by TDriveInfo. Each getter tests a single bit and makes a
// new TDiskBoolean, so changes to the volume after the snapshot are not seen.
class TDriveFeatures final : public IDriveFeatures {
 public:
  explicit TDriveFeatures(uint32_t flags) : flags_(flags) {}
  std::shared_ptr<IDiskBoolean> NamedStreams() override { return Flag(0x40000); }
  std::shared_ptr<IDiskBoolean> ReadOnlyVolume() override { return Flag(0x80000); }
  std::shared_ptr<IDiskBoolean> ObjectIds() override { return Flag(0x10000); }
  std::shared_ptr<IDiskBoolean> ReparsePoints() override { return Flag(0x80); }
  std::shared_ptr<IDiskBoolean> SparseFiles() override { return Flag(0x40); }
  std::shared_ptr<IDiskBoolean> VolumeQuotas() override { return Flag(0x20); }
  std::shared_ptr<IDiskBoolean> CasePreservedNames() override { return Flag(0x2); }
  std::shared_ptr<IDiskBoolean> CaseSensitiveSearch() override { return Flag(0x1); }
  std::shared_ptr<IDiskBoolean> FileCompression() override { return Flag(0x10); }
  std::shared_ptr<IDiskBoolean> Encryption() override { return Flag(0x20000); }
  std::shared_ptr<IDiskBoolean> PersistentAcls() override { return Flag(0x8); }
  std::shared_ptr<IDiskBoolean> UnicodeOnDisk() override { return Flag(0x4); }
  std::shared_ptr<IDiskBoolean> VolumeIsCompressed() override { return Flag(0x8000); }

 private:
  // True when the masked bit is set; all other bits are ignored.
  std::shared_ptr<IDiskBoolean> Flag(uint32_t bit) { return std::make_shared<TDiskBoolean>((flags_ & bit) != 0); }
  uint32_t flags_;
};

// Free, total and free-to-caller counts for one root path, queried once in the constructor; the
// getters only wrap the stored values.
class TDriveSpace final : public IDriveSpace {
 public:
  explicit TDriveSpace(int index);
  std::shared_ptr<IDiskHugeNumber> FreeAvailable() override;
  std::shared_ptr<IDiskHugeNumber> TotalSpace() override;
  std::shared_ptr<IDiskHugeNumber> TotalFree() override;
  std::shared_ptr<IDiskHugeNumber> UsedSpace() override;

 private:
  int index_;
  int64_t freeAvailable_ = 0, totalSpace_ = 0, totalFree_ = 0;
};

// Fetches the shell's file info for the root path once, at construction.
class TDriveShellInfo final : public IDriveShellInfo {
 public:
  explicit TDriveShellInfo(int index);
  intptr_t IconHandle() override { return iconHandle_; }
  int IconIndex() override { return iconIndex_; }
  std::string DisplayName() override;
  std::string TypeName() override;

 private:
  int index_;
  intptr_t iconHandle_ = 0;
  int iconIndex_ = 0;
  uint32_t attributes_ = 0;
  // Raw shell buffers; DisplayName and TypeName cut them at the first NUL and trim them.
  std::string displayName_, typeName_;
};

// Volume facts for one root path; the strings stay empty and the numbers 0 when the query fails.
struct TVolumeInformation {
  int DriveIndex = 0;
  std::string RootPath;
  std::string VolumeName;
  uint32_t SerialNumber = 0;
  uint32_t MaxComponentLength = 0;
  uint32_t FileSystemFlags = 0;
  std::string FileSystemName;
};

// Takes a snapshot of volume information once, at construction. DriveType, Space and ShellInfo
// build new objects that query the platform again, and IsValid builds a whole new TDriveInfo.
class TDriveInfo final : public IDriveInfo {
 public:
  explicit TDriveInfo(int index);
  std::shared_ptr<IDiskBoolean> IsValid() override;
  std::shared_ptr<IDriveType> DriveType() override;
  int DriveIndex() override { return info_.DriveIndex; }
  std::string DriveLetter() override;
  std::string VolumeName() override;
  std::shared_ptr<IDriveFeatures> Features() override;
  std::shared_ptr<IDriveSpace> Space() override;
  std::string SerialNumber() override;
  std::shared_ptr<IDriveShellInfo> ShellInfo() override;
  std::string FileSystem() override;
  void ShowProperties() override;

 private:
  TVolumeInformation info_;
};

// A factory for TDriveInfo that keeps no state and returns a new object on each call.
class TDriveFacts {
 public:
  std::shared_ptr<IDriveInfo> GetDrive(int index);
};

// Made by InitializeUnit, freed by FinalizeUnit.
extern TDriveFacts* DriveFacts;
// Names of the platform's drive types 0 to 6, loaded at unit start.
extern std::string DriveTypeNames[7];

// InitializeUnit must run before the string getters give text; FinalizeUnit frees DriveFacts and
// empties the strings.
void InitializeUnit();
void FinalizeUnit();

}  // namespace drivefacts
