#include "vesk/lib/reflect.h"

#include <gtest/gtest.h>

#include "vesk/compiler.h"
#include "vesk/lib/program_obj.h"
#include "vesk/lib/testutil_test.h"

namespace vesk::lib {
namespace {

constexpr std::string_view kScript = R"(
class Point {
  x: number
  constructor(x) { this.x = x }
}
class Bad {
  constructor() { throw "no" }
}
function add(a, b) { return a + b }
function same(a, b) { return Reflect.is(a, b) }
function isValue(v) { return Reflect.isValue(v) }
function kinds(v) { return [Reflect.isNativeObject(v), Reflect.isArray(v), Reflect.isMap(v), Reflect.typeOf(v)] }
function callAdd() { return Reflect.call("add", 2, 3) + Reflect.runFunc("add", 1, 1) }
function callNope() { return Reflect.call("nope") }
function callEmpty() { return Reflect.call() }
function runEmpty() { return Reflect.runFunc() }
function callNumber() { return Reflect.call(5) }
function getMissing() { return Reflect.getFunction("missing") }
function getAdd() { let f = Reflect.getFunction("add"); return f(4, 5) }
function info() {
  let i = Reflect.getFunctionInfo(add)
  return [i.name, i.index > 0, i.arguments, i.exported, i.func(1, 2), i.nothing === undefined]
}
function findInfo(n) { let i = Reflect.findFunction(n); return i === null ? null : i.name }
function make() { let p = Reflect.createInstance("Point", 7); return p.x }
function makeMissing() { return Reflect.createInstance("Nope") }
function makeBad() { return Reflect.createInstance("Bad") }
function makeEmpty() { return Reflect.createInstance() }
function makeRune() { return Reflect.createInstance(Convert.toRune("P")) }
function lists() {
  let fs = Reflect.nativeFunctions()
  let ps = Reflect.nativeProperties()
  let arrow = 0
  for (let p of ps) { if (p.name.startsWith("->")) { arrow++ } }
  let props = 0
  for (let f of fs) { if (f.name.startsWith("->")) { props++ } }
  let found = false
  for (let f of fs) { if (f.name == "Reflect.typeOf") { found = f.permissions.length == 0 } }
  return [fs.length > 0, ps.length > 0, arrow, props, found]
}
function changeEntry() { let fs = Reflect.nativeFunctions(); fs[0].name = "x"; return fs[0].name }
)";

Value str(std::string_view s) { return Value::String(std::string(s)); }

TEST(Reflect, TypeTests) {
  testing::Script s(kScript);
  EXPECT_EQ(s.Call("same", {{Value::Int(5), str("int")}}), "bool:true");
  EXPECT_EQ(s.Call("same", {{Value::Int(5), Value::Int(5)}}), "error: argument 2 must be a string, got int");
  struct Case {
    Value v;
    bool isValue;
  } cases[] = {
      {Value::Int(1), false}, {Value::Float(1.5), false}, {Value::Bool(true), false}, {str("s"), false},
      {Value(), true},        {Value::Undefined(), true}, {Value::NewArrayValues({}), true},
      {Value::NewMap(), true}, {Value::Rune(U'x'), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.Call("isValue", {{c.v}}), c.isValue ? "bool:true" : "bool:false") << c.v.TypeName();
  }
  EXPECT_EQ(s.Call("kinds", {{Value::NewArrayValues({})}}), R"(array:[false,true,false,"array"])");
  EXPECT_EQ(s.Call("kinds", {{Value::NewMap()}}), R"(array:[false,false,true,"map"])");
}

TEST(Reflect, CallsByName) {
  testing::Script s(kScript);
  struct Case {
    std::string_view fn, want;
  } cases[] = {
      {"callAdd", "int:7"},
      {"callNope", "error: nope: function not found"},
      {"callEmpty", "error: expected the function name"},
      {"runEmpty", "error: expected at least 1 parameter, got 0"},
      {"callNumber", "error: argument must be a string, got int"},
      {"getMissing", "null:null"},
      {"getAdd", "int:9"},
      {"make", "int:7"},
      {"makeMissing", "error: Class Nope does not exist"},
      {"makeEmpty", "error: expected at least 1 parameter, got 0"},
      {"makeRune", "error: argument 1 must be a string, got rune"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.Call(c.fn), c.want) << c.fn;
  EXPECT_TRUE(s.Call("makeBad").starts_with("error: ")) << s.Call("makeBad");
}

TEST(Reflect, FunctionInfo) {
  testing::Script s(kScript);
  EXPECT_EQ(s.Call("info"), R"(array:["add",true,2,false,3,true])");
  EXPECT_EQ(s.Call("findInfo", {{str("add")}}), "string:add");
  EXPECT_EQ(s.Call("findInfo", {{str("none")}}), "null:null");
}

TEST(Reflect, FindFunctionTakesTheFirstSuffixMatch) {
  auto p = std::shared_ptr<Program>(CompileStr("function format() {}\nfunction other() {}")->release());
  // Names as a module compile gives them.
  auto [f, ok] = p->Function("other");
  ASSERT_TRUE(ok);
  f->Name = "lib/util/format";
  std::swap(p->Functions[1], p->Functions[2]);
  std::swap(p->Functions[1]->Index, p->Functions[2]->Index);
  EXPECT_EQ(FindFunction(*p, "format"), 1);
  EXPECT_EQ(p->Functions[1]->Name, "lib/util/format");
}

TEST(Reflect, HostTableLists) {
  testing::Script s(kScript, {});
  EXPECT_EQ(s.Call("lists"), "array:[true,true,0,0,true]");
  EXPECT_TRUE(s.Call("changeEntry").starts_with("error: ")) << s.Call("changeEntry");
}

}  // namespace
}  // namespace vesk::lib
