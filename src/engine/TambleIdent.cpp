/*
 * Answers ident queries about the component's own IRC connection, using a listener that accepts
 * any number of short-lived sessions. TIdentQueryReader collects one query line per session, and
 * IdentAnswer turns a query and the peer's address into a reply line. TImpl owns the listener and
 * the session records: Accept creates a record with a deadline, and Read answers once the line is
 * complete and then drops the session. Dropped or expired sessions are erased only by Sweep, which
 * a single-shot timer runs from the event loop; Arm keeps that timer aimed at the earliest
 * deadline.
 */
#include "engine/TambleIdent.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <list>
#include <optional>

#include "engine/AsyncSocket.h"
#include "engine/TambleCommon.h"
#include "engine/tamble.h"
#include "platform/rtl.h"

namespace TambleIdent {

using tamble::TAuthOptions;
using tamble::TTamble;
using TambleCommon::OneLine;

bool TIdentQueryReader::Feed(std::string_view data) {
  // After completion every further byte is ignored, so bytes sent after the line end never reach
  // the query.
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
  // Only one trailing CR is removed: "113 , 6667\r\n" yields the query "113 , 6667".
  if (FComplete && !FQuery.empty() && FQuery.back() == '\r') FQuery.pop_back();
  return FComplete;
}

namespace {

// A port number 1..65535 written in plain decimal digits (blanks around allowed).
std::optional<uint16_t> IdentPort(std::string_view text) {
  const std::string t = rtl::Trim(text);
  // More than five characters is rejected before any arithmetic, so v cannot overflow; "065535"
  // fails here on length alone.
  if (t.empty() || t.size() > 5) return std::nullopt;
  uint32_t v = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint32_t(c - '0');
  }
  // Zero and values such as 70000 are out of range and give no port.
  if (v == 0 || v > 65535) return std::nullopt;
  return static_cast<uint16_t>(v);
}

// IPv4-mapped IPv6 addresses compare as their IPv4 form.
std::string_view PlainAddress(std::string_view a) {
  // The size test requires something after the prefix, and SameText lets an upper-case prefix
  // match too.
  if (a.size() > 7 && rtl::SameText(a.substr(0, 7), "::ffff:")) a.remove_prefix(7);
  return a;
}

}  // namespace

std::string IdentAnswer(std::string_view query, std::string_view peerAddress, const TIdentConnection& connection,
                        const TAuthOptions& options) {
  const auto comma = query.find(',');
  // Only the first comma splits the query, so "1,2,3" sends "2,3" to IdentPort and fails there.
  const auto ours = comma == std::string_view::npos ? std::nullopt : IdentPort(query.substr(0, comma));
  const auto theirs = comma == std::string_view::npos ? std::nullopt : IdentPort(query.substr(comma + 1));
  if (!ours || !theirs) {
    // Each port that failed is echoed as 0: "abc, 6667" gives "0, 6667 : ERROR :
    // INVALID-PORT\r\n".
    return rtl::IntToStr(ours.value_or(0)) + ", " + rtl::IntToStr(theirs.value_or(0)) + " : ERROR : INVALID-PORT\r\n";
  }
  const std::string pair = rtl::IntToStr(*ours) + ", " + rtl::IntToStr(*theirs);
  // Every condition must hold at once: a query naming the right ports from another host, or
  // arriving while disconnected, still gets NO-USER.
  const bool ours_match = connection.Connected && *ours == connection.LocalPort && *theirs == connection.RemotePort &&
                          !connection.ServerAddress.empty() &&
                          PlainAddress(peerAddress) == PlainAddress(connection.ServerAddress);
  if (options.Enabled && ours_match)
    return pair + " : USERID : " + OneLine(options.System) + " : " + OneLine(options.Ident) + "\r\n";
  return pair + " : ERROR : NO-USER\r\n";
}

