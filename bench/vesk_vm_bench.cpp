// The interpreter on compiled scripts: recursive fib(30), a counted loop of
// 10^7 additions, one script call plus return (with its allocations), a
// standard host call with one borrowed argument, and the per-request cost
// of a VM over initialised globals.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "alloc_counter.h"
#include "vesk/compiler.h"
#include "vesk/native.h"
#include "vesk/vm/json.h"
#include "vesk/vm/mapset.h"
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

vesk::vm::VMPtr initialized(std::string_view src) {
  auto vm = vesk::vm::NewVM(compileOrDie(src));
  if (!vm->Initialize()) std::abort();
  return vm;
}

void BM_Fib30(benchmark::State& state) {
  auto vm = initialized("function fib(n) { if (n < 2) { return n } return fib(n - 1) + fib(n - 2) }");
  vesk::Value arg[] = {vesk::Value::Int(30)};
  for (auto _ : state) runOrDie(state, *vm, "fib", arg, 832040);
}
BENCHMARK(BM_Fib30)->Unit(benchmark::kMillisecond);

void BM_CountedLoop1e7(benchmark::State& state) {
  auto vm = initialized("function loop() { let s = 0; for (let i = 0; i < 10000000; i++) { s = s + i } return s }");
  for (auto _ : state) runOrDie(state, *vm, "loop", {}, 49999995000000);
}
BENCHMARK(BM_CountedLoop1e7)->Unit(benchmark::kMillisecond);

