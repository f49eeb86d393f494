#include <gtest/gtest.h>

#include <cmath>

#include "vesk/compiler.h"
#include "vesk/disasm.h"
#include "vesk/native.h"
#include "vesk/std/regex_harness_test.h"
#include "vesk/std/tables_regex.h"

namespace vesk::stdlib::testing {
namespace {

TEST(ConvertTable, URIComponents) {
  RunCases({
      {"encodeURIComponent", {S("a b~é*(')!-_.")}, R"("a%20b~%C3%A9*(')!-_.")"},
      {"encodeURIComponent", {S("/?&=+%")}, R"("%2F%3F%26%3D%2B%25")"},
      {"encodeURIComponent", {I(5)}, "ERR: expected argument 1 to be string, got int"},
      {"decodeURIComponent", {S("a+b%20%c3%a9")}, R"("a+b é")"},
      {"decodeURIComponent", {S("%ff")}, R"("\xff")"},
      {"decodeURIComponent", {S("ab%4")}, R"(ERR: decodeURIComponent: invalid URL escape "%4")"},
      {"decodeURIComponent", {S("%zz1")}, R"(ERR: decodeURIComponent: invalid URL escape "%zz")"},
      {"decodeURIComponent", {S("%")}, R"(ERR: decodeURIComponent: invalid URL escape "%")"},
  });
}

TEST(ConvertTable, ParseIntAndFloat) {
  RunCases({
      {"parseInt", {S("0x1F")}, "31"},
      {"parseInt", {S("0x1F"), I(10)}, "31"},
      {"parseInt", {S("0x1F"), I(16)}, "0"},
      {"parseInt", {S("-0x1F")}, "0"},
      {"parseInt", {S("123abc")}, "123"},
      {"parseInt", {S(" \t\n-42")}, "-42"},
      {"parseInt", {S("abc")}, "fNaN"},
      {"parseInt", {S("12"), I(1)}, "fNaN"},
      {"parseInt", {S("12"), I(37)}, "fNaN"},
      {"parseInt", {S("ff"), I(16)}, "255"},
      {"parseInt", {S("Zz"), I(36)}, "1295"},
      {"parseInt", {F(3.7)}, "3"},
      {"parseInt", {S("-")}, "fNaN"},
      {"parseInt", {S("")}, "fNaN"},
      {"parseInt", {Value::Null()}, "fNaN"},
      {"parseInt", {}, "fNaN"},
      {"parseInt", {S("9223372036854775807")}, "9223372036854775807"},
      {"parseInt", {S("99999999999999999999")}, "f1e+20"},  // past int64: a float
      {"parseInt", {S("-9223372036854775808")}, "f-9.223372036854776e+18"},
      {"parseInt", {S("1"), I(2), I(3)}, "ERR: expected 0, 1 or 2 arguments, got 3"},
      {"parseFloat", {S("3.14e2")}, "f314"},
      {"parseFloat", {S(".5")}, "f0.5"},
      {"parseFloat", {S("1e")}, "f1"},
      {"parseFloat", {S("1e5x")}, "f100000"},
      {"parseFloat", {S("1e+-5")}, "f1"},  // the exponent text is no integer: ignored
      {"parseFloat", {S("Infinityx")}, "fNaN"},
      {"parseFloat", {S("-Infinity")}, "f-Inf"},
      {"parseFloat", {S("123")}, "f123"},
      {"parseFloat", {S("1.15")}, "f1.15"},  // correctly rounded
      {"parseFloat", {S("  -0.1e-2abc")}, "f-0.001"},
      {"parseFloat", {S("1e99999999999999999999")}, "f+Inf"},
      {"parseFloat", {S("1e-99999999999999999999")}, "f0"},
      {"parseFloat", {S("x1")}, "fNaN"},
      {"parseFloat", {S(".")}, "fNaN"},
      {"parseFloat", {Value::Bool(true)}, "fNaN"},
      {"parseFloat", {}, "ERR: expected 1 arguments, got 0"},
  });
}

TEST(ConvertTable, ConvertNamespace) {
  RunCases({
      {"Convert.toInt", {S(" 42 ")}, "42"},
      {"Convert.toInt", {S("1_000")}, "1000"},
      {"Convert.toInt", {S("0")}, "0"},
      {"Convert.toInt", {S("007")}, "7"},
      {"Convert.toInt", {S("-0x1F")}, "-31"},
      {"Convert.toInt", {S("-017")}, "-15"},
      {"Convert.toInt", {S("00")}, R"(ERR: strconv.ParseInt: parsing "": invalid syntax)"},
      {"Convert.toInt", {S("99999999999999999999")},
       R"(ERR: strconv.ParseInt: parsing "99999999999999999999": value out of range)"},
      {"Convert.toInt", {F(-2.9)}, "-2"},
      {"Convert.toInt", {Value::Rune(U'A')}, "65"},
      {"Convert.toInt", {Value::Bool(true)}, "ERR: can't convert bool to int"},
      {"Convert.toFloat", {I(3)}, "f3"},
      {"Convert.toFloat", {S(" 2.5 ")}, "f2.5"},
      {"Convert.toFloat", {S("inf")}, "f+Inf"},
      {"Convert.toFloat", {Value::Null()}, "ERR: can't convert null to float"},
      {"Convert.toBool", {S(" true ")}, "true"},
      {"Convert.toBool", {S("0")}, "false"},
      {"Convert.toBool", {S("True")}, "ERR: can't convert True to bool"},
      {"Convert.toBool", {I(2)}, "ERR: can't convert int to bool"},
      {"Convert.toBool", {I(1)}, "true"},
      {"Convert.toBool", {Value::Undefined()}, "false"},
      {"Convert.toString", {F(0.5)}, R"("0.5")"},
      {"Convert.toBytes", {S("ab")}, R"(b"ab")"},
      {"Convert.toBytes", {I(1)}, "ERR: can't convert int to bytes"},
      {"Convert.toSafeString", {Value::Bytes("ab")}, R"("YWI")"},
      {"Convert.toSafeString", {Value::Null()}, R"("")"},
      {"Convert.toSafeString", {I(7)}, R"("7")"},
      {"Convert.toRune", {I(65)}, R"(r"A")"},
      {"Convert.toRune", {S("A")}, R"(r"A")"},
      {"Convert.toRune", {I(256)}, "ERR: can't convert 256 to rune"},
      {"Convert.toRune", {I(-1)}, "ERR: can't convert -1 to rune"},
      {"Convert.toRune", {S("é")}, "ERR: can't convert é to rune"},
      {"Convert.toRune", {F(1)}, "ERR: can't convert float to rune"},
      {"Convert.toByte", {S("A")}, "65"},
      {"Convert.toByte", {S("AB")}, "ERR: can't convert string to byte"},
  });
}

TEST(ConvertTable, URINamesJoinTheCompilerList) {
  PrepareConvert();
  const auto& names = BuiltinFuncs();
  auto enc = std::find(names.begin(), names.end(), "encodeURIComponent");
  auto dec = std::find(names.begin(), names.end(), "decodeURIComponent");
  ASSERT_NE(enc, names.end());
  ASSERT_NE(dec, names.end());
  EXPECT_LT(enc, dec);
}

}  // namespace
}  // namespace vesk::stdlib::testing

namespace vesk::stdlib::testing {
namespace {

TEST(ConvertTable, FreshCompilerResolvesURINames) {
  PrepareConvert();
  (void)Call("Convert.toString", {Value::Int(1)});  // registers the rows
  auto p = CompileStr(
      "function f() { return encodeURIComponent(\"a b\") }\n"
      "function g() { let decodeURIComponent = 2; return decodeURIComponent }\n");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  const NativeFunction* enc = NativeFuncByName("encodeURIComponent");
  const NativeFunction* dec = NativeFuncByName("decodeURIComponent");
  ASSERT_TRUE(enc && dec);
  for (const auto& fn : (*p)->Functions) {
    if (!fn) continue;
    std::string code = Disassemble(*fn);
    // The host function is an operand "<slot>N"; a program variable shadows it.
    if (fn->Name == "f") {
      EXPECT_NE(code.find(" " + std::to_string(enc->Index) + "N "), std::string::npos) << code;
    }
    if (fn->Name == "g") {
      EXPECT_EQ(code.find(std::to_string(dec->Index) + "N"), std::string::npos) << code;
    }
  }
}

}  // namespace
}  // namespace vesk::stdlib::testing
