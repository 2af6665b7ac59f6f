/*
 * Offers a Winsock-style socket API over POSIX sockets and Qt. Sockets known here have a TFdState
 * in gFds, guarded by gFdLock. WSAAsyncSelect attaches read and write QSocketNotifiers, whose
 * handlers turn readiness into FD_* reports posted to a message window. Each report is tagged with
 * a generation that ReportIsCurrent rechecks at delivery, so reports from a replaced selection or
 * a closed socket are dropped. A notifier is disabled after it reports and is re-armed by recv,
 * accept, FIONREAD or a send that would block. Name lookups run inline or on detached threads that
 * leave answers in a shared table. Failures become per-thread WSA codes.
 */
#include "platform/WinSock.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <strings.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace winsock {
namespace {

// Per thread, so WSAGetLastError never sees a failure from another thread.
thread_local int tLastError = 0;
// Kept apart from the socket error; set by the module functions and read by GetLastError.
thread_local unsigned tLastModuleError = 0;

// ---------------------------------------------------------------------------------------
// Per-descriptor state of the readiness reports.

struct TFdState {
  SOCKET fd = INVALID_SOCKET;
  HWND wnd = 0;
  UINT msg = 0;
  long mask = 0;
  // Copied into every posted report as its tag and captured by the notifier lambdas; replacing it
  // makes both the queued reports and the old lambdas stale.
  std::uint64_t gen = 0;
  QSocketNotifier* rd = nullptr;
  QSocketNotifier* wr = nullptr;
  bool connecting = false;  // non-blocking connect started, outcome not reported yet
  bool closeSent = false;   // FD_CLOSE (or a failed FD_CONNECT) already reported
};

// Guards gFds, gGeneration and every field of each TFdState, notifiers included.
std::recursive_mutex gFdLock;
std::unordered_map<SOCKET, std::unique_ptr<TFdState>> gFds;
// Only ever incremented: each new state and each new selection takes the next value, so a
// generation is not reused.
std::uint64_t gGeneration = 0;

TFdState* FindFd(SOCKET s) {
  auto it = gFds.find(s);
  return it == gFds.end() ? nullptr : it->second.get();
}

// Creates the state on first use, with a fresh generation; an existing state is returned
// unchanged.
TFdState* FdState(SOCKET s) {
  auto& p = gFds[s];
  if (!p) {
    p = std::make_unique<TFdState>();
    p->fd = s;
    p->gen = ++gGeneration;
  }
  return p.get();
}

// The delivery check for reports. It passes only if the socket still has state with the same
// generation. Example: a selection with gen 5 posts FD_READ, and WSAAsyncSelect moves the socket
// to gen 6 before delivery; the check sees 6 != 5 and the report is dropped. After closesocket
// erases the state, every queued report fails.
bool ReportIsCurrent(WPARAM w, std::uint64_t tag) {
  std::lock_guard<std::recursive_mutex> g(gFdLock);
  TFdState* st = FindFd(static_cast<SOCKET>(w));
  return st && st->gen == tag;
}

// A cleared selection has no window, so nothing is posted; WSAMAKESELECTREPLY packs the event and
// the error into LParam.
void Post(TFdState* st, unsigned event, unsigned error) {
  if (!st->wnd) return;
  msgwin::PostCheckedMessage(st->wnd, st->msg, static_cast<WPARAM>(st->fd), WSAMAKESELECTREPLY(event, error),
                             &ReportIsCurrent, st->gen);
}

void DropNotifiers(TFdState* st) {
  delete st->rd;
  delete st->wr;
  st->rd = nullptr;
  st->wr = nullptr;
}

// Returns 0 when the query fails; no type equals 0, so callers treat such a socket as not a
// stream.
int SockType(SOCKET s) {
  int t = 0;
  socklen_t l = sizeof t;
  if (::getsockopt(s, SOL_SOCKET, SO_TYPE, &t, &l) != 0) return 0;
  return t;
}

bool IsListening(SOCKET s) {
  int v = 0;
  socklen_t l = sizeof v;
  return ::getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, &v, &l) == 0 && v != 0;
}

bool IsConnected(SOCKET s) {
  sockaddr_storage ss{};
  socklen_t l = sizeof ss;
  return ::getpeername(s, reinterpret_cast<sockaddr*>(&ss), &l) == 0;
}

