#include "vesk/native.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

NativeFunction row(std::string name, std::vector<std::string> perms = {}) {
  NativeFunction f;
  f.Name = std::move(name);
  f.Permissions = std::move(perms);
  f.Std = !f.Permissions.empty();  // registration recomputes it
  return f;
}

TEST(NativeRegistry, StandardRule) {
  struct Case {
    const char* name;
    std::vector<std::string> perms;
    bool standard;
  } cases[] = {
      {"Math.floor", {}, true},
      {"Math.secretFloor", {"db"}, false},
      {"->Math.PI", {}, true},
      {"String.prototype.toUpperCase", {}, true},
      {"parseInt", {}, true},
      {"console.log", {}, true},
      {"Set", {}, true},
      {"Hooks.register", {}, true},
      {"Hooks.unregister", {}, false},
      {"Hooks.register", {"hooks"}, false},
      {"Zip.openBinary", {}, true},
      {"Zip.other", {}, false},
      {"DB.query", {}, false},
      {"math.abs", {}, true},
      {"MATH.abs", {}, false},
      {"", {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsStandardRow(c.name, c.perms), c.standard) << c.name;
  }
  // Registration computes the flag whatever the row held.
  int64_t slot = AddNativeFunc(row("Math.stdRuleTest"));
  EXPECT_TRUE(NativeFuncBySlot(slot)->Std);
  slot = AddNativeFunc(row("Math.stdRuleTest", {"db"}));
  EXPECT_FALSE(NativeFuncBySlot(slot)->Std);
}

TEST(NativeRegistry, Namespaces) {
  const std::pair<const char*, const char*> cases[] = {
      {"Math.floor", "Math"}, {"->Math.PI", "Math"}, {"parseInt", "parseInt"},
      {"->global", "global"}, {"String.prototype.x", "String"}, {"", ""},
  };
  for (const auto& [name, ns] : cases) EXPECT_EQ(nativeNamespace(name), ns) << name;
}

TEST(NativeRegistry, CoreRowsAndDeclarations) {
  size_t decls = Declarations().size();
  size_t core = CoreDeclarations().size();
  ASSERT_GE(decls, 1u);
  EXPECT_EQ(Declarations().front(), NativeDeclarationHeader());
  registerCore({row("Promise.coreTestA"), row("Promise.coreTestB")}, "declare class CoreTest {}");
  EXPECT_NE(NativeFuncByName("Promise.coreTestA"), nullptr);
  EXPECT_TRUE(NativeFuncByName("Promise.coreTestB")->Std);
  EXPECT_EQ(Declarations().size(), decls + 1);
  EXPECT_EQ(CoreDeclarations().size(), core + 1);
  EXPECT_EQ(CoreDeclarations().back(), "declare class CoreTest {}");
  RegisterLibrary({row("Libtest.x")}, "declare namespace Libtest {}");
  EXPECT_EQ(Declarations().size(), decls + 2);
  EXPECT_EQ(CoreDeclarations().size(), core + 1);
  registerCore({row("Promise.coreTestC")}, "");
  EXPECT_EQ(Declarations().size(), decls + 2);
}

// Every registered row obeys the standard rule (the table the libraries
// fill at start-up).
TEST(NativeRegistry, EveryRowFollowsTheStandardRule) {
  for (const auto& r : AllNativeFuncs()) {
    EXPECT_EQ(r.Std, IsStandardRow(r.Name, r.Permissions)) << r.Name;
    EXPECT_EQ(NativeFuncByName(r.Name), &r) << r.Name;
  }
}

}  // namespace
}  // namespace vesk
