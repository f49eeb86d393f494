#include <benchmark/benchmark.h>

#include "vesk/strutil/strutil.h"

namespace {

// 1 MiB of payload, base64 in lines of 76 characters as mail and browsers
// wrap it.
std::string payload() {
  static constexpr char kAlpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string enc;
  uint32_t x = 12345;
  for (size_t i = 0; i < (1u << 20) / 3 * 4; i++) {
    x = x * 1103515245 + 12345;
    enc.push_back(kAlpha[(x >> 16) & 63]);
    if (i % 76 == 75) enc += "\r\n";
  }
  return enc;
}

void BM_DecodeBase64_1MiB(benchmark::State& state) {
  std::string enc = payload();
  for (auto _ : state) {
    auto r = vesk::strutil::DecodeBase64(enc);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_DecodeBase64_1MiB);

void BM_ToTitle(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vesk::strutil::ToTitle("élan"));
}
BENCHMARK(BM_ToTitle);

}  // namespace
