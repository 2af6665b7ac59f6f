#include "support/windowharness.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "client/chatmsgs.h"
#include "client/program.h"
#include "client/uCommon.h"
#include "engine/AsyncSocket.h"
#include "platform/datetime.h"
#include "platform/guard.h"
#include "platform/inifile.h"
#include "platform/userdata.h"
#include "sysinfo/SysInfoUnits.h"

namespace fuzzsupport {

namespace {

// Every setting that lets a handler do more: mentions and links are collected.
constexpr const char* kSettings =
    "[settings]\n"
    "nickname=me\n"
    "MentionAway=1\n"
    "MentionPresent=1\n"
    "URLFTP=1\n"
    "URLHTTP=1\n"
    "URLWWW=1\n";

constexpr int kSettleMs = 10000;

}  // namespace

TWindowHarness& TWindowHarness::Get() {
  static TWindowHarness* h = new TWindowHarness();  // lives as long as the program
  return *h;
}

TWindowHarness::TWindowHarness() {
  EnsureApp();
  FailOnAnyBox();
  const std::string folder = TempFolder() + "window";
  ::mkdir(folder.c_str(), 0700);
  if (::chdir(folder.c_str()) != 0) Fail("cannot enter the working folder", folder);
  for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) ::setenv(var, folder.c_str(), 1);
  platform::ConfigFolderOverride = "./";  // the settings file of this folder, never the user's
  std::ofstream(main_unit::SettingsFile().FileName()) << kSettings;
  inifile::FlushIniCache();
  main_unit::ExePathOverride = folder + "/data/";
  uCommon::Clock = [] { return datetime::EncodeDate(2026, 3, 5) + datetime::EncodeTime(14, 7, 9, 0); };
  main_unit::Tfrm_main::TrayAvailable = [] { return false; };

  FListen = ListenOnLoopback(FPort);

  SysInfoUnits::InitializeUnits();
  program::CreateForms();
  // The window lives as long as the program; its connection is closed at the end, so the
  // socket layer's table does not go with notifiers still in it.
  std::atexit([] {
    if (main_unit::frm_main) main_unit::frm_main->irc->Disconnect(true, "");
  });
  // The window is made but not shown: no handler looks at that, and painting would take most
  // of each run.
  QCoreApplication::processEvents();
  // Lines go out at once (no pacing), so the fence that ends each run comes at once too.
  Form()->irc->PacingOptions.Enabled = false;
  // Whatever a handler or a command connects to, the connection comes here.
  Form()->irc->BeforeConnect = [this](TObject*, const std::string&, const std::string&) {
    Form()->irc->IrcOptions.ServerHost = "127.0.0.1";
    Form()->irc->IrcOptions.ServerPort = std::to_string(FPort);
    return false;
  };
  Connect();
}

bool TWindowHarness::Open() const {
  const auto& irc = Form()->irc;
  return FConn >= 0 && irc->Socket() && irc->Socket()->State() == AsyncSocket::wsConnected;
}

bool TWindowHarness::Live() const { return Open() && Form()->irc->IsConnected() && !Form()->irc->InRegistration(); }

