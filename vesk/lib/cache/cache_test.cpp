#include "vesk/lib/cache/cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace vesk::cache {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kMs = 1'000'000;

// A cache on a clock the test moves.
struct Fixture {
  int64_t t = 1'000'000 * kMs;
  Cache c;
  explicit Fixture(Duration ttl, Options o = {}) : c([&] {
    o.defaultTTL = ttl;
    o.now = [this] { return t; };
    return o;
  }()) {}
};

std::string str(const std::optional<Value>& v) { return v ? v->String() : "<none>"; }

TEST(Cache, EntriesLiveUntilTheirExpirationInclusive) {
  Fixture f(100ms);
  ASSERT_TRUE(f.c.Set("a", Value::String("x"), 0ns).has_value());
  ASSERT_TRUE(f.c.Set("forever", Value::Int(1), -1ns).has_value());
  f.t += 100 * kMs;
  EXPECT_EQ(str(f.c.Get("a")), "x");
  f.t += 1;
  EXPECT_EQ(str(f.c.Get("a")), "<none>");
  EXPECT_EQ(f.c.Keys(), std::vector<std::string>{"forever"});
  // The expired entry waits for a sweep, at most one per 30 seconds.
  EXPECT_EQ(f.c.Len(), 2);
  f.t += 30'000 * kMs;
  EXPECT_EQ(str(f.c.Get("a")), "<none>");
  f.t += 1;
  (void)f.c.Get("a");
  EXPECT_EQ(f.c.Len(), 1);
  auto e = f.c.GetWithExpiration("forever");
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->second.IsZero());
}

TEST(Cache, TouchRestartsTheDefaultLifetimeAndPlainGetDoesNot) {
  Fixture f(100ms);
  ASSERT_TRUE(f.c.Set("a", Value::Int(1), 0ns).has_value());
  f.t += 80 * kMs;
  EXPECT_TRUE(f.c.Get("a"));
  EXPECT_TRUE(f.c.GetAndTouch("a"));
  f.t += 80 * kMs;
  EXPECT_TRUE(f.c.Get("a"));
  auto e = f.c.GetWithExpiration("a");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->second.UnixNano(), f.t - 80 * kMs + 100 * kMs);
  f.t += 21 * kMs;
  EXPECT_FALSE(f.c.GetAndTouch("a"));
  // No default lifetime: never expires.
  Fixture g(0ns);
  ASSERT_TRUE(g.c.Set("k", Value::Int(1), 0ns).has_value());
  g.t += 1'000'000'000 * kMs;
  EXPECT_TRUE(g.c.Get("k"));
}

TEST(Cache, DeletePrefixRemovesOneScope) {
  Fixture f(0ns);
  for (std::string k : {std::string("u1\0a", 4), std::string("u1\0b", 4), std::string("u10\0a", 5), std::string("x")}) {
    ASSERT_TRUE(f.c.Set(k, Value::Int(1), 0ns).has_value());
  }
  f.c.DeletePrefix(std::string("u1\0", 3));
  auto keys = f.c.Keys();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{std::string("u10\0a", 5), "x"}));
  f.c.Flush();
  EXPECT_EQ(f.c.Len(), 0);
  EXPECT_TRUE(f.c.Keys().empty());
}

TEST(Cache, CapsBoundEntriesAndBytes) {
  Options o;
  o.maxEntries = 100;
  o.maxBytes = 10'000;
  Fixture f(0ns, o);
  for (int i = 0; i < 1000; i++) ASSERT_TRUE(f.c.Set("k" + std::to_string(i), Value::Int(i), 0ns).has_value());
  EXPECT_LE(f.c.Len(), 100 + 16);
  EXPECT_EQ(str(f.c.Get("k999")), "999");  // the newest entry is never the one evicted
  auto r = f.c.Set("big", Value::String(std::string(20'000, 'x')), 0ns);
  EXPECT_EQ(r.error().Text(), "cache entry of 20027 bytes exceeds the cache's 10000 bytes");
  EXPECT_FALSE(f.c.Get("big"));
  for (int i = 0; i < 50; i++) {
    ASSERT_TRUE(f.c.Set("s" + std::to_string(i), Value::String(std::string(1000, 'y')), 0ns).has_value());
  }
  int64_t bytes = 0;
  for (const auto& [k, item] : f.c.Items()) bytes += EntrySize(k, item.Object);
  EXPECT_LE(bytes, 10'000 + 16 * 1100);
}

TEST(Cache, ManyThreadsMixOperations) {
  Options o;
  o.defaultTTL = 1s;
  Cache c(o);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&c, t] {
      for (int i = 0; i < 5000; i++) {
        std::string k = "k" + std::to_string((i * 7 + t) % 64);
        switch (i % 5) {
          case 0: (void)c.Set(k, Value::Int(i), 0ns); break;
          case 1: (void)c.Get(k); break;
          case 2: (void)c.GetAndTouch(k); break;
          case 3: if (i % 50 == 3) c.Delete(k); break;
          default: if (i % 500 == 4) (void)c.Keys(); break;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(c.Len(), 64);
  EXPECT_EQ(static_cast<int64_t>(c.Keys().size()), c.Len());
}

}  // namespace
}  // namespace vesk::cache
