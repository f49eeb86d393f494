// Engine loops over 1 MiB texts with a match about every 100 bytes, the
// compiled cache's hit path, and a pattern that exhausts the DFA.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/text_corpus.h"
#include "vesk/regexp/cache.h"
#include "vesk/regexp/regexp.h"

namespace {

using vesk::regexp::Regexp;

std::shared_ptr<const Regexp> must(std::string_view p) { return *Regexp::Compile(p); }

void BM_CacheHit(benchmark::State& state) {
  vesk::regexp::Cache cache(128);
  (void)cache.Get("id=(\\d+)");
  for (auto _ : state) benchmark::DoNotOptimize(cache.Get("id=(\\d+)"));
}
BENCHMARK(BM_CacheHit);

void BM_FindAllString(benchmark::State& state) {
  std::string text = corpus(1 << 20);
  auto re = must("id=\\d+");
  for (auto _ : state) benchmark::DoNotOptimize(re->FindAllString(text, -1));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FindAllString)->Unit(benchmark::kMillisecond);

void BM_ReplaceTemplate(benchmark::State& state) {
  std::string text = corpus(1 << 20);
  auto re = must("id=(\\d+)");
  for (auto _ : state) benchmark::DoNotOptimize(re->ReplaceAllString(text, "<$1>"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReplaceTemplate)->Unit(benchmark::kMillisecond);

void BM_SplitPattern(benchmark::State& state) {
  std::string text = corpus(1 << 20);
  auto re = must("\\s*id=\\d+\\s*");
  for (auto _ : state) benchmark::DoNotOptimize(re->Split(text, -1));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SplitPattern)->Unit(benchmark::kMillisecond);

// \pL{100}x makes far more DFA states than the budget holds; RE2 falls back
// to its linear NFA. Arg: MiB of text.
void BM_DFAExhausting(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < (static_cast<size_t>(state.range(0)) << 20); i++) text += "ábcdéfghíj";
  auto re = must("\\pL{100}x");
  for (auto _ : state) benchmark::DoNotOptimize(re->FindAllString(text, -1));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DFAExhausting)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
