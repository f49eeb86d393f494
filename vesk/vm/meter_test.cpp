// The memory meter: byte texts, charges with and without a meter, the walk
// schedule, limit errors in scripts, the tenant pool, nested VMs, and tasks
// that share one meter.
//
// The walker may count more than what host calls hold, so figures are
// checked as relative facts (at least what was held, the pool back to where
// it was), never as exact totals.
#include "vesk/vm/meter.h"
#include "vesk/vm/promise.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vesk/compiler.h"
#include "vesk/native.h"
#include "vesk/task/thread.h"
#include "vesk/vm/errors.h"
#include "vesk/vm/result_test.h"

namespace vesk::vm {
namespace {

using namespace std::chrono_literals;
constexpr int64_t kMs = 1'000'000;  // ns

// ---- host rows the scripts call ----

std::atomic<bool> gDone{false};

Result<Value> addRow(const Value&, std::span<Value> args, VM& vm) {
  if (Error e = vm.AddMemory(args[0].ToInt())) return std::unexpected(std::move(e));
  return Value::Null();
}
Result<Value> holdRow(const Value&, std::span<Value> args, VM& vm) {
  if (Error e = vm.HoldMemory(args[0].ToInt())) return std::unexpected(std::move(e));
  return Value::Null();
}
// Memory the walk finds without any announcement (as a large structure
// built by a row that charges nothing), while fn runs.
Result<Value> sneakRow(const Value&, std::span<Value> args, VM& vm) {
  vm.memHeld.fetch_add(args[0].ToInt());
  return vm.CallValue(args[1]);
}
Result<Value> blockedRow(const Value&, std::span<Value> args, VM& vm) {
  int64_t us = args[0].ToInt();
  vm.WhileBlocked([us] { std::this_thread::sleep_for(std::chrono::microseconds(us)); });
  return Value::Null();
}
Result<Value> doneRow(const Value&, std::span<Value>, VM&) { return Value::Bool(gDone.load()); }
// A row with a fast form that announces nothing; the full form announces
// its argument. Both answer it.
Result<Value> echoRow(const Value&, std::span<Value> args, VM& vm) {
  if (Error e = vm.AddMemory(args[0].ToInt())) return std::unexpected(std::move(e));
  return args[0];
}
std::atomic<int> gDirectCalls{0};
bool directRow(const Value&, const Value& arg, Value& out) {
  gDirectCalls++;
  out = arg;
  return true;
}

void registerRows() {
  static const bool once = [] {
    auto row = [](std::string name, NativeFn fn, int64_t n) {
      NativeFunction f;
      f.Name = std::move(name);
      f.Function = fn;
      f.Arguments = n;
      AddNativeFunc(std::move(f));
    };
    row("Math.meterAdd", addRow, 1);
    row("Math.meterHold", holdRow, 1);
    row("Math.meterSneak", sneakRow, 2);
    row("Math.meterBlocked", blockedRow, 1);
    row("Math.meterDone", doneRow, 0);
    NativeFunction f;
    f.Name = "Math.meterDirect";
    f.Function = echoRow;
    f.Arguments = 1;
    f.Direct = directRow;
    AddNativeFunc(std::move(f));
    return true;
  }();
  (void)once;
}

std::shared_ptr<Program> compile(std::string_view src) {
  registerRows();
  auto p = CompileStr(src);
  EXPECT_TRUE(p.has_value()) << p.error().Text();
  if (!p) return nullptr;
  return std::shared_ptr<Program>(std::move(*p));
}

// A VM over a script whose global code ran, statistics on.
VMPtr statsVM(std::string_view src = "function main() { return 1 }") {
  auto prog = compile(src);
  if (!prog) return nullptr;
  VMPtr vm = NewVM(prog);
  EXPECT_TRUE(vm->Initialize().has_value());
  vm->StatsEnabled = true;
  return vm;
}

// A clock the test moves: each reading answers now, then adds tick.
struct FakeClock {
  std::atomic<int64_t> now{0};
  std::atomic<int64_t> tick{0};
  MeterClock fn() {
    return [this] { return now.fetch_add(tick.load()); };
  }
};

// A tenant pool: other runs hold base bytes.
struct TestPool final : MemoryPool {
  explicit TestPool(int64_t limit, int64_t base = 0) : limit(limit), total(base) {}
  int64_t AddMemory(int64_t delta) override { return total.fetch_add(delta) + delta; }
  int64_t MemoryLimit() override { return limit; }
  int64_t limit;
  std::atomic<int64_t> total;
};

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

TEST(Meter, FormatBytes) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 KB"},         {1023, "0 KB"},      {1536, "1 KB"},      {1048575, "1023 KB"},
      {1048576, "1.0 MB"}, {1572864, "1.5 MB"}, {2000000, "1.9 MB"}, {int64_t{5} << 30, "5120.0 MB"},
  };
  for (const auto& [n, want] : cases) EXPECT_EQ(formatBytes(n), want) << n;
}

