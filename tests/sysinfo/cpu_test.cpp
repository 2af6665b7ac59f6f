/*
 * Checks processor identification and clock measurement against recorded CPUID dumps and a
 * scripted clock. Each dump is a text of leaf, sub-leaf and four registers that
 * platform::ReplayCpuId parses. ScopedCpuId and ScopedClock install a replay source or a
 * ScriptedClock for the current scope, so QueryCpuId, ReadCpuInfo, MeasureCpuSpeed and
 * TCiComputerInfoEx read those instead of the processor. The replay tests compare the facts with
 * per-recording tables. The clock tests trace how many tries a measurement takes and what
 * frequency it reports. The machine test compares the running processor with /proc/cpuinfo,
 * sysconf and the sysfs cache files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/cpuid.h"
#include "platform/rtl.h"
#include "sysinfo/CiComputerInfoEx.h"
#include "sysinfo/LibSysInfo.h"

using namespace LibSysInfo;
using CiComputerInfoEx::TCiCPUType;
using CiComputerInfoEx::TCiSSEVersion;

namespace {

// Recorded processors (leaf, sub-leaf and the four registers).
const char* const kPentium4 = R"(
0x00000000 0x00: eax=0x00000002 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69
0x00000001 0x00: eax=0x00000f27 ebx=0x00010809 ecx=0x00000000 edx=0xbfebfbff
0x00000002 0x00: eax=0x665b5001 ebx=0x00000000 ecx=0x00000000 edx=0x007b7040
0x80000000 0x00: eax=0x80000004 ebx=0x00000000 ecx=0x00000000 edx=0x00000000
0x80000001 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000000
0x80000002 0x00: eax=0x20202020 ebx=0x20202020 ecx=0x20202020 edx=0x6e492020
0x80000003 0x00: eax=0x286c6574 ebx=0x50202952 ecx=0x69746e65 edx=0x52286d75
0x80000004 0x00: eax=0x20342029 ebx=0x20555043 ecx=0x30342e32 edx=0x007a4847
)";

// Has leaf 4 and an L2 size in 0x80000006. CacheDetailsAndVendorFlags expects that size and its
// associativity to win over what leaf 2 names.
const char* const kCore2 = R"(
0x00000000 0x00: eax=0x0000000a ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69
0x00000001 0x00: eax=0x000006f6 ebx=0x00020800 ecx=0x0000e3bd edx=0xbfebfbff
0x00000002 0x00: eax=0x05b0b101 ebx=0x005657f0 ecx=0x00000000 edx=0x2cb43049
0x00000004 0x00: eax=0x04000121 ebx=0x01c0003f ecx=0x0000003f edx=0x00000001
0x80000000 0x00: eax=0x80000008 ebx=0x00000000 ecx=0x00000000 edx=0x00000000
0x80000001 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00000001 edx=0x20100000
0x80000002 0x00: eax=0x65746e49 ebx=0x2952286c ecx=0x726f4320 edx=0x4d542865
0x80000003 0x00: eax=0x43203229 ebx=0x20205550 ecx=0x20202020 edx=0x20202020
0x80000004 0x00: eax=0x30303636 ebx=0x20402020 ecx=0x30342e32 edx=0x007a4847
0x80000006 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x10008040 edx=0x00000000
0x80000008 0x00: eax=0x00003024 ebx=0x00000000 ecx=0x00000000 edx=0x00000000
)";

// A current Intel processor: leaf 2 answers 0xFF, the sizes are in leaf 4.
const char* const kCoffeeLake = R"(
0x00000000 0x00: eax=0x00000016 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69
0x00000001 0x00: eax=0x000906ea ebx=0x00100800 ecx=0x7ffafbff edx=0xbfebfbff
0x00000002 0x00: eax=0x00feff01 ebx=0x000000f0 ecx=0x00000000 edx=0x00000000
0x00000004 0x00: eax=0x1c004121 ebx=0x01c0003f ecx=0x0000003f edx=0x00000000
0x00000004 0x01: eax=0x1c004122 ebx=0x01c0003f ecx=0x0000003f edx=0x00000000
0x00000004 0x02: eax=0x1c004143 ebx=0x00c0003f ecx=0x000003ff edx=0x00000000
0x00000004 0x03: eax=0x1c03c163 ebx=0x03c0003f ecx=0x00002fff edx=0x00000006
0x00000004 0x04: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000000
0x80000000 0x00: eax=0x80000008 ebx=0x00000000 ecx=0x00000000 edx=0x00000000
0x80000001 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00000121 edx=0x2c100800
0x80000002 0x00: eax=0x65746e49 ebx=0x2952286c ecx=0x726f4320 edx=0x4d542865
0x80000003 0x00: eax=0x37692029 ebx=0x3037382d ecx=0x50432030 edx=0x20402055
0x80000004 0x00: eax=0x30322e33 ebx=0x007a4847 ecx=0x00000000 edx=0x00000000
0x80000006 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x01006040 edx=0x00000000
0x80000008 0x00: eax=0x00003027 ebx=0x00000000 ecx=0x00000000 edx=0x00000000
)";

// Has no leaf 2 or 4, so the cache sizes its case expects can come only from the extended leaves
// 0x80000005 and 0x80000006.
const char* const kAthlon64 = R"(
0x00000000 0x00: eax=0x00000001 ebx=0x68747541 ecx=0x444d4163 edx=0x69746e65
0x00000001 0x00: eax=0x00000f48 ebx=0x00000800 ecx=0x00000000 edx=0x078bfbff
0x80000000 0x00: eax=0x80000018 ebx=0x68747541 ecx=0x444d4163 edx=0x69746e65
0x80000001 0x00: eax=0x00000f48 ebx=0x0000010a ecx=0x00000000 edx=0xe1d3fbff
0x80000002 0x00: eax=0x20444d41 ebx=0x6c687441 ecx=0x74286e6f edx=0x3620296d
0x80000003 0x00: eax=0x72502034 ebx=0x7365636f ecx=0x20726f73 edx=0x30303233
0x80000004 0x00: eax=0x0000002b ebx=0x00000000 ecx=0x00000000 edx=0x00000000
0x80000005 0x00: eax=0xff08ff08 ebx=0xff20ff20 ecx=0x40020140 edx=0x40020140
0x80000006 0x00: eax=0x00000000 ebx=0x42004200 ecx=0x04008140 edx=0x00000000
0x80000007 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x0000000f
0x80000008 0x00: eax=0x00003028 ebx=0x00000000 ecx=0x00000000 edx=0x00000000
)";

// Sets the topology-extensions flag but its dump has no leaf 0x8000001D: the L3 comes from
// 0x80000006.
const char* const kRyzen = R"(
0x00000000 0x00: eax=0x0000000d ebx=0x68747541 ecx=0x444d4163 edx=0x69746e65
0x00000001 0x00: eax=0x00800f11 ebx=0x00100800 ecx=0x7ed8320b edx=0x178bfbff
0x80000000 0x00: eax=0x8000001f ebx=0x68747541 ecx=0x444d4163 edx=0x69746e65
0x80000001 0x00: eax=0x00800f11 ebx=0x20000000 ecx=0x35c233ff edx=0x2fd3fbff
0x80000002 0x00: eax=0x20444d41 ebx=0x657a7952 ecx=0x2037206e edx=0x30303731
0x80000003 0x00: eax=0x67694520 ebx=0x432d7468 ecx=0x2065726f edx=0x636f7250
0x80000004 0x00: eax=0x6f737365 ebx=0x20202072 ecx=0x20202020 edx=0x00202020
0x80000005 0x00: eax=0xff40ff40 ebx=0xff40ff40 ecx=0x20080140 edx=0x40040140
0x80000006 0x00: eax=0x26006400 ebx=0x66006400 ecx=0x02006140 edx=0x00404140
0x80000007 0x00: eax=0x00000000 ebx=0x0000001b ecx=0x00000000 edx=0x00006799
0x80000008 0x00: eax=0x00003030 ebx=0x00000007 ecx=0x0000400f edx=0x00000000
)";

// An 8-core virtual machine on an AMD EPYC: 0x80000006 gives the L3 of the whole package
// (320 MB), the per-cache leaf 0x8000001D the 32 MB that the cores share.
const char* const kEpycVm = R"(
0x00000000 0x00: eax=0x00000010 ebx=0x68747541 ecx=0x444d4163 edx=0x69746e65
0x00000001 0x00: eax=0x00a10f11 ebx=0x00080800 ecx=0xfef83203 edx=0x178bfbff
0x80000000 0x00: eax=0x80000021 ebx=0x68747541 ecx=0x444d4163 edx=0x69746e65
0x80000001 0x00: eax=0x00a10f11 ebx=0x40000000 ecx=0x75c237ff edx=0x2fd3fbff
0x80000002 0x00: eax=0x20444d41 ebx=0x43595045 ecx=0x35343920 edx=0x34205034
0x80000003 0x00: eax=0x6f432d38 ebx=0x50206572 ecx=0x65636f72 edx=0x726f7373
0x80000004 0x00: eax=0x20202020 ebx=0x20202020 ecx=0x20202020 edx=0x00202020
0x80000005 0x00: eax=0xff40ff40 ebx=0xff40ff40 ecx=0x20080140 edx=0x20080140
0x80000006 0x00: eax=0x48002200 ebx=0x68004200 ecx=0x04006140 edx=0x0a009140
0x80000007 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000100
0x80000008 0x00: eax=0x00003030 ebx=0x00000000 ecx=0x00000007 edx=0x00000000
0x8000001d 0x00: eax=0x00000121 ebx=0x01c0003f ecx=0x0000003f edx=0x00000000
0x8000001d 0x01: eax=0x00000122 ebx=0x01c0003f ecx=0x0000003f edx=0x00000000
0x8000001d 0x02: eax=0x00000143 ebx=0x01c0003f ecx=0x000007ff edx=0x00000002
0x8000001d 0x03: eax=0x0001c163 ebx=0x03c0003f ecx=0x00007fff edx=0x00000001
0x8000001d 0x04: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000000
)";

// A Pentium III without extended leaves whose leaf 2 names two L2 caches.
const char* const kPentium3TwoL2 = R"(
0x00000000 0x00: eax=0x00000002 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69
0x00000001 0x00: eax=0x00000673 ebx=0x00000000 ecx=0x00000000 edx=0x0387f9ff
0x00000002 0x00: eax=0x03020101 ebx=0x00000000 ecx=0x00000000 edx=0x0c084343
)";

// Reaches the 0xC0000000 range. The test expects ViaSpecific.ExFeatures to equal EDX of its
// 0xC0000001 line.
const char* const kViaEsther = R"(
0x00000000 0x00: eax=0x00000001 ebx=0x746e6543 ecx=0x736c7561 edx=0x48727561
0x00000001 0x00: eax=0x000006a9 ebx=0x00000000 ecx=0x00000181 edx=0xa7c9bbff
0x80000000 0x00: eax=0x80000006 ebx=0x00000000 ecx=0x00000000 edx=0x00000000
0x80000001 0x00: eax=0x000006a9 ebx=0x00000000 ecx=0x00000000 edx=0x00100000
0x80000002 0x00: eax=0x20414956 ebx=0x68747345 ecx=0x70207265 edx=0x65636f72
0x80000003 0x00: eax=0x726f7373 ebx=0x30353120 ecx=0x7a484d30 edx=0x00000000
0x80000004 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000000
0x80000005 0x00: eax=0x00000000 ebx=0x08800880 ecx=0x40040120 edx=0x40040120
0x80000006 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00808140 edx=0x00000000
0xc0000000 0x00: eax=0xc0000002 ebx=0x00000000 ecx=0x00000000 edx=0x00000000
0xc0000001 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x000033cc
)";

// Performance counter that moves one count per read, and a time stamp that
// moves by a per-try number of cycles per read.
class ScriptedClock : public platform::ClockSource {
 public:
  // Cycles added to the time stamp per read, chosen by the current try number. The default of 240
  // cycles per 0.1 µs count measures 2400 MHz, as PriorityLeftAloneWhenItCannotBeRead expects.
  std::function<int64_t(int)> step = [](int) { return 240; };
  // Freezes QueryPerformanceCounter at its current count, so no time ever seems to pass.
  bool stalled = false;
  // Makes GetThreadPriority report kThreadPriorityError. tries is counted either way.
  bool priorityReadFails = false;
  // Incremented by every GetThreadPriority call. The tests read it as the number of measurement
  // tries.
  int tries = 0;
  int priority = 0;
  // Every priority passed to SetThreadPriority, in order, so a test can check that each raise is
  // undone.
  std::vector<int> priorityWrites;

  // Consecutive reads within the same try differ by exactly step(tries).
  int64_t ReadTimeStamp() override { return tsc_ += step(tries); }
  bool QueryPerformanceFrequency(int64_t& f) override {
    f = 10'000'000;
    return true;
  }
  bool QueryPerformanceCounter(int64_t& c) override {
    if (!stalled) ++counter_;
    c = counter_;
    return true;
  }
  int GetThreadPriority() override {
    ++tries;
    return priorityReadFails ? platform::kThreadPriorityError : priority;
  }
  bool SetThreadPriority(int p) override {
    priority = p;
    priorityWrites.push_back(p);
    return true;
  }

 private:
  // Starts at 1000 rather than 0, so counts are non-zero from the first read.
  int64_t counter_ = 1000;
  int64_t tsc_ = 0;
};

// Counts identifications (leaf 0 reads) of the wrapped source.
class CountingCpuId : public platform::CpuIdSource {
 public:
  // Keeps a reference to inner, which must outlive this wrapper.
  explicit CountingCpuId(platform::CpuIdSource& inner) : inner_(inner) {}
  bool Available() override { return inner_.Available(); }
  platform::CpuIdRegs Query(uint32_t leaf, uint32_t sub) override {
    // Only leaf 0 is counted, with any sub-leaf. Every other query passes straight through.
    if (leaf == 0) ++identifications;
    return inner_.Query(leaf, sub);
  }
  int identifications = 0;

 private:
  platform::CpuIdSource& inner_;
};

// FieldText over the whole name field: text up to the first NUL or the field's end. Padding spaces
// are kept, as the expected brand strings show.
std::string Name(const TCpuFacts& f) { return FieldText(f.Name, sizeof f.Name); }

// The L3 size in KB that the kernel reports for the first processor (0 when it lists none).
uint32_t KernelL3Kb() {
  // Walks index0 to index15 and stops at the first one without a readable level file, so a gap in
  // the numbering ends the search.
  for (int i = 0; i < 16; ++i) {
    const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(i) + "/";
    std::ifstream levelFile(dir + "level");
    int level = 0;
    if (!(levelFile >> level)) break;
    if (level != 3) continue;
    std::ifstream sizeFile(dir + "size");
    uint32_t n = 0;
    char unit = 'K';
    // The size is read as a number and a unit letter, with 'K' as the default when no letter
    // follows. '12288K' gives 12288, and '32M' gives 32 * 1024 = 32768.
    sizeFile >> n >> unit;
    return unit == 'M' ? n * 1024 : n;
  }
  return 0;
}

// Whether this processor describes its caches one by one, as the kernel reads them: Intel's
// leaf 4 when leaf 2 points there (descriptor 0xFF), AMD's 0x8000001D with the topology
// extensions.
bool HasPerCacheLeaf(const TCpuFacts& f) {
  // The maximum basic leaf comes from ExecuteCpuId(0), which must be the same source that produced
  // f, since the facts and this check are read separately.
  if (f.CPUType == CPU_TYPE_INTEL && ExecuteCpuId(0).EAX >= 4) {
    const auto& d = f.IntelSpecific.CacheDescriptors;
    return std::find(std::begin(d), std::end(d), uint8_t{0xFF}) != std::end(d);
  }
  // Needs bit 22 of 0x80000001 ECX and a maximum extended leaf of at least 0x8000001D. It also
  // needs non-zero low five bits in that leaf's first sub-leaf, so a leaf answering all zeros
  // counts as absent.
  if (f.CPUType == CPU_TYPE_AMD)
    return (ExecuteCpuId(0x80000001u).ECX >> 22 & 1u) && ExecuteCpuId(0x80000000u).EAX >= 0x8000001Du &&
           (ExecuteCpuId(0x8000001Du, 0).EAX & 31u) != 0;
  return false;
}

// The facts QueryCpuId reads from a recorded processor.
TCpuFacts FactsOf(const char* Dump) {
  // The replay is installed only while use lives, so QueryCpuId must run inside this scope. f is
  // returned by value after the scope ends.
  platform::ReplayCpuId cpu(Dump);
  platform::ScopedCpuId use(cpu);
  TCpuFacts f;
  QueryCpuId(f);
  return f;
}

}  // namespace

TEST(CpuReplay, DumpsAreWellFormed) {
  for (const char* dump : {kPentium4, kCore2, kCoffeeLake, kAthlon64, kRyzen, kEpycVm, kPentium3TwoL2, kViaEsther}) {
    platform::ReplayCpuId cpu(dump);
    // gtest streams the message only when the expectation fails, so front() is read only from a
    // non-empty list.
    EXPECT_TRUE(cpu.BadLines().empty()) << cpu.BadLines().front();
  }
}

// One row of expected facts. Cache sizes are in KB, as the comparison with KernelL3Kb shows, and
// physical and logical are core counts.
struct CpuCase {
  const char* label;
  const char* dump;
  const char* vendor;
  const char* manufacturer;
  const char* name;
  int family, model, stepping;
  bool mmx;
  int sse;
  bool is64, dep, threeDNow;
  uint32_t l1d, l1c, l2, l3;
  int physical, logical;
};

TEST(CpuReplay, IdentifiesRecordedProcessors) {
  const CpuCase cases[] = {
      {"Pentium 4", kPentium4, "GenuineIntel", "Intel", "              Intel(R) Pentium(R) 4 CPU 2.40GHz", 15, 2, 7,
       true, 2, false, false, false, 8, 0, 512, 0, 1, 1},
      {"Core 2", kCore2, "GenuineIntel", "Intel", "Intel(R) Core(TM)2 CPU          6600  @ 2.40GHz", 6, 15, 6, true, 3,
       true, true, false, 32, 32, 4096, 0, 2, 2},
      {"Coffee Lake", kCoffeeLake, "GenuineIntel", "Intel", "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", 6, 14, 10, true,
       3, true, true, false, 32, 32, 256, 12288, 8, 16},
      {"Athlon 64", kAthlon64, "AuthenticAMD", "AMD", "AMD Athlon(tm) 64 Processor 3200+", 15, 4, 8, true, 2, true,
       true, true, 64, 64, 1024, 0, 1, 1},
      {"Ryzen", kRyzen, "AuthenticAMD", "AMD", "AMD Ryzen 7 1700 Eight-Core Processor          ", 15, 1, 1, true, 3,
       true, true, false, 32, 64, 512, 8192, 16, 16},
      {"EPYC virtual machine", kEpycVm, "AuthenticAMD", "AMD", "AMD EPYC 9454P 48-Core Processor               ", 15, 1,
       1, true, 3, true, true, false, 32, 32, 1024, 32768, 8, 8},
      {"Pentium III", kPentium3TwoL2, "GenuineIntel", "Intel", "Pentium III Xeon", 6, 7, 3, true, 1, false, false,
       false, 16, 16, 1024, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Every fact is read from one recording. SCOPED_TRACE labels failures with the row's label.
    const TCpuFacts f = FactsOf(c.dump);
    EXPECT_TRUE(f.HasInstruction);
    EXPECT_EQ(FieldText(f.VendorIDString, 12), c.vendor);
    EXPECT_EQ(FieldText(f.Manufacturer, sizeof f.Manufacturer), c.manufacturer);
    EXPECT_EQ(Name(f), c.name);
    EXPECT_EQ(f.Family, c.family);
    EXPECT_EQ(f.Model, c.model);
    EXPECT_EQ(f.Stepping, c.stepping);
    EXPECT_EQ(f.MMX, c.mmx);
    EXPECT_EQ(f.SSE, c.sse);
    EXPECT_EQ(f.Is64Bits, c.is64);
    EXPECT_EQ(f.DEPCapable, c.dep);
    EXPECT_EQ(f._3DNow, c.threeDNow);
    EXPECT_EQ(f.L1DataCache, c.l1d);
    EXPECT_EQ(f.L1CodeCache, c.l1c);
    EXPECT_EQ(f.L2Cache, c.l2);
    EXPECT_EQ(f.L3Cache, c.l3);
    EXPECT_EQ(f.PhysicalCore, c.physical);
    EXPECT_EQ(f.LogicalCore, c.logical);
    EXPECT_TRUE(f.FeatureFlags & 16u);  // every one of them has a time-stamp counter
  }
}

// One block per recording, each with its own FactsOf call, so the replays never overlap.
TEST(CpuReplay, CacheDetailsAndVendorFlags) {
  {
    // kCoffeeLake's leaf 2 points to leaf 4, so these line sizes and associativities must come
    // from leaf 4's sub-leaves.
    const TCpuFacts f = FactsOf(kCoffeeLake);
    EXPECT_EQ(f.L1DataLineSize, 64);
    EXPECT_EQ(f.L1DataAssociativity, 8);
    EXPECT_EQ(f.L3Associativity, 16);
    EXPECT_EQ(f.L3LineSize, 64);
    EXPECT_EQ(CiComputerInfoEx::SseVersionOf(f), TCiSSEVersion::vSSSE3);
  }
  {
    const TCpuFacts f = FactsOf(kAthlon64);
    EXPECT_TRUE(f.ExMMX);
    EXPECT_TRUE(f.Ex3DNow);
    EXPECT_EQ(f.L1DataAssociativity, 2);
    EXPECT_EQ(f.L2Associativity, 8);
    EXPECT_EQ(CiComputerInfoEx::SseVersionOf(f), TCiSSEVersion::vSSE2);
  }
  {
    // The L3 as the per-cache leaf describes it; L1 and L2 still from 0x80000005/6.
    const TCpuFacts f = FactsOf(kEpycVm);
    EXPECT_EQ(f.L3Associativity, 16);
    EXPECT_EQ(f.L3LineSize, 64);
    EXPECT_EQ(f.L2Associativity, 6);
    EXPECT_EQ(f.AMDSpecific.L3Cache, 0x0a009140u);  // the raw register is still recorded
  }
  {
    // With the L2 size of 0x80000006 the descriptors leave it alone.
    const TCpuFacts f = FactsOf(kCore2);
    EXPECT_EQ(f.L2Cache, 4096u);
    EXPECT_EQ(f.L2Associativity, 8);  // the raw field of 0x80000006, not the descriptor's 16
  }
}

// Each dump lacks the brand leaves, so the name comes from the vendor's table or its fallback.
// Short hex such as 0x0 must parse too, as the ASSERT on BadLines checks.
TEST(CpuReplay, VendorsWithoutBrandLeaves) {
  struct NameCase {
    const char* dump;
    const char* name;
  };
  const NameCase cases[] = {
      // Intel with extended leaves but no brand leaves: empty name.
      {"0x0 0x0: eax=0x1 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
       "0x1 0x0: eax=0x00000f12 ebx=0x0 ecx=0x0 edx=0x0\n"
       "0x80000000 0x0: eax=0x80000001 ebx=0x0 ecx=0x0 edx=0x0\n",
       ""},
      // AMD of family 8 without extended leaves: empty name.
      {"0x0 0x0: eax=0x1 ebx=0x68747541 ecx=0x444d4163 edx=0x69746e65\n"
       "0x1 0x0: eax=0x00000800 ebx=0x0 ecx=0x0 edx=0x0\n",
       ""},
      // AMD K6 from the name table, with its code-page bytes.
      {"0x0 0x0: eax=0x1 ebx=0x68747541 ecx=0x444d4163 edx=0x69746e65\n"
       "0x1 0x0: eax=0x00000580 ebx=0x0 ecx=0x0 edx=0x008001bf\n",
       "AMD-K6\xAE-2 (Model 8)"},
      {"0x0 0x0: eax=0x1 ebx=0x68747541 ecx=0x444d4163 edx=0x69746e65\n"
       "0x1 0x0: eax=0x00000630 ebx=0x0 ecx=0x0 edx=0x0\n",
       "AMD Duron\x99 (Model 3)"},
      {"0x0 0x0: eax=0x1 ebx=0x68747541 ecx=0x444d4163 edx=0x69746e65\n"
       "0x1 0x0: eax=0x000005d0 ebx=0x0 ecx=0x0 edx=0x0\n",
       "Unknown AMD (Model 13)"},
      // Intel from the name table.
      {"0x0 0x0: eax=0x1 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
       "0x1 0x0: eax=0x00000690 ebx=0x0 ecx=0x0 edx=0x0\n",
       "P6 (Model 9)"},
      {"0x0 0x0: eax=0x1 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
       "0x1 0x0: eax=0x00000f20 ebx=0x0000000e ecx=0x0 edx=0x0\n",
       "Xeon"},
      // Cyrix, Transmeta and VIA without extended leaves: their own names.
      {"0x0 0x0: eax=0x1 ebx=0x69727943 ecx=0x64616574 edx=0x736e4978\n"
       "0x1 0x0: eax=0x00000540 ebx=0x0 ecx=0x0 edx=0x0\n",
       "Cyrix GXm"},
      {"0x0 0x0: eax=0x1 ebx=0x69727943 ecx=0x64616574 edx=0x736e4978\n"
       "0x1 0x0: eax=0x00000720 ebx=0x0 ecx=0x0 edx=0x0\n",
       "7x86"},
      {"0x0 0x0: eax=0x1 ebx=0x756e6547 ecx=0x3638784d edx=0x54656e69\n"
       "0x1 0x0: eax=0x00000543 ebx=0x0 ecx=0x0 edx=0x0\n",
       "Crusoe"},
      {"0x0 0x0: eax=0x1 ebx=0x746e6543 ecx=0x736c7561 edx=0x48727561\n"
       "0x1 0x0: eax=0x00000673 ebx=0x0 ecx=0x0 edx=0x0\n",
       "C3"},
      // An unknown vendor.
      {"0x0 0x0: eax=0x1 ebx=0x61656c43 ecx=0x00000000 edx=0x00000000\n", "Unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ReplayCpuId cpu(c.dump);
    // ASSERT rather than EXPECT: a case whose dump did not parse stops the test instead of
    // checking a name from a partial replay.
    ASSERT_TRUE(cpu.BadLines().empty()) << cpu.BadLines().front();
    platform::ScopedCpuId use(cpu);
    TCpuFacts f;
    QueryCpuId(f);
    EXPECT_EQ(Name(f), c.name);
  }
}

TEST(CpuReplay, NoInstructionAndViaProcessor) {
  {
    // An empty dump with false, which the expectations below treat as a processor without the
    // CPUID instruction.
    platform::ReplayCpuId none("", false);
    platform::ScopedCpuId use(none);
    ScriptedClock clock;
    platform::ScopedClock useClock(clock);
    TCpuFacts f;
    // ReadCpuInfo, unlike QueryCpuId, also measures the clock. tries staying 0 shows that it skips
    // the measurement here.
    ReadCpuInfo(f);
    EXPECT_FALSE(f.HasInstruction);
    // The fallbacks without the instruction are family 4, name and manufacturer Unknown, one
    // logical core and no frequency.
    EXPECT_EQ(f.Family, 4);
    EXPECT_EQ(Name(f), "Unknown");
    EXPECT_EQ(FieldText(f.Manufacturer, sizeof f.Manufacturer), "Unknown");
    EXPECT_EQ(f.LogicalCore, 1);
    EXPECT_EQ(f.FrequencyInfo.RawFreq, 0u);
    EXPECT_EQ(clock.tries, 0);
  }
  {
    platform::ReplayCpuId via(kViaEsther);
    platform::ScopedCpuId use(via);
    ScriptedClock clock;
    platform::ScopedClock useClock(clock);
    TCpuFacts f;
    ReadCpuInfo(f);
    EXPECT_EQ(f.CPUType, CPU_TYPE_VIA);
    EXPECT_EQ(FieldText(f.Manufacturer, sizeof f.Manufacturer), "Via");
    EXPECT_EQ(Name(f), "VIA Esther processor 1500MHz");
    EXPECT_EQ(f.L1DataCache, 64u);
    EXPECT_EQ(f.L2Cache, 128u);
    EXPECT_EQ(f.ViaSpecific.ExFeatures, 0x33ccu);
    // Leaf 1 is not read with extended leaves: no time-stamp counter known, no measurement.
    EXPECT_EQ(f.FeatureFlags, 0u);
    EXPECT_EQ(clock.tries, 0);
    EXPECT_EQ(f.FrequencyInfo.NormFreq, 0u);
    // The VIA vendor code has no enumeration value of its own.
    EXPECT_EQ(CiComputerInfoEx::CpuTypeOf(f.CPUType), TCiCPUType::cpuUnknown);
  }
}

// The pairs fix the output exactly, including 2010 → 2020 and the split between 2826 → 2820 and
// 2827 → 2833. 0, 50 and 1666 come back unchanged, and << in names the failing input.
TEST(CpuClock, RoundCpuFrequency) {
  const std::pair<uint32_t, uint32_t> cases[] = {{1999, 2000}, {2833, 2833}, {1995, 2000}, {2010, 2020},
                                                 {2826, 2820}, {2827, 2833}, {3000, 3000}, {0, 0},
                                                 {2394, 2390}, {1666, 1666}, {2395, 2400}, {50, 50}};
  for (const auto& [in, out] : cases) EXPECT_EQ(RoundCpuFrequency(in), out) << in;
}

// Over 1000 counts per try (100 µs at 10 MHz), the stamp moves 283 000 cycles. Three tries
// therefore give 300 µs and 3 × 1000 × 283 cycles, and 283 cycles per 0.1 µs is 2830 MHz.
TEST(CpuClock, AgreeingTriesStopAtThree) {
  ScriptedClock clock;
  clock.step = [](int) { return 283; };
  platform::ScopedClock use(clock);
  TCpuFrequency f;
  ASSERT_TRUE(MeasureCpuSpeed(f));
  EXPECT_EQ(clock.tries, 3);
  EXPECT_EQ(f.RawFreq, 2830u);
  EXPECT_EQ(f.NormFreq, 2833u);
  EXPECT_EQ(f.MeasuredMicroseconds, 300u);
  EXPECT_EQ(f.MeasuredCycles, 3u * 1000u * 283u);
  // Raised to time critical for each try and put back after it.
  EXPECT_EQ(clock.priorityWrites, (std::vector<int>{15, 0, 15, 0, 15, 0}));
  EXPECT_EQ(clock.priority, 0);
}

// Steps alternate between 240 and 250 by try number, measuring 2400 and 2500 MHz in turn. The
// expected 20 tries take 2000 µs, and RawFreq 2450 is the mean of ten of each.
TEST(CpuClock, DisagreeingTriesStopAtTwenty) {
  ScriptedClock clock;
  clock.step = [](int t) { return t % 2 ? 240 : 250; };
  platform::ScopedClock use(clock);
  TCpuFrequency f;
  ASSERT_TRUE(MeasureCpuSpeed(f));
  EXPECT_EQ(clock.tries, 20);
  EXPECT_EQ(f.MeasuredMicroseconds, 2000u);
  EXPECT_EQ(f.RawFreq, 2450u);
  EXPECT_EQ(f.NormFreq, 2450u);
}

// With the counter stalled, no interval can be timed. RawFreq is preset to 123 to show that it is
// overwritten, and it must end at 0 with the call returning false.
TEST(CpuClock, StalledCounterEndsWithZero) {
  ScriptedClock clock;
  clock.stalled = true;
  platform::ScopedClock use(clock);
  TCpuFrequency f;
  f.RawFreq = 123;
  EXPECT_FALSE(MeasureCpuSpeed(f));
  EXPECT_EQ(f.RawFreq, 0u);
  EXPECT_EQ(f.NormFreq, 0u);
  EXPECT_EQ(clock.priority, 0);  // restored on the way out
}

// Priority reads fail, so no priority is written at all. The measurement still runs at the default
// 240 step and gives 2400 MHz.
TEST(CpuClock, PriorityLeftAloneWhenItCannotBeRead) {
  ScriptedClock clock;
  clock.priorityReadFails = true;
  platform::ScopedClock use(clock);
  TCpuFrequency f;
  ASSERT_TRUE(MeasureCpuSpeed(f));
  EXPECT_TRUE(clock.priorityWrites.empty());
  EXPECT_EQ(f.RawFreq, 2400u);
}

// CountingCpuId wraps the replay so identifications can be counted. CPU() must return the same
// object twice.
TEST(CpuInfo, EveryReadIdentifiesAndMeasuresAgain) {
  platform::ReplayCpuId replay(kCore2);
  CountingCpuId counting(replay);
  platform::ScopedCpuId use(counting);
  ScriptedClock clock;
  platform::ScopedClock useClock(clock);
  CiComputerInfoEx::TCiComputerInfoEx info;
  auto* cpu = info.CPU();
  EXPECT_EQ(cpu, info.CPU());
  EXPECT_EQ(cpu->Name(), "Intel(R) Core(TM)2 CPU          6600  @ 2.40GHz");
  EXPECT_EQ(cpu->Family(), 6);
  // The default step of 240 cycles per count gives 2400 MHz.
  EXPECT_EQ(cpu->NormFreq(), 2400u);
  // Three identifications and nine tries fit one identification and one three-try measurement for
  // each property read above (Name, Family and NormFreq).
  EXPECT_EQ(counting.identifications, 3);
  EXPECT_EQ(clock.tries, 9);
  EXPECT_EQ(cpu->CPUType(), TCiCPUType::cpuIntel);
  EXPECT_EQ(cpu->SSE(), TCiSSEVersion::vSSSE3);
  EXPECT_TRUE(cpu->IsFDIVOK());
}

// Compares the info object with the processor running the test, through /proc/cpuinfo, sysconf and
// the sysfs cache files.
TEST(CpuMachine, MatchesThisMachine) {
  CiComputerInfoEx::TCiComputerInfoEx info;
  std::string text, model;
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  // Takes the first line that starts with "model name"; rfind at position 0 is a prefix test. The
  // value after the colon is trimmed.
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) {
      model = rtl::Trim(line.substr(line.find(':') + 1));
      break;
    }
  // No ScopedCpuId is installed, so these facts and the ExecuteCpuId checks come from the
  // processor running the test.
  const auto facts = [] {
    TCpuFacts f;
    QueryCpuId(f);
    return f;
  }();
  // The kernel shows the brand string only when all three brand leaves exist
  // (it names older processors from a table), and a vendor outside the known
  // five is "Unknown" here.
  if (!model.empty() && facts.CPUType != CPU_TYPE_NONE && ExecuteCpuId(0x80000000u).EAX >= 0x80000004u) {
    // Both sides are trimmed, since brand strings can carry padding spaces, as the recorded names
    // show.
    EXPECT_EQ(rtl::Trim(info.CPU()->Name()), model);
  }
  // Compared with the number of online processors that sysconf reports.
  EXPECT_EQ(info.CPU()->ProcessorCount(), sysconf(_SC_NPROCESSORS_ONLN));
  // The L3 a core shares, as the kernel counts it.
  if (HasPerCacheLeaf(facts)) {
    // Without a per-cache leaf, the L3 may come from 0x80000006, which kEpycVm shows can be the
    // whole package's size.
    EXPECT_EQ(info.CPU()->L3Cache(), KernelL3Kb());
  }
  if (facts.FeatureFlags & 16u) {
    // Only a wide range of 100 to 20000 MHz is checked, since this value is measured on the real
    // clock.
    const uint32_t mhz = info.CPU()->RawFreq();
    EXPECT_GT(mhz, 100u);
    EXPECT_LT(mhz, 20000u);
  }
}

// FieldText must stop at the buffer's size when no NUL is present, and at the first NUL otherwise,
// ignoring bytes after it such as the 'x'.
TEST(CpuSupport, FieldTextStopsAtBufferEnd) {
  char full[12];
  std::memcpy(full, "GenuineIntel", 12);  // no NUL inside the field
  EXPECT_EQ(FieldText(full, sizeof full), "GenuineIntel");
  char part[10] = {'A', 'M', 'D', 0, 'x'};
  EXPECT_EQ(FieldText(part, sizeof part), "AMD");
}
