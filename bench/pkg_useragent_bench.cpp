#include <benchmark/benchmark.h>

#include "pkg/useragent/useragent.h"

static void BM_Describe(benchmark::State& state) {
  const char* ua =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
      "Safari/537.36";
  for (auto _ : state) benchmark::DoNotOptimize(pkg::useragent::Describe(ua));
}
BENCHMARK(BM_Describe);

static void BM_DescribeUnknown(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pkg::useragent::Describe("curl/8.5.0"));
}
BENCHMARK(BM_DescribeUnknown);
