// The processor identification and time-stamp instructions, the performance
// counter and the thread priority, each behind a small replaceable source so
// tests can replay recorded processors and script the clocks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct CpuIdRegs {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// CPUID.
class CpuIdSource {
 public:
  virtual ~CpuIdSource() = default;
  virtual bool Available() = 0;
  virtual CpuIdRegs Query(uint32_t leaf, uint32_t subLeaf) = 0;
};

// The instruction itself (x86-64); elsewhere it is not available.
class HardwareCpuId final : public CpuIdSource {
 public:
  bool Available() override;
  CpuIdRegs Query(uint32_t leaf, uint32_t subLeaf) override;
};

// Answers from a recorded dump. Lines look like
//   0x00000001 0x00: eax=0x000006f6 ebx=0x00020800 ecx=0x0000e3bd edx=0xbfebfbff
// (blank lines and lines starting with '#' are skipped). A leaf that is not in
// the dump answers with zeros.
class ReplayCpuId final : public CpuIdSource {
 public:
  explicit ReplayCpuId(std::string_view dump, bool available = true);
  bool Available() override { return available_; }
  CpuIdRegs Query(uint32_t leaf, uint32_t subLeaf) override;
  // Lines that could not be read (a test checks its dumps are clean).
  const std::vector<std::string>& BadLines() const { return bad_; }

 private:
  std::map<std::pair<uint32_t, uint32_t>, CpuIdRegs> regs_;
  std::vector<std::string> bad_;
  bool available_;
};

// Time-stamp counter, performance counter (100 ns units, frequency
// 10,000,000) and the calling thread's priority.
class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual int64_t ReadTimeStamp() = 0;
  // Both return false on failure, as the Windows calls they stand for.
  virtual bool QueryPerformanceFrequency(int64_t& freq) = 0;
  virtual bool QueryPerformanceCounter(int64_t& count) = 0;
  // Priorities on the Windows scale: higher is more urgent, 0 normal, 15 time
  // critical. Here a priority is the negated nice value of the thread, so a
  // saved value restores exactly. kThreadPriorityError means the read failed.
  virtual int GetThreadPriority() = 0;
  virtual bool SetThreadPriority(int priority) = 0;
};

inline constexpr int kThreadPriorityError = 0x7FFFFFFF;
inline constexpr int kThreadPriorityTimeCritical = 15;

class HardwareClock final : public ClockSource {
 public:
  int64_t ReadTimeStamp() override;
  bool QueryPerformanceFrequency(int64_t& freq) override;
  bool QueryPerformanceCounter(int64_t& count) override;
  int GetThreadPriority() override;
  bool SetThreadPriority(int priority) override;
};

// The sources in use (the hardware ones unless a test put others in place).
CpuIdSource& ActiveCpuId();
ClockSource& ActiveClock();

// Puts a source in place for the lifetime of the guard (tests only; not
// thread-safe against concurrent readers).
class ScopedCpuId {
 public:
  explicit ScopedCpuId(CpuIdSource& src);
  ~ScopedCpuId();
  ScopedCpuId(const ScopedCpuId&) = delete;
  ScopedCpuId& operator=(const ScopedCpuId&) = delete;

 private:
  CpuIdSource* prev_;
};

class ScopedClock {
 public:
  explicit ScopedClock(ClockSource& src);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  ClockSource* prev_;
};

}  // namespace platform
