// The tier's own costs: preparing a function of about 200 instructions,
// and the field read and write of a class instance through the cache
// against the interpreter's lookup (the loop's own cost included; subtract
// BM_FieldLoopBare).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vesk/compiler.h"
#include "vesk/fast/tier.h"
#include "vesk/vm/vm.h"

namespace {

std::shared_ptr<vesk::Program> compileOrDie(const std::string& src) {
  auto p = vesk::CompileStr(src);
  if (!p) {
    std::fprintf(stderr, "compile: %s\n", p.error().Text().c_str());
    std::abort();
  }
  return std::shared_ptr<vesk::Program>(std::move(*p));
}

void BM_Prepare200(benchmark::State& state) {
  std::string body = "function f(a, b) { let s = 0; let t = 1;";
  for (int i = 0; i < 40; i++) body += " s = s + a * " + std::to_string(i) + "; t = t - b;";
  body += " return s + t }";
  size_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto p = compileOrDie(body);
    const vesk::Function* f = nullptr;
    for (const auto& fn : p->Functions) {
      if (fn && fn->Name == "f") f = fn.get();
    }
    n = f->Instructions.size();
    state.ResumeTiming();
    benchmark::DoNotOptimize(vesk::fast::Compiled(*f));
  }
  state.counters["instructions"] = static_cast<double>(n);
}
BENCHMARK(BM_Prepare200)->Unit(benchmark::kMicrosecond);

// 10^6 passes; the tier prepares run at its first entry (it loops).
void fieldLoop(benchmark::State& state, const char* body) {
  auto vm = vesk::vm::NewVM(compileOrDie(std::string("class P { x = 2; y = 3 }\n function run() { const p = new P();"
                                                     " let s = 0; for (let i = 0; i < 1000000; i++) { ") +
                                         body + " } return s }"));
  if (!vm->Initialize()) std::abort();
  for (auto _ : state) {
    auto r = vm->RunFunc("run");
    if (!r) state.SkipWithError(r.error().Text().c_str());
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
void BM_FieldLoopBare(benchmark::State& state) { fieldLoop(state, "s = s + 1"); }
BENCHMARK(BM_FieldLoopBare)->Unit(benchmark::kMillisecond);
void BM_FieldRead(benchmark::State& state) { fieldLoop(state, "s = s + p.x"); }
BENCHMARK(BM_FieldRead)->Unit(benchmark::kMillisecond);
void BM_FieldWrite(benchmark::State& state) { fieldLoop(state, "p.y = i; s = s + 1"); }
BENCHMARK(BM_FieldWrite)->Unit(benchmark::kMillisecond);

}  // namespace
