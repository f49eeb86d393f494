#include "vesk/lib/sync.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <thread>

#include <filesystem>
#include <fstream>

#include "vesk/lib/testutil_test.h"
#include "vesk/task/runner.h"

namespace vesk::lib {
namespace {

using namespace std::chrono_literals;


// ---- LockManager ----

constexpr std::string_view kLocks = R"(
function err(f) { try { f(); return "no error" } catch (e) { return e.message } }
function reentry() {
  LockManager.lock("lm-a", "c1")
  LockManager.lock("lm-a", "c1")
  let s = LockManager.snapshot().filter(x => x.key == "lm-a")[0]
  LockManager.unlock("lm-a", "c1")
  let held = LockManager.isHeld("lm-a", "c1")
  LockManager.unlock("lm-a", "c1")
  return [s.lockCount, s.owner, held, err(() => LockManager.unlock("lm-a", "c1"))]
}
function wrongContext() {
  LockManager.lock("lm-b", "c1")
  let m = err(() => LockManager.unlock("lm-b", "c2"))
  let held = LockManager.isHeld("lm-b", "c1")
  LockManager.unlock("lm-b", "c1")
  return [m, held]
}
function execTimesOut() {
  LockManager.lock("lm-c")
  let m = err(() => LockManager.exec("lm-c", () => 1, 100))
  let still = LockManager.snapshot().filter(x => x.key == "lm-c")[0]
  LockManager.unlock("lm-c")
  return [m, still.lockCount, still.pendingTimeouts, LockManager.isHeld("lm-c", "")]
}
function nested() {
  return LockManager.execReentrant("lm-d", "c", () => LockManager.execReentrant("lm-d", "c", () => "inner"))
}
function execReleases() {
  let a = err(() => LockManager.exec("lm-e", [1]))
  let b = err(() => LockManager.exec("lm-e", () => { throw new Error("boom") }))
  let c = LockManager.exec("lm-e", () => "free again", 50)
  return [a, b, c]
}
function many() {
  let order = LockManager.execMany(["lm-g", "lm-f", "lm-g"], "m", () =>
    LockManager.snapshot().filter(x => x.key.startsWith("lm-") && x.owner == "m").map(x => x.key).sort((x, y) => x < y ? -1 : 1))
  let bad = err(() => LockManager.execMany(["lm-f", 1], "m", () => 1))
  return [order, bad, LockManager.snapshot().filter(x => x.owner == "m").length]
}
function manyTimeout() {
  LockManager.lock("lm-i", "other")
  let m = err(() => LockManager.execMany(["lm-h", "lm-i"], "m", () => 1, 50))
  let hHeld = LockManager.isHeld("lm-h", "m")
  LockManager.unlock("lm-i", "other")
  return [m, hHeld]
}
function argErrors() {
  return [err(() => LockManager.lock()), err(() => LockManager.unlock("x", "y", "z")),
          err(() => LockManager.exec("x")), err(() => LockManager.execReentrant("x", "y")),
          err(() => LockManager.setDefaultTimeout(0)), err(() => LockManager.unlock("lm-none")),
          err(() => LockManager.lock("x", "c", "abc"))]
}
)";

TEST(LockManagerScript, ReentryWrongContextAndRemoval) {
  testing::Script s(kLocks);
  EXPECT_EQ(s.Call("reentry"), R"(array:[2,"c1",true,"unlock: no lock exists for key \"lm-a\""])");
  EXPECT_EQ(s.Call("wrongContext"),
            R"(array:["unlock called by wrong context: owner=\"c1\", caller=\"c2\"",true])");
}

TEST(LockManagerScript, ExecTimesOutAndReleasesOnEveryPath) {
  testing::Script s(kLocks);
  EXPECT_EQ(s.Call("execTimesOut"), R"(array:["lock timeout after 100ms for key \"lm-c\"",1,1,false])");
  EXPECT_EQ(s.Call("nested"), "string:inner");
  EXPECT_EQ(s.Call("execReleases"),
            R"(array:["expected argument 2 to be function or closure, got array","boom","free again"])");
}

