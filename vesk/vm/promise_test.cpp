#include "vesk/vm/promise.h"

#include <gtest/gtest.h>

#include <mutex>

#include "vesk/compiler.h"
#include "vesk/vm/json.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {
namespace {

// A script compiled and initialised on a fresh VM.
struct Script {
  std::shared_ptr<Program> prog;
  VMPtr vm;
};

Script load(std::string_view src) {
  RegisterPromises();
  auto compiled = CompileStr(src);
  EXPECT_TRUE(compiled.has_value()) << compiled.error().Text();
  if (!compiled) return {};
  Script s;
  s.prog = std::shared_ptr<Program>(std::move(*compiled));
  s.vm = NewVM(s.prog);
  auto init = s.vm->Initialize();
  EXPECT_TRUE(init.has_value()) << init.error().Text();
  return s;
}

std::string show(const Result<Value>& r) {
  if (!r) return "ERR " + r.error().Text();
  auto j = JSON(*r);
  return j ? *j : r->String();
}

// The first line of a result's error, or its JSON.
std::string brief(const Result<Value>& r) {
  std::string s = show(r);
  return s.substr(0, s.find('\n'));
}

TEST(Async, ScriptResults) {
  struct Case {
    const char* name;
    const char* src;
    const char* want;
  };
  const Case cases[] = {
      {"await of an awaited call",
       R"(async function g() { return 41 }
          async function f() { return await g() + 1 }
          function main() { return f() })",
       "42"},
      {"await of a plain value",
       R"(async function f() { let x = await 5; return x * 2 }
          function main() { return f() })",
       "10"},
      {"no await at all",
       R"(async function f() { return "done" }
          function main() { return f() })",
       "\"done\""},
      {"the top-level call is itself async",
       R"(async function main() { let a = await Promise.resolve(2); return a + 1 })",
       "3"},
      {"await in a loop",
       R"(async function step(i) { return i * i }
          async function main() {
            let sum = 0
            for (let i = 0; i < 10; i++) { sum += await step(i) }
            return sum
          })",
       "285"},
      {"await of a rejection inside try",
       R"(async function bad() { throw "boom" }
          async function main() {
            let log = ""
            try { await bad(); log += "not here," }
            catch (e) { log += "caught," }
            finally { log += "finally," }
            log += await 1
            return log
          })",
       "\"caught,finally,1\""},
      {"await inside finally",
       R"(async function main() {
            let log = ""
            try { log += await 1 } finally { log += await 2 }
            return log
          })",
       "\"12\""},
      {"a rejection outside try rejects the function's promise",
       R"(async function bad() { await 1; throw "late" }
          async function main() { await bad(); return "not here" })",
       "ERR late"},
      {"new Promise with an executor",
       R"(async function main() {
            let p = new Promise((resolve, reject) => { resolve(7); reject("ignored"); resolve(8) })
            return await p
          })",
       "7"},
      {"an executor that throws rejects",
       R"(async function main() {
            await new Promise((res, rej) => { throw "from executor" })
          })",
       "ERR from executor"},
      {"Promise.reject",
       R"(async function main() {
            let caught = false
            try { await Promise.reject("no") } catch (e) { caught = true }
            if (caught) { await Promise.reject("again") }
          })",
       "ERR again"},
      {"Promise.resolve of a promise is that promise",
       R"(function main() { let p = Promise.resolve(1); return Promise.resolve(p) === p })",
       "true"},
      {"Promise.all keeps input order",
       R"(async function slow(v) { await 1; await 2; return v }
          async function main() { return await Promise.all([slow("a"), "b", Promise.resolve("c")]) })",
       R"(["a","b","c"])"},
      {"Promise.all of nothing",
       R"(async function main() { return await Promise.all([]) })",
       "[]"},
      {"Promise.all with a rejection",
       R"(async function slow() { await 1; await 2; return 1 }
          async function fails() { await 1; throw "second failed" }
          async function main() {
            await Promise.all([slow(), fails()])
            return "no"
          })",
       "ERR second failed"},
      {"Promise.allSettled",
       R"(async function main() {
            let r = await Promise.allSettled([Promise.resolve(1), Promise.reject("x")])
            return [r[0].status, r[0].value, r[1].status, typeof r[1].reason]
          })",
       R"(["fulfilled",1,"rejected","object"])"},
      {"Promise.race takes the first",
       R"(async function slow() { await 1; await 2; return "slow" }
          async function quick() { await 1; return "quick" }
          async function main() { return await Promise.race([slow(), quick()]) })",
       "\"quick\""},
      {"Promise.all of an int",
       R"(function main() { return Promise.all(5) })",
       "ERR an array of promises is what Promise.all takes, got int"},
      {"a promise resolved with itself",
       R"(async function main() {
            let res
            let p = new Promise((r, j) => { res = r })
            res(p)
            await p
          })",
       "ERR a promise can't be resolved with itself"},
      {"a promise's fields are closed",
       R"(function main() { let p = Promise.resolve(1); return p.value })",
       "ERR a Promise has no field value: its value is read with await"},
      {"Promise.race of nothing never settles",
       R"(async function main() { return await Promise.race([]) })",
       "ERR the call ended waiting for a promise that nothing settles: here nothing answers after the call ends"},
      {"an adopted promise",
       R"(async function inner() { await 1; return "inner" }
          async function outer() { return inner() }
          async function main() { return await outer() })",
       "\"inner\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script s = load(c.src);
    if (!s.vm) continue;
    EXPECT_EQ(brief(s.vm->RunFunc("main")), c.want);
    // Only the race of nothing leaves its task waiting.
    EXPECT_EQ(s.vm->Suspended(), std::string_view(c.name).starts_with("Promise.race of nothing") ? 1 : 0);
  }
}

