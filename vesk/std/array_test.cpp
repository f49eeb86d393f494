#include <gtest/gtest.h>

#include "vesk/std/array.h"
#include "vesk/std/register.h"
#include "vesk/std/testutil_test.h"

namespace vesk::stdlib {
namespace {

using testing::Arr;
using testing::Show;
using testing::Str;
using testing::Texts;

constexpr std::string_view kScript = R"(
let calls = 0
function twiceIndex(v, i) { return i * 2 }
function cmp(a, b) { return a - b }
function lt(a, b) { return a < b }
function bad(a, b) { return "x" }
function byTens(a, b) { return (a - a % 10) < (b - b % 10) }
function third(a, b) { calls++; if (calls == 3) { throw "third" } return a - b }
function counted(a, b) { calls++; return a - b }
function emptyStr(x) { return "" }
function nul(x) { return null }
function add(t, x) { return t + x }
function twice(x) { return [x, x] }
function nested(x) { return [[x]] }
function big(x) { return x > 1 }
function noisy(a, b) { return calls++ % 3 - 1 }
function getCalls() { return calls }
function resetCalls() { calls = 0 }
)";

class ArrayTest : public ::testing::Test {
 protected:
  Result<Value> call(std::string_view name, const Value& self, std::vector<Value> args = {}) {
    return testing::Call(s.vm(), ArrayTable(), name, self, std::move(args));
  }
  // The result's type and text, or the error.
  std::string run(std::string_view name, const Value& self, std::vector<Value> args = {}) {
    return Show(call(name, self, std::move(args)));
  }
  // The result array's elements, or the error.
  std::string elems(std::string_view name, const Value& self, std::vector<Value> args = {}) {
    auto r = call(name, self, std::move(args));
    return r ? Texts(*r) : r.error().Text();
  }
  Value fn(std::string_view name) { return s.Fn(name); }
  static Value I(int64_t n) { return Value::Int(n); }
  static Value ints(std::initializer_list<int64_t> v) {
    std::vector<Value> out;
    for (int64_t x : v) out.push_back(Value::Int(x));
    return Arr(std::move(out));
  }
  static Value frozen(Value a) {
    a.arrayObject()->Frozen = true;
    return a;
  }
  int64_t calls() { return s.vm().RunFunc("getCalls")->AsInt(); }

