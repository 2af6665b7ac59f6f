#include "engine/tamble.h"

#include <climits>

#include "engine/TambleCommon.h"
#include "engine/TambleServerModes.h"
#include "platform/rtl.h"

namespace tamble {

using rtl::Copy;
using rtl::Pos;

// ---------------------------------------------------------------------------
// Channel list

int TChannelList::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (rtl::SameText(FItems[i].first, name)) return static_cast<int>(i);
  return -1;
}

TChannels* TChannelList::Find(std::string_view name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : Record(i);
}

TChannels* TChannelList::Add(std::string name, std::unique_ptr<TChannels> rec) {
  FItems.emplace_back(std::move(name), std::move(rec));
  return FItems.back().second.get();
}

void TChannelList::Delete(int i) {
  if (i >= 0 && i < Count()) FItems.erase(FItems.begin() + i);
}

// ---------------------------------------------------------------------------
// Construction

TTamble::TTamble() { AuthOptions.Owner = this; }

TTamble::~TTamble() = default;

// ---------------------------------------------------------------------------
// Small helpers

namespace {

// Deletes everything up to and including the first occurrence of ch (nothing when absent).
void DeleteThrough(std::string& s, char ch) {
  const auto p = s.find(ch);
  if (p != std::string::npos) s.erase(0, p + 1);
}

// Drops the first n blank-delimited words (each with the blank after it).
void DropWords(std::string& s, int n) {
  for (int i = 0; i < n; ++i) DeleteThrough(s, ' ');
}

std::string FirstWord(const std::string& s) {
  const auto p = s.find(' ');
  return p == std::string::npos ? s : s.substr(0, p);
}

// The channel of a 353/366 reply: from the first "#" to the next blank.
std::string NamesChannel(const std::string& line) {
  const auto p = line.find('#');
  if (p == std::string::npos) return {};
  const auto e = line.find(' ', p);
  return line.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

}  // namespace

int32_t TTamble::LookupNumeric(std::string_view command) {
  // Only plain decimal texts of up to three digits can equal a table entry's text.
  if (command.size() != 3) return -1;
  for (const char c : command)
    if (c < '0' || c > '9') return -1;
  const int32_t v = (command[0] - '0') * 100 + (command[1] - '0') * 10 + (command[2] - '0');
  if (command[0] == '0') return -1;
  for (const int32_t n : TambleServerModes::Numerics)
    if (n == v) return n;
  return -1;
}

std::string TTamble::NickFromMask(std::string_view prefix) {
  const std::string p = rtl::Trim(prefix);
  const auto b = p.find('!');
  return b == std::string::npos ? p : p.substr(0, b);
}

std::string TTamble::IdentFromMask(std::string_view prefix) {
  const std::string p = rtl::Trim(prefix);
  const auto b = p.find('!');
  if (b == std::string::npos) return {};
  const auto a = p.find('@', b + 1);
  return p.substr(b + 1, a == std::string::npos ? std::string::npos : a - b - 1);
}

std::string TTamble::HostFromMask(std::string_view prefix) {
  const std::string p = rtl::Trim(prefix);
  const auto a = p.find('@');
  return a == std::string::npos ? std::string() : p.substr(a + 1);
}

std::string TTamble::UserHostFromMask(std::string_view prefix) {
  const std::string p = rtl::Trim(prefix);
  const auto b = p.find('!');
  return b == std::string::npos ? std::string() : p.substr(b + 1);
}

bool TTamble::IsOwnNick(std::string_view nick) const { return rtl::AnsiSameText(nick, IrcOptions.MyNick); }

// ---------------------------------------------------------------------------
// Mode bookkeeping

std::string TTamble::NextToken(std::string& text) {
  const auto p = text.find(' ');
  if (p == std::string::npos) {
    std::string all = std::move(text);
    text.clear();
    return all;
  }
  std::string token = text.substr(0, p);
  text.erase(0, p + 1);
  return token;
}

namespace {

// Walks a mode string once with its sign, giving each letter that takes an argument its
// own token, so mixed changes such as "+ko key nick" or "+bl mask 10" stay aligned.
void WalkModes(TChannels* rec, const std::string& modes, std::string& arguments, bool members, bool channel) {
  bool adding = true;
  for (const char c : modes) {
    switch (c) {
      case '+': adding = true; break;
      case '-': adding = false; break;
      case 'o':
      case 'v': {
        const std::string target = TTamble::NextToken(arguments);
        if (members) rec->SetUserMode(target, c, adding);
        break;
      }
      case 'k': {
        const std::string key = TTamble::NextToken(arguments);
        if (channel) rec->SetKey(adding ? key : std::string());
        break;
      }
      case 'l':
        if (adding) {
          const std::string limit = TTamble::NextToken(arguments);
          // A limit that is no number counts as no limit rather than ending the line.
          if (channel) rec->SetLimit(rtl::StrToIntDef(limit, 0));
        } else if (channel) {
          rec->SetLimit(0);
        }
        break;
      case 'b':
      case 'e':
      case 'I':
      case 'h':
      case 'q':
      case 'a':
        TTamble::NextToken(arguments);
        break;
      default:
        break;
    }
  }
}

}  // namespace

void TTamble::HandleUserModes(const std::string& nick, const std::string& channel, const std::string& modes,
                              std::string arguments) {
  if (TChannels* rec = FChannels.Find(channel)) WalkModes(rec, modes, arguments, true, false);
}

void TTamble::HandleChannelModes(const std::string& nick, const std::string& channel, const std::string& modes,
                                 std::string arguments) {
  if (TChannels* rec = FChannels.Find(channel)) WalkModes(rec, modes, arguments, false, true);
}

// ---------------------------------------------------------------------------
// Outgoing

void TTamble::Quote(const std::string& line) {
  // A line never carries a second protocol line: it ends at its first CR, LF or NUL.
  const auto cut = line.find_first_of(std::string_view("\r\n\0", 3));
  const std::string raw = cut == std::string::npos ? line : line.substr(0, cut);
  if (BeforeQuote && BeforeQuote(this, raw)) return;
  const std::string wire = raw + "\r\n";
  if (!WriteToConnection(wire) && QuoteSink) QuoteSink(wire);
}

// ---------------------------------------------------------------------------
// Incoming

void TTamble::HandleReceivedLine(const std::string& line) {
  if (FRegistering) RegistrationLine(line);
  else MainLine(line);
}

void TTamble::RegistrationLine(const std::string& received) {
  const std::string raw = rtl::Trim(received);
  std::string work = IrcOptions.IgnoreColors ? TambleCommon::StripColors(raw) : raw;
  // The working copy becomes the line's second word.
  DeleteThrough(work, ' ');
  if (const auto p = work.find(' '); p != std::string::npos) work.erase(p);

  if (OnServerQuote) OnServerQuote(this, raw);

  if (raw.rfind("PING", 0) == 0) {
    Quote("PONG " + Copy(raw, 6, INT_MAX));
    if (AfterServerPing) AfterServerPing(this);
    return;
  }
  if (raw.rfind("ERROR", 0) == 0) {
    if (OnServerError) OnServerError(this, raw);
    return;
  }
  if (raw.rfind("NOTICE AUTH", 0) == 0) {
    if (OnMessageNotice) OnMessageNotice(this, "server", Copy(raw, 14, INT_MAX));
    return;
  }
  if (work.rfind("NOTICE", 0) == 0) {
    if (OnMessageNotice) OnMessageNotice(this, "server", Copy(raw, Pos(" :", raw) + 2, INT_MAX));
    return;
  }

  const int32_t number = rtl::StrToIntDef(work, 0);
  work = raw;
  auto serverFromPrefix = [&] {
    std::string prefix = FirstWord(raw);
    if (!prefix.empty() && prefix[0] == ':') prefix.erase(0, 1);
    FCurrentServer = rtl::Trim(prefix);
  };
  switch (number) {
    case 1: {
      serverFromPrefix();
      std::string third = raw;
      DropWords(third, 2);
      SetMyNick(rtl::Trim(FirstWord(third)));
      [[fallthrough]];
    }
    case 2:
    case 3:
      DeleteThrough(work, ':');
      DeleteThrough(work, ':');
      if (OnIRCMotd) OnIRCMotd(this, work, false);
      break;
    case 4:
    case 5:
      serverFromPrefix();
      DropWords(work, 3);
      work = rtl::ReplaceAll(work, " :", " ");
      if (OnIRCMotd) OnIRCMotd(this, rtl::Trim(work), false);
      break;
    case 251:
    case 255:
      DeleteThrough(work, ':');
      DeleteThrough(work, ':');
      work = rtl::ReplaceAll(work, " :", " ");
      if (OnIRCMotd) OnIRCMotd(this, work, false);
      break;
    case 252:
    case 253:
    case 254:
      DropWords(work, 3);
      work = rtl::ReplaceAll(work, " :", " ");
      if (OnIRCMotd) OnIRCMotd(this, work, false);
      break;
    case 376:
    case 422:
      DeleteThrough(work, ':');
      DeleteThrough(work, ':');
      if (OnIRCMotd) OnIRCMotd(this, work, true);
      FlushSocket();
      FRegistering = false;
      break;
    case 433:
      if (OnIRCNickInUse) OnIRCNickInUse(this, IrcOptions.MyNick);
      break;
    default:
      break;
  }
}

void TTamble::MainLine(const std::string& received) {
  std::string line = rtl::Trim(received);
  if (IrcOptions.IgnoreColors) line = TambleCommon::StripColors(line);
  ParseLine(line);
}

void TTamble::ParseLine(const std::string& input) {
  const std::string line = rtl::Trim(input);
  if (line.empty()) return;

  std::string prefix, command, param1, param2, trailing;
  std::string_view rest(line);
  if (rest[0] == ':') {
    const auto p = rest.find(' ');
    if (p != std::string_view::npos) {
      if (p > 1) prefix = std::string(rest.substr(1, p - 1));
      rest.remove_prefix(p + 1);
    }
  }
  if (const auto p = rest.find(' '); p != std::string_view::npos && p > 0) {
    command = std::string(rest.substr(0, p));
    rest.remove_prefix(p + 1);
  }
  for (std::string* param : {&param1, &param2}) {
    if (rest.empty() || rest[0] == ':') break;
    const auto p = rest.find(' ');
    if (p == std::string_view::npos || p == 0) break;
    *param = std::string(rest.substr(0, p));
    rest.remove_prefix(p + 1);
  }
  // The last word always lands here, with or without its colon (one colon is removed).
  if (!rest.empty()) {
    if (rest[0] == ':') rest.remove_prefix(1);
    trailing = std::string(rest);
  }

  if (OnServerQuote) OnServerQuote(this, line);

  const std::string cmd = rtl::UpperCase(command);
  const std::string nick = NickFromMask(prefix);

  if (cmd == "PRIVMSG") {
    if (!trailing.empty()) HandlePrivmsg(line, nick, IdentFromMask(prefix), HostFromMask(prefix), param1, trailing);
  } else if (cmd == "PING") {
    Quote("PONG " + trailing);
    if (AfterServerPing) AfterServerPing(this);
  } else if (cmd == "JOIN") {
    const std::string& channel = trailing;
    if (IsOwnNick(nick)) {
      auto rec = std::make_unique<TChannels>();
      rec->SetName(channel);
      TChannels* added = FChannels.Add(channel, std::move(rec));
      added->SetIndex(FChannels.Count());
      if (AfterJoined) AfterJoined(this, channel);
    } else {
      for (int i = 0; i < FChannels.Count(); ++i)
        if (rtl::SameText(FChannels.Name(i), channel)) FChannels.Record(i)->AddUser(nick);
      if (OnUserJoin) OnUserJoin(this, nick, UserHostFromMask(prefix), channel);
    }
  } else if (cmd == "QUIT") {
    if (IsOwnNick(nick)) {
      FChannels.Clear();
    } else {
      for (int i = 0; i < FChannels.Count(); ++i) FChannels.Record(i)->RemoveUser(nick);
      if (OnUserQuit) OnUserQuit(this, nick, UserHostFromMask(prefix), IdentFromMask(prefix), trailing);
    }
  } else if (cmd == "PART") {
    // The channel is the first parameter; the reason as the handlers expect it is the
    // whole line after its first colon.
    const std::string channel = !param1.empty() ? param1 : FirstWord(trailing);
    const std::string reason = Copy(line, Pos(":", line) + 1, INT_MAX);
    const int idx = FChannels.IndexOf(channel);
    if (IsOwnNick(nick)) {
      FChannels.Delete(idx);
      if (AfterParted) AfterParted(this, channel);
    } else {
      if (idx >= 0) FChannels.Record(idx)->RemoveUser(nick);
      if (OnUserPart) OnUserPart(this, nick, UserHostFromMask(prefix), channel, reason);
    }
  } else if (cmd == "MODE") {
    if (TChannels* rec = FChannels.Find(param1)) {
      // With no separate mode word the letters stand in the trailing text, without arguments.
      std::string modes = param2.empty() ? trailing : param2;
      std::string arguments = param2.empty() ? std::string() : trailing;
      WalkModes(rec, modes, arguments, true, true);
    }
    if (!prefix.empty() && OnIRCMode) OnIRCMode(this, nick, param1, trailing, param2);
  } else if (cmd == "NOTICE") {
    if (!prefix.empty() && OnMessageNotice) OnMessageNotice(this, nick, trailing);
  } else if (cmd == "INVITE") {
    if (OnUserInvite) OnUserInvite(this, nick, trailing);
  } else if (cmd == "KICK") {
    const std::string& kicked = param2;
    const std::string& channel = param1;
    const int idx = FChannels.IndexOf(channel);
    if (IsOwnNick(kicked)) {
      FChannels.Delete(idx);
      if (AfterKicked) AfterKicked(this, nick, channel, trailing);
    } else {
      if (idx >= 0) FChannels.Record(idx)->RemoveUser(kicked);
      if (OnUserKick) OnUserKick(this, kicked, nick, channel, trailing);
    }
  } else if (cmd == "TOPIC") {
    if (OnUserTopic) OnUserTopic(this, param1, nick, trailing);
    if (TChannels* rec = FChannels.Find(param1)) {
      rec->SetTopic(trailing);
      rec->SetTopicSetBy(nick);
    }
  } else if (cmd == "NICK") {
    const std::string oldNick = nick;
    const std::string newNick = trailing;
    if (BeforeNickChange && BeforeNickChange(this, oldNick, newNick)) return;
    for (int i = 0; i < FChannels.Count(); ++i) {
      TChannels* rec = FChannels.Record(i);
      if (rec->HasUser(oldNick)) rec->RenameUser(oldNick, newNick);
    }
    if (IsOwnNick(oldNick)) {
      SetMyNick(newNick);
      if (AfterNickChanged) AfterNickChanged(this, oldNick, newNick);
    } else if (OnUserNickChange) {
      OnUserNickChange(this, oldNick, newNick);
    }
  } else if (cmd == "ERROR") {
    if (OnServerError) OnServerError(this, line);
  } else {
    const int32_t numeric = LookupNumeric(command);
    if (numeric > 0) HandleNumeric(numeric, line, prefix, param1, param2, trailing);
  }
}

void TTamble::HandlePrivmsg(const std::string& line, const std::string& nick, const std::string& ident,
                            const std::string& host, const std::string& target, const std::string& text) {
  if (text[0] == '\1') {
    HandleCtcp(line, nick, host, ident, target, text);
  } else if (!target.empty() && target[0] == '#') {
    if (OnMessageChannel) OnMessageChannel(this, target, text, nick, ident, host);
  } else if (OnMessagePrivate) {
    OnMessagePrivate(this, nick, ident, host, text);
  }
}

void TTamble::HandleCtcp(const std::string& line, const std::string& nick, const std::string& host,
                         const std::string& ident, const std::string& target, const std::string& text) {}

void TTamble::HandleNumeric(int32_t numeric, const std::string& line, const std::string& prefix,
                            const std::string& param1, const std::string& param2, const std::string& trailing) {
  switch (numeric) {
    case 301: case 311: case 312: case 313: case 317: case 319:
      if (OnIRCWhois) OnIRCWhois(this, trailing, false);
      break;
    case 318:
      if (OnIRCWhois) OnIRCWhois(this, trailing, true);
      break;
    case 303:
      if (OnIRCNotify) OnIRCNotify(this, trailing);
      break;
    case 352: {
      if (!OnIRCWho) break;
      std::string rest = line;
      DropWords(rest, 4);
      const std::string name = rtl::Trim(Copy(rest, Pos(":", rest) + 2, INT_MAX));
      std::string fields[6];
      for (auto& f : fields) {
        const auto p = rest.find(' ');
        if (p == std::string::npos) continue;
        f = rtl::Trim(rest.substr(0, p + 1));
        rest.erase(0, p + 1);
      }
      OnIRCWho(this, param2, fields[3], fields[0], fields[1], name, fields[2], fields[4], fields[5], false);
      break;
    }
    case 315:
      if (OnIRCWho) OnIRCWho(this, "End of /Who", "", "", "", "", "", "", "", true);
      break;
    case 321:
    case 322: {
      const std::size_t p = Pos(":", trailing);
      const std::string topic = Copy(trailing, static_cast<std::ptrdiff_t>(p) + 1, INT_MAX);
      std::string count = rtl::Trim(Copy(trailing, 1, static_cast<std::ptrdiff_t>(p) - 1));
      const int32_t users = rtl::StrToIntDef(count, 0);
      if (OnIRCList) OnIRCList(this, param2, topic, users, false);
      break;
    }
    case 323:
      if (OnIRCList) OnIRCList(this, "", "", 0, true);
      break;
    case 332:
      if (OnUserTopic) OnUserTopic(this, param2, "", trailing);
      if (TChannels* rec = FChannels.Find(param2)) {
        rec->SetTopic(trailing);
        rec->SetTopicSetBy("");
      }
      break;
    case 333:
      if (TChannels* rec = FChannels.Find(param2)) rec->SetTopicSetBy(trailing);
      break;
    case 353: {
      const std::string channel = NamesChannel(line);
      const std::size_t p = Pos(" :", line);
      const std::string names = p == 0 ? std::string() : rtl::ReplaceAll(Copy(line, p + 2, INT_MAX), " ", ",");
      if (TChannels* rec = FChannels.Find(channel)) rec->AddNames(names);
      if (OnIRCNames) OnIRCNames(this, names, channel, false);
      break;
    }
    case 366:
      if (OnIRCNames) OnIRCNames(this, "End of /Names", NamesChannel(line), true);
      break;
    case 401:
      if (OnIRCNoSuchNickChannel) OnIRCNoSuchNickChannel(this, prefix);
      break;
    case 433:
      if (OnIRCNickInUse) OnIRCNickInUse(this, param2);
      break;
    case 250: case 251: case 252: case 253: case 254: case 255: case 265: case 266: case 372: case 373: case 375:
      if (OnIRCMotd) OnIRCMotd(this, trailing, false);
      break;
    case 376:
      if (OnIRCMotd) OnIRCMotd(this, trailing, true);
      break;
    case 471: case 473: case 474: case 475:
      if (OnIRCCannotJoin) OnIRCCannotJoin(this, prefix, param2, param1, trailing);
      break;
    default:
      break;
  }
}

}  // namespace tamble
