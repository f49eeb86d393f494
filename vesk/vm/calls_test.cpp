// Host rows called from scripts, capabilities, callee kinds, optional-chain
// calls, argument lending, VM construction and settings, limits along the
// Parent chain.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "vesk/native.h"
#include "vesk/task/thread.h"
#include "vesk/vm/asm_test.h"
#include "vesk/vm/result_test.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {
namespace {

// Test rows, registered once. Slots are read back by name.
Result<Value> twice(const Value&, std::span<Value> args, VM&) { return Value::Int(args[0].ToInt() * 2); }
Result<Value> failing(const Value&, std::span<Value>, VM&) { return std::unexpected(errorx::New("host says no")); }
Result<Value> selfText(const Value& self, std::span<Value> args, VM&) {
  return Value::String(self.String() + "/" + std::to_string(args.size()));
}
// Calls its first argument back into script code.
Result<Value> callBack(const Value&, std::span<Value> args, VM& vm) { return vm.CallValue(args[0], args.subspan(1)); }
bool directTwice(const Value&, const Value& arg, Value& out) {
  if (arg.type() != Type::Int) return false;
  out = Value::Int(arg.AsInt() * 2);
  return true;
}

struct Rows {
  int64_t twice, secret, plain, fails, types, proto, back;
};

const Rows& rows() {
  static const Rows r = [] {
    Rows r{};
    auto row = [](std::string name, NativeFn fn, int64_t nargs, std::vector<std::string> perms = {}) {
      NativeFunction f;
      f.Name = std::move(name);
      f.Function = fn;
      f.Arguments = nargs;
      f.Permissions = std::move(perms);
      f.Borrows = true;
      return AddNativeFunc(std::move(f));
    };
    r.twice = row("Math.vmtestTwice", twice, 1);
    r.secret = row("Vmtest.secret", twice, 1, {"db", "mail"});
    r.plain = row("Vmtest.plain", twice, 1);
    r.fails = row("Math.vmtestFails", failing, -1);
    r.types = row("Math.vmtestTypes", twice, 1);  // ToInt of a string raises TypeError
    r.proto = row("String.prototype.vmtestSelf", selfText, -1);
    r.back = row("Math.vmtestCallBack", callBack, -1);
    return r;
  }();
  return r;
}

// A program calling host row N with one argument (constant 0).
std::string callRow(int64_t slot, std::string_view arg = "const int 21") {
  return std::string(arg) + "\nfunc global\n Return\nend\nfunc main regs=2\n CallSingleArg " + std::to_string(slot) +
         "N 1L 0K\n Return 1L\nend\n";
}

TEST(HostCalls, Authorisation) {
  const Rows& r = rows();
  struct Case {
    int64_t slot;
    std::vector<std::string> grants;
    const char* want;
  } cases[] = {
      {r.twice, {}, "int:42"},
      {r.secret, {}, "unauthorized: Vmtest.secret needs the \"db\" capability, which this module was not granted"},
      {r.secret, {"db"}, "unauthorized: Vmtest.secret needs the \"mail\" capability, which this module was not granted"},
      {r.secret, {"db", "mail"}, "int:42"},
      {r.secret, {"trusted"}, "int:42"},
      {r.plain, {"db"}, "unauthorized: Vmtest.plain is not available to module code"},
      {r.plain, {"trusted"}, "int:42"},
      {r.fails, {}, "host says no"},
  };
  for (const auto& c : cases) {
    auto vm = NewVM(AssembleOrFail(callRow(c.slot)));
    vm->Grant(c.grants);
    EXPECT_EQ(ShowResult(vm->RunFunc("main")), c.want) << c.slot;
  }
}

TEST(HostCalls, FailuresAreCatchableScriptErrors) {
  const Rows& r = rows();
  // try { x = row(arg) } catch (e) { x = e }
  auto prog = [&](int64_t slot, std::string_view arg) {
    return std::string(arg) + "\nfunc global\n Return\nend\nfunc main regs=3\n Try 3D 2L\n CallSingleArg " +
           std::to_string(slot) + "N 1L 0K\n TryEnd\n Jump 1D\n CatchEnd\n Return 1L\nend\n";
  };
  // The catch block moves nothing: the caught error lands in 2L; answer 2L
  // instead through a second program.
  auto caught = [&](int64_t slot, std::string_view arg) {
    std::string p = prog(slot, arg);
    p.replace(p.find("Return 1L"), 9, "Return 2L");
    return ShowResult(NewVM(AssembleOrFail(p))->RunFunc("main"));
  };
  EXPECT_EQ(caught(r.fails, "const int 1"), "Error:host says no");
  // Any other exception out of a row is no script error: the run ends in
  // a PANIC, which no try block takes.
  NativeFunction bad;
  bad.Name = "Math.vmtestThrows";
  bad.Arguments = 1;
  bad.Function = [](const Value&, std::span<Value>, VM&) -> Result<Value> { throw std::runtime_error("boom"); };
  int64_t badSlot = AddNativeFunc(bad);
  std::string panicked = ShowResult(NewVM(AssembleOrFail(prog(badSlot, "const int 1")))->RunFunc("main"));
  EXPECT_TRUE(panicked.starts_with("PANIC: ")) << panicked;
  EXPECT_NE(panicked.find("boom"), std::string::npos) << panicked;
  EXPECT_EQ(caught(r.plain, "const int 1"), "Error:unauthorized: Vmtest.plain is not available to module code");
  // A TypeError inside the row: "name: message".
  std::string typeErr = caught(r.types, "const str \"x\"");
  EXPECT_TRUE(typeErr.starts_with("Error:Math.vmtestTypes: ")) << typeErr;
  // Argument count.
  std::string count = std::string("const int 1\nfunc global\n Return\nend\nfunc main regs=3\n NewArray 2L 2D\n Call ") +
                      std::to_string(r.twice) + "N 1L 2L\n Return 1L\nend\n";
  EXPECT_EQ(ShowResult(NewVM(AssembleOrFail(count))->RunFunc("main")), "function 'Math.vmtestTwice' expects 1 parameters, got 2");
}

TEST(HostCalls, DirectFormAndNestedRuns) {
  NativeFunction f;
  f.Name = "Math.vmtestDirect";
  f.Function = twice;
  f.Direct = directTwice;
  f.Arguments = 1;
  int64_t slot = AddNativeFunc(f);
  EXPECT_EQ(ShowResult(NewVM(AssembleOrFail(callRow(slot)))->RunFunc("main")), "int:42");
  // Not an int: the direct form declines, the row's function answers.
  EXPECT_EQ(ShowResult(NewVM(AssembleOrFail(callRow(slot, "const float 2.5")))->RunFunc("main")), "int:4");

  // A host row that calls back into the script: recursion through host
  // calls stops with the nesting error, never a stack overflow.
  std::string rec = "func global\n Return\nend\nfunc main regs=3\n Move 1L 1F\n NewArray 2L 1D\n SetIndexOrKey 2L 0D 1L\n Call " +
                    std::to_string(rows().back) + "N 0L 2L\n Return 0L\nend\n";
  auto vm = NewVM(AssembleOrFail(rec));
  Result<Value> r;
  ASSERT_TRUE(task::RunOnBigStack([&] { r = vm->RunFunc("main"); }).has_value());
  EXPECT_EQ(ShowResult(r), "Too many nested calls: 2000");
  EXPECT_EQ(vm->Frames(), 1);

  // On a thread with an ordinary stack (this test's own) the stack guard
  // answers first: the same error, never an overflow.
  auto small = NewVM(AssembleOrFail(rec));
  EXPECT_EQ(ShowResult(small->RunFunc("main")), "Too many nested calls: 2000");
  EXPECT_EQ(small->Frames(), 1);
}

TEST(HostCalls, CalleeKinds) {
  const Rows& r = rows();
  std::string prog = std::string("const str \"abc\"\nfunc global\n Return\nend\n") +
                     "func main args=1 regs=3\n Call 0L 1L\n Return 1L\nend\n"
                     "func withThis args=0 regs=2 ownthis\n Return 0L\nend\n";
  auto p = AssembleOrFail(prog);
  auto vm = NewVM(p);
  auto run = [&](Value callee) {
    Value a[] = {std::move(callee)};
    return ShowResult(vm->RunFunc("main", a));
  };
  EXPECT_EQ(run(Value::Object(new NativePrototype(Value::String("abc"), r.proto), ObjectKind::Host)), "string:abc/0");
  EXPECT_EQ(run(Value::Object(new Method(Value::Int(7), 2, p.get()), ObjectKind::Method)), "int:7");
  EXPECT_EQ(run(Value::Object(new BoundMethod(2, Value::Int(8), p.get(), {}), ObjectKind::Method)), "int:8");
  EXPECT_EQ(run(Value::Object(new Method(Value::Int(7), 2, AssembleOrFail(prog).get()), ObjectKind::Method)),
            "cannot call a function that belongs to another module");
  EXPECT_EQ(run(Value::Object(new NativeMethod([](std::span<Value>, VM&) -> Result<Value> { return Value::Int(9); },
                                               {"net"}),
                              ObjectKind::Host)),
            "unauthorized: this call needs the \"net\" capability, which this module was not granted");
  vm->Grant({"net"});
  EXPECT_EQ(run(Value::Object(new NativeMethod([](std::span<Value>, VM&) -> Result<Value> { return Value::Int(9); },
                                               {"net"}),
                              ObjectKind::Host)),
            "int:9");
  // A native function value read into a register is no function: only
  // host-function operands call rows.
  EXPECT_EQ(run(Value::NativeFunc(r.fails)),
            "Cannot call native function as a function. You may be trying to call a property instead of a method");
  EXPECT_EQ(run(Value::NewMap()),
            "Cannot call map as a function. If you want to access map properties, use syntax like map.key or "
            "map['key']");

  // RunMethod binds this; CallValue refuses what is not a function.
  Method m(Value::Int(5), 2, p.get());
  EXPECT_EQ(ShowResult(vm->RunMethod(m)), "int:5");
  EXPECT_EQ(ShowResult(vm->CallValue(Value::NativeFunc(r.twice))), "native function is not a function");
  EXPECT_EQ(ShowResult(vm->CallValue(Value::Func(p.get(), 2))), "undefined:undefined");
}

TEST(HostCalls, BuiltinMethodsPreferHostRows) {
  rows();
  // A script function of the same full name loses to the host row; a
  // script-only name gives a Method bound to the receiver.
  auto p = AssembleOrFail("func global regs=1\n Return\nend\nfunc String.prototype.vmtestSelf regs=1\n Return\nend\n"
                    "func String.prototype.vmtestScript regs=1 ownthis\n Return 0L\nend\n");
  auto vm = NewVM(p);
  auto dest = NewAddress(AddrGlobal, 0);
  ASSERT_TRUE(vm->setPrototype("String.prototype.vmtestSelf", Value::String("s"), dest.get()));
  EXPECT_EQ(vm->Globals()[0].TypeName(), "[native prototype]");
  ASSERT_TRUE(vm->setPrototype("String.prototype.vmtestScript", Value::String("s"), dest.get()));
  const auto* m = dynamic_cast<const Method*>(vm->Globals()[0].hostObject());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(ShowResult(vm->RunMethod(*m)), "string:s");
  EXPECT_FALSE(vm->setPrototype("String.prototype.vmtestNone", Value::String("s"), dest.get()));
}

TEST(HostCalls, OptionalChainCalls) {
  // r = undefined-callee?.() skips to the end of the chain; the chain's
  // destination gets undefined.
  std::string prog = R"(
    const int 1
    func global
      Return
    end
    func main args=1 regs=3
      LoadConstant 1L 0K
      SetRegister 2D 1L
      CalOptChain 0L 1L
      LoadConstant 1L 0K
      Return 1L
      Return 0L
    end
  )";
  auto vm = NewVM(AssembleOrFail(prog));
  Value null[] = {Value()};
  EXPECT_EQ(ShowResult(vm->RunFunc("main", null)), "undefined:undefined");
  // A map is no object: the chain closes. An object that cannot be called
  // still fails.
  Value map[] = {Value::NewMap()};
  EXPECT_EQ(ShowResult(vm->RunFunc("main", map)), "undefined:undefined");
  Value obj[] = {Value::Object(new Cell(Value()), ObjectKind::Host)};
  EXPECT_TRUE(ShowResult(vm->RunFunc("main", obj)).starts_with("Cannot call ")) << ShowResult(vm->RunFunc("main", obj));
}