TEST(LockManagerScript, ExecManySortsDedupsAndReleases) {
  testing::Script s(kLocks);
  EXPECT_EQ(s.Call("many"), R"(array:[["lm-f","lm-g"],"expected key at index 1 to be string, got int",0])");
  EXPECT_EQ(s.Call("manyTimeout"), R"(array:["lock timeout after 50ms for key \"lm-i\"",false])");
}

TEST(LockManagerScript, ArgumentErrors) {
  testing::Script s(kLocks);
  EXPECT_EQ(s.Call("argErrors"),
            R"(array:["expected 1 to 3 arguments, got 0","expected 1 or 2 arguments, got 3",)"
            R"("expected 2 or 3 arguments, got 1","expected 3 or 4 arguments, got 2",)"
            R"("setDefaultTimeout: timeout must be positive, got 0s","unlock: no lock exists for key \"lm-none\"",)"
            R"("expected time.Duration, got string"])");
}

TEST(LockManagerScript, NeedsTrusted) {
  testing::Script s(kLocks, {"sync"});
  EXPECT_NE(s.Call("nested").find("error:"), std::string::npos);
}

TEST(LockManagerScript, TheRunsEndReleasesWhatLockLeftHeld) {
  constexpr std::string_view kSrc = R"(
    function takeAndThrow() { LockManager.lock("lm-end", "r1"); LockManager.lock("lm-end", "r1"); throw new Error("x") }
    function takeOther() { LockManager.lock("lm-end2") }
    function held(k, c) { return LockManager.snapshot().filter(x => x.key == k).length }
    function steal() { LockManager.unlock("lm-end2"); LockManager.lock("lm-end2") }
    function release() { LockManager.unlock("lm-end2") }
  )";
  testing::Script a(kSrc), b(kSrc);
  EXPECT_EQ(a.Call("takeAndThrow"), "error: x");
  EXPECT_EQ(a.Call("takeOther"), "null:null");
  EXPECT_EQ(b.Call("held", std::vector<Value>{Value::String("lm-end"), Value()}), "int:1");
  // b gives back a's lock and takes it itself: a's end must leave it alone.
  EXPECT_EQ(b.Call("steal"), "null:null");
  EXPECT_FALSE(a.vm().FinalizeGlobals());
  EXPECT_EQ(b.Call("held", std::vector<Value>{Value::String("lm-end"), Value()}), "int:0");
  EXPECT_EQ(b.Call("held", std::vector<Value>{Value::String("lm-end2"), Value()}), "int:1");
  EXPECT_EQ(b.Call("release"), "null:null");
}

// ---- Sync ----

