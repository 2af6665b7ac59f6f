// TTamble: the IRC client component. It turns the lines of one server connection into
// typed events, keeps the channel and member records, and builds every outgoing line.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TambleCaseMap.h"
#include "engine/TambleChannels.h"
#include "engine/TambleIdent.h"
#include "engine/TamblePacing.h"
#include "platform/classes.h"

class QTimer;

namespace AsyncSocket {
class TTambleSocket;
}

namespace tamble {

using TambleChannels::TChannels;

class TTamble;

class TIrcOptions : public TObject {
 public:
  std::string ServerHost;
  std::string ServerPort;
  std::string MyNick;
  std::string UserName;
  std::string UserIdent;
  // The user name the USER line gives first, shown in front of the @ of the user's address;
  // the lower-cased nick when empty.
  std::string IdentName;
  std::string DefaultQuitMessage;
  bool IgnoreColors = false;
  std::vector<std::string> NotifyList;

  // Aliases of the fields above.
  const std::string& GetServerHost() const { return ServerHost; }
  const std::string& GetServerPort() const { return ServerPort; }
  const std::string& GetUserNick() const { return MyNick; }
  const std::string& GetUserName() const { return UserName; }
  const std::string& GetUserIdent() const { return UserIdent; }
  void SetServerHost(const std::string& v) { ServerHost = v; }
  void SetServerPort(const std::string& v) { ServerPort = v; }
  void SetUserNick(const std::string& v) { MyNick = v; }
  void SetUserName(const std::string& v) { UserName = v; }
  void SetUserIdent(const std::string& v) { UserIdent = v; }
};

class TCtcpOptions : public TObject {
 public:
  std::string VersionReply;
  std::string TimeReply;
  std::string FingerReply;
  std::string PingReply;
  std::string ClientInfoReply;
  bool ReplyOnPing = false;
  bool AnswerCtcps = false;

