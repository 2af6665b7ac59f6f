#include "engine/tamble.h"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <list>
#include <optional>
#include <random>

#include "engine/AsyncSocket.h"
#include "engine/TambleCommon.h"
#include "engine/TambleServerModes.h"
#include "platform/datetime.h"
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

TTamble::TTamble() {
  AuthOptions.Owner = this;
  if (IrcOptions.ServerHost.empty()) IrcOptions.ServerHost = kDefaultServerHost;
  if (IrcOptions.ServerPort.empty()) IrcOptions.ServerPort = "6667";
  if (IrcOptions.UserName.empty()) IrcOptions.UserName = "IRC Component";
  if (IrcOptions.UserIdent.empty()) IrcOptions.UserIdent = "Tamble";
  if (IrcOptions.MyNick.empty()) {
    std::random_device rd;
    std::uniform_int_distribution<int> pick(0, 998);
    IrcOptions.MyNick = "Tamble" + std::to_string(pick(rd));
  }
  if (AuthOptions.System.empty()) AuthOptions.System = "UNIX";
  if (AuthOptions.Ident.empty()) AuthOptions.Ident = "Tamble";
  if (CtcpOptions.FingerReply.empty()) CtcpOptions.FingerReply = "FooBar";
  if (CtcpOptions.ClientInfoReply.empty())
    CtcpOptions.ClientInfoReply = "CLIENTINFO Tamble engine, version: 2 9 non-visual IRC client component";
  if (SocksOptions.SocksPassword.empty()) SocksOptions.SocksPassword = kDefaultSocksPassword;
  CtcpOptions.VersionReply = "Tamble - v2.9.";
}


void TTamble::Loaded() {
  if (AuthOptions.UseAuth) StartIdent();
  if (AfterStarted) AfterStarted(this);
}

const TTambleStoredValues& ClientStoredValues() {
  static const TTambleStoredValues values{
      /*ServerHost*/ kDefaultServerHost,
      /*ServerPort*/ "6667",
      /*UserName*/ "IRC Component",
      /*UserIdent*/ "Tamble",
      /*MyNick*/ "Tamble432",
      /*IgnoreColors*/ true,
      /*DefaultQuitMessage*/ "DE MZZL!!!!!",
      /*VersionReply*/ "Tamble - v2.9.",
      /*FingerReply*/ "FooBar",
      /*ReplyOnPing*/ false,
      /*AnswerCtcps*/ false,
      /*SocksPassword*/ kDefaultSocksPassword,
      /*SocksAuthentication*/ TSocksAuthentication::socksNoAuthentication,
      /*System*/ "Tamble",
      /*Ident*/ "QuiboIRC",
      /*UseAuth*/ false,
      /*Enabled*/ false,
  };
  return values;
}

void ApplyStoredValues(TTamble& c, const TTambleStoredValues& v) {
  c.IrcOptions.ServerHost = v.ServerHost;
  c.IrcOptions.ServerPort = v.ServerPort;
  c.IrcOptions.UserName = v.UserName;
  c.IrcOptions.UserIdent = v.UserIdent;
  c.IrcOptions.MyNick = v.MyNick;
  c.IrcOptions.IgnoreColors = v.IgnoreColors;
  c.IrcOptions.DefaultQuitMessage = v.DefaultQuitMessage;
  c.CtcpOptions.VersionReply = v.VersionReply;
  c.CtcpOptions.FingerReply = v.FingerReply;
  c.CtcpOptions.ReplyOnPing = v.ReplyOnPing;
  c.CtcpOptions.AnswerCtcps = v.AnswerCtcps;
  c.SocksOptions.SocksPassword = v.SocksPassword;
  c.SocksOptions.SocksAuthentication = v.SocksAuthentication;
  c.AuthOptions.System = v.System;
  c.AuthOptions.Ident = v.Ident;
  c.AuthOptions.UseAuth = v.UseAuth;
  c.AuthOptions.Enabled = v.Enabled;
}

