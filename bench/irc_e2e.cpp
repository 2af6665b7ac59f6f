// End to end over loopback: a scripted server registers the component, then sends a
// flood of channel messages and a PING; the time runs until the PONG comes back. The
// component handles every line on the one thread, so the PONG proves all were handled.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "engine/tamble.h"
#include "support_bench.h"

namespace {
using namespace bench;

constexpr int kReadTimeoutMs = 30000;
constexpr int kLines = 1'000'000;

const std::string& Flood() {
  static const std::string flood = [] {
    std::string all;
    all.reserve(static_cast<std::size_t>(kLines) * 90);
    for (int i = 0; i < kLines; ++i) {
      all += ":nick" + std::to_string(i % 500) + "!~user@host" + std::to_string(i % 97) +
             ".example.org PRIVMSG #bench :message number " + std::to_string(i) + "\r\n";
    }
    all += "PING :flood-done\r\n";
    return all;
  }();
  return flood;
}

void BM_ChannelFloodUntilPong(benchmark::State& state) {
  EnsureApp();
  const std::string& flood = Flood();
  for (auto _ : state) {
    Listener server;
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    double seconds = 0;
    std::thread peer([&] {
      const int fd = server.Accept();
      if (fd < 0) return void(done = true);
      if (ReadUntil(fd, "NICK :Bench\r\n", kReadTimeoutMs) &&
          WriteAll(fd, ":srv 001 Bench :Welcome\r\n:srv 376 Bench :End of MOTD\r\n:Bench!u@h JOIN :#bench\r\n")) {
        const auto start = std::chrono::steady_clock::now();
        if (WriteAll(fd, flood) && ReadUntil(fd, "PONG flood-done\r\n", kReadTimeoutMs)) {
          seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          ok = true;
        }
      }
      ::close(fd);
      done = true;
    });
    tamble::TTambleStoredValues values = tamble::ClientStoredValues();
    values.ServerHost = "127.0.0.1";
    values.ServerPort = std::to_string(server.port);
    values.MyNick = "Bench";
    auto irc = tamble::CreateClientTamble(BindClientEvents, values);
    irc->Connect();
    PumpUntil([&] { return done.load(); });
    peer.join();
    if (!ok) {
      state.SkipWithError("the PONG did not arrive");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ChannelFloodUntilPong)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