TEST(Lending, ChunksNeverMove) {
  auto vm = NewVM(AssembleOrFail("func global\n Return\nend\n"));
  auto a0 = vm->lend(10);  // the first chunk: max(32, 2 * 10) slots
  auto a = vm->lend(20);
  a[0] = Value::Int(1);
  Value* first = a0.data();
  auto b = vm->lend(3);
  // The first chunk (32 slots) cannot take three more: a new chunk of
  // max(32, 2 * 33) = 66 opens, and the first list stays where it was.
  EXPECT_EQ(a.data(), first + 10);
  EXPECT_EQ(vm->lendMark(), 33u);
  b[2] = Value::String("x");
  auto c = vm->lend(60);
  EXPECT_EQ(c.data(), b.data() + 3);  // fits in the 66-slot chunk
  vm->unlend(c);
  vm->unlend(b);
  EXPECT_EQ(vm->lendMark(), 30u);
  EXPECT_EQ(a[0].AsInt(), 1);
  auto d = vm->lend(2);  // back into the first chunk
  EXPECT_EQ(d.data(), first + 30);
  vm->unlendTo(0);
  EXPECT_EQ(vm->lendMark(), 0u);
  EXPECT_TRUE(a[0].IsNil());
  auto e = vm->lend(100);
  EXPECT_EQ(e.size(), 100u);
  vm->unlendTo(0);
}

