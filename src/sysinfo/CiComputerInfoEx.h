// The machine-information component: one info object per area, each
// property asking the machine afresh on every read.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/classes.h"
#include "sysinfo/LibSysInfo.h"

namespace CiComputerInfoEx {

enum class TCiCPUType { cpuUnknown, cpuIntel, cpuCyrix, cpuAMD, cpuCrusoe };
enum class TCiSSEVersion { vNoSSE, vSSE1, vSSE2, vSSE3, vSSSE3 };
using TAPMLineStatus = LibSysInfo::TAPMLineStatus;
using TAPMBatteryFlag = LibSysInfo::TAPMBatteryFlag;

class ECiException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class ECiComputerInfoEx : public ECiException {
 public:
  using ECiException::ECiException;
};

inline constexpr const char* kReadOnlyText = "This value is read-only and cannot be changed.";

// True while a component is being designed (never in the running program).
extern bool IsDesigning;

// Raises ECiComputerInfoEx when value is true or the program is running.
void RaiseReadOnly(bool value);

// Maps the processor vendor code onto the enumeration; codes without a name
// (VIA is 5) give cpuUnknown.
TCiCPUType CpuTypeOf(uint8_t code);
TCiSSEVersion SseVersionOf(const LibSysInfo::TCpuFacts& facts);

class TCiReadOnlyInfo : public TObject {};

class TCiWriteableInfo : public TObject {
 public:
  bool ReadOnly = true;

 protected:
  bool CanWrite() const { return !IsDesigning && !ReadOnly; }
};

class TCiCPUInfo : public TCiReadOnlyInfo {
 public:
  std::string Name();
  std::string Manufacturer();
  std::string VendorIDString();
  TCiCPUType CPUType();
  uint8_t Family();
  uint8_t Model();
  uint8_t Stepping();
  bool HasInstruction();
  bool MMX();
  bool ExMMX();
  bool _3DNow();
  bool Ex3DNow();
  bool IsFDIVOK();
  bool Is64Bits();
  bool DEPCapable();
  bool HasCacheInfo();
  bool HasExtendedInfo();
  bool HyperThreadingTechnology();
  TCiSSEVersion SSE();
  uint32_t L1DataCache();
  uint32_t L1CodeCache();
  uint32_t L2Cache();
  uint32_t L3Cache();
  uint8_t LogicalCore();
  uint8_t PhysicalCore();
  uint32_t RawFreq();
  uint32_t NormFreq();
  int ProcessorCount();

  // Every setter goes to the write guard.
  void SetName(const std::string&) { RaiseReadOnly(false); }
  void SetManufacturer(const std::string&) { RaiseReadOnly(false); }
  void SetVendorIDString(const std::string&) { RaiseReadOnly(false); }
  void SetCPUType(TCiCPUType) { RaiseReadOnly(false); }
  void SetFamily(uint8_t) { RaiseReadOnly(false); }
  void SetModel(uint8_t) { RaiseReadOnly(false); }
  void SetStepping(uint8_t) { RaiseReadOnly(false); }
  void SetFlag(bool) { RaiseReadOnly(false); }
  void SetSSE(TCiSSEVersion) { RaiseReadOnly(false); }
  void SetCache(uint32_t) { RaiseReadOnly(false); }
  void SetCore(uint8_t) { RaiseReadOnly(false); }
  void SetFreq(uint32_t) { RaiseReadOnly(false); }
  void SetProcessorCount(int) { RaiseReadOnly(false); }

 private:
  static LibSysInfo::TCpuFacts Read();
};

class TCiMemInfo : public TCiReadOnlyInfo {
 public:
  int64_t MemoryLoad();
  int64_t TotalPhysicalMemory();
  int64_t FreePhysicalMemory();
  int64_t TotalPageFileMemory();
  int64_t FreePageFileMemory();
  int64_t TotalVirtualMemory();
  int64_t FreeVirtualMemory();
  int64_t SwapFileSize();
  int SwapFileUsage();
  int64_t MaxAppAddress();
  int64_t MinAppAddress();

