/*
 * Turns machine facts into one-line replies and posts them into the active conversation. Every
 * Report function clears InfoText, fills it for the keys it knows, then calls Post, which drops
 * empty replies and any reply when no sink is set. An unknown key therefore posts nothing. Facts
 * come from the registry, the processor reader, the memory, battery and identification classes,
 * drive facts and the traffic meter's texts. The shared formatters turn counts into text, and
 * CpuFactReader and UpTimeSource can be replaced so tests can pin those facts.
 */
#include "sysinfo/SystemInfo.h"

#include <time.h>

#include <cmath>
#include <stdexcept>

#include "platform/datetime.h"
#include "platform/numfmt.h"
#include "platform/rtl.h"
#include "platform/sysfacts.h"
#include "platform/vregistry.h"
#include "sysinfo/CiComputerInfoEx.h"
#include "sysinfo/ConversationSink.h"
#include "sysinfo/LibRegistry.h"
#include "sysinfo/NowPlaying.h"
#include "sysinfo/TrafficMeter.h"
#include "sysinfo/drivefacts.h"

namespace SystemInfo {

std::string InfoText;
// The default fills a fresh TCpuFacts through ReadCpuInfo on every call. Nothing is cached, so two
// reads can disagree.
std::function<LibSysInfo::TCpuFacts()> CpuFactReader = [] {
  LibSysInfo::TCpuFacts f;
  LibSysInfo::ReadCpuInfo(f);
  return f;
};
// Left empty, which makes GetSystemUpTime use the boot-time clock.
std::function<int64_t()> UpTimeSource;

namespace {

// A one-byte string placed on both sides of each label in the replies.
const std::string B(1, '\x02');
const char* const kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Each read identifies and measures the processor again.
LibSysInfo::TCpuFacts Cpu() { return CpuFactReader(); }
// FieldText is given the array's full size, so the name never reads past the fixed field.
std::string CpuName() {
  const auto f = Cpu();
  return LibSysInfo::FieldText(f.Name, sizeof f.Name);
}
uint32_t RawFreq() { return Cpu().FrequencyInfo.RawFreq; }
uint32_t NormFreq() { return Cpu().FrequencyInfo.NormFreq; }
uint32_t L2Cache() { return Cpu().L2Cache; }

// Megahertz divided by 1000 and rounded by RoundTo with -2, then printed by FloatToStr. The " Ghz"
// text is added by the callers.
std::string GHz(uint32_t mhz) { return rtl::FloatToStr(numfmt::RoundTo(mhz / 1000.0, -2)); }

// A missing value reads as an empty string, not an error. With every value missing, OsText still
// returns its spaces and "(Build )".
std::string Reg(const std::string& name) {
  return LibRegistry::RegReadStringDef(platform::HKEY_LOCAL_MACHINE, kVersionKey, name, "");
}

std::string OsText() {
  return Reg("ProductName") + " " + Reg("CurrentVersion") + " " + Reg("CSDVersion") + " (Build " +
         Reg("CurrentBuildNumber") + ")";
}

// Whole megabytes with one added, as the reports have always shown them.
std::string MB(int64_t bytes) {
  // With exact figures: 8589934592 bytes is 8192 MB, shown as "8193".
  return rtl::IntToStr(numfmt::RoundToInt64(static_cast<double>(bytes) / 1024 / 1024) + 1);
}

// Both sides go through MB, so each carries the extra one. Total 8 GiB with 4 GiB free gives
// "4097/8193MB".
std::string UsedOfTotal(int64_t total, int64_t avail) { return MB(total - avail) + "/" + MB(total) + "MB"; }

// Only a reply that holds something reaches the conversation.
void Post() {
  // Empty replies stop here, so a key that matched nothing, or a fact that came back empty, posts
  // nothing.
  if (InfoText.empty()) return;
  if (ConversationSink* s = Sink()) s->PostToActive(InfoText);
}

// The drives of the disk list and the totals: C: to Z:, valid, with a size.
template <typename F>
void ForEachSizedDrive(F&& f) {
  drivefacts::TDriveFacts local;
  // Uses the shared DriveFacts object when one is set; otherwise a temporary set that lives only
  // for this walk.
  drivefacts::TDriveFacts* facts = drivefacts::DriveFacts ? drivefacts::DriveFacts : &local;
  // Indexes 2 to 25 are the letters C: to Z:, as the disk list promises; A: and B: are never
  // asked.
  for (int i = 2; i <= 25; ++i) {
    auto d = facts->GetDrive(i);
    if (!d->IsValid()->Value()) continue;
    auto space = d->Space();
    // A drive is skipped by the size text, not the number, so it depends on the exact text "0
    // bytes".
    if (space->TotalSpace()->AsString() == "0 bytes") continue;
    f(*d, *space);
  }
}

}  // namespace

// ---- formatting ----

int64_t GetSystemUpTime() {
  // A test source wins over the real clock.
  if (UpTimeSource) return UpTimeSource();
  timespec ts{};
  if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return 0;
  const int64_t seconds = ts.tv_sec;
  // Seconds and nanoseconds folded into milliseconds: 5 s and 250000000 ns give 5250.
  return seconds * 1000 + ts.tv_nsec / 1000000;
}

std::string FormatBytes(double Bytes) {
  static const char* const units[] = {"KB", "MB", "GB", "TB"};
  std::string unit = "B";
  double v = Bytes;
  // Each step divides the already-reduced value, so the units climb in turn: 3145728 goes to 3072
  // KB, then 3 MB, and stops below 1024.
  for (const char* u : units) {
    if (v >= 1024) {
      unit = u;
      v /= 1024;
    }
  }
  // Rounds half-even to two decimals by scaling up by 100 and back, so 1536 bytes end as 1.5KB.
  v = numfmt::RoundHalfEven(v / 0.01) * 0.01;
  return rtl::FloatToStr(v) + unit;
}

std::string FormatDuration(double Milliseconds) {
  // Negative input clamps to zero, so it gives an empty string, the same as anything under half a
  // second.
  int64_t seconds = numfmt::RoundToInt64(Milliseconds / 1000);
  if (seconds < 0) seconds = 0;
  // Each unit is split off in turn: 90061000 ms is 90061 s, which becomes 1501 minutes and 1
  // second, then 25 hours and 1 minute, then 1 day and 1 hour.
  int64_t minutes = seconds / 60, hours = 0, days = 0, weeks = 0, years = 0;
  seconds %= 60;
  hours = minutes / 60, minutes %= 60;
  days = hours / 24, hours %= 24;
  weeks = days / 7, days %= 7;
  years = weeks / 52, weeks %= 52;
  std::string r;
  if (years >= 1) r += rtl::IntToStr(years) + " Years ";
  if (weeks >= 1) r += rtl::IntToStr(weeks) + " weeks ";
  if (days >= 1) r += rtl::IntToStr(days) + " days ";
  if (hours >= 1) r += rtl::IntToStr(hours) + " hours ";
  if (minutes >= 1) r += rtl::IntToStr(minutes) + " minutes ";
  // Only the seconds part has no trailing space, so 60000 ms gives "1 minutes " with a space at
  // the end.
  if (seconds >= 1) r += rtl::IntToStr(seconds) + " seconds";
  return r;
}

std::string FormatTrackTime(int32_t Seconds) {
  // Under a minute the seconds follow "0:" unpadded, so 7 gives "0:7".
  if (Seconds < 60) return "0:" + rtl::IntToStr(Seconds);
  const int32_t h = Seconds / 3600, m = Seconds % 3600 / 60, s = Seconds % 60;
  // Hours appear only when non-zero: 3725 gives "1:2:5", and 125 gives "2:5".
  if (h != 0) return rtl::IntToStr(h) + ":" + rtl::IntToStr(m) + ":" + rtl::IntToStr(s);
  return rtl::IntToStr(m) + ":" + rtl::IntToStr(s);
}

// ---- power ----

int PowerStatusCodeOf(const std::string& key, uint8_t flag, uint8_t line) {
  if (key == "ChargeStatus") {
    // Every flag value has an answer: the medium charge (no bit set) gets its
    // own code, bits that none of the rules name read as unknown.
    int code = flag == 0 ? 9 : 5;
    // The checks run in order and the later one wins: a flag of 9 (bits 1 and 8) gives 3, and a
    // flag of 16 keeps the starting 5.
    if (flag & 1) code = 0;
    if (flag & 2) code = 1;
    if (flag & 4) code = 2;
    if (flag & 8) code = 3;
    if (flag & 128) code = 4;
    // 255 sets every bit, so it passes through 4 before this last rule settles it at 5.
    if (flag == 255) code = 5;
    return code;
  }
  if (key == "PowerStatus") {
    // Any line status without bit 1, such as 0, stays at 6.
    int code = 6;
    if (line & 1) code = 7;
    if (line == 255) code = 8;
    return code;
  }
  return -1;
}

// The platform is asked on every call, so two calls can disagree as the power state changes.
int GetPowerStatusCode(const std::string& key) {
  platform::SystemPowerStatus st;
  platform::GetSystemPowerStatus(st);
  return PowerStatusCodeOf(key, st.BatteryFlag, st.ACLineStatus);
}

// Codes 0 to 5 and 9 are charge labels and 6 to 8 are line labels, matching what PowerStatusCodeOf
// returns for the two keys.
std::string PowerStatusText(int code) {
  switch (code) {
    case 0: return B + "Battery Charged:" + B + " High";
    case 1: return B + "Battery Charged:" + B + " Low";
    case 2: return B + "Battery Charged:" + B + " Critical";
    case 3: return B + "Battery Charged:" + B + " Charging";
    case 4: return B + "Battery Charged:" + B + " Not battery found";
    case 5: return B + "Battery Charged:" + B + " Unknown";
    case 6: return B + "Battery Power:" + B + " Offline";
    case 7: return B + "Battery Power:" + B + " Online";
    case 8: return B + "Battery Power:" + B + " Unknown";
    case 9: return B + "Battery Charged:" + B + " Medium";
    default: return "";
  }
}

// ---- disks ----

void SplitDisplayName(const std::string& Name, std::string& Letter, std::string& Label) {
  // Uses the last "(", so brackets inside the label stay part of it.
  const auto open = Name.rfind('(');
  if (open == std::string::npos) {
    // With no bracket, the first two characters stand for the letter and the whole name stays as
    // the label.
    Letter = Name.substr(0, 2);
    Label = Name;
  } else {
    Letter = Name.substr(open + 1, 2);
    // The label stops one character before the bracket, dropping the space. The open == 0 guard
    // keeps "(E:)" from taking open - 1, which would wrap to npos and keep the whole name.
    Label = Name.substr(0, open == 0 ? 0 : open - 1);
  }
  // "Local Disk (C:)" gives letter "C:" and a label of exactly "Local Disk", which is then
  // cleared.
  if (Label == "Local Disk") Label.clear();
}

std::string BuildDiskList() {
  // Entries are appended straight after the label, each starting with its own space. With no sized
  // drive the list is just the label.
  std::string r = B + "HD:" + B;
  ForEachSizedDrive([&](drivefacts::IDriveInfo& d, drivefacts::IDriveSpace& space) {
    std::string letter, label;
    SplitDisplayName(d.ShellInfo()->DisplayName(), letter, label);
    r += " [" + letter + label + "] " + space.FreeAvailable()->AsString() + "/" + space.TotalSpace()->AsString();
  });
  return r;
}

// ---- reports ----

void ReportOS(const std::string& Key) {
  InfoText.clear();
  if (Key == "Version") InfoText = B + "Operating System:" + B + " " + OsText();
  if (Key == "Username") {
    CiComputerInfoEx::TCiIdentification id;
    const std::string user = id.LocalUserName();
    if (!user.empty()) InfoText = B + "Windows User:" + B + " " + user;
  }
  if (Key == "InstallDate") {
    // The open result is not checked. A failed open is only seen if the query that follows fails.
    platform::HKEY k = 0;
    platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, kVersionKey, platform::KEY_READ, k);
    uint32_t type = 0;
    std::string data;
    const long rc = platform::RegQueryValueExA(k, "InstallDate", type, data);
    platform::RegCloseKey(k);
    // A root file system that keeps no birth time gives no install date: a fact this machine
    // lacks answers empty, like the other Windows-only facts.
    if (rc != platform::ERROR_SUCCESS) return;
    if (type != platform::REG_DWORD || data.size() != 4)
      throw std::runtime_error("Invalid data type for 'InstallDate'");
    uint32_t u = 0;
    // The four bytes are read little-endian: data[3] is shifted in first and lands highest, so 01
    // 00 00 00 gives 1.
    for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
    // The unsigned value is read as signed seconds, divided by 86400 and offset by 25569 before
    // FormatDateTime.
    const double when = static_cast<int32_t>(u) / 86400.0 + 25569;
    InfoText = B + "Installed On:" + B + " " + datetime::FormatDateTime("dddd, dd mmmm yyyy - hh:nn:ss", when);
  }
  Post();
}

