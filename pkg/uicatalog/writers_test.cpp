// The code writers: golden texts on a small catalog that has one of each
// case, counts on the carried catalog, the round trip of the engine
// interfaces through their reader, the conversion tables of the natives, and
// the errors the glue and the bridge answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "pkg/uicatalog/catalog.h"
#include "pkg/uicatalog/embedded.h"
#include "pkg/uicatalog/goiface.h"
#include "pkg/uicatalog/writers.h"
#include "vesk/text/unicode.h"

namespace pkg::uicatalog {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

const Catalog& small() {
  static const Catalog c = [] {
    auto c = Parse(readFile(std::string(UICATALOG_TESTDATA) + "/small.xml"));
    if (!c) ADD_FAILURE() << c.error().Text();
    return c ? *c : Catalog{};
  }();
  return c;
}

const Catalog& current() {
  static const Catalog c = [] {
    auto c = Parse(EmbeddedCurrent());
    if (!c) ADD_FAILURE() << c.error().Text();
    return c ? *c : Catalog{};
  }();
  return c;
}

size_t count(std::string_view text, std::string_view needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

// Lines that start with prefix (after the indent) and end with suffix.
size_t countLines(std::string_view text, std::string_view prefix, std::string_view suffix = "") {
  size_t n = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    while (!line.empty() && line[0] == '\t') line.remove_prefix(1);
    if (line.starts_with(prefix) && line.ends_with(suffix)) n++;
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  return n;
}

TEST(Writers, MatchTheirGoldenTextsOnTheSmallCatalog) {
  const Catalog& c = small();
  auto glue = c.WindowsGlue("Telvora.Engine");
  auto bridge = c.Bridge("native/engine");
  ASSERT_TRUE(glue) << glue.error().Text();
  ASSERT_TRUE(bridge) << bridge.error().Text();
  const std::pair<const char*, std::string> outputs[] = {
      {"small.interfaces.go", c.EngineInterfaces("engine")},
      {"small.glue.cs", *glue},
      {"small.bridge.go", *bridge},
      {"small.natives.go", c.Natives("engine")},
      {"small.fakes.go", c.Fakes("engine")},
  };
  bool update = std::getenv("VOK_UPDATE_GOLDEN") != nullptr;
  for (const auto& [name, text] : outputs) {
    std::string path = std::string(UICATALOG_TESTDATA) + "/" + name + ".golden";
    if (update) {
      std::ofstream(path, std::ios::binary) << text;
      continue;
    }
    EXPECT_EQ(text, readFile(path)) << name << " differs from its golden file (VOK_UPDATE_GOLDEN=1 rewrites it)";
    EXPECT_TRUE(text.starts_with(std::string(kGeneratedBanner) + "\n\n")) << name;
  }
  auto sharp = c.CSharp("Telvora.Engine");
  ASSERT_TRUE(sharp);
  EXPECT_EQ(*sharp, *glue);
}

TEST(Writers, AreDeterministic) {
  const Catalog& c = current();
  EXPECT_EQ(c.EngineInterfaces("engine"), c.EngineInterfaces("engine"));
  EXPECT_EQ(c.Natives("engine"), c.Natives("engine"));
  EXPECT_EQ(c.Fakes("engine"), c.Fakes("engine"));
  EXPECT_EQ(c.Bridge("x").value_or(""), c.Bridge("x").value_or("-"));
  EXPECT_EQ(c.WindowsGlue("N").value_or(""), c.WindowsGlue("N").value_or("-"));
}

TEST(EngineInterfaces, CarriedCatalogCounts) {
  const Catalog& c = current();
  ASSERT_EQ(c.Widgets.size(), 67u);
  ASSERT_EQ(c.Objects.size(), 29u);
  std::string text = c.EngineInterfaces("engine");
  EXPECT_EQ(countLines(text, "type ", "View interface {"), 67u);  // View and 66 widgets
  EXPECT_EQ(countLines(text, "type ", "Host interface {"), 21u);
  EXPECT_EQ(countLines(text, "New", "View"), 66u);
  EXPECT_EQ(countLines(text, "", "(h *Handle) " + std::string("AppHost")), 1u);
  EXPECT_EQ(count(text, "Host\n"), 21u);  // the Platform members
  EXPECT_NE(text.find("\tAPI(h *Handle) APIHost\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("}\n"));

  auto table = ReadInterfaces(text);
  ASSERT_TRUE(table) << table.error().Text();
  EXPECT_EQ(table->size(), 1u + 66 + 1 + 21 + 1);
  auto screen = BridgeMethods(*table, "ScreenView");
  ASSERT_TRUE(screen);
  ASSERT_GE(screen->size(), 20u);
  // The base's 16 setters and its one toggle come first in every view.
  EXPECT_EQ((*screen)[0].Name, "SetVisible");
  EXPECT_EQ((*screen)[16].Name, "SetOnTap");
  EXPECT_EQ((*screen)[16].Doc, "whether the script handles onTap");
  EXPECT_EQ(screen->back().Name, "Clear");
  auto views = BridgeMethods(*table, "Views");
  ASSERT_TRUE(views);
  ASSERT_EQ(views->size(), 66u);
  EXPECT_EQ((*views)[0].Params, (std::vector<BridgeParam>{{"h", "*Handle"}}));
  EXPECT_EQ((*views)[0].Results, (std::vector<std::string>{"ScreenView"}));
}

// The engine methods the catalog implies for one interface, read back.
std::vector<BridgeSig> implied(const Catalog& c, const Widget* w, const Object* o) {
  std::vector<BridgeSig> out;
  auto prop = [&](const Prop& p) {
    out.push_back({"Set" + Exported(p.Name), std::string(vesk::text::TrimSpace(p.Doc)), {{"v", EngineType(c, p.Type)}}, {}});
  };
  auto method = [&](const Method& m) {
    BridgeSig s{Exported(m.Name), std::string(vesk::text::TrimSpace(m.Doc)), {}, {}};
    for (const Arg& a : m.Args) s.Params.push_back({a.Name, a.Calls() ? "*Callback" : EngineType(c, a.Type)});
    if (!m.Returns.empty()) s.Results.push_back(EngineType(c, m.Returns));
    out.push_back(s);
  };
  if (w) {
    const Widget* base = c.Base();
    for (const Prop& p : base->Props) prop(p);
    for (const Method& e : base->Events) {
      if (e.Item.empty()) out.push_back({"Set" + Exported(e.Name), "whether the script handles " + e.Name, {{"v", "bool"}}, {}});
    }
    if (w == base) return out;
    for (const Prop& p : w->Props) prop(p);
    for (const Method& m : w->Methods) method(m);
    if (!w->Children.empty()) {
      out.push_back({"Add", "", {{"child", "View"}}, {}});
      out.push_back({"Remove", "", {{"child", "View"}}, {}});
      out.push_back({"Clear", "", {}, {}});
    }
  } else {
    for (const Prop& p : o->Props) prop(p);
    for (const Method& m : o->Methods) method(m);
  }
  return out;
}

TEST(EngineInterfaces, ReadBackListsExactlyWhatTheCatalogImplies) {
  for (const Catalog* c : {&small(), &current()}) {
    auto table = ReadInterfaces(c->EngineInterfaces("engine"));
    ASSERT_TRUE(table) << table.error().Text();
    for (const Widget& w : c->Widgets) {
      std::string name = ViewType(*c, w.Name);
      auto got = BridgeMethods(*table, name);
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(*got, implied(*c, &w, nullptr)) << name;
    }
    size_t hosts = 0;
    for (const Object& o : c->Objects) {
      std::string name = Exported(o.Name) + "Host";
      if (o.Engine) {
        EXPECT_FALSE(table->contains(name));
        continue;
      }
      hosts++;
      auto got = BridgeMethods(*table, name);
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(*got, implied(*c, nullptr, &o)) << name;
    }
    auto platform = BridgeMethods(*table, "Platform");
    ASSERT_TRUE(platform);
    EXPECT_EQ(platform->size(), hosts);
  }
}

TEST(EngineInterfaces, TypeAndNameRules) {
  const Catalog& c = current();
  const std::pair<const char*, const char*> types[] = {
      {"Insets?", "string"}, {"MenuItem[]", "string"}, {"Widget", "View"},     {"Screen", "ScreenView"},
      {"Screen?", "ScreenView"}, {"Screen[]", "string"}, {"number", "float64"}, {"action", "string"},
      {"bool", "bool"},      {"any", "string"},        {"Tone", "string"},     {"IconName", "string"},
      {"DateTime", "string"}, {"Nope", "string"},
  };
  for (const auto& [in, want] : types) EXPECT_EQ(EngineType(c, in), want) << in;
  EXPECT_EQ(Exported("api"), "API");
  EXPECT_EQ(Exported("onTap"), "OnTap");
  EXPECT_EQ(Exported(""), "");
  EXPECT_EQ(Exported("apiKey"), "ApiKey");
  const Object* app = nullptr;
  for (const Object& o : c.Objects) {
    if (o.Name == "app") app = &o;
  }
  ASSERT_NE(app, nullptr);
  for (const Method& m : app->Methods) {
    if (m.Name == "confirm") {
      EXPECT_EQ(EngineArgs(c, m.Args),
                "title string, message string, ok string, cancel string, destructive bool, done *Callback");
    }
  }
}

TEST(WindowsGlue, CarriedCatalogShape) {
  const Catalog& c = current();
  auto glue = c.WindowsGlue("Telvora.Engine");
  ASSERT_TRUE(glue) << glue.error().Text();
  const std::string& t = *glue;
  EXPECT_TRUE(t.starts_with(std::string(kGeneratedBanner) +
                            "\n\n#nullable enable\n\nusing System.Text.Json;\n\nnamespace Telvora.Engine;\n\n"));
  EXPECT_NE(t.find("\tpublic const int Version = 7;\n"), std::string::npos);
  // 66 widget views deriving from IView, IView, 21 hosts, the two factories
  // and IObjects.
  EXPECT_EQ(countLines(t, "public interface I", "View : IView"), 66u);
  EXPECT_EQ(countLines(t, "public interface IView", "IView"), 1u);
  EXPECT_EQ(countLines(t, "public interface I", "Host"), 21u);
  EXPECT_EQ(countLines(t, "public interface I"), 66u + 1 + 21 + 2 + 1);
  EXPECT_EQ(countLines(t, "public sealed class Missing"), 66u);
  EXPECT_EQ(countLines(t, "private static string? "), 66u + 1 + 21);
  EXPECT_EQ(countLines(t, "case \"New"), 66u);
  // APIHost sorts before AppHost.
  EXPECT_LT(t.find("public interface IAPIHost"), t.find("public interface IAppHost"));
  EXPECT_LT(t.find("case IAPIHost o:"), t.find("case IAppHost o:"));
  // IView is the last case of Call, after every widget view.
  EXPECT_GT(t.find("case IView o:"), t.find("case IYearBandsView o:"));
  EXPECT_NE(t.find("throw new ArgumentException(\"the engine makes no \" + method);"), std::string::npos);
  EXPECT_NE(t.find("throw new ArgumentException(target.GetType().Name + \" is no object of the engine's\");"),
            std::string::npos);
  EXPECT_NE(t.find("throw new ArgumentException(\"AppHost has no \" + method);"), std::string::npos);
  EXPECT_NE(t.find("\t\t\t\tvar arg0 = objects.View<IScreenView>(a[0]);\n\t\t\t\to.Open(arg0);\n"), std::string::npos);
  EXPECT_NE(t.find("private static string? Button(IButtonView o, string method"), std::string::npos);
  EXPECT_NE(t.find("public MissingButton(Handle h) : base(\"Button\", h) { }"), std::string::npos);
}

TEST(WindowsGlue, ReservedWordsAndTypes) {
  const std::pair<const char*, const char*> idents[] = {
      {"default", "@default"}, {"lock", "@lock"}, {"int", "@int"}, {"sealed", "@sealed"}, {"using", "@using"},
      {"operator", "@operator"}, {"value", "value"}, {"var", "var"}, {"async", "async"}, {"path", "path"},
  };
  for (const auto& [in, want] : idents) EXPECT_EQ(GlueIdent(in), want) << in;
}

// A catalog of the case fixture's base with extra lines.
std::string catalogWith(std::string_view widgetBody, std::string_view objects = "") {
  return std::string(
             "<catalog version=\"3\">\n"
             "<widget name=\"Widget\" abstract=\"true\"><prop name=\"visible\" type=\"bool\"/><event name=\"onTap\"/>"
             "</widget>\n"
             "<widget name=\"Screen\">") +
         std::string(widgetBody) + "</widget>\n" + std::string(objects) +
         "<entry name=\"init\"><arg name=\"start\" type=\"string\"/></entry>\n</catalog>\n";
}

TEST(Writers, RefuseWhatTheEngineInterfacesCannotCarry) {
  struct Case {
    const char* name;
    std::string xml;
    const char* glue;    // "" when the glue is written
    const char* bridge;  // "" when the bridge is written
  };
  const Case cases[] = {
      {"a prop and a method export one name",
       catalogWith("<prop name=\"title\" type=\"string\"/><method name=\"setTitle\"/>"),
       "interface ScreenView declares SetTitle twice", "interface ScreenView declares SetTitle twice"},
      {"a method answering a list", catalogWith("<method name=\"all\" returns=\"number[]\"/>"), "", ""},
  };
  for (const Case& tc : cases) {
    auto c = Parse(tc.xml);
    ASSERT_TRUE(c) << tc.name << ": " << c.error().Text();
    auto glue = c->WindowsGlue("N");
    auto bridge = c->Bridge("e");
    EXPECT_EQ(glue ? std::string() : glue.error().Text(), tc.glue) << tc.name;
    EXPECT_EQ(bridge ? std::string() : bridge.error().Text(), tc.bridge) << tc.name;
    // The writers without an error contract still write.
    EXPECT_FALSE(c->EngineInterfaces("engine").empty());
    EXPECT_FALSE(c->Natives("engine").empty());
    EXPECT_FALSE(c->Fakes("engine").empty());
  }
}

TEST(Bridge, CarriedCatalogShape) {
  auto bridge = current().Bridge("native/engine");
  ASSERT_TRUE(bridge) << bridge.error().Text();
  const std::string& t = *bridge;
  EXPECT_NE(t.find("package main\n\nimport engine \"native/engine\"\n\n"), std::string::npos);
  EXPECT_EQ(countLines(t, "type b", " struct {"), 1u + 66 + 21);
  EXPECT_EQ(countLines(t, "func (o *b", ") objectID() int64 {"), 1u + 66 + 21);
  EXPECT_EQ(countLines(t, "func (views) New"), 66u);
  EXPECT_EQ(countLines(t, "func (platform) "), 21u);
  EXPECT_EQ(countLines(t, "callHost(0, "), 66u + 21);
  EXPECT_LT(t.find("type bAPIHost struct"), t.find("type bAppHost struct"));
  EXPECT_LT(t.find("type bYearBandsView struct"), t.find("func (views) NewScreen"));
  EXPECT_NE(t.find("func (o *bAppHost) Open(screen engine.ScreenView) {\n\tscreenID := objectOf(screen)\n"
                   "\tcallHost(o.id, \"Open\", []any{screenID})\n}\n"),
            std::string::npos);
  EXPECT_NE(t.find("func (o *bStorageHost) Get(key string) string {\n\treturn callHost(o.id, \"Get\", []any{key})\n}"),
            std::string::npos);
  EXPECT_NE(t.find("func (o *bScreenView) Add(child engine.View) {\n\tchildID := objectOf(child)\n"), std::string::npos);
  EXPECT_TRUE(t.ends_with("\treturn o\n}\n"));
}

TEST(Natives, CarriedCatalogCounts) {
  std::string t = current().Natives("engine");
  EXPECT_EQ(countLines(t, "type ui", " struct {"), 66u + 21);
  EXPECT_EQ(countLines(t, "func (e *Engine) new"), 66u);
  EXPECT_EQ(countLines(t, "func (o *ui", ") viewOf() View {"), 66u);
  EXPECT_EQ(countLines(t, "Name:      \"ui."), 66u);
  EXPECT_EQ(countLines(t, "Name: \"->ui."), 21u);
  EXPECT_LT(t.find("Name: \"->ui.app\""), t.find("Name: \"->ui.api\""));
  EXPECT_GT(t.find("Name: \"->ui.app\""), t.find("Name:      \"ui.Pager\""));
  size_t objects = t.find("type objects struct {");
  ASSERT_NE(objects, std::string::npos);
  std::string_view fields = std::string_view(t).substr(objects, t.find("}\n", objects) - objects);
  EXPECT_EQ(countLines(fields, "", "*ui" + std::string("App")), 1u);
  EXPECT_EQ(count(fields, " *ui"), 21u);
  size_t fills = t.find("var structFills");
  ASSERT_NE(fills, std::string::npos);
  std::string_view tail = std::string_view(t).substr(fills, t.find("\n}\n", fills) - fills);
  EXPECT_EQ(countLines(tail, "\"", ": {"), 4u);
  EXPECT_NE(tail.find("\t\"Narrow\": {\n\t\t{name: \"frame\", of: \"Frame\"},\n\t\t{name: \"padding\", of: \"Insets\"},\n"),
            std::string::npos);
  EXPECT_NE(tail.find("{name: \"progress\", zero: -1.0}"), std::string::npos);
  EXPECT_NE(t.find("\"ui.app.confirm takes 5 arguments, got %d\""), std::string::npos);
  EXPECT_NE(t.find("return fmt.Errorf(\"a Button has no %s\", name)"), std::string::npos);
  EXPECT_NE(t.find("return fmt.Errorf(\"ui.app has no %s\", name)"), std::string::npos);
  // Each distinct piece name once.
  auto names = current().Names();
  names.erase(std::unique(names.begin(), names.end()), names.end());
  size_t pieces = t.find("var catalogPieces");
  EXPECT_EQ(countLines(std::string_view(t).substr(pieces), "\"", " true,"), names.size());
  // Engine objects give no block, row or field but stay pieces.
  EXPECT_EQ(t.find("uiJSON"), std::string::npos);
  EXPECT_NE(t.find("\t\"json\": "), std::string::npos);
}

TEST(Natives, ConversionTable) {
  const Catalog& c = small();
  struct Case {
    const char* type;
    const char* want;
  };
  const Case cases[] = {
      {"Insets", "toStructJSON(v, \"Insets\", \"L\")"},
      {"Insets?", "toStructJSON(v, \"Insets\", \"L\")"},  // an optional struct still fills
      {"Insets[]", "toJSON(v, \"L\")"},                    // a list of them does not
      {"Item[]", "toJSON(v, \"L\")"},                      // loadable, but a method argument
      {"Plain", "toJSON(v, \"L\")"},
      {"DateTime", "toJSON(v, \"L\")"},
      {"any", "toJSON(v, \"L\")"},
      {"string[]", "toJSON(v, \"L\")"},
      {"Widget", "toView[View](v, \"L\", false)"},
      {"Screen?", "toView[ScreenView](v, \"L\", true)"},
      {"Tone", "toEnum(v, \"L\", false, \"good\", \"bad\")"},
      {"Tone?", "toEnum(v, \"L\", true, \"good\", \"bad\")"},
      {"Color", "toEnumAlpha(v, \"L\", false, \"red\", \"green\")"},
      {"bool", "toBool(v, \"L\")"},
      {"number", "toNumber(v, \"L\")"},
      {"string", "toString(v, \"L\")"},
      {"IconName", "toString(v, \"L\")"},
      {"Nope", "toString(v, \"L\")"},
  };
  for (const Case& tc : cases) EXPECT_EQ(ConvertArg(c, tc.type, "v", "L"), tc.want) << tc.type;
  EXPECT_EQ(ConvertArg(c, "string", "args[0]", "a \"q\"\n"), "toString(args[0], \"a \\\"q\\\"\\n\")");
  EXPECT_TRUE(Loadable(c, "Item"));
  EXPECT_FALSE(Loadable(c, "Plain"));
  EXPECT_FALSE(Loadable(c, "Tone"));

  // The setter of a loadable list sends the node's loading form.
  std::string t = c.Natives("engine");
  EXPECT_NE(t.find("x, err := toJSON(o.loading(\"menu\", v), \"Screen.menu\")"), std::string::npos);
  EXPECT_NE(t.find("x, err := toString(v, \"ui.app.icon\")"), std::string::npos);
  EXPECT_NE(t.find("o.view.SetTitle(o.e.words(x))\n\t\treturn o.keep(\"title\", v)"), std::string::npos);
  EXPECT_NE(t.find("a1, err := o.callback(args[1], \"Screen.scrollTo(done)\")"), std::string::npos);
}

TEST(Natives, LiteralsAndStartingValues) {
  const Catalog& c = small();
  struct Case {
    Prop prop;
    const char* literal;  // engineLiteral, for a prop with a default
    const char* zero;     // engineZero
  };
  const Case cases[] = {
      {{"a", "bool", "true"}, "vesk.NewBool(true)", "vesk.NewBool(false)"},
      {{"a", "number", "1"}, "vesk.NewFloat(1)", "vesk.NewFloat(0)"},
      {{"a", "number", "-0.5"}, "vesk.NewFloat(-0.5)", "vesk.NewFloat(0)"},
      {{"a", "number", "010"}, "vesk.NewFloat(10)", "vesk.NewFloat(0)"},  // not Go's octal 8
      {{"a", "number", "+2e3"}, "vesk.NewFloat(2e3)", "vesk.NewFloat(0)"},
      {{"a", "Tone", "good"}, "vesk.NewString(\"good\")", "vesk.NewString(\"\")"},
      {{"a", "string", "say \"hi\""}, "vesk.NewString(\"say \\\"hi\\\"\")", "vesk.NewString(\"\")"},
      {{"a", "Item[]", ""}, "", "vesk.NewArray(0)"},
      {{"a", "bool[]", ""}, "", "vesk.NewArray(0)"},
      {{"a", "Widget?", ""}, "", "vesk.NullValue"},
      {{"a", "Plain", ""}, "", "vesk.NullValue"},
      {{"a", "DateTime", ""}, "", "vesk.NullValue"},
      {{"a", "any", ""}, "", "vesk.NullValue"},
      {{"a", "IconName", ""}, "", "vesk.NewString(\"\")"},
      {{"a", "Nope", ""}, "", "vesk.NewString(\"\")"},
  };
  for (const Case& tc : cases) {
    if (*tc.literal) {
      EXPECT_EQ(EngineLiteral(tc.prop), tc.literal) << tc.prop.Type << " " << tc.prop.Default;
    }
    EXPECT_EQ(EngineZero(c, tc.prop), tc.zero) << tc.prop.Type;
  }
}

TEST(Fakes, CarriedCatalogCounts) {
  std::string t = current().Fakes("engine");
  EXPECT_EQ(countLines(t, "type fake", " struct {"), 66u + 1 + 21 + 1);  // views, fakeViews, hosts, fakeHosts
  EXPECT_EQ(countLines(t, "*fakeView", "*fakeView"), 66u);
  EXPECT_EQ(countLines(t, "func (v fakeViews) New"), 66u);
  EXPECT_EQ(countLines(t, "// fake", "in a test: each method calls the function the test gives."), 21u);
  EXPECT_EQ(countLines(t, "func (p *fakePlatform) "), 21u);
  EXPECT_EQ(count(t, "Host{f: p},"), 21u);  // newFakeHosts
  EXPECT_NE(t.find("func (p *fakePlatform) API(h *Handle) APIHost {\n\tp.hosts.api.h = h\n"), std::string::npos);
  EXPECT_NE(t.find("fh.f.unexpected(\"storage.get\")\n\t\treturn \"\"\n"), std::string::npos);
  EXPECT_EQ(t.find("fakeJSONHost"), std::string::npos);
  // SetVisible first, SetOnTap after the widget's own props, no item events.
  size_t button = t.find("type fakeButton struct");
  size_t visible = t.find("func (fv fakeButton) SetVisible(v bool)", button);
  size_t tip = t.find("func (fv fakeButton) SetTip(", button);
  size_t tap = t.find("func (fv fakeButton) SetOnTap(v bool)", button);
  EXPECT_LT(visible, tip);
  EXPECT_LT(tip, tap);
  EXPECT_EQ(t.find("SetOnMenu"), std::string::npos);
}

TEST(EngineInterfaces, ADocWithLineBreaksStaysOneCommentLine) {
  auto c = Parse(
      "<catalog version=\"2\"><widget name=\"W\" abstract=\"true\"><prop name=\"a\" type=\"bool\" "
      "doc=\" one&#10;  two&#13;&#10;three \"/></widget><widget name=\"B\" doc=\"x&#10;y\"/>"
      "<entry name=\"init\"/></catalog>");
  ASSERT_TRUE(c) << c.error().Text();
  std::string text = c->EngineInterfaces("engine");
  EXPECT_NE(text.find("\t// one two three\n\tSetA(v bool)\n"), std::string::npos);
  EXPECT_NE(text.find("// BView is the native object of a B. x y\ntype BView interface {"), std::string::npos);
  auto t = ReadInterfaces(text);
  ASSERT_TRUE(t) << t.error().Text();
  auto ms = BridgeMethods(*t, "BView");
  ASSERT_TRUE(ms);
  EXPECT_EQ((*ms)[0].Doc, "one two three");
  EXPECT_TRUE(c->WindowsGlue("N"));
}

// gofmt's own layout of a map literal whose keys run from short to very
// long: the builder must break and pad the sections exactly so.
TEST(TextBuilder, AlignsPairsAsGofmtDoes) {
  std::string want = readFile(std::string(UICATALOG_TESTDATA) + "/gofmt_pairs.txt");
  ASSERT_FALSE(want.empty());
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t at = 0;
  while (at < want.size()) {
    size_t nl = want.find('\n', at);
    std::string line = want.substr(at, nl - at);
    size_t colon = line.find("\":");
    pairs.emplace_back(line.substr(1, colon), "true,");
    at = nl + 1;
  }
  TextBuilder b;
  b.Pairs(1, pairs);
  EXPECT_EQ(b.Take(), want);
}

TEST(Writers, OnlyTheBaseWidget) {
  auto c = Parse(
      "<catalog version=\"2\"><widget name=\"W\" abstract=\"true\"><prop name=\"a\" type=\"bool\"/></widget>"
      "<entry name=\"init\"/></catalog>");
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(countLines(c->Natives("engine"), "type ui"), 0u);
  EXPECT_EQ(countLines(c->Natives("engine"), "Name:"), 0u);
  EXPECT_EQ(countLines(c->Fakes("engine"), "type fake", " struct {"), 2u);  // fakeViews, fakeHosts
  auto glue = c->WindowsGlue("N");
  ASSERT_TRUE(glue) << glue.error().Text();
  EXPECT_EQ(countLines(*glue, "public sealed class Missing"), 0u);
  auto bridge = c->Bridge("e");
  ASSERT_TRUE(bridge) << bridge.error().Text();
  EXPECT_EQ(countLines(*bridge, "type b"), 1u);  // bView although nothing makes one
}

}  // namespace
}  // namespace pkg::uicatalog
