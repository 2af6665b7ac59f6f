// Processor identification and clock measurement, the machine's start-up
// facts, user and computer names, the Windows version class and the power
// routines of the machine-information layer.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/sysfacts.h"

namespace LibSysInfo {

// ---- Processor facts ----

struct TCpuFrequency {
  uint32_t RawFreq = 0;               // measured clock, MHz
  uint32_t NormFreq = 0;              // RawFreq rounded to a customary value
  uint32_t MeasuredCycles = 0;        // time-stamp cycles over all tries (low 32 bits)
  uint32_t MeasuredMicroseconds = 0;  // measured time over all tries
};

struct TIntelSpecific {
  uint32_t L2Cache = 0;  // ECX of 0x80000006
  uint8_t CacheDescriptors[16] = {};
  uint8_t BrandID = 0;
  uint8_t FlushLineSize = 0;
  uint8_t APICID = 0;
  uint32_t ExFeatures = 0;     // ECX of leaf 1
  uint32_t Ex64Features = 0;   // EDX of 0x80000001
  uint32_t Ex64Features2 = 0;  // ECX of 0x80000001
  uint8_t PhysicalAddressBits = 0;
  uint8_t VirtualAddressBits = 0;
};

struct TAmdSpecific {
  uint32_t ExFeatures = 0;   // EDX of 0x80000001
  uint32_t ExFeatures2 = 0;  // ECX of 0x80000001
  uint32_t Features2 = 0;    // ECX of leaf 1
  uint8_t BrandID = 0;
  uint8_t FlushLineSize = 0;
  uint8_t APICID = 0;
  uint16_t ExBrandID = 0;                                                            // low half of EBX of 0x80000001
  uint32_t L1MByteTLB = 0, L1KByteTLB = 0, L1DataCache = 0, L1InstructionCache = 0;  // 0x80000005
  uint32_t L2MByteTLB = 0, L2KByteTLB = 0, L2Cache = 0;                              // 0x80000006
  uint32_t L3Cache = 0;                                                              // EDX of 0x80000006
  uint32_t AdvancedPowerManagement = 0;                                              // EDX of 0x80000007
  uint8_t PhysicalAddressSize = 0;
  uint8_t VirtualAddressSize = 0;
};

struct TViaSpecific {
  uint32_t ExFeatures = 0;
  uint32_t DataTLB = 0, L1DataCache = 0, L1InstructionCache = 0;
  uint32_t L2DataCache = 0;
};

struct TCyrixSpecific {
  uint32_t L1CacheInfo = 0;  // ECX of 0x80000005
  uint32_t TLBInfo = 0;      // EBX of 0x80000005
};

struct TTransmetaSpecific {
  uint32_t ExFeatures = 0;
  uint32_t DataTLB = 0, CodeTLB = 0, L1DataCache = 0, L1CodeCache = 0, L2Cache = 0;
  uint32_t RevisionABCD = 0, RevisionXXXX = 0, CodeMorphingABCD = 0, CodeMorphingXXXX = 0;
  uint32_t TransmetaFeatures = 0;
  char TransmetaInformations[64] = {};
  uint32_t CurrentVoltage = 0, CurrentFrequency = 0, CurrentPerformance = 0;
};

// Vendor codes of TCpuFacts::CPUType.
enum : uint8_t {
  CPU_TYPE_NONE = 0,
  CPU_TYPE_INTEL = 1,
  CPU_TYPE_CYRIX = 2,
  CPU_TYPE_AMD = 3,
  CPU_TYPE_TRANSMETA = 4,
  CPU_TYPE_VIA = 5
};

struct TCpuFacts {
  bool HasInstruction = false;
  bool MMX = false;
  bool ExMMX = false;
  bool _3DNow = false;
  bool Ex3DNow = false;
  uint8_t SSE = 0;  // 0 none, 1 SSE, 2 SSE2, 3 SSE3
  bool IsFDIVOK = false;
  bool Is64Bits = false;
  bool DEPCapable = false;
  bool HasCacheInfo = false;
  bool HasExtendedInfo = false;
  uint8_t ProcessorType = 0;
  uint8_t Family = 0;
  uint8_t ExtendedFamily = 0;
  uint8_t Model = 0;
  uint8_t ExtendedModel = 0;
  uint8_t Stepping = 0;
  uint32_t FeatureFlags = 0;
  TCpuFrequency FrequencyInfo;
  char VendorIDString[12] = {};
  char Manufacturer[10] = {};
  char Name[48] = {};
  uint32_t L1DataCache = 0;
  uint8_t L1DataLineSize = 0, L1DataAssociativity = 0;
  uint32_t L1CodeCache = 0;
  uint8_t L1CodeLineSize = 0, L1CodeAssociativity = 0;
  uint32_t L2Cache = 0;
  uint8_t L2LineSize = 0, L2Associativity = 0;
  uint32_t L3Cache = 0;
  uint8_t L3LineSize = 0, L3Associativity = 0, L3LinesPerSector = 0;
  uint8_t LogicalCore = 1;
  uint8_t PhysicalCore = 1;
  bool HyperThreadingTechnology = false;
  uint8_t CPUType = CPU_TYPE_NONE;
  // Only the part of the vendor in CPUType is filled.
  TIntelSpecific IntelSpecific;
  TAmdSpecific AMDSpecific;
  TViaSpecific ViaSpecific;
  TCyrixSpecific CyrixSpecific;
  TTransmetaSpecific TransmetaSpecific;
};

enum TCacheDescriptorKind : uint8_t {
  ckInstructionTLB,
  ckDataTLB,
  ckL1Instruction,
  ckL1Data,
  ckL2,
  ckL3,
  ckTrace,
  ckNoCache
};
struct TCacheInfo {
  uint8_t Descriptor;
  TCacheDescriptorKind Kind;
  uint32_t Size;
  uint8_t Associativity;
  uint8_t LineSize;
  uint8_t LinesPerSector;
  uint32_t TlbEntries;
  const char* Description;
};
inline constexpr int kCacheDescriptorCount = 59;
extern const TCacheInfo CacheDescriptorTable[kCacheDescriptorCount];

struct CpuIdResult {
  uint32_t EAX = 0, EBX = 0, ECX = 0, EDX = 0;
};

// Identifies and measures; every call starts afresh.
void ReadCpuInfo(TCpuFacts& facts);
// Identification alone.
void QueryCpuId(TCpuFacts& facts);
// The clock measurement against the performance counter; false when the
// counter frequency cannot be read, or when the counter stalls (the waits
// give up after a bounded number of reads and leave both frequencies 0).
bool MeasureCpuSpeed(TCpuFrequency& freq);
// Reads of the performance counter one wait may make before it gives up.
inline constexpr int64_t kCounterWaitCap = 10'000'000;
uint32_t RoundCpuFrequency(uint32_t mhz);

bool CpuIdAvailable();
CpuIdResult ExecuteCpuId(uint32_t leaf, uint32_t subLeaf = 0);
int64_t ReadTimeStamp();
bool FdivIsCorrect();

void ProcessStandardCpuId(TCpuFacts& facts, uint32_t highestStandard);
void ProcessIntelCpuId(TCpuFacts& facts, uint32_t highestStandard);
void ProcessAmdCpuId(TCpuFacts& facts, uint32_t highestStandard);
void ProcessCyrixCpuId(TCpuFacts& facts, uint32_t highestStandard);
void ProcessViaCpuId(TCpuFacts& facts, uint32_t highestStandard);
void ProcessTransmetaCpuId(TCpuFacts& facts, uint32_t highestStandard);

// A fixed-size character field up to its first NUL.
std::string FieldText(const char* field, std::size_t size);

// ---- User and computer ----
std::string ReadLocalUserName();
std::string ReadComputerName();

// ---- Windows version class ----
enum class TWindowsVersion {
  wvUnknown,
  wvWin95,
  wvWin95OSR2,
  wvWin98,
  wvWin98SE,
  wvWinME,
  wvWinNT31,
  wvWinNT35,
  wvWinNT351,
  wvWinNT4,
  wvWin2000,
  wvWinXP,
  wvWin2003,
  wvWinXP64,
  wvWin2003R2,
  wvWinVista,
  wvWinLonghorn
};
TWindowsVersion GetWindowsVersion();
// The class of the given version facts (exposed for tests). productType is
// the extended query's product type (1 workstation), 0 when the query failed.
TWindowsVersion WindowsVersionOf(const platform::OsVersionInfo& v, uint32_t kernelVersionHi, bool secondRelease,
                                 uint16_t architecture, uint8_t productType);
bool ReadNativeSystemInfo(platform::SystemInfo& si);

// ---- Start-up system facts ----
extern int ProcessorCount;
extern int AllocationGranularity;
extern int PageSize;
extern bool IsWinNT;
extern uint32_t KernelVersionHi;
extern bool IsWin95, IsWin95OSR2, IsWin98, IsWin98SE, IsWinME, IsWinNT3, IsWinNT31, IsWinNT35, IsWinNT351, IsWinNT4,
    IsWin2K, IsWinXP, IsWin2003, IsWinXP64, IsWin2003R2, IsWinVista, IsWinLonghorn;
void InitSystemFacts();

// ---- Power ----
enum class TAPMLineStatus { alsOffline, alsOnline, alsUnknown };
enum class TAPMBatteryFlag { abfHigh, abfLow, abfCritical, abfCharging, abfNoBattery, abfUnknown };
// Each asks the platform afresh; a failing power query raises EOSError.
TAPMLineStatus ReadLineStatus();
TAPMBatteryFlag ReadBatteryFlag();
uint32_t ReadBatteryLifePercent();
uint32_t ReadBatteryLifeTime();
uint32_t ReadBatteryFullLifeTime();

// The last operating-system error as an exception.
struct EOSError : std::exception {
  EOSError(int code, std::string m) : ErrorCode(code), msg(std::move(m)) {}
  const char* what() const noexcept override { return msg.c_str(); }
  int ErrorCode;
  std::string msg;
};
[[noreturn]] void RaiseLastOSError();

// ---- Environment ----
// "%NAME%" parts replaced by the variables' values.
bool ExpandEnvironmentVar(std::string& value);
// False when the variable is not set; with expand, its value expanded.
bool GetEnvironmentVar(const std::string& name, std::string& value, bool expand = true);

// ---- Folders ----
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion" on Windows NT,
// "SOFTWARE\Microsoft\Windows\CurrentVersion" otherwise.
std::string RegCurrentVersionKey();
std::string GetCommonFilesFolder();
std::string GetProgramFilesFolder();
std::string GetCurrentFolder();
// The Windows and system folders: this platform has neither (empty).
std::string GetWindowsFolder();
std::string GetWindowsSystemFolder();

// ---- Identity ----
// The first IPv4 address of the host (the own host when empty), dotted; ""
// when it does not resolve.
std::string GetIPAddress(const std::string& hostName = "");
std::string GetRegisteredCompany();
std::string GetRegisteredOwner();
// The domain of a user account: accounts here belong to no Windows domain.
std::string GetDomainName(const std::string& userName);
std::string GetUserDomainName();

// ---- BIOS ----
std::string GetBIOSName();
// The two texts read from the system ROM; unreadable here, so empty.
std::string GetBIOSCopyright();
std::string GetBIOSExtendedInfo();
// The firmware's date, 0 when there is none or it does not parse.
double GetBIOSDate();
// "m/d/y", then "y/m/d" ("/" separating); two-digit years fall in the
// hundred years ending 49 years after currentYear. 0 when neither parses.
double BiosDateOf(const std::string& text, int currentYear);

// ---- Windows NT product ----
enum class TNtProductType {
  ptUnknown,
  ptWorkStation,
  ptServer,
  ptAdvancedServer,
  ptPersonal,
  ptProfessional,
  ptDatacenter,
  ptEnterprise,
  ptWebEdition
};
TNtProductType GetWindowsProductType();
// The decision: with the extended version query (productType 1 workstation,
// 2 domain controller, 3 server; suite mask bits 0x2 enterprise, 0x80
// datacenter, 0x200 personal, 0x400 web edition), else from the registry's
// "ProductType" text ("WINNT", "LANMANNT", "SERVERNT").
TNtProductType NtProductTypeOf(bool extendedQuery, uint8_t productType, uint16_t suiteMask, uint32_t major,
                               const std::string& registryProductType);
int GetWindowsServicePackVersion();
// "Service Pack 6a" gives 6; 0 when the text names no pack.
int ServicePackNumberOf(const std::string& csdVersion);

// ---- OpenGL ----
// The renderer's identification texts for a window. There is no OpenGL
// library to bind by name here: raises LibWin32::ELibError
// ("Library not found: opengl32.dll").
bool GetOpenGLVersion(uintptr_t window, std::string& version, std::string& vendor);

void InitializeUnit();
void FinalizeUnit();

}  // namespace LibSysInfo