// 10^6 calls of a one-line function from a script loop; time per call
// (the loop's own instructions included).
void BM_CallReturn(benchmark::State& state) {
  auto vm = initialized(
      "function id(x) { return x } "
      "function calls() { let s = 0; for (let i = 0; i < 1000000; i++) { s = id(i) } return s }");
  runOrDie(state, *vm, "calls", {}, 999999);  // warm the frame cache
  int64_t allocs = 0;
  for (auto _ : state) {
    int64_t before = benchalloc::allocs.load();
    runOrDie(state, *vm, "calls", {}, 999999);
    allocs += benchalloc::allocs.load() - before;
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
  state.counters["ns/call"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e6,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs/run"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CallReturn)->Unit(benchmark::kMillisecond);

// The empty loop the call benchmarks run in, for subtracting.
void BM_LoopOverhead(benchmark::State& state) {
  auto vm = initialized("function calls() { let s = 0; for (let i = 0; i < 1000000; i++) { s = i } return s }");
  for (auto _ : state) runOrDie(state, *vm, "calls", {}, 999999);
  state.counters["ns/iter"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e6,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoopOverhead)->Unit(benchmark::kMillisecond);

vesk::Result<vesk::Value> benchAbs(const vesk::Value&, std::span<vesk::Value> args, vesk::vm::VM&) {
  int64_t v = args[0].ToInt();
  return vesk::Value::Int(v < 0 ? -v : v);
}

// 10^6 calls of a standard host row with one borrowed argument.
void BM_HostCall(benchmark::State& state) {
  static const bool registered = [] {
    vesk::NativeFunction f;
    f.Name = "Math.benchAbs";
    f.Function = benchAbs;
    f.Arguments = 1;
    f.Borrows = true;
    vesk::AddNativeFunc(f);
    return true;
  }();
  (void)registered;
  auto vm = initialized("function calls() { let s = 0; for (let i = 0; i < 1000000; i++) { s = Math.benchAbs(i) } return s }");
  int64_t allocs = 0;
  for (auto _ : state) {
    int64_t before = benchalloc::allocs.load();
    runOrDie(state, *vm, "calls", {}, 999999);
    allocs += benchalloc::allocs.load() - before;
  }
  state.counters["ns/call"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e6,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs/run"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_HostCall)->Unit(benchmark::kMillisecond);

// The per-request cost: a VM over shared initialised globals, one run of
// an empty function, teardown.
void BM_RequestVM(benchmark::State& state) {
  auto p = compileOrDie("let a = 1; let b = [1, 2]; function handler() { }");
  auto first = vesk::vm::NewVM(p);
  if (!first->Initialize()) std::abort();
  auto globals = first->GlobalsArray();
  for (auto _ : state) {
    auto vm = vesk::vm::NewInitializedVM(p, globals);
    if (!vm || !(*vm)->RunFunc("handler")) state.SkipWithError("run");
  }
}
BENCHMARK(BM_RequestVM)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---- object model: script objects, property access, instances ----
namespace {

// GetString on a map of 8 keys, one lookup per iteration.
void BM_MapGetString8(benchmark::State& state) {
  vesk::Value m = vesk::Value::NewMap();
  const char* keys[] = {"id", "name", "email", "city", "zip", "phone", "age", "score"};
  for (int i = 0; i < 8; i++) m.mapValue()->SetString(keys[i], vesk::Value::Int(i));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.mapValue()->GetString(keys[i++ & 7]));
  }
}
BENCHMARK(BM_MapGetString8);

// Setting new keys into fresh maps of 16 keys, per key (amortised growth).
void BM_MapSetNewKey(benchmark::State& state) {
  std::vector<vesk::Value> keys;
  for (int i = 0; i < 16; i++) keys.push_back(vesk::Value::String("key" + std::to_string(i)));
  for (auto _ : state) {
    vesk::Value m = vesk::Value::NewMap();
    for (const auto& k : keys) m.mapValue()->Set(k, vesk::Value::Int(1));
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_MapSetNewKey);

// Script loops of 10^6 iterations; items are loop passes (the loop's own
// cost included).
void BM_ScriptPropertyGetSet(benchmark::State& state) {
  vesk::vm::VM vm(compileOrDie(
      "function run() { const o = {a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7, h: 8}; let s = 0;"
      " for (let i = 0; i < 1000000; i++) { s = s + o.e; o.h = i } return s }"));
  if (!vm.Initialize()) state.SkipWithError("initialize");
  for (auto _ : state) runOrDie(state, vm, "run", {}, 5000000);
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_ScriptPropertyGetSet)->Unit(benchmark::kMillisecond);

void BM_ScriptInstanceFieldRead(benchmark::State& state) {
  vesk::vm::VM vm(compileOrDie(
      "class P { x = 2; y = 3 }"
      " function run() { const p = new P(); let s = 0; for (let i = 0; i < 1000000; i++) { s = s + p.x } return s }"));
  if (!vm.Initialize()) state.SkipWithError("initialize");
  for (auto _ : state) runOrDie(state, vm, "run", {}, 2000000);
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_ScriptInstanceFieldRead)->Unit(benchmark::kMillisecond);

void BM_ScriptNewInstance(benchmark::State& state) {
  vesk::vm::VM vm(compileOrDie(
      "class P { constructor(public a, public b) {} }"
      " function run() { let p; for (let i = 0; i < 1000000; i++) { p = new P(i, i) } return p.a }"));
  if (!vm.Initialize()) state.SkipWithError("initialize");
  for (auto _ : state) runOrDie(state, vm, "run", {}, 999999);
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_ScriptNewInstance)->Unit(benchmark::kMillisecond);

// The bare loop, to subtract from the three above.
void BM_ScriptEmptyLoop(benchmark::State& state) {
  vesk::vm::VM vm(compileOrDie(
      "function run() { let s = 0; for (let i = 0; i < 1000000; i++) { s = s + 1 } return s }"));
  if (!vm.Initialize()) state.SkipWithError("initialize");
  for (auto _ : state) runOrDie(state, vm, "run", {}, 1000000);
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_ScriptEmptyLoop)->Unit(benchmark::kMillisecond);

// Building text by appends: 100,000 appends of 10 bytes, and the two
// builders of bench/scripts/strings.ts.
void BM_StringAppend100k(benchmark::State& state) {
  auto vm = initialized(
      "function run() { let s = \"\"; for (let i = 0; i < 100000; i++) { s = s + \"0123456789\" } return s.length }");
  for (auto _ : state) runOrDie(state, *vm, "run", {}, 1000000);
}
BENCHMARK(BM_StringAppend100k)->Unit(benchmark::kMillisecond);

void BM_StringsScript(benchmark::State& state) {
  auto vm = initialized(
      "function build(n) { let s = \"\"; for (let i = 0; i < n; i++) { s = s + i + \",\" } return s.length }"
      " function words(n) { let total = 0; for (let k = 0; k < n; k++) { let w = \"\";"
      " for (let j = 0; j < 20; j++) { w = w + \"ab\" } total = total + w.length } return total }"
      " function run() { return build(100000) + words(2000) }");
  for (auto _ : state) runOrDie(state, *vm, "run", {}, 668890);
}
BENCHMARK(BM_StringsScript)->Unit(benchmark::kMillisecond);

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

// ---- Map, Set and JSON writing ----
// Map.set and Map.get by int key, Map.get by string key, and JSON writing
// of small records.
namespace mapset_bench {

using namespace vesk;
using namespace vesk::vm;

Value newMap() { return Value::Object(new JSMap(), ObjectKind::Host); }
JSCollection& of(const Value& v) { return *static_cast<JSCollection*>(v.hostObject()); }

void BM_MapSetIntKey(benchmark::State& state) {
  Value m = newMap();
  JSCollection& c = of(m);
  int64_t i = 0;
  for (auto _ : state) {
    auto r = c.set(m, Value::Int(i & 1023), Value::Int(i));
    benchmark::DoNotOptimize(r);
    i++;
  }
}
BENCHMARK(BM_MapSetIntKey);

void BM_MapGetIntKey(benchmark::State& state) {
  Value m = newMap();
  JSCollection& c = of(m);
  for (int64_t i = 0; i < 1024; i++) (void)c.set(m, Value::Int(i), Value::Int(i));
  int64_t i = 0;
  for (auto _ : state) {
    auto r = c.get(Value::Int(i & 1023));
    benchmark::DoNotOptimize(r);
    i++;
  }
}
BENCHMARK(BM_MapGetIntKey);

void BM_MapGetStringKey(benchmark::State& state) {
  Value m = newMap();
  JSCollection& c = of(m);
  std::vector<Value> keys;
  for (int64_t i = 0; i < 64; i++) {
    keys.push_back(Value::String("key" + std::to_string(i)));
    (void)c.set(m, keys.back(), Value::Int(i));
  }
  size_t i = 0;
  for (auto _ : state) {
    auto r = c.get(keys[i & 63]);
    benchmark::DoNotOptimize(r);
    i++;
  }
}
BENCHMARK(BM_MapGetStringKey);

// n small records (10,000 is the reference): {id, name, price, active, tags}.
void BM_JSONRecords(benchmark::State& state) {
  // Keys are shared, as a script's constants are.
  const Value id = Value::String("id"), name = Value::String("name"), price = Value::String("price"),
              active = Value::String("active"), tags = Value::String("tags");
  std::vector<Value> records;
  for (int64_t i = 0; i < state.range(0); i++) {
    Value r = Value::NewMap();
    MapValue* m = r.mapValue();
    m->Set(id, Value::Int(i));
    m->Set(name, Value::String("customer " + std::to_string(i)));
    m->Set(price, Value::Float(static_cast<double>(i) * 1.25));
    m->Set(active, Value::Bool(i % 2 == 0));
    m->Set(tags, Value::NewArrayValues({Value::String("a"), Value::String("b")}));
    records.push_back(std::move(r));
  }
  Value all = Value::NewArrayValues(std::move(records));
  size_t bytes = 0;
  for (auto _ : state) {
    auto j = JSON(all);
    bytes += j->size();
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_JSONRecords)->Arg(10000)->Arg(100);

}  // namespace mapset_bench
