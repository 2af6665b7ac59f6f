/*
 * Gathers machine facts: processor identification from CPUID leaves, a clock-speed measurement,
 * the user and computer names, the Windows version and the power status. QueryCpuId resets a
 * TCpuFacts, reads the vendor text from leaf 0 and passes the facts to one per-vendor routine.
 * That routine fills the common fields and a vendor-specific part, decoding cache sizes from
 * descriptor bytes, from the packed registers AmdStyleCaches reads, or from deterministic cache
 * leaves. InitializeUnit runs InitSystemFacts, which sets the global facts and Is* flags that
 * GetWindowsVersion and the power readers depend on.
 */
#include "sysinfo/LibSysInfo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/cpuid.h"
#include "platform/numfmt.h"
#include "sysinfo/LibFileUtils.h"
#include "sysinfo/LibStrings.h"
#include "sysinfo/LibUnitVersioning.h"

namespace LibSysInfo {

// ---- Tables ----

const TCacheInfo CacheDescriptorTable[kCacheDescriptorCount] = {
    {0x00, ckNoCache, 0, 0, 0, 0, 0, ""},
    {0x01, ckInstructionTLB, 4, 4, 0, 0, 32, ""},
    {0x02, ckInstructionTLB, 4096, 4, 0, 0, 2, ""},
    {0x03, ckDataTLB, 4, 4, 0, 0, 64, ""},
    {0x04, ckDataTLB, 4096, 4, 0, 0, 8, ""},
    {0x05, ckDataTLB, 4096, 4, 0, 0, 32, ""},
    {0x06, ckL1Instruction, 8, 4, 32, 0, 0, ""},
    {0x08, ckL1Instruction, 16, 4, 32, 0, 0, ""},
    {0x0A, ckL1Data, 8, 2, 32, 0, 0, ""},
    {0x0B, ckInstructionTLB, 4, 4, 0, 0, 4, ""},
    {0x0C, ckL1Data, 16, 4, 32, 0, 0, ""},
    {0x22, ckL3, 512, 4, 64, 2, 0, ""},
    {0x23, ckL3, 1024, 8, 64, 2, 0, ""},
    {0x25, ckL3, 2048, 8, 64, 2, 0, ""},
    {0x29, ckL3, 4096, 8, 64, 2, 0, ""},
    {0x2C, ckL1Data, 32, 8, 64, 0, 0, ""},
    {0x30, ckL1Instruction, 32, 8, 64, 0, 0, ""},
    {0x40, ckNoCache, 0, 0, 0, 0, 0, ""},
    {0x41, ckL2, 128, 4, 32, 0, 0, ""},
    {0x42, ckL2, 256, 4, 32, 0, 0, ""},
    {0x43, ckL2, 512, 4, 32, 0, 0, ""},
    {0x44, ckL2, 1024, 4, 32, 0, 0, ""},
    {0x45, ckL2, 2048, 4, 32, 0, 0, ""},
    {0x46, ckL3, 4096, 4, 64, 0, 0, ""},
    {0x47, ckL3, 8192, 8, 64, 0, 0, ""},
    {0x49, ckL2, 4096, 16, 64, 0, 0, ""},
    {0x50, ckInstructionTLB, 4, 0, 0, 0, 64, ""},
    {0x51, ckInstructionTLB, 4, 0, 0, 0, 128, ""},
    {0x52, ckInstructionTLB, 4, 0, 0, 0, 256, ""},
    {0x56, ckDataTLB, 4096, 4, 0, 0, 16, ""},
    {0x57, ckDataTLB, 4, 4, 0, 0, 16, ""},
    {0x5B, ckDataTLB, 4096, 0, 0, 0, 64, ""},
    {0x5C, ckDataTLB, 4096, 0, 0, 0, 128, ""},
    {0x5D, ckDataTLB, 4096, 0, 0, 0, 256, ""},
    {0x60, ckL1Data, 16, 8, 64, 0, 0, ""},
    {0x66, ckL1Data, 8, 4, 64, 0, 0, ""},
    {0x67, ckL1Data, 16, 4, 64, 0, 0, ""},
    {0x68, ckL1Data, 32, 4, 64, 0, 0, ""},
    {0x70, ckTrace, 12, 8, 0, 0, 0, ""},
    {0x71, ckTrace, 16, 8, 0, 0, 0, ""},
    {0x72, ckTrace, 32, 8, 0, 0, 0, ""},
    {0x78, ckL2, 1024, 4, 64, 0, 0, ""},
    {0x79, ckL2, 128, 8, 64, 2, 0, ""},
    {0x7A, ckL2, 256, 8, 64, 2, 0, ""},
    {0x7B, ckL2, 512, 8, 64, 2, 0, ""},
    {0x7C, ckL2, 1024, 8, 64, 2, 0, ""},
    {0x7D, ckL2, 2048, 8, 64, 0, 0, ""},
    {0x7F, ckL2, 512, 2, 64, 0, 0, ""},
    {0x82, ckL2, 256, 8, 32, 0, 0, ""},
    {0x83, ckL2, 512, 8, 32, 0, 0, ""},
    {0x84, ckL2, 1024, 8, 32, 0, 0, ""},
    {0x85, ckL2, 2048, 8, 32, 0, 0, ""},
    {0x86, ckL2, 512, 4, 64, 0, 0, ""},
    {0x87, ckL2, 1024, 8, 64, 0, 0, ""},
    {0xB0, ckInstructionTLB, 4, 4, 0, 0, 128, ""},
    {0xB3, ckDataTLB, 4, 4, 0, 0, 128, ""},
    {0xB4, ckDataTLB, 4, 4, 0, 0, 256, ""},
    {0xF0, ckNoCache, 0, 0, 0, 0, 0, ""},
    {0xF1, ckNoCache, 0, 0, 0, 0, 0, ""},
};

namespace {

const LibUnitVersioning::TUnitVersionInfo kUnitVersion{
    "$URL: LibSysInfo $", "$Revision: 1671 $", "$Date: 2006-07-24 $", "LIB\\common", "", nullptr};

// Extracts count bits starting at bit lo. A count of 32 or more uses the full mask, because
// shifting 1u by 32 is undefined. Example: Bits(0x12345678, 8, 4) gives 6.
constexpr uint32_t Bits(uint32_t v, unsigned lo, unsigned count) {
  return (v >> lo) & ((count >= 32) ? 0xFFFFFFFFu : ((1u << count) - 1));
}
constexpr bool Bit(uint32_t v, unsigned b) { return ((v >> b) & 1u) != 0; }

// Stores the register's bytes low byte first, which is the order CPUID uses for text held in
// registers.
void PutReg(char* dst, uint32_t r) {
  for (int i = 0; i < 4; ++i) dst[i] = static_cast<char>((r >> (8 * i)) & 0xFF);
}

void PutRegs(char* dst, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  PutReg(dst, a);
  PutReg(dst + 4, b);
  PutReg(dst + 8, c);
  PutReg(dst + 12, d);
}

// Zero-fills the field, then copies at most N bytes. A text of N bytes or more therefore fills the
// field with no terminating NUL; FieldText reads such fields bounded by their size.
template <std::size_t N>
void SetField(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

// A result longer than 63 characters is cut by snprintf.
std::string Fmt(const char* pattern, int v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, v);
  return buf;
}

// The brand string of leaves 0x80000002 to 0x80000004, each leaf that exists
// writing its 16 characters.
void ReadBrandString(TCpuFacts& f, uint32_t highestExtended) {
  // For each leaf that exists, writes 16 bytes at offset 16*i of Name; a missing leaf leaves its
  // slice untouched.
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t leaf = 0x80000002u + i;
    if (highestExtended < leaf) continue;
    const auto r = ExecuteCpuId(leaf);
    PutRegs(f.Name + 16 * i, r.EAX, r.EBX, r.ECX, r.EDX);
  }
}

// L1 and L2 figures in the AMD layout of leaves 0x80000005 and 0x80000006.
void AmdStyleCaches(TCpuFacts& f, uint32_t l1Data, uint32_t l1Code, uint32_t l2) {
  f.L1DataCache = Bits(l1Data, 24, 8);
  f.L1DataLineSize = static_cast<uint8_t>(Bits(l1Data, 0, 8));
  f.L1DataAssociativity = static_cast<uint8_t>(Bits(l1Data, 16, 8));
  f.L1CodeCache = Bits(l1Code, 24, 8);
  f.L1CodeLineSize = static_cast<uint8_t>(Bits(l1Code, 0, 8));
  f.L1CodeAssociativity = static_cast<uint8_t>(Bits(l1Code, 16, 8));
  f.L2Cache = l2 >> 16;
  f.L2LineSize = static_cast<uint8_t>(Bits(l2, 0, 8));
  f.L2Associativity = static_cast<uint8_t>(Bits(l2, 12, 4));
}

void LeafOneFields(TCpuFacts& f, uint32_t eax) {
  // Example: eax = 0x000306A9 gives stepping 9, model 10, family 6, type 0, extended model 3 and
  // extended family 0.
  f.ProcessorType = static_cast<uint8_t>(Bits(eax, 12, 2));
  f.Family = static_cast<uint8_t>(Bits(eax, 8, 4));
  f.Model = static_cast<uint8_t>(Bits(eax, 4, 4));
  f.Stepping = static_cast<uint8_t>(Bits(eax, 0, 4));
  f.ExtendedModel = static_cast<uint8_t>(Bits(eax, 16, 4));
  f.ExtendedFamily = static_cast<uint8_t>(Bits(eax, 20, 8));
}

// Cache sizes from a deterministic cache leaf: leaf 4 on Intel, for processors
// whose leaf 2 says so with descriptor 0xFF; 0x8000001D on AMD, with the same
// layout. Each sub-leaf describes one cache as one core sees it (an L3 shared
// by a group of cores counts once, not once per group). Levels below
// lowestLevel are left as they are.
void DeterministicCaches(TCpuFacts& f, uint32_t leaf, uint32_t lowestLevel = 1) {
  // Sub-leaves are read until one reports cache type 0, up to 32 of them; a later sub-leaf of the
  // same level overwrites an earlier one.
  for (uint32_t sub = 0; sub < 32; ++sub) {
    const auto r = ExecuteCpuId(leaf, sub);
    const uint32_t type = Bits(r.EAX, 0, 5);
    if (type == 0) break;
    const uint32_t level = Bits(r.EAX, 5, 3);
    if (level < lowestLevel) continue;
    // Each field is stored as its value minus one. With 8 ways, 1 partition, a 64-byte line and 64
    // sets, the size is 8*1*64*64/1024 = 32.
    const uint64_t ways = Bits(r.EBX, 22, 10) + 1ull;
    const uint64_t partitions = Bits(r.EBX, 12, 10) + 1ull;
    const uint64_t line = Bits(r.EBX, 0, 12) + 1ull;
    const uint64_t sets = static_cast<uint64_t>(r.ECX) + 1ull;
    // The clamps stop a large result from wrapping the 32-bit size and the 8-bit line and way
    // fields.
    const auto kb = static_cast<uint32_t>(std::min<uint64_t>(ways * partitions * line * sets / 1024, 0xFFFFFFFFull));
    const auto lineSize = static_cast<uint8_t>(std::min<uint64_t>(line, 255));
    const auto assoc = static_cast<uint8_t>(std::min<uint64_t>(ways, 255));
    // Type 1 sets the L1 data figures and type 2 the L1 code figures; at levels 2 and 3 any type
    // counts.
    if (level == 1 && type == 1) {
      f.L1DataCache = kb, f.L1DataLineSize = lineSize, f.L1DataAssociativity = assoc;
    } else if (level == 1 && type == 2) {
      f.L1CodeCache = kb, f.L1CodeLineSize = lineSize, f.L1CodeAssociativity = assoc;
    } else if (level == 2) {
      f.L2Cache = kb, f.L2LineSize = lineSize, f.L2Associativity = assoc;
    } else if (level == 3) {
      f.L3Cache = kb, f.L3LineSize = lineSize, f.L3Associativity = assoc;
      // L3LinesPerSector takes the partition count, clamped to 255.
      f.L3LinesPerSector = static_cast<uint8_t>(std::min<uint64_t>(partitions, 255));
    }
  }
}

// Bit 25 clear gives 0; bit 25 without bit 26 gives 1; both bits give 2, or 3 when sse3 is set.
uint8_t SseLevel(uint32_t featureFlags, bool sse3) {
  if (!Bit(featureFlags, 25)) return 0;
  if (!Bit(featureFlags, 26)) return 1;
  return sse3 ? 3 : 2;
}

}  // namespace

