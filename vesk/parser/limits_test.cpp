// Entry points, the nesting limit, the decided changes, and inputs meant to
// make a parser slow or deep.
#include <gtest/gtest.h>

#include <string>

#include "vesk/ast/printer.h"
#include "vesk/parser/parser.h"
#include "vesk/parser/parser_state.h"
#include "vesk/parser/testutil_test.h"
#include "vesk/vfs/virtual.h"

namespace vesk::parser {
namespace {

using testing::ParseErr;
using testing::ParseShow;
using testing::Show;

std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; i++) out += s;
  return out;
}

TEST(Entry, ParseExprWrapsErrors) {
  auto e = ParseExpr("1 +");
  ASSERT_FALSE(e.has_value());
  EXPECT_TRUE(e.error().Text().starts_with("parse error: Expecting expression, got EOF")) << e.error().Text();
  EXPECT_NE(errorx::As<ParseError>(e.error()), nullptr);
  auto l = ParseExpr("\"abc");
  ASSERT_FALSE(l.has_value());
  EXPECT_EQ(l.error().Text(), "lex error: unterminated string");
  auto ok = ParseExpr("a + 1 ) ignored");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(Show(ok->expr), "(a ADD 1)");
  // No async marking in single expressions.
  auto as = ParseExpr("async(x)");
  ASSERT_TRUE(as.has_value());
  EXPECT_EQ(Show(as->expr), "CallExpr{Ident:async Args:[x] First:true}");
}

TEST(Entry, ParseDebugExpr) {
  auto a = ParseDebugExpr("a.b = 5;");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(Show(a->expr), "SelectorExpr{X:a Sel:b First:true}");
  EXPECT_EQ(Show(a->value), "5");
  auto x = ParseDebugExpr("x");
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ(Show(x->expr), "x");
  EXPECT_EQ(x->value, nullptr);
  auto bad = ParseDebugExpr("a b");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), "unexpected b");
}

TEST(Entry, ParseErrorText) {
  ast::Arena arena;
  Parser p(&arena, nullptr);
  auto f = p.parseCode("let a = 1\n\n\n\n\n\n\n\n\n\n\nlet = 2\n", "main.ts");
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error().Text(), "Expecting IDENT got ASSIGN\n -> main.ts:12");
  auto* pe = errorx::As<ParseError>(f.error());
  ASSERT_NE(pe, nullptr);
  EXPECT_EQ(pe->ErrorMessage(), "Expecting IDENT got ASSIGN");
  EXPECT_EQ(pe->Position().Line, 12);
  auto eof = ParseStr("f(");
  ASSERT_FALSE(eof.has_value());
  EXPECT_TRUE(eof.error().Text().ends_with("\n -> :0")) << eof.error().Text();
}

TEST(Entry, CarriageReturnsCountLikeLineFeeds) {
  const char* lf = "let a = 1\nfunction f() {\n  return a\n}\nlet = 3\n";
  const char* crlf = "let a = 1\r\nfunction f() {\r\n  return a\r\n}\r\nlet = 3\r\n";
  EXPECT_EQ(ParseErr(lf), ParseErr(crlf));
  EXPECT_EQ(ParseErr(lf), "Expecting IDENT got ASSIGN @5");
  std::string ok1 = "let a = 1\nfunction f() {\n  return a\n}\n", ok2 = "let a = 1\r\nfunction f() {\r\n  return a\r\n}\r\n";
  EXPECT_EQ(ParseShow(ok1), ParseShow(ok2));
  // The per-file path drops CR bytes before lexing.
  ast::Arena arena;
  Parser p(&arena, nullptr);
  auto f = p.parseCode("x = \"a\rb\"\r\n", "m.ts");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(Show((*f)->Stms), "AsignStmt{Left:x Value:\"ab\"}");
}

