#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vesk/task/context.h"
#include "vesk/task/pool.h"

namespace vesk::task {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelReachesChildrenAndCallbacks) {
  auto [parent, cancel] = WithCancel(Context::Background());
  auto [child, cancelChild] = WithCancel(parent);
  Context valued = WithValue(child, std::make_shared<const int>(7));
  int ran = 0;
  valued.AfterDone([&] { ++ran; });
  EXPECT_FALSE(valued.Done());
  EXPECT_FALSE(valued.Err());
  cancel();
  EXPECT_TRUE(valued.Done());
  EXPECT_EQ(valued.Err().Text(), "context canceled");
  EXPECT_TRUE(errorx::Is(valued.Err(), Canceled()));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(*valued.Value<int>(), 7);
  EXPECT_EQ(valued.Value<double>(), nullptr);
  // after done, a callback runs at once
  valued.AfterDone([&] { ++ran; });
  EXPECT_EQ(ran, 2);
  cancelChild();
}

TEST(Context, ChildKeepsEarlierDeadline) {
  auto now = std::chrono::steady_clock::now();
  auto [a, ca] = WithDeadline(Context::Background(), now + 20ms);
  auto [b, cb] = WithDeadline(a, now + 1h);
  EXPECT_EQ(*b.Deadline(), now + 20ms);
  EXPECT_TRUE(b.WaitUntil(now + 10s));
  EXPECT_EQ(b.Err().Text(), "context deadline exceeded");
  EXPECT_TRUE(errorx::IsKind(b.Err(), errorx::Kind::Deadline));
}

TEST(Context, CauseAndFinishedChildrenLeaveParent) {
  auto [parent, cancel] = WithCancel(Context::Background());
  for (int i = 0; i < 1000; ++i) {
    auto [c, cc] = WithCancel(parent);
    if (i % 2) cc();
  }
  auto [c, cc] = WithCancel(parent);
  cancel(errorx::New("http: Server closed"));
  EXPECT_EQ(c.Err().Text(), "http: Server closed");
}

TEST(Pool, BoundsWorkersAndQueue) {
  Pool pool(2, 1);
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> done{0};
  auto blocker = [&] {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    ++done;
  };
  EXPECT_TRUE(pool.TrySubmit(blocker));
  EXPECT_TRUE(pool.TrySubmit(blocker));
  while (pool.Busy() < 2) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(pool.TrySubmit(blocker));   // queued
  EXPECT_FALSE(pool.TrySubmit(blocker));  // over both bounds
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  pool.Stop();
  EXPECT_EQ(done.load(), 3);
  EXPECT_FALSE(pool.TrySubmit(blocker));
}

TEST(Pool, PanicIsReportedAndWorkerGoesOn) {
  std::string seen;
  std::atomic<int> after{0};
  {
    Pool pool(1, 4, [&](const std::string& t) { seen = t; });
    EXPECT_TRUE(pool.TrySubmit([] { throw std::runtime_error("boom"); }));
    EXPECT_TRUE(pool.TrySubmit([&] { ++after; }));
  }
  EXPECT_EQ(seen, "boom");
  EXPECT_EQ(after.load(), 1);
}

}  // namespace
}  // namespace vesk::task