TEST(Meter, ChargesWithoutMeterAreAcceptedSilently) {
  VMPtr vm = statsVM();
  vm->StatsEnabled = false;
  EXPECT_FALSE(vm->AddMemory(-5));
  EXPECT_FALSE(vm->HoldMemory(int64_t{1} << 50));
  EXPECT_EQ(vm->memHeld.load(), 0);
  EXPECT_EQ(vm->Memory(), 0);
  auto m = vm->MeasureMemory();
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().Text(), "the run is not measured");
  // A run without statistics never opens a meter.
  EXPECT_TRUE(vm->RunFunc("main").has_value());
  EXPECT_EQ(vm->meter, nullptr);
}

TEST(Meter, NegativeChargeFailsAndChangesNothing) {
  VMPtr vm = statsVM();
  vm->enterMeter();
  ASSERT_NE(vm->meter, nullptr);
  ASSERT_FALSE(vm->HoldMemory(100));
  for (bool hold : {false, true}) {
    Error e = hold ? vm->HoldMemory(-7) : vm->AddMemory(-7);
    EXPECT_EQ(ErrText(e), "invalid memory charge: -7");
    EXPECT_EQ(vm->memHeld.load(), 100);
    EXPECT_EQ(vm->meter->debt.load(), 100);
  }
  vm->exitMeter();
}

TEST(Meter, ScheduleFiveMillisecondsAndTwentyTimesTheWalking) {
  FakeClock clock;
  VMPtr vm = statsVM();
  auto m = std::make_shared<memoryMeter>(0, nullptr, clock.fn());
  vm->meter = m;
  vm->enterMeter();
  // No walking time: every 5 ms.
  EXPECT_EQ(m->next.load(), 5 * kMs);
  clock.now = 5 * kMs - 1;
  EXPECT_FALSE(m->atBoundary(*vm));
  EXPECT_EQ(m->next.load(), 5 * kMs);
  clock.now = 5 * kMs;
  EXPECT_FALSE(m->atBoundary(*vm));
  EXPECT_EQ(m->next.load(), 10 * kMs);
  clock.now = 12 * kMs;
  EXPECT_FALSE(m->atBoundary(*vm));
  EXPECT_EQ(m->next.load(), 17 * kMs);

  // Each reading moves the clock 1 ms, so a walk takes 1 ms; once 20x the
  // walking time is later than 5 ms after the walk, it decides.
  clock.now = 17 * kMs;
  clock.tick = kMs;
  // Reads 17, walks from 18 to 19: walked 1 ms; 19 + 5 beats 20 x 1.
  EXPECT_FALSE(m->atBoundary(*vm));
  EXPECT_EQ(m->next.load(), 24 * kMs);
  // Reads 20 to 24, walks from 25 to 26: walked 2 ms; 20 x 2 beats 26 + 5.
  for (int i = 0; i < 5; i++) EXPECT_FALSE(m->atBoundary(*vm));
  EXPECT_EQ(m->next.load(), 40 * kMs);
  // Reads 27: not due.
  EXPECT_FALSE(m->atBoundary(*vm));
  EXPECT_EQ(m->next.load(), 40 * kMs);
  vm->exitMeter();
}

