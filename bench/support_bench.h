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
// The same for benchmarks of windows: a QApplication on the offscreen platform.
void EnsureGuiApp();

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when missing.
long StatusKiB(const char* field);
// Gives freed memory back to the system and restarts the peak count (VmHWM).
void ResetPeak();
// CPU seconds of the process and of the calling thread.
double ProcessCpu();
double ThreadCpu();

// Runs the event loop until pred() holds (a timer wakes it every 10 ms to look again).
template <typename P>
void PumpUntil(P pred) {
  QTimer tick;
  tick.start(10);
  while (!pred()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Opens the tab of a channel in the main window, as joining it does, and makes it the active tab.
void OpenChannelTab(const std::string& name);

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
// Reads from fd until what has come (true) or the peer is gone or silent for timeoutMs (false).
bool ReadUntil(int fd, const std::string& what, int timeoutMs);

// The engine events the client binds, doing nothing.
void BindClientEvents(tamble::TTamble& t);

}  // namespace bench
