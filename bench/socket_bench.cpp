// Receive path (line mode) and send path of the socket component over loopback.
#include <benchmark/benchmark.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "engine/AsyncSocket.h"
#include "support_bench.h"

namespace {
using namespace AsyncSocket;
using namespace bench;

// Tries the force option first (SO_RCVBUFFORCE or SO_SNDBUFFORCE), which may go past the system's
// limit but needs privilege; when that call fails, it falls back to the plain option, which the
// kernel caps. Both ask for 16 MiB.
void BigBuffers(int fd, int opt, int forceOpt) {
  int size = 16 * 1024 * 1024;
  if (::setsockopt(fd, SOL_SOCKET, forceOpt, &size, sizeof size) != 0)
    ::setsockopt(fd, SOL_SOCKET, opt, &size, sizeof size);
}

// 100-byte IRC-like lines.
std::string MakeLines(std::size_t count) {
  std::string line = ":nick!user@host.example PRIVMSG #channel :";
  // The padding makes each line exactly 100 bytes with its CR LF (prefix, then 100 - prefix - 2
  // 'x', then 2 bytes); BM_ReceiveLinesPerReadSize divides a batch's bytes by 100 on that basis.
  line += std::string(100 - line.size() - 2, 'x');
  line += "\r\n";
  std::string all;
  all.reserve(line.size() * count);
  for (std::size_t i = 0; i < count; ++i) all += line;
  return all;
}

// Returns a line-mode socket connected to l, with peer set to the accepted end; lines counts one
// per data event and is held by reference, so it must stay alive as long as the socket can raise
// events.
TSocketPtr<TAsyncSocket> ConnectedLineSocket(Listener& l, long& lines, int& peer) {
  TSocketPtr<TAsyncSocket> s(new TAsyncSocket());
  TAsyncSocket* raw = s.get();
  bool connected = false;
  // connected is a local of this function, so its handler is cleared once the connection is up,
  // before the function returns.
  s->OnSessionConnected = [&connected](TObject*, std::uint16_t) { connected = true; };
  s->OnDataAvailable = [raw, &lines](TObject*, std::uint16_t) {
    std::string line;
    // Only the count matters; each event takes one line and drops its text.
    raw->ReceiveString(line);
    ++lines;
  };
  s->SetAddr("127.0.0.1");
  s->SetPort(std::to_string(l.port));
  s->SetLineMode(true);
  // The lines end in CR LF, and splitting on LF alone still gives one event per line.
  s->LineEnd = "\n";
  s->Connect();
  peer = l.Accept();
  PumpUntil([&] { return connected; });
  s->OnSessionConnected = nullptr;
  // Both ends get large buffers after the connect, so the peer can write far ahead of the reading
  // side.
  BigBuffers(s->HSocket(), SO_RCVBUF, SO_RCVBUFFORCE);
  BigBuffers(peer, SO_SNDBUF, SO_SNDBUFFORCE);
  return s;
}

// A peer writes 1,000,000 lines as fast as it can; every line is one event.
void BM_ReceiveLinesStream(benchmark::State& state) {
  EnsureApp();
  const long total = 1000000;
  const std::string data = MakeLines(static_cast<std::size_t>(total));
  for (auto _ : state) {
    Listener l;
    long lines = 0;
    int peer = -1;
    auto s = ConnectedLineSocket(l, lines, peer);
    const auto t0 = std::chrono::steady_clock::now();
    // WriteAll blocks, so it runs in its own thread while this one pumps events; timing stops when
    // the count reaches total, before the writer is joined.
    std::thread writer([&] { WriteAll(peer, data.data(), data.size()); });
    PumpUntil([&] { return lines >= total; });
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    writer.join();
    state.SetIterationTime(secs);
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines) / secs);
    ::close(peer);
  }
}
BENCHMARK(BM_ReceiveLinesStream)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The same lines arriving in reads of a fixed size (the socket is paused while the peer
// writes one batch, then resumed): the cost per line must not depend on the read size.
void BM_ReceiveLinesPerReadSize(benchmark::State& state) {
  EnsureApp();
  const std::size_t batchBytes = static_cast<std::size_t>(state.range(0));
  const long total = 400000;
  // For 16 KiB this gives 163 lines per batch and 400000 / 163 = 2453 batches (399839 lines); for
  // 4 MiB, 41943 lines and 9 batches.
  const std::size_t linesPerBatch = batchBytes / 100;
  const std::string batch = MakeLines(linesPerBatch);
  const long batches = total / static_cast<long>(linesPerBatch);
  for (auto _ : state) {
    Listener l;
    long lines = 0;
    int peer = -1;
    auto s = ConnectedLineSocket(l, lines, peer);
    double busy = 0;
    for (long b = 0; b < batches; ++b) {
      // While paused the component does not read, so the whole batch piles up in the kernel's
      // receive queue before any of it is handled.
      s->Pause();
      WriteAll(peer, batch.data(), batch.size());
      // Wait until the whole batch is in the socket's receive queue.
      for (;;) {
        int n = 0;
        ::ioctl(s->HSocket(), FIONREAD, &n);
        if (static_cast<std::size_t>(n) >= batch.size()) break;
        std::this_thread::yield();
      }
      const long want = lines + static_cast<long>(linesPerBatch);
      const auto t0 = std::chrono::steady_clock::now();
      s->Resume();
      PumpUntil([&] { return lines >= want; });
      busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.SetIterationTime(busy);
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines) / busy);
    state.counters["ns_per_line"] = benchmark::Counter(busy * 1e9 / static_cast<double>(lines));
    ::close(peer);
  }
}
BENCHMARK(BM_ReceiveLinesPerReadSize)
    ->Arg(16 * 1024)
    ->Arg(4 * 1024 * 1024)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// 100 MB through Send and Flush to a peer that reads as fast as it can.
void BM_SendFlush(benchmark::State& state) {
  EnsureApp();
  const std::size_t total = 100u * 1024u * 1024u;
  const std::string block(1024 * 1024, 's');
  for (auto _ : state) {
    Listener l;
    long unused = 0;
    int peer = -1;
    auto s = ConnectedLineSocket(l, unused, peer);
    std::atomic<std::size_t> got{0};
    std::thread reader([&] {
      std::string buf(1 << 20, '\0');
      // The reader stops after total bytes, or when recv reports a closed peer or an error.
      while (got < total) {
        ssize_t n = ::recv(peer, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
    });
    const auto t0 = std::chrono::steady_clock::now();
    // 100 blocks of 1 MiB, each followed by Flush; time stops when the last Flush returns, and the
    // reader is joined only afterwards.
    for (std::size_t sent = 0; sent < total; sent += block.size()) {
      s->Send(block.data(), static_cast<int>(block.size()));
      s->Flush();
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    reader.join();
    state.SetIterationTime(secs);
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(total) / 1e6 / secs);
    ::close(peer);
  }
}
BENCHMARK(BM_SendFlush)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
