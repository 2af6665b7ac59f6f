/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call on the Qt event loop's thread. Caught writes one
 * byte to a socket pair, and a QSocketNotifier on the other end drains it and calls the stored
 * handler. gPipe, gHandler and gNotifier are shared between the signal side and the loop. The
 * notifier is made only when OnTermination runs after QCoreApplication exists.
 */
#include "platform/termsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace termsignals {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// [0] is the read end the notifier watches, [1] is written by Caught; -1 until socketpair
// succeeds, after which the pair stays open.
int gPipe[2] = {-1, -1};
std::function<void()> gHandler;
QSocketNotifier* gNotifier = nullptr;

// Only async-signal-safe work here: one byte down the pipe.
void Caught(int) {
  // write may change errno, and the interrupted code may be about to read it.
  const int saved = errno;
  const char b = 1;
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &b, 1);
  errno = saved;
}

void Drain() {
  char buf[64];
  // The read end is nonblocking, so the loop stops once the pipe is empty; several quick signals
  // end in one handler call.
  while (::read(gPipe[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace

void OnTermination(std::function<void()> Handler) {
  gHandler = std::move(Handler);
  if (!gHandler) {
    for (int s : kSignals) std::signal(s, SIG_DFL);
    delete gNotifier;
    gNotifier = nullptr;
    return;
  }
  if (gPipe[0] < 0) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPipe) != 0) return;
  }
  if (!gNotifier && QCoreApplication::instance()) {
    gNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(gNotifier, &QSocketNotifier::activated, [] {
      Drain();
      if (gHandler) gHandler();
    });
    // The notifier is the application's child and dies with it; clearing the pointer keeps a later
    // empty handler from deleting it again.
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] { gNotifier = nullptr; });
  }
  struct sigaction sa {};
  sa.sa_handler = Caught;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &sa, nullptr);
}

}  // namespace termsignals
