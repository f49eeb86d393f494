// The memory meter's cost on an allocation-heavy script: arrays grown by
// push (each push announces its bytes), objects and strings, run without
// statistics (no meter) and with a meter on its 5 ms / 20x schedule under a
// limit the script never reaches. The overhead is the second time over the
// first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "vesk/compiler.h"
#include "vesk/std/register.h"
#include "vesk/vm/meter.h"
#include "vesk/vm/vm.h"

namespace {

constexpr const char* kAllocating = R"(
function work() {
  let total = 0
  for (let i = 0; i < 2000; i++) {
    const a = []
    for (let j = 0; j < 100; j++) { a.push(j) }
    const o = { n: i, items: a, name: 'row' + i }
    total += o.items.length + o.name.length
  }
  return total
})";
constexpr int64_t kWant = 2000 * 100 + 10 * 4 + 90 * 5 + 900 * 6 + 1000 * 7;

vesk::vm::VMPtr allocatingVM(bool metered) {
  vesk::stdlib::RegisterCore();
  auto p = vesk::CompileStr(kAllocating);
  if (!p) {
    std::fprintf(stderr, "compile: %s\n", p.error().Text().c_str());
    std::abort();
  }
  auto vm = vesk::vm::NewVM(std::shared_ptr<vesk::Program>(std::move(*p)));
  if (!vm->Initialize()) std::abort();
  vm->StatsEnabled = metered;
  vm->MaxMemory = int64_t{1} << 30;
  return vm;
}

bool runOnce(benchmark::State& state, vesk::vm::VM& vm) {
  auto r = vm.RunFunc("work");
  if (r && r->ToInt() == kWant) return true;
  state.SkipWithError(r ? ("wrong result " + r->String()).c_str() : r.error().Text().c_str());
  return false;
}

void runAllocating(benchmark::State& state, bool metered) {
  auto vm = allocatingVM(metered);
  int64_t walks = 0;
  for (auto _ : state) {
    if (!runOnce(state, *vm)) break;
    if (metered && vm->meter && vm->meter->walked > 0) walks++;
  }
  state.counters["runs with walks"] = static_cast<double>(walks);
}

void BM_AllocatingScriptNoMeter(benchmark::State& state) { runAllocating(state, false); }
BENCHMARK(BM_AllocatingScriptNoMeter)->Unit(benchmark::kMillisecond);

void BM_AllocatingScriptMetered(benchmark::State& state) { runAllocating(state, true); }
BENCHMARK(BM_AllocatingScriptMetered)->Unit(benchmark::kMillisecond);

// Both variants in turn within each iteration, so that a busy machine
// slows both alike; "overhead %" is the metered time over the plain one.
void BM_AllocatingScriptMeterOverhead(benchmark::State& state) {
  auto plain = allocatingVM(false);
  auto metered = allocatingVM(true);
  using Clock = std::chrono::steady_clock;
  Clock::duration tPlain{}, tMetered{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!runOnce(state, *plain)) break;
    auto t1 = Clock::now();
    if (!runOnce(state, *metered)) break;
    auto t2 = Clock::now();
    tPlain += t1 - t0;
    tMetered += t2 - t1;
  }
  if (tPlain.count() > 0) {
    state.counters["overhead %"] =
        100.0 * (static_cast<double>(tMetered.count()) / static_cast<double>(tPlain.count()) - 1);
  }
}
BENCHMARK(BM_AllocatingScriptMeterOverhead)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