  const std::string& GetVersionInfo() const { return VersionReply; }
  const std::string& GetTimeReply() const { return TimeReply; }
  const std::string& GetFingerReply() const { return FingerReply; }
  const std::string& GetPingReply() const { return PingReply; }
};

enum class TSocksAuthentication { socksNoAuthentication, socksAuthenticateUsercode };

class TSocksOptions : public TObject {
 public:
  std::string SocksLevel;
  std::string SocksPort;
  std::string SocksServer;
  std::string SocksPassword;
  std::string SocksUserCode;
  TSocksAuthentication SocksAuthentication = TSocksAuthentication::socksNoAuthentication;
};

class TAuthOptions : public TObject {
 public:
  std::string System;
  std::string Ident;
  bool Enabled = false;
  bool UseAuth = false;
  TTamble* Owner = nullptr;
  // Where the ident responder listens ("0" picks a free port; see TTamble::IdentListenPort).
  std::string ListenAddress = "0.0.0.0";
  std::string ListenPort = "113";
  // How long a peer may take to send its query before the connection is dropped unanswered.
  int QueryTimeoutMs = 10000;
};

// The channel list: names with their records, in join order; lookups compare names by the
// server's case mapping.
class TChannelList {
 public:
  int IndexOf(std::string_view name) const;
  void SetCaseMapping(TambleCaseMap::TCaseMapping mapping) { FCaseMapping = mapping; }
  TChannels* Find(std::string_view name) const;
  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Name(int i) const { return FItems[static_cast<std::size_t>(i)].first; }
  TChannels* Record(int i) const { return FItems[static_cast<std::size_t>(i)].second.get(); }
  TChannels* Add(std::string name, std::unique_ptr<TChannels> rec);
  void Delete(int i);
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::pair<std::string, std::unique_ptr<TChannels>>> FItems;
  TambleCaseMap::TCaseMapping FCaseMapping = TambleCaseMap::TCaseMapping::Rfc1459;
};

// Event types. Sender is the component, except where the event table says otherwise.
using TBeforeQuote = std::function<bool(TObject* Sender, const std::string& raw)>;
using TBeforeConnect = std::function<bool(TObject* Sender, const std::string& Ircserver, const std::string& Ircport)>;
using TBeforeDisconnect = std::function<bool()>;
using TBeforeQuit = std::function<bool(TObject* Sender, const std::string& Reason)>;
using TBeforeJoin = std::function<bool(TObject* Sender, const std::string& Channelname)>;
using TBeforeTopic = std::function<bool(TObject* Sender, const std::string& Channelname, const std::string& Topic)>;
using TBeforePart = std::function<bool(TObject* Sender, const std::string& Channelname)>;
using TBeforePrivmsg = std::function<bool(TObject* Sender, const std::string& Destination, const std::string& Content)>;
using TBeforeNotice = std::function<bool(TObject* Sender, const std::string& Destination, const std::string& Content)>;
using TBeforeNickChange = std::function<bool(TObject* Sender, const std::string& Oldnick, const std::string& Newnick)>;
using TBeforeMode = std::function<bool(TObject* Sender, const std::string& Nickname, const std::string& Commands,
                                       const std::string& parameters)>;
using TAfterNickChanged = std::function<void(TObject* Sender, const std::string& Oldnick, const std::string& Newnick)>;
using TAfterJoined = std::function<void(TObject* Sender, const std::string& Channelname)>;
using TAfterParted = std::function<void(TObject* Sender, const std::string& Channelname)>;
using TAfterKicked = std::function<void(TObject* Sender, const std::string& Nickname, const std::string& ChannelName,
                                        const std::string& Reason)>;
using TAfterServerPing = std::function<void(TObject* Sender)>;
using TStartEvent = std::function<void(TObject* Sender)>;
using TAfterConnect = std::function<void(TObject* Sender)>;
using TAfterDisconnect = std::function<void(TObject* Sender)>;
using TOnError = std::function<void(TObject* Sender, uint16_t Error)>;
using TBGException = std::function<void(TObject* Sender, const std::exception& E, bool& CanClose)>;
using TAuthConnected = std::function<void(TObject* Sender)>;
using TOnServerMessage = std::function<void(TObject* Sender, const std::string& Command)>;
using TServerError = std::function<void(TObject* Sender, const std::string& ErrorString)>;
using TOnChannelmsg =
    std::function<void(TObject* Sender, const std::string& Channelname, const std::string& Content,
                       const std::string& Nickname, const std::string& Ident, const std::string& Mask)>;
using TOnPrivmsg = std::function<void(TObject* Sender, const std::string& Nickname, const std::string& Ident,
                                      const std::string& Mask, const std::string& Content)>;
using TOnNotice = std::function<void(TObject* Sender, const std::string& NickName, const std::string& Content)>;
using TIrcAction = std::function<void(TObject* Sender, const std::string& NickName, const std::string& Content,
                                      const std::string& Destination)>;
using TOnUserCtcp = std::function<void(TObject* Sender, const std::string& Nickname, const std::string& Command,
                                       const std::string& Destination)>;
using TOnUserJoin = std::function<void(TObject* Sender, const std::string& Nickname, const std::string& Hostname,
                                       const std::string& ChannelName)>;
using TOnUserPart = std::function<void(TObject* Sender, const std::string& Nickname, const std::string& Hostname,
                                       const std::string& Channelname, const std::string& Reason)>;
using TOnUserQuit = std::function<void(TObject* Sender, const std::string& Nickname, const std::string& User,
                                       const std::string& Host, const std::string& Reason)>;
using TOnUserKick = std::function<void(TObject* Sender, const std::string& KickedUser, const std::string& Kicker,
                                       const std::string& ChannelName, const std::string& Reason)>;
using TOnUserNickChange = std::function<void(TObject* Sender, const std::string& Oldnick, const std::string& Newnick)>;
using TOnUserTopic = std::function<void(TObject* Sender, const std::string& ChannelName, const std::string& Nickname,
                                        const std::string& Topic)>;
using TOnUserInvite = std::function<void(TObject* Sender, const std::string& NickName, const std::string& ChannelName)>;
using TOnModeChange = std::function<void(TObject* Sender, const std::string& Nickname, const std::string& Destination,
                                         const std::string& Mode, const std::string& Parameter)>;
using TOnNamesList = std::function<void(TObject* Sender, const std::string& Commanicks, const std::string& ChannelName,
                                        bool endofnames)>;
using TOnChannelList = std::function<void(TObject* Sender, const std::string& ChannelName, const std::string& Topic,
                                          int32_t Users, bool EndOfList)>;
using TOnWhoList = std::function<void(TObject* Sender, const std::string& ChannelName, const std::string& Nickname,
                                      const std::string& Username, const std::string& Hostname, const std::string& Name,
                                      const std::string& Servername, const std::string& status,
                                      const std::string& other, bool EndOfWho)>;
using TOnWhoisDisplay = std::function<void(TObject* Sender, const std::string& Info, bool EndOfWhois)>;
using TOnMotdDisplay = std::function<void(TObject* Sender, const std::string& Line, bool EndOfMotd)>;
using TOnNotifyResult = std::function<void(TObject* Sender, const std::string& NotifyUsers)>;
using TOnNickInUse = std::function<void(TObject* Sender, const std::string& Nickname)>;
using TOnNoSuchNick = std::function<void(TObject* Sender, const std::string& Value)>;
using TOnCannotJoin = std::function<void(TObject* Sender, const std::string& Servername, const std::string& Channel,
                                         const std::string& Nick, const std::string& Reason)>;
using TDccGet =
    std::function<void(TObject* Sender, const std::string& Nickname, const std::string& Port,
                       const std::string& Address, const std::string& Filename, const std::string& Filesize)>;
using TDccGetResume = std::function<void(TObject* Sender, const std::string& Nickname, const std::string& Filename,
                                         const std::string& Port, const std::string& Position)>;
// Count lines were not sent: OnLinesNotSent, lines that were waiting when the connection ended
// or QUIT went out; OnAutomaticLinesRefused, automatic lines not queued because their lane was full.
using TLinesNotSent = std::function<void(TObject* Sender, int Count)>;
using TDccChatIncoming = std::function<void(TObject* Sender, const std::string& Nickname, const std::string& Port,
                                            const std::string& Address)>;

using TambleIdent::IdentAnswer;
using TambleIdent::TIdentConnection;
using TambleIdent::TIdentQueryReader;
using TambleIdent::TIdentResponder;

// One DCC request body split into its words.
struct TDccRequest {
  std::string FileName;
  std::string Head, Kind, Address, Port, Fifth, Rest;
};

class TTamble : public TObject {
 public:
  TTamble();
  ~TTamble() override;
  TTamble(const TTamble&) = delete;
  TTamble& operator=(const TTamble&) = delete;

