// Uptime, size and duration texts, the uptime and bandwidth-meter reports and the shared steps
// of going away.
#include <sys/stat.h>

#include <QAction>
#include <QMenu>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "client/main.h"
#include "client/uCommon.h"
#include "platform/datetime.h"
#include "platform/guard.h"
#include "platform/inifile.h"
#include "platform/rtl.h"
#include "sysinfo/SystemInfo.h"
#include "widgets/guitext.h"

namespace uCommon {

using namespace main_unit;

namespace {

// Marker placed before and after each label in the posted texts, as in B + "Uptime:" + B.
const std::string B(1, '\x02');

// Sends Text to the channel or private window at Index, under the user's own nick; a negative
// Index means no window was found and nothing is sent, and any Kind other than "Channel" or "PM"
// is dropped without a word.
void PostTo(const std::string& Target, const std::string& Kind, int32_t Index, const std::string& Text) {
  const std::string& nick = frm_main->irc->IrcOptions.MyNick;
  if (Index < 0) return;
  if (Kind == "Channel") SayToChannel(Index, Target, nick, Text);
  else if (Kind == "PM") SayToPM(Index, Target, nick, Text);
}

// True only for an existing regular file: a missing path, a directory or any other node gives
// false, so MeterReport never tries to read a directory as the log.
bool IsFile(const std::string& Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A number of the meter's log: blanks around it allowed, nothing else. Decimal digits with an
// optional sign, fraction and exponent only: no "nan", "inf" or hexadecimal "0x10".
double MeterNumber(const std::string& Text) {
  const std::string t = rtl::Trim(Text);
  std::string_view v = t;
  // std::from_chars rejects a leading '+', so it is dropped here; "+-3" keeps its '+' and then
  // fails, rather than being read as -3.
  if (!v.empty() && v[0] == '+' && v.size() > 1 && v[1] != '-') v.remove_prefix(1);
  double r = 0;
  const auto res = std::from_chars(v.data(), v.data() + v.size(), r, std::chars_format::general);
  // The whole trimmed text must be consumed: "12abc" stops parsing at 'a', so res.ptr falls short
  // of the end and the text is rejected instead of read as 12.
  if (v.empty() || res.ec != std::errc() || res.ptr != v.data() + v.size() || !std::isfinite(r))
    throw std::runtime_error("'" + Text + "' is not a valid floating point value");
  return r;
}

// One day of the meter log: Date is the first field kept as raw text, Down and Up are the byte
// counts of fields 2 and 3.
struct MeterLine {
  std::string Date;
  double Down = 0, Up = 0;
};

// Fields 1 to 3 of a line; a comma must follow field 3.
MeterLine ParseMeterLine(const std::string& Line) {
  // Example: "d1,1500,250,x" gives Date "d1", Down 1500 and Up 250.
  MeterLine m;
  const auto c1 = Line.find(',');
  const auto c2 = c1 == std::string::npos ? c1 : Line.find(',', c1 + 1);
  const auto c3 = c2 == std::string::npos ? c2 : Line.find(',', c2 + 1);
  m.Date = c1 == std::string::npos ? Line : Line.substr(0, c1);
  // A line with fewer than three commas is refused with the same message as a bad number, so
  // callers only ever see one kind of parse error.
  if (c3 == std::string::npos) throw std::runtime_error("'" + Line + "' is not a valid floating point value");
  m.Down = MeterNumber(Line.substr(c1 + 1, c2 - c1 - 1));
  m.Up = MeterNumber(Line.substr(c2 + 1, c3 - c2 - 1));
  return m;
}

// Reads every line of the meter log; any failure is thrown, so MeterReport posts nothing when the
// file cannot be read or is empty.
std::vector<std::string> LoadLines(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + Path + "\"");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // The file is read in binary mode, so the '\r' of a CRLF line end is still there and must go
    // before the fields are split.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (lines.empty()) throw std::runtime_error("The meter logfile \"" + Path + "\" holds no lines");
  return lines;
}

}  // namespace

int64_t GetSystemUpTime() { return SystemInfo::GetSystemUpTime(); }
std::string FormatBytes(double Bytes) { return SystemInfo::FormatBytes(Bytes); }
std::string FormatBytesSum(double Down, double Up) { return FormatBytes(Down + Up); }
std::string FormatDuration(double Milliseconds) { return SystemInfo::FormatDuration(Milliseconds); }

// Posts the current uptime and, when it beats the stored record, saves it as the new record with
// the moment it was seen.
void ShowUptime(const std::string& Target, const std::string& Kind, int32_t Index) {
  const int64_t uptime = GetSystemUpTime();
  inifile::TIniFile ini = SettingsFile();
  // The record defaults to 1.0 when none is stored, so the first report on a fresh settings file
  // always sets a record.
  if (static_cast<double>(uptime) > ini.ReadFloat("settings", "UptimeRecord", 1.0)) {
    ini.WriteFloat("settings", "UptimeRecord", static_cast<double>(uptime));
    ini.WriteString("settings", "UptimeRecordDate",
                    datetime::FormatDateTime("dddd, MMMM dd, yyyy - hh:mm:ss", ClockNow()));
  }
  PostTo(Target, Kind, Index, B + "Uptime:" + B + " " + FormatDuration(static_cast<double>(uptime)));
}

void ShowRecordUptime(const std::string& RecordDate, const std::string& Target, const std::string& Kind,
                      double RecordMilliseconds, int32_t Index) {
  PostTo(Target, Kind, Index,
         B + "Record Uptime:" + B + " " + FormatDuration(RecordMilliseconds) + " set on " + RecordDate);
}

// Answers a meter request in the window named Target: "meter" posts the totals and daily records
// of the whole log, "meteryes" posts only the last line, and any other mode posts nothing.
void MeterReport(const std::string& Target, const std::string& Mode) {
  Tfrm_main* f = frm_main;
  const std::string mode = rtl::LowerCase(Mode);
  std::string kind = "Channel";
  // A name that is open as a channel is answered there; only when no channel matches is a private
  // window tried.
  int32_t index = f->GetWindowIndex(rtl::LowerCase(Target), "Channel");
  if (index < 0) {
    kind = "PM";
    index = f->GetWindowIndex(rtl::LowerCase(Target), "PM");
  }
  if (index < 0) return;
  TMemo* memo = nullptr;
  // The memo is used only for the error lines below; without a valid memo those errors are
  // dropped, while a normal report still goes out through PostTo.
  if (kind == "Channel" && ValidChannel(index)) memo = ChannelMemos[static_cast<std::size_t>(index)];
  else if (kind == "PM" && ValidPM(index)) memo = PMMemos[static_cast<std::size_t>(index)];
  inifile::TIniFile ini = SettingsFile();
  // Only the exact value "1" turns the report on; a missing key reads as "0".
  if (ini.ReadString("settings", "usemeter", "0") != "1") {
    if (memo) memo->Lines.Add(B + "Error:" + B + " Meter script not activated!");
    return;
  }
  const std::string path = ini.ReadString("settings", "meterpath", "0");
  if (!IsFile(path)) {
    if (memo) memo->Lines.Add("Error: Meter logfile not found!");
    return;
  }
  std::string text;
  if (mode == "meter") {
    const auto lines = LoadLines(path);
    double down = 0, up = 0, maxDown = 0, maxUp = 0;
    std::string first, maxDownDate, maxUpDate;
    // Any line that fails to parse throws out of the loop, so one bad line stops the whole report.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const MeterLine m = ParseMeterLine(lines[i]);
      if (i == 0) first = m.Date;
      down += m.Down;
      up += m.Up;
      // Strict '>' keeps the first day of equal maxima; since the maxima start at 0, a log whose
      // values are all 0 leaves the record dates empty.
      if (m.Down > maxDown) maxDown = m.Down, maxDownDate = m.Date;
      if (m.Up > maxUp) maxUp = m.Up, maxUpDate = m.Date;
    }
    text = B + "DU-Meter:" + B + " I have downloaded " + FormatBytes(down) + " and uploaded " + FormatBytes(up) +
           " (Total: " + FormatBytesSum(down, up) + ") Since: " + first + " " + B + "Records:" + B +
           " Up: " + FormatBytes(maxUp) + " (" + maxUpDate + ") Down: " + FormatBytes(maxDown) + " (" + maxDownDate +
           ")";
  } else if (mode == "meteryes") {
    const auto lines = LoadLines(path);
    // The last line of the log is taken as yesterday's figures; its date field is not checked.
    const MeterLine m = ParseMeterLine(lines.back());
    text = "I downloaded " + B + FormatBytes(m.Down) + B + " and uploaded " + B + FormatBytes(m.Up) + B + " yesterday";
  } else {
    return;
  }
  PostTo(Target, kind, index, text);
}

