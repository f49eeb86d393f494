// Sharing between VMs: the freezing walk and Share over fresh graphs
// (objects per second), and request VMs over one frozen program on 1 and
// 16 threads (requests per second; the 16-thread figure over the 1-thread
// one is the scaling).
#include "bench/alloc_flags.h"
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vesk/compiler.h"
#include "vesk/std/register.h"
#include "vesk/task/thread.h"
#include "vesk/vm/callables.h"
#include "vesk/vm/mapset.h"
#include "vesk/vm/share.h"
#include "vesk/vm/vm.h"

namespace {

using vesk::Value;

std::shared_ptr<vesk::Program> compileShared(std::string_view src) {
  vesk::stdlib::RegisterCore();
  auto p = vesk::CompileStr(src);
  if (!p) {
    std::fprintf(stderr, "compile: %s\n", p.error().Text().c_str());
    std::abort();
  }
  return std::shared_ptr<vesk::Program>(std::move(*p));
}

// A graph of about n objects as a module's globals hold them: records
// (script objects) with a text and a list, some with a closure over a
// cell; a Map indexing those. Answers the object count.
int64_t makeGraph(int64_t n, Value& root) {
  std::vector<Value> records;
  int64_t objects = 0;
  Value index = Value::Object(new vesk::vm::JSMap(), vesk::ObjectKind::Host);
  auto& map = static_cast<vesk::vm::JSCollection&>(*index.hostObject());
  objects++;
  for (int64_t i = 0; objects < n; i++) {
    Value rec = Value::NewMap(4);
    rec.mapValue()->SetString("id", Value::Int(i));
    rec.mapValue()->SetString("name", Value::String("a record name long enough for the heap"));
    rec.mapValue()->SetString("tags", Value::NewArrayValues({Value::Int(1), Value::Int(2)}));
    objects += 6;  // the record, its three keys, name, tags
    if (i % 8 == 0) {
      // Every eighth record has a helper over a captured list, and is
      // indexed.
      Value cell = Value::Object(new vesk::vm::Cell(Value::NewArrayValues({Value::Int(i)})), vesk::ObjectKind::Host);
      Value fn = Value::Object(new vesk::vm::Closure({cell}, 0, nullptr), vesk::ObjectKind::Closure);
      rec.mapValue()->SetString("fn", fn);
      (void)map.set(index, Value::Int(i), rec);
      objects += 4;  // key, closure, cell, list
    }
    records.push_back(std::move(rec));
  }
  root = Value::NewArrayValues({Value::NewArrayValues(std::move(records)), index});
  return objects + 2;
}

void BM_FreezeGraph(benchmark::State& state) {
  int64_t total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Value root;
    total += makeGraph(state.range(0), root);
    vesk::vm::VisitedSet seen;
    state.ResumeTiming();
    vesk::vm::freezeGraph(root, seen, true);
    state.PauseTiming();
    root = Value();  // frees outside the timing
    state.ResumeTiming();
  }
  state.SetItemsProcessed(total);
}
BENCHMARK(BM_FreezeGraph)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Share(benchmark::State& state) {
  auto p = compileShared("let config = {limits: [1, 2, 3], name: 'a module name'}; function f() { }");
  auto vm = vesk::vm::NewVM(p);
  if (!vm->Initialize()) std::abort();
  vm->Share({});  // the globals, once per program
  int64_t total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Value root;
    total += makeGraph(state.range(0), root);
    state.ResumeTiming();
    vm->Share(std::span<const Value>(&root, 1));
    state.PauseTiming();
    root = Value();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(total);
}
BENCHMARK(BM_Share)->Arg(100000)->Unit(benchmark::kMillisecond);

// A module as the server runs it: global code builds configuration, tables
// and helpers once; each request gets a fresh VM over the frozen globals,
// reads them, calls a global helper and builds a small answer.
constexpr std::string_view kModule = R"(
let config = {limit: 50, prefix: 'order-', currencies: ['EUR', 'USD', 'GBP'], rates: {EUR: 1, USD: 1.08, GBP: 0.86}};
let statuses = ['new', 'paid', 'shipped', 'delivered', 'returned'];
let table = [];
for (let i = 0; i < 64; i++) { table.push({id: i, name: 'item number ' + i, price: i * 3 + 1, tags: ['a', 'b']}) }
function price(item, currency) { return item.price * config.rates[currency] }
function handle(n) {
  let lines = [];
  let total = 0;
  for (let i = 0; i < n; i++) {
    let item = table[(i * 7) % 64];
    let cur = config.currencies[i % 3];
    total += price(item, cur);
    lines.push({id: config.prefix + item.id, status: statuses[i % 5], cur: cur});
  }
  return {count: lines.length, total: total, first: lines[0]};
}
)";

int64_t threadCPU() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Runs kPerThread requests on each of threads threads a round; the figure
// is requests per second of wall time.
void BM_RequestVMsOverFrozenProgram(benchmark::State& state) {
  auto p = compileShared(kModule);
  auto owner = vesk::vm::NewVM(p);
  if (!owner->Initialize()) std::abort();
  p->FreezeGlobals();
  owner->FreezeGlobalGraph();
  vesk::vm::GlobalRegisters globals = owner->GlobalsArray();
  const auto threads = static_cast<int>(state.range(0));
  constexpr int kPerThread = 2000;
  std::atomic<int> failed{0};
  std::atomic<int64_t> cpuNanos{0};
  int64_t done = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    {
      std::vector<vesk::task::Thread> pool;
      for (int t = 0; t < threads; t++) {
        auto th = vesk::task::StartThread([&] {
          benchalloc::uncounted = true;
          int64_t cpu = threadCPU();
          Value arg[] = {Value::Int(20)};
          for (int i = 0; i < kPerThread; i++) {
            auto vm = vesk::vm::NewInitializedVM(p, globals);
            if (!vm || !(*vm)->RunFunc("handle", arg)) failed++;
          }
          cpuNanos += threadCPU() - cpu;
        });
        if (!th) std::abort();
        pool.push_back(std::move(*th));
      }
    }
    auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(secs);
    done += static_cast<int64_t>(threads) * kPerThread;
  }
  if (failed.load() > 0) state.SkipWithError("a request failed");
  state.SetItemsProcessed(done);
  // CPU time per request, summed over the threads: it stays flat when the
  // threads do not contend, whatever else the machine runs.
  state.counters["cpu_us/request"] = static_cast<double>(cpuNanos.load()) / 1e3 / static_cast<double>(done);
}
BENCHMARK(BM_RequestVMsOverFrozenProgram)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
