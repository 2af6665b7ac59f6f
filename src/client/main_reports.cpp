// Report items of the information menu (bandwidth meter, uptime, FileXfer), the traffic tick,
// and the conversation sink through which the machine-information reports post.
#include <sys/stat.h>

#include "client/main.h"
#include "client/options.h"
#include "client/uCommon.h"
#include "platform/inifile.h"
#include "platform/rtl.h"
#include "sysinfo/ConversationSink.h"
#include "sysinfo/TrafficMeter.h"

namespace main_unit {

namespace {

// The active tab's conversation: channel first, then private; Kind "" when it is none.
struct ActiveConversation {
  std::string Caption, Kind;
  int32_t Index = -1;
};

// Looks the caption up as a channel first and as a private conversation second. The Status tab, no
// active page, or a caption that matches neither gives Kind "" and Index -1.
ActiveConversation Active(const Tfrm_main& f) {
  ActiveConversation a;
  const TTabSheet* page = f.PageControl1->ActivePage();
  if (!page || page == f.TabStatus) return a;
  a.Caption = page->Caption();
  a.Index = f.GetWindowIndex(rtl::LowerCase(a.Caption), "Channel");
  if (uCommon::ValidChannel(a.Index)) {
    a.Kind = "Channel";
    return a;
  }
  a.Index = f.GetWindowIndex(rtl::LowerCase(a.Caption), "PM");
  if (uCommon::ValidPM(a.Index)) {
    a.Kind = "PM";
    return a;
  }
  a.Index = -1;
  return a;
}

// A conversation with Kind "" gets nothing sent, so callers check Kind first when they need to
// know.
void Post(const Tfrm_main& f, const ActiveConversation& a, const std::string& Text) {
  if (a.Kind == "Channel") uCommon::SayToChannel(a.Index, a.Caption, f.irc->IrcOptions.MyNick, Text);
  else if (a.Kind == "PM") uCommon::SayToPM(a.Index, a.Caption, f.irc->IrcOptions.MyNick, Text);
}

// The object the system-information reports post through. PostToActive returns false when there is
// no main form or the active tab is no conversation. AdapterText is "" while the options form does
// not exist.
class ClientSink final : public SystemInfo::ConversationSink {
 public:
  bool PostToActive(const std::string& Text) override {
    Tfrm_main* f = frm_main;
    if (!f) return false;
    const ActiveConversation a = Active(*f);
    if (a.Kind.empty()) return false;
    Post(*f, a, Text);
    return true;
  }
  std::string AdapterText() override {
    return options::frm_options ? options::frm_options->cmbAdapterLijst->Text() : std::string();
  }
};

// It has static lifetime, so the pointer handed to SetSink stays valid after registration.
ClientSink g_sink;

}  // namespace

void RegisterReportSink() { SystemInfo::SetSink(&g_sink); }
// Clears the sink only if it is still this one, so a sink that other code set afterwards is left
// in place.
void UnregisterReportSink() {
  if (SystemInfo::Sink() == &g_sink) SystemInfo::SetSink(nullptr);
}

// Unlike the uptime items, this needs no conversation: any tab but Status is passed by its
// caption. The "meteryes" mode differs from the "meter" mode of the total item.
void Tfrm_main::Gebruikgisteren1Click() {
  if (const TTabSheet* p = PageControl1->ActivePage(); p && p != TabStatus)
    uCommon::MeterReport(p->Caption(), "meteryes");
}

void Tfrm_main::Gebruiktotaal1Click() {
  if (const TTabSheet* p = PageControl1->ActivePage(); p && p != TabStatus) uCommon::MeterReport(p->Caption(), "meter");
}

void Tfrm_main::SystemUptime1Click() {
  const ActiveConversation a = Active(*this);
  if (a.Kind.empty()) return;  // the Status tab is no conversation
  uCommon::ShowUptime(a.Caption, a.Kind, a.Index);
}

void Tfrm_main::RecordUptime1Click() {
  inifile::TIniFile ini = SettingsFile();
  const double record = ini.ReadFloat("settings", "UptimeRecord", 1000);
  const std::string date = ini.ReadString("settings", "UptimeRecordDate", "Not set yet");
  const ActiveConversation a = Active(*this);
  // CurrentWindowIndex is set before the check, so it becomes -1 on the Status tab.
  CurrentWindowIndex = a.Index;
  if (a.Kind.empty()) return;
  uCommon::ShowRecordUptime(date, a.Caption, a.Kind, record, a.Index);
}

void Tfrm_main::FileXfer1Click() {
  const ActiveConversation a = Active(*this);
  if (a.Kind.empty()) return;
  inifile::TIniFile ini = SettingsFile();
  // A missing key yields "0", which stat then treats as a relative path.
  const std::string path = ini.ReadString("settings", "filexferpath", "0");
  struct stat st {};
  // A missing path or a non-regular file, such as a directory, is reported locally. a.Index is
  // valid here because Kind is non-empty.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    TMemo* memo = a.Kind == "Channel" ? ChannelMemos[static_cast<std::size_t>(a.Index)]
                                      : PMMemos[static_cast<std::size_t>(a.Index)];
    memo->Lines.Add("Error: FileXfer statsfile not found!");
    return;
  }
  inifile::TIniFile stats(path);
  // Missing values read as 0. For example, FD 3 and FU 2 give a total of 5.
  const double down = stats.ReadFloat("#Total#", "FD", 0), up = stats.ReadFloat("#Total#", "FU", 0);
  Post(*this, a,
       "FileXfer stats: Total: " + CalculateFlash(down) + " down, " + CalculateFlash(up) + " up, " +
           CalculateFlash(down + up) + " total");
}

void Tfrm_main::FillAdapterList(TComboBox* List) {
  AdaptersListed = true;
  List->ClearItems();
  const std::vector<std::string> names = TrafficMeter::FillAdapterList();
  // With no adapters, a placeholder entry is shown and nothing is selected (-1).
  if (names.empty()) {
    List->AddItem("Geen Adapter");
    List->SetItemIndex(-1);
  } else {
    for (const auto& n : names) List->AddItem(uCommon::CleanIncomingText(n));
    List->SetItemIndex(0);
  }
  // The band timer starts only after the list is filled.
  TimerBand->SetOnTimer([this] { TimerBandTimer(); });
  TimerBand->SetEnabled(true);
}

void Tfrm_main::TimerBandTimer() {
  // The counter is incremented before sampling, so the first sample sees tick 1. Without the
  // options form, the adapter index passed is -1.
  ++TrafficTicks;
  TrafficMeter::ReadIfTable();
  TrafficMeter::SampleTraffic(static_cast<uint32_t>(TrafficTicks));
  TrafficMeter::UpdateTrafficStrings(options::frm_options ? options::frm_options->cmbAdapterLijst->ItemIndex() : -1);
}

}  // namespace main_unit