std::string FieldText(const char* field, std::size_t size) {
  // Stops at the first NUL or at size, so a field filled to the end without a NUL still gives a
  // bounded text.
  return std::string(field, LibStrings::StrLen(field, size));
}

// ---- Instructions ----

bool CpuIdAvailable() { return platform::ActiveCpuId().Available(); }

// Queries the platform's active CPUID source; subLeaf selects the sub-leaf for leaves that have
// them.
CpuIdResult ExecuteCpuId(uint32_t leaf, uint32_t subLeaf) {
  const auto r = platform::ActiveCpuId().Query(leaf, subLeaf);
  return CpuIdResult{r.eax, r.ebx, r.ecx, r.edx};
}

int64_t ReadTimeStamp() { return platform::ActiveClock().ReadTimeStamp(); }

// volatile keeps the division from being done at compile time, so the processor's own division is
// tested. A remainder x - (x/y)*y below 1 counts as correct.
bool FdivIsCorrect() {
  volatile long double x = 2658955.0L;
  volatile long double y = 3.141592653589793L;
  const long double r = x - (x / y) * y;
  return r < 1.0L;
}

// ---- Identification ----

void ProcessStandardCpuId(TCpuFacts& f, uint32_t highestStandard) {
  // When no leaf above 0 exists, the facts stay as the caller left them.
  if (highestStandard == 0) return;
  const auto r = ExecuteCpuId(1);
  LeafOneFields(f, r.EAX);
  // For CPU_TYPE_CYRIX the processor type takes four bits instead of the two that LeafOneFields
  // reads.
  if (f.CPUType == CPU_TYPE_CYRIX) f.ProcessorType = static_cast<uint8_t>(Bits(r.EAX, 12, 4));
  f.FeatureFlags = r.EDX;
  // Only CPU_TYPE_INTEL goes further; every other caller keeps just the identification and feature
  // flags.
  if (f.CPUType != CPU_TYPE_INTEL) return;
  auto& is = f.IntelSpecific;
  is.ExFeatures = r.ECX;
  is.BrandID = static_cast<uint8_t>(Bits(r.EBX, 0, 8));
  is.FlushLineSize = static_cast<uint8_t>(Bits(r.EBX, 8, 8));
  is.APICID = static_cast<uint8_t>(Bits(r.EBX, 24, 8));
  f.LogicalCore = static_cast<uint8_t>(Bits(r.EBX, 16, 8));
  f.HyperThreadingTechnology = Bit(r.EDX, 28);
  // The 16 descriptor bytes are leaf 2's EAX, EBX, ECX and EDX, each low byte first;
  // ProcessIntelCpuId matches them against CacheDescriptorTable.
  if (highestStandard >= 2) {
    f.HasCacheInfo = true;
    const auto c = ExecuteCpuId(2);
    char d[16];
    PutRegs(d, c.EAX, c.EBX, c.ECX, c.EDX);
    std::memcpy(is.CacheDescriptors, d, 16);
  }
}