// Handles read readiness. A listening socket reports FD_ACCEPT and a non-stream socket reports
// FD_READ. A stream socket peeks one byte to tell data (FD_READ) from end of stream or error
// (FD_CLOSE). The notifier is switched off before reporting, so each readiness yields one report
// until something re-arms it.
void ReadReady(SOCKET fd, std::uint64_t gen) {
  std::lock_guard<std::recursive_mutex> g(gFdLock);
  TFdState* st = FindFd(fd);
  // Drops a signal from a lambda whose selection was replaced, or that fired after the state was
  // gone or its notifiers were dropped.
  if (!st || st->gen != gen || !st->rd) return;
  if (IsListening(fd)) {
    st->rd->setEnabled(false);  // again after accept()
    if (st->mask & FD_ACCEPT) Post(st, FD_ACCEPT, 0);
    return;
  }
  if (SockType(fd) != SOCK_STREAM) {
    st->rd->setEnabled(false);  // again after recv()
    if (st->mask & FD_READ) Post(st, FD_READ, 0);
    return;
  }
  char c;
  // MSG_PEEK leaves the byte for the application's own recv; MSG_DONTWAIT keeps a spurious wake-up
  // from blocking the event loop.
  ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) {
    st->rd->setEnabled(false);  // again after recv()
    if (st->mask & FD_READ) Post(st, FD_READ, 0);
    return;
  }
  int err = n == 0 ? 0 : errno;
  // Transient errors leave the notifier enabled, so it fires again.
  if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK || err == EINTR)) return;
  st->rd->setEnabled(false);
  // An unconnected stream reports nothing; reading stays off until ArmRead enables it.
  if (err == ENOTCONN) return;
  // closeSent limits FD_CLOSE to one per connection. An orderly end (n == 0) carries error 0;
  // otherwise errno is mapped, for example ECONNRESET to WSAECONNRESET.
  if (!st->closeSent) {
    st->closeSent = true;
    if (st->mask & FD_CLOSE) Post(st, FD_CLOSE, n == 0 ? 0 : static_cast<unsigned>(ErrnoToWSA(err)));
  }
}

// Handles write readiness. The first readiness after a non-blocking connect ends the connect, and
// SO_ERROR gives its outcome. Otherwise it posts a plain FD_WRITE. The notifier stays off until a
// send would block again.
void WriteReady(SOCKET fd, std::uint64_t gen) {
  std::lock_guard<std::recursive_mutex> g(gFdLock);
  TFdState* st = FindFd(fd);
  if (!st || st->gen != gen || !st->wr) return;
  st->wr->setEnabled(false);
  if (st->connecting) {
    st->connecting = false;
    int soerr = 0;
    socklen_t l = sizeof soerr;
    // If the query itself fails, its errno stands as the connect error.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &l) != 0) soerr = errno;
    if (st->mask & FD_CONNECT) Post(st, FD_CONNECT, soerr ? static_cast<unsigned>(ErrnoToWSA(soerr)) : 0);
    if (soerr == 0) {
      // Reads are armed only once the connect has succeeded, and not if a close was already
      // reported.
      if (st->rd && !st->closeSent) st->rd->setEnabled(true);
      if (st->mask & FD_WRITE) Post(st, FD_WRITE, 0);
    } else {
      st->closeSent = true;  // a failed connect reports nothing more
    }
    return;
  }
  if (st->mask & FD_WRITE) Post(st, FD_WRITE, 0);
}

// The outcome of a connect that was over at once, reported like one that took its time.
void ConnectDoneNow(TFdState* st, int err) {
  // Follows the same steps as the connecting branch of WriteReady, so an immediate result is
  // reported in the same order: FD_CONNECT, then FD_WRITE on success.
  st->connecting = false;
  if (st->mask & FD_CONNECT) Post(st, FD_CONNECT, err ? static_cast<unsigned>(ErrnoToWSA(err)) : 0);
  if (err == 0) {
    if (st->rd && !st->closeSent) st->rd->setEnabled(true);
    if (st->mask & FD_WRITE) Post(st, FD_WRITE, 0);
  } else {
    st->closeSent = true;
  }
}

// Records the mapped code and returns SOCKET_ERROR, so callers can write return Fail(errno).
int Fail(int err) {
  tLastError = ErrnoToWSA(err);
  return SOCKET_ERROR;
}

// ---------------------------------------------------------------------------------------
// Resolver helpers.

int EaiToWSA(int rc) {
  // EAI_SYSTEM means the resolver left the cause in errno; unknown codes become WSANO_RECOVERY.
  switch (rc) {
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_SYSTEM: return ErrnoToWSA(errno);
    default: return WSANO_RECOVERY;
  }
}

// IPv4 addresses of a name, in the resolver's order, without repeats.
int LookupName(const std::string& name, THostEntry& out) {
  // Reset first, so a failed lookup leaves an empty entry.
  out = THostEntry{};
  addrinfo hints{};
  // IPv4 only. The SOCK_STREAM hint keeps getaddrinfo from returning each address once per socket
  // type.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &res);
  if (rc != 0) return EaiToWSA(rc);
  // Takes the canonical name from the first result, or else the name that was queried.
  out.h_name = (res && res->ai_canonname) ? res->ai_canonname : name;
  for (addrinfo* p = res; p; p = p->ai_next) {
    if (p->ai_family != AF_INET) continue;
    std::uint32_t a = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    // Keeps only the first occurrence of each address, which preserves the resolver's order.
    for (auto x : out.h_addr_list) seen = seen || x == a;
    if (!seen) out.h_addr_list.push_back(a);
  }
  ::freeaddrinfo(res);
  // Succeeds only with at least one IPv4 address; an empty list is WSANO_DATA.
  return out.h_addr_list.empty() ? WSANO_DATA : 0;
}

