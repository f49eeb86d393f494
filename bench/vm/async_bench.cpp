// Promises and async functions: an await of a settled promise with its
// resume, one microtask, and Promise.all over 1000 settled promises.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "vesk/compiler.h"
#include "vesk/vm/promise.h"
#include "vesk/vm/vm.h"

namespace {

vesk::vm::VMPtr asyncVM(std::string_view src) {
  vesk::vm::RegisterPromises();
  auto p = vesk::CompileStr(src);
  if (!p) {
    std::fprintf(stderr, "compile: %s\n", p.error().Text().c_str());
    std::abort();
  }
  auto vm = vesk::vm::NewVM(std::shared_ptr<vesk::Program>(std::move(*p)));
  if (!vm->Initialize()) std::abort();
  return vm;
}

// 10^4 awaits of one settled promise in a script loop; time per await (the
// loop's own instructions included).
void BM_AwaitSettled(benchmark::State& state) {
  auto vm = asyncVM(
      "async function loop(n) { let p = Promise.resolve(1); let s = 0; "
      "for (let i = 0; i < n; i++) { s += await p } return s }");
  constexpr int64_t kAwaits = 10000;
  const vesk::Value arg[] = {vesk::Value::Int(kAwaits)};
  for (auto _ : state) {
    auto r = vm->RunFunc("loop", arg);
    if (!r || r->ToInt() != kAwaits) state.SkipWithError(r ? "wrong result" : r.error().Text().c_str());
  }
  state.SetItemsProcessed(state.iterations() * kAwaits);
}
BENCHMARK(BM_AwaitSettled)->Unit(benchmark::kMicrosecond);

// 10^4 host reactions on a settled promise, queued and drained; time per
// microtask.
void BM_Microtask(benchmark::State& state) {
  auto vm = asyncVM("function main() { return 1 }");
  constexpr int kTasks = 10000;
  vesk::Value p = vesk::vm::MakePromise(*vm);
  vesk::vm::AsPromise(p)->Resolve(p, vesk::Value::Int(1));
  int64_t ran = 0;
  for (auto _ : state) {
    for (int i = 0; i < kTasks; i++) {
      vesk::vm::AsPromise(p)->OnSettled(p, [&ran]() -> vesk::Error {
        ran++;
        return {};
      });
    }
    if (vesk::Error e = vm->RunMicrotasks()) state.SkipWithError(e.Text().c_str());
  }
  if (ran != state.iterations() * kTasks) state.SkipWithError("reactions lost");
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_Microtask)->Unit(benchmark::kMicrosecond);

// Promise.all of 1000 settled promises, awaited: the join, its 1000
// reactions and the result array.
void BM_PromiseAll1000(benchmark::State& state) {
  auto vm = asyncVM("async function join(ps) { let r = await Promise.all(ps); return r.length }");
  std::vector<vesk::Value> ps;
  for (int i = 0; i < 1000; i++) {
    vesk::Value p = vesk::vm::MakePromise(*vm);
    vesk::vm::AsPromise(p)->Resolve(p, vesk::Value::Int(i));
    ps.push_back(p);
  }
  const vesk::Value arg[] = {vesk::Value::NewArrayValues(ps)};
  for (auto _ : state) {
    auto r = vm->RunFunc("join", arg);
    if (!r || r->ToInt() != 1000) state.SkipWithError(r ? "wrong result" : r.error().Text().c_str());
  }
}
BENCHMARK(BM_PromiseAll1000)->Unit(benchmark::kMicrosecond);

}  // namespace
