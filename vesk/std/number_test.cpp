#include <gtest/gtest.h>

#include <cmath>

#include "vesk/program.h"
#include "vesk/std/regex_harness_test.h"
#include "vesk/std/tables_regex.h"
#include "vesk/vm/hooks.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib::testing {
namespace {

TEST(NumberTable, NumberAndTests) {
  struct C {
    std::string_view name;
    std::vector<Value> args;
    std::string_view want;
  };
  const std::vector<C> cases = {
      {"Number", {S("12abc")}, "12"},
      {"Number", {S("1e5")}, "1"},
      {"Number", {S("12.50")}, "f12.5"},
      {"Number", {S(" 7 ")}, "7"},
      {"Number", {S(".")}, "f0"},
      {"Number", {S("-")}, "fNaN"},
      {"Number", {S("-abc")}, "fNaN"},
      {"Number", {S("")}, "0"},
      {"Number", {S("-Infinity")}, "f-Inf"},
      {"Number", {S("9223372036854775807")}, "f9.223372036854776e+18"},
      {"Number", {Value::NewArrayValues({I(1)})}, "fNaN"},
      {"Number", {}, "0"},
      {"Number", {Value::Null()}, "0"},
      {"Number", {Value::Undefined()}, "fNaN"},
      {"Number", {Value::Bool(true)}, "1"},
      {"Number", {F(2.5)}, "f2.5"},
      {"Number", {I(1), I(2)}, "ERR: expected 0 or 1 arguments, got 2"},
      {"isNaN", {S("hello")}, "true"},
      {"isNaN", {S("123")}, "false"},
      {"isNaN", {S(" 12")}, "true"},
      {"isNaN", {S("")}, "false"},
      {"isNaN", {S("Infinity")}, "false"},
      {"isNaN", {S("NaN")}, "true"},
      {"isNaN", {Value::Null()}, "false"},
      {"isNaN", {Value::Undefined()}, "true"},
      {"isNaN", {F(std::nan(""))}, "true"},
      {"isNaN", {Value::Rune(U'5')}, "false"},
      {"Number.isInteger", {F(3.0)}, "true"},
      {"Number.isInteger", {F(3.5)}, "false"},
      {"Number.isInteger", {F(std::nan(""))}, "false"},
      {"Number.isInteger", {I(3)}, "true"},
      {"Number.isFinite", {S("1")}, "false"},
      {"Number.isFinite", {F(INFINITY)}, "false"},
      {"Number.isFinite", {I(1)}, "true"},
      {"Number.isNaN", {S("NaN")}, "false"},
      {"Number.isNaN", {F(std::nan(""))}, "true"},
      {"->Number.MAX_VALUE", {}, "f1.7976931348623157e+308"},
      {"->Number.MIN_VALUE", {}, "f5e-324"},
      {"->Number.NEGATIVE_INFINITY", {}, "f-Inf"},
  };
  for (const C& c : cases) EXPECT_EQ(Call(c.name, c.args), c.want) << c.name;
}

TEST(NumberTable, Methods) {
  struct C {
    Value self;
    std::string_view name;
    std::vector<Value> args;
    std::string_view want;
  };
  const std::vector<C> cases = {
      {F(1.25), "toFixed", {I(1)}, R"("1.2")"},
      {F(0.125), "toFixed", {I(2)}, R"("0.12")"},
      {I(5), "toFixed", {I(2)}, R"("5.00")"},
      {F(2.5), "toFixed", {}, R"("2")"},
      {F(1e21), "toFixed", {}, R"("1000000000000000000000")"},
      {F(-0.0), "toFixed", {I(2)}, R"("-0.00")"},
      {F(std::nan("")), "toFixed", {I(2)}, R"("NaN")"},
      {F(1), "toFixed", {I(-1)}, "ERR: toFixed() digits argument must be between 0 and 100"},
      {F(1), "toFixed", {I(101)}, "ERR: toFixed() digits argument must be between 0 and 100"},
      {F(1), "toFixed", {S("2")}, "ERR: expected argument 0 to be int, got string"},
      {F(1), "toFixed", {I(1), I(2)}, "ERR: expected 1 arguments max, got 2"},
      {I(255), "toString", {I(16)}, R"("ff")"},
      {I(-255), "toString", {I(16)}, R"("-ff")"},
      {I(-9223372036854775807 - 1), "toString", {I(2)},
       R"("-1000000000000000000000000000000000000000000000000000000000000000")"},
      {F(2.5), "toString", {I(2)}, "ERR: toString() radix argument only supported for integers"},
      {F(2.5), "toString", {I(1)}, "ERR: toString() radix argument must be between 2 and 36"},
      {F(100000.5), "toString", {}, R"("100000.5")"},
      {F(1e6), "toString", {}, R"("1e+06")"},
      {F(0.0001), "toString", {}, R"("0.0001")"},
      {F(0.00001), "toString", {}, R"("1e-05")"},
      {F(123.456), "toExponential", {}, R"("1.23456e+02")"},
      {F(123.456), "toExponential", {I(2)}, R"("1.23e+02")"},
      {F(0), "toExponential", {}, R"("0e+00")"},
      {F(1), "toExponential", {I(101)}, "ERR: toExponential() fractionDigits argument must be between 0 and 100"},
      {F(1.5), "toPrecision", {I(4)}, R"("1.5")"},
      {F(987654), "toPrecision", {I(2)}, R"("9.9e+05")"},
      {F(0.1), "toPrecision", {}, R"("0.1")"},
      {F(1), "toPrecision", {I(0)}, "ERR: toPrecision() precision argument must be between 1 and 100"},
      {I(4), "valueOf", {}, "4"},
      {I(4), "valueOf", {I(1)}, "ERR: function 'Number.prototype.valueOf' expects 0 parameters, got 1"},
      {S("x"), "toFixed", {}, "ERR: Number.prototype.toFixed: expected number, got string"},
      {I(1234567), "format", {S("i")}, R"("1,234,567")"},
      {S("x"), "format", {S("i")}, "ERR: expected number, got string"},
  };
  for (const C& c : cases) {
    std::string name = "Number.prototype." + std::string(c.name);
    EXPECT_EQ(Call(name, c.args, c.self), c.want) << name << " " << c.self.String();
  }
}

// With a localizer of its own, the machine formats numbers through it.
TEST(NumberTable, FormatGoesToTheMachinesLocalizer) {
  struct Fake final : vm::Localizer {
    std::string Format(std::string_view language, std::string_view format, const Value& v,
                       const locale::TranslationStore*) override {
      return std::string(language) + "|" + std::string(format) + "|" + v.String();
    }
    Result<timex::Time> ParseDate(std::string_view, std::string_view, timex::ZonePtr) override {
      return std::unexpected(errorx::New("unused"));
    }
    Result<double> ParseNumber(std::string_view) override { return 0.0; }
  };
  vm::VM machine(std::make_shared<Program>());
  machine.Localizer = std::make_shared<Fake>();
  machine.Language = "es";
  const NativeFunction* format = nullptr;
  for (const NativeFunction& r : NumberRows()) {
    if (r.Name == "Number.prototype.format") format = &r;
  }
  ASSERT_NE(format, nullptr);
  std::vector<Value> args = {Value::String("i")};
  auto out = format->Function(Value::Int(7), args, machine);
  ASSERT_TRUE(out.has_value()) << out.error().Text();
  EXPECT_EQ(out->String(), "es|i|7");
}

}  // namespace
}  // namespace vesk::stdlib::testing
