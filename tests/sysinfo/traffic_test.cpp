// The adapter traffic meter: texts, sampling arithmetic, interfaces coming and going in a
// fixture tree, and live bytes through the loopback interface.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/sysfacts.h"
#include "sysinfo/TrafficMeter.h"

namespace {

using namespace TrafficMeter;
namespace fs = std::filesystem;

// A /sys/class/net tree under a temporary root.
class NetTree {
 public:
  // Every path below is under this temporary directory, so each NetTree is a separate fake root
  // that stays isolated once it is installed through ScopedFactRoot.
  NetTree() { EXPECT_TRUE(dir.isValid()); }
  std::string Root() const { return dir.path().toStdString(); }
  // The std::ofstream temporaries truncate on open, so calling Set again for the same name
  // replaces the counters, as a new reading would between ticks.
  void Set(const std::string& name, uint32_t index, uint64_t rx, uint64_t tx) {
    const fs::path d = fs::path(Root()) / "sys/class/net" / name;
    fs::create_directories(d / "statistics");
    std::ofstream(d / "ifindex") << index << "\n";
    std::ofstream(d / "statistics/rx_bytes") << rx << "\n";
    std::ofstream(d / "statistics/tx_bytes") << tx << "\n";
  }
  // Deleting the whole directory makes the interface vanish from the next ReadIfTable.
  void Remove(const std::string& name) { fs::remove_all(fs::path(Root()) / "sys/class/net" / name); }
  // The interface's hardware type (772: the loopback).
  void SetType(const std::string& name, int type) {
    std::ofstream(fs::path(Root()) / "sys/class/net" / name / "type") << type << "\n";
  }
  // The kernel's IPv4 and IPv6 route tables.
  void Routes(const std::string& v4, const std::string& v6) {
    // Only the IPv4 file gets a column header line; the IPv6 rows are written bare.
    fs::create_directories(fs::path(Root()) / "proc/net");
    std::ofstream(fs::path(Root()) / "proc/net/route")
        << "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        << v4;
    std::ofstream(fs::path(Root()) / "proc/net/ipv6_route") << v6;
  }