TEST(Meter, WithoutLimitsChargesNeverWalkButScheduledWalksRun) {
  FakeClock clock;
  VMPtr vm = statsVM();
  auto m = std::make_shared<memoryMeter>(0, nullptr, clock.fn());
  vm->meter = m;
  vm->enterMeter();
  EXPECT_FALSE(vm->AddMemory(int64_t{1} << 50));
  EXPECT_FALSE(vm->HoldMemory(300000));
  EXPECT_EQ(m->next.load(), 5 * kMs);  // no walk
  EXPECT_EQ(vm->Memory(), 0);
  clock.now = 5 * kMs;
  EXPECT_FALSE(m->atBoundary(*vm));
  EXPECT_GE(vm->Memory(), 300000);
  EXPECT_EQ(m->debt.load(), 0);
  // Held memory let go: live falls, the peak stays.
  vm->memHeld = 0;
  clock.now = 10 * kMs;
  EXPECT_FALSE(m->atBoundary(*vm));
  EXPECT_LT(m->live.load(), 300000);
  EXPECT_GE(vm->Memory(), 300000);
  vm->exitMeter();
  EXPECT_GE(vm->Memory(), 300000);
}

TEST(Meter, ChargeOverTheCeilingIsRefusedAndTheRunGoesOn) {
  // The run goes on after the refusal: it returns normally. (Nothing
  // after it may allocate: a full pool refuses every charge.)
  const char* src =
      "function main(n) { let r = \"none\"; try { Math.meterAdd(n) } catch (e) { r = e.message } return r }";
  struct Case {
    const char* name;
    int64_t max;
    int64_t poolLimit, poolBase;  // no pool when poolLimit is 0
    int64_t ask;
    const char* head;
    const char* tail;
  } cases[] = {
      {"the run's own limit", 1048576, 0, 0, 2000000, "Memory limit reached: the run holds ",
       " and asks for 1.9 MB more, the limit is 1.0 MB"},
      {"within the limit", 1048576, 0, 0, 1000, "none", "none"},
      {"the tenant pool", 0, 1048576, 900 * 1024, 200 * 1024, "Tenant memory limit reached: its runs hold ",
       " and asks for 200 KB more, the limit is 1.0 MB"},
      {"a pool that is full already", 0, 1048576, 2 * 1048576, 100, "Tenant memory limit reached: its runs hold ",
       " and asks for 0 KB more, the limit is 1.0 MB"},
      {"the pool without a limit", 0, -1, 50 * 1048576, 2000000, "none", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VMPtr vm = statsVM(src);
    vm->MaxMemory = c.max;
    if (c.poolLimit != 0) vm->MemoryPool = std::make_shared<TestPool>(c.poolLimit, c.poolBase);
    const Value args[] = {Value::Int(c.ask)};
    auto r = vm->RunFunc("main", args);
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    std::string got = r->String();
    EXPECT_TRUE(startsWith(got, c.head)) << got;
    EXPECT_TRUE(endsWith(got, c.tail)) << got;
  }
}

TEST(Meter, ScheduledWalkOverTheLimitEndsTheRun) {
  FakeClock clock;
  clock.tick = kMs;
  VMPtr vm = statsVM(
      "function main() { try { Math.meterSneak(2000000, () => { let i = 0; while (true) { i++ } }) }"
      " catch (e) { return 'caught' } return 'ended' }");
  vm->meter = std::make_shared<memoryMeter>(1048576, nullptr, clock.fn());
  vm->Deadline = std::chrono::steady_clock::now() + 20s;  // never hang the test
  auto r = vm->RunFunc("main");
  ASSERT_FALSE(r.has_value()) << r->String();
  std::string got = ErrText(r.error());
  EXPECT_TRUE(startsWith(got, "Memory limit reached: the run holds ")) << got;
  EXPECT_TRUE(endsWith(got, ", the limit is 1.0 MB")) << got;
  EXPECT_TRUE(IsUncatchable(r.error()));
  EXPECT_GE(vm->Memory(), 2000000);
}

TEST(Meter, HeldMemoryIsGivenBackWhenTheHostCallReturns) {
  VMPtr vm = statsVM("function main() { Math.meterHold(5000); Math.meterHold(6000); return 1 }");
  auto r = vm->RunFunc("main");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(vm->memHeld.load(), 0);
  // Both were charged while the run kept going.
  EXPECT_EQ(vm->meter->debt.load(), 11000);
}

TEST(Meter, FastFormsThatSkipTheAccountingStayOffWhileMetered) {
  for (bool stats : {false, true}) {
    VMPtr vm =
        statsVM("function main() { let s = 0; for (let i = 0; i < 10; i++) { s += Math.meterDirect(100) } return s }");
    vm->StatsEnabled = stats;
    gDirectCalls = 0;
    auto r = vm->RunFunc("main");
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ(ShowResult(r), "int:1000");
    if (stats) {
      EXPECT_EQ(gDirectCalls.load(), 0);
      EXPECT_EQ(vm->meter->debt.load(), 1000);  // every call announced its bytes
    } else {
      EXPECT_EQ(gDirectCalls.load(), 10);  // the fast form is used otherwise
    }
  }
}

TEST(Meter, ChildLimitIsTheSmallestAlongTheChainAndThePoolIsInherited) {
  auto pool = std::make_shared<TestPool>(0);
  struct Case {
    int64_t parentMax, childMax;
    bool async;
    int64_t want;
  } cases[] = {
      {1048576, 0, true, 1048576},  {1048576, 4096, true, 4096}, {4096, 1048576, true, 4096}, {0, 0, true, 0},
      {1048576, 0, false, 1048576},  // a parent not running: the child opens a meter
  };
  for (const Case& c : cases) {
    VMPtr parent = statsVM();
    parent->MaxMemory = c.parentMax;
    parent->MemoryPool = pool;
    VMPtr child = parent->Clone(parent->ProgramPtr());
    child->MaxMemory = c.childMax;
    child->MemoryPool = nullptr;
    child->Async = c.async;
    child->enterMeter();
    ASSERT_NE(child->meter, nullptr);
    EXPECT_EQ(child->meter->max, c.want) << c.parentMax << " " << c.childMax;
    EXPECT_EQ(child->meter->pool, pool);
    child->exitMeter();
  }
}

TEST(Meter, PoolGetsBackExactlyWhatWasPutIn) {
  auto pool = std::make_shared<TestPool>(0, 12345);
  VMPtr vm = statsVM();
  vm->MemoryPool = pool;
  vm->enterMeter();
  ASSERT_FALSE(vm->HoldMemory(7000));
  auto first = vm->MeasureMemory();
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  EXPECT_GE(*first, 7000);
  EXPECT_EQ(pool->total.load(), 12345 + *first);
  vm->memHeld = 0;
  auto second = vm->MeasureMemory();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(pool->total.load(), 12345 + *second);
  vm->exitMeter();
  EXPECT_EQ(pool->total.load(), 12345);
  EXPECT_TRUE(vm->meter->closed);
}

TEST(Meter, NestedVMJoinsAndLeavesItsParentsThread) {
  VMPtr parent = statsVM();
  VMPtr child = parent->Clone(parent->ProgramPtr());
  parent->enterMeter();
  child->enterMeter();
  ASSERT_EQ(child->meter, parent->meter);
  EXPECT_EQ(parent->meter->threads.size(), 1u);
  parent->memHeld = 1000;
  child->memHeld = 2000;
  auto m = child->MeasureMemory();
  ASSERT_TRUE(m.has_value()) << m.error().Text();
  EXPECT_GE(*m, 3000);  // both VMs of the thread are walked
  child->memHeld = 0;
  child->exitMeter();
  EXPECT_EQ(child->Memory(), 0);
  EXPECT_EQ(child->meter, nullptr);
  EXPECT_GE(parent->Memory(), 3000);
  // The thread's top is the parent again: a walk from it still works.
  EXPECT_TRUE(parent->MeasureMemory().has_value());
  parent->exitMeter();
  EXPECT_GE(parent->Memory(), 3000);
  auto after = parent->MeasureMemory();
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().Text(), "the run is not measured");
}

