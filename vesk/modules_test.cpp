// Multi-module compiles on hand-assembled parsed programs: each module is
// parsed alone, its imports pointed at module keys equal to their paths.
#include <gtest/gtest.h>

#include <chrono>

#include "vesk/parser/parser.h"
#include "vesk/vfs/virtual.h"
#include "vesk/testutil_test.h"

namespace vesk {
namespace {

struct Built {
  std::vector<std::unique_ptr<ast::Program>> parts;
  ast::Program program;
};

// entry and modules by key; "import ... from \"k\"" imports module k.
std::unique_ptr<Built> build(std::string_view entry, const std::map<std::string, std::string>& modules) {
  auto b = std::make_unique<Built>();
  auto parse = [&](std::string_view src) -> ast::File* {
    auto p = parser::ParseStr(src);
    EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().Text());
    if (!p) return nullptr;
    ast::File* f = (*p)->File;
    for (auto* imp : f->Imports) imp->AbsPath = imp->Path;
    b->parts.push_back(std::move(*p));
    return f;
  };
  b->program.File = parse(entry);
  for (const auto& [key, src] : modules) b->program.Modules[key] = parse(src);
  return b;
}

Result<std::unique_ptr<Program>> compile(std::string_view entry, const std::map<std::string, std::string>& modules) {
  testing::RegisterTestHosts();
  auto b = build(entry, modules);
  auto p = CompileParsed(b->program);
  if (p) VOK_CHECK(VerifyProgram(**p));
  return p;
}

std::string message(const Result<std::unique_ptr<Program>>& p) {
  if (p) return "";
  if (auto* ce = errorx::As<CompilerError>(p.error())) return ce->ErrorMessage();
  return p.error().Text();
}

std::vector<std::string> functionNames(const Program& p) {
  std::vector<std::string> out;
  for (size_t i = 1; i < p.Functions.size(); i++) out.push_back(p.Functions[i]->Name);
  return out;
}

TEST(Modules, ImportsCompileFirstThenOthersByKey) {
  auto p = compile("import { fa } from \"a\"; function main() { fa() }",
                   {{"a", "import { fb } from \"b\"; export function fa() { fb() }"},
                    {"b", "export function fb() {}"},
                    {"0lone", "function lone() {}"},
                    {"z", "function zed() {}"}});
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  EXPECT_EQ(functionNames(**p), (std::vector<std::string>{"b.fb", "a.fa", "0lone.lone", "z.zed", "main"}));
  EXPECT_EQ((*p)->Functions[2]->Module, "a");
}

TEST(Modules, CycleCompilesEachOnceAndResolvesLate) {
  auto p = compile("import { fa } from \"a\"; fa();",
                   {{"a", "import { fb } from \"b\"; export function fa() { return fb() }"},
                    {"b", "import { fa } from \"a\"; export function fb() { return fa }"}});
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  EXPECT_EQ(functionNames(**p), (std::vector<std::string>{"b.fb", "a.fa"}));
  EXPECT_EQ(testing::Compact(*testing::Find(**p, "b.fb")), "Return 2F -- --\nReturn -- -- --");
}

TEST(Modules, NamedImportsAliasesAndReexports) {
  auto p = compile("import { g, h } from \"m\"; let x = g; let y = h;",
                   {{"m", "export { f as g } from \"n\"; export { k as h } from \"n\";"},
                    {"n", "export function f() {} export let k = 1;"}});
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  EXPECT_EQ(testing::Compact(*(*p)->Functions[0]), "LoadConstant 0G 0K --\nMove 1G 1F --\nMove 2G 0G --\nReturn -- -- --");
}

TEST(Modules, StarExportsAndNamespaces) {
  auto p = compile("import * as ns from \"m\"; let x = ns.f; let e = ns.E.B;",
                   {{"m", "export * from \"n\";"}, {"n", "export function f() {} export enum E { A, B }"}});
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  EXPECT_EQ(testing::Compact(*(*p)->Functions[0]), "Move 0G 1F --\nGetEnumValue 1G 0E 1D\nReturn -- -- --");
}

TEST(Modules, Errors) {
  struct Case {
    const char* entry;
    std::map<std::string, std::string> modules;
    const char* message;
  } cases[] = {
      {"import { x } from \"a\"; let v = x;",
       {{"a", "export { x } from \"b\";"}, {"b", "export { x } from \"a\";"}},
       "a.x: the modules export it from each other in a circle"},
      {"import { y } from \"a\"; let v = y;", {{"a", "export { y } from \"b\";"}, {"b", "export let z = 1;"}},
       "a exports y, which b does not"},
      {"import { f } from \"a\"; f();", {{"a", "function f() {}"}}, "a.f is not exported"},
      {"import { q } from \"a\"; q();", {{"a", "export function f() {}"}}, "Undeclared identifier: a.q"},
      {"import * as ns from \"a\"; ns.nope();", {{"a", "export function f() {}"}}, "Undeclared identifier: a.nope"},
      {"let v = 1;", {{"a", "function f() {} function f() {}"}}, "Redeclared function 'a.f'"},
      {"function f() {}", {{"a", "function f() {}"}, {"b", "function f() {}"}}, ""},
      {"let v = 1;", {{"a", "let x = 1; let x = 2;"}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(message(compile(c.entry, c.modules)), c.message) << c.entry;
}

TEST(Modules, StarExportGraphStaysLinear) {
  // Each module re-exports the next two: without memoising, a miss walks
  // 2^n paths.
  std::map<std::string, std::string> mods;
  const int n = 40;
  for (int i = 0; i < n; i++) {
    std::string src;
    if (i + 1 < n) src += "export * from \"m" + std::to_string(i + 1) + "\"; ";
    if (i + 2 < n) src += "export * from \"m" + std::to_string(i + 2) + "\"; ";
    if (i == n - 1) src += "export let last = 1;";
    mods["m" + std::to_string(i)] = src;
  }
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(message(compile("import { last } from \"m0\"; let v = last;", mods)), "");
  EXPECT_EQ(message(compile("import { nothing } from \"m0\"; let v = nothing;", mods)),
            "Undeclared identifier: m0.nothing");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

TEST(Modules, MemberOfImportedVariable) {
  auto p = compile("import { obj } from \"m\"; let v = obj.x;", {{"m", "export let obj = {x: 1};"}});
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  // The member is read from the imported value, not the value itself.
  EXPECT_EQ(testing::Compact(*(*p)->Functions[0]),
            "NewMap 1G 1D --\nSetIndexOrKey 1G 0K 1K\nMove 0G 1G --\nGetIndexOrKey 2G 0G 0K\nReturn -- -- --");
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

TEST(Modules, CompileThroughAFileSystem) {
  testing::RegisterTestHosts();
  auto fs = vfs::NewVirtualFS();
  ASSERT_TRUE(fs->MkdirAll("/p/lib"));
  ASSERT_TRUE(fs->Write("/p/lib/util.ts", "export function twice(x) { return x * 2 }\n"));
  ASSERT_TRUE(fs->Write("/p/main.ts", "import { twice } from \"./lib/util\";\nlet v = twice(2);\n"));
  auto p = Compile(*fs, "/p/main.ts");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  ASSERT_TRUE(VerifyProgram(**p).has_value());
  ASSERT_EQ((*p)->Functions.size(), 2u);
  EXPECT_TRUE((*p)->Functions[1]->Name.ends_with(".twice")) << (*p)->Functions[1]->Name;
  EXPECT_EQ(testing::Compact(*(*p)->Functions[0]), "CallSingleArg 1F 0G 0K\nReturn -- -- --");
  EXPECT_EQ((*p)->BasePath, "/p");

  ASSERT_TRUE(fs->Write("/p/bad.ts", "let v = nope;\n"));
  auto bad = Compile(*fs, "/p/bad.ts");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), "Compiler error: Undeclared identifier: nope\n -> /p/bad.ts:1");
  ASSERT_TRUE(fs->Write("/p/syntax.ts", "let = ;\n"));
  auto syntax = Compile(*fs, "/p/syntax.ts");
  ASSERT_FALSE(syntax.has_value());
  EXPECT_EQ(errorx::As<CompilerError>(syntax.error()), nullptr);  // the parser's error, unchanged
}

}  // namespace
}  // namespace vesk
