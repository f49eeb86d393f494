#include "vesk/std/strings.h"

#include <gtest/gtest.h>

#include <set>

#include "vesk/std/random.h"
#include "vesk/std/register.h"
#include "vesk/std/testutil_test.h"

namespace vesk::stdlib {
namespace {

using testing::Arr;
using testing::Show;
using testing::Str;
using testing::Texts;

class StringsTest : public ::testing::Test {
 protected:
  std::string run(std::string_view name, const Value& self, std::vector<Value> args = {}) {
    return Show(testing::Call(s.vm(), StringTable(), name, self, std::move(args)));
  }
  std::string elems(std::string_view name, const Value& self, std::vector<Value> args = {}) {
    auto r = testing::Call(s.vm(), StringTable(), name, self, std::move(args));
    return r ? Texts(*r) : r.error().Text();
  }
  static Value I(int64_t n) { return Value::Int(n); }
  testing::ScriptVM s;
};

// "aéb😀c": the second character takes two bytes, the fourth four.
const Value kMixed = Str("a\xc3\xa9" "b\xf0\x9f\x98\x80" "c");

TEST_F(StringsTest, CharacterPositions) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    std::string want;
  };
  const Case cases[] = {
      {"String.prototype.indexOf", {Str("b")}, "int:2"},
      {"String.prototype.indexOf", {Str("c"), I(3)}, "int:4"},
      {"String.prototype.indexOf", {Str(""), I(5)}, "int:5"},
      {"String.prototype.indexOf", {Str("c"), I(5)}, "int:-1"},
      {"String.prototype.indexOf", {Str(""), I(6)}, "int:-1"},
      {"String.prototype.indexOf", {Value::Rune(U'é')}, "int:1"},
      {"String.prototype.indexOf", {I(1)}, "expected arg 1 to be string, got int"},
      {"String.prototype.indexOf", {Str("b"), Str("1")}, "expected arg 2 to be int, got string"},
      {"String.prototype.indexOf", {}, "expected 1 or 2 arguments, got 0"},
      {"String.prototype.indexOfRelative", {Str("c"), I(2)}, "int:2"},
      {"String.prototype.indexOfRelative", {Str("c"), I(6)}, "indexOfRelative: start 6 out of range [0, 5]"},
      {"String.prototype.lastIndexOf", {Str("b")}, "int:2"},
      {"String.prototype.lastIndexOf", {Str(""), I(2)}, "int:2"},
      {"String.prototype.substring", {I(3), I(1)}, "string:\xc3\xa9" "b"},
      {"String.prototype.substring", {I(1), I(3)}, "string:\xc3\xa9" "b"},
      {"String.prototype.substring", {I(-3)}, "string:" + kMixed.String()},
      {"String.prototype.substring", {I(4), Value::Undefined()}, "string:c"},
      {"String.prototype.substring", {I(1), Value()}, "expected int, got null"},
      {"String.prototype.substring", {}, "expected 1 or 2 parameters"},
      {"String.prototype.slice", {I(-2)}, "string:\xf0\x9f\x98\x80" "c"},
      {"String.prototype.slice", {I(1), Value::Undefined()}, "string:"},
      {"String.prototype.slice", {I(2), I(INT64_MAX)}, "string:b\xf0\x9f\x98\x80" "c"},
      {"String.prototype.slice", {I(INT64_MIN)}, "string:" + kMixed.String()},
      {"String.prototype.charAt", {I(2)}, "string:b"},
      {"String.prototype.charAt", {Value::Float(1.7)}, "string:\xc3\xa9"},
      {"String.prototype.charAt", {I(5)}, "string:"},
      {"String.prototype.charAt", {Str("1")}, "expected argument 1 to be int, got string"},
      {"String.prototype.at", {I(-1)}, "string:c"},
      {"String.prototype.at", {I(5)}, "null:null"},
      {"String.prototype.take", {I(2)}, "string:a\xc3\xa9"},
      {"String.prototype.take", {I(0)}, "string:"},
      {"String.prototype.take", {I(99)}, "string:" + kMixed.String()},
      {"String.prototype.take", {I(-1)}, "index out of range: -1"},
      {"String.prototype.runeSubstring", {I(5)}, "string:"},
      {"String.prototype.runeSubstring", {I(6)}, "runeSubstring: start 6 out of range [0, 5]"},
      {"String.prototype.runeSubstring", {I(2), I(1)}, "runeSubstring: end 1 out of range [2, 5]"},
      {"String.prototype.runeAt", {I(3)}, "rune:\xf0\x9f\x98\x80"},
      {"String.prototype.runeAt", {I(5)}, "Index out of range in string"},
      {"String.prototype.charCodeAt", {I(3)}, "int:128512"},
      {"String.prototype.charCodeAt", {I(9)}, "float:NaN"},
      {"String.prototype.codePointAt", {I(1)}, "int:233"},
      {"String.prototype.codePointAt", {I(9)}, "null:null"},
      {"String.prototype.includes", {Str("b"), I(2)}, "bool:true"},
      {"String.prototype.includes", {Str("b"), I(3)}, "bool:false"},
      {"String.prototype.includes", {Str(""), I(9)}, "bool:true"},
      {"String.prototype.includes", {Str("a"), I(9)}, "bool:false"},
      {"String.prototype.cut", {Str("b")}, ""},
  };
  for (const Case& c : cases) {
    if (c.want.empty()) continue;
    EXPECT_EQ(run(c.name, kMixed, c.args), c.want) << c.name << " " << c.args.size();
  }
  EXPECT_EQ(elems("String.prototype.cut", kMixed, {Str("b")}), "a\xc3\xa9,\xf0\x9f\x98\x80" "c");
  EXPECT_EQ(elems("String.prototype.cut", kMixed, {Str("b"), I(3)}), "\xf0\x9f\x98\x80" "c,");
  EXPECT_EQ(elems("String.prototype.cut", kMixed, {I(7), I(6)}), kMixed.String() + ",");
  EXPECT_EQ(run("String.prototype.cut", kMixed, {I(7), I(1)}), "expected arg 1 to be string, got int");
  EXPECT_EQ(run("String.prototype.cut", kMixed, {Str("b"), Value::Float(1.5)}), "expected arg 2 to be int, got float");
  EXPECT_EQ(run("String.prototype.codePointAt", Str("\xff"), {I(0)}), "null:null");
  EXPECT_EQ(run("String.prototype.lastIndexOf", Str("abcbc"), {Str("b"), I(2)}), "int:1");
  EXPECT_EQ(run("String.prototype.lastIndexOf", Str("abbc"), {Str("b"), I(2)}), "int:2");
}