std::unique_ptr<TTamble> CreateClientTamble(const std::function<void(TTamble&)>& bindEvents,
                                            const TTambleStoredValues& values) {
  auto component = std::make_unique<TTamble>();
  ApplyStoredValues(*component, values);
  if (bindEvents) bindEvents(*component);
  component->Loaded();
  return component;
}

// ---------------------------------------------------------------------------
// Small helpers

namespace {

// Text up to its first CR, LF or NUL: one protocol line can never become two.
std::string OneLine(std::string_view s) {
  return std::string(s.substr(0, s.find_first_of(std::string_view("\r\n\0", 3))));
}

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

// Arguments split at each blank, the way NextToken takes them one by one.
std::vector<std::string_view> BlankTokens(std::string_view text) {
  std::vector<std::string_view> r;
  while (!text.empty()) {
    const auto p = text.find(' ');
    r.push_back(text.substr(0, p));
    if (p == std::string_view::npos) break;
    text.remove_prefix(p + 1);
  }
  return r;
}

// Walks a mode string once with its sign, giving each letter that takes an argument its
// own argument, so mixed changes such as "+ko key nick" or "+bl mask 10" stay aligned.
void WalkModes(TChannels* rec, std::string_view modes, const std::vector<std::string_view>& arguments, bool members,
               bool channel) {
  std::size_t next = 0;
  auto take = [&]() -> std::string_view { return next < arguments.size() ? arguments[next++] : std::string_view(); };
  bool adding = true;
  for (const char c : modes) {
    switch (c) {
      case '+': adding = true; break;
      case '-': adding = false; break;
      case 'o':
      case 'v': {
        const std::string_view target = take();
        if (members) rec->SetUserMode(target, c, adding);
        break;
      }
      case 'k': {
        const std::string_view key = take();
        if (channel) rec->SetKey(adding ? std::string(key) : std::string());
        break;
      }
      case 'l':
        if (adding) {
          const std::string_view limit = take();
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
        take();
        break;
      default:
        break;
    }
  }
}

// The arguments of a command as the protocol has them: words up to one that begins with
// ":", which is the last argument, running to the end of the line, without its colon.
std::vector<std::string_view> ProtocolArguments(std::string_view text) {
  std::vector<std::string_view> r;
  while (!text.empty()) {
    if (text[0] == ':') {
      r.push_back(text.substr(1));
      break;
    }
    const auto p = text.find(' ');
    r.push_back(text.substr(0, p));
    if (p == std::string_view::npos) break;
    text.remove_prefix(p + 1);
  }
  return r;
}

}  // namespace

void TTamble::HandleUserModes(const std::string& nick, const std::string& channel, const std::string& modes,
                              std::string arguments) {
  if (TChannels* rec = FChannels.Find(channel)) WalkModes(rec, modes, BlankTokens(arguments), true, false);
}

void TTamble::HandleChannelModes(const std::string& nick, const std::string& channel, const std::string& modes,
                                 std::string arguments) {
  if (TChannels* rec = FChannels.Find(channel)) WalkModes(rec, modes, BlankTokens(arguments), false, true);
}

// ---------------------------------------------------------------------------
// Outgoing

void TTamble::Quote(const std::string& line) {
  // A line never carries a second protocol line: it ends at its first CR, LF or NUL.
  const auto cut = line.find_first_of(std::string_view("\r\n\0", 3));
  const std::string raw = cut == std::string::npos ? line : line.substr(0, cut);
  if (BeforeQuote && BeforeQuote(this, raw)) return;
  const std::string wire = raw + "\r\n";
  if (FSocket)
    FSocket->SendString(wire);  // a failed send reaches SocketError
  else if (QuoteSink)
    QuoteSink(wire);
}

void TTamble::PrivateMessage(const std::string& Destination, const std::string& Content) {
  if (BeforePrivateMessage && BeforePrivateMessage(this, Destination, Content)) return;
  Quote("PRIVMSG " + Destination + " :" + Content);
}

void TTamble::Notice(const std::string& Destination, const std::string& Content) {
  if (BeforeNotice && BeforeNotice(this, Destination, Content)) return;
  Quote("NOTICE " + Destination + " :" + Content);
}

void TTamble::Action(const std::string& Destination, const std::string& Text) {
  PrivateMessage(Destination, "\1ACTION " + Text + "\1");
}

void TTamble::Whois(const std::string& Nickname, const std::string& Extra) {
  Quote(Extra.empty() ? "WHOIS " + Nickname : "WHOIS " + Nickname + " " + Extra);
}

void TTamble::Op(const std::string& Nicks, const std::string& Channel) {
  if (BeforeMode && BeforeMode(this, Nicks, Channel, "op")) return;
  Quote("MODE " + Channel + " +oooo " + Nicks);
}

void TTamble::Deop(const std::string& Nicks, const std::string& Channel) {
  if (BeforeMode && BeforeMode(this, Nicks, Channel, "deop")) return;
  Quote("MODE " + Channel + " -oooo " + Nicks);
}

void TTamble::Ban(const std::string& Nickname, const std::string& Mask, const std::string& Channel) {
  Quote("MODE " + Channel + " +b " + Mask);
}

void TTamble::SetTopic(const std::string& Channel, const std::string& Topic) {
  if (BeforeTopic && BeforeTopic(this, Channel, Topic)) return;
  Quote("TOPIC " + Channel + " :" + Topic);
}

void TTamble::Kick(const std::string& Nickname, const std::string& Channel, const std::string& Reason) {
  Quote("KICK " + Channel + " " + Nickname + " :" + Reason);
}

void TTamble::Join(const std::string& Channel, const std::string& Key) {
  if (BeforeJoin && BeforeJoin(this, Channel)) return;
  Quote(Key.empty() ? "Join " + Channel : "Join " + Channel + " :" + Key);
}

void TTamble::Part(const std::string& Channel, const std::string& Reason) {
  if (BeforePart && BeforePart(this, Channel)) return;
  Quote(Reason.empty() ? "part " + Channel : "part " + Channel + " :" + Reason);
}

void TTamble::Quit(const std::string& Reason) {
  if (BeforeQuit && BeforeQuit(this, Reason)) return;
  Quote("QUIT :" + (rtl::Trim(Reason).empty() ? IrcOptions.DefaultQuitMessage : Reason));
}

void TTamble::ChangeNick(const std::string& Nickname) { Quote("Nick :" + Nickname); }

void TTamble::CtcpReply(const std::string& Nickname, const std::string& Text) {
  Quote("NOTICE " + Nickname + " :\1" + Text + "\1");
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
  // What follows the two parameters, as sent (the mode bookkeeping reads its arguments here).
  const std::string_view afterParams = rest;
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
      // A record that is still there (a rejoin after a reconnect) starts over empty; the
      // names reply that follows lists the members again.
      if (TChannels* kept = FChannels.Find(channel)) {
        kept->ClearUsers();
        kept->SetName(channel);
      } else {
        auto rec = std::make_unique<TChannels>();
        rec->SetName(channel);
        TChannels* added = FChannels.Add(channel, std::move(rec));
        added->SetIndex(FChannels.Count());
      }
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
      if (param2.empty()) {
        // With no separate mode word the letters lead the trailing text, their arguments after them.
        std::vector<std::string_view> words = BlankTokens(trailing);
        const std::string_view modes = words.empty() ? std::string_view() : words.front();
        if (!words.empty()) words.erase(words.begin());
        WalkModes(rec, modes, words, true, true);
      } else {
        WalkModes(rec, param2, ProtocolArguments(afterParams), true, true);
      }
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
    // A nick change to nothing is no nick change.
    if (newNick.empty()) return;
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

// ---------------------------------------------------------------------------
// CTCP requests

namespace {

bool StartsWith(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

}  // namespace

std::string TTamble::TextBetween(std::string_view Text, std::string_view Open, std::string_view Close) {
  const auto o = Text.find(Open);
  if (o == std::string_view::npos) return {};
  const auto from = o + Open.size();
  const auto c = Text.find(Close, from);
  if (c == std::string_view::npos) return {};
  return std::string(Text.substr(from, c - from));
}

std::string TTamble::LongIpToDotted(std::string_view Text) {
  const auto v = rtl::TryStrToInt64(Text);
  if (!v) throw rtl::EConvertError("'" + std::string(Text) + "' is not a valid integer value");
  const auto ip = static_cast<uint32_t>(static_cast<uint64_t>(*v));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
  return buf;
}

TDccRequest TTamble::ParseDccRequest(const std::string& body) {
  TDccRequest r;
  std::string work = body;
  if (const auto q = work.find('"'); q != std::string::npos) {
    r.FileName = TextBetween(body, "\"", "\" ");
    const auto close = work.find("\" ", q + 1);
    work.erase(q, close == std::string::npos ? std::string::npos : close + 2 - q);
  } else {
    // The third word, with the blank before it.
    const auto b1 = work.find(' ');
    const auto b2 = b1 == std::string::npos ? b1 : work.find(' ', b1 + 1);
    if (b2 != std::string::npos) {
      const auto end = work.find(' ', b2 + 1);
      r.FileName = work.substr(b2 + 1, end == std::string::npos ? std::string::npos : end - b2 - 1);
      work.erase(b2, end == std::string::npos ? std::string::npos : end - b2);
    }
  }
  auto nextWord = [&work]() -> std::string {
    const auto p = work.find(' ');
    if (p == std::string::npos) return {};
    std::string w = rtl::Trim(std::string_view(work).substr(0, p + 1));
    work.erase(0, p + 1);
    return w;
  };
  r.Head = nextWord();
  r.Kind = nextWord();
  r.Address = nextWord();
  r.Port = nextWord();
  r.Fifth = nextWord();
  // A sixth word is read off as well; what is left after it is the rest.
  nextWord();
  r.Rest = work;
  return r;
}

void TTamble::HandleDcc(const std::string& nick, const std::string& body) {
  const TDccRequest r = ParseDccRequest(body);
  if (rtl::SameText(r.Kind, "chat")) {
    const std::string address = LongIpToDotted(r.Address);
    if (OnDccChat) OnDccChat(this, nick, r.Rest, address);
  } else if (rtl::SameText(r.Kind, "send")) {
    std::string name = r.FileName;
    if (const auto p = name.rfind('/'); p != std::string::npos) name.erase(0, p + 1);
    if (const auto p = name.rfind('\\'); p != std::string::npos) name.erase(0, p + 1);
    const std::string address = LongIpToDotted(r.Address);
    if (OnDccFileGet) OnDccFileGet(this, nick, r.Port, address, name, r.Rest);
  } else if (rtl::SameText(r.Kind, "accept")) {
    // "DCC ACCEPT <file> <port> <position>": the word after the name is the port.
    if (OnDccFileGetResume)
      OnDccFileGetResume(this, nick, r.FileName.empty() ? "file.ext" : r.FileName, r.Address, r.Rest);
  }
}

bool TTamble::CtcpReplyAllowed() {
  const auto now = CtcpClock ? CtcpClock() : std::chrono::steady_clock::now();
  if (FCtcpReplied && now - FLastCtcpReply < kCtcpReplyInterval) return false;
  FCtcpReplied = true;
  FLastCtcpReply = now;
  return true;
}

void TTamble::HandleCtcp(const std::string& line, const std::string& nick, const std::string& host,
                         const std::string& ident, const std::string& target, const std::string& text) {
  std::string body = text.substr(text.empty() ? 0 : 1);
  if (const auto p = body.find('\1'); p != std::string::npos) body.erase(p);

  if (rtl::AnsiSameText(std::string_view(body).substr(0, 6), "ACTION")) {
    std::string content = text;
    if (const auto p = content.find(' '); p != std::string::npos) content.erase(0, p + 1);
    if (OnMessageAction) OnMessageAction(this, nick, content, target);
    return;
  }
  if (rtl::UpperCase(std::string_view(body).substr(0, 3)) == "DCC") {
    // An offer whose address is no number is dropped; the next line is handled as usual.
    try {
      HandleDcc(nick, body);
    } catch (const rtl::EConvertError&) {
    }
    return;
  }
  if (!CtcpOptions.AnswerCtcps) return;

  const std::string upper = rtl::UpperCase(body);
  std::string reply;
  if (upper.size() > 4 && StartsWith(upper, "PING")) {
    reply = body;
  } else if (upper.size() >= 7 && StartsWith(upper, "VERSION")) {
    reply = "VERSION " + CtcpOptions.VersionReply;
  } else if (upper.size() >= 6 && StartsWith(upper, "FINGER")) {
    reply = "FINGER " + CtcpOptions.FingerReply;
  } else if (upper.size() >= 4 && StartsWith(upper, "TIME")) {
    reply = "TIME " + (CtcpOptions.TimeReply.empty() ? datetime::TimeToStr(datetime::Now()) : CtcpOptions.TimeReply);
  } else if (upper.size() >= 10 && StartsWith(upper, "CLIENTINFO")) {
    reply = CtcpOptions.ClientInfoReply;
  } else {
    if (OnUserCtcp) OnUserCtcp(this, nick, body, target);
    return;
  }
  // Replies are spaced out so a flood of requests cannot make us flood the server.
  if (CtcpReplyAllowed()) CtcpReply(nick, reply);
}

// ---------------------------------------------------------------------------
// Ident responder

bool TIdentQueryReader::Feed(std::string_view data) {
  if (FComplete) return true;
  for (const char c : data) {
    if (c == '\n') {
      FComplete = true;
      break;
    }
    FQuery.push_back(c);
    if (FQuery.size() >= kMaxQuery) {
      FComplete = true;
      break;
    }
  }
  if (FComplete && !FQuery.empty() && FQuery.back() == '\r') FQuery.pop_back();
  return FComplete;
}

namespace {

// A port number 1..65535 written in plain decimal digits (blanks around allowed).
std::optional<uint16_t> IdentPort(std::string_view text) {
  const std::string t = rtl::Trim(text);
  if (t.empty() || t.size() > 5) return std::nullopt;
  uint32_t v = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint32_t(c - '0');
  }
  if (v == 0 || v > 65535) return std::nullopt;
  return static_cast<uint16_t>(v);
}

// IPv4-mapped IPv6 addresses compare as their IPv4 form.
std::string_view PlainAddress(std::string_view a) {
  if (a.size() > 7 && rtl::SameText(a.substr(0, 7), "::ffff:")) a.remove_prefix(7);
  return a;
}

}  // namespace

std::string IdentAnswer(std::string_view query, std::string_view peerAddress, const TIdentConnection& connection,
                        const TAuthOptions& options) {
  const auto comma = query.find(',');
  const auto ours = comma == std::string_view::npos ? std::nullopt : IdentPort(query.substr(0, comma));
  const auto theirs = comma == std::string_view::npos ? std::nullopt : IdentPort(query.substr(comma + 1));
  if (!ours || !theirs) {
    return rtl::IntToStr(ours.value_or(0)) + ", " + rtl::IntToStr(theirs.value_or(0)) + " : ERROR : INVALID-PORT\r\n";
  }
  const std::string pair = rtl::IntToStr(*ours) + ", " + rtl::IntToStr(*theirs);
  const bool ours_match = connection.Connected && *ours == connection.LocalPort && *theirs == connection.RemotePort &&
                          !connection.ServerAddress.empty() &&
                          PlainAddress(peerAddress) == PlainAddress(connection.ServerAddress);
  if (options.Enabled && ours_match)
    return pair + " : USERID : " + OneLine(options.System) + " : " + OneLine(options.Ident) + "\r\n";
  return pair + " : ERROR : NO-USER\r\n";
}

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

// ---------------------------------------------------------------------------
// Connection

std::string TTamble::UserLine(const TIrcOptions& options, const std::vector<std::string>& localAddresses) {
  // Without an address of our own host (its name need not resolve) the loopback one stands in.
  const std::string address = localAddresses.empty() ? std::string("127.0.0.1") : OneLine(localAddresses.front());
  return "USER " + rtl::LowerCase(OneLine(options.MyNick)) + " " + OneLine(options.UserIdent) + " " + address +
         " :" + OneLine(options.UserName) + "\r\n";
}

std::string TTamble::NickLine(const TIrcOptions& options) { return "NICK :" + OneLine(options.MyNick) + "\r\n"; }

void TTamble::ReleaseSocket() {
  AsyncSocket::TTambleSocket* s = FSocket;
  if (!s) return;
  FSocket = nullptr;
  FIsConnected = false;
  // The socket may be running one of its own notices right now: Free() then waits until
  // that call has returned, and no further notice reaches us.
  s->OnSessionConnected = nullptr;
  s->OnSessionClosed = nullptr;
  s->OnDataAvailable = nullptr;
  s->OnError = nullptr;
  s->OnBgException = nullptr;
  s->Free();
}

void TTamble::OpenConnection(bool DoConnect) {
  ReleaseSocket();
  auto* s = new AsyncSocket::TTambleSocket();
  FSocket = s;
  FRegistering = true;
  // Bound before anything else, so even a socket left unconfigured reports through events.
  s->OnDataAvailable = [this](TObject* Sender, uint16_t e) { RegistrationDataAvailable(Sender, e); };
  s->OnSessionClosed = [this](TObject* Sender, uint16_t e) { HandleSessionClosed(Sender, e); };
  s->OnError = [this](TObject* Sender) { HandleSocketError(Sender); };
  s->OnBgException = [this](TObject* Sender, const std::exception& E, bool& CanClose) {
    HandleBgException(Sender, E, CanClose);
  };
  s->OnSessionConnected = [this](TObject* Sender, uint16_t e) { HandleSessionConnected(Sender, e); };

  if (BeforeConnect && BeforeConnect(this, IrcOptions.ServerHost, IrcOptions.ServerPort)) return;
  if (FSocket != s) return;  // the handler connected on its own
  if (IrcOptions.ServerPort.empty()) IrcOptions.ServerPort = "6667";
  if (rtl::Trim(IrcOptions.ServerHost).empty()) return;

  s->SetSocksPort(SocksOptions.SocksPort);
  s->SetSocksServer(SocksOptions.SocksServer);
  s->SocksPassword = SocksOptions.SocksPassword;
  s->SocksUsercode = SocksOptions.SocksUserCode;
  s->SocksAuthentication = SocksOptions.SocksAuthentication == TSocksAuthentication::socksAuthenticateUsercode
                               ? AsyncSocket::socksAuthenticateUsercode
                               : AsyncSocket::socksNoAuthentication;
  // An empty level keeps the socket's own (5); without a SOCKS server it plays no part.
  if (!rtl::Trim(SocksOptions.SocksServer).empty() && !rtl::Trim(SocksOptions.SocksLevel).empty())
    s->SetSocksLevel(rtl::Trim(SocksOptions.SocksLevel));
  s->LineEdit = false;
  s->LineEcho = false;
  s->SetLineMode(true);
  s->LineEnd = "\n";
  s->SetProto("tcp");
  s->SetPort(IrcOptions.ServerPort);
  s->SetAddr(IrcOptions.ServerHost);
  if (DoConnect) s->Connect();
}

void TTamble::Disconnect(bool Force, const std::string& Reason) {
  if (BeforeDisconnect && BeforeDisconnect()) return;
  if (!Force)
    Quit(Reason);
  else if (FSocket)
    FSocket->Close();
  FIsConnected = false;
  FChannels.Clear();
}

void TTamble::HandleSessionConnected(TObject* Sender, uint16_t ErrCode) {
  AsyncSocket::TTambleSocket* s = FSocket;
  if (!s || Sender != s) return;
  if (ErrCode != 0) {
    // The connect failed: no connection, no registration. The socket closes next, which
    // takes the closed path.
    if (SocketError) SocketError(s, ErrCode);
    return;
  }
  if (SocketConnect) SocketConnect(this);
  if (FSocket != s) return;
  FIsConnected = true;
  s->SendString(UserLine(IrcOptions, AsyncSocket::LocalAddressList()));
  if (FSocket != s) return;
  s->SendString(NickLine(IrcOptions));
}

void TTamble::HandleSessionClosed(TObject* Sender, uint16_t ErrCode) {
  if (!FSocket || Sender != FSocket) return;
  FIsConnected = false;
  if (SocketDisconnect) SocketDisconnect(this);
}

void TTamble::HandleSocketError(TObject* Sender) {
  auto* s = static_cast<AsyncSocket::TCustomAsyncSocket*>(Sender);
  if (SocketError) SocketError(Sender, static_cast<uint16_t>(s->LastError()));
}

void TTamble::HandleBgException(TObject* Sender, const std::exception& E, bool& CanClose) {
  if (SocketBgException) SocketBgException(Sender, E, CanClose);
}

void TTamble::RegistrationDataAvailable(TObject* Sender, uint16_t ErrCode) {
  AsyncSocket::TTambleSocket* s = FSocket;
  if (!s || Sender != s) return;
  std::string line;
  if (s->ReceiveString(line) < 1) return;
  RegistrationLine(line);
  // The end of the message of the day hands the socket to the main parser.
  if (!FRegistering && FSocket == s)
    s->OnDataAvailable = [this](TObject* Sender, uint16_t e) { DataAvailable(Sender, e); };
}

void TTamble::DataAvailable(TObject* Sender, uint16_t ErrCode) {
  AsyncSocket::TTambleSocket* s = FSocket;
  if (!s || Sender != s) return;
  std::string line;
  if (s->ReceiveString(line) < 1) return;
  MainLine(line);
}

void TTamble::FlushSocket() {
  if (FSocket) FSocket->Flush();
}

TIdentConnection TTamble::CurrentIdentConnection() const {
  TIdentConnection c;
  if (!FSocket || !FIsConnected || FSocket->State() != AsyncSocket::wsConnected) return c;
  const auto local = rtl::TryStrToInt(FSocket->GetSocketPort());
  const auto remote = rtl::TryStrToInt(FSocket->PeerPort());
  if (!local || !remote) return c;
  c.Connected = true;
  c.LocalPort = static_cast<uint16_t>(*local);
  c.RemotePort = static_cast<uint16_t>(*remote);
  c.ServerAddress = FSocket->PeerAddr();
  return c;
}

// ---------------------------------------------------------------------------
// Ident responder: a listener and the connections it has accepted. Each connection gets
// one query line within the time allowed, one answer, and is closed.

class TIdentResponder {
 public:
  explicit TIdentResponder(TTamble& owner) : FOwner(owner) {
    FTimer.setSingleShot(true);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Sweep(); });
  }
  ~TIdentResponder() {
    FTimer.stop();
    for (auto& session : FSessions) End(*session);
    if (FListener) {
      FListener->OnSessionAvailable = nullptr;
      FListener->OnError = nullptr;
      FListener->Free();
    }
  }
  TIdentResponder(const TIdentResponder&) = delete;
  TIdentResponder& operator=(const TIdentResponder&) = delete;

