/*
 * Reads the network interfaces from the sysfs tree under a fact root and turns their byte counters
 * into per-interface rates and totals. ReadIfTable refreshes IfRows, and FillAdapterList makes one
 * TAdapterTraffic record per row and clears the ten texts. Each SampleTraffic call then matches
 * records to the current rows and adds the bytes moved since the last call. UpdateTrafficStrings
 * turns one chosen record into the shared texts the reports read. FillAdapterList must run first,
 * since sampling only updates records that already exist.
 */
#include "sysinfo/TrafficMeter.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>

#include "platform/machinefacts.h"
#include "platform/rtl.h"
#include "platform/sysfacts.h"

namespace TrafficMeter {

std::vector<TIfRow> IfRows;
std::vector<TAdapterTraffic> TrafficData;
std::string DownstreamText, UpstreamText, AverageDownText, AverageUpText, PeakDownText, PeakUpText, TotalDownText,
    TotalUpText, CounterDownText, CounterUpText;

namespace {

// Accepts only decimal digits after trimming. A sign, a space inside the number or an empty file
// all fail, leaving the caller to skip that value.
bool ReadNumber(const std::string& path, uint64_t& v) {
  std::string text;
  if (!platform::ReadTextFile(path, text)) return false;
  const std::string t = rtl::Trim(text);
  if (t.empty()) return false;
  v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

bool ReadInterfaces(const std::string& root, std::vector<TIfRow>& rows) {
  const std::string base = root + "/sys/class/net/";
  DIR* d = opendir(base.c_str());
  if (!d) return false;
  std::vector<TIfRow> found;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string dir = base + name + "/";
    uint64_t index = 0, rx = 0, tx = 0, type = 0;
    // An entry without an index or either byte counter is left out, not listed with zeros.
    if (!ReadNumber(dir + "ifindex", index)) continue;
    if (!ReadNumber(dir + "statistics/rx_bytes", rx) || !ReadNumber(dir + "statistics/tx_bytes", tx)) continue;
    TIfRow r;
    r.Index = static_cast<uint32_t>(index);
    r.Descr = rtl::Trim(name);
    // The casts keep only the low 32 bits. The sampling arithmetic works modulo 2^32 to match.
    r.InOctets = static_cast<uint32_t>(rx);
    r.OutOctets = static_cast<uint32_t>(tx);
    r.Loopback = ReadNumber(dir + "type", type) && type == 772;  // ARPHRD_LOOPBACK
    found.push_back(std::move(r));
  }
  closedir(d);
  // The adapter of the default route first, the loopback last, the others in index order:
  // the first adapter is the one a report names by default.
  const std::string route = platform::DefaultRouteInterface(root);
  // With lo at index 1, eth0 at 2 and wlan0 at 3, and the default route on wlan0, the order is
  // wlan0, eth0, lo.
  auto rank = [&route](const TIfRow& r) { return r.Descr == route ? 0 : r.Loopback ? 2 : 1; };
  std::sort(found.begin(), found.end(), [&rank](const TIfRow& a, const TIfRow& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a.Index < b.Index;
  });
  // rows is replaced only after a successful read of the folder; on failure it is left as it was.
  rows = std::move(found);
  return true;
}

void ReadIfTable() {
  std::vector<TIfRow> rows;
  // An empty result is treated like a failed read, so IfRows keeps its previous rows.
  if (ReadInterfaces(platform::FactRoot(), rows) && !rows.empty()) IfRows = std::move(rows);
}

std::vector<std::string> FillAdapterList() {
  TrafficData.clear();
  std::vector<std::string> names;
  for (const TIfRow& r : IfRows) {
    TAdapterTraffic t;
    t.IfIndex = r.Index;
    t.Name = r.Descr;
    // The running counter starts at the kernel's raw count, while Total starts at zero.
    // CounterDown therefore counts from boot and TotalDown from this call.
    t.CounterDown = t.LastRawDown = r.InOctets;
    t.CounterUp = t.LastRawUp = r.OutOctets;
    TrafficData.push_back(t);
    names.push_back(r.Descr);
  }
  // Clearing the texts makes ReportInternet treat the meter as unsampled until
  // UpdateTrafficStrings runs again.
  for (std::string* s : {&DownstreamText, &UpstreamText, &AverageDownText, &AverageUpText, &PeakDownText, &PeakUpText,
                         &TotalDownText, &TotalUpText, &CounterDownText, &CounterUpText})
    s->clear();
  return names;
}

void SampleTraffic(uint32_t Ticks) {
  // claimed keeps one row from feeding two records in the same sample.
  std::vector<bool> claimed(IfRows.size(), false);
  std::vector<const TIfRow*> rowOf(TrafficData.size(), nullptr);
  // First by index; a record whose index is gone may then take a row of its own name that no
  // other record follows (an interface made again gets a new index).
  for (std::size_t i = 0; i < TrafficData.size(); ++i)
    for (std::size_t j = 0; j < IfRows.size(); ++j)
      if (!claimed[j] && IfRows[j].Index == TrafficData[i].IfIndex) {
        rowOf[i] = &IfRows[j];
        claimed[j] = true;
        break;
      }
  for (std::size_t i = 0; i < TrafficData.size(); ++i) {
    if (rowOf[i]) continue;
    for (std::size_t j = 0; j < IfRows.size(); ++j) {
      if (claimed[j] || IfRows[j].Descr != TrafficData[i].Name) continue;
      bool followed = false;
      // A row is taken by name only when no record follows its index. Example: record eth0 at
      // index 3, interface recreated as eth0 at index 7: the first pass misses and this pass
      // claims the row.
      for (const TAdapterTraffic& t : TrafficData) followed = followed || t.IfIndex == IfRows[j].Index;
      if (followed) continue;
      rowOf[i] = &IfRows[j];
      claimed[j] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < TrafficData.size(); ++i) {
    TAdapterTraffic& t = TrafficData[i];
    const TIfRow* r = rowOf[i];
    // A missing interface keeps its totals, peaks and averages; only the current rates drop to
    // zero.
    if (!r) {
      t.Present = false;
      t.CurrentDown = t.CurrentUp = 0;
      continue;
    }
    if (!t.Present || r->Index != t.IfIndex) {
      // Back after an absence: its counters started again, so they are a new baseline and
      // not bytes moved.
      t.Present = true;
      // Taking the new index lets the next sample match on the first pass.
      t.IfIndex = r->Index;
      t.LastRawDown = r->InOctets;
      t.LastRawUp = r->OutOctets;
      t.CurrentDown = t.CurrentUp = 0;
      continue;
    }
    auto sample = [Ticks](uint32_t raw, uint32_t& current, uint32_t& average, uint32_t& peak, uint32_t& total,
                          uint32_t& counter, uint32_t& last, uint32_t& active) {
      // Example: last 4294967000 and raw 200 give 496.
      current = raw - last;  // modulo 2^32: a wrapped counter still gives the bytes moved
      // The average uses the total before this sample is added, so it trails by one sample. A tick
      // count of zero gives 0 instead of dividing by zero.
      average = Ticks ? total / Ticks : 0;
      if (current > peak) peak = current;
      total += current;
      counter += current;
      last = raw;
      // Counts the samples that moved any bytes. The text writer shows "---" for totals until this
      // is non-zero.
      if (current != 0) ++active;
    };
    sample(r->InOctets, t.CurrentDown, t.AverageDown, t.PeakDown, t.TotalDown, t.CounterDown, t.LastRawDown,
           t.ActiveTicksDown);
    sample(r->OutOctets, t.CurrentUp, t.AverageUp, t.PeakUp, t.TotalUp, t.CounterUp, t.LastRawUp, t.ActiveTicksUp);
  }
}

void UpdateTrafficStrings(int ItemIndex) {
  // Leaves every text as it was when the index is out of range.
  if (ItemIndex < 0 || static_cast<std::size_t>(ItemIndex) >= TrafficData.size()) return;
  const TAdapterTraffic& t = TrafficData[static_cast<std::size_t>(ItemIndex)];
  const std::string none = " --- ";
  // Current and peak rates get "/s."; totals and counters get no suffix.
  DownstreamText = FormatTraffic(0, 1, 2, t.CurrentDown);
  UpstreamText = FormatTraffic(0, 1, 2, t.CurrentUp);
  // The average shows "---" until something has been added to the total.
  AverageDownText = t.TotalDown == 0 ? none : FormatTraffic(0, 1, 2, t.AverageDown);
  AverageUpText = t.TotalUp == 0 ? none : FormatTraffic(0, 1, 2, t.AverageUp);
  PeakDownText = FormatTraffic(0, 1, 2, t.PeakDown);
  PeakUpText = FormatTraffic(0, 1, 2, t.PeakUp);
  TotalDownText = t.ActiveTicksDown == 0 ? none : FormatTraffic(0, 0, 2, t.TotalDown);
  TotalUpText = t.ActiveTicksUp == 0 ? none : FormatTraffic(0, 0, 2, t.TotalUp);
  CounterDownText = t.ActiveTicksDown == 0 ? none : FormatTraffic(0, 0, 2, t.CounterDown);
  CounterUpText = t.ActiveTicksUp == 0 ? none : FormatTraffic(0, 0, 2, t.CounterUp);
}

std::string FormatTraffic(int Kind, int Suffix, int Digits, uint32_t Value, bool BinaryUnits, bool DecimalUnits) {
  double s1 = 1024, s2 = 1048576, s3 = 1073741824;
  // Decimal steps are used only when binary is turned off and decimal turned on. Any other pair
  // stays at 1024.
  if (!BinaryUnits && DecimalUnits) s1 = 1000, s2 = 1000000, s3 = 1000000000;
  static const char* const bytes[] = {"Bytes", "KBytes", "MBytes", "GBytes"};
  static const char* const bits[] = {"Bits", "KBits", "MBits", "GBits"};
  const char* const* units = Kind == 1 ? bits : bytes;
  // In bits the value is multiplied by 8 in 64 bits, so 4294967295 does not wrap.
  const double n = Kind == 1 ? static_cast<double>(static_cast<uint64_t>(Value) * 8) : static_cast<double>(Value);
  double x = n;
  int u = 0;
  // The largest step that fits wins: 1536 bytes with two digits and suffix 1 gives "1.50
  // KBytes/s.".
  if (n >= s3) x = n / s3, u = 3;
  else if (n >= s2) x = n / s2, u = 2;
  else if (n >= s1) x = n / s1, u = 1;
  const char* suffix = Suffix == 1 ? "/s." : Suffix == 2 ? "/m." : Suffix == 3 ? "/h." : "";
  char buf[64];
  // A negative digit count is treated as zero decimals.
  std::snprintf(buf, sizeof buf, "%.*f", Digits < 0 ? 0 : Digits, x);
  return std::string(buf) + " " + units[u] + suffix;
}

void Reset() {
  IfRows.clear();
  TrafficData.clear();
  // With no rows left, this makes no records and only clears the texts.
  FillAdapterList();
}

}  // namespace TrafficMeter
