// The send path of own words: a 100 KB text split to fit one line as the server relays it,
// encrypted part by part and queued on a connected socket (pacing off), against queuing the
// same lines already cut and encrypted.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/AsyncSocket.h"
#include "engine/TambleCommon.h"
#include "engine/ircblowfish.h"
#include "support_bench.h"

namespace {
using namespace bench;
using Clock = std::chrono::steady_clock;

// Words and a few two- and three-byte characters, 100 KB in all.
std::string Text() {
  // clang-format off
  const char* words[] = {"the", "quick", "brown", "\xc3\xa9t\xc3\xa9", "fox", "jumps", "over", "\xe2\x82\xac" "42"};
  // clang-format on
  std::string t;
  for (std::size_t i = 0; t.size() < 100 * 1024; ++i) {
    if (!t.empty()) t += ' ';
    t += words[i % 8];
  }
  return t;
}

// The component connected to a loopback peer that reads and drops everything.
struct Connected {
  Listener listener;
  tamble::TTamble irc;
  int peer = -1;
  std::thread drain;
  Connected() {
    EnsureApp();
    irc.IrcOptions.MyNick = "bench";
    irc.IrcOptions.ServerHost = "127.0.0.1";
    irc.IrcOptions.ServerPort = std::to_string(listener.port);
    irc.Connect();
    peer = listener.Accept();
    PumpUntil([&] { return irc.IsConnected(); });
    int size = 16 * 1024 * 1024;
    ::setsockopt(irc.Socket()->HSocket(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    drain = std::thread([fd = peer] {
      char buf[65536];
      while (::read(fd, buf, sizeof buf) > 0) {
      }
    });
    // The prefix as the server would show it, so the room is the one a real session has.
    irc.HandleReceivedLine(":irc.bench 001 bench :Welcome to the network bench!~bench@host.example");
  }
  ~Connected() {
    irc.Disconnect(true, "");
    ::shutdown(peer, SHUT_RDWR);
    drain.join();
    ::close(peer);
  }
  void Drain() {
    PumpUntil([&] { return irc.Socket()->AllSent(); });
  }
};

void BM_SplitEncryptQueue100KB(benchmark::State& state) {
  const bool encrypted = state.range(0) != 0;
  const std::string key = encrypted ? "bench conversation key" : "";
  const std::string target = "#bench";
  const std::string text = Text();
  Connected c;
  auto wire = [&](const std::string& part) {
    return key.empty() ? part : "+OK " + ircblowfish::FishEncrypt(part, key);
  };
  std::vector<std::string> precut;
  for (const auto& p : TambleCommon::SplitText(text, c.irc.TextRoom("PRIVMSG", target, false, encrypted)))
    precut.push_back(wire(p));

  double whole = 0, queued = 0;
  for (auto _ : state) {
    c.Drain();
    auto t0 = Clock::now();
    for (const auto& p : TambleCommon::SplitText(text, c.irc.TextRoom("PRIVMSG", target, false, encrypted)))
      c.irc.PrivateMessage(target, wire(p));
    const double a = std::chrono::duration<double>(Clock::now() - t0).count();
    c.Drain();
    t0 = Clock::now();
    for (const auto& w : precut) c.irc.PrivateMessage(target, w);
    const double b = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(a);
    whole += a;
    queued += b;
  }
  state.counters["lines"] = static_cast<double>(precut.size());
  state.counters["precut_ms"] = 1000 * queued / static_cast<double>(state.iterations());
  state.counters["ratio_to_precut"] = whole / queued;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SplitEncryptQueue100KB)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
