// Cost of making errors for people (one stack capture each) and of rendering
// a chain whose wrap recorded 32 frames, with the symbol tables warm.
#include <benchmark/benchmark.h>

#include "vesk/errorx/format.h"
#include "vesk/errorx/user.h"

namespace vesk::errorx {
namespace {

void BM_NewUserError(benchmark::State& state) {
  for (auto _ : state) {
    Error e = NewUserError("Password must be at least 8 characters");
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_NewUserError);

void BM_NewUserErrorKey(benchmark::State& state) {
  for (auto _ : state) {
    Error e = NewUserErrorKey("::Password must be at least %d characters", {8});
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_NewUserErrorKey);

void BM_NewHTTPError(benchmark::State& state) {
  for (auto _ : state) {
    Error e = NewHTTPError(404, "not found");
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_NewHTTPError);

// Recurses so that the wrap sees a stack deeper than the 32 frames it keeps.
[[gnu::noinline]] Error wrapDeep(int depth) {
  if (depth == 0) return WrapError(New("disk full"), "save record");
  Error e = wrapDeep(depth - 1);
  benchmark::ClobberMemory();
  return e;
}

void BM_FormatError32Frames(benchmark::State& state) {
  benchmark::DoNotOptimize(FormatError(wrapDeep(40)));  // warm the symbol tables
  for (auto _ : state) {
    state.PauseTiming();
    Error chain = Wrap(wrapDeep(40), "handle request");
    state.ResumeTiming();
    std::string text = FormatError(chain);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FormatError32Frames)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vesk::errorx
