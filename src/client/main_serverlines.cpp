// The raw server-line handler: which of the server's lines the Status tab shows and how, and
// the replies that carry state (ban list, channel modes, a pending ban, WHOIS channels, the
// welcome that starts the connect timer, refused joins, being kicked or parted, a refused
// nick). A line's fields are read from its parameters, a trailing one like any other.
#include <algorithm>
#include <functional>

#include "client/ChanStatus.h"
#include "client/main.h"
#include "platform/rtl.h"

namespace main_unit {

namespace {

bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The line without its first character and everything up to and including its first ":".
std::string TrailingText(const std::string& line) {
  std::string s = line.empty() ? std::string() : line.substr(1);
  const auto colon = s.find(':');
  if (colon != std::string::npos) s.erase(0, colon + 1);
  return s;
}

// The first word of s (up to its first blank) and what follows that blank.
std::string FirstWord(const std::string& s) { return s.substr(0, s.find(' ')); }
std::string AfterFirstWord(const std::string& s) {
  const auto blank = s.find(' ');
  return blank == std::string::npos ? std::string() : s.substr(blank + 1);
}

// The replies whose words the handler takes apart: dropped ones, ban list and channel modes,
// refusals of what was sent to a conversation, WHOIS and refused nicks.
constexpr std::initializer_list<const char*> kReadByFields = {
    "332", "333", "353", "366", "317", "367", "368", "324", "329", "482", "307", "311", "312", "318", "319", "310",
    "313", "378", "438", "431", "432", "433", "436", "437", "401", "403", "404", "405", "442", "476", "477"};

// The server's words of a reply about a name ("me #c :Cannot send to channel" gives "Cannot
// send to channel"): its last parameter, when it has more than the target and the name.
std::string ReplyText(const TambleCommon::TLineParts& Parts) {
  return Parts.Params.size() > 2 ? std::string(Parts.Params.back()) : std::string();
}

bool IsNumeric(std::string_view code, std::initializer_list<const char*> codes, std::string* which = nullptr) {
  for (const char* c : codes)
    if (code == c) {
      if (which) *which = c;
      return true;
    }
  return false;
}

// The parameter of a reply that names a channel whose tab awaits something of the server, from
// the second parameter on (the first is the target, the own nick); nullptr when none does.
uCommon::TChatWindow* NamedChannel(const TambleCommon::TLineParts& Parts,
                                   const std::function<bool(const uCommon::TChatWindow&)>& Awaits,
                                   std::string* Name = nullptr) {
  for (std::size_t i = 1; i < Parts.Params.size(); ++i) {
    const std::string_view p = Parts.Params[i];
    if (p.empty() || p[0] != '#' || p.find(' ') != std::string_view::npos) continue;
    uCommon::TChatWindow* rec = ChannelRecordNamed(std::string(p));
    if (rec && Awaits(*rec)) {
      if (Name) *Name = p;
      return rec;
    }
  }
  return nullptr;
}

// The nick whose WHOIS replies stay hidden after its user reply set a ban, until its end.
std::string GHiddenWhois;

// After a refused nick change: in each channel whose list carries the own entry under the
// refused nick Tried (renamed ahead of the server), that entry becomes Own again. The engine's
// member records, which change only when the server confirms, tell the own entry from a
// member who really has that nick: the list must hold one Tried entry more than the channel
// has members of that nick, and lack the own nick the channel has. Of several Tried entries
// the one with the own member's marks is taken.
void PutOwnEntriesBack(const std::string& Tried, const std::string& Own) {
  if (Tried.empty() || Tried == Own) return;
  tamble::TTamble& irc = *frm_main->irc;
  for (const auto& w : ChatWindows) {
    if (w->Kind != "Channel" || !uCommon::ValidChannel(w->Index)) continue;
    TListBox* lb = ChannelListBoxes[static_cast<std::size_t>(w->Index)];
    const tamble::TChannels* ch = irc.Channels().Find(uCommon::ChannelCaption(w->Index));
    const auto* self = ch ? ch->FindUser(Own) : nullptr;
    if (!self || lb->BareCount(Own) > 0 || lb->BareCount(Tried) <= (ch->FindUser(Tried) ? 1 : 0)) continue;
    const std::string mark = self->IsOp() ? "@" : self->IsVoice() ? "+" : "";
    int at = lb->FindExact(mark + Tried);
    for (const char* m : {"@", "+", ""})
      if (at < 0) at = lb->FindExact(m + Tried);
    if (at >= 0) lb->Replace(at, mark + Own);
  }
}

}  // namespace

void Tfrm_main::ircServerQuote(TObject*, const std::string& Command) {
  if (HeardFromServer(Command)) return;
  const std::string& line = Command;
  const std::string& me = irc->IrcOptions.MyNick;
  // The line's fields come from its parameters; its text is shown as the server sent it.
  TambleCommon::TLineParts& p = FLineParts;
  TambleCommon::SplitLine(line, p);
  auto param = [&p](std::size_t i) { return std::string(p.Param(i)); };

  auto status = [this](const std::string& text) { MemoStatus->Lines.Add(text); };
  auto separator = [&] { status("-"); };
  auto highlight = [this] { AddHighlight(0); };
  const std::string stamp = uCommon::TimeStamp();

  const bool prefixed = !line.empty() && line[0] == ':';
  const std::string afterPrefix = prefixed ? AfterFirstWord(line) : line;
  const std::string command(p.Command);
  const bool isMode = rtl::SameText(command, "MODE");
  const bool numeric =
      command.size() == 3 && std::all_of(command.begin(), command.end(), [](char c) { return c >= '0' && c <= '9'; });
  FLineNumeric = numeric ? rtl::StrToIntDef(command, 0) : 0;
  const std::string code = numeric ? command : std::string();

  // 1. Lines the typed events show elsewhere, or nobody needs. Lines are told apart by their
  // command, and a MODE line by its mode letters: never by a nick, host, channel name or text
  // that a line carries. The user's own PART that the user did not ask for (the tab of a
  // channel the user parts is gone by then) is the server's.
  if (rtl::SameText(command, "PART")) {
    std::string who(p.Prefix);
    who.erase(std::min(who.find('!'), who.size()));
    if (irc->IsOwnNick(who) && !TakeAwaitedPart(param(0))) PartedByServer(param(0), param(1));
    return;
  }
  for (const char* c : {"PRIVMSG", "JOIN", "QUIT", "PING", "NICK", "TOPIC"})
    if (rtl::SameText(command, c)) return;
  if (rtl::SameText(command, "NOTICE") && param(0) != "AUTH") return;
  if (isMode) {
    const std::string letters = param(1);
    for (const char* w : {"+v", "+o", "-b", "+b"})
      if (Has(letters, w)) return;
  }
  const bool isKick = rtl::SameText(command, "KICK");

  // 2. Server notices (a kick is always a kick, whatever its reason says, and a reply that the
  // steps below read field by field is that reply, whatever a real name, topic, channel name
  // or ban mask in it holds).
  if (!isKick && !IsNumeric(code, kReadByFields) && Has(line, "***")) {
    const std::string s = line.substr(1);
    status(stamp + "-" + FirstWord(s) + "- " + TrailingText(line));
    separator();
    highlight();
    return;
  }

  // 3. User modes: a MODE command within the first 11 characters.
  const std::size_t modeAt = !isMode ? 0 : prefixed ? FirstWord(line).size() + 2 : 1;
  if (modeAt >= 1 && modeAt <= 11) {
    const std::string s = line.substr(1);
    const auto colon = s.find(':');
    const std::string modes = (colon == std::string::npos ? s : s.substr(colon)).substr(0, 400);
    status(stamp + FirstWord(s) + " sets mode: " + modes);
    separator();
    highlight();
    return;
  }

  // 4. Channel modes: shown by their trailing text, unless they are a lone flag.
  bool showTrailing = false;
  if (modeAt > 12 && !p.Param(0).empty() && p.Param(0)[0] == '#') {
    showTrailing = true;
    const std::string t = p.ParamsFrom(1);
    if (t.size() == 2 || t.size() == 3) return;  // a blank and one or two characters
  }

  // 5. Being kicked.
  if (isKick) {
    const std::string channel = param(0);
    const std::string victim = param(1);
    if (!irc->IsOwnNick(victim)) return;  // the kick event shows it
    std::string kicker(p.Prefix);
    if (const auto bang = kicker.find('!'); bang != std::string::npos) kicker.erase(bang);
    status(stamp + "You have been kicked from " + channel + " by " + kicker);
    separator();
    highlight();
    if (GetWindowIndex(rtl::LowerCase(channel), "Channel") >= 0) uCommon::CloseActiveWindow(channel);
    PageControl1->SetActivePage(TabStatus);
    return;
  }

  // 6. Numerics. The text after the target word (the own nick as the server knows it) is
  // the reply's own text, as shown; its fields are its parameters.
  const std::string tail = AfterFirstWord(AfterFirstWord(afterPrefix));
  const std::string name = param(1);  // what a reply is about
  std::string which;
  if (IsNumeric(code, {"332", "333", "353", "366", "317"})) return;

  // An error reply naming a channel whose tab is joining refuses the join; naming a channel
  // that awaits answers to the client's questions, it answers the one asked first.
  if (FLineNumeric >= 400 && FLineNumeric < 600) {
    using TJoinState = uCommon::TChatWindow::TJoinState;
    // A part refused (not in the channel, no such channel) is answered all the same.
    if (FLineNumeric == 442 || FLineNumeric == 403) TakeAwaitedPart(name);
    std::string channel;
    const bool refusesJoin = FLineNumeric != 404 && FLineNumeric != 442 && FLineNumeric != 482;
    if (refusesJoin &&
        NamedChannel(
            p, [](const uCommon::TChatWindow& w) { return w.JoinState == TJoinState::Joining; }, &channel)) {
      ServerRefused(FLineNumeric, channel, ReplyText(p));
      status(stamp + line);
      separator();
      highlight();
      return;
    }
    if (FLineNumeric != 404 && FLineNumeric != 482)
      if (uCommon::TChatWindow* asked =
              NamedChannel(p, [](const uCommon::TChatWindow& w) { return w.ModeQueryPending || w.BanListRequested; }))
        EndAnsweredQuestion(*asked);
  }

  if (IsNumeric(code, {"001", "002", "003", "251", "255", "265", "266", "422"})) {
    // Once per connection: later welcome replies start nothing again.
    if (!FAfterConnectDone) TimerConnect->SetEnabled(true);
    showTrailing = true;
    if (FLineNumeric == 1) {
      FWelcomed = true;
      FRefusedNick.clear();
      TimerWelcome->SetEnabled(false);
    }
  } else if (IsNumeric(code, {"004", "005", "252", "254", "401", "367", "368", "482", "324", "329"}, &which)) {
    // Replies to the client's own questions about a channel go to the channel they name,
    // each channel's until its own end reply.
    uCommon::TChatWindow* asked = ChannelRecordNamed(name);
    if ((which == "367" || which == "368") && asked && asked->BanListRequested && asked->BanListStale) {
      asked->BanList.clear();
      asked->BanListStale = false;
    }
    if (which == "367" && asked && asked->BanListRequested) {
      CreateChannelBanList(name, param(2), param(3), param(4));
      return;
    }
    // The ban list a tab's opening asked for is answered (also when its join was refused).
    if (which == "368" && asked) asked->AskedOnOpen = false;
    if (which == "368" && asked && asked->BanListRequested) {
      asked->BanListRequested = false;
      return;
    }
    // Refused in its conversation's tab; 482 goes there only (to the Status tab when the
    // channel has no tab), 401 to the Status tab as well.
    if (which == "482" && ServerRefused(482, name, ReplyText(p))) return;
    if (which == "401") ServerRefused(401, name, ReplyText(p));
    if (which == "324" && asked && asked->ModeQueryPending) {
      std::vector<std::string> args;
      for (std::size_t i = 3; i < p.Params.size(); ++i) args.emplace_back(p.Params[i]);
      if (chanstatus::frm_ChanStatus) chanstatus::frm_ChanStatus->SetChanModes(name, param(2), args);
      return;
    }
    if (which == "329" && asked && asked->ModeQueryPending) {
      asked->ModeQueryPending = false;
      return;
    }
    // The nick of a pending ban does not exist: the ban is called off.
    if (which == "401" && KickBanPending && rtl::SameText(name, BanNick)) ClearPendingBan();
    status(stamp + tail);
    separator();
    highlight();
    return;
  } else if (IsNumeric(code, {"307", "311", "312", "318", "319", "310", "313", "378"}, &which)) {
    const std::string& who = name;
    const std::string text = p.Params.size() > 2 ? std::string(p.Params.back()) : std::string();
    if (which == "318" && WhoisForChannels) WhoisForChannels = false;
    if (which == "319" && WhoisForChannels) {
      WhoisChannels = text;
      return;
    }
    // The WHOIS that a ban asked for: its user reply bans the user's host in the channel
    // the ban was asked for, and none of its replies is shown.
    const bool banWhois = KickBanPending && rtl::SameText(who, BanNick);
    if (which == "311" && banWhois) {
      const std::string host = param(3);
      if (!host.empty()) irc->Ban(who, "*!*@" + host, BanChannel);
      ClearPendingBan();
      GHiddenWhois = who;
      return;
    }
    if (banWhois || (!GHiddenWhois.empty() && rtl::SameText(who, GHiddenWhois))) {
      if (which == "318") {
        if (banWhois) ClearPendingBan();  // the nick's WHOIS ended without a user reply
        GHiddenWhois.clear();
      }
      return;
    }
    std::string shown;
    if (which == "319") {
      shown = who + " on " + text;
    } else if (which == "311") {
      // nick, user, host, "*", real name
      shown = who + " is " + param(2) + "@" + param(3) + " " + (p.Params.size() > 5 ? param(4) + " " : "") + text;
    } else if (which == "312") {
      std::string r = rtl::TrimLeft(p.ParamsFrom(2));
      r.erase(std::remove(r.begin(), r.end(), ':'), r.end());
      shown = who + " using " + r;
    } else {
      shown = who + " " + text;
    }
    status(shown);
    highlight();
    return;
  } else if (IsNumeric(code, {"403", "404", "405", "442", "476", "477"})) {
    // A refused join or line, in its conversation's tab as well as in the Status tab.
    ServerRefused(FLineNumeric, name, ReplyText(p));
  } else if (IsNumeric(code, {"438", "431", "432", "433", "436", "437"}, &which)) {
    // The server kept (or refused) the nick: the nick it names as ours is the own nick again,
    // in the engine and, where the client renamed its own entry ahead of the server, in the
    // nick lists; and the away state that came with the change ends. During registration the
    // server waits for another nick (the engine reports a nick in use itself).
    const std::string target = param(0);
    if (Registering() && (which == "432" || which == "436" || which == "437")) {
      status(stamp + line);
      separator();
      highlight();
      NickRefusedAtRegistration(name, "is not accepted by the server");
      return;
    }
    if (which == "438" || (!irc->InRegistration() && !target.empty() && target != "*")) {
      if (AwayActive) {
        AwayActive = false;
        AwayStartUnix = 0;
        AwayReason.clear();
      }
      if (!target.empty() && target != "*") {
        PutOwnEntriesBack(me, target);
        irc->IrcOptions.MyNick = target;
      }
      status(stamp + tail);
      return;
    }
  } else if (IsNumeric(code, {"972"})) {
    status(stamp + "KICK " + TrailingText(line));
    highlight();
    return;
  }

  // 7. Everything else.
  status(stamp + (showTrailing ? TrailingText(line) : line));
  separator();
  highlight();
}

}  // namespace main_unit
