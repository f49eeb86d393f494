// The plain and hooked loops: with a debugger that needs attention or a
// profiler, every instruction is seen exactly once; a quiet VM and a
// debugger without attention see none; a debugger attached during a run
// takes over at the next batch boundary, and results never change.
#include <gtest/gtest.h>

#include "vesk/compiler.h"
#include "vesk/native.h"
#include "vesk/vm/debug.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {
namespace {

struct CountingDebugger final : Debugger {
  int64_t seen = 0;
  void instruction(VM&, const Function&, Frame&) override { seen++; }
};

struct CountingProfiler final : Profiler {
  int64_t traced = 0;
  void Trace(VM&, std::chrono::steady_clock::time_point) override { traced++; }
};

// Detaches whatever a test attached, however it ends.
struct Attach {
  explicit Attach(Debugger* d) { SetDebugger(d); }
  ~Attach() { SetDebugger(nullptr); }
};

CountingDebugger* gLate = nullptr;
Result<Value> attachRow(const Value&, std::span<Value>, VM&) {
  SetDebugger(gLate);
  return Value::Null();
}

const char* kSrc =
    "function f(n) { if (n < 2) { return n } return f(n - 1) + f(n - 2) }"
    " function main() { let s = 0; for (let i = 0; i < 3000; i++) { s = s + i } return s + f(12) }";
constexpr int64_t kWant = 4498500 + 144;

VMPtr statsVM(std::string_view src) {
  auto p = CompileStr(src);
  EXPECT_TRUE(p.has_value()) << p.error().Text();
  VMPtr vm = NewVM(std::shared_ptr<Program>(std::move(*p)));
  EXPECT_TRUE(vm->Initialize().has_value());
  vm->StatsEnabled = true;
  vm->ResetSteps();
  return vm;
}

TEST(LoopHooks, EveryInstructionIsSeenOnceWhileWatched) {
  VMPtr vm = statsVM(kSrc);
  auto r = vm->RunFunc("main");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->ToInt(), kWant);
  const int64_t steps = vm->Steps();
  ASSERT_GT(steps, 10000);

  CountingDebugger d;
  d.attention = 1;
  auto prof = std::make_shared<CountingProfiler>();
  {
    Attach a(&d);
    vm->Profiler = prof;
    vm->ResetSteps();
    r = vm->RunFunc("main");
    vm->Profiler = nullptr;
  }
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->ToInt(), kWant);
  EXPECT_EQ(vm->Steps(), steps);
  EXPECT_EQ(d.seen, steps);
  EXPECT_EQ(prof->traced, steps);
}

TEST(LoopHooks, NoAttentionOrAQuietVMSeesNothing) {
  VMPtr vm = statsVM(kSrc);
  CountingDebugger d;
  {
    Attach a(&d);
    ASSERT_TRUE(vm->RunFunc("main").has_value());
  }
  EXPECT_EQ(d.seen, 0);

  d.attention = 1;
  d.epoch = 7;
  vm->dbg.quiet = 7;
  vm->dbg.quietProg = &vm->program();
  {
    Attach a(&d);
    ASSERT_TRUE(vm->RunFunc("main").has_value());
  }
  EXPECT_EQ(d.seen, 0);
}

TEST(LoopHooks, ADebuggerAttachedDuringARunTakesOverAtTheNextBatch) {
  static const bool registered = [] {
    NativeFunction f;
    f.Name = "Math.loopHooksAttach";
    f.Function = attachRow;
    f.Arguments = 0;
    AddNativeFunc(std::move(f));
    return true;
  }();
  (void)registered;
  VMPtr vm = statsVM(
      "function main() { let s = 0; for (let i = 0; i < 3000; i++) { s = s + i; if (i == 1000) { Math.loopHooksAttach() } }"
      " return s }");
  CountingDebugger d;
  d.attention = 1;
  gLate = &d;
  Result<Value> r;
  {
    Attach a(nullptr);
    r = vm->RunFunc("main");
  }
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(r->ToInt(), 4498500);
  // About two thirds of the loop ran watched, less at most one batch.
  EXPECT_GT(d.seen, vm->Steps() / 2 - VM::kBatch);
  EXPECT_LT(d.seen, vm->Steps() * 3 / 4);
}

}  // namespace
}  // namespace vesk::vm