void ReportCPU(const std::string& Key) {
  InfoText.clear();
  if (Key == "Name") InfoText = B + "CPU:" + B + " " + CpuName();
  // ClockSpeed uses the raw frequency, while ShowAll and ReportSummary use the normalised one.
  if (Key == "ClockSpeed") InfoText = B + "CPU Speed:" + B + " " + GHz(RawFreq()) + " Ghz";
  if (Key == "CPUCount") {
    CiComputerInfoEx::TCiCPUInfo cpu;
    InfoText = B + "CPU Count:" + B + " " + rtl::IntToStr(cpu.ProcessorCount());
  }
  if (Key == "ModelDetails") {
    // Three separate Cpu() calls, so three reads through CpuFactReader, and the fields can come
    // from different measurements.
    const uint8_t family = Cpu().Family, model = Cpu().Model, stepping = Cpu().Stepping;
    InfoText = B + "CPU Details:" + B + " Family: " + rtl::IntToStr(family) + " Model: " + rtl::IntToStr(model) +
               " Stepping: " + rtl::IntToStr(stepping);
  }
  if (Key == "Architecture") InfoText = B + "CPU Architecture:" + B + (Cpu().Is64Bits ? " x64" : " x86");
  if (Key == "L1Cache") {
    // Two reads here too, one for each cache figure.
    const uint32_t data = Cpu().L1DataCache, code = Cpu().L1CodeCache;
    InfoText = B + "L1 Cache:" + B + " Data Cache:" + rtl::IntToStr(data) +
               " KB Instructions Cache: " + rtl::IntToStr(code) + " KB";
  }
  if (Key == "L2Cache") InfoText = B + "L2 Cache:" + B + " " + rtl::IntToStr(L2Cache()) + " KB";
  if (Key == "L3Cache") InfoText = B + "L3 Cache:" + B + " " + rtl::IntToStr(Cpu().L3Cache) + " KB";
  if (Key == "ShowAll") {
    const std::string name = CpuName();
    // ShowAll builds its text from three reads: the name, the frequency and the L2 size.
    const std::string ghz = GHz(NormFreq());
    InfoText = B + "CPU:" + B + " " + name + ", " + ghz + "Ghz, " + rtl::IntToStr(L2Cache()) + " KB";
  }
  Post();
}

