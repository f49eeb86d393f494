#include "pkg/models/condition.h"

#include <gtest/gtest.h>

#include <string>

#include "vesk/errorx/user.h"

namespace pkg::models {
namespace {

std::string check(std::string_view cond, const ConditionScope* scope, bool settings = true) {
  auto e = ValidateCondition(cond, scope, settings);
  if (!e) return "<ok>";
  EXPECT_NE(vesk::errorx::As<vesk::errorx::UserError>(e), nullptr);
  return e.Text();
}

TEST(ValidateCondition, ValidConditions) {
  ConditionScope scope{"a", "b", "status"};
  for (const char* c : {"", "   ", "isDraft()", "a = 1 and b = 2", "a = True", "a IS NOT NULL", "a is null",
                        "(a = 1 OR b != 'x') AND status IN ('open', 'done')", "a NOT IN (1, 2)", "a like 'x%'",
                        "a NOT LIKE 'y'", "a BETWEEN -1 AND 2.5", "a >= 1.", "a = 'it\\'s'", "Settings.sales.limit > 5",
                        "  a<=1  "}) {
    EXPECT_EQ(check(c, &scope), "<ok>") << c;
  }
  EXPECT_EQ(check("customer.city = 'x'", nullptr), "<ok>");
  ConditionScope empty;
  EXPECT_EQ(check("isDraft()", &empty), "<ok>");
}

TEST(ValidateCondition, Failures) {
  ConditionScope scope{"a", "b"};
  struct Case {
    const char* cond;
    const char* want;
  } cases[] = {
      {"a = NULL", "condition \"a = NULL\": compare to NULL with IS NULL / IS NOT NULL (at 8)"},
      {"a IS TRUE", "condition \"a IS TRUE\": expected NULL after IS (at 5)"},
      {"NOT (a = 1)", "condition \"NOT (a = 1)\": expected a field name, got \"NOT\" (at 3)"},
      {"a = b", "condition \"a = b\": expected a value (number, 'string', true or false) (at 4)"},
      {"a IN ()", "condition \"a IN ()\": expected a value (number, 'string', true or false) (at 6)"},
      {"a IN (1,)", "condition \"a IN (1,)\": expected a value (number, 'string', true or false) (at 8)"},
      {"a IN 1", "condition \"a IN 1\": expected ( after IN (at 5)"},
      {"a IN (1 2)", "condition \"a IN (1 2)\": expected , or ) in IN list (at 8)"},
      {"a NOT BETWEEN 1 AND 2", "condition \"a NOT BETWEEN 1 AND 2\": expected LIKE or IN after NOT (at 6)"},
      {"a BETWEEN 1 OR 2", "condition \"a BETWEEN 1 OR 2\": expected AND in BETWEEN (at 12)"},
      {"a = 'it''s'", "condition \"a = 'it''s'\": unexpected trailing text (at 8)"},
      {"a = 'x\\y'", "condition \"a = 'x\\\\y'\": invalid escape sequence \\y (at 6)"},
      {"a = 'x", "condition \"a = 'x\": unterminated string (at 6)"},
      {"a = 'x\\", "condition \"a = 'x\\\\\": unterminated string (at 7)"},
      {"a = 1.2.3", "condition \"a = 1.2.3\": invalid number \"1.2.3\" (at 9)"},
      {"a = -", "condition \"a = -\": invalid number \"-\" (at 5)"},
      {"a = 1x", "condition \"a = 1x\": unexpected trailing text (at 5)"},
      {"a == 1", "condition \"a == 1\": expected a value (number, 'string', true or false) (at 3)"},
      {"a <> 1", "condition \"a <> 1\": expected a value (number, 'string', true or false) (at 3)"},
      {"a", "condition \"a\": expected an operator after \"a\" (at 1)"},
      {"a NOTE 1", "condition \"a NOTE 1\": expected an operator after \"a\" (at 2)"},
      {"(a = 1", "condition \"(a = 1\": expected ) (at 6)"},
      {"= 1", "condition \"= 1\": expected a field name (at 0)"},
      {"c = 1", "condition \"c = 1\": unknown field \"c\" (at 1)"},
      {"a.b = 1", "condition \"a.b = 1\": unknown field \"a.b\" (at 3)"},
      {"Settings.sales > 1", "condition \"Settings.sales > 1\": invalid settings reference \"Settings.sales\" "
                             "(Settings.<category>.<name>) (at 14)"},
      {"Settings.a_b.c > 1", "condition \"Settings.a_b.c > 1\": invalid settings reference \"Settings.a_b.c\" "
                             "(Settings.<category>.<name>) (at 14)"},
      {"a = 1 b", "condition \"a = 1 b\": unexpected trailing text (at 6)"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.cond, &scope), c.want) << c.cond;
  EXPECT_EQ(check("Settings.x.y = 1", &scope, false),
            "condition \"Settings.x.y = 1\": Settings references are not allowed here (at 12)");
  ConditionScope empty;
  EXPECT_EQ(check("a = 1", &empty), "condition \"a = 1\": unknown field \"a\" (at 1)");
  EXPECT_EQ(check("Settings.sales.limit > 5", &empty), "<ok>");
}

TEST(ValidateCondition, DeepNestingIsRefused) {
  ConditionScope scope{"a"};
  std::string ok(100, '(');
  ok += "a = 1" + std::string(100, ')');
  EXPECT_EQ(check(ok, &scope), "<ok>");
  std::string deep(100000, '(');
  std::string got = check(deep, &scope);
  EXPECT_NE(got.find("parentheses nested deeper than 100 (at 100)"), std::string::npos) << got.substr(0, 40);
}

TEST(ValidateRefFilterHoles, Holes) {
  ConditionScope scope{"companyId"};
  EXPECT_FALSE(ValidateRefFilterHoles("companyId = ${companyId}", &scope, true));
  EXPECT_FALSE(ValidateRefFilterHoles("x = ${nobody}", nullptr, true));
  EXPECT_FALSE(ValidateRefFilterHoles("active = 1", &scope, true));
  EXPECT_EQ(ValidateRefFilterHoles("x = ${  }", &scope, true).Text(),
            "empty ${} hole — name the field whose value narrows the picker");
  EXPECT_EQ(ValidateRefFilterHoles("x = ${ Settings.a.b }", &scope, true).Text(),
            "unknown field \"Settings.a.b\" in ${Settings.a.b} — a hole names a field of THIS model");
}

}  // namespace
}  // namespace pkg::models