  bool Start() {
    const TAuthOptions& o = FOwner.AuthOptions;
    FListener = new AsyncSocket::TAsyncSocket();
    try {
      FListener->SetAddr(o.ListenAddress);
      FListener->SetPort(o.ListenPort);
      FListener->SetProto("tcp");
      FListener->OnSessionAvailable = [this](TObject*, uint16_t e) { Accept(e); };
      FListener->Listen();  // raises while no error handler is bound
    } catch (const std::exception&) {
      FListener->Free();
      FListener = nullptr;
      return false;
    }
    if (FListener->State() != AsyncSocket::wsListening) {
      FListener->Free();
      FListener = nullptr;
      return false;
    }
    FListener->OnError = [](TObject*) {};  // a failed accept just loses that peer
    return true;
  }

  std::string Port() const { return FListener ? FListener->GetSocketPort() : std::string(); }

 private:
  struct TSession {
    AsyncSocket::TAsyncSocket* Socket = nullptr;
    TIdentQueryReader Reader;
    std::string Peer;
    std::chrono::steady_clock::time_point Deadline;
  };

  void Accept(uint16_t ErrCode) {
    if (ErrCode != 0 || !FListener) return;
    const AsyncSocket::SOCKET h = FListener->Accept();
    if (h == AsyncSocket::INVALID_SOCKET) return;
    auto session = std::make_unique<TSession>();
    TSession* sp = session.get();
    auto* s = new AsyncSocket::TAsyncSocket();
    sp->Socket = s;
    s->LingerOnOff = AsyncSocket::wsLingerOff;  // the answer must reach the peer before the close
    s->OnError = [](TObject*) {};
    s->Dup(h);
    sp->Peer = s->PeerAddr();
    sp->Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FOwner.AuthOptions.QueryTimeoutMs);
    s->OnDataAvailable = [this, sp](TObject*, uint16_t) { Read(*sp); };
    s->OnSessionClosed = [this, sp](TObject*, uint16_t) { Drop(*sp); };
    FSessions.push_back(std::move(session));
    if (s->State() != AsyncSocket::wsConnected) Drop(*sp);
    Arm();
  }

  void Read(TSession& session) {
    AsyncSocket::TAsyncSocket* s = session.Socket;
    if (!s) return;
    char buf[256];
    const int n = s->Receive(buf, sizeof buf);
    if (n < 1 || !session.Reader.Feed(std::string_view(buf, static_cast<std::size_t>(n)))) return;
    const std::string answer = FOwner.IdentReply(session.Reader.Query(), session.Peer);
    s->SendString(answer);
    Drop(session);
    // Last: the handler may do anything, including ending the component.
    if (FOwner.SocketAuth) FOwner.SocketAuth(&FOwner.AuthOptions);
  }

  // Closes a session's connection; the record goes at the next sweep (never inside one
  // of its socket's own notices).
  void Drop(TSession& session) {
    End(session);
    FTimer.start(0);
  }

  static void End(TSession& session) {
    AsyncSocket::TAsyncSocket* s = session.Socket;
    if (!s) return;
    session.Socket = nullptr;
    s->OnDataAvailable = nullptr;
    s->OnSessionClosed = nullptr;
    s->Close();
    s->Free();
  }

  void Sweep() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = FSessions.begin(); it != FSessions.end();) {
      TSession& session = **it;
      if (session.Socket && now >= session.Deadline) End(session);  // no query in time
      if (!session.Socket)
        it = FSessions.erase(it);
      else
        ++it;
    }
    Arm();
  }

  // Wakes the sweep for the earliest deadline.
  void Arm() {
    if (FSessions.empty()) return;
    auto next = FSessions.front()->Deadline;
    for (const auto& session : FSessions) next = std::min(next, session->Deadline);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
    const int ms = static_cast<int>(std::max<long long>(0, wait.count()));
    if (!FTimer.isActive() || FTimer.remainingTime() > ms) FTimer.start(ms);
  }

  TTamble& FOwner;
  AsyncSocket::TAsyncSocket* FListener = nullptr;
  std::list<std::unique_ptr<TSession>> FSessions;
  QTimer FTimer;
};

void TTamble::StartIdent() {
  FIdent.reset();
  auto responder = std::make_unique<TIdentResponder>(*this);
  if (responder->Start()) FIdent = std::move(responder);
}

TTamble::~TTamble() {
  FIdent.reset();
  ReleaseSocket();
}

std::string TTamble::IdentListenPort() const { return FIdent ? FIdent->Port() : std::string(); }

}  // namespace tamble