TEST(Meter, MetersNestByRunDepth) {
  VMPtr vm = statsVM("function main() { return Math.meterSneak(10, () => 7) }");
  auto r = vm->RunFunc("main");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(ShowResult(r), "int:7");
  ASSERT_NE(vm->meter, nullptr);
  EXPECT_TRUE(vm->meter->closed);
  EXPECT_TRUE(vm->meter->threads.empty());
  // A later run opens a new meter.
  auto old = vm->meter;
  ASSERT_TRUE(vm->RunFunc("main").has_value());
  EXPECT_NE(vm->meter, old);
}

// ---- several tasks on one meter ----

// A second task on the meter: enters on its own thread, then does what the
// test asks until released.
struct OtherTask {
  VMPtr vm;
  std::atomic<bool> entered{false}, release{false};
  task::Thread thread;

  void start(const std::shared_ptr<memoryMeter>& m, std::function<void(OtherTask&)> body) {
    vm = statsVM();
    vm->Async = true;
    vm->meter = m;
    auto t = task::StartThread([this, body] {
      vm->enterMeter();
      entered = true;
      body(*this);
      vm->exitMeter();
    });
    ASSERT_TRUE(t.has_value());
    thread = std::move(*t);
    while (!entered) std::this_thread::yield();
  }
  void stop() {
    release = true;
    thread.Join();
  }
};

