// Listening, accepting and the other socket operations: binding the local end, linger
// and keep-alive, Dup, pausing, peer and local names, lookups, datagram receives and the
// drain loop.
#include "engine/AsyncSocket_internal.h"

#include <cstdio>
#include <cstring>

#include "platform/Pump.h"
#include "platform/rtl.h"

namespace AsyncSocket {

using namespace detail;
using winsock::SOCKET_ERROR;

// Binds to FLocalAddr and FLocalPortNum. When the port is 0 the system picks one, and getsockname
// reads back the chosen port so FLocalPortNum and FLocalPortStr show the real value. A failure in
// either call stores the error in FLastError and reports it, but leaves the socket open.
void TCustomAsyncSocket::BindLocal() {
  sockaddr_in lsin{};
  lsin.sin_family = AF_INET;
  lsin.sin_port = WS(htons)(FLocalPortNum);
  lsin.sin_addr.s_addr = SocketResolveHost(FLocalAddr);
  if (WS(bind)(FHSocket, reinterpret_cast<sockaddr*>(&lsin), sizeof lsin) != 0) {
    FLastError = WSAGetLastErrorBound();
    ReportErrorFmt("winsock.bind failed, error #%d", FLastError);
    return;
  }
  int len = sizeof lsin;
  if (WS(getsockname)(FHSocket, reinterpret_cast<sockaddr*>(&lsin), &len) != 0) {
    FLastError = WSAGetLastErrorBound();
    ReportErrorFmt("winsock.getsockname failed, error #%d", FLastError);
    return;
  }
  FLocalPortNum = WS(ntohs)(lsin.sin_port);
  FLocalPortStr = rtl::IntToStr(FLocalPortNum);
}

void TCustomAsyncSocket::SetLingerOption() {
  // wsLingerNoSet leaves linger as the system set it. Any other setting needs an open socket.
  if (LingerOnOff == wsLingerNoSet) return;
  if (FHSocket == INVALID_SOCKET) {
    ReportError("Cannot set linger option at this time");
    return;
  }
  linger l{};
  l.l_onoff = LingerOnOff == wsLingerOn ? 1 : 0;
  // l_linger is a 16-bit field, so only the low 16 bits of LingerTimeout are kept: 70000 becomes
  // 4464.
  l.l_linger = LingerTimeout & 0xFFFF;
  if (WS(setsockopt)(FHSocket, SOL_SOCKET, SO_LINGER, &l, sizeof l) == SOCKET_ERROR)
    SocketError("setsockopt(SO_LINGER)");
}

void TCustomAsyncSocket::SetKeepAliveOption() {
  // Any value other than wsKeepAliveOff turns SO_KEEPALIVE on.
  if (KeepAliveOnOff == wsKeepAliveOff) return;
  int on = 1;
  if (WS(setsockopt)(FHSocket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == SOCKET_ERROR) {
    SocketError("setsockopt(SO_KEEPALIVE)");
    return;
  }
  // Only wsKeepAliveOnCustom also sets the idle time and probe interval through
  // SIO_KEEPALIVE_VALS, whose first field 1 switches keep-alive on. If SO_KEEPALIVE failed, this
  // step is skipped.
  if (KeepAliveOnOff == wsKeepAliveOnCustom) {
    ws::tcp_keepalive in{1, static_cast<ws::u_long>(KeepAliveTime), static_cast<ws::u_long>(KeepAliveInterval)};
    ws::tcp_keepalive out{};
    ws::DWORD returned = 0;
    if (Bound2(gProcs.WSAIoctl, "WSAIoctl")(FHSocket, ws::SIO_KEEPALIVE_VALS, &in, sizeof in, &out, sizeof out,
                                            &returned, nullptr, nullptr) == SOCKET_ERROR)
      SocketError("Socket_WSAIoctl(SIO_KEEPALIVE_VALS)");
  }
}

// Serves datagram and raw sockets, which have no peer to wait for. The state passes through
// wsListening to wsConnected and the session-connected notice fires at once. Any handler may
// destroy the object, so Gone is checked after each step, and false tells the caller to stop.
bool TCustomAsyncSocket::AnnounceOpenWithoutPeer() {
  ChangeState(wsListening);
  if (Gone()) return false;
  ChangeState(wsConnected);
  if (Gone()) return false;
  NotifySessionConnected(0);
  return !Gone();
}

void TCustomAsyncSocket::Listen() {
  TDispatchGuard guard(this);
  // Port, protocol and address must all be assigned. Each missing one sets WSAEINVAL before
  // reporting, so the error code handlers read matches the message.
  if (!FPortAssigned) {
    WSASetLastErrorBound(ws::WSAEINVAL);
    SocketError("listen: port not assigned");
    return;
  }
  if (!FProtoAssigned) {
    WSASetLastErrorBound(ws::WSAEINVAL);
    SocketError("listen: protocol not assigned");
    return;
  }
  if (!FAddrAssigned) {
    WSASetLastErrorBound(ws::WSAEINVAL);
    SocketError("listen: address not assigned");
    return;
  }
  if (!ResolveAndOpen(true)) return;
  // SO_REUSEADDR is applied only to datagram sockets, and it has to come before bind to take
  // effect.
  if (FType == SOCK_DGRAM && ReuseAddr && !SwitchOptionOn(SOL_SOCKET, SO_REUSEADDR, "setsockopt(SO_REUSEADDR)", true))
    return;
  // Binds to sin as ResolveAndOpen filled it.
  if (WS(bind)(FHSocket, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
    SocketErrorAndClose("Bind");
    return;
  }
  ChangeState(wsBound);
  if (Gone()) return;
  switch (FType) {
    case SOCK_STREAM:
      // ListenBacklog bounds the queue of connections not yet accepted. The socket then stays in
      // wsListening, and FD_ACCEPT notices lead to Accept.
      if (WS(listen)(FHSocket, ListenBacklog) != 0) {
        SocketErrorAndClose("Listen");
        return;
      }
      ChangeState(wsListening);
      if (Gone()) return;
      break;
    case SOCK_DGRAM:
      if (MultiCast) {
        ip_mreq mreq{};
        mreq.imr_multiaddr.s_addr = WS(inet_addr)(MultiCastAddrStr.c_str());
        // Joins the multicast group on the interface of the bound local address.
        mreq.imr_interface.s_addr = sin.sin_addr.s_addr;
        if (WS(setsockopt)(FHSocket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) == SOCKET_ERROR) {
          SocketError("setsockopt(IP_ADD_MEMBERSHIP)");
          return;
        }
      }
      if (!AnnounceOpenWithoutPeer()) return;
      break;
    case SOCK_RAW:
      // With wsoSIO_RCVALL the raw socket is put in receive-all mode. This comes after bind,
      // because the option applies to a socket bound to a local interface.
      if (ComponentOptions & wsoSIO_RCVALL) {
        ws::u_long on = 1;
        ws::DWORD returned = 0;
        if (Bound2(gProcs.WSAIoctl, "WSAIoctl")(FHSocket, ws::SIO_RCVALL, &on, sizeof on, nullptr, 0, &returned,
                                                nullptr, nullptr) == SOCKET_ERROR) {
          SocketErrorAndClose("WSAIoctl(SIO_RCVALL)");
          return;
        }
      }
      if (!AnnounceOpenWithoutPeer()) return;
      break;
    default: SocketError("Listen: unexpected protocol."); return;
  }
  // Notices are selected only once the socket is bound and its state is set.
  SelectEvents(ws::FD_READ | ws::FD_WRITE | ws::FD_ACCEPT | ws::FD_CLOSE, "WSAASyncSelect");
}

SOCKET TCustomAsyncSocket::Accept() {
  // Only a listening socket accepts. The peer's address is written into sin, replacing this
  // socket's resolved address. The returned handle belongs to the caller, which can hand it to
  // Dup.
  if (FState != wsListening) {
    WSASetLastErrorBound(ws::WSAEINVAL);
    SocketError("not a listening socket");
    return INVALID_SOCKET;
  }
  int len = sizeof sin;
  const SOCKET s = WS(accept)(FHSocket, reinterpret_cast<sockaddr*>(&sin), &len);
  if (s == INVALID_SOCKET) {
    SocketError("Accept");
    return INVALID_SOCKET;
  }
  return s;
}

void TCustomAsyncSocket::Dup(SOCKET NewHSocket) {
  TDispatchGuard guard(this);
  // 0 and INVALID_SOCKET are refused with WSAEINVAL.
  if (NewHSocket == 0 || NewHSocket == INVALID_SOCKET) {
    WSASetLastErrorBound(ws::WSAEINVAL);
    SocketError("Dup");
    return;
  }
  // A socket still open is closed first and the state goes through wsClosed, so handlers see the
  // old session end before the new one starts.
  if (FState != wsClosed) {
    if (FHSocket != INVALID_SOCKET && WS(closesocket)(FHSocket) != 0) {
      SocketError("Dup (closesocket)");
      return;
    }
    FHSocket = INVALID_SOCKET;
    ChangeState(wsClosed);
    if (Gone()) return;
  }
  FHSocket = NewHSocket;
  // The new connection id makes notices keyed to the old one, such as the socks timeout, be
  // ignored.
  ++FConnectionId;
  if (!ReadBufferSizes()) return;
  SetLingerOption();
  // FD_ACCEPT is not selected, since the handle taken over is a connected socket.
  if (!SelectEvents(ws::FD_READ | ws::FD_WRITE | ws::FD_CONNECT | ws::FD_CLOSE, "WSAAsyncSelect")) return;
  MarkConnected();
}

void TCustomAsyncSocket::MarkConnected() { ChangeState(wsConnected); }

void TCustomAsyncSocket::Pause() {
  // Selecting no events stops the window from getting notices until Resume selects FSelectEvent
  // again.
  FPaused = true;
  if (FHSocket != INVALID_SOCKET) WS(WSAAsyncSelect)(FHSocket, FWindowHandle, 0, 0);
}

void TCustomAsyncSocket::Resume() {
  FPaused = false;
  if (FHSocket != INVALID_SOCKET) WS(WSAAsyncSelect)(FHSocket, FWindowHandle, WM_ASYNCSELECT, FSelectEvent);
}

std::string TCustomAsyncSocket::PeerAddr() {
  // Returns the text "error" rather than throwing, both when not connected and when getpeername
  // fails, so callers compare against it.
  if (FState != wsConnected) return "error";
  sockaddr_in a{};
  int len = sizeof a;
  if (WS(getpeername)(FHSocket, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    SocketError("GetPeerAddr");
    return "error";
  }
  return WS(inet_ntoa)(a.sin_addr);
}

std::string TCustomAsyncSocket::PeerPort() {
  if (FState != wsConnected) return "error";
  sockaddr_in a{};
  int len = sizeof a;
  if (WS(getpeername)(FHSocket, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    SocketError("GetPeerPort");
    return "error";
  }
  return rtl::IntToStr(WS(ntohs)(a.sin_port));
}

int TCustomAsyncSocket::GetPeerName(sockaddr_in& NameOut, int NameLen) {
  // -1 means not connected. NameLen is passed by value, so the length getpeername writes back is
  // not returned.
  if (FState != wsConnected) return -1;
  int len = NameLen;
  return WS(getpeername)(FHSocket, reinterpret_cast<sockaddr*>(&NameOut), &len);
}

int TCustomAsyncSocket::GetSockName(sockaddr_in& SockAddr, int& NameLen) {
  return WS(getsockname)(FHSocket, reinterpret_cast<sockaddr*>(&SockAddr), &NameLen);
}

std::string TCustomAsyncSocket::GetSocketPort() {
  // Only bound, connected and listening sockets have a local name; any other state gives "error".
  if (FState != wsBound && FState != wsConnected && FState != wsListening) return "error";
  sockaddr_in a{};
  int len = sizeof a;
  if (GetSockName(a, len) != 0) return "error";
  // Sixteen bytes hold any port, which has at most five digits (65535).
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", WS(ntohs)(a.sin_port));
  return buf;
}

std::string TCustomAsyncSocket::GetSocketAddr() {
  if (FState != wsBound && FState != wsConnected && FState != wsListening) return "error";
  sockaddr_in a{};
  int len = sizeof a;
  if (GetSockName(a, len) != 0) return "error";
  return WS(inet_ntoa)(a.sin_addr);
}

bool TCustomAsyncSocket::HasValue64(const std::uint8_t (&Value)[8]) {
  for (auto b : Value)
    if (b) return true;
  return false;
}

void TCustomAsyncSocket::ClearValue64(std::uint8_t (&Value)[8]) { std::memset(Value, 0, 8); }

// The memcmp result is compared with Equal: true asks for identical bytes, false for differing
// ones.
bool TCustomAsyncSocket::SameValue64(const std::uint8_t (&A)[8], const std::uint8_t (&B)[8], bool Equal) {
  return (std::memcmp(A, B, 8) == 0) == Equal;
}

// ---------------------------------------------------------------------------------------
// Lookups.

// A lookup refused before it starts: reported to OnError and to OnDnsLookupDone.
void TCustomAsyncSocket::FailLookupInput(const std::string& Msg) {
  ReportErrorCode(ws::WSAEINVAL, Msg);
  // The done event is skipped if the error handler destroyed the object.
  if (!Gone()) TriggerDnsLookupDone(ws::WSAEINVAL);
}

// An address for a reverse lookup: neither empty nor longer than 256 characters. Otherwise
// the lookup is refused as FailLookupInput reports it.
bool TCustomAsyncSocket::ReverseLookupInputOk(const std::string& HostAddr) {
  if (!HostAddr.empty() && HostAddr.size() <= 256) return true;
  FailLookupInput("ReverseDnsLookup: Invalid host name.");
  return false;
}

void TCustomAsyncSocket::CancelLookupAndClearResults() {
  // The handle is zeroed whatever the cancel returns, and both result fields are emptied before
  // the new lookup.
  if (FDnsLookupHandle != 0) WS(WSACancelAsyncRequest)(FDnsLookupHandle);
  FDnsLookupHandle = 0;
  DnsResult.clear();
  DnsResultList.clear();
}

// Starts an asynchronous lookup; a reply that arrived while Start was still running is
// handed to Reply once the handle is known.
void TCustomAsyncSocket::StartLookup(const std::string& Caller, const std::string& Subject,
                                     const std::function<ws::HANDLE()>& Start,
                                     void (TCustomAsyncSocket::*Reply)(TMessage&)) {
  // Replies come back as window messages, so a window is required.
  if (FWindowHandle == 0) {
    ReportError(Caller + ": Window not assigned");
    return;
  }
  // Cleared before Start so that only a reply arriving during Start, while FDnsLookupHandle is
  // still 0, is replayed below.
  FDnsLookupCheckMsg = false;
  const ws::HANDLE h = Start();
  if (h == 0) {
    FLastError = WSAGetLastErrorBound();
    ReportError(Fmt("%s: can't start DNS lookup, error #%d", Subject, FLastError));
    return;
  }
  FDnsLookupHandle = h;
  // Replays the kept reply now that the handle is set, through the same reply method a message
  // would reach.
  if (FDnsLookupCheckMsg) {
    FDnsLookupCheckMsg = false;
    (this->*Reply)(FDnsLookupTempMsg);
  }
}

// The reply of the running lookup: Store fills the results from it on success. A reply
// before the handle is known is kept for StartLookup; a stale one is ignored.
void TCustomAsyncSocket::TakeLookupReply(TMessage& Msg, void (TCustomAsyncSocket::*Store)(const ws::THostEntry&)) {
  if (FDnsLookupHandle == 0) {
    FDnsLookupTempMsg = Msg;
    FDnsLookupCheckMsg = true;
    ws::THostEntry discard;
    ws::WSAAsyncLookupResult(Msg.WParam, discard);
    return;
  }
  // A reply for a cancelled or earlier request carries another handle and is dropped.
  if (Msg.WParam != FDnsLookupHandle) return;
  const ws::HANDLE h = FDnsLookupHandle;
  // The handle is cleared before the done event, so a handler can start a new lookup.
  FDnsLookupHandle = 0;
  // The error sits in LParam. Results are stored only when the error is 0 and the entry could be
  // read, but the done event fires either way with that code.
  const auto err = static_cast<std::uint16_t>(ws::WSAGETASYNCERROR(Msg.LParam));
  ws::THostEntry e;
  const bool got = ws::WSAAsyncLookupResult(h, e);
  if (err == 0 && got) (this->*Store)(e);
  TriggerDnsLookupDone(err);
}

void TCustomAsyncSocket::StoreAddresses(const ws::THostEntry& E) {
  DnsResultList.clear();
  // Each address is stored in dotted form in list order. DnsResult gets the first one and stays
  // empty if there is none.
  for (std::uint32_t a : E.h_addr_list) {
    in_addr ia{};
    ia.s_addr = a;
    DnsResultList.emplace_back(WS(inet_ntoa)(ia));
  }
  if (!DnsResultList.empty()) DnsResult = DnsResultList.front();
}

void TCustomAsyncSocket::StoreNames(const ws::THostEntry& E) {
  // The official name comes first and is also DnsResult; empty aliases are skipped.
  DnsResult = E.h_name;
  DnsResultList.clear();
  DnsResultList.push_back(E.h_name);
  for (const auto& alias : E.h_aliases)
    if (!alias.empty()) DnsResultList.push_back(alias);
}

void TCustomAsyncSocket::DnsLookup(const std::string& HostName) {
  TDispatchGuard guard(this);
  if (HostName.empty()) {
    FailLookupInput("DNS lookup: invalid host name.");
    return;
  }
  CancelLookupAndClearResults();
  if (IsDottedAddress(HostName)) {
    const std::uint32_t a = WS(inet_addr)(rtl::Trim(HostName).c_str());
    if (a != INADDR_NONE || rtl::Trim(HostName) == "255.255.255.255") {
      in_addr ia{};
      ia.s_addr = a;
      DnsResult = WS(inet_ntoa)(ia);
      DnsResultList.push_back(DnsResult);
      TriggerDnsLookupDone(0);
      return;
    }
  }
  // The lambda captures HostName by reference, which is valid because StartLookup calls it before
  // returning.
  StartLookup(
      "DnsLookup", HostName,
      [&] { return WS(WSAAsyncGetHostByName)(FWindowHandle, WM_ASYNCGETHOSTBYNAME, HostName.c_str()); },
      &TCustomAsyncSocket::WMAsyncGetHostByName);
}

void TCustomAsyncSocket::WMAsyncGetHostByName(TMessage& Msg) {
  TakeLookupReply(Msg, &TCustomAsyncSocket::StoreAddresses);
}

void TCustomAsyncSocket::ReverseDnsLookup(const std::string& HostAddr) {
  TDispatchGuard guard(this);
  if (!ReverseLookupInputOk(HostAddr)) return;
  CancelLookupAndClearResults();
  // a holds the address in network order and is passed as a 4-byte buffer. The lambda below
  // captures it by reference, which is valid because StartLookup runs it at once.
  const std::uint32_t a = WS(inet_addr)(HostAddr.c_str());
  StartLookup(
      "ReverseDnsLookup", HostAddr,
      [&] {
        return WS(WSAAsyncGetHostByAddr)(FWindowHandle, WM_ASYNCGETHOSTBYADDR, reinterpret_cast<const char*>(&a), 4,
                                         AF_INET);
      },
      &TCustomAsyncSocket::WMAsyncGetHostByAddr);
}

void TCustomAsyncSocket::WMAsyncGetHostByAddr(TMessage& Msg) { TakeLookupReply(Msg, &TCustomAsyncSocket::StoreNames); }

// Same input check as ReverseDnsLookup, but it blocks in gethostbyaddr and then reports through
// the same done event. On failure the Winsock error becomes the done code.
void TCustomAsyncSocket::ReverseDnsLookupSync(const std::string& HostAddr) {
  TDispatchGuard guard(this);
  if (!ReverseLookupInputOk(HostAddr)) return;
  DnsResult.clear();
  DnsResultList.clear();
  const std::uint32_t a = WS(inet_addr)(HostAddr.c_str());
  const ws::THostEntry* e;
  {
    TWinsockCall call;
    e = WS(gethostbyaddr)(reinterpret_cast<const char*>(&a), 4, AF_INET);
  }
  if (!e) {
    TriggerDnsLookupDone(static_cast<std::uint16_t>(WSAGetLastErrorBound()));
    return;
  }
  StoreNames(*e);
  TriggerDnsLookupDone(0);
}

void TCustomAsyncSocket::CancelDnsLookup() {
  // With nothing pending no event fires. If the cancel fails, the handle is still dropped and the
  // error reported. On success, handlers get WSAEINTR unless the object is being destroyed.
  if (FDnsLookupHandle == 0) return;
  if (WS(WSACancelAsyncRequest)(FDnsLookupHandle) != 0) {
    FDnsLookupHandle = 0;
    SocketError("WSACancelAsyncRequest");
    return;
  }
  FDnsLookupHandle = 0;
  if (!FDestroying) TriggerDnsLookupDone(ws::WSAEINTR);
}

int TCustomAsyncSocket::RecvFromRaw(void* Buffer, int BufferSize, sockaddr_in& From, int& FromLen) {
  return WS(recvfrom)(FHSocket, Buffer, BufferSize, 0, reinterpret_cast<sockaddr*>(&From), &FromLen);
}

int TCustomAsyncSocket::ReceiveFrom(void* Buffer, int BufferSize, sockaddr_in& From, int& FromLen) {
  const int r = RecvFromRaw(Buffer, BufferSize, From, FromLen);
  // A negative result stores the error and leaves FReadCount alone; zero or more is added to
  // FReadCount.
  if (r < 0) FLastError = WSAGetLastErrorBound();
  else FReadCount += r;
  return r;
}

// Keeps the message pump running until the socket closes, so data arriving before the close is
// still delivered through TriggerDataAvailable.
void TCustomAsyncSocket::DrainUntilClosed() {
  TDispatchGuard guard(this);
  // Also stops when the object is gone or the application is terminating.
  while (FHSocket != INVALID_SOCKET && FState != wsClosed && !Gone() && !pump::Terminating()) {
    ProcessPendingMessages();
    if (FHSocket == INVALID_SOCKET || Gone()) break;
    ws::u_long n = 0;
    // FIONREAD gives the number of bytes waiting; if it fails, the loop ends.
    if (WS(ioctlsocket)(FHSocket, FIONREAD, &n) == SOCKET_ERROR) break;
    if (n > 0) {
      TriggerDataAvailable(0);
      if (Gone() || FHSocket == INVALID_SOCKET) break;
    }
    char c;
    // A zero-length receive probes the socket; any error other than WSAEWOULDBLOCK ends the loop.
    if (RecvRaw(&c, 0, 0) < 1) {
      FLastError = WSAGetLastErrorBound();
      if (FLastError != ws::WSAEWOULDBLOCK) break;
    }
    // Waits at most 50 ms for messages between rounds, so the loop does not spin.
    WaitForMessages(50);
  }
}

}  // namespace AsyncSocket
