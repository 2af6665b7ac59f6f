/*
 * Gives tests a Qt event loop to pump, ways to find helper scripts and programs, and child
 * processes whose stdout is read line by line. StartServingProcess ties these together: a spawned
 * peer must print "PORT=<n>" as its first line, and then that loopback port must accept
 * connections. NgircdServer writes a config into a fresh temporary folder and retries with new
 * ports. The reading socket helpers bound all their waits with one deadline per call.
 */
#include "support/TestPeers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace testsupport {

namespace {
using Clock = std::chrono::steady_clock;

// Clamps to 0 so that a deadline already passed makes poll return at once; a negative timeout
// would make poll block with no limit.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}
}  // namespace

void EnsureQtApp() {
  if (QCoreApplication::instance()) return;
  // Static because QCoreApplication keeps references to argc and argv for as long as it lives. A
  // second call returns early, so there is only one instance.
  static int argc = 1;
  static char name[] = "quibo-tests";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);  // lives as long as the test program
}

bool WaitUntil(const std::function<bool()>& Pred, int TimeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  QTimer tick;
  // The 5 ms timer wakes processEvents even when nothing else happens, so Pred and the deadline
  // are rechecked at least that often.
  tick.start(5);
  while (!Pred()) {
    // Pred is checked once more, so a condition that turns true right at the deadline still
    // counts.
    if (Clock::now() >= deadline) return Pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void PumpFor(int Ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(Ms);
  // The extra 1000 ms leaves the inner deadline to end the loop, so events are pumped for about
  // Ms.
  WaitUntil([&] { return Clock::now() >= deadline; }, Ms + 1000);
}

std::string ScriptsDir() {
  // A non-empty QUIBO_SCRIPTS wins, then the build-time source folder, then a "scripts" folder
  // relative to the working directory.
  if (const char* s = std::getenv("QUIBO_SCRIPTS"); s && *s) return s;
#ifdef QUIBO_SOURCE_DIR
  return std::string(QUIBO_SOURCE_DIR) + "/scripts";
#else
  return "scripts";
#endif
}

bool HaveProgram(const std::string& Name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  p += ":/usr/sbin:/sbin";
  std::size_t start = 0;
  // Using <= also checks the entry after the last colon. With PATH "/a:/b", the candidates are
  // /a/Name, /b/Name, /usr/sbin/Name and /sbin/Name.
  while (start <= p.size()) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    const std::string cand = p.substr(start, end - start) + "/" + Name;
    if (::access(cand.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string FileText(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream ss;
  // A file that cannot be opened yields an empty string.
  ss << f.rdbuf();
  return ss.str();
}

TestProcess::~TestProcess() { Stop(); }

bool TestProcess::Start(const std::vector<std::string>& Argv) {
  if (Argv.empty()) return false;
  int fds[2];
  // Both ends are close-on-exec. The dup2 onto fd 1 gives the child a copy without that flag, so
  // the child keeps only its stdout.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  std::vector<char*> argv;
  // The pointers point into Argv's strings, which stay alive until posix_spawnp returns.
  for (const auto& a : Argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The proxies live in sbin on Debian.
  std::string path =
      std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
  // The rebuilt PATH goes first, and every other variable is copied unchanged into the child's
  // environment.
  std::vector<std::string> envs{path};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "PATH=", 5) != 0) envs.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return false;
  }
  FPid = pid;
  FOut = fds[0];
  return true;
}

// Bytes after the last newline wait in FPending across calls. After reading "PORT=5\nab", the call
// returns "PORT=5" and keeps "ab". Lines come without the newline. The call returns false on
// timeout, end of file or a closed pipe, and keeps any partial line.
bool TestProcess::ReadLine(std::string& Line, int TimeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    const auto nl = FPending.find('\n');
    if (nl != std::string::npos) {
      Line = FPending.substr(0, nl);
      FPending.erase(0, nl + 1);
      return true;
    }
    if (FOut < 0) return false;
    pollfd p{FOut, POLLIN, 0};
    if (::poll(&p, 1, MsLeft(deadline)) <= 0) return false;
    char buf[256];
    const ssize_t n = ::read(FOut, buf, sizeof buf);
    if (n <= 0) return false;
    FPending.append(buf, static_cast<std::size_t>(n));
  }
}

void TestProcess::Stop() {
  if (FPid > 0) {
    ::kill(FPid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    int status = 0;
    while (::waitpid(FPid, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FPid = -1;
  }
  if (FOut >= 0) {
    ::close(FOut);
    FOut = -1;
  }
}

bool WaitForPort(int Port, int TimeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    // Opens a fresh socket on each try, because a failed connect leaves a socket unusable. Success
    // only means something accepts on the port, and that connection is closed at once.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(Port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (ok) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int StartServingProcess(TestProcess& Proc, const std::vector<std::string>& Argv, int TimeoutMs) {
  if (!Proc.Start(Argv)) return 0;
  std::string line;
  if (!Proc.ReadLine(line, TimeoutMs) || line.rfind("PORT=", 0) != 0) return 0;
  // "PORT=8123" gives 8123. A line such as "PORT=abc" gives 0, and the function returns 0 as on
  // any other failure.
  const int port = std::atoi(line.c_str() + 5);
  if (port <= 0 || !WaitForPort(port, TimeoutMs)) return 0;
  return port;
}

LoopbackListener::LoopbackListener() {
  FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The zeroed port asks the kernel to choose one, and getsockname reads back the port it chose.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(FFd, 16);
  socklen_t l = sizeof a;
  ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &l);
  FPort = ntohs(a.sin_port);
}

LoopbackListener::~LoopbackListener() { Close(); }

void LoopbackListener::Close() { CloseFd(FFd); }

int LoopbackListener::Accept(int TimeoutMs) {
  pollfd p{FFd, POLLIN, 0};
  // Returns -1 on timeout. On success, TCP_NODELAY sends small test writes without delay.
  if (::poll(&p, 1, TimeoutMs) <= 0) return -1;
  int fd = ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

NgircdServer::~NgircdServer() { Stop(); }

bool NgircdServer::Start(int TimeoutMs) {
  if (!HaveProgram("ngircd")) return false;
  char tmpl[] = "/tmp/quibo-ngircd-XXXXXX";
  if (!::mkdtemp(tmpl)) return false;
  // mkdtemp replaces the X's and creates the folder with mode 0700; chmod widens it to 0755.
  FDir = tmpl;
  ::chmod(FDir.c_str(), 0755);
  // A port picked by the system and released may be taken again before ngircd binds it:
  // try a few.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int port = ClosedLoopbackPort();
    const std::string conf = FDir + "/ngircd.conf";
    {
      // The config is rewritten on each attempt with that attempt's port and FMaxNickLength.
      std::ofstream f(conf, std::ios::trunc);
      f << "[Global]\n"
           "Name = "
        << kName
        << "\n"
           "Info = QuiboIRC test server\n"
           "AdminInfo1 = QuiboIRC tests\n"
           "AdminInfo2 = loopback only\n"
           "AdminEMail = nobody@localhost\n"
           "Listen = 127.0.0.1\n"
           "Ports = "
        << port
        << "\n"
           "MotdPhrase = Welcome to the QuiboIRC test server\n"
           "[Limits]\n"
           "PingTimeout = 5\n"
           "PongTimeout = 5\n"
           "MaxNickLength = "
        << FMaxNickLength
        << "\n"
           "MaxConnectionsIP = 0\n"
           "MaxJoins = 0\n"
           "MaxPenaltyTime = 0\n"
           "[Options]\n"
           "DNS = no\n"
           "Ident = no\n"
           "PAM = no\n";
    }
    // exec replaces the shell with ngircd, so FProc's pid is ngircd itself and Stop's signals
    // reach it. The -n flag keeps ngircd in the foreground, and its output goes to the log instead
    // of the pipe.
    const std::string cmd = "exec ngircd -n -f '" + conf + "' > '" + FDir + "/ngircd.log' 2>&1";
    if (!FProc.Start({"sh", "-c", cmd})) return false;
    if (WaitForPort(port, TimeoutMs)) {
      FPort = port;
      return true;
    }
    // Ends the failed attempt before the next port is tried.
    FProc.Stop();
  }
  return false;
}

void NgircdServer::Stop() {
  FProc.Stop();
  FPort = 0;
  if (!FDir.empty()) {
    // Removes only the two files written here, then the folder. FDir is cleared so a second Stop
    // does nothing.
    std::remove((FDir + "/ngircd.conf").c_str());
    std::remove((FDir + "/ngircd.log").c_str());
    ::rmdir(FDir.c_str());
    FDir.clear();
  }
}

std::string NgircdServer::Log() const { return FileText(FDir + "/ngircd.log"); }

int ClosedLoopbackPort() {
  // Binds to a port that the kernel chooses and closes the socket again, so the port is free when
  // it is returned.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t l = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool WriteAll(int Fd, const std::string& Data) {
  std::size_t off = 0;
  while (off < Data.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. Partial sends
    // continue from off, and EINTR is retried.
    const ssize_t n = ::send(Fd, Data.data() + off, Data.size() - off, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadExactly(int Fd, std::string& Out, std::size_t N, int TimeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  Out.clear();
  while (Out.size() < N) {
    pollfd p{Fd, POLLIN, 0};
    if (::poll(&p, 1, MsLeft(deadline)) <= 0) return false;
    char buf[65536];
    // Capping each recv at the bytes still wanted leaves anything past N in the socket. All polls
    // share one deadline.
    const ssize_t n = ::recv(Fd, buf, std::min(sizeof buf, N - Out.size()), 0);
    if (n <= 0) return false;
    Out.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

bool ReadUntil(int Fd, std::string& Out, const std::string& Delim, int TimeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  Out.clear();
  while (Out.find(Delim) == std::string::npos) {
    pollfd p{Fd, POLLIN, 0};
    if (::poll(&p, 1, MsLeft(deadline)) <= 0) return false;
    char c;
    // Reads one byte at a time, so nothing past the delimiter is consumed. Out ends with Delim, as
    // in "\r\n\r\n".
    const ssize_t n = ::recv(Fd, &c, 1, 0);
    if (n <= 0) return false;
    Out.push_back(c);
  }
  return true;
}

bool WaitForEof(int Fd, int TimeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    pollfd p{Fd, POLLIN, 0};
    if (::poll(&p, 1, MsLeft(deadline)) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::recv(Fd, buf, sizeof buf, 0);
    // Data that arrives is discarded. An orderly close or a receive error counts as closed, and
    // only the timeout returns false.
    if (n == 0) return true;
    if (n < 0 && errno != EINTR && errno != EAGAIN) return true;  // reset
  }
}

void CloseFd(int& Fd) {
  if (Fd >= 0) ::close(Fd);
  // Setting Fd to -1 makes a repeated close do nothing.
  Fd = -1;
}

bool Signal::Wait(int TimeoutMs) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  // Polls the flag every 1 ms without pumping Qt events, so it must be set by another thread.
  while (!FSet.load()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testsupport
