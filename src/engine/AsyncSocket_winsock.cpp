// Unit services of the socket component: the socket library bound entry point by entry
// point and released with the last socket, the live count, the resolvers, the local
// address list and the error texts.
#include "engine/AsyncSocket_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/StdFds.h"
#include "platform/rtl.h"

namespace AsyncSocket {

using namespace detail;

// =======================================================================================
// Unit state: the socket library, its entry points, the live count, the send lock.

namespace detail {

std::recursive_mutex gWSockLock;
std::recursive_mutex gSendLock;
ws::HMODULE gLibHandle = 0;
TProcs gProcs;
// Together with gReqVerHigh, the version asked of WSAStartup: BindEntryPoint puts gReqVerLow in
// the low byte, so 1 and 1 give 0x0101.
std::uint8_t gReqVerLow = 1;
std::uint8_t gReqVerHigh = 1;
// Raised and lowered by EnterWinsockCall and LeaveWinsockCall; ReleaseWinsock keeps the library
// loaded while it is above zero.
int gSocketCount = 0;

int WSAGetLastErrorBound() { return WS(WSAGetLastError)(); }
void WSASetLastErrorBound(int e) { WS(WSASetLastError)(e); }

// Replaces the first %s of f with s and every %d with n; a later %s is copied as plain text. For
// example, "'%s' Error #%d" with s "x" and n 5 gives "'x' Error #5".
std::string Fmt(const char* f, const std::string& s, int n) {
  std::string out;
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

}  // namespace detail

namespace {

ws::HMODULE gLib2Handle = 0;
ws::WSAData gWSAData;

// The unit's start-up: before any socket exists, descriptors 0-2 are made sure to be open,
// so a socket never gets one of them (a handle of 0 counts as no handle).
struct TUnitStart {
  TUnitStart() {
    platform::ReopenStdFdsOnDevNull();
    ws::OutputDebugString("AsyncSocket unit initialisation");
  }
} gUnitStart;

// ErrorText returns this text for any code it does not list.
const char* const kNotSockErr = "Not a WinSock error";

// The entry point Name of the loaded library Lib (called LibName in the error); nullptr for
// an empty Name, which only loads the library.
void* EntryPointOf(ws::HMODULE Lib, const char* LibName, const std::string& Name) {
  if (Name.empty()) return nullptr;
  void* p = ws::GetProcAddress(Lib, Name.c_str());
  if (!p)
    throw ESocketException("Procedure " + Name + " not found in " + LibName + " Error #" +
                           rtl::IntToStr(ws::GetLastError()));
  return p;
}

}  // namespace

// Loading and WSAStartup run only while gLibHandle is 0. If WSAStartup fails, the library is freed
// and gLibHandle stays 0, so the next call tries again. The recursive lock lets BindEntryPoint2
// call this while it holds the lock.
void* BindEntryPoint(const std::string& Name) {
  std::lock_guard<std::recursive_mutex> g(gWSockLock);
  if (gLibHandle == 0) {
    ws::HMODULE h = ws::LoadLibrary("wsock32.dll");
    if (h == 0) throw ESocketException("Unable to load wsock32.dll Error #" + rtl::IntToStr(ws::GetLastError()));
    const std::uint16_t version = static_cast<std::uint16_t>(gReqVerLow | (gReqVerHigh << 8));
    int err = ws::WSAStartup(version, &gWSAData);
    // WSAStartup returns its error code instead of setting the last error, so the code goes into
    // the message as is.
    if (err != 0) {
      ws::FreeLibrary(h);
      char buf[128];
      std::snprintf(buf, sizeof buf, "%s: WSAStartup error #%d", "wsock32.dll", err);
      throw ESocketException(buf);
    }
    gLibHandle = h;
  }
  return EntryPointOf(gLibHandle, "wsock32.dll", Name);
}

void* BindEntryPoint2(const std::string& Name) {
  std::lock_guard<std::recursive_mutex> g(gWSockLock);
  // The second library is loaded only after the first has been started, so WSAStartup has run
  // before any of its entry points is bound.
  if (gLibHandle == 0) BindEntryPoint("");
  if (gLib2Handle == 0) {
    gLib2Handle = ws::LoadLibrary("ws2_32.dll");
    if (gLib2Handle == 0)
      throw ESocketException("Unable to load ws2_32.dll Error #" + rtl::IntToStr(ws::GetLastError()));
  }
  return EntryPointOf(gLib2Handle, "ws2_32.dll", Name);
}

// Does nothing unless the library is loaded and the live count is 0. WSACleanup runs before either
// library is freed. Resetting gProcs drops every bound entry point, so the next BindEntryPoint
// loads and starts the library again.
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
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Sets the last error to WSAEINVAL before throwing, so a caller that reads the last error after
// catching sees it.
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
      if (i == S.size() - 1) return false;
      if (!IsDigit(S[i + 1])) return false;
      num = 0;
    } else if (IsDigit(c)) {
      // The value is capped at 100000, so a long run of digits cannot overflow and still fails the
      // 255 check.
      num = std::min(num * 10 + (c - '0'), 100000L);
    } else {
      while (i < S.size() && S[i] == ' ') ++i;
      if (i < S.size()) return false;
      break;
    }
  }
  return dots == 3 && num <= 255;
}

