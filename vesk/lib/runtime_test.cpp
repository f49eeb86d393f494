#include "vesk/lib/runtime.h"

#include <gtest/gtest.h>

#include <thread>

#include "vesk/compiler.h"
#include "vesk/lib/program_obj.h"
#include "vesk/lib/testutil_test.h"

namespace vesk::lib {
namespace {

constexpr std::string_view kScript = R"(
let log = []
function note(s) { log.push(s) }
function deferred() {
  defer(() => note("a"))
  defer(() => note("b"))
  note("body")
}
function runDeferred() { log = []; deferred(); return log }
function deferInt() { defer(42) }
function finalizerMap() { Runtime.setFinalizer({}) }
function add(a, b) { return a + b }
function runByName() { return Runtime.runFunc("add", 1, 2) + Runtime.runFunc(add, 3, 4) }
function runNope() { return Runtime.runFunc("nope") }
function runInt() { return Runtime.runFunc(3) }
function runNothing() { return Runtime.runFunc() }
// memStats: the allocator of a sanitizer build reports no heap figures.
function facts() {
  return [Runtime.version, Runtime.ErrFunctionNotExist, Runtime.OS, Runtime.numGoroutine() >= 1,
          Runtime.memStats().alloc >= 0, Runtime.memStats().nothing === undefined, Runtime.hasResources,
          Runtime.resources().length, Runtime.resource("x")]
}
function attrs(n) { return [Runtime.attribute(n), Runtime.hasAttribute(n)] }
function gc() { Runtime.gc(); return true }
function stack() { return Runtime.stackTrace() }
function caller() { return Runtime.callerFunctionName() }
function boom() { panic("stop here") }
function catchPanic() { try { boom() } catch (e) { return "caught" } return "not" }
function typeDefsWithArg() { return Runtime.typeDefs(1) }
function typeDefs() { return Runtime.typeDefs().includes("declare namespace Runtime") }
function native() { return Runtime.nativeExecutable.length > 0 }
function progMethods(p) {
  let r = [p.resources().length, p.resource("k"), p.hasResource("k")]
  p.setResource("k", "data")
  r.push(p.hasResource("other"), p.resource("k").length, p.resources().length)
  return r
}
function progAttrs(p) {
  p.setAttribute("version", "2")
  return [p.attributes(), p.hasAttribute("version"), p.attribute("version")]
}
function progFunctions(p) {
  let fs = p.functions()
  return [fs.length, fs[1].name, p.findFunction("add").name, p.functionInfo("nope")]
}
function functionsArg(p) { return p.functions(1) }
function perms(p) { return [p.hasPermission("anything"), p.permissions()] }
function addPerm(p) { p.addPermission(5) }
function strip(p) { p.strip(); return p.functions()[1].name }
function writeResources(p, n) { for (let i = 0; i < n; i++) { p.setResource("k" + (i % 50), "v") } }
function readResources(n) {
  let seen = 0
  for (let i = 0; i < n; i++) { if (Runtime.resource("k" + (i % 50)) !== null) { seen++ } Runtime.resources() }
  return seen >= 0
}
)";

Value str(std::string_view s) { return Value::String(std::string(s)); }

TEST(Runtime, DeferRunsFirstAddedFirst) {
  testing::Script s(kScript);
  EXPECT_EQ(s.Call("runDeferred"), R"(array:["body","a","b"])");
  EXPECT_EQ(s.Call("deferInt"), "error: int is not a function");
  EXPECT_EQ(s.Call("finalizerMap"), "error: the value is not a finalizer");
}

TEST(Runtime, RunFuncByNameAndValue) {
  testing::Script s(kScript);
  struct Case {
    std::string_view fn, want;
  } cases[] = {
      {"runByName", "int:10"},
      {"runNope", "error: nope: function not found"},
      {"runInt", "error: invalid function argument type, got int"},
      {"runNothing", "error: expected at least the function name"},
      {"typeDefsWithArg", "error: function 'Runtime.typeDefs' expects 0 parameters, got 1"},
      {"typeDefs", "bool:true"},
      {"gc", "bool:true"},
      {"caller", "string:caller"},
      {"native", "bool:true"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.Call(c.fn), c.want) << c.fn;
  EXPECT_EQ(s.Call("facts"), R"(array:["5.16","function not found","linux",true,true,true,false,0,null])");
  EXPECT_NE(s.Call("stack").find("[inline]"), std::string::npos) << s.Call("stack");
}

TEST(Runtime, PanicIsNotCaught) {
  testing::Script s(kScript);
  std::string got = s.Call("catchPanic");
  EXPECT_TRUE(got.starts_with("error: PANIC")) << got;
  EXPECT_NE(got.find("stop here"), std::string::npos) << got;
}

TEST(Runtime, CapabilityRefusals) {
  testing::Script s(kScript, {"fs"});
  EXPECT_EQ(s.Call("stack"), "error: unauthorized: Runtime.stackTrace is not available to module code");
  EXPECT_EQ(s.Call("gc"),
            "error: unauthorized: Runtime.gc needs the \"trusted\" capability, which this module was not granted");
  EXPECT_EQ(s.Call("runDeferred"), R"(array:["body","a","b"])");
}

TEST(Runtime, Attributes) {
  testing::Script s(kScript);
  s.vm().ProgramPtr()->Attributes = {"permissions fs"};
  EXPECT_EQ(s.Call("attrs", {{str("permissions")}}), R"(array:["fs",false])");
}

std::shared_ptr<Program> compiled(std::string_view src) { return std::shared_ptr<Program>(CompileStr(src)->release()); }

TEST(ProgramObject, ResourcesAndAttributes) {
  testing::Script s(kScript);
  Value p = NewProgramValue(compiled("function add(a) { return a }"));
  EXPECT_EQ(s.Call("progMethods", {{p}}), R"(array:[0,null,null,false,4,1])");
  auto prog = ProgramOf(p);
  prog->Attributes = {"version 1", "version"};
  EXPECT_EQ(s.Call("progAttrs", {{p}}), R"(array:[["version 2","version"],true,"2"])");
  EXPECT_EQ(s.Call("progFunctions", {{p}}), R"(array:[2,"add","add",null])");
  EXPECT_EQ(s.Call("functionsArg", {{p}}), "error: expected no args");
  EXPECT_EQ(s.Call("perms", {{p}}), R"(array:[true,["trusted"]])");
  EXPECT_EQ(s.Call("strip", {{p}}), "string:");
  EXPECT_TRUE(prog->Files.empty());
}

TEST(ProgramObject, UntrustedChangesAreRefused) {
  testing::Script s(kScript, {"fs"});
  Value p = NewProgramValue(compiled("let a = 1"));
  EXPECT_EQ(s.Call("addPerm", {{p}}), "error: unauthorized");
  EXPECT_EQ(s.Call("progAttrs", {{p}}), "error: unauthorized");
}

TEST(ProgramObject, ResourcesChangeWhileOtherVMsRead) {
  testing::Script writer(kScript);
  // The reader runs the writer's own program, as a second VM would.
  vm::VMPtr reader = vm::NewVM(writer.vm().ProgramPtr());
  reader->Grant({"trusted"});
  ASSERT_TRUE(reader->Initialize().has_value());
  Value p = NewProgramValue(writer.vm().ProgramPtr());
  std::thread t([&] {
    Value n = Value::Int(2000);
    auto r = reader->RunFunc("readResources", std::span<const Value>(&n, 1));
    EXPECT_TRUE(r.has_value()) << r.error().Text();
  });
  EXPECT_EQ(writer.Call("writeResources", {{p, Value::Int(2000)}}), "null:null");
  t.join();
  EXPECT_EQ(writer.vm().program().Resources.size(), 50u);
}

}  // namespace
}  // namespace vesk::lib
