// Other users' kicks, joins, parts, quits and nick changes in the channel tabs.
#include <algorithm>

#include "client/main.h"
#include "platform/rtl.h"

namespace main_unit {

using uCommon::ValidChannel;

namespace {

// The channel window indexes of a nick's channel list, each once, in order. Entries that name
// no channel window ("-1" for a "#" tab without a record) are left out.
std::vector<int32_t> ChannelsOf(const std::string& List) {
  std::vector<int32_t> r;
  std::size_t from = 0;
  while (from < List.size()) {
    std::size_t end = List.find(';', from);
    if (end == std::string::npos) end = List.size();
    const auto idx = rtl::TryStrToInt(std::string_view(List).substr(from, end - from));
    if (idx && ValidChannel(*idx) && std::find(r.begin(), r.end(), *idx) == r.end()) r.push_back(*idx);
    from = end + 1;
  }
  return r;
}

// Writes an event line into channel window Index and its log (named as the event names it).
void ChannelEvent(int32_t Index, const std::string& Channel, const std::string& Line) {
  ChannelMemos[static_cast<std::size_t>(Index)]->Lines.Add(Line);
  uCommon::WriteToLog(uCommon::LogFileName(Channel), Line);
}

}  // namespace

void Tfrm_main::ircUserKick(TObject*, const std::string& KickedUser, const std::string& Kicker,
                            const std::string& ChannelName, const std::string& Reason) {
  CurrentWindowIndex = GetWindowIndex(rtl::LowerCase(ChannelName), "Channel");
  if (!ValidChannel(CurrentWindowIndex)) return;
  std::string line = uCommon::TimeStamp() + "*K* " + KickedUser + " was kicked by " + Kicker;
  if (!Reason.empty()) line += "(" + uCommon::CleanIncomingText(Reason) + ")";
  ChannelEvent(CurrentWindowIndex, ChannelName, line);
  uCommon::RemoveNickFromChannel(KickedUser, ChannelName);
}

void Tfrm_main::ircUserJoin(TObject*, const std::string& Nickname, const std::string& Hostname,
                            const std::string& ChannelName) {
  CurrentWindowIndex = GetWindowIndex(rtl::LowerCase(ChannelName), "Channel");
  if (!ValidChannel(CurrentWindowIndex)) return;
  ChannelEvent(CurrentWindowIndex, ChannelName,
               uCommon::TimeStamp() + "*J* " + Nickname + " (" + Hostname + ") has joined " + ChannelName);
  TListBox* lb = ChannelListBoxes[static_cast<std::size_t>(CurrentWindowIndex)];
  // A sorted list takes the nick at its place, the same order a full re-sort gives; an
  // unsorted one is sorted from now on. A nick the list has already is one row.
  if (uCommon::MemberEntries(lb, Nickname).empty()) lb->Add(Nickname);
  if (!lb->Sorted()) lb->SetSorted(true);
}

void Tfrm_main::ircUserPart(TObject*, const std::string& Nickname, const std::string& Hostname,
                            const std::string& Channelname, const std::string& Reason) {
  const std::string reason = uCommon::CleanIncomingText(Reason);
  CurrentWindowIndex = GetWindowIndex(rtl::LowerCase(Channelname), "Channel");
  if (!ValidChannel(CurrentWindowIndex)) return;
  std::string line = uCommon::TimeStamp() + "*P* " + Nickname + " (" + Hostname + ") has left " + Channelname;
  if (!reason.empty()) line += " (" + reason + ")";
  ChannelEvent(CurrentWindowIndex, Channelname, line);
  uCommon::RemoveNickFromChannel(Nickname, Channelname);
}

void Tfrm_main::PartedByServer(const std::string& Channel, const std::string& Reason) {
  // The user's own /part and the closing of a tab take the tab away first, and /hop parts a
  // tab that is joining again: a joined tab that is parted was parted by the server.
  uCommon::TChatWindow* rec = ChannelRecordNamed(Channel);
  if (!rec || rec->JoinState != uCommon::TChatWindow::TJoinState::Joined || !ValidChannel(rec->Index)) return;
  rec->JoinState = uCommon::TChatWindow::TJoinState::Out;
  if (rec->Index < static_cast<int32_t>(ChannelListBoxes.size()))
    ChannelListBoxes[static_cast<std::size_t>(rec->Index)]->Clear();
  const std::string caption = uCommon::ChannelCaption(rec->Index);
  const std::string reason = uCommon::CleanIncomingText(Reason);
  ChannelEvent(rec->Index, caption,
               uCommon::TimeStamp() + "*P* You were parted from " + caption +
                   (reason.empty() ? "" : " (" + reason + ")") + ". /join " + caption + " joins it again");
  AddHighlight(1 + rec->Index);
}

void Tfrm_main::ircUserQuit(TObject*, const std::string& Nickname, const std::string& User, const std::string&,
                            const std::string& Reason) {
  std::string list;
  GetUserChannels(Nickname, list);
  const std::string line =
      uCommon::TimeStamp() + "*Q* " + Nickname + " (" + User + ") Quit (" + uCommon::CleanIncomingText(Reason) + ")";
  for (const int32_t idx : ChannelsOf(list)) {
    // The channel's name comes from its tab, never from the text of its memo.
    const std::string channel = uCommon::ChannelCaption(idx);
    ChannelEvent(idx, channel, line);
    uCommon::RemoveNickFromChannel(Nickname, channel);
  }
}

void Tfrm_main::ircUserNickChange(TObject*, const std::string& Oldnick, const std::string& Newnick) {
  std::string list;
  GetUserChannels(Oldnick, list);
  if (list.empty()) GetUserChannels(Newnick, list);
  const std::string stamp = uCommon::TimeStamp();
  const std::string line = stamp + "*N* " + Oldnick + " is now known as " + Newnick;
  for (const int32_t idx : ChannelsOf(list)) {
    ChannelMemos[static_cast<std::size_t>(idx)]->Lines.Add(line);
    if (Newnick == irc->IrcOptions.MyNick) MemoStatus->Lines.Add(stamp + "* Your nick is now " + Newnick);
    uCommon::WriteToLog(uCommon::LogFileName(uCommon::ChannelCaption(idx)), line);
  }
  uCommon::RenameNickInChannels(Oldnick, Newnick);
  // Another letter case is the same nick: its private conversation goes on under the new form.
  if (Oldnick != Newnick && SameName(Oldnick, Newnick)) uCommon::RenamePMWindow(Oldnick, Newnick);
}

}  // namespace main_unit
