#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "vesk/prose/markdown.h"
#include "vesk/prose/template.h"
#include "vesk/timex/zone.h"

namespace vesk::prose {
namespace {

std::string render(std::string_view src, const Map& data, RenderOptions* o = nullptr) {
  Result<Template> t = Parse(src);
  if (!t) return "PARSE " + t.error().Text();
  Result<std::string> out = t->Render(&data, o);
  if (!out) return "ERR " + out.error().Text();
  return *out;
}

TEST(Render, EscapingFollowsTheFilterChain) {
  Map d{{"name", "bread & butter"}, {"safe", Safe{"a<br>b"}}, {"q", "it's \"x\" <y>"}};
  struct Case {
    std::string tmpl, escape, want;
  } cases[] = {
      {"{{name}}", "html", "bread &amp; butter"},
      {"{{name|raw}}", "html", "bread & butter"},
      {"{{name|escape}}", "html", "bread &amp; butter"},
      {"{{name|html|uppercase}}", "html", "BREAD &AMP; BUTTER"},
      {"{{name|uppercase}}", "html", "BREAD &amp; BUTTER"},
      {"{{name}}", "", "bread & butter"},
      {"{{q}}", "xml", "it&#39;s &#34;x&#34; &lt;y&gt;"},
      {"{{safe}}", "html", "a<br>b"},
      {"{{safe}}", "", "a<br>b"},
      {"{{safe|uppercase}}", "html", "A<BR>B"},
  };
  for (const Case& c : cases) {
    RenderOptions o;
    o.Escape = c.escape;
    EXPECT_EQ(render(c.tmpl, d, &o), c.want) << c.tmpl << " " << c.escape;
  }
}

TEST(Render, InvalidEscapeModeIsAPlainError) {
  RenderOptions o;
  o.Escape = "js";
  Map d;
  EXPECT_EQ(render("x", d, &o), "ERR prose: invalid escape mode \"js\" (want \"\", \"html\" or \"xml\")");
}

TEST(Render, DefaultsAreWrittenBack) {
  RenderOptions o;
  Map d;
  render("x", d, &o);
  EXPECT_EQ(o.Language, "en");
  EXPECT_EQ(o.DefaultLanguage, "en");
  EXPECT_EQ(o.MaxDepth, 100);
  EXPECT_TRUE(o.Localizer);
}

TEST(Render, ValuesPrintInTheirTextForm) {
  auto zone = timex::FixedZone("CET", 3600);
  Map d{{"f1", 1500000.0},
        {"f2", 2.50},
        {"f3", 3.0},
        {"f4", 0.0001},
        {"f5", 1e-05},
        {"f32", 0.1f},
        {"i", -42},
        {"u", 18446744073709551615ull},
        {"b", true},
        {"list", MakeList({"a", 1, nullptr})},
        {"map", MakeMap(Map{{"z", 1}, {"a", "x"}})},
        {"rec", MakeRecord({{"Name", "Ann"}, {"Age", 7}})},
        {"when", timex::Date(2026, 3, 1, 9, 30, 0, 0, zone)},
        {"nil", nullptr}};
  struct Case {
    std::string tmpl, want;
  } cases[] = {
      {"{{f1}} {{f2}} {{f3}} {{f4}} {{f5}} {{f32}}", "1.5e+06 2.5 3 0.0001 1e-05 0.1"},
      {"{{i}} {{u}} {{b}}", "-42 18446744073709551615 true"},
      {"{{list}} {{map}} {{rec}}", "[a 1 <nil>] map[a:x z:1] {Ann 7}"},
      {"{{when}}", "2026-03-01 09:30:00 +0100 CET"},
      {"{{when|iso}} {{when|uppercase|iso}}", "2026-03-01T09:30:00+01:00 2026-03-01T09:30:00+01:00"},
      {"[{{nil}}][{{nil|format:c}}]", "[][]"},
      {"{{rec.name}} {{rec.AGE}}", "Ann 7"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.tmpl, d), c.want) << c.tmpl;
}

TEST(Render, PathsAndMissingValues) {
  auto inner = MakeMap(Map{{"name", "first"}});
  Map d{{"items", MakeList({Value(inner), Value("second")})},
        {"empty", MakeList({})},
        {"i", 1},
        {"fi", 1.9},
        {"nan", std::nan("")},
        {"big", 1e300},
        {"si", "1"},
        {"ref", Ref(std::make_shared<const Value>(inner))},
        {"none", Ref()},
        {"x", nullptr}};
  struct Case {
    std::string tmpl, want, missing;
  } cases[] = {
      {"{{items[0].name}}", "first", ""},
      {"{{items[i]}}|{{items[fi]}}|{{items[si]}}", "second|second|second", ""},
      {"{{items[-1]}}{{items.0}}{{items.length}}", "", "items.[-1],items.0,items.length,"},
      {"{{items[nan]}}{{items[big]}}", "", "items.[nan],items.[big],"},
      {"{{empty[0].name}}", "", "empty.[0].name,"},
      {"{{ref.name}}", "first", ""},
      {"{{none.name}}", "", "none.name,"},
      {"{{none}}", "", "none,"},
      {"[IF ref]y[END][IF none]n[END]", "y", ""},
      {"{{x}}", "", ""},
      {"{{nothing}}", "", "nothing,"},
      {"{{[0]}}", "", "[0],"},
  };
  for (const Case& c : cases) {
    std::string missing;
    RenderOptions o;
    o.OnMissing = [&](std::string_view p) { missing += std::string(p) + ","; };
    EXPECT_EQ(render(c.tmpl, d, &o), c.want) << c.tmpl;
    EXPECT_EQ(missing, c.missing) << c.tmpl;
  }
}

// Records calls of Format, the way a site localizer would see them.
class FakeLocalizer : public Localizer {
 public:
  std::string Format(std::string_view format, const Value& v) const override {
    return "<" + std::string(format) + ":" + v.String() + ">";
  }
};

TEST(Render, Filters) {
  Map d{{"s", "  hello   wORLD\n"}, {"total", 1500.5}, {"n", 12}, {"x", "Ünïcode ß"}};
  struct Case {
    std::string tmpl, want;
  } cases[] = {
      {"{{s|capitalize}}", "Hello World"},
      {"{{x|uppercase}}|{{x|lowercase}}", "ÜNÏCODE ß|ünïcode ß"},
      {"{{total|format:c}}", "$1,500.50"},
      {"{{n|format:i|format:f}}", "12.00"},
      {"{{total|bogus}}", "ERR render error: unknown filter \"bogus\""},
      {"{{total|format}}", "ERR render error: format filter needs an argument (e.g. format:c)"},
      {"{{s|markdown}}", "<p>hello   wORLD</p>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.tmpl, d), c.want) << c.tmpl;

  RenderOptions o;
  o.Localizer = std::make_shared<FakeLocalizer>();
  o.CustomFilters["shout"] = [](const Value& v, std::span<const std::string_view> args) -> Result<std::string> {
    return v.AsText() + "!" + (args.empty() ? "" : std::string(args[0]));
  };
  o.CustomFilters["fail"] = [](const Value&, std::span<const std::string_view>) -> Result<std::string> {
    return std::unexpected(errorx::New("custom failed"));
  };
  EXPECT_EQ(render("{{n|format:c}} {{n|shout:?}} {{n|uppercase|shout}}", d, &o), "<c:12> 12!? 12!");
  EXPECT_EQ(render("{{n|fail}}", d, &o), "ERR custom failed");
}

TEST(Render, Conditions) {
  struct Case {
    std::string tmpl;
    Map data;
    std::string want;
  } cases[] = {
      {"[IF count]y[ELSE]n[END]", {{"count", 0}}, "n"},
      {"[IF count]y[ELSE]n[END]", {{"count", 0.0}}, "n"},
      {"[IF count]y[ELSE]n[END]", {{"count", ""}}, "n"},
      {"[IF count]y[ELSE]n[END]", {{"count", MakeList({})}}, "n"},
      {"[IF count]y[ELSE]n[END]", {}, "n"},
      {"[IF count]y[ELSE]n[END]", {{"count", "0"}}, "y"},
      {"[IF count]y[ELSE]n[END]", {{"count", "false"}}, "y"},
      {"[IF count]y[ELSE]n[END]", {{"count", std::nan("")}}, "y"},
      {"[IF NOT count]y[ELSE]n[END]", {{"count", 1}}, "n"},
      {"[IF code = 7]y[ELSE]n[END]", {{"code", "007"}}, "y"},
      {"[IF code = 7]y[ELSE]n[END]", {{"code", 7.0}}, "y"},
      {"[IF code = 7]y[ELSE]n[END]", {{"code", Safe{"007"}}}, "n"},
      {"[IF code = 7]y[ELSE]n[END]", {{"code", Safe{"7"}}}, "y"},
      {"[IF name = 'oak']y[ELSE]n[END]", {{"name", "Oak"}}, "n"},
      {"[IF a = b]y[ELSE]n[END]", {}, "y"},
      {"[IF a != b]y[ELSE]n[END]", {{"a", 1}}, "y"},
      {"[IF a > 5]y[ELSE]n[END]", {}, "y"},
      {"[IF a < 5]y[ELSE]n[END]", {}, "n"},
      {"[IF a >= 5]y[ELSE]n[END]", {{"a", 5}}, "y"},
      {"[IF a <= 5]y[ELSE]n[END]", {{"a", 6}}, "n"},
      {"[IF a > limit]y[ELSE]n[END]", {{"a", 10}, {"limit", "9.5"}}, "y"},
      {"[IF a > 'b']y[ELSE]n[END]", {{"a", "c"}}, "y"},
      {"[IF on = true]y[ELSE]n[END]", {{"on", true}}, "y"},
      {"[IF a = 0x1p4]y[ELSE]n[END]", {{"a", 16}}, "y"},
      {"[IF a = 0x10]y[ELSE]n[END]", {{"a", 16}}, "n"},
      {"[IF a = 0x10]y[ELSE]n[END]", {{"a", 16}, {"0x10", 16}}, "y"},
      {"[IF a = 1_000]y[ELSE]n[END]", {{"a", "1000"}}, "y"},
      {"[IF on = true]y[ELSE]n[END]", {{"on", "true"}}, "y"},
      {"[IF a][ELIF b]B[ELIF c]C[ELSE]E[END]", {{"c", 1}}, "C"},
      {"[IF a][ELIF b]B[ELIF c]C[ELSE]E[END]", {}, "E"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.tmpl, c.data), c.want) << c.tmpl;
}

TEST(Render, Loops) {
  Map rows{{"rows", MakeList({Value(MakeMap(Map{{"id", 1}, {"cells", MakeList({"a", "b"})}})),
                              Value(MakeMap(Map{{"id", 2}, {"cells", MakeList({"c"})}}))})},
           {"items", MakeList({"a", "b"})},
           {"index", "data"}};
  struct Case {
    std::string tmpl, want;
  } cases[] = {
      {"[FOR i IN 3..1]x[END]", ""},
      {"[FOR i IN 1..3]{{i}}{{index0}}[END]", "102132"},
      {"[FOR x IN items]{{index}}:{{x}}[IF is_last].[ELSE],[END][END]", "1:a,2:b."},
      {"[FOR index IN items]{{index}}[END]", "12"},
      {"[FOR r IN rows][FOR c IN r.cells]{{r.id}}{{c}}[END];[END]", "ab;c;"},
      {"[FOR x IN items][IF is_first]{{x}}[END][END]", "a"},
      {"[FOR x IN missing]x[END][FOR x IN index]x[END]", ""},
      {"{{index}}", "data"},
      {"[FOR i IN 9223372036854775806..9223372036854775807]{{i}},[END]", "9223372036854775806,9223372036854775807,"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.tmpl, rows), c.want) << c.tmpl;
}

TEST(Render, LimitsHold) {
  Map d;
  EXPECT_EQ(render("[FOR i IN 1..2000000]x[END]", d), "ERR render error: loop passes exceed 1000000");
  EXPECT_EQ(render("[FOR i IN -9223372036854775808..9223372036854775807][END]", d),
            "ERR render error: loop passes exceed 1000000");
  std::string big(1 << 20, 'x');
  Map b{{"big", big}};
  EXPECT_EQ(render("[FOR i IN 1..100]{{big}}[END]", b), "ERR render error: output exceeds 67108864 bytes");

  std::string nested;
  for (int i = 0; i < 100; i++) nested += "[IF a]";
  for (int i = 0; i < 100; i++) nested += "[END]";
  Map a{{"a", true}};
  EXPECT_EQ(render(nested, a), "ERR render error: maximum recursion depth (100) exceeded");
  RenderOptions o;
  o.MaxDepth = 101;
  EXPECT_EQ(render(nested, a, &o), "");
  RenderOptions neg;
  neg.MaxDepth = -1;
  EXPECT_EQ(render("x", a, &neg), "ERR render error: maximum recursion depth (-1) exceeded");
}

TEST(Render, Includes) {
  Map d{{"name", "Ann & Bo"}};
  RenderOptions o;
  o.Escape = "html";
  o.Include = [](std::string_view name) -> Result<std::string> {
    if (name == "a") return std::string("[INCLUDE a]");
    if (name == "head") return std::string("<h1>{{name}}</h1>");
    if (name == "bad") return std::string("{{");
    if (name == "inner") return std::string("{{x|nope}}");
    return std::unexpected(errorx::New("no such partial"));
  };
  EXPECT_EQ(render("[INCLUDE head]", d, &o), "<h1>Ann &amp; Bo</h1>");
  EXPECT_EQ(render("[INCLUDE a]", d, &o), "ERR render error: [INCLUDE a]: includes nested more than 10 deep — a cycle");
  EXPECT_EQ(render("[INCLUDE bad]", d, &o),
            "ERR render error: [INCLUDE bad]: parse error at position 2: unclosed variable expression");
  EXPECT_EQ(render("[INCLUDE zz]", d, &o), "ERR render error: [INCLUDE zz]: no such partial");
  Map x{{"x", 1}};
  EXPECT_EQ(render("[INCLUDE inner]", x, &o), "ERR render error: unknown filter \"nope\"");
  EXPECT_EQ(render("[INCLUDE a]", d), "ERR render error: [INCLUDE a]: this template cannot include others");
}

TEST(Render, Translations) {
  Map d{{"name", "<Ann>"}};
  RenderOptions o;
  o.Escape = "html";
  o.Translate = [](std::string_view key) -> std::string {
    if (key == "hello") return "Hello {{name}}";
    if (key == "loop") return "{{t:loop}}";
    if (key == "bad") return "{{";
    return std::string(key);
  };
  EXPECT_EQ(render("{{t:hello}}", d, &o), "Hello &lt;Ann&gt;");
  EXPECT_EQ(render("{{t: <b>x</b> }}", d, &o), "<b>x</b>");
  EXPECT_EQ(render("{{t:loop}}", d, &o), "ERR render error: translation recursion depth exceeded for key loop");
  EXPECT_EQ(render("{{t:bad}}", d, &o),
            "ERR render error: invalid translation template for key bad: parse error at position 2: unclosed variable "
            "expression");
  // The built-in lookup falls back to the text after "::", which is parsed.
  Map n{{"x", 5}};
  EXPECT_EQ(render("{{t:checkout::Pay}}", n), "Pay");
  EXPECT_EQ(render("{{t:Plain {x}}}", n), "Plain {x}");
}

TEST(Render, Variables) {
  struct Case {
    std::string tmpl;
    std::vector<std::string> want;
  } cases[] = {
      {"[FOR x IN items]{{x.name}}{{index}}{{total}}[END][IF NOT user.admin]{{user.name}}[END]",
       {"items", "index", "total", "user"}},
      {"{{.}}{{t:key}}[INCLUDE x]", {}},
      {"[IF a > b.c]{{order.total}}[END][FOR i IN 1..2]{{i}}[END]", {"a", "b", "order"}},
      {"[FOR r IN rows][FOR c IN r.cells]{{r.x}}{{c}}[END][END]", {"rows"}},
      {"{{items[i]}}{{items[0]}}", {"items"}},
  };
  for (const Case& c : cases) {
    Result<Template> t = Parse(c.tmpl);
    ASSERT_TRUE(t) << c.tmpl;
    EXPECT_EQ(t->Variables(), c.want) << c.tmpl;
  }
}

TEST(Render, RowOverlaysData) {
  Map d{{"name", "data"}, {"other", "o"}};
  Map row{{"name", "row"}};
  Result<Template> t = Parse("{{name}} {{other}}");
  ASSERT_TRUE(t);
  EXPECT_EQ(*t->Render(&d, &row, nullptr), "row o");
  EXPECT_EQ(*t->Render(nullptr, nullptr, nullptr), " ");
}

TEST(Render, ManyThreadsShareOneTemplate) {
  Result<Template> t = Parse("[FOR x IN items]{{x}}-{{index}} [END]");
  ASSERT_TRUE(t);
  Map d{{"items", MakeList({"a", "b", "c"})}};
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int i = 0; i < 8; i++) {
    threads.emplace_back([&] {
      for (int k = 0; k < 500; k++) {
        if (*t->Render(&d) != "a-1 b-2 c-3 ") bad++;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad, 0);
}

TEST(Markdown, Rules) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"# Title {#top}\n", "<h1 id=\"top\">Title</h1>\n"},
      {"#NoSpace", "<p>#NoSpace</p>\n"},
      {"a *b* c", "<p>a <em>b</em> c</p>\n"},
      {"foo*bar*baz", "<p>foo*bar*baz</p>\n"},
      {"**bold**word", "<p>**bold**word</p>\n"},
      {"snake_case_name", "<p>snake_case_name</p>\n"},
      {"~~gone~~", "<p><del>gone</del></p>\n"},
      {"line\\\nbreak", "<p>line<br />\nbreak</p>\n"},
      {"---\n", "<hr />\n"},
      {"[x](https://a.example/p)", "<p><a href=\"https://a.example/p\">x</a></p>\n"},
      {"[x](/docs) [y](../up) [z](./)", "<p><a href=\"/docs\">x</a> <a href=\"../up\">y</a> <a href=\"./\">z</a></p>\n"},
      {"[x](javascript:alert(1))", "<p><tt>x</tt></p>\n"},
      {"[x](mailto:a@b.example)", "<p><tt>x</tt></p>\n"},
      {"write to a@b.example", "<p>write to <a href=\"mailto:a@b.example\">a@b.example</a></p>\n"},
      {"see https://a.example now", "<p>see <a href=\"https://a.example\">https://a.example</a> now</p>\n"},
      {"![alt *x*](javascript:x \"t\")", "<p><img src=\"javascript:x\" alt=\"alt x\" title=\"t\" /></p>\n"},
      {"<script>alert(1)</script>\n\nok <b>x</b>", "<p>ok x</p>\n"},
      {"```go\nx < 1\n```\n", "<pre><code class=\"language-go\">x &lt; 1\n</code></pre>\n"},
      {"|a|b|\n|---|:---:|\n|1|2|\n",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th align=\"center\">b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td "
       "align=\"center\">2</td>\n</tr>\n</tbody>\n</table>\n"},
      {"&copy; &bogus; &#x41;", "<p>© &amp;bogus; A</p>\n"},
      {"\"quotes\" -- no smart", "<p>&#34;quotes&#34; -- no smart</p>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RenderMarkdown(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vesk::prose
