// The reader of the engine interfaces: what it lists of texts like the
// interfaces writer's, how it attaches doc comments, the types it refuses,
// and the errors of the glue and the bridge over interfaces no valid catalog
// gives.
#include "pkg/uicatalog/goiface.h"

#include <gtest/gtest.h>

#include <string>

#include "pkg/uicatalog/writers.h"

namespace pkg::uicatalog {
namespace {

std::string sigs(std::string_view src, std::string_view name) {
  auto t = ReadInterfaces(src);
  if (!t) return "ERR " + t.error().Text();
  auto ms = BridgeMethods(*t, name);
  if (!ms) return "ERR " + ms.error().Text();
  std::string out;
  for (const BridgeSig& s : *ms) {
    if (!out.empty()) out += "; ";
    out += s.Name + "(";
    for (size_t i = 0; i < s.Params.size(); i++) out += (i ? ", " : "") + s.Params[i].Name + " " + s.Params[i].Type;
    out += ")";
    for (const std::string& r : s.Results) out += " " + r;
    if (!s.Doc.empty()) out += " [" + s.Doc + "]";
  }
  return out;
}

struct Case {
  const char* name;
  std::string src;
  const char* iface;
  const char* want;
};

TEST(ReadInterfaces, ListsMethodsGroupsDocsAndEmbeddedNames) {
  const Case cases[] = {
      {"worked shape",
       "package engine\n\ntype View interface {\n\tSetVisible(v bool)\n\t// whether the script handles onTap\n"
       "\tSetOnTap(v bool)\n}\n",
       "View", "SetVisible(v bool); SetOnTap(v bool) [whether the script handles onTap]"},
      {"groups, references, results",
       "package e\ntype A interface {\n\tF(a, b string, c *Callback) string\n\tG() (x, y float64)\n\tH(h *Handle) (View)\n}",
       "A", "F(a string, b string, c *Callback) string; G() float64 float64; H(h *Handle) View"},
      {"unnamed parameters give none", "package e\ntype A interface { F(string, bool) }", "A", "F()"},
      {"variadic refused", "package e\ntype A interface { F(a ...string) }", "A",
       "ERR the bridge does not carry a type written *ast.Ellipsis"},
      {"embedded in place", "package e\ntype A interface { F(); B; G() }\ntype B interface { H(x bool) }", "A",
       "F(); H(x bool); G()"},
      {"constants, other types and groups passed over",
       "package e\nconst X = 7\nconst (\n\tY = 1\n\tZ = (2 + 3)\n)\ntype S struct { a int }\ntype (\n\tT int\n\t"
       "A interface { F() }\n)\nvar v = []int{1, 2}\n",
       "A", "F()"},
      {"doc is the group ending just above",
       "package e\ntype A interface {\n\t// one\n\n\t// two\n\t//three\n\tF()\n\t// far\n\n\tG()\n}", "A",
       "F() [two\nthree]; G()"},
      {"a trailing comment is no doc", "package e\ntype A interface {\n\tF() // of F\n\tG()\n}", "A", "F(); G()"},
      {"block comments and blank doc lines",
       "package e\ntype A interface {\n\t/* one\n\t   two */\n\tF()\n\t//\n\t// x  \n\t//\n\tG()\n}", "A",
       "F() [one\n\t   two]; G() [x]"},
      {"directives are not doc", "package e\ntype A interface {\n\t//go:noinline\n\t// real\n\tF()\n}", "A",
       "F() [real]"},
      {"no such interface", "package e\ntype A interface { F() }", "B", "ERR no interface B"},
      {"embedded name missing", "package e\ntype A interface { B }", "A", "ERR no interface B"},
      {"embeds itself", "package e\ntype A interface { B }\ntype B interface { A }", "A",
       "ERR interface A embeds itself"},
      {"declared twice", "package e\ntype A interface { SetTitle(v string); SetTitle(v string) }", "A",
       "ERR interface A declares SetTitle twice"},
      {"twice through an embedded one", "package e\ntype A interface { F(); B }\ntype B interface { F() }", "A",
       "ERR interface A declares F twice"},
      {"embedded twice", "package e\ntype A interface { B; B }\ntype B interface { F() }", "A",
       "ERR interface A declares F twice"},
  };
  for (const Case& tc : cases) EXPECT_EQ(sigs(tc.src, tc.iface), tc.want) << tc.name;
}

TEST(ReadInterfaces, RefusesTypesTheBridgeDoesNotCarry) {
  const std::pair<const char*, const char*> cases[] = {
      {"[]string", "*ast.ArrayType"},         {"[4]int", "*ast.ArrayType"},     {"*[]int", "*ast.ArrayType"},
      {"map[string]int", "*ast.MapType"},     {"pkg.Name", "*ast.SelectorExpr"}, {"*pkg.Name", "*ast.SelectorExpr"},
      {"func(a int) bool", "*ast.FuncType"},  {"chan int", "*ast.ChanType"},    {"<-chan int", "*ast.ChanType"},
      {"interface{ F() }", "*ast.InterfaceType"}, {"struct{ a int }", "*ast.StructType"}, {"(string)", "*ast.ParenExpr"},
  };
  for (const auto& [type, node] : cases) {
    std::string src = "package e\ntype A interface { F(x " + std::string(type) + ") }\n";
    EXPECT_EQ(sigs(src, "A"), "ERR the bridge does not carry a type written " + std::string(node)) << type;
    if (std::string_view(type) == "(string)") continue;  // a result list of one
    std::string result = "package e\ntype A interface { F() " + std::string(type) + " }\n";
    EXPECT_EQ(sigs(result, "A"), "ERR the bridge does not carry a type written " + std::string(node)) << type;
  }
  EXPECT_EQ(sigs("package e\ntype A interface { F(x **Handle) }", "A"), "F(x **Handle)");
  EXPECT_EQ(sigs("package e\ntype A interface { F() (string) }", "A"), "F() string");
  EXPECT_EQ(sigs("package e\ntype A interface { interface{ F() } }", "A"),
            "ERR the bridge does not carry a type written *ast.InterfaceType");
}

TEST(ReadInterfaces, AnswersAnErrorForTextThatIsNotOurs) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "1:1: expected 'package', found 'EOF'"},
      {"type A interface {}", "1:1: expected 'package', found type"},
      {"package", "1:8: expected name, found 'EOF'"},
      {"package e\ntype A interface {\n\tF()\n", "4:1: expected '}', found 'EOF'"},
      {"package e\ntype A interface { F( }", "2:23: expected type, found '}'"},
      {"package e\nfunc F() {}", "2:1: expected declaration, found func"},
      {"package e\ntype A interface { F() } x", "2:26: expected ';', found x"},
      {"package e\n/* open", "2:1: comment not terminated"},
      {"package e\nconst s = \"open\n", "2:11: literal not terminated"},
      {"package e\ntype A interface { F(a b, c) }", "2:28: mixed named and unnamed parameters"},
      {"package e\ntype A interface { F() } }", "2:26: expected ';', found '}'"},
      {"package e\ntype A interface { ~int | string }", "2:20: expected type, found '~'"},
      {"package e\n#", "2:1: illegal character \"#\""},
      {"package e\nconst x = (1))", "2:14: expected ';', found ')'"},
  };
  for (const auto& [src, want] : cases) {
    auto t = ReadInterfaces(src);
    EXPECT_FALSE(t) << src;
    if (!t) {
      EXPECT_EQ(t.error().Text(), want) << src;
    }
  }
}