 private:
  QTemporaryDir dir;
};

// The traffic meter keeps its tables and texts in namespace-level state, such as TrafficData and
// the *Text strings, so TearDown calls Reset after every test to keep them from carrying into the
// next one.
class TrafficTest : public ::testing::Test {
 protected:
  void TearDown() override { Reset(); }
  // One tick of the band timer.
  void Tick() {
    ++ticks;
    ReadIfTable();
    SampleTraffic(ticks);
    UpdateTrafficStrings(chosen);
  }
  uint32_t ticks = 0;
  // Index into the listed adapters and into TrafficData; -1 selects no adapter.
  int chosen = 0;
};

TEST(TrafficFormat, RatesAndAmounts) {
  // Units step by 1024: 1536 is 1.5 × 1024, 1023 stays in Bytes, and 1048576 (1024²) gives MBytes.
  EXPECT_EQ(FormatTraffic(0, 1, 2, 1536), "1.50 KBytes/s.");
  EXPECT_EQ(FormatTraffic(0, 1, 2, 0), "0.00 Bytes/s.");
  EXPECT_EQ(FormatTraffic(0, 1, 2, 1023), "1023.00 Bytes/s.");
  EXPECT_EQ(FormatTraffic(0, 1, 2, 1048576), "1.00 MBytes/s.");
  EXPECT_EQ(FormatTraffic(0, 0, 2, 1073741824u * 3u), "3.00 GBytes");
  // In these cases the third argument matches the number of decimals shown (2, 1, 0); 128 bytes
  // are 1024 bits, shown as 1.0 KBits.
  EXPECT_EQ(FormatTraffic(1, 2, 1, 128), "1.0 KBits/m.");
  EXPECT_EQ(FormatTraffic(0, 3, 0, 1500, false, true), "2 KBytes/h.");
}

TEST_F(TrafficTest, SamplesWrapAveragesPeaksAndEmptyTexts) {
  NetTree net;
  platform::ScopedFactRoot root(net.Root());
  // The received counter starts 296 below 2^32, so the later readings cross the 32-bit boundary.
  net.Set("eth0", 2, 4294967000u, 1000);
  net.Set("lo", 1, 0, 0);
  ReadIfTable();
  const auto names = FillAdapterList();
  // With no type or route files in this tree, the list follows ifindex order: lo (1) before eth0
  // (2).
  ASSERT_EQ(names, (std::vector<std::string>{"lo", "eth0"}));
  chosen = 1;
  Tick();  // nothing moved
  EXPECT_EQ(DownstreamText, "0.00 Bytes/s.");
  // After a first tick with no traffic, the average, total and counter texts show " --- " rather
  // than zeros.
  EXPECT_EQ(AverageDownText, " --- ");
  EXPECT_EQ(TotalDownText, " --- ");
  EXPECT_EQ(CounterDownText, " --- ");
  net.Set("eth0", 2, 4294967000u + 300, 1000);
  Tick();
  // Same reading again, so this tick moves 0 bytes.
  net.Set("eth0", 2, 4294967000u + 300, 1000);
  Tick();
  // The received counter wraps: 4294967300 is 4 in 32 bits; 600 bytes moved.
  net.Set("eth0", 2, 4294967000ull + 900, 1000);
  Tick();
  const TAdapterTraffic& t = TrafficData[1];
  EXPECT_EQ(t.CurrentDown, 600u);
  // 75 = 300 / 4, with 4 being this tick's number.
  EXPECT_EQ(t.AverageDown, 300u / 4);  // from the total before this sample
  EXPECT_EQ(t.PeakDown, 600u);
  EXPECT_EQ(t.TotalDown, 900u);
  // Only the ticks with received bytes count: the +300 one and this one.
  EXPECT_EQ(t.ActiveTicksDown, 2u);
  EXPECT_EQ(DownstreamText, "600.00 Bytes/s.");
  EXPECT_EQ(PeakDownText, "600.00 Bytes/s.");
  EXPECT_EQ(TotalDownText, "900.00 Bytes");
  // tx stayed at 1000 throughout.
  EXPECT_EQ(UpstreamText, "0.00 Bytes/s.");
  // No selection: the texts stay.
  chosen = -1;
  net.Set("eth0", 2, 4294967000ull + 2000, 1000);
  Tick();
  EXPECT_EQ(DownstreamText, "600.00 Bytes/s.");
}

// The first adapter listed is the one a report names by default: the adapter of the default
// route comes first, the loopback last, the others in index order.
TEST_F(TrafficTest, TheDefaultRoutesAdapterIsListedFirstAndTheLoopbackLast) {
  const std::string zeros(32, '0');
  // Builds a default-route row: destination and mask all zero, with the given flags and a decimal
  // metric. In route flags, 1 is RTF_UP and 2 is RTF_GATEWAY, so "0003" is up and "0002" is not.
  auto v4 = [](const std::string& iface, const char* flags, int metric) {
    return iface + "\t00000000\t0100A8C0\t" + flags + "\t0\t0\t" + std::to_string(metric) + "\t00000000\t0\t0\t0\n";
  };
  // The IPv6 file holds the metric and flags in hex; 0x200 in "00200200" is RTF_REJECT.
  auto v6 = [&](const std::string& iface, const char* flags, const char* metric) {
    return zeros + " 00 " + zeros + " 00 " + zeros + " " + metric + " 00000001 00000000 " + flags + " " + iface + "\n";
  };
  // A subnet route with a nonzero mask, so it is never a default route.
  const std::string lan = "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
  struct Case {
    const char* name;
    std::string v4, v6;
    std::vector<std::string> listed;
  } cases[] = {
      {"IPv4 default route", lan + v4("wlan0", "0003", 600), "", {"wlan0", "eth0", "lo"}},
      {"no default route", lan, "", {"eth0", "wlan0", "lo"}},
      {"the lower metric wins", v4("eth0", "0003", 600) + v4("wlan0", "0003", 100), "", {"wlan0", "eth0", "lo"}},
      {"a route that is down does not count", v4("wlan0", "0002", 0), "", {"eth0", "wlan0", "lo"}},
      {"IPv6 only; a route that rejects does not count",
       "",
       v6("lo", "00200200", "00000000") + v6("wlan0", "00000003", "00000400"),
       {"wlan0", "eth0", "lo"}},
  };
  // TearDown runs only once per test, so each case builds its own tree and calls Reset itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetTree net;
    platform::ScopedFactRoot root(net.Root());
    net.Set("lo", 1, 0, 0);
    // Only lo is marked as loopback, which is what sends it to the end of the list.
    net.SetType("lo", 772);
    net.Set("eth0", 2, 0, 0);
    net.SetType("eth0", 1);
    net.Set("wlan0", 3, 0, 0);
    net.SetType("wlan0", 1);
    net.Routes(c.v4, c.v6);
    ReadIfTable();
    EXPECT_EQ(FillAdapterList(), c.listed);
    Reset();
  }
}