TEST_F(StringsTest, Conversions) {
  EXPECT_EQ(run("String", Value(), {}), "string:");
  EXPECT_EQ(run("String", Value(), {Value()}), "string:null");
  EXPECT_EQ(run("String", Value(), {Value::Float(1e-7)}), "string:0");
  EXPECT_EQ(run("String", Value(), {Value::Float(-0.0)}), "string:-0");
  EXPECT_EQ(run("String", Value(), {Value::Rune(U'é')}), "string:\xc3\xa9");
  EXPECT_EQ(run("String", Value(), {Arr({})}), "cannot convert array to a string");
  EXPECT_EQ(run("String", Value(), {I(1), I(2)}), "expected 0 or 1 arguments, got 2");
  EXPECT_EQ(run("String.fromCharCode", Value(), {I(65 + 65536)}), "string:A");
  EXPECT_EQ(run("String.fromCharCode", Value(), {Value::Float(66.9)}), "string:B");
  EXPECT_EQ(run("String.fromCharCode", Value(), {I(0xD800)}), "string:\xef\xbf\xbd");
  EXPECT_EQ(run("String.fromCharCode", Value(), {Value::Float(NAN)}), std::string("string:\0", 8));
  EXPECT_EQ(run("String.fromCharCode", Value(), {Str("A")}), "expected number, got string");
}