  testing::ScriptVM s{kScript};
};

TEST_F(ArrayTest, Constructors) {
  Value m = Value::NewMap();
  m.mapValue()->Set(Str("length"), I(3));
  EXPECT_EQ(elems("Array.from", Value(), {m}), "undefined,undefined,undefined");
  m.mapValue()->Set(Str("length"), I(-1));
  EXPECT_EQ(elems("Array.from", Value(), {m}), "");
  m.mapValue()->Set(Str("length"), I(2));
  EXPECT_EQ(elems("Array.from", Value(), {m, fn("twiceIndex")}), "0,2");
  m.mapValue()->Set(Str("length"), Value::Float(2e9));
  EXPECT_EQ(run("Array.from", Value(), {m}), "array size too large: 2e+09");
  m.mapValue()->Set(Str("length"), Str("2"));
  EXPECT_EQ(run("Array.from", Value(), {m}), "from takes an iterable or an object with a length");
  EXPECT_EQ(elems("Array.from", Value(), {Str("ab\xc3\xa9" "c\xff")}), "a,b,\xc3\xa9,c,\xff");
  EXPECT_EQ(run("Array.from", Value(), {I(5)}), "from: int is not iterable");
  EXPECT_EQ(run("Array.from", Value(), {}), "from takes what to make the array of");
  EXPECT_EQ(run("Array.from", Value(), {ints({1}), I(3)}), "int is not a function");

  EXPECT_EQ(elems("array.make", Value(), {I(2)}), "null,null");
  EXPECT_EQ(call("array.make", Value(), {I(1), I(8)})->arrayObject()->Array.capacity(), 8u);
  EXPECT_EQ(run("array.make", Value(), {I(2), I(1)}), "array capacity cannot be less than size: size=2, cap=1");
  EXPECT_EQ(run("array.make", Value(), {I(1), I(1), I(1)}), "expected 1 or 2 arguments, got 3");
  EXPECT_EQ(run("array.make", Value(), {Value::Float(1.5)}), "expected arg 1 to be int, got float");
  EXPECT_EQ(run("array.make", Value(), {I(1), Str("x")}), "expected arg 2 to be int, got string");
  EXPECT_EQ(run("array.make", Value(), {I(-1)}), "array size cannot be negative: -1");
  EXPECT_EQ(run("array.make", Value(), {I(1000000001)}), "array size too large: 1000000001");
  EXPECT_EQ(run("array.make", Value(), {I(1), I(-1)}), "array capacity cannot be negative: -1");
  EXPECT_EQ(run("array.make", Value(), {I(1), I(INT64_MAX)}),
            "array size or capacity too large: size=1, cap=9223372036854775807");
  EXPECT_EQ(run("array.bytes", Value(), {I(3)}), "bytes:" + std::string(3, '\0'));
  EXPECT_EQ(run("array.bytes", Value(), {I(2000000000)}), "array size too large: 2000000000");

  Value obj = Value::NewMap();
  Value rep = *call("array.repeat", Value(), {I(3), obj});
  obj.mapValue()->Set(Str("k"), I(1));
  for (const Value& e : rep.arrayObject()->Array) EXPECT_EQ(e.mapValue(), obj.mapValue());
  EXPECT_EQ(run("array.repeat", Value(), {I(-2), obj}), "array size cannot be negative: -2");
  EXPECT_EQ(run("Array.isArray", Value(), {Value::Bytes("x")}), "bool:false");
  EXPECT_EQ(run("Array.isArray", Value(), {ints({})}), "bool:true");
}

TEST_F(ArrayTest, ChangingMethods) {
  Value a = ints({1, 2, 3});
  EXPECT_EQ(run("Array.prototype.push", a, {I(4), I(5)}), "int:5");
  Value out;
  ASSERT_TRUE(testing::Row(ArrayTable(), "Array.prototype.push").Direct(a, I(6), out));
  EXPECT_EQ(Show(out), "int:6");
  EXPECT_EQ(Texts(a), "1,2,3,4,5,6");
  EXPECT_FALSE(testing::Row(ArrayTable(), "Array.prototype.push").Direct(frozen(ints({})), I(6), out));

  a = ints({1, 2, 3});
  EXPECT_EQ(run("Array.prototype.insertAt", a, {I(3), I(9)}), "null:null");
  EXPECT_EQ(Texts(a), "1,2,3,9");
  EXPECT_EQ(run("Array.prototype.insertAt", a, {I(5), I(9)}), "index out of bounds: 5");
  EXPECT_EQ(run("Array.prototype.insertAt", a, {Str("1"), I(9)}), "expected arg 1 to be int, got string");

  a = ints({1, 2, 3});
  EXPECT_EQ(run("Array.prototype.removeRange", a, {I(1), I(1)}), "null:null");
  EXPECT_EQ(run("Array.prototype.removeRange", a, {I(3), I(3)}), "start index out of bounds: 3");
  EXPECT_EQ(run("Array.prototype.removeRange", a, {I(2), I(1)}), "start index cannot be greater than end index: 2 > 1");
  EXPECT_EQ(run("Array.prototype.removeRange", a, {I(0), I(2)}), "null:null");
  EXPECT_EQ(Texts(a), "3");
  EXPECT_EQ(run("Array.prototype.removeRange", a, {Str("x"), I(2)}),
            "Array.prototype.removeRange: expected int, got string");

  a = ints({1, 2, 3});
  EXPECT_EQ(run("Array.prototype.copyAt", a, {I(1), ints({9, 9})}), "null:null");
  EXPECT_EQ(Texts(a), "1,9,9");
  EXPECT_EQ(run("Array.prototype.copyAt", a, {I(2), ints({9, 9})}), "the array has not enough capacity");
  EXPECT_EQ(run("Array.prototype.copyAt", ints({}), {I(0), ints({})}), "start index out of bounds: 0 >= 0");
  EXPECT_EQ(run("Array.prototype.copyAt", a, {I(0), a}), "null:null");  // onto itself

  a = ints({1, 2, 3});
  EXPECT_EQ(elems("Array.prototype.splice", a, {I(-1)}), "3");
  EXPECT_EQ(Texts(a), "1,2");
  a = ints({1, 2, 3});
  EXPECT_EQ(elems("Array.prototype.splice", a, {I(1), I(10)}), "2,3");
  EXPECT_EQ(Texts(a), "1");
  EXPECT_EQ(elems("Array.prototype.splice", a, {I(0), I(0), I(7)}), "");
  EXPECT_EQ(Texts(a), "7,1");
  EXPECT_EQ(elems("Array.prototype.splice", a, {}), "");
  EXPECT_EQ(elems("Array.prototype.splice", a, {I(INT64_MIN), I(INT64_MAX)}), "7,1");

  a = ints({});
  EXPECT_EQ(run("Array.prototype.pop", a), "null:null");
  EXPECT_EQ(run("Array.prototype.shift", a), "undefined:undefined");
  a = ints({1, 2});
  EXPECT_EQ(run("Array.prototype.unshift", a, {I(8), I(9)}), "int:4");
  EXPECT_EQ(Texts(a), "8,9,1,2");
  EXPECT_EQ(run("Array.prototype.shift", a), "int:8");
  EXPECT_EQ(run("Array.prototype.pop", a), "int:2");
  EXPECT_EQ(run("Array.prototype.reverse", a), "array:[array]");
  EXPECT_EQ(Texts(a), "1,9");
  EXPECT_EQ(run("Array.prototype.remove", a, {Value::Float(9.0)}), "null:null");
  EXPECT_EQ(run("Array.prototype.remove", a, {I(5)}), "null:null");
  EXPECT_EQ(Texts(a), "1");
  EXPECT_EQ(run("Array.prototype.clear", a), "null:null");
  EXPECT_EQ(a.arrayObject()->Array.size(), 0u);
}

TEST_F(ArrayTest, FrozenRefused) {
  struct Case {
    const char* name;
    std::vector<Value> args;
  };
  const Case cases[] = {
      {"Array.prototype.push", {I(1)}},        {"Array.prototype.pushRange", {ints({1})}},
      {"Array.prototype.unshift", {I(1)}},     {"Array.prototype.insertAt", {I(0), I(1)}},
      {"Array.prototype.copyAt", {I(0), ints({1})}}, {"Array.prototype.removeAt", {I(0)}},
      {"Array.prototype.removeRange", {I(0), I(1)}}, {"Array.prototype.remove", {I(1)}},
      {"Array.prototype.removeWhere", {fn("nul")}},  {"Array.prototype.pop", {}},
      {"Array.prototype.shift", {}},           {"Array.prototype.splice", {I(0)}},
      {"Array.prototype.clear", {}},           {"Array.prototype.reverse", {}},
      {"Array.prototype.append", {ints({1})}}, {"Array.prototype.sort", {fn("cmp")}},
      {"Array.prototype.sortStable", {fn("cmp")}},
  };
  for (const Case& c : cases) {
    Value a = frozen(ints({2, 1}));
    EXPECT_EQ(run(c.name, a, c.args), "the array is readonly") << c.name;
    EXPECT_EQ(Texts(a), "2,1") << c.name;
  }
  // What changes nothing, and what makes a new array, works on a frozen one.
  Value a = frozen(ints({2, 1}));
  EXPECT_EQ(run("Array.prototype.remove", a, {I(7)}), "null:null");
  EXPECT_EQ(run("Array.prototype.pushRange", a, {Value()}), "null:null");
  EXPECT_EQ(elems("Array.prototype.slice", a, {I(1)}), "1");
  EXPECT_EQ(elems("Array.prototype.concat", a, {I(3)}), "2,1,3");
}

TEST_F(ArrayTest, ByteReceiversRefused) {
  Value b = Value::Bytes("ab");
  for (const char* name : {"Array.prototype.pushRange", "Array.prototype.append", "Array.prototype.remove"}) {
    EXPECT_EQ(run(name, b, {ints({1})}), std::string(name) + ": invalid conversion from bytes");
  }
  EXPECT_EQ(run("Array.prototype.sort", b, {fn("cmp")}), "Array.prototype.sort: invalid conversion from bytes");
  EXPECT_EQ(run("Array.prototype.sortStable", b, {fn("cmp")}),
            "Array.prototype.sortStable: invalid conversion from bytes");
  EXPECT_EQ(run("Array.prototype.sort", Str("x"), {fn("cmp")}), "expected array, called on string");
  EXPECT_EQ(b.bytesRep()->data, "ab");
}

TEST_F(ArrayTest, NewArraysAndSearch) {
  Value a = ints({1, 2});
  EXPECT_EQ(elems("Array.prototype.append", a, {Value::Bytes("\x03")}), "1,2,3");
  EXPECT_EQ(run("Array.prototype.append", a, {Str("x")}), "expected array, called on string");
  EXPECT_EQ(elems("Array.prototype.concat", ints({0}), {I(1), Arr({I(2), ints({3})})}), "0,1,2,[3]");
  EXPECT_EQ(elems("Array.prototype.range", ints({1, 2, 3}), {I(1)}), "2,3");
  EXPECT_EQ(run("Array.prototype.join", Arr({I(1), Value(), I(2)}), {Str(",")}), "string:1,2");
  EXPECT_EQ(run("Array.prototype.join", ints({1, 2})), "string:12");
  EXPECT_EQ(run("Array.prototype.join", Arr({Value::Float(0.5), Value::Bool(true), Value::Rune(U'z')}),
                {Value::Rune(U'-')}),
            "string:0.5-true-z");
  EXPECT_EQ(run("Array.prototype.join", Arr({I(1), ints({})}), {Str(",")}),
            "invalid type at index 1, expected string, got array");
  EXPECT_EQ(run("Array.prototype.join", a, {I(1)}), "expected string, got int");
  EXPECT_EQ(run("Array.prototype.join", a, {Str(""), Str("")}), "expected 0 or 1 args, got 2");

  Value b = ints({1, 2, 1});
  EXPECT_EQ(run("Array.prototype.lastIndexOf", b, {I(1), I(-1)}), "int:2");
  EXPECT_EQ(run("Array.prototype.lastIndexOf", b, {I(1), I(1)}), "int:0");
  EXPECT_EQ(run("Array.prototype.lastIndexOf", b, {I(1), I(-4)}), "int:-1");
  EXPECT_EQ(run("Array.prototype.lastIndexOf", b), "int:-1");
  EXPECT_EQ(run("Array.prototype.includes", b, {I(1), I(5)}), "bool:false");
  EXPECT_EQ(run("Array.prototype.includes", b, {I(2), I(-2)}), "bool:true");
  EXPECT_EQ(run("Array.prototype.includes", b, {I(2), I(INT64_MIN)}), "bool:true");
  EXPECT_EQ(run("Array.prototype.indexOf", b, {Value::Float(1.0)}), "int:0");
  EXPECT_EQ(run("Array.prototype.equals", b, {ints({1, 2, 1})}), "bool:true");
  EXPECT_EQ(run("Array.prototype.equals", b, {Str("x")}), "bool:false");
  EXPECT_EQ(run("Array.prototype.indexOf", Str("x"), {I(1)}), "expected array, got string");
}

TEST_F(ArrayTest, Callbacks) {
  Value a = ints({1, 2, 3});
  EXPECT_EQ(run("Array.prototype.reduce", a, {fn("add")}), "int:6");
  EXPECT_EQ(run("Array.prototype.reduce", a, {fn("add"), I(10)}), "int:16");
  EXPECT_EQ(run("Array.prototype.reduce", a, {fn("add"), I(10), I(1)}), "expected 1 or 2 arguments, got 3");
  EXPECT_EQ(elems("Array.prototype.filter", a, {fn("emptyStr")}), "");
  EXPECT_EQ(elems("Array.prototype.filter", a, {fn("big")}), "2,3");
  EXPECT_EQ(elems("Array.prototype.flatMap", a, {fn("twice")}), "1,1,2,2,3,3");
  EXPECT_EQ(elems("Array.prototype.flatMap", ints({1}), {fn("nested")}), "[1]");
  EXPECT_EQ(elems("Array.prototype.map", a, {fn("big")}), "false,true,true");
  EXPECT_EQ(run("Array.prototype.find", a, {fn("big")}), "int:2");
  EXPECT_EQ(run("Array.prototype.findLast", a, {fn("big")}), "int:3");
  EXPECT_EQ(run("Array.prototype.findIndex", a, {fn("nul")}), "int:-1");
  EXPECT_EQ(run("Array.prototype.findLastIndex", a, {fn("big")}), "int:2");
  EXPECT_EQ(run("Array.prototype.find", a, {fn("nul")}), "undefined:undefined");
  EXPECT_EQ(run("Array.prototype.every", ints({}), {fn("nul")}), "bool:true");
  EXPECT_EQ(run("Array.prototype.some", ints({}), {fn("big")}), "bool:false");
  EXPECT_EQ(run("Array.prototype.some", a, {fn("big")}), "bool:true");
  EXPECT_EQ(run("Array.prototype.forEach", Str("x"), {fn("big")}), "expected array, got string");
  EXPECT_EQ(run("Array.prototype.map", Str("x"), {fn("big")}), "expected an enumerable, got string");
  EXPECT_EQ(run("Array.prototype.map", a, {I(1)}), "int is not a function");

  Value r = ints({1, 2, 3});
  EXPECT_EQ(elems("Array.prototype.removeWhere", r, {fn("emptyStr")}), "1,2,3");
  EXPECT_EQ(Texts(r), "");
  r = ints({1, 2, 3});
  EXPECT_EQ(elems("Array.prototype.removeWhere", r, {fn("nul")}), "");
  EXPECT_EQ(elems("Array.prototype.removeWhere", r, {fn("big")}), "2,3");
  EXPECT_EQ(Texts(r), "1");
}

TEST_F(ArrayTest, Sorts) {
  for (const char* cmp : {"cmp", "lt"}) {
    Value a = ints({3, 1, 2});
    EXPECT_EQ(run("Array.prototype.sort", a, {fn(cmp)}), "array:[array]");
    EXPECT_EQ(Texts(a), "1,2,3") << cmp;
  }
  Value a = ints({3, 1, 2});
  EXPECT_EQ(run("Array.prototype.sort", a, {fn("bad")}), "the comparer function must return a boolean or a number");
  EXPECT_EQ(run("Array.prototype.sort", a, {I(1)}), "int is not a function");

  Value words = ints({21, 11, 20, 10, 12});
  EXPECT_EQ(run("Array.prototype.sortStable", words, {fn("byTens")}), "array:[array]");
  EXPECT_EQ(Texts(words), "11,10,12,21,20");

  // A failing comparator: the error comes after the sort, and no call is
  // made after the failure.
  (void)s.vm().RunFunc("resetCalls");
  a = ints({5, 4, 3, 2, 1, 0});
  EXPECT_EQ(run("Array.prototype.sort", a, {fn("third")}), "third");
  EXPECT_EQ(calls(), 3);
  std::vector<int64_t> seen;
  for (const Value& v : a.arrayObject()->Array) seen.push_back(v.AsInt());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));  // reordered, nothing lost

  // An inconsistent comparator still ends in bounds with every element.
  std::vector<Value> many;
  for (int i = 0; i < 200; i++) many.push_back(I(i));
  Value m = Arr(std::move(many));
  EXPECT_EQ(run("Array.prototype.sort", m, {fn("noisy")}), "array:[array]");
  EXPECT_EQ(m.arrayObject()->Array.size(), 200u);
}

