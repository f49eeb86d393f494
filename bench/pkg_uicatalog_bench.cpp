// Benchmarks of the UI catalog over the carried files: parsing the current
// catalog, the server's start-up check of all seven, the piece names, the
// reference document, the code writers and the reader of the engine
// interfaces. The peak_bytes counters are the heap growth (operator new)
// during one Parse and during one full generation.
#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "pkg/uicatalog/catalog.h"
#include "pkg/uicatalog/embedded.h"
#include "pkg/uicatalog/goiface.h"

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

// One full generation: the six writers of the current catalog, as the ui
// command runs them.
void BM_AllWriters(benchmark::State& state) {
  auto c = Parse(EmbeddedCurrent());
  if (!c) return state.SkipWithError(c.error().Text().c_str());
  int64_t peak = 0;
  for (auto _ : state) {
    int64_t base = benchalloc::ResetPeak();
    auto glue = c->WindowsGlue("Telvora.Engine");
    auto bridge = c->Bridge("native/engine");
    if (!glue || !bridge) return state.SkipWithError("a writer failed");
    std::string engine = c->EngineInterfaces("engine");
    std::string natives = c->Natives("engine");
    std::string fakes = c->Fakes("engine");
    std::string doc = c->Markdown();
    peak = std::max(peak, benchalloc::PeakSince(base));
    benchmark::DoNotOptimize(engine);
    benchmark::DoNotOptimize(natives);
    benchmark::DoNotOptimize(fakes);
    benchmark::DoNotOptimize(doc);
  }
  state.counters["peak_bytes"] = static_cast<double>(peak);
}
BENCHMARK(BM_AllWriters)->Unit(benchmark::kMillisecond);

void BM_EngineInterfaces(benchmark::State& state) {
  auto c = Parse(EmbeddedCurrent());
  if (!c) return state.SkipWithError(c.error().Text().c_str());
  for (auto _ : state) benchmark::DoNotOptimize(c->EngineInterfaces("engine"));
}
BENCHMARK(BM_EngineInterfaces)->Unit(benchmark::kMicrosecond);

void BM_ReadInterfaces(benchmark::State& state) {
  auto c = Parse(EmbeddedCurrent());
  if (!c) return state.SkipWithError(c.error().Text().c_str());
  std::string text = c->EngineInterfaces("engine");
  for (auto _ : state) {
    auto t = ReadInterfaces(text);
    if (!t) return state.SkipWithError(t.error().Text().c_str());
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadInterfaces)->Unit(benchmark::kMicrosecond);

}  // namespace