TEST(Async, MicrotasksRunAfterSyncCodeInOrder) {
  Script s = load(R"(
    let log = ""
    async function task(name) {
      log += name + " start;"
      await null
      log += name + " after 1;"
      await null
      log += name + " after 2;"
    }
    function main() {
      task("a")
      task("b")
      log += "sync end;"
    }
    function result() { return log }
  )");
  ASSERT_TRUE(s.vm);
  ASSERT_TRUE(s.vm->RunFunc("main").has_value());
  EXPECT_EQ(show(s.vm->RunFunc("result")),
            R"("a start;b start;sync end;a after 1;b after 1;a after 2;b after 2;")");
}

TEST(Async, UnhandledRejectionsAreReported) {
  Script s = load(R"(
    async function fail(i) { throw "failure " + i }
    function one() { fail(1) }
    function many() { for (let i = 0; i < 12; i++) { fail(i) } }
    async function awaitedLater() {
      let p = fail(0)
      await 1
      try { await p } catch (e) {}
      return "handled"
    }
  )");
  ASSERT_TRUE(s.vm);
  auto r = s.vm->RunFunc("one");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text().substr(0, 33), "uncaught (in promise): failure 1 ");
  const auto* ue = errorx::As<UncaughtError>(r.error());
  ASSERT_NE(ue, nullptr);
  EXPECT_EQ(ue->Total(), 1);

  r = s.vm->RunFunc("many");
  ASSERT_FALSE(r.has_value());
  ue = errorx::As<UncaughtError>(r.error());
  ASSERT_NE(ue, nullptr);
  EXPECT_EQ(ue->Total(), 12);
  EXPECT_EQ(ue->Errors().size(), 10u);
  EXPECT_EQ(r.error().Text().rfind("uncaught (in promise), 12 errors: failure 0", 0), 0u) << r.error().Text();
  EXPECT_TRUE(r.error().Text().ends_with("; and 2 more")) << r.error().Text();

  // Handled before the drain ends: not reported.
  EXPECT_EQ(show(s.vm->RunFunc("awaitedLater")), "\"handled\"");
}

TEST(Async, ShortErrorCutsOnCharacterBoundary) {
  // 4095 ASCII bytes then a 3-byte character across the 4096 mark.
  std::string msg(4095, 'x');
  msg += "\xe2\x82\xac tail";
  EXPECT_EQ(ShortError(errorx::New(msg)), std::string(4095, 'x'));
  EXPECT_EQ(ShortError(errorx::New("short")), "short");
}

