// What the server reports about a channel: its topic, mode changes (nick-list marks, bans),
// the names after a join, and the ban-list entries asked for when its tab opened.
#include <algorithm>
#include <ctime>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "client/ChanStatus.h"
#include "client/main.h"
#include "platform/rtl.h"
#include "widgets/guitext.h"

namespace main_unit {

std::string BanListChannel;

namespace {

// Channels (lower case) whose names reply is arriving: the first reply after a join or after
// the end of the last one empties the nick list, later ones add to it.
std::unordered_set<std::string> GNamesArriving;

std::string FirstWord(const std::string& s) { return s.substr(0, s.find(' ')); }

// The words of a mode change's arguments; a word starting with ":" begins the last one.
std::vector<std::string> ModeArguments(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    if (text[i] == ':') {
      words.push_back(text.substr(i + 1));
      break;
    }
    const auto blank = text.find(' ', i);
    words.push_back(text.substr(i, blank == std::string::npos ? std::string::npos : blank - i));
    i = blank == std::string::npos ? text.size() : blank;
  }
  return words;
}

// Local time of Unix seconds; none for a time outside the years a date holds (1 to 9999).
std::optional<datetime::TDateTime> LocalFromUnix(int64_t seconds) {
  const std::time_t t = seconds;
  std::tm tm{};
  datetime::TDateTime date = 0, time = 0;
  if (!localtime_r(&t, &tm) || !datetime::TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, date) ||
      !datetime::TryEncodeTime(tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59), 0, time))
    return std::nullopt;
  return date + time;
}

// Running number of the questions asked about channels.
uint64_t GQuestions = 0;

// The channels of the parts sent on this connection that the server has not answered yet
// (a name once per part).
std::vector<std::string> GPartsAwaited;

bool AnyChannel(bool uCommon::TChatWindow::*Flag) {
  return std::any_of(ChatWindows.begin(), ChatWindows.end(), [Flag](const auto& w) { return (*w).*Flag; });
}

}  // namespace

uCommon::TChatWindow* ChannelRecordNamed(const std::string& Channel) {
  const int32_t nr = frm_main ? frm_main->GetWindowNr(Channel) : -1;
  if (nr < 0 || nr >= static_cast<int32_t>(ChatWindows.size())) return nullptr;
  uCommon::TChatWindow* rec = ChatWindows[static_cast<std::size_t>(nr)].get();
  return rec->Kind == "Channel" ? rec : nullptr;
}

void AskChannelModes(const std::string& Channel) {
  if (uCommon::TChatWindow* rec = ChannelRecordNamed(Channel)) {
    // One question of a kind waits per channel: the one asked before keeps its place.
    if (!rec->ModeQueryPending) rec->ModesAskedAt = ++GQuestions;
    rec->ModeQueryPending = true;
  }
  frm_main->irc->Quote("mode " + Channel, tamble::AutomaticLane(Channel, "modes"));
}

void AskChannelBans(const std::string& Channel) {
  if (uCommon::TChatWindow* rec = ChannelRecordNamed(Channel)) {
    if (!rec->BanListRequested) rec->BansAskedAt = ++GQuestions;
    rec->BanListRequested = rec->BanListStale = true;
  }
  frm_main->irc->Quote("mode " + Channel + " +b", tamble::AutomaticLane(Channel, "bans"));
}

void PartChannel(const std::string& Channel, const std::string& Reason) {
  GPartsAwaited.push_back(Channel);
  frm_main->irc->Part(Channel, Reason);
}

bool PartAwaited(const std::string& Channel) {
  return std::any_of(GPartsAwaited.begin(), GPartsAwaited.end(),
                     [&Channel](const std::string& c) { return SameName(c, Channel); });
}

bool TakeAwaitedPart(const std::string& Channel) {
  const auto it = std::find_if(GPartsAwaited.begin(), GPartsAwaited.end(),
                               [&Channel](const std::string& c) { return SameName(c, Channel); });
  if (it == GPartsAwaited.end()) return false;
  GPartsAwaited.erase(it);
  return true;
}

