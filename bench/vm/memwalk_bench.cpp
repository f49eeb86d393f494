// The memory walk over heaps of 100k script objects reached from one VM:
// one kind at a time (small arrays, script objects with three keys and
// short strings, instances, closures) and a mix of the four where half of
// the objects are reached twice. Items are script objects walked; their
// cells, strings and storage come on top.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vesk/compiler.h"
#include "vesk/vm/memwalk.h"
#include "vesk/vm/vm.h"

namespace {

using vesk::Value;

constexpr int kObjects = 100000;

enum Kind { kArrays = 0, kMaps = 1, kInstances = 2, kClosures = 3, kMixed = 4 };

void BM_MemoryWalk(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  auto p = vesk::CompileStr(
      "class P { x = 1; y = 'a short text' }\n"
      "function object(i) { return {a: i, b: 'text', c: i + ''} }\n"
      "function instance(i) { return new P() }\n"
      "function closure(i) { let k = i; return () => k }\n");
  if (!p) {
    std::fprintf(stderr, "compile: %s\n", p.error().Text().c_str());
    std::abort();
  }
  auto vm = vesk::vm::NewVM(std::shared_ptr<vesk::Program>(std::move(*p)));
  if (!vm->Initialize()) std::abort();
  std::vector<Value> list;
  list.reserve(kObjects);
  for (int i = 0; static_cast<int>(list.size()) < kObjects; i++) {
    Kind k = kind == kMixed ? static_cast<Kind>(i % 4) : kind;
    switch (k) {
      case kArrays: list.push_back(Value::NewArrayValues({Value::Int(i), Value::Int(i + 1)})); break;
      case kMaps:
      case kInstances:
      case kClosures: {
        const Value arg = Value::Int(i);
        const char* fn = k == kMaps ? "object" : k == kInstances ? "instance" : "closure";
        auto v = vm->RunFunc(fn, std::span<const Value>(&arg, 1));
        if (!v) {
          state.SkipWithError(v.error().Text().c_str());
          return;
        }
        list.push_back(*v);
        break;
      }
      default: break;
    }
  }
  std::vector<Value> roots{Value()};
  if (kind == kMixed) roots.push_back(Value::NewArrayValues(std::vector<Value>(list.begin(), list.begin() + kObjects / 2)));
  roots[0] = Value::NewArrayValues(std::move(list));
  vm->RetValue = Value::NewArrayValues(std::move(roots));
  vesk::vm::memWalk walker;
  vesk::vm::VM* vms[] = {vm.get()};
  int64_t bytes = 0;
  for (auto _ : state) {
    bytes = walker.walk(vms);
    benchmark::DoNotOptimize(bytes);
  }
  static const char* const kLabels[] = {"arrays", "maps", "instances", "closures", "mixed"};
  state.SetLabel(kLabels[kind]);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * kObjects);
  vm->RetValue = Value();
}
BENCHMARK(BM_MemoryWalk)->DenseRange(kArrays, kMixed)->Unit(benchmark::kMillisecond);

}  // namespace
