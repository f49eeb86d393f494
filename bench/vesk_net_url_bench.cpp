// URL parsing and form encoding, the per-request costs of the HTTP layer.
#include <benchmark/benchmark.h>

#include <string>

#include "vesk/net/url/url.h"

namespace {

using namespace vesk::net::url;

// 100 bytes: user, port, path, query with an escape.
constexpr std::string_view kURL =
    "https://user@api.example.com:8443/v1/projects/7/items/search?filter=active&sort=name&p=2&q=caf%C3%A9";

void BM_Parse(benchmark::State& state) {
  for (auto _ : state) {
    auto u = Parse(kURL);
    benchmark::DoNotOptimize(u);
  }
  state.SetLabel(std::to_string(kURL.size()) + " bytes");
}
BENCHMARK(BM_Parse);

void BM_ParseRequestURI(benchmark::State& state) {
  constexpr std::string_view target = "/v1/projects/42/items/search?filter=active&sort=name&page=2";
  for (auto _ : state) {
    auto u = ParseRequestURI(target);
    benchmark::DoNotOptimize(u);
  }
}
BENCHMARK(BM_ParseRequestURI);

void BM_String(benchmark::State& state) {
  const URL u = *Parse(kURL);
  for (auto _ : state) benchmark::DoNotOptimize(u.String());
}
BENCHMARK(BM_String);

void BM_ValuesEncode10(benchmark::State& state) {
  Values v;
  for (int i = 0; i < 10; i++) v.Add("key" + std::to_string(i), "value " + std::to_string(i) + "&more");
  for (auto _ : state) benchmark::DoNotOptimize(v.Encode());
}
BENCHMARK(BM_ValuesEncode10);

void BM_ParseQuery10(benchmark::State& state) {
  Values v;
  for (int i = 0; i < 10; i++) v.Add("key" + std::to_string(i), "value " + std::to_string(i) + "&more");
  const std::string q = v.Encode();
  for (auto _ : state) benchmark::DoNotOptimize(ParseQuery(q));
}
BENCHMARK(BM_ParseQuery10);

}  // namespace