  void SetMemoryLoad(int64_t) { RaiseReadOnly(false); }
  void SetTotalPhysicalMemory(int64_t) { RaiseReadOnly(false); }
  void SetFreePhysicalMemory(int64_t) { RaiseReadOnly(false); }
  void SetTotalPageFileMemory(int64_t) { RaiseReadOnly(false); }
  void SetFreePageFileMemory(int64_t) { RaiseReadOnly(false); }
  void SetTotalVirtualMemory(int64_t) { RaiseReadOnly(false); }
  void SetFreeVirtualMemory(int64_t) { RaiseReadOnly(false); }
  void SetSwapFileSize(int64_t) { RaiseReadOnly(false); }
  void SetSwapFileUsage(int) { RaiseReadOnly(false); }
  void SetMaxAppAddress(int64_t) { RaiseReadOnly(false); }
  void SetMinAppAddress(int64_t) { RaiseReadOnly(false); }

 private:
  static platform::MemoryStatus Read();
};

class TCiAPMInfo : public TCiReadOnlyInfo {
 public:
  TAPMBatteryFlag BatteryFlag();
  int BatteryLifePercent();
  uint32_t BatteryLifeTime();
  uint32_t BatteryFullLifeTime();
  TAPMLineStatus LineStatus();

  void SetBatteryFlag(TAPMBatteryFlag) { RaiseReadOnly(false); }
  void SetBatteryLifePercent(int) { RaiseReadOnly(false); }
  void SetBatteryLifeTime(uint32_t) { RaiseReadOnly(false); }
  void SetBatteryFullLifeTime(uint32_t) { RaiseReadOnly(false); }
  void SetLineStatus(TAPMLineStatus) { RaiseReadOnly(false); }
};

class TCiIdentification : public TCiWriteableInfo {
 public:
  std::string LocalUserName();
  std::string LocalComputerName();
  std::string DomainName();
  std::string IPAddress();
  std::string RegisteredCompany();
  std::string RegisteredOwner();
  std::string Comment();
  std::string LocalWorkgroup();

  void SetLocalComputerName(const std::string& value);
  void SetRegisteredCompany(const std::string& value);
  void SetRegisteredOwner(const std::string& value);
  void SetComment(const std::string& value);
  void SetLocalUserName(const std::string&) { RaiseReadOnly(false); }
  void SetDomainName(const std::string&) { RaiseReadOnly(false); }
  void SetIPAddress(const std::string&) { RaiseReadOnly(false); }
  void SetLocalWorkgroup(const std::string&) { RaiseReadOnly(false); }
};

class TCiComputerInfoEx : public TObject {
 public:
  // designing: whether the component is made in the design state (never in
  // the running program).
  explicit TCiComputerInfoEx(bool designing = false);
  ~TCiComputerInfoEx() override;
  TCiComputerInfoEx(const TCiComputerInfoEx&) = delete;
  TCiComputerInfoEx& operator=(const TCiComputerInfoEx&) = delete;

  // Made on first read, the same object afterwards.
  TCiAPMInfo* APM();
  TCiCPUInfo* CPU();
  TCiIdentification* Identification();
  TCiMemInfo* Memory();
  // Assigning an info object is ignored.
  void SetAPM(TCiAPMInfo*) {}
  void SetCPU(TCiCPUInfo*) {}
  void SetIdentification(TCiIdentification*) {}
  void SetMemory(TCiMemInfo*) {}

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);

 private:
  std::unique_ptr<TCiAPMInfo> apm_;
  std::unique_ptr<TCiCPUInfo> cpu_;
  std::unique_ptr<TCiIdentification> identification_;
  std::unique_ptr<TCiMemInfo> memory_;
  bool readOnly_ = true;
};

}  // namespace CiComputerInfoEx