constexpr std::string_view kSync = R"(
function err(f) { try { f(); return "no error" } catch (e) { return e.message } }
function channels() {
  let c = Sync.newChannel(2)
  c.send(1); c.send(2)
  let full = Sync.select([c], true).index
  c.close()
  return [c.receive(), c.receive(), c.receive(), c.receive(), full]
}
function floatCapacity() {
  let c = Sync.newChannel(1.9)
  c.send("one")
  let w = Sync.newWaitGroup(null)
  return Sync.select([c]).value
}
function rendezvous() {
  let c = Sync.newChannel()
  let done = Sync.newChannel(1)
  go(() => { let v = c.receive(); done.send(v * 2) })
  c.send(21)
  return done.receive()
}
function frozenOverChannel() {
  let c = Sync.newChannel(1)
  c.send({a: 1})
  let v = c.receive()
  return err(() => { v.a = 2 })
}
function selects() {
  let a = Sync.newChannel(1), b = Sync.newChannel(1)
  let none = Sync.select([a, b], true)
  b.send("x")
  let got = Sync.select([a, b])
  a.close()
  let closed = Sync.select([a, b])
  return [none, got, closed]
}
function selectErrors() {
  let c = Sync.newChannel()
  return [err(() => Sync.select([c], "x")), err(() => Sync.select([c, 1])), err(() => Sync.select(1)),
          err(() => Sync.select()), err(() => Sync.select([])), err(() => c.send()), err(() => c.receive(1)),
          err(() => c.close(1)), err(() => Sync.newChannel(-1)), err(() => Sync.newChannel("x"))]
}
function mutex() {
  let m = Sync.newMutex()
  m.lock()
  let c = Sync.newChannel(1)
  go(() => { m.unlock(); c.send("released") })
  let r = c.receive()
  m.lock()
  m.unlock()
  return [r, err(() => m.unlock())]
}
let running = 0
let most = 0
function waitGroupLimit() {
  let gate = Sync.newMutex()
  let counter = Sync.newChannel(100)
  let g = Sync.newWaitGroup(2)
  for (let i = 0; i < 5; i++) {
    g.go(() => { counter.send(1); Time.sleep(30); counter.send(-1) })
  }
  g.wait()
  counter.close()
  let now = 0, peak = 0
  while (true) { let v = counter.receive(); if (v == null) { break }; now += v; if (now > peak) { peak = now } }
  return [peak, now]
}
function waitGroupErrors() {
  let g = Sync.newWaitGroup(1)
  let a = err(() => g.go("x"))
  g.go(() => { throw new Error("task broke") })
  g.wait()
  g.go(() => 1)
  g.wait()
  return [a, err(() => g.wait(1)), err(() => Sync.newWaitGroup(0))]
}
function deadlineFast() { return Sync.withDeadline(100, (d) => 1) }
function deadlineSlow() {
  try { Sync.withDeadline(100, (d) => Time.sleep(1000)); return "no error" } catch (e) { return [e.code, e.message] }
}
function deadlineExtend() { return Sync.withDeadline(100, (d) => { d.extend(1000); Time.sleep(300); return 1 }) }
function deadlineCancel() { return Sync.withDeadline(5000, (d) => { d.cancel(); Time.sleep(2000) }) }
function deadlineThrows() { return err(() => Sync.withDeadline(500, (d) => { throw new Error("inside") })) }
)";

TEST(SyncScript, ChannelsQueueCloseAndHandOver) {
  testing::Script s(kSync);
  EXPECT_EQ(s.Call("channels"), "array:[2,null,null,null,0]");  // the select took the 1
  EXPECT_EQ(s.Call("rendezvous"), "int:42");
  EXPECT_EQ(s.Call("floatCapacity"), "error: wait group limit must be at least 1, got 0");
  EXPECT_NE(s.Call("frozenOverChannel"), "string:no error");
}

TEST(SyncScript, SelectResultsAndErrors) {
  testing::Script s(kSync);
  EXPECT_EQ(s.Call("selects"),
            R"(array:[{"index":2,"receivedOK":false},{"index":1,"receivedOK":true,"value":"x"},)"
            R"({"index":0,"receivedOK":false,"value":null}])");
  EXPECT_EQ(s.Call("selectErrors"),
            R"(array:["expected arg 2 to be a bool, got string","invalid channel at index 1",)"
            R"("expected arg 1 to be an array of channels, got int","expected 1 or 2 args, got 0",)"
            R"("select with no channels would wait forever","expected 1 arg","expected 0 args","expected 0 args",)"
            R"("negative channel capacity -1","expected argument 0 to be int, got string"])");
}

TEST(SyncScript, MutexIsReleasableByAnotherTask) {
  testing::Script s(kSync);
  EXPECT_EQ(s.Call("mutex"), R"(array:["released","unlock of unlocked mutex"])");
}

TEST(SyncScript, WaitGroupHonoursItsLimitAndReportsErrors) {
  testing::Script s(kSync);
  EXPECT_EQ(s.Call("waitGroupLimit"), "array:[2,0]");
  EXPECT_EQ(s.Call("waitGroupErrors"),
            R"(array:["string is not a function","expected 0 arguments, got 1",)"
            R"("wait group limit must be at least 1, got 0"])");
  EXPECT_NE(s.err->Text().find("task broke\n"), std::string::npos) << s.err->Text();
}

