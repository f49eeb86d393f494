#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "pkg/dbx/decimal.h"
#include "pkg/dbx/testutil_test.h"

namespace pkg::dbx {
namespace {

using testing::FileDB;

Statement text(std::string s) {
  Statement st;
  st.Text = std::move(s);
  return st;
}

std::string render(const DB& db, const std::string& sql) {
  auto r = db.ToSql(text(sql));
  return r ? r->SQL : "ERR " + r.error().Text();
}

// The rewritten SELECT of p from a table of one DECIMAL(10,2) column.
std::string scaled(const std::string& table) { return "SELECT (`p`) / 100.0 AS `p` FROM `" + table + "`"; }

TEST(DecimalCache, VersionsForgetAndBound) {
  DecimalCache c;
  auto t = sqx::NewCatalogTable({{"p", 2, false}});
  EXPECT_FALSE(c.lookup(1, "t"));
  c.store(1, "t", t);
  c.store(1, "none", nullptr);
  ASSERT_TRUE(c.lookup(1, "t"));
  EXPECT_EQ(*c.lookup(1, "t"), t);
  // A cached "no such table" is an answer too.
  ASSERT_TRUE(c.lookup(1, "none"));
  EXPECT_EQ(*c.lookup(1, "none"), nullptr);
  // Another version starts afresh, and an answer of the old one is not kept.
  EXPECT_FALSE(c.lookup(2, "t"));
  c.store(1, "t", t);
  EXPECT_FALSE(c.lookup(2, "t"));
  c.store(2, "t", t);
  EXPECT_TRUE(c.lookup(2, "t"));
  c.forget();
  c.store(2, "t", t);  // no map after forget: nothing stored until a lookup
  EXPECT_FALSE(c.lookup(2, "t"));
  for (size_t i = 0; i < DecimalCache::kMaxTables; i++) c.store(2, "t" + std::to_string(i), nullptr);
  EXPECT_TRUE(c.lookup(2, "t0"));
  c.store(2, "one-more", nullptr);
  EXPECT_FALSE(c.lookup(2, "t0"));
  EXPECT_TRUE(c.lookup(2, "one-more"));
}

TEST_F(FileDB, CatalogFollowsTheSchema) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE plain (x INTEGER)"));
  EXPECT_EQ(render(*db_, "SELECT x FROM plain"), "SELECT `x` FROM `plain`");
  // Missing: refused before any SQL runs, and the answer is cached...
  EXPECT_EQ(render(*db_, "SELECT p FROM n"), "ERR exact decimals: table n does not exist");
  // ...until the schema changes.
  ASSERT_TRUE(db_->Exec("CREATE TABLE n (p DECIMAL(10,2))"));
  EXPECT_EQ(render(*db_, "SELECT p FROM n"), scaled("n"));
  // Names differing in letter case share an answer.
  EXPECT_EQ(render(*db_, "SELECT p FROM N"), scaled("N"));
  // Unreadable decimal types fail the rendering, naming table and column.
  ASSERT_TRUE(db_->Exec("CREATE TABLE bad (a INT, p DECIMAL(12,9))"));
  EXPECT_EQ(render(*db_, "SELECT a FROM bad"),
            "ERR read the columns of bad: bad.p: column type \"DECIMAL(12,9)\": an exact decimal on SQLite has 0 to 8 "
            "places");
  // The stored form returns the scaled integers as they are.
  auto stored = db_->ToSqlStored(text("SELECT p FROM n"));
  ASSERT_TRUE(stored) << stored.error().Text();
  EXPECT_EQ(stored->SQL, "SELECT `p` FROM `n`");
}

TEST_F(FileDB, CatalogReadsInsideTheTransactionAndForgetsOnRollback) {
  ASSERT_TRUE(db_->Begin());
  ASSERT_TRUE(db_->Exec("CREATE TABLE z (p DECIMAL(10,2))"));
  EXPECT_EQ(render(*db_, "SELECT p FROM z"), scaled("z"));
  ASSERT_TRUE(db_->Rollback());
  EXPECT_EQ(render(*db_, "SELECT p FROM z"), "ERR exact decimals: table z does not exist");
}

TEST_F(FileDB, DecimalDefaultsAreStoredScaled) {
  auto r = db_->ExecQuery(text("CREATE TABLE m (id INT NOT NULL, price DECIMAL(10,2) NOT NULL DEFAULT '1.005')"));
  ASSERT_FALSE(r.Err) << r.Err.Text();
  EXPECT_NE(r.SQL.find("DEFAULT 101"), std::string::npos) << r.SQL;
  ASSERT_TRUE(db_->Exec("INSERT INTO m (id) VALUES (1)"));
  auto v = db_->QueryRow("SELECT price FROM m");
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ(std::get<int64_t>(v->at(0).data), 101);
  // Writing through the dialect stores the scaled integer.
  auto ins = db_->ExecQuery(text("INSERT INTO m (id, price) VALUES (2, 3.505)"));
  ASSERT_FALSE(ins.Err) << ins.Err.Text();
  EXPECT_EQ(ins.SQL, "INSERT INTO `m` (`id`, `price`) VALUES (2, 351)");
  auto got = db_->QueryRow("SELECT price FROM m WHERE id = 2");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(std::get<int64_t>(got->at(0).data), 351);
  // A table the catalog does not know is refused before any SQL runs.
  auto missing = db_->ExecQuery(text("INSERT INTO gone (id) VALUES (1)"));
  ASSERT_TRUE(missing.Err);
  EXPECT_EQ(missing.SQL, "");
}

// Clones share the cache; renderings run at once while the schema changes.
TEST_F(FileDB, ConcurrentRenderingsOverClonesWhileTheSchemaChanges) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE d (p DECIMAL(10,2))"));
  ASSERT_TRUE(db_->Exec("CREATE TABLE plain (x INTEGER)"));
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::mutex mu;
  std::string seen;
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; i++) {
    readers.emplace_back([&, h = db_->Clone()] {
      while (!stop) {
        std::string a = render(*h, "SELECT p FROM d"), b = render(*h, "SELECT x FROM plain");
        if (a != scaled("d") || b != "SELECT `x` FROM `plain`") {
          wrong++;
          std::lock_guard lock(mu);
          seen = a + " | " + b;
        }
      }
    });
  }
  for (int i = 0; i < 20; i++) {
    ASSERT_TRUE(db_->Exec("CREATE TABLE e" + std::to_string(i) + " (p DECIMAL(10,2))"));
    EXPECT_EQ(render(*db_, "SELECT p FROM e" + std::to_string(i)), scaled("e" + std::to_string(i)));
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0) << seen;
}

TEST_F(FileDB, DecimalFunctionsRunThroughTheHandle) {
  auto v = db_->QueryValue("SELECT vok_decimal_mul(150, 250, 2)");
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ(std::get<int64_t>(v->data), 375);
  // The function's own text is the statement's error.
  auto bad = db_->QueryValue("SELECT vok_decimal_mul(4611686018427387904, 2, 0)");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "vok_decimal_mul: 4611686018427387904 × 2 overflows an exact decimal");
}

}  // namespace
}  // namespace pkg::dbx