int LookupAddr(std::uint32_t addr, THostEntry& out) {
  out = THostEntry{};
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = addr;
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes an address without a name fail instead of returning its numeric form, which
  // yields WSAHOST_NOT_FOUND.
  int rc = ::getnameinfo(reinterpret_cast<sockaddr*>(&sin), sizeof sin, host, sizeof host, nullptr, 0, NI_NAMEREQD);
  if (rc != 0) return rc == EAI_NONAME ? WSAHOST_NOT_FOUND : EaiToWSA(rc);
  out.h_name = host;
  out.h_addr_list.push_back(addr);
  return 0;
}

// The name resolver in use: the system's unless one was set.
std::mutex gResolverLock;
// Null means the system resolver, reached through LookupName.
std::shared_ptr<const TNameResolver> gResolver;

// Returns a copy taken under the lock, so the caller keeps its resolver alive even if
// SetNameResolver replaces it at the same time.
std::shared_ptr<const TNameResolver> CurrentResolver() {
  std::lock_guard<std::mutex> g(gResolverLock);
  return gResolver;
}

// A custom resolver gets a reset entry, and its return value is used directly as the WSA error.
int ResolveName(const std::shared_ptr<const TNameResolver>& resolver, const std::string& name, THostEntry& out) {
  if (!resolver) return LookupName(name, out);
  out = THostEntry{};
  return (*resolver)(name, out);
}

// Asynchronous requests: the worker leaves its answer here until the owner takes it.
struct TAsyncRequest {
  // Set only by the worker, under the table lock; WSAAsyncLookupResult refuses requests that are
  // not done.
  bool done = false;
  int error = 0;
  THostEntry entry;
};

// The table is shared by the program and every worker, so a worker that is still
// resolving when the program ends keeps it alive. The program closes it on the way out
// (before the message windows go): a worker that finishes later finds it closed and
// posts nothing.
struct TAsyncTable {
  std::mutex lock;
  bool closed = false;
  std::unordered_map<HANDLE, TAsyncRequest> requests;
  // Starts at 1, so 0 remains the failure return of StartAsync.
  HANDLE next = 1;
};

struct TAsyncTableOwner {
  std::shared_ptr<TAsyncTable> table = std::make_shared<TAsyncTable>();
  // Closes the table and drops unclaimed answers; each worker holds its own shared_ptr, so the
  // table's memory outlives this destructor.
  ~TAsyncTableOwner() {
    std::lock_guard<std::mutex> g(table->lock);
    table->closed = true;
    table->requests.clear();
  }
};

// Made at the first lookup, so it is closed before the earlier-made globals it posts through.
const std::shared_ptr<TAsyncTable>& AsyncTable() {
  // A function-local static built on the first call, and destroyed in reverse order of
  // construction.
  static TAsyncTableOwner owner;
  return owner.table;
}

// Needs a live window. The request is registered before the thread starts, so even a fast worker
// finds it. The lambda holds a copy of the table pointer.
HANDLE StartAsync(HWND wnd, UINT msg, std::function<int(THostEntry&)> work) {
  if (!msgwin::IsWindow(wnd)) {
    tLastError = WSAEINVAL;
    return 0;
  }
  std::shared_ptr<TAsyncTable> table = AsyncTable();
  HANDLE h;
  {
    std::lock_guard<std::mutex> g(table->lock);
    h = table->next++;
    table->requests.emplace(h, TAsyncRequest{});
  }
  std::thread([table, h, wnd, msg, work = std::move(work)]() {
    THostEntry e;
    // Runs without the lock, so a slow lookup blocks neither other requests nor a cancel.
    int err = work(e);
    // The reply is posted under the lock, so the table cannot close while it is on its way.
    std::lock_guard<std::mutex> g(table->lock);
    if (table->closed) return;
    auto it = table->requests.find(h);
    if (it == table->requests.end()) return;  // cancelled
    it->second.done = true;
    it->second.error = err;
    it->second.entry = std::move(e);
    // WParam carries the request handle and LParam the error; the owner then calls
    // WSAAsyncLookupResult to take the entry.
    msgwin::PostMessage(wnd, msg, static_cast<WPARAM>(h), WSAMAKEASYNCREPLY(0, static_cast<unsigned>(err)));
  }).detach();
  return h;
}

// ---------------------------------------------------------------------------------------
// Started state and the module table.

std::mutex gStartLock;
// Raised by each successful WSAStartup and lowered by each WSACleanup; a cleanup beyond the starts
// fails with WSANOTINITIALISED.
int gStartCount = 0;

// The module handles index gModuleLoaded; slot 0 is unused because 0 is the failure return of
// LoadLibrary.
constexpr HMODULE kWsock32 = 1;
constexpr HMODULE kWs2_32 = 2;
bool gModuleLoaded[3] = {false, false, false};

