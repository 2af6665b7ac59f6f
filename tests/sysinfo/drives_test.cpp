/*
 * Checks the drive facts: the size texts, the letters given to mounts from a fixture mount table,
 * and each drive's type, labels, serial, file system and space. It also covers letters with no
 * drive, space measured under a fixture tree, the real root file system as drive C, and the
 * helpers that parse mount tables. The fixture tests open a platform::ScopedFactRoot before asking
 * DriveFacts anything, and the lookups that follow read that fixture tree while it lives. Index
 * turns a letter into the zero-based number that GetDrive takes.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/statvfs.h>

#include "platform/drives.h"
#include "platform/sysfacts.h"
#include "sysinfo/drivefacts.h"

using namespace drivefacts;

namespace {
// Joins the fixture root named by QUIBO_FIXTURES with the sysinfo subfolder and the given subpath.
std::string Fixture(const std::string& sub) { return std::string(QUIBO_FIXTURES) + "/sysinfo/" + sub; }
// 'A' gives 0 and 'C' gives 2, the index the machine test passes for the root drive.
int Index(char letter) { return letter - 'A'; }
}  // namespace

TEST(DriveSizes, SizeTexts) {
  // Each pair is a byte count and its expected text. Values below 1024, negatives included, stay
  // in bytes. Below 1 Mb the figure is whole Kb rounded half to even, so 2560 (2.5 Kb) also reads
  // 2 Kb. 1048575 is 1023.999 Kb, which rounds to "1,024 Kb" with a thousands comma instead of
  // moving up to Mb. From 1 Gb on there are two decimals.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {-5, "-5 bytes"},
      {1024, "1 Kb"},
      {1536, "2 Kb"},  // 1.5 rounds to the even neighbour
      {2560, "2 Kb"},
      {1048575, "1,024 Kb"},
      {1048576, "1 Mb"},
      {1073741823, "1,024 Mb"},
      {1073741824, "1.00 Gb"},
      {int64_t(1536) << 20, "1.50 Gb"},
      {int64_t(2000) << 30, "2,000.00 Gb"},
  };
  // Streaming v after the check puts the failing input in the failure message.
  for (const auto& [v, text] : cases) EXPECT_EQ(TDiskHugeNumber(v).AsString(), text) << v;
}

TEST(DriveFixture, LettersTypesLabelsAndSerials) {
  platform::ScopedFactRoot root(Fixture("mounts"));
  const auto drives = platform::ListDrives(Fixture("mounts"));
  std::string letters;
  // Builds one "letter=mount point " string, so the order of the letters and the mounts left out
  // are checked in a single comparison.
  for (const auto& d : drives) letters += std::string(1, d.letter) + "=" + d.mount.mountPoint + " ";
  // Root first; pseudo file systems, the snap and the second bind of /dev/sda2 get none.
  EXPECT_EQ(letters, "C=/ D=/boot E=/home F=/media/cdrom G=/media/user/MY STICK H=/mnt/nfs ");

  struct Expect {
    char letter;
    unsigned type;
    const char* typeName;
    const char* display;
    const char* volume;
    const char* serial;
    const char* fileSystem;
    bool readOnly;
  };
  // Each row pairs the numeric drive type with its shell type name. A drive with no label shows
  // its mount point in the display name and has serial "0", and the CD mount is the only read-only
  // one.
  const Expect cases[] = {
      {'C', 3, "Local Disk", "/ (C:)", "", "0", "overlay", false},
      {'D', 3, "Local Disk", "boot (D:)", "boot", "3319195640", "ext4", false},
      {'E', 3, "Local Disk", "data line (E:)", "data line", "255499310", "ext4", false},
      {'F', 5, "CD Drive", "/media/cdrom (F:)", "", "0", "CDFS", true},
      {'G', 2, "Removable Disk", "MY STICK (G:)", "MY STICK", "2882343476", "FAT32", false},
      {'H', 4, "Network Drive", "/mnt/nfs (H:)", "", "0", "nfs4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter));
    auto d = DriveFacts->GetDrive(Index(c.letter));
    EXPECT_TRUE(d->IsValid()->Value());
    EXPECT_EQ(d->IsValid()->AsYesNo(), "Yes");
    EXPECT_EQ(d->DriveType()->Value(), c.type);
    EXPECT_EQ(d->DriveLetter(), std::string(1, c.letter));
    EXPECT_EQ(d->DriveIndex(), Index(c.letter));
    EXPECT_EQ(d->ShellInfo()->TypeName(), c.typeName);
    EXPECT_EQ(d->ShellInfo()->DisplayName(), c.display);
    EXPECT_EQ(d->VolumeName(), c.volume);
    EXPECT_EQ(d->SerialNumber(), c.serial);
    EXPECT_EQ(d->FileSystem(), c.fileSystem);
    EXPECT_EQ(d->Features()->ReadOnlyVolume()->Value(), c.readOnly);
  }
  // AsString gives a short kind word, which differs from the shell type name checked in the table.
  EXPECT_EQ(DriveFacts->GetDrive(Index('G'))->DriveType()->AsString(), "Removable");
  EXPECT_EQ(DriveFacts->GetDrive(Index('H'))->DriveType()->AsString(), "Remote");
  auto ext4 = DriveFacts->GetDrive(Index('E'))->Features();
  // The ext4 volume reports case-sensitive search and the FAT32 stick does not, each shown through
  // both Value and AsOnOff.
  EXPECT_TRUE(ext4->CaseSensitiveSearch()->Value());
  EXPECT_EQ(ext4->CaseSensitiveSearch()->AsOnOff(), "On");
  EXPECT_FALSE(DriveFacts->GetDrive(Index('G'))->Features()->CaseSensitiveSearch()->Value());
  EXPECT_EQ(DriveFacts->GetDrive(Index('G'))->Features()->CaseSensitiveSearch()->AsOnOff(), "Off");
}

TEST(DriveFixture, MissingDrives) {
  platform::ScopedFactRoot root(Fixture("mounts"));
  for (char letter : {'A', 'B', 'I', 'Z'}) {
    SCOPED_TRACE(std::string(1, letter));
    auto d = DriveFacts->GetDrive(Index(letter));
    EXPECT_FALSE(d->IsValid()->Value());
    EXPECT_EQ(d->IsValid()->AsYesNo(), "No");
    // An absent letter reports type 1, whose text is "No Drive", along with empty names, serial
    // "0" and zero space.
    EXPECT_EQ(d->DriveType()->Value(), 1u);
    EXPECT_EQ(d->DriveType()->AsString(), "No Drive");
    EXPECT_EQ(d->VolumeName(), "");
    EXPECT_EQ(d->FileSystem(), "");
    EXPECT_EQ(d->SerialNumber(), "0");
    EXPECT_EQ(d->Space()->TotalSpace()->AsString(), "0 bytes");
    EXPECT_EQ(d->Space()->FreeAvailable()->Value(), 0);
    EXPECT_EQ(d->Space()->UsedSpace()->Value(), 0);
    EXPECT_EQ(d->ShellInfo()->DisplayName(), "");
  }
  // An index outside the alphabet names no drive rather than reading past the letters.
  EXPECT_FALSE(DriveFacts->GetDrive(26)->IsValid()->Value());
  EXPECT_FALSE(DriveFacts->GetDrive(-1)->IsValid()->Value());
  // No mount table at all: no drives.
  platform::ScopedFactRoot none(Fixture("nowhere"));
  // The "nowhere" root opened just above replaces the mounts root for the rest of the test, and
  // with no mount table there even C is absent.
  EXPECT_FALSE(DriveFacts->GetDrive(2)->IsValid()->Value());
}

TEST(DriveFixture, UnreachableNetworkDriveReadsZero) {
  platform::ScopedFactRoot root(Fixture("mounts"));
  // The NFS mount cannot be measured, so its space reads as zero instead of failing.
  auto space = DriveFacts->GetDrive(Index('H'))->Space();
  EXPECT_EQ(space->TotalSpace()->Value(), 0);
  EXPECT_EQ(space->TotalSpace()->AsString(), "0 bytes");
}

TEST(DriveFixture, SizesAreReadUnderTheTreeRoot) {
  // The stick's mount point exists only inside the fixture tree; what it
  // reports is the file system holding the tree, never a path of this machine.
  platform::ScopedFactRoot root(Fixture("mounts"));
  struct statvfs st;
  // Measures the fixture folder directly to get the figure the drive fact must match.
  ASSERT_EQ(statvfs(Fixture("mounts/media/user/MY STICK").c_str(), &st), 0);
  auto space = DriveFacts->GetDrive(Index('G'))->Space();
  // f_blocks times f_frsize is the total size in bytes of the file system holding the path.
  EXPECT_EQ(space->TotalSpace()->Value(), static_cast<int64_t>(st.f_blocks * st.f_frsize));
  EXPECT_GT(space->TotalSpace()->Value(), 0);
  // /boot has no folder in the tree: nothing to measure, whatever this machine has there.
  EXPECT_EQ(DriveFacts->GetDrive(Index('D'))->Space()->TotalSpace()->Value(), 0);
}

TEST(DriveMachine, CIsTheRootFileSystem) {
  struct statvfs st;
  ASSERT_EQ(statvfs("/", &st), 0);
  // Against this machine, the root mount is the first drive listed, so it gets C, which is index
  // 2.
  auto c = DriveFacts->GetDrive(2);
  ASSERT_TRUE(c->IsValid()->Value());
  auto space = c->Space();
  EXPECT_EQ(space->TotalSpace()->Value(), static_cast<int64_t>(st.f_blocks * st.f_frsize));
  const int64_t freeNow = static_cast<int64_t>(st.f_bavail * st.f_frsize);
  // Free space can change between the statvfs call and the fact, so a difference of up to 256 MiB
  // is allowed.
  EXPECT_NEAR(static_cast<double>(space->FreeAvailable()->Value()), static_cast<double>(freeNow), 256.0 * 1048576);
  // Used space is taken from TotalFree, not from FreeAvailable, which is the figure compared
  // against f_bavail above.
  EXPECT_EQ(space->UsedSpace()->Value(), space->TotalSpace()->Value() - space->TotalFree()->Value());
  EXPECT_NE(c->ShellInfo()->DisplayName().find("(C:)"), std::string::npos);
  EXPECT_FALSE(c->FileSystem().empty());
}

TEST(MountTable, EscapesAndOddLines) {
  // \040, \011 and \134 are the octal escapes for space, tab and backslash. An escape with fewer
  // than three digits is kept as written, and the hex decoder likewise keeps the one-digit \x2.
  EXPECT_EQ(platform::DecodeOctalEscapes("/media/a\\040b\\011c\\134d"), "/media/a b\tc\\d");
  EXPECT_EQ(platform::DecodeOctalEscapes("trailing\\04"), "trailing\\04");
  EXPECT_EQ(platform::DecodeHexEscapes("MY\\x20STICK\\x2"), "MY STICK\\x2");
  // Lines with too few fields or no separator dash are dropped, so only the middle line survives.
  // Its mount point is decoded, 3:4 is split into major and minor, and the file system type is
  // taken from after the dash.
  const auto m = platform::ParseMountInfo(
      "garbage\n"
      "1 2 3:4 / /x\\012y rw master:3 shared:1 - ext4 /dev/sdc1 rw\n"
      "1 2 3:4 / /short rw\n");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].mountPoint, "/x\ny");
  EXPECT_EQ(m[0].fsType, "ext4");
  EXPECT_EQ(m[0].major, 3u);
  EXPECT_EQ(m[0].minor, 4u);
  uint32_t serial = 0;
  // Dashes are dropped and the hex digits read as a 32-bit serial. A 16-digit id keeps its last
  // eight digits, 0xC5D6E7F8, and a text that is not hex returns false.
  EXPECT_TRUE(platform::SerialFromUuid("ABCD-1234", serial));
  EXPECT_EQ(serial, 0xABCD1234u);
  EXPECT_TRUE(platform::SerialFromUuid("01D2A3B4C5D6E7F8", serial));
  EXPECT_EQ(serial, 0xC5D6E7F8u);
  EXPECT_FALSE(platform::SerialFromUuid("not-a-uuid", serial));
}
