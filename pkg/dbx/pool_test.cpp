#include "pkg/dbx/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pkg/dbx/testutil_test.h"

namespace pkg::dbx {
namespace {

using namespace std::chrono_literals;

class FakeConn : public Conn {
 public:
  explicit FakeConn(std::atomic<int>* live) : live_(live) { ++*live_; }
  ~FakeConn() override { --*live_; }
  Result<ExecResult> Exec(std::string_view, std::span<const Value>) override { return ExecResult{}; }
  Result<std::unique_ptr<Cursor>> Query(std::string_view, std::span<const Value>, bool) override {
    return std::unexpected(vesk::errorx::New("no"));
  }
  Result<void> Begin(const TxOptions&) override { return {}; }
  Result<void> Commit() override { return {}; }
  Result<void> Rollback() override { return {}; }
  Result<void> Ping() override { return {}; }
  bool Broken() const override { return broken; }
  bool broken = false;

 private:
  std::atomic<int>* live_;
};

TEST(ConnPool, LimitsTimedTakeAndStats) {
  std::atomic<int> live{0};
  auto pool = ConnPool::New([&]() -> Result<ConnPtr> { return ConnPtr(std::make_shared<FakeConn>(&live)); });
  pool->SetMaxOpenConns(2);
  auto a = pool->Take();
  auto b = pool->Take();
  ASSERT_TRUE(a && b);
  auto start = std::chrono::steady_clock::now();
  auto c = pool->Take(std::chrono::steady_clock::now() + 50ms);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind(), vesk::errorx::Kind::Deadline);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  auto s = pool->Stats();
  EXPECT_EQ(s.OpenConnections, 2);
  EXPECT_EQ(s.InUse, 2);
  EXPECT_EQ(s.WaitCount, 1);
  // a waiter gets the connection given back
  std::thread waiter([&] {
    auto d = pool->Take(std::chrono::steady_clock::now() + 5s);
    EXPECT_TRUE(d);
  });
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(a->Release());
  waiter.join();
  EXPECT_EQ(pool->Stats().InUse, 1);
  // a broken connection is discarded, not pooled
  static_cast<FakeConn*>(b->conn().get())->broken = true;
  ASSERT_TRUE(b->Release());
  EXPECT_EQ(live.load(), 1);
  EXPECT_EQ(pool->Stats().OpenConnections, 1);
  ASSERT_TRUE(pool->Close());
  EXPECT_FALSE(pool->Take());
  EXPECT_EQ(live.load(), 0);
}

// Every freed connection reaches a sleeping taker: no take may time out
// while connections keep coming back, whether they are reused or dropped.
TEST(ConnPool, NoLostWakeUpsUnderContention) {
  std::atomic<int> live{0};
  auto pool = ConnPool::New([&]() -> Result<ConnPtr> { return ConnPtr(std::make_shared<FakeConn>(&live)); });
  pool->SetMaxOpenConns(3);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; i++) {
        auto l = pool->Take(std::chrono::steady_clock::now() + 10s);
        if (!l) {
          failures++;
          continue;
        }
        if ((i + t) % 7 == 0) l->Discard();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  auto s = pool->Stats();
  EXPECT_EQ(s.InUse, 0);
  EXPECT_LE(s.OpenConnections, 3);
  ASSERT_TRUE(pool->Close());
}

TEST(ConnPool, LifetimesAndIdleLimits) {
  std::atomic<int> live{0};
  auto pool = ConnPool::New([&]() -> Result<ConnPtr> { return ConnPtr(std::make_shared<FakeConn>(&live)); });
  pool->SetMaxIdleConns(1);
  {
    auto a = pool->Take();
    auto b = pool->Take();
  }
  EXPECT_EQ(live.load(), 1);
  EXPECT_EQ(pool->Stats().MaxIdleClosed, 1);
  pool->SetConnMaxLifetime(10ms);
  std::this_thread::sleep_for(20ms);
  auto c = pool->Take();
  EXPECT_EQ(pool->Stats().MaxLifetimeClosed, 1);
  ASSERT_TRUE(c);
}

TEST(ConnPool, PinnedPoolKeepsItsConnection) {
  std::atomic<int> live{0};
  std::atomic<int> opened{0};
  auto pool = ConnPool::New(
      [&]() -> Result<ConnPtr> {
        opened++;
        return ConnPtr(std::make_shared<FakeConn>(&live));
      },
      true);
  pool->SetMaxOpenConns(1);
  pool->SetConnMaxLifetime(1ns);
  pool->SetMaxIdleConns(0);
  for (int i = 0; i < 3; i++) {
    auto l = pool->Take();
    ASSERT_TRUE(l);
    l->Discard();
  }
  EXPECT_EQ(opened.load(), 1);
}

TEST(ConnPool, InMemoryDatabaseSurvivesRecycling) {
  auto db = testing::MemoryDB();
  ASSERT_TRUE(db->Exec("CREATE TABLE t (x INT)"));
  db->SetConnMaxLifetime(1ns);
  db->SetMaxIdleConns(0);
  std::this_thread::sleep_for(2ms);
  auto v = db->QueryValue("SELECT count(*) FROM t");
  EXPECT_TRUE(v) << v.error().Text();
  ASSERT_TRUE(db->Close());
}

// The real write-turn wait, once.
using testing::FileDB;
TEST_F(FileDB, WriterGivesUpAfterThirtySeconds) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE t (x INT)"));
  auto a = db_->Open("");
  ASSERT_TRUE(a->Begin());
  auto start = std::chrono::steady_clock::now();
  auto r = db_->Open("")->Exec("INSERT INTO t VALUES (1)");
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_GE(waited, 30s);
  EXPECT_LT(waited, 35s);
  EXPECT_EQ(r.error().Text().rfind("waited 30s for the write turn on \"acme\"", 0), 0u) << r.error().Text();
  ASSERT_TRUE(a->Rollback());
}

}  // namespace
}  // namespace pkg::dbx
