// Report builders: each reply exactly, from fixture trees and injected processor facts, posted
// through a recording sink; and the formatting they share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstring>
#include <fstream>
#include <regex>

#include "platform/sysfacts.h"
#include "sysinfo/ConversationSink.h"
#include "sysinfo/SystemInfo.h"
#include "sysinfo/drivefacts.h"

namespace {

using namespace SystemInfo;
// The marker byte placed around every label in the replies.
const std::string B = "\x02";

std::string Fixture(const std::string& sub) { return std::string(QUIBO_FIXTURES) + "/sysinfo/" + sub; }

// Records posts instead of sending them. With Conversation false, it refuses the post and records
// nothing. Adapter is what ConnectionInfo reports.
class RecordingSink : public ConversationSink {
 public:
  bool PostToActive(const std::string& Text) override {
    if (!Conversation) return false;
    Posts.push_back(Text);
    return true;
  }
  std::string AdapterText() override { return Adapter; }
  std::vector<std::string> Posts;
  std::string Adapter = "eth0";
  bool Conversation = true;
};

// SetUp installs the sink and swaps CpuFactReader for a counting fake. TearDown puts the reader
// back, detaches the sink and clears UpTimeSource, so later tests see the real sources again.
class ReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSink(&sink);
    savedCpu = CpuFactReader;
    // Returns cpu as it is at the time of the call, so changes made later in a test take effect.
    // Each call increments cpuReads.
    CpuFactReader = [this] {
      ++cpuReads;
      return cpu;
    };
    std::strcpy(cpu.Name, "Test CPU 3000");
    cpu.FrequencyInfo.RawFreq = 2394;
    cpu.FrequencyInfo.NormFreq = 2400;
    cpu.Family = 6;
    cpu.Model = 15;
    cpu.Stepping = 11;
    cpu.Is64Bits = true;
    cpu.L1DataCache = 32;
    cpu.L1CodeCache = 64;
    cpu.L2Cache = 1024;
    cpu.L3Cache = 8192;
  }
  void TearDown() override {
    SetSink(nullptr);
    CpuFactReader = savedCpu;
    UpTimeSource = nullptr;
  }
  // The one reply a report posts ("" when it posts none).
  template <typename F>
  std::string Reply(F&& report) {
    // Cleared first, so that a report which posts nothing yields "" rather than an earlier reply.
    sink.Posts.clear();
    report();
    EXPECT_LE(sink.Posts.size(), 1u);
    return sink.Posts.empty() ? std::string() : sink.Posts.back();
  }
  RecordingSink sink;
  // Zero-initialised, so any fact SetUp does not set reads as 0.
  LibSysInfo::TCpuFacts cpu{};
  int cpuReads = 0;
  std::function<LibSysInfo::TCpuFacts()> savedCpu;
};

TEST(ReportFormat, BytesDurationsAndTrackTimes) {
  // Values are divided by 1024 up to TB at most, so 2 PiB stays "2048TB". Fractions are shown only
  // when they are large enough: 1536 gives "1.5KB", but 1028.096 gives "1KB".
  const std::pair<double, const char*> bytes[] = {{0, "0B"},
                                                  {1023, "1023B"},
                                                  {1024, "1KB"},
                                                  {1536, "1.5KB"},
                                                  {1048576, "1MB"},
                                                  {1099511627776.0, "1TB"},
                                                  {1099511627776.0 * 2048, "2048TB"},
                                                  {2621440, "2.5MB"},
                                                  {1024 * 1.004, "1KB"}};
  for (const auto& [v, text] : bytes) EXPECT_EQ(FormatBytes(v), text) << v;
  // Every unit carries at its full count.
  const std::pair<double, const char*> durations[] = {
      {0, ""},
      {500, ""},
      {1500, "2 seconds"},
      {2500, "2 seconds"},
      {59000, "59 seconds"},
      {60000, "1 minutes "},
      {61000, "1 minutes 1 seconds"},
      {120000, "2 minutes "},
      {3600000, "1 hours "},
      {86400000, "1 days "},
      {90061000, "1 days 1 hours 1 minutes 1 seconds"},
      {604800000.0, "1 weeks "},
      {52 * 604800000.0 + 1000, "1 Years 1 seconds"},
  };
  for (const auto& [ms, text] : durations) EXPECT_EQ(FormatDuration(ms), text) << ms;
  // Seconds and minutes are not zero-padded: 185 seconds gives "3:5".
  const std::pair<int, const char*> tracks[] = {{59, "0:59"},    {60, "1:0"},     {185, "3:5"},
                                                {3600, "1:0:0"}, {3725, "1:2:5"}, {120, "2:0"}};
  for (const auto& [s, text] : tracks) EXPECT_EQ(FormatTrackTime(s), text) << s;
}