void ProcessIntelCpuId(TCpuFacts& f, uint32_t highestStandard) {
  f.CPUType = CPU_TYPE_INTEL;
  SetField(f.Manufacturer, "Intel");
  // Leaves 1 and 2 are read first, because the cache descriptors, BrandID and FeatureFlags used
  // below come from them.
  ProcessStandardCpuId(f, highestStandard);
  auto& is = f.IntelSpecific;
  if (highestStandard >= 4) {
    const auto r = ExecuteCpuId(4, 0);
    // Bits 26 to 31 of EAX in leaf 4, sub-leaf 0, hold the core count minus one: a value of 3
    // gives 4.
    f.PhysicalCore = static_cast<uint8_t>((r.EAX >> 26) + 1);
  }
  const uint32_t highestExtended = ExecuteCpuId(0x80000000u).EAX;
  // Here HasExtendedInfo needs leaf 0x80000001 itself, not just a non-zero highest extended leaf.
  if (highestExtended >= 0x80000001u) {
    f.HasExtendedInfo = true;
    const auto r = ExecuteCpuId(0x80000001u);
    is.Ex64Features = r.EDX;
    is.Ex64Features2 = r.ECX;
  }
  ReadBrandString(f, highestExtended);
  // ECX of 0x80000006 is kept whole; when it is non-zero it takes the place of the descriptor L2
  // figures below.
  if (highestExtended >= 0x80000006u) is.L2Cache = ExecuteCpuId(0x80000006u).ECX;
  if (highestExtended >= 0x80000008u) {
    const auto r = ExecuteCpuId(0x80000008u);
    is.PhysicalAddressBits = static_cast<uint8_t>(Bits(r.EAX, 0, 8));
    is.VirtualAddressBits = static_cast<uint8_t>(Bits(r.EAX, 8, 8));
  }

  if (f.HasCacheInfo) {
    if (is.L2Cache != 0) {
      // Same packing as the L2 register in AmdStyleCaches: size in the top 16 bits, line size in
      // the low byte, associativity in bits 12 to 15.
      f.L2Cache = is.L2Cache >> 16;
      f.L2LineSize = static_cast<uint8_t>(Bits(is.L2Cache, 0, 8));
      f.L2Associativity = static_cast<uint8_t>(Bits(is.L2Cache, 12, 4));
    }
    bool deterministic = false;
    // Each non-zero byte is matched against the table. L1 and L3 sizes add up across matching
    // descriptors, while line size and associativity come from the last match.
    for (uint8_t d : is.CacheDescriptors) {
      if (d == 0) continue;
      if (d == 0xFF) deterministic = true;
      for (const auto& row : CacheDescriptorTable) {
        if (row.Descriptor != d) continue;
        switch (row.Kind) {
          case ckL1Instruction:
            f.L1CodeCache += row.Size;
            f.L1CodeLineSize = row.LineSize;
            f.L1CodeAssociativity = row.Associativity;
            break;
          case ckL1Data:
            f.L1DataCache += row.Size;
            f.L1DataLineSize = row.LineSize;
            f.L1DataAssociativity = row.Associativity;
            break;
          case ckL2:
            // Descriptor L2 figures are used only when leaf 0x80000006 gave nothing.
            if (is.L2Cache == 0) {
              f.L2Cache += row.Size;
              f.L2LineSize = row.LineSize;
              f.L2Associativity = row.Associativity;
            }
            break;
          case ckL3:
            f.L3Cache += row.Size;
            f.L3LineSize = row.LineSize;
            f.L3Associativity = row.Associativity;
            f.L3LinesPerSector = row.LinesPerSector;
            break;
          default: break;
        }
        // Stops at the first table row with this descriptor.
        break;
      }
    }
    // Descriptor 0xFF: the sizes are only in the deterministic cache leaf.
    if (deterministic && highestStandard >= 4) DeterministicCaches(f, 4);
  }

  // Without extended leaves there is no brand string, so the name is chosen from family, model,
  // the L2 size found above and BrandID.
  if (!f.HasExtendedInfo) {
    std::string name;
    const int model = f.Model;
    switch (f.Family) {
      case 4:
        switch (model) {
          case 1: name = "Intel 486DX Processor"; break;
          case 2: name = "Intel 486SX Processor"; break;
          case 3: name = "Intel DX2 Processor"; break;
          case 5: name = "Intel SX2 Processor"; break;
          case 7: name = "Write-Back Enhanced Intel DX2 Processor"; break;
          case 8: name = "Intel DX4 Processor"; break;
          default: name = "Intel 486 Processor"; break;
        }
        break;
      case 5: name = "Pentium"; break;
      case 6:
        switch (model) {
          case 1: name = "Pentium Pro"; break;
          case 3: name = "Pentium II"; break;
          case 5:
            if (f.L2Cache == 0) name = "Celeron";
            else if (f.L2Cache == 1024 || f.L2Cache == 2048) name = "Pentium II Xeon";
            else name = "Pentium II";
            break;
          case 6: name = (f.L2Cache == 0 || f.L2Cache == 128) ? "Celeron" : "Pentium II"; break;
          case 7: name = (f.L2Cache == 1024 || f.L2Cache == 2048) ? "Pentium III Xeon" : "Pentium III"; break;
          case 8:
            if (is.BrandID == 1) name = "Celeron";
            else if (is.BrandID == 3) name = "Pentium III Xeon";
            else name = "Pentium III";
            break;
          case 10: name = "Pentium III Xeon"; break;
          case 11: name = "Pentium III"; break;
          // An unlisted family 6 model gives a name such as "P6 (Model 9)".
          default: name = Fmt("P6 (Model %d)", model); break;
        }
        break;
      case 15:
        if (is.BrandID == 1) name = "Celeron";
        else if (is.BrandID == 14) name = "Xeon";
        else name = "Pentium 4";
        break;
      // An unlisted family gives "P" and its number, such as "P7".
      default: name = Fmt("P%d", f.Family); break;
    }
    SetField(f.Name, name);
  }

  // MMX is bit 23 of leaf 1 EDX; the SSE level uses bit 0 of leaf 1 ECX for its third step.
  f.MMX = Bit(f.FeatureFlags, 23);
  f.SSE = SseLevel(f.FeatureFlags, Bit(is.ExFeatures, 0));
  // Bits 29 and 20 of 0x80000001 EDX are read only when HasExtendedInfo is set; otherwise both
  // flags stay false.
  f.Is64Bits = f.HasExtendedInfo && Bit(is.Ex64Features, 29);
  f.DEPCapable = f.HasExtendedInfo && Bit(is.Ex64Features, 20);
}