TEST(Entry, ParseFileThroughFileSystem) {
  vfs::VirtualFS fs;
  ASSERT_TRUE(fs.MkdirAll("/src").has_value());
  ASSERT_TRUE(fs.Write("/src/main.ts", "// [Route]\nexport function f(n) { return f(n) }\n").has_value());
  auto prog = std::make_unique<ast::Program>();
  Parser p(prog->arena.get(), &fs);
  auto f = p.parseFileWithPath("/src/main.ts", "main.ts");
  ASSERT_TRUE(f.has_value()) << f.error().Text();
  EXPECT_EQ((*f)->Path, "main.ts");
  EXPECT_EQ((*f)->Stms[0]->Position().String(), "main.ts:2");
  EXPECT_EQ(Show((*f)->Stms),
            "FuncDeclStmt{Args:Arguments{List:[Field{Name:n}]} Body:BlockStmt{List:[TailCallStmt{CallExpr:CallExpr{Ident:f "
            "Args:[n] First:true}}]} Name:f Attributes:['Route'] Exported:true}");
  auto missing = p.parseFileWithPath("/src/none.ts", "none.ts");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), errorx::Kind::NotExist);
  auto src = p.readSource("/src/main.ts");
  ASSERT_TRUE(src.has_value());
  EXPECT_TRUE(src->starts_with("// [Route]"));
  Parser none(prog->arena.get(), nullptr);
  EXPECT_EQ(none.readSource("/x").error().Text(), "there is no vfs.FS");
}

TEST(Entry, DeclarationFilesAreDroppedWithAConfiguration) {
  vfs::VirtualFS fs;
  ASSERT_TRUE(fs.MkdirAll("/p").has_value());
  ASSERT_TRUE(fs.Write("/p/types.d.ts", "").has_value());
  const char* src = "import { T } from \"./types\"\nimport { a } from \"./a\"\nexport * from \"./types\"\n";
  ast::Arena arena;
  Config cfg;
  cfg.BasePath = "/p";
  Parser with(&arena, &fs);
  with.setConfig(&cfg);
  auto f = with.parseCode(src, "m.ts");
  ASSERT_TRUE(f.has_value()) << f.error().Text();
  ASSERT_EQ((*f)->Imports.size(), 1u);
  EXPECT_EQ((*f)->Imports[0]->Path, "./a");
  EXPECT_TRUE((*f)->Exports.empty());
  // Without a configuration nothing is a declaration file.
  Parser without(&arena, &fs);
  auto g = without.parseCode(src, "m.ts");
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ((*g)->Imports.size(), 3u);
}

TEST(Entry, StatePassesFromFileToFile) {
  ast::Arena arena;
  Parser p(&arena, nullptr);
  auto a = p.parseCode("for (const [x] of xs) {}\ndeclare global { const G = 1 }", "a.ts");
  auto b = p.parseCode("for (const [y] of ys) {}\ndeclare global { const H = 2 }", "b.ts");
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(Show(static_cast<ast::ForStmt*>((*a)->Stms[0])->Declaration), "VarDeclStmt{Name:@item1}");
  EXPECT_EQ(Show(static_cast<ast::ForStmt*>((*b)->Stms[0])->Declaration), "VarDeclStmt{Name:@item2}");
  EXPECT_EQ(p.globals()->size(), 2u);
}

TEST(Limits, NestedParenthesesAndBlocks) {
  EXPECT_TRUE(ParseExpr(repeat("(", 999) + "1" + repeat(")", 999)).has_value());
  auto deep = ParseExpr(repeat("(", 1000) + "1" + repeat(")", 1000));
  ASSERT_FALSE(deep.has_value());
  EXPECT_TRUE(deep.error().Text().starts_with("parse error: nesting too deep (max 1000)")) << deep.error().Text();
  EXPECT_EQ(ParseErr(repeat("{", 1000) + repeat("}", 1000)), "ok");
  EXPECT_EQ(ParseErr(repeat("{", 1001) + repeat("}", 1001)), "nesting too deep (max 1000) @1");
  // Types nested beyond the limit.
  EXPECT_EQ(ParseErr("let x: " + repeat("(", 1200) + "T" + repeat(")", 1200)), "nesting too deep (max 1000) @1");
}

