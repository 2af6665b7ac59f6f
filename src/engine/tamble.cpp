#include "engine/tamble.h"

#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>

#include "engine/AsyncSocket.h"
#include "engine/TambleCommon.h"
#include "engine/TambleServerModes.h"
#include "engine/ircblowfish.h"
#include "platform/datetime.h"
#include "platform/guard.h"
#include "platform/rtl.h"

namespace tamble {

using rtl::Copy;
using rtl::Pos;
using TambleCommon::OneLine;

// ---------------------------------------------------------------------------
// Channel list

int TChannelList::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (TambleCaseMap::SameName(FItems[i].first, name, FCaseMapping)) return static_cast<int>(i);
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

TTamble::TTamble()
    : FPacer(std::make_unique<TSendPacer>(
          PacingOptions, [this](const std::string& w) { return Deliver(w); },
          [this](int n) {
            if (OnAutomaticLinesRefused) OnAutomaticLinesRefused(this, n);
          })) {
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

// The text without the bytes of 32 and below at either end.
std::string_view TrimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

std::string_view FirstWord(std::string_view s) { return s.substr(0, s.find(' ')); }

// The mask parts of a prefix, as NickFromMask, IdentFromMask, HostFromMask and
// UserHostFromMask take them.
struct TMaskParts {
  std::string_view Nick, Ident, Host, UserHost;
};

TMaskParts MaskParts(std::string_view prefix) {
  const std::string_view p = TrimView(prefix);
  // One walk: the first "!", the first "@", and the first "@" after that "!".
  std::size_t bang = std::string_view::npos, at = std::string_view::npos, identEnd = std::string_view::npos;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '!') {
      if (bang == std::string_view::npos) bang = i;
    } else if (p[i] == '@') {
      if (at == std::string_view::npos) at = i;
      if (bang != std::string_view::npos) {
        identEnd = i;
        break;
      }
    }
  }
  TMaskParts m;
  m.Nick = p.substr(0, bang);
  if (bang != std::string_view::npos) {
    m.UserHost = p.substr(bang + 1);
    m.Ident = p.substr(bang + 1, identEnd == std::string_view::npos ? std::string_view::npos : identEnd - bang - 1);
  }
  if (at != std::string_view::npos) m.Host = p.substr(at + 1);
  return m;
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

std::string TTamble::NickFromMask(std::string_view prefix) { return std::string(MaskParts(prefix).Nick); }
std::string TTamble::IdentFromMask(std::string_view prefix) { return std::string(MaskParts(prefix).Ident); }
std::string TTamble::HostFromMask(std::string_view prefix) { return std::string(MaskParts(prefix).Host); }
std::string TTamble::UserHostFromMask(std::string_view prefix) { return std::string(MaskParts(prefix).UserHost); }

bool TTamble::IsOwnNick(std::string_view nick) const { return SameName(nick, IrcOptions.MyNick); }

void TTamble::SetCaseMapping(TambleCaseMap::TCaseMapping mapping) {
  FCaseMapping = mapping;
  FChannels.SetCaseMapping(mapping);
}

void TTamble::TakeCaseMapping(std::string_view line) {
  TambleCaseMap::TCaseMapping mapping;
  if (TambleCaseMap::CaseMappingFromIsupport(line, mapping)) SetCaseMapping(mapping);
}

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

// Arguments split at each blank, the way NextToken takes them one by one. With
// colonEnds, as the protocol has them: a word that begins with ":" is the last argument,
// running to the end of the line, without its colon.
void SplitArguments(std::string_view text, std::vector<std::string_view>& out, bool colonEnds = false) {
  out.clear();
  while (!text.empty()) {
    if (colonEnds && text[0] == ':') {
      out.push_back(text.substr(1));
      break;
    }
    const auto p = text.find(' ');
    out.push_back(text.substr(0, p));
    if (p == std::string_view::npos) break;
    text.remove_prefix(p + 1);
  }
}

// Walks a mode string once with its sign, giving each letter that takes an argument its
// own argument, so mixed changes such as "+ko key nick" or "+bl mask 10" stay aligned.
void WalkModes(TChannels* rec, std::string_view modes, const std::vector<std::string_view>& arguments, std::size_t next,
               bool members, bool channel) {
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
      case 'a': take(); break;
      default: break;
    }
  }
}

}  // namespace