TEST(VMSettings, ConstructionAndGlobals) {
  std::string prog = R"(
    const int 41
    func global regs=2
      LoadConstant 0G 0K
      Inc 0G
      Return 0G
    end
    func get regs=1
      Move 0L 0G
      Return 0L
    end
  )";
  auto p = AssembleOrFail(prog);
  auto r0 = std::make_unique<Register>();
  r0->Name = "counter";
  r0->Module = "main";
  p->Functions[0]->Registers.push_back(std::move(r0));
  auto vm = NewVM(p);
  // Run without main answers what the global code returned.
  EXPECT_EQ(ShowResult(vm->Run()), "int:42");
  EXPECT_TRUE(vm->Initialized());
  EXPECT_EQ(ShowResult(vm->RunFunc("get")), "int:42");
  EXPECT_EQ(vm->RegisterValue("counter").first.AsInt(), 42);
  EXPECT_FALSE(vm->RegisterValue("nope").second);
  EXPECT_TRUE(vm->SetGlobalRegister("counter", Value::Int(7)).has_value());
  EXPECT_EQ(vm->SetGlobalRegister("nope", Value()).error().Text(), "register not found");

  // Two VMs over one initialised array share it.
  auto globals = vm->GlobalsArray();
  ASSERT_NE(globals, nullptr);
  auto a = NewInitializedVM(p, globals);
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE((*a)->Initialized());
  EXPECT_EQ(ShowResult((*a)->RunFunc("get")), "int:7");
  (*a)->Globals()[0] = Value::Int(9);
  EXPECT_EQ(ShowResult(vm->RunFunc("get")), "int:9");
  EXPECT_EQ(ShowResult((*a)->Run()), "null:null");

  auto shortArray = std::make_shared<std::vector<Value>>(1);
  EXPECT_EQ(NewInitializedVM(p, shortArray).error().Text(), "invalid globals size");

  // A clone over the same globals is a child of its source.
  vm->Language = "de";
  auto c = vm->CloneInitialized(p, globals);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ((*c)->Parent, vm);
  EXPECT_EQ((*c)->Language, "de");
  EXPECT_EQ(ShowResult((*c)->RunFunc("get")), "int:9");
  EXPECT_EQ(vm->CloneInitialized(p, shortArray).error().Text(), "invalid globals size");
}

