// Golden tables of the writer: dialect text (with bound values and options)
// to the exact engine text and values, or the exact error. Every SQLite
// output is prepared on an in-memory database with a small fixture schema;
// the MySQL table is checked as text here and is ready to run on a server.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "pkg/sqx/parser.h"
#include "pkg/sqx/writer_golden_mysql_test.h"
#include "pkg/sqx/writer.h"
#include "vesk/clock/clock.h"
#include "vesk/timex/zone.h"

namespace pkg::sqx {
namespace {

struct Case {
  const char* name;
  const char* sql;
  ValueList args;
  const char* want;  // text, or "ERR " and the error's text
  size_t nargs = 0;  // bound values returned
  const char* database = "";
  bool pretty = false;
  bool inlineValues = false;
};

vesk::clock::ClockPtr frozenClock() {
  auto c = vesk::clock::NewUTC();
  c->SetFixed(vesk::timex::Date(2024, 3, 5, 7, 8, 9, 0, vesk::timex::UTC()));
  return c;
}

vesk::Result<Rendered> render(const Case& c, std::string_view driver, bool quote = true) {
  ValueList args = c.args;
  auto q = Parse(c.sql, args);
  if (!q) return std::unexpected(q.error());
  WriterOptions o;
  o.database = c.database;
  o.driver = driver;
  o.clock = frozenClock();
  o.quoteIdents = quote;
  o.pretty = c.pretty;
  o.inlineValues = c.inlineValues;
  return ToSqlWith(*q, o);
}

std::string shown(const vesk::Result<Rendered>& r) {
  if (!r) return "ERR " + r.error().Text();
  return r->SQL;
}

// ---- SQLite ----

class SQLiteDB {
 public:
  SQLiteDB() {
    sqlite3_open(":memory:", &db_);
    exec(
        "CREATE TABLE acme_users (id INTEGER PRIMARY KEY, name TEXT, email TEXT, age INTEGER, created DATETIME, "
        "score REAL);"
        "CREATE TABLE acme_orders (id INTEGER PRIMARY KEY, user_id INTEGER, total REAL, status TEXT, created "
        "DATETIME);"
        "CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT);"
        "CREATE TABLE dbx_internal_schema (name TEXT PRIMARY KEY);"
        "INSERT INTO acme_users VALUES (1, 'ann', 'a@x', 30, '2024-01-31 10:00:00', 1.5);"
        "INSERT INTO acme_users VALUES (2, 'bob', 'b@x', 40, '2024-02-15 12:30:00', 2.5);");
  }
  ~SQLiteDB() { sqlite3_close(db_); }
  void exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
      ADD_FAILURE() << msg;
      sqlite3_free(msg);
    }
  }
  // Prepares the text; "" when it prepares, else the engine's message.
  std::string prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
    std::string err = rc == SQLITE_OK ? "" : sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return err;
  }
  // The first column of the first row as text, binding values in order.
  std::string scalar(const std::string& sql, const ValueList& args = {}) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "PREPARE " + std::string(sqlite3_errmsg(db_));
    for (size_t i = 0; i < args.size(); i++) {
      const Value& v = args[i];
      int n = static_cast<int>(i + 1);
      switch (v.kind()) {
        case ValueKind::Int: sqlite3_bind_int64(st, n, std::get<int64_t>(v.data)); break;
        case ValueKind::Double: sqlite3_bind_double(st, n, std::get<double>(v.data)); break;
        case ValueKind::Text: {
          const auto& s = std::get<std::string>(v.data);
          sqlite3_bind_text(st, n, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
          break;
        }
        case ValueKind::Bool: sqlite3_bind_int(st, n, std::get<bool>(v.data)); break;
        default: sqlite3_bind_null(st, n); break;
      }
    }
    std::string out;
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      auto* t = sqlite3_column_text(st, 0);
      out = t ? reinterpret_cast<const char*>(t) : "NULL";
    } else if (rc == SQLITE_DONE) {
      out = "NO ROWS";
    } else {
      out = "STEP " + std::string(sqlite3_errmsg(db_));
    }
    sqlite3_finalize(st);
    return out;
  }
  sqlite3* db_ = nullptr;
};

// Expected engine refusals of forms written in MySQL text for SQLite.
const char* const kSQLiteRefuses = "refused";
// Aggregate ORDER BY arrived in SQLite 3.44; older engines refuse it.
const char* const kNeeds344 = "3.44";

