// Lexer and parser throughput on a generated 1 MiB TypeScript corpus, the
// peak heap of one ParseStr, and adversarial inputs that must stay linear.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "bench/alloc_counter.h"
#include "vesk/ast/lexer.h"
#include "vesk/parser/config.h"
#include "vesk/parser/parser.h"
#include "vesk/parser/parser_state.h"
#include "vesk/task/thread.h"
#include "vesk/vfs/path.h"
#include "vesk/vfs/readcache.h"
#include "vesk/vfs/virtual.h"


namespace {

std::string corpus() {
  static const std::string text = [] {
    std::string out;
    for (int k = 0; k < 200; k++) {
      std::string n = std::to_string(k);
      out += "import { helper" + n + ", Thing as T" + n + " } from \"./mod" + n + "\";\n";
    }
    int i = 0;
    while (out.size() < (1u << 20)) {
      std::string n = std::to_string(i++);
      out += "// [Route]\nexport async function handle" + n +
             "(req: Request<string>, opts?: Options, ...rest: any[]): Promise<Map<string, number[]>> {\n"
             "  const { id, name } = req.body;\n"
             "  let total: number = 0, count = 1_000;\n"
             "  for (let k = 0; k < count; k++) {\n"
             "    total += k * 2 + (id ?? 0) % 7;\n"
             "    if (total > 1e6 && name !== \"x\") { break } else if total < -5 { continue }\n"
             "  }\n"
             "  const msg = `item ${name} has ${total} points (${total / count}%)`;\n"
             "  const re = /^[a-z]+\\d*$/gi;\n"
             "  await helper" + n + "(msg, re.test(name), [1, 2, 3].map(x => x * 2));\n"
             "  return new Map<string, number[]>([[msg, [total]]]);\n"
             "}\n";
      out += "export class Service" + n + " extends Base implements IService {\n"
             "  private cache = new Map<string, any>();\n"
             "  static instances: number = 0;\n"
             "  constructor(private readonly db: Db, public name: string) { super(); }\n"
             "  get size(): number { return this.cache.size }\n"
             "  async load(key: string): Promise<T" + n + " | undefined> {\n"
             "    try { return await this.db.get<T" + n + ">(key) } catch (e: any) { throw new Error(`load ${key}`) }\n"
             "  }\n"
             "}\n";
      out += "export enum Color" + n + " { Red = 1, Green, Blue = \"blue\" }\n";
      out += "type Pair" + n + "<A, B = string> = { a: A; b: B } | [A, B];\n";
      out += "interface Shape" + n + " { area(): number; readonly name?: string }\n";
      out += "switch (kind) { case 1: run(); break; case \"two\": stop(); default: idle() }\n\n";
    }
    return out;
  }();
  return text;
}

void BM_Lex(benchmark::State& state) {
  const std::string& src = corpus();
  for (auto _ : state) {
    auto r = vesk::ast::Lex(src);
    if (!r) state.SkipWithError(r.error().Text().c_str());
    state.counters["tokens"] = static_cast<double>(r->tokens.size());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond);

void BM_ParseStr(benchmark::State& state) {
  const std::string& src = corpus();
  // Parse on one big-stack thread for the whole run, so thread start-up
  // is not measured.
  (void)vesk::task::RunOnBigStack([&] {
    for (auto _ : state) {
      auto r = vesk::parser::ParseStr(src);
      if (!r) state.SkipWithError(r.error().Text().c_str());
      benchmark::DoNotOptimize(r);
    }
  });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_ParseStr)->Unit(benchmark::kMillisecond);

// Peak heap of one ParseStr (tokens and tree), beyond the source itself.
void BM_ParseStrPeakHeap(benchmark::State& state) {
  const std::string& src = corpus();
  for (auto _ : state) {
    (void)vesk::task::RunOnBigStack([&] {
      int64_t base = benchalloc::ResetPeak();
      auto r = vesk::parser::ParseStr(src);
      state.counters["peak_MiB"] = static_cast<double>(benchalloc::PeakSince(base)) / (1 << 20);
      state.counters["source_MiB"] = static_cast<double>(src.size()) / (1 << 20);
      benchmark::DoNotOptimize(r);
    });
  }
}
BENCHMARK(BM_ParseStrPeakHeap)->Iterations(1)->Unit(benchmark::kMillisecond);

std::string repeat(std::string_view s, int64_t n) {
  std::string out;
  for (int64_t i = 0; i < n; i++) out += s;
  return out;
}

// Adversarial inputs: time per size must grow linearly (range doubles).
void runAdversarial(benchmark::State& state, const std::string& src) {
  (void)vesk::task::RunOnBigStack([&] {
    for (auto _ : state) {
      auto r = vesk::parser::ParseStr(src);
      benchmark::DoNotOptimize(r);
    }
  });
  state.SetComplexityN(state.range(0));
}

void BM_UnbalancedParens(benchmark::State& state) { runAdversarial(state, "x = " + repeat("(", state.range(0))); }
BENCHMARK(BM_UnbalancedParens)->RangeMultiplier(2)->Range(50000, 400000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_AsyncParens(benchmark::State& state) { runAdversarial(state, repeat("async(", state.range(0))); }
BENCHMARK(BM_AsyncParens)->RangeMultiplier(2)->Range(50000, 400000)->Complexity()->Unit(benchmark::kMillisecond);

// One comparison chain, up to the nesting limit.
void BM_LessThanChain(benchmark::State& state) { runAdversarial(state, "x = a" + repeat(" < a", state.range(0))); }
BENCHMARK(BM_LessThanChain)->RangeMultiplier(2)->Range(120, 960)->Complexity()->Unit(benchmark::kMillisecond);

// Many such chains.
void BM_LessThanChains(benchmark::State& state) {
  runAdversarial(state, repeat("x = a" + repeat(" < a", 900) + "\n", state.range(0)));
}
BENCHMARK(BM_LessThanChains)->RangeMultiplier(2)->Range(8, 64)->Complexity()->Unit(benchmark::kMillisecond);

// A comparison with deeply nested type arguments on its right.
void BM_NestedTypeArguments(benchmark::State& state) {
  runAdversarial(state, "x = a < " + repeat("B<", state.range(0)) + "C" + repeat(">", state.range(0)) + " > z");
}
BENCHMARK(BM_NestedTypeArguments)->RangeMultiplier(2)->Range(60, 480)->Complexity()->Unit(benchmark::kMillisecond);

// Many templates nested to the limit.
void BM_NestedTemplates(benchmark::State& state) {
  std::string one = "x = " + repeat("`a${", 999) + "1" + repeat("}`", 999) + "\n";
  runAdversarial(state, repeat(one, state.range(0)));
}
BENCHMARK(BM_NestedTemplates)->RangeMultiplier(2)->Range(8, 64)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

// Module resolution over a generated 300-file project (100 sources, 100
// libraries, 100 feature folders with index.ts) holding 2,000 imports of
// every kind: relative, relative with .js, path patterns (one with a
// missing first target), the base path, directories with index.ts. Read
// through a warm read cache, as the module runtime does.
namespace {

namespace vfs = vesk::vfs;

struct Project {
  vfs::FSPtr fs;  // the read cache over the in-memory tree
  std::vector<std::pair<std::string, std::string>> files;  // path, text
  std::vector<std::pair<std::string, std::string>> imports;  // specifier, importer's directory
};

const Project& project() {
  static const Project p = [] {
    Project out;
    auto mem = vfs::NewVirtualFS();
    auto add = [&](const std::string& path, const std::string& text) {
      (void)mem->MkdirAll(vfs::Dir(path));
      (void)mem->Write(path, text);
      out.files.push_back({path, text});
    };
    add("/proj/tsconfig.json",
        "{\"compilerOptions\": {\"paths\": {\"@lib/*\": [\"lib/*\"], \"@feat/*\": [\"missing/*\", \"features/*\"]}}}");
    for (int n = 0; n < 300; n++) {
      const int group = n / 100;  // 0 src, 1 lib, 2 features
      const std::string dir = group == 0 ? "/proj/src" : group == 1 ? "/proj/lib" : "/proj/features/f" + std::to_string(n % 100);
      const std::string up = group == 2 ? "../../" : "../";
      std::string text;
      const int count = n < 200 ? 7 : 6;
      for (int j = 0; j < count; j++) {
        const std::string k = std::to_string((n * 7 + j * 13) % 100);
        std::string spec;
        switch ((n + j) % 6) {
          case 0: spec = group == 0 ? "./s" + k : up + "src/s" + k; break;
          case 1: spec = "@lib/l" + k; break;
          case 2: spec = "@feat/f" + k; break;
          case 3: spec = "lib/l" + k; break;
          case 4: spec = group == 1 ? "./l" + k + ".js" : up + "lib/l" + k + ".js"; break;
          default: spec = "features/f" + k; break;
        }
        text += "import \"" + spec + "\";\n";
        out.imports.push_back({spec, dir});
      }
      text += "export function run" + std::to_string(n) + "(x: number): number { return x * 2 + 1 }\n";
      const std::string name = group == 0 ? "/s" + std::to_string(n % 100) + ".ts"
                               : group == 1 ? "/l" + std::to_string(n % 100) + ".ts"
                                            : "/index.ts";
      add(dir + name, text);
    }
    (void)mem->Chdir("/proj");
    auto cache = vfs::NewReadCacheFS(mem);
    std::vector<std::string> roots = {"/proj"};
    (void)cache->AddRoots(roots);
    out.fs = cache;
    return out;
  }();
  return p;
}

// Resolution alone: each of the 2,000 specifiers to its file and recorded
// path, as the walk does before it reads a file.
void BM_ResolveImports(benchmark::State& state) {
  const Project& p = project();
  auto config = vesk::parser::ReadConfig(*p.fs, "/proj");
  if (!config) return state.SkipWithError(config.error().Text().c_str());
  vesk::ast::Arena arena;
  vesk::parser::Parser parser(&arena, p.fs.get());
  parser.setConfig(&*config);
  auto resolveAll = [&]() -> bool {
    for (const auto& [spec, dir] : p.imports) {
      auto r = parser.findSource(spec, dir);
      if (!r || r->kind == vesk::parser::SourceKind::None) return false;
      benchmark::DoNotOptimize(vesk::parser::makeRelative(r->path, *config, false));
    }
    return true;
  };
  if (!resolveAll()) return state.SkipWithError("an import did not resolve");  // also warms the cache
  for (auto _ : state) resolveAll();
  const auto n = static_cast<double>(p.imports.size());
  state.counters["imports"] = n;
  state.counters["per_import"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ResolveImports)->Unit(benchmark::kMicrosecond);

// The whole walk over the project (a directory entry), lexing and parsing
// included; BM_ParseProjectSourcesOnly is the lexing and parsing alone.
void BM_ParseProject(benchmark::State& state) {
  const Project& p = project();
  size_t imports = 0;
  (void)vesk::task::RunOnBigStack([&] {
    for (auto _ : state) {
      auto r = vesk::parser::Parse(*p.fs, "/proj/src");
      if (!r) return state.SkipWithError(r.error().Text().c_str());
      imports = 0;
      for (const auto& [key, file] : (*r)->Modules) imports += file->Imports.size();
      state.counters["modules"] = static_cast<double>((*r)->Modules.size());
    }
  });
  state.counters["imports"] = static_cast<double>(imports);
}
BENCHMARK(BM_ParseProject)->Unit(benchmark::kMillisecond);

void BM_ParseProjectSourcesOnly(benchmark::State& state) {
  const Project& p = project();
  (void)vesk::task::RunOnBigStack([&] {
    for (auto _ : state) {
      for (const auto& [path, text] : p.files) {
        if (!path.ends_with(".ts")) continue;
        auto r = vesk::parser::ParseStr(text);
        benchmark::DoNotOptimize(r);
      }
    }
  });
}
BENCHMARK(BM_ParseProjectSourcesOnly)->Unit(benchmark::kMillisecond);

}  // namespace
