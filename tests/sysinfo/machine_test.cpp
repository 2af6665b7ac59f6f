/*
 * Tests the machine-information layer against the live host, against fixture trees under
 * QUIBO_FIXTURES, and against pure helper functions given fixed inputs. Memory and power figures
 * are read once from the real machine and once with platform::ScopedFactRoot pointing fact reads
 * at a fixture tree, so exact numbers can be checked. TCiComputerInfoEx is built fresh in each
 * case, so its sub-objects read the facts current at that moment. The remaining tests cover write
 * protection and design state, OS version classification, version-resource parsing, byte-string
 * helpers, the unit-version registry and the read-only virtual registry.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "platform/sysfacts.h"
#include "platform/vregistry.h"
#include "sysinfo/CiComputerInfoEx.h"
#include "sysinfo/LibFileUtils.h"
#include "sysinfo/LibRegistry.h"
#include "sysinfo/LibStrings.h"
#include "sysinfo/LibSysInfo.h"
#include "sysinfo/LibUnitVersioning.h"
#include "sysinfo/SystemInfo.h"

using namespace CiComputerInfoEx;

namespace {
// Builds a path into the sysinfo fixture tree, whose root is fixed at compile time by the
// QUIBO_FIXTURES macro.
std::string Fixture(const std::string& sub) { return std::string(QUIBO_FIXTURES) + "/sysinfo/" + sub; }

// Reads the expected total RAM independently of the code under test. For example, the line
// "MemTotal: 16384 kB" gives 16384 * 1024 = 16777216 bytes. If there is no MemTotal line, or the
// file cannot be read, the result is 0.
uint64_t MemTotalBytes() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  while (in >> key >> kb) {
    if (key == "MemTotal:") return kb * 1024;
    // Skips the rest of the line, including the "kB" unit. Without this, the next read would take
    // "kB" as a key and then fail to parse the following key name as a number, which would end the
    // loop early.
    in.ignore(1 << 20, '\n');
  }
  return 0;
}
}  // namespace

TEST(Memory, FromThisMachine) {
  TCiComputerInfoEx info;
  // Checks against the value parsed above, so the test holds on any host and does not depend on a
  // fixed size.
  EXPECT_EQ(static_cast<uint64_t>(info.Memory()->TotalPhysicalMemory()), MemTotalBytes());
  const int64_t load = info.Memory()->MemoryLoad();
  EXPECT_GE(load, 0);
  EXPECT_LE(load, 100);
  EXPECT_LE(info.Memory()->FreePhysicalMemory(), info.Memory()->TotalPhysicalMemory());
  // The page-file total includes RAM, as the fixture case below shows, so it can never be smaller
  // than physical memory.
  EXPECT_GE(info.Memory()->TotalPageFileMemory(), info.Memory()->TotalPhysicalMemory());
  EXPECT_GT(info.Memory()->MaxAppAddress(), info.Memory()->MinAppAddress());
  EXPECT_GT(info.Memory()->FreeVirtualMemory(), 0);
}

TEST(Memory, LargeCountsDoNotWrap) {
  // While root is alive, memory facts come from the fixture tree, which gives exact and known
  // totals.
  platform::ScopedFactRoot root(Fixture("meminfo/big"));
  TCiComputerInfoEx info;
  auto* m = info.Memory();
  // The LL suffix keeps the shift in 64 bits. 32 << 30 in a plain int would overflow, which is
  // exactly the wrap this test guards against.
  EXPECT_EQ(m->TotalPhysicalMemory(), 32LL << 30);
  EXPECT_EQ(m->FreePhysicalMemory(), 24LL << 30);
  // 24 GiB available out of 32 GiB leaves 8 GiB in use, and 8/32 gives a load of 25 percent.
  EXPECT_EQ(m->MemoryLoad(), 25);
  EXPECT_EQ(m->TotalPageFileMemory(), 40LL << 30);  // RAM and swap
  // 24 GiB of free RAM plus 4 GiB of free swap.
  EXPECT_EQ(m->FreePageFileMemory(), 28LL << 30);
  // 12 GiB is the used page file, 40 - 28. 30 percent is 12/40.
  EXPECT_EQ(m->SwapFileSize(), 12LL << 30);
  EXPECT_EQ(m->SwapFileUsage(), 30);
  EXPECT_EQ(m->TotalVirtualMemory() - m->FreeVirtualMemory(), 204800LL * 1024);
}

TEST(Memory, OlderKernelsAndMissingFiles) {
  {
    platform::ScopedFactRoot root(Fixture("meminfo/no_available"));
    TCiComputerInfoEx info;
    // Without MemAvailable: free + buffers + cache.
    EXPECT_EQ(info.Memory()->FreePhysicalMemory(), 3LL << 30);
    EXPECT_EQ(info.Memory()->MemoryLoad(), 50);
    EXPECT_EQ(info.Memory()->SwapFileUsage(), 50);
  }
  {
    // A fixture root that does not exist: every figure must come back as zero, and nothing may
    // throw.
    platform::ScopedFactRoot root(Fixture("nowhere"));
    TCiComputerInfoEx info;
    EXPECT_EQ(info.Memory()->TotalPhysicalMemory(), 0);
    EXPECT_EQ(info.Memory()->MemoryLoad(), 0);
    EXPECT_EQ(info.Memory()->TotalPageFileMemory(), 0);
    EXPECT_EQ(info.Memory()->SwapFileUsage(), 0);  // no page file
  }
}

// One expected outcome per fixture. It holds the raw platform status fields, then the values as
// seen through the APM view, then the two codes from GetPowerStatusCode.
struct PowerCase {
  const char* fixture;
  uint8_t line, flag, percent;
  uint32_t life, fullLife;
  TAPMBatteryFlag apmFlag;
  TAPMLineStatus apmLine;
  int apmPercent;
  int chargeCode, powerCode;
};

// The "nowhere" root and "mouse_only" expect the same values as "power/none". A tree with only a
// peripheral's supply, or no tree at all, reads as having no battery.
TEST(Power, FixtureTrees) {
  const PowerCase cases[] = {
      {"power/ac_charging", 1, 9, 80, 0xFFFFFFFF, 0xFFFFFFFF, TAPMBatteryFlag::abfUnknown, TAPMLineStatus::alsOnline,
       80, 3, 7},
      {"power/discharging", 0, 0, 50, 9000, 18000, TAPMBatteryFlag::abfUnknown, TAPMLineStatus::alsOffline, 50, 9, 6},
      {"power/none", 1, 128, 255, 0xFFFFFFFF, 0xFFFFFFFF, TAPMBatteryFlag::abfNoBattery, TAPMLineStatus::alsUnknown, 0,
       4, 7},
      {"power/mouse_only", 1, 128, 255, 0xFFFFFFFF, 0xFFFFFFFF, TAPMBatteryFlag::abfNoBattery,
       TAPMLineStatus::alsUnknown, 0, 4, 7},
      {"power/critical", 0, 4, 3, 360, 12000, TAPMBatteryFlag::abfCritical, TAPMLineStatus::alsOffline, 3, 2, 6},
      {"nowhere", 1, 128, 255, 0xFFFFFFFF, 0xFFFFFFFF, TAPMBatteryFlag::abfNoBattery, TAPMLineStatus::alsUnknown, 0, 4,
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    platform::ScopedFactRoot root(Fixture(c.fixture));
    platform::SystemPowerStatus st;
    // Reading the status must succeed even without any supply tree. The fallbacks are checked
    // field by field below.
    ASSERT_TRUE(platform::GetSystemPowerStatus(st));
    EXPECT_EQ(st.ACLineStatus, c.line);
    EXPECT_EQ(st.BatteryFlag, c.flag);
    EXPECT_EQ(st.BatteryLifePercent, c.percent);
    EXPECT_EQ(st.BatteryLifeTime, c.life);
    EXPECT_EQ(st.BatteryFullLifeTime, c.fullLife);

    TCiComputerInfoEx info;
    EXPECT_EQ(info.APM()->BatteryFlag(), c.apmFlag);
    EXPECT_EQ(info.APM()->LineStatus(), c.apmLine);
    EXPECT_EQ(info.APM()->BatteryLifePercent(), c.apmPercent);
    // With no battery, the APM view reports zero lifetimes, even though the raw fields hold
    // 0xFFFFFFFF.
    if (c.apmFlag == TAPMBatteryFlag::abfNoBattery) {
      EXPECT_EQ(info.APM()->BatteryLifeTime(), 0u);
      EXPECT_EQ(info.APM()->BatteryFullLifeTime(), 0u);
    } else {
      EXPECT_EQ(info.APM()->BatteryLifeTime(), c.life);
    }
    EXPECT_EQ(SystemInfo::GetPowerStatusCode("ChargeStatus"), c.chargeCode);
    EXPECT_EQ(SystemInfo::GetPowerStatusCode("PowerStatus"), c.powerCode);
  }
}

TEST(Power, StatusCodeForEveryFlag) {
  // Each rule in turn, a later one replacing an earlier one.
  EXPECT_EQ(SystemInfo::PowerStatusCodeOf("ChargeStatus", 1, 1), 0);
  EXPECT_EQ(SystemInfo::PowerStatusCodeOf("ChargeStatus", 2, 1), 1);
  EXPECT_EQ(SystemInfo::PowerStatusCodeOf("ChargeStatus", 4, 1), 2);
  // Flag 6 has both the 2 bit and the 4 bit set. The 4 rule comes later, so it wins and the result
  // is 2.
  EXPECT_EQ(SystemInfo::PowerStatusCodeOf("ChargeStatus", 6, 1), 2);
  EXPECT_EQ(SystemInfo::PowerStatusCodeOf("ChargeStatus", 9, 1), 3);
  EXPECT_EQ(SystemInfo::PowerStatusCodeOf("ChargeStatus", 128, 1), 4);
  EXPECT_EQ(SystemInfo::PowerStatusCodeOf("ChargeStatus", 255, 1), 5);
  EXPECT_EQ(SystemInfo::PowerStatusCodeOf("ChargeStatus", 0, 1), 9);
  EXPECT_EQ(SystemInfo::PowerStatusCodeOf("PowerStatus", 0, 0), 6);
  EXPECT_EQ(SystemInfo::PowerStatusCodeOf("PowerStatus", 0, 1), 7);
  EXPECT_EQ(SystemInfo::PowerStatusCodeOf("PowerStatus", 0, 255), 8);
  EXPECT_EQ(SystemInfo::PowerStatusCodeOf("Other", 0, 0), -1);
  // Every one of the 256 possible flag values must map to a code that has some text. No flag may
  // fall through to an empty reply.
  for (int flag = 0; flag < 256; ++flag) {
    const int code = SystemInfo::PowerStatusCodeOf("ChargeStatus", static_cast<uint8_t>(flag), 0);
    EXPECT_FALSE(SystemInfo::PowerStatusText(code).empty()) << flag;
  }
  // clang-format off
  EXPECT_EQ(SystemInfo::PowerStatusText(9), "\x02" "Battery Charged:" "\x02" " Medium");
  EXPECT_EQ(SystemInfo::PowerStatusText(4), "\x02" "Battery Charged:" "\x02" " Not battery found");
  // clang-format on
}

TEST(Identification, UserAndComputer) {
  TCiComputerInfoEx info;
  // A container may run under a user id without an account: then there is no name.
  const passwd* pw = getpwuid(geteuid());
  EXPECT_EQ(info.Identification()->LocalUserName(), pw ? pw->pw_name : "");
  char host[256] = {};
  // Passing one byte less than the buffer keeps the zeroed last byte as a terminator, in case
  // gethostname truncates the name.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(info.Identification()->LocalComputerName(), platform::ComputerNameFromHost(host));
  EXPECT_EQ(info.Identification()->DomainName(), "");
  EXPECT_EQ(info.Identification()->RegisteredOwner(), "");
  EXPECT_EQ(info.Identification()->LocalWorkgroup(), "");
  // The computer name is the host name in upper case, cut to 15 characters: "BUILD-MACHINE-N" is
  // 15 characters long.
  EXPECT_EQ(platform::ComputerNameFromHost("build-machine-number-seven.example.org"), "BUILD-MACHINE-N");
  EXPECT_EQ(platform::ComputerNameFromHost("box"), "BOX");
}

TEST(WriteGuard, EveryWriteRaisesInTheRunningProgram) {
  TCiComputerInfoEx info;
  // Passes only on an ECiComputerInfoEx carrying this exact message. Any other exception type
  // escapes the lambda and fails the test.
  auto expectReadOnly = [](auto&& write) {
    try {
      write();
      ADD_FAILURE() << "no exception";
    } catch (const ECiComputerInfoEx& e) {
      EXPECT_STREQ(e.what(), "This value is read-only and cannot be changed.");
    }
  };
  expectReadOnly([&] { info.APM()->SetBatteryFlag(TAPMBatteryFlag::abfHigh); });
  expectReadOnly([&] { info.CPU()->SetName("fast"); });
  expectReadOnly([&] { info.Memory()->SetTotalPhysicalMemory(1); });
  expectReadOnly([&] { info.Identification()->SetLocalComputerName("OTHER"); });
  expectReadOnly([&] { info.Identification()->SetLocalUserName("root"); });
  expectReadOnly([&] { info.Identification()->SetRegisteredOwner("me"); });

  // Assigning an info object changes nothing; the same object comes back.
  auto* cpu = info.CPU();
  // Assigning a sub-object is ignored, and the original pointer stays in place.
  info.SetCPU(nullptr);
  EXPECT_EQ(info.CPU(), cpu);

  // Made writable, the writes reach the platform, which has nothing to write
  // to: each fails with its own error.
  info.SetReadOnly(false);
  EXPECT_FALSE(info.Identification()->ReadOnly);
  // Each setter now goes down to its own platform call, so each fails with that call's own
  // exception type.
  EXPECT_THROW(info.Identification()->SetLocalComputerName("OTHER"), LibSysInfo::EOSError);
  try {
    info.Identification()->SetRegisteredOwner("me");
    ADD_FAILURE() << "no exception";
  } catch (const LibRegistry::ELibRegistryError& e) {
    EXPECT_STREQ(e.what(),
                 "Unable to open key \"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\" for write");
  }
  expectReadOnly([&] { info.Identification()->SetComment("x"); });  // no Windows version to write it for
  expectReadOnly([&] { info.Identification()->SetDomainName("x"); });
}

TEST(WriteGuard, DesignStateDropsWrites) {
  // A designing instance drops writes silently instead of raising.
  TCiComputerInfoEx designing(true);
  EXPECT_NO_THROW(designing.APM()->SetBatteryFlag(TAPMBatteryFlag::abfHigh));
  EXPECT_NO_THROW(designing.Identification()->SetLocalComputerName("OTHER"));
  // Called directly with true, RaiseReadOnly still throws, whatever instances exist.
  EXPECT_THROW(RaiseReadOnly(true), ECiComputerInfoEx);
  TCiComputerInfoEx running;  // a running component puts the flag back
  EXPECT_THROW(running.APM()->SetBatteryFlag(TAPMBatteryFlag::abfHigh), ECiComputerInfoEx);
}

TEST(OsIdentity, NoWindowsVersionIsClaimed) {
  // On this platform there is no Windows version info: the platform id is 0 and there is no
  // service-pack text.
  const auto v = platform::GetVersionEx();
  EXPECT_EQ(v.dwPlatformId, 0u);
  EXPECT_EQ(v.szCSDVersion, "");
  // Reads the major and minor numbers from the kernel release, with build 0 when only two numbers
  // precede the dash.
  const auto r = platform::VersionFromRelease("6.1.0-18-amd64");
  EXPECT_EQ(r.dwMajorVersion, 6u);
  EXPECT_EQ(r.dwMinorVersion, 1u);
  EXPECT_EQ(r.dwBuildNumber, 0u);
  // When there is a third dotted number, it becomes the build number: 153 here.
  const auto r2 = platform::VersionFromRelease("5.15.153.1-microsoft-standard-WSL2");
  EXPECT_EQ(r2.dwBuildNumber, 153u);
  EXPECT_EQ(LibSysInfo::GetWindowsVersion(), LibSysInfo::TWindowsVersion::wvUnknown);
  EXPECT_FALSE(LibSysInfo::IsWinNT);
  EXPECT_FALSE(LibSysInfo::IsWinXP);
  EXPECT_EQ(LibSysInfo::KernelVersionHi, 0u);
  // The processor count and page size come straight from sysconf.
  EXPECT_EQ(LibSysInfo::ProcessorCount, sysconf(_SC_NPROCESSORS_ONLN));
  EXPECT_EQ(LibSysInfo::PageSize, sysconf(_SC_PAGESIZE));
}

TEST(OsIdentity, WindowsVersionClasses) {
  using W = LibSysInfo::TWindowsVersion;
  // Builds a version record from the given fields and classifies it. The defaults leave kernelHi,
  // r2, arch and product at zero.
  auto of = [](uint32_t platformId, uint32_t major, uint32_t minor, const char* sp, uint32_t kernelHi = 0,
               bool r2 = false, uint16_t arch = 0, uint8_t product = 0) {
    platform::OsVersionInfo v;
    v.dwPlatformId = platformId, v.dwMajorVersion = major, v.dwMinorVersion = minor, v.szCSDVersion = sp;
    return LibSysInfo::WindowsVersionOf(v, kernelHi, r2, arch, product);
  };
  EXPECT_EQ(of(1, 4, 0, " C "), W::wvWin95OSR2);
  EXPECT_EQ(of(1, 4, 10, "A"), W::wvWin98SE);
  // The same 4.10 version as the line above, but a kernelHi value alone moves it to WinME.
  EXPECT_EQ(of(1, 4, 10, "", 0x4005A), W::wvWinME);
  EXPECT_EQ(of(1, 4, 90, ""), W::wvWinME);
  EXPECT_EQ(of(2, 3, 51, ""), W::wvWinNT351);
  EXPECT_EQ(of(2, 5, 1, ""), W::wvWinXP);
  // Both cases use the same version, arch and product. Only the r2 flag separates XP64 from 2003
  // R2.
  EXPECT_EQ(of(2, 5, 2, "", 0, false, 9, 1), W::wvWinXP64);
  EXPECT_EQ(of(2, 5, 2, "", 0, true, 9, 1), W::wvWin2003R2);
  // The product value alone separates Vista (1) from Longhorn (0).
  EXPECT_EQ(of(2, 6, 0, "", 0, false, 0, 1), W::wvWinVista);
  EXPECT_EQ(of(2, 6, 0, "", 0, false, 0, 0), W::wvWinLonghorn);
  // Version 6.1 has no class of its own, and platform id 0 never gets one.
  EXPECT_EQ(of(2, 6, 1, ""), W::wvUnknown);
  EXPECT_EQ(of(0, 6, 1, ""), W::wvUnknown);
}

TEST(SupportRoutines, VersionInformationIsAbsent) {
  const std::string self = LibFileUtils::GetModulePath(LibUnitVersioning::MainModule());
  EXPECT_EQ(self.substr(self.rfind('/') + 1), "test_sysinfo");
  LibFileUtils::TVSFixedFileInfo fi;
  // The test binary carries no version resource, so both lookups report that none is there.
  EXPECT_FALSE(LibFileUtils::ReadFixedFileInfo(self, fi));
  EXPECT_FALSE(LibFileUtils::VersionResourceAvailable(self));
  // Only the first four bytes are set. FixedFileInfoFromBlock accepts a block only when it is
  // exactly 52 bytes long, so 53 and 51 are rejected.
  unsigned char block[53] = {0xBD, 0x04, 0xEF, 0xFE};
  EXPECT_FALSE(LibFileUtils::FixedFileInfoFromBlock(block, 53, fi));
  EXPECT_FALSE(LibFileUtils::FixedFileInfoFromBlock(block, 51, fi));
  ASSERT_TRUE(LibFileUtils::FixedFileInfoFromBlock(block, 52, fi));
  // The four bytes are read in little-endian order as the signature.
  EXPECT_EQ(fi.dwSignature, 0xFEEF04BDu);
}

TEST(SupportRoutines, StrLenAndCutAtNul) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);  // no NUL at all: the length stops at the buffer's end
  EXPECT_EQ(LibStrings::StrLen(buf, sizeof buf), 8u);
  buf[3] = 0;
  EXPECT_EQ(LibStrings::StrLen(buf, sizeof buf), 3u);
  // A null pointer counts as length 0 and does not fault.
  EXPECT_EQ(LibStrings::StrLen(nullptr, 5), 0u);
  // The explicit length of 7 keeps the embedded NUL, so CutAtNul has something to cut.
  std::string s("abc\0def", 7);
  LibStrings::CutAtNul(s);
  EXPECT_EQ(s, "abc");
  std::string plain(256, 'u');
  // When there is no NUL, the string is left whole.
  LibStrings::CutAtNul(plain);
  EXPECT_EQ(plain.size(), 256u);
  EXPECT_EQ(LibStrings::CharUpper('a'), 'A');
  // Case mapping covers byte values above ASCII as well.
  EXPECT_EQ(LibStrings::CharLower(0xC9), 0xE9);
  EXPECT_EQ(LibStrings::CharReverseCase(0x9A), 0x8A);
  // CharType returns a bit mask, so each class is tested with &.
  EXPECT_TRUE(LibStrings::CharType('7') & LibStrings::C1_DIGIT);
  EXPECT_TRUE(LibStrings::CharType(0xDC) & LibStrings::C1_UPPER);
}

TEST(SupportRoutines, UnitVersionRegistry) {
  auto* uv = LibUnitVersioning::GetUnitVersioning();
  ASSERT_NE(uv, nullptr);
  // Both calls return the same pointer.
  EXPECT_EQ(uv, LibUnitVersioning::GetUnitVersioning());  // one registry for the process
  // The units registered at start-up under the program's module.
  auto* mod = uv->FindModule(LibUnitVersioning::MainModule());
  ASSERT_NE(mod, nullptr);
  EXPECT_GE(mod->Count(), 5);
  // Static, because the registry keeps the record's address, as Info() returning &rec shows. The
  // record has to outlive its registration.
  static const LibUnitVersioning::TUnitVersionInfo rec{"$URL: x $", "$Revision: 1 $", "", "LIB\\test", "", nullptr};
  // A made-up module handle, so these records stay apart from the program's own units.
  const LibUnitVersioning::HMODULE other = 0x10000000;
  const int first = LibUnitVersioning::RegisterUnitVersionRecord(other, rec);
  // Registering the same record again returns the same index and adds nothing, so the count stays
  // 1.
  EXPECT_EQ(LibUnitVersioning::RegisterUnitVersionRecord(other, rec), first);
  EXPECT_EQ(uv->FindModule(other)->Count(), 1);
  EXPECT_EQ(uv->FindModule(other)->Items(first).Info(), &rec);
  // Removing the last record also removes the module entry itself.
  LibUnitVersioning::UnregisterModuleRecords(other);
  EXPECT_EQ(uv->FindModule(other), nullptr);
}

TEST(VirtualRegistry, OpensForReadingOnly) {
  platform::HKEY k = 0;
  // Any access asked for opens, also for keys without facts.
  EXPECT_EQ(
      platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\No\\Such\\Key", platform::KEY_ALL_ACCESS, k),
      platform::ERROR_SUCCESS);
  uint32_t type = 0;
  std::string data;
  // The key opens, but it has no values, and writing to it is refused.
  EXPECT_EQ(platform::RegQueryValueExA(k, "Anything", type, data), platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::RegSetValueExA(k, "Anything", platform::REG_SZ, "x"), platform::ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::RegCloseKey(k), platform::ERROR_SUCCESS);

  // A leading backslash and lower-case names still open the same key, so path matching ignores
  // letter case.
  ASSERT_EQ(platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, "\\software\\microsoft\\windows nt\\currentversion",
                                    platform::KEY_ALL_ACCESS, k),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(platform::RegQueryValueExA(k, "ProductName", type, data), platform::ERROR_SUCCESS);
  EXPECT_EQ(type, platform::REG_SZ);
  EXPECT_EQ(data, platform::OsProductName(""));
  EXPECT_EQ(platform::RegQueryValueExA(k, "CSDVersion", type, data), platform::ERROR_FILE_NOT_FOUND);
  platform::RegCloseKey(k);
  const auto v = platform::GetVersionEx();
  // CurrentVersion is built as "major.minor" from GetVersionEx.
  EXPECT_EQ(LibRegistry::RegReadStringDef(platform::HKEY_LOCAL_MACHINE,
                                          "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion", "?"),
            std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion));
  EXPECT_EQ(LibRegistry::RootKeyName(platform::HKEY_PERFORMANCE_DATA), "HKEY_PERFORMANCE_DATA");
  // An unknown root handle is shown as "$" followed by eight hex digits.
  EXPECT_EQ(LibRegistry::RootKeyName(0x1234), "$00001234");
}
