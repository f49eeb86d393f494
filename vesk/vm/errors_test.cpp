#include "vesk/vm/errors.h"

#include <gtest/gtest.h>

#include "vesk/compiler.h"
#include "vesk/errorx/user.h"
#include "vesk/vm/asm_test.h"
#include "vesk/vm/result_test.h"
#include "vesk/vm/callables.h"
#include "vesk/vm/debug.h"
#include "vesk/vm/finalize.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {
namespace {

std::shared_ptr<VMError> made(std::string message) {
  auto e = std::make_shared<VMError>();
  e->Message = std::move(message);
  return e;
}

TEST(VMErrorText, DetailsTraceAndWraps) {
  auto inner = made("inner");
  inner->TraceLines = {{"g", "b.ts", 9}};
  auto middle = made("middle");
  middle->Wrapped = Error(inner);
  auto e = made("m");
  e->Details = "a\nb";
  e->TraceLines = {{"f", "a.ts", 3}, {"", "a.ts", 4}, {"h", "a.ts", 0}, {"k", "", 2}};
  e->Wrapped = Error(middle);
  e->HostStack = " -> vesk/x.cpp:1\n";  // never in the text
  EXPECT_EQ(e->Text(),
            "m\nDETAILS: \n a\n b\n -> a.ts:3\n -> line 2\n"
            "\nmiddle\ninner\n -> b.ts:9\n");
  // Stack keeps the lines without a function, which the text leaves out.
  EXPECT_EQ(e->Stack(), " -> a.ts:3\n -> a.ts:4\n -> a.ts:0\n -> line 2\n");
  EXPECT_EQ(e->ErrorMessage(), "m");
  EXPECT_EQ(made("only")->Text(), "only");
  auto host = made("x");
  host->Wrapped = errorx::New("plain");
  EXPECT_EQ(host->Text(), "x\nplain");
}

TEST(VMErrorFields, ReadsAndWrites) {
  auto e = made("msg");
  e->Details = "d";
  e->Kind = "ActionError";
  e->Code = 400;
  e->TraceLines = {{"f", "a.ts", 3}};
  e->Data = Value::Int(7);
  Error err(e);
  struct Read {
    std::string field;
    std::string want;  // "type:text"
  } reads[] = {
      {"message", "string:msg"}, {"details", "string:d"},          {"name", "string:Error"},
      {"kind", "string:ActionError"}, {"code", "int:400"},          {"pc", "int:0"},
      {"data", "int:7"},         {"stackTrace", "string: -> a.ts:3\n"}, {"other", "undefined:undefined"},
  };
  for (const auto& r : reads) {
    auto v = errorField(err, r.field);
    ASSERT_TRUE(v.has_value()) << r.field;
    EXPECT_EQ(v->TypeName() + ":" + v->String(), r.want) << r.field;
  }
  e->Data = std::any();
  EXPECT_EQ(errorField(err, "data")->TypeName(), "null");
  e->Data = std::string("host");
  EXPECT_EQ(errorField(err, "data").error().Text(), "the data of this error is not a value a script reads");

  struct Write {
    std::string field;
    Value v;
    std::string err;
  } writes[] = {
      {"name", Value::String("TypeError"), ""},
      {"details", Value::String("more"), ""},
      {"name", Value::Int(5), "the name of an error is a string, got int"},
      {"details", Value::Bool(true), "expetected string, got bool"},
      {"message", Value::String("x"), "readonly or invalid property: message"},
  };
  for (const auto& w : writes) {
    auto r = setErrorField(err, w.field, w.v);
    if (w.err.empty()) {
      EXPECT_TRUE(r.has_value()) << w.field;
    } else {
      ASSERT_FALSE(r.has_value()) << w.field;
      EXPECT_EQ(r.error().Text(), w.err);
    }
  }
  EXPECT_EQ(errorField(err, "name")->Str(), "TypeError");
  EXPECT_EQ(e->Details, "more");
}

constexpr std::string_view kEmpty = "func global\n Return\nend\n";

TEST(VMErrorMethods, IsAndString) {
  VM vm(AssembleOrFail(kEmpty));
  auto e = made("outer");
  auto inner = made("inner");
  inner->hostError = errorx::Wrap(errorx::New("disk full"), "write x");
  e->Wrapped = Error(inner);
  Error err(e);
  auto call = [&](std::string_view method, std::vector<Value> args) -> Result<Value> {
    auto m = errorField(err, method);
    if (!m) return m;
    auto* nm = dynamic_cast<NativeMethod*>(m->hostObject());
    if (nm == nullptr) return std::unexpected(errorx::New("not a method"));
    return nm->Func(args, vm);
  };
  struct Case {
    std::vector<Value> args;
    std::string want;
  } cases[] = {
      {{Value::String("write x: disk full")}, "bool:true"},
      {{Value::String("disk full")}, "bool:true"},  // further down the host chain
      {{Value::String("disk")}, "bool:false"},      // a prefix is not a match
      {{Value::String("outer")}, "bool:false"},     // script messages are not host failures
      {{}, "expected 1 argument, got 0"},
      {{Value::Int(1)}, "expected a string, got int"},
      {{Value::String("a"), Value::String("b")}, "expected 1 argument, got 2"},
  };
  for (const auto& c : cases) {
    auto r = call("is", c.args);
    EXPECT_EQ(r ? r->TypeName() + ":" + r->String() : r.error().Text(), c.want);
  }
  auto s = call("string", {Value::Int(1)});
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->Str(), "outer\ninner");
  EXPECT_TRUE(hostErrorIs(e->HostError(), "disk full"));
  EXPECT_FALSE(hostErrorIs(Error(), ""));
}