TEST(Meter, WalkIsPutOffWhenAnotherTaskDoesNotPause) {
  FakeClock clock;
  auto m = std::make_shared<memoryMeter>(0, nullptr, clock.fn());
  clock.now = 100 * kMs;
  VMPtr vm = statsVM();
  vm->Async = true;
  vm->meter = m;
  vm->enterMeter();
  OtherTask other;
  // Busy in host code that does not say it blocks.
  other.start(m, [](OtherTask& t) {
    while (!t.release) std::this_thread::sleep_for(1ms);
  });
  auto t0 = std::chrono::steady_clock::now();
  auto r = vm->MeasureMemory();
  auto waited = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "the run could not be measured now");
  EXPECT_GE(waited, 50ms);
  EXPECT_LT(waited, 5s);
  EXPECT_EQ(m->next.load(), 105 * kMs);  // tried again 5 ms later
  EXPECT_FALSE(m->stopping);
  EXPECT_FALSE(m->pausing.load());
  // Not due before then.
  clock.now = 105 * kMs - 1;
  EXPECT_FALSE(m->atBoundary(*vm));
  EXPECT_EQ(m->next.load(), 105 * kMs);
  other.stop();
  // Alone again: walks at once.
  EXPECT_TRUE(vm->MeasureMemory().has_value());
  vm->exitMeter();
}

TEST(Meter, WalkWaitsForTheOtherTaskToPause) {
  auto m = std::make_shared<memoryMeter>(0, nullptr);
  VMPtr vm = statsVM();
  vm->Async = true;
  vm->meter = m;
  vm->enterMeter();
  ASSERT_FALSE(vm->HoldMemory(1000));
  OtherTask other;
  // Spins through boundaries, as a running script does.
  other.start(m, [](OtherTask& t) {
    ASSERT_FALSE(t.vm->HoldMemory(4096));
    while (!t.release) (void)t.vm->meter->atBoundary(*t.vm);
  });
  for (int i = 0; i < 3; i++) {
    auto r = vm->MeasureMemory();
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_GE(*r, 5096);
  }
  other.stop();
  vm->exitMeter();
}