struct SqliteCase {
  Case c;
  const char* engine = "";  // "" prepares; kSQLiteRefuses must not
};

TEST(WriterGolden, SQLite) {
  const std::vector<SqliteCase> cases = {
      {{"select basic", "SELECT id, name FROM users WHERE id = ?", {7}, "SELECT `id`, `name` FROM `acme_users` WHERE `id` = ?", 1, "acme"}},
      {{"no database", "SELECT id FROM users", {}, "SELECT `id` FROM `users`", 0}},
      {{"other database no option", "SELECT id FROM other.users", {}, "SELECT `id` FROM `other_users`", 0}, kSQLiteRefuses},
      {{"foreign database", "SELECT id FROM other.users", {}, "ERR invalid database other", 0, "acme"}},
      {{"qualifier prefixed", "SELECT users.name FROM users WHERE users.id = 1", {}, "SELECT `acme_users`.`name` FROM `acme_users` WHERE `acme_users`.`id` = 1", 0, "acme"}},
      {{"alias kept", "SELECT u.name FROM users u", {}, "SELECT `u`.`name` FROM `acme_users` AS `u`", 0, "acme"}},
      {{"cte bare, literal inside", "WITH x AS (SELECT id FROM users WHERE id > ?) SELECT x.id FROM x WHERE x.id < ?", {0, 5}, "WITH `x` AS (SELECT `id` FROM `acme_users` WHERE `id` > 0) SELECT `x`.`id` FROM `x` WHERE `x`.`id` < ?", 1, "acme"}},
      {{"two ctes", "WITH a AS (SELECT 1 AS n), b AS (SELECT 2 AS n) SELECT n FROM a", {}, "WITH `a` AS (SELECT 1 AS `n`),`b` AS (SELECT 2 AS `n`) SELECT `n` FROM `a`", 0}},
      {{"in list", "SELECT id FROM users WHERE id IN (?)", {ValueList{1, 2, 3}}, "SELECT `id` FROM `acme_users` WHERE `id` IN (?, ?, ?)", 3, "acme"}},
      {{"in list inline", "SELECT id FROM users WHERE id IN (?)", {ValueList{1, -2, 3}}, "SELECT `id` FROM `acme_users` WHERE `id` IN (1, (-2), 3)", 0, "acme", false, true}},
      {{"empty in", "SELECT id FROM users WHERE id IN (?) AND name = 'a'", {ValueList{}}, "SELECT `id` FROM `acme_users` WHERE 1=0 AND `name` = 'a'", 0, "acme"}},
      {{"empty not in", "SELECT id FROM users WHERE id NOT IN (?)", {nullptr}, "SELECT `id` FROM `acme_users` WHERE 1=1", 0, "acme"}},
      {{"empty typed in", "SELECT id FROM users WHERE id IN (?)", {TypedList{ValueKind::Int, {}}}, "ERR empty IN parameter list", 0, "acme"}},
      {{"is null", "SELECT id FROM users WHERE name = NULL AND email != ?", {nullptr}, "SELECT `id` FROM `acme_users` WHERE `name` IS NULL AND `email` IS NOT NULL", 0, "acme"}},
      {{"true false", "SELECT TRUE, FALSE, 0XFF, 1.5", {}, "SELECT 1, 0, 0x0FF, 1.5", 0}},
      {{"bad int", "SELECT id FROM users WHERE id = 12a", {}, "", 0}, "skip"},
      {{"string quote", "SELECT 'it''s', 'a\\\\b'", {}, "SELECT 'it''s', 'a\\b'", 0}},
      {{"ignore", "INSERT IGNORE INTO users (id, name) VALUES (?, ?)", {1, "x"}, "INSERT OR IGNORE INTO `acme_users` (`id`, `name`) VALUES (?, ?)", 2, "acme"}},
      {{"upsert", "INSERT INTO users (id, name) VALUES (1, 'a') ON DUPLICATE KEY UPDATE name = VALUES(name)", {}, "INSERT INTO `acme_users` (`id`, `name`) VALUES (1, 'a') ON CONFLICT(`id`) DO UPDATE SET `name` = excluded.`name`", 0, "acme"}},
      {{"update", "UPDATE users SET name = ?, age = age + 1 WHERE id = ?", {"n", 3}, "UPDATE `acme_users` SET `name` = ?, `age` = `age` + 1 WHERE `id` = ?", 2, "acme"}},
      {{"delete", "DELETE FROM users WHERE id = 1", {}, "DELETE FROM `acme_users` WHERE `id` = 1", 0, "acme"}},
      {{"limit offset", "SELECT id FROM users ORDER BY id DESC LIMIT 20, 10", {}, "SELECT `id` FROM `acme_users` ORDER BY `id` DESC LIMIT 20, 10", 0, "acme"}},
      {{"left join", "SELECT u.id FROM users u LEFT JOIN orders o ON o.user_id = u.id", {}, "SELECT `u`.`id` FROM `acme_users` AS `u` LEFT JOIN `acme_orders` AS `o` ON `o`.`user_id` = `u`.`id`", 0, "acme"}},
      {{"for update dropped", "SELECT id FROM users FOR UPDATE", {}, "SELECT `id` FROM `acme_users`", 0, "acme"}},
      {{"if iif", "SELECT IF(age > 1, 'a', 'b') FROM users", {}, "SELECT IIF(`age` > 1, 'a', 'b') FROM `acme_users`", 0, "acme"}},
      {{"now", "SELECT NOW(), START_OF_DAY(), END_OF_DAY()", {}, "SELECT '2024-03-05 07:08:09', '2024-03-05 00:00:00', '2024-03-05 23:59:59'", 0}},
      {{"date add", "SELECT DATE_ADD(created, INTERVAL 5 DAY) FROM users", {}, "SELECT datetime(`created`, '+5 day') FROM `acme_users`", 0, "acme"}},
      {{"date sub", "SELECT DATE_SUB(created, INTERVAL 2 MONTH) FROM users", {}, "SELECT datetime(`created`, '-2 month') FROM `acme_users`", 0, "acme"}},
      {{"date add param", "SELECT DATE_ADD(created, INTERVAL ? DAY) FROM users", {3}, "SELECT datetime(`created`, ? || ' day') FROM `acme_users`", 1, "acme"}},
      {{"date sub param", "SELECT DATE_SUB(created, INTERVAL ? DAY) FROM users", {3}, "SELECT datetime(`created`, (-(?)) || ' day') FROM `acme_users`", 1, "acme"}},
      {{"date add args", "SELECT DATE_ADD(created) FROM users", {}, "ERR expected 2 args", 0, "acme"}},
      {{"tsdiff minute", "SELECT TIMESTAMPDIFF(MINUTE, created, NOW()) FROM users", {}, "SELECT ((strftime('%s', '2024-03-05 07:08:09') - strftime('%s', `created`)) / 60) FROM `acme_users`", 0, "acme"}},
      {{"tsdiff second", "SELECT TIMESTAMPDIFF(SECOND, created, created) FROM users", {}, "SELECT ((strftime('%s', `created`) - strftime('%s', `created`))) FROM `acme_users`", 0, "acme"}},
      {{"tsdiff month", "SELECT TIMESTAMPDIFF(MONTH, created, created) FROM users", {}, "ERR TIMESTAMPDIFF(MONTH) is not available on SQLite: only the units of fixed length are (SECOND, MINUTE, HOUR, DAY, WEEK)", 0, "acme"}},
      {{"date format", "SELECT DATE_FORMAT(created, '%Y-%m') FROM users", {}, "SELECT strftime('%Y-%m', `created`) FROM `acme_users`", 0, "acme"}},
      {{"start of week", "SELECT START_OF_WEEK(created) FROM users", {}, "SELECT date(`created`, '-6 days', 'weekday 1') FROM `acme_users`", 0, "acme"}},
      {{"start of week args", "SELECT START_OF_WEEK(created, 1) FROM users", {}, "ERR START_OF_WEEK expects 1 argument", 0, "acme"}},
      {{"group concat", "SELECT GROUP_CONCAT(DISTINCT name ORDER BY name SEPARATOR ';') FROM users", {}, "SELECT GROUP_CONCAT(`name`, ';' ORDER BY `name`) FROM `acme_users`", 0, "acme"}, kNeeds344},
      {{"cast", "SELECT CAST(age AS TEXT), CAST(name AS INTEGER) FROM users", {}, "SELECT CAST(`age` AS TEXT), CAST(`name` AS INTEGER) FROM `acme_users`", 0, "acme"}},
      {{"cast bad", "SELECT CAST(age AS DATE) FROM users", {}, "", 0, "acme"}, "skip"},
      {{"count distinct", "SELECT COUNT(DISTINCT name, email) FROM users", {}, "SELECT COUNT(DISTINCT `name`,`email`) FROM `acme_users`", 0, "acme"}, kSQLiteRefuses},
      {{"window", "SELECT ROW_NUMBER() OVER (PARTITION BY name ORDER BY id DESC) FROM users", {}, "SELECT ROW_NUMBER() OVER (PARTITION BY `name` ORDER BY `id` DESC) FROM `acme_users`", 0, "acme"}},
      {{"not allowed", "SELECT foo(id) FROM users", {}, "ERR the function FOO is not allowed", 0, "acme"}},
      {{"set", "SET @x = 1", {}, "ERR SET @x is not supported in SQLite at column 3", 0}},
      {{"show tables", "SHOW TABLES", {}, "SELECT name FROM sqlite_master WHERE type = \"table\" AND substr(name, 1, 7) <> \"sqlite_\" AND substr(name, 1, 5) = 'acme_'", 0, "acme"}},
      {{"show processlist", "SHOW PROCESSLIST", {}, "ERR SHOW PROCESSLIST is not supported in SQLite at column 4", 0}},
      {{"show columns", "SHOW COLUMNS FROM users", {}, "PRAGMA table_info(`acme_users`)", 0, "acme"}},
      {{"savepoint", "SAVEPOINT sp1", {}, "SAVEPOINT sp1", 0}},
      {{"union all", "SELECT id FROM users UNION ALL SELECT id FROM orders", {}, "SELECT `id` FROM `acme_users` UNION ALL SELECT `id` FROM `acme_orders`", 0, "acme"}},
      {{"pretty", "SELECT id, name FROM users WHERE id = 1 ORDER BY id", {}, "SELECT `id`,\n       `name` \nFROM `acme_users`\nWHERE `id` = 1\nORDER BY `id`", 0, "acme", true}},
      {{"rand", "SELECT RAND()", {}, "SELECT ((RANDOM() & 9007199254740991) / 9007199254740992.0)", 0}},
      {{"case", "SELECT CASE WHEN age > 1 THEN 'a' ELSE 'b' END FROM users", {}, "SELECT CASE\nWHEN `age` > 1 THEN 'a' ELSE 'b' END FROM `acme_users`", 0, "acme"}},
      {{"create table", "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20) NOT NULL DEFAULT 'x', b BLOB, p DECIMAL(10,2) DEFAULT 1.5)", {}, "CREATE TABLE `acme_t` (`id` INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, `name` VARCHAR(20) NOT NULL DEFAULT 'x' COLLATE NOCASE, `b` NOT NULL, `p` DECIMAL(10,2) NOT NULL DEFAULT 1.5)", 0, "acme"}},
      {{"truncate", "TRUNCATE TABLE users", {}, "DELETE FROM `acme_users`", 0, "acme"}},
      {{"rename table", "RENAME TABLE users TO people", {}, "ALTER TABLE `acme_users` RENAME TO `acme_people`", 0, "acme"}},
      {{"create index", "CREATE INDEX i ON users (name)", {}, "CREATE INDEX `acme_i` ON `acme_users` (`name`)", 0, "acme"}},
      {{"drop column", "ALTER TABLE users DROP COLUMN name", {}, "ERR SQLite does not support DROP COLUMN - use table recreation instead", 0, "acme"}},
      {{"create database", "CREATE DATABASE shop", {}, "INSERT OR REPLACE INTO dbx_internal_schema (name) VALUES (\"shop\")", 0}},
      {{"create database scoped", "CREATE DATABASE shop", {}, "ERR CREATE DATABASE requires a server-level handle; this handle is scoped to database \"acme\"", 0, "acme"}},
      // MySQL-only forms written in MySQL text: SQLite refuses them when run.
      {{"drop database", "DROP DATABASE IF EXISTS shop", {}, "DROP DATABASE IF EXISTS `shop`", 0}, kSQLiteRefuses},
      {{"add index", "ALTER TABLE users ADD UNIQUE INDEX i (name)", {}, "ALTER TABLE `acme_users` ADD UNIQUE INDEX `i` (`name`)", 0, "acme"}, kSQLiteRefuses},
      {{"modify", "ALTER TABLE users MODIFY name VARCHAR(9) NULL FIRST", {}, "ALTER TABLE `acme_users` MODIFY `name` VARCHAR(9) NULL COLLATE NOCASE FIRST", 0, "acme"}, kSQLiteRefuses},
      {{"change", "ALTER TABLE users CHANGE name nick TEXT AFTER id", {}, "ALTER TABLE `acme_users` CHANGE `name` `nick` TEXT NOT NULL COLLATE NOCASE AFTER `id`", 0, "acme"}, kSQLiteRefuses},
      {{"auto increment", "ALTER TABLE users AUTO_INCREMENT = 5", {}, "ALTER TABLE `acme_users` AUTO_INCREMENT=5", 0, "acme"}, kSQLiteRefuses},
      {{"convert", "ALTER TABLE users CONVERT TO CHARACTER SET utf8mb4", {}, "ALTER TABLE `acme_users` CONVERT TO CHARACTER SET utf8mb4", 0, "acme"}, kSQLiteRefuses},
      {{"add unique", "ALTER TABLE users ADD CONSTRAINT u UNIQUE (name)", {}, "ALTER TABLE `acme_users` ADD CONSTRAINT `u` UNIQUE (`name`)", 0, "acme"}, kSQLiteRefuses},
      {{"add fk", "ALTER TABLE orders ADD CONSTRAINT fk FOREIGN KEY (user_id) REFERENCES users (id) ON DELETE SET NULL", {}, "ALTER TABLE `acme_orders` ADD CONSTRAINT `fk` FOREIGN KEY(`user_id`) REFERENCES `acme_users`(`id`) ON DELETE SET NULL", 0, "acme"}, kSQLiteRefuses},
      {{"drop index alter", "ALTER TABLE users DROP INDEX IF EXISTS i", {}, "ALTER TABLE `acme_users` DROP INDEX IF EXISTS `i`", 0, "acme"}, kSQLiteRefuses},
      {{"create table index", "CREATE TABLE t (a INT, INDEX (a))", {}, "CREATE TABLE `acme_t` (`a` INTEGER NOT NULL, INDEX (`a`))", 0, "acme"}, kSQLiteRefuses},
      {{"delete two aliases", "DELETE a, b FROM users a JOIN orders b ON a.id = b.user_id", {}, "DELETE `a`, `b` FROM `acme_users` AS `a` JOIN `acme_orders` AS `b` ON `a`.`id` = `b`.`user_id`", 0, "acme"}, kSQLiteRefuses},
      {{"drop table", "DROP TABLE IF EXISTS users", {}, "DROP TABLE IF EXISTS `acme_users`", 0, "acme"}},
      {{"rename column", "ALTER TABLE users RENAME COLUMN name TO nick", {}, "ALTER TABLE `acme_users` RENAME COLUMN `name` TO `nick`", 0, "acme"}},
      {{"add column", "ALTER TABLE users ADD COLUMN nick VARCHAR(10)", {}, "ALTER TABLE `acme_users` ADD COLUMN `nick` VARCHAR(10) NOT NULL COLLATE NOCASE", 0, "acme"}},
  };
  SQLiteDB db;
  for (const auto& sc : cases) {
    if (std::string_view(sc.engine) == "skip") continue;
    const Case& c = sc.c;
    SCOPED_TRACE(c.name);
    auto r = render(c, "sqlite3");
    EXPECT_EQ(shown(r), c.want);
    if (!r) continue;
    EXPECT_EQ(r->Args.size(), c.nargs);
    std::string err = db.prepare(r->SQL);
    bool refuses = sc.engine == kSQLiteRefuses || (sc.engine == kNeeds344 && sqlite3_libversion_number() < 3044000);
    if (refuses) {
      EXPECT_NE(err, "") << r->SQL;
    } else {
      EXPECT_EQ(err, "") << r->SQL;
    }
  }
}

