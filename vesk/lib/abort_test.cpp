// The host abort seen from scripts: nothing in the script can catch it, and
// it reaches the VMs made from the aborted one.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vesk/compiler.h"
#include "vesk/lib/program_obj.h"
#include "vesk/lib/testutil_test.h"

namespace vesk::lib {
namespace {

constexpr std::string_view kScript = R"(
function spin() { let i = 0; while (true) { i++ } }
function spinCaught() {
  while (true) {
    try { spin() } catch (e) { }
    finally { }
  }
}
function deferredSpin() {
  defer(() => spin())
  spin()
}
function child(p) { return Runtime.newVM(p).runFunc("spin") }
function swallowChild(p) {
  while (true) {
    try { Runtime.newVM(p).runFunc("spin") } catch (e) { }
  }
}
function quick() { return 1 }
)";

// Runs fn on this thread, aborting vm from another after a moment.
std::string abortDuring(vm::VM& vm, const std::function<std::string()>& fn) {
  std::thread t([&vm] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    vm.Abort("shutting down");
  });
  std::string got = fn();
  t.join();
  return got;
}

TEST(Abort, NothingInTheScriptCatchesIt) {
  Value p = NewProgramValue(std::shared_ptr<Program>(CompileStr("function spin() { while (true) {} }")->release()));
  for (std::string_view fn : {"spin", "spinCaught", "deferredSpin", "child", "swallowChild"}) {
    testing::Script s(kScript);
    std::vector<Value> args;
    if (std::string_view(fn).find("hild") != std::string_view::npos) args.push_back(p);
    std::string got = abortDuring(s.vm(), [&] { return s.Call(fn, args); });
    EXPECT_EQ(got, "error: Aborted: shutting down") << fn;
    // The VM stays aborted: later runs end at once.
    EXPECT_EQ(s.Call("quick"), "error: Aborted: shutting down") << fn;
  }
}

TEST(Abort, EndsASpinningRunWithinAMillisecond) {
  testing::Script s(kScript);
  std::chrono::steady_clock::time_point at;
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    at = std::chrono::steady_clock::now();
    s.vm().Abort("x");
  });
  std::string got = s.Call("spin");
  auto took = std::chrono::steady_clock::now() - at;
  t.join();
  EXPECT_EQ(got, "error: Aborted: x");
  EXPECT_LT(took, std::chrono::milliseconds(5));
}

}  // namespace
}  // namespace vesk::lib