void ReportMemory(const std::string& Key) {
  InfoText.clear();
  CiComputerInfoEx::TCiMemInfo mem;
  // Unlike the other replies, no space follows the label before the percentage.
  if (Key == "MemoryLoad") InfoText = B + "Memory Load:" + B + rtl::IntToStr(mem.MemoryLoad()) + "%";
  if (Key == "PhysicalMemory") {
    const int64_t total = mem.TotalPhysicalMemory(), avail = mem.FreePhysicalMemory();
    // A zero or negative total leaves the reply empty, so nothing is posted.
    if (total > 0) InfoText = B + "RAM:" + B + " Used: " + UsedOfTotal(total, avail);
  }
  if (Key == "PagedMemory") {
    const int64_t total = mem.TotalPageFileMemory(), avail = mem.FreePageFileMemory();
    if (total > 0) InfoText = B + "Page File:" + B + " Used: " + UsedOfTotal(total, avail);
  }
  if (Key == "BotMemory") {
    // Load and RAM figures are read separately, so they can come from slightly different moments.
    const int64_t load = mem.MemoryLoad(), total = mem.TotalPhysicalMemory(), avail = mem.FreePhysicalMemory();
    if (total > 0)
      InfoText = B + "Memory Load:" + B + " " + rtl::IntToStr(load) + "% " + B + "RAM:" + B +
                 " Used: " + UsedOfTotal(total, avail);
  }
  Post();
}

