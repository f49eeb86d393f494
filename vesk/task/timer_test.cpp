#include "vesk/task/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace vesk::task {
namespace {

using namespace std::chrono_literals;
using Clock = TimerService::Clock;

TEST(TimerService, FiresInDeadlineOrder) {
  TimerService s;
  std::mutex mu;
  std::vector<int> order;
  std::latch done(3);
  auto now = Clock::now();
  for (int i : {3, 1, 2}) {
    ASSERT_TRUE(s.Schedule(now + i * 10ms, [&, i] {
                   std::lock_guard lock(mu);
                   order.push_back(i);
                   done.count_down();
                 }).has_value());
  }
  done.wait();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s.Pending(), 0u);
}

TEST(TimerService, ResetMovesAndStopCancels) {
  TimerService s;
  std::atomic<int> fired{0};
  auto start = Clock::now();
  std::atomic<int64_t> firedAfterMs{0};
  auto id = *s.After(20ms, [&] {
    firedAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    fired++;
  });
  // Re-armed three times: it fires once, after the last deadline.
  for (int i = 0; i < 3; i++) {
    std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(s.Reset(id, Clock::now() + 40ms));
  }
  auto stopped = *s.After(10ms, [&] { fired += 100; });
  EXPECT_TRUE(s.Stop(stopped));
  EXPECT_FALSE(s.Stop(stopped));
  for (int i = 0; i < 200 && fired.load() == 0; i++) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(fired.load(), 1);
  EXPECT_GE(firedAfterMs.load(), 70);
  // After the firing, neither Reset nor Stop finds it.
  EXPECT_FALSE(s.Reset(id, Clock::now()));
  EXPECT_FALSE(s.Stop(id));
}

TEST(TimerService, ManyReArmsKeepTheHeapSmall) {
  TimerService s;
  auto id = *s.After(1h, [] {});
  for (int i = 0; i < 100'000; i++) ASSERT_TRUE(s.Reset(id, Clock::now() + 1h));
  EXPECT_EQ(s.Pending(), 1u);
  EXPECT_TRUE(s.Stop(id));
}

}  // namespace
}  // namespace vesk::task