TEST(VMErrorJSON, KeysInOrder) {
  auto e = made("<a & b>");
  e->Details = "d";
  e->Code = 3;
  e->TraceLines = {{"f", "a.ts", 2}};
  e->HasTraceLines = true;
  const std::string head = R"({"Message":"\u003ca \u0026 b\u003e","Details":"d","Kind":"",)";
  EXPECT_EQ(*e->MarshalJSON(), head + R"("TraceLines":[{"Function":"f","File":"a.ts","Line":2}],"Code":3})");
  e->TraceLines.clear();
  EXPECT_EQ(*e->MarshalJSON(), head + R"("TraceLines":[],"Code":3})");
  // Made outside a run: no trace list at all.
  Error outside = NewCodeErrorf(404, "no %s", "x");
  EXPECT_EQ(*AsVMError(outside)->MarshalJSON(),
            R"({"Message":"no x","Details":"","Kind":"","TraceLines":null,"Code":404})");
}

TEST(VMErrorMaking, PackageConstructors) {
  // No arguments: the format stays as it is.
  SetHostStackLog(nullptr);
  Error a = NewCodeError(1, "100% sure");
  const VMError* va = AsVMError(a);
  ASSERT_NE(va, nullptr);
  EXPECT_EQ(va->Message, "100% sure");
  EXPECT_EQ(va->Code, 1);
  EXPECT_EQ(a.Text(), "100% sure");  // the host stack is for the log
  EXPECT_NE(va->HostStack.find("errors_test.cpp"), std::string::npos) << va->HostStack;

  Error w = Wrap(5, "outer", a);
  const VMError* vw = AsVMError(w);
  ASSERT_NE(vw, nullptr);
  EXPECT_EQ(vw->Code, 5);
  EXPECT_TRUE(vw->Wrapped.SameAs(a));
  EXPECT_EQ(w.Text(), "outer\n100% sure");
  Error h = Wrap(5, "outer", errorx::New("inner"));
  EXPECT_EQ(AsVMError(h), nullptr);
  EXPECT_EQ(h.Text(), "outer: inner");
  EXPECT_EQ(h.Unwrap().Text(), "inner");
  SetHostStackLog([](std::string_view) {});
}

TEST(VMErrorMaking, WrapErrorAtThePosition) {
  VM vm(AssembleOrFail(kEmpty));
  struct Case {
    Error in;
    std::string message;
    int64_t code;
    bool hostKept;
  } cases[] = {
      {errorx::New("plain"), "plain", 0, true},
      {errorx::NewHTTPError(404, "gone"), "gone", 404, true},
      {errorx::Wrap(errorx::NewHTTPError(409, "taken"), "save"), "save: taken", 409, true},
  };
  for (const auto& c : cases) {
    Error e = vm.WrapError(c.in);
    const VMError* v = AsVMError(e);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Message, c.message);
    EXPECT_EQ(v->Code, c.code);
    EXPECT_EQ(static_cast<bool>(v->hostError), c.hostKept);
    EXPECT_TRUE(v->HasTraceLines);
    EXPECT_FALSE(v->Uncatchable);
  }
  // A script error is answered itself, its rethrow mark cleared.
  auto s = made("s");
  s->IsRethrow = true;
  Error se(s);
  EXPECT_TRUE(vm.WrapError(se).SameAs(se));
  EXPECT_FALSE(s->IsRethrow);
  // The uncatchable mark survives a host wrap.
  auto limit = made("Step limit reached: 1");
  limit->Uncatchable = true;
  Error wrapped = vm.WrapError(errorx::Wrap(Error(limit), "call back"));
  EXPECT_TRUE(AsVMError(wrapped)->Uncatchable);
  EXPECT_TRUE(IsUncatchable(wrapped));
  EXPECT_FALSE(IsUncatchable(errorx::New("x")));
  // NewError fills the format only with arguments.
  EXPECT_EQ(AsVMError(vm.NewError("50%"))->Message, "50%");
  EXPECT_EQ(AsVMError(vm.NewErrorf("%d%%", 50))->Message, "50%");
}

