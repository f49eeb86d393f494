#include <benchmark/benchmark.h>

#include <string>

#include "alloc_counter.h"
#include "pkg/docrender/docrender.h"
#include "pkg/docrender/fixture_test_util.h"

namespace {

namespace dr = pkg::docrender;

// Output of one renderer over a 100-line invoice with 3 tax rows and 2
// payments, with the peak heap against the output's size.
template <class F>
void renderBench(benchmark::State& state, F render) {
  const dr::Document doc = *dr::Parse(*dr::Design(state.range(0) == 0 ? "classic" : "impact"));
  const dr::Data data = dr::testutil::Invoice(100, 3, 2);
  int64_t peak = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    const int64_t base = benchalloc::ResetPeak();
    std::string out = render(doc, data);
    peak = std::max(peak, benchalloc::PeakSince(base));
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["out_bytes"] = static_cast<double>(bytes);
  state.counters["peak_heap_x_out"] = static_cast<double>(peak) / static_cast<double>(bytes);
}

void BM_HTML(benchmark::State& state) {
  renderBench(state, [](const dr::Document& d, const dr::Data& data) { return dr::HTML(d, data, "en"); });
}
BENCHMARK(BM_HTML)->Arg(0)->Arg(1);

void BM_Lower(benchmark::State& state) {
  renderBench(state, [](const dr::Document& d, const dr::Data& data) { return dr::Lower(d, data, "en"); });
}
BENCHMARK(BM_Lower)->Arg(0)->Arg(1);

void BM_ParseWrite(benchmark::State& state) {
  const std::string src = *dr::Design("classic");
  for (auto _ : state) {
    auto d = dr::Parse(src);
    benchmark::DoNotOptimize(dr::Write(*d));
  }
}
BENCHMARK(BM_ParseWrite);

}  // namespace