TEST_F(TrafficTest, InterfacesComingAndGoingLeaveTheChosenAdapterSane) {
  NetTree net;
  platform::ScopedFactRoot root(net.Root());
  net.Set("lo", 1, 5000, 5000);
  net.Set("eth0", 2, 1000000, 2000000);
  net.Set("tun0", 3, 70000000, 80000000);
  ReadIfTable();
  // Without type files, lo is not recognised as loopback, so plain index order applies.
  ASSERT_EQ(FillAdapterList(), (std::vector<std::string>{"lo", "eth0", "tun0"}));
  chosen = 1;  // eth0
  net.Set("eth0", 2, 1000100, 2000200);
  Tick();
  // The ReadIfTable before this tick already took eth0's baseline, so the first tick shows 1000100
  // − 1000000 = 100.
  EXPECT_EQ(DownstreamText, "100.00 Bytes/s.");
  // lo goes away (the table shifts), then a container's veth appears before eth0's index.
  net.Remove("lo");
  net.Set("eth0", 2, 1000300, 2000400);
  Tick();
  // chosen stays 1 after lo's row is gone, and the texts still follow eth0: 1000300 − 1000100 =
  // 200 down and 2000400 − 2000200 = 200 up.
  EXPECT_EQ(DownstreamText, "200.00 Bytes/s.");
  EXPECT_EQ(UpstreamText, "200.00 Bytes/s.");
  // veth9's large counters and tun0's removal must not leak into eth0's figures.
  net.Set("veth9", 9, 999999999, 999999999);
  net.Remove("tun0");
  net.Set("eth0", 2, 1000400, 2000500);
  Tick();
  // 1000400 − 1000300 = 100, while the peak stays at the earlier 200.
  EXPECT_EQ(DownstreamText, "100.00 Bytes/s.");
  EXPECT_EQ(PeakDownText, "200.00 Bytes/s.");
  // tun0 made again gets a new index and counters from zero: a fresh baseline, no bogus peak.
  net.Set("tun0", 12, 50, 60);
  net.Set("eth0", 2, 1000400, 2000500);
  Tick();
  net.Set("tun0", 12, 1074, 60);
  Tick();
  // 1074 − 50 = 1024, measured from the new tun0's own baseline rather than from its old 70000000
  // counters; the adapter keeps slot 2.
  EXPECT_EQ(TrafficData[2].CurrentDown, 1024u);
  EXPECT_EQ(TrafficData[2].PeakDown, 1024u);
  EXPECT_EQ(TrafficData[1].PeakDown, 200u);
  EXPECT_EQ(PeakDownText, "200.00 Bytes/s.");
  chosen = 2;
  // Re-rendering for another adapter needs no new sample; 1024 bytes give 1.00 KBytes/s.
  UpdateTrafficStrings(chosen);
  EXPECT_EQ(DownstreamText, "1.00 KBytes/s.");
}

TEST_F(TrafficTest, NoInterfacesListsNothingAndSamplesNothing) {
  NetTree net;
  platform::ScopedFactRoot root(net.Root());
  ReadIfTable();
  EXPECT_TRUE(FillAdapterList().empty());
  Tick();
  // With nothing listed, chosen 0 selects nothing and the text stays empty.
  EXPECT_EQ(DownstreamText, "");
}

TEST_F(TrafficTest, LoopbackBytesShowWithinTwoTicks) {
  std::vector<TIfRow> rows;
  // Reads the machine's real interfaces; lo's position in these rows serves both as chosen and as
  // the TrafficData index.
  ASSERT_TRUE(ReadInterfaces("", rows));
  int lo = -1;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].Descr == "lo") lo = static_cast<int>(i);
  if (lo < 0) GTEST_SKIP() << "no loopback interface";
  ReadIfTable();
  FillAdapterList();
  chosen = lo;

  // A loopback pair, about 100 KB each second.
  int srv = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed address has port 0, so the kernel picks a port, and getsockname reads it back for
  // connect.
  ASSERT_EQ(bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(srv, reinterpret_cast<sockaddr*>(&a), &len);
  listen(srv, 1);
  int cli = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(cli, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  int peer = accept(srv, nullptr, nullptr);
  std::atomic<bool> stop{false};
  // Draining the peer keeps send from blocking once the socket buffers fill; recv returns 0 or −1
  // after shutdown, which ends the loop.
  std::thread reader([&] {
    char buf[65536];
    while (!stop && recv(peer, buf, sizeof buf, 0) > 0) {
    }
  });
  const std::string chunk(10240, 'x');
  // At least the kilobytes sent; other programs on the loopback may add megabytes.
  const std::regex kbytes("[0-9]+\\.[0-9]{2} [KMG]Bytes/s\\.");
  bool seen = false;
  // At most two one-second ticks; 10240 bytes roughly every 100 ms is well above 1024 bytes per
  // second, so a K, M or G unit is expected.
  for (int tick = 0; tick < 2 && !seen; ++tick) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
      // MSG_NOSIGNAL turns a broken connection into an error return instead of SIGPIPE.
      send(cli, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Tick();
    seen = std::regex_match(UpstreamText, kbytes) || std::regex_match(DownstreamText, kbytes);
  }
  stop = true;
  // Shutting down before join wakes the reader's blocked recv.
  shutdown(cli, SHUT_RDWR);
  reader.join();
  close(cli);
  close(peer);
  close(srv);
  EXPECT_TRUE(seen) << DownstreamText << " / " << UpstreamText;
  const TAdapterTraffic& t = TrafficData[static_cast<std::size_t>(lo)];
  // The peak is the maximum over all samples, so it can never be below the latest one.
  EXPECT_GE(t.PeakDown, t.CurrentDown);
  EXPECT_GE(t.PeakUp, t.CurrentUp);
}

}  // namespace