TEST_F(ArrayTest, SortCallBound) {
  // n * ceil(log2 n) comparator calls at most.
  for (int n : {1, 2, 3, 7, 100, 1000}) {
    std::vector<Value> v;
    for (int i = 0; i < n; i++) v.push_back(I((i * 7919) % n));
    Value a = Arr(std::move(v));
    (void)s.vm().RunFunc("resetCalls");
    ASSERT_TRUE(call("Array.prototype.sort", a, {fn("counted")}).has_value());
    int log = 0;
    while ((1 << log) < n) log++;
    EXPECT_LE(calls(), n * log) << n;
    for (size_t i = 1; i < a.arrayObject()->Array.size(); i++) {
      EXPECT_LE(a.arrayObject()->Array[i - 1].AsInt(), a.arrayObject()->Array[i].AsInt());
    }
  }
}

}  // namespace
}  // namespace vesk::stdlib

namespace vesk::stdlib {
namespace {

// Callbacks that write into the array being walked: the walk keeps the
// elements it started with. (Growing it from a script needs host calls,
// which the VM does not make yet.)
constexpr std::string_view kMutating = R"(
let g = null
function setG(a) { g = a }
function overwrite(x, i, arr) { arr[2] = 7; return x }
function cmpFlip(a, b) { g[0] = b; g[1] = a; return a - b }
function cmpWrite(a, b) { g[0] = 100; return a - b }
)";

TEST(ArrayMutation, CallbacksChangingTheArray) {
  testing::ScriptVM s(kMutating);
  Value a = Arr({Value::Int(3), Value::Int(1), Value::Int(2)});
  auto r = testing::Call(s.vm(), ArrayTable(), "Array.prototype.map", a, {s.Fn("overwrite")});
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(Texts(*r), "3,1,2");  // the elements present when it started
  EXPECT_EQ(Texts(a), "3,1,7");

  Value b = Arr({Value::Int(5), Value::Int(4), Value::Int(3), Value::Int(2), Value::Int(1)});
  ASSERT_TRUE(s.vm().RunFunc("setG", std::vector<Value>{b}).has_value());
  r = testing::Call(s.vm(), ArrayTable(), "Array.prototype.sort", b, {s.Fn("cmpFlip")});
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(Texts(b), "1,2,3,4,5");

  Value c = Arr({Value::Int(3), Value::Int(1), Value::Int(2)});
  ASSERT_TRUE(s.vm().RunFunc("setG", std::vector<Value>{c}).has_value());
  r = testing::Call(s.vm(), ArrayTable(), "Array.prototype.sortStable", c, {s.Fn("cmpWrite")});
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(Texts(c), "1,2,3");  // the sorted elements it started with
  (void)s.vm().RunFunc("setG", std::vector<Value>{Value()});
}

// push from compiled code: the member read, the one-argument call with its
// fast form, and the ordinary row call it hands over to.
TEST(ArrayScripts, PushThroughTheCallPath) {
  RegisterCore();
  struct Case {
    const char* body;
    const char* want;
  };
  const Case cases[] = {
      // Past several growths of the storage.
      {"const a = []; for (let i = 0; i < 100; i++) { a.push(i) } return a.length + \":\" + a[0] + \":\" + a[99]",
       "string:100:0:99"},
      {"const a = [1]; return a.push(\"x\") + \":\" + a.push(2, 3) + \":\" + a.join(\"\")", "string:2:4:1x23"},
      // Method values keep their own receivers while later reads rebind.
      {"const arrs = []; const ms = []; for (let i = 0; i < 3; i++) { const x = [i]; arrs.push(x); ms.push(x.push) } "
       "ms[0](7); ms[2](9); return arrs.map(x => x.join(\"-\")).join(\",\")",
       "string:0-7,1,2-9"},
      {"const a = []; const b = []; const f = a.push; b.push(1); f(2); f(3); return a.length + \":\" + b.length",
       "string:2:1"},
      {"const a = [1]; for (let i = 0; i < 3; i++) { if (i == 2) { Object.freeze(a) } a.push(i) } return a.length",
       "the array is readonly"},
      {"const a = [1]; Object.freeze(a); return a.length + \":\" + a.join(\"\")", "string:1:1"},
  };
  for (const Case& c : cases) {
    // Unmetered (the fast form) and metered (the full form) alike.
    for (bool metered : {false, true}) {
      testing::ScriptVM s(std::string("function f() {\n") + c.body + "\n}\n");
      s.vm().StatsEnabled = metered;
      s.vm().MaxMemory = metered ? int64_t{1} << 30 : 0;
      EXPECT_EQ(Show(s.vm().RunFunc("f")), c.want) << c.body << (metered ? " (metered)" : "");
    }
  }
  // Metered, each push announces what it keeps: past the limit the run is
  // stopped, by the refused charge (caught here) or, when the schedule's
  // walk comes first and finds the grown storage, by the walk.
  testing::ScriptVM s(
      "function f() { const a = []; try { for (let i = 0; i < 100000; i++) { a.push(i) } } "
      "catch (e) { return e.message } return \"none\" }\n");
  s.vm().StatsEnabled = true;
  s.vm().MaxMemory = 256 * 1024;
  std::string got = Show(s.vm().RunFunc("f"));
  EXPECT_NE(got.find("Memory limit reached: the run holds "), std::string::npos) << got;
  EXPECT_NE(got.find("the limit is 256 KB"), std::string::npos) << got;
}

// Elements pushed from a loop hold one count each, given back with the
// array.
TEST(ArrayScripts, PushedValuesAreCountedOnce) {
  RegisterCore();
  testing::ScriptVM s("function f(x) { const a = []; for (let i = 0; i < 10; i++) { a.push(x) } return a.length }\n");
  Value v = Arr({Value::Int(1)});
  ASSERT_EQ(Show(s.vm().RunFunc("f", std::span<const Value>(&v, 1))), "int:10");
  EXPECT_EQ(v.arrayObject()->rc, 1u);
}

}  // namespace
}  // namespace vesk::stdlib
