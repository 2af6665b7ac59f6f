// Server-line parsing throughput, large NAMES bursts, and mode changes in a big channel.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tamble.h"
#include "support_bench.h"

// Every allocation of the program is counted, so a benchmark can show how many a line costs.
namespace {
std::atomic<std::size_t> gAllocations{0};
}  // namespace

void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The client's bindings; lines the component would send go nowhere.
void BindEvents(tamble::TTamble& t) {
  bench::BindClientEvents(t);
  t.QuoteSink = [](const std::string&) {};
}

std::string NamesLine(const std::string& channel, int from, int count) {
  std::string l = ":irc.example.net 353 me = " + channel + " :";
  for (int i = 0; i < count; ++i) {
    if (i) l += ' ';
    l += (i % 10 == 0 ? "@" : i % 7 == 0 ? "+" : "");
    l += "user" + std::to_string(from + i) + "_x";
  }
  return l;
}

// Mostly channel messages; joins bring new members, quits and mode changes concern
// members who are present, as a server would send them.
std::vector<std::string> Corpus() {
  std::vector<std::string> lines;
  lines.reserve(1'000'000);
  std::mt19937 rng(42);
  std::vector<std::string> present;
  for (int i = 0; i < 2000; ++i) present.push_back("nick" + std::to_string(i));
  for (int i = 0; i < 1'000'000; ++i) {
    const int kind = static_cast<int>(rng() % 100);
    const std::string who = present[rng() % present.size()];
    if (kind < 85) {
      lines.push_back(":" + who + "!~ident@host-" + std::to_string(i % 977) +
                      ".example.org PRIVMSG #chan :hello there, this is message number " + std::to_string(i));
    } else if (kind < 90) {
      present.push_back("joiner" + std::to_string(i));
      lines.push_back(":" + present.back() + "!~ident@host.example.org JOIN :#chan");
    } else if (kind < 95) {
      const std::size_t at = rng() % present.size();
      lines.push_back(":" + present[at] + "!~ident@host.example.org QUIT :Client exited");
      present[at] = present.back();
      present.pop_back();
    } else if (kind < 98) {
      lines.push_back(":op!~o@host MODE #chan +ov " + who + " " + who);
    } else {
      lines.push_back(NamesLine("#big", static_cast<int>(rng() % 100000), 25));
    }
  }
  return lines;
}

const std::vector<std::string>& TheCorpus() {
  static const std::vector<std::string> corpus = Corpus();
  return corpus;
}

std::string FirstMembers() {
  std::string r;
  for (int i = 0; i < 2000; ++i) r += (i ? " nick" : "nick") + std::to_string(i);
  return r;
}

// The reference: the same lines split into prefix, command, up to two parameters and the
// trailing text as views, with nothing looked up, stored or raised.
std::size_t PlainSplit(const std::vector<std::string>& lines) {
  std::size_t sum = 0;
  for (const auto& l : lines) {
    std::string_view rest(l), prefix, command, p1, p2, trailing;
    if (!rest.empty() && rest[0] == ':') {
      const auto p = rest.find(' ');
      prefix = rest.substr(1, p - 1);
      rest.remove_prefix(p == std::string_view::npos ? rest.size() : p + 1);
    }
    auto word = [&rest](std::string_view& w) {
      if (rest.empty() || rest[0] == ':') return;
      const auto p = rest.find(' ');
      if (p == std::string_view::npos) return;
      w = rest.substr(0, p);
      rest.remove_prefix(p + 1);
    };
    word(command);
    word(p1);
    word(p2);
    trailing = !rest.empty() && rest[0] == ':' ? rest.substr(1) : rest;
    benchmark::DoNotOptimize(prefix);
    benchmark::DoNotOptimize(command);
    benchmark::DoNotOptimize(p1);
    benchmark::DoNotOptimize(p2);
    benchmark::DoNotOptimize(trailing);
    sum += trailing.size();
  }
  return sum;
}

double NsPerLine(std::chrono::steady_clock::duration d, std::size_t lines) {
  return std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(lines);
}

void BM_PlainSplit(benchmark::State& state) {
  const auto& corpus = TheCorpus();
  for (auto _ : state) benchmark::DoNotOptimize(PlainSplit(corpus));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.size()));
}
BENCHMARK(BM_PlainSplit)->Unit(benchmark::kMillisecond)->Iterations(3);