// ---- scripts ----

std::shared_ptr<Program> compile(std::string_view src) {
  auto p = CompileStr(src);
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().Text());
  return p ? std::shared_ptr<Program>(std::move(*p)) : std::make_shared<Program>();
}

TEST(VMErrorScripts, TracesAndRethrow) {
  VM vm(compile(
      "function inner(n) {\n"
      "  if (n == 0) { throw 'deep' }\n"
      "  return 1 + inner(n - 1)\n"
      "}\n"
      "function f() {\n"
      "  return inner(3)\n"
      "}\n"
      "function g() {\n"
      "  try { inner(0) } catch (e) {\n"
      "    throw e\n"
      "  }\n"
      "}\n"
      "function h() {\n"
      "  try { inner(0) } catch (e) { return e }\n"
      "}\n"));
  ASSERT_TRUE(vm.Initialize().has_value());
  auto r = vm.RunFunc("f");
  ASSERT_FALSE(r.has_value());
  // The recursive call line is listed once, under the failing line.
  EXPECT_EQ(r.error().Text(), "deep\n -> [inline]:2\n -> [inline]:3\n -> [inline]:6\n");
  const VMError* e = AsVMError(r.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->CurrentLine.String(), "[inline]:2");
  ASSERT_NE(e->CurrentFuction, nullptr);
  EXPECT_EQ(e->CurrentFuction->Name, "inner");

  // Thrown again from a catch block: the trace of the second throw.
  auto g = vm.RunFunc("g");
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().Text(), "deep\n -> [inline]:10\n");

  // A caught error is an object whose fields scripts read.
  auto h = vm.RunFunc("h");
  ASSERT_TRUE(h.has_value());
  auto* eo = dynamic_cast<ErrorObject*>(h->hostObject());
  ASSERT_NE(eo, nullptr);
  EXPECT_EQ(errorField(eo->err, "message")->Str(), "deep");
  EXPECT_EQ(errorField(eo->err, "stackTrace")->Str(), " -> [inline]:2\n -> [inline]:14\n");
}

