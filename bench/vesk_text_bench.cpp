#include <benchmark/benchmark.h>

#include <string>

#include "vesk/text/base64.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/utf8.h"

namespace {

using namespace vesk::text;

void BM_SprintfMessage(benchmark::State& state) {
  const std::string name = "orders.xlsx";
  for (auto _ : state) {
    std::string s = Sprintf("open %q: %d bytes in %v (%s)", name, 12345, 1.5, "done");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SprintfMessage);

void BM_SprintfPadded(benchmark::State& state) {
  for (auto _ : state) {
    std::string s = Sprintf("%-10s|%8.2f|%05d|%x", "item", 3.14159, 42, 255);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SprintfPadded);

void BM_ParseFloat(benchmark::State& state) {
  for (auto _ : state) {
    auto v = ParseFloat("12345.6789e-3", 64);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ParseFloat);

void BM_ParseInt(benchmark::State& state) {
  for (auto _ : state) {
    auto v = ParseInt("-9223372036854775", 10, 64);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ParseInt);

void BM_FormatG(benchmark::State& state) {
  double x = 0.1;
  for (auto _ : state) {
    std::string s = FormatG(x);
    benchmark::DoNotOptimize(s);
    x += 1.25;
  }
}
BENCHMARK(BM_FormatG);

void BM_Quote(benchmark::State& state) {
  const std::string in = "José said \"hi\"\n to 世界";
  for (auto _ : state) {
    std::string s = Quote(in);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Quote);

void BM_RuneCount(benchmark::State& state) {
  std::string in;
  for (int i = 0; i < 100; i++) in += "abc日本語é";
  for (auto _ : state) benchmark::DoNotOptimize(utf8::RuneCount(in));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_RuneCount);

void BM_Base64Decode(benchmark::State& state) {
  const std::string enc = base64::StdEncoding.EncodeToString(std::string(1024, 'x'));
  for (auto _ : state) benchmark::DoNotOptimize(base64::StdEncoding.DecodeString(enc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * enc.size()));
}
BENCHMARK(BM_Base64Decode);

}  // namespace