// Entries with ws2only set are found only through the ws2_32 handle.
struct TEntryPoint {
  const char* name;
  void* address;
  bool ws2only;
};

template <typename F>
void* Addr(F* f) {
  return reinterpret_cast<void*>(f);
}

// The byte-order helpers are published under their standard names but point at the ws_ wrappers.
const TEntryPoint kEntryPoints[] = {
    {"WSAStartup", Addr(&WSAStartup), false},
    {"WSACleanup", Addr(&WSACleanup), false},
    {"WSASetLastError", Addr(&WSASetLastError), false},
    {"WSAGetLastError", Addr(&WSAGetLastError), false},
    {"WSACancelAsyncRequest", Addr(&WSACancelAsyncRequest), false},
    {"WSAAsyncGetHostByName", Addr(&WSAAsyncGetHostByName), false},
    {"WSAAsyncGetHostByAddr", Addr(&WSAAsyncGetHostByAddr), false},
    {"WSAAsyncSelect", Addr(&WSAAsyncSelect), false},
    {"getservbyname", Addr(&getservbyname), false},
    {"getprotobyname", Addr(&getprotobyname), false},
    {"gethostbyname", Addr(&gethostbyname), false},
    {"gethostbyaddr", Addr(&gethostbyaddr), false},
    {"gethostname", Addr(&gethostname), false},
    {"socket", Addr(&socket), false},
    {"shutdown", Addr(&shutdown), false},
    {"setsockopt", Addr(&setsockopt), false},
    {"getsockopt", Addr(&getsockopt), false},
    {"sendto", Addr(&sendto), false},
    {"send", Addr(&send), false},
    {"ntohs", Addr(&ws_ntohs), false},
    {"listen", Addr(&listen), false},
    {"ioctlsocket", Addr(&ioctlsocket), false},
    {"WSAIoctl", Addr(&WSAIoctl), true},
    {"inet_ntoa", Addr(&inet_ntoa), false},
    {"inet_addr", Addr(&inet_addr), false},
    {"htons", Addr(&ws_htons), false},
    {"getsockname", Addr(&getsockname), false},
    {"getpeername", Addr(&getpeername), false},
    {"connect", Addr(&connect), false},
    {"closesocket", Addr(&closesocket), false},
    {"bind", Addr(&bind), false},
    {"accept", Addr(&accept), false},
    {"recv", Addr(&recv), false},
    {"recvfrom", Addr(&recvfrom), false},
};

}  // namespace

// Unlisted values become WSAEINVAL. EAGAIN and EINPROGRESS both become WSAEWOULDBLOCK, which is
// how a pending connect or a full send buffer is reported; EPIPE becomes WSAENOTCONN.
int ErrnoToWSA(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN:
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN:
    case EPIPE: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    default: return WSAEINVAL;
  }
}

int WSAStartup(std::uint16_t wVersionRequired, WSAData* lpWSAData) {
  // The low byte is the major version and the high byte the minor. For example, 0x0101 is 1.1. A
  // request for 0x0303 (3.3), or 0x0302 (2.3), is capped to 0x0202. Major 0 is refused and not
  // counted.
  unsigned major = wVersionRequired & 0xFFu;
  unsigned minor = (wVersionRequired >> 8) & 0xFFu;
  if (major < 1) return WSAVERNOTSUPPORTED;
  std::uint16_t version = wVersionRequired;
  if (major > 2 || (major == 2 && minor > 2)) version = 0x0202;
  if (lpWSAData) {
    lpWSAData->wVersion = version;
    lpWSAData->wHighVersion = 0x0202;
    lpWSAData->szDescription = "POSIX sockets";
    lpWSAData->szSystemStatus = "Running";
  }
  std::lock_guard<std::mutex> g(gStartLock);
  ++gStartCount;
  return 0;
}

int WSACleanup() {
  std::lock_guard<std::mutex> g(gStartLock);
  if (gStartCount <= 0) {
    tLastError = WSANOTINITIALISED;
    return SOCKET_ERROR;
  }
  --gStartCount;
  return 0;
}

void WSASetLastError(int iError) { tLastError = iError; }
int WSAGetLastError() { return tLastError; }

int WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, long lEvent) {
  // F_GETFD only proves the descriptor is open, not that it is a socket.
  if (s < 0 || ::fcntl(s, F_GETFD) == -1) {
    tLastError = WSAENOTSOCK;
    return SOCKET_ERROR;
  }
  std::lock_guard<std::recursive_mutex> g(gFdLock);
  // Also creates state for descriptors that did not come from socket() or accept() here.
  TFdState* st = FdState(s);
  // The old notifiers go and the generation advances before anything can fail, so the old
  // selection always stops.
  DropNotifiers(st);
  st->gen = ++gGeneration;  // reports still queued for the old selection are dropped
  st->wnd = hWnd;
  st->msg = wMsg;
  st->mask = lEvent;
  // A zero mask or window clears the selection: the state stays, with its connect flags, but
  // nothing is posted.
  if (lEvent == 0 || hWnd == 0) {
    st->wnd = 0;
    return 0;
  }
  // QSocketNotifier needs an application object; wnd is already set, but with no notifiers nothing
  // is reported.
  if (!QCoreApplication::instance()) {
    tLastError = WSASYSNOTREADY;
    return SOCKET_ERROR;
  }
  int flags = ::fcntl(s, F_GETFL);
  // Notifier-driven use relies on calls that never block.
  if (flags != -1 && !(flags & O_NONBLOCK)) ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
  const std::uint64_t gen = st->gen;
  st->rd = new QSocketNotifier(static_cast<qintptr>(s), QSocketNotifier::Read);
  st->wr = new QSocketNotifier(static_cast<qintptr>(s), QSocketNotifier::Write);
  // The lambdas capture the socket and generation by value; the handlers look the state up again
  // under the lock and ignore a mismatch.
  QObject::connect(st->rd, &QSocketNotifier::activated, [s, gen]() { ReadReady(s, gen); });
  QObject::connect(st->wr, &QSocketNotifier::activated, [s, gen]() { WriteReady(s, gen); });
  const bool listening = IsListening(s);
  const bool stream = SockType(s) == SOCK_STREAM;
  const bool connected = !listening && stream && IsConnected(s);
  // Reading is on for listening, datagram and connected stream sockets that have not reported a
  // close and are not connecting; an unconnected stream stays off until its connect finishes.
  st->rd->setEnabled(!st->closeSent && !st->connecting && (listening || !stream || connected));
  // A connected or datagram socket can send now: that is reported once.
  st->wr->setEnabled(st->connecting || ((connected || !stream) && (lEvent & FD_WRITE)));
  return 0;
}

// Posts a report as if it came from the socket. When the socket has state, the report carries its
// current generation and is dropped like a real one after a reselect or close; otherwise it goes
// out unchecked.
bool WSAPostSelectReport(HWND hWnd, UINT wMsg, SOCKET s, unsigned Event, unsigned Error) {
  std::lock_guard<std::recursive_mutex> g(gFdLock);
  TFdState* st = FindFd(s);
  if (!st) return msgwin::PostMessage(hWnd, wMsg, static_cast<WPARAM>(s), WSAMAKESELECTREPLY(Event, Error));
  return msgwin::PostCheckedMessage(hWnd, wMsg, static_cast<WPARAM>(s), WSAMAKESELECTREPLY(Event, Error),
                                    &ReportIsCurrent, st->gen);
}

void SetNameResolver(TNameResolver Resolver) {
  // An empty function restores the system resolver; the const shared_ptr lets lookups in progress
  // keep the resolver they started with.
  auto r = Resolver ? std::make_shared<const TNameResolver>(std::move(Resolver)) : nullptr;
  std::lock_guard<std::mutex> g(gResolverLock);
  gResolver = std::move(r);
}

HANDLE WSAAsyncGetHostByName(HWND hWnd, UINT wMsg, const char* name) {
  std::string n = name ? name : "";
  // The resolver is captured now, so a later SetNameResolver does not affect this request. A null
  // name is looked up as an empty string.
  return StartAsync(hWnd, wMsg, [n, r = CurrentResolver()](THostEntry& e) { return ResolveName(r, n, e); });
}

HANDLE WSAAsyncGetHostByAddr(HWND hWnd, UINT wMsg, const char* addr, int len, int type) {
  // Only a 4-byte AF_INET address is accepted.
  if (!addr || len != 4 || type != AF_INET) {
    tLastError = WSAEAFNOSUPPORT;
    return 0;
  }
  std::uint32_t a;
  // memcpy avoids assuming that addr is aligned; the bytes keep their network order.
  std::memcpy(&a, addr, 4);
  return StartAsync(hWnd, wMsg, [a](THostEntry& e) { return LookupAddr(a, e); });
}

// Returns false while the request is pending, unknown or already taken. On success the entry moves
// out and the request is removed, so a second call returns false. The error travels in the posted
// message's LParam.
bool WSAAsyncLookupResult(HANDLE h, THostEntry& Entry) {
  TAsyncTable& t = *AsyncTable();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.requests.find(h);
  if (it == t.requests.end() || !it->second.done) return false;
  Entry = std::move(it->second.entry);
  t.requests.erase(it);
  return true;
}

// A request whose answer is on its way but not yet taken is still cancelled: its posted
// reply then finds no request and is ignored, so a cancel never loses a race with the worker.
int WSACancelAsyncRequest(HANDLE h) {
  TAsyncTable& t = *AsyncTable();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.requests.find(h);
  if (it == t.requests.end()) {
    tLastError = WSAEALREADY;
    return SOCKET_ERROR;
  }
  t.requests.erase(it);
  return 0;
}

