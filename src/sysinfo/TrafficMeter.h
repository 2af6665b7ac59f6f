// The network adapter traffic meter: once a second every interface's received and sent byte
// counters are sampled, and for each interface the current, average and peak rates, the total
// since the list was filled and a running counter are kept. Records follow their interface by
// its index (and, when that index is gone, by its name), never by position in the table, so
// an interface coming or going leaves the others' figures alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TrafficMeter {

// One interface row of the table (low 32 bits of the kernel's counters).
struct TIfRow {
  uint32_t Index = 0;      // the interface index
  std::string Descr;       // the interface name
  uint32_t InOctets = 0;   // received bytes
  uint32_t OutOctets = 0;  // sent bytes
  bool Loopback = false;   // the loopback interface
};

struct TAdapterTraffic {
  uint32_t IfIndex = 0;
  std::string Name;
  bool Present = true;  // seen in the latest table
  uint32_t CurrentDown = 0, CurrentUp = 0;
  uint32_t AverageDown = 0, AverageUp = 0;
  uint32_t PeakDown = 0, PeakUp = 0;
  uint32_t TotalDown = 0, TotalUp = 0;
  uint32_t CounterDown = 0, CounterUp = 0;
  uint32_t LastRawDown = 0, LastRawUp = 0;
  uint32_t ActiveTicksDown = 0, ActiveTicksUp = 0;
};

// The latest interface table and the traffic records (one per interface listed).
extern std::vector<TIfRow> IfRows;
extern std::vector<TAdapterTraffic> TrafficData;

// The texts of the chosen interface.
extern std::string DownstreamText, UpstreamText, AverageDownText, AverageUpText, PeakDownText, PeakUpText,
    TotalDownText, TotalUpText, CounterDownText, CounterUpText;

// The interfaces under <root>/sys/class/net: the one of the default route (<root>/proc/net)
// first, the loopback last, the others in index order; false when the folder cannot be read.
bool ReadInterfaces(const std::string& root, std::vector<TIfRow>& rows);
// Refreshes IfRows from the machine (under the fact root); a failed read keeps the old rows.
void ReadIfTable();
// Sets up one record per row of IfRows and returns the descriptions to list, in that order.
// Clears the texts.
std::vector<std::string> FillAdapterList();
// Updates every record from IfRows; Ticks is the tick count, the divisor of the averages.
void SampleTraffic(uint32_t Ticks);
// Rewrites the ten texts from the record at ItemIndex; -1 (or out of range) changes nothing.
void UpdateTrafficStrings(int ItemIndex);
// Kind 0 bytes, 1 bits; Suffix 1 "/s.", 2 "/m.", 3 "/h.", other none.
std::string FormatTraffic(int Kind, int Suffix, int Digits, uint32_t Value, bool BinaryUnits = true,
                          bool DecimalUnits = false);

// Forgets rows, records and texts.
void Reset();

}  // namespace TrafficMeter
