#include <benchmark/benchmark.h>

#include "vesk/timex/layout.h"
#include "vesk/timex/zone.h"

namespace {

using namespace vesk::timex;

void BM_FormatRFC3339(benchmark::State& state) {
  Time t = Date(2024, 3, 5, 7, 8, 9, 123456789, *LoadLocation("Europe/Madrid"));
  for (auto _ : state) benchmark::DoNotOptimize(t.Format(kRFC3339Nano));
}
BENCHMARK(BM_FormatRFC3339);

void BM_ParseRFC3339(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Parse(kRFC3339, "2024-03-05T10:00:00.25+01:00"));
}
BENCHMARK(BM_ParseRFC3339);

void BM_DateInZone(benchmark::State& state) {
  auto z = *LoadLocation("America/New_York");
  int d = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Date(2024, 3, 1 + (d++ & 15), 2, 30, 0, 0, z));
}
BENCHMARK(BM_DateInZone);

void BM_Fields(benchmark::State& state) {
  Time t = Date(2024, 3, 5, 7, 8, 9, 0, *LoadLocation("Europe/Madrid"));
  for (auto _ : state) {
    t.unix_sec += 3600;
    benchmark::DoNotOptimize(t.Fields());
  }
}
BENCHMARK(BM_Fields);

void BM_LoadCachedLocation(benchmark::State& state) {
  (void)LoadLocation("Asia/Tokyo");
  for (auto _ : state) benchmark::DoNotOptimize(LoadLocation("Asia/Tokyo"));
}
BENCHMARK(BM_LoadCachedLocation);

}  // namespace
