#include "vesk/lib/background.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "vesk/lib/assert.h"
#include "vesk/lib/testutil_test.h"
#include "vesk/task/runner.h"

namespace vesk::lib {
namespace {

constexpr std::string_view kScript = R"(
let shared = [1, 2]
let done = 0
function work() { done = 42 }
function fail() { throw new Error("task failed") }
function pushShared() { shared.push(3); return shared.length }
function withArg(x) { done = x }
function makeCounter() { let n = 10; return () => { n++; done = n } }
class Box { v = 5; set() { done = this.v } }
function boxMethod() { let b = new Box(); return b.set }
)";

struct Group : TaskGroup {
  std::atomic<int64_t> added{0}, finished{0};
  void Add(int64_t n) override { added += n; }
  void Done() override { finished++; }
};

TEST(Background, GoRunsOnACloneAndReachesTheGlobals) {
  testing::Script s(kScript);
  auto group = std::make_shared<Group>();
  Value args[] = {s.Fn("work")};
  ASSERT_TRUE(launchGoroutine(args, s.vm(), group).has_value());
  task::Background().Wait();
  EXPECT_EQ(s.Global("done"), "42");
  EXPECT_EQ(group->added.load(), 1);
  EXPECT_EQ(group->finished.load(), 1);
  // The first share froze the globals, in the launching VM too.
  EXPECT_EQ(s.Call("pushShared").substr(0, 6), "error:");
}

TEST(Background, AFailedTaskWritesToTheLaunchersErrorStream) {
  testing::Script s(kScript);
  Value args[] = {s.Fn("fail")};
  ASSERT_TRUE(launchGoroutine(args, s.vm()).has_value());
  task::Background().Wait();
  EXPECT_NE(s.err->Text().find("task failed"), std::string::npos) << s.err->Text();
  EXPECT_TRUE(s.err->Text().ends_with("\n"));
}

TEST(Background, OnlyFunctionsClosuresAndMethodsStart) {
  testing::Script s(kScript);
  auto group = std::make_shared<Group>();
  Value args[] = {Value::Int(1)};
  auto r = launchGoroutine(args, s.vm(), group);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "int is not a function");
  EXPECT_EQ(group->added.load(), 0);
  // Sharing happened before the refusal.
  EXPECT_EQ(s.Call("pushShared").substr(0, 6), "error:");

  auto closure = s.vm().RunFunc("makeCounter");
  ASSERT_TRUE(closure.has_value());
  Value c[] = {*closure};
  ASSERT_TRUE(launchGoroutine(c, s.vm()).has_value());
  task::Background().Wait();
  EXPECT_EQ(s.Global("done"), "11");
  auto method = s.vm().RunFunc("boxMethod");
  ASSERT_TRUE(method.has_value());
  EXPECT_EQ(runAsyncFuncOrClosure(s.vm(), *method, {}).Text(), "");
  EXPECT_EQ(s.Global("done"), "5");
}

TEST(Background, RunAsyncPassesArgumentsOnTheCallersTask) {
  testing::Script s(kScript);
  Value arg[] = {Value::Int(7)};
  EXPECT_FALSE(runAsyncFuncOrClosure(s.vm(), s.Fn("withArg"), arg));
  EXPECT_EQ(s.Global("done"), "7");
  EXPECT_EQ(runAsyncFuncOrClosure(s.vm(), s.Fn("fail"), {}).Text().find("task failed") != std::string::npos, true);
  EXPECT_EQ(runAsyncFuncOrClosure(s.vm(), Value::NativeFunc(0), {}).Text(), "native function is not a function");
}

TEST(Background, TasksOfOneVMAreCapped) {
  // Every task blocks in its output stream until the test lets it go.
  struct Gate : vm::Writer {
    std::latch open{1};
    Result<void> Write(std::string_view) override {
      open.wait();
      return {};
    }
  };
  testing::Script s("function wait() { console.log('x') }");
  auto gate = std::make_shared<Gate>();
  s.vm().Stdout = gate;
  for (int i = 0; i < kMaxTasksPerVM; i++) {
    Value args[] = {s.Fn("wait")};
    ASSERT_TRUE(launchGoroutine(args, s.vm()).has_value()) << i;
  }
  Value args[] = {s.Fn("wait")};
  auto r = launchGoroutine(args, s.vm());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "too many background tasks");
  gate->open.count_down();
  task::Background().Wait();
  EXPECT_TRUE(launchGoroutine(args, s.vm()).has_value());
  task::Background().Wait();
}

TEST(Background, SharedGlobalsNeverTear) {
  testing::Script s(R"(
let g = "start"
function writer() { for (let i = 0; i < 20000; i++) { g = i % 2 == 0 ? "a longer text than a word " + i : i } }
function reader() {
  let seen = 0
  for (let i = 0; i < 20000; i++) { let v = g; if (typeof v === "string" || typeof v === "number") { seen++ } }
  return seen
})");
  Value args[] = {s.Fn("writer")};
  ASSERT_TRUE(launchGoroutine(args, s.vm()).has_value());
  EXPECT_EQ(s.Call("reader"), "int:20000");
  for (int i = 0; i < 200; i++) EXPECT_FALSE(s.Global("g").empty());  // the host reads it too
  task::Background().Wait();
  EXPECT_EQ(s.Global("g"), "19999");
}

TEST(BatchSize, TheTestCapShrinksBatches) {
  SetTestBatchSize(3);
  EXPECT_EQ(*BatchSize(200), 3);
  EXPECT_EQ(*BatchSize(2), 2);
  SetTestBatchSize(0);
  EXPECT_EQ(*BatchSize(200), 200);
  EXPECT_EQ(BatchSize(0).error().Text(), "a batch of 0 rows is not a batch");
  EXPECT_EQ(BatchSize(-4).error().Text(), "a batch of -4 rows is not a batch");
}

TEST(Assertions, MessagesEqualityAndValueText) {
  const text::Arg detail[] = {text::Arg("string is not int")};
  EXPECT_EQ(showAssertMessage("bad age", detail), "bad age: string is not int");
  EXPECT_EQ(showAssertMessage("age (%s) is wrong", detail), "age (string is not int) is wrong");
  EXPECT_EQ(showAssertMessage("got %v", detail), "got string is not int");

  Value one = Value::NewArrayValues({Value::Int(1), Value::Int(2)});
  Value two = Value::NewArrayValues({Value::Int(1), Value::Int(2)});
  EXPECT_TRUE(areEqual(one, two));
  Value inner1 = Value::NewArrayValues({Value::NewArrayValues({Value::Int(1)})});
  Value inner2 = Value::NewArrayValues({Value::NewArrayValues({Value::Int(1)})});
  EXPECT_FALSE(areEqual(inner1, inner2));
  EXPECT_TRUE(areEqual(Value::Int(1), Value::Float(1.0)));
  EXPECT_FALSE(areEqual(one, Value::NewArrayValues({Value::Int(1)})));
  EXPECT_EQ(serializeOrErr(one), "[1,2]");
  EXPECT_EQ(serializeOrErr(Value::String("a")), "\"a\"");
}

}  // namespace
}  // namespace vesk::lib
