// What several benchmarks share: the Qt application their sockets run in, a loopback
// listener for a scripted peer, and the IRC events the client binds.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstddef>
#include <string>

#include "engine/tamble.h"

namespace bench {

// Creates the application once; sockets need its event loop.
void EnsureApp();

// Runs the event loop until pred() holds (a timer wakes it every 10 ms to look again).
template <typename P>
void PumpUntil(P pred) {
  QTimer tick;
  tick.start(10);
  while (!pred()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// A TCP listener on 127.0.0.1 and a free port.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int Accept();
};

// Sends all n bytes on a blocking socket; false when the peer is gone.
bool WriteAll(int fd, const char* p, std::size_t n);
inline bool WriteAll(int fd, const std::string& s) { return WriteAll(fd, s.data(), s.size()); }

// The thirteen events the client binds, doing nothing.
void BindClientEvents(tamble::TTamble& t);

}  // namespace bench