TEST(VMErrorScripts, RethrowMarkKeepsTheFirstTrace) {
  // What Errors.rethrow does: mark the caught error and raise it unchanged.
  VM vm(compile(
      "function inner() { throw 'first' }\n"
      "function f(e) {\n"
      "  throw e\n"
      "}\n"
      "function catcher() { try { inner() } catch (e) { return e } }\n"));
  ASSERT_TRUE(vm.Initialize().has_value());
  auto caught = vm.RunFunc("catcher");
  ASSERT_TRUE(caught.has_value());
  auto* eo = dynamic_cast<ErrorObject*>(caught->hostObject());
  ASSERT_NE(eo, nullptr);
  const VMError* first = AsVMError(eo->err);
  first->IsRethrow = true;
  first->Details = "more";
  Value arg = *caught;
  auto r = vm.RunFunc("f", std::span<const Value>(&arg, 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().SameAs(eo->err));
  EXPECT_EQ(r.error().Text(), "first\nDETAILS: \n more\n -> [inline]:1\n -> [inline]:5\n");

  // Without the mark: a new error at the throw, code, details, kind, name
  // and data kept.
  const_cast<VMError*>(first)->Code = 42;
  first->IsRethrow = false;
  first->Name = "Custom";
  auto again = vm.RunFunc("f", std::span<const Value>(&arg, 1));
  ASSERT_FALSE(again.has_value());
  const VMError* second = AsVMError(again.error());
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(again.error().SameAs(eo->err));
  EXPECT_EQ(second->Code, 42);
  EXPECT_EQ(second->Details, "more");
  EXPECT_EQ(second->Name, "Custom");
  EXPECT_EQ(again.error().Text(), "first\nDETAILS: \n more\n -> [inline]:3\n");
}

TEST(VMErrorScripts, ThrownValuesBecomeMessages) {
  struct Case {
    std::string src;
    std::string want;
  } cases[] = {
      {"function f() { throw 'x' }", "x"},
      {"function f() { throw 12 }", "12"},
      {"function f() { throw '100%d' }", "100%d"},  // never a format
      {"function f() { throw null }", "null"},
  };
  for (const auto& c : cases) {
    VM vm(compile(c.src));
    ASSERT_TRUE(vm.Initialize().has_value());
    auto r = vm.RunFunc("f");
    ASSERT_FALSE(r.has_value()) << c.src;
    EXPECT_EQ(AsVMError(r.error())->Message, c.want) << c.src;
  }
}

TEST(VMErrorScripts, CatchVariablePerPass) {
  VM vm(compile(
      "function f() {\n"
      "  const fs = [null, null]\n"
      "  for (let i = 0; i < 2; i++) {\n"
      "    try { throw 'ex' + i } catch (e) { fs[i] = () => e }\n"
      "  }\n"
      "  return fs\n"
      "}\n"));
  ASSERT_TRUE(vm.Initialize().has_value());
  auto r = vm.RunFunc("f");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  ArrayObject* a = r->arrayObject();
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->Array.size(), 2u);
  for (int i = 0; i < 2; i++) {
    auto got = vm.CallValue(a->Array[static_cast<size_t>(i)]);
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    auto* eo = dynamic_cast<ErrorObject*>(got->hostObject());
    ASSERT_NE(eo, nullptr);
    EXPECT_EQ(AsVMError(eo->err)->Message, "ex" + std::to_string(i));
  }
}

// ---- faults ----

TEST(VMErrorFaults, PanicTextAndHostStackToTheLog) {
  static std::string logged;
  SetHostStackLog([](std::string_view t) { logged = std::string(t); });
  VM vm(AssembleOrFail(std::string(kEmpty) + "func main regs=1\n LoadConstant 0L 9K\n Return 0L\nend\n"));
  auto r = vm.RunFunc("main");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(AsVMError(r.error())->Message, "PANIC: [0] constant 9 out of range\n [TS] -> main");
  EXPECT_EQ(r.error().Text().find("[host]"), std::string::npos);
  EXPECT_NE(logged.find("[host]"), std::string::npos);
  EXPECT_NE(AsVMError(r.error())->instruction, nullptr);
  SetHostStackLog([](std::string_view) {});
}

// ---- finalizables ----