TEST(ReportFormat, UptimeIsTheTimeSinceStart) {
  std::ifstream in("/proc/uptime");
  double seconds = 0;
  in >> seconds;
  const int64_t ms = GetSystemUpTime();
  ASSERT_GT(seconds, 0);
  // /proc/uptime counts suspended time as well; both read the same clock a moment apart.
  EXPECT_NEAR(static_cast<double>(ms) / 1000, seconds, 2.0);
}

TEST(ReportFormat, DriveLetterIsTakenAfterTheLastParenthesis) {
  // The letter is taken from the last parenthesis, and the label is whatever comes before it. A
  // name with no parenthesis gives its first two characters as the letter and the whole name as
  // the label.
  struct Case {
    const char *name, *letter, *label;
  } cases[] = {{"Local Disk (C:)", "C:", ""},
               {"Backup (E:)", "E:", "Backup"},
               {"Backup (old) (F:)", "F:", "Backup (old)"},
               {"/ (C:)", "C:", "/"},
               {"NOPAREN", "NO", "NOPAREN"}};
  for (const auto& c : cases) {
    std::string letter, label;
    SplitDisplayName(c.name, letter, label);
    EXPECT_EQ(letter, c.letter) << c.name;
    EXPECT_EQ(label, c.label) << c.name;
  }
}

// Each fact field a reply uses costs one read. ModelDetails needs three fields, L1Cache two, and
// CPUCount none, since it comes from sysconf.
TEST_F(ReportsTest, ProcessorRepliesMeasureOncePerFactRead) {
  struct Case {
    const char* key;
    std::string reply;
    int reads;
  } cases[] = {
      {"Name", B + "CPU:" + B + " Test CPU 3000", 1},
      {"ClockSpeed", B + "CPU Speed:" + B + " 2.39 Ghz", 1},
      {"ModelDetails", B + "CPU Details:" + B + " Family: 6 Model: 15 Stepping: 11", 3},
      {"Architecture", B + "CPU Architecture:" + B + " x64", 1},
      {"L1Cache", B + "L1 Cache:" + B + " Data Cache:32 KB Instructions Cache: 64 KB", 2},
      {"L2Cache", B + "L2 Cache:" + B + " 1024 KB", 1},
      {"L3Cache", B + "L3 Cache:" + B + " 8192 KB", 1},
      {"ShowAll", B + "CPU:" + B + " Test CPU 3000, 2.4Ghz, 1024 KB", 3},
      {"CPUCount", B + "CPU Count:" + B + " " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)), 0},
  };
  for (const auto& c : cases) {
    cpuReads = 0;
    EXPECT_EQ(Reply([&] { ReportCPU(c.key); }), c.reply) << c.key;
    EXPECT_EQ(cpuReads, c.reads) << c.key;
  }
  // 2000 MHz is shown as "2 Ghz", with no trailing zeros. Is64Bits false shows as x86.
  cpu.FrequencyInfo.RawFreq = 2000;
  cpu.Is64Bits = false;
  EXPECT_EQ(Reply([] { ReportCPU("ClockSpeed"); }), B + "CPU Speed:" + B + " 2 Ghz");
  EXPECT_EQ(Reply([] { ReportCPU("Architecture"); }), B + "CPU Architecture:" + B + " x86");
}

TEST_F(ReportsTest, MissingFactsPostNothingNotThePreviousReply) {
  EXPECT_FALSE(Reply([] { ReportCPU("Name"); }).empty());
  // An unknown key, after a reply: nothing is posted, also not an empty line.
  EXPECT_EQ(Reply([] { ReportCPU("name"); }), "");
  EXPECT_EQ(Reply([] { ReportMemory("Nothing"); }), "");
  // An unknown key also leaves InfoText empty.
  EXPECT_TRUE(InfoText.empty());
  // The meter has not sampled yet: no figure to quote.
  EXPECT_EQ(Reply([] { ReportInternet("UpstreamUsage"); }), "");
  // With no adapter text, there is no connection to report.
  sink.Adapter.clear();
  EXPECT_EQ(Reply([] { ReportInternet("ConnectionInfo"); }), "");
  sink.Adapter = "eth0";
  EXPECT_EQ(Reply([] { ReportInternet("ConnectionInfo"); }), B + "Connection:" + B + " eth0");
  // No birth time of the root file system, so no install date: nothing, and no error.
  platform::ScopedFactRoot noBirthTime(Fixture("no-such-root"));
  EXPECT_EQ(Reply([] { ReportOS("InstallDate"); }), "");
}

TEST_F(ReportsTest, MemoryFromTheMeminfoTree) {
  platform::ScopedFactRoot root(Fixture("meminfo/big"));
  // 32 GiB total, 24 GiB available; swap 8 GiB with 4 free. Megabytes carry their extra one.
  EXPECT_EQ(Reply([] { ReportMemory("MemoryLoad"); }), B + "Memory Load:" + B + "25%");
  // 8 GiB used out of 32 GiB, each shown in MB with one added: 8193/32769.
  EXPECT_EQ(Reply([] { ReportMemory("PhysicalMemory"); }), B + "RAM:" + B + " Used: 8193/32769MB");
  EXPECT_EQ(Reply([] { ReportMemory("PagedMemory"); }), B + "Page File:" + B + " Used: 12289/40961MB");
  EXPECT_EQ(Reply([] { ReportMemory("BotMemory"); }),
            B + "Memory Load:" + B + " 25% " + B + "RAM:" + B + " Used: 8193/32769MB");
}

