// Flush against a peer that stops reading.
#include <QTimer>

#include "platform/Pump.h"
#include "socket_fixture.h"

namespace sockettest {
namespace {
using testsupport::CloseFd;
using testsupport::LoopbackListener;

class SocketFlushTest : public SocketTest {
 protected:
  // Small kernel buffers on both ends, so a few megabytes cannot all be parked in them.
  static void SmallBuffers(int PeerFd, TAsyncSocket* s) {
    // 64 KB on each end: with 4 MB sent, most of the data cannot sit in kernel buffers and stays
    // in the socket's own send queue, so AllSent() is false right after Send.
    int size = 64 * 1024;
    ::setsockopt(PeerFd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(s->HSocket(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
};

// Flush has to keep the event loop running while it waits. The peer sends a line and only starts
// reading once that line was handled and the timer ticked more than three times, so Flush can only
// finish if both events ran inside it.
TEST_F(SocketFlushTest, EventsRunInsideFlushUntilThePeerReads) {
  LoopbackListener peer;
  TAsyncSocket* s = NewSocket();
  Record(s, false);
  bool inFlush = false;
  std::vector<bool> lineInFlush;
  // Records for each line whether it came while Flush was on the stack; the test expects exactly
  // one line, delivered inside Flush.
  s->OnDataAvailable = [&](TObject*, std::uint16_t) {
    Lines.push_back(s->ReceiveStr());
    lineInFlush.push_back(inFlush);
  };
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(ConnectToPeer(s, peer, fd));
  SmallBuffers(fd, s);

  const std::string big(4 * 1024 * 1024, 'q');
  testsupport::Signal resume;
  // The 100 ms sleep makes Flush already block before "ping" arrives. The reader then waits up to
  // 5 s for the timer's go-ahead and takes all 4 MB within 10 s, which drains the queue and lets
  // Flush return.
  testsupport::PeerThread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    testsupport::WriteAll(fd, "ping\n");
    resume.Wait(5000);
    std::string got;
    testsupport::ReadExactly(fd, got, big.size(), 10000);
  });
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    // With the 20 ms timer, more than 3 ticks means at least about 80 ms of timer turns inside
    // Flush.
    if (!Lines.empty() && ticks > 3) resume.Set();
  });
  timer.start(20);
  s->Send(big.data(), static_cast<int>(big.size()));
  EXPECT_FALSE(s->AllSent());
  inFlush = true;
  s->Flush();
  inFlush = false;
  reader.Join();
  EXPECT_TRUE(s->AllSent());
  EXPECT_GT(ticks, 3);
  EXPECT_EQ(Lines, std::vector<std::string>{"ping\n"});
  EXPECT_EQ(lineInFlush, std::vector<bool>{true});
  // Lets late events run to show that the line handled inside Flush is not delivered a second
  // time.
  Settle();
  EXPECT_EQ(Lines.size(), 1u);
  CloseFd(fd);
}

TEST_F(SocketFlushTest, FlushGivesUpAtTheTimeoutAndWhenTerminating) {
  LoopbackListener peer;
  TAsyncSocket* s = NewSocket();
  Record(s);
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(ConnectToPeer(s, peer, fd));  // never reads
  SmallBuffers(fd, s);
  EXPECT_EQ(s->FlushTimeout, 60);
  // The timeout counts in seconds: the default is 60, and 1 here makes the flush give up after
  // about 1000 ms, which the 900–3000 ms bounds check.
  s->FlushTimeout = 1;
  const std::string big(4 * 1024 * 1024, 'q');
  s->Send(big.data(), static_cast<int>(big.size()));
  auto t0 = std::chrono::steady_clock::now();
  s->Flush();
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_FALSE(s->AllSent());
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::milliseconds(3000));

  s->FlushTimeout = 0;  // no limit: only the terminating flag ends it
  // The timer sets the terminating flag from inside Flush's own pumping after 50 ms. The flag is
  // cleared afterwards so it does not leak into later steps or tests.
  QTimer::singleShot(50, [] { pump::SetTerminating(true); });
  t0 = std::chrono::steady_clock::now();
  s->Flush();
  pump::SetTerminating(false);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
  EXPECT_FALSE(s->AllSent());

  // Nothing queued: at once.
  s->Abort();
  CloseFd(fd);
  // A new socket has nothing queued, so Flush returns at once and AllSent() holds.
  TAsyncSocket* t = NewSocket();
  t->Flush();
  EXPECT_TRUE(t->AllSent());
}

// A socket whose send queue can be looked at.
class TQueueProbe : public TAsyncSocket {
 public:
  // Counts the chunks still waiting in the send queue.
  std::size_t QueuedChunks() const { return FBufList.size(); }
};

TEST_F(SocketFlushTest, ClosingFreesTheSendQueue) {
  LoopbackListener peer;
  const std::string big(8 * 1024 * 1024, 'q');
  auto* s = new TQueueProbe();
  Owned.emplace_back(s);
  Record(s);
  int fd = -1;

  // The server stops reading, then dies: what it never took is freed with the connection.
  ASSERT_NO_FATAL_FAILURE(ConnectToPeer(s, peer, fd));
  SmallBuffers(fd, s);
  s->Send(big.data(), static_cast<int>(big.size()));
  EXPECT_FALSE(s->AllSent());
  // Many chunks are queued, so it is visible whether the close frees them.
  EXPECT_GT(s->QueuedChunks(), 1000u);
  // Linger on with a zero time makes the peer's close reset the connection, even though our side
  // still has 8 MB waiting to go out.
  linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  CloseFd(fd);
  ASSERT_TRUE(WaitUntil([&] { return s->State() == wsClosed; }));
  Settle();
  // Exactly two entries: the reset produces one closed report and no separate error report.
  EXPECT_EQ(Log.size(), 2u) << ::testing::PrintToString(Log);  // connected, then closed once
  EXPECT_EQ(s->QueuedChunks(), 0u);
  EXPECT_TRUE(s->AllSent());

  // The same for a close of our own.
  ConnectLines(s, peer.Port());
  fd = peer.Accept();
  ASSERT_TRUE(WaitUntil([&] { return Count("connected:0") == 2; }));
  SmallBuffers(fd, s);
  s->Send(big.data(), static_cast<int>(big.size()));
  EXPECT_FALSE(s->AllSent());
  // Close empties the queue before it returns: no event has to run first.
  s->Close();
  EXPECT_EQ(s->QueuedChunks(), 0u);
  EXPECT_TRUE(s->AllSent());
  CloseFd(fd);
}

}  // namespace
}  // namespace sockettest