void ProcessAmdCpuId(TCpuFacts& f, uint32_t highestStandard) {
  f.CPUType = CPU_TYPE_AMD;
  SetField(f.Manufacturer, "AMD");
  auto& as = f.AMDSpecific;
  if (highestStandard >= 1) {
    const auto r = ExecuteCpuId(1);
    f.FeatureFlags = r.EDX;
    as.Features2 = r.ECX;
    as.BrandID = static_cast<uint8_t>(Bits(r.EBX, 0, 8));
    as.FlushLineSize = static_cast<uint8_t>(Bits(r.EBX, 8, 8));
    as.APICID = static_cast<uint8_t>(Bits(r.EBX, 24, 8));
    f.HyperThreadingTechnology = Bit(r.EDX, 28);
    // LogicalCore is read from EBX bits 16 to 23 only when EDX bit 28 is set; otherwise it keeps
    // its earlier value.
    if (f.HyperThreadingTechnology) f.LogicalCore = static_cast<uint8_t>(Bits(r.EBX, 16, 8));
  }
  const uint32_t highestExtended = ExecuteCpuId(0x80000000u).EAX;
  // On this path, any non-zero highest extended leaf sets HasExtendedInfo, even one below
  // 0x80000001.
  if (highestExtended != 0) {
    f.HasExtendedInfo = true;
    if (highestExtended >= 0x80000001u) {
      const auto r = ExecuteCpuId(0x80000001u);
      // LeafOneFields rewrites every identification field from the extended leaf, so the processor
      // type held before the call is put back afterwards.
      const uint8_t type = f.ProcessorType;
      LeafOneFields(f, r.EAX);
      f.ProcessorType = type;
      as.ExFeatures = r.EDX;
      as.ExFeatures2 = r.ECX;
      as.ExBrandID = static_cast<uint16_t>(Bits(r.EBX, 0, 16));
    }
    ReadBrandString(f, highestExtended);
    if (highestExtended >= 0x80000005u) {
      f.HasCacheInfo = true;
      const auto r = ExecuteCpuId(0x80000005u);
      as.L1MByteTLB = r.EAX, as.L1KByteTLB = r.EBX, as.L1DataCache = r.ECX, as.L1InstructionCache = r.EDX;
    }
    if (highestExtended >= 0x80000006u) {
      const auto r = ExecuteCpuId(0x80000006u);
      as.L2MByteTLB = r.EAX, as.L2KByteTLB = r.EBX, as.L2Cache = r.ECX, as.L3Cache = r.EDX;
    }
    if (f.HasCacheInfo) {
      // L1 and L2 are decoded first; only L3 is then taken from one of the two sources below.
      AmdStyleCaches(f, as.L1DataCache, as.L1InstructionCache, as.L2Cache);
      // With the topology extensions the per-cache leaf 0x8000001D gives the L3 that a core
      // shares; EDX of 0x80000006 (in 512 KB units) may count the whole package, every L3 of
      // it added up. A leaf that lists no cache at all (some hypervisors set the flag but pass
      // no leaf) counts as missing.
      const bool perCacheLeaf = Bit(as.ExFeatures2, 22) && highestExtended >= 0x8000001Du &&
                                Bits(ExecuteCpuId(0x8000001Du, 0).EAX, 0, 5) != 0;
      if (perCacheLeaf) {
        // lowestLevel 3 keeps the L1 and L2 figures that AmdStyleCaches just set.
        DeterministicCaches(f, 0x8000001Du, 3);
      } else {
        // EDX bits 18 to 31 count 512 KB units: a value of 0x00100000 gives 4 * 512 = 2048.
        f.L3Cache = (as.L3Cache >> 18) * 512;
        f.L3LineSize = static_cast<uint8_t>(Bits(as.L3Cache, 0, 8));
        f.L3Associativity = static_cast<uint8_t>(Bits(as.L3Cache, 12, 4));
      }
    }
    if (highestExtended >= 0x80000007u) as.AdvancedPowerManagement = ExecuteCpuId(0x80000007u).EDX;
    if (highestExtended >= 0x80000008u) {
      const auto r = ExecuteCpuId(0x80000008u);
      as.PhysicalAddressSize = static_cast<uint8_t>(Bits(r.EAX, 0, 8));
      as.VirtualAddressSize = static_cast<uint8_t>(Bits(r.EAX, 8, 8));
      // ECX bits 0 to 7 hold the core count minus one.
      f.PhysicalCore = static_cast<uint8_t>(Bits(r.ECX, 0, 8) + 1);
    }
  } else {
    // Leaf 1 is read here; because CPUType is not CPU_TYPE_INTEL, ProcessStandardCpuId fills only
    // identification and FeatureFlags.
    ProcessStandardCpuId(f, highestStandard);
    std::string name;
    const int model = f.Model;
    switch (f.Family) {
      case 4: name = "Am486(R) or Am5x86"; break;
      case 5:
        switch (model) {
          case 0:
          case 1:
          case 2:
          case 3: name = Fmt("AMD-K5 (Model %d)", model); break;
          case 6: name = "AMD-K6\xAE (Model 6)"; break;
          case 7: name = "AMD-K6\xAE (Model 7)"; break;
          case 8: name = "AMD-K6\xAE-2 (Model 8)"; break;
          case 9: name = "AMD-K6\xAE-III (Model 9)"; break;
          default: name = Fmt("Unknown AMD (Model %d)", model); break;
        }
        break;
      case 6:
        switch (model) {
          case 1: name = "AMD Athlon\x99 (Model 1)"; break;
          case 2: name = "AMD Athlon\x99 (Model 2)"; break;
          case 4: name = "AMD Athlon\x99 (Model 4)"; break;
          case 3: name = "AMD Duron\x99 (Model 3)"; break;
          case 7: name = "AMD Duron\x99 (Model 7)"; break;
          case 6: name = "AMD Athlon\x99 XP (Model 6)"; break;
          case 8: name = "AMD Athlon\x99 XP (Model 8)"; break;
          case 10: name = "AMD Athlon\x99 XP (Model 10)"; break;
          default: name = Fmt("Unknown AMD (Model %d)", model); break;
        }
        break;
      // Family 8 leaves the name empty, so SetField clears Name.
      case 8: break;
      default: name = "Unknown AMD Chip"; break;
    }
    SetField(f.Name, name);
  }
  f.MMX = Bit(f.FeatureFlags, 23);
  // ExMMX, _3DNow, Ex3DNow, Is64Bits and DEPCapable come from 0x80000001 EDX, and only when
  // extended leaves exist.
  if (f.HasExtendedInfo) {
    f.ExMMX = Bit(as.ExFeatures, 22);
    f._3DNow = Bit(as.ExFeatures, 31);
    f.Ex3DNow = Bit(as.ExFeatures, 30);
    f.Is64Bits = Bit(as.ExFeatures, 29);
    f.DEPCapable = Bit(as.ExFeatures, 20);
  }
  // The third SSE step uses Features2 bit 0, which counts only when HasExtendedInfo is set.
  f.SSE = SseLevel(f.FeatureFlags, f.HasExtendedInfo && Bit(as.Features2, 0));
}

