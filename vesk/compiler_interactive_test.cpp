#include <gtest/gtest.h>

#include "vesk/compiler.h"
#include "vesk/testutil_test.h"

namespace vesk {
namespace {

std::shared_ptr<Program> start(std::string_view src) {
  auto p = testing::CompileChecked(src);
  EXPECT_TRUE(p.has_value()) << p.error().Text();
  return std::shared_ptr<Program>(std::move(*p));
}

TEST(AppendCompile, AppendsBeforeTheFinalInstructionOfACopy) {
  auto p = start("let a = 1; function f() { return a }");
  std::string before = testing::Compact(*p->Functions[0]);
  auto next = appendCompile(*p, "let b = a + 1; f();");
  ASSERT_TRUE(next.has_value()) << next.error().Text();
  EXPECT_NE(next->get(), p.get());
  EXPECT_EQ(testing::Compact(*p->Functions[0]), before);  // the original is untouched
  EXPECT_EQ(testing::Compact(*(*next)->Functions[0]),
            "LoadConstant 0G 0K --\nAdd 1G 0G 0K\nCall 1F -- --\nReturn -- -- --");
  EXPECT_EQ((*next)->Functions[0]->Positions.size(), (*next)->Functions[0]->Instructions.size());
  EXPECT_TRUE(VerifyProgram(**next).has_value());

  // A later line sees the names of both.
  auto third = appendCompile(**next, "let c = b + a;");
  ASSERT_TRUE(third.has_value()) << third.error().Text();
  EXPECT_EQ((*third)->Functions[0]->Instructions.back().Opcode, Opcode::op_return);
}

TEST(AppendCompile, ErrorsLeaveTheProgramAlone) {
  auto p = start("let a = 1;");
  std::string before = testing::Compact(*p->Functions[0]);
  const char* bad[] = {"let = ;", "g()", "a +"};
  for (const char* src : bad) {
    auto next = appendCompile(*p, src);
    EXPECT_FALSE(next.has_value()) << src;
    EXPECT_EQ(testing::Compact(*p->Functions[0]), before) << src;
  }
  // An empty global code (no final instruction) is refused, not a crash.
  auto empty = std::make_shared<Program>();
  EXPECT_FALSE(appendCompile(*empty, "1").has_value());
}

}  // namespace
}  // namespace vesk
