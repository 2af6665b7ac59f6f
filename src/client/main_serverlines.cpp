// The raw server-line handler: which of the server's lines the Status tab shows and how, and
// the replies that carry state (ban list, channel modes, a pending ban, WHOIS channels, the
// welcome that starts the connect timer, being kicked, a refused nick).
#include <algorithm>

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
    "332", "333", "353", "366", "317", "367", "368", "324", "329", "482", "307", "311", "312", "318",
    "319", "310", "313", "378", "438", "431", "432", "433", "436", "437", "401", "403", "404", "405",
    "442", "476", "477"};

// The words of a reply after the name it is about: "#c :Cannot send to channel" gives
// "Cannot send to channel".
std::string ReplyText(const std::string& tail) {
  std::string text = AfterFirstWord(tail);
  if (!text.empty() && text[0] == ':') text.erase(0, 1);
  return text;
}

bool IsNumeric(const std::string& rest, std::initializer_list<const char*> codes, std::string* which = nullptr) {
  for (const char* c : codes)
    if (rest.compare(0, 3, c) == 0) {
      if (which) *which = c;
      return true;
    }
  return false;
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
  const std::string& line = Command;
  const std::string& me = irc->IrcOptions.MyNick;

  auto status = [this](const std::string& text) { MemoStatus->Lines.Add(text); };
  auto separator = [&] { status("-"); };
  auto highlight = [this] {
    if (PageControl1->ActiveCaption() != "Status") AddHighlight(0);
  };
  const std::string stamp = uCommon::TimeStamp();

  // The words of the line: prefix, command, parameters.
  const bool prefixed = !line.empty() && line[0] == ':';
  const std::string afterPrefix = prefixed ? AfterFirstWord(line) : line;
  const std::string command = FirstWord(afterPrefix);
  const std::string params = AfterFirstWord(afterPrefix);
  const bool isMode = rtl::SameText(command, "MODE");
  FLineNumeric = command.size() == 3 ? rtl::StrToIntDef(command, 0) : 0;

  // 1. Lines the typed events show elsewhere, or nobody needs. Lines are told apart by their
  // command, and a MODE line by its mode letters: never by a nick, host, channel name or text
  // that a line carries.
  for (const char* c : {"PRIVMSG", "JOIN", "QUIT", "PART", "PING", "NICK", "TOPIC"})
    if (rtl::SameText(command, c)) return;
  if (rtl::SameText(command, "NOTICE") && FirstWord(params) != "AUTH") return;
  if (isMode) {
    std::string letters = FirstWord(AfterFirstWord(params));
    if (!letters.empty() && letters[0] == ':') letters.erase(0, 1);
    for (const char* w : {"+v", "+o", "-b", "+b"})
      if (Has(letters, w)) return;
  }
  const bool isKick = rtl::SameText(command, "KICK");

  // 2. Server notices (a kick is always a kick, whatever its reason says, and a reply that the
  // steps below read field by field is that reply, whatever a real name, topic, channel name
  // or ban mask in it holds).
  const std::string rest = AfterFirstWord(line);
  if (!isKick && !IsNumeric(rest, kReadByFields) && Has(line, "***")) {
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
  if (modeAt > 12 && !params.empty() && params[0] == '#') {
    showTrailing = true;
    const std::string t = AfterFirstWord(params);
    if (t.size() == 1 || t.size() == 2) return;
  }

  // 5. Being kicked.
  if (isKick) {
    const std::string channel = FirstWord(params);
    const std::string victim = FirstWord(AfterFirstWord(params));
    if (!irc->IsOwnNick(victim)) return;  // the kick event shows it
    std::string kicker = prefixed ? FirstWord(line).substr(1) : std::string();
    if (const auto bang = kicker.find('!'); bang != std::string::npos) kicker.erase(bang);
    status(stamp + "You have been kicked from " + channel + " by " + kicker);
    separator();
    highlight();
    if (GetWindowIndex(rtl::LowerCase(channel), "Channel") >= 0) uCommon::CloseActiveWindow(channel);
    PageControl1->SetActivePage(TabStatus);
    return;
  }

  // 6. Numerics. The text after the target word (the own nick as the server knows it) is
  // the reply's own text.
  const std::string tail = AfterFirstWord(AfterFirstWord(afterPrefix));
  std::string code;
  if (IsNumeric(rest, {"332", "333", "353", "366", "317"})) return;
  if (IsNumeric(rest, {"001", "002", "003", "251", "255", "265", "266", "422"})) {
    TimerConnect->SetEnabled(true);
    showTrailing = true;
    if (FLineNumeric == 1) {
      FWelcomed = true;
      FRefusedNick.clear();
      TimerWelcome->SetEnabled(false);
    }
  } else if (IsNumeric(rest, {"004", "005", "252", "254", "401", "367", "368", "482", "324", "329"}, &code)) {
    // Replies to the client's own questions about a channel go to the channel they name,
    // each channel's until its own end reply.
    uCommon::TChatWindow* asked = ChannelRecordNamed(FirstWord(tail));
    if ((code == "367" || code == "368") && asked && asked->BanListRequested && asked->BanListStale) {
      asked->BanList.clear();
      asked->BanListStale = false;
    }
    if (code == "367" && asked && asked->BanListRequested) {
      CreateChannelBanList(tail);
      return;
    }
    // The ban list a tab's opening asked for is answered (also when its join was refused).
    if (code == "368" && asked) asked->AskedOnOpen = false;
    if (code == "368" && asked && asked->BanListRequested) {
      asked->BanListRequested = false;
      return;
    }
    // Refused in its conversation's tab; 482 goes there only (to the Status tab when the
    // channel has no tab), 401 to the Status tab as well.
    if (code == "482" && ServerRefused(482, FirstWord(tail), ReplyText(tail))) return;
    if (code == "401") ServerRefused(401, FirstWord(tail), ReplyText(tail));
    if (code == "324" && asked && asked->ModeQueryPending) {
      if (chanstatus::frm_ChanStatus)
        chanstatus::frm_ChanStatus->SetChanModes(FirstWord(tail), AfterFirstWord(tail).substr(0, 400));
      return;
    }
    if (code == "329" && asked && asked->ModeQueryPending) {
      asked->ModeQueryPending = false;
      return;
    }
    // The nick of a pending ban does not exist: the ban is called off.
    if (code == "401" && KickBanPending && rtl::SameText(FirstWord(tail), BanNick)) ClearPendingBan();
    status(stamp + tail);
    separator();
    highlight();
    return;
  } else if (IsNumeric(rest, {"307", "311", "312", "318", "319", "310", "313", "378"}, &code)) {
    const std::string who = FirstWord(tail);
    if (code == "318" && WhoisForChannels) WhoisForChannels = false;
    if (code == "319" && WhoisForChannels) {
      WhoisChannels = TrailingText(line);
      return;
    }
    // The WHOIS that a ban asked for: its user reply bans the user's host in the channel
    // the ban was asked for, and none of its replies is shown.
    const bool banWhois = KickBanPending && rtl::SameText(who, BanNick);
    if (code == "311" && banWhois) {
      const std::string host = FirstWord(AfterFirstWord(AfterFirstWord(tail)));
      if (!host.empty()) irc->Ban(who, "*!*@" + host, BanChannel);
      ClearPendingBan();
      GHiddenWhois = who;
      return;
    }
    if (banWhois || (!GHiddenWhois.empty() && rtl::SameText(who, GHiddenWhois))) {
      if (code == "318") {
        if (banWhois) ClearPendingBan();  // the nick's WHOIS ended without a user reply
        GHiddenWhois.clear();
      }
      return;
    }
    const auto blank = tail.find(' ');
    const std::string whoBlank = blank == std::string::npos ? tail : tail.substr(0, blank + 1);
    const std::string rest2 = blank == std::string::npos ? std::string() : tail.substr(blank + 1);
    std::string shown;
    if (code == "319") {
      shown = whoBlank + "on " + TrailingText(line);
    } else if (code == "311") {
      const std::string user = FirstWord(rest2);
      std::string hostPart = AfterFirstWord(rest2);
      const auto colon = hostPart.find(':');
      const std::string fullName = colon == std::string::npos ? std::string() : hostPart.substr(colon + 1);
      if (colon != std::string::npos) hostPart.erase(colon);
      shown = whoBlank + "is " + user + "@" + hostPart + fullName;
    } else if (code == "312") {
      std::string r = rest2;
      r.erase(std::remove(r.begin(), r.end(), ':'), r.end());
      shown = whoBlank + "using " + r;
    } else {
      shown = whoBlank + TrailingText(line);
    }
    status(shown);
    highlight();
    return;
  } else if (IsNumeric(rest, {"403", "404", "405", "442", "476", "477"})) {
    // A refused join or line, in its conversation's tab as well as in the Status tab.
    ServerRefused(FLineNumeric, FirstWord(tail), ReplyText(tail));
  } else if (IsNumeric(rest, {"438", "431", "432", "433", "436", "437"}, &code)) {
    // The server kept (or refused) the nick: the nick it names as ours is the own nick again,
    // in the engine and, where the client renamed its own entry ahead of the server, in the
    // nick lists; and the away state that came with the change ends. During registration the
    // server waits for another nick (the engine reports a nick in use itself).
    const std::string t = rest.substr(std::min<std::size_t>(4, rest.size()));
    const std::string target = FirstWord(t);
    if (Registering() && (code == "432" || code == "436" || code == "437")) {
      status(stamp + line);
      separator();
      highlight();
      NickRefusedAtRegistration(FirstWord(AfterFirstWord(t)), "is not accepted by the server");
      return;
    }
    if (code == "438" || (!irc->InRegistration() && !target.empty() && target != "*")) {
      if (AwayActive) {
        AwayActive = false;
        AwayStartUnix = 0;
        AwayReason.clear();
      }
      if (!target.empty() && target != "*") {
        PutOwnEntriesBack(me, target);
        irc->IrcOptions.MyNick = target;
      }
      status(stamp + AfterFirstWord(t));
      return;
    }
  } else if (IsNumeric(rest, {"972"})) {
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
