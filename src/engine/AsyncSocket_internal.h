// Shared by the parts of the AsyncSocket unit only: the bound entry points of the socket
// library and the unit's locks and counters. Users include "engine/AsyncSocket.h".
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/AsyncSocket.h"

namespace AsyncSocket::detail {

namespace ws = winsock;

// The most one line-mode read takes from the system at a time.
inline constexpr int kLineReadSlice = 256 * 1024;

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

extern std::recursive_mutex gWSockLock;  // loading and releasing the library, the live count
extern std::recursive_mutex gSendLock;   // the send queues of all sockets
extern ws::HMODULE gLibHandle;
extern TProcs gProcs;
extern std::uint8_t gReqVerLow;
extern std::uint8_t gReqVerHigh;
extern int gSocketCount;  // socket objects alive plus resolver calls running

template <typename F>
F Bound(F& Slot, const char* Name) {
  if (!Slot) Slot = reinterpret_cast<F>(BindEntryPoint(Name));
  return Slot;
}
template <typename F>
F Bound2(F& Slot, const char* Name) {
  if (!Slot) Slot = reinterpret_cast<F>(BindEntryPoint2(Name));
  return Slot;
}
// The entry point fn of the library, bound on first use.
#define WS(fn) ::AsyncSocket::detail::Bound(::AsyncSocket::detail::gProcs.fn, #fn)

int WSAGetLastErrorBound();
void WSASetLastErrorBound(int e);

// Keeps the library loaded while a blocking call runs.
struct TWinsockCall {
  TWinsockCall() { EnterWinsockCall(); }
  ~TWinsockCall() { LeaveWinsockCall(); }
};

// Formats "%s" and "%d" in order (the messages here hold one of each).
std::string Fmt(const char* f, const std::string& s, int n);

}  // namespace AsyncSocket::detail
