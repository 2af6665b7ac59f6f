// Worker threads still running when the program ends: the asynchronous name lookup and
// the bounded stat of a network drive. Each case runs in a child process that starts a
// worker which blocks, then exits; the worker is let go only once the program's globals
// are destroyed, and the child must still end cleanly (under ASan any use of a destroyed
// global's memory ends it with an error report instead).
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/MessageWindow.h"
#include "platform/WinSock.h"
#include "platform/drives.h"
#include "support/TestPeers.h"

namespace {

std::atomic<bool> gRelease{false};
std::atomic<int> gThreadsWhileBlocked{0};

int ThreadCount() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

void BlockUntilReleased() {
  while (!gRelease) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Made before every ordinary global, so destroyed after all of them: lets the blocked
// worker go and waits until its thread has ended.
struct TLateRelease {
  ~TLateRelease() {
    const int blocked = gThreadsWhileBlocked;
    if (blocked == 0) return;
    gRelease = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ThreadCount() >= blocked && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};
TLateRelease gLateRelease __attribute__((init_priority(101)));

TEST(ExitWorkersDeathTest, ExitWhileANameLookupRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testsupport::EnsureQtApp();
        winsock::SetNameResolver([](const std::string&, winsock::THostEntry&) {
          BlockUntilReleased();
          return winsock::WSAHOST_NOT_FOUND;
        });
        const msgwin::HWND w = msgwin::AllocateHWnd([](msgwin::TMessage&) {});
        if (winsock::WSAAsyncGetHostByName(w, msgwin::WM_USER + 2, "exit.test") == 0) std::_Exit(2);
        msgwin::DeallocateHWnd(w);  // the program's windows are gone, the lookup is not
        gThreadsWhileBlocked = ThreadCount();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ExitWorkersDeathTest, ExitWhileADriveStatRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct statvfs st;
        const auto hangingStat = [](const char*, struct statvfs*) {
          BlockUntilReleased();
          return -1;
        };
        if (platform::StatvfsWithTimeout("/exit-test", std::chrono::milliseconds(10), st, hangingStat)) std::_Exit(2);
        gThreadsWhileBlocked = ThreadCount();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