void TTamble::HandleUserModes(const std::string& /*nick*/, const std::string& channel, const std::string& modes,
                              std::string arguments) {
  std::vector<std::string_view> tokens;
  SplitArguments(arguments, tokens);
  if (TChannels* rec = FChannels.Find(channel)) WalkModes(rec, modes, tokens, 0, true, false);
}

void TTamble::HandleChannelModes(const std::string& /*nick*/, const std::string& channel, const std::string& modes,
                                 std::string arguments) {
  std::vector<std::string_view> tokens;
  SplitArguments(arguments, tokens);
  if (TChannels* rec = FChannels.Find(channel)) WalkModes(rec, modes, tokens, 0, false, true);
}

// ---------------------------------------------------------------------------
// Outgoing

namespace {

// The command word of a raw line, before its first blank.
bool CommandIs(std::string_view raw, std::string_view command) {
  return rtl::SameText(raw.substr(0, raw.find(' ')), command);
}

// Lines that are never held back: answers the server waits for, the question whether it still
// answers, the end of the session, and the registration, which the server must have before it
// takes anything else.
bool NeverWaits(std::string_view raw, bool registering) {
  if (CommandIs(raw, "PONG") || CommandIs(raw, "PING") || CommandIs(raw, "QUIT")) return true;
  if (!registering) return false;
  for (const char* c : {"NICK", "USER", "PASS", "CAP"})
    if (CommandIs(raw, c)) return true;
  return false;
}

}  // namespace

void TTamble::Quote(const std::string& line, const TLane& Lane) {
  // A line never carries a second protocol line: it ends at its first CR, LF or NUL.
  const auto cut = line.find_first_of(std::string_view("\r\n\0", 3));
  std::string raw = cut == std::string::npos ? line : line.substr(0, cut);
  // A line longer than the protocol allows makes a server close the connection.
  if (raw.size() > kLineRoom - 2) raw.resize(TambleCommon::CharBoundary(raw, kLineRoom - 2));
  if ((BeforeQuote && BeforeQuote(this, raw)) || (!FSocket && !QuoteSink)) {
    NotSent(Lane);
    return;
  }
  std::string wire = raw + "\r\n";
  // Before the connection is up a line goes to the socket at once, which reports the failure.
  const bool paced = FSocket ? FIsConnected : true;
  if (!paced || NeverWaits(raw, FRegistering)) {
    FPacer->SendNow(wire, Lane.Told);
  } else if (Lane.Automatic) {
    FPacer->SendAutomatic(std::move(wire), FoldName(Lane.Channel), Lane.Merge, Lane.Told);
  } else {
    FPacer->Send(std::move(wire), Lane.Told);
  }
  if (CommandIs(raw, "QUIT")) DropWaitingLines(true);
}

bool TTamble::Deliver(const std::string& wire) {
  if (AsyncSocket::TTambleSocket* s = FSocket) {
    // A failed send reaches SocketError; a send that found the connection gone closes it.
    const uint64_t serial = FConnectionSerial;
    return s->SendString(wire) >= 0 && FSocket == s && FConnectionSerial == serial &&
           s->State() != AsyncSocket::wsClosed;
  }
  if (!QuoteSink) return false;
  QuoteSink(wire);
  return true;
}

void TTamble::NotSent(const TLane& Lane) {
  if (Lane.Told.NotSent) Lane.Told.NotSent();
}