bool EndAnsweredQuestion(uCommon::TChatWindow& Rec) {
  const bool modes = Rec.ModeQueryPending, bans = Rec.BanListRequested;
  if (!modes && !bans) return false;
  if (modes && (!bans || Rec.ModesAskedAt < Rec.BansAskedAt)) {
    Rec.ModeQueryPending = false;
  } else {
    Rec.BanListRequested = false;
    // The ban list the tab's opening asked for is answered: the join asks afresh.
    Rec.AskedOnOpen = false;
  }
  return true;
}

bool ChannelModesAwaited() { return AnyChannel(&uCommon::TChatWindow::ModeQueryPending); }
bool ChannelBansAwaited() { return AnyChannel(&uCommon::TChatWindow::BanListRequested); }

void ForgetChannelQuestions() {
  for (const auto& w : ChatWindows) w->ModeQueryPending = w->BanListRequested = false;
}

void ForgetAwaitedParts() { GPartsAwaited.clear(); }

void EndPendingNames() {
  for (const std::string& channel : GNamesArriving) {
    const int32_t idx = frm_main ? frm_main->GetWindowIndex(channel, "Channel") : -1;
    if (idx >= 0 && idx < static_cast<int32_t>(ChannelListBoxes.size()))
      ChannelListBoxes[static_cast<std::size_t>(idx)]->EndUpdate();
  }
  GNamesArriving.clear();
}

void Tfrm_main::ircUserTopic(TObject*, const std::string& ChannelName, const std::string& Nickname,
                             const std::string& Topic) {
  const std::string lower = rtl::LowerCase(ChannelName);
  const int32_t idx = GetWindowIndex(lower, "Channel");
  CurrentWindowIndex = idx;
  const int32_t nr = GetWindowNr(lower);
  CurrentWindowNr = nr;
  if (idx < 0 || idx >= static_cast<int32_t>(ChannelMemos.size())) {
    MemoStatus->Lines.Add("*E* Cannot find channel tab...");
    AddHighlight(0);
    return;
  }
  const std::string topic = uCommon::CleanIncomingText(Topic);
  TMemo* memo = ChannelMemos[static_cast<std::size_t>(idx)];
  // The server's reply to a join names no setter: it is the channel's topic. A TOPIC line
  // names who changed it. (The tab's lines say nothing about which of the two came.)
  const bool reply = Nickname.empty();
  const std::string line = reply ? uCommon::TimeStamp() + "*** Topic is : " + topic
                                 : uCommon::TimeStamp() + "*** " + Nickname + " Changes topic to '" + topic + "'";
  memo->Lines.Add(line);
  uCommon::WriteToLog(uCommon::LogFileName(ChannelName), line);
  if (nr >= 0 && nr < static_cast<int32_t>(ChatWindows.size()))
    ChatWindows[static_cast<std::size_t>(nr)]->Topic = topic;
  setWindowTitle(guitext::ToQ("QuiboIRC - V0.2.3 - " + uCommon::CleanControlBytes(topic)));
}

void Tfrm_main::ircAfterJoined(TObject*, const std::string& Channelname) {
  uCommon::TChatWindow* found = ChannelRecordNamed(Channelname);
  if (!found) {
    // A channel the server put the user in (a forward, a join it forced) opens its tab as a
    // typed /join does; one the user has parted since (its PART is on its way) does not.
    if (!PartAwaited(Channelname)) OpenJoinedChannel(Channelname);
    return;
  }
  uCommon::TChatWindow& rec = *found;
  rec.JoinState = uCommon::TChatWindow::TJoinState::Joined;
  if (rec.AskedOnOpen) {
    rec.AskedOnOpen = false;
    return;
  }
  // What is stored came from the last join, maybe on another network: the replies to these
  // questions replace it. Until they come it stays, so a connection lost before them (they
  // wait their turn behind the other rejoins) still rejoins with the key.
  AskChannelModes(Channelname);
  AskChannelBans(Channelname);
}

