#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/cpuid.h"

TEST(CpuIdSource, ReplayParsesDumpsAndFlagsBadLines) {
  // Leading spaces, trailing spaces and a CRLF still parse on the first data line. Query(4, 1)
  // keeps that line's values, so the later partial line for the same leaf does not override it.
  platform::ReplayCpuId cpu(
      "# comment\n"
      "   0x00000004 0x01: eax=0x1c004122 ebx=0x01c0003f ecx=0x0000003f edx=0x00000000  \r\n"
      "0x4 0x1: eax=1\n"
      "0x5 0x0: eax=0x123456789 ebx=0 ecx=0 edx=0\n");
  const auto r = cpu.Query(4, 1);
  EXPECT_EQ(r.eax, 0x1c004122u);
  EXPECT_EQ(r.ebx, 0x01c0003fu);
  EXPECT_EQ(cpu.Query(4, 0).eax, 0u);  // not recorded: zeros
  EXPECT_EQ(cpu.BadLines().size(), 2u);
}

TEST(CpuIdSource, HardwareMatchesKernelView) {
  platform::HardwareCpuId cpu;
  if (!cpu.Available()) GTEST_SKIP() << "no CPUID on this architecture";
  const auto r = cpu.Query(0, 0);
  // Leaf 0 holds the vendor string in EBX, EDX, ECX order, four bytes each; the thirteenth byte
  // stays zero as terminator.
  char vendor[13] = {};
  std::memcpy(vendor, &r.ebx, 4);
  std::memcpy(vendor + 4, &r.edx, 4);
  std::memcpy(vendor + 8, &r.ecx, 4);
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  // Only the first vendor_id line is checked; without /proc/cpuinfo the loop never runs and
  // nothing is compared.
  while (std::getline(in, line))
    if (line.rfind("vendor_id", 0) == 0) {
      EXPECT_NE(line.find(vendor), std::string::npos) << line;
      break;
    }
}

TEST(ClockSource, CounterAndPriority) {
  platform::HardwareClock clock;
  int64_t freq = 0, a = 0, b = 0;
  ASSERT_TRUE(clock.QueryPerformanceFrequency(freq));
  // A fixed frequency of ten million ticks per second means each tick is 100 ns.
  EXPECT_EQ(freq, 10'000'000);
  ASSERT_TRUE(clock.QueryPerformanceCounter(a));
  ASSERT_TRUE(clock.QueryPerformanceCounter(b));
  EXPECT_GE(b, a);
  const int saved = clock.GetThreadPriority();
  ASSERT_NE(saved, platform::kThreadPriorityError);
  // Raising may be refused to an ordinary user; putting it back always works.
  const bool raised = clock.SetThreadPriority(platform::kThreadPriorityTimeCritical);
  if (raised) {
    EXPECT_EQ(clock.GetThreadPriority(), platform::kThreadPriorityTimeCritical);
  }
  // Restoring the saved priority is checked whether or not the raise was allowed.
  EXPECT_TRUE(clock.SetThreadPriority(saved));
  EXPECT_EQ(clock.GetThreadPriority(), saved);
}
