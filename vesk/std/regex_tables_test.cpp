#include <gtest/gtest.h>

#include "vesk/std/regex_harness_test.h"
#include "vesk/std/tables_regex.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib::testing {
namespace {

TEST(RegexTable, EngineSyntaxRows) {
  RunCases({
      {"Regex.match", {S("b+"), S("abbc")}, "true"},
      {"Regex.match", {S("^b"), S("abbc")}, "false"},
      {"Regex.match", {S("(?<word>x)"), S("x")}, "true"},
      {"Regex.match", {S("a("), S("x")}, "ERR: error parsing regexp: missing closing ): `a(`"},
      {"Regex.match", {S("(?=a)"), S("x")}, "ERR: error parsing regexp: invalid or unsupported Perl syntax: `(?=`"},
      {"Regex.split", {S(","), S("a,b,,c")}, R"(["a","b","","c"])"},
      {"Regex.split", {S("x*"), S("")}, R"([""])"},
      {"Regex.split", {S(""), S("abc")}, R"(["a","b","c"])"},
      {"Regex.findAllString", {S("a."), S("a1 a2 a3")}, R"(["a1","a2","a3"])"},
      {"Regex.findAllString", {S("a."), S("a1 a2 a3"), I(2)}, R"(["a1","a2"])"},
      {"Regex.findAllString", {S("a."), S("a1 a2 a3"), I(0)}, "[]"},
      {"Regex.findAllString", {S("a."), S("a1 a2 a3"), I(-1)}, R"(["a1","a2","a3"])"},
      {"Regex.findAllString", {S("a."), S("a1 a2"), Value::Null()}, "[]"},
      {"Regex.findAllString", {S("z"), S("abc")}, "[]"},
      {"Regex.findAllString", {S("a*"), S("baaab")}, R"(["","aaa",""])"},
      {"Regex.findAllString", {S("."), S("\xffx")}, R"(["x"])"},  // '.' never takes a bad byte
      {"Regex.findAllStringSubmatch", {S("(a)(x)?"), S("a ax")}, R"([["a","a",""],["ax","a","x"]])"},
      {"Regex.findAllStringSubmatchIndex", {S("(a)(x)?"), S("a ax")}, "[[0,1,0,1,-1,-1],[2,4,2,3,3,4]]"},
      {"Regex.findAllString", {S("a"), S("a"), S("x")}, "ERR: expected argument 2 to be int, got string"},
      {"Regex.findAllString", {S("a")}, "ERR: expected 2 or 3 arguments, got 1"},
      {"Regex.replaceAllString", {S("(\\w+)@(?P<host>\\w+)"), S("joe@x, ann@y"), S("$host:$1 ${1}x $1x $$")},
       R"("x:joe joex  $, y:ann annx  $")"},
      {"Regex.replaceAllString", {S("a*"), S("baaac"), S("-")}, R"("-b-c-")"},
      {"Regex.replaceAllString", {S("x"), S("axb"), S("$")}, R"("a$b")"},
      {"Regex.replaceAllString", {S("(x)"), S("axb"), S("${1")}, R"("a${1b")"},
      {"Regex.replaceAllString", {S("(x)"), S("axb"), S("$01|$0")}, R"("a|xb")"},
      {"Regex.match", {I(1), S("1")}, "ERR: expected argument 1 to be string, got int"},
  });
}

TEST(RegexTable, CompiledCacheEmptiesWholeWhenFull) {
  ASSERT_TRUE(getCompiledRegexp("first").has_value());
  for (int i = 0; CompiledRegexpCount() < 128; i++) {
    ASSERT_TRUE(getCompiledRegexp("fill" + std::to_string(i)).has_value());
    ASSERT_LT(i, 300);
  }
  ASSERT_TRUE(getCompiledRegexp("first").has_value());  // a hit stores nothing
  EXPECT_EQ(CompiledRegexpCount(), 128u);
  // The next new pattern empties the cache and is its only entry.
  ASSERT_TRUE(getCompiledRegexp("one-more").has_value());
  EXPECT_EQ(CompiledRegexpCount(), 1u);
  EXPECT_FALSE(getCompiledRegexp("(").has_value());
  EXPECT_EQ(CompiledRegexpCount(), 1u);  // failures are not stored
}

TEST(JsregexTable, Rows) {
  RunCases({
      {"Jsregex.match", {S("a1b2"), S("/\\d/g")}, R"(["1","2"])"},
      {"Jsregex.match", {S("a1b2"), S("/(\\d)(x)?/")}, R"(["1","1",""])"},
      {"Jsregex.match", {S("abc"), S("")}, R"([""])"},
      {"Jsregex.match", {S("abc"), S("/")}, R"([""])"},
      {"Jsregex.match", {S("abc"), S("//")}, "null"},
      {"Jsregex.match", {S("abc"), S("/a/gg")}, "null"},
      {"Jsregex.match", {S("ABC"), S("/b/i")}, R"(["B"])"},
      {"Jsregex.matchAll", {S("a1b2"), S("/\\d/")}, "null"},
      {"Jsregex.matchAll", {S("ab"), S("/\\d/g")}, "null"},
      {"Jsregex.matchAll", {S("a1b22"), S("/(\\d)+/g")}, R"([["1","1"],["22","2"]])"},
      {"Jsregex.replace", {S("a1b2"), S("/(\\d)/"), S("$1$1")}, R"("a$1$1b2")"},
      {"Jsregex.replace", {S("a1b2"), S("/(\\d)/g"), S("<$1>")}, R"("a<1>b<2>")"},
      {"Jsregex.replaceAll", {S("a1b2"), S("/\\d/"), S("x")}, R"("a1b2")"},
      {"Jsregex.replaceAll", {S("a1b2"), S("/\\d/g"), S("x")}, R"("axbx")"},
      {"Jsregex.replace", {S("abc"), S("/(/g"), S("x")}, R"("abc")"},
      {"Jsregex.search", {S("héllo"), S("/l/")}, "3"},
      {"Jsregex.search", {S("abc"), S("/(/")}, "-1"},
      {"Jsregex.split", {S("a,b,c"), S("/,/")}, R"(["a","b","c"])"},
      {"Jsregex.split", {S("a,b,c"), S("/,/"), I(2)}, R"(["a","b"])"},
      {"Jsregex.split", {S("a,b,c"), S("/,/"), I(0)}, R"(["a","b","c"])"},
      {"Jsregex.split", {S("a,b,c"), S("/,/"), I(-3)}, R"(["a","b","c"])"},
      {"Jsregex.split", {S("a,b,c"), S("/,/"), Value::Null()}, R"(["a","b","c"])"},
      {"Jsregex.split", {S("abc"), S("//")}, R"(["a","b","c"])"},
      {"Jsregex.split", {S("abc"), S(""), I(2)}, R"(["a","b"])"},
      {"Jsregex.split", {S("a(b"), S("/(/")}, R"(["a(b"])"},
      {"Jsregex.newRegExp", {S("/a/gg")}, "ERR: failed to parse regex '/a/gg': duplicate regex flag: g"},
      {"Jsregex.newRegExp", {S("/a/d")}, "ERR: failed to parse regex '/a/d': invalid regex flag: d"},
      {"Jsregex.newRegExp", {S("/a/y")}, "ERR: sticky flag 'y' is not fully supported"},
      {"Jsregex.newRegExp", {S("/a(?=b)/g")},
       "ERR: invalid regex pattern 'a(?=b)': error parsing regexp: invalid or unsupported Perl syntax: `(?=`"},
  });
}

TEST(JsregexTable, RegExpObjectKeepsLastIndex) {
  auto made = CallRaw("Jsregex.newRegExp", {S("/a*/g")});
  ASSERT_TRUE(made.has_value()) << made.error().Text();
  auto* w = AsJSRegExp(*made);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->TypeName(), "jsregex.JSRegExp");
  NativeFn exec = JSRegExpMethod("exec");
  NativeFn test = JSRegExpMethod("test");
  ASSERT_TRUE(exec && test);
  EXPECT_EQ(JSRegExpMethod("compile"), nullptr);
  std::vector<Value> args{S("baa")};
  auto step = [&] {
    auto r = exec(*made, args, TestVM());
    return (r ? Show(*r) : r.error().Text()) + "@" + std::to_string(w->re.LastIndex());
  };
  // Empty matches move one byte; at the end the search resets.
  EXPECT_EQ(step(), R"([""]@1)");
  EXPECT_EQ(step(), R"(["aa"]@3)");
  EXPECT_EQ(step(), "null@0");
  ASSERT_TRUE(JSRegExpSetField(*w, "lastIndex", I(-5)).has_value());
  EXPECT_EQ(step(), R"([""]@1)");  // negative reads as 0
  std::vector<Value> none;
  auto bad = test(*made, none, TestVM());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), "expected 1 arguments, got 0");