struct TIdentResponder::TImpl {
  explicit TImpl(TTamble& owner) : FOwner(owner) {
    FTimer.setSingleShot(true);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Sweep(); });
  }
  ~TImpl() {
    FTimer.stop();
    // End closes and frees each open socket and clears its handlers, so no notice can reach this
    // object after it is gone.
    for (auto& session : FSessions) End(*session);
    if (FListener) {
      // The handlers are cleared before Free so that freeing the listener cannot call back into a
      // half-destroyed object.
      FListener->OnSessionAvailable = nullptr;
      FListener->OnError = nullptr;
      FListener->Free();
    }
  }
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;

  bool Start() {
    const TAuthOptions& o = FOwner.AuthOptions;
    FListener = new AsyncSocket::TAsyncSocket();
    try {
      FListener->SetAddr(o.ListenAddress);
      FListener->SetPort(o.ListenPort);
      FListener->SetProto("tcp");
      // The accept handler is bound before Listen so that no incoming connection goes unhandled.
      FListener->OnSessionAvailable = [this](TObject*, uint16_t e) { Accept(e); };
      FListener->Listen();  // raises while no error handler is bound
    } catch (const std::exception&) {
      FListener->Free();
      FListener = nullptr;
      return false;
    }
    // Listen can return without throwing and still not be listening; that case is treated like a
    // failure.
    if (FListener->State() != AsyncSocket::wsListening) {
      FListener->Free();
      FListener = nullptr;
      return false;
    }
    FListener->OnError = [](TObject*) {};  // a failed accept just loses that peer
    return true;
  }

  // Empty until Start has succeeded.
  std::string Port() const { return FListener ? FListener->GetSocketPort() : std::string(); }

  struct TSession {
    // Null once the session has ended; the record itself stays in FSessions until the next Sweep
    // erases it.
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
    // Peer is read only after Dup, because the handle must be attached to the socket before its
    // address is known.
    s->Dup(h);
    sp->Peer = s->PeerAddr();
    sp->Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FOwner.AuthOptions.QueryTimeoutMs);
    // The handlers capture the raw record pointer, which stays valid because the list node keeps
    // its address and End clears the handlers before Sweep erases the record.
    s->OnDataAvailable = [this, sp](TObject*, uint16_t) { Read(*sp); };
    s->OnSessionClosed = [this, sp](TObject*, uint16_t) { Drop(*sp); };
    FSessions.push_back(std::move(session));
    // A socket that failed to attach is ended at once, but its record stays in the list until the
    // next Sweep.
    if (s->State() != AsyncSocket::wsConnected) Drop(*sp);
    Arm();
  }

  void Read(TSession& session) {
    AsyncSocket::TAsyncSocket* s = session.Socket;
    if (!s) return;
    char buf[256];
    // Each data notice reads at most 256 bytes; a longer line is finished over later notices.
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

  // Socket is nulled and the handlers cleared before Close, so a close notice cannot re-enter Drop
  // and a repeated End does nothing.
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
      // Ending and erasing happen in the same pass, so an expired session is gone after one sweep.
      if (session.Socket && now >= session.Deadline) End(session);  // no query in time
      if (!session.Socket) it = FSessions.erase(it);
      else ++it;
    }
    Arm();
  }

  // Wakes the sweep for the earliest deadline.
  void Arm() {
    if (FSessions.empty()) return;
    auto next = FSessions.front()->Deadline;
    for (const auto& session : FSessions) next = std::min(next, session->Deadline);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
    // A deadline already past gives 0, so the sweep runs on the next event-loop turn.
    const int ms = static_cast<int>(std::max<long long>(0, wait.count()));
    // The timer is only ever moved earlier: with 3000 ms pending and a new 1000 ms deadline it
    // restarts at 1000, while a 5000 ms deadline leaves it alone.
    if (!FTimer.isActive() || FTimer.remainingTime() > ms) FTimer.start(ms);
  }

  TTamble& FOwner;
  AsyncSocket::TAsyncSocket* FListener = nullptr;
  // The records are held by pointer so that each one keeps its address while others are erased.
  std::list<std::unique_ptr<TSession>> FSessions;
  QTimer FTimer;
};

// Each public member forwards to TImpl, which holds the listener, the sessions and the timer.
TIdentResponder::TIdentResponder(TTamble& owner) : FImpl(std::make_unique<TImpl>(owner)) {}
TIdentResponder::~TIdentResponder() = default;
bool TIdentResponder::Start() { return FImpl->Start(); }
std::string TIdentResponder::Port() const { return FImpl->Port(); }

}  // namespace TambleIdent
