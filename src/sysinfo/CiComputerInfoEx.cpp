/*
 * Implements the machine-information component: info objects, one per area, whose getters ask
 * LibSysInfo, the platform or the registry again on every call, and whose setters either write
 * through or throw. The component creates each info object on first access and owns it. Writable
 * objects made through MadeFollowing copy the component's ReadOnly flag, and SetReadOnly pushes
 * later changes into those already made. Writes are gated by CanWrite, which needs both ReadOnly
 * and the global IsDesigning to be false. RaiseReadOnly throws in the running program but does
 * nothing while designing, so blocked writes then pass silently.
 */
#include "sysinfo/CiComputerInfoEx.h"

#include "platform/vregistry.h"
#include "sysinfo/LibRegistry.h"

namespace CiComputerInfoEx {

// Shared by every component and info object; each TCiComputerInfoEx constructor overwrites it, so
// the most recently constructed component decides its value.
bool IsDesigning = false;

void RaiseReadOnly(bool value) {
  // A true value always throws; with false the call throws only outside design, so setters that
  // pass false become no-ops while designing.
  if (value || !IsDesigning) throw ECiComputerInfoEx(kReadOnlyText);
}

TCiCPUType CpuTypeOf(uint8_t code) {
  switch (code) {
    case LibSysInfo::CPU_TYPE_INTEL: return TCiCPUType::cpuIntel;
    case LibSysInfo::CPU_TYPE_CYRIX: return TCiCPUType::cpuCyrix;
    case LibSysInfo::CPU_TYPE_AMD: return TCiCPUType::cpuAMD;
    case LibSysInfo::CPU_TYPE_TRANSMETA: return TCiCPUType::cpuCrusoe;
    default: return TCiCPUType::cpuUnknown;
  }
}

TCiSSEVersion SseVersionOf(const LibSysInfo::TCpuFacts& f) {
  switch (f.SSE) {
    case 1: return TCiSSEVersion::vSSE1;
    case 2: return TCiSSEVersion::vSSE2;
    // SSE level 3 is split further: an Intel processor with bit 9 of ExFeatures set reports SSSE3,
    // any other gives plain SSE3; levels other than 1 to 3 give vNoSSE.
    case 3:
      if (f.CPUType == LibSysInfo::CPU_TYPE_INTEL && ((f.IntelSpecific.ExFeatures >> 9) & 1u))
        return TCiSSEVersion::vSSSE3;
      return TCiSSEVersion::vSSE3;
    default: return TCiSSEVersion::vNoSSE;
  }
}

// ---- Processor ----

LibSysInfo::TCpuFacts TCiCPUInfo::Read() {
  // Each getter calls this, so every property does a full ReadCpuInfo, and two getters can see
  // facts from different reads.
  LibSysInfo::TCpuFacts f;
  LibSysInfo::ReadCpuInfo(f);
  return f;
}

std::string TCiCPUInfo::Name() {
  const auto f = Read();
  return LibSysInfo::FieldText(f.Name, sizeof f.Name);
}
std::string TCiCPUInfo::Manufacturer() {
  const auto f = Read();
  return LibSysInfo::FieldText(f.Manufacturer, sizeof f.Manufacturer);
}
std::string TCiCPUInfo::VendorIDString() {
  const auto f = Read();
  return LibSysInfo::FieldText(f.VendorIDString, sizeof f.VendorIDString);
}
TCiCPUType TCiCPUInfo::CPUType() { return CpuTypeOf(Read().CPUType); }
uint8_t TCiCPUInfo::Family() { return Read().Family; }
uint8_t TCiCPUInfo::Model() { return Read().Model; }
uint8_t TCiCPUInfo::Stepping() { return Read().Stepping; }
bool TCiCPUInfo::HasInstruction() { return Read().HasInstruction; }
bool TCiCPUInfo::MMX() { return Read().MMX; }
bool TCiCPUInfo::ExMMX() { return Read().ExMMX; }
bool TCiCPUInfo::_3DNow() { return Read()._3DNow; }
bool TCiCPUInfo::Ex3DNow() { return Read().Ex3DNow; }
bool TCiCPUInfo::IsFDIVOK() { return Read().IsFDIVOK; }
bool TCiCPUInfo::Is64Bits() { return Read().Is64Bits; }
bool TCiCPUInfo::DEPCapable() { return Read().DEPCapable; }
bool TCiCPUInfo::HasCacheInfo() { return Read().HasCacheInfo; }
bool TCiCPUInfo::HasExtendedInfo() { return Read().HasExtendedInfo; }
bool TCiCPUInfo::HyperThreadingTechnology() { return Read().HyperThreadingTechnology; }
TCiSSEVersion TCiCPUInfo::SSE() { return SseVersionOf(Read()); }
uint32_t TCiCPUInfo::L1DataCache() { return Read().L1DataCache; }
uint32_t TCiCPUInfo::L1CodeCache() { return Read().L1CodeCache; }
uint32_t TCiCPUInfo::L2Cache() { return Read().L2Cache; }
uint32_t TCiCPUInfo::L3Cache() { return Read().L3Cache; }
uint8_t TCiCPUInfo::LogicalCore() { return Read().LogicalCore; }
uint8_t TCiCPUInfo::PhysicalCore() { return Read().PhysicalCore; }
uint32_t TCiCPUInfo::RawFreq() { return Read().FrequencyInfo.RawFreq; }
uint32_t TCiCPUInfo::NormFreq() { return Read().FrequencyInfo.NormFreq; }
// Comes from LibSysInfo's ProcessorCount rather than the processor facts, so no processor read
// happens.
int TCiCPUInfo::ProcessorCount() { return LibSysInfo::ProcessorCount; }

// ---- Memory ----

platform::MemoryStatus TCiMemInfo::Read() {
  platform::MemoryStatus ms;
  // The size field is set before the status call fills the rest of the structure.
  ms.dwLength = sizeof ms;
  platform::GlobalMemoryStatus(ms);
  return ms;
}

int64_t TCiMemInfo::MemoryLoad() { return Read().dwMemoryLoad; }
int64_t TCiMemInfo::TotalPhysicalMemory() { return static_cast<int64_t>(Read().dwTotalPhys); }
int64_t TCiMemInfo::FreePhysicalMemory() { return static_cast<int64_t>(Read().dwAvailPhys); }
int64_t TCiMemInfo::TotalPageFileMemory() { return static_cast<int64_t>(Read().dwTotalPageFile); }
int64_t TCiMemInfo::FreePageFileMemory() { return static_cast<int64_t>(Read().dwAvailPageFile); }
int64_t TCiMemInfo::TotalVirtualMemory() { return static_cast<int64_t>(Read().dwTotalVirtual); }
int64_t TCiMemInfo::FreeVirtualMemory() { return static_cast<int64_t>(Read().dwAvailVirtual); }
int64_t TCiMemInfo::SwapFileSize() {
  const auto ms = Read();
  // Used page file is total minus available, subtracted before the cast to int64_t.
  return static_cast<int64_t>(ms.dwTotalPageFile - ms.dwAvailPageFile);
}
int TCiMemInfo::SwapFileUsage() {
  const auto ms = Read();
  // A zero total would divide by zero, so 0 is reported instead.
  if (ms.dwTotalPageFile == 0) return 0;
  // The free share is truncated before subtracting: total 3000 and available 1000 give 33.33,
  // truncated to 33, so 67 is returned.
  return 100 -
         static_cast<int>(static_cast<double>(ms.dwAvailPageFile) / static_cast<double>(ms.dwTotalPageFile) * 100.0);
}
int64_t TCiMemInfo::MaxAppAddress() {
  platform::SystemInfo si;
  platform::GetSystemInfo(si);
  return static_cast<int64_t>(si.lpMaximumApplicationAddress);
}
int64_t TCiMemInfo::MinAppAddress() {
  platform::SystemInfo si;
  platform::GetSystemInfo(si);
  return static_cast<int64_t>(si.lpMinimumApplicationAddress);
}

// ---- Power ----

TAPMBatteryFlag TCiAPMInfo::BatteryFlag() { return LibSysInfo::ReadBatteryFlag(); }
int TCiAPMInfo::BatteryLifePercent() {
  // Every battery getter checks the flag first, so with no battery it returns 0 (alsUnknown for
  // LineStatus) without the second read; the flag is read separately on each call.
  if (BatteryFlag() == TAPMBatteryFlag::abfNoBattery) return 0;
  return static_cast<int>(LibSysInfo::ReadBatteryLifePercent());
}
uint32_t TCiAPMInfo::BatteryLifeTime() {
  if (BatteryFlag() == TAPMBatteryFlag::abfNoBattery) return 0;
  return LibSysInfo::ReadBatteryLifeTime();
}
uint32_t TCiAPMInfo::BatteryFullLifeTime() {
  if (BatteryFlag() == TAPMBatteryFlag::abfNoBattery) return 0;
  return LibSysInfo::ReadBatteryFullLifeTime();
}
TAPMLineStatus TCiAPMInfo::LineStatus() {
  if (BatteryFlag() == TAPMBatteryFlag::abfNoBattery) return TAPMLineStatus::alsUnknown;
  return LibSysInfo::ReadLineStatus();
}

// ---- Identification ----

namespace {
const char* CurrentVersionKey() {
  // Picks the Windows NT key on NT systems and the Windows key otherwise; RegisteredCompany,
  // RegisteredOwner and their setters all use it.
  return LibSysInfo::IsWinNT ? "Software\\Microsoft\\Windows NT\\CurrentVersion"
                             : "Software\\Microsoft\\Windows\\CurrentVersion";
}
constexpr const char* kVnetsupKey = "System\\CurrentControlSet\\Services\\VxD\\VNETSUP";
constexpr const char* kLanmanKey = "SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\parameters";
}  // namespace

std::string TCiIdentification::LocalUserName() { return LibSysInfo::ReadLocalUserName(); }
std::string TCiIdentification::LocalComputerName() { return LibSysInfo::ReadComputerName(); }

std::string TCiIdentification::DomainName() {
  // User accounts here belong to no Windows domain: the lookup finds none.
  return "";
}

std::string TCiIdentification::IPAddress() { return LibSysInfo::GetIPAddress(); }

std::string TCiIdentification::RegisteredCompany() {
  return LibRegistry::RegReadStringDef(platform::HKEY_LOCAL_MACHINE, CurrentVersionKey(), "RegisteredOrganization", "");
}

std::string TCiIdentification::RegisteredOwner() {
  return LibRegistry::RegReadStringDef(platform::HKEY_LOCAL_MACHINE, CurrentVersionKey(), "RegisteredOwner", "");
}

std::string TCiIdentification::Comment() {
  // NT systems read srvcomment from the lanmanserver parameters; others read Comment from the
  // VNETSUP key.
  if (LibSysInfo::IsWinNT)
    return LibRegistry::RegReadStringDef(platform::HKEY_LOCAL_MACHINE, kLanmanKey, "srvcomment", "");
  return LibRegistry::RegReadStringDef(platform::HKEY_LOCAL_MACHINE, kVnetsupKey, "Comment", "");
}

std::string TCiIdentification::LocalWorkgroup() {
  // Without a Windows network stack there is no LAN group to ask for when the
  // value is empty.
  return LibRegistry::RegReadStringDef(platform::HKEY_LOCAL_MACHINE,
                                       "System\\CurrentControlSet\\Services\\Vxd\\VNETSUP", "Workgroup", "");
}

void TCiIdentification::SetLocalComputerName(const std::string& value) {
  // A blocked write calls RaiseReadOnly(false), which throws in the running program; while
  // designing it returns, and the early return drops the value.
  if (!CanWrite()) {
    RaiseReadOnly(false);
    return;
  }
  // A failed rename becomes an exception built from the last OS error.
  if (!platform::SetComputerNameA(value)) LibSysInfo::RaiseLastOSError();
}

void TCiIdentification::SetRegisteredCompany(const std::string& value) {
  if (!CanWrite()) {
    RaiseReadOnly(false);
    return;
  }
  LibRegistry::RegWriteString(platform::HKEY_LOCAL_MACHINE, CurrentVersionKey(), "RegisteredOrganization", value);
}

void TCiIdentification::SetRegisteredOwner(const std::string& value) {
  if (!CanWrite()) {
    RaiseReadOnly(false);
    return;
  }
  LibRegistry::RegWriteString(platform::HKEY_LOCAL_MACHINE, CurrentVersionKey(), "RegisteredOwner", value);
}

void TCiIdentification::SetComment(const std::string& value) {
  if (!CanWrite()) {
    RaiseReadOnly(false);
    return;
  }
  // Only IsWinXP writes the lanmanserver comment, and only IsWin95 through IsWinME write VNETSUP;
  // every other version goes to RaiseReadOnly, so it throws outside design.
  if (LibSysInfo::IsWinXP) LibRegistry::RegWriteString(platform::HKEY_LOCAL_MACHINE, kLanmanKey, "srvcomment", value);
  else if (LibSysInfo::IsWin95 || LibSysInfo::IsWin95OSR2 || LibSysInfo::IsWin98 || LibSysInfo::IsWin98SE ||
           LibSysInfo::IsWinME)
    LibRegistry::RegWriteString(platform::HKEY_LOCAL_MACHINE, kVnetsupKey, "Comment", value);
  else RaiseReadOnly(false);
}

// ---- Component ----

void RaiseCannotChange() { throw ECiComputerInfoEx(kReadOnlyText); }

// Sets the global IsDesigning flag, which CanWrite and RaiseReadOnly read for every info object.
TCiComputerInfoEx::TCiComputerInfoEx(bool designing) { IsDesigning = designing; }

TCiComputerInfoEx::~TCiComputerInfoEx() {
  // Frees the info objects in declaration order, the reverse of the order implicit member
  // destruction would use.
  apm_.reset();
  bios_.reset();
  colors_.reset();
  cpu_.reset();
  identification_.reset();
  keyboard_.reset();
  memory_.reset();
  misc_.reset();
  os_.reset();
  screen_.reset();
  folders_.reset();
  metrics_.reset();
  system_.reset();
  fileInfo_.reset();
}

namespace {
// Made on first use; the writable ones that follow the component take its
// ReadOnly value.
template <typename T>
T* Made(std::unique_ptr<T>& p) {
  // Creates the object on the first call only; later calls return the same object until the
  // component is destroyed.
  if (!p) p = std::make_unique<T>();
  return p.get();
}
template <typename T>
T* MadeFollowing(std::unique_ptr<T>& p, bool readOnly) {
  if (!p) {
    p = std::make_unique<T>();
    // ReadOnly is copied only at creation; later changes reach the object through SetReadOnly.
    p->ReadOnly = readOnly;
  }
  return p.get();
}
}  // namespace

TCiAPMInfo* TCiComputerInfoEx::APM() { return Made(apm_); }
TCiBIOSInfo* TCiComputerInfoEx::BIOS() { return Made(bios_); }
TCiSystemColorsInfo* TCiComputerInfoEx::Colors() { return MadeFollowing(colors_, readOnly_); }
TCiCPUInfo* TCiComputerInfoEx::CPU() { return Made(cpu_); }
TCiIdentification* TCiComputerInfoEx::Identification() { return MadeFollowing(identification_, readOnly_); }
TCiKeyInfo* TCiComputerInfoEx::Keyboard() { return MadeFollowing(keyboard_, readOnly_); }
TCiMemInfo* TCiComputerInfoEx::Memory() { return Made(memory_); }
TCiMiscInfo* TCiComputerInfoEx::Misc() { return MadeFollowing(misc_, readOnly_); }
TCiOSVersionInfo* TCiComputerInfoEx::OS() { return Made(os_); }
TCiScreenInfo* TCiComputerInfoEx::Screen() { return MadeFollowing(screen_, readOnly_); }
// Folders, Metrics and FileInfo are writable but made through Made, so they keep their default
// ReadOnly of true and SetReadOnly never touches them.
TCiSystemFolders* TCiComputerInfoEx::Folders() { return Made(folders_); }
TCiMetricsInfo* TCiComputerInfoEx::Metrics() { return Made(metrics_); }
TCiSystemParametersInfo* TCiComputerInfoEx::System() { return MadeFollowing(system_, readOnly_); }
TCiFileInfo* TCiComputerInfoEx::FileInfo() { return Made(fileInfo_); }

void TCiComputerInfoEx::SetReadOnly(bool value) {
  // An unchanged value returns at once; otherwise only the six following objects that already
  // exist are updated, and those not yet made take the new value in MadeFollowing.
  if (value == readOnly_) return;
  readOnly_ = value;
  if (colors_) colors_->ReadOnly = value;
  if (identification_) identification_->ReadOnly = value;
  if (keyboard_) keyboard_->ReadOnly = value;
  if (misc_) misc_->ReadOnly = value;
  if (screen_) screen_->ReadOnly = value;
  if (system_) system_->ReadOnly = value;
}

// Both do nothing.
void InitializeUnit() {}
void FinalizeUnit() {}

}  // namespace CiComputerInfoEx
