#include "vesk/vm/operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk::vm {
namespace {

Value I(int64_t v) { return Value::Int(v); }
Value F(double v) { return Value::Float(v); }
Value S(const char* s) { return Value::String(s); }
Value R(char32_t r) { return Value::Rune(r); }
Value N() { return Value::Null(); }
Value U() { return Value::Undefined(); }
Value B(bool b) { return Value::Bool(b); }

using BinOp = Result<Value> (*)(const Value&, const Value&);

// want is "type:text" of the result, or the error text.
struct Case {
  const char* name;
  BinOp op;
  Value a, b;
  std::string want;
};

std::string show(const Result<Value>& r) {
  if (!r) return r.error().Text();
  return r->TypeName() + ":" + r->String();
}

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(Operators, Arithmetic) {
  const Case cases[] = {
      {"int wrap", addValues, I(kMax), I(1), "int:-9223372036854775808"},
      {"sub wrap", subtractValues, I(kMin), I(1), "int:9223372036854775807"},
      {"mul wrap", multiplyValues, I(kMax), I(2), "int:-2"},
      {"rune wrap", addValues, R(0x7fffffff), R(1), "rune:\uFFFD"},
      {"int+float", addValues, I(1), F(0.5), "float:1.5"},
      {"str+int", addValues, S("a"), I(1), "string:a1"},
      {"int+str", addValues, I(1), S("a"), "string:1a"},
      {"bool+str", addValues, B(true), S("x"), "string:truex"},
      {"str+bool", addValues, S("x"), B(true), "string:xtrue"},
      {"str+float", addValues, S("x"), F(0.25), "string:x0.25"},
      {"bool+int", addValues, B(true), I(1), "Invalid operation on bool and int"},
      {"str+null", addValues, S("a"), N(), "string:a"},
      {"null+str", addValues, N(), S("a"), "string:a"},
      {"int+null", addValues, I(1), N(), "int:1"},
      {"null+null", addValues, N(), N(), "Invalid operation on null and null"},
      {"rune+int", addValues, R(U'a'), I(1), "rune:b"},
      {"float+rune", addValues, F(1), R(U'a'), "Invalid operation on float and rune"},
      {"array+int", addValues, Value::NewArrayValues({}), I(1), "Invalid operation on array and int"},
      {"null-5", subtractValues, N(), I(5), "int:5"},
      {"b-a", subtractValues, S("b"), S("a"), "rune:\x01"},
      {"ab-a", subtractValues, S("ab"), S("a"), "Invalid operation on string and string"},
      {"é-a", subtractValues, S("é"), I(1), "Invalid operation on string and int"},
      {"b-float", subtractValues, S("b"), F(1), "Invalid operation on string and float"},
      {"bool-int", subtractValues, B(true), I(1), "Invalid operation on bool and int"},
      {"rune-str", subtractValues, R(U'c'), S("a"), "rune:\x02"},
      {"null*2.5", multiplyValues, N(), F(2.5), "int:0"},
      {"float*undef", multiplyValues, F(2.5), U(), "int:0"},
      {"str*int", multiplyValues, S("a"), I(2), "Invalid operation on string and int"},
      {"7/2", divideValues, I(7), I(2), "float:3.5"},
      {"6/3", divideValues, I(6), I(3), "float:2"},
      {"1/0", divideValues, I(1), I(0), "Attempt to divide by zero"},
      {"1.0/0.0", divideValues, F(1), F(0), "Attempt to divide by zero"},
      {"1/-0.0", divideValues, I(1), F(-0.0), "Attempt to divide by zero"},
      {"1/null", divideValues, I(1), N(), "Attempt to divide by zero"},
      {"1/NaN", divideValues, I(1), F(NAN), "float:NaN"},
      {"rune/int", divideValues, R(U'd'), I(2), "rune:2"},
      {"null/rune", divideValues, N(), R(2), "rune:\x18"},
      {"float/rune", divideValues, F(1), R(2), "Invalid operation on float and rune"},
      {"rune/0", divideValues, R(5), I(0), "Attempt to divide by zero"},
      {"str/int", divideValues, S("a"), I(1), "Invalid operation on string and int"},
      {"7%-1", moduloValues, I(7), I(-1), "int:0"},
      {"min%-1", moduloValues, I(kMin), I(-1), "int:0"},
      {"-7%2", moduloValues, I(-7), I(2), "int:-1"},
      {"7.5%2", moduloValues, F(7.5), I(2), "float:1.5"},
      {"7%2.5", moduloValues, I(7), F(2.5), "float:2"},
      {"null%5", moduloValues, N(), I(5), "int:0"},
      {"null%0", moduloValues, N(), I(0), "Attempt to divide by zero"},
      {"5%0", moduloValues, I(5), I(0), "Attempt to divide by zero"},
      {"5%null", moduloValues, I(5), N(), "Attempt to divide by zero"},
      {"rune%int", moduloValues, R(U'e'), I(10), "rune:\x01"},
      {"str%int", moduloValues, S("a"), I(2), "Invalid operation on string and int"},
      {"2**3", exponentiateValues, I(2), I(3), "float:8"},
      {"2**0.5", exponentiateValues, I(2), F(0.5), "float:1.414214"},
      {"2**a", exponentiateValues, I(2), S("a"), "Invalid operation on int and string"},
      {"1<<64", leftShiftValues, I(1), I(64), "int:0"},
      {"1<<-1", leftShiftValues, I(1), I(-1), "int:0"},
      {"1<<63", leftShiftValues, I(1), I(63), "int:-9223372036854775808"},
      {"-8>>100", rightShiftValues, I(-8), I(100), "int:-1"},
      {"8>>100", rightShiftValues, I(8), I(100), "int:0"},
      {"-8>>1", rightShiftValues, I(-8), I(1), "int:-4"},
      {"1.0<<1", leftShiftValues, F(1), I(1), "Invalid operation on float and int"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(c.op(c.a, c.b)), c.want) << c.name;
}

TEST(Operators, BitwiseAndUnary) {
  EXPECT_EQ(show(bitwiseValues('&', I(6), I(3))), "int:2");
  EXPECT_EQ(show(bitwiseValues('|', I(6), I(3))), "int:7");
  EXPECT_EQ(show(bitwiseValues('^', I(6), I(3))), "int:5");
  EXPECT_EQ(show(bitwiseValues('&', I(6), B(true))), "Invalid operation on int and bool");
  EXPECT_EQ(show(bitwiseNotValue(I(0))), "int:-1");
  EXPECT_EQ(show(bitwiseNotValue(F(1))), "Invalid operation on float");
  EXPECT_EQ(show(incValue(I(kMax), 1)), "int:-9223372036854775808");
  EXPECT_EQ(show(incValue(F(0.5), -1)), "float:-0.5");
  EXPECT_EQ(show(incValue(S("a"), 1)), "Invalid operation on string");
}

TEST(Operators, Comparisons) {
  const Case cases[] = {
      {"null<1", lessValues, N(), I(1), "bool:true"},
      {"null<=0", lessOrEqualValues, N(), I(0), "bool:false"},
      {"0<=null", lessOrEqualValues, I(0), N(), "bool:true"},
      {"0<null", lessValues, I(0), N(), "bool:false"},
      {"null<a", lessValues, N(), S("a"), "bool:false"},
      {"null<null", lessValues, N(), N(), "Invalid operation on null and null"},
      {"-0.5<null", lessValues, F(-0.5), N(), "bool:false"},
      {"-1.5<null", lessValues, F(-1.5), U(), "bool:true"},
      {"a<null", lessValues, S("a"), N(), "bool:false"},
      {"a<=null", lessOrEqualValues, S("a"), N(), "Invalid operation on string and null"},
      {"a<undef", lessValues, S("a"), U(), "Invalid operation on string and undefined"},
      {"NaN<1", lessValues, F(NAN), I(1), "bool:false"},
      {"1<NaN", lessValues, I(1), F(NAN), "bool:false"},
      {"NaN<=NaN", lessOrEqualValues, F(NAN), F(NAN), "bool:false"},
      {"1<1.5", lessValues, I(1), F(1.5), "bool:true"},
      {"abc<abd", lessValues, S("abc"), S("abd"), "bool:true"},
      {"ab<abc", lessValues, S("ab"), S("abc"), "bool:true"},
      {"é>z bytes", lessValues, S("z"), S("é"), "bool:true"},
      {"a<rune b", lessValues, S("a"), R(U'b'), "bool:true"},
      {"ab<rune", lessValues, S("ab"), R(U'b'), "Invalid operation on string and rune"},
      {"rune<=int", lessOrEqualValues, R(U'a'), I(97), "bool:true"},
      {"rune<float", lessValues, R(U'a'), F(1), "Invalid operation on rune and float"},
      {"int<str", lessValues, I(1), S("a"), "Invalid operation on int and string"},
      {"bool<bool", lessValues, B(false), B(true), "Invalid operation on bool and bool"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(c.op(c.a, c.b)), c.want) << c.name;
}

TEST(Operators, Typeof) {
  EXPECT_EQ(typeofWord(N()), "null");
  EXPECT_EQ(typeofWord(U()), "undefined");
  EXPECT_EQ(typeofWord(F(1)), "number");
  EXPECT_EQ(typeofWord(B(true)), "boolean");
  EXPECT_EQ(typeofWord(R(U'a')), "string");
  EXPECT_EQ(typeofWord(Value::Func(nullptr, 0)), "function");
  EXPECT_EQ(typeofWord(Value::NativeFunc(0)), "function");
  EXPECT_EQ(typeofWord(Value::NewArrayValues({})), "object");
  EXPECT_EQ(typeofWord(Value::NewMap()), "object");
  EXPECT_EQ(typeofWord(Value::Object(nullptr, ObjectKind::Host)), "object");
}

}  // namespace
}  // namespace vesk::vm
