// The socket core: construction and destruction, the message window and its reports,
// the receive loop, events, error reporting, properties, connecting, closing and the
// receive operations.
#include "engine/AsyncSocket_internal.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/Pump.h"
#include "platform/rtl.h"

namespace AsyncSocket {

namespace {
// How long one read report may keep the event loop before the rest waits for the next turn.
constexpr std::chrono::milliseconds kReceiveSlice{16};
}  // namespace

using namespace detail;
using winsock::SOCKET_ERROR;

// The outermost guard deletes the socket as it unwinds. Each guard lowers FDispatchDepth, and the
// delete happens only when the depth reaches zero, Free() was asked for meanwhile, and Teardown is
// not already running. Example: a handler calls Close() (depth 2) and then Free(). Free only sets
// FFreePending; Close's guard brings the depth back to 1, and MessageArrived's guard brings it to
// 0 and deletes.
TCustomAsyncSocket::TDispatchGuard::~TDispatchGuard() {
  if (--FSocket->FDispatchDepth == 0 && FSocket->FFreePending && !FSocket->FDestroying) delete FSocket;
}

// The window comes first so FThreadId records the creating thread. The qualified ResetToDefaults
// call runs this class's defaults. gSocketCount counts live sockets under gWSockLock; Teardown
// lowers it and releases the library when it falls below one.
TCustomAsyncSocket::TCustomAsyncSocket() {
  CreateHiddenWindow();
  FBufSize = 1460;
  MultiCastIpTTL = 1;
  ListenBacklog = 5;
  TCustomAsyncSocket::ResetToDefaults();
  KeepAliveOnOff = wsKeepAliveOnSystem;
  KeepAliveTime = 30000;
  KeepAliveInterval = 1000;
  std::lock_guard<std::recursive_mutex> g(gWSockLock);
  ++gSocketCount;
}

// All destruction work is in Teardown, so the destructor and any other caller share one path.
TCustomAsyncSocket::~TCustomAsyncSocket() { Teardown(); }

// FTornDown makes teardown run once. FDestroying is set before Close, which keeps CloseConnection
// from raising OnSessionClosed and makes any Free() during teardown return at once. The cancel and
// close steps are wrapped because exceptions must not leave a destructor.
void TCustomAsyncSocket::Teardown() {
  if (FTornDown) return;
  FTornDown = true;
  FDestroying = true;
  try {
    CancelDnsLookup();
  } catch (...) {
  }
  try {
    if (FState != wsClosed) Close();
  } catch (...) {
  }
  if (FHSocket != INVALID_SOCKET) {
    // Left open by a failed operation: never leak the descriptor.
    ws::WSAAsyncSelect(FHSocket, 0, 0, 0);
    ws::closesocket(FHSocket);
    FHSocket = INVALID_SOCKET;
  }
  // The logger's notification is removed so it can no longer call back into this object.
  if (FSockLogger) {
    FSockLogger->RemoveFreeNotification(this);
    FSockLogger = nullptr;
  }
  {
    // The count and the library release are changed together under the lock that the constructor
    // also takes.
    std::lock_guard<std::recursive_mutex> g(gWSockLock);
    --gSocketCount;
    if (gSocketCount < 1) ReleaseWinsock();
  }
  // Queued data and DNS results are dropped, and the window goes last, after every step above that
  // could still reach it.
  DeleteBufferedData();
  DnsResultList.clear();
  DestroyHiddenWindow();
}

// Free() is a no-op during teardown. Inside any dispatch (FDispatchDepth > 0) it only marks the
// object, and the outermost TDispatchGuard deletes it; otherwise it deletes at once.
void TCustomAsyncSocket::Free() {
  if (FDestroying) return;
  if (FDispatchDepth > 0) {
    FFreePending = true;  // deleted when the outermost call into the socket returns
    return;
  }
  delete this;
}

// This is the target of the message posted by Release(). It runs under MessageArrived's guard, so
// Free only marks the object, and deletion follows as that guard unwinds.
void TCustomAsyncSocket::DeleteFreed() { Free(); }

// ---------------------------------------------------------------------------------------
// Window and messages.

void TCustomAsyncSocket::CreateHiddenWindow() {
  // The callback captures this and sends every message for the window to MessageArrived. A failure
  // goes through ReportError, which throws when no OnError handler is set.
  FWindowHandle = msgwin::AllocateHWnd([this](TMessage& m) { MessageArrived(m); });
  FThreadId = msgwin::GetCurrentThreadId();
  if (FWindowHandle == 0) ReportError("Cannot create a hidden window for TAsyncSocket");
}

void TCustomAsyncSocket::DestroyHiddenWindow() {
  if (FWindowHandle != 0) {
    msgwin::DeallocateHWnd(FWindowHandle);
    FWindowHandle = 0;
  }
}

void TCustomAsyncSocket::MessageArrived(TMessage& Msg) {
  // This is the entry point for every message. The guard raises the dispatch depth so a Free()
  // inside any handler is deferred. Exceptions never leave the window procedure: they go to
  // HandleBgException, which by default aborts the connection.
  if (Gone()) return;
  TDispatchGuard guard(this);
  try {
    WndProc(Msg);
  } catch (const std::exception& e) {
    HandleBgException(e);
  } catch (...) {
    HandleBgException(ESocketException("Unknown exception"));
  }
}

void TCustomAsyncSocket::WndProc(TMessage& MsgRec) {
  switch (MsgRec.Msg) {
    case WM_ASYNCSELECT: WMASyncSelect(MsgRec); break;
    case WM_ASYNCGETHOSTBYNAME: WMAsyncGetHostByName(MsgRec); break;
    case WM_ASYNCGETHOSTBYADDR: WMAsyncGetHostByAddr(MsgRec); break;
    case WM_CLOSE_DELAYED: Close(); break;
    case WM_WSOCKET_RELEASE: DeleteFreed(); break;
    // The deliberate throw is caught in MessageArrived, which exercises the background exception
    // path.
    case WM_TRIGGER_EXCEPTION: throw ESocketException("Test exception in AsyncSocket");
    default: break;
  }
}

void TCustomAsyncSocket::WMASyncSelect(TMessage& Msg) {
  // LParam packs the event bits and an error code, and WParam carries the socket handle the report
  // is about.
  const unsigned ev = ws::WSAGETSELECTEVENT(Msg.LParam);
  const auto err = static_cast<std::uint16_t>(ws::WSAGETSELECTERROR(Msg.LParam));
  // The dump text is built only when the logger asks for loWsockDump.
  if (CheckLogOptions(SockLogger::loWsockDump)) {
    std::string s =
        "AsyncSelect CtrlSocket" + rtl::IntToStr(static_cast<long long>(Msg.WParam)) + ", " + rtl::IntToStr(ev);
    if (ev & ws::FD_CONNECT) s += " FD_CONNECT";
    if (ev & ws::FD_READ) s += " FD_READ";
    if (ev & ws::FD_WRITE) s += " FD_WRITE";
    if (ev & ws::FD_CLOSE) s += " FD_CLOSE";
    if (ev & ws::FD_ACCEPT) s += " FD_ACCEPT";
    DebugLog(SockLogger::loWsockDump, s);
  }
  // A report for a handle other than the current FHSocket, such as one closed since, is dropped,
  // and so is every report while paused. Events are handled in a fixed order (connect, read,
  // write, accept, close), and after each one the rest are skipped if the socket is gone.
  if (static_cast<SOCKET>(Msg.WParam) != FHSocket || FPaused) return;
  if (ev & ws::FD_CONNECT) {
    HandleConnectEvent(err);
    if (Gone()) return;
  }
  if (ev & ws::FD_READ) {
    HandleReadEvent(err);
    if (Gone()) return;
  }
  if (ev & ws::FD_WRITE) {
    HandleWriteEvent(err);
    if (Gone()) return;
  }
  if (ev & ws::FD_ACCEPT) {
    HandleAcceptEvent(err);
    if (Gone()) return;
  }
  if (ev & ws::FD_CLOSE) HandleCloseEvent(err);
}

void TCustomAsyncSocket::HandleConnectEvent(std::uint16_t Err) {
  // A second connect report for an already connected socket is ignored. On a failed connect the
  // state still passes through wsConnected, and OnSessionConnected sees the nonzero Err. The
  // socket is then closed, unless the handler already closed it or started a new attempt, which
  // changes FConnectionId.
  if (FState == wsConnected) return;
  const std::uint64_t conn = FConnectionId;
  ChangeState(wsConnected);
  if (Gone()) return;
  NotifySessionConnected(Err);
  // A handler that closed and connected again owns the new attempt: leave it alone.
  if (Gone() || FConnectionId != conn) return;
  if (Err != 0 && FState != wsClosed) Close();
}

void TCustomAsyncSocket::HandleReadEvent(std::uint16_t Err) {
  // A read report can arrive before the connect report is handled. The first read then moves the
  // state to connected and reports the connection, with the same error, before any data is read.
  if (FState != wsConnected) {
    ChangeState(wsConnected);
    if (Gone()) return;
    NotifySessionConnected(Err);
    if (Gone()) return;
  }
  ASyncReceive(Err, ComponentOptions);
}

void TCustomAsyncSocket::HandleWriteEvent(std::uint16_t Err) {
  // TryToSend moves queued data to the handle. OnDataSent fires only when the queue turned out
  // empty.
  TryToSend();
  if (Gone()) return;
  if (bAllSent) TriggerDataSent(Err);
}

void TCustomAsyncSocket::HandleAcceptEvent(std::uint16_t Err) { TriggerSessionAvailable(Err); }

void TCustomAsyncSocket::HandleCloseEvent(std::uint16_t Err) {
  // A close report while still connecting, or after the handle is gone, is ignored. FCloseInvoked
  // keeps the close event to once per connection; CloseConnection checks the same flag.
  if (FState == wsConnecting || FHSocket == INVALID_SOCKET) return;
  const std::uint64_t conn = FConnectionId;
  // wsoNoReceiveLoop is cleared and Drain ignores kReceiveSlice, so every byte already queued
  // reaches OnDataAvailable before the close event.
  ASyncReceive(0, ComponentOptions & ~static_cast<TSocketOptions>(wsoNoReceiveLoop), true);
  // A handler that closed (and maybe connected again) has already reported this close.
  if (Gone() || FConnectionId != conn || FHSocket == INVALID_SOCKET) return;
  if (!FCloseInvoked) {
    FCloseInvoked = true;
    TriggerSessionClosed(Err);
    if (Gone() || FConnectionId != conn) return;
  }
  if (FState != wsClosed) Close();
}

void TCustomAsyncSocket::ASyncReceive(std::uint16_t Error, TSocketOptions MySocketOptions, bool Drain) {
  // Each pass raises OnDataAvailable. With no handler, up to 1024 bytes are read into scratch and
  // thrown away so readiness is cleared. The loop ends when no-loop is set, on an error, when a
  // handler closed or reconnected, when FIONREAD shows zero, or once 16 ms have passed without
  // Drain. Example: a large backlog read 4 KB per pass keeps going for one slice, and the rest
  // waits for a later read report.
  const std::uint64_t conn = FConnectionId;
  const auto until = std::chrono::steady_clock::now() + kReceiveSlice;
  bool more = true;
  while (more) {
    // The error is cleared each pass, so a failure recorded during the handler's own Receive ends
    // the loop below.
    FLastError = 0;
    try {
      if (!TriggerDataAvailable(Error)) {
        char scratch[1024];
        const int r = RecvRaw(scratch, sizeof scratch, 0);
        if (r < 0) {
          FLastError = WSAGetLastErrorBound();
          // WSAEWOULDBLOCK means nothing is left to read, so the loop ends without an error.
          if (FLastError == ws::WSAEWOULDBLOCK) {
            FLastError = 0;
            break;
          }
        }
      }
      if (Gone()) return;
      if (MySocketOptions & wsoNoReceiveLoop) break;
      if (FLastError != 0) {
        if (FLastError == -1) FLastError = 0;
        break;
      }
      if (FHSocket == INVALID_SOCKET || FConnectionId != conn) break;  // closed by a handler
      ws::u_long n = 0;
      // The FIONREAD byte count decides whether another pass is needed.
      if (WS(ioctlsocket)(FHSocket, FIONREAD, &n) == SOCKET_ERROR) {
        FLastError = WSAGetLastErrorBound();
        break;
      }
      // Another pass happens only when bytes remain and either draining or the slice has not run
      // out.
      more = n > 0 && (Drain || std::chrono::steady_clock::now() < until);
    } catch (const std::exception& e) {
      // A handler that failed: reported like any other handler exception (which aborts
      // the connection unless the background handler keeps it).
      HandleBgException(e);
      // Nothing more is done after the report, since the background handler may have aborted or
      // freed the socket.
      return;
    } catch (...) {
      HandleBgException(ESocketException("Unknown exception"));
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Events.

void TCustomAsyncSocket::ChangeState(TSocketState NewState) {
  // FState is set before the event so the handler already sees the new state. There is no event
  // when the state is unchanged or the socket is gone.
  const TSocketState old = FState;
  FState = NewState;
  if (old != NewState && !Gone()) TriggerChangeState(old, NewState);
}

bool TCustomAsyncSocket::TriggerDataAvailable(std::uint16_t ErrCode) {
  // The result tells ASyncReceive whether a handler consumed the data or it must discard bytes
  // itself.
  if (!OnDataAvailable) return false;
  TDataAvailable h = OnDataAvailable;
  h(this, ErrCode);
  return true;
}

void TCustomAsyncSocket::TriggerSessionAvailable(std::uint16_t ErrCode) {
  if (OnSessionAvailable) {
    TSessionAvailable h = OnSessionAvailable;
    h(this, ErrCode);
  }
}

// Every connection report in this file (after a connect event, on a first read, for a datagram
// open) goes through this one call.
void TCustomAsyncSocket::NotifySessionConnected(std::uint16_t ErrCode) { TriggerSessionConnected(ErrCode); }

void TCustomAsyncSocket::TriggerSessionConnected(std::uint16_t ErrCode) {
  if (OnSessionConnected) {
    TSessionConnected h = OnSessionConnected;
    h(this, ErrCode);
  }
}

void TCustomAsyncSocket::TriggerSessionClosed(std::uint16_t ErrCode) {
  // The Gone() check keeps a socket that is being freed from raising a close event.
  if (OnSessionClosed && !Gone()) {
    TSessionClosed h = OnSessionClosed;
    h(this, ErrCode);
  }
}

void TCustomAsyncSocket::TriggerDataSent(std::uint16_t ErrCode) {
  if (CheckLogOptions(SockLogger::loWsockDump)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%08X TriggerDataSent %d",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)), FHSocket);
    DebugLog(SockLogger::loWsockDump, buf);
  }
  if (OnDataSent) {
    TDataSent h = OnDataSent;
    h(this, ErrCode);
  }
}

void TCustomAsyncSocket::TriggerSendData(int BytesSent) {
  if (OnSendData) {
    TSendData h = OnSendData;
    h(this, BytesSent);
  }
}

void TCustomAsyncSocket::TriggerChangeState(TSocketState OldState, TSocketState NewState) {
  if (OnChangeState) {
    TChangeState h = OnChangeState;
    h(this, OldState, NewState);
  }
}

void TCustomAsyncSocket::TriggerDnsLookupDone(std::uint16_t ErrCode) {
  if (OnDnsLookupDone) {
    TDnsLookupDone h = OnDnsLookupDone;
    h(this, ErrCode);
  }
}

void TCustomAsyncSocket::TriggerError() {
  if (OnError) {
    TNotifyEvent h = OnError;
    h(this);
  }
}

// ---------------------------------------------------------------------------------------
// Errors.

void TCustomAsyncSocket::ReportError(const std::string& Msg) {
  // With OnError set, the message text is not passed on: the handler receives only the socket, and
  // callers store the code in FLastError first. Without a handler the text is thrown.
  if (OnError) TriggerError();
  else throw ESocketException(Msg);
}

void TCustomAsyncSocket::ReportErrorCode(int Code, const std::string& Msg) {
  // Both Winsock's last error and FLastError hold the code, so an OnError handler can read either.
  WSASetLastErrorBound(Code);
  FLastError = Code;
  ReportError(Msg);
}

void TCustomAsyncSocket::ReportErrorFmt(const char* F, const std::string& Arg) { ReportError(Fmt(F, Arg, 0)); }

void TCustomAsyncSocket::ReportErrorFmt(const char* F, int Arg) { ReportError(Fmt(F, "", Arg)); }

void TCustomAsyncSocket::SocketError(const std::string& SockFunc) {
  // The report reads "Error <code> in function <name>" followed by a line break and the error
  // text. A reset or not-connected error means the connection is dead. Example: recv failing with
  // WSAECONNRESET while connected closes the handle, drops the queue, raises OnSessionClosed, sets
  // wsClosed, and only then reports the error.
  const int code = WSAGetLastErrorBound();
  const std::string line = "Error " + rtl::IntToStr(code) + " in function " + SockFunc + "\r\n" + ErrorText(code);
  if (code == ws::WSAECONNRESET || code == ws::WSAENOTCONN) {
    if (FHSocket != INVALID_SOCKET) WS(closesocket)(FHSocket);
    FHSocket = INVALID_SOCKET;
    DeleteBufferedData();  // nothing queued can go out any more
    if (FState != wsClosed) TriggerSessionClosed(static_cast<std::uint16_t>(code));
    ChangeState(wsClosed);
  }
  FLastError = code;
  ReportError(line);
}

void TCustomAsyncSocket::SocketErrorAndClose(const std::string& SockFunc) {
  // The code is read first and written back after closesocket, so the report names the original
  // failure. Because the state is already closed, SocketError raises no close event.
  const int code = WSAGetLastErrorBound();
  if (FHSocket != INVALID_SOCKET) {
    WS(closesocket)(FHSocket);
    FHSocket = INVALID_SOCKET;
  }
  DeleteBufferedData();
  ChangeState(wsClosed);
  WSASetLastErrorBound(code);
  SocketError(SockFunc);
}

void TCustomAsyncSocket::HandleBgException(const std::exception& E) {
  // canClose starts true, so a handler exception aborts the connection unless OnBgException clears
  // it. Failures of the background handler and of Abort are swallowed, since this runs inside
  // message dispatch.
  bool canClose = true;
  if (OnBgException) {
    try {
      TBgExceptionEvent h = OnBgException;
      h(this, E, canClose);
    } catch (...) {
    }
  }
  if (Gone()) return;
  if (canClose) {
    try {
      Abort();
    } catch (...) {
    }
  }
}

// ---------------------------------------------------------------------------------------
// Logger.

void TCustomAsyncSocket::SetSockLogger(TSockLogger* Value) {
  // The free notification clears the pointer if the logger dies first. The old logger's
  // notification is removed so it stops touching this socket.
  if (FSockLogger == Value) return;
  if (FSockLogger) FSockLogger->RemoveFreeNotification(this);
  FSockLogger = Value;
  if (FSockLogger) FSockLogger->FreeNotification(this, [this](TSockLogger*) { FSockLogger = nullptr; });
}

bool TCustomAsyncSocket::CheckLogOptions(TLogOption LogOption) {
  // This is false without a logger, so callers build log text only when it will be used.
  return FSockLogger && FSockLogger->LogOptions().Contains(LogOption);
}

void TCustomAsyncSocket::DebugLog(TLogOption LogOption, const std::string& Msg) {
  if (FSockLogger) FSockLogger->LogMessage(this, LogOption, Msg);
}

// ---------------------------------------------------------------------------------------
// Properties.

// Addr, Port and Proto: an equal value is ignored only while the field is assigned, so
// reconnecting with the same values works; a change needs a closed socket.
void TCustomAsyncSocket::SetEndpointField(const std::string& Value, std::string& Field, bool& Assigned, bool& Resolved,
                                          const char* FieldName) {
  if (Assigned && Value == Field) return;
  if (FState != wsClosed) {
    ReportErrorCode(ws::WSAEISCONN, std::string("Cannot change ") + FieldName + " if not closed");
    return;
  }
  // The value is stored trimmed, for example " 80 " becomes "80". A blank value leaves the field
  // unassigned, so Connect rejects it. Clearing the resolved flag makes the next open resolve it
  // again.
  Field = rtl::Trim(Value);
  Assigned = !Field.empty();
  Resolved = false;
}

void TCustomAsyncSocket::SetAddr(const std::string& Value) {
  SetEndpointField(Value, FAddrStr, FAddrAssigned, FAddrResolved, "Addr");
}

void TCustomAsyncSocket::SetPort(const std::string& Value) {
  SetEndpointField(Value, FPortStr, FPortAssigned, FPortResolved, "Port");
}

void TCustomAsyncSocket::SetProto(const std::string& Value) {
  SetEndpointField(Value, FProtoStr, FProtoAssigned, FProtoResolved, "Proto");
}

void TCustomAsyncSocket::SetLocalAddr(const std::string& Value) {
  if (FState != wsClosed) {
    ReportErrorCode(ws::WSAEISCONN, "Cannot change LocalAddr if not closed");
    return;
  }
  FLocalAddr = Value.empty() ? std::string("0.0.0.0") : rtl::Trim(Value);
  if (FLocalAddr.empty()) FLocalAddr = "0.0.0.0";
}

void TCustomAsyncSocket::SetLocalPort(const std::string& Value) {
  if (FState != wsClosed) {
    ReportErrorCode(ws::WSAEISCONN, "Cannot change LocalPort if not closed");
    return;
  }
  FLocalPortStr = rtl::Trim(Value);
  FLocalPortResolved = false;
}

// The requested version bytes are process-wide and shared by every socket.
std::uint8_t TCustomAsyncSocket::ReqVerLow() const { return gReqVerLow; }
std::uint8_t TCustomAsyncSocket::ReqVerHigh() const { return gReqVerHigh; }

void TCustomAsyncSocket::SetReqVerLow(std::uint8_t Value) {
  // The version can change only before the library is loaded (gLibHandle 0). Afterwards the
  // attempt is reported as WSAEINVAL through SocketError.
  std::lock_guard<std::recursive_mutex> g(gWSockLock);
  if (gReqVerLow == Value) return;
  if (gLibHandle != 0) {
    WSASetLastErrorBound(ws::WSAEINVAL);
    SocketError("SetReqVerLow: WinSock version can't be changed now");
    return;
  }
  gReqVerLow = Value;
}

void TCustomAsyncSocket::SetReqVerHigh(std::uint8_t Value) {
  std::lock_guard<std::recursive_mutex> g(gWSockLock);
  if (gReqVerHigh == Value) return;
  if (gLibHandle != 0) {
    WSASetLastErrorBound(ws::WSAEINVAL);
    SocketError("SetReqVerHigh: WinSock version can't be changed now");
    return;
  }
  gReqVerHigh = Value;
}

// ---------------------------------------------------------------------------------------
// Opening: the steps Connect and Listen share.

// Runs resolution steps; a resolver failure is reported with Prefix in front of its
// message (LastError holds the resolver's code), and the result is false.
bool TCustomAsyncSocket::ResolveGuarded(const char* Prefix, const std::function<void()>& Steps) {
  // Only ESocketException is caught; other exceptions reach the caller. When the resolver left no
  // Winsock error, WSAEINVAL is recorded instead.
  try {
    Steps();
    return true;
  } catch (const ESocketException& e) {
    FLastError = WSAGetLastErrorBound();
    if (FLastError == 0) FLastError = ws::WSAEINVAL;
    ReportError(Prefix + e.Message());
    return false;
  }
}

// The protocol gives the socket type: for a connect 6 is a stream and 17 a datagram socket,
// any other a raw one; a listener is raw when Proto begins with "raw_" (the protocol is
// the rest of the text), else a datagram socket for 17 and a stream socket otherwise.
void TCustomAsyncSocket::ResolveProtocol(bool Listening) {
  if (FProtoResolved) return;
  // Example: listening with "raw_icmp" gives SOCK_RAW with the protocol resolved from "icmp" (at
  // most ten characters after the prefix are used). Listening with "udp" gives a datagram socket,
  // and connecting with "tcp" gives a stream.
  if (Listening && rtl::CompareText(FProtoStr.substr(0, 4), "raw_") == 0) {
    FType = SOCK_RAW;
    FProto = SocketResolveProto(FProtoStr.size() > 4 ? FProtoStr.substr(4, 10) : std::string());
  } else {
    FProto = SocketResolveProto(FProtoStr);
    if (Listening) FType = FProto == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
    else FType = FProto == IPPROTO_TCP ? SOCK_STREAM : FProto == IPPROTO_UDP ? SOCK_DGRAM : SOCK_RAW;
  }
  FProtoResolved = true;
}

// The remote port (against Proto) and address of the address record, each unless done.
void TCustomAsyncSocket::ResolveRemotePort(const std::string& PortText) {
  if (FPortResolved) return;
  // The port is stored in network byte order in sin, while FPortNum keeps the host-order value for
  // logging.
  FPortNum = SocketResolvePort(PortText, FProtoStr);
  sin.sin_port = WS(htons)(FPortNum);
  FPortResolved = true;
}

void TCustomAsyncSocket::ResolveRemoteHost(const std::string& HostText) {
  if (FAddrResolved) return;
  // The resolved host value goes straight into sin's address.
  sin.sin_addr.s_addr = SocketResolveHost(HostText);
  FAddrResolved = true;
}

// Resolves what is not resolved yet (protocol, port, for a connect the local port,
// address), drops the send queue and makes the handle. False when a step failed
// (reported).
bool TCustomAsyncSocket::ResolveAndOpen(bool Listening) {
  // The steps run in order and stop at the first failure. Each has its own resolved flag, so a
  // retry after a failure redoes only the unfinished ones. The local port is resolved only for a
  // connect.
  const bool resolved = ResolveGuarded(Listening ? "listen: " : "connect: ", [&] {
    ResolveProtocol(Listening);
    ResolveRemotePort(FPortStr);
    if (!Listening && !FLocalPortResolved) {
      FLocalPortNum = SocketResolvePort(FLocalPortStr, FProtoStr);
      FLocalPortResolved = true;
    }
    ResolveRemoteHost(FAddrStr);
  });
  if (!resolved) return false;
  // The queue is dropped before the new handle exists, so nothing left from an earlier connection
  // is sent on it. FConnectionId is raised even if socket() fails, and handlers compare it to
  // detect a new attempt.
  DeleteBufferedData();
  FHSocket = WS(socket)(FAddrFormat, FType, FProto);
  ++FConnectionId;
  if (FHSocket == INVALID_SOCKET) {
    SocketError(Listening ? "socket" : "Connect (socket)");
    return false;
  }
  return true;
}

// The send and receive buffer sizes are only read (a failure still ends the caller).
bool TCustomAsyncSocket::ReadBufferSizes() {
  // The option values are read but not kept.
  int optval = 0;
  int optlen = sizeof optval;
  if (WS(getsockopt)(FHSocket, SOL_SOCKET, SO_SNDBUF, &optval, &optlen) == SOCKET_ERROR) {
    SocketError("getsockopt(SO_SNDBUF)");
    return false;
  }
  optlen = sizeof optval;
  if (WS(getsockopt)(FHSocket, SOL_SOCKET, SO_RCVBUF, &optval, &optlen) == SOCKET_ERROR) {
    SocketError("getsockopt(SO_RCVBUF)");
    return false;
  }
  return true;
}

// Switches a boolean option on; a failure is the socket error of SockFunc, with the handle
// closed first when CloseOnError.
bool TCustomAsyncSocket::SwitchOptionOn(int Level, int Option, const char* SockFunc, bool CloseOnError) {
  int on = 1;
  if (WS(setsockopt)(FHSocket, Level, Option, &on, sizeof on) != SOCKET_ERROR) return true;
  if (CloseOnError) SocketErrorAndClose(SockFunc);
  else SocketError(SockFunc);
  return false;
}

// The reports of Mask from now on; a failure is the socket error of SockFunc.
bool TCustomAsyncSocket::SelectEvents(long Mask, const char* SockFunc) {
  // FSelectEvent is stored before the call so ThreadAttach can register the same mask again.
  FSelectEvent = Mask;
  if (WS(WSAAsyncSelect)(FHSocket, FWindowHandle, WM_ASYNCSELECT, FSelectEvent) == 0) return true;
  SocketError(SockFunc);
  return false;
}

// ---------------------------------------------------------------------------------------
// Connect, close, abort.

void TCustomAsyncSocket::ResetToDefaults() {
  // This restores IPv4 TCP with Proto assigned as "tcp". Address and port become unassigned, so
  // they must be set again after a close. Linger is on with zero timeout, and FlushTimeout returns
  // to 60.
  sin = sockaddr_in{};
  sin.sin_family = AF_INET;
  FAddrFormat = PF_INET;
  FAddrAssigned = false;
  FAddrResolved = false;
  FPortAssigned = false;
  FPortResolved = false;
  FLocalPortResolved = false;
  FProtoAssigned = true;
  FProtoResolved = false;
  FProto = IPPROTO_TCP;
  FProtoStr = "tcp";
  FType = SOCK_STREAM;
  FLocalPortStr = "0";
  FLocalAddr = "0.0.0.0";
  LingerOnOff = wsLingerOn;
  LingerTimeout = 0;
  FHSocket = INVALID_SOCKET;
  FSelectEvent = 0;
  FState = wsClosed;
  bAllSent = true;
  FPaused = false;
  FReadCount = 0;
  FCloseInvoked = false;
  FlushTimeout = 60;
}

void TCustomAsyncSocket::Connect() {
  // The guard defers any Free() made by handlers during the connect. The order is: checks, resolve
  // and open, read buffer sizes, wsOpened, options for the socket type, event registration, then
  // connect.
  TDispatchGuard guard(this);
  if (FHSocket != INVALID_SOCKET && FState != wsClosed) {
    ReportErrorCode(ws::WSAEISCONN, "Connect: Socket already in use");
    return;
  }
  if (!FPortAssigned) {
    ReportErrorCode(ws::WSAEINVAL, "Connect: No Port Specified");
    return;
  }
  if (!FAddrAssigned) {
    ReportErrorCode(ws::WSAEINVAL, "Connect: No IP Address Specified");
    return;
  }
  if (!FProtoAssigned) {
    ReportErrorCode(ws::WSAEINVAL, "Connect: No Protocol Specified");
    return;
  }
  if (!ResolveAndOpen(false) || !ReadBufferSizes()) return;
  ChangeState(wsOpened);
  if (Gone()) return;
  // An OnChangeState handler that moved the state again ends the connect with WSAEINVAL.
  if (FState != wsOpened) {
    WSASetLastErrorBound(ws::WSAEINVAL);
    SocketError("Connect (Invalid operation in OnChangeState)");
    return;
  }

  // A datagram socket is always bound locally. Multicast TTL is set only when it differs from 1,
  // the interface only for a specific local address, and SO_BROADCAST only for the broadcast
  // address.
  if (FType == SOCK_DGRAM) {
    BindLocal();
    if (MultiCast) {
      if (MultiCastIpTTL != 1) {
        unsigned char ttl = static_cast<unsigned char>(MultiCastIpTTL);
        if (WS(setsockopt)(FHSocket, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) == SOCKET_ERROR) {
          SocketError("setsockopt(IP_MULTICAST_TTL)");
          return;
        }
      }
      if (FLocalAddr != "0.0.0.0") {
        in_addr ia{};
        ia.s_addr = SocketResolveHost(FLocalAddr);
        if (WS(setsockopt)(FHSocket, IPPROTO_IP, IP_MULTICAST_IF, &ia, sizeof ia) == SOCKET_ERROR) {
          SocketError("setsockopt(IP_MULTICAST_IF)");
          return;
        }
      }
    }
    if (sin.sin_addr.s_addr == INADDR_BROADCAST &&
        !SwitchOptionOn(SOL_SOCKET, SO_BROADCAST, "setsockopt(SO_BROADCAST)"))
      return;
  } else {
    // A stream socket gets address reuse, optional no-delay, linger and keep-alive. It is bound
    // only when a local port or address was given.
    if (!SwitchOptionOn(SOL_SOCKET, SO_REUSEADDR, "setsockopt(SO_REUSEADDR)")) return;
    if ((ComponentOptions & wsoTcpNoDelay) &&
        !SwitchOptionOn(IPPROTO_TCP, TCP_NODELAY, "setsockopt(IPPROTO_TCP, TCP_NODELAY)"))
      return;
    SetLingerOption();
    SetKeepAliveOption();
    if (FLocalPortNum != 0 || FLocalAddr != "0.0.0.0") BindLocal();
  }

  // Registering makes the handle non-blocking, so the connect below normally returns
  // WSAEWOULDBLOCK and finishes later with a connect report.
  if (!SelectEvents(ws::FD_READ | ws::FD_WRITE | ws::FD_ACCEPT | ws::FD_CONNECT | ws::FD_CLOSE, "WSAAsyncSelect"))
    return;

  // A datagram socket has no handshake: it counts as connected as soon as it is registered.
  if (FType == SOCK_DGRAM) {
    ChangeState(wsConnected);
    if (Gone()) return;
    NotifySessionConnected(0);
    return;
  }
  if (CheckLogOptions(SockLogger::loWsockInfo)) {
    DebugLog(SockLogger::loWsockInfo, std::string("TAsyncSocket will connect to ") + WS(inet_ntoa)(sin.sin_addr) + ":" +
                                          rtl::IntToStr(FPortNum));
  }
  // WSAEWOULDBLOCK is the normal pending case, and the socket stays in wsConnecting until the
  // connect report.
  if (WS(connect)(FHSocket, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
    FLastError = WSAGetLastErrorBound();
    if (FLastError != ws::WSAEWOULDBLOCK) {
      SocketError("Connect");
      return;
    }
  }
  ChangeState(wsConnecting);
}

void TCustomAsyncSocket::Close() {
  TDispatchGuard guard(this);
  CloseConnection(true, 0);
}

// Posting makes Close run later from the message loop, after the current handler has returned.
void TCustomAsyncSocket::CloseDelayed() { msgwin::PostMessage(FWindowHandle, WM_CLOSE_DELAYED, 0, 0); }

// Posting lets the socket be freed after the current handler chain, through DeleteFreed.
void TCustomAsyncSocket::Release() { msgwin::PostMessage(FWindowHandle, WM_WSOCKET_RELEASE, 0, 0); }

void TCustomAsyncSocket::Abort() {
  TDispatchGuard guard(this);
  AbortConnection(0);
}

void TCustomAsyncSocket::AbortConnection(std::uint16_t ErrCode) {
  // The lookup and the queue are dropped first. A zero linger is set only for a connected TCP
  // socket. CloseConnection then runs without the send shutdown that Close performs.
  CancelDnsLookup();
  DeleteBufferedData();
  if (FHSocket != INVALID_SOCKET && FState == wsConnected && FProto == IPPROTO_TCP) {
    // An abortive close: linger on with no time, so the peer gets a reset.
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 0;
    if (WS(setsockopt)(FHSocket, SOL_SOCKET, SO_LINGER, &l, sizeof l) == SOCKET_ERROR) {
      SocketError("setsockopt(SO_LINGER)");
    }
  }
  CloseConnection(false, ErrCode);
}

// Whatever is still queued when the handle goes can never be sent: it is freed with the
// handle, so a dead connection holds no memory and AllSent() tells the truth.
void TCustomAsyncSocket::CloseConnection(bool Shut, std::uint16_t ErrCode) {
  // With no handle there is nothing to close: the queue is dropped, and a socket not yet closed
  // moves to wsClosed and is reset, with no close event.
  if (FHSocket == INVALID_SOCKET) {
    DeleteBufferedData();
    if (FState != wsClosed) {
      ChangeState(wsClosed);
      ResetToDefaults();
    }
    return;
  }
  if (FState == wsClosed) return;
  // Close sends the send-side shutdown first, so the peer sees an orderly end; Abort skips it.
  if (Shut) Shutdown(1);
  for (;;) {
    // closesocket is retried while it reports WSAEWOULDBLOCK, with messages pumped between tries.
    // WSANOTINITIALISED counts as closed. Any other failure is reported and ends the close without
    // the close event.
    if (WS(closesocket)(FHSocket) == 0) break;
    FLastError = WSAGetLastErrorBound();
    if (FLastError == ws::WSAEWOULDBLOCK) {
      ProcessPendingMessages();
      continue;
    }
    FHSocket = INVALID_SOCKET;
    if (FLastError != ws::WSANOTINITIALISED) {
      DeleteBufferedData();
      SocketError("Disconnect (closesocket)");
      return;
    }
    break;
  }
  FHSocket = INVALID_SOCKET;
  DeleteBufferedData();
  ChangeState(wsClosed);
  // The close event is raised once per connection and never during teardown.
  if (!FDestroying && !FCloseInvoked && !Gone()) {
    FCloseInvoked = true;
    try {
      TriggerSessionClosed(ErrCode);
    } catch (...) {
      ResetAfterClose();  // a failing handler must not leave the next connection without its close event
      throw;
    }
  }
  ResetAfterClose();
}

void TCustomAsyncSocket::ResetAfterClose() {
  // A handler that connected again owns the new connection: leave it alone.
  if (FState != wsClosed || FHSocket != INVALID_SOCKET) return;
  // Resetting is wrapped so a failure there cannot fail the close itself.
  try {
    ResetToDefaults();
  } catch (...) {
  }
}

void TCustomAsyncSocket::Shutdown(int How) {
  if (CheckLogOptions(SockLogger::loWsockInfo)) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%08X TCustomAsyncSocket.Shutdown %d %d",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)), How, FHSocket);
    DebugLog(SockLogger::loWsockInfo, buf);
  }
  // CloseConnection passes How = 1, which shuts down only the sending direction.
  if (FHSocket != INVALID_SOCKET) WS(shutdown)(FHSocket, How);
}

// Pumping runs any pending message, including this socket's own, so handlers can run reentrantly.
// MessageArrived's guard then defers any deletion.
void TCustomAsyncSocket::ProcessPendingMessages() { pump::ProcessMessages(); }

void TCustomAsyncSocket::WaitForMessages(int MaxWaitMs) { pump::WaitAndProcessMessages(MaxWaitMs); }

void TCustomAsyncSocket::ThreadDetach() {
  // Detaching stops reports and destroys the window on the owning thread. FSelectEvent is kept so
  // ThreadAttach, on the new thread, can create a window and register the same mask.
  if (msgwin::GetCurrentThreadId() != FThreadId) {
    ReportError("Cannot detach from other thread");
    return;
  }
  if (FHSocket != INVALID_SOCKET) WS(WSAAsyncSelect)(FHSocket, FWindowHandle, 0, 0);
  DestroyHiddenWindow();
}

void TCustomAsyncSocket::ThreadAttach() {
  if (FWindowHandle != 0) {
    ReportError("Cannot attach when not detached");
    return;
  }
  CreateHiddenWindow();
  if (FHSocket != INVALID_SOCKET && FSelectEvent != 0)
    WS(WSAAsyncSelect)(FHSocket, FWindowHandle, WM_ASYNCSELECT, FSelectEvent);
}

// ---------------------------------------------------------------------------------------
// Receive path.

int TCustomAsyncSocket::RcvdCount() {
  // The result is 0 without a handle, -1 after a reported failure, and otherwise the byte count
  // from FIONREAD.
  if (FHSocket == INVALID_SOCKET) return 0;
  ws::u_long n = 0;
  if (WS(ioctlsocket)(FHSocket, FIONREAD, &n) == SOCKET_ERROR) {
    SocketError("ioctlSocket");
    return -1;
  }
  return static_cast<int>(n);
}

int TCustomAsyncSocket::RecvRaw(void* Buffer, int BufferSize, int Flags) {
  return WS(recv)(FHSocket, Buffer, BufferSize, Flags);
}

int TCustomAsyncSocket::Receive(void* Buffer, int BufferSize) {
  // FServedFromBuffer is cleared before and after the read. If it is set during RecvRaw, those
  // bytes are not added to FReadCount a second time.
  FServedFromBuffer = false;
  const int r = RecvRaw(Buffer, BufferSize, 0);
  if (r < 0) FLastError = WSAGetLastErrorBound();
  else if (!FServedFromBuffer) FReadCount += r;  // bytes from a buffer were counted when they came in
  FServedFromBuffer = false;
  return r;
}

int TCustomAsyncSocket::ReceiveString(std::string& S) {
  // The string is sized to the pending byte count, or 255 when none is reported. It is emptied on
  // end of data or error. Example: 40 bytes pending give a 40-byte string; with none pending the
  // read tries 255 bytes and may return -1 with an empty string.
  int n = RcvdCount();
  if (n < 0) {
    S.clear();
    return -1;
  }
  if (n == 0) n = 255;
  S.resize(static_cast<std::size_t>(n));
  const int r = Receive(S.data(), n);
  if (r < 1) S.clear();
  else S.resize(static_cast<std::size_t>(r));
  return r;
}

std::string TCustomAsyncSocket::ReceiveStr() {
  std::string s;
  ReceiveString(s);
  return s;
}

}  // namespace AsyncSocket