TEST_F(ReportsTest, PowerFromTheSupplyTrees) {
  struct Case {
    const char* tree;
    std::string life, charge, power;
  } cases[] = {
      {"power/ac_charging", " Unlimited (AC power)", " Charging", " Online"},
      {"power/discharging", " 149 mins (50%)", " Medium", " Offline"},
      {"power/none", " Unlimited (AC power)", " Not battery found", " Online"},
      {"power/mouse_only", " Unlimited (AC power)", " Not battery found", " Online"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tree);
    platform::ScopedFactRoot root(Fixture(c.tree));
    EXPECT_EQ(Reply([] { ReportBattery("LifeRemaining"); }), B + "Battery Life:" + B + c.life);
    EXPECT_EQ(Reply([] { ReportBattery("ChargeStatus"); }), B + "Battery Charged:" + B + c.charge);
    EXPECT_EQ(Reply([] { ReportBattery("PowerStatus"); }), B + "Battery Power:" + B + c.power);
  }
}

// The expected list is built from the same DriveFacts the report uses, skipping drives whose total
// is 0.
TEST_F(ReportsTest, DiskListAndTotalsFromTheMountTree) {
  platform::ScopedFactRoot root(Fixture("mounts"));
  // Letters and labels in drive order; only drives with a size are listed.
  std::string expected = B + "HD:" + B;
  int64_t free = 0, total = 0;
  const std::pair<char, const char*> drives[] = {{'C', "C:/"},         {'D', "D:boot"},
                                                 {'E', "E:data line"}, {'F', "F:/media/cdrom"},
                                                 {'G', "G:MY STICK"},  {'H', "H:/mnt/nfs"}};
  int listed = 0;
  for (const auto& [letter, shown] : drives) {
    auto space = drivefacts::DriveFacts->GetDrive(letter - 'A')->Space();
    if (space->TotalSpace()->Value() == 0) continue;
    ++listed;
    expected +=
        std::string(" [") + shown + "] " + space->FreeAvailable()->AsString() + "/" + space->TotalSpace()->AsString();
    free += space->FreeAvailable()->Value();
    total += space->TotalSpace()->Value();
  }
  EXPECT_GE(listed, 2);  // at least the root and the stick's folder of the tree have a size
  const std::string list = Reply([] { ReportDisks("AllDisks"); });
  // Strips the free-space figures before each "/", since they move on the live root. Only labels
  // and totals are compared.
  EXPECT_EQ(std::regex_replace(list, std::regex("\\] [^[]+/"), "] /"),
            std::regex_replace(expected, std::regex("\\] [^[]+/"), "] /"));
  // Free space of the live root file system moves between reads: its form is checked.
  (void)free;
  const std::string totals = Reply([] { ReportDisks("TotalSpace"); });
  // The dot in the total is escaped so that it matches literally.
  EXPECT_TRUE(std::regex_match(
      totals, std::regex("\x02Total Free:\x02 [0-9.]+[KMGT]?B/" +
                         std::regex_replace(FormatBytes(static_cast<double>(total)), std::regex("\\."), "\\."))))
      << totals;
}

TEST_F(ReportsTest, SummaryLine) {
  platform::ScopedFactRoot root(Fixture("meminfo/big"));
  // A fixed uptime of 90061000 ms, which reads as one day, one hour, one minute and one second.
  UpTimeSource = [] { return int64_t{90061000}; };
  const std::string r = Reply([] { ReportSummary(); });
  const std::regex grammar(
      "\x02OS: \x02.* .* +\\(Build [0-9]*\\) \x02"
      "CPU: \x02Test CPU 3000, 2.4Ghz \x02Memory: \x02"
      "8193/32769MB \x02Uptime: \x02"
      "1 days 1 hours 1 minutes 1 seconds\x02HD:\x02( \\[[A-Z]:[^\\]]*\\] [^\\[]+)* \x02"
      "Connection:\x02 eth0");
  EXPECT_TRUE(std::regex_match(r, grammar)) << ::testing::PrintToString(r);
  // The summary reads the processor facts twice.
  EXPECT_EQ(cpuReads, 2);
}

TEST_F(ReportsTest, NothingIsPostedWithoutAConversation) {
  // With no conversation, PostToActive refuses the post, so nothing is recorded.
  sink.Conversation = false;
  ReportCPU("Name");
  EXPECT_TRUE(sink.Posts.empty());
}

}  // namespace