const THostEntry* gethostbyname(const char* name) {
  // Per thread: the pointer stays valid until the next call on the same thread.
  thread_local THostEntry entry;
  int err = ResolveName(CurrentResolver(), name ? name : "", entry);
  if (err) {
    tLastError = err;
    return nullptr;
  }
  return &entry;
}

const THostEntry* gethostbyaddr(const char* addr, int len, int type) {
  thread_local THostEntry entry;
  if (!addr || len != 4 || type != AF_INET) {
    tLastError = WSAEAFNOSUPPORT;
    return nullptr;
  }
  std::uint32_t a;
  std::memcpy(&a, addr, 4);
  int err = LookupAddr(a, entry);
  if (err) {
    tLastError = err;
    return nullptr;
  }
  return &entry;
}

const TServEntry* getservbyname(const char* name, const char* proto) {
  thread_local TServEntry entry;
  servent se{};
  servent* res = nullptr;
  char buf[1024];
  if (::getservbyname_r(name ? name : "", proto, &se, buf, sizeof buf, &res) != 0 || !res) {
    tLastError = WSANO_DATA;
    return nullptr;
  }
  entry.s_name = res->s_name ? res->s_name : "";
  // s_port is kept in the network byte order that servent holds.
  entry.s_port = static_cast<std::uint16_t>(res->s_port);
  entry.s_proto = res->s_proto ? res->s_proto : "";
  return &entry;
}

const TProtoEntry* getprotobyname(const char* name) {
  thread_local TProtoEntry entry;
  protoent pe{};
  protoent* res = nullptr;
  char buf[1024];
  if (::getprotobyname_r(name ? name : "", &pe, buf, sizeof buf, &res) != 0 || !res) {
    tLastError = WSANO_DATA;
    return nullptr;
  }
  entry.p_name = res->p_name ? res->p_name : "";
  entry.p_proto = res->p_proto;
  return &entry;
}

int gethostname(char* name, int namelen) {
  if (!name || namelen <= 0) return Fail(EFAULT);
  // ENAMETOOLONG is reported as WSAEFAULT. The forced terminator covers a truncated name that may
  // lack one.
  if (::gethostname(name, static_cast<size_t>(namelen)) != 0) return Fail(errno == ENAMETOOLONG ? EFAULT : errno);
  name[namelen - 1] = '\0';
  return 0;
}

SOCKET socket(int af, int type, int protocol) {
  // Every socket is made non-blocking and close-on-exec.
  int fd = ::socket(af, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  if (fd < 0) return Fail(errno);
  std::lock_guard<std::recursive_mutex> g(gFdLock);
  // Erasing first drops state left under this number by a descriptor closed outside closesocket;
  // FdState then assigns a fresh generation.
  gFds.erase(fd);
  FdState(fd);
  return fd;
}

int shutdown(SOCKET s, int how) {
  if (::shutdown(s, how) != 0) return Fail(errno);
  return 0;
}

int setsockopt(SOCKET s, int level, int optname, const void* optval, int optlen) {
  // A negative length is refused before it is cast to the unsigned socklen_t.
  if (optlen < 0) return Fail(EINVAL);
  if (::setsockopt(s, level, optname, optval, static_cast<socklen_t>(optlen)) != 0) return Fail(errno);
  return 0;
}

int getsockopt(SOCKET s, int level, int optname, void* optval, int* optlen) {
  // optlen is in-out: it gives the buffer size and receives the length written.
  if (!optlen || *optlen < 0) return Fail(EFAULT);
  socklen_t l = static_cast<socklen_t>(*optlen);
  if (::getsockopt(s, level, optname, optval, &l) != 0) return Fail(errno);
  *optlen = static_cast<int>(l);
  return 0;
}

namespace {
// Arms the write notifier only when FD_WRITE is selected, so one FD_WRITE follows once the send
// buffer drains.
void ArmWrite(SOCKET s) {
  std::lock_guard<std::recursive_mutex> g(gFdLock);
  TFdState* st = FindFd(s);
  if (st && st->wr && (st->mask & FD_WRITE)) st->wr->setEnabled(true);
}
// Never arms reading while a connect is pending or after a close was reported.
void ArmRead(SOCKET s) {
  std::lock_guard<std::recursive_mutex> g(gFdLock);
  TFdState* st = FindFd(s);
  if (st && st->rd && !st->closeSent && !st->connecting) st->rd->setEnabled(true);
}
}  // namespace

int sendto(SOCKET s, const void* buf, int len, int flags, const sockaddr* to, int tolen) {
  if (len < 0) return Fail(EINVAL);
  // MSG_NOSIGNAL makes a closed peer return EPIPE (mapped to WSAENOTCONN) instead of raising
  // SIGPIPE.
  ssize_t n = ::sendto(s, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL, to, static_cast<socklen_t>(tolen));
  if (n < 0) {
    int e = errno;
    if (e == EAGAIN || e == EWOULDBLOCK) ArmWrite(s);
    return Fail(e);
  }
  return static_cast<int>(n);
}

int send(SOCKET s, const void* buf, int len, int flags) {
  if (len < 0) return Fail(EINVAL);
  ssize_t n = ::send(s, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL);
  if (n < 0) {
    int e = errno;
    if (e == EAGAIN || e == EWOULDBLOCK) ArmWrite(s);
    return Fail(e);
  }
  return static_cast<int>(n);
}

std::uint16_t ws_ntohs(std::uint16_t v) { return ntohs(v); }
std::uint16_t ws_htons(std::uint16_t v) { return htons(v); }

int listen(SOCKET s, int backlog) {
  if (::listen(s, backlog) != 0) return Fail(errno);
  return 0;
}

int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
  if (!argp) return Fail(EFAULT);
  if (cmd == static_cast<long>(FIONREAD)) {
    int n = 0;
    // Asking what waits counts as reading: the read report is armed again, so data that
    // arrives after a receive loop ended is always reported.
    ArmRead(s);
    if (::ioctl(s, FIONREAD, &n) != 0) return Fail(errno);
    *argp = static_cast<u_long>(n < 0 ? 0 : n);
    return 0;
  }
  if (cmd == static_cast<long>(FIONBIO)) {
    int flags = ::fcntl(s, F_GETFL);
    if (flags == -1) return Fail(errno);
    // A nonzero *argp turns non-blocking mode on; zero turns it off.
    flags = *argp ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (::fcntl(s, F_SETFL, flags) != 0) return Fail(errno);
    return 0;
  }
  // Any other command fails with WSAEINVAL.
  return Fail(EINVAL);
}

