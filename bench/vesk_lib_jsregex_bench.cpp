// The JavaScript-style layer: cache hits, a literal plus test, replace by
// a callback at two sizes (linear cost), and the number text and readers
// that the Number and Math rows use.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/text_corpus.h"
#include "vesk/lib/jsregex/jsregex.h"
#include "vesk/text/numfmt_js.h"

namespace {

namespace jsregex = vesk::jsregex;
namespace text = vesk::text;

void BM_CachedCopy(benchmark::State& state) {
  (void)jsregex::CachedJSRegExp("/id=(\\d+)/g");
  for (auto _ : state) benchmark::DoNotOptimize(jsregex::CachedJSRegExp("/id=(\\d+)/g"));
}
BENCHMARK(BM_CachedCopy);

// What a literal in a loop costs: a new object from the cache, then test.
void BM_LiteralTest(benchmark::State& state) {
  for (auto _ : state) {
    auto re = jsregex::CachedJSRegExp("/^[a-z]+@[a-z]+\\.com$/i");
    benchmark::DoNotOptimize(re->Test("someone@example.com"));
  }
}
BENCHMARK(BM_LiteralTest);

// Arg: MiB of text.
void BM_ReplaceFunc(benchmark::State& state) {
  std::string t = corpus(static_cast<size_t>(state.range(0)) << 20);
  auto fn = [](const jsregex::Strings& g, int64_t) -> vesk::Result<std::string> { return "<" + g[1] + ">"; };
  for (auto _ : state) benchmark::DoNotOptimize(jsregex::ReplaceFunc(t, "/id=(\\d+)/g", true, fn));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.size()));
}
BENCHMARK(BM_ReplaceFunc)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ToFixed2(benchmark::State& state) {
  double x = 1234.5678;
  for (auto _ : state) benchmark::DoNotOptimize(text::ToFixed(x, 2));
}
BENCHMARK(BM_ToFixed2);

void BM_FloatToString(benchmark::State& state) {
  double x = 1234.5678;
  for (auto _ : state) benchmark::DoNotOptimize(text::NumberString(x));
}
BENCHMARK(BM_FloatToString);

void BM_ToPrecision6(benchmark::State& state) {
  double x = 1234.5678;
  for (auto _ : state) benchmark::DoNotOptimize(text::ToPrecision(x, 6));
}
BENCHMARK(BM_ToPrecision6);

void BM_ParseFloat12(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(text::ParseFloatText("12345.678901"));
}
BENCHMARK(BM_ParseFloat12);

void BM_Number12(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(text::NumberText("12345.678901"));
}
BENCHMARK(BM_Number12);

void BM_RoundDecimal2(benchmark::State& state) {
  double x = 1234.5678;
  for (auto _ : state) benchmark::DoNotOptimize(text::RoundDecimal(x, 2, false));
}
BENCHMARK(BM_RoundDecimal2);

}  // namespace