  EXPECT_EQ(Show(JSRegExpGetField(*w, "source")), R"("a*")");
  EXPECT_EQ(Show(JSRegExpGetField(*w, "flags")), R"("g")");
  EXPECT_EQ(Show(JSRegExpGetField(*w, "global")), "true");
  EXPECT_EQ(Show(JSRegExpGetField(*w, "ignoreCase")), "undefined");
  EXPECT_EQ(JSRegExpSetField(*w, "lastIndex", Value::Float(1)).error().Text(),
            "invalid type for lastIndex, expected int");
  EXPECT_EQ(JSRegExpSetField(*w, "source", S("x")).error().Text(), "property source is read-only");
  EXPECT_EQ(JSRegExpSetField(*w, "other", I(1)).error().Text(), "undefined or readonly property");

  // A literal evaluated twice gives two objects with their own lastIndex.
  auto again = CallRaw("Jsregex.newRegExp", {S("/a*/g")});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(AsJSRegExp(*again)->re.LastIndex(), 0);
}

TEST(JsregexTable, StringObject) {
  auto made = CallRaw("Jsregex.newJSString", {S("a1b2")});
  ASSERT_TRUE(made.has_value());
  auto* w = AsJSString(*made);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->TypeName(), "jsregex.JSString");
  EXPECT_EQ(Show(JSStringGetField(*w, "value")), R"("a1b2")");
  EXPECT_EQ(Show(JSStringGetField(*w, "length")), "undefined");
  std::vector<Value> args{S("/\\d/g"), S("#")};
  auto r = JSStringMethod("replace")(*made, args, TestVM());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(Show(*r), R"("a#b#")");
  std::vector<Value> split{S("/\\d/"), I(1)};
  r = JSStringMethod("split")(*made, split, TestVM());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(Show(*r), R"(["a"])");
  EXPECT_EQ(JSStringMethod("toUpperCase"), nullptr);
}

