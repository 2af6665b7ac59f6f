// Server-line parsing throughput and a large NAMES burst.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <random>
#include <string>
#include <vector>

#include "engine/tamble.h"
#include "support_bench.h"

namespace {

// The client's bindings; lines the component would send go nowhere.
void BindEvents(tamble::TTamble& t) {
  bench::BindClientEvents(t);
  t.QuoteSink = [](const std::string&) {};
}

std::string NamesLine(int from, int count) {
  std::string l = ":irc.example.net 353 me = #big :";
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
      lines.push_back(NamesLine(static_cast<int>(rng() % 100000), 25));
    }
  }
  return lines;
}

std::string FirstMembers() {
  std::string r;
  for (int i = 0; i < 2000; ++i) r += (i ? " nick" : "nick") + std::to_string(i);
  return r;
}

void BM_ParseLine(benchmark::State& state) {
  static const std::vector<std::string> corpus = Corpus();
  for (auto _ : state) {
    tamble::TTamble t;
    t.IrcOptions.MyNick = "me";
    BindEvents(t);
    t.ParseLine(":me!~me@host JOIN :#chan");
    t.ParseLine(":irc.example.net 353 me = #chan :" + FirstMembers());
    for (const auto& l : corpus) t.ParseLine(l);
    benchmark::DoNotOptimize(t.Channels().Count());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.size()));
}
BENCHMARK(BM_ParseLine)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NamesBurst(benchmark::State& state) {
  const int members = static_cast<int>(state.range(0));
  std::vector<std::string> lines;
  for (int i = 0; i < members; i += 30) lines.push_back(NamesLine(i, std::min(30, members - i)));
  double bytesPerMember = 0;
  for (auto _ : state) {
    tamble::TTamble t;
    t.IrcOptions.MyNick = "me";
    BindEvents(t);
    t.ParseLine(":me!~me@host JOIN :#big");
    const auto before = mallinfo2().uordblks;
    for (const auto& l : lines) t.ParseLine(l);
    t.ParseLine(":irc.example.net 366 me #big :End of /NAMES list.");
    benchmark::DoNotOptimize(t.Channels().Find("#big")->Users().size());
    bytesPerMember = double(mallinfo2().uordblks - before) / members;
  }
  state.SetComplexityN(members);
  state.counters["bytes_per_member"] = bytesPerMember;
}
BENCHMARK(BM_NamesBurst)->RangeMultiplier(2)->Range(6250, 50000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
