// Schema validation throughput (reading included) on a 1 MB views file, the
// heap a 1 MB file of empty elements takes once read, and schema loading.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "pkg/xml/schema/registry.h"
#include "pkg/xml/schema/schema.h"
#include "pkg/xml/schema/validate.h"
#include "vesk/xmlread/reader.h"

namespace {

using namespace pkg::xml::schema;

// A views file of about `bytes`: list columns and a nested detail layout.
std::string viewsFile(size_t bytes) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<views>\n  <list sort=\"name\" rowDelete=\"true\">\n";
  for (int i = 0; i < 20; i++) {
    s += "    <field name=\"col" + std::to_string(i) + "\" width=\"120\" sum=\"true\" hideIf=\"state = 'done'\"/>\n";
  }
  s += "  </list>\n  <detail returnOnSave=\"true\" formStyle=\"tabs\">\n";
  s += "    <actions><action name=\"approve\" label=\"::Approve\" handler=\"approve\" visibleIf=\"state = &quot;draft&quot;\"/></actions>\n";
  for (int i = 0; s.size() < bytes; i++) {
    std::string n = std::to_string(i);
    s += "    <row hideIf=\"x &gt; 1\">\n      <col>\n        <card title=\"::Card " + n + "\">\n";
    s += "          <group label=\"::Group " + n + "\" cols=\"2\">\n";
    for (int j = 0; j < 6; j++) {
      s += "            <field name=\"f" + n + "_" + std::to_string(j) +
           "\" label=\"::Field\" readonlyIf=\"state != 'draft'\" colspan=\"1\"/>\n";
    }
    s += "            <composite widget=\"address\" label=\"::Address\"><field name=\"street\"/></composite>\n";
    s += "          </group>\n        </card>\n      </col>\n    </row>\n";
    s += "    <relatedList ref=\"lines" + n + "\" label=\"::Lines\"><field name=\"qty\"/></relatedList>\n";
  }
  s += "  </detail>\n</views>\n";
  return s;
}

void BM_ValidateWithSchema_Views1MB(benchmark::State& state) {
  const std::string doc = viewsFile(1 << 20);
  SchemaPtr views = *GetSchema("views");
  if (!ValidateWithSchema(doc, *views).empty()) state.SkipWithError("fixture has problems");
  for (auto _ : state) {
    auto problems = ValidateWithSchema(doc, *views);
    benchmark::DoNotOptimize(problems);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ValidateWithSchema_Views1MB)->Unit(benchmark::kMillisecond);

void BM_ValidateViewXML_1MB(benchmark::State& state) {
  const std::string doc = viewsFile(1 << 20);
  for (auto _ : state) {
    auto r = ValidateViewXML(doc);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ValidateViewXML_1MB)->Unit(benchmark::kMillisecond);

size_t heapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// 1 MB of empty elements: the heap the read document holds.
void BM_Read_EmptyElements1MB(benchmark::State& state) {
  std::string doc = "<r>";
  while (doc.size() < (1 << 20)) doc += "<a/>";
  doc += "</r>";
  double heap_mb = 0;
  for (auto _ : state) {
    const size_t before = heapInUse();
    auto d = vesk::xmlread::Read(doc);
    heap_mb = static_cast<double>(heapInUse() - before) / (1 << 20);
    benchmark::DoNotOptimize(d);
  }
  state.counters["heap_MB"] = heap_mb;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Read_EmptyElements1MB)->Unit(benchmark::kMillisecond);

void BM_LoadSchema_Views(benchmark::State& state) {
  const std::string src = *Source("views");
  for (auto _ : state) {
    auto s = LoadSchema(src);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_LoadSchema_Views);

}  // namespace