  // Options.
  TIrcOptions IrcOptions;
  TCtcpOptions CtcpOptions;
  TSocksOptions SocksOptions;
  TAuthOptions AuthOptions;
  // Off in a new component; the client switches it on.
  TPacingOptions PacingOptions;

  const std::string& GetCurrentServer() const { return FCurrentServer; }
  bool IsConnected() const { return FIsConnected; }

  // Connection. Every connect makes a new socket and starts a new registration phase;
  // failures reach SocketError and SocketDisconnect, never the caller.
  void Connect() { OpenConnection(true); }
  void OpenConnection(bool DoConnect);
  // Force false sends QUIT with Reason (the server then closes); Force true closes the
  // socket without a QUIT. Either way the component counts as unconnected at once and
  // forgets its channels.
  void Disconnect(bool Force, const std::string& Reason);
  // The socket of the current (or last) connection; nullptr before the first connect.
  AsyncSocket::TTambleSocket* Socket() const { return FSocket; }
  // True from a connect until the socket's connected notice: a SocketError raised meanwhile
  // (no such host, refused, timed out) is the failure of that attempt.
  bool Connecting() const { return FConnecting; }
  // True once the owner ended the connection (Quit or Disconnect), until the next connect: the
  // closed notice that follows was asked for.
  bool Quitting() const { return FQuitting; }
  // The error code the last closed notice carried (0 for an orderly close).
  uint16_t CloseError() const { return FCloseError; }
  // A server that keeps the connection open after QUIT: the socket is closed this many
  // milliseconds after the QUIT (tests shorten it).
  int QuitCloseDelayMs = 5000;

  // The registration lines, CR LF included. Fields end at their first CR, LF or NUL; the
  // address is the first local one, or 127.0.0.1 when the host name gives none.
  static std::string UserLine(const TIrcOptions& options, const std::vector<std::string>& localAddresses);
  static std::string NickLine(const TIrcOptions& options);
  TChannelList& Channels() { return FChannels; }
  const TChannelList& Channels() const { return FChannels; }
  // True from the connect until the end of the message of the day.
  bool InRegistration() const { return FRegistering; }

  // Incoming lines. One received line (still untrimmed) goes to the handler of the
  // current phase: the registration handler until 376/422, the main parser after.
  void HandleReceivedLine(const std::string& line);
  void RegistrationLine(const std::string& received);
  void MainLine(const std::string& received);
  void ParseLine(const std::string& line);
  // Starts a new registration phase (every connect does this).
  void BeginRegistration() { FRegistering = true; }

  static int32_t LookupNumeric(std::string_view command);