TEST(SyncScript, WithDeadline) {
  testing::Script s(kSync);
  EXPECT_EQ(s.Call("deadlineFast"), "null:null");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(s.Call("deadlineSlow"), R"(array:[408,"timeout"])");
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 400ms);
  EXPECT_EQ(s.Call("deadlineExtend"), "null:null");
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(s.Call("deadlineCancel"), "null:null");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
  EXPECT_EQ(s.Call("deadlineThrows"), "string:inside");
  task::Background().Wait();
}

// ---- go, Atomic, timers, readers ----

constexpr std::string_view kTasks = R"(
function err(f) { try { f(); return "no error" } catch (e) { return e.message } }
let fired = 0
function goErrors() { return [err(() => go(1)), err(() => go(() => { throw new Error("bg failed") }))] }
function atomic() {
  let x = 10
  let y = Atomic.addInt(x, 5)
  return [y, x, Atomic.addInt(2.9, 1), Atomic.storeInt(10, 42), Atomic.loadInt(true),
          Atomic.addInt(9223372036854775807, 1), err(() => Atomic.addInt("a", 1))]
}
function after() {
  let a = Time.after(50)
  let b = Time.after(20, "x")
  let v = a.receive()
  return [typeof v, b.receive(), err(() => Time.after("abc")), err(() => Time.after()),
          err(() => Time.newTicker("abc", () => 1)), err(() => Time.newTimer("abc", () => 1))]
}
function timer() {
  let c = Sync.newChannel(10)
  let t = Time.newTimer(50, () => c.send("fired"))
  let first = c.receive()
  t.reset(30)
  let second = c.receive()
  t.stop(); t.stop()
  return [first, second, err(() => t.reset()), err(() => t.reset("x"))]
}
function timerStopped() {
  let c = Sync.newChannel(10)
  let t = Time.newTimer(50, () => c.send("fired"))
  t.stop()
  Time.sleep(120)
  return Sync.select([c], true).index
}
function ticker() {
  let c = Sync.newChannel(100)
  let t = Time.newTicker(20, () => { c.send(1); Time.sleep(70); c.send(-1) })
  Time.sleep(400)
  t.stop()
  Time.sleep(150)
  c.close()
  let now = 0, peak = 0, runs = 0
  while (true) { let v = c.receive(); if (v == null) { break }; now += v; if (v > 0) { runs++ }; if (now > peak) { peak = now } }
  return [peak, runs > 2, runs < 10]
}
class Box { v = 1 }
function tickerKinds() {
  let m = new Box()
  return [err(() => Time.newTicker(10, {a: 1})), err(() => Time.newTimer(10, {a: 1})),
          err(() => Time.newTicker(0, () => 1)), err(() => Time.newTimer(-5, () => 1))]
}
function timerWithInstance() { let t = Time.newTimer(20, new Box()); Time.sleep(100); t.stop() }
function reader() {
  let r = Strings.newReader("abc")
  let b = Convert.toBytes("xx")
  return [r.read(b), r.read(b), r.read(b)]
}
)";

TEST(TasksScript, GoRefusesNonFunctionsAndReportsErrors) {
  testing::Script s(kTasks);
  EXPECT_EQ(s.Call("goErrors"), R"(array:["int is not a function","no error"])");
  task::Background().Wait();
  EXPECT_NE(s.err->Text().find("bg failed\n"), std::string::npos) << s.err->Text();
}

TEST(TasksScript, AtomicWorksOnValues) {
  testing::Script s(kTasks);
  EXPECT_EQ(s.Call("atomic"),
            "array:[15,10,3,42,1,-9223372036854775808,\"expected argument 1 to be int, got string\"]");
}

