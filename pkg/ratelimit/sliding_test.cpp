#include "pkg/ratelimit/sliding.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace pkg::ratelimit {
namespace {

using namespace std::chrono_literals;

struct FakeTime {
  Sliding::Instant t{};
  Sliding::Now fn() {
    return [this] { return t; };
  }
};

TEST(Sliding, RefusesBeyondMaxUntilHitsLeaveTheWindow) {
  FakeTime clock;
  Sliding s(60s, 3, clock.fn());
  EXPECT_TRUE(s.Allow("a"));
  clock.t += 10s;
  EXPECT_TRUE(s.Allow("a"));
  EXPECT_TRUE(s.Allow("a"));
  EXPECT_FALSE(s.Allow("a"));
  EXPECT_TRUE(s.Allow("b"));  // keys are independent
  EXPECT_EQ(s.Count("a"), 3);
  clock.t += 49s;  // the first hit is 59 s old: still inside
  EXPECT_FALSE(s.Allow("a"));
  clock.t += 1s;  // now 60 s old: it left
  EXPECT_TRUE(s.Allow("a"));
  EXPECT_FALSE(s.Allow("a"));  // refused hits were never counted
  s.Reset("a");
  EXPECT_EQ(s.Count("a"), 0);
  EXPECT_TRUE(s.Allow("a"));
}

TEST(Sliding, KeysStayBounded) {
  FakeTime clock;
  Sliding s(60s, 20, clock.fn(), 4);
  for (int i = 0; i < 4; i++) {
    EXPECT_TRUE(s.Allow("k" + std::to_string(i)));
    clock.t += 1s;
  }
  EXPECT_EQ(s.Keys(), 4u);
  // all live: the key with the oldest newest hit (k0) makes room
  EXPECT_TRUE(s.Allow("k4"));
  EXPECT_EQ(s.Keys(), 4u);
  EXPECT_EQ(s.Count("k0"), 0);
  EXPECT_EQ(s.Count("k1"), 1);
  // after the window every old key is swept at once
  clock.t += 2min;
  EXPECT_TRUE(s.Allow("k5"));
  EXPECT_EQ(s.Keys(), 1u);
}

TEST(Sliding, ConcurrentHitsNeverExceedMax) {
  Sliding s(60s, 20);
  std::atomic<int> allowed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; i++) allowed += s.Allow("ip") ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(allowed.load(), 20);
}

}  // namespace
}  // namespace pkg::ratelimit