// Frames a failed run leaves behind are cleaned before reuse: a later call
// sees null registers, not the values of the failed one.
TEST(VMSettings, FailedRunsLeaveNoValuesInReusedFrames) {
  std::string prog = R"(
    const int 7
    const str "x"
    func global
      Return
    end
    func fail regs=2
      LoadConstant 1L 0K
      Subtract 0L 1L 1K
      Return 0L
    end
    func peek regs=2
      Return 1L
    end
  )";
  auto vm = NewVM(AssembleOrFail(prog));
  EXPECT_TRUE(ShowResult(vm->RunFunc("fail")).starts_with("Invalid operation")) << ShowResult(vm->RunFunc("fail"));
  EXPECT_EQ(ShowResult(vm->RunFunc("peek")), "null:null");
}

TEST(VMSettings, CopySettingsAndUserData) {
  auto p = AssembleOrFail("func global\n Return\nend\n");
  auto parent = NewVM(p);
  parent->StatsEnabled = true;
  parent->MaxSteps = 99;
  parent->Language = "es";
  parent->Grant({"db"});
  static const int key = 0;
  parent->LoadOrStoreUserData(&key, std::string("shared"));
  EXPECT_TRUE(NewVM(p)->GrantedPermissions().empty());
  auto child = parent->Clone(p);
  EXPECT_EQ(child->Parent, parent);
  EXPECT_EQ(child->GrantedPermissions(), std::vector<std::string>{"db"});
  EXPECT_EQ(child->MaxSteps, 99);
  EXPECT_EQ(child->Language, "es");
  EXPECT_TRUE(child->HasPermission("db"));
  EXPECT_FALSE(child->HasPermission("mail"));
  auto [v, found] = child->LoadUserData(&key);
  ASSERT_TRUE(found);
  EXPECT_EQ(std::any_cast<std::string>(v), "shared");
  auto [w, had] = child->LoadOrStoreUserData(&key, std::string("other"));
  EXPECT_TRUE(had);
  EXPECT_EQ(std::any_cast<std::string>(w), "shared");
  // Grant makes a new list: the parent keeps its own.
  child->Grant({"mail"});
  EXPECT_FALSE(parent->HasPermission("mail"));

  // Without policies only a trusted VM reaches hosts and recipients.
  EXPECT_FALSE(!child->AllowHost("example.com"));
  child->Grant({"trusted"});
  EXPECT_TRUE(!child->AllowHost("example.com"));
  EXPECT_TRUE(!child->AllowRecipient("a@b.c"));

  // The clock answers the fixed time when set.
  child->Now = timex::Unix(1000, 0);
  EXPECT_EQ(child->Clock().Now().unix_sec, timex::Unix(1000, 0).unix_sec);
}

