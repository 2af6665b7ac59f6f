/*
 * Wraps WinSock in event-driven socket objects. Entry points of wsock32.dll and ws2_32.dll are
 * bound on first use and cached, and the library stays loaded while gSocketCount is positive. Each
 * socket owns a hidden window; select reports, lookup replies and posted messages reach its
 * handlers through MessageArrived, and a TDispatchGuard defers a delete asked for inside a handler
 * until the outermost call returns. Sends queue in chunks that write reports drain.
 * TCustomSocksSocket negotiates with a SOCKS 4, 4A or 5 proxy before reporting a connection,
 * TCustomLineSocket offers received bytes one line at a time, and TCustomSyncSocket pumps messages
 * until a handler sets a flag.
 */
#include "engine/AsyncSocket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/Pump.h"
#include "platform/StdFds.h"
#include "platform/rtl.h"

namespace AsyncSocket {

using winsock::SOCKET_ERROR;
namespace ws = winsock;

// =======================================================================================
// Unit state: the socket library, its entry points, the live count, the send lock.

namespace {

// Cache of bound entry points, each null until its first use through WS() or Bound2;
// ReleaseWinsock resets them all, so after a reload every address is bound again from the new
// library.
struct TProcs {
  decltype(&ws::WSACancelAsyncRequest) WSACancelAsyncRequest = nullptr;
  decltype(&ws::WSAAsyncGetHostByName) WSAAsyncGetHostByName = nullptr;
  decltype(&ws::WSAAsyncGetHostByAddr) WSAAsyncGetHostByAddr = nullptr;
  decltype(&ws::WSAAsyncSelect) WSAAsyncSelect = nullptr;
  decltype(&ws::WSAGetLastError) WSAGetLastError = nullptr;
  decltype(&ws::WSASetLastError) WSASetLastError = nullptr;
  decltype(&ws::WSACleanup) WSACleanup = nullptr;
  decltype(&ws::getservbyname) getservbyname = nullptr;
  decltype(&ws::getprotobyname) getprotobyname = nullptr;
  decltype(&ws::gethostbyname) gethostbyname = nullptr;
  decltype(&ws::gethostbyaddr) gethostbyaddr = nullptr;
  decltype(&ws::gethostname) gethostname = nullptr;
  decltype(&ws::socket) socket = nullptr;
  decltype(&ws::shutdown) shutdown = nullptr;
  decltype(&ws::setsockopt) setsockopt = nullptr;
  decltype(&ws::getsockopt) getsockopt = nullptr;
  decltype(&ws::sendto) sendto = nullptr;
  decltype(&ws::send) send = nullptr;
  decltype(&ws::ws_ntohs) ntohs = nullptr;
  decltype(&ws::listen) listen = nullptr;
  decltype(&ws::ioctlsocket) ioctlsocket = nullptr;
  decltype(&ws::WSAIoctl) WSAIoctl = nullptr;
  decltype(&ws::inet_ntoa) inet_ntoa = nullptr;
  decltype(&ws::inet_addr) inet_addr = nullptr;
  decltype(&ws::ws_htons) htons = nullptr;
  decltype(&ws::getsockname) getsockname = nullptr;
  decltype(&ws::getpeername) getpeername = nullptr;
  decltype(&ws::connect) connect = nullptr;
  decltype(&ws::closesocket) closesocket = nullptr;
  decltype(&ws::bind) bind = nullptr;
  decltype(&ws::accept) accept = nullptr;
  decltype(&ws::recv) recv = nullptr;
  decltype(&ws::recvfrom) recvfrom = nullptr;
};

// Guards the library handles, the requested version and gSocketCount; it is recursive because
// BindEntryPoint2 calls BindEntryPoint while holding it, and Teardown calls ReleaseWinsock under
// it.
std::recursive_mutex gWSockLock;
// Guards each socket's send queue and bAllSent; it is recursive because TryToSend calls
// SendQueueEmpty while holding it.
std::recursive_mutex gSendLock;
ws::HMODULE gLibHandle = 0;
ws::HMODULE gLib2Handle = 0;
TProcs gProcs;
// Requested WinSock version, shared by all sockets: WSAStartup gets low | high << 8, so the
// default 1 and 1 gives 0x0101.
std::uint8_t gReqVerLow = 1;
std::uint8_t gReqVerHigh = 1;
ws::WSAData gWSAData;
// Live sockets plus callers inside a TWinsockCall; while it is above zero, ReleaseWinsock leaves
// the library loaded.
int gSocketCount = 0;

template <typename F>
F Bound(F& Slot, const char* Name) {
  // Binds on the first call for the slot and caches the address, so later calls go straight to the
  // pointer.
  if (!Slot) Slot = reinterpret_cast<F>(BindEntryPoint(Name));
  return Slot;
}
template <typename F>
F Bound2(F& Slot, const char* Name) {
  // Same as Bound, but the export is looked up in ws2_32.dll, which holds functions such as
  // WSAIoctl.
  if (!Slot) Slot = reinterpret_cast<F>(BindEntryPoint2(Name));
  return Slot;
}
// The field and the exported function share one token, so a TProcs field must be spelled exactly
// like the export it holds.
#define WS(fn) Bound(gProcs.fn, #fn)

int WSAGetLastErrorBound() { return WS(WSAGetLastError)(); }
void WSASetLastErrorBound(int e) { WS(WSASetLastError)(e); }

// The unit's start-up line.
// The unit's start-up: before any socket exists, descriptors 0-2 are made sure to be open,
// so a socket never gets one of them (a handle of 0 counts as no handle).
struct TUnitStart {
  TUnitStart() {
    platform::ReopenStdFdsOnDevNull();
    ws::OutputDebugString("AsyncSocket unit initialisation");
  }
} gUnitStart;

// Returned by ErrorText for any code outside its table.
const char* const kNotSockErr = "Not a WinSock error";

}  // namespace

// Loads wsock32.dll and starts WinSock on the first call, under the lock, then binds Name. If
// WSAStartup fails, the library is freed and the handle stays 0, so the next call tries again from
// the start.
void* BindEntryPoint(const std::string& Name) {
  std::lock_guard<std::recursive_mutex> g(gWSockLock);
  if (gLibHandle == 0) {
    ws::HMODULE h = ws::LoadLibrary("wsock32.dll");
    if (h == 0) throw ESocketException("Unable to load wsock32.dll Error #" + rtl::IntToStr(ws::GetLastError()));
    const std::uint16_t version = static_cast<std::uint16_t>(gReqVerLow | (gReqVerHigh << 8));
    int err = ws::WSAStartup(version, &gWSAData);
    if (err != 0) {
      ws::FreeLibrary(h);
      char buf[128];
      std::snprintf(buf, sizeof buf, "%s: WSAStartup error #%d", "wsock32.dll", err);
      throw ESocketException(buf);
    }
    gLibHandle = h;
  }
  // An empty name only makes sure the library is loaded and started; BindEntryPoint2 uses this.
  if (Name.empty()) return nullptr;
  void* p = ws::GetProcAddress(gLibHandle, Name.c_str());
  if (!p)
    throw ESocketException("Procedure " + Name + " not found in " + "wsock32.dll" + " Error #" +
                           rtl::IntToStr(ws::GetLastError()));
  return p;
}

void* BindEntryPoint2(const std::string& Name) {
  std::lock_guard<std::recursive_mutex> g(gWSockLock);
  // WinSock is started through wsock32.dll, so that library must be up before any ws2_32.dll
  // export is used.
  if (gLibHandle == 0) BindEntryPoint("");
  if (gLib2Handle == 0) {
    gLib2Handle = ws::LoadLibrary("ws2_32.dll");
    if (gLib2Handle == 0) throw ESocketException("Unable to load ws2_32.dll Error #" + rtl::IntToStr(ws::GetLastError()));
  }
  if (Name.empty()) return nullptr;
  void* p = ws::GetProcAddress(gLib2Handle, Name.c_str());
  if (!p)
    throw ESocketException("Procedure " + Name + " not found in " + "ws2_32.dll" + " Error #" +
                           rtl::IntToStr(ws::GetLastError()));
  return p;
}

// Unloads only when the library is loaded and no socket or guarded call is counted. Cleanup,
// freeing both libraries and clearing the cached addresses happen together, so no pointer into a
// freed library is kept.
void ReleaseWinsock() {
  std::lock_guard<std::recursive_mutex> g(gWSockLock);
  if (gLibHandle == 0 || gSocketCount > 0) return;
  ws::WSACleanup();
  if (gLib2Handle) {
    ws::FreeLibrary(gLib2Handle);
    gLib2Handle = 0;
  }
  ws::FreeLibrary(gLibHandle);
  gLibHandle = 0;
  gProcs = TProcs{};
}

// Raise the count for the length of a blocking call so that a socket torn down meanwhile cannot
// unload the library under it; TWinsockCall pairs the two calls.
void EnterWinsockCall() {
  std::lock_guard<std::recursive_mutex> g(gWSockLock);
  ++gSocketCount;
}

void LeaveWinsockCall() {
  std::lock_guard<std::recursive_mutex> g(gWSockLock);
  --gSocketCount;
}

bool WinsockLoaded() {
  std::lock_guard<std::recursive_mutex> g(gWSockLock);
  return gLibHandle != 0;
}

int LiveCount() {
  std::lock_guard<std::recursive_mutex> g(gWSockLock);
  return gSocketCount;
}

namespace {
struct TWinsockCall {
  TWinsockCall() { EnterWinsockCall(); }
  ~TWinsockCall() { LeaveWinsockCall(); }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Puts s in place of the first "%s" and n in place of every "%d"; any other text, a lone '%'
// included, is copied as it is. Example: "port '%s', Error #%d" with "irc" and 11001 gives "port
// 'irc', Error #11001".
std::string Fmt(const char* f, const std::string& s, int n) {
  std::string out;
  // Formats "%s" and "%d" in order (the messages here hold one of each).
  bool sDone = false;
  for (const char* p = f; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && !sDone) {
      out += s;
      sDone = true;
      ++p;
    } else if (p[0] == '%' && p[1] == 'd') {
      out += rtl::IntToStr(n);
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// Sets the last error to WSAEINVAL before throwing, so a caller that reads WSAGetLastError after
// catching, as Connect does, gets a code other than 0.
[[noreturn]] void RaiseInvalid(const std::string& Msg) {
  WSASetLastErrorBound(ws::WSAEINVAL);
  throw ESocketException(Msg);
}
}  // namespace

bool IsDottedAddress(const std::string& S) {
  std::size_t i = 0;
  while (i < S.size() && S[i] == ' ') ++i;
  if (i < S.size() && S[i] == '.') return false;
  int dots = 0;
  long num = 0;
  for (; i < S.size(); ++i) {
    const char c = S[i];
    if (c == '.') {
      ++dots;
      if (dots > 3 || num > 255) return false;
      // A dot must be followed by a digit, which rejects a trailing dot and empty parts such as
      // "1..2".
      if (i == S.size() - 1) return false;
      if (!IsDigit(S[i + 1])) return false;
      num = 0;
    } else if (IsDigit(c)) {
      // Clamping at 100000 keeps long digit runs from growing without bound; any part that big
      // already fails the 255 test.
      num = std::min(num * 10 + (c - '0'), 100000L);
    } else {
      while (i < S.size() && S[i] == ' ') ++i;
      if (i < S.size()) return false;
      break;
    }
  }
  return dots == 3 && num <= 255;
}

// Reads the leading digits after any blanks and stops at the first other character, so "80abc"
// gives 80 and a text with no digits gives 0.
std::uint32_t DecimalPrefixValue(const std::string& S) {
  std::size_t i = 0;
  while (i < S.size() && S[i] == ' ') ++i;
  std::uint32_t v = 0;
  for (; i < S.size() && IsDigit(S[i]); ++i) v = v * 10u + static_cast<std::uint32_t>(S[i] - '0');
  return v;
}

// Turns a host name or dotted address into the 32-bit address as inet_addr or the host entry gives
// it, ready for sin_addr. Names go through the blocking gethostbyname and take its first address.
std::uint32_t SocketResolveHost(const std::string& Host) {
  if (Host.empty() || Host.size() > 256 || Host.find('\0') != std::string::npos)
    RaiseInvalid("SocketResolveHost: '" + Host + "' Invalid Hostname.");
  // The size check above is made on the untrimmed text; the error messages quote Host as it was
  // given.
  const std::string h = rtl::Trim(Host).substr(0, 256);
  if (!IsDottedAddress(h)) {
    const ws::THostEntry* e = WS(gethostbyname)(h.c_str());
    if (!e || e->h_addr_list.empty()) {
      const int err = WSAGetLastErrorBound();
      throw ESocketException(Fmt("SocketResolveHost: Cannot convert host address '%s', Error #%d", Host, err));
    }
    return e->h_addr_list.front();
  }
  const std::uint32_t a = WS(inet_addr)(h.c_str());
  if (a == INADDR_NONE && h != "255.255.255.255") RaiseInvalid("SocketResolveHost: '" + Host + "' Invalid IP address.");
  return a;
}

// Gives the port in host byte order; callers store it as is and pass it through htons for
// sin_port.
std::uint16_t SocketResolvePort(const std::string& Port, const std::string& Proto) {
  if (Port.empty() || Port.size() >= 32) RaiseInvalid("SocketResolvePort: Invalid Port.");
  if (Proto.empty() || Proto.size() >= 32) RaiseInvalid("SocketResolvePort: Invalid Proto.");
  // The digit test looks at the untrimmed first character, so " 80" is not read as a number but
  // looked up as a service name after trimming. Numbers are cut to 16 bits: "70000" gives 70000 &
  // 0xFFFF = 4464.
  if (IsDigit(Port[0])) return static_cast<std::uint16_t>(DecimalPrefixValue(Port) & 0xFFFFu);
  const std::string p = rtl::Trim(Port);
  const std::string pr = rtl::Trim(Proto);
  const ws::TServEntry* se = WS(getservbyname)(p.c_str(), pr.empty() ? nullptr : pr.c_str());
  if (!se) {
    const int err = WSAGetLastErrorBound();
    throw ESocketException(Fmt("SocketResolvePort: Cannot convert port '%s', Error #%d", Port, err));
  }
  return WS(ntohs)(se->s_port);
}

// A leading digit gives the number as is; "tcp", "udp" and "raw" in any case are answered without
// a lookup, and any other name goes to getprotobyname.
int SocketResolveProto(const std::string& Proto) {
  if (Proto.empty() || Proto.size() >= 32) RaiseInvalid("SocketResolveProto: Invalid Protocol.");
  if (IsDigit(Proto[0])) return static_cast<int>(DecimalPrefixValue(Proto));
  const std::string p = rtl::LowerCase(rtl::Trim(Proto));
  if (p == "tcp") return IPPROTO_TCP;
  if (p == "udp") return IPPROTO_UDP;
  if (p == "raw") return IPPROTO_RAW;
  const ws::TProtoEntry* pe = WS(getprotobyname)(p.c_str());
  if (!pe) {
    const int err = WSAGetLastErrorBound();
    throw ESocketException(Fmt("SocketResolveProto: Cannot convert protocol '%s', Error #%d", p, err));
  }
  return pe->p_proto;
}

// The pointer is returned as gethostbyname gives it; the TWinsockCall keeps the library counted
// while the call blocks.
const ws::THostEntry* SocketGetHostByName(const std::string& Name) {
  if (Name.empty() || Name.size() >= 257 || Name.find('\0') != std::string::npos)
    RaiseInvalid("SocketGetHostByName: Invalid Hostname.");
  TWinsockCall call;
  return WS(gethostbyname)(Name.c_str());
}

std::string OwnHostName() {
  char buf[64] = {};
  int rc;
  {
    TWinsockCall call;
    rc = WS(gethostname)(buf, sizeof buf);
  }
  if (rc != 0) throw ESocketException("Winsock.GetHostName failed");
  // strnlen keeps the length within the buffer even if the returned name fills it with no
  // terminating NUL.
  return std::string(buf, ::strnlen(buf, sizeof buf));
}

// Dotted forms of the addresses the own host name resolves to; any socket error along the way
// yields an empty list instead of an exception.
std::vector<std::string> LocalAddressList() {
  std::vector<std::string> list;
  try {
    const ws::THostEntry* e = SocketGetHostByName(OwnHostName());
    if (e) {
      for (std::uint32_t a : e->h_addr_list) {
        in_addr ia{};
        ia.s_addr = a;
        TWinsockCall call;
        list.emplace_back(WS(inet_ntoa)(ia));
      }
    }
  } catch (const ESocketException&) {
    list.clear();
  }
  return list;
}

// Text for a WinSock error number; 0 gives "No Error" and a number outside the table gives
// kNotSockErr.
std::string ErrorText(int ErrCode) {
  switch (ErrCode) {
    case 0: return "No Error";
    case 10004: return "Interrupted system call";
    case 10009: return "Bad file number";
    case 10013: return "Permission denied";
    case 10014: return "Bad address";
    case 10022: return "Invalid argument";
    case 10024: return "Too many open files";
    case 10035: return "Operation would block";
    case 10036: return "Operation now in progress";
    case 10037: return "Operation already in progress";
    case 10038: return "Socket operation on non-socket";
    case 10039: return "Destination address required";
    case 10040: return "Message too long";
    case 10041: return "Protocol wrong type for socket";
    case 10042: return "Protocol not available";
    case 10043: return "Protocol not supported";
    case 10044: return "Socket type not supported";
    case 10045: return "Operation not supported on socket";
    case 10046: return "Protocol family not supported";
    case 10047: return "Address family not supported by protocol family";
    case 10048: return "Address already in use";
    case 10049: return "Address not available";
    case 10050: return "Network is down";
    case 10051: return "Network is unreachable";
    case 10052: return "Network dropped connection on reset";
    case 10053: return "Connection aborted";
    case 10054: return "Connection reset by peer";
    case 10055: return "No buffer space available";
    case 10056: return "Socket is already connected";
    case 10057: return "Socket is not connected";
    case 10058: return "Can't send after socket shutdown";
    case 10059: return "Too many references: can't splice";
    case 10060: return "Connection timed out";
    case 10061: return "Connection refused";
    case 10062: return "Too many levels of symbolic links";
    case 10063: return "File name too long";
    case 10064: return "Host is down";
    case 10065: return "No route to host";
    case 10066: return "Directory not empty";
    case 10067: return "Too many processes";
    case 10068: return "Too many users";
    case 10069: return "Disc quota exceeded";
    case 10070: return "Stale NFS file handle";
    case 10071: return "Too many levels of remote in path";
    case 10091: return "Network sub-system is unusable";
    case 10092: return "WinSock DLL cannot support this application";
    case 10093: return "WinSock not initialized";
    case 11001: return "Host not found";
    case 11002: return "Non-authoritative host not found";
    case 11003: return "Non-recoverable error";
    case 11004: return "No Data";
    default: return kNotSockErr;
  }
}

// =======================================================================================
// TCustomAsyncSocket

TCustomAsyncSocket::TDispatchGuard::~TDispatchGuard() {
  // The depth counts guarded calls now running on the socket; when the outermost one ends and Free
  // was asked for meanwhile, the object deletes itself. FDestroying keeps a guard that ends during
  // destruction from deleting it twice.
  if (--FSocket->FDispatchDepth == 0 && FSocket->FFreePending && !FSocket->FDestroying) delete FSocket;
}

// The hidden window comes first so that select reports have a target; the socket then counts
// itself in gSocketCount, which Teardown takes back.
TCustomAsyncSocket::TCustomAsyncSocket() {
  CreateHiddenWindow();
  FBufSize = 1460;
  MultiCastIpTTL = 1;
  ListenBacklog = 5;
  // Qualified call: the constructor fills the base fields, and derived classes reset their own
  // fields in their override.
  TCustomAsyncSocket::ResetToDefaults();
  KeepAliveOnOff = wsKeepAliveOnSystem;
  KeepAliveTime = 30000;
  KeepAliveInterval = 1000;
  std::lock_guard<std::recursive_mutex> g(gWSockLock);
  ++gSocketCount;
}

// Each derived destructor also calls Teardown; FTornDown makes only the first, most derived call
// act, so close-time overrides such as the line socket's still run while their part of the object
// exists.
TCustomAsyncSocket::~TCustomAsyncSocket() { Teardown(); }

// Runs once per object. Cancelling the lookup and closing come first, with their errors swallowed;
// FDestroying keeps CloseConnection from firing the closed event and CancelDnsLookup from firing
// the lookup event.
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
  if (FSockLogger) {
    FSockLogger->RemoveFreeNotification(this);
    FSockLogger = nullptr;
  }
  {
    std::lock_guard<std::recursive_mutex> g(gWSockLock);
    --gSocketCount;
    // The last socket to go unloads WinSock; ReleaseWinsock checks the count again under the same
    // lock.
    if (gSocketCount < 1) ReleaseWinsock();
  }
  DeleteBufferedData();
  DnsResultList.clear();
  DestroyHiddenWindow();
}

// Deletes at once outside any guarded call; inside one, the delete waits for the outermost
// TDispatchGuard to end. A call during destruction does nothing.
void TCustomAsyncSocket::Free() {
  if (FDestroying) return;
  if (FDispatchDepth > 0) {
    FFreePending = true;  // deleted when the outermost call into the socket returns
    return;
  }
  delete this;
}

// Reached from the posted release message; since MessageArrived holds a guard at that moment, the
// actual delete happens when that guard ends.
void TCustomAsyncSocket::DeleteFreed() { Free(); }

// ---------------------------------------------------------------------------------------
// Window and messages.

void TCustomAsyncSocket::CreateHiddenWindow() {
  // Messages for the window go to MessageArrived; the thread that created it is kept for the check
  // in ThreadDetach.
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

// Each message runs inside a guard, so a handler may free the socket; an exception from any
// handler goes to HandleBgException and never leaves the message loop.
void TCustomAsyncSocket::MessageArrived(TMessage& Msg) {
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

// Virtual dispatch of window messages; TCustomLineSocket adds WM_TRIGGER_DATA_AVAILABLE in its
// override.
void TCustomAsyncSocket::WndProc(TMessage& MsgRec) {
  switch (MsgRec.Msg) {
    case WM_ASYNCSELECT:
      WMASyncSelect(MsgRec);
      break;
    case WM_ASYNCGETHOSTBYNAME:
      WMAsyncGetHostByName(MsgRec);
      break;
    case WM_ASYNCGETHOSTBYADDR:
      WMAsyncGetHostByAddr(MsgRec);
      break;
    case WM_CLOSE_DELAYED:
      Close();
      break;
    case WM_WSOCKET_RELEASE:
      DeleteFreed();
      break;
    case WM_TRIGGER_EXCEPTION:
      throw ESocketException("Test exception in AsyncSocket");
    default:
      break;
  }
}

// Events in one report are handled in a fixed order: connect, read, write, accept, then close, so
// the connect report comes before data and data before the close. Each step stops the rest once
// the object is gone.
void TCustomAsyncSocket::WMASyncSelect(TMessage& Msg) {
  const unsigned ev = ws::WSAGETSELECTEVENT(Msg.LParam);
  const auto err = static_cast<std::uint16_t>(ws::WSAGETSELECTERROR(Msg.LParam));
  if (CheckLogOptions(SockLogger::loWsockDump)) {
    std::string s = "AsyncSelect CtrlSocket" + rtl::IntToStr(static_cast<long long>(Msg.WParam)) + ", " +
                    rtl::IntToStr(ev);
    if (ev & ws::FD_CONNECT) s += " FD_CONNECT";
    if (ev & ws::FD_READ) s += " FD_READ";
    if (ev & ws::FD_WRITE) s += " FD_WRITE";
    if (ev & ws::FD_CLOSE) s += " FD_CLOSE";
    if (ev & ws::FD_ACCEPT) s += " FD_ACCEPT";
    DebugLog(SockLogger::loWsockDump, s);
  }
  // Reports for a handle other than the current one, such as those of a connection already closed,
  // and all reports while paused are dropped.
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

// The state passes to wsConnected even when Err reports a failed connect; the handler sees the
// code, and the close follows afterwards.
void TCustomAsyncSocket::HandleConnectEvent(std::uint16_t Err) {
  if (FState == wsConnected) return;
  const std::uint64_t conn = FConnectionId;
  ChangeState(wsConnected);
  if (Gone()) return;
  NotifySessionConnected(Err);
  // A handler that closed and connected again owns the new attempt: leave it alone.
  if (Gone() || FConnectionId != conn) return;
  if (Err != 0 && FState != wsClosed) Close();
}

// A read report can arrive before the connect report; the connection is then marked connected and
// reported first, so handlers never get data on a socket not yet connected.
void TCustomAsyncSocket::HandleReadEvent(std::uint16_t Err) {
  if (FState != wsConnected) {
    ChangeState(wsConnected);
    if (Gone()) return;
    NotifySessionConnected(Err);
    if (Gone()) return;
  }
  ASyncReceive(Err, ComponentOptions);
}

// Writes what the queue holds; OnDataSent fires only when TryToSend has drained the whole queue.
void TCustomAsyncSocket::HandleWriteEvent(std::uint16_t Err) {
  TryToSend();
  if (Gone()) return;
  if (bAllSent) TriggerDataSent(Err);
}

void TCustomAsyncSocket::HandleAcceptEvent(std::uint16_t Err) { TriggerSessionAvailable(Err); }

// Before the close event, the receive loop runs once more with wsoNoReceiveLoop cleared, so every
// byte still held by WinSock reaches the handler first. A close report while connecting, or after
// the handle is gone, is ignored.
void TCustomAsyncSocket::HandleCloseEvent(std::uint16_t Err) {
  if (FState == wsConnecting || FHSocket == INVALID_SOCKET) return;
  const std::uint64_t conn = FConnectionId;
  ASyncReceive(0, ComponentOptions & ~static_cast<TSocketOptions>(wsoNoReceiveLoop));
  // A handler that closed (and maybe connected again) has already reported this close.
  if (Gone() || FConnectionId != conn || FHSocket == INVALID_SOCKET) return;
  // FCloseInvoked lets the closed event fire once per connection; ResetToDefaults clears it for
  // the next one.
  if (!FCloseInvoked) {
    FCloseInvoked = true;
    TriggerSessionClosed(Err);
    if (Gone() || FConnectionId != conn) return;
  }
  if (FState != wsClosed) Close();
}

// Offers data to OnDataAvailable until WinSock holds no more. Without a handler, up to 1024 bytes
// are read and thrown away on each pass, so read reports do not keep arriving for unread data.
// WSAEWOULDBLOCK ends the loop without an error.
void TCustomAsyncSocket::ASyncReceive(std::uint16_t Error, TSocketOptions MySocketOptions) {
  const std::uint64_t conn = FConnectionId;
  bool more = true;
  while (more) {
    FLastError = 0;
    try {
      if (!TriggerDataAvailable(Error)) {
        char scratch[1024];
        const int r = RecvRaw(scratch, sizeof scratch, 0);
        if (r < 0) {
          FLastError = WSAGetLastErrorBound();
          if (FLastError == ws::WSAEWOULDBLOCK) {
            FLastError = 0;
            break;
          }
        }
      }
      if (Gone()) return;
      // With wsoNoReceiveLoop, one offer per read report; WinSock reports again if data is left.
      if (MySocketOptions & wsoNoReceiveLoop) break;
      if (FLastError != 0) {
        // A FLastError of -1 left by a handler ends the loop but is not kept as an error.
        if (FLastError == -1) FLastError = 0;
        break;
      }
      if (FHSocket == INVALID_SOCKET || FConnectionId != conn) break;  // closed by a handler
      ws::u_long n = 0;
      if (WS(ioctlsocket)(FHSocket, FIONREAD, &n) == SOCKET_ERROR) {
        FLastError = WSAGetLastErrorBound();
        break;
      }
      // FIONREAD decides whether to go round again: any bytes left mean another offer at once,
      // without waiting for the next read report.
      more = n > 0;
    } catch (const std::exception& e) {
      // A handler that failed: reported like any other handler exception (which aborts
      // the connection unless the background handler keeps it).
      HandleBgException(e);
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
  // Fires OnChangeState only for a real change and while the object is still usable; the new state
  // is stored before the event, so the handler reads it.
  const TSocketState old = FState;
  FState = NewState;
  if (old != NewState && !Gone()) TriggerChangeState(old, NewState);
}

// Returns false only when no handler is set, which makes ASyncReceive read and discard the bytes
// itself. The handler is taken into a local first, so a handler that replaces or clears the event
// does not change the call in progress; the other triggers do the same.
bool TCustomAsyncSocket::TriggerDataAvailable(std::uint16_t ErrCode) {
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

void TCustomAsyncSocket::NotifySessionConnected(std::uint16_t ErrCode) { TriggerSessionConnected(ErrCode); }

void TCustomAsyncSocket::TriggerSessionConnected(std::uint16_t ErrCode) {
  if (OnSessionConnected) {
    TSessionConnected h = OnSessionConnected;
    h(this, ErrCode);
  }
}

void TCustomAsyncSocket::TriggerSessionClosed(std::uint16_t ErrCode) {
  if (OnSessionClosed && !Gone()) {
    TSessionClosed h = OnSessionClosed;
    h(this, ErrCode);
  }
}

void TCustomAsyncSocket::TriggerDataSent(std::uint16_t ErrCode) {
  if (CheckLogOptions(SockLogger::loWsockDump)) {
    char buf[64];
    // Only the low 32 bits of the object address are logged, next to the handle.
    std::snprintf(buf, sizeof buf, "%08X TriggerDataSent %d",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)), FHSocket);
    DebugLog(SockLogger::loWsockDump, buf);
  }
  if (OnDataSent) {
    TDataSent h = OnDataSent;
    h(this, ErrCode);
  }
}

// BytesSent is what WinSock took in one send, which may be less than a queued chunk.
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
  if (OnError)
    TriggerError();
  else
    throw ESocketException(Msg);
}

// Stores the code both as WinSock's last error and in FLastError, so an OnError handler can read
// it either way.
void TCustomAsyncSocket::ReportErrorCode(int Code, const std::string& Msg) {
  WSASetLastErrorBound(Code);
  FLastError = Code;
  ReportError(Msg);
}

// The string form fills "%s" and writes 0 for any "%d"; the number form below leaves "%s" empty.
// Example: "winsock.bind failed, error #%d" with 10048 gives "winsock.bind failed, error #10048".
void TCustomAsyncSocket::ReportErrorFmt(const char* F, const std::string& Arg) { ReportError(Fmt(F, Arg, 0)); }

void TCustomAsyncSocket::ReportErrorFmt(const char* F, int Arg) { ReportError(Fmt(F, "", Arg)); }

// Builds "Error <code> in function <name>", a line break and the error text. A reset or
// not-connected error means the connection is already dead: the handle is closed, the queue
// dropped, the closed event fired if the state was not closed, and the state set to closed before
// the error is reported.
void TCustomAsyncSocket::SocketError(const std::string& SockFunc) {
  const int code = WSAGetLastErrorBound();
  const std::string line =
      "Error " + rtl::IntToStr(code) + " in function " + SockFunc + "\r\n" + ErrorText(code);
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

// The code is read first and set back before SocketError, because closesocket and the
// OnChangeState handler may overwrite WinSock's last error.
void TCustomAsyncSocket::SocketErrorAndClose(const std::string& SockFunc) {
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

// OnBgException may clear canClose to keep the connection; otherwise the socket is aborted.
// Exceptions from the handler and from Abort are swallowed, since this already runs as the
// exception path.
void TCustomAsyncSocket::HandleBgException(const std::exception& E) {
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
  if (FSockLogger == Value) return;
  if (FSockLogger) FSockLogger->RemoveFreeNotification(this);
  FSockLogger = Value;
  if (FSockLogger) FSockLogger->FreeNotification(this, [this](TSockLogger*) { FSockLogger = nullptr; });
}

// Lets callers skip building a log line when no logger wants that option.
bool TCustomAsyncSocket::CheckLogOptions(TLogOption LogOption) {
  return FSockLogger && FSockLogger->LogOptions().Contains(LogOption);
}

void TCustomAsyncSocket::DebugLog(TLogOption LogOption, const std::string& Msg) {
  if (FSockLogger) FSockLogger->LogMessage(this, LogOption, Msg);
}

// ---------------------------------------------------------------------------------------
// Properties.

// Addr, Port and Proto: an equal value is ignored only while the field is assigned, so
// reconnecting with the same values works; a change needs a closed socket.
void TCustomAsyncSocket::SetEndpointField(const std::string& Value, std::string& Field, bool& Assigned,
                                          bool& Resolved, const char* Name) {
  // The compared Value is the untrimmed one; a trimmed value that is empty leaves the field
  // unassigned, and clearing Resolved makes the next Connect or Listen resolve it again.
  if (Assigned && Value == Field) return;
  if (FState != wsClosed) {
    ReportErrorCode(ws::WSAEISCONN, std::string("Cannot change ") + Name + " if not closed");
    return;
  }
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

// Port "0", the default, lets the system choose; BindLocal then stores the chosen number.
void TCustomAsyncSocket::SetLocalPort(const std::string& Value) {
  if (FState != wsClosed) {
    ReportErrorCode(ws::WSAEISCONN, "Cannot change LocalPort if not closed");
    return;
  }
  FLocalPortStr = rtl::Trim(Value);
  FLocalPortResolved = false;
}

// The version fields are shared by every socket in the process, not kept per object.
std::uint8_t TCustomAsyncSocket::ReqVerLow() const { return gReqVerLow; }
std::uint8_t TCustomAsyncSocket::ReqVerHigh() const { return gReqVerHigh; }

// WSAStartup has already used the version once the library is loaded, so a change is refused then
// with WSAEINVAL through SocketError.
void TCustomAsyncSocket::SetReqVerLow(std::uint8_t Value) {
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

// Only 0 and MSG_OOB are valid internal flags; the const_cast is needed because ReportError is not
// const.
TSocketSendFlags TCustomAsyncSocket::SendFlags() const {
  switch (FSendFlags) {
    case 0: return wsSendNormal;
    case MSG_OOB: return wsSendUrgent;
    default:
      const_cast<TCustomAsyncSocket*>(this)->ReportError("Invalid internal SendFlags");
      return wsSendNormal;
  }
}

void TCustomAsyncSocket::SetSendFlags(TSocketSendFlags Value) {
  switch (Value) {
    case wsSendNormal: FSendFlags = 0; break;
    case wsSendUrgent: FSendFlags = MSG_OOB; break;
    default: ReportError("Invalid SendFlags"); break;
  }
}

// ---------------------------------------------------------------------------------------
// Connect, close, abort.

void TCustomAsyncSocket::ResetToDefaults() {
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
  // The guard defers a Free called by a handler inside Connect until Connect returns.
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
  try {
    // Each part is resolved once and cached through its Resolved flag; setting the field again
    // clears the flag.
    if (!FProtoResolved) {
      FProto = SocketResolveProto(FProtoStr);
      // TCP gives a stream socket, UDP a datagram socket, and any other protocol a raw one.
      FType = FProto == IPPROTO_TCP ? SOCK_STREAM : FProto == IPPROTO_UDP ? SOCK_DGRAM : SOCK_RAW;
      FProtoResolved = true;
    }
    if (!FPortResolved) {
      FPortNum = SocketResolvePort(FPortStr, FProtoStr);
      sin.sin_port = WS(htons)(FPortNum);
      FPortResolved = true;
    }
    if (!FLocalPortResolved) {
      FLocalPortNum = SocketResolvePort(FLocalPortStr, FProtoStr);
      FLocalPortResolved = true;
    }
    if (!FAddrResolved) {
      sin.sin_addr.s_addr = SocketResolveHost(FAddrStr);
      FAddrResolved = true;
    }
  } catch (const ESocketException& e) {
    // RaiseInvalid leaves WSAEINVAL, and lookups leave WinSock's code; if neither left one,
    // WSAEINVAL is used so FLastError is not 0 after a failure.
    FLastError = WSAGetLastErrorBound();
    if (FLastError == 0) FLastError = ws::WSAEINVAL;
    ReportError("connect: " + e.Message());
    return;
  }

  // Data still queued from an earlier connection must not go out on the new one.
  DeleteBufferedData();
  FHSocket = WS(socket)(FAddrFormat, FType, FProto);
  // A new connection id lets handlers that run later tell whether the connection they started with
  // is still the current one.
  ++FConnectionId;
  if (FHSocket == INVALID_SOCKET) {
    SocketError("Connect (socket)");
    return;
  }
  int optval = 0;
  int optlen = sizeof optval;
  // Both buffer-size queries only check that the new handle answers; the values read are not kept.
  if (WS(getsockopt)(FHSocket, SOL_SOCKET, SO_SNDBUF, &optval, &optlen) == SOCKET_ERROR) {
    SocketError("getsockopt(SO_SNDBUF)");
    return;
  }
  optlen = sizeof optval;
  if (WS(getsockopt)(FHSocket, SOL_SOCKET, SO_RCVBUF, &optval, &optlen) == SOCKET_ERROR) {
    SocketError("getsockopt(SO_RCVBUF)");
    return;
  }
  ChangeState(wsOpened);
  if (Gone()) return;
  // A handler of the opened state that closed or changed the state leaves nothing to connect; this
  // is reported as an invalid operation.
  if (FState != wsOpened) {
    WSASetLastErrorBound(ws::WSAEINVAL);
    SocketError("Connect (Invalid operation in OnChangeState)");
    return;
  }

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
    if (sin.sin_addr.s_addr == INADDR_BROADCAST) {
      int on = 1;
      if (WS(setsockopt)(FHSocket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == SOCKET_ERROR) {
        SocketError("setsockopt(SO_BROADCAST)");
        return;
      }
    }
  } else {
    int on = 1;
    if (WS(setsockopt)(FHSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == SOCKET_ERROR) {
      SocketError("setsockopt(SO_REUSEADDR)");
      return;
    }
    if (ComponentOptions & wsoTcpNoDelay) {
      if (WS(setsockopt)(FHSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == SOCKET_ERROR) {
        SocketError("setsockopt(IPPROTO_TCP, TCP_NODELAY)");
        return;
      }
    }
    SetLingerOption();
    SetKeepAliveOption();
    // Bound only when a local port or address was given; otherwise the system picks both at
    // connect time.
    if (FLocalPortNum != 0 || FLocalAddr != "0.0.0.0") BindLocal();
  }

  // WSAAsyncSelect also makes the socket non-blocking, so the connect below returns at once and
  // its outcome arrives as an FD_CONNECT report.
  FSelectEvent = ws::FD_READ | ws::FD_WRITE | ws::FD_ACCEPT | ws::FD_CONNECT | ws::FD_CLOSE;
  if (WS(WSAAsyncSelect)(FHSocket, FWindowHandle, WM_ASYNCSELECT, FSelectEvent) != 0) {
    SocketError("WSAAsyncSelect");
    return;
  }

  // A datagram socket needs no handshake: it is reported connected as soon as events are
  // registered.
  if (FType == SOCK_DGRAM) {
    ChangeState(wsConnected);
    if (Gone()) return;
    NotifySessionConnected(0);
    return;
  }
  if (CheckLogOptions(SockLogger::loWsockInfo)) {
    DebugLog(SockLogger::loWsockInfo, std::string("TAsyncSocket will connect to ") + WS(inet_ntoa)(sin.sin_addr) +
                                          ":" + rtl::IntToStr(FPortNum));
  }
  if (WS(connect)(FHSocket, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
    FLastError = WSAGetLastErrorBound();
    // On a non-blocking socket WSAEWOULDBLOCK means the connect is under way; only other errors
    // are failures.
    if (FLastError != ws::WSAEWOULDBLOCK) {
      SocketError("Connect");
      return;
    }
  }
  ChangeState(wsConnecting);
}

// A graceful close: the send side is shut down before the handle is closed.
void TCustomAsyncSocket::Close() {
  TDispatchGuard guard(this);
  CloseConnection(true, 0);
}

// Posted to the socket's own window, so the close runs after the current handler has returned to
// the message loop.
void TCustomAsyncSocket::CloseDelayed() {
  msgwin::PostMessage(FWindowHandle, WM_CLOSE_DELAYED, 0, 0);
}

// The release message makes WndProc call DeleteFreed, so the object is freed from the message
// loop.
void TCustomAsyncSocket::Release() { msgwin::PostMessage(FWindowHandle, WM_WSOCKET_RELEASE, 0, 0); }

void TCustomAsyncSocket::Abort() {
  TDispatchGuard guard(this);
  AbortConnection(0);
}

// Drops the lookup and the send queue, then closes without a shutdown; the reset sent to a
// connected TCP peer comes from the linger setting below.
void TCustomAsyncSocket::AbortConnection(std::uint16_t ErrCode) {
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
  // Without a handle, only the state is brought back to closed and the fields reset; a socket
  // already closed is left as it is.
  if (FHSocket == INVALID_SOCKET) {
    DeleteBufferedData();
    if (FState != wsClosed) {
      ChangeState(wsClosed);
      ResetToDefaults();
    }
    return;
  }
  if (FState == wsClosed) return;
  if (Shut) Shutdown(1);
  // With linger on, a non-blocking closesocket can report WSAEWOULDBLOCK; messages are pumped and
  // the close is tried again until it succeeds or fails another way.
  for (;;) {
    if (WS(closesocket)(FHSocket) == 0) break;
    FLastError = WSAGetLastErrorBound();
    if (FLastError == ws::WSAEWOULDBLOCK) {
      ProcessPendingMessages();
      continue;
    }
    FHSocket = INVALID_SOCKET;
    // WSANOTINITIALISED means WinSock is already shut down, so the handle counts as closed without
    // reporting an error.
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
  // The closed event fires once per connection, and not while the object is being destroyed.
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
  try {
    ResetToDefaults();
  } catch (...) {
  }
}

// How follows the shutdown call: 0 stops receiving, 1 stops sending and 2 stops both; Close passes
// 1.
void TCustomAsyncSocket::Shutdown(int How) {
  if (CheckLogOptions(SockLogger::loWsockInfo)) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%08X TCustomAsyncSocket.Shutdown %d %d",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)), How, FHSocket);
    DebugLog(SockLogger::loWsockInfo, buf);
  }
  if (FHSocket != INVALID_SOCKET) WS(shutdown)(FHSocket, How);
}

void TCustomAsyncSocket::ProcessPendingMessages() { pump::ProcessMessages(); }

void TCustomAsyncSocket::WaitForMessages(int MaxWaitMs) { pump::WaitAndProcessMessages(MaxWaitMs); }

// Only the creating thread may detach: notifications stop and the window goes, so the socket can
// be handed to another thread, which then calls ThreadAttach.
void TCustomAsyncSocket::ThreadDetach() {
  if (msgwin::GetCurrentThreadId() != FThreadId) {
    ReportError("Cannot detach from other thread");
    return;
  }
  if (FHSocket != INVALID_SOCKET) WS(WSAAsyncSelect)(FHSocket, FWindowHandle, 0, 0);
  DestroyHiddenWindow();
}

// Builds the window in the calling thread and registers the saved event set again, so
// notifications now reach this thread.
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
// Send path.

void TCustomAsyncSocket::DeleteBufferedData() {
  std::lock_guard<std::recursive_mutex> g(gSendLock);
  FBufList.clear();
  bAllSent = true;
}

// Sent bytes leave the queue from the front, and an emptied chunk stays only as the last
// one: the queue holds unsent bytes unless it is empty or one drained chunk.
bool TCustomAsyncSocket::SendQueueEmpty() {
  std::lock_guard<std::recursive_mutex> g(gSendLock);
  if (FBufList.empty()) return true;
  if (FBufList.size() > 1) return false;
  int len = 0;
  FBufList.front()->Peek(len);
  return len == 0;
}

// Appends to the last chunk and adds new chunks of FBufSize capacity until every byte is stored; a
// null pointer or a length below 1 queues nothing.
void TCustomAsyncSocket::QueueSendData(const void* Data, int Len) {
  if (Len < 1 || !Data) return;
  std::lock_guard<std::recursive_mutex> g(gSendLock);
  if (FBufList.empty()) FBufList.push_back(std::make_unique<SockBuf::TBuffer>(FBufSize));
  const char* p = static_cast<const char*>(Data);
  int left = Len;
  int n = FBufList.back()->Write(p, left);
  p += n;
  left -= n;
  while (left > 0) {
    FBufList.push_back(std::make_unique<SockBuf::TBuffer>(FBufSize));
    n = FBufList.back()->Write(p, left);
    p += n;
    left -= n;
  }
  bAllSent = false;
}

// A datagram socket sends to the address in sin; a stream socket sends on its connection. Each
// positive count fires OnSendData.
int TCustomAsyncSocket::SendChunk(const void* Data, int Len) {
  int count;
  if (FType == SOCK_DGRAM)
    count = WS(sendto)(FHSocket, Data, Len, FSendFlags, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
  else
    count = WS(send)(FHSocket, Data, Len, FSendFlags);
  if (count > 0) TriggerSendData(count);
  return count;
}

// Sends chunks from the front of the queue until WinSock stops taking data or the queue is empty.
// bAllSent is set only when the last chunk is drained.
void TCustomAsyncSocket::TryToSend() {
  std::lock_guard<std::recursive_mutex> g(gSendLock);
  if (FHSocket == INVALID_SOCKET || FBufList.empty()) {
    bAllSent = SendQueueEmpty();
    return;
  }
  for (;;) {
    SockBuf::TBuffer* b = FBufList.front().get();
    int len = 0;
    const char* p = b->Peek(len);
    if (len > 0) {
      const int count = SendChunk(p, len);
      if (count == SOCKET_ERROR) {
        const int err = WSAGetLastErrorBound();
        // These errors mean the connection is gone. FCloseInvoked stops Close from firing the
        // closed event with code 0, so the event fires afterwards here with the real error code.
        if (err == ws::WSAECONNRESET || err == ws::WSAENOTSOCK || err == ws::WSAENOTCONN || err == ws::WSAEINVAL ||
            err == ws::WSAECONNABORTED) {
          if (CheckLogOptions(SockLogger::loWsockErr))
            DebugLog(SockLogger::loWsockErr, Name + " Winsock.Send failed " + rtl::IntToStr(err));
          FCloseInvoked = true;
          Close();
          if (!Gone()) TriggerSessionClosed(static_cast<std::uint16_t>(err));
        } else if (err != ws::WSAEWOULDBLOCK) {
          SocketError("TryToSend failed");
        }
        return;
      }
      // A handler of the send event may have dropped the queue or closed the socket.
      if (Gone() || FBufList.empty() || FBufList.front().get() != b || FHSocket == INVALID_SOCKET) return;
      // A count of 0 removes nothing; the front chunk stays and is sent again later.
      if (count == 0) return;
      b->Remove(count);
      if (count < len) return;  // the rest waits for the next write report
    } else {
      // An emptied front chunk is dropped only when another follows; the last one stays for
      // QueueSendData to fill again.
      if (FBufList.size() > 1) {
        FBufList.pop_front();
      } else {
        bAllSent = true;
        return;
      }
    }
  }
}

// Posts an FD_WRITE report for the current handle to the window, so HandleWriteEvent fires
// OnDataSent from the message loop even when everything went out inside Send and WinSock has no
// write report to give.
void TCustomAsyncSocket::PostSelfWriteReport() {
  ws::WSAPostSelectReport(FWindowHandle, WM_ASYNCSELECT, FHSocket, ws::FD_WRITE, 0);
}

// Returns the number of bytes queued, not the number already sent; the rest goes out on later
// write reports. A length of 0 still tries to send what is queued.
int TCustomAsyncSocket::Send(const void* Data, int Len) {
  TDispatchGuard guard(this);
  if (FState != wsConnected && FState != wsSocksConnected) {
    WSASetLastErrorBound(ws::WSAENOTCONN);
    SocketError("Send");
    return -1;
  }
  // Cleared first, so the self-posted report below only follows when TryToSend itself drained the
  // queue.
  bAllSent = false;
  int result = 0;
  if (Len > 0) {
    QueueSendData(Data, Len);
    result = Len;
  }
  TryToSend();
  if (bAllSent && !Gone() && FHSocket != INVALID_SOCKET) PostSelfWriteReport();
  return result;
}

// An empty string returns 0 before the state check in Send, so no error is reported for it.
int TCustomAsyncSocket::SendString(const std::string& S) {
  if (S.empty()) return 0;
  return Send(S.data(), static_cast<int>(S.size()));
}

// Sends straight to Dest, bypassing the queue; the result is WinSock's own count or SOCKET_ERROR.
int TCustomAsyncSocket::SendTo(const sockaddr_in& Dest, int DestLen, const void* Data, int Len) {
  TDispatchGuard guard(this);
  const int result = WS(sendto)(FHSocket, Data, Len, FSendFlags, reinterpret_cast<const sockaddr*>(&Dest), DestLen);
  if (result > 0) {
    TriggerSendData(result);
    if (!Gone() && FType == SOCK_DGRAM && bAllSent) PostSelfWriteReport();
  }
  return result;
}

// Pumps messages until the queue is sent, the socket is closed or gone, the application is ending,
// or FlushTimeout seconds pass; a timeout of 0 or less waits without limit. Example: 60 gives a
// deadline 60000 ms ahead.
void TCustomAsyncSocket::Flush() {
  TDispatchGuard guard(this);
  const std::uint64_t deadline =
      FlushTimeout > 0 ? pump::GetTickCount64() + static_cast<std::uint64_t>(FlushTimeout) * 1000u : 0;
  while (FHSocket != INVALID_SOCKET && !bAllSent && !Gone()) {
    TryToSend();
    if (bAllSent || FHSocket == INVALID_SOCKET || Gone() || pump::Terminating()) break;
    int wait = -1;
    if (deadline) {
      const std::uint64_t now = pump::GetTickCount64();
      if (now >= deadline) break;
      wait = static_cast<int>(deadline - now);
    }
    WaitForMessages(wait);
  }
}

// Keeps pumping messages and offering pending bytes until the socket is closed, then returns; each
// pass waits up to 50 ms for new messages.
void TCustomAsyncSocket::DrainUntilClosed() {
  TDispatchGuard guard(this);
  while (FHSocket != INVALID_SOCKET && FState != wsClosed && !Gone() && !pump::Terminating()) {
    ProcessPendingMessages();
    if (FHSocket == INVALID_SOCKET || Gone()) break;
    ws::u_long n = 0;
    if (WS(ioctlsocket)(FHSocket, FIONREAD, &n) == SOCKET_ERROR) break;
    if (n > 0) {
      TriggerDataAvailable(0);
      if (Gone() || FHSocket == INVALID_SOCKET) break;
    }
    char c;
    // A zero-length read probes the connection; the loop ends when it leaves an error other than
    // WSAEWOULDBLOCK.
    if (RecvRaw(&c, 0, 0) < 1) {
      FLastError = WSAGetLastErrorBound();
      if (FLastError != ws::WSAEWOULDBLOCK) break;
    }
    WaitForMessages(50);
  }
}

// ---------------------------------------------------------------------------------------
// Receive path.

int TCustomAsyncSocket::RcvdCount() {
  if (FHSocket == INVALID_SOCKET) return 0;
  ws::u_long n = 0;
  if (WS(ioctlsocket)(FHSocket, FIONREAD, &n) == SOCKET_ERROR) {
    SocketError("ioctlSocket");
    return -1;
  }
  return static_cast<int>(n);
}

// The socks and line socket overrides hand out their own buffered bytes before reading from
// WinSock.
int TCustomAsyncSocket::RecvRaw(void* Buffer, int BufferSize, int Flags) {
  return WS(recv)(FHSocket, Buffer, BufferSize, Flags);
}

int TCustomAsyncSocket::RecvFromRaw(void* Buffer, int BufferSize, sockaddr_in& From, int& FromLen) {
  return WS(recvfrom)(FHSocket, Buffer, BufferSize, 0, reinterpret_cast<sockaddr*>(&From), &FromLen);
}

int TCustomAsyncSocket::Receive(void* Buffer, int BufferSize) {
  // The overrides set FServedFromBuffer when bytes come from their buffers; those were counted in
  // FReadCount when first read from the socket.
  FServedFromBuffer = false;
  const int r = RecvRaw(Buffer, BufferSize, 0);
  if (r < 0)
    FLastError = WSAGetLastErrorBound();
  else if (!FServedFromBuffer)
    FReadCount += r;  // bytes from a buffer were counted when they came in
  FServedFromBuffer = false;
  return r;
}

// Asks for as many bytes as are available, or 255 when none are reported, so a read still happens;
// the string is empty when nothing was read.
int TCustomAsyncSocket::ReceiveString(std::string& S) {
  int n = RcvdCount();
  if (n < 0) {
    S.clear();
    return -1;
  }
  if (n == 0) n = 255;
  S.resize(static_cast<std::size_t>(n));
  const int r = Receive(S.data(), n);
  if (r < 1)
    S.clear();
  else
    S.resize(static_cast<std::size_t>(r));
  return r;
}

std::string TCustomAsyncSocket::ReceiveStr() {
  std::string s;
  ReceiveString(s);
  return s;
}

int TCustomAsyncSocket::ReceiveFrom(void* Buffer, int BufferSize, sockaddr_in& From, int& FromLen) {
  const int r = RecvFromRaw(Buffer, BufferSize, From, FromLen);
  if (r < 0)
    FLastError = WSAGetLastErrorBound();
  else
    FReadCount += r;
  return r;
}

// ---------------------------------------------------------------------------------------
// Listening, accepting and the other operations.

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

// wsLingerNoSet keeps the system default. The timeout is cut to 16 bits to fit the linger field:
// 70000 becomes 4464.
void TCustomAsyncSocket::SetLingerOption() {
  if (LingerOnOff == wsLingerNoSet) return;
  if (FHSocket == INVALID_SOCKET) {
    ReportError("Cannot set linger option at this time");
    return;
  }
  linger l{};
  l.l_onoff = LingerOnOff == wsLingerOn ? 1 : 0;
  l.l_linger = LingerTimeout & 0xFFFF;
  if (WS(setsockopt)(FHSocket, SOL_SOCKET, SO_LINGER, &l, sizeof l) == SOCKET_ERROR) SocketError("setsockopt(SO_LINGER)");
}

// wsKeepAliveOnSystem only turns keep-alive on; wsKeepAliveOnCustom also sets the idle time and
// probe interval in milliseconds, 30000 and 1000 by default, through WSAIoctl from ws2_32.dll.
void TCustomAsyncSocket::SetKeepAliveOption() {
  if (KeepAliveOnOff == wsKeepAliveOff) return;
  int on = 1;
  if (WS(setsockopt)(FHSocket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == SOCKET_ERROR) {
    SocketError("setsockopt(SO_KEEPALIVE)");
    return;
  }
  if (KeepAliveOnOff == wsKeepAliveOnCustom) {
    ws::tcp_keepalive in{1, static_cast<ws::u_long>(KeepAliveTime), static_cast<ws::u_long>(KeepAliveInterval)};
    ws::tcp_keepalive out{};
    ws::DWORD returned = 0;
    if (Bound2(gProcs.WSAIoctl, "WSAIoctl")(FHSocket, ws::SIO_KEEPALIVE_VALS, &in, sizeof in, &out, sizeof out,
                                             &returned, nullptr, nullptr) == SOCKET_ERROR)
      SocketError("Socket_WSAIoctl(SIO_KEEPALIVE_VALS)");
  }
}

// Binds the socket to Addr and Port, which serve as the local endpoint here. A stream socket then
// listens for connections, while datagram and raw sockets go straight on to connected so data can
// flow. Errors before the socket exists are reported through SocketError or ReportError.
void TCustomAsyncSocket::Listen() {
  TDispatchGuard guard(this);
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
  try {
    if (!FProtoResolved) {
      // A protocol text "raw_X" gives a raw socket for protocol X, up to 10 characters after the
      // prefix; for example "raw_17" gives protocol 17. Otherwise UDP gives a datagram socket and
      // every other protocol a stream socket.
      if (rtl::CompareText(FProtoStr.substr(0, 4), "raw_") == 0) {
        FType = SOCK_RAW;
        FProto = SocketResolveProto(FProtoStr.size() > 4 ? FProtoStr.substr(4, 10) : std::string());
      } else {
        FProto = SocketResolveProto(FProtoStr);
        FType = FProto == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
      }
      FProtoResolved = true;
    }
    if (!FPortResolved) {
      FPortNum = SocketResolvePort(FPortStr, FProtoStr);
      sin.sin_port = WS(htons)(FPortNum);
      FPortResolved = true;
    }
    if (!FAddrResolved) {
      sin.sin_addr.s_addr = SocketResolveHost(FAddrStr);
      FAddrResolved = true;
    }
  } catch (const ESocketException& e) {
    FLastError = WSAGetLastErrorBound();
    if (FLastError == 0) FLastError = ws::WSAEINVAL;
    ReportError("listen: " + e.Message());
    return;
  }

  DeleteBufferedData();
  FHSocket = WS(socket)(FAddrFormat, FType, FProto);
  ++FConnectionId;
  if (FHSocket == INVALID_SOCKET) {
    SocketError("socket");
    return;
  }
  // On a datagram socket SO_REUSEADDR is set only when ReuseAddr asks for it.
  if (FType == SOCK_DGRAM && ReuseAddr) {
    int on = 1;
    if (WS(setsockopt)(FHSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == SOCKET_ERROR) {
      SocketErrorAndClose("setsockopt(SO_REUSEADDR)");
      return;
    }
  }
  if (WS(bind)(FHSocket, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
    SocketErrorAndClose("Bind");
    return;
  }
  ChangeState(wsBound);
  if (Gone()) return;
  switch (FType) {
    case SOCK_STREAM:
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
        // Joins the group in MultiCastAddrStr on the interface given by the bound address.
        mreq.imr_multiaddr.s_addr = WS(inet_addr)(MultiCastAddrStr.c_str());
        mreq.imr_interface.s_addr = sin.sin_addr.s_addr;
        if (WS(setsockopt)(FHSocket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) == SOCKET_ERROR) {
          SocketError("setsockopt(IP_ADD_MEMBERSHIP)");
          return;
        }
      }
      ChangeState(wsListening);
      if (Gone()) return;
      ChangeState(wsConnected);
      if (Gone()) return;
      NotifySessionConnected(0);
      if (Gone()) return;
      break;
    case SOCK_RAW:
      if (ComponentOptions & wsoSIO_RCVALL) {
        ws::u_long on = 1;
        ws::DWORD returned = 0;
        if (Bound2(gProcs.WSAIoctl, "WSAIoctl")(FHSocket, ws::SIO_RCVALL, &on, sizeof on, nullptr, 0, &returned,
                                                 nullptr, nullptr) == SOCKET_ERROR) {
          SocketErrorAndClose("WSAIoctl(SIO_RCVALL)");
          return;
        }
      }
      ChangeState(wsListening);
      if (Gone()) return;
      ChangeState(wsConnected);
      if (Gone()) return;
      NotifySessionConnected(0);
      if (Gone()) return;
      break;
    default:
      SocketError("Listen: unexpected protocol.");
      return;
  }
  // No FD_CONNECT: a listening socket never connects; incoming connections arrive as FD_ACCEPT,
  // which fires OnSessionAvailable.
  FSelectEvent = ws::FD_READ | ws::FD_WRITE | ws::FD_ACCEPT | ws::FD_CLOSE;
  if (WS(WSAAsyncSelect)(FHSocket, FWindowHandle, WM_ASYNCSELECT, FSelectEvent) != 0) SocketError("WSAASyncSelect");
}

// Takes the next pending connection and returns its handle, to be adopted by another socket
// through Dup; the peer address is written into this listening socket's own sin.
SOCKET TCustomAsyncSocket::Accept() {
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

// Adopts an accepted handle: any handle already held is closed first, then the new one is checked,
// set up with linger and select events, and marked connected. A handle of 0 is refused like
// INVALID_SOCKET.
void TCustomAsyncSocket::Dup(SOCKET NewHSocket) {
  TDispatchGuard guard(this);
  if (NewHSocket == 0 || NewHSocket == INVALID_SOCKET) {
    WSASetLastErrorBound(ws::WSAEINVAL);
    SocketError("Dup");
    return;
  }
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
  ++FConnectionId;
  int optval = 0;
  int optlen = sizeof optval;
  if (WS(getsockopt)(FHSocket, SOL_SOCKET, SO_SNDBUF, &optval, &optlen) == SOCKET_ERROR) {
    SocketError("getsockopt(SO_SNDBUF)");
    return;
  }
  optlen = sizeof optval;
  if (WS(getsockopt)(FHSocket, SOL_SOCKET, SO_RCVBUF, &optval, &optlen) == SOCKET_ERROR) {
    SocketError("getsockopt(SO_RCVBUF)");
    return;
  }
  SetLingerOption();
  // No FD_ACCEPT, since the adopted socket is a connection and not a listener.
  FSelectEvent = ws::FD_READ | ws::FD_WRITE | ws::FD_CONNECT | ws::FD_CLOSE;
  if (WS(WSAAsyncSelect)(FHSocket, FWindowHandle, WM_ASYNCSELECT, FSelectEvent) != 0) {
    SocketError("WSAAsyncSelect");
    return;
  }
  MarkConnected();
}

void TCustomAsyncSocket::MarkConnected() { ChangeState(wsConnected); }

// Selecting no events stops new reports, and FPaused makes WMASyncSelect drop any still queued;
// Resume registers the saved event set again.
void TCustomAsyncSocket::Pause() {
  FPaused = true;
  if (FHSocket != INVALID_SOCKET) WS(WSAAsyncSelect)(FHSocket, FWindowHandle, 0, 0);
}

void TCustomAsyncSocket::Resume() {
  FPaused = false;
  if (FHSocket != INVALID_SOCKET) WS(WSAAsyncSelect)(FHSocket, FWindowHandle, WM_ASYNCSELECT, FSelectEvent);
}

// Returns "error" when not connected or when getpeername fails.
std::string TCustomAsyncSocket::PeerAddr() {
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

// Returns -1 without touching NameOut when not connected; the length written back by getpeername
// is not passed to the caller.
int TCustomAsyncSocket::GetPeerName(sockaddr_in& NameOut, int NameLen) {
  if (FState != wsConnected) return -1;
  int len = NameLen;
  return WS(getpeername)(FHSocket, reinterpret_cast<sockaddr*>(&NameOut), &len);
}

int TCustomAsyncSocket::GetSockName(sockaddr_in& SockAddr, int& NameLen) {
  return WS(getsockname)(FHSocket, reinterpret_cast<sockaddr*>(&SockAddr), &NameLen);
}

// Only a bound, listening or connected socket has a local name; any other state or a failed query
// gives "error".
std::string TCustomAsyncSocket::GetSocketPort() {
  if (FState != wsBound && FState != wsConnected && FState != wsListening) return "error";
  sockaddr_in a{};
  int len = sizeof a;
  if (GetSockName(a, len) != 0) return "error";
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

// Helpers for 8-byte values: any non-zero byte counts as a value, and SameValue64 reports whether
// equality matches the Equal argument.
bool TCustomAsyncSocket::HasValue64(const std::uint8_t (&Value)[8]) {
  for (auto b : Value)
    if (b) return true;
  return false;
}

void TCustomAsyncSocket::ClearValue64(std::uint8_t (&Value)[8]) { std::memset(Value, 0, 8); }

bool TCustomAsyncSocket::SameValue64(const std::uint8_t (&A)[8], const std::uint8_t (&B)[8], bool Equal) {
  return (std::memcmp(A, B, 8) == 0) == Equal;
}

// ---------------------------------------------------------------------------------------
// Lookups.

// A lookup refused before it starts: reported to OnError and to OnDnsLookupDone.
void TCustomAsyncSocket::FailLookupInput(const std::string& Msg) {
  // Without an OnError handler, ReportErrorCode throws, so OnDnsLookupDone fires here only when
  // OnError is set.
  ReportErrorCode(ws::WSAEINVAL, Msg);
  if (!Gone()) TriggerDnsLookupDone(ws::WSAEINVAL);
}

// Cancels a running lookup without firing OnDnsLookupDone, unlike CancelDnsLookup, and empties
// both result fields.
void TCustomAsyncSocket::CancelLookupAndClearResults() {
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
  if (FWindowHandle == 0) {
    ReportError(Caller + ": Window not assigned");
    return;
  }
  // Cleared before Start, so it can only be set by a reply handled while Start itself was running.
  FDnsLookupCheckMsg = false;
  const ws::HANDLE h = Start();
  // A handle of 0 means the lookup could not start; the error number is reported with the subject.
  if (h == 0) {
    FLastError = WSAGetLastErrorBound();
    ReportError(Fmt("%s: can't start DNS lookup, error #%d", Subject, FLastError));
    return;
  }
  FDnsLookupHandle = h;
  if (FDnsLookupCheckMsg) {
    FDnsLookupCheckMsg = false;
    (this->*Reply)(FDnsLookupTempMsg);
  }
}

// The reply of the running lookup: Store fills the results from it on success. A reply
// before the handle is known is kept for StartLookup; a stale one is ignored.
void TCustomAsyncSocket::TakeLookupReply(TMessage& Msg,
                                         void (TCustomAsyncSocket::*Store)(const ws::THostEntry&)) {
  // A reply that comes before StartLookup has stored the handle is saved with its flag set; its
  // result is fetched into a throwaway entry.
  if (FDnsLookupHandle == 0) {
    FDnsLookupTempMsg = Msg;
    FDnsLookupCheckMsg = true;
    ws::THostEntry discard;
    ws::WSAAsyncLookupResult(static_cast<ws::HANDLE>(Msg.WParam), discard);
    return;
  }
  // Replies for other handles, such as a cancelled lookup, are ignored.
  if (static_cast<ws::HANDLE>(Msg.WParam) != FDnsLookupHandle) return;
  const ws::HANDLE h = FDnsLookupHandle;
  // The handle is cleared before the event, so the handler can start the next lookup at once.
  FDnsLookupHandle = 0;
  const auto err = static_cast<std::uint16_t>(ws::WSAGETASYNCERROR(Msg.LParam));
  ws::THostEntry e;
  const bool got = ws::WSAAsyncLookupResult(h, e);
  // Results are stored only on success; OnDnsLookupDone fires for a matching reply either way,
  // carrying the error code.
  if (err == 0 && got) (this->*Store)(e);
  TriggerDnsLookupDone(err);
}

// Fills the list with the dotted forms of all addresses and takes the first as DnsResult; with no
// addresses, DnsResult keeps the value it had.
void TCustomAsyncSocket::StoreAddresses(const ws::THostEntry& E) {
  DnsResultList.clear();
  for (std::uint32_t a : E.h_addr_list) {
    in_addr ia{};
    ia.s_addr = a;
    DnsResultList.emplace_back(WS(inet_ntoa)(ia));
  }
  if (!DnsResultList.empty()) DnsResult = DnsResultList.front();
}

// The official name comes first and is DnsResult; non-empty aliases follow.
void TCustomAsyncSocket::StoreNames(const ws::THostEntry& E) {
  DnsResult = E.h_name;
  DnsResultList.clear();
  DnsResultList.push_back(E.h_name);
  for (const auto& alias : E.h_aliases)
    if (!alias.empty()) DnsResultList.push_back(alias);
}

// A dotted address is answered at once, without a lookup, and OnDnsLookupDone fires before the
// call returns; any other name starts an asynchronous lookup whose reply arrives later at
// WMAsyncGetHostByName.
void TCustomAsyncSocket::DnsLookup(const std::string& HostName) {
  TDispatchGuard guard(this);
  if (HostName.empty()) {
    FailLookupInput("DNS lookup: invalid host name.");
    return;
  }
  CancelLookupAndClearResults();
  if (IsDottedAddress(HostName)) {
    const std::uint32_t a = WS(inet_addr)(rtl::Trim(HostName).c_str());
    // A dotted text that inet_addr refuses falls through to the asynchronous lookup below.
    if (a != INADDR_NONE || rtl::Trim(HostName) == "255.255.255.255") {
      in_addr ia{};
      ia.s_addr = a;
      DnsResult = WS(inet_ntoa)(ia);
      DnsResultList.push_back(DnsResult);
      TriggerDnsLookupDone(0);
      return;
    }
  }
  StartLookup(
      "DnsLookup", HostName,
      [&] { return WS(WSAAsyncGetHostByName)(FWindowHandle, WM_ASYNCGETHOSTBYNAME, HostName.c_str()); },
      &TCustomAsyncSocket::WMAsyncGetHostByName);
}

void TCustomAsyncSocket::WMAsyncGetHostByName(TMessage& Msg) {
  TakeLookupReply(Msg, &TCustomAsyncSocket::StoreAddresses);
}

// The address is converted with inet_addr and its four bytes are passed in network order; the
// names arrive later at WMAsyncGetHostByAddr.
void TCustomAsyncSocket::ReverseDnsLookup(const std::string& HostAddr) {
  TDispatchGuard guard(this);
  if (HostAddr.empty() || HostAddr.size() > 256) {
    FailLookupInput("ReverseDnsLookup: Invalid host name.");
    return;
  }
  CancelLookupAndClearResults();
  const std::uint32_t a = WS(inet_addr)(HostAddr.c_str());
  StartLookup(
      "ReverseDnsLookup", HostAddr,
      [&] {
        return WS(WSAAsyncGetHostByAddr)(FWindowHandle, WM_ASYNCGETHOSTBYADDR, reinterpret_cast<const char*>(&a),
                                         4, AF_INET);
      },
      &TCustomAsyncSocket::WMAsyncGetHostByAddr);
}

void TCustomAsyncSocket::WMAsyncGetHostByAddr(TMessage& Msg) {
  TakeLookupReply(Msg, &TCustomAsyncSocket::StoreNames);
}

// Blocking form: OnDnsLookupDone fires before the call returns, with 0 on success or WinSock's
// error code.
void TCustomAsyncSocket::ReverseDnsLookupSync(const std::string& HostAddr) {
  TDispatchGuard guard(this);
  if (HostAddr.empty() || HostAddr.size() > 256) {
    FailLookupInput("ReverseDnsLookup: Invalid host name.");
    return;
  }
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

// A cancelled lookup is reported to OnDnsLookupDone with WSAEINTR, except during destruction; if
// the cancel fails, the error goes through SocketError instead.
void TCustomAsyncSocket::CancelDnsLookup() {
  if (FDnsLookupHandle == 0) return;
  if (WS(WSACancelAsyncRequest)(FDnsLookupHandle) != 0) {
    FDnsLookupHandle = 0;
    SocketError("WSACancelAsyncRequest");
    return;
  }
  FDnsLookupHandle = 0;
  if (!FDestroying) TriggerDnsLookupDone(ws::WSAEINTR);
}

// =======================================================================================
// TCustomSocksSocket

TCustomSocksSocket::~TCustomSocksSocket() { Teardown(); }

// The socks server and port are dropped too, so a proxy must be set again after every close; the
// level returns to "5".
void TCustomSocksSocket::ResetToDefaults() {
  TCustomAsyncSocket::ResetToDefaults();
  FSocksState = socksNone;
  FSocksServer.clear();
  FSocksPort.clear();
  FSocksServerAssigned = false;
  FSocksPortAssigned = false;
  FSocksLevel = "5";
  FSocksRcvdCnt = 0;
  FSocksRcvdPtr = 0;
  FRcvCnt = 0;
}

// An empty or blank server means a direct connection.
void TCustomSocksSocket::SetSocksServer(const std::string& Value) {
  if (FState != wsClosed) {
    ReportErrorCode(ws::WSAEISCONN, "Can't change socks server if not closed");
    return;
  }
  FSocksServer = rtl::Trim(Value);
  FSocksServerAssigned = !FSocksServer.empty();
}

void TCustomSocksSocket::SetSocksPort(const std::string& Value) {
  if (FState != wsClosed) {
    ReportErrorCode(ws::WSAEISCONN, "Can't change socks port if not closed");
    return;
  }
  FSocksPort = rtl::Trim(Value);
  FSocksPortAssigned = !FSocksPort.empty();
}

// "4a" is stored as "4A"; SocksDoConnect compares against the upper-case form.
void TCustomSocksSocket::SetSocksLevel(const std::string& Value) {
  if (FState != wsClosed) {
    ReportErrorCode(ws::WSAEISCONN, "Can't change socks level if not closed");
    return;
  }
  if (Value != "4" && Value != "4A" && Value != "4a" && Value != "5") {
    ReportErrorCode(ws::WSAEINVAL, "Invalid socks level. Must be 4, 4A or 5.");
    return;
  }
  FSocksLevel = rtl::UpperCase(Value);
}

namespace {
// 255 is the most a one-byte length can hold.
bool FitsSocksField(const std::string& s) { return s.size() <= 255 && s.find('\0') == std::string::npos; }
}  // namespace

// With a server set, the socket connects to the proxy: sin gets the server's address and port,
// FSocksRemotePortNum gets the target port, and FAddrStr is sent as the target. The state is set
// to socksNegociateMethods just before the base Connect, so the connect report starts the
// exchange.
void TCustomSocksSocket::Connect() {
  TDispatchGuard guard(this);
  if (!FSocksServerAssigned || FSocksServer.empty()) {
    TCustomAsyncSocket::Connect();
    return;
  }
  // Only TCP can pass the proxy, given either by name or as protocol number 6.
  if (rtl::LowerCase(FProtoStr) != "tcp" && rtl::Trim(FProtoStr) != "6") {
    ReportErrorCode(ws::WSAEPROTONOSUPPORT, "tcp is the only protocol supported thru socks server");
    return;
  }
  // Every field travels with a one-byte length or a NUL terminator.
  const char* bad = !FitsSocksField(FAddrStr)         ? "address"
                    : !FitsSocksField(SocksUsercode) ? "user code"
                    : !FitsSocksField(SocksPassword) ? "password"
                                                     : nullptr;
  if (bad) {
    ReportErrorCode(ws::WSAEINVAL,
                    std::string("connect: socks ") + bad + " must be at most 255 bytes without NUL");
    return;
  }
  try {
    if (!FPortResolved) {
      FPortNum = SocketResolvePort(FSocksPort, FProtoStr);
      sin.sin_port = WS(htons)(FPortNum);
      FPortResolved = true;
    }
    if (!FAddrResolved) {
      sin.sin_addr.s_addr = SocketResolveHost(FSocksServer);
      FAddrResolved = true;
    }
    // The target port is resolved again on every connect; it is not cached like the server's.
    FSocksRemotePortNum = SocketResolvePort(FPortStr, FProtoStr);
  } catch (const ESocketException& e) {
    FLastError = WSAGetLastErrorBound();
    if (FLastError == 0) FLastError = ws::WSAEINVAL;
    ReportError("connect: " + e.Message());
    return;
  }
  FSocksState = socksNegociateMethods;
  FRcvCnt = 0;
  FSocksRcvdCnt = 0;
  TCustomAsyncSocket::Connect();
}

// A socks proxy is used only for outgoing connections here, so listening is refused while one is
// set.
void TCustomSocksSocket::Listen() {
  if (FSocksServerAssigned && !FSocksServer.empty()) {
    ReportErrorCode(ws::WSAEINVAL, "Listening is not supported thru socks server");
    return;
  }
  TCustomAsyncSocket::Listen();
}

void TCustomSocksSocket::TriggerSocksConnected(std::uint16_t ErrCode) {
  if (OnSocksConnected) {
    TSessionConnected h = OnSocksConnected;
    h(this, ErrCode);
  }
}

void TCustomSocksSocket::TriggerSocksError(int ErrCode, const std::string& Msg) {
  if (OnSocksError) {
    TSocksErrorEvent h = OnSocksError;
    h(this, ErrCode, Msg);
  }
}

void TCustomSocksSocket::TriggerSocksAuthState(TSocksAuthState AuthState) {
  if (OnSocksAuthState) {
    TSocksAuthStateEvent h = OnSocksAuthState;
    h(this, AuthState);
  }
}

// When the TCP connect to the proxy completes, OnSocksConnected fires instead of
// OnSessionConnected, which waits until the negotiation ends. A failed connect goes on to
// OnSessionConnected with its code.
void TCustomSocksSocket::NotifySessionConnected(std::uint16_t ErrCode) {
  if (FSocksState != socksNegociateMethods) {
    TCustomAsyncSocket::NotifySessionConnected(ErrCode);
    return;
  }
  TriggerSocksConnected(ErrCode);
  if (Gone()) return;
  if (ErrCode != 0) {
    TCustomAsyncSocket::NotifySessionConnected(ErrCode);
    return;
  }
  if (FSocksLevel[0] == '4') {
    SocksDoConnect();
    return;
  }
  // SOCKS 5 greeting: version 5 and one offered method, 2 for user and password or 0 for none.
  FSocksAuthNumber = SocksAuthentication == socksAuthenticateUsercode ? 2 : 0;
  const std::uint8_t greeting[3] = {5, 1, FSocksAuthNumber};
  Send(greeting, sizeof greeting);
}

void TCustomSocksSocket::SocksDoConnect() {
  FSocksState = socksConnect;
  const std::uint16_t port = WS(htons)(FSocksRemotePortNum);
  std::string req;
  if (FSocksLevel[0] == '4') {
    req.push_back(4);
    req.push_back(1);
    req.append(reinterpret_cast<const char*>(&port), 2);
    if (FSocksLevel == "4A") {
      const char addr[4] = {0, 0, 0, 1};
      req.append(addr, 4);
      req += SocksUsercode;
      req.push_back('\0');
      req += FAddrStr;
      req.push_back('\0');
    } else {
      std::uint32_t a;
      try {
        // SOCKS 4 carries only an address, so the name is resolved here; a failure ends the
        // attempt with socks error 20017 and a close.
        a = SocketResolveHost(FAddrStr);
      } catch (const ESocketException& e) {
        TriggerSocksError(20017, std::string("ESocketException ") + e.Message());
        if (Gone()) return;
        FSocksState = socksNone;
        CloseConnection(true, 20017);
        return;
      }
      req.append(reinterpret_cast<const char*>(&a), 4);
      req += SocksUsercode;
      req.push_back('\0');
    }
  } else {
    req.push_back(5);
    req.push_back(1);
    req.push_back(0);
    req.push_back(3);
    req.push_back(static_cast<char>(FAddrStr.size()));
    req += FAddrStr;
    req.append(reinterpret_cast<const char*>(&port), 2);
  }
  Send(req.data(), static_cast<int>(req.size()));
}

// Sends version 1, then the user code and the password, each after its one-byte length; Connect
// has already limited both to 255 bytes.
void TCustomSocksSocket::SocksDoAuthenticate() {
  FSocksState = socksAuthenticate;
  TriggerSocksAuthState(socksAuthStart);
  if (Gone()) return;
  std::string req;
  req.push_back(1);
  req.push_back(static_cast<char>(SocksUsercode.size()));
  req += SocksUsercode;
  req.push_back(static_cast<char>(SocksPassword.size()));
  req += SocksPassword;
  Send(req.data(), static_cast<int>(req.size()));
}

// Reports the socks error, returns the state to socksNone so the failure reaches
// OnSessionConnected with ErrCode, then closes. It stops as soon as a handler destroyed the object
// or started a new connection.
void TCustomSocksSocket::SocksFail(int ErrCode, const std::string& Msg) {
  const std::uint64_t conn = FConnectionId;
  TriggerSocksError(ErrCode, Msg);
  if (Gone() || FConnectionId != conn) return;
  FSocksState = socksNone;
  FRcvCnt = 0;
  NotifySessionConnected(static_cast<std::uint16_t>(ErrCode));
  if (Gone() || FConnectionId != conn) return;
  CloseConnection(true, static_cast<std::uint16_t>(ErrCode));
}

// Reads at most MaxCount bytes onto the end of the reply collected in FRcvBuf; WSAEWOULDBLOCK
// counts as nothing read, not as an error.
int TCustomSocksSocket::SocksRead(int MaxCount) {
  if (MaxCount <= 0) return 0;
  const int r = TCustomAsyncSocket::RecvRaw(FRcvBuf + FRcvCnt, MaxCount, 0);
  if (r < 0) {
    FLastError = WSAGetLastErrorBound();
    if (FLastError == ws::WSAEWOULDBLOCK) FLastError = 0;
    return 0;
  }
  FReadCount += r;
  FRcvCnt += r;
  return r;
}

// While the negotiation runs, incoming bytes go to this state machine, not to OnDataAvailable; it
// returns true so ASyncReceive does not discard them.
bool TCustomSocksSocket::TriggerDataAvailable(std::uint16_t ErrCode) {
  if (FSocksState == socksNone) return TCustomAsyncSocket::TriggerDataAvailable(ErrCode);
  if (ErrCode != 0) {
    SocksFail(ErrCode, "data receive error");
    return true;
  }
  switch (FSocksState) {
    case socksNegociateMethods: {
      if (FSocksLevel[0] == '4') {
        SocksFail(20001, "TAsyncSocket logic error");
        return true;
      }
      SocksRead(kSocksReplySize - FRcvCnt);
      // The method reply has two bytes: the version, which must be 5, and the chosen method; until
      // both are in, nothing happens.
      if (FRcvCnt < 2) return true;
      FRcvCnt = 0;
      if (FRcvBuf[0] != 5) {
        SocksFail(20002, "socks version error");
      } else if (FRcvBuf[1] == 0) {
        if (FSocksAuthNumber == 2) {
          TriggerSocksAuthState(socksAuthNotRequired);
          if (Gone()) return true;
        }
        SocksDoConnect();
      } else if (FRcvBuf[1] == 2 && FSocksAuthNumber == 2) {
        // Credentials go out only when the login method was offered and chosen.
        SocksDoAuthenticate();
      } else {
        SocksFail(20003, "authentification method not acceptable");
      }
      return true;
    }
    case socksAuthenticate: {
      SocksRead(kSocksReplySize - FRcvCnt);
      // The authentication reply has two bytes: version 1 and a status, where 0 means success.
      if (FRcvCnt >= 1 && FRcvBuf[0] != 1) {
        SocksFail(20002, "socks version error");
        return true;
      }
      if (FRcvCnt > 2) {
        SocksFail(20001, "too much data availaible");
        return true;
      }
      if (FRcvCnt < 2) return true;
      if (FRcvBuf[1] != 0) {
        SocksFail(20015, "socks authentication failed");
        return true;
      }
      FRcvCnt = 0;
      TriggerSocksAuthState(socksAuthSuccess);
      if (Gone()) return true;
      SocksDoConnect();
      return true;
    }
    case socksConnect: {
      if (FSocksLevel[0] == '5') {
        SocksRead(kSocksReplySize - FRcvCnt);
        if (FRcvCnt >= 1 && FRcvBuf[0] != 5) {
          SocksFail(20002, "socks version error");
          return true;
        }
        if (FRcvCnt >= 2 && FRcvBuf[1] != 0) {
          static const char* const kTexts[] = {"general SOCKS server failure", "connection not allowed by ruleset",
                                               "network unreachable",          "host unreachable",
                                               "connection refused",           "time to live expired",
                                               "command not supported",        "address type not supported"};
          const int code = FRcvBuf[1];
          // Reply codes 1 to 8 give socks errors 20004 to 20011 with their texts; any other
          // non-zero code gives 20012.
          if (code >= 1 && code <= 8)
            SocksFail(20003 + code, kTexts[code - 1]);
          else
            SocksFail(20012, "unassigned error #" + rtl::IntToStr(code));
          return true;
        }
        if (FRcvCnt < 5) return true;
        int need;
        // The reply length depends on the address type: 4 header bytes, the address and 2 port
        // bytes. IPv4 gives 10 and IPv6 gives 22; a name gives its length plus 7, so an 11-byte
        // name needs 18 bytes.
        switch (FRcvBuf[3]) {
          case 1: need = 10; break;                   // IPv4 address
          case 3: need = FRcvBuf[4] + 7; break;       // name with its length
          case 4: need = 22; break;                   // IPv6 address
          default:
            SocksFail(20011, "address type not supported");
            return true;
        }
        if (FRcvCnt < need) return true;
        FSocksState = socksNone;
        // Bytes read past the reply already belong to the session; they stay in FRcvBuf and
        // RecvRaw serves them first.
        FSocksRcvdPtr = need;
        FSocksRcvdCnt = FRcvCnt - need;
        FRcvCnt = 0;
        NotifySessionConnected(0);
        if (Gone()) return true;
        TriggerDataAvailable(0);
        return true;
      }
      // A SOCKS 4 reply is 8 bytes: a zero version byte and a status, where 90 means granted.
      SocksRead(8 - FRcvCnt);
      if (FRcvCnt < 8) return true;
      FRcvCnt = 0;
      if (FRcvBuf[0] != 0) {
        SocksFail(20002, "socks version error");
        return true;
      }
      switch (FRcvBuf[1]) {
        case 90:
          FSocksState = socksNone;
          NotifySessionConnected(0);
          if (Gone()) return true;
          TriggerDataAvailable(0);
          break;
        case 91: SocksFail(20016, "request rejected or failed"); break;
        case 92: SocksFail(20008, "connection refused"); break;
        case 93: SocksFail(20015, "authentification failed"); break;
        default: SocksFail(20012, "unassigned error #" + rtl::IntToStr(FRcvBuf[1])); break;
      }
      return true;
    }
    default:
      SocksFail(20013, "internal error");
      return true;
  }
}

// A close during authentication is reported to OnSocksAuthState as a failure before the closed
// event.
void TCustomSocksSocket::TriggerSessionClosed(std::uint16_t ErrCode) {
  if (FSocksState == socksAuthenticate) {
    TriggerSocksAuthState(socksAuthFailure);
    if (Gone()) return;
  }
  TCustomAsyncSocket::TriggerSessionClosed(ErrCode);
}

// Leftover bytes from the socks reply are reported first; WinSock's count is asked only once they
// are used up.
int TCustomSocksSocket::RcvdCount() {
  if (FSocksRcvdCnt > 0) return FSocksRcvdCnt;
  return TCustomAsyncSocket::RcvdCount();
}

// Serves those leftover bytes before reading the socket; FServedFromBuffer is set because
// SocksRead already counted them in FReadCount.
int TCustomSocksSocket::RecvRaw(void* Buffer, int BufferSize, int Flags) {
  if (FSocksRcvdCnt <= 0) return TCustomAsyncSocket::RecvRaw(Buffer, BufferSize, Flags);
  if (BufferSize <= 0) return 0;
  const int n = std::min(BufferSize, FSocksRcvdCnt);
  FServedFromBuffer = true;
  std::memcpy(Buffer, FRcvBuf + FSocksRcvdPtr, static_cast<std::size_t>(n));
  FSocksRcvdPtr += n;
  FSocksRcvdCnt -= n;
  return n;
}

// =======================================================================================
// TCustomLineSocket

TCustomLineSocket::~TCustomLineSocket() {
  // Teardown runs first, so close-time delivery can still use the line buffer; it is freed
  // afterwards.
  Teardown();
  FreeLineBuffer();
}

void TCustomLineSocket::FreeLineBuffer() {
  // Swapping with an empty vector releases the buffer's memory, not only its contents.
  std::vector<char>().swap(FRcvBuf);
  FRcvdHead = FRcvdEnd = FScanPos = FLineLength = 0;
}

void TCustomLineSocket::SetLineMode(bool Value) {
  if (FLineMode == Value) return;
  FLineMode = Value;
  FLineLength = 0;  // what was offered and not read is delivered again under the new mode
  FScanPos = FRcvdHead;
  // The posted message delivers the buffered bytes from the message loop, not inside the setter.
  if (BufferedCount() > 0) msgwin::PostMessage(FWindowHandle, WM_TRIGGER_DATA_AVAILABLE, 0, 0);
}

int TCustomLineSocket::RcvdCount() {
  // In line mode only the length of the line now offered is reported, 0 when none is, so a handler
  // reading RcvdCount bytes gets exactly one line.
  if (FLineMode) return FLineLength;
  return TCustomSocksSocket::RcvdCount();
}

// In line mode only the rest of the offered line is served; in raw mode buffered bytes come before
// the socket. The indices go back to 0 once the buffer is empty, so it is filled from the start
// again.
int TCustomLineSocket::RecvRaw(void* Buffer, int BufferSize, int Flags) {
  if (FLineMode && FLineLength > 0) {
    if (BufferSize <= 0) return 0;
    const int n = std::min(BufferSize, FLineLength);
    FServedFromBuffer = true;
    std::memcpy(Buffer, FRcvBuf.data() + FRcvdHead, static_cast<std::size_t>(n));
    FRcvdHead += n;
    FLineLength -= n;
    if (FRcvdHead == FRcvdEnd) FRcvdHead = FRcvdEnd = FScanPos = 0;
    return n;
  }
  if (!FLineMode && BufferedCount() > 0) {
    if (BufferSize <= 0) return 0;
    const int n = std::min(BufferSize, BufferedCount());
    FServedFromBuffer = true;
    std::memcpy(Buffer, FRcvBuf.data() + FRcvdHead, static_cast<std::size_t>(n));
    FRcvdHead += n;
    if (FRcvdHead == FRcvdEnd) FRcvdHead = FRcvdEnd = FScanPos = 0;
    return n;
  }
  return TCustomSocksSocket::RecvRaw(Buffer, BufferSize, Flags);
}

int TCustomLineSocket::SendWithLineEnd(const std::string& S) {
  if (S.empty()) return 0;
  TDispatchGuard guard(this);
  // Text and line end are both queued before the send in SendString, so they leave together; the
  // state check happens in Send.
  QueueSendData(S.data(), static_cast<int>(S.size()));
  SendString(LineEnd);
  return static_cast<int>(S.size()) + 2;
}

void TCustomLineSocket::TriggerLineLimitExceeded(int Cnt, bool& ClearData) {
  if (OnLineLimitExceeded) {
    TLineLimitEvent h = OnLineLimitExceeded;
    h(this, Cnt, ClearData);
  }
}

// Moves the unread bytes to the front of the buffer. Example: head 100, end 130 and scan 120
// become head 0, end 30 and scan 20.
void TCustomLineSocket::CompactBuffer() {
  if (FRcvdHead == 0) return;
  const int cnt = BufferedCount();
  if (cnt > 0) std::memmove(FRcvBuf.data(), FRcvBuf.data() + FRcvdHead, static_cast<std::size_t>(cnt));
  FScanPos = std::max(0, FScanPos - FRcvdHead);
  FRcvdHead = 0;
  FRcvdEnd = cnt;
}

// Without backspace (8) or tab (9) among the new bytes, they are only echoed. Otherwise the text
// is rebuilt: a backspace steps back one position, a tab pads with spaces to the next multiple of
// 8 counted from the first buffered byte, and other bytes overwrite at the current position.
// Example: buffered "ab" with new "c\bd" gives "abd", OldCount 2 and NewCount 1.
void TCustomLineSocket::ApplyLineEdit(int& OldCount, int& NewCount) {
  // OldCount and NewCount count from the front of the buffered bytes.
  const char* in = FRcvBuf.data() + FRcvdHead + OldCount;
  bool edits = false;
  for (int i = 0; i < NewCount && !edits; ++i) edits = in[i] == 8 || in[i] == 9;
  if (!edits) {
    if (LineEcho && NewCount > 0) Send(in, NewCount);
    return;
  }
  std::string out(FRcvBuf.data() + FRcvdHead, static_cast<std::size_t>(OldCount));
  const std::string added(in, static_cast<std::size_t>(NewCount));
  int outPos = OldCount;
  int lowest = OldCount;
  auto put = [&](char c) {
    if (outPos < static_cast<int>(out.size()))
      out[static_cast<std::size_t>(outPos)] = c;
    else
      out.push_back(c);
    ++outPos;
  };
  for (char c : added) {
    if (c == 8) {
      if (LineEcho && outPos > 0) Send("\b \b", 3);
      if (outPos > 0) --outPos;
      lowest = std::min(lowest, outPos);
    } else if (c == 9) {
      do {
        if (LineEcho) Send(" ", 1);
        put(' ');
      } while (outPos % 8 != 0);
    } else {
      if (LineEcho) Send(&c, 1);
      put(c);
    }
    if (Gone()) return;
  }
  // One byte more than the rebuilt text is kept; bytes past outPos left over from before the edit
  // are dropped.
  const std::size_t need = static_cast<std::size_t>(FRcvdHead + outPos + 1);
  if (FRcvBuf.size() < need) FRcvBuf.resize(need);
  std::memcpy(FRcvBuf.data() + FRcvdHead, out.data(), static_cast<std::size_t>(outPos));
  // OldCount drops to the lowest position the edit reached, so the search for a line end starts
  // again from there.
  OldCount = lowest;
  NewCount = outPos - lowest;
}

bool TCustomLineSocket::TriggerDataAvailable(std::uint16_t ErrCode) {
  // Line splitting needs line mode, a line end and a finished socks exchange; in every other case
  // the socks socket's handling runs.
  if (!FLineMode || LineEnd.empty() || SocksNegotiating()) return TCustomSocksSocket::TriggerDataAvailable(ErrCode);
  int n = TCustomSocksSocket::RcvdCount();
  if (n < 0) return true;
  // With no byte count reported, 255 bytes are asked for, so the read still happens.
  if (n == 0) n = 255;

  // Room for n more bytes; consumed bytes are dropped from the front only now and then,
  // so the cost stays linear in what was received.
  if (FRcvdHead > 0 && (FRcvdHead == FRcvdEnd || FRcvdHead >= static_cast<int>(FRcvBuf.size()) / 2 ||
                        static_cast<std::size_t>(FRcvdEnd) + static_cast<std::size_t>(n) + 1 > FRcvBuf.size()))
    CompactBuffer();
  const std::size_t need = static_cast<std::size_t>(FRcvdEnd) + static_cast<std::size_t>(n) + 1;
  // Growth is at least half the current size: size 1000, end 900 and n 200 need 1101 bytes and get
  // 1500.
  if (need > FRcvBuf.size()) FRcvBuf.resize(std::max(need, FRcvBuf.size() + FRcvBuf.size() / 2));

  FServedFromBuffer = false;
  // The socks socket's RecvRaw is called directly, so bytes come from the socket or the socks
  // leftover and never from this class's own buffer.
  int r = TCustomSocksSocket::RecvRaw(FRcvBuf.data() + FRcvdEnd, n, 0);
  if (r < 0)
    FLastError = WSAGetLastErrorBound();
  else if (!FServedFromBuffer)
    FReadCount += r;
  FServedFromBuffer = false;
  // A failed or empty read with nothing buffered ends here; with bytes buffered, delivery still
  // runs with r = 0 so complete lines are offered.
  if (r < 1) {
    if (BufferedCount() == 0) return true;
    r = 0;
  }
  int oldCount = BufferedCount();
  if (r > 0) {
    if (LineEdit) {
      ApplyLineEdit(oldCount, r);
      if (Gone()) return true;
    } else if (LineEcho) {
      Send(FRcvBuf.data() + FRcvdEnd, r);
      if (Gone()) return true;
    }
  }
  // The scan goes back up to one line end length before the old end, never before the head, so a
  // line end split across two reads is still found. Example: head 0, 10 old bytes and "\r\n" start
  // the scan at 8.
  FScanPos = std::min(FScanPos, FRcvdHead + oldCount);
  FScanPos = std::max(FRcvdHead, std::min(FScanPos, FRcvdHead + oldCount - static_cast<int>(LineEnd.size())));
  FRcvdEnd = FRcvdHead + oldCount + r;

  // A read that arrives while a line is being offered (a handler pumping messages before
  // it read its line) only adds its bytes: the running delivery takes them in order.
  if (FSplitDepth > 0 && FLineLength > 0) return true;

  // FSplitDepth counts deliveries now running; the catch below resets the offered line when the
  // outermost one fails.
  ++FSplitDepth;
  try {
    DeliverLines();
  } catch (...) {
    // A handler failed while a line was offered: that line is offered again at the next
    // delivery, from where the handler left it.
    if (--FSplitDepth == 0) {
      FLineLength = 0;
      FScanPos = FRcvdHead;
    }
    throw;
  }
  --FSplitDepth;
  if (Gone()) return true;

  // When the data with no line end grows past LineLimit, the handler is asked first;
  // FLineClearData starts true, so the bytes are dropped unless the handler clears it.
  if (LineLimit > 0 && BufferedCount() > LineLimit) {
    FLineClearData = true;
    TriggerLineLimitExceeded(BufferedCount(), FLineClearData);
    if (Gone()) return true;
    if (FLineClearData) {
      FRcvdHead = FRcvdEnd = FScanPos = 0;
      FLineLength = 0;
      FLineClearData = false;
    }
  }
  return true;
}

// Finds the next line end from the scan position by searching for its first byte and comparing the
// rest, then offers the line, line end included, until the handler has read all of it. Without a
// handler the line is dropped. A switch to raw mode hands the remaining bytes to DeliverRaw.
void TCustomLineSocket::DeliverLines() {
  while (FLineMode && !Gone()) {
    if (FLineLength > 0) return;  // an outer delivery still offers its line
    // A handler may change the line end between two lines; with none, nothing is split.
    const int le = static_cast<int>(LineEnd.size());
    if (le == 0) return;
    // The next line end at or after the scan position.
    const char* base = FRcvBuf.data();
    int start = std::max(FScanPos, FRcvdHead);
    int found = -1;
    const int last = FRcvdEnd - le;
    const char first = LineEnd[0];
    while (start <= last) {
      const void* hit = std::memchr(base + start, first, static_cast<std::size_t>(last - start + 1));
      if (!hit) break;
      const int i = static_cast<int>(static_cast<const char*>(hit) - base);
      if (std::memcmp(base + i, LineEnd.data(), static_cast<std::size_t>(le)) == 0) {
        found = i;
        break;
      }
      start = i + 1;
    }
    if (found < 0) {
      // With no line end found, the next search starts where a line end cut off at the buffer's
      // end could begin: end 20 and a two-byte line end give 19.
      FScanPos = std::max(FRcvdHead, FRcvdEnd - le + 1);
      return;
    }
    FLineLength = found + le - FRcvdHead;
    FScanPos = found + le;
    FLineFound = true;
    while (FLineMode && FLineLength > 0 && !Gone()) {
      if (OnDataAvailable) {
        TDataAvailable h = OnDataAvailable;
        h(this, 0);  // the handler reads the line, in one or several reads
      } else {
        FRcvdHead += FLineLength;  // nobody takes it: dropped
        FLineLength = 0;
      }
    }
    if (Gone()) return;
    if (FRcvdHead == FRcvdEnd) FRcvdHead = FRcvdEnd = FScanPos = 0;
    if (!FLineMode) {
      DeliverRaw();
      return;
    }
  }
}

// Offers the buffered bytes in raw mode for as long as the handler keeps taking some; without a
// handler the buffer is emptied.
void TCustomLineSocket::DeliverRaw() {
  FLineLength = 0;
  while (!FLineMode && BufferedCount() > 0 && !Gone()) {
    if (!OnDataAvailable) {
      FRcvdHead = FRcvdEnd = FScanPos = 0;
      return;
    }
    const int before = BufferedCount();
    TDataAvailable h = OnDataAvailable;
    h(this, 0);
    if (BufferedCount() >= before) return;  // the handler took nothing: wait for it to read
  }
}

// Runs from the posted message after a mode switch. Line mode gets at least four passes and keeps
// going only while lines are found; raw mode stops as soon as the handler takes nothing.
void TCustomLineSocket::RedeliverBuffered() {
  int passes = 0;
  for (;;) {
    if (BufferedCount() < 1 || Gone()) return;
    ++passes;
    FLineFound = false;
    const int before = BufferedCount();
    if (FLineMode) {
      TriggerDataAvailable(0);
    } else {
      if (!OnDataAvailable) return;
      DeliverRaw();
    }
    if (Gone()) return;
    if (BufferedCount() < 1) return;
    if (!FLineMode && BufferedCount() >= before) return;
    if (FLineMode && !(passes < 4 || FLineFound)) return;
  }
}

// WM_TRIGGER_DATA_AVAILABLE, posted by SetLineMode, is handled here; every other message goes to
// the base WndProc.
void TCustomLineSocket::WndProc(TMessage& MsgRec) {
  if (MsgRec.Msg == WM_TRIGGER_DATA_AVAILABLE) {
    RedeliverBuffered();
    return;
  }
  TCustomSocksSocket::WndProc(MsgRec);
}

// Buffered lines are offered before the closed event, and the buffer is freed before it, so the
// handler of the closed event sees no old data.
void TCustomLineSocket::TriggerSessionClosed(std::uint16_t ErrCode) {
  try {
    DeliverAtClose();
  } catch (...) {
    // The close is reported all the same.
    FreeLineBuffer();
    if (!Gone()) TCustomSocksSocket::TriggerSessionClosed(ErrCode);
    throw;
  }
  if (Gone()) return;
  FreeLineBuffer();
  TCustomSocksSocket::TriggerSessionClosed(ErrCode);
}

void TCustomLineSocket::DeliverAtClose() {
  if (FRcvBuf.empty() || !FLineMode || BufferedCount() <= 0 || Gone()) return;
  // Complete lines still buffered (their handler closed or failed before it took them
  // all) come one by one, unless a line is being offered right now.
  if (FLineLength == 0) {
    // The scan restarts at the head, so every complete line still buffered is found again.
    FScanPos = FRcvdHead;
    ++FSplitDepth;
    try {
      DeliverLines();
    } catch (...) {
      --FSplitDepth;
      throw;
    }
    --FSplitDepth;
    if (Gone() || !FLineMode || BufferedCount() <= 0) return;
  }
  // The last line, without its line end.
  FLineLength = BufferedCount();
  while (FLineMode && FLineLength > 0 && !Gone()) {
    if (OnDataAvailable) {
      TDataAvailable h = OnDataAvailable;
      h(this, 0);
    } else {
      FLineLength = 0;
    }
  }
}

// =======================================================================================
// TCustomSyncSocket, TAsyncSocket, TTambleSocket

TCustomSyncSocket::~TCustomSyncSocket() { Teardown(); }

// Pumps messages until a handler sets Flag, and returns 0. The code 12001 comes back when Timeout
// milliseconds pass, the application or the socket is ending, or the object is gone. A Timeout of
// 0 or less waits without limit.
int TCustomSyncSocket::WaitForFlag(bool& Flag) {
  TDispatchGuard guard(this);
  FTimeStop = pump::GetTickCount64() + static_cast<std::uint64_t>(Timeout > 0 ? Timeout : 0);
  while (!Flag) {
    int wait = -1;
    if (Timeout > 0) {
      const std::uint64_t now = pump::GetTickCount64();
      if (now > FTimeStop) return 12001;
      // One millisecond is added, so the last wait reaches past the stop time instead of ending
      // just short of it.
      wait = static_cast<int>(FTimeStop - now) + 1;
    }
    if (pump::Terminating() || FTerminated || Gone()) return 12001;
    WaitForMessages(wait);
  }
  return 0;
}

// Flag is cleared before Method runs, so a handler that sets it during Method is not lost.
int TCustomSyncSocket::RunAndWait(bool& Flag, const std::function<void()>& Method) {
  TDispatchGuard guard(this);
  Flag = false;
  if (Method) Method();
  return WaitForFlag(Flag);
}

// Like the other derived destructors, it calls Teardown while its own part of the object still
// exists.
TAsyncSocket::~TAsyncSocket() { Teardown(); }

TTambleSocket::~TTambleSocket() { Teardown(); }

}  // namespace AsyncSocket
