// Report builders: facts of the machine turned into one-line replies, each posted into the
// active conversation through the registered ConversationSink. Every report starts from an
// empty reply, and only a reply that holds something is posted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sysinfo/LibSysInfo.h"

namespace SystemInfo {

// The reply of the last report (empty when it produced none).
extern std::string InfoText;

// ---- reports (each posts its reply) ----
void ReportOS(const std::string& Key);
void ReportCPU(const std::string& Key);
void ReportMemory(const std::string& Key);
void ReportDisks(const std::string& Key);
void ReportInternet(const std::string& Key);
void ReportBattery(const std::string& Key);
void ReportNowPlaying();
void ReportSummary();

// The disk list: bold "HD:" and one " [<letter><label>] free/total" entry per drive with a
// size, C: to Z:.
std::string BuildDiskList();
// Letter and label of a drive's display name ("Backup (old) (E:)" gives "E:" and
// "Backup (old)"; a label of "Local Disk" is left out).
void SplitDisplayName(const std::string& Name, std::string& Letter, std::string& Label);

// Code of the "ChargeStatus" or "PowerStatus" reply, asked from the platform
// afresh (see PowerStatusCodeOf); -1 for any other key.
int GetPowerStatusCode(const std::string& key);
// The code for a key and the platform's battery flag and line status bytes.
// "ChargeStatus": bit 1 gives 0, bit 2 gives 1, bit 4 gives 2, bit 8 gives 3,
// bit 128 gives 4, 255 gives 5, a later match replacing an earlier one; a flag
// of 0 (a battery between 33 and 66 % that is not charging) gives 9, and any
// other flag that none of those names gives 5. "PowerStatus": 6, or 7 with
// bit 1 of the line status, or 8 for 255.
int PowerStatusCodeOf(const std::string& key, uint8_t batteryFlag, uint8_t acLineStatus);
// Reply text of a code 0 to 9 (label in IRC bold); empty for other codes.
std::string PowerStatusText(int code);

// A track time: "m:s" or "h:m:s", no leading zeros (185 gives "3:5").
std::string FormatTrackTime(int32_t Seconds);

// ---- shared formatting ----
// Milliseconds since the system started (CLOCK_BOOTTIME, suspended time included); 0 when it
// cannot be read.
int64_t GetSystemUpTime();
// A byte count with B, KB, MB, GB or TB in steps of 1024, two decimals at most ("1.5KB").
std::string FormatBytes(double Bytes);
// Milliseconds as "<n> Years <n> weeks <n> days <n> hours <n> minutes <n> seconds", each
// part only when at least 1; every unit carries at its full count (60 seconds are a minute).
std::string FormatDuration(double Milliseconds);

// ---- fact sources (tests replace them) ----
// One identification and clock measurement of the processor; every processor fact read calls
// it once.
extern std::function<LibSysInfo::TCpuFacts()> CpuFactReader;
// The uptime source; empty means the system clock.
extern std::function<int64_t()> UpTimeSource;

}  // namespace SystemInfo