void TTamble::DropWaitingLines(bool report) {
  const int n = FPacer->Drop();
  const int refused = FPacer->TakeRefused();
  if (!report) return;
  if (n > 0 && OnLinesNotSent) OnLinesNotSent(this, n);
  if (refused > 0 && OnAutomaticLinesRefused) OnAutomaticLinesRefused(this, refused);
}

std::size_t TTamble::RelayPrefixLength() const {
  if (FOwnUserHost.empty()) return kUnknownPrefixRoom;
  return 1 + IrcOptions.MyNick.size() + 1 + FOwnUserHost.size() + 1;
}

std::size_t TTamble::TextRoom(std::string_view Command, std::string_view Destination, bool Action,
                              bool Encrypted) const {
  // ":prefix COMMAND destination :text" and CR LF.
  const std::size_t fixed = RelayPrefixLength() + Command.size() + 1 + Destination.size() + 2 + 2;
  std::size_t room = fixed < kLineRoom ? kLineRoom - fixed : 0;
  if (Action) room = room > 9 ? room - 9 : 0;                                // "\1ACTION " and "\1"
  if (Encrypted) room = ircblowfish::FishTextRoom(room > 4 ? room - 4 : 0);  // "+OK "
  // Text always makes progress; a line that still does not fit is cut by Quote.
  return std::max<std::size_t>(room, 8);
}

void TTamble::PrivateMessage(const std::string& Destination, const std::string& Content, const TLane& Lane) {
  if (BeforePrivateMessage && BeforePrivateMessage(this, Destination, Content)) return NotSent(Lane);
  Quote("PRIVMSG " + Destination + " :" + Content, Lane);
}

void TTamble::Notice(const std::string& Destination, const std::string& Content, const TLane& Lane) {
  if (BeforeNotice && BeforeNotice(this, Destination, Content)) return NotSent(Lane);
  Quote("NOTICE " + Destination + " :" + Content, Lane);
}