  // Mask parts of a prefix "nick!ident@host".
  static std::string NickFromMask(std::string_view prefix);
  static std::string IdentFromMask(std::string_view prefix);
  static std::string HostFromMask(std::string_view prefix);
  static std::string UserHostFromMask(std::string_view prefix);

  // Mode bookkeeping.
  static std::string NextToken(std::string& text);
  void HandleUserModes(const std::string& nick, const std::string& channel, const std::string& modes,
                       std::string arguments);
  void HandleChannelModes(const std::string& nick, const std::string& channel, const std::string& modes,
                          std::string arguments);

  // How the server compares names: the CASEMAPPING of its 005 reply, rfc1459 until one
  // says otherwise (every connect starts from rfc1459 again).
  TambleCaseMap::TCaseMapping CaseMapping() const { return FCaseMapping; }
  void SetCaseMapping(TambleCaseMap::TCaseMapping mapping);
  // A nick or channel name folded, and two names compared, the way the server does.
  std::string FoldName(std::string_view name) const { return TambleCaseMap::FoldName(name, FCaseMapping); }
  bool SameName(std::string_view a, std::string_view b) const { return TambleCaseMap::SameName(a, b, FCaseMapping); }
  // True when nick is the own nick, compared the way the server compares nicks.
  bool IsOwnNick(std::string_view nick) const;
  void SetMyNick(const std::string& nick) { IrcOptions.MyNick = nick; }

  // Runs after the stored option values are in place: starts the ident responder when
  // AuthOptions.UseAuth is on, then raises AfterStarted.
  virtual void Loaded();

  // Outgoing: one raw line, CR LF appended. A line is cut at its first CR, LF or NUL, and a
  // line longer than the protocol allows (510 bytes before CR LF) at a character boundary
  // within it. While connected, lines are paced (PacingOptions) in the lane Lane names: the
  // user's lines go ahead of the automatic ones (TamblePacing.h); PING, PONG, QUIT and, during
  // registration, NICK, USER, PASS and CAP go out at once. Lines still waiting when QUIT goes
  // out or the connection ends are dropped and counted through OnLinesNotSent; automatic lines
  // that found their lane full are counted through OnAutomaticLinesRefused. Lane.Told hears
  // of the line once it went out, or that it never will (a veto, no connection, a full lane, a
  // left channel, dropped with the others).
  void Quote(const std::string& line, const TLane& Lane = {});
  // Lines waiting for their turn, in both lanes and in the automatic lane.
  int WaitingLines() const { return FPacer->Waiting(); }
  int WaitingAutomaticLines() const { return FPacer->WaitingAutomatic(); }
  // Sends what the pace allows now (the pace's own timer does this; a test whose PacingOptions
  // run on its own clock calls it after moving the clock on).
  void SendDueLines() { FPacer->Tick(); }

  // Room for text in one line on the user's behalf. A server relays a line with the sender's
  // prefix ":nick!user@host " in front, and the relayed line must fit the protocol's 512
  // bytes with CR LF as well. The prefix is the own one as last seen in an own JOIN or the
  // welcome, with the current nick; kUnknownPrefixRoom while neither has been seen.
  static constexpr std::size_t kLineRoom = 512;
  static constexpr std::size_t kUnknownPrefixRoom = 100;
  std::size_t RelayPrefixLength() const;
  // The bytes the text of one Command to Destination may take. Action: the text goes inside a
  // CTCP ACTION; Encrypted: it goes out as "+OK " and its FiSH text. At least 8 bytes.
  std::size_t TextRoom(std::string_view Command, std::string_view Destination, bool Action = false,
                       bool Encrypted = false) const;

  // Command builders; each passes its veto event first (a vetoed line is told as not sent),
  // then Quote. A part forgets the automatic lines about the channel; a CTCP reply is an
  // automatic line.
  void PrivateMessage(const std::string& Destination, const std::string& Content, const TLane& Lane = {});
  void Notice(const std::string& Destination, const std::string& Content, const TLane& Lane = {});
  void Action(const std::string& Destination, const std::string& Text, const TLane& Lane = {});
  void Whois(const std::string& Nickname, const std::string& Extra = "");
  void Op(const std::string& Nicks, const std::string& Channel);
  void Deop(const std::string& Nicks, const std::string& Channel);
  void Ban(const std::string& Nickname, const std::string& Mask, const std::string& Channel);
  void SetTopic(const std::string& Channel, const std::string& Topic);
  void Kick(const std::string& Nickname, const std::string& Channel, const std::string& Reason);
  void Join(const std::string& Channel, const std::string& Key = "", const TLane& Lane = {});
  void Part(const std::string& Channel, const std::string& Reason = "");
  void Quit(const std::string& Reason);
  void ChangeNick(const std::string& Nickname);
  void CtcpReply(const std::string& Nickname, const std::string& Text);