void TWindowHarness::ReadServerSide() {
  while (FConn >= 0) {
    char buf[16384];
    const ssize_t n = ::recv(FConn, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      ::close(FConn);
      FConn = -1;
      break;
    }
    FWire.Add(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  for (auto& l : FWire.TakeLines()) FSent.push_back(std::move(l));
}

void TWindowHarness::Connect() {
  if (FConn >= 0) ::close(FConn);
  FConn = -1;
  FWire = TWireCheck();
  FSent.clear();
  // Connections a command made meanwhile (/server) are not the one made now.
  for (int stale; (stale = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) ::close(stale);
  auto& irc = Form()->irc;
  irc->IrcOptions.MyNick = irc->IrcOptions.UserName = "me";
  irc->Connect();
  if (!PumpUntil([&] { return (FConn = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0; },
                 kSettleMs, FListen))
    Fail("the client did not connect to the scripted server");
  // Small lines go out at once (the fence must not wait for the acknowledgement of the last).
  int on = 1;
  ::setsockopt(irc->Socket()->HSocket(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto registered = [&](const char* word) {
    for (const auto& l : FSent)
      if (l.rfind(word, 0) == 0) return true;
    return false;
  };
  if (!PumpUntil(
          [&] {
            ReadServerSide();
            return registered("NICK") && registered("USER");
          },
          kSettleMs, FConn))
    Fail("the client did not register");
  const std::string welcome = ":srv 001 me :Welcome\r\n:srv 376 me :End of MOTD\r\n";
  if (::send(FConn, welcome.data(), welcome.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(welcome.size()))
    Fail("the scripted server cannot send");
  if (!PumpUntil([&] { return irc->IsConnected() && !irc->InRegistration(); }, kSettleMs))
    Fail("the client did not take the welcome");
  Settle();
}

namespace {

// True while the tabs are Status, #c (a channel) and bob (a private tab), as the reset leaves
// them.
bool FixtureTabs(main_unit::Tfrm_main* f) {
  TPageControl* pc = f->PageControl1;
  return pc->PageCount() == 3 && main_unit::ChannelMemos.size() == 1 && main_unit::PMMemos.size() == 1 &&
         uCommon::ChannelCaption(0) == "#c" && uCommon::PMCaption(0) == "bob" && pc->Pages(1)->Caption() == "#c" &&
         pc->Pages(2)->Caption() == "bob";
}

}  // namespace

void TWindowHarness::Reset(bool Keyed) {
  using namespace main_unit;
  // Logs grow with every input; they go now and then.
  if (++FInputs % 2000 == 0) {
    uCommon::FlushLogs();
    EmptyFolder(uCommon::LogFolder());
  }
  if (!Live()) Connect();
  Tfrm_main* f = Form();
  // The tabs #c and bob stay when the last input left them as they were (making tabs costs
  // more than all the rest); anything else is closed and made again.
  const bool keep = FixtureTabs(f);
  while (f->PageControl1->PageCount() > (keep ? 3 : 1)) {
    const int before = f->PageControl1->PageCount();
    f->PageControl1->SetActivePageIndex(keep ? 3 : 1);
    uCommon::CloseActiveWindow("");
    if (f->PageControl1->PageCount() >= before)
      Fail("a conversation tab cannot be closed", f->PageControl1->Pages(keep ? 3 : 1)->Caption());
  }
  f->irc->Channels().Clear();
  f->irc->IrcOptions.MyNick = "me";
  ClearPendingBan();
  EndPendingNames();
  WhoisForChannels = false;
  ForgetChannelQuestions();
  ForgetAwaitedParts();
  KickNick.clear();
  KickChannel.clear();
  KickReason.clear();
  RejoinChannel.clear();
  CurrentKey.clear();
  f->TimerConnect->SetEnabled(false);
  f->TimerKick->SetEnabled(false);
  HighlightedPages.clear();
  f->MemoStatus->Lines.Clear();
  chatmsgs::frm_Chatmsgs->btn_clearurlsClick();
  chatmsgs::frm_Chatmsgs->btn_clearmentionClick();

  // The tab opens before its JOIN arrives, as a typed /join opens it.
  if (!keep) uCommon::OpenChannelWindow("#c");
  ServerLine(":me!u@h JOIN #c\r\n");
  if (keep) {
    ChannelMemos[0]->Lines.Clear();
    PMMemos[0]->Lines.Clear();
    for (auto& w : ChatWindows) {
      const std::string kind = w->Kind, name = w->Name;
      const int32_t index = w->Index;
      *w = uCommon::TChatWindow();
      w->Kind = kind;
      w->Name = name;
      w->Index = index;
    }
  }
  ServerLine(":srv 353 me = #c :me @op +v bob carol\r\n");
  ServerLine(":srv 366 me #c :End of /NAMES list.\r\n");
  if (!keep) ServerLine(":bob!b@h PRIVMSG me :hi\r\n");
  f->PageControl1->SetActivePageIndex(1);
  if (!FixtureTabs(f)) Fail("the reset did not make the tabs #c and bob");
  if (Keyed)
    for (const auto& w : ChatWindows)
      if (w->Kind == "Channel" && w->Name == "#c") w->Key = "fuzzkey";
  Settle();
}

void TWindowHarness::Start(uint8_t Switches) {
  Reset((Switches & 1) != 0);
  if (Switches & 4) Form()->PageControl1->SetActivePageIndex(0);
  else if (Switches & 8) Form()->PageControl1->SetActivePageIndex(2);
}

void TWindowHarness::ServerLine(const std::string& Line) { Form()->irc->HandleReceivedLine(Line); }

void TWindowHarness::RunTimers() {
  main_unit::Tfrm_main* f = Form();
  guard::Run([f] {
    if (f->TimerConnect->Enabled()) f->TimerConnectTimer();
  });
  guard::Run([f] {
    if (f->TimerKick->Enabled()) f->TimerKickTimer();
  });
  guard::Run([f] { f->HighlightTimerTimer(); });
}

std::vector<std::string> TWindowHarness::Settle() {
  // Widgets closed with deleteLater go now: the loop that would delete them never runs.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ReadServerSide();
  if (Open()) {
    const std::string fence = "PING :fence" + std::to_string(++FFences);
    Form()->irc->Quote(fence);
    auto at = FSent.end();
    auto arrived = [&] {
      ReadServerSide();
      at = std::find(FSent.begin(), FSent.end(), fence);
      return at != FSent.end() || !Open();
    };
    if (!PumpUntil(arrived, kSettleMs, FConn)) Fail("the client sent nothing for 10 s", fence);
    if (at != FSent.end()) {
      std::vector<std::string> before(FSent.begin(), at);
      FSent.erase(FSent.begin(), at + 1);
      return before;
    }
  }
  std::vector<std::string> r;
  r.swap(FSent);
  return r;
}

void TWindowHarness::CheckRelayedFit(const std::vector<std::string>& Sent) const {
  const std::size_t prefix = Form()->irc->RelayPrefixLength();
  for (const auto& line : Sent)
    for (const char* head : {"PRIVMSG #c ", "PRIVMSG bob ", "NOTICE #c ", "NOTICE bob "})
      if (line.rfind(head, 0) == 0 && prefix + line.size() + 2 > 512)
        Fail("a message does not fit one line as the server relays it", line);
}

void TWindowHarness::Setting(const std::string& Section, const std::string& Key, const std::string& Value) {
  std::string& now = FSettings[Section + "\n" + Key];
  if (now == Value) return;
  now = Value;
  main_unit::SettingsFile().WriteString(Section, Key, Value);
}

}  // namespace fuzzsupport