void TTamble::Action(const std::string& Destination, const std::string& Text, const TLane& Lane) {
  PrivateMessage(Destination, "\1ACTION " + Text + "\1", Lane);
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

void TTamble::Ban(const std::string& /*Nickname*/, const std::string& Mask, const std::string& Channel) {
  Quote("MODE " + Channel + " +b " + Mask);
}

void TTamble::SetTopic(const std::string& Channel, const std::string& Topic) {
  if (BeforeTopic && BeforeTopic(this, Channel, Topic)) return;
  Quote("TOPIC " + Channel + " :" + Topic);
}

void TTamble::Kick(const std::string& Nickname, const std::string& Channel, const std::string& Reason) {
  Quote("KICK " + Channel + " " + Nickname + " :" + Reason);
}

void TTamble::Join(const std::string& Channel, const std::string& Key, const TLane& Lane) {
  if (BeforeJoin && BeforeJoin(this, Channel)) return NotSent(Lane);
  Quote(Key.empty() ? "Join " + Channel : "Join " + Channel + " :" + Key, Lane);
}

void TTamble::Part(const std::string& Channel, const std::string& Reason) {
  if (BeforePart && BeforePart(this, Channel)) return;
  // What still waits to ask about the channel, or to rejoin it, is of no use any more.
  FPacer->DropChannel(FoldName(Channel));
  Quote(Reason.empty() ? "part " + Channel : "part " + Channel + " :" + Reason);
}

void TTamble::Quit(const std::string& Reason) {
  if (BeforeQuit && BeforeQuit(this, Reason)) return;
  Quote("QUIT :" + (rtl::Trim(Reason).empty() ? IrcOptions.DefaultQuitMessage : Reason));
  if (!FSocket) return;
  FQuitting = true;
  // The server closes the connection after a QUIT; one that keeps it open would leave the
  // component connected for ever, and every connect would only quit again.
  if (!FQuitTimer) {
    FQuitTimer = std::make_unique<QTimer>();
    FQuitTimer->setSingleShot(true);
    QObject::connect(FQuitTimer.get(), &QTimer::timeout, [this] { guard::Run([this] { CloseAfterQuit(); }); });
  }
  if (FQuitTimer->isActive() && FQuitSerial == FConnectionSerial) return;
  FQuitSerial = FConnectionSerial;
  FQuitTimer->start(QuitCloseDelayMs);
}

void TTamble::CloseAfterQuit() {
  if (!FSocket || FQuitSerial != FConnectionSerial || !FQuitting) return;
  if (FSocket->State() != AsyncSocket::wsClosed) FSocket->Close();
}

void TTamble::ChangeNick(const std::string& Nickname) { Quote("Nick :" + Nickname); }

void TTamble::CtcpReply(const std::string& Nickname, const std::string& Text) {
  Quote("NOTICE " + Nickname + " :\1" + Text + "\1", AutomaticLane());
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
    std::string prefix(FirstWord(raw));
    if (!prefix.empty() && prefix[0] == ':') prefix.erase(0, 1);
    FCurrentServer = rtl::Trim(prefix);
  };
  switch (number) {
    case 1: {
      serverFromPrefix();
      // The welcome names the nick the server registered: its first parameter, when the line
      // has one besides its text.
      TambleCommon::TLineParts parts;
      TambleCommon::SplitLine(raw, parts);
      if (parts.Params.size() >= 2 || (parts.Params.size() == 1 && !parts.Trailing)) {
        const std::string_view target = parts.Params[0];
        if (!target.empty() && target != "*") SetMyNick(std::string(target));
      }
      // The welcome text often ends in the own prefix "nick!user@host".
      if (const auto colon = raw.find(" :"); colon != std::string::npos) {
        const std::string_view text = std::string_view(raw).substr(colon + 2);
        const std::string_view last = text.substr(text.rfind(' ') + 1);
        const auto bang = last.find('!');
        if (bang != std::string_view::npos && last.find('@', bang) != std::string_view::npos)
          FOwnUserHost = last.substr(bang + 1);
      }
      [[fallthrough]];
    }
    case 2:
    case 3:
      DeleteThrough(work, ':');
      DeleteThrough(work, ':');
      if (OnIRCMotd) OnIRCMotd(this, work, false);
      // The welcome ends the registration: every line after it goes to the main parser.
      // (Lines that arrive while the flush pumps are main-phase lines already.)
      if (number == 1) {
        FRegistering = false;
        FlushSocket();
      }
      break;
    case 4:
    case 5:
      if (number == 5) TakeCaseMapping(raw);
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
      break;
    case 433:
      if (OnIRCNickInUse) OnIRCNickInUse(this, IrcOptions.MyNick);
      break;
    default: break;
  }
}

// The working strings of one line's handling. A line can be handled inside another one's
// (an event handler that pumps the event loop), so every depth has its own set; each set
// keeps its capacity, so a line costs no allocation once the buffers have grown.
struct TTamble::TLineScratch {
  std::string received, line, prefix, nick, ident, host, userhost, param1, param2, trailing, text, channel;
  std::vector<std::string_view> args;
  // The line's parameters, all of them, for the lines read by their parameters.
  TambleCommon::TLineParts parts;
};

class TTamble::TScratchUse {
 public:
  explicit TScratchUse(TTamble& owner) : FOwner(owner) {
    if (owner.FScratch.size() <= owner.FDepth) owner.FScratch.push_back(std::make_unique<TLineScratch>());
    S = owner.FScratch[owner.FDepth++].get();
  }
  ~TScratchUse() { --FOwner.FDepth; }
  TScratchUse(const TScratchUse&) = delete;
  TScratchUse& operator=(const TScratchUse&) = delete;
  TLineScratch* S;

 private:
  TTamble& FOwner;
};

namespace {

const std::string& Set(std::string& to, std::string_view from) {
  // Within the capacity this is a plain copy, with no allocation.
  to.clear();
  to.append(from.data(), from.size());
  return to;
}

}  // namespace