void ProcessCyrixCpuId(TCpuFacts& f, uint32_t highestStandard) {
  f.CPUType = CPU_TYPE_CYRIX;
  SetField(f.Manufacturer, "Cyrix");
  const uint32_t highestExtended = ExecuteCpuId(0x80000000u).EAX;
  if (highestExtended != 0) {
    f.HasExtendedInfo = true;
    if (highestExtended >= 0x80000001u) {
      const auto r = ExecuteCpuId(0x80000001u);
      // The processor type takes four bits here, and the extended family and model fields are not
      // set.
      f.ProcessorType = static_cast<uint8_t>(Bits(r.EAX, 12, 4));
      f.Family = static_cast<uint8_t>(Bits(r.EAX, 8, 4));
      f.Model = static_cast<uint8_t>(Bits(r.EAX, 4, 4));
      f.Stepping = static_cast<uint8_t>(Bits(r.EAX, 0, 4));
      f.FeatureFlags = r.EDX;
    }
    ReadBrandString(f, highestExtended);
    if (highestExtended >= 0x80000005u) {
      f.HasCacheInfo = true;
      const auto r = ExecuteCpuId(0x80000005u);
      // The cache registers are kept raw; the common L1 and L2 size fields are not filled on this
      // path.
      f.CyrixSpecific.L1CacheInfo = r.ECX;
      f.CyrixSpecific.TLBInfo = r.EBX;
    }
  } else {
    ProcessStandardCpuId(f, highestStandard);
    std::string name;
    switch (f.Family) {
      case 4: name = "Cyrix MediaGX"; break;
      case 5:
        // Any other family 5 model leaves the name empty.
        if (f.Model == 2) name = "Cyrix 6x86";
        else if (f.Model == 4) name = "Cyrix GXm";
        break;
      case 6: name = "6x86MX"; break;
      // An unlisted family gives its number before "x86", such as "7x86".
      default: name = Fmt("%dx86", f.Family); break;
    }
    SetField(f.Name, name);
  }
}

void ProcessViaCpuId(TCpuFacts& f, uint32_t highestStandard) {
  f.CPUType = CPU_TYPE_VIA;
  SetField(f.Manufacturer, "Via");
  auto& vs = f.ViaSpecific;
  const uint32_t highestExtended = ExecuteCpuId(0x80000000u).EAX;
  if (highestExtended != 0) {
    // Unlike the other vendor paths with extended leaves, HasExtendedInfo here needs leaf
    // 0x80000001.
    if (highestExtended >= 0x80000001u) {
      f.HasExtendedInfo = true;
      const auto r = ExecuteCpuId(0x80000001u);
      f.ProcessorType = static_cast<uint8_t>(Bits(r.EAX, 12, 2));
      f.Family = static_cast<uint8_t>(Bits(r.EAX, 8, 4));
      f.Model = static_cast<uint8_t>(Bits(r.EAX, 4, 4));
      f.Stepping = static_cast<uint8_t>(Bits(r.EAX, 0, 4));
      vs.ExFeatures = r.EDX;
    }
    ReadBrandString(f, highestExtended);
    if (highestExtended >= 0x80000005u) {
      f.HasCacheInfo = true;
      const auto r = ExecuteCpuId(0x80000005u);
      vs.DataTLB = r.EBX, vs.L1DataCache = r.ECX, vs.L1InstructionCache = r.EDX;
    }
    if (highestExtended >= 0x80000006u) vs.L2DataCache = ExecuteCpuId(0x80000006u).ECX;
    if (f.HasCacheInfo) AmdStyleCaches(f, vs.L1DataCache, vs.L1InstructionCache, vs.L2DataCache);
    // A separate leaf range starting at 0xC0000000 replaces ExFeatures with EDX of 0xC0000001 when
    // that leaf exists.
    if (ExecuteCpuId(0xC0000000u).EAX >= 0xC0000001u) vs.ExFeatures = ExecuteCpuId(0xC0000001u).EDX;
  } else {
    ProcessStandardCpuId(f, highestStandard);
  }
  // "C3" replaces any brand string already read whenever HasExtendedInfo is false, including when
  // extended leaves exist but stop below 0x80000001.
  if (!f.HasExtendedInfo) SetField(f.Name, "C3");
  f.MMX = Bit(f.FeatureFlags, 23);
  // Only SSE level 0 or 1 is reported here, and _3DNow comes from bit 31 of the leaf 1 flags.
  f.SSE = Bit(f.FeatureFlags, 25) ? 1 : 0;
  f._3DNow = Bit(f.FeatureFlags, 31);
}