void Tfrm_main::OpenJoinedChannel(const std::string& Channel) {
  // Only the client's channels ("#...") have tabs.
  if (Channel.empty() || Channel[0] != '#' || Channel.find(' ') != std::string::npos) return;
  // The new tab comes to the front unless the user is in a conversation there: a line typed
  // for it must not go to the new channel.
  const TTabSheet* front = PageControl1->ActivePage();
  const uCommon::TChatWindow* frontChannel =
      front && front != TabStatus ? ChannelRecordNamed(front->Caption()) : nullptr;
  const bool toFront =
      StatusInFront() || (frontChannel && frontChannel->JoinState != uCommon::TChatWindow::TJoinState::Joined);
  uCommon::OpenChannelWindow(Channel);
  if (uCommon::TChatWindow* rec = ChannelRecordNamed(Channel)) {
    rec->JoinState = uCommon::TChatWindow::TJoinState::Joined;
    // The join the questions would wait for has happened.
    rec->AskedOnOpen = false;
  }
  AskChannelModes(Channel);
  const int page = static_cast<int>(ChannelMemos.size());
  if (toFront) PageControl1->SetActivePageIndex(page);
  else AddHighlight(page);
}

void Tfrm_main::ircIRCMode(TObject*, const std::string& Nickname, const std::string& Destination,
                           const std::string& Mode, const std::string& Parameter) {
  if (Nickname == Destination) return;
  const int32_t idx = GetWindowIndex(rtl::LowerCase(Destination), "Channel");
  CurrentWindowIndex = idx;
  if (idx < 0 || idx >= static_cast<int32_t>(ChannelListBoxes.size()) ||
      idx >= static_cast<int32_t>(ChannelMemos.size()))
    return;
  // The channel's own modes changed: its mode reply refreshes the stored modes. Modes that
  // come with arguments (a key, a limit) count as well as lone flags; member marks and list
  // entries do not.
  bool channelModeAdded = Mode.find('+') != std::string::npos;
  if (!Parameter.empty() && Parameter[0] == '+')
    for (std::size_t i = 1; i < Parameter.size() && Parameter[i] != '-'; ++i)
      if (std::string_view("ovhbeI").find(Parameter[i]) == std::string_view::npos) channelModeAdded = true;
  if (channelModeAdded) AskChannelModes(Destination);
  TListBox* lb = ChannelListBoxes[static_cast<std::size_t>(idx)];
  const std::string line = uCommon::TimeStamp() + "*M* " + Nickname + " sets mode: " + Parameter + " " + Mode;
  ChannelMemos[static_cast<std::size_t>(idx)]->Lines.Add(line);
  uCommon::WriteToLog(uCommon::LogFileName(Destination), line);

  // The signed letters, each taking its own argument in turn.
  const std::string letters = Parameter.empty() ? FirstWord(Mode) : Parameter;
  const std::vector<std::string> args = ModeArguments(
      Parameter.empty() ? (Mode.find(' ') == std::string::npos ? "" : Mode.substr(Mode.find(' ') + 1)) : Mode);
  std::size_t next = 0;
  bool adding = true;
  for (char c : letters) {
    if (c == '+' || c == '-') {
      adding = c == '+';
      continue;
    }
    const bool takesArg =
        c == 'o' || c == 'v' || c == 'h' || c == 'b' || c == 'e' || c == 'I' || c == 'k' || (c == 'l' && adding);
    if (!takesArg) continue;
    if (next >= args.size()) break;
    const std::string& target = args[next++];
    if (target.empty()) continue;
    if (c == 'b') {
      if (!chanstatus::frm_ChanStatus) continue;
      if (adding) chanstatus::frm_ChanStatus->AddBan(Destination, target, Nickname, uCommon::ClockNow());
      else chanstatus::frm_ChanStatus->RemoveBan(Destination, target);
      continue;
    }
    if (c != 'o' && c != 'v') continue;
    // The member's entry, whatever mark it carries now and whatever letter case the mode line
    // names the member in; the entry keeps the member's own nick.
    const std::vector<std::string> entries = uCommon::MemberEntries(lb, target);
    if (entries.empty()) continue;
    const int at = lb->FindExact(*std::min_element(entries.begin(), entries.end(), ListOrderLess));
    if (at < 0) continue;
    const std::string entry = lb->Strings(at);
    const std::string nick = NickListBare(entry);
    std::string replacement = entry;
    if (c == 'v' && adding) {
      if (entry[0] != '@' && entry[0] != '+') replacement = "+" + nick;
    } else if (c == 'o' && adding) {
      replacement = "@" + nick;
    } else if (c == 'v') {
      if (entry[0] == '+') replacement = nick;
    } else if (entry[0] == '@') {
      // The engine's own member record says whether the user keeps a voice.
      const tamble::TChannels* ch = irc->Channels().Find(Destination);
      const auto* member = ch ? ch->FindUser(target) : nullptr;
      replacement = member && member->IsVoice() ? "+" + nick : nick;
    }
    // Only this member's row changes; it moves to its place in the list's order.
    if (replacement != entry) lb->Replace(at, replacement);
  }
}

