// FiSH throughput for chat-sized messages (400 bytes), one conversation key.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/ircblowfish.h"

namespace {

std::string Message() {
  std::string m;
  while (m.size() < 400) m += "The quick brown fox jumps over the lazy dog. ";
  // The loop overshoots: one copy of the sentence is 45 bytes, so nine copies make 405, and resize
  // trims the message back to exactly 400.
  m.resize(400);
  return m;
}

void BM_FishEncrypt400(benchmark::State& state) {
  const std::string msg = Message();
  const std::string key = "conversation key";
  for (auto _ : state) benchmark::DoNotOptimize(ircblowfish::FishEncrypt(msg, key));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(msg.size()));
}
BENCHMARK(BM_FishEncrypt400);

void BM_FishDecrypt400(benchmark::State& state) {
  const std::string key = "conversation key";
  // The message is encrypted once, outside the loop, so only decryption is timed.
  const std::string fish = ircblowfish::FishEncrypt(Message(), key);
  for (auto _ : state) benchmark::DoNotOptimize(ircblowfish::FishDecrypt(fish, key));
  // The count is the 400 plaintext bytes, not the longer ciphertext, so this rate compares
  // directly with the encryption benchmarks.
  state.SetBytesProcessed(int64_t(state.iterations()) * 400);
}
BENCHMARK(BM_FishDecrypt400);

// Two conversations taking turns: every message pays for its key schedule.
void BM_FishEncrypt400AlternatingKeys(benchmark::State& state) {
  const std::string msg = Message();
  const std::string keys[2] = {"first key", "second key"};
  std::size_t i = 0;
  // i++ & 1 gives 0, 1, 0, 1…, so no two calls in a row share a key.
  for (auto _ : state) benchmark::DoNotOptimize(ircblowfish::FishEncrypt(msg, keys[i++ & 1]));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(msg.size()));
}
BENCHMARK(BM_FishEncrypt400AlternatingKeys);

}  // namespace
