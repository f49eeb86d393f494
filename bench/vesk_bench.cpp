// Compile speed and peak heap of CompileStr on generated modules, and the
// cost of settling unresolved names across many hand-built modules.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "bench/alloc_counter.h"
#include "vesk/compiler.h"
#include "vesk/native.h"
#include "vesk/parser/parser.h"
#include "vesk/task/thread.h"


namespace {

void registerHosts() {
  static const bool done = [] {
    for (auto name : {"Fmt.sprintf", "Jsregex.newRegExp", "Math.max", "Map"}) {
      vesk::NativeFunction f;
      f.Name = name;
      vesk::AddNativeFunc(std::move(f));
    }
    vesk::AddBuiltinFunc("Map");
    return true;
  }();
  (void)done;
}

// About `lines` lines of functions, classes, loops, closures and templates.
std::string module(int lines) {
  std::string out = "class Base { constructor(p) { this.p = p } }\n";
  int n = 0;
  while (true) {
    int count = 0;
    for (char c : out) count += c == '\n';
    if (count >= lines) break;
    for (int k = 0; k < 20; k++, n++) {
      std::string s = std::to_string(n);
      out += "function f" + s + "(a, b) {\n"
             "  let s = 0;\n"
             "  for (let i = 0; i < a; i++) {\n"
             "    s += i * b;\n"
             "    if (s > 100) { s = s - 50; } else { s = s + 1; }\n"
             "  }\n"
             "  const g = (x) => x + s + a;\n"
             "  let t = `v${s}-${a}`;\n"
             "  let o = { k: s, v: [a, b, ...[s]] };\n"
             "  return g(s) + t.length + o.k;\n"
             "}\n"
             "class C" + s + " extends Base {\n"
             "  x = 1;\n"
             "  constructor(p) { super(p); this.y = p; }\n"
             "  get v() { return this.x + this.y; }\n"
             "  m(k) { return f" + s + "(k, this.x) ?? Math.max(k, 1); }\n"
             "}\n"
             "let v" + s + " = new C" + s + "(" + s + ").m(" + s + ");\n"
             "while (v" + s + " > 10) { v" + s + " = v" + s + " - 3; }\n"
             "try { f" + s + "(1, 2) } catch (e) { v" + s + " = 0 } finally { v" + s + "++ }\n";
    }
  }
  return out;
}

void compileModule(benchmark::State& state) {
  registerHosts();
  std::string src = module(static_cast<int>(state.range(0)));
  int64_t peak = 0;
  for (auto _ : state) {
    int64_t base = benchalloc::ResetPeak();
    auto p = vesk::CompileStr(src);
    if (!p) {
      state.SkipWithError(p.error().Text().c_str());
      return;
    }
    peak = std::max(peak, benchalloc::PeakSince(base));
    benchmark::DoNotOptimize(p);
  }
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["bytes"] = static_cast<double>(src.size());
}
BENCHMARK(compileModule)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The parse alone, for telling the compiler's share.
void parseModule(benchmark::State& state) {
  std::string src = module(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto p = vesk::parser::ParseStr(src);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(parseModule)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// 50 modules in a ring of imports, each calling its own functions before
// their declarations: every call is an unresolved name settled at the end.
void unresolvedAcrossModules(benchmark::State& state) {
  registerHosts();
  const int mods = 50;
  const int refs = static_cast<int>(state.range(0));
  std::vector<std::string> sources(mods);
  for (int m = 0; m < mods; m++) {
    std::string next = "m" + std::to_string((m + 1) % mods);
    std::string src = "import { g0 as h } from \"" + next + "\";\n";
    src += "export function user() {\n  h();\n";
    for (int r = 0; r < refs / mods; r++) src += "  g" + std::to_string(r % 4) + "();\n";
    src += "}\n";
    for (int k = 0; k < 4; k++) src += "export function g" + std::to_string(k) + "() { return 1 }\n";
    sources[m] = src;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<vesk::ast::Program>> parts;
    vesk::ast::Program prog;
    auto entry = vesk::parser::ParseStr("import { user } from \"m0\"; user();");
    for (auto* imp : (*entry)->File->Imports) imp->AbsPath = imp->Path;
    prog.File = (*entry)->File;
    parts.push_back(std::move(*entry));
    for (int m = 0; m < mods; m++) {
      auto p = vesk::parser::ParseStr(sources[m]);
      for (auto* imp : (*p)->File->Imports) imp->AbsPath = imp->Path;
      prog.Modules["m" + std::to_string(m)] = (*p)->File;
      parts.push_back(std::move(*p));
    }
    state.ResumeTiming();
    auto r = vesk::CompileParsed(prog);
    if (!r) {
      state.SkipWithError(r.error().Text().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(unresolvedAcrossModules)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
