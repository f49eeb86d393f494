#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "pkg/site/impl.h"
#include "vesk/net/http/recorder.h"
#include "vesk/net/http/server.h"

namespace http = vesk::net::http;
using namespace pkg::site;

namespace {

struct Fixture {
  std::string root;
  Tree tree;
  Fixture() {
    // tmpfs when the machine has one.
    std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/vok-site-bench-XXXXXX";
    root = mkdtemp(tmpl.data());
    std::filesystem::create_directories(root + "/site/img");
    for (int i = 0; i < 100; i++) std::ofstream(root + "/site/img/p" + std::to_string(i) + ".png") << "png";
    std::string page = "<html><head><title>T</title></head><body><header><nav><a href=\"/\">H</a></nav></header>";
    int i = 0;
    while (page.size() < 20 << 10) page += "<p>Paragraph " + std::to_string(i++) + " with some words in it.</p>\n";
    page += "</body></html>";
    std::ofstream(root + "/site/page20.html") << page;
    std::ofstream(root + "/site/index.html") << "<html><head></head><body>home</body></html>";
    tree.Dirs = {root + "/site"};
    tree.Origin = "https://acme.test";
  }
  ~Fixture() { std::filesystem::remove_all(root); }
};

std::string page50K(int files = 100) {
  std::string page = "<html><head><title>T</title></head><body>";
  int i = 0;
  while (page.size() < 50 << 10) {
    page += "<p>Paragraph " + std::to_string(i) + " <img src=\"/img/p" + std::to_string(i % files) +
            ".png\"> with some words in it and a little more text to read.</p>\n";
    i++;
  }
  return page + "</body></html>";
}

}  // namespace

static void BM_ServeSite20K(benchmark::State& state) {
  Fixture f;
  Server server;
  for (auto _ : state) {
    http::Recorder w;
    http::Request r = http::NewTestRequest("GET", "/page20");
    benchmark::DoNotOptimize(server.ServeSite(w, r, f.tree));
  }
}
BENCHMARK(BM_ServeSite20K)->Unit(benchmark::kMicrosecond);

static void BM_FinishHTML50K(benchmark::State& state) {
  Fixture f;
  Server server;
  std::string page = page50K();
  detail::HostRequest hr;
  hr.tree = f.tree;
  hr.nonce = "0123456789abcdef0123456789abcdef";
  for (auto _ : state) {
    http::Recorder w;
    http::Request r = http::NewTestRequest("GET", "/page");
    server.impl().finishHTML(w, r, "/page", 200, page, hr);
  }
}
BENCHMARK(BM_FinishHTML50K)->Unit(benchmark::kMicrosecond);

// The same page whose references all name one file: one status read, the
// rest from the per-request memo.
static void BM_FinishHTML50KOneFile(benchmark::State& state) {
  Fixture f;
  Server server;
  std::string page = page50K(1);
  detail::HostRequest hr;
  hr.tree = f.tree;
  hr.nonce = "0123456789abcdef0123456789abcdef";
  for (auto _ : state) {
    http::Recorder w;
    http::Request r = http::NewTestRequest("GET", "/page");
    server.impl().finishHTML(w, r, "/page", 200, page, hr);
  }
}
BENCHMARK(BM_FinishHTML50KOneFile)->Unit(benchmark::kMicrosecond);

static void BM_Sitemap5000(benchmark::State& state) {
  Fixture f;
  for (int i = 0; i < 5000; i++) std::ofstream(f.root + "/site/p" + std::to_string(i) + ".html") << "";
  f.tree.OtherLangs = {};
  Server server;
  for (auto _ : state) {
    http::Recorder w;
    http::Request r = http::NewTestRequest("GET", "/sitemap.xml");
    benchmark::DoNotOptimize(server.ServeSite(w, r, f.tree));
  }
}
BENCHMARK(BM_Sitemap5000)->Unit(benchmark::kMillisecond);

// Small static files through the real listener and ServeSite under wrk
// (64 keep-alive connections, 10 s): requests per second.
static void BM_WrkSmallFiles(benchmark::State& state) {
  if (system("command -v wrk >/dev/null 2>&1") != 0) {
    state.SkipWithError("wrk is not installed");
    return;
  }
  Fixture f;
  std::ofstream(f.root + "/site/small.txt") << std::string(2048, 'x');
  Server site;
  http::Server server([&](http::ResponseWriter& w, http::Request& r) {
    if (!site.ServeSite(w, r, f.tree)) site.NotFound(w, r, f.tree);
  });
  auto addr = server.ListenTCP("127.0.0.1:0");
  if (!addr) {
    state.SkipWithError("listen failed");
    return;
  }
  double rps = 0;
  for (auto _ : state) {
    std::string cmd = "wrk -t4 -c64 -d10s http://" + *addr + "/small.txt 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    char line[512];
    while (p && fgets(line, sizeof line, p)) {
      if (std::string_view(line).starts_with("Requests/sec:")) rps = std::atof(line + 13);
    }
    if (p) pclose(p);
  }
  state.counters["requests_per_s"] = rps;
  server.Close();
}
BENCHMARK(BM_WrkSmallFiles)->Iterations(1)->Unit(benchmark::kSecond);