// The engine's parser with its bookkeeping and the client's events, per line, beside the
// plain split of the same lines measured in the same iteration.
void BM_ParseLine(benchmark::State& state) {
  const auto& corpus = TheCorpus();
  double parseNs = 0, splitNs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainSplit(corpus));
    splitNs += NsPerLine(std::chrono::steady_clock::now() - t0, corpus.size());
    state.ResumeTiming();
    t0 = std::chrono::steady_clock::now();
    tamble::TTamble t;
    t.IrcOptions.MyNick = "me";
    BindEvents(t);
    t.ParseLine(":me!~me@host JOIN :#chan");
    t.ParseLine(":irc.example.net 353 me = #chan :" + FirstMembers());
    for (const auto& l : corpus) t.ParseLine(l);
    benchmark::DoNotOptimize(t.Channels().Count());
    parseNs += NsPerLine(std::chrono::steady_clock::now() - t0, corpus.size());
  }
  const double n = static_cast<double>(state.iterations());
  // Allocations on the common path: the corpus's channel messages, once the component's
  // working strings have grown.
  {
    tamble::TTamble t;
    t.IrcOptions.MyNick = "me";
    BindEvents(t);
    t.ParseLine(":me!~me@host JOIN :#chan");
    std::vector<const std::string*> messages;
    for (const auto& l : corpus)
      if (l.find(" PRIVMSG ") != std::string::npos) messages.push_back(&l);
    for (std::size_t i = 0; i < 1000; ++i) t.ParseLine(*messages[i]);
    const std::size_t before = gAllocations.load();
    for (const std::string* l : messages) t.ParseLine(*l);
    state.counters["privmsg_allocs_per_line"] =
        static_cast<double>(gAllocations.load() - before) / static_cast<double>(messages.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.size()));
  state.counters["ns_per_line"] = parseNs / n;
  state.counters["split_ns_per_line"] = splitNs / n;
  state.counters["ratio_to_split"] = parseNs / splitNs;
}
BENCHMARK(BM_ParseLine)->Unit(benchmark::kMillisecond)->Iterations(3);

// One channel's NAMES reply of the given size, 30 names per line, then the end of it and
// a look at the sorted member list.
void BM_NamesBurst(benchmark::State& state) {
  const int members = static_cast<int>(state.range(0));
  std::vector<std::string> lines;
  for (int i = 0; i < members; i += 30) lines.push_back(NamesLine("#big", i, std::min(30, members - i)));
  double bytesPerMember = 0;
  for (auto _ : state) {
    auto t = std::make_unique<tamble::TTamble>();
    t->IrcOptions.MyNick = "me";
    BindEvents(*t);
    t->ParseLine(":me!~me@host JOIN :#big");
    const auto before = mallinfo2().uordblks;
    for (const auto& l : lines) t->ParseLine(l);
    t->ParseLine(":irc.example.net 366 me #big :End of /NAMES list.");
    benchmark::DoNotOptimize(t->Channels().Find("#big")->Users().size());
    bytesPerMember = double(mallinfo2().uordblks - before) / members;
    state.PauseTiming();  // the component's teardown is not part of the burst
    t.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(members);
  state.counters["bytes_per_member"] = bytesPerMember;
  state.counters["ns_per_member"] = benchmark::Counter(
      static_cast<double>(members), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NamesBurst)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A joined channel of 50,000 members whose names reply comes a second time (a typed
// /names), then pairs of a new member's JOIN and a MODE giving it voice or operator.
void BM_JoinModeAfterRepeatedNames(benchmark::State& state) {
  const int pairs = static_cast<int>(state.range(0));
  std::vector<std::string> names;
  for (int i = 0; i < 50000; i += 30) names.push_back(NamesLine("#big", i, std::min(30, 50000 - i)));
  std::vector<std::string> stream;
  for (int i = 0; i < pairs; ++i) {
    const std::string nick = "joiner" + std::to_string(i);
    stream.push_back(":" + nick + "!~j@host.example.org JOIN :#big");
    stream.push_back(":op!~o@host MODE #big " + std::string(i % 2 ? "+v " : "+o ") + nick);
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<tamble::TTamble>();
    t->IrcOptions.MyNick = "me";
    BindEvents(*t);
    t->ParseLine(":me!~me@host JOIN :#big");
    for (int round = 0; round < 2; ++round) {
      for (const auto& l : names) t->ParseLine(l);
      t->ParseLine(":irc.example.net 366 me #big :End of /NAMES list.");
    }
    state.ResumeTiming();
    for (const auto& l : stream) t->ParseLine(l);
    benchmark::DoNotOptimize(t->Channels().Find("#big")->Users().size());
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  state.counters["ns_per_pair"] = benchmark::Counter(
      static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_JoinModeAfterRepeatedNames)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