  // CTCP and DCC helpers.
  // The characters after the first Open up to the first Close that follows it; "" when
  // either is missing.
  static std::string TextBetween(std::string_view Text, std::string_view Open, std::string_view Close);
  // A decimal 64-bit number's low 32 bits as a dotted IPv4 address, highest byte first.
  // Throws rtl::EConvertError for text that is no number.
  static std::string LongIpToDotted(std::string_view Text);
  static TDccRequest ParseDccRequest(const std::string& body);
  void SetVersionReply(const std::string& Text) { CtcpOptions.VersionReply = Text; }
  // The clock that spaces automatic CTCP replies (at most one per kCtcpReplyInterval).
  static constexpr std::chrono::milliseconds kCtcpReplyInterval{2000};
  std::function<std::chrono::steady_clock::time_point()> CtcpClock = [] { return std::chrono::steady_clock::now(); };

  // Ident responder: the answer for one query from peerAddress, judged against the
  // current connection.
  std::string IdentReply(std::string_view query, std::string_view peerAddress) const {
    return IdentAnswer(query, peerAddress, CurrentIdentConnection(), AuthOptions);
  }
  // Starts the ident listener (Loaded does when UseAuth is on). A listener that cannot be
  // opened is dropped without a report.
  virtual void StartIdent();
  // The port the ident listener is bound to, "" when it is not listening.
  std::string IdentListenPort() const;
  // Where outgoing lines go while no socket is attached (tests, tools).
  std::function<void(const std::string& wireLine)> QuoteSink;

  // Events.
  TBeforeQuote BeforeQuote;
  TBeforeConnect BeforeConnect;
  TBeforeDisconnect BeforeDisconnect;
  TBeforeQuit BeforeQuit;
  TBeforeJoin BeforeJoin;
  TBeforeTopic BeforeTopic;
  TBeforePart BeforePart;
  TBeforePrivmsg BeforePrivateMessage;
  TBeforeNotice BeforeNotice;
  TBeforeNickChange BeforeNickChange;
  TBeforeMode BeforeMode;
  TAfterNickChanged AfterNickChanged;
  TAfterJoined AfterJoined;
  TAfterParted AfterParted;
  TAfterKicked AfterKicked;
  TAfterServerPing AfterServerPing;
  TStartEvent AfterStarted;
  TAfterConnect SocketConnect;
  TAfterDisconnect SocketDisconnect;
  TOnError SocketError;
  TBGException SocketBgException;
  TAuthConnected SocketAuth;
  TOnServerMessage OnServerQuote;
  TServerError OnServerError;
  TOnChannelmsg OnMessageChannel;
  TOnPrivmsg OnMessagePrivate;
  TOnNotice OnMessageNotice;
  TIrcAction OnMessageAction;
  TOnUserCtcp OnUserCtcp;
  TOnUserJoin OnUserJoin;
  TOnUserPart OnUserPart;
  TOnUserQuit OnUserQuit;
  TOnUserKick OnUserKick;
  TOnUserNickChange OnUserNickChange;
  TOnUserTopic OnUserTopic;
  TOnUserInvite OnUserInvite;
  TOnModeChange OnIRCMode;
  TOnNamesList OnIRCNames;
  TOnChannelList OnIRCList;
  TOnWhoList OnIRCWho;
  TOnWhoisDisplay OnIRCWhois;
  TOnMotdDisplay OnIRCMotd;
  TOnNotifyResult OnIRCNotify;
  TOnNickInUse OnIRCNickInUse;
  TOnNoSuchNick OnIRCNoSuchNickChannel;
  TOnCannotJoin OnIRCCannotJoin;
  TDccGet OnDccFileGet;
  TDccGetResume OnDccFileGetResume;
  TDccChatIncoming OnDccChat;
  TLinesNotSent OnLinesNotSent;
  TLinesNotSent OnAutomaticLinesRefused;

 protected:
  // CTCP requests inside PRIVMSG (text begins with byte 1).
  virtual void HandleCtcp(const std::string& line, const std::string& nick, const std::string& host,
                          const std::string& ident, const std::string& target, const std::string& text);
  // The port pair and server address of the live IRC connection, for the ident responder.
  virtual TIdentConnection CurrentIdentConnection() const;

