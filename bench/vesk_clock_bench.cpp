#include <benchmark/benchmark.h>

#include "vesk/clock/clock.h"

namespace {

using namespace vesk;

void BM_FormatDB(benchmark::State& state) {
  auto c = *clock::New("Europe/Madrid");
  timex::Time t = timex::Date(2024, 3, 5, 7, 8, 9, 0, nullptr);
  for (auto _ : state) {
    t.unix_sec++;
    benchmark::DoNotOptimize(c->FormatDB(t));
  }
}
BENCHMARK(BM_FormatDB);

void BM_FromDB(benchmark::State& state) {
  auto c = *clock::New("Europe/Madrid");
  timex::Time t = timex::Date(2024, 3, 5, 8, 8, 9, 0, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(c->FromDB(t));
}
BENCHMARK(BM_FromDB);

void BM_ParseLocal(benchmark::State& state) {
  auto c = *clock::New("Europe/Madrid");
  for (auto _ : state) benchmark::DoNotOptimize(c->ParseLocal(clock::kDBLayout, "2024-03-05 08:08:09"));
}
BENCHMARK(BM_ParseLocal);

void BM_ClockNow(benchmark::State& state) {
  auto c = *clock::New("Europe/Madrid");
  for (auto _ : state) benchmark::DoNotOptimize(c->Now());
}
BENCHMARK(BM_ClockNow);

// A zone already used costs a cache lookup, no file or parse work.
void BM_NewCachedZone(benchmark::State& state) {
  (void)clock::New("America/New_York");
  for (auto _ : state) benchmark::DoNotOptimize(clock::New("America/New_York"));
}
BENCHMARK(BM_NewCachedZone);

}  // namespace