constexpr std::string_view kLoop = R"(
  func global
    Return
  end
  func main regs=1
    JumpBack 0D
  end
)";

TEST(VMLimits, FollowTheParentChain) {
  auto p = AssembleOrFail(kLoop);
  {
    auto parent = NewVM(p);
    auto child = parent->Clone(p);
    parent->Halt("parent stops");
    EXPECT_EQ(ShowResult(child->RunFunc("main")), "Stopped: parent stops");
  }
  {
    // The child counts nothing itself; its steps are charged to the
    // counting parent, whose limit stops it.
    auto parent = NewVM(p);
    parent->StatsEnabled = true;
    parent->MaxSteps = 3000;
    auto child = NewVM(p);
    parent->CopySettings(*child);
    child->StatsEnabled = false;
    EXPECT_EQ(ShowResult(child->RunFunc("main")), "Step limit reached: 3000");
    EXPECT_EQ(parent->Steps(), 3 * 1024);
  }
  {
    // The earliest deadline of the chain applies.
    auto parent = NewVM(p);
    parent->Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    auto child = parent->Clone(p);
    child->Deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
    EXPECT_EQ(ShowResult(child->RunFunc("main")), "Time limit reached");
  }
}

TEST(VMLimits, HaltFromAnotherThreadReachesTheChild) {
  auto p = AssembleOrFail(kLoop);
  auto parent = NewVM(p);
  auto child = parent->Clone(p);
  Result<Value> r;
  auto t = task::StartThread([&] { r = child->RunFunc("main"); });
  ASSERT_TRUE(t.has_value());
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  parent->Halt("request cancelled");
  t->Join();
  EXPECT_EQ(ShowResult(r), "Stopped: request cancelled");
}