int WSAIoctl(SOCKET s, DWORD code, void* in, DWORD inlen, void* out, DWORD outlen, DWORD* returned, void*, void*) {
  // Always reports 0 bytes returned; the output buffer is never written.
  if (returned) *returned = 0;
  if (code == SIO_KEEPALIVE_VALS) {
    if (!in || inlen < sizeof(tcp_keepalive)) return Fail(EFAULT);
    tcp_keepalive ka;
    std::memcpy(&ka, in, sizeof ka);
    int on = ka.onoff ? 1 : 0;
    if (::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) return Fail(errno);
    if (on) {
      // Milliseconds become whole seconds, rounded down, with a minimum of 1: a keepalivetime of
      // 2500 gives 2 s, and 500 gives 0, raised to 1.
      int idle = static_cast<int>(ka.keepalivetime / 1000);
      int intvl = static_cast<int>(ka.keepaliveinterval / 1000);
      if (idle < 1) idle = 1;
      if (intvl < 1) intvl = 1;
      if (::setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0) return Fail(errno);
      if (::setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &intvl, sizeof intvl) != 0) return Fail(errno);
    }
    (void)out;
    (void)outlen;
    return 0;
  }
  // Receiving every packet of an interface has no equivalent on a socket here.
  tLastError = code == SIO_RCVALL ? WSAEOPNOTSUPP : WSAEINVAL;
  return SOCKET_ERROR;
}

const char* inet_ntoa(in_addr in) {
  thread_local char buf[INET_ADDRSTRLEN];
  // If the conversion fails, the result is an empty string; the buffer is per thread.
  if (!::inet_ntop(AF_INET, &in, buf, sizeof buf)) buf[0] = '\0';
  return buf;
}

// A null string gives INADDR_NONE, like an unparsable one.
std::uint32_t inet_addr(const char* cp) { return cp ? ::inet_addr(cp) : INADDR_NONE; }

int getsockname(SOCKET s, sockaddr* name, int* namelen) {
  if (!namelen || *namelen < 0) return Fail(EFAULT);
  socklen_t l = static_cast<socklen_t>(*namelen);
  if (::getsockname(s, name, &l) != 0) return Fail(errno);
  *namelen = static_cast<int>(l);
  return 0;
}

int getpeername(SOCKET s, sockaddr* name, int* namelen) {
  if (!namelen || *namelen < 0) return Fail(EFAULT);
  socklen_t l = static_cast<socklen_t>(*namelen);
  if (::getpeername(s, name, &l) != 0) return Fail(errno);
  *namelen = static_cast<int>(l);
  return 0;
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
  int rc = ::connect(s, name, static_cast<socklen_t>(namelen));
  // errno is captured before the lock, so nothing in between can change it.
  int e = rc == 0 ? 0 : errno;
  std::lock_guard<std::recursive_mutex> g(gFdLock);
  TFdState* st = FindFd(s);
  // Counts as selected only with both a window and a nonzero mask.
  const bool selected = st && st->wnd && st->mask;
  if (rc == 0) {
    // An immediate success still yields FD_CONNECT and FD_WRITE for a selected socket.
    if (selected) ConnectDoneNow(st, 0);
    return 0;
  }
  // A pending connect turns reading off and writing on; WriteReady finishes it. The caller gets
  // SOCKET_ERROR with WSAEWOULDBLOCK.
  if (e == EINPROGRESS) {
    if (st) {
      st->connecting = true;
      st->closeSent = false;
      if (st->rd) st->rd->setEnabled(false);
      if (st->wr) st->wr->setEnabled(true);
    }
    return Fail(e);
  }
  // A selected socket learns the outcome of its connect from its report, as always.
  if (selected && (e == ECONNREFUSED || e == ENETUNREACH || e == EHOSTUNREACH || e == ETIMEDOUT)) {
    ConnectDoneNow(st, e);
    // The caller sees the same would-block as for a pending connect, and the failure arrives as
    // FD_CONNECT carrying the error.
    tLastError = WSAEWOULDBLOCK;
    return SOCKET_ERROR;
  }
  return Fail(e);
}