TEST(Async, HostEntries) {
  Script s = load(R"(
    let seen = "none"
    async function waitFor(p) { seen = "waiting"; seen = "got " + await p; return seen }
    function current() { return seen }
  )");
  ASSERT_TRUE(s.vm);
  VM& vm = *s.vm;
  Value p = MakePromise(vm);
  int calls = 0;
  AsPromise(p)->OnSettled(p, [&]() -> Error {
    calls++;
    return {};
  });
  EXPECT_TRUE(AsPromise(p)->Pending());
  // With the host's own event loop the pending result is not settled.
  vm.EventLoop = true;
  const Value args[] = {p};
  auto r = vm.RunFunc("waitFor", args);
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(show(vm.RunFunc("current")), "\"waiting\"");
  EXPECT_EQ(vm.Suspended(), 1);
  AsPromise(p)->Resolve(p, Value::Int(3));
  EXPECT_EQ(calls, 0);  // reactions run from the queue only
  EXPECT_FALSE(vm.RunMicrotasks());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(vm.Suspended(), 0);
  EXPECT_EQ(show(vm.Settle(*r)), "\"got 3\"");

  // Settle of a rejected promise answers its error and handles it.
  Value bad = MakePromise(vm);
  AsPromise(bad)->Reject(bad, errorx::New("host failure"));
  EXPECT_EQ(show(vm.Settle(bad)), "ERR host failure");
  EXPECT_FALSE(vm.RunMicrotasks());

  // A promise of another VM is refused.
  Script other = load("function main() { return 1 }");
  ASSERT_TRUE(other.vm);
  Value foreign = MakePromise(*other.vm);
  EXPECT_EQ(show(vm.Settle(foreign)).substr(0, 24), "ERR a promise is awaited");
}

TEST(Async, ForeignPromiseIsCatchableAtAwait) {
  Script s = load(R"(
    async function waitFor(p) { try { await p } catch (e) { return "refused" } }
  )");
  Script other = load("function main() { return 1 }");
  ASSERT_TRUE(s.vm && other.vm);
  Value foreign = MakePromise(*other.vm);
  const Value args[] = {foreign};
  EXPECT_EQ(show(s.vm->RunFunc("waitFor", args)), "\"refused\"");
}

TEST(Async, StepLimitStopsEndlessChains) {
  Script s = load(R"(
    async function spin() { while (true) { await 1 } }
    function main() { spin() }
  )");
  ASSERT_TRUE(s.vm);
  s.vm->StatsEnabled = true;
  s.vm->MaxSteps = 100000;
  auto r = s.vm->RunFunc("main");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(IsUncatchable(r.error())) << r.error().Text();
  // The queue is emptied: a later run starts clean.
  s.vm->MaxSteps = 0;
  s.vm->StatsEnabled = false;
  EXPECT_FALSE(s.vm->RunMicrotasks());
}

TEST(Async, SuspendedTasksAndFinalize) {
  Script s = load(R"(
    async function forever() { await new Promise((res, rej) => {}) }
    function main() { forever(); forever() }
  )");
  ASSERT_TRUE(s.vm);
  ASSERT_TRUE(s.vm->RunFunc("main").has_value());
  EXPECT_EQ(s.vm->Suspended(), 2);
  s.vm->finalizeSuspended();
  EXPECT_EQ(s.vm->Suspended(), 0);
}

TEST(Async, CyclesThroughTasksAreFreed) {
  // A task that keeps its own promise in a closure it holds: a cycle
  // through promise, frame and closure, left suspended and abandoned.
  Script s = load(R"(
    let keep = null
    async function selfRef() {
      let me = null
      let f = () => me
      me = f
      await new Promise((res, rej) => { keep = null })
    }
    function main() { for (let i = 0; i < 50; i++) { selfRef() } }
  )");
  ASSERT_TRUE(s.vm);
  ASSERT_TRUE(s.vm->RunFunc("main").has_value());
  s.vm->finalizeSuspended();
  s.vm->collector().Collect();
  // LSan (in the sanitizer build) finds what the collector missed.
}

}  // namespace
}  // namespace vesk::vm

