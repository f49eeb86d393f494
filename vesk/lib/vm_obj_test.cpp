#include "vesk/lib/vm_obj.h"

#include <gtest/gtest.h>

#include "vesk/compiler.h"
#include "vesk/lib/program_obj.h"
#include "vesk/lib/testutil_test.h"
#include "vesk/std/time_value.h"

namespace vesk::lib {
namespace {

constexpr std::string_view kScript = R"(
function make(p) { return Runtime.newVM(p) }
function makeArgs(a, b) { return Runtime.newVM(a, b) }
function makeNone() { return Runtime.newVM() }
function calls(p) {
  let v = Runtime.newVM(p)
  let r = [v.runFunc("twice", 4), v.runFunc(1, 5), v.getRegister("g"), v.fileSystem, v.statsEnabled]
  v.setGlobalRegister("g", 9)
  r.push(v.getRegister("g"), v.runFunc("readG"))
  return r
}
function missing(p, f) { let v = Runtime.newVM(p); return v.runFunc(f) }
function run(p) { return Runtime.newVM(p).run() }
function setField(p, name, value) { let v = Runtime.newVM(p); v[name] = value; return v[name] }
function cloneRun(p) {
  let v = Runtime.newVM(p)
  v.initialize()
  let c = v.clone()
  return [c.runFunc("readG"), c.program.functions().length > 0]
}
function self() { return [Runtime.vm.frames > 0, Runtime.vm.program.functions().length > 0] }
function untrustedCall(p) { return Runtime.newVM(p).runFunc("useTrusted") }
function nowField(p, t) { let v = Runtime.newVM(p); let before = v.now; v.now = t; return [before, v.now !== null, v.location !== null] }
function nowNull(p) { let v = Runtime.newVM(p); v.now = null }
function spin(p) { return Runtime.newVM(p).runFunc("spin") }
)";

constexpr std::string_view kChild = R"(
let g = 3
function twice(x) { return x * 2 }
function readG() { return g }
function useTrusted() { return Runtime.typeDefs().length }
function spin() { let i = 0; while (true) { i++ } }
)";

Value program(std::string_view src) {
  auto p = CompileStr(src);
  EXPECT_TRUE(p.has_value()) << p.error().Text();
  return NewProgramValue(std::shared_ptr<Program>(std::move(*p)));
}

Value str(std::string_view s) { return Value::String(std::string(s)); }

TEST(ChildVM, NewVMArguments) {
  testing::Script s(kScript);
  Value p = program(kChild);
  EXPECT_EQ(s.Call("makeNone"), "error: expected 1 or 2 params, got 0");
  EXPECT_EQ(s.Call("make", {{str("x")}}), "error: argument 1 must be a program, got string");
  EXPECT_EQ(s.Call("makeArgs", {{p, Value::Int(5)}}), "error: argument 2 must be an array, got int");
  EXPECT_EQ(s.Call("makeArgs", {{p, Value()}}), "object:runtime.VirtualMachine");
  EXPECT_EQ(s.Call("makeArgs", {{p, Value::NewArrayValues({})}}), "error: invalid globals size");
}

TEST(ChildVM, CallsRegistersAndClones) {
  testing::Script s(kScript);
  Value p = program(kChild);
  // Function 1 is twice: the global code is function 0.
  EXPECT_EQ(s.Call("calls", {{p}}), "array:[8,10,3,null,false,9,9]");
  EXPECT_EQ(s.Call("missing", {{p, str("nope")}}), "error: nope: function not found");
  int64_t n = static_cast<int64_t>(ProgramOf(p)->Functions.size());
  EXPECT_EQ(s.Call("missing", {{p, Value::Int(n)}}), "error: " + std::to_string(n) + ": function not found");
  EXPECT_EQ(s.Call("missing", {{p, Value::Int(-1)}}), "error: -1: function not found");
  EXPECT_EQ(s.Call("missing", {{p, Value::Bool(true)}}), "error: invalid function argument type, got bool");
  EXPECT_EQ(s.Call("cloneRun", {{p}}), "array:[3,true]");
  EXPECT_EQ(s.Call("self"), "array:[true,true]");
}

TEST(ChildVM, FixedTimeField) {
  testing::Script s(kScript);
  Value p = program(kChild);
  Value t = stdlib::NewTimeValue(timex::Unix(1'700'000'000, 0));
  EXPECT_EQ(s.Call("nowField", {{p, t}}), "array:[null,true,true]");
  EXPECT_EQ(s.Call("nowNull", {{p}}), "error: invalid value type");
}

TEST(ChildVM, ChildrenHoldNoGrants) {
  testing::Script s(kScript);
  std::string got = s.Call("untrustedCall", {{program(kChild)}});
  EXPECT_TRUE(got.starts_with("error: unauthorized: Runtime.typeDefs is not available to module code")) << got;
}

TEST(ChildVM, LimitsNeverExceedTheCallers) {
  testing::Script s(kScript);
  s.vm().StatsEnabled = true;
  s.vm().MaxSteps = 100000;
  Value p = program(kChild);
  struct Case {
    std::string_view field;
    Value value;
    std::string want;
  } cases[] = {
      {"maxSteps", Value::Int(200000), "error: value is too large for the current context"},
      {"maxSteps", Value::Int(500), "int:500"},
      {"maxSteps", Value::Int(0), "int:100000"},
      {"maxSteps", Value(), "error: value is too large for the current context"},
      {"maxFrames", Value::Float(1.5), "error: invalid value type"},
      {"maxFrames", Value(), "int:0"},
      {"statsEnabled", Value::Bool(false), "error: value is too large for the current context"},
      {"statsEnabled", Value::Float(1), "error: invalid value type"},
      {"id", Value::Int(1), "error: undefined or readonly property"},
      {"steps", Value::Int(1), "error: undefined or readonly property"},
      {"language", str("de"), "string:de"},
  };
  for (const Case& c : cases) {
    std::string got = s.Call("setField", {{p, str(c.field), c.value}});
    EXPECT_TRUE(got.starts_with(c.want)) << c.field << ": " << got;
  }
  // A spinning child stops at the caller's step limit.
  std::string got = s.Call("spin", {{p}});
  EXPECT_TRUE(got.starts_with("error: ")) << got;
  EXPECT_NE(got.find("Step limit reached"), std::string::npos) << got;
}

}  // namespace
}  // namespace vesk::lib