int closesocket(SOCKET s) {
  {
    std::lock_guard<std::recursive_mutex> g(gFdLock);
    auto it = gFds.find(s);
    if (it != gFds.end()) {
      DropNotifiers(it->second.get());  // before the descriptor can be reused
      gFds.erase(it);
    }
  }
  // EINTR counts as closed.
  if (::close(s) != 0 && errno != EINTR) return Fail(errno);
  return 0;
}

int bind(SOCKET s, const sockaddr* name, int namelen) {
  if (::bind(s, name, static_cast<socklen_t>(namelen)) != 0) return Fail(errno);
  return 0;
}

SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen) {
  socklen_t l = addrlen ? static_cast<socklen_t>(*addrlen) : 0;
  // Accepted sockets are also non-blocking and close-on-exec.
  int fd = ::accept4(s, addr, addrlen ? &l : nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  // errno is saved before ArmRead, which could change it.
  int e = errno;
  // Reading is re-armed whether or not accept succeeded, so a further pending connection is
  // reported again.
  ArmRead(s);
  if (fd < 0) return Fail(e);
  if (addrlen) *addrlen = static_cast<int>(l);
  std::lock_guard<std::recursive_mutex> g(gFdLock);
  // The accepted descriptor gets fresh, unselected state and does not inherit the listener's
  // selection.
  gFds.erase(fd);
  FdState(fd);
  return fd;
}

int recv(SOCKET s, void* buf, int len, int flags) {
  if (len < 0) return Fail(EINVAL);
  ssize_t n = ::recv(s, buf, static_cast<size_t>(len), flags);
  int e = errno;
  // Re-armed after every receive, even a failed one, so later data raises a new FD_READ.
  ArmRead(s);
  if (n < 0) return Fail(e);
  return static_cast<int>(n);
}

int recvfrom(SOCKET s, void* buf, int len, int flags, sockaddr* from, int* fromlen) {
  if (len < 0) return Fail(EINVAL);
  socklen_t l = fromlen ? static_cast<socklen_t>(*fromlen) : 0;
  ssize_t n = ::recvfrom(s, buf, static_cast<size_t>(len), flags, from, fromlen ? &l : nullptr);
  int e = errno;
  ArmRead(s);
  if (n < 0) return Fail(e);
  if (fromlen) *fromlen = static_cast<int>(l);
  return static_cast<int>(n);
}

HMODULE LoadLibrary(const char* name) {
  // Names match case-insensitively; repeated loads return the same handle and are not counted.
  if (name && ::strcasecmp(name, "wsock32.dll") == 0) {
    gModuleLoaded[kWsock32] = true;
    return kWsock32;
  }
  if (name && ::strcasecmp(name, "ws2_32.dll") == 0) {
    gModuleLoaded[kWs2_32] = true;
    return kWs2_32;
  }
  tLastModuleError = 126;  // module not found
  return 0;
}

void* GetProcAddress(HMODULE module, const char* name) {
  // Fails unless the handle is one of the two modules and is currently loaded.
  if ((module != kWsock32 && module != kWs2_32) || !gModuleLoaded[module] || !name) {
    tLastModuleError = 6;  // invalid handle
    return nullptr;
  }
  for (const auto& ep : kEntryPoints) {
    // Exact, case-sensitive match on the name; entries marked ws2only resolve only through ws2_32.
    if (std::strcmp(ep.name, name) == 0 && (!ep.ws2only || module == kWs2_32)) return ep.address;
  }
  tLastModuleError = 127;  // procedure not found
  return nullptr;
}

bool FreeLibrary(HMODULE module) {
  if (module != kWsock32 && module != kWs2_32) return false;
  // One call unloads the module, however many times it was loaded.
  gModuleLoaded[module] = false;
  return true;
}

unsigned GetLastError() { return tLastModuleError; }

void OutputDebugString(const std::string& s) {
  // The environment is read once, on the first call.
  static const bool enabled = std::getenv("QUIBO_DEBUG_OUTPUT") != nullptr;
  if (enabled) std::fprintf(stderr, "%s\n", s.c_str());
}

}  // namespace winsock
