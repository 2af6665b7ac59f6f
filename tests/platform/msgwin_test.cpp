// Message windows, the pump helpers and the start-up descriptor helper.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "platform/MessageWindow.h"
#include "platform/Pump.h"
#include "platform/StdFds.h"
#include "support/TestPeers.h"

namespace {
using namespace msgwin;

class MessageWindowTest : public ::testing::Test {
 protected:
  // gtest calls SetUpTestSuite once, before the first test of this fixture, so every test here
  // runs with testsupport::EnsureQtApp already done.
  static void SetUpTestSuite() { testsupport::EnsureQtApp(); }
};

TEST_F(MessageWindowTest, PostedMessagesArriveInOrderFromAnyThread) {
  std::vector<std::pair<UINT, LPARAM>> got;
  HWND w = AllocateHWnd([&](TMessage& m) {
    got.emplace_back(m.Msg, m.LParam);
    // The third message throws from inside the procedure; the test still expects four arrivals and
    // the fourth to be WM_USER + 3, so an exception must not stop later messages from being
    // delivered.
    if (m.Msg == WM_USER + 9) throw std::runtime_error("stays inside");
  });
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(PostMessage(w, WM_USER + 1, 7, -5));
  // Joining the posting thread before the next post fixes the order, so got[1] must be the message
  // from the other thread.
  std::thread([w] { PostMessage(w, WM_USER + 2, 0, 42); }).join();
  EXPECT_TRUE(PostMessage(w, WM_USER + 9, 0, 0));
  EXPECT_TRUE(PostMessage(w, WM_USER + 3, 0, 1));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return got.size() == 4; }));
  EXPECT_EQ(got[0], (std::pair<UINT, LPARAM>{WM_USER + 1, -5}));
  EXPECT_EQ(got[1], (std::pair<UINT, LPARAM>{WM_USER + 2, 42}));
  // got[2] is the message whose procedure throws; only its arrival is checked, through the size of
  // four.
  EXPECT_EQ(got[3], (std::pair<UINT, LPARAM>{WM_USER + 3, 1}));
  DeallocateHWnd(w);
}

TEST_F(MessageWindowTest, DestroyedWindowDropsItsMessages) {
  int calls = 0;
  HWND w = AllocateHWnd([&](TMessage&) { ++calls; });
  PostMessage(w, WM_USER, 0, 0);
  DeallocateHWnd(w);
  EXPECT_FALSE(IsWindow(w));
  // Once DeallocateHWnd has run, the handle is no longer a window and PostMessage on it returns
  // false.
  EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
  testsupport::PumpFor(30);
  // The message posted before deallocation must not be delivered either, even after pumping for a
  // while.
  EXPECT_EQ(calls, 0);

  // Destroyed from inside its own procedure: the rest of the queue is dropped.
  HWND self = 0;
  // self is captured by reference, so the procedure sees the handle that AllocateHWnd returns.
  self = AllocateHWnd([&](TMessage&) {
    ++calls;
    DeallocateHWnd(self);
  });
  PostMessage(self, WM_USER, 0, 0);
  PostMessage(self, WM_USER, 0, 0);
  testsupport::PumpFor(30);
  // Two messages were queued but calls only goes from 0 to 1, because the first call destroys the
  // window.
  EXPECT_EQ(calls, 1);
}

TEST_F(MessageWindowTest, CheckedMessagesAreDroppedWhenStale) {
  static bool current = true;
  int calls = 0;
  HWND w = AllocateHWnd([&](TMessage&) { ++calls; });
  // The check reads the static flag when the message is dispatched, not when it is posted.
  auto check = [](WPARAM, std::uint64_t) { return current; };
  PostCheckedMessage(w, WM_USER, 0, 0, check, 1);
  current = false;
  PostCheckedMessage(w, WM_USER, 0, 0, check, 1);
  testsupport::PumpFor(30);
  // Both earlier posts are dropped: the flag is already false by the time either one is
  // dispatched, even though it was true when the first was posted.
  EXPECT_EQ(calls, 0);
  current = true;
  PostCheckedMessage(w, WM_USER, 0, 0, check, 1);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return calls == 1; }));
  DeallocateHWnd(w);
}

TEST(StdFds, ClosedStandardDescriptorsAreReopenedOnDevNull) {
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  ::close(0);
  EXPECT_EQ(platform::ReopenStdFdsOnDevNull(), 1);
  EXPECT_NE(::fcntl(0, F_GETFD), -1);
  char path[64] = {};
  ASSERT_GT(::readlink("/proc/self/fd/0", path, sizeof path - 1), 0);
  EXPECT_STREQ(path, "/dev/null");
  EXPECT_EQ(platform::ReopenStdFdsOnDevNull(), 0);
  ::dup2(saved, 0);
  ::close(saved);
}

}  // namespace