void TTamble::MainLine(const std::string& received) {
  TScratchUse use(*this);
  std::string& line = use.S->line;
  const std::string_view trimmed = TrimView(received);
  if (IrcOptions.IgnoreColors && TambleCommon::HasFormatting(trimmed)) line = TambleCommon::StripColors(trimmed);
  else line.assign(trimmed.data(), trimmed.size());
  ParseLine(line);
}

void TTamble::ParseLine(const std::string& input) {
  const std::string_view trimmed = TrimView(input);
  if (trimmed.empty()) return;
  TScratchUse use(*this);
  if (trimmed.size() == input.size()) {
    Parse(*use.S, input);
  } else {
    use.S->line.assign(trimmed.data(), trimmed.size());
    Parse(*use.S, use.S->line);
  }
}

void TTamble::Parse(TLineScratch& S, const std::string& line) {
  // One pass over the line; the parts are views into it, copied into the scratch strings
  // only where an event or a record needs a string.
  std::string_view rest(line), prefix, command, param1, param2, trailing;
  if (rest[0] == ':') {
    const auto p = rest.find(' ');
    if (p != std::string_view::npos) {
      if (p > 1) prefix = rest.substr(1, p - 1);
      rest.remove_prefix(p + 1);
    }
  }
  if (const auto p = rest.find(' '); p != std::string_view::npos && p > 0) {
    command = rest.substr(0, p);
    rest.remove_prefix(p + 1);
  }
  for (std::string_view* param : {&param1, &param2}) {
    if (rest.empty() || rest[0] == ':') break;
    const auto p = rest.find(' ');
    if (p == std::string_view::npos || p == 0) break;
    *param = rest.substr(0, p);
    rest.remove_prefix(p + 1);
  }
  // What follows the two parameters, as sent (the mode bookkeeping reads its arguments here).
  const std::string_view afterParams = rest;
  // The last word always lands here, with or without its colon (one colon is removed).
  if (!rest.empty()) {
    if (rest[0] == ':') rest.remove_prefix(1);
    trailing = rest;
  }

  if (OnServerQuote) OnServerQuote(this, line);

  const TMaskParts mask = MaskParts(prefix);
  const std::string& nick = Set(S.nick, mask.Nick);

  if (rtl::SameText(command, "PRIVMSG")) {
    if (!trailing.empty())
      HandlePrivmsg(line, nick, Set(S.ident, mask.Ident), Set(S.host, mask.Host), Set(S.param1, param1),
                    Set(S.trailing, trailing));
  } else if (rtl::SameText(command, "PING")) {
    Quote("PONG " + std::string(trailing));
    if (AfterServerPing) AfterServerPing(this);
  } else if (rtl::SameText(command, "JOIN")) {
    // The channel is the first parameter, with or without its colon.
    TambleCommon::SplitLine(line, S.parts);
    const std::string& channel = Set(S.trailing, S.parts.Param(0));
    if (IsOwnNick(nick)) {
      if (!mask.UserHost.empty()) FOwnUserHost = mask.UserHost;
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
        if (SameName(FChannels.Name(i), channel)) FChannels.Record(i)->AddUser(nick);
      if (OnUserJoin) OnUserJoin(this, nick, Set(S.userhost, mask.UserHost), channel);
    }
  } else if (rtl::SameText(command, "QUIT")) {
    if (IsOwnNick(nick)) {
      FChannels.Clear();
    } else {
      for (int i = 0; i < FChannels.Count(); ++i) FChannels.Record(i)->RemoveUser(nick);
      if (OnUserQuit)
        OnUserQuit(this, nick, Set(S.userhost, mask.UserHost), Set(S.ident, mask.Ident), Set(S.trailing, trailing));
    }
  } else if (rtl::SameText(command, "PART")) {
    // The channel is the first parameter and the reason what follows it, with or without
    // its colon; the prefix (an ident may hold "#" or ":") plays no part.
    const std::string& channel = Set(S.param1, !param1.empty() ? param1 : FirstWord(trailing));
    std::string_view reason_view;
    if (!param1.empty()) {
      reason_view =
          std::string_view(line).substr(static_cast<std::size_t>(param1.data() - line.data()) + param1.size());
      if (!reason_view.empty()) reason_view.remove_prefix(1);
      if (!reason_view.empty() && reason_view[0] == ':') reason_view.remove_prefix(1);
    }
    const std::string& reason = Set(S.text, reason_view);
    const int idx = FChannels.IndexOf(channel);
    if (IsOwnNick(nick)) {
      FChannels.Delete(idx);
      if (AfterParted) AfterParted(this, channel);
    } else {
      if (idx >= 0) FChannels.Record(idx)->RemoveUser(nick);
      if (OnUserPart) OnUserPart(this, nick, Set(S.userhost, mask.UserHost), channel, reason);
    }
  } else if (rtl::SameText(command, "MODE")) {
    if (TChannels* rec = FChannels.Find(param1)) {
      if (param2.empty()) {
        // With no separate mode word the letters lead the trailing text, their arguments after them.
        SplitArguments(trailing, S.args);
        WalkModes(rec, S.args.empty() ? std::string_view() : S.args.front(), S.args, 1, true, true);
      } else {
        SplitArguments(afterParams, S.args, true);
        WalkModes(rec, param2, S.args, 0, true, true);
      }
    }
    if (!prefix.empty() && OnIRCMode)
      OnIRCMode(this, nick, Set(S.param1, param1), Set(S.trailing, trailing), Set(S.param2, param2));
  } else if (rtl::SameText(command, "NOTICE")) {
    if (!prefix.empty() && OnMessageNotice) OnMessageNotice(this, nick, Set(S.trailing, trailing));
  } else if (rtl::SameText(command, "INVITE")) {
    if (OnUserInvite) OnUserInvite(this, nick, Set(S.trailing, trailing));
  } else if (rtl::SameText(command, "KICK")) {
    const std::string& kicked = Set(S.param2, param2);
    const std::string& channel = Set(S.param1, param1);
    const std::string& reason = Set(S.trailing, trailing);
    const int idx = FChannels.IndexOf(channel);
    if (IsOwnNick(kicked)) {
      FChannels.Delete(idx);
      FPacer->DropChannel(FoldName(channel));
      if (AfterKicked) AfterKicked(this, nick, channel, reason);
    } else {
      if (idx >= 0) FChannels.Record(idx)->RemoveUser(kicked);
      if (OnUserKick) OnUserKick(this, kicked, nick, channel, reason);
    }
  } else if (rtl::SameText(command, "TOPIC")) {
    const std::string& channel = Set(S.param1, param1);
    const std::string& topic = Set(S.trailing, trailing);
    if (OnUserTopic) OnUserTopic(this, channel, nick, topic);
    if (TChannels* rec = FChannels.Find(channel)) {
      rec->SetTopic(topic);
      rec->SetTopicSetBy(nick);
    }
  } else if (rtl::SameText(command, "NICK")) {
    const std::string& oldNick = nick;
    // The new nick is the first parameter; a line whose first parameter is no nick (nothing,
    // or words with blanks) changes no nick.
    TambleCommon::SplitLine(line, S.parts);
    const std::string& newNick = Set(S.trailing, S.parts.Param(0));
    if (newNick.empty() || newNick.find(' ') != std::string::npos) return;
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
  } else if (rtl::SameText(command, "ERROR")) {
    if (OnServerError) OnServerError(this, line);
  } else {
    // A server may repeat its 005 reply after registration (an answer to VERSION).
    if (command == "005") TakeCaseMapping(line);
    // The replies that follow the welcome: the server's name and its words, as the registration
    // handler gives the welcome's.
    if (command.size() == 3 && command[0] == '0' && command[1] == '0' && command[2] >= '2' && command[2] <= '5') {
      TambleCommon::SplitLine(line, S.parts);
      std::string& text = S.text;
      if (command[2] <= '3') {
        Set(text, S.parts.Trailing ? S.parts.Params.back() : std::string_view());
      } else {
        FCurrentServer = rtl::Trim(prefix);
        text = rtl::Trim(S.parts.ParamsFrom(1));
      }
      if (OnIRCMotd) OnIRCMotd(this, text, false);
      return;
    }
    if (command == "422") {
      if (OnIRCMotd) OnIRCMotd(this, Set(S.trailing, trailing), true);
      return;
    }
    const int32_t numeric = LookupNumeric(command);
    if (numeric > 0)
      HandleNumeric(S, numeric, line, Set(S.prefix, prefix), Set(S.param1, param1), Set(S.param2, param2),
                    Set(S.trailing, trailing));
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

void TTamble::HandleCtcp(const std::string& /*line*/, const std::string& nick, const std::string& /*host*/,
                         const std::string& /*ident*/, const std::string& target, const std::string& text) {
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

void TTamble::HandleNumeric(TLineScratch& S, int32_t numeric, const std::string& line, const std::string& prefix,
                            const std::string& param1, const std::string& param2, const std::string& trailing) {
  switch (numeric) {
    case 301:
    case 311:
    case 312:
    case 313:
    case 317:
    case 319:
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
      // The channel is the parameter before the names; the names with every blank made a
      // comma, in a working string (a names burst is many such lines).
      TambleCommon::SplitLine(line, S.parts);
      const std::size_t n = S.parts.Params.size();
      const std::string& channel = Set(S.channel, n >= 3 ? S.parts.Params[n - 2] : std::string_view());
      std::string& names = S.text;
      Set(names, n >= 3 ? S.parts.Params.back() : std::string_view());
      std::replace(names.begin(), names.end(), ' ', ',');
      if (TChannels* rec = FChannels.Find(channel)) rec->AddNames(names);
      if (OnIRCNames) OnIRCNames(this, names, channel, false);
      break;
    }
    case 366:
      // "366 me #c :End of NAMES list": the channel is the second parameter.
      TambleCommon::SplitLine(line, S.parts);
      if (OnIRCNames) OnIRCNames(this, "End of /Names", Set(S.channel, S.parts.Param(1)), true);
      break;
    case 401:
      if (OnIRCNoSuchNickChannel) OnIRCNoSuchNickChannel(this, prefix);
      break;
    case 433:
      if (OnIRCNickInUse) OnIRCNickInUse(this, param2);
      break;
    case 250:
    case 251:
    case 252:
    case 253:
    case 254:
    case 255:
    case 265:
    case 266:
    case 372:
    case 373:
    case 375:
      if (OnIRCMotd) OnIRCMotd(this, trailing, false);
      break;
    case 376:
      if (OnIRCMotd) OnIRCMotd(this, trailing, true);
      break;
    case 471:
    case 473:
    case 474:
    case 475:
      if (OnIRCCannotJoin) OnIRCCannotJoin(this, prefix, param2, param1, trailing);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Connection

std::string TTamble::UserLine(const TIrcOptions& options, const std::vector<std::string>& localAddresses) {
  // Without an address of our own host (its name need not resolve) the loopback one stands in.
  const std::string address = localAddresses.empty() ? std::string("127.0.0.1") : OneLine(localAddresses.front());
  // The user name is one word.
  std::string user = rtl::Trim(OneLine(options.IdentName));
  user = user.substr(0, user.find(' '));
  if (user.empty()) user = rtl::LowerCase(OneLine(options.MyNick));
  return "USER " + user + " " + OneLine(options.UserIdent) + " " + address + " :" + OneLine(options.UserName) + "\r\n";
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
  DropWaitingLines(true);
  ReleaseSocket();
  FOwnUserHost.clear();
  auto* s = new AsyncSocket::TTambleSocket();
  FSocket = s;
  FRegistering = true;
  // Every server says anew how it compares names.
  SetCaseMapping(TambleCaseMap::TCaseMapping::Rfc1459);
  ++FConnectionSerial;
  FConnecting = false;
  FQuitting = false;
  FCloseError = 0;
  if (FQuitTimer) FQuitTimer->stop();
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
  const std::string socksLevel = rtl::Trim(SocksOptions.SocksLevel);
  if (!rtl::Trim(SocksOptions.SocksServer).empty() && !socksLevel.empty()) s->SetSocksLevel(socksLevel);
  s->LineEdit = false;
  s->LineEcho = false;
  s->SetLineMode(true);
  s->LineEnd = "\n";
  s->SetProto("tcp");
  s->SetPort(IrcOptions.ServerPort);
  s->SetAddr(IrcOptions.ServerHost);
  if (!DoConnect) return;
  FConnecting = true;
  const uint64_t serial = FConnectionSerial;
  s->Connect();
  // A connect that failed at once (no such host, a bad port) has reported already.
  if (FConnectionSerial == serial && FSocket == s && s->State() == AsyncSocket::wsClosed) FConnecting = false;
}

void TTamble::Disconnect(bool Force, const std::string& Reason) {
  if (BeforeDisconnect && BeforeDisconnect()) return;
  if (!Force) {
    Quit(Reason);
  } else if (FSocket) {
    FQuitting = true;
    FSocket->Close();
  }
  DropWaitingLines(true);
  FIsConnected = false;
  FChannels.Clear();
}

void TTamble::HandleSessionConnected(TObject* Sender, uint16_t ErrCode) {
  AsyncSocket::TTambleSocket* s = FSocket;
  if (!s || Sender != s) return;
  const uint64_t serial = FConnectionSerial;
  if (ErrCode != 0) {
    // The connect failed: no connection, no registration. The socket closes next, which
    // takes the closed path.
    if (SocketError) SocketError(s, ErrCode);
    if (FConnectionSerial == serial) FConnecting = false;
    return;
  }
  FConnecting = false;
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
  DropWaitingLines(true);
  FConnecting = false;
  FCloseError = ErrCode;
  if (SocketDisconnect) SocketDisconnect(this);
}

void TTamble::HandleSocketError(TObject* Sender) {
  auto* s = static_cast<AsyncSocket::TCustomAsyncSocket*>(Sender);
  if (SocketError) SocketError(Sender, static_cast<uint16_t>(s->LastError()));
}

void TTamble::HandleBgException(TObject* Sender, const std::exception& E, bool& CanClose) {
  if (SocketBgException) SocketBgException(Sender, E, CanClose);
}

void TTamble::RegistrationDataAvailable(TObject* Sender, uint16_t /*ErrCode*/) { ReceiveLine(Sender, true); }

void TTamble::DataAvailable(TObject* Sender, uint16_t /*ErrCode*/) { ReceiveLine(Sender, false); }

void TTamble::ReceiveLine(TObject* Sender, bool registration) {
  AsyncSocket::TTambleSocket* s = FSocket;
  if (!s || Sender != s) return;
  TScratchUse use(*this);
  std::string& line = use.S->received;
  if (s->ReceiveString(line) < 1) return;
  if (!registration || !FRegistering) {
    MainLine(line);
    return;
  }
  RegistrationLine(line);
  // The welcome hands the socket to the main parser.
  if (!FRegistering && FSocket == s)
    s->OnDataAvailable = [this](TObject* Socket, uint16_t e) { DataAvailable(Socket, e); };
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

void TTamble::StartIdent() {
  FIdent.reset();
  auto responder = std::make_unique<TIdentResponder>(*this);
  if (responder->Start()) FIdent = std::move(responder);
}

TTamble::~TTamble() {
  FPacer->Drop(false);
  FIdent.reset();
  ReleaseSocket();
}

std::string TTamble::IdentListenPort() const { return FIdent ? FIdent->Port() : std::string(); }

}  // namespace tamble