TEST(ReadInterfaces, EveryTruncationOfOurOutputReadsOrFails) {
  const char* src =
      "// Code generated.\n\npackage engine\n\n// C is.\nconst C = 7\n\n// View is.\ntype View interface {\n"
      "\t// Doc.\n\tSetA(v bool)\n\tF(a, b string, c *Callback) string\n\tG(x ScreenView)\n}\n\n"
      "type Views interface {\n\tNewA(h *Handle) AView\n}\n";
  std::string full(src);
  ASSERT_EQ(sigs(full, "View"), "SetA(v bool) [Doc.]; F(a string, b string, c *Callback) string; G(x ScreenView)");
  for (size_t n = 0; n < full.size(); n++) {
    std::string cut = full.substr(0, n);
    auto t = ReadInterfaces(cut);
    if (t) {
      for (const auto& [name, _] : *t) (void)BridgeMethods(*t, name);
    }
  }
}

TEST(ReadInterfaces, DeepNestingEndsInAnError) {
  std::string deep = "package e\ntype A interface { F(x " + std::string(5000, '[') + "]";
  EXPECT_FALSE(ReadInterfaces(deep));
  std::string funcs = "package e\ntype A interface { F(x ";
  for (int i = 0; i < 2000; i++) funcs += "func(";
  EXPECT_FALSE(ReadInterfaces(funcs));
  std::string slices = "package e\ntype A interface { F(x ";
  for (int i = 0; i < 2000; i++) slices += "[]";
  slices += "int) }";
  auto t = ReadInterfaces(slices);
  ASSERT_FALSE(t);
  EXPECT_NE(t.error().Text().find("type nested too deeply"), std::string::npos);
  // A long chain of embedded interfaces is listed without deep recursion.
  std::string chain = "package e\n";
  for (int i = 0; i < 300; i++) chain += "type I" + std::to_string(i) + " interface { I" + std::to_string(i + 1) + " }\n";
  chain += "type I300 interface { F() }\n";
  EXPECT_EQ(sigs(chain, "I0"), "ERR interface I101 embeds too deeply");
  EXPECT_EQ(sigs(chain, "I250"), "F()");
  // Embedding twice at every level is listed once per interface.
  std::string wide = "package e\n";
  for (int i = 0; i < 60; i++) wide += "type W" + std::to_string(i) + " interface { W" + std::to_string(i + 1) + "; W" + std::to_string(i + 1) + " }\n";
  wide += "type W60 interface {}\n";
  EXPECT_EQ(sigs(wide, "W0"), "");
}