TEST(TasksScript, AfterTimerAndTicker) {
  testing::Script s(kTasks);
  EXPECT_EQ(s.Call("after"),
            R"(array:["object","x","expected time.Duration, got: string","expected 1 or 2 args",)"
            R"("expected time.Duration, got string","expected time.Duration, got: string"])");
  EXPECT_EQ(s.Call("timer"),
            R"(array:["fired","fired","expected 1 arg, got 0","expected time.Duration, got: string"])");
  EXPECT_EQ(s.Call("timerStopped"), "int:1");
  EXPECT_EQ(s.Call("ticker"), "array:[1,true,true]");
}

TEST(TasksScript, CallableKindsOfTimersAndTickers) {
  testing::Script s(kTasks);
  EXPECT_EQ(s.Call("tickerKinds"),
            R"(array:["map is not a function","map is not a function",)"
            R"("non-positive interval for newTicker: 0s","non-positive interval for newTimer: -5ms"])");
  EXPECT_EQ(s.Call("timerWithInstance"), "null:null");
  EXPECT_NE(s.err->Text().find("is not a function\n"), std::string::npos) << s.err->Text();
}

TEST(TasksScript, StringsReader) {
  testing::Script s(kTasks);
  EXPECT_EQ(s.Call("reader"), "array:[2,1,0]");
}

TEST(TasksScript, CapabilitiesOfTheRows) {
  testing::Script s(R"(
    function run() { return Strings.newReader("a") != null }
    function bg() { go(() => 1) }
    function atomic() { return Atomic.loadInt(1) }
  )", {"fs"});
  EXPECT_EQ(s.Call("run"), "bool:true");
  EXPECT_NE(s.Call("bg").find("error:"), std::string::npos);
  EXPECT_NE(s.Call("atomic").find("error:"), std::string::npos);
}

// ---- Signal ----

TEST(SignalScript, InterruptReachesTheChannelAndASecondIsDropped) {
  testing::Script s(R"(
    function err(f) { try { f(); return "no error" } catch (e) { return e.message } }
    let c = null
    function subscribe() { c = Signal.notify(["SIGHUP"]); return true }
    function take() { return c.receive() }
    function pending() { return Sync.select([c], true).index }
    function errors() { return [err(() => Signal.notify(["SIGKILL"])), err(() => Signal.notify("SIGINT"))] }
  )");
  EXPECT_EQ(s.Call("errors"), R"(array:["unknown signal \"SIGKILL\"","expected array, got string"])");
  ASSERT_EQ(s.Call("subscribe"), "bool:true");
  ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(s.Call("take"), "string:hangup");
  EXPECT_EQ(s.Call("pending"), "int:1") << "a second signal was kept in a full channel";
}

// ---- Fsnotify ----

TEST(FsnotifyScript, EventsReachTheHandlerInOneBatch) {
  testing::Script s(R"(
    function err(f) { try { f(); return "no error" } catch (e) { return e.message } }
    let c = Sync.newChannel(10)
    let w = null
    function watch(dir) { w = Fsnotify.newWatcher((e) => c.send(e.name + ":" + e.operation)); w.add(dir); return true }
    function next() { let r = Sync.select([c, Time.after(3000, "none")]); return r.value }
    function stop() { w.close(); w = null }
    function bad() { return err(() => Fsnotify.newWatcher({a: 1})) }
  )");
  EXPECT_EQ(s.Call("bad"), "string:map is not a function");
  auto dir = std::filesystem::temp_directory_path() / ("vok-fsnotify-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Value arg = Value::String(dir.string());
  ASSERT_EQ(s.Call("watch", std::span<Value>(&arg, 1)), "bool:true");
  std::ofstream(dir / "a.txt") << "x";
  std::string file = (dir / "a.txt").string();
  EXPECT_EQ(s.Call("next"), "string:" + file + ":1");
  EXPECT_EQ(s.Call("next"), "string:" + file + ":2");
  EXPECT_EQ(s.Call("stop"), "null:null");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vesk::lib
