#include "vesk/vm/run_clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "vesk/compiler.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {
namespace {

VMPtr newVM() {
  auto p = CompileStr("let a = 1");
  EXPECT_TRUE(p.has_value());
  return NewVM(std::shared_ptr<Program>(std::move(*p)));
}

TEST(RunClock, ManualClockIsWhatTheRunReads) {
  timex::Time start = timex::Unix(1'700'000'000, 0);
  auto c = std::make_shared<ManualClock>(start);
  VMPtr vm = newVM();
  vm->ClockSource = c;
  VMPtr clone = vm->Clone(vm->ProgramPtr());
  EXPECT_EQ(vm->CurrentTime().UnixNano(), start.UnixNano());
  c->Advance(std::chrono::hours(1));
  EXPECT_EQ(clone->CurrentTime().Sub(start), std::chrono::hours(1));
  EXPECT_EQ(vm->Clock().Now().Sub(start), std::chrono::hours(1));
  // A fixed Now is what a VM without a clock reads.
  VMPtr fixed = newVM();
  fixed->Now = start;
  EXPECT_EQ(fixed->CurrentTime().UnixNano(), start.UnixNano());
}

TEST(RunClock, SleepsWakeOnAdvanceAndAbort) {
  timex::Time start = timex::Unix(1'700'000'000, 0);
  auto c = std::make_shared<ManualClock>(start);
  VMPtr vm = newVM();
  vm->ClockSource = c;
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c->Advance(std::chrono::minutes(5));
  });
  // Wakes only once the clock passed the time, however long that takes.
  EXPECT_FALSE(vm->SleepUntil(start.Add(std::chrono::minutes(5))));
  t.join();
  std::thread a([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    vm->Abort("bye");
  });
  Error e = vm->SleepUntil(start.Add(std::chrono::hours(24)));
  a.join();
  ASSERT_TRUE(e);
  EXPECT_NE(e.Text().find("Aborted: bye"), std::string::npos) << e.Text();
}

}  // namespace
}  // namespace vesk::vm
