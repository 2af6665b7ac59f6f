// The slash commands of the input line: say, join, part, me, nick, msg, notice, quit, server,
// hop and mode. Each takes its arguments from the typed line by blank-separated positions,
// sends its line through the engine and echoes what was done in the Status tab or the
// conversation's tab.
#include "client/main.h"
#include "engine/TambleCommon.h"
#include "platform/rtl.h"

namespace main_unit {

namespace {

// A message, key or reason after a target or channel is taken as at most this many bytes,
// never ending inside a UTF-8 character.
constexpr std::size_t kMaxArgument = 400;

std::string Capped(std::string Text) {
  Text.resize(TambleCommon::CharBoundary(Text, kMaxArgument));
  return Text;
}

// The line less everything up to and including its first blank; the whole line without one.
std::string ArgumentText(const std::string& Line) {
  const auto blank = Line.find(' ');
  return blank == std::string::npos ? Line : Line.substr(blank + 1);
}

// "target text": the target is the first word; the text what follows its blank, or the target
// itself when there is nothing after it.
void SplitTarget(const std::string& Args, std::string& Target, std::string& Text) {
  const auto blank = Args.find(' ');
  if (blank == std::string::npos) {
    Target = Args;
    Text = Args;
  } else {
    Target = Args.substr(0, blank);
    Text = Capped(Args.substr(blank + 1));
  }
}

TMemo* ChannelMemoAt(int32_t i) {
  return i >= 0 && i < static_cast<int32_t>(ChannelMemos.size()) ? ChannelMemos[static_cast<std::size_t>(i)] : nullptr;
}

TMemo* PMMemoAt(int32_t i) {
  return i >= 0 && i < static_cast<int32_t>(PMMemos.size()) ? PMMemos[static_cast<std::size_t>(i)] : nullptr;
}

// The Status tab blinks unless it is the active one.
void MarkStatus(Tfrm_main* f) { f->AddHighlight(0); }

// The echo of a message sent to a target without a tab: the Status tab when it is the only or
// the active tab, else the active conversation.
TMemo* EchoMemo(Tfrm_main* f) {
  if (f->PageControl1->PageCount() <= 1 || f->StatusInFront()) return f->MemoStatus;
  return f->ActiveMemo();
}

// A message to Target through the conversation's send routine when a tab for it is open, else
// straight to the server with an echo line.
void SendMessageTo(Tfrm_main* f, const std::string& Target, const std::string& Text) {
  const std::string lower = rtl::LowerCase(Target);
  const std::string& me = f->irc->IrcOptions.MyNick;
  if (!Target.empty() && Target[0] == '#') {
    const int32_t idx = f->GetWindowIndex(lower, "Channel");
    if (ChannelMemoAt(idx)) return uCommon::SayToChannel(idx, Target, me, Text);
  } else {
    const int32_t idx = f->GetWindowIndex(lower, "PM");
    if (PMMemoAt(idx)) return SayToPMMasked(idx, Target, me, Text);
  }
  for (const std::string& part : uCommon::OutgoingParts("PRIVMSG", Target, Text, false, "")) {
    tamble::TLane lane;
    lane.Told = uCommon::SaidWhenSent(EchoMemo(f), "", "-> *" + Target + "* " + EchoText(Target, part), true);
    f->irc->PrivateMessage(Target, part, lane);
  }
}

// Commands that send nothing the server takes before it has registered the connection.
bool NeedsRegistration(const std::string& Command) {
  for (const char* c : {"say", "join", "part", "me", "msg", "notice", "hop", "mode"})
    if (Command == c) return true;
  return false;
}

// The items of a comma list ("#a,#b" gives "#a" and "#b"; an empty text none).
std::vector<std::string> CommaItems(const std::string& Text) {
  std::vector<std::string> items;
  std::size_t from = 0;
  while (from <= Text.size() && !Text.empty()) {
    const auto comma = Text.find(',', from);
    items.push_back(Text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return items;
}

}  // namespace

std::string EchoText(const std::string& Target, const std::string& Text) {
  const auto at = Target.find('@');
  if (!rtl::SameText(Target.substr(0, at), "NickServ")) return Text;
  const std::string words = rtl::TrimLeft(Text);
  if (words.size() <= 8 || !rtl::SameText(words.substr(0, 8), "identify")) return Text;
  return words.substr(0, 8) + " ********";
}

void SayToPMMasked(int32_t Index, const std::string& Target, const std::string& Nick, const std::string& Text) {
  uCommon::SayToPMShowing(Index, Target, Nick, Text, EchoText(Target, Text));
}

void Tfrm_main::AskForNick(const std::string& Nick) {
  // The own nick changes when the server confirms it with the own NICK line; a refusal leaves
  // it as it is.
  irc->ChangeNick(Nick);
  // While registering, the nick is the one to register with (the welcome confirms it), and the
  // server has its time to welcome it.
  if (Registering()) {
    irc->IrcOptions.MyNick = Nick;
    FRefusedNick.clear();
    RestartWelcomeWait();
  }
}

void Tfrm_main::JoinChannel(const std::string& Channel, const std::string& Key) {
  if (GetWindowIndex(rtl::LowerCase(Channel), "Channel") < 0) {
    irc->Join(Channel, Key);
    uCommon::OpenChannelWindow(Channel);
    // The key typed is the key of the channel's rejoins from now on, until the channel's mode
    // reply shows another.
    if (uCommon::TChatWindow* rec = ChannelRecordNamed(Channel); rec && !Key.empty()) rec->ChannelKey = Key;
    PageControl1->SetActivePageIndex(PageControl1->PageCount() - PMCount - 1);
    AskChannelModes(Channel);
    return;
  }
  // The tab of a channel the user is not in (its join was refused or is still unanswered, or
  // the connection ended since) joins again, in the same tab.
  uCommon::TChatWindow* rec = ChannelRecordNamed(Channel);
  if (rec && rec->JoinState != uCommon::TChatWindow::TJoinState::Joined) {
    const std::string line = uCommon::TimeStamp() + "*J* Attempting to rejoin channel " + Channel;
    if (TMemo* m = ChannelMemoAt(rec->Index)) m->Lines.Add(line);
    uCommon::WriteToLog(uCommon::LogFileName(Channel), line);
    rec->JoinState = uCommon::TChatWindow::TJoinState::Joining;
    if (!Key.empty()) rec->ChannelKey = Key;
    irc->Join(Channel, rec->ChannelKey);
  }
  for (int i = 1; i < PageControl1->PageCount(); ++i)
    if (SameName(PageControl1->Pages(i)->Caption(), Channel)) PageControl1->SetActivePageIndex(i);
}

void Tfrm_main::SendCommandMsg(const std::string& Command, const std::string& TypedLine) {
  // Whatever the caller hands over, one command makes at most one line of its own.
  const std::string Line = uCommon::CleanOwnText(TypedLine);
  const std::string args = ArgumentText(Line);
  // The Status tab is no conversation, whatever a private conversation is named.
  const bool status = StatusInFront();
  const std::string caption = PageControl1->ActiveCaption();
  const std::string lower = status ? std::string() : rtl::LowerCase(caption);
  const std::string& me = irc->IrcOptions.MyNick;

  // Until the server has registered the connection it takes a nick and a quit, nothing else.
  if (Registering() && NeedsRegistration(Command)) {
    ActiveMemo()->Lines.Add(NotRegisteredLine());
    return;
  }

  if (Command == "say") {
    if (status) return;
    const int32_t channel = GetWindowIndex(lower, "Channel");
    if (ChannelMemoAt(channel)) return uCommon::SayToChannel(channel, caption, me, args);
    const int32_t pm = GetWindowIndex(lower, "PM");
    if (PMMemoAt(pm)) SayToPMMasked(pm, caption, me, args);
    return;
  }

  if (Command == "join") {
    const auto hash = Line.find('#');
    if (hash == std::string::npos) {
      MemoStatus->Lines.Add(rtl::Copy(Line, 7, static_cast<std::ptrdiff_t>(Line.size())) + " No such channel");
      MemoStatus->Lines.Add("-");
      MarkStatus(this);
      return;
    }
    // "#a,#b k1,k2": each channel of the list with the key at its place in the key list.
    const std::string rest = Line.substr(hash);
    const auto blank = rest.find(' ');
    const std::vector<std::string> channels = CommaItems(rest.substr(0, blank));
    const std::vector<std::string> keys =
        CommaItems(blank == std::string::npos ? std::string() : Capped(rest.substr(blank + 1)));
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const std::string& channel = channels[i];
      if (channel.empty()) continue;
      if (channel[0] != '#') {
        MemoStatus->Lines.Add(channel + " No such channel");
        MemoStatus->Lines.Add("-");
        MarkStatus(this);
        continue;
      }
      JoinChannel(channel, i < keys.size() ? keys[i] : std::string());
    }
    return;
  }

  if (Command == "part") {
    const auto hash = Line.find('#');
    if (hash == std::string::npos) {
      ActiveMemo()->Lines.Add("* /part: name the channel to leave: /part #channel [reason]");
      return;
    }
    const std::string rest = Line.substr(hash);
    const auto blank = rest.find(' ');
    const std::string channel = rest.substr(0, blank);
    const std::string reason = blank == std::string::npos ? std::string() : Capped(rest.substr(blank));
    // The channel's tab closes and parts it; a channel without a tab is parted here. Either
    // way the PART goes out once.
    if (ChannelMemoAt(GetWindowIndex(channel, "Channel"))) uCommon::CloseActiveWindow(channel, reason);
    else PartChannel(channel, reason);
    return;
  }

  if (Command == "me") {
    if (status) {
      MemoStatus->Lines.Add("* /me: cannot use /me in this window");
      return;
    }
    TMemo* channelMemo = ChannelMemoAt(GetWindowIndex(lower, "Channel"));
    TMemo* pmMemo = channelMemo ? nullptr : PMMemoAt(GetWindowIndex(lower, "PM"));
    if (!channelMemo && !pmMemo) return;
    if (!MaySay(caption, channelMemo ? channelMemo : pmMemo)) return;
    // A private conversation keeps no log of actions.
    uCommon::ActIn(channelMemo ? channelMemo : pmMemo, caption, args, channelMemo != nullptr);
    return;
  }

  if (Command == "nick") {
    // The first word after the command word; a line without one changes nothing.
    const auto blank = Line.find(' ');
    const auto from = blank == std::string::npos ? std::string::npos : Line.find_first_not_of(' ', blank);
    if (from == std::string::npos) return;
    AskForNick(Line.substr(from, Line.find(' ', from) - from));
    return;
  }

  if (Command == "msg") {
    std::string target, text;
    SplitTarget(args, target, text);
    SendMessageTo(this, target, text);
    return;
  }

  if (Command == "notice") {
    std::string target, text;
    SplitTarget(args, target, text);
    const std::string key = EncryptsNotices() ? uCommon::ConversationKey(target) : std::string();
    const int32_t channel = GetWindowIndex(lower, "Channel");
    const int32_t pm = GetWindowIndex(lower, "PM");
    TMemo* memo = ChannelMemoAt(channel) ? ChannelMemoAt(channel) : PMMemoAt(pm) ? PMMemoAt(pm) : MemoStatus;
    for (const std::string& part : uCommon::OutgoingParts("NOTICE", target, text, false, key)) {
      tamble::TLane lane;
      lane.Told =
          uCommon::SaidWhenSent(memo, "", "***" + target + "*** " + EchoText(target, part), true, memo != MemoStatus);
      irc->Notice(target, uCommon::WireText(part, key), lane);
    }
    return;
  }

  if (Command == "quit") {
    irc->Quit(args);
    MemoStatus->Lines.Add(uCommon::TimeStamp() + "Disconnected from server!");
    MarkStatus(this);
    MarkChannelsOut();
    for (int32_t i = 0; i < ChannelCount; ++i) {
      if (TMemo* m = ChannelMemoAt(i)) m->Lines.Add(uCommon::TimeStamp() + "Disconnected from server!");
      if (i < static_cast<int32_t>(ChannelListBoxes.size())) ChannelListBoxes[static_cast<std::size_t>(i)]->Clear();
    }
    return;
  }

  if (Command == "server") {
    const auto colon = args.find(':');
    const std::string host = args.substr(0, colon);
    const std::string port = colon == std::string::npos ? std::string() : args.substr(colon + 1);
    if (host.empty()) {
      irc->IrcOptions.ServerHost.clear();
    } else {
      irc->IrcOptions.ServerHost = host;
      irc->IrcOptions.ServerPort = port;
    }
    irc->Disconnect(true, "");
    MemoStatus->Lines.Add("*** Disconnected from server");
    MarkStatus(this);
    for (int32_t i = 0; i < ChannelCount; ++i)
      if (TMemo* m = ChannelMemoAt(i)) m->Lines.Add("*** Disconnected from server");
    irc->Connect();
    // Its first tick that finds the engine connected rejoins the open channel tabs.
    TimerConnect->SetEnabled(true);
    return;
  }

  if (Command == "hop") {
    TMemo* memo = ChannelMemoAt(GetWindowIndex(lower, "Channel"));
    if (!memo) return;
    uCommon::TChatWindow* rec = ChannelRecordNamed(caption);
    if (rec) rec->JoinState = uCommon::TChatWindow::TJoinState::Joining;
    PartChannel(caption, "");
    memo->Lines.Add(uCommon::TimeStamp() + "*J* Attempting to rejoin channel " + caption);
    // With the channel's key, as every rejoin.
    irc->Join(caption, rec ? rec->ChannelKey : std::string());
    memo->Lines.Add(uCommon::TimeStamp() + "*J* Rejoined channel " + caption);
    return;
  }

  if (Command == "mode") {
    // "/mode +m" (or "/mode" alone) is about the channel in front; "/mode #x +m" and
    // "/mode nick +i" go out as typed.
    const auto blank = Line.find(' ');
    const std::string modes = blank == std::string::npos ? std::string() : rtl::Trim(Line.substr(blank + 1));
    if (!modes.empty() && modes[0] != '+' && modes[0] != '-') {
      irc->Quote("MODE " + modes);
      return;
    }
    if (!ChannelMemoAt(GetWindowIndex(lower, "Channel"))) {
      ActiveMemo()->Lines.Add("* /mode: name the channel or nick: /mode #channel +m");
      return;
    }
    irc->Quote("MODE " + caption + (modes.empty() ? std::string() : " " + modes));
    return;
  }
}

}  // namespace main_unit