void ProcessTransmetaCpuId(TCpuFacts& f, uint32_t highestStandard) {
  f.CPUType = CPU_TYPE_TRANSMETA;
  SetField(f.Manufacturer, "Transmeta");
  auto& ts = f.TransmetaSpecific;
  if (highestStandard >= 1) {
    const auto r = ExecuteCpuId(1);
    LeafOneFields(f, r.EAX);
    f.FeatureFlags = r.EDX;
  }
  const auto ext = ExecuteCpuId(0x80000000u);
  // The vendor text of leaf 0x80000000 (EBX, EDX, ECX) serves as the name until a brand string
  // overwrites its first bytes.
  PutReg(f.Name, ext.EBX);
  PutReg(f.Name + 4, ext.EDX);
  PutReg(f.Name + 8, ext.ECX);
  const uint32_t highestExtended = ext.EAX;
  if (highestExtended != 0) {
    f.HasExtendedInfo = true;
    if (highestExtended >= 0x80000001u) ts.ExFeatures = ExecuteCpuId(0x80000001u).EDX;
    ReadBrandString(f, highestExtended);
    if (highestExtended >= 0x80000005u) {
      f.HasCacheInfo = true;
      const auto r = ExecuteCpuId(0x80000005u);
      ts.DataTLB = r.EBX, ts.L1DataCache = r.ECX, ts.L1CodeCache = r.EDX;
    }
    if (highestExtended >= 0x80000006u) ts.L2Cache = ExecuteCpuId(0x80000006u).ECX;
    if (f.HasCacheInfo) AmdStyleCaches(f, ts.L1DataCache, ts.L1CodeCache, ts.L2Cache);
  } else {
    SetField(f.Name, "Crusoe");
  }
  // A separate leaf range whose first leaf, 0x80860000, gives the highest leaf in that range.
  const uint32_t highestTransmeta = ExecuteCpuId(0x80860000u).EAX;
  if (highestTransmeta >= 0x80860001u) {
    const auto r = ExecuteCpuId(0x80860001u);
    ts.RevisionABCD = r.EBX, ts.RevisionXXXX = r.ECX, ts.TransmetaFeatures = r.EDX;
  }
  if (highestTransmeta >= 0x80860002u) {
    const auto r = ExecuteCpuId(0x80860002u);
    ts.CodeMorphingABCD = r.EBX, ts.CodeMorphingXXXX = r.ECX;
  }
  // Up to four leaves fill 16 bytes each of TransmetaInformations, 64 bytes in all.
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t leaf = 0x80860003u + i;
    if (highestTransmeta < leaf) continue;
    const auto r = ExecuteCpuId(leaf);
    PutRegs(ts.TransmetaInformations + 16 * i, r.EAX, r.EBX, r.ECX, r.EDX);
  }
  // Frequency, voltage and performance are read only when bit 1 of TransmetaFeatures is set.
  if (highestTransmeta >= 0x80860007u && Bit(ts.TransmetaFeatures, 1)) {
    const auto r = ExecuteCpuId(0x80860007u);
    ts.CurrentFrequency = r.EAX, ts.CurrentVoltage = r.EBX, ts.CurrentPerformance = r.ECX;
  }
  f.MMX = Bit(f.FeatureFlags, 23);
}

void QueryCpuId(TCpuFacts& f) {
  // Everything is reset first, so fields a vendor path skips stay zero; the core counts start at
  // 1.
  f = TCpuFacts{};
  f.LogicalCore = 1;
  f.PhysicalCore = 1;
  if (!CpuIdAvailable()) {
    // Without CPUID the processor is reported as family 4, with CPUType left at CPU_TYPE_NONE.
    f.Family = 4;
  } else {
    f.HasInstruction = true;
    const auto r = ExecuteCpuId(0);
    const uint32_t highest = r.EAX;
    // The vendor text is EBX, EDX and ECX, in that order.
    PutReg(f.VendorIDString, r.EBX);
    PutReg(f.VendorIDString + 4, r.EDX);
    PutReg(f.VendorIDString + 8, r.ECX);
    const std::string vendor(f.VendorIDString, 12);
    // An unrecognised vendor goes through ProcessStandardCpuId with CPUType still CPU_TYPE_NONE,
    // and is then named "Unknown" below.
    if (vendor == "GenuineIntel") ProcessIntelCpuId(f, highest);
    else if (vendor == "AuthenticAMD") ProcessAmdCpuId(f, highest);
    else if (vendor == "CyrixInstead") ProcessCyrixCpuId(f, highest);
    else if (vendor == "CentaurHauls") ProcessViaCpuId(f, highest);
    else if (vendor == "GenuineTMx86") ProcessTransmetaCpuId(f, highest);
    else ProcessStandardCpuId(f, highest);
  }
  if (f.CPUType == CPU_TYPE_NONE) {
    SetField(f.Manufacturer, "Unknown");
    SetField(f.Name, "Unknown");
  }
}

// ---- Clock ----

uint32_t RoundCpuFrequency(uint32_t mhz) {
  // Rounds to the nearest of these steps within each hundred; ties round upward.
  static const uint32_t steps[] = {0, 20, 33, 50, 60, 66, 80, 90, 100};
  const uint32_t r = mhz % 100;
  uint32_t lo = 0, hi = 100;
  for (std::size_t i = 1; i < sizeof steps / sizeof steps[0]; ++i)
    if (steps[i] > r) {
      hi = steps[i];
      lo = steps[i - 1];
      break;
    }
  // Examples: 1995 has r = 95, between 90 and 100, and 5 >= 5, so it gives 2000. 2405 has r = 5,
  // between 0 and 20, and 5 < 15, so it gives 2400. 2411 gives 2420.
  if (r - lo >= hi - r) return mhz + (hi - r);
  return mhz - (r - lo);
}