// Each decided level: chains of 200,000 links fail cleanly and quickly.
TEST(Limits, LongChainsFailCleanly) {
  const int n = 200000;
  struct Chain {
    const char* name;
    std::string src;
  } chains[] = {
      {"binary", "x = a" + repeat(" + a", n)},
      {"logical", "x = a" + repeat(" || a", n)},
      {"comparison", "x = a" + repeat(" < a", n)},
      {"selector", "x = a" + repeat(".b", n)},
      {"call", "x = f" + repeat("()", n)},
      {"index", "x = a" + repeat("[0]", n)},
      {"ternary", "x = " + repeat("a ? b : ", n) + "c"},
      {"arrow", "x = " + repeat("a => ", n) + "a"},
      {"typeof", "x = " + repeat("typeof ", n) + "a"},
      {"delete", "x = " + repeat("delete ", n) + "a"},
      {"void", "x = " + repeat("void ", n) + "a"},
      {"unary", "x = " + repeat("!", n) + "a"},
      {"conditional type", "type T = " + repeat("A extends B ? C : ", n) + "D"},
      {"parens", "x = " + repeat("(", 100000)},
      {"async", repeat("async(", 100000)},
      {"blocks", repeat("{", n)},
  };
  for (auto& c : chains) {
    // Linear cost is measured in the benchmarks; the test timeout catches a hang.
    std::string got = ParseErr(c.src);
    EXPECT_TRUE(got.starts_with("nesting too deep (max 1000)")) << c.name << ": " << got;
  }
  // Up to the limit they parse.
  EXPECT_EQ(ParseErr("x = a" + repeat(" + a", 990)), "ok");
  EXPECT_EQ(ParseErr("x = a" + repeat(".b", 990)), "ok");
}

TEST(Limits, TemplatesNestedToTheLimit) {
  auto nested = [](int depth) {
    std::string s = "x = ";
    for (int i = 0; i < depth; i++) s += "`${";
    s += "1";
    for (int i = 0; i < depth; i++) s += "}`";
    return s;
  };
  EXPECT_EQ(ParseErr(nested(300)), "ok");
  EXPECT_EQ(ParseErr(nested(1001)), "nesting too deep (max 1000)");
}

// Decided: a ++ or -- after the target on another line, or after a ";",
// starts the next statement.
TEST(Decided, IncrementOnTheSameLineOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"i++", "IncStmt{Left:i Operator:INC}"},
      {"i\n++j", "ExprStmt{Expr:i}; IncStmt{Left:j Operator:INC}"},
      {"5\n++x", "ExprStmt{Expr:5}; IncStmt{Left:x Operator:INC}"},
      {"5++", "IncStmt{Left:5 Operator:INC}"},
      {"(a)\n--b", "ExprStmt{Expr:a}; IncStmt{Left:b Operator:DEC}"},
      {"x = 1;\n++y", "AsignStmt{Left:x Value:1}; IncStmt{Left:y Operator:INC}"},
  };
  for (auto& [src, want] : cases) EXPECT_EQ(ParseShow(src), want) << src;
}

// Decided: only file-level functions get tail calls.
TEST(Decided, TailCallsOnFileLevelFunctionsOnly) {
  EXPECT_EQ(ParseShow("class A { m() { m() } get g() { return g() } }"),
            "ClassDeclStmt{Name:A Functions:[FuncDeclStmt{Args:Arguments{} Body:BlockStmt{List:[CallStmt{CallExpr:CallExpr{"
            "Ident:m First:true}}]} Name:m Exported:true}] Getters:[FuncDeclStmt{Args:Arguments{} Body:BlockStmt{List:["
            "ReturnStmt{Value:CallExpr{Ident:g First:true}}]} Name:g Exported:true}]}");
  EXPECT_EQ(ParseShow("function f() { g(); f() }"),
            "FuncDeclStmt{Args:Arguments{} Body:BlockStmt{List:[CallStmt{CallExpr:CallExpr{Ident:g First:true}} "
            "TailCallStmt{CallExpr:CallExpr{Ident:f First:true}}]} Name:f}");
  EXPECT_EQ(ParseShow("function f() { this.f() }"),
            "FuncDeclStmt{Args:Arguments{} Body:BlockStmt{List:[CallStmt{CallExpr:CallExpr{Ident:SelectorExpr{X:this "
            "Sel:f} First:true}}]} Name:f}");
}

