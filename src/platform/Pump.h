// Message pumping for the loops that wait inside a handler (flush, close, synchronous
// waits): they run the thread's pending events, or sleep until one arrives, and stop
// when the program is terminating.
#pragma once

#include <cstdint>

namespace pump {

// Runs every event that is pending now; returns without waiting.
void ProcessMessages();
// Runs pending events; when there are none, sleeps until one arrives or MaxWaitMs
// milliseconds have passed (a negative value waits without a limit).
void WaitAndProcessMessages(int MaxWaitMs);
// The process-wide terminating flag; setting it wakes every waiting pump.
bool Terminating();
void SetTerminating(bool Value = true);
// Milliseconds of a monotonic clock.
std::uint64_t GetTickCount64();
std::uint32_t GetTickCount();

}  // namespace pump
