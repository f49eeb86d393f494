#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "vesk/task/concurrent_map.h"
#include "vesk/task/rwmutex.h"

namespace vesk::task {
namespace {

TEST(RWMutex, ReadersShareWritersExclude) {
  RWMutex mu;
  {
    std::shared_lock a(mu);
    std::shared_lock b(mu, std::try_to_lock);
    EXPECT_TRUE(b.owns_lock());
    EXPECT_FALSE(mu.try_lock());
  }
  {
    std::unique_lock w(mu);
    EXPECT_FALSE(mu.try_lock_shared());
  }
  EXPECT_TRUE(mu.try_lock_shared());
  mu.unlock_shared();
}

// A waiting writer holds back new readers, so readers cannot starve it.
TEST(RWMutex, WaitingWriterHoldsBackNewReaders) {
  RWMutex mu;
  mu.lock_shared();
  std::atomic<bool> wrote{false};
  std::thread writer([&] {
    std::unique_lock w(mu);
    wrote = true;
  });
  bool heldBack = false;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (!mu.try_lock_shared()) {
      heldBack = true;
      break;
    }
    mu.unlock_shared();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(heldBack);
  EXPECT_FALSE(wrote.load());
  mu.unlock_shared();
  writer.join();
  EXPECT_TRUE(wrote.load());
}

TEST(RWMutex, CountsStayExactUnderContention) {
  RWMutex mu;
  int64_t n = 0;
  std::atomic<int64_t> reads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; i++) {
        std::unique_lock w(mu);
        n++;
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; i++) {
        std::shared_lock r(mu);
        reads += n >= 0 ? 1 : 0;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(n, 8000);
  EXPECT_EQ(reads.load(), 8000);
}

TEST(ConcurrentMap, LoadOrStoreKeepsTheFirstValue) {
  ConcurrentMap<std::string, int> m;
  auto [a, loadedA] = m.LoadOrStore("k", std::make_shared<int>(1));
  auto [b, loadedB] = m.LoadOrStore("k", std::make_shared<int>(2));
  EXPECT_FALSE(loadedA);
  EXPECT_TRUE(loadedB);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(*b, 1);
  EXPECT_EQ(m.Load(std::string("k")).get(), a.get());
  EXPECT_EQ(m.Load(std::string("x")), nullptr);
  EXPECT_EQ(m.LoadAndDelete("k").get(), a.get());
  EXPECT_EQ(m.Size(), 0u);
  EXPECT_EQ(*a, 1);  // a deleted value lives on while held
}

TEST(ConcurrentMap, RacingCallersOfOneKeyGetOneObject) {
  ConcurrentMap<std::string, RWMutex> m;
  std::atomic<int> made{0};
  std::vector<RWMutex*> seen(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&, t] {
      auto [p, loaded] = m.LoadOrStoreWith("acme", [&] {
        made++;
        return std::make_shared<RWMutex>();
      });
      seen[t] = p.get();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(made.load(), 1);
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(ConcurrentMap, RangeSeesASnapshotAndStops) {
  ConcurrentMap<int, int> m;
  for (int i = 0; i < 10; i++) m.Store(i, std::make_shared<int>(i * i));
  int visited = 0;
  m.Range([&](const int& k, const std::shared_ptr<int>& v) {
    EXPECT_EQ(*v, k * k);
    m.Delete(k);  // no deadlock: f runs without the lock
    return ++visited < 4;
  });
  EXPECT_EQ(visited, 4);
  EXPECT_EQ(m.Size(), 6u);
}

}  // namespace
}  // namespace vesk::task