class Resource final : public HostObject, public Finalizable {
 public:
  Resource(std::vector<std::string>* log, std::string name, bool fail)
      : log_(log), name_(std::move(name)), fail_(fail) {}
  Error Close() override {
    log_->push_back(name_);
    return fail_ ? errorx::New("close " + name_) : Error();
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
  bool fail_;
};

TEST(Finalizers, CloseInOrderOnceKeepingTheFirstFailure) {
  std::vector<std::string> log;
  FinalizerList list;
  ASSERT_TRUE(list.Add(Value::Object(new Resource(&log, "a", false), ObjectKind::Host)).has_value());
  ASSERT_TRUE(list.Add(Value::Object(new Resource(&log, "b", true), ObjectKind::Host)).has_value());
  ASSERT_TRUE(list.Add(Value::Object(new Resource(&log, "c", true), ObjectKind::Host)).has_value());
  EXPECT_EQ(list.Add(Value::Int(1)).error().Text(), "int is not finalizable");
  Error e = list.CloseAll();
  EXPECT_EQ(e.Text(), "close b");
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(list.CloseAll());  // closed at most once
  EXPECT_EQ(log.size(), 3u);
}

TEST(Finalizers, GlobalFrameClosesAtFinalizeGlobals) {
  std::vector<std::string> log;
  VM vm(AssembleOrFail(kEmpty));
  ASSERT_TRUE(vm.SetGlobalFinalizer(Value::Object(new Resource(&log, "g", false), ObjectKind::Host)).has_value());
  ASSERT_TRUE(vm.Initialize().has_value());
  EXPECT_TRUE(log.empty());  // the global frame outlives its runs
  EXPECT_FALSE(vm.FinalizeGlobals());
  EXPECT_EQ(log, std::vector<std::string>{"g"});
}

// The debugger's hook runs on the raising frame: it registers an object
// there, as a host function of that frame would.
struct Registering : Debugger {
  std::vector<std::string>* log;
  bool failClose;
  bool done = false;
  Registering(std::vector<std::string>* l, bool fail) : log(l), failClose(fail) {}
  void raised(VM& vm, const Error&) override {
    if (done) return;
    done = true;
    (void)vm.SetFinalizer(Value::Object(new Resource(log, "frame", failClose), ObjectKind::Host));
  }
};

TEST(Finalizers, FramesLeftByAnErrorAreClosed) {
  constexpr std::string_view kCaught =
      "function inner() { throw 'x' }\nfunction f() { try { inner() } catch (e) { return 1 } }";
  struct Case {
    std::string_view src;
    bool failClose;
    std::string want;  // the run's error message, or "type:text" of its value
  } cases[] = {
      // Caught further out: the frames between are unwound and closed.
      {kCaught, false, "int:1"},
      // A failed close while unwinding to a catch ends the run with it.
      {kCaught, true, "close frame"},
      // Not caught: the raising frame closes; the thrown error stays the
      // run's error, not the failed close.
      {"function f() { throw 'x' }", true, "x"},
      {"function inner() { throw 'x' }\nfunction f() { inner() }", true, "x"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    Registering d(&log, c.failClose);
    VM vm(compile(c.src));
    ASSERT_TRUE(vm.Initialize().has_value());
    SetDebugger(&d);
    auto r = vm.RunFunc("f");
    SetDebugger(nullptr);
    std::string got;
    if (r) {
      got = r->TypeName() + ":" + r->String();
    } else {
      got = AsVMError(r.error()) ? AsVMError(r.error())->Message : r.error().Text();
    }
    EXPECT_EQ(got, c.want) << c.src;
    EXPECT_EQ(log, std::vector<std::string>{"frame"}) << c.src;
  }
}

// ---- the debugger hook ----

TEST(Debugger, RaisedSeesEveryErrorAndChangesNothing) {
  struct Counting : Debugger {
    int raisedCount = 0;
    void raised(VM&, const Error&) override { raisedCount++; }
  } d;
  EXPECT_EQ(CurrentDebugger(), nullptr);
  EXPECT_EQ(d.NextVMID(), 1);
  SetDebugger(&d);
  VM vm(compile("function f() { try { throw 'a' } catch (e) { } throw 'b' }"));
  ASSERT_TRUE(vm.Initialize().has_value());
  auto r = vm.RunFunc("f");
  SetDebugger(nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(AsVMError(r.error())->Message, "b");
  EXPECT_EQ(d.raisedCount, 2);
}

TEST(Debugger, EnterExitAndTheVMsPositionQueries) {
  struct Watching : Debugger {
    int enters = 0, exits = 0;
    std::vector<std::string> stack;
    std::string line, here, caller, far;
    void enter(VM&) override { enters++; }
    void exit(VM&) override { exits++; }
    void raised(VM& vm, const Error&) override {
      stack = vm.Stacktrace();
      line = vm.StacktraceLine();
      here = vm.CallerFile(0);
      caller = vm.CallerFile(1);
      far = vm.CallerFile(9);
    }
  } d;
  auto p = CompileStr(
      "function inner() {\n"
      "  throw 'x'\n"
      "}\n"
      "function f() {\n"
      "  inner()\n"
      "}\n");
  ASSERT_TRUE(p.has_value());
  (*p)->Files = {"m/a.ts"};
  VM vm(std::shared_ptr<Program>(std::move(*p)));
  SetDebugger(&d);
  ASSERT_TRUE(vm.Initialize().has_value());
  auto r = vm.RunFunc("f");
  SetDebugger(nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(d.enters, 2);
  EXPECT_EQ(d.exits, 2);
  // The global frame of an initialised VM is left out.
  EXPECT_EQ(d.stack, (std::vector<std::string>{"m/a.ts:2", "m/a.ts:5"}));
  EXPECT_EQ(d.line, "m/a.ts:2");
  EXPECT_EQ(d.here, "m/a.ts");
  EXPECT_EQ(d.caller, "m/a.ts");
  EXPECT_EQ(d.far, "");
}

}  // namespace
}  // namespace vesk::vm
