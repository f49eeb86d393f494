#include <benchmark/benchmark.h>

#include "pkg/httpbody/httpbody.h"
#include "vesk/net/http/recorder.h"

namespace http = vesk::net::http;

// Counts the bytes and drops them: the writer's own cost only.
class Sink final : public http::ResponseWriter {
 public:
  http::Header& Header() override { return h_; }
  void WriteHeader(int) override {}
  vesk::Result<size_t> Write(std::string_view d) override {
    n_ += d.size();
    return d.size();
  }
  void Reset() { h_.Clear(); }
  size_t n_ = 0;

 private:
  http::Header h_;
};

static std::string htmlBody(size_t n) {
  std::string s;
  while (s.size() < n) s += "<p class=\"row\">Line " + std::to_string(s.size()) + " of the page, some words.</p>\n";
  s.resize(n);
  return s;
}

static void BM_WritePlain64K(benchmark::State& state) {
  pkg::httpbody::Writer bw;
  auto r = http::NewTestRequest("GET", "/");
  std::string body(64 << 10, 'x');
  Sink w;
  for (auto _ : state) {
    w.Reset();
    w.Header().Set("Content-Type", "application/octet-stream");
    benchmark::DoNotOptimize(bw.Write(w, r, 200, body));
  }
}
BENCHMARK(BM_WritePlain64K);

static void BM_WriteGzip100K(benchmark::State& state) {
  pkg::httpbody::Writer bw;
  auto r = http::NewTestRequest("GET", "/");
  r.Header.Set("Accept-Encoding", "gzip");
  std::string body = htmlBody(100 << 10);
  Sink w;
  for (auto _ : state) {
    w.Reset();
    w.Header().Set("Content-Type", "text/html");
    benchmark::DoNotOptimize(bw.Write(w, r, 200, body));
  }
}
BENCHMARK(BM_WriteGzip100K)->Unit(benchmark::kMicrosecond);

static void BM_WriteKeptHit1M(benchmark::State& state) {
  pkg::httpbody::Writer bw;
  auto r = http::NewTestRequest("GET", "/");
  r.Header.Set("Accept-Encoding", "gzip");
  std::string body = htmlBody(1 << 20);
  Sink w;
  w.Header().Set("Content-Type", "text/javascript");
  (void)bw.WriteKept(w, r, 200, body);
  for (auto _ : state) {
    w.Reset();
    w.Header().Set("Content-Type", "text/javascript");
    benchmark::DoNotOptimize(bw.WriteKept(w, r, 200, body));
  }
  state.counters["compressions"] = double(bw.KeptCompressions());
}
BENCHMARK(BM_WriteKeptHit1M)->Unit(benchmark::kMicrosecond);
