// Termination signals reach the program as a call on its event loop.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/termsignals.h"
#include "support/TestPeers.h"

namespace {

TEST(TermSignals, EachSignalBecomesOneCallOnTheEventLoop) {
  testsupport::EnsureQtApp();
  int calls = 0;
  termsignals::OnTermination([&] { ++calls; });
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    const int before = calls;
    ASSERT_EQ(::raise(sig), 0);
    EXPECT_EQ(calls, before) << "the handler runs on the loop, not inside the signal";
    ASSERT_TRUE(testsupport::WaitUntil([&] { return calls == before + 1; })) << sig;
  }
  // Two signals before the loop runs again still end the program once or twice, never crash it.
  ::raise(SIGTERM);
  ::raise(SIGTERM);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return calls >= 4; }));
  termsignals::OnTermination({});
  struct sigaction now {};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