// ---- the string table's pattern rows ----

std::string callOn(std::string_view self, std::string_view name, std::vector<Value> args) {
  return Call(name, std::move(args), S(self));
}

Value re(std::string_view text) {
  auto r = CallRaw("Jsregex.newRegExp", {S(text)});
  EXPECT_TRUE(r.has_value());
  return r ? *r : Value();
}

TEST(PatternRows, SearchMatchSplit) {
  EXPECT_EQ(callOn("héllo", "String.prototype.search", {S("l")}), "2");  // characters, not bytes
  EXPECT_EQ(callOn("abc", "String.prototype.search", {S("(")}), "-1");
  EXPECT_EQ(callOn("abc", "String.prototype.match", {S(".")}), R"(["a"])");
  EXPECT_EQ(callOn("abc", "String.prototype.match", {S("(")}), "null");
  EXPECT_EQ(callOn("a1b2", "String.prototype.match", {re("/\\d/g")}), R"(["1","2"])");
  EXPECT_EQ(callOn("a1b2", "String.prototype.matchAll", {S("\\d")}), "null");
  EXPECT_EQ(callOn("a1b2", "String.prototype.matchAll", {re("/\\d/")}), "null");
  EXPECT_EQ(callOn("a1b2", "String.prototype.matchAll", {re("/\\d/g")}), R"([["1"],["2"]])");
  EXPECT_EQ(callOn("a.b.c", "String.prototype.split", {S(".")}), R"(["a","b","c"])");
  EXPECT_EQ(callOn("a.b.c", "String.prototype.split", {S("."), I(0)}), R"(["a","b","c"])");
  EXPECT_EQ(callOn("a.b.c", "String.prototype.split", {S("."), I(2)}), R"(["a","b"])");
  EXPECT_EQ(callOn("a.b.c", "String.prototype.split", {S("."), I(9)}), R"(["a","b","c"])");
  EXPECT_EQ(callOn("a..b", "String.prototype.split", {S(".")}), R"(["a","","b"])");
  EXPECT_EQ(callOn("ab\xff", "String.prototype.split", {S(""), I(1)}), R"(["a","b","�"])");
  EXPECT_EQ(callOn("anullb", "String.prototype.split", {Value::Null()}), R"(["a","b"])");
  EXPECT_EQ(callOn("a1b22c", "String.prototype.split", {re("/\\d+/")}), R"(["a","b","c"])");
  EXPECT_EQ(callOn("a1b", "String.prototype.split", {}), "ERR: expected 1 or 2 arguments, got 0");
  EXPECT_EQ(callOn("a1b", "String.prototype.split", {S("1"), S("x")}),
            "ERR: String.prototype.split: expected int, got string");
  EXPECT_EQ(callOn(",,", "String.prototype.splitClean", {S(",")}), "[]");
  EXPECT_EQ(callOn("a,,b,", "String.prototype.splitClean", {S(",")}), R"(["a","b"])");
  EXPECT_TRUE(Split("", ",").empty());
}

