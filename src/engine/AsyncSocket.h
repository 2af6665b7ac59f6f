// The asynchronous socket component: non-blocking TCP (and UDP/raw) sockets whose
// readiness arrives as messages on the creating thread's event loop and is turned into
// calls of the socket's event handlers.
//
//   TCustomAsyncSocket   handle, message window, states, events, send buffers, errors
//   TCustomSocksSocket   SOCKS 4, 4A and 5 client
//   TCustomLineSocket    line mode
//   TCustomSyncSocket    synchronous wait
//   TAsyncSocket         the complete component
//   TTambleSocket        the IRC component's socket
//
// Lifetime: sockets are made with new and released with Free() (or a TSocketPtr), never
// with delete. Free() from inside one of the socket's own handlers (or from anything that
// runs nested in one of its pumps) is safe: the object stops raising events at once and
// is deleted when the outermost call into it returns.
//
// The unit is split by layer. Headers: AsyncSocket_core.h (types, events,
// TCustomAsyncSocket), AsyncSocket_socks.h, AsyncSocket_line.h (line mode and the
// synchronous wait) and AsyncSocket_winsock.h (library binding, resolvers, error texts);
// users include this one. Sources: AsyncSocket_core.cpp (lifetime, reports, receive
// loop, events, errors, opening, connect and close), AsyncSocket_send.cpp (the send
// path), AsyncSocket_listen.cpp (listening and the other operations, lookups), and one
// each for the SOCKS, line and library layers.
#pragma once

#include <memory>

#include "engine/AsyncSocket_core.h"
#include "engine/AsyncSocket_line.h"
#include "engine/AsyncSocket_socks.h"
#include "engine/AsyncSocket_winsock.h"

namespace AsyncSocket {

class TAsyncSocket : public TCustomSyncSocket {
 public:
  TAsyncSocket() = default;

 protected:
  ~TAsyncSocket() override;
};

// The IRC component's socket.
class TTambleSocket : public TAsyncSocket {
 public:
  TTambleSocket() = default;

 protected:
  ~TTambleSocket() override;
};

// Owning pointer that releases with Free().
struct TSocketFree {
  void operator()(TCustomAsyncSocket* S) const {
    if (S) S->Free();
  }
};
template <typename T>
using TSocketPtr = std::unique_ptr<T, TSocketFree>;
using TTambleSocketPtr = TSocketPtr<TTambleSocket>;

}  // namespace AsyncSocket
