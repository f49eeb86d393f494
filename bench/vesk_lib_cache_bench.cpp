// Benchmarks of the expiring cache: get and set on one thread, and a mix of
// operations from 1 and 8 threads (the per-operation time of the 8-thread
// run against the 1-thread run shows what the locks cost).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vesk/lib/cache/cache.h"

namespace {

using namespace vesk;
using namespace std::chrono_literals;

std::vector<std::string> keys(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back("tenant/acme/key-" + std::to_string(i));
  return out;
}

void BM_Get(benchmark::State& state) {
  cache::Cache c(cache::Options{.defaultTTL = 60s, .sweepEvery = 30s, .maxEntries = 100000, .maxBytes = 64 << 20, .now = {}});
  auto ks = keys(1024);
  for (const auto& k : ks) (void)c.Set(k, Value::Int(1), 0ns);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(c.Get(ks[i++ & 1023]));
}
BENCHMARK(BM_Get);

void BM_Set(benchmark::State& state) {
  cache::Cache c(cache::Options{.defaultTTL = 60s, .sweepEvery = 30s, .maxEntries = 100000, .maxBytes = 64 << 20, .now = {}});
  auto ks = keys(1024);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(c.Set(ks[i++ & 1023], Value::Int(1), 0ns));
}
BENCHMARK(BM_Set);

cache::Cache& shared() {
  static cache::Cache c(cache::Options{.defaultTTL = 60s, .sweepEvery = 30s, .maxEntries = 100000, .maxBytes = 64 << 20, .now = {}});
  return c;
}

// 3 gets, 1 set, 1 touch in every 5 operations, over 4096 keys.
void BM_Mixed(benchmark::State& state) {
  static const auto ks = keys(4096);
  cache::Cache& c = shared();
  size_t i = static_cast<size_t>(state.thread_index()) * 7919;
  for (auto _ : state) {
    const std::string& k = ks[(i * 2654435761u) & 4095];
    switch (i % 5) {
      case 0: benchmark::DoNotOptimize(c.Set(k, Value::Int(static_cast<int64_t>(i)), 0ns)); break;
      case 1: benchmark::DoNotOptimize(c.GetAndTouch(k)); break;
      default: benchmark::DoNotOptimize(c.Get(k)); break;
    }
    i++;
  }
}
BENCHMARK(BM_Mixed)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