TEST_F(StringsTest, CaseTrimAndTests) {
  EXPECT_EQ(run("String.prototype.toUpperCase", Str("straße é")), "string:STRAßE É");
  EXPECT_EQ(run("String.prototype.toLowerCase", Str("ÉA\xff")), "string:éa\xef\xbf\xbd");
  EXPECT_EQ(run("String.prototype.toTitle", Str("abc")), "string:Abc");
  EXPECT_EQ(run("String.prototype.toTitle", Str("éa")), "string:éa");
  EXPECT_EQ(run("String.prototype.toUntitle", Str("ABC")), "string:aBC");
  EXPECT_EQ(elems("String.prototype.fields", Str(" \t\n a\u00a0b  c\n")), "a,b,c");
  EXPECT_EQ(elems("String.prototype.fields", Str(" \t\n ")), "");
  EXPECT_EQ(run("String.prototype.trim", Str(" \t x \r\n")), "string:x");
  EXPECT_EQ(run("String.prototype.trim", Str("abxba"), {Str("ab")}), "string:x");
  EXPECT_EQ(run("String.prototype.trimLeft", Str("éé-é"), {Str("é")}), "string:-é");
  EXPECT_EQ(run("String.prototype.trimEnd", Str("éé-é"), {Str("é")}), "string:éé-");
  EXPECT_EQ(run("String.prototype.trim", Str("x"), {Str("a"), Str("b")}), "expected 0 or 1 arguments, got 2");
  EXPECT_EQ(run("String.prototype.trimPrefix", Str("abab"), {Str("ab")}), "string:ab");
  EXPECT_EQ(run("String.prototype.trimSuffix", Str("abab"), {Value::Rune(U'b')}), "string:aba");
  EXPECT_EQ(run("String.prototype.trimPrefix", Str("abab"), {I(1)}), "expected arg 1 to be string, got int");
  EXPECT_EQ(run("String.prototype.equalFold", Str("Straße"), {Str("STRASSE")}), "bool:false");
  EXPECT_EQ(run("String.prototype.equalFold", Str("Äb"), {Str("äB")}), "bool:true");
  EXPECT_EQ(run("Strings.equalFold", Value(), {Value(), Value::Undefined()}), "bool:true");
  EXPECT_EQ(run("Strings.equalFold", Value(), {Str("a"), Value()}), "bool:false");
  EXPECT_EQ(run("Strings.equalFold", Value(), {Str("a"), I(1)}), "expected argument 2 to be string got int");
  EXPECT_EQ(run("Strings.equalFold", Value(), {Value::Rune(U'a'), Str("a")}),
            "expected argument 1 to be string got rune");
  EXPECT_EQ(run("String.prototype.localeCompare", Str("Z"), {Str("a")}), "int:-1");
  EXPECT_EQ(run("String.prototype.localeCompare", Str("b"), {Str("a"), Str("en"), I(1)}), "int:1");
  EXPECT_EQ(run("String.prototype.localeCompare", Str("b")), "expected at least 1 argument, got 0");
  EXPECT_EQ(run("String.prototype.concat", Str("a"), {I(1), Value(), Value::Float(0.5)}), "string:a1null0.5");

  struct Test {
    const char* row;
    const char* text;
    bool want;
  };
  const Test tests[] = {
      {"Strings.isIdent", "", true},         {"Strings.isIdent", "1a", false},
      {"Strings.isIdent", "a12_", true},     {"Strings.isAlphanumericIdent", "1a", false},
      {"Strings.isAlphanumericIdent", "_a1", true}, {"Strings.isAlphanumeric", "a_", false},
      {"Strings.isAlphanumeric", "a1", true}, {"Strings.isNumeric", "", false},
      {"Strings.isNumeric", "-1", false},    {"Strings.isNumeric", "1.5", false},
      {"Strings.isNumeric", "0123", true},   {"Strings.isChar", "é", false},
      {"Strings.isChar", "x", true},         {"Strings.isDigit", "7", true},
      {"Strings.isDigit", "77", false},      {"Strings.isEmpty", "", true},
      {"Strings.isEmpty", " ", false},
  };
  for (const Test& t : tests) {
    EXPECT_EQ(run(t.row, Value(), {Str(t.text)}), t.want ? "bool:true" : "bool:false") << t.row << " " << t.text;
  }
  EXPECT_EQ(run("Strings.isNumeric", Value(), {Value::Float(NAN)}), "bool:true");
  EXPECT_EQ(run("Strings.isNumeric", Value(), {Arr({})}), "bool:false");
  EXPECT_EQ(run("Strings.isEmpty", Value(), {Value()}), "bool:true");
  EXPECT_EQ(run("Strings.isEmpty", Value(), {Arr({})}), "bool:false");
  EXPECT_EQ(run("Strings.isIdent", Value(), {I(1)}), "expected arg 1 to be string, got int");

  Value a = Arr({I(3), I(1), I(2)});
  EXPECT_EQ(run("Strings.sort", Value(), {a}), "null:null");
  EXPECT_EQ(Show(a.arrayObject()->Array[0]), "string:1");
  EXPECT_EQ(Texts(a), "1,2,3");
  EXPECT_EQ(run("Strings.sort", Value(), {Str("x")}), "expected arg 1 to be array, got string");
}

