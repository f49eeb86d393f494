#include <benchmark/benchmark.h>

#include <string>

#include "alloc_counter.h"
#include "pkg/emailrender/decl.h"
#include "pkg/emailrender/document.h"
#include "pkg/emailrender/render.h"
#include "pkg/emailrender/richtext.h"
#include "pkg/emailrender/words.h"

namespace {

using vesk::prose::Map;
using vesk::prose::Value;
namespace er = pkg::emailrender;

const char kDoc[] = R"(<document lang="en">
  <subject><text><en>Your order {{order}}</en></text></subject>
  <preview><text><en>Thanks, {{name}}</en></text></preview>
  <section>
    <heading><text><en>Hello {{name}}</en></text></heading>
    <paragraph><text><en>Thanks for your <b>order</b>. We will write again when it ships.</en></text></paragraph>
    <paragraph><text><en>Questions? See <a href="https://shop.example/help">help</a>.</en></text></paragraph>
    <fields>
      <item value="{{order}}"><text><en>Order</en></text></item>
      <item value="{{date}}"><text><en>Date</en></text></item>
      <item value="{{total}}"><text><en>Total</en></text></item>
      <item value="{{ship}}"><text><en>Shipping</en></text></item>
      <item value="{{pay}}"><text><en>Payment</en></text></item>
      <item value="{{note}}"><text><en>Note</en></text></item>
    </fields>
    <list source="lines">
      <item value="{{item}}"><text><en>Item</en></text></item>
      <item value="{{qty}}" align="right"><text><en>Qty</en></text></item>
      <item value="{{price}}" align="right"><text><en>Price</en></text></item>
    </list>
    <button url="https://shop.example/orders/{{order}}"><text><en>View order</en></text></button>
    <divider/>
  </section>
</document>)";

er::Options options() {
  er::Options o;
  o.Brand.Name = "Shop";
  o.Brand.Address = "1 Main St";
  o.UnsubscribeURL = "https://shop.example/u";
  vesk::prose::List lines;
  for (int i = 0; i < 20; i++) {
    lines.emplace_back(vesk::prose::MakeMap(
        Map{{"item", "Oak chair no. " + std::to_string(i)}, {"qty", i + 1}, {"price", "$" + std::to_string(100 + i)}}));
  }
  o.Data = std::make_shared<const Map>(Map{{"name", "Ann"},
                                           {"order", "A-1001"},
                                           {"date", "2026-03-01"},
                                           {"total", "$2,410.00"},
                                           {"ship", "Courier"},
                                           {"pay", "Card"},
                                           {"note", "Leave at the door\nThank you"},
                                           {"lines", vesk::prose::MakeList(lines)}});
  return o;
}

void BM_Render(benchmark::State& state) {
  const er::Document doc = *er::ParseDocument(kDoc);
  const er::Options o = options();
  int64_t peak = 0;
  size_t html = 0;
  for (auto _ : state) {
    const int64_t base = benchalloc::ResetPeak();
    auto r = er::Render(&doc, o);
    peak = std::max(peak, benchalloc::PeakSince(base));
    html = r->HTML.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["html_bytes"] = static_cast<double>(html);
  state.counters["peak_heap_x_html"] = static_cast<double>(peak) / static_cast<double>(html);
}
BENCHMARK(BM_Render);

std::string tenKiB() {
  std::string s = "<document lang=\"en\"><subject><text><en>S</en><es>S</es></text></subject>";
  while (s.size() < 10 * 1024) {
    s += "<section background=\"muted\"><column width=\"60\"><heading size=\"lg\"><text><en>Hello <b>{{name}}</b> &amp; "
         "co</en><es>Hola</es></text></heading><paragraph><text><en>Words with a <a "
         "href=\"https://x.example\">link</a>.</en></text></paragraph></column><column><fields><item "
         "value=\"{{a}}\"><text><en>A</en></text></item></fields></column></section>";
  }
  return s + "</document>";
}

void BM_ParseWrite10K(benchmark::State& state) {
  const std::string src = tenKiB();
  for (auto _ : state) {
    auto d = er::ParseDocument(src);
    benchmark::DoNotOptimize(er::WriteDocument(*d));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_ParseWrite10K);

void BM_SanitizeRichText(benchmark::State& state) {
  std::string s;
  while (s.size() < (1u << 20)) s += "Plain words of a message go <b>here</b>, ";  // a mark every 40 bytes
  for (auto _ : state) benchmark::DoNotOptimize(er::sanitizeRichText(s, true));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_SanitizeRichText);

// A declaration of about 5 KiB: a dozen fields, a list, and a document.
std::string fiveKiBDecl() {
  std::string s = "<email label=\"::Order shipped\" category=\"transactional\" description=\"sent when it leaves\">";
  for (int i = 0; i < 12; i++) {
    s += "<field name=\"f" + std::to_string(i) + "\" type=\"money\" label=\"::Field " + std::to_string(i) +
         "\" example=\"12.50\"/>";
  }
  s += "<field name=\"due\" type=\"date\" label=\"::Due\" example=\"2026-10-30\"/>";
  s += "<field name=\"lines\" type=\"list\" label=\"::Lines\"><field name=\"item\" label=\"::Item\"/>"
       "<field name=\"qty\" type=\"number\" label=\"::Qty\" example=\"3\"/></field>";
  s += "<document lang=\"en\"><subject><text><en>Shipped {{order}}</en><es>Enviado</es></text></subject>";
  while (s.size() < 5 * 1024 - 200) {
    s += "<section><heading><text><en>Hello {{name}}</en></text></heading><paragraph><text><en>Your order is "
         "<b>on its way</b>.</en><es>Tu pedido va en camino.</es></text></paragraph></section>";
  }
  return s + "</document></email>";
}

void BM_ParseDecl5K(benchmark::State& state) {
  const std::string src = fiveKiBDecl();
  for (auto _ : state) benchmark::DoNotOptimize(er::ParseDecl("shipped", src));
  state.counters["bytes"] = static_cast<double>(src.size());
}
BENCHMARK(BM_ParseDecl5K);

void BM_Fields10K(benchmark::State& state) {
  const er::Document doc = *er::ParseDocument(tenKiB());
  for (auto _ : state) benchmark::DoNotOptimize(er::Fields(doc, "en"));
}
BENCHMARK(BM_Fields10K);

void BM_ProseFromTyped(benchmark::State& state) {
  std::string s;
  while (s.size() < (1u << 20)) s += "Typed words of a message & more go <b>here</b>, ";  // a mark every 25 bytes
  for (auto _ : state) benchmark::DoNotOptimize(er::ProseFromTyped(s));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_ProseFromTyped);

}  // namespace