void Tfrm_main::ircIRCNames(TObject*, const std::string& Commanicks, const std::string& ChannelName, bool) {
  const std::string lower = rtl::LowerCase(ChannelName);
  const int32_t idx = GetWindowIndex(lower, "Channel");
  CurrentWindowIndex = idx;
  if (idx < 0 || idx >= static_cast<int32_t>(ChannelListBoxes.size())) {
    GNamesArriving.erase(lower);
    return;
  }
  TListBox* lb = ChannelListBoxes[static_cast<std::size_t>(idx)];
  if (Commanicks == "End of /Names") {
    if (GNamesArriving.erase(lower) > 0) lb->EndUpdate();
    lb->SetSorted(true);
    // The only user of a channel is its creator and operator.
    if (lb->Count() == 1 && lb->Strings(0)[0] != '@') {
      const std::string only = lb->Strings(0);
      lb->Delete(0);
      lb->Add("@" + only);
    }
    return;
  }
  if (GNamesArriving.insert(lower).second) {
    lb->Clear();
    lb->SetSorted(true);
    // The list is ordered and drawn once, when the reply ends.
    lb->BeginUpdate();
  }
  std::size_t i = 0;
  while (i < Commanicks.size()) {
    const auto end = Commanicks.find_first_of(", ", i);
    const std::size_t stop = end == std::string::npos ? Commanicks.size() : end;
    // A nick is one row, however often the reply names it.
    if (stop > i) {
      const std::string entry = Commanicks.substr(i, stop - i);
      if (uCommon::MemberEntries(lb, NickListBare(entry)).empty()) lb->Add(entry);
    }
    i = stop + 1;
  }
}

void Tfrm_main::CreateChannelBanList(const std::string& Channel, const std::string& Mask, const std::string& Setter,
                                     const std::string& Time) {
  const int32_t nr = GetWindowNr(rtl::LowerCase(Channel));
  CurrentWindowNr = nr;
  BanListChannel = Channel;
  if (nr < 0 || nr >= static_cast<int32_t>(ChatWindows.size())) return;
  const std::optional<int64_t> seconds = rtl::TryStrToInt64(rtl::Trim(Time));
  // The server gives the time in Unix seconds; it is shown in the user's own time. A time that
  // is no number, or none a date can show, adds no entry.
  const std::optional<datetime::TDateTime> when = seconds ? LocalFromUnix(*seconds) : std::nullopt;
  if (!when) return;
  ChatWindows[static_cast<std::size_t>(nr)]->BanList.push_back(chanstatus::BanLine(Mask, Setter, *when));
}

}  // namespace main_unit