TEST_F(StringsTest, SanitizeRepeatAndPad) {
  EXPECT_EQ(run("Strings.sanitize", Value(), {Str(" Jösé Núñez!"), Value::Bool(true)}), "string:-Jose-Nunez-");
  EXPECT_EQ(run("Strings.sanitize", Value(), {Str(" Jösé Núñez!")}), "string:JoseNunez");
  EXPECT_EQ(run("Strings.sanitize", Value(), {Str("søß"), Value::Bool(true)}), "string:s-");
  EXPECT_EQ(run("Strings.sanitize", Value(), {I(1)}), "expected argument 0 to be string, got int");
  EXPECT_EQ(run("Strings.sanitize", Value(), {}), "expected 1 or 2 arguments, got 0");

  EXPECT_EQ(run("String.prototype.repeat", Str("ab"), {I(3)}), "string:ababab");
  EXPECT_EQ(run("String.prototype.repeat", Str(""), {I(1000000000000)}), "string:");
  EXPECT_EQ(run("String.prototype.repeat", Str("ab"), {I(-1)}), "repeat count must be non-negative: -1");
  EXPECT_EQ(run("String.prototype.repeat", Str("ab"), {I(INT64_MAX)}),
            "repeat result too large: 2 x 9223372036854775807");
  EXPECT_EQ(run("String.prototype.repeat", Str("ab"), {I(600000000)}), "repeat result too large: 2 x 600000000");
  EXPECT_EQ(run("Strings.repeat", Value(), {Value::Rune(U'7'), Value::Float(2.9)}), "string:77");
  EXPECT_EQ(run("Strings.repeat", Value(), {Str("x"), Str("2")}), "expected argument 2 to be int, got string");

  EXPECT_EQ(run("String.prototype.padStart", Str("ab"), {Value::Float(3.9)}), "string: ab");
  EXPECT_EQ(run("String.prototype.padStart", Str("ab"), {I(5), Str("")}), "string:ab");
  EXPECT_EQ(run("String.prototype.padStart", Str("abc"), {I(1)}), "string:abc");
  EXPECT_EQ(run("String.prototype.padEnd", Str("a"), {I(6), Str("éx")}), "string:aéxéxé");
  EXPECT_EQ(run("String.prototype.padStart", Str("a"), {Value::Float(INFINITY)}),
            "pad target too large: 9223372036854775807");
  EXPECT_EQ(run("String.prototype.padStart", Str("a"), {Value::Float(NAN)}), "string:a");
  EXPECT_EQ(run("String.prototype.padStart", Str("a"), {Value::Float(-INFINITY)}), "string:a");
  EXPECT_EQ(run("String.prototype.padStart", Str("a"), {Str("3")}), "expected the length to be a number, got string");
  EXPECT_EQ(run("String.prototype.padStart", Str("a"), {I(3), I(0)}), "expected the pad to be a string, got int");
  EXPECT_EQ(run("String.prototype.padStart", Str("a"), {}), "expected 1 or 2 arguments, got 0");
  EXPECT_EQ(run("String.prototype.rightPad", Str("é"), {Str("-"), I(3)}), "string:é--");
  EXPECT_EQ(run("String.prototype.leftPad", Str("é"), {Str("-"), I(0)}), "string:é");
  EXPECT_EQ(run("String.prototype.leftPad", Str("é"), {Str("é"), I(3)}), "invalid pad size. Must be one character");
  EXPECT_EQ(run("String.prototype.leftPad", Str(""), {Str("\x80"), I(1)}), "string:\xc2\x80");
  EXPECT_EQ(run("String.prototype.leftPad", Str(""), {I(1), I(1)}), "expected arg 1 to be string, got int");
  EXPECT_EQ(run("String.prototype.leftPad", Str(""), {Str("x"), Str("1")}), "expected arg 2 to be int, got string");
  EXPECT_EQ(run("String.prototype.leftPad", Str(""), {Str("x"), I(INT64_MAX)}),
            "pad target too large: 9223372036854775807");
}

TEST(Split, Parts) {
  auto join = [](const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += "[" + s + "]";
    return out;
  };
  EXPECT_EQ(join(Split("a,,b,", ",")), "[a][b]");
  EXPECT_EQ(join(Split(",,,", ",")), "");
  EXPECT_EQ(join(Split("", ",")), "");
  EXPECT_EQ(join(Split("aXYbXY", "XY")), "[a][b]");
  EXPECT_EQ(join(Split("aé\xff", "")), "[a][é][\xff]");
}

TEST(RandString, LettersOnly) {
  EXPECT_EQ(RandString(0), "");
  EXPECT_EQ(RandString(-3), "");
  std::set<std::string> seen;
  for (int i = 0; i < 20; i++) {
    std::string s = RandString(33);
    ASSERT_EQ(s.size(), 33u);
    for (char c : s) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) << s;
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace vesk::stdlib
