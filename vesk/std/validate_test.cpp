#include "vesk/std/validate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vesk/std/console.h"
#include "vesk/std/i18n.h"
#include "vesk/std/locale.h"
#include "vesk/std/tables_regex.h"
#include "vesk/std/time.h"
#include "vesk/std/testutil_test.h"

namespace vesk::stdlib {
namespace {

using testing::Str;

std::string err(const Result<void>& r) { return r ? "ok" : r.error().Text(); }

TEST(Validate, ArgsAndWidening) {
  const Value null, undef = Value::Undefined(), i = Value::Int(1), f = Value::Float(1.5), b = Value::Bool(true);
  const Value s = Str("x"), r = Value::Rune(U'x'), by = Value::Bytes("x"), a = testing::Arr({});
  struct Case {
    const char* name;
    Result<void> got;
    const char* want;
  };
  const Case cases[] = {
      {"int rejects null", ValidateArgs(std::vector{null}, {Type::Int}), "expected argument 1 to be int, got null"},
      {"any accepts null", ValidateArgs(std::vector{null}, {kAny}), "ok"},
      {"nil args accept null", ValidateOrNilArgs(std::vector{null, undef}, {Type::Int, Type::Int}), "ok"},
      {"string accepts rune", ValidateArgs(std::vector{r}, {Type::String}), "ok"},
      {"rune rejects string", ValidateArgs(std::vector{s}, {Type::Rune}), "expected argument 1 to be rune, got string"},
      {"optional rune accepts string", ValidateOptionalArgs(std::vector{s}, {Type::Rune}), "ok"},
      {"optional string rejects rune", ValidateOptionalArgs(std::vector{r}, {Type::String}),
       "expected argument 0 to be string, got rune"},
      {"int accepts bool", ValidateArgs(std::vector{b}, {Type::Int}), "ok"},
      {"bool rejects int", ValidateArgs(std::vector{i}, {Type::Bool}), "expected argument 1 to be bool, got int"},
      {"optional bool accepts int", ValidateOptionalArgs(std::vector{i}, {Type::Bool}), "ok"},
      {"optional int rejects bool", ValidateOptionalArgs(std::vector{b}, {Type::Int}),
       "expected argument 0 to be int, got bool"},
      {"bytes accepts array", ValidateArgs(std::vector{a}, {Type::Bytes}), "ok"},
      {"optional bytes rejects array", ValidateOptionalArgs(std::vector{a}, {Type::Bytes}),
       "expected argument 0 to be bytes, got array"},
      {"optional array accepts bytes", ValidateOptionalArgs(std::vector{by}, {Type::Array}), "ok"},
      {"float accepts int", ValidateArgs(std::vector{i, f}, {Type::Float, Type::Int}), "ok"},
      {"second arg 1-based", ValidateArgs(std::vector{s, s}, {Type::String, Type::Int}),
       "expected argument 2 to be int, got string"},
      {"second arg 0-based", ValidateOptionalArgs(std::vector{s, s}, {Type::String, Type::Int}),
       "expected argument 1 to be int, got string"},
      {"count", ValidateArgs(std::vector{s}, {Type::String, Type::Int}), "expected 2 arguments, got 1"},
      {"optional none", ValidateOptionalArgs({}, {Type::String, Type::Int}), "ok"},
      {"optional too many", ValidateOptionalArgs(std::vector{s, s, s}, {Type::String, Type::String}),
       "expected 2 arguments max, got 3"},
      {"range 1 or 2", ValidateArgRange(std::vector{s, s, s}, {1, 2}), "expected 1 or 2 arguments, got 3"},
      {"range 0, 1 or 2", ValidateArgRange(std::vector{s, s, s}, {0, 1, 2}), "expected 0, 1 or 2 arguments, got 3"},
      {"range 1", ValidateArgRange({}, {1}), "expected 1 arguments, got 0"},
      {"range ok", ValidateArgRange(std::vector{s}, {0, 1}), "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(err(c.got), c.want) << c.name;
}

TEST(Validate, ToBoolOrFalse) {
  EXPECT_FALSE(ToBoolOrFalse(Value::Int(-1)));
  EXPECT_FALSE(ToBoolOrFalse(Value::Int(0)));
  EXPECT_FALSE(ToBoolOrFalse(Value::Float(1.0)));
  EXPECT_FALSE(ToBoolOrFalse(Str("true")));
  EXPECT_TRUE(ToBoolOrFalse(Value::Int(1)));
  EXPECT_TRUE(ToBoolOrFalse(Value::Bool(true)));
}

std::string win(const Result<Window>& w) {
  if (!w) return w.error().Text();
  return std::to_string(w->start) + "," + std::to_string(w->end);
}

TEST(Validate, Windows) {
  auto I = [](int64_t n) { return Value::Int(n); };
  struct Case {
    Result<Window> got;
    const char* want;
  };
  const Case cases[] = {
      {ResolveEndWindow(5, std::vector{I(2), I(1)}), "2,2"},
      {ResolveEndWindow(5, std::vector{I(7)}), "5,5"},
      {ResolveEndWindow(5, {}), "0,5"},
      {ResolveEndWindow(5, std::vector{I(-1)}), "index out of range: -1. Size is 5"},
      {ResolveEndWindow(5, std::vector{I(1), I(-1)}), "index out of range: -1. Size is 5"},
      {ResolveCountWindow(5, std::vector{I(1), I(2)}), "1,3"},
      {ResolveCountWindow(5, std::vector{I(1), I(10)}), "1,5"},
      {ResolveCountWindow(5, std::vector{I(1), I(INT64_MAX)}), "1,5"},
      {ResolveCountWindow(5, std::vector{I(1), I(-2)}), "index out of range: count -2. Size is 5"},
      {ResolveCountWindow(5, std::vector{I(1), I(1), I(1)}), "expected 0, 1 or 2 params, got 3"},
      {ResolveJSWindow(5, std::vector{I(-2)}), "3,5"},
      {ResolveJSWindow(5, std::vector{I(1), I(-1)}), "1,4"},
      {ResolveJSWindow(5, std::vector{I(-10)}), "0,5"},
      {ResolveJSWindow(5, std::vector{Value::Undefined(), I(2)}), "0,2"},
      {ResolveJSWindow(5, std::vector{I(3), I(1)}), "3,3"},
      {ResolveJSWindow(5, std::vector{Value::Float(1.9)}), "1,5"},
      {ResolveJSWindow(5, std::vector{Value::Float(NAN), Value::Float(INFINITY)}), "0,5"},
      {ResolveJSWindow(5, std::vector{Value::Float(-1e300), Value::Float(1e300)}), "0,5"},
      {ResolveJSWindow(5, std::vector{I(INT64_MIN)}), "0,5"},
      {ResolveJSWindow(5, std::vector{Value()}), "expected a number, got null"},
      {ResolveJSWindow(5, std::vector{I(1), I(1), I(1)}), "expected 0, 1 or 2 params, got 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(win(c.got), c.want);
  // A start that ToInt cannot read is the VM's conversion error.
  EXPECT_THROW((void)ResolveEndWindow(5, std::vector{Str("x")}), TypeError);
}

TEST(Validate, Permissions) {
  Program p;
  p.Functions.push_back(MakeFunction());
  p.Functions.back()->Attributes.push_back("permissions sync");
  // Machines holding "trusted", "sync" and only "fs".
  vm::VM trusted(std::make_shared<Program>()), sync(std::make_shared<Program>()), none(std::make_shared<Program>());
  trusted.Grant({"trusted"});
  sync.Grant({"fs", "sync"});
  none.Grant({"fs"});
  EXPECT_EQ(err(ValidatePermissions(p, trusted)), "ok");
  EXPECT_EQ(err(ValidatePermissions(p, sync)), "ok");
  EXPECT_EQ(err(ValidatePermissions(p, none)), "can't compile code with sync permission");
  p.Attributes.push_back("permissions fs  async");
  EXPECT_EQ(err(ValidatePermissions(p, none)), "can't compile code with async permission");
}

TEST(Register, TypeDefsOrder) {
  RegisterCore();
  RegisterCore();  // once only
  std::string defs = TypeDefs();
  EXPECT_TRUE(defs.starts_with(BaseTypeDefs()));
  EXPECT_EQ(defs, TypeDefs());
  size_t array = defs.find("declare namespace Array");
  ASSERT_NE(array, std::string::npos);
  const auto& texts = StdTypeDefs();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), ArrayTable().typeDefs);
  EXPECT_TRUE(defs.ends_with(texts.back()));
  // The core tables in their fixed order.
  const CoreTable order[] = {ArrayTable(), ConsoleTable(), {ConvertRows(), kConvertTypeDefs}, ErrorsTable(), FmtTable(),
                             I18nTable(), JSONTable(), JsonTable(), LocaleTable(), {MathRows(), kMathTypeDefs},
                             {NumberRows(), kNumberTypeDefs}, ObjectTable(), {RegexRows(), kRegexTypeDefs},
                             {JsregexRows(), kJsregexTypeDefs}, StringTable(), TimeTable()};
  ASSERT_EQ(texts.size(), std::size(order));
  size_t at = 0;
  for (size_t i = 0; i < texts.size(); i++) {
    EXPECT_EQ(texts[i], order[i].typeDefs) << i;
    size_t next = defs.find(order[i].typeDefs, at);
    ASSERT_NE(next, std::string::npos) << i;
    at = next + order[i].typeDefs.size();
  }
  EXPECT_NE(defs.find("newReader(a: string): IO.Reader"), std::string::npos);
  EXPECT_NE(NativeFuncByName("Array.prototype.push"), nullptr);
  EXPECT_EQ(NativeFuncByName("Array.prototype.push")->Direct != nullptr, true);
}

}  // namespace
}  // namespace vesk::stdlib
