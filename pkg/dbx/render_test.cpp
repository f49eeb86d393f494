// Dialect statements through the handle: parsed or given as text, rendered
// for the handle's engine with its database, prefix and clock, and run.
#include "pkg/dbx/render.h"

#include <gtest/gtest.h>

#include "pkg/dbx/db.h"
#include "pkg/dbx/testutil_test.h"
#include "pkg/sqx/parser.h"
#include "vesk/timex/zone.h"

namespace pkg::dbx {
namespace {

using testing::FileDB;
using testing::MemoryDB;

int64_t intOf(const Value& v) { return std::get<int64_t>(v.data); }

vesk::clock::ClockPtr frozenClock() {
  auto c = vesk::clock::NewUTC();
  c->SetFixed(vesk::timex::Date(2024, 3, 5, 7, 8, 9, 0, vesk::timex::UTC()));
  return c;
}

Statement dialect(std::string text, Args values = {}) {
  Statement s;
  s.Text = std::move(text);
  s.Values = std::move(values);
  return s;
}

TEST(Render, HandlesOptionsReachTheWriter) {
  struct Case {
    const char* name;
    RenderOptions opts;
    const char* sql;
    Args args;
    const char* want;  // text, or "ERR " and the error
    size_t nargs = 0;
  };
  RenderOptions mysql{"acme", "", "", nullptr};
  RenderOptions prefixed{"acme", "p_", "mysql", nullptr};
  RenderOptions sqlite{"acme", "", "sqlite3", nullptr};
  RenderOptions clocked{"", "", "sqlite3", frozenClock()};
  const std::vector<Case> cases = {
      {"empty driver is mysql", mysql, "SELECT IF(id > ?, 1, 2) FROM users", {3},
       "SELECT IF(`id` > ?, 1, 2) FROM `acme`.`users`", 1},
      {"prefix before the database", prefixed, "SELECT id FROM users", {}, "SELECT `id` FROM `p_acme`.`users`"},
      {"sqlite table of a database", sqlite, "SELECT IF(id > ?, 1, 2) FROM users", {3},
       "SELECT IIF(`id` > ?, 1, 2) FROM `acme_users`", 1},
      {"the handle's clock", clocked, "SELECT NOW()", {}, "SELECT '2024-03-05 07:08:09'"},
      {"values stay placeholders", sqlite, "SELECT id FROM users WHERE name = ? OR id IN (?)",
       {"x'); DROP TABLE users; --", Args{1, 2}}, "SELECT `id` FROM `acme_users` WHERE `name` = ? OR `id` IN (?, ?)", 3},
      {"foreign database", sqlite, "SELECT id FROM other.users", {}, "ERR invalid database other"},
      {"not the dialect", sqlite, "SELEC 1", {}, "ERR sql Parser"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Render(dialect(c.sql, c.args), c.opts);
    std::string want = c.want;
    if (want.rfind("ERR ", 0) == 0) {
      ASSERT_FALSE(r) << r->SQL;
      EXPECT_EQ(r.error().Text().rfind(want.substr(4), 0), 0u) << r.error().Text();
      continue;
    }
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->SQL, want);
    EXPECT_EQ(r->Values.size(), c.nargs);
  }
}

TEST(Render, ParsedQueryAndBuildErrorsComeFirst) {
  RenderOptions o{"", "", "sqlite3", nullptr};
  auto q = sqx::Parse("SELECT id FROM t WHERE id = ?", Args{5});
  ASSERT_TRUE(q) << q.error().Text();
  // A parsed query is rendered as it is: the statement's own text is not read.
  Statement s = FromQuery(*q);
  s.Text = "not read";
  auto r = Render(s, o);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->SQL, "SELECT `id` FROM `t` WHERE `id` = ?");
  ASSERT_EQ(r->Values.size(), 1u);
  EXPECT_EQ(intOf(r->Values[0]), 5);

  Statement bad = dialect("SELECT 1");
  bad.Err = vesk::errorx::New("bad column");
  auto e = Render(bad, o);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Text(), "bad column");
}

// Dialect forms on a real file: the write turn (outside a transaction), a
// transaction, and reads of what the rendered statements wrote.
TEST_F(FileDB, DialectStatementsRun) {
  db_->Clock = frozenClock();
  auto created = db_->ExecQuery(
      dialect("CREATE TABLE users (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20) NOT NULL DEFAULT 'x', "
              "created DATETIME)"));
  ASSERT_FALSE(created.Err) << created.Err.Text() << "\n" << created.SQL;
  EXPECT_EQ(created.SQL.rfind("CREATE TABLE `users` (`id` INTEGER PRIMARY KEY AUTOINCREMENT", 0), 0u) << created.SQL;

  auto ins = db_->ExecQuery(dialect("INSERT INTO users (name, created) VALUES (?, NOW()), (?, NOW())", {"José", "Ann"}));
  ASSERT_FALSE(ins.Err) << ins.Err.Text();
  EXPECT_EQ(ins.SQL, "INSERT INTO `users` (`name`, `created`) VALUES (?, '2024-03-05 07:08:09'), (?, '2024-03-05 07:08:09')");
  EXPECT_EQ(ins.Result.RowsAffected, 2);
  EXPECT_EQ(ins.Result.LastInsertId, 2);

  // an upsert in a transaction (rendered before it runs there)
  ASSERT_TRUE(db_->Begin());
  auto q = sqx::Parse("INSERT INTO users (id, name, created) VALUES (?, ?, NOW()) ON DUPLICATE KEY UPDATE name = VALUES(name)",
                      Args{1, "Joe"});
  ASSERT_TRUE(q) << q.error().Text();
  auto up = db_->ExecQuery(*q);
  ASSERT_FALSE(up.Err) << up.Err.Text() << "\n" << up.SQL;
  ASSERT_TRUE(db_->Commit());

  auto sel = db_->ToSql(dialect("SELECT name FROM users WHERE IF(id > ?, 1, 0) = 1 AND name LIKE ? ORDER BY id LIMIT 1",
                                {0, "jo%"}));
  ASSERT_TRUE(sel) << sel.error().Text();
  auto v = db_->QueryValue(sel->SQL, sel->Values);
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ(std::get<std::string>(v->data), "Joe");
  auto day = db_->ToSql(dialect("SELECT count(*) FROM users WHERE created BETWEEN START_OF_DAY() AND END_OF_DAY()"));
  ASSERT_TRUE(day) << day.error().Text();
  EXPECT_EQ(intOf(*db_->QueryValue(day->SQL, day->Values)), 2);
  // the stored flag changes nothing without exact decimals
  EXPECT_EQ(db_->ToSqlStored(dialect("SELECT name FROM users"))->SQL, db_->ToSql(dialect("SELECT name FROM users"))->SQL);
}

