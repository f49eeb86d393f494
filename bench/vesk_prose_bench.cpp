#include <benchmark/benchmark.h>

#include <string>

#include "alloc_counter.h"
#include "vesk/prose/markdown.h"
#include "vesk/prose/template.h"

namespace {

using vesk::prose::Map;
using vesk::prose::Value;

// A 20 KiB page: 150 placeholders, 12 blocks (ten IFs and two loops over
// 50 rows), filler text between them.
std::string page() {
  static const std::string kFiller =
      "<p class=\"lead\">Our workshop builds chairs, desks and shelves from local oak and ash; every piece is "
      "finished by hand and signed by its maker.</p>\n";
  std::string s = "<!DOCTYPE html>\n<html><head><title>{{site.title}}</title></head><body>\n";
  for (int i = 0; i < 70; i++) {
    s += "<h2>{{site.title}} &mdash; {{user.name}}</h2>\n";
    if (i % 7 == 0) s += "[IF user.admin]<a href=\"/admin\">{{user.email}}</a>[END]\n";
    s += kFiller;
    if (i % 7 < 4) s += kFiller;
  }
  s += "<table>\n[FOR r IN rows]\n  <tr><td>{{index}}</td><td>{{r.name}}</td><td>{{r.price}}</td><td>{{r.note}}</td>"
       "<td>{{r.sku}}</td></tr>\n[END]\n</table>\n";
  s += "<ul>\n[FOR r IN others]\n  <li>{{r.name}} {{r.price}} {{r.note}} {{r.sku}} {{index0}}</li>\n[END]\n</ul>\n";
  s += "</body></html>\n";
  return s;
}

std::shared_ptr<const Map> data() {
  vesk::prose::List rows;
  for (int i = 0; i < 50; i++) {
    rows.emplace_back(vesk::prose::MakeMap(Map{{"name", "Oak chair no. " + std::to_string(i)},
                                               {"price", 120.5 + i},
                                               {"note", "hand-finished & signed"},
                                               {"sku", "OAK-" + std::to_string(1000 + i)}}));
  }
  auto list = vesk::prose::MakeList(rows);
  return std::make_shared<const Map>(Map{{"site", vesk::prose::MakeMap(Map{{"title", "Oak & Ash"}})},
                                         {"user", vesk::prose::MakeMap(Map{{"name", "Ann <admin>"},
                                                                           {"email", "ann@oak.example"},
                                                                           {"admin", true}})},
                                         {"rows", list},
                                         {"others", list}});
}

void BM_Parse20K(benchmark::State& state) {
  const std::string src = page();
  for (auto _ : state) {
    auto t = vesk::prose::Parse(src);
    benchmark::DoNotOptimize(t);
  }
  state.counters["bytes"] = static_cast<double>(src.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_Parse20K);

void BM_ParseLiteral1MiB(benchmark::State& state) {
  std::string src;
  while (src.size() < (1u << 20)) src += "Plain words with [brackets], {braces} and <tags> but no markup at all.\n";
  for (auto _ : state) {
    auto t = vesk::prose::Parse(src);
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_ParseLiteral1MiB);

void BM_Render20K(benchmark::State& state) {
  static const vesk::prose::Template t = *vesk::prose::Parse(page());
  static const std::shared_ptr<const Map> d = data();
  int64_t allocs = 0;
  size_t size = 0;
  for (auto _ : state) {
    vesk::prose::RenderOptions o;
    o.Escape = "html";
    const int64_t before = benchalloc::allocs.load();
    auto out = t.Render(d.get(), &o);
    allocs += benchalloc::allocs.load() - before;
    size = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["allocs/render"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
  state.counters["out_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Render20K)->ThreadRange(1, 16)->UseRealTime();

void BM_Markdown10K(benchmark::State& state) {
  std::string md;
  while (md.size() < 10 * 1024) {
    md += "## Our workshop {#workshop}\n\n"
          "Every chair we make starts as a plank of local oak. We cut, join and sand it by hand, then finish it with\n"
          "oil and wax so that the grain shows. Each piece is *signed* by its maker and comes with a **ten-year**\n"
          "guarantee. Read more in our [care guide](https://oak.example/care) or write to help@oak.example.\n\n"
          "- Chairs, stools and benches\n- Desks and tables\n- Shelves made to measure\n\n"
          "| Item | Price |\n|------|------:|\n| Chair | 120 |\n| Desk | 480 |\n\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(vesk::prose::RenderMarkdown(md));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * md.size()));
}
BENCHMARK(BM_Markdown10K);

}  // namespace
