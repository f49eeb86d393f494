// The queue's bookkeeping, errors joined by a drain, the debugger's
// stepping across an await, and cycles through tasks and promises that
// only the collector can free.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "vesk/compiler.h"
#include "vesk/vm/async.h"
#include "vesk/vm/debug.h"
#include "vesk/vm/promise.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {
namespace {

std::shared_ptr<Program> compile(std::string_view src) {
  RegisterPromises();
  auto p = CompileStr(src);
  EXPECT_TRUE(p.has_value()) << p.error().Text();
  if (!p) return nullptr;
  return std::shared_ptr<Program>(std::move(*p));
}

VMPtr load(std::string_view src) {
  auto prog = compile(src);
  if (!prog) return nullptr;
  VMPtr vm = NewVM(prog);
  auto init = vm->Initialize();
  EXPECT_TRUE(init.has_value()) << init.error().Text();
  return vm;
}

// A host function in the manner of a transaction: runs its argument as a
// callback, and lets the test look at the queue while it runs.
std::function<void(VM&)> insideCallback;
void registerHostCallback() {
  // The core rows first: they keep the leading slots.
  RegisterPromises();
  static std::once_flag once;
  std::call_once(once, [] {
    NativeFunction f;
    f.Name = "Tx.check";
    f.Arguments = 1;
    f.Function = [](const Value&, std::span<Value> args, VM& vm) -> Result<Value> {
      Value cb = args[0];
      return vm.RunCallback([&]() -> Result<Value> {
        auto r = vm.CallValue(cb);
        if (insideCallback) insideCallback(vm);
        return r;
      });
    };
    AddNativeFunc(std::move(f));
  });
}

TEST(Drain, TwoErrorsJoinedMatchBoth) {
  struct Case {
    const char* name;
    bool stepLimit;  // the later failure is the batch check's
  };
  const Case cases[] = {{"a host reaction fails", false}, {"the step limit is reached", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VMPtr vm = load("function main() { return 1 }");
    ASSERT_TRUE(vm);
    Error earlier = errorx::New("the callback failed");
    Error later = errorx::New("a host reaction failed");
    if (c.stepLimit) {
      vm->StatsEnabled = true;
      vm->MaxSteps = 1;
    }
    // The callback fails with a reaction of its own still queued: the drain
    // at its end holds one error and gets another.
    auto r = vm->RunCallback([&]() -> Result<Value> {
      Value p = MakePromise(*vm);
      AsPromise(p)->OnSettled(p, [later] { return later; });
      AsPromise(p)->Resolve(p, Value::Int(1));
      return std::unexpected(earlier);
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(errorx::Is(r.error(), earlier)) << r.error().Text();
    EXPECT_EQ(errorx::Is(r.error(), later), !c.stepLimit) << r.error().Text();
    EXPECT_EQ(IsUncatchable(r.error()), c.stepLimit);
    EXPECT_TRUE(r.error().Text().ends_with("\nthe callback failed")) << r.error().Text();
    if (!c.stepLimit) {
      EXPECT_EQ(r.error().Text(), "a host reaction failed\nthe callback failed");
    }
    EXPECT_EQ(AsyncRuntime::queueIfAny(*vm)->checkInvariants(), "");
  }
}

TEST(Queue, InvariantsHoldThroughCallbacksAndCancellation) {
  registerHostCallback();
  VMPtr vm = load(R"(
let outside = new Promise((res, rej) => {})
async function inner() { await 1; await outside }
function nested() { return Tx.check(() => Tx.check(async () => { inner(); await 1; return 2 })) }
async function ok() { let a = await Tx.check(async () => { await 1; return 3 }); return a }
)");
  ASSERT_TRUE(vm);
  vm->Grant({"trusted"});
  std::vector<std::string> seen;
  insideCallback = [&](VM& v) { seen.push_back(AsyncRuntime::queueIfAny(v)->checkInvariants()); };
  auto r = vm->RunFunc("nested");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Text().find("(it waits at"), std::string::npos) << r.error().Text();
  EXPECT_EQ(vm->RunFunc("ok")->String(), "3");
  insideCallback = nullptr;
  EXPECT_EQ(seen, std::vector<std::string>(3, ""));
  Microtasks& q = *AsyncRuntime::queueIfAny(*vm);
  EXPECT_EQ(q.checkInvariants(), "");
  EXPECT_EQ(q.aside.size(), 0u);
  EXPECT_EQ(vm->Suspended(), 0);
}

TEST(Queue, InvariantsCatchBrokenBookkeeping) {
  registerHostCallback();
  VMPtr vm = load(R"(
let outside = new Promise((res, rej) => {})
async function waits() { await outside }
function main() { return Tx.check(() => { waits(); return 1 }) }
)");
  ASSERT_TRUE(vm);
  vm->Grant({"trusted"});
  struct Case {
    const char* name;
    std::function<std::function<void()>(Microtasks&)> breakIt;
    const char* want;
  };
  // Each breaks one thing and answers how to mend it: the callback's end
  // must find its own state.
  using Mend = std::function<void()>;
  const Case cases[] = {
      {"intact", [](Microtasks&) { return Mend([] {}); }, ""},
      {"head past the end",
       [](Microtasks& q) {
         size_t head = q.head;
         q.head = q.tasks.size() + 1;
         return Mend([&q, head] { q.head = head; });
       },
       "past the length"},
      {"a callback without its level",
       [](Microtasks& q) {
         q.callbacks++;
         return Mend([&q] { q.callbacks--; });
       },
       "levels set aside"},
      {"a task missing from its scope",
       [](Microtasks& q) {
         TaskSet& waiting = q.aside.back().callback->waiting;
         Value tv = *waiting.begin();
         waiting.erase(TaskOf(tv));
         return Mend([&waiting, tv] { waiting.insert(TaskOf(tv), tv); });
       },
       "missing from its scope's waiting set"},
      {"a waiting task not suspended",
       [](Microtasks& q) {
         Value tv = *q.aside.back().callback->waiting.begin();
         q.suspended.erase(TaskOf(tv));
         return Mend([&q, tv] { q.suspended.insert(TaskOf(tv), tv); });
       },
       "waiting task is not suspended"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got;
    insideCallback = [&](VM& v) {
      Microtasks& q = *AsyncRuntime::queueIfAny(v);
      Mend mend = c.breakIt(q);
      got = q.checkInvariants();
      mend();
    };
    auto r = vm->RunFunc("main");
    insideCallback = nullptr;
    EXPECT_FALSE(r.has_value());  // the task waits outside
    if (*c.want == 0) {
      EXPECT_EQ(got, "");
    } else {
      EXPECT_NE(got.find(c.want), std::string::npos) << got;
    }
  }
}

TEST(Queue, UnhandledListIsPrunedWhenFull) {
  struct Case {
    const char* name;
    int handledEvery;  // every n-th rejection is handled at once; 0 none
    size_t maxCapacity;
  };
  const Case cases[] = {
      // Pruned each time it fills: never grows.
      {"all handled", 1, 2},
      // Half stay: pruning frees enough, so capacity keeps pace with them.
      {"every second handled", 2, 1024},
      // Nothing to prune: it grows with them.
      {"none handled", 0, 2048},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VMPtr vm = load("function main() { return 1 }");
    ASSERT_TRUE(vm);
    Error err = errorx::New("rejected");
    for (int i = 0; i < 1000; i++) {
      Value p = MakePromise(*vm);
      AsPromise(p)->Reject(p, err);
      if (c.handledEvery && i % c.handledEvery == 0) AsPromise(p)->handled = true;
    }
    Microtasks& q = *AsyncRuntime::queueIfAny(*vm);
    EXPECT_LE(q.unhandled.capacity(), c.maxCapacity);
    // Reported still: every one left unhandled, in order.
    auto [errs, n] = q.collectUnhandled();
    EXPECT_EQ(n, c.handledEvery == 1 ? 0 : c.handledEvery == 2 ? 500 : 1000);
    EXPECT_TRUE(q.unhandled.empty());
  }
}

TEST(Queue, EndlessChainsStopAtTheDeadline) {
  VMPtr vm = load(R"(
async function spin() { while (true) { await 1 } }
function main() { spin() }
)");
  ASSERT_TRUE(vm);
  vm->Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  auto r = vm->RunFunc("main");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(IsUncatchable(r.error())) << r.error().Text();
  Microtasks& q = *AsyncRuntime::queueIfAny(*vm);
  EXPECT_EQ(q.head, 0u);
  EXPECT_TRUE(q.tasks.empty());
}

// ---- the debugger's stepping across an await ----

struct Stepping : Debugger {
  std::vector<std::string> log;
  void suspendStep(VM& vm, AsyncTask& t) override {
    Debugger::suspendStep(vm, t);
    log.push_back(text::Sprintf("suspend at frame %d: task %d, vm %d", vm.FrameIndex(), t.step.mode,
                                vm.dbg.step.mode));
  }
  void resumeStep(VM& vm, AsyncTask& t) override {
    const OuterTries& outer = vm.dbg.outerTries.back();
    bool listed = outer.task == &t && outer.fp == -1 && outer.tries != nullptr;
    Debugger::resumeStep(vm, t);
    log.push_back(text::Sprintf("resume%s: task %d, vm %d at frame %d line %d", listed ? "" : " unlisted",
                                t.step.mode, vm.dbg.step.mode, vm.dbg.step.fp, vm.dbg.step.line));
  }
};

TEST(Debugger, SteppingRequestSurvivesAnAwait) {
  struct Case {
    const char* name;
    StepRequest request;
    std::vector<std::string> want;
    int attentionAfter;
  };
  const Case cases[] = {
      {"step over in the task's frame",
       {1, 1, 2},
       {"suspend at frame 1: task 1, vm 0", "resume: task 0, vm 1 at frame 1 line 3"},
       1},
      {"step out of a frame the task called",
       {2, 3, 9},
       {"suspend at frame 1: task 2, vm 0", "resume: task 0, vm 1 at frame 1 line 3"},
       1},
      {"a request of the caller's frame stays",
       {1, 0, 1},
       {"suspend at frame 1: task 0, vm 1", "resume: task 0, vm 1 at frame 0 line 1"},
       1},
      {"step into stays", {3, 1, 2}, {"suspend at frame 1: task 0, vm 3", "resume: task 0, vm 3 at frame 1 line 2"}, 1},
      {"no request", {}, {"suspend at frame 1: task 0, vm 0", "resume: task 0, vm 0 at frame 0 line 0"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VMPtr vm = load("async function f() {\n  let a = 1\n  a = await a\n  return a + 1\n}");
    ASSERT_TRUE(vm);
    Stepping d;
    vm->dbg.step = c.request;
    if (c.request) d.attention = 1;
    SetDebugger(&d);
    auto r = vm->RunFunc("f");
    SetDebugger(nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ(r->String(), "2");
    EXPECT_EQ(d.log, c.want);
    EXPECT_EQ(d.attention.load(), c.attentionAfter);
    EXPECT_TRUE(vm->dbg.outerTries.empty());
  }
}

// The executor's functions keep their promise alive on their own.
TEST(Async, ResolveOutlivesEveryOtherHolderOfItsPromise) {
  VMPtr vm = load(R"(
let keep = null
function make() { new Promise((res, rej) => { keep = res }) }
function later() { keep(5); keep(6); return 1 }
)");
  ASSERT_TRUE(vm);
  ASSERT_TRUE(vm->RunFunc("make").has_value());
  vm->collector().Collect();
  auto r = vm->RunFunc("later");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(r->String(), "1");
}

// ---- cycles the collector must free ----

TEST(Collector, CyclesThroughTasksAndPromisesAreFreed) {
  const char* cases[] = {
      // A recursive closure and the cell that holds it.
      "async function make() { let f = (n) => n > 0 ? f(n - 1) : 0; f(2); await 1; return 1 }",
      // A map that holds itself, kept across an await.
      "async function make() { let m = { n: 1 }; m.self = m; await 1; return m.n }",
      // An instance holding the promise of a task that holds the instance
      // and never resumes.
      "class Holder { p = null }\n"
      "async function hold(h) { await new Promise((res, rej) => {}); return h }\n"
      "function make() { let h = new Holder(); h.p = hold(h); return 1 }",
      // A task that never resumes keeps the resolve function of the promise
      // it awaits, which holds the task as its waiter.
      "async function wait() { let release = null; await new Promise((res, rej) => { release = res }); return 1 }\n"
      "function make() { wait(); return 1 }",
      // A task awaiting a join of promises that hold it through their
      // executors' functions.
      "async function wait() {\n"
      "  let fns = [null, null]\n"
      "  let ps = [new Promise((res, rej) => { fns[0] = res }), new Promise((res, rej) => { fns[1] = rej })]\n"
      "  await Promise.all(ps)\n"
      "}\n"
      "function make() { wait(); return 1 }",
  };
  for (const char* src : cases) {
    SCOPED_TRACE(src);
    int64_t before = ContainersAlive();
    {
      VMPtr vm = load(src);
      ASSERT_TRUE(vm);
      for (int i = 0; i < 20; i++) {
        auto r = vm->RunFunc("make");
        ASSERT_TRUE(r.has_value()) << r.error().Text();
      }
    }
    // The machine's final collection freed them (LSan checks the rest).
    EXPECT_EQ(ContainersAlive() - before, 0);
  }
}

}  // namespace
}  // namespace vesk::vm