// A render error, on the turn or before it, runs nothing and returns no text.
TEST_F(FileDB, RenderErrorsRunNothing) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE t (x INT)"));
  for (bool inTx : {false, true}) {
    SCOPED_TRACE(inTx);
    if (inTx) {
      ASSERT_TRUE(db_->Begin());
    }
    for (const char* text : {"INSERT INTO t (x) VALUES (1); DELETE FROM t", "INSERT INTO t (`x y`) VALUES (1)",
                             "INSERT INTO t (x) VALUES (FOO(1))"}) {
      auto r = db_->ExecQuery(dialect(text));
      EXPECT_EQ(r.SQL, "") << text;
      ASSERT_TRUE(r.Err) << text;
      EXPECT_EQ(r.Err.Text().rfind("render: ", 0), 0u) << r.Err.Text();
    }
    if (inTx) {
      ASSERT_TRUE(db_->Commit());
    }
  }
  EXPECT_EQ(intOf(*db_->QueryValue("SELECT count(*) FROM t")), 0);
  // read-only: rendered, then refused by Exec
  db_->Readonly = true;
  auto ro = db_->ExecQuery(dialect("INSERT INTO t (x) VALUES (?)", {1}));
  EXPECT_EQ(ro.SQL, "INSERT INTO `t` (`x`) VALUES (?)");
  EXPECT_EQ(ro.Err.Text(), "error 1299. Can't write changes in Read-Only mode");
}

// The in-memory database of the tests: the handle's database names its
// tables (acme_t), and no other database is reachable through the dialect.
TEST(MemoryDatabase, DialectStatementsUseTheHandlesDatabase) {
  auto db = MemoryDB("acme");
  ASSERT_TRUE(db);
  db->Clock = frozenClock();
  for (const char* text : {"CREATE TABLE orders (id INT AUTO_INCREMENT PRIMARY KEY, total FLOAT, status VARCHAR(10))",
                           "CREATE INDEX by_status ON orders (status)"}) {
    auto r = db->ExecQuery(dialect(text));
    ASSERT_FALSE(r.Err) << r.Err.Text() << "\n" << r.SQL;
  }
  for (int i = 1; i <= 3; i++) {
    auto r = db->ExecQuery(dialect("INSERT INTO orders (total, status) VALUES (?, ?)", {i * 1.5, i == 2 ? "open" : "done"}));
    ASSERT_FALSE(r.Err) << r.Err.Text();
    EXPECT_EQ(r.Result.LastInsertId, i);
  }
  auto upd = db->ExecQuery(dialect("UPDATE orders SET status = ? WHERE status = ?", {"OPEN", "done"}));
  ASSERT_FALSE(upd.Err) << upd.Err.Text();
  EXPECT_EQ(upd.SQL, "UPDATE `acme_orders` SET `status` = ? WHERE `status` = ?");
  EXPECT_EQ(upd.Result.RowsAffected, 2);
  // the engine text names the emulated table
  EXPECT_EQ(intOf(*db->QueryValue("SELECT count(*) FROM acme_orders WHERE status = 'open'")), 3);

  auto sum = db->ToSql(dialect("SELECT SUM(total) FROM acme.orders WHERE status IN (?)", {Args{"open", "OPEN"}}));
  ASSERT_TRUE(sum) << sum.error().Text();
  EXPECT_EQ(std::get<double>(db->QueryValue(sum->SQL, sum->Values)->data), 9.0);

  auto other = db->ExecQuery(dialect("DELETE FROM other.orders"));
  EXPECT_EQ(other.Err.Text(), "render: invalid database other");
  auto del = db->ExecQuery(dialect("DELETE FROM orders WHERE id = ?", {2}));
  ASSERT_FALSE(del.Err) << del.Err.Text();
  EXPECT_EQ(del.Result.RowsAffected, 1);
  auto show = db->ToSql(dialect("SHOW TABLES"));
  ASSERT_TRUE(show) << show.error().Text();
  auto rows = db->Query(show->SQL, show->Values);
  ASSERT_TRUE(rows) << rows.error().Text();
  ASSERT_TRUE((*rows)->Next());
  EXPECT_EQ(std::get<std::string>((*rows)->Values()[0].data), "acme_orders");
  EXPECT_FALSE((*rows)->Next());
  ASSERT_TRUE((*rows)->Close());
  ASSERT_TRUE(db->Close());
}

}  // namespace
}  // namespace pkg::dbx
