#include "vesk/task/runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>

namespace vesk::task {
namespace {

using namespace std::chrono_literals;

TEST(Runner, SequentialTasksReuseIdleThreads) {
  Runner r(Runner::Options{.maxTasks = 100, .maxIdle = 4, .idleTimeout = 10s});
  std::atomic<int> ran{0};
  for (int i = 0; i < 10'000; i++) {
    ASSERT_TRUE(r.Start([&] { ran++; }).has_value());
    r.Wait();
  }
  EXPECT_EQ(ran.load(), 10'000);
  EXPECT_LE(r.Threads(), 4u);
  EXPECT_EQ(r.Live(), 0);
}

TEST(Runner, CapsRefuseAndNothingStarts) {
  Runner r(Runner::Options{.maxTasks = 3, .maxIdle = 2, .idleTimeout = 10s});
  std::latch release(1);
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(r.Start([&] {
                   release.wait();
                   ran++;
                 }).has_value());
  }
  auto over = r.Start([&] { ran += 100; });
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Text(), "too many background tasks");
  release.count_down();
  r.Wait();
  EXPECT_EQ(ran.load(), 3);

  // A per-owner cap below the runner's.
  auto limit = std::make_shared<TaskLimit>(1);
  std::latch hold(1);
  ASSERT_TRUE(r.Start([&] { hold.wait(); }, limit).has_value());
  EXPECT_EQ(r.Start([] {}, limit).error().Text(), "too many background tasks");
  hold.count_down();
  r.Wait();
  EXPECT_EQ(limit->Count(), 0);
  EXPECT_TRUE(r.Start([] {}, limit).has_value());
  r.Wait();
}

TEST(Runner, AnExceptionStaysInItsTask) {
  Runner r;
  ASSERT_TRUE(r.Start([] { throw std::runtime_error("boom"); }).has_value());
  r.Wait();
  std::atomic<bool> after{false};
  ASSERT_TRUE(r.Start([&] { after = true; }).has_value());
  r.Wait();
  EXPECT_TRUE(after.load());
}

TEST(Runner, IdleThreadsEndAfterTheirTimeout) {
  Runner r(Runner::Options{.maxTasks = 100, .maxIdle = 8, .idleTimeout = 20ms});
  std::latch go(1);
  for (int i = 0; i < 5; i++) ASSERT_TRUE(r.Start([&] { go.wait(); }).has_value());
  go.count_down();
  r.Wait();
  for (int i = 0; i < 100 && r.Threads() > 0; i++) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(r.Threads(), 0u);
}

}  // namespace
}  // namespace vesk::task
