// What the server refuses, said where it happens: a refused join in its channel's tab (the tab
// is then out of the channel), a refused line in its conversation's tab, a nick refused while
// the connection registers; and a registration that never finishes.
#include <algorithm>

#include "client/main.h"
#include "platform/rtl.h"

namespace main_unit {

namespace {

using TJoinState = uCommon::TChatWindow::TJoinState;

// The reason of a refused join in words; nullptr for a reply that refuses no join.
const char* JoinRefusalWords(int Code) {
  switch (Code) {
    case 471: return "the channel is full";
    case 473: return "the channel is invite only";
    case 474: return "you are banned from the channel";
    case 475: return "the channel needs its key";
    case 403: return "there is no such channel";
    case 405: return "you are in too many channels";
    case 476: return "the server does not take that channel name";
    case 477: return "the channel needs a registered nick";
    default: return nullptr;
  }
}

// Join refusals that only repeat, for a tab already out of its channel, what its tab says:
// they answer the mode and ban queries that went out with the join.
bool OnlySaysOut(int Code) { return Code == 403 || Code == 405 || Code == 442 || Code == 476 || Code == 477; }

// Error replies that answer something other than a JOIN: a line that cannot be sent (404), an
// operator's action (482), a command about a channel the user is not in (442).
bool RefusesJoin(int Code) { return Code >= 400 && Code < 600 && Code != 404 && Code != 442 && Code != 482; }

}  // namespace

TMemo* Tfrm_main::ActiveMemo() const {
  if (StatusInFront()) return MemoStatus;
  const std::string lower = rtl::LowerCase(PageControl1->ActiveCaption());
  if (const int32_t i = GetWindowIndex(lower, "Channel"); uCommon::ValidChannel(i))
    return ChannelMemos[static_cast<std::size_t>(i)];
  if (const int32_t i = GetWindowIndex(lower, "PM"); uCommon::ValidPM(i)) return PMMemos[static_cast<std::size_t>(i)];
  return MemoStatus;
}

bool Tfrm_main::ServerRefused(int Code, const std::string& Name, const std::string& Text) {
  const int32_t nr = GetWindowNr(Name);
  if (nr < 0 || nr >= static_cast<int32_t>(ChatWindows.size())) return false;
  uCommon::TChatWindow* w = ChatWindows[static_cast<std::size_t>(nr)].get();
  const bool channel = w->Kind == "Channel";
  if (channel ? !uCommon::ValidChannel(w->Index) : !uCommon::ValidPM(w->Index)) return false;
  TMemo* memo =
      channel ? ChannelMemos[static_cast<std::size_t>(w->Index)] : PMMemos[static_cast<std::size_t>(w->Index)];
  const std::string caption = channel ? uCommon::ChannelCaption(w->Index) : uCommon::PMCaption(w->Index);
  if (channel && w->JoinState == TJoinState::Out && OnlySaysOut(Code)) return true;

  const std::string said = uCommon::CleanIncomingText(Text);
  const bool joinRefused = channel && w->JoinState == TJoinState::Joining && RefusesJoin(Code);
  const char* words = JoinRefusalWords(Code);
  std::string line = uCommon::TimeStamp();
  if (joinRefused && words)
    line += "*J* Cannot join " + caption + ": " + words + (said.empty() ? "" : " (" + said + ")");
  else if (joinRefused)
    line += "*J* Cannot join " + caption + ": " +
            (said.empty() ? "refused by the server (" + rtl::IntToStr(Code) + ")" : said);
  else if (Code == 482) line += "*E* " + irc->IrcOptions.MyNick + ": You" + "'" + "re not channel operator";
  else line += "*E* " + caption + ": " + said;
  // A refused join, or the server saying the user is not in the channel: the tab is out of it,
  // as after a lost connection.
  if (channel && (joinRefused || Code == 442)) {
    w->JoinState = TJoinState::Out;
    if (w->Index < static_cast<int32_t>(ChannelListBoxes.size()))
      ChannelListBoxes[static_cast<std::size_t>(w->Index)]->Clear();
  }
  memo->Lines.Add(line);
  uCommon::WriteToLog(uCommon::LogFileName(caption), line);
  return true;
}

// ---------------------------------------------------------------- registration

bool Tfrm_main::Registering() const { return irc->IsConnected() && irc->InRegistration(); }

void Tfrm_main::ircIRCNickInUse(TObject*, const std::string& Nickname) {
  // A /nick refused on a registered connection is the raw-line handler's.
  if (Registering()) NickRefusedAtRegistration(Nickname, "is already in use");
}

std::string Tfrm_main::NickRefusedText() const {
  return "The nick " + uCommon::CleanIncomingText(FRefusedNick) + " " + FRefusedWhy + ": type /nick newnick to go on";
}

std::string Tfrm_main::NotRegisteredLine() const {
  return uCommon::TimeStamp() + "*** Not registered yet: nothing was sent" +
         (FRefusedNick.empty() ? std::string() : ". " + NickRefusedText());
}

void Tfrm_main::NickRefusedAtRegistration(const std::string& Nick, const std::string& Why) {
  FRefusedNick = Nick;
  FRefusedWhy = Why;
  // The server waits for the user now: no wait for its welcome closes the connection meanwhile.
  TimerWelcome->SetEnabled(false);
  const std::string line = uCommon::TimeStamp() + "*** " + NickRefusedText();
  MemoStatus->Lines.Add(line);
  if (TMemo* active = ActiveMemo(); active != MemoStatus) {
    active->Lines.Add(line);
    AddHighlight(0);
  }
}

bool Tfrm_main::MaySayNow(const std::string& Target) const {
  if (!irc->IsConnected() || irc->InRegistration()) return false;
  const uCommon::TChatWindow* w = ChannelRecordNamed(Target);
  return !w || w->JoinState != TJoinState::Out;
}

bool Tfrm_main::MaySay(const std::string& Target, TMemo* Memo) {
  if (!irc->IsConnected()) {
    MemoStatus->Lines.Add("Not connected to server!");
    AddHighlight(0);
    return false;
  }
  TMemo* where = Memo ? Memo : ActiveMemo();
  if (irc->InRegistration()) {
    where->Lines.Add(NotRegisteredLine());
    return false;
  }
  const uCommon::TChatWindow* w = ChannelRecordNamed(Target);
  if (w && w->JoinState == TJoinState::Out) {
    where->Lines.Add(uCommon::TimeStamp() + "*** You are not in " + Target + ": nothing was sent. /join " + Target +
                     " joins it again");
    return false;
  }
  return true;
}

void Tfrm_main::MarkChannelsOut() {
  ForgetAwaitedParts();
  for (const auto& w : ChatWindows)
    if (w->Kind == "Channel") w->JoinState = TJoinState::Out;
}

void Tfrm_main::RestartWelcomeWait() {
  TimerWelcome->SetEnabled(false);
  TimerWelcome->SetInterval(WelcomeTimeoutMs);
  TimerWelcome->SetEnabled(true);
}

void Tfrm_main::TimerWelcomeTimer() {
  TimerWelcome->SetEnabled(false);
  if (!Registering() || FWelcomed || irc->Quitting()) return;
  const int seconds = std::max(1, (WelcomeTimeoutMs + 999) / 1000);
  MemoStatus->Lines.Add(uCommon::TimeStamp() + "*** No welcome from " + uCommon::CleanIncomingText(FLinkServer) +
                        " in " + rtl::IntToStr(seconds) + (seconds == 1 ? " second" : " seconds") +
                        ": the connection is closed. Press Connect to try again");
  AddHighlight(0);
  irc->Disconnect(true, "");
}

}  // namespace main_unit
