/*
 * Provides the hardware and replayed CPUID sources, the hardware clock, and the process-wide
 * pointers that choose which source is active. The hardware calls use x86 intrinsics when built
 * for x86; on other targets they report nothing and return zeros. ReplayCpuId parses its dump
 * once, at construction, into a map keyed by leaf and sub-leaf, so Query is only a lookup. The
 * scoped guards swap the active pointers and restore them afterwards, so nested guards must end in
 * reverse order.
 */
#include "platform/cpuid.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define QUIBO_HAVE_X86 1
#endif

namespace platform {

bool HardwareCpuId::Available() {
#ifdef QUIBO_HAVE_X86
  return true;  // every x86-64 processor has the instruction
#else
  return false;
#endif
}

CpuIdRegs HardwareCpuId::Query(uint32_t leaf, uint32_t subLeaf) {
  CpuIdRegs r;
#ifdef QUIBO_HAVE_X86
  __cpuid_count(leaf, subLeaf, r.eax, r.ebx, r.ecx, r.edx);
#endif
  return r;
}

namespace {

// Skips spaces, tabs and colons, then requires the prefix and accepts an optional 0x. Given "0x01
// 0x00: eax=…" with an empty prefix, it reads 1 and leaves " 0x00: eax=…". On failure s may
// already be partly consumed.
bool ParseHex(std::string_view& s, const char* prefix, uint32_t& out) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == ':')) s.remove_prefix(1);
  const std::string_view p(prefix);
  if (s.substr(0, p.size()) != p) return false;
  s.remove_prefix(p.size());
  if (s.substr(0, 2) == "0x" || s.substr(0, 2) == "0X") s.remove_prefix(2);
  std::size_t n = 0;
  uint64_t v = 0;
  while (n < s.size() && n < 9) {
    const char c = s[n];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = v * 16 + static_cast<uint64_t>(d);
    ++n;
  }
  // The loop stops after a ninth digit only so that an overlong value is caught: 0x123456789 gives
  // n = 9 and is rejected rather than truncated.
  if (n == 0 || n > 8) return false;
  s.remove_prefix(n);
  out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

ReplayCpuId::ReplayCpuId(std::string_view dump, bool available) : available_(available) {
  while (!dump.empty()) {
    const auto nl = dump.find('\n');
    std::string_view line = dump.substr(0, nl);
    // A last line with no newline gives npos, which empties dump and ends the loop.
    dump = nl == std::string_view::npos ? std::string_view() : dump.substr(nl + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::string_view s = line;
    uint32_t leaf, sub;
    CpuIdRegs r;
    // The whole line must parse, with only whitespace after edx. A later line with the same leaf
    // and sub-leaf replaces an earlier one.
    if (ParseHex(s, "", leaf) && ParseHex(s, "", sub) && ParseHex(s, "eax=", r.eax) && ParseHex(s, "ebx=", r.ebx) &&
        ParseHex(s, "ecx=", r.ecx) && ParseHex(s, "edx=", r.edx) &&
        s.find_first_not_of(" \t") == std::string_view::npos)
      regs_[{leaf, sub}] = r;
    else bad_.emplace_back(line);
  }
}

CpuIdRegs ReplayCpuId::Query(uint32_t leaf, uint32_t subLeaf) {
  auto it = regs_.find({leaf, subLeaf});
  if (it != regs_.end()) return it->second;
  return {};
}

int64_t HardwareClock::ReadTimeStamp() {
#ifdef QUIBO_HAVE_X86
  return static_cast<int64_t>(__rdtsc());
#else
  return 0;
#endif
}

bool HardwareClock::QueryPerformanceFrequency(int64_t& freq) {
  timespec ts;
  if (clock_getres(CLOCK_MONOTONIC_RAW, &ts) != 0) return false;
  // The counter below is in 100 ns units, so the frequency is fixed; clock_getres only checks that
  // the clock exists.
  freq = 10'000'000;
  return true;
}

bool HardwareClock::QueryPerformanceCounter(int64_t& count) {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC_RAW, &ts) != 0) return false;
  const int64_t seconds = ts.tv_sec;
  // For example, 2 s and 350 ns gives 20,000,003.
  count = seconds * 10'000'000 + ts.tv_nsec / 100;
  return true;
}

int HardwareClock::GetThreadPriority() {
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, tid);
  // -1 is also a valid nice value, so only -1 with errno set counts as a failure.
  if (nice == -1 && errno != 0) return kThreadPriorityError;
  return -nice;
}

bool HardwareClock::SetThreadPriority(int priority) {
  // Raising the priority needs the right to lower the nice value; without it
  // the call fails and the caller carries on at its normal priority.
  int nice = -priority;
  // Keeps the value in Linux's nice range: priority 15 gives nice -15, and priority 25 is clamped
  // to -20.
  if (nice < -20) nice = -20;
  if (nice > 19) nice = 19;
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  return setpriority(PRIO_PROCESS, tid, nice) == 0;
}

namespace {
HardwareCpuId g_hwCpuId;
HardwareClock g_hwClock;
CpuIdSource* g_cpuId = &g_hwCpuId;
ClockSource* g_clock = &g_hwClock;
}  // namespace

CpuIdSource& ActiveCpuId() { return *g_cpuId; }
ClockSource& ActiveClock() { return *g_clock; }

ScopedCpuId::ScopedCpuId(CpuIdSource& src) : prev_(g_cpuId) { g_cpuId = &src; }
ScopedCpuId::~ScopedCpuId() { g_cpuId = prev_; }
ScopedClock::ScopedClock(ClockSource& src) : prev_(g_clock) { g_clock = &src; }
ScopedClock::~ScopedClock() { g_clock = prev_; }

}  // namespace platform