bool MeasureCpuSpeed(TCpuFrequency& freq) {
  auto& clock = platform::ActiveClock();
  int64_t counterFrequency = 0;
  // When the platform has no performance counter the call gives false and leaves freq untouched.
  if (!clock.QueryPerformanceFrequency(counterFrequency)) return false;

  int tries = 0;
  int64_t f = 0, f2 = 0, f3 = 0;
  int64_t totalCycles = 0;
  double totalTicks = 0.0;
  for (;;) {
    ++tries;
    // f, f2 and f3 hold the last three per-try estimates for the convergence test.
    f3 = f2;
    f2 = f;
    int64_t t0 = 0, t1 = 0, stamp0 = 0, stamp1 = 0;
    clock.QueryPerformanceCounter(t0);
    t1 = t0;
    bool stalled = false;
    {
      // The saved priority goes back after the try on every path.
      struct PriorityGuard {
        platform::ClockSource& c;
        int saved;
        // Priority is raised to time-critical only when the current one could be read, and the
        // destructor restores it only then, including when a clock call throws.
        explicit PriorityGuard(platform::ClockSource& cs) : c(cs), saved(cs.GetThreadPriority()) {
          if (saved != platform::kThreadPriorityError) c.SetThreadPriority(platform::kThreadPriorityTimeCritical);
        }
        ~PriorityGuard() {
          if (saved != platform::kThreadPriorityError) c.SetThreadPriority(saved);
        }
      } guard(clock);
      int64_t reads = 0;
      // The first wait lets the counter move 50 ticks, so timing starts on a fresh tick, with
      // stamp0 as the time stamp at that moment. kCounterWaitCap reads without reaching 50 ticks
      // count as stalled.
      do {
        clock.QueryPerformanceCounter(t1);
        stamp0 = clock.ReadTimeStamp();
        stalled = ++reads >= kCounterWaitCap;
      } while (t1 - t0 < 50 && !stalled);
      if (!stalled) {
        t0 = t1;
        reads = 0;
        // The measured span is then at least 1000 counter ticks, with stamp1 read at its end.
        do {
          clock.QueryPerformanceCounter(t1);
          stamp1 = clock.ReadTimeStamp();
          stalled = ++reads >= kCounterWaitCap;
        } while (t1 - t0 < 1000 && !stalled);
      }
    }
    if (stalled) {
      // A counter that does not move gives no measurement.
      freq = TCpuFrequency{};
      return false;
    }
    const int64_t cycles = stamp1 - stamp0;
    // elapsed * 100000 / (frequency / 10) is the span in microseconds: 1000 counts at 10,000,000
    // per second give 100. A zero frequency gives a huge value instead of dividing by zero.
    const double ticks = counterFrequency == 0
                             ? 9223372036854775808.0
                             : static_cast<double>(t1 - t0) * 100000.0 / (static_cast<double>(counterFrequency) / 10.0);
    totalTicks += ticks;
    totalCycles += cycles;
    // Cycles per microsecond gives the frequency in MHz: 250,000 cycles over 100 microseconds give
    // 2500.
    f = ticks == 0.0 ? INT64_MAX : numfmt::RoundToInt64(static_cast<double>(cycles) / ticks);
    // The sum is taken in 128 bits because f may be INT64_MAX.
    const __int128 total = static_cast<__int128>(f) + f2 + f3;
    auto near = [&](int64_t x) {
      __int128 d = 3 * static_cast<__int128>(x) - total;
      if (d < 0) d = -d;
      // |3x - total| <= 3 means that x lies within 1 of the mean of the three estimates.
      return d <= 3;
    };
    // Stops when the last three estimates agree that closely, or after 20 tries; every try adds to
    // the totals.
    if (tries >= 20 || (tries >= 3 && near(f) && near(f2) && near(f3))) break;
  }
  if (totalTicks == 0.0) {
    freq.RawFreq = 0xFFFFFFFFu;
    freq.NormFreq = 0;
  } else {
    // The result averages all tries, total cycles over total microseconds, and RoundCpuFrequency
    // then rounds it.
    freq.RawFreq = static_cast<uint32_t>(numfmt::RoundToInt64(static_cast<double>(totalCycles) / totalTicks));
    freq.NormFreq = RoundCpuFrequency(freq.RawFreq);
  }
  freq.MeasuredMicroseconds = static_cast<uint32_t>(numfmt::RoundToInt64(totalTicks));
  freq.MeasuredCycles = static_cast<uint32_t>(totalCycles);
  return true;
}

void ReadCpuInfo(TCpuFacts& facts) {
  QueryCpuId(facts);
  facts.IsFDIVOK = FdivIsCorrect();
  // Measures only when CPUID exists and bit 4 (value 16) of the leaf 1 EDX flags is set. The
  // outcome is not checked, so FrequencyInfo stays as MeasureCpuSpeed left it.
  if (facts.HasInstruction && (facts.FeatureFlags & 16u) != 0) MeasureCpuSpeed(facts.FrequencyInfo);
}

// ---- User and computer ----

std::string ReadLocalUserName() {
  std::string name;
  if (!platform::GetUserNameA(name)) return "";
  if (name.size() > 256) return "";  // the 257-character buffer is too small: the call fails
  LibStrings::CutAtNul(name);
  return name;
}

std::string ReadComputerName() {
  std::string name;
  if (!platform::GetComputerNameA(name)) return "";
  // A name longer than 15 characters gives an empty result.
  if (name.size() > 15) return "";
  LibStrings::CutAtNul(name);
  return name;
}

// ---- Windows version ----

TWindowsVersion WindowsVersionOf(const platform::OsVersionInfo& v, uint32_t kernelVersionHi, bool secondRelease,
                                 uint16_t architecture, uint8_t productType) {
  const uint32_t major = v.dwMajorVersion, minor = v.dwMinorVersion;
  // Every byte up to ' ' is trimmed from both ends of the service-pack text before the letter
  // tests.
  std::string sp = v.szCSDVersion;
  while (!sp.empty() && static_cast<unsigned char>(sp.back()) <= ' ') sp.pop_back();
  while (!sp.empty() && static_cast<unsigned char>(sp.front()) <= ' ') sp.erase(sp.begin());
  using W = TWindowsVersion;
  if (v.dwPlatformId == platform::kVerPlatformWin32Windows) {
    // On this platform, minor 10 with sp "A" gives wvWin98SE. A matching kernelVersionHi gives
    // wvWinME before the sp test is made.
    if (minor < 10) return (sp == "B" || sp == "C") ? W::wvWin95OSR2 : W::wvWin95;
    if (minor < 90) {
      if (kernelVersionHi == 0x4005A) return W::wvWinME;
      return (sp == "A" || sp == "B") ? W::wvWin98SE : W::wvWin98;
    }
    if (minor == 90) return W::wvWinME;
    return W::wvUnknown;
  }
  if (v.dwPlatformId == platform::kVerPlatformWin32NT) {
    if (major == 3) {
      if (minor == 1) return W::wvWinNT31;
      if (minor == 5) return W::wvWinNT35;
      if (minor == 51) return W::wvWinNT351;
      return W::wvUnknown;
    }
    if (major == 4) return W::wvWinNT4;
    if (major == 5) {
      if (minor == 0) return W::wvWin2000;
      if (minor == 1) return W::wvWinXP;
      // Version 5.2 is decided in this order: secondRelease first, then architecture 0, then
      // productType 1.
      if (minor == 2) {
        if (secondRelease) return W::wvWin2003R2;
        if (architecture == 0) return W::wvWin2003;
        if (productType == 1) return W::wvWinXP64;
        return W::wvWin2003;
      }
      return W::wvUnknown;
    }
    if (major == 6 && minor == 0) return productType == 1 ? W::wvWinVista : W::wvWinLonghorn;
    return W::wvUnknown;
  }
  return W::wvUnknown;
}

