// The interpreter on compiled scripts: recursive fib(30), a counted loop of
// 10^7 additions, and one script call plus return (with its allocations).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "alloc_counter.h"
#include "vesk/compiler.h"
#include "vesk/vm/vm.h"

namespace {

std::shared_ptr<vesk::Program> compileOrDie(std::string_view src) {
  auto p = vesk::CompileStr(src);
  if (!p) {
    std::fprintf(stderr, "compile: %s\n", p.error().Text().c_str());
    std::abort();
  }
  return std::shared_ptr<vesk::Program>(std::move(*p));
}

void runOrDie(benchmark::State& state, vesk::vm::VM& vm, std::string_view fn, std::span<const vesk::Value> args,
              int64_t want) {
  auto r = vm.RunFunc(fn, args);
  if (!r || r->ToInt() != want) {
    state.SkipWithError(r ? ("wrong result " + r->String()).c_str() : r.error().Text().c_str());
  }
}

void BM_Fib30(benchmark::State& state) {
  vesk::vm::VM vm(compileOrDie("function fib(n) { if (n < 2) { return n } return fib(n - 1) + fib(n - 2) }"));
  if (!vm.Initialize()) state.SkipWithError("initialize");
  vesk::Value arg[] = {vesk::Value::Int(30)};
  for (auto _ : state) runOrDie(state, vm, "fib", arg, 832040);
}
BENCHMARK(BM_Fib30)->Unit(benchmark::kMillisecond);

void BM_CountedLoop1e7(benchmark::State& state) {
  vesk::vm::VM vm(
      compileOrDie("function loop() { let s = 0; for (let i = 0; i < 10000000; i++) { s = s + i } return s }"));
  if (!vm.Initialize()) state.SkipWithError("initialize");
  for (auto _ : state) runOrDie(state, vm, "loop", {}, 49999995000000);
}
BENCHMARK(BM_CountedLoop1e7)->Unit(benchmark::kMillisecond);

// 10^6 calls of an empty-bodied function from a script loop, per call.
void BM_CallReturn(benchmark::State& state) {
  vesk::vm::VM vm(compileOrDie(
      "function id(x) { return x } "
      "function calls() { let s = 0; for (let i = 0; i < 1000000; i++) { s = id(i) } return s }"));
  if (!vm.Initialize()) state.SkipWithError("initialize");
  runOrDie(state, vm, "calls", {}, 999999);  // warm the frame cache
  int64_t allocs = 0;
  for (auto _ : state) {
    int64_t before = benchalloc::allocs.load();
    runOrDie(state, vm, "calls", {}, 999999);
    allocs += benchalloc::allocs.load() - before;
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
  state.counters["allocs/run"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CallReturn)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- cycle collector ----
// One pass over live containers (a chain of arrays, maps and closure cells
// held from outside: nothing to free), and a pass that frees rings of two
// arrays; both per tracked object.
namespace collector_bench {

using vesk::Value;

void BM_CollectorPassLive(benchmark::State& state) {
  const auto n = state.range(0);
  vesk::vm::Collector c;
  Value head;
  {
    vesk::TrackedList::Scope s(c.List());
    head = Value::NewArrayValues({Value::Int(0)});
    Value tail = head;
    for (int64_t i = 1; i < n; i++) {
      Value next;
      switch (i % 3) {
        case 0: next = Value::NewArrayValues({Value::Int(i)}); break;
        case 1: next = Value::NewMap(1); break;
        default: next = Value::Object(new vesk::vm::Cell(Value::Int(i)), vesk::ObjectKind::Host); break;
      }
      if (auto* a = tail.arrayObject()) {
        a->Array.push_back(next);
      } else if (auto* m = tail.mapValue()) {
        m->Set(Value::String("next"), next);
      } else {
        static_cast<vesk::vm::Cell*>(tail.hostObject())->value = next;
      }
      tail = std::move(next);
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(c.Collect());
  state.counters["per object"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CollectorPassLive)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_CollectorFreeRings(benchmark::State& state) {
  const auto n = state.range(0);
  vesk::vm::Collector c;
  for (auto _ : state) {
    state.PauseTiming();
    {
      vesk::TrackedList::Scope s(c.List());
      for (int64_t i = 0; i < n; i += 2) {
        Value a = Value::NewArrayValues({}), b = Value::NewArrayValues({a});
        a.arrayObject()->Array.push_back(b);
      }
    }
    state.ResumeTiming();
    if (c.Collect() != n) state.SkipWithError("rings not freed");
  }
  state.counters["per object"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CollectorFreeRings)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace collector_bench