void ReportDisks(const std::string& Key) {
  InfoText.clear();
  if (Key == "AllDisks") InfoText = BuildDiskList();
  if (Key == "TotalSpace") {
    // Sums over the same drives as the disk list, using each drive's numeric values rather than
    // its text.
    int64_t free = 0, total = 0;
    ForEachSizedDrive([&](drivefacts::IDriveInfo&, drivefacts::IDriveSpace& space) {
      free += space.FreeAvailable()->Value();
      total += space.TotalSpace()->Value();
    });
    InfoText = B + "Total Free:" + B + " " + FormatBytes(static_cast<double>(free)) + "/" +
               FormatBytes(static_cast<double>(total));
  }
  Post();
}

void ReportInternet(const std::string& Key) {
  InfoText.clear();
  using namespace TrafficMeter;
  // Before the meter has taken its first sample there is no figure to quote.
  const bool sampled = !DownstreamText.empty();
  if (Key == "ConnectionInfo") {
    // Sink() is looked up twice. A missing sink or an empty adapter text leaves the reply empty.
    const std::string adapter = Sink() ? Sink()->AdapterText() : std::string();
    if (!adapter.empty()) InfoText = B + "Connection:" + B + " " + adapter;
  }
  // The rate keys answer nothing until the first sample has been written. ConnectionInfo does not
  // depend on it.
  if (sampled) {
    if (Key == "UpstreamUsage") InfoText = B + "Current Upstream:" + B + " " + UpstreamText;
    if (Key == "DownstreamUsage") InfoText = B + "Current Downstream:" + B + " " + DownstreamText;
    if (Key == "TotalBandwidthUsage")
      InfoText = B + "Downstream:" + B + " " + DownstreamText + " " + B + "Upstream:" + B + " " + UpstreamText;
    if (Key == "PeakUsage")
      InfoText = B + "Downstream Peak:" + B + " " + PeakDownText + " " + B + "Upstream Peak:" + B + " " + PeakUpText;
    if (Key == "AverageUsage")
      InfoText = B + "Downstream Average:" + B + " " + AverageDownText + " " + B + "Upstream Average:" + B + " " +
                 AverageUpText;
  }
  Post();
}