TEST(VMLimits, AddStepsTexts) {
  auto vm = NewVM(AssembleOrFail(kLoop));
  vm->StatsEnabled = true;
  vm->MaxSteps = 10;
  EXPECT_FALSE(vm->AddSteps(10));
  EXPECT_EQ(ErrText(vm->AddSteps(1)), "Step limit reached: 10");
  vm->ResetSteps();
  EXPECT_EQ(ErrText(vm->AddSteps(INT64_MAX)), "Step limit reached: 10");
  EXPECT_EQ(ErrText(vm->AddSteps(2)), "Step limit overflow: -9223372036854775807");
}

TEST(VMSettings, RunChecksRequestedPermissions) {
  auto p = AssembleOrFail("func global\n Return\nend\nfunc main\n Return\nend\n");
  p->Attributes.push_back("permissions db");
  p->Functions[1]->Attributes.push_back("permissions mail");
  auto vm = NewVM(p);
  EXPECT_EQ(ShowResult(vm->Run()), "permission \"db\" required but not granted");
  vm->Grant({"db"});
  EXPECT_EQ(ShowResult(vm->Run()), "permission \"mail\" required but not granted");
  vm->Grant({"mail"});
  EXPECT_EQ(ShowResult(vm->Run()), "null:null");
}

TEST(VMSettings, QueriesAndExportAliases) {
  auto p = AssembleOrFail("func global regs=2\n Return\nend\nfunc inner regs=1\n Return\nend\n");
  p->Functions[1]->Attributes.push_back("Export  outer ");
  auto vm = NewVM(p);
  EXPECT_EQ(ShowResult(vm->RunFunc("outer")), "null:null");
  EXPECT_EQ(ShowResult(vm->RunFunc("inner")), "null:null");
  EXPECT_EQ(vm->CurrentPC(), 0);
  EXPECT_EQ(vm->CurrentFunc().Index, 0);
  EXPECT_EQ(vm->CurrentLine().Function, "global");
  EXPECT_EQ(vm->CurrentLine().Line, 0);

  // Global registers by scope: "a" from pc 0, "b" only from pc 5.
  auto reg = [&](std::string name, int64_t index, int64_t start) {
    auto r = std::make_unique<Register>();
    r->Name = std::move(name);
    r->Index = index;
    r->StartPC = start;
    p->Functions[0]->Registers.push_back(std::move(r));
  };
  reg("a", 0, 0);
  reg("b", 1, 5);
  vm->Globals()[0] = Value::Int(1);
  vm->Globals()[1] = Value::Int(2);
  auto all = vm->RegisterValues(true);
  EXPECT_EQ(all.size(), 1u);
  EXPECT_EQ(all["a"].AsInt(), 1);
  EXPECT_TRUE(vm->RegisterValue("b").second);

  // A closure of another program is refused.
  Closure foreign({}, 1, AssembleOrFail("func global\n Return\nend\nfunc f\n Return\nend\n").get());
  EXPECT_EQ(ShowResult(vm->RunClosure(foreign)), "cannot call a function that belongs to another module");
  Closure own({}, 1, p.get());
  EXPECT_EQ(ShowResult(vm->RunClosure(own)), "null:null");
}

TEST(Closers, DroppedOnCloseRestRunAtShutdown) {
  size_t before = CloserCount();
  int ran = 0;
  auto a = RegisterCloser("time.ticker", [&] {
    ran++;
    return Error();
  });
  RegisterCloser("time.timer", [&] {
    ran += 10;
    return errorx::New("late");
  });
  EXPECT_EQ(CloserCount(), before + 2);
  a.Drop();
  EXPECT_EQ(CloserCount(), before + 1);
  // A server's closer shuts it down gracefully, else closes it.
  struct Server : ClosableServer {
    int* log;
    explicit Server(int* l) : log(l) {}
    Error Shutdown(std::chrono::milliseconds limit) override {
      *log += limit == std::chrono::seconds(3) ? 100 : 0;
      return errorx::New("busy");
    }
    Error Close() override {
      *log += 1000;
      return {};
    }
  };
  RegisterServer(std::make_shared<Server>(&ran));
  Error e = RunClosers();
  EXPECT_EQ(ran, 1110);
  EXPECT_EQ(e.Text(), "time.timer: late");
  EXPECT_EQ(CloserCount(), 0u);
}

}  // namespace
}  // namespace vesk::vm
