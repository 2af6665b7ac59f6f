// Test helpers: the Qt application object, waiting on a condition while the event loop
// runs, child processes that serve a loopback port, and plain blocking loopback peers.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Creates the process's QCoreApplication once (tests of the GUI make their own first).
void EnsureQtApp();

// Runs the event loop until Pred holds or TimeoutMs passed; returns Pred().
bool WaitUntil(const std::function<bool()>& Pred, int TimeoutMs = 5000);
// Runs the event loop for about Ms milliseconds.
void PumpFor(int Ms);

// Directory of the peer scripts (QUIBO_SCRIPTS, else the source tree's scripts/).
std::string ScriptsDir();
bool HaveProgram(const std::string& Name);

// The bytes of a file; empty when it cannot be read.
std::string FileText(const std::string& Path);

// A child process; stopped (SIGTERM, then SIGKILL) and reaped on destruction.
class TestProcess {
 public:
  TestProcess() = default;
  ~TestProcess();
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  // Starts Argv[0] (searched in PATH) with its stdout on a pipe.
  bool Start(const std::vector<std::string>& Argv);
  // One line of the child's stdout (without the newline); false at timeout or EOF.
  bool ReadLine(std::string& Line, int TimeoutMs = 5000);
  void Stop();
  int Pid() const { return FPid; }

 private:
  int FPid = -1;
  int FOut = -1;
  std::string FPending;
};

// True once something accepts TCP connections on 127.0.0.1:Port.
bool WaitForPort(int Port, int TimeoutMs = 5000);

// Starts a command that prints "PORT=<n>" first and then serves that port; returns the
// port, or 0 when it could not be started.
int StartServingProcess(TestProcess& Proc, const std::vector<std::string>& Argv, int TimeoutMs = 5000);

// A blocking listener on 127.0.0.1 with a system-chosen port.
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  int Port() const { return FPort; }
  // An accepted connection, or -1 at timeout.
  int Accept(int TimeoutMs = 5000);
  void Close();

 private:
  int FFd = -1;
  int FPort = 0;
};

// An ngircd on a free port of 127.0.0.1, configured in a temporary folder: no DNS, ident
// or PAM, nicks up to 30 characters (or as given), no command throttling, PING after 5 idle seconds.
class NgircdServer {
 public:
  static constexpr const char* kName = "irc.quibo.test";
  NgircdServer() = default;
  explicit NgircdServer(int MaxNickLength) : FMaxNickLength(MaxNickLength) {}
  ~NgircdServer();
  NgircdServer(const NgircdServer&) = delete;
  NgircdServer& operator=(const NgircdServer&) = delete;
  // False when ngircd is missing or did not come up.
  bool Start(int TimeoutMs = 5000);
  void Stop();
  int Port() const { return FPort; }
  // The server's log so far (for failure messages).
  std::string Log() const;

 private:
  TestProcess FProc;
  std::string FDir;
  int FPort = 0;
  int FMaxNickLength = 30;
};

// A port on 127.0.0.1 where nothing listens (bound and closed again).
int ClosedLoopbackPort();

// Plain blocking helpers for peer threads.
bool WriteAll(int Fd, const std::string& Data);
// Reads exactly N bytes (false at timeout or EOF).
bool ReadExactly(int Fd, std::string& Out, std::size_t N, int TimeoutMs = 5000);
// Reads until Delim was received; the result includes it.
bool ReadUntil(int Fd, std::string& Out, const std::string& Delim, int TimeoutMs = 5000);
// Waits for end of stream (EOF or reset); true when it came within TimeoutMs.
bool WaitForEof(int Fd, int TimeoutMs = 5000);
void CloseFd(int& Fd);

// Runs a function on its own thread; joined on destruction.
class PeerThread {
 public:
  explicit PeerThread(std::function<void()> Body) : FThread(std::move(Body)) {}
  ~PeerThread() {
    if (FThread.joinable()) FThread.join();
  }
  void Join() {
    if (FThread.joinable()) FThread.join();
  }

 private:
  std::thread FThread;
};

// A one-shot signal between a test and its peer thread.
class Signal {
 public:
  void Set() { FSet.store(true); }
  bool IsSet() const { return FSet.load(); }
  // Waits (sleeping, not pumping) until set; false at timeout.
  bool Wait(int TimeoutMs = 5000) const;

 private:
  std::atomic<bool> FSet{false};
};

}  // namespace testsupport