void ReportBattery(const std::string& Key) {
  InfoText.clear();
  if (Key == "LifeRemaining") {
    CiComputerInfoEx::TCiAPMInfo apm;
    // The flag decides before the lifetime does; the lifetime is read either way.
    const bool noBattery = apm.BatteryFlag() == CiComputerInfoEx::TAPMBatteryFlag::abfNoBattery;
    const uint32_t t = apm.BatteryLifeTime();
    // Without a battery the machine runs on the line: its time is not a count of minutes.
    if (noBattery || t > 20000) {
      InfoText = B + "Battery Life:" + B + " Unlimited (AC power)";
    } else {
      // Seconds rounded to minutes, minus one: 3600 gives 59 mins.
      const int64_t minutes = numfmt::RoundToInt64(t / 60.0) - 1;
      InfoText = B + "Battery Life:" + B + " " + rtl::IntToStr(minutes) + " mins (" +
                 rtl::IntToStr(apm.BatteryLifePercent()) + "%)";
    }
  }
  // Both keys go through the same code path; for the other keys the code would be -1 and the text
  // empty.
  if (Key == "ChargeStatus" || Key == "PowerStatus") InfoText = PowerStatusText(GetPowerStatusCode(Key));
  Post();
}

void ReportNowPlaying() {
  InfoText.clear();
  const NowPlaying::TPlayerFacts p = NowPlaying::QueryPlayer();
  // An empty artist shows the title alone; otherwise it is "artist - title".
  std::string track = p.Artist.empty() ? p.Title : p.Artist + " - " + p.Title;
  // Any state other than playing or paused reads as not running, whatever the track fields hold.
  if (p.State == NowPlaying::kPlaying) {
    InfoText = B + "Playing:" + B + " " + track + " [" + FormatTrackTime(static_cast<int32_t>(p.LengthSeconds)) + "]";
  } else if (p.State == NowPlaying::kPaused) {
    InfoText = B + "Playing:" + B + " " + track + " [Paused]";
  } else {
    InfoText = B + "Playing:" + B + " MediaPlayer not running";
  }
  Post();
}

void ReportSummary() {
  InfoText.clear();
  const std::string os = OsText();
  const std::string cpuName = CpuName();
  const std::string ghz = GHz(NormFreq());
  CiComputerInfoEx::TCiMemInfo mem;
  const int64_t total = mem.TotalPhysicalMemory(), avail = mem.FreePhysicalMemory();
  const std::string adapter = Sink() ? Sink()->AdapterText() : std::string();
  // The labels are never empty, so this reply is always posted when a sink exists. The disk list
  // follows the uptime with no space and brings its own label.
  InfoText = B + "OS: " + B + os + " " + B + "CPU: " + B + cpuName + ", " + ghz + "Ghz " + B + "Memory: " + B +
             UsedOfTotal(total, avail) + " " + B + "Uptime: " + B +
             FormatDuration(static_cast<double>(GetSystemUpTime())) + BuildDiskList() + " " + B + "Connection:" + B +
             " " + adapter;
  Post();
}

}  // namespace SystemInfo