// Says Text in each channel tab: page 0 is skipped, and the loop stops at whichever ends first,
// ChannelMemos or the tab count.
void SayInEveryChannel(const std::string& Nick, const std::string& Text) {
  Tfrm_main* f = frm_main;
  const int pages = f->PageControl1->PageCount();
  for (std::size_t p = 1; p <= ChannelMemos.size() && static_cast<int>(p) < pages; ++p) {
    const std::string caption = f->PageControl1->Pages(static_cast<int>(p))->Caption();
    // The tab caption is lowercased to look up the window; a caption that matches no channel is
    // passed over.
    const int32_t index = f->GetWindowIndex(rtl::LowerCase(caption), "Channel");
    if (index < 0) continue;
    SayToChannel(index, caption, Nick, Text);
  }
}

// Marks the user away once; a second call while away changes neither the start time nor the
// reason.
void GoAway(const std::string& Reason) {
  if (AwayActive) return;
  AwayActive = true;
  // The start is kept as Unix seconds in a 32-bit value.
  AwayStartUnix = static_cast<int32_t>(datetime::DateTimeToUnix(ClockNow()));
  AwayReason = Reason;
  SayInEveryChannel(frm_main->irc->IrcOptions.MyNick, "I'm away now: " + Reason);
}

void AddAwayMenuItem(const std::string& Caption) {
  Tfrm_main* f = frm_main;
  if (!f->Away1) return;
  // The running count gives each new item a distinct object name, "MenuItem1", "MenuItem2" and so
  // on.
  ++AwayMenuItemCount;
  auto* item = new QAction(guitext::ToQ(Caption), f->Away1);
  item->setObjectName(QString("MenuItem%1").arg(AwayMenuItemCount));
  // The handler hands its own action to SetUserAway through guard::Run, so one slot serves every
  // added item.
  QObject::connect(item, &QAction::triggered, f, [f, item] { guard::Run([f, item] { f->SetUserAway(item); }); });
  AwayMenuItems.push_back(item);
  const auto actions = f->Away1->actions();
  // Each new item goes in just before the menu's last action, which therefore stays at the bottom;
  // with an empty menu, the null target appends it.
  f->Away1->insertAction(actions.isEmpty() ? nullptr : actions.back(), item);
}

}  // namespace uCommon