TWindowsVersion GetWindowsVersion() {
  const auto v = platform::GetVersionEx();
  platform::SystemInfo si;
  ReadNativeSystemInfo(si);
  // secondRelease false and productType 0 are passed, so 5.2 never yields wvWin2003R2 or
  // wvWinXP64, and 6.0 yields wvWinLonghorn. KernelVersionHi must already be set, which
  // InitSystemFacts does before it calls this.
  return WindowsVersionOf(v, KernelVersionHi, false, si.wProcessorArchitecture, 0);
}

bool ReadNativeSystemInfo(platform::SystemInfo& si) {
  // The facts are the native ones: there is no emulation layer in between.
  platform::GetSystemInfo(si);
  // Always returns true.
  return true;
}

// ---- Start-up facts ----

int ProcessorCount = 0;
// Set by InitSystemFacts, and zero until InitializeUnit runs.
int AllocationGranularity = 0;
int PageSize = 0;
bool IsWinNT = false;
uint32_t KernelVersionHi = 0;
// Defined at namespace scope, so they are false until InitSystemFacts sets them.
bool IsWin95, IsWin95OSR2, IsWin98, IsWin98SE, IsWinME, IsWinNT3, IsWinNT31, IsWinNT35, IsWinNT351, IsWinNT4, IsWin2K,
    IsWinXP, IsWin2003, IsWinXP64, IsWin2003R2, IsWinVista, IsWinLonghorn;

void InitSystemFacts() {
  platform::SystemInfo si;
  platform::GetSystemInfo(si);
  ProcessorCount = static_cast<int>(si.dwNumberOfProcessors);
  AllocationGranularity = static_cast<int>(si.dwAllocationGranularity);
  PageSize = static_cast<int>(si.dwPageSize);
  const auto v = platform::GetVersionEx();
  IsWinNT = v.dwPlatformId == platform::kVerPlatformWin32NT;
  KernelVersionHi = 0;
  LibFileUtils::TVSFixedFileInfo fi;
  // The kernel32.dll product version is read only off NT. When the read fails, KernelVersionHi
  // stays 0, which never matches the wvWinME test in WindowsVersionOf.
  if (!IsWinNT && LibFileUtils::ReadFixedFileInfo("kernel32.dll", fi)) KernelVersionHi = fi.dwProductVersionMS;
  IsWin95 = IsWin95OSR2 = IsWin98 = IsWin98SE = IsWinME = IsWinNT3 = IsWinNT31 = IsWinNT35 = IsWinNT351 = IsWinNT4 =
      IsWin2K = IsWinXP = IsWin2003 = IsWinXP64 = IsWin2003R2 = IsWinVista = IsWinLonghorn = false;
  using W = TWindowsVersion;
  // The version is masked to its low seven bits before the switch.
  switch (static_cast<W>(static_cast<int>(GetWindowsVersion()) & 0x7F)) {
    case W::wvWin95: IsWin95 = true; break;
    case W::wvWin95OSR2: IsWin95OSR2 = true; break;
    case W::wvWin98: IsWin98 = true; break;
    case W::wvWin98SE: IsWin98SE = true; break;
    case W::wvWinME: IsWinME = true; break;
    case W::wvWinNT31: IsWinNT3 = IsWinNT31 = true; break;
    case W::wvWinNT35: IsWinNT3 = IsWinNT35 = true; break;
    // NT 3.51 sets IsWinNT35 as well as IsWinNT351, and every NT 3 case sets IsWinNT3.
    case W::wvWinNT351: IsWinNT3 = IsWinNT35 = IsWinNT351 = true; break;
    case W::wvWinNT4: IsWinNT4 = true; break;
    case W::wvWin2000: IsWin2K = true; break;
    case W::wvWinXP: IsWinXP = true; break;
    case W::wvWin2003: IsWin2003 = true; break;
    case W::wvWinXP64: IsWinXP64 = true; break;
    case W::wvWin2003R2: IsWin2003R2 = true; break;
    case W::wvWinVista: IsWinVista = true; break;
    case W::wvWinLonghorn: IsWinLonghorn = true; break;
    default: break;
  }
}

// ---- Power ----

namespace {
// Old Windows NT had no power status call.
bool PowerCallAbsent() { return IsWinNT && platform::GetVersionEx().dwMajorVersion < 5; }

platform::SystemPowerStatus PowerStatus() {
  platform::SystemPowerStatus st;
  // A failed call raises EOSError through RaiseLastOSError.
  if (!platform::GetSystemPowerStatus(st)) RaiseLastOSError();
  return st;
}
}  // namespace

[[noreturn]] void RaiseLastOSError() {
  const int code = platform::GetLastError();
  if (code != 0)
    throw EOSError(code, "System Error.  Code: " + std::to_string(code) + ".\n" + platform::SysErrorMessage(code));
  throw EOSError(0, "A call to an OS function failed");
}

TAPMLineStatus ReadLineStatus() {
  // Reads IsWinNT, so InitSystemFacts must have run first. On NT before major version 5 the answer
  // is alsUnknown, without calling the platform.
  if (PowerCallAbsent()) return TAPMLineStatus::alsUnknown;
  switch (PowerStatus().ACLineStatus) {
    case 0: return TAPMLineStatus::alsOffline;
    case 1: return TAPMLineStatus::alsOnline;
    default: return TAPMLineStatus::alsUnknown;
  }
}

TAPMBatteryFlag ReadBatteryFlag() {
  if (PowerCallAbsent()) return TAPMBatteryFlag::abfUnknown;
  // Only exact single values are mapped; a combined value such as 9 (8 | 1) gives abfUnknown.
  switch (PowerStatus().BatteryFlag) {
    case 1: return TAPMBatteryFlag::abfHigh;
    case 2: return TAPMBatteryFlag::abfLow;
    case 4: return TAPMBatteryFlag::abfCritical;
    case 8: return TAPMBatteryFlag::abfCharging;
    case 128: return TAPMBatteryFlag::abfNoBattery;
    default: return TAPMBatteryFlag::abfUnknown;
  }
}

uint32_t ReadBatteryLifePercent() {
  // 0 comes back both when the call is absent and when the platform reports 0.
  if (PowerCallAbsent()) return 0;
  return PowerStatus().BatteryLifePercent;
}

uint32_t ReadBatteryLifeTime() {
  if (PowerCallAbsent()) return 0;
  return PowerStatus().BatteryLifeTime;
}

uint32_t ReadBatteryFullLifeTime() {
  if (PowerCallAbsent()) return 0;
  return PowerStatus().BatteryFullLifeTime;
}

void InitializeUnit() {
  // InitSystemFacts runs first, so IsWinNT and KernelVersionHi are ready for the readers that
  // depend on them.
  InitSystemFacts();
  LibUnitVersioning::RegisterUnitVersionRecord(LibUnitVersioning::MainModule(), kUnitVersion);
}

void FinalizeUnit() { LibUnitVersioning::UnregisterModuleRecords(LibUnitVersioning::MainModule()); }

}  // namespace LibSysInfo