TEST(Meter, TaskInsideWhileBlockedDoesNotDelayAWalk) {
  auto m = std::make_shared<memoryMeter>(0, nullptr);
  VMPtr vm = statsVM();
  vm->Async = true;
  vm->meter = m;
  vm->enterMeter();
  OtherTask other;
  other.start(m, [](OtherTask& t) {
    t.vm->WhileBlocked([&] {
      while (!t.release) std::this_thread::sleep_for(1ms);
    });
  });
  auto t0 = std::chrono::steady_clock::now();
  auto r = vm->MeasureMemory();
  EXPECT_TRUE(r.has_value()) << r.error().Text();
  // Measured without the 50 ms give-up.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 50ms);
  other.stop();
  vm->exitMeter();
}

// Two async runs on one meter, one mostly inside WhileBlocked, one spinning
// through host calls and boundaries; walks run on the real schedule.
TEST(Meter, TwoAsyncRunsOnOneMeter) {
  auto m = std::make_shared<memoryMeter>(0, nullptr);
  auto spinner = statsVM(
      "function main() { let s = 0; while (!Math.meterDone()) { s++; if (s % 64 == 0) { Math.meterHold(512) } }"
      " return s }");
  auto blocked =
      statsVM("function main() { let n = 0; while (!Math.meterDone()) { Math.meterBlocked(200); n++ } return n }");
  for (const VMPtr& v : {spinner, blocked}) {
    v->Async = true;
    v->meter = m;
    v->Deadline = std::chrono::steady_clock::now() + 20s;
  }
  gDone = false;
  Result<Value> r1, r2;
  auto t1 = task::StartThread([&] { r1 = spinner->RunFunc("main"); });
  auto t2 = task::StartThread([&] { r2 = blocked->RunFunc("main"); });
  ASSERT_TRUE(t1.has_value() && t2.has_value());
  std::this_thread::sleep_for(150ms);
  gDone = true;
  t1->Join();
  t2->Join();
  ASSERT_TRUE(r1.has_value()) << r1.error().Text();
  ASSERT_TRUE(r2.has_value()) << r2.error().Text();
  EXPECT_GT(r1->ToInt(), 0);
  EXPECT_TRUE(m->closed);
  EXPECT_GT(m->walked, 0);  // scheduled walks ran with both tasks on the meter
  EXPECT_GE(m->peak.load(), 0);
}

Result<Value> debtRow(const Value&, std::span<Value>, VM& vm) {
  return Value::Int(vm.meter ? vm.MemoryDebt() : -1);
}

// The machine's own allocations announce what the rules say they cost.
TEST(Meter, MachineAllocationsAreCharged) {
  RegisterPromises();
  static const bool once = [] {
    NativeFunction f;
    f.Name = "Math.meterDebt";
    f.Function = debtRow;
    f.Arguments = 0;
    AddNativeFunc(std::move(f));
    return true;
  }();
  (void)once;
  struct Case {
    const char* name;
    const char* code;
    int64_t charged;
  } cases[] = {
      {"text and text", "x = a + b", 5},
      {"a number and text", "x = n + b", 2 + 16},
      {"text and a number", "x = a + n", 3 + 16},
      {"numbers", "x = n + n", 0},
      {"an array literal", "x = [n, n, n]", 3 * 24 + 32 + 3 * 48},  // made, then its elements written
      {"a property write", "o.y = n", 48},
      {"an index write", "arr[0] = n", 48},
      {"a promise", "x = Promise.resolve(n)", 96},
      {"a join", "x = Promise.all(ps)", 2 * 136},
      {"an async call", "x = f()", 176},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string src = std::string("async function f() { return 1 }\n") +
                      "function main() { let a = \"abc\"; let b = \"de\"; let n = 7; let x = null; let o = {y: 1};"
                      " let arr = [1]; let ps = [Promise.resolve(1), Promise.resolve(2)];"
                      " let d0 = Math.meterDebt(); " +
                      c.code + "; return Math.meterDebt() - d0 }";
    FakeClock clock;  // never due: no walk resets the debt
    VMPtr vm = statsVM(src);
    ASSERT_TRUE(vm);
    vm->meter = std::make_shared<memoryMeter>(0, nullptr, clock.fn());
    auto r = vm->RunFunc("main", {});
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ(r->ToInt(), c.charged);
  }
}

}  // namespace
}  // namespace vesk::vm
