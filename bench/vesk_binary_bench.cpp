// Benchmarks of the compiled-program file: reading a program of about 1 MB
// of decompressed content, and the verifier over it.
#include <benchmark/benchmark.h>

#include <string>

#include "vesk/binary/binary.h"
#include "vesk/io/gzip.h"
#include "vesk/compiler.h"
#include "vesk/std/register.h"

namespace {

using namespace vesk;

// A generated script whose content is about 1 MB.
std::shared_ptr<Program> bigProgram() {
  stdlib::RegisterCore();
  std::string src;
  for (int i = 0; i < 1130; i++) {
    std::string n = std::to_string(i);
    src += "function f" + n + "(a, b) {\n  let s = 'text " + n + "'\n  let x = a + b * " + n +
           "\n  if (x > 10) { x = Math.floor(x / 2) } else { x = x + 1 }\n"
           "  for (let k = 0; k < 3; k++) { x += k }\n  return s + x\n}\n";
  }
  src += "function main() { return f1(1, 2) }\n";
  auto p = CompileStr(src);
  if (!p) abort();
  return std::shared_ptr<Program>(std::move(*p));
}

const std::string& file() {
  static const std::string f = *binary::Encode(*bigProgram());
  return f;
}

void BM_ReadProgram(benchmark::State& state) {
  const std::string& f = file();
  int64_t content = static_cast<int64_t>(vesk::io::Gunzip(f, binary::kMaxContent)->size());
  for (auto _ : state) {
    auto p = binary::Load(f);
    if (!p) state.SkipWithError(p.error().Text().c_str());
    benchmark::DoNotOptimize(p);
  }
  state.counters["content_bytes"] = static_cast<double>(content);
  state.counters["file_bytes"] = static_cast<double>(f.size());
}
BENCHMARK(BM_ReadProgram)->Unit(benchmark::kMillisecond);

void BM_VerifyLoaded(benchmark::State& state) {
  auto p = *binary::Load(file());
  for (auto _ : state) benchmark::DoNotOptimize(VerifyProgram(*p, VerifyMode::Loaded));
}
BENCHMARK(BM_VerifyLoaded)->Unit(benchmark::kMillisecond);

void BM_WriteProgram(benchmark::State& state) {
  auto p = *binary::Load(file());
  for (auto _ : state) benchmark::DoNotOptimize(binary::Encode(*p));
}
BENCHMARK(BM_WriteProgram)->Unit(benchmark::kMillisecond);

}  // namespace
