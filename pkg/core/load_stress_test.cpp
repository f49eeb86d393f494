// Many threads on cold stores while evictions, cache clears and a load that
// throws cut across them. Built as is and under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "pkg/core/registry.h"
#include "pkg/core/testlifecycle_test.h"
#include "pkg/core/testutil_test.h"

namespace pkg::core {
namespace {

// Ends the process when the test has not finished in time: a hang fails.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mu_);
          if (!cv_.wait_for(lock, limit, [&] { return done_; })) {
            std::fprintf(stderr, "watchdog: the stress test hung\n");
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

TEST(LoadStress, ColdLoadsUnderEvictionsClearsAndThrows) {
  Watchdog dog(std::chrono::seconds(120));
  testing::TempDir dir;
  auto lc = std::make_shared<testing::TestLifecycle>();
  Config cfg = testing::TestConfig(dir.path());
  cfg.Lifecycle = lc;
  auto o = testing::Open(cfg);
  ASSERT_TRUE(o.reg);
  TenantRegistry& reg = *o.reg;
  const std::vector<std::string> stores = {"acme", "beta", "gamma", "delta"};
  for (const auto& s : stores) ASSERT_TRUE(reg.Create(s));
  reg.ClearCaches();

  std::atomic<int> loadsSeen{0}, throws{0};
  lc->OnLoadConfig = [&](Context&) -> Result<void> {
    if (loadsSeen.fetch_add(1) % 7 == 3) {
      throws++;
      throw std::runtime_error("injected");
    }
    return {};
  };

  std::atomic<int> cuts{0}, bad{0}, ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 100; i++) {
    threads.emplace_back([&, i] {
      std::mt19937 rng(i);
      for (int n = 0; n < 30; n++) {
        const std::string& store = stores[rng() % stores.size()];
        int roll = static_cast<int>(rng() % 20);
        if (roll == 0) {
          reg.Evict(store, Env());
          cuts++;
          continue;
        }
        if (roll == 1) {
          reg.ClearCaches();
          cuts++;
          continue;
        }
        try {
          auto t = reg.Get(store);
          if (t && (*t)->Name == store) ok++;
          else if (!t && t.error().Text() != "tenant \"" + store + "\": its load did not finish") bad++;
        } catch (const std::runtime_error&) {
          // The thread that ran the throwing load sees the throw itself.
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(ok.load(), 0);
  // Every load was started by a cold store: at most one per store per
  // generation (the first, then one after each cut or failed load).
  EXPECT_LE(reg.LoadsRun(), static_cast<int64_t>(stores.size()) * (1 + cuts.load() + throws.load()));

  // Quiet again: 100 callers on cleared caches cause one load per store.
  lc->OnLoadConfig = nullptr;
  reg.ClearCaches();
  int64_t before = reg.LoadsRun();
  threads.clear();
  std::atomic<int> fine{0};
  for (int i = 0; i < 100; i++) {
    threads.emplace_back([&, i] {
      if (reg.Get(stores[i % stores.size()])) fine++;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(fine.load(), 100);
  EXPECT_EQ(reg.LoadsRun() - before, static_cast<int64_t>(stores.size()));
}

}  // namespace
}  // namespace pkg::core
