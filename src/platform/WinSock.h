// A Windows Sockets 1.1 shaped interface over POSIX sockets. This is the one place that
// talks to the Linux socket calls: handles are file descriptors (always non-blocking and
// close-on-exec), errors come back as WSA numbers through a per-thread last error, and
// readiness is reported the Windows way, as messages posted to a message window
// (WSAAsyncSelect). Option levels, option names and ioctl codes are the Linux values.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/MessageWindow.h"

namespace winsock {

using msgwin::HWND;
using msgwin::LPARAM;
using msgwin::UINT;
using msgwin::WPARAM;

using SOCKET = int;
using u_long = std::uint32_t;
using DWORD = std::uint32_t;
using HANDLE = std::uintptr_t;
using HMODULE = std::uintptr_t;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

// Error numbers.
constexpr int WSABASEERR = 10000;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETOOMANYREFS = 10059;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAENOTEMPTY = 10066;
constexpr int WSAEPROCLIM = 10067;
constexpr int WSAEUSERS = 10068;
constexpr int WSAEDQUOT = 10069;
constexpr int WSAESTALE = 10070;
constexpr int WSAEREMOTE = 10071;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// Select events.
constexpr long FD_READ = 1;
constexpr long FD_WRITE = 2;
constexpr long FD_OOB = 4;
constexpr long FD_ACCEPT = 8;
constexpr long FD_CONNECT = 16;
constexpr long FD_CLOSE = 32;

inline LPARAM WSAMAKESELECTREPLY(unsigned Event, unsigned Error) {
  return static_cast<LPARAM>((Event & 0xFFFFu) | ((Error & 0xFFFFu) << 16));
}
inline unsigned WSAGETSELECTEVENT(LPARAM l) { return static_cast<unsigned>(l) & 0xFFFFu; }
inline unsigned WSAGETSELECTERROR(LPARAM l) { return (static_cast<unsigned>(l) >> 16) & 0xFFFFu; }
inline LPARAM WSAMAKEASYNCREPLY(unsigned BufLen, unsigned Error) { return WSAMAKESELECTREPLY(BufLen, Error); }
inline unsigned WSAGETASYNCERROR(LPARAM l) { return WSAGETSELECTERROR(l); }

// Codes of WSAIoctl that have a meaning here.
constexpr DWORD SIO_RCVALL = 0x98000001u;
constexpr DWORD SIO_KEEPALIVE_VALS = 0x98000004u;
struct tcp_keepalive {
  u_long onoff;
  u_long keepalivetime;      // milliseconds
  u_long keepaliveinterval;  // milliseconds
};

struct WSAData {
  std::uint16_t wVersion = 0;
  std::uint16_t wHighVersion = 0;
  std::string szDescription;
  std::string szSystemStatus;
};

// Host, service and protocol entries (addresses and ports in network order).
struct THostEntry {
  std::string h_name;
  std::vector<std::string> h_aliases;
  std::vector<std::uint32_t> h_addr_list;
};
struct TServEntry {
  std::string s_name;
  std::uint16_t s_port = 0;
  std::string s_proto;
};
struct TProtoEntry {
  std::string p_name;
  int p_proto = 0;
};

// The WSA number of an errno value.
int ErrnoToWSA(int err);

int WSAStartup(std::uint16_t wVersionRequired, WSAData* lpWSAData);
int WSACleanup();
void WSASetLastError(int iError);
int WSAGetLastError();

// Readiness reports: per socket at most one window and message; Event 0 stops them.
// FD_READ comes again only after a recv, FD_WRITE after a connect and after a send that
// would block, FD_ACCEPT again after accept; FD_CLOSE once.
int WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, long lEvent);
// Posts a select report for s to hWnd the way the notifications do: it is dropped when
// the socket is closed or re-selected before it arrives.
bool WSAPostSelectReport(HWND hWnd, UINT wMsg, SOCKET s, unsigned Event, unsigned Error);

// Name lookups (gethostbyname and the asynchronous one) go through this resolver when
// one is set: it fills Entry and returns 0 or a WSA error number. Tests set one that
// answers without the network; an empty one restores the system resolver.
using TNameResolver = std::function<int(const std::string& Name, THostEntry& Entry)>;
void SetNameResolver(TNameResolver Resolver);

// Lookups on a worker thread; the reply (wParam the request, lParam WSAMAKEASYNCREPLY(0,
// error)) is posted to hWnd; the answer is then taken with WSAAsyncLookupResult.
HANDLE WSAAsyncGetHostByName(HWND hWnd, UINT wMsg, const char* name);
HANDLE WSAAsyncGetHostByAddr(HWND hWnd, UINT wMsg, const char* addr, int len, int type);
bool WSAAsyncLookupResult(HANDLE hAsyncTaskHandle, THostEntry& Entry);
int WSACancelAsyncRequest(HANDLE hAsyncTaskHandle);

// Blocking lookups; the entries live until the calling thread's next call of the same kind.
const THostEntry* gethostbyname(const char* name);
const THostEntry* gethostbyaddr(const char* addr, int len, int type);
const TServEntry* getservbyname(const char* name, const char* proto);
const TProtoEntry* getprotobyname(const char* name);
int gethostname(char* name, int namelen);

SOCKET socket(int af, int type, int protocol);
int shutdown(SOCKET s, int how);
int setsockopt(SOCKET s, int level, int optname, const void* optval, int optlen);
int getsockopt(SOCKET s, int level, int optname, void* optval, int* optlen);
int sendto(SOCKET s, const void* buf, int len, int flags, const sockaddr* to, int tolen);
int send(SOCKET s, const void* buf, int len, int flags);
std::uint16_t ws_ntohs(std::uint16_t netshort);
std::uint16_t ws_htons(std::uint16_t hostshort);
int listen(SOCKET s, int backlog);
int ioctlsocket(SOCKET s, long cmd, u_long* argp);
int WSAIoctl(SOCKET s, DWORD dwIoControlCode, void* lpvInBuffer, DWORD cbInBuffer, void* lpvOutBuffer,
             DWORD cbOutBuffer, DWORD* lpcbBytesReturned, void* lpOverlapped, void* lpCompletionRoutine);
// Dotted text of an address (per-thread buffer).
const char* inet_ntoa(in_addr in);
std::uint32_t inet_addr(const char* cp);
int getsockname(SOCKET s, sockaddr* name, int* namelen);
int getpeername(SOCKET s, sockaddr* name, int* namelen);
int connect(SOCKET s, const sockaddr* name, int namelen);
int closesocket(SOCKET s);
int bind(SOCKET s, const sockaddr* name, int namelen);
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
int recv(SOCKET s, void* buf, int len, int flags);
int recvfrom(SOCKET s, void* buf, int len, int flags, sockaddr* from, int* fromlen);

// The socket libraries as loadable modules with their entry points by name.
HMODULE LoadLibrary(const char* name);
void* GetProcAddress(HMODULE module, const char* name);
bool FreeLibrary(HMODULE module);
unsigned GetLastError();

// Diagnostic output (to stderr when QUIBO_DEBUG_OUTPUT is set in the environment).
void OutputDebugString(const std::string& s);

}  // namespace winsock