// The glue and the bridge over interfaces the writer would not write.
TEST(GlueAndBridge, ErrorsOverForeignInterfaces) {
  Catalog c;
  c.Version = 1;
  struct Case {
    const char* name;
    const char* src;
    const char* glue;
    const char* bridge;
  };
  const Case cases[] = {
      {"no View", "package e\ntype Views interface {}\ntype Platform interface {}", "no interface View", ""},
      {"no Views", "package e\ntype View interface {}\ntype Platform interface {}", "no interface Views",
       "no interface Views"},
      {"a parameter without a glue type",
       "package e\ntype View interface {}\ntype Views interface {}\ntype Platform interface {}\n"
       "type AHost interface { F(x int) }",
       "AHost.F: the client has no type for the engine's int", "bAHost.F: a parameter of type int has no way across"},
      {"a bad parameter of View itself",
       "package e\ntype View interface { F(x *int) }\ntype Views interface {}\ntype Platform interface {}",
       "View.F: the client has no type for the engine's *int", "bView.F: a parameter of type *int has no way across"},
      {"results",
       "package e\ntype View interface { F() (bool, string) }\ntype Views interface {}\ntype Platform interface {}", "",
       "bView.F answers [bool string], which has no way back"},
      {"a factory making two",
       "package e\ntype View interface {}\ntype Views interface { NewA(h *Handle) (AView, View) }\n"
       "type Platform interface {}\ntype AView interface {}",
       "", "Views.NewA makes [AView View], not one object"},
      {"a factory making none",
       "package e\ntype View interface {}\ntype Views interface {}\ntype Platform interface { App(h *Handle) }", "",
       "Platform.App makes [], not one object"},
  };
  for (const Case& tc : cases) {
    auto t = ReadInterfaces(tc.src);
    ASSERT_TRUE(t) << tc.name << ": " << t.error().Text();
    auto glue = GlueOf(c, *t, "N");
    auto bridge = BridgeOf(*t, "e");
    EXPECT_EQ(glue ? std::string() : glue.error().Text(), tc.glue) << tc.name;
    EXPECT_EQ(bridge ? std::string() : bridge.error().Text(), tc.bridge) << tc.name;
  }
}

}  // namespace
}  // namespace pkg::uicatalog