 private:
  // Socket notices.
  void HandleSessionConnected(TObject* Sender, uint16_t ErrCode);
  void HandleSessionClosed(TObject* Sender, uint16_t ErrCode);
  void HandleSocketError(TObject* Sender);
  void HandleBgException(TObject* Sender, const std::exception& E, bool& CanClose);
  void RegistrationDataAvailable(TObject* Sender, uint16_t ErrCode);
  void DataAvailable(TObject* Sender, uint16_t ErrCode);
  // Both data handlers: reads one line and hands it to the phase's handler.
  void ReceiveLine(TObject* Sender, bool registration);
  // Sends whatever the socket still holds, pumping events meanwhile (end of registration).
  void FlushSocket();
  // Releases the socket (deferred when one of its own notices is running).
  void ReleaseSocket();
  // Hands one wire line to the socket, or to QuoteSink without one; false when it did not go.
  bool Deliver(const std::string& wire);
  // Tells the owner of a line that it will not go out.
  static void NotSent(const TLane& Lane);
  // Forgets the lines waiting to be sent; with report, OnLinesNotSent tells how many.
  void DropWaitingLines(bool report);
  // Closes the socket of the connection that quit, when the server has not done so in time.
  void CloseAfterQuit();

  // Takes the CASEMAPPING of a 005 reply line, when it names one.
  void TakeCaseMapping(std::string_view line);
  void HandlePrivmsg(const std::string& line, const std::string& nick, const std::string& ident,
                     const std::string& host, const std::string& target, const std::string& text);
  struct TLineScratch;
  void HandleNumeric(TLineScratch& S, int32_t numeric, const std::string& line, const std::string& prefix,
                     const std::string& param1, const std::string& param2, const std::string& trailing);

  void HandleDcc(const std::string& nick, const std::string& body);
  bool CtcpReplyAllowed();

  std::string FCurrentServer;
  bool FIsConnected = false;
  bool FConnecting = false;
  bool FQuitting = false;
  uint16_t FCloseError = 0;
  // Counts the connects, so a late timer knows the connection it was meant for.
  uint64_t FConnectionSerial = 0;
  std::unique_ptr<QTimer> FQuitTimer;
  uint64_t FQuitSerial = 0;
  bool FCtcpReplied = false;
  std::chrono::steady_clock::time_point FLastCtcpReply{};
  bool FRegistering = true;
  TambleCaseMap::TCaseMapping FCaseMapping = TambleCaseMap::TCaseMapping::Rfc1459;
  TChannelList FChannels;
  AsyncSocket::TTambleSocket* FSocket = nullptr;
  // Working strings of the lines being handled, one set per nesting depth.
  class TScratchUse;
  void Parse(TLineScratch& S, const std::string& line);
  std::vector<std::unique_ptr<TLineScratch>> FScratch;
  std::size_t FDepth = 0;
  std::unique_ptr<TIdentResponder> FIdent;
  // "user@host" of the own prefix as last seen; "" while not known on this connection.
  std::string FOwnUserHost;
  std::unique_ptr<TSendPacer> FPacer;
};

// The option values the client's component is stored with; they replace the
// constructor's defaults when the component is created for the main window.
struct TTambleStoredValues {
  std::string ServerHost;
  std::string ServerPort;
  std::string UserName;
  std::string UserIdent;
  std::string MyNick;
  bool IgnoreColors;
  std::string DefaultQuitMessage;
  std::string VersionReply;
  std::string FingerReply;
  bool ReplyOnPing;
  bool AnswerCtcps;
  std::string SocksPassword;
  TSocksAuthentication SocksAuthentication;
  std::string System;
  std::string Ident;
  bool UseAuth;
  bool Enabled;
};

// The client component's stored values.
const TTambleStoredValues& ClientStoredValues();
// Puts stored values into a component's options (the loading step is the caller's).
void ApplyStoredValues(TTamble& component, const TTambleStoredValues& values);
// Creates the client's component: constructor defaults, the stored values, the owner's
// event bindings (bindEvents, may be empty), then the loading step.
std::unique_ptr<TTamble> CreateClientTamble(const std::function<void(TTamble&)>& bindEvents = {},
                                            const TTambleStoredValues& values = ClientStoredValues());

// Defaults the constructor applies where the fields are empty.
inline constexpr const char* kDefaultServerHost = "irc.libera.chat";
// The SOCKS password a component starts with; a setting, not a built-in secret: the
// stored values carry it and the client may replace it.
inline constexpr const char* kDefaultSocksPassword = "0";

}  // namespace tamble
