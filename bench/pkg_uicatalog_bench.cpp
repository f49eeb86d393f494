// Benchmarks of the UI catalog over the carried files: parsing the current
// catalog, the server's start-up check of all seven, the piece names and the
// reference document. The peak_bytes counter is the heap growth (operator
// new) during one Parse.
#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "pkg/uicatalog/catalog.h"
#include "pkg/uicatalog/embedded.h"

namespace {

using namespace pkg::uicatalog;

void BM_ParseCurrent(benchmark::State& state) {
  std::string_view data = EmbeddedCurrent();
  int64_t peak = 0;
  for (auto _ : state) {
    int64_t base = benchalloc::ResetPeak();
    auto c = Parse(data);
    peak = std::max(peak, benchalloc::PeakSince(base));
    if (!c) state.SkipWithError(c.error().Text().c_str());
    benchmark::DoNotOptimize(c);
  }
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_ParseCurrent)->Unit(benchmark::kMillisecond);

void BM_CheckCarried(benchmark::State& state) {
  for (auto _ : state) {
    auto c = CheckCarried();
    if (!c) state.SkipWithError(c.error().Text().c_str());
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_CheckCarried)->Unit(benchmark::kMillisecond);

void BM_Names(benchmark::State& state) {
  auto c = Parse(EmbeddedCurrent());
  if (!c) return state.SkipWithError(c.error().Text().c_str());
  for (auto _ : state) benchmark::DoNotOptimize(c->Names());
}
BENCHMARK(BM_Names)->Unit(benchmark::kMicrosecond);

void BM_Markdown(benchmark::State& state) {
  auto c = Parse(EmbeddedCurrent());
  if (!c) return state.SkipWithError(c.error().Text().c_str());
  for (auto _ : state) benchmark::DoNotOptimize(c->Markdown());
}
BENCHMARK(BM_Markdown)->Unit(benchmark::kMicrosecond);

}  // namespace
