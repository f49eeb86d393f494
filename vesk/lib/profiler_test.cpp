#include "vesk/lib/profiler.h"

#include <gtest/gtest.h>

#include "vesk/lib/testutil_test.h"

namespace vesk::lib {
namespace {

constexpr std::string_view kScript = R"(
function stopNone() { Runtime.stopProfiler() }
function printBad() { Runtime.printProfilerLines("ten") }
function startThenField() { Runtime.startProfiler(); return Runtime.vm.profiler.enabled }
function objectUse(p) {
  p.start()
  let a = p.enabled
  p.reset()
  return [a, p.enabled, p.isEnabled, p.reportLines().length, p.reportFuctions(0).length]
}
function busy() {
  Runtime.startProfiler()
  let s = 0
  for (let i = 0; i < 20000; i++) { s += i }
  return Runtime.vm.profiler.reportLines(0).length > 0
}
)";

TEST(Profiler, RowsAndObject) {
  testing::Script s(kScript);
  EXPECT_EQ(s.Call("stopNone"), "error: there is no profiler in the current context");
  std::string bad = s.Call("printBad");
  EXPECT_TRUE(bad.starts_with("error: expected argument")) << bad;
  EXPECT_EQ(s.Call("startThenField"), "bool:true");
  auto p = std::make_shared<Profiler>();
  EXPECT_EQ(s.Call("objectUse", {{NewProfilerValue(p)}}), "array:[true,false,null,0,0]");
}

// A started profiler is fed by the machine's own run loop.
TEST(Profiler, RunLoopFeedsIt) {
  testing::Script s(kScript);
  EXPECT_EQ(s.Call("busy"), "bool:true");
}

TEST(Profiler, ReportsOrderAndCut) {
  testing::Script s(kScript);
  Profiler p;
  p.Start();
  // Charges as the VM's hook would: the current line of a stopped VM.
  for (int i = 0; i < 3; i++) p.Trace(s.vm(), std::chrono::steady_clock::now() - std::chrono::milliseconds(i + 1));
  // A VM between runs stands at no file: its line is left out of the line
  // report and its count joins the function's calls.
  EXPECT_TRUE(p.ReportLines(0).empty());
  auto fns = p.ReportFunctions(1);
  ASSERT_EQ(fns.size(), 1u);
  EXPECT_GE(fns[0].Calls, 3);
  EXPECT_GE(fns[0].SelfTime, 6'000'000);
  p.Reset();
  EXPECT_TRUE(p.ReportLines(0).empty());
  EXPECT_TRUE(p.Enabled());
}

}  // namespace
}  // namespace vesk::lib
