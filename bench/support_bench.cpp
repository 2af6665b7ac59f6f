/*
 * Implements the shared benchmark helpers: creating the Qt application once, reading memory and
 * CPU figures of the process, a loopback listener with blocking write and read helpers for a
 * scripted peer, and do-nothing bindings for the engine's events. Sockets and PumpUntil rely on
 * the application's event loop, so EnsureApp or EnsureGuiApp comes before any socket is made.
 */
#include "support_bench.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "client/main.h"
#include "client/uCommon.h"

namespace bench {

void EnsureApp() {
  if (QCoreApplication::instance()) return;
  // argc and argv are static because the application keeps referring to them for its whole life;
  // the application itself is never deleted.
  static int argc = 1;
  static char name[] = "quibo-bench";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

void EnsureGuiApp() {
  if (QCoreApplication::instance()) return;
  // The last argument 0 keeps a QT_QPA_PLATFORM already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "quibo-bench";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  // Otherwise closing a benchmark's last window would end the application's event loop.
  QApplication::setQuitOnLastWindowClosed(false);
}

long StatusKiB(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string want = std::string(field) + ":";
  while (std::getline(f, line))
    if (line.rfind(want, 0) == 0) return std::strtol(line.c_str() + want.size(), nullptr, 10);
  return -1;
}

void ResetPeak() {
  malloc_trim(0);
  // Writing "5" to clear_refs resets the process's peak resident size (VmHWM) to its current size.
  std::ofstream("/proc/self/clear_refs") << "5";
}

static double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ProcessCpu() { return Seconds(CLOCK_PROCESS_CPUTIME_ID); }
double ThreadCpu() { return Seconds(CLOCK_THREAD_CPUTIME_ID); }

void OpenChannelTab(const std::string& name) {
  using namespace main_unit;
  uCommon::OpenChannelWindow(name);
  // Makes the last page active, taking the new channel's tab to be the one appended.
  frm_main->PageControl1->SetActivePageIndex(frm_main->PageControl1->count() - 1);
}

Listener::Listener() {
  // The zeroed address leaves port 0, so the kernel picks a free port, read back through
  // getsockname.
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 4);
  socklen_t l = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  port = ntohs(a.sin_port);
}

Listener::~Listener() { ::close(fd); }

int Listener::Accept() { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a partial send moves p on
    // and loops, and a return of 0 or less gives false.
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool ReadUntil(int fd, const std::string& what, int timeoutMs) {
  std::string got;
  char buf[4096];
  while (got.find(what) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // The timeout applies to each wait for data, not to the whole read.
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
    // Only the tail can still hold the start of what.
    if (got.size() > 65536) got.erase(0, got.size() - 1024);
  }
  return true;
}

void BindClientEvents(tamble::TTamble& t) {
  using S = const std::string&;
  // Every handler is empty, so a benchmark measures the engine raising its events with no client
  // work behind them.
  t.OnUserNickChange = [](TObject*, S, S) {};
  t.OnUserJoin = [](TObject*, S, S, S) {};
  t.OnUserPart = [](TObject*, S, S, S, S) {};
  t.OnUserQuit = [](TObject*, S, S, S, S) {};
  t.OnUserKick = [](TObject*, S, S, S, S) {};
  t.OnUserTopic = [](TObject*, S, S, S) {};
  t.OnMessageChannel = [](TObject*, S, S, S, S, S) {};
  t.OnMessageAction = [](TObject*, S, S, S) {};
  t.OnMessagePrivate = [](TObject*, S, S, S, S) {};
  t.OnMessageNotice = [](TObject*, S, S) {};
  t.OnIRCNames = [](TObject*, S, S, bool) {};
  t.OnIRCMode = [](TObject*, S, S, S, S) {};
  t.OnServerQuote = [](TObject*, S) {};
  t.AfterJoined = [](TObject*, S) {};
  t.AfterNickChanged = [](TObject*, S, S) {};
}

}  // namespace bench
