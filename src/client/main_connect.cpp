// The connect button and the two timers that finish its work: the connect timer (rejoin,
// NickServ, after-connect join) and the delayed operator kick.
#include <algorithm>
#include <climits>

#include "client/main.h"
#include "client/options.h"
#include "engine/AsyncSocket.h"
#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "platform/rtl.h"
#include "rss/rssfeed.h"

namespace main_unit {

std::string RejoinChannel;

namespace {

// What NOTE lines show in place of a password.
const std::string MaskedPassword = "********";

// The record of channel conversation Index, nullptr when there is none.
uCommon::TChatWindow* ChannelRecord(int32_t Index) {
  for (const auto& w : ChatWindows)
    if (w->Kind == "Channel" && w->Index == Index) return w.get();
  return nullptr;
}

}  // namespace

void Tfrm_main::tbtn_connectClick() {
  inifile::TIniFile ini = SettingsFile();
  irc->IrcOptions.MyNick = ini.ReadString("settings", "nickname", "QuiboIRC");
  irc->IrcOptions.UserName = ini.ReadString("settings", "nickname", "QuiboIRC");
  irc->IrcOptions.IdentName = ini.ReadString("settings", "ident", "");
  irc->IrcOptions.ServerHost = ini.ReadString("settings", "servername", "QuiboIRC");
  irc->IrcOptions.ServerPort = ini.ReadString("settings", "serverport", "QuiboIRC");

  if (irc->IsConnected()) {
    irc->Quit(ini.ReadString("settings", "quitmsg", "QuiboIRC made by Dorun \\o/"));
    ChannelsDisconnected();
    return;
  }

  const std::string join = ini.ReadString("afterconnect", "join", "");
  if (!join.empty() && options::CheckJoin(join) != 1) {
    dialogs::ShowMessage(options::JoinRefused);
    return;
  }
  irc->Connect();
  inifile::TIniFile feeds = rssfeed::FeedListFile();
  // The feeds start once the server has welcomed the connection (the connect timer), so what
  // they find new can be announced.
  FFeedsAtWelcome = !feeds.ReadString("links", "0", "").empty() && ini.ReadBool("settings", "rssopenconnect", false);
  if (!FFeedsAtWelcome) ClearPendingBan();
}

void Tfrm_main::ChannelsDisconnected() {
  EndPendingNames();
  ForgetChannelQuestions();
  MarkChannelsOut();
  for (int32_t i = 0; i < ChannelCount; ++i) {
    if (i < static_cast<int32_t>(ChannelMemos.size()))
      ChannelMemos[static_cast<std::size_t>(i)]->Lines.Add(uCommon::TimeStamp() + "Disconnected from server!");
    if (i < static_cast<int32_t>(ChannelListBoxes.size())) ChannelListBoxes[static_cast<std::size_t>(i)]->Clear();
  }
}

void Tfrm_main::TimerConnectTimer() {
  // Channels are joined once the server has welcomed the connection: their replies must reach
  // the handlers of a registered connection.
  if (!irc->IsConnected() || irc->InRegistration()) return;
  // Once per connection.
  TimerConnect->SetEnabled(false);
  if (FAfterConnectDone) return;
  FAfterConnectDone = true;
  EndPendingNames();
  inifile::TIniFile ini = SettingsFile();
  const std::string join = ini.ReadString("afterconnect", "join", "");
  const std::string nickserv = ini.ReadString("afterconnect", "nickserv", "");
  bool joinNeeded = true;

  for (int32_t i = 0; i < static_cast<int32_t>(ChannelMemos.size()); ++i) {
    // The name comes from the conversation, not from the text of its tab: the tab's first
    // line may be anything by now.
    uCommon::TChatWindow* rec = ChannelRecord(i);
    const std::string caption = uCommon::ChannelCaption(i);
    if (!rec) continue;
    const std::string name = !caption.empty() && rtl::LowerCase(caption) == rec->Name ? caption : rec->Name;
    TMemo* memo = ChannelMemos[static_cast<std::size_t>(i)];
    const std::string logName = uCommon::LogFileName(caption.empty() ? name : caption);

    std::string line = uCommon::TimeStamp() + "*J* Attempting to rejoin channel " + name;
    memo->Lines.Add(line);
    uCommon::WriteToLog(logName, line);
    RejoinChannel = name;
    rec->JoinState = uCommon::TChatWindow::TJoinState::Joining;
    // A rejoin is the client's own line: what the user sends meanwhile goes first.
    irc->Join(name, rec->ChannelKey, tamble::AutomaticLane(name, "join"));
    line = uCommon::TimeStamp() + "*J* Rejoined channel " + name;
    memo->Lines.Add(line);
    uCommon::WriteToLog(logName, line);
    if (caption == join) joinNeeded = false;
  }

  if (!nickserv.empty()) {
    irc->PrivateMessage("nickserv", "identify " + nickserv);
    const std::string note = uCommon::TimeStamp() + "*NOTE* nickserv identify " + MaskedPassword;
    TTabSheet* page = PageControl1->ActivePage();
    const int32_t idx = page && page != TabStatus ? GetWindowIndex(rtl::LowerCase(page->Caption()), "Channel") : -1;
    if (uCommon::ValidChannel(idx)) {
      CurrentWindowIndex = idx;
      ChannelMemos[static_cast<std::size_t>(idx)]->Lines.Add(note);
    } else {
      // The Status tab, also while a private conversation is active.
      MemoStatus->Lines.Add(note);
    }
  }

  if (!join.empty() && joinNeeded) SendCommandMsg("join", "/join " + join);
  // Feeds already running are not started again.
  if (FFeedsAtWelcome && rssfeed::frm_rssfeed) rssfeed::frm_rssfeed->StartAllFeeds();
  FFeedsAtWelcome = false;
}

void Tfrm_main::TimerKickTimer() {
  TimerKick->SetEnabled(false);
  if (KickNick.empty() || KickChannel.empty()) return;
  const std::string reason = KickReason.empty() ? irc->IrcOptions.MyNick : KickReason;
  irc->Kick(KickNick, KickChannel, reason);
  uCommon::RemoveNickFromChannel(KickNick, KickChannel);
}

void Tfrm_main::ircLinesNotSent(TObject*, int Count) {
  MemoStatus->Lines.Add(uCommon::TimeStamp() + "*** " + rtl::IntToStr(Count) +
                        (Count == 1 ? " line was" : " lines were") +
                        " not sent: the connection ended before their turn");
  if (PageControl1->ActiveCaption() != "Status") AddHighlight(0);
}

void Tfrm_main::ircAutomaticLinesRefused(TObject*, int Count) {
  MemoStatus->Lines.Add(uCommon::TimeStamp() + "*** " + rtl::IntToStr(Count) + " of the client's own" +
                        (Count == 1 ? " line was" : " lines were") +
                        " not sent (channel queries, rejoins, feed announcements, replies): too many were waiting");
  if (PageControl1->ActiveCaption() != "Status") AddHighlight(0);
}

namespace {

// The words for a socket error code.
std::string ErrorReason(uint16_t Code) {
  // A SOCKS proxy's own codes have no words of the socket layer.
  if (Code > 20000 && Code < 20100) return "proxy error " + rtl::IntToStr(Code);
  return AsyncSocket::ErrorText(Code);
}

std::string ServerAndPort(const tamble::TTamble& irc) {
  return irc.IrcOptions.ServerHost + ":" + irc.IrcOptions.ServerPort;
}

}  // namespace

void Tfrm_main::ircSocketConnect(TObject*) {
  FLinkUp = true;
  FLastHeard = std::chrono::steady_clock::now();
  FPingWaits = false;
  FPingToken.clear();
  WatchSilence(std::chrono::milliseconds(SilenceBeforePingMs));
  FLinkServer = ServerAndPort(*irc);
  FServerError.clear();
  // A new connection is in no channel yet, and registers afresh.
  MarkChannelsOut();
  FWelcomed = false;
  FAfterConnectDone = false;
  FRefusedNick.clear();
  RestartWelcomeWait();
}

void Tfrm_main::ircSocketError(TObject*, uint16_t Error) {
  // Errors of a live connection show when it ends; only a connect that fails is said here.
  if (!irc->Connecting()) return;
  FLinkUp = false;
  MemoStatus->Lines.Add(uCommon::TimeStamp() + "*** Unable to connect to " +
                        uCommon::CleanIncomingText(ServerAndPort(*irc)) + ": " + ErrorReason(Error));
  if (PageControl1->ActiveCaption() != "Status") AddHighlight(0);
}

void Tfrm_main::ircServerError(TObject*, const std::string& ErrorString) {
  // "ERROR :Closing Link: ..." says why the server is about to close the connection.
  const auto colon = ErrorString.find(':', 1);
  FServerError = rtl::Trim(colon == std::string::npos ? ErrorString : ErrorString.substr(colon + 1));
}

void Tfrm_main::ircSocketDisconnect(TObject*) {
  TimerWelcome->SetEnabled(false);
  StopSilenceWatch();
  const bool lost = FLinkUp && !irc->Quitting();
  FLinkUp = false;
  if (!lost) return;
  std::string reason = FServerError;
  if (reason.empty())
    reason = irc->CloseError() == 0 ? "the server closed the connection" : ErrorReason(irc->CloseError());
  MemoStatus->Lines.Add(uCommon::TimeStamp() + "*** Connection to " + uCommon::CleanIncomingText(FLinkServer) +
                        " lost: " + uCommon::CleanIncomingText(reason));
  if (PageControl1->ActiveCaption() != "Status") AddHighlight(0);
  ChannelsDisconnected();
}

// ---------------------------------------------------------------- a silent connection

void Tfrm_main::WatchSilence(std::chrono::milliseconds Ms) {
  TimerSilence->SetEnabled(false);
  TimerSilence->SetInterval(static_cast<int>(std::clamp<long long>(Ms.count(), 1, INT_MAX)));
  TimerSilence->SetEnabled(true);
}

void Tfrm_main::StopSilenceWatch() {
  TimerSilence->SetEnabled(false);
  FPingWaits = false;
  FPingToken.clear();
}

bool Tfrm_main::HeardFromServer(const std::string& Line) {
  FLastHeard = std::chrono::steady_clock::now();
  if (FPingWaits) {
    FPingWaits = false;
    WatchSilence(std::chrono::milliseconds(SilenceBeforePingMs));
  }
  if (FPingToken.empty()) return false;
  // ":server PONG server :token"
  const std::string line = rtl::Trim(Line);
  std::string_view rest = line;
  if (!rest.empty() && rest[0] == ':') {
    const auto blank = rest.find(' ');
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  if (rest.size() < 5 || !rtl::SameText(std::string(rest.substr(0, 5)), "PONG ")) return false;
  if (rest.size() < FPingToken.size() || rest.substr(rest.size() - FPingToken.size()) != FPingToken) return false;
  FPingToken.clear();
  return true;
}

void Tfrm_main::TimerSilenceTimer() {
  using std::chrono::milliseconds;
  const auto now = std::chrono::steady_clock::now();
  if (!FLinkUp || !irc->IsConnected() || irc->Quitting()) {
    StopSilenceWatch();
    return;
  }
  if (!FPingWaits) {
    const auto quiet = now - FLastHeard;
    if (quiet < milliseconds(SilenceBeforePingMs)) {
      // A line came meanwhile: the silence is counted from it.
      WatchSilence(std::chrono::ceil<milliseconds>(milliseconds(SilenceBeforePingMs) - quiet));
      return;
    }
    FPingToken = "QuiboIRC-" + std::to_string(++FPingSerial);
    FPingWaits = true;
    FPingSentAt = now;
    WatchSilence(milliseconds(PingAnswerMs));
    // A PING never waits behind other lines: the answer is due from when it was sent.
    irc->Quote("PING :" + FPingToken);
    return;
  }
  if (now - FPingSentAt < milliseconds(PingAnswerMs)) {
    WatchSilence(std::chrono::ceil<milliseconds>(milliseconds(PingAnswerMs) - (now - FPingSentAt)));
    return;
  }
  StopSilenceWatch();
  const int seconds = std::max(1, (PingAnswerMs + 999) / 1000);
  const std::string line = uCommon::TimeStamp() + "*** No answer from " + uCommon::CleanIncomingText(FLinkServer) +
                           " in " + rtl::IntToStr(seconds) + (seconds == 1 ? " second" : " seconds") +
                           ": the connection is closed. Press Connect to try again";
  MemoStatus->Lines.Add(line);
  if (TMemo* active = ActiveMemo(); active != MemoStatus) {
    active->Lines.Add(line);
    AddHighlight(0);
  }
  // Closed as a lost connection: every tab is out of its channel, and Connect connects again.
  FLinkUp = false;
  irc->Disconnect(true, "");
  ChannelsDisconnected();
}

}  // namespace main_unit