// Skips leading blanks and reads digits up to the first non-digit: "80/tcp" gives 80, and text
// with no leading digits gives 0.
std::uint32_t DecimalPrefixValue(const std::string& S) {
  std::size_t i = 0;
  while (i < S.size() && S[i] == ' ') ++i;
  std::uint32_t v = 0;
  for (; i < S.size() && IsDigit(S[i]); ++i) v = v * 10u + static_cast<std::uint32_t>(S[i] - '0');
  return v;
}

// The length and embedded-NUL checks apply to Host as given; trimming happens after them. A name
// that is not a dotted address goes to gethostbyname, and the first address it lists is returned.
std::uint32_t SocketResolveHost(const std::string& Host) {
  if (Host.empty() || Host.size() > 256 || Host.find('\0') != std::string::npos)
    RaiseInvalid("SocketResolveHost: '" + Host + "' Invalid Hostname.");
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
  // inet_addr also returns INADDR_NONE for the broadcast address, so that one text is let through.
  if (a == INADDR_NONE && h != "255.255.255.255") RaiseInvalid("SocketResolveHost: '" + Host + "' Invalid IP address.");
  return a;
}

std::uint16_t SocketResolvePort(const std::string& Port, const std::string& Proto) {
  if (Port.empty() || Port.size() >= 32) RaiseInvalid("SocketResolvePort: Invalid Port.");
  if (Proto.empty() || Proto.size() >= 32) RaiseInvalid("SocketResolvePort: Invalid Proto.");
  // A port whose first character is a digit is never looked up; only its low 16 bits are kept. For
  // example, "70000" gives 4464. A leading blank sends the trimmed text to getservbyname instead.
  if (IsDigit(Port[0])) return static_cast<std::uint16_t>(DecimalPrefixValue(Port) & 0xFFFFu);
  const std::string p = rtl::Trim(Port);
  const std::string pr = rtl::Trim(Proto);
  // A protocol that is empty after trimming is passed as nullptr.
  const ws::TServEntry* se = WS(getservbyname)(p.c_str(), pr.empty() ? nullptr : pr.c_str());
  if (!se) {
    const int err = WSAGetLastErrorBound();
    throw ESocketException(Fmt("SocketResolvePort: Cannot convert port '%s', Error #%d", Port, err));
  }
  return WS(ntohs)(se->s_port);
}

int SocketResolveProto(const std::string& Proto) {
  if (Proto.empty() || Proto.size() >= 32) RaiseInvalid("SocketResolveProto: Invalid Protocol.");
  // A leading digit takes the decimal prefix as the protocol number. Names are trimmed and
  // lowered, and tcp, udp and raw are answered without a lookup.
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

const ws::THostEntry* SocketGetHostByName(const std::string& Name) {
  // An embedded NUL is rejected because c_str would cut the name at it. The limit of 256
  // characters matches SocketResolveHost.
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
  // strnlen stops at the end of the buffer when the name fills all 64 bytes without a terminator.
  return std::string(buf, ::strnlen(buf, sizeof buf));
}

std::vector<std::string> LocalAddressList() {
  std::vector<std::string> list;
  // Any ESocketException, whether from OwnHostName or from an invalid name, gives an empty list,
  // and so does a name that does not resolve.
  try {
    const ws::THostEntry* e = SocketGetHostByName(OwnHostName());
    if (e) {
      for (std::uint32_t a : e->h_addr_list) {
        in_addr ia{};
        ia.s_addr = a;
        TWinsockCall call;
        // Each inet_ntoa result is copied into a new string before the next call.
        list.emplace_back(WS(inet_ntoa)(ia));
      }
    }
  } catch (const ESocketException&) {
    list.clear();
  }
  return list;
}

// Maps a socket error code to a fixed English text; 0 gives "No Error".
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

}  // namespace AsyncSocket