// Decided: enum members count on from the last numeric member and wrap.
TEST(Decided, EnumNumbering) {
  const std::pair<const char*, const char*> cases[] = {
      {"enum E { p = 5, q, r = 10, s }", "5 6 10 11"},
      {"enum E { a, b = \"x\", c }", "0 \"x\" 1"},
      {"enum E { a = \"x\", b, c }", "\"x\" 1 2"},
      {"enum E { a = 9223372036854775807, b }", "9223372036854775807 -9223372036854775808"},
  };
  for (auto& [src, want] : cases) {
    auto p = ParseStr(src);
    ASSERT_TRUE(p.has_value()) << src;
    auto* e = ast::As<ast::EnumDeclStmt>((*p)->File->Stms[0]);
    ASSERT_NE(e, nullptr);
    std::string got;
    for (auto& v : e->Values) got += (got.empty() ? "" : " ") + Show(v.Value);
    EXPECT_EQ(got, want) << src;
  }
  auto bad = ParseStr("enum E { a = 99999999999999999999, b }");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(errorx::As<ParseError>(bad.error()), nullptr);  // the conversion error itself
}

// Mended: a loop inside the head of another loop keeps the outer loop's
// destructuring (a parser-wide pending prologue would be cleared by it).
TEST(Mended, NestedLoopInHeadKeepsOuterDestructuring) {
  auto p = ParseStr("for (const [a] of xs.filter(x => { for (const [b] of y) {} return true })) { use(a) }");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  auto* f = ast::As<ast::ForStmt>((*p)->File->Stms[0]);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Show(f->Declaration), "VarDeclStmt{Name:@item1}");
  ASSERT_EQ(f->Body->List.size(), 2u);
  EXPECT_EQ(Show(f->Body->List[0]), "ArrayDeclDestructuringedStmt{Value:@item1 Names:['a'] Const:true}");
}

TEST(Async, FlagIsRestoredAroundBodies) {
  // An arrow inside an async function is not async unless marked itself.
  EXPECT_EQ(ParseShow("async function f() { const g = () => { await -1 } }\nawait -1"),
            "FuncDeclStmt{Args:Arguments{} Body:BlockStmt{List:[VarDeclStmt{Value:FuncDeclExpr{Args:Arguments{} "
            "Body:BlockStmt{List:[ExprStmt{Expr:(await SUB 1)}]}} Name:g Const:true}]} Name:f Async:true}; "
            "ExprStmt{Expr:(await SUB 1)}");
  // An error inside an async body leaves the flag as it was for the next parse.
  ast::Arena arena;
  Parser p(&arena, nullptr);
  EXPECT_FALSE(p.parseCode("async function f() { let = 1 }", "a.ts").has_value());
  auto ok = p.parseCode("await -1", "b.ts");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(Show((*ok)->Stms), "ExprStmt{Expr:(await SUB 1)}");
}

TEST(Async, MarkingDropsOnlyFunctionStarts) {
  auto lex = [](std::string_view src) {
    auto r = ast::Lex(src);
    std::vector<ast::Token> toks = std::move(r->tokens);
    markAsync(toks);
    std::string out;
    for (auto& t : toks) out += std::string(t.Str) + (t.Async ? "*" : "") + " ";
    return out;
  };
  EXPECT_EQ(lex("async function f() {}"), "function* f ( ) { } ");
  EXPECT_EQ(lex("async (a) => 1"), "(* a ) => 1 ");
  EXPECT_EQ(lex("async (a): T => 1"), "(* a ) : T => 1 ");
  EXPECT_EQ(lex("async x => x"), "x* => x ");
  EXPECT_EQ(lex("async m() {}"), "m* ( ) { } ");
  EXPECT_EQ(lex("async get x() {}"), "get* x ( ) { } ");
  EXPECT_EQ(lex("obj.async(1)"), "obj . async ( 1 ) ");
  EXPECT_EQ(lex("async(1)"), "async ( 1 ) ");
  EXPECT_EQ(lex("let async = 1"), "let async = 1 ");
  EXPECT_EQ(lex("async /*c*/ function f() {}"), "c function* f ( ) { } ");
}

}  // namespace
}  // namespace vesk::parser