TEST(PatternRows, ReplaceByText) {
  struct C {
    std::string_view self;
    std::string_view row;
    Value search;
    std::string_view with;
    std::string_view want;
  };
  const C cases[] = {
      {"a.b.c", "String.prototype.replace", S("."), "$1", R"("a$1b.c")"},
      {"a.b.c", "String.prototype.replaceAll", S("."), "-", R"("a-b-c")"},
      {"abc", "String.prototype.replaceAll", S(""), "-", R"("-a-b-c-")"},
      {"abc", "String.prototype.replace", S(""), "-", R"("-abc")"},
      {"a1b2", "String.prototype.replace", re("/(\\d)/"), "[$1]", R"("a[$1]b2")"},
      {"a1b2", "String.prototype.replace", re("/(\\d)/g"), "[$1]", R"("a[1]b[2]")"},
      {"a1b2", "String.prototype.replaceAll", re("/(\\d)/"), "x", R"("a1b2")"},
      {"a1b2", "String.prototype.replaceAll", re("/(\\d)/g"), "x", R"("axbx")"},
  };
  for (const C& c : cases) EXPECT_EQ(callOn(c.self, c.row, {c.search, S(c.with)}), c.want) << c.self << c.row;
  EXPECT_EQ(callOn("a(b", "String.prototype.replaceRegex", {S("\\((\\w)"), S("[$1]")}), R"("a[b]")");
  EXPECT_EQ(callOn("ab", "String.prototype.replaceRegex", {S("("), S("x")}),
            "ERR: error parsing regexp: missing closing ): `(`");
}

TEST(PatternRows, ReplaceByFunction) {
  Value five = ScriptFunc("five");
  Value three = ScriptFunc("three");
  // Plain text: the text, the character position and the whole text.
  EXPECT_EQ(callOn("é-x-x", "String.prototype.replace", {S("x"), three}), R"("é-x|2|é-x-x-x")");
  EXPECT_EQ(callOn("é-x-x", "String.prototype.replaceAll", {S("x"), ScriptFunc("wrap")}), R"("é-<x>-<x>")");
  // An empty search calls once, at 0.
  EXPECT_EQ(callOn("ab", "String.prototype.replaceAll", {S(""), three}), R"("|0|abab")");
  // Two groups: five arguments; a group that took no part is "".
  EXPECT_EQ(callOn("é1", "String.prototype.replace", {re("/(\\d)(x)?/"), five}), R"("é1|1||1|é1")");
  // Without g, replaceAll with a function still replaces every match.
  EXPECT_EQ(callOn("a1b2", "String.prototype.replaceAll", {re("/\\d/"), ScriptFunc("wrap")}), R"("a<1>b<2>")");
  EXPECT_EQ(callOn("a1b2", "String.prototype.replace", {re("/\\d/"), ScriptFunc("wrap")}), R"("a<1>b2")");
  EXPECT_EQ(callOn("a1", "String.prototype.replace", {re("/\\d/"), ScriptFunc("nothing")}), R"("anull")");
  EXPECT_EQ(callOn("ab", "String.prototype.replace", {re("/z/"), ScriptFunc("fail")}), R"("ab")");
  EXPECT_NE(callOn("a1", "String.prototype.replace", {re("/\\d/"), ScriptFunc("fail")}).find("ERR: "),
            std::string::npos);
}

}  // namespace
}  // namespace vesk::stdlib::testing

namespace vesk::stdlib::testing {
namespace {

TEST(RegexTable, LongLoopsStopAtTheRunsDeadline) {
  vm::VM& vm = TestVM();
  vm.Deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  std::string text(5000, 'a');
  // The VM's limit error (uncatchable, with the script position).
  EXPECT_TRUE(Call("Regex.findAllString", {S("a"), S(text)}).starts_with("ERR: Time limit reached"));
  EXPECT_TRUE(Call("Jsregex.replace", {S(text), S("/a/g"), S("b")}).starts_with("ERR: Time limit reached"));
  EXPECT_EQ(Call("Regex.findAllString", {S("a"), S("aaa")}), R"(["a","a","a"])");  // short loops finish
  vm.Deadline = {};
  EXPECT_EQ(Call("Regex.findAllString", {S("a"), S(text), I(2)}), R"(["a","a"])");
}

}  // namespace
}  // namespace vesk::stdlib::testing