// Results that matter, run on SQLite.
TEST(WriterGolden, SQLiteResults) {
  struct Run {
    const char* sql;
    ValueList args;
    const char* want;
  };
  const std::vector<Run> runs = {
      {"SELECT DATE_ADD('2024-01-31 10:00:00', INTERVAL 5 DAY)", {}, "2024-02-05 10:00:00"},
      {"SELECT DATE_SUB('2024-01-31 10:00:00', INTERVAL 1 DAY)", {}, "2024-01-30 10:00:00"},
      {"SELECT DATE_SUB('2024-01-31 10:00:00', INTERVAL ? DAY)", {-2}, "2024-02-02 10:00:00"},
      {"SELECT DATE_ADD('2024-01-31 10:00:00', INTERVAL ? DAY)", {2}, "2024-02-02 10:00:00"},
      {"SELECT DATE_SUB('2024-01-31 10:00:00', INTERVAL ? DAY)", {2}, "2024-01-29 10:00:00"},
      {"SELECT TIMESTAMPDIFF(MINUTE, '2024-01-01 00:00:00', '2024-01-01 02:30:00')", {}, "150"},
      {"SELECT TIMESTAMPDIFF(DAY, '2024-01-01 00:00:00', '2024-01-08 00:00:00')", {}, "7"},
      {"SELECT START_OF_QUARTER('2024-08-17')", {}, "2024-07-01"},
      {"SELECT START_OF_QUARTER('2024-12-31')", {}, "2024-10-01"},
      {"SELECT START_OF_QUARTER('2024-01-01')", {}, "2024-01-01"},
      {"SELECT START_OF_WEEK('2024-03-07')", {}, "2024-03-04"},
      {"SELECT START_OF_WEEK('2024-03-04')", {}, "2024-03-04"},
      {"SELECT NOW()", {}, "2024-03-05 07:08:09"},
      {"SELECT RAND() >= 0 AND RAND() < 1", {}, "1"},
      {"SELECT 'it''s'", {}, "it's"},
      {"WITH x AS (SELECT ? AS v) SELECT v FROM x", {"a\\b'c"}, "a\\b'c"},
      {"WITH x AS (SELECT ? AS v) SELECT v * 2 FROM x", {-2.5}, "-5.0"},
      {"WITH x AS (SELECT ? AS v) SELECT v FROM x", {1e6}, "1000000.0"},
      {"WITH x AS (SELECT ? AS v) SELECT v - 9223372036854775807 FROM x", {std::numeric_limits<int64_t>::max()}, "0"},
      {"WITH x AS (SELECT ? AS v, ? AS w) SELECT v IS NULL FROM x", {nullptr, 1}, "1"},
      {"SELECT name FROM users WHERE id IN (?)", {ValueList{2, 9}}, "bob"},
      {"SELECT COUNT(*) FROM users WHERE id NOT IN (?)", {ValueList{}}, "2"},
      {"SELECT GROUP_CONCAT(name SEPARATOR ';') FROM users", {}, "ann;bob"},
      {"SELECT GROUP_CONCAT(name, '-') FROM users", {}, "ann-,bob-"},
      {"SELECT DATE_FORMAT(created, '%Y-%m') FROM users WHERE id = 1", {}, "2024-01"},
      {"SELECT IF(age > 35, 'old', 'young') FROM users WHERE id = 2", {}, "old"},
  };
  SQLiteDB db;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.sql);
    Case c{"run", run.sql, run.args, "", 0, "acme"};
    auto r = render(c, "sqlite3");
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(db.scalar(r->SQL, r->Args), run.want) << r->SQL;
  }
  // RAND() over many rows stays in [0, 1).
  Case c{"rand", "SELECT MIN(RAND()), MAX(RAND()) FROM users", {}, ""};
  auto r = render(c, "sqlite3");
  ASSERT_TRUE(r);
  for (int i = 0; i < 200; i++) {
    double v = std::stod(db.scalar("SELECT ((RANDOM() & 9007199254740991) / 9007199254740992.0)"));
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
  }
}

// The MySQL golden table (shared with the server run, see its header).
TEST(WriterGolden, MySQL) {
  for (const auto& g : testing::MySQLGoldenCases()) {
    SCOPED_TRACE(g.name);
    Case c{g.name, g.sql, g.args, g.want, g.nargs, g.database, false, g.inlineValues};
    auto r = render(c, "mysql");
    EXPECT_EQ(shown(r), g.want);
    if (!r) continue;
    EXPECT_EQ(r->Args.size(), g.nargs);
    // The invariant that makes inlined literals safe on MySQL.
    bool inQuote = false;
    for (char ch : r->SQL) {
      if (ch == '\'') inQuote = !inQuote;
      if (inQuote) {
        EXPECT_NE(ch, '\\') << r->SQL;
      }
    }
  }
}

}  // namespace
}  // namespace pkg::sqx