namespace vesk::vm {
namespace {

TEST(Async, TracesListAwaitingCallers) {
  Script s = load(R"(
async function inner() { await 1; throw "deep" }
async function outer() { await inner() }
async function main() { await outer() }
async function first() { throw "before any await" }
async function caller() { await first() }
)");
  ASSERT_TRUE(s.vm);
  struct Case {
    const char* fn;
    std::vector<std::string> want;  // function and line of each trace line
  };
  const Case cases[] = {
      {"main", {"inner:2", "async outer:3", "async main:4"}},
      // Never resumed: the callers are still on the stack, not awaiting.
      {"caller", {"first:5", "caller:6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fn);
    auto r = s.vm->RunFunc(c.fn);
    ASSERT_FALSE(r.has_value());
    const auto* ve = errorx::As<VMError>(r.error());
    ASSERT_NE(ve, nullptr);
    std::vector<std::string> got;
    for (const auto& t : ve->TraceLines) got.push_back(t.Function + ":" + std::to_string(t.Line));
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace vesk::vm

namespace vesk::vm {
namespace {

// A host function in the manner of a transaction: runs its argument as a
// callback.
void registerTx() {
  static std::once_flag once;
  std::call_once(once, [] {
    NativeFunction f;
    f.Name = "Tx.run";
    f.Arguments = 1;
    f.Function = [](const Value&, std::span<Value> args, VM& vm) -> Result<Value> {
      Value cb = args[0];
      return vm.RunCallback([&]() { return vm.CallValue(cb); });
    };
    AddNativeFunc(std::move(f));
  });
}

TEST(Callback, Results) {
  registerTx();
  struct Case {
    const char* name;
    const char* src;
    const char* want;
  };
  const Case cases[] = {
      {"a plain value", R"(function main() { return Tx.run(() => 5) })", "5"},
      {"a promise its own work settles",
       R"(function main() {
            return Tx.run(async () => { let a = await 2; let b = await Promise.all([1, a]); return b[0] + b[1] })
          })",
       "3"},
      {"a rejected promise",
       R"(function main() { return Tx.run(async () => { await 1; throw "rolled back" }) })",
       "ERR rolled back"},
      {"one unhandled rejection of its own",
       R"(function main() { return Tx.run(() => { Promise.reject("lost"); return 1 }) })",
       "ERR lost"},
      {"work only outside code could settle",
       R"(let outside = new Promise((res, rej) => {})
async function main() {
  return Tx.run(async () => {
    await 1
    await outside
    return 1
  })
})",
       "ERR a callback of a transaction or a lock waits for a promise its own work does not settle: await what it "
       "needs before the transaction or the lock (it waits at [inline]:5)"},
      {"the caller's own queue waits until the callback ends",
       R"(let log = ""
async function outer() { await 1; log += "outer;" }
function main() {
  outer()
  Tx.run(async () => { await 1; log += "inner;" })
  log += "after;"
  return 0
}
function result() { return log })",
       "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script s = load(c.src);
    if (!s.vm) continue;
    s.vm->Grant({"trusted"});
    EXPECT_EQ(brief(s.vm->RunFunc("main")), c.want);
    EXPECT_EQ(s.vm->Suspended(), 0);
    if (std::string_view(c.name).starts_with("the caller's")) {
      EXPECT_EQ(show(s.vm->RunFunc("result")), "\"inner;after;outer;\"");
    }
  }
}

}  // namespace
}  // namespace vesk::vm

namespace vesk::vm {
namespace {

TEST(Async, DiscardedHostResultsAreReleased) {
  // A one-argument host call whose promise is dropped: neither the
  // argument nor the result may keep a count.
  Script s = load(R"(
    function discard(x) { Promise.resolve(x) }
    function keepNone(x) { let p = Promise.resolve(x); return 1 }
  )");
  ASSERT_TRUE(s.vm);
  for (auto fn : {"discard", "keepNone"}) {
    SCOPED_TRACE(fn);
    Value a = Value::NewArrayValues({});
    {
      const Value args[] = {a};
      ASSERT_TRUE(s.vm->RunFunc(fn, args).has_value());
    }
    EXPECT_EQ(static_cast<const HeapObject*>(a.pointer())->rc, 1u);
  }
}

}  // namespace
}  // namespace vesk::vm

namespace vesk::vm {
namespace {

TEST(Callback, CancelledWorkNeverResumes) {
  registerTx();
  Script s = load(R"(
let log = ""
let release = null
let outside = new Promise((res, rej) => { release = res })
function main() {
  try { Tx.run(async () => { log += "started;"; await outside; log += "resumed;" }) } catch (e) { log += "failed;" }
  release(1)
  return 0
}
function result() { return log }
)");
  ASSERT_TRUE(s.vm);
  s.vm->Grant({"trusted"});
  EXPECT_EQ(show(s.vm->RunFunc("main")), "0");
  EXPECT_EQ(show(s.vm->RunFunc("result")), "\"started;failed;\"");
  EXPECT_EQ(s.vm->Suspended(), 0);
}

}  // namespace
}  // namespace vesk::vm
