// Writer cases that need hand-built trees, options or values the dialect's
// text cannot carry: literals, signs, depth, sticky errors, schema shapes,
// Parameters and ExprSQL.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "pkg/sqx/parser.h"
#include "pkg/sqx/writer.h"
#include "vesk/timex/zone.h"

namespace pkg::sqx {
namespace {

std::string lit(const Value& v, bool sqlite) {
  auto r = LiteralSQL(v, sqlite);
  return r ? *r : "ERR " + r.error().Text();
}

TEST(WriterValue, Literals) {
  struct C {
    Value v;
    const char* mysql;
    const char* sqlite;
  };
  const std::vector<C> cases = {
      {nullptr, "null", "null"},
      {true, "true", "true"},
      {int64_t{-5}, "(-5)", "(-5)"},
      {std::numeric_limits<int64_t>::min(), "(-9223372036854775808)", "(-9223372036854775808)"},
      {1e6, "1e+06", "1e+06"},
      {100000.0, "100000", "100000"},
      {0.0001, "0.0001", "0.0001"},
      {1.5e-7, "1.5e-07", "1.5e-07"},
      {-2.5, "(-2.5)", "(-2.5)"},
      {std::nan(""), "ERR cannot render a non-finite number as a SQL literal",
       "ERR cannot render a non-finite number as a SQL literal"},
      {std::numeric_limits<double>::infinity(), "ERR cannot render a non-finite number as a SQL literal",
       "ERR cannot render a non-finite number as a SQL literal"},
      {"it's", "'it''s'", "'it''s'"},
      {"a\\b", "INSERT('x', 1, 1, X'615c62')", "'a\\b'"},
      {std::string("a\0b", 3), "ERR a string containing NUL must be a bound parameter",
       "ERR a string containing NUL must be a bound parameter"},
      {vesk::timex::Date(2024, 3, 5, 7, 8, 9, 0, vesk::timex::FixedZone("X", 3600)), "'2024-03-05 07:08:09'",
       "'2024-03-05 07:08:09'"},
      {ByteString{"ab"}, "ERR cannot render a []uint8 as a SQL literal", "ERR cannot render a []uint8 as a SQL literal"},
      {ValueList{1}, "ERR cannot render a []interface {} as a SQL literal",
       "ERR cannot render a []interface {} as a SQL literal"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lit(c.v, false), c.mysql);
    EXPECT_EQ(lit(c.v, true), c.sqlite);
  }
}

std::string render(const QueryPtr& q, std::string_view driver, std::string_view db = "") {
  auto r = ToSql(q, db, "", driver);
  return r ? r->SQL : "ERR " + r.error().Text();
}

// SELECT DATE_ADD(d, INTERVAL n DAY) with a literal n the parser cannot read.
QueryPtr dateCall(const char* fn, int64_t n) {
  auto q = *Select("SELECT " + std::string(fn) + "(d, INTERVAL 1 DAY)");
  auto* call = static_cast<CallExpr*>(q->Columns[0].get());
  static_cast<DateIntervalExpr*>(call->Args[1].get())->Value = n;
  return q;
}

TEST(WriterFunc, SignedIntervalsOnSQLite) {
  struct C {
    const char* fn;
    int64_t n;
    const char* want;
  };
  const std::vector<C> cases = {
      {"DATE_ADD", 5, "SELECT datetime(`d`, '+5 day')"},
      {"DATE_ADD", -5, "SELECT datetime(`d`, '-5 day')"},
      {"DATE_SUB", 5, "SELECT datetime(`d`, '-5 day')"},
      {"DATE_SUB", -5, "SELECT datetime(`d`, '+5 day')"},
      {"DATE_SUB", std::numeric_limits<int64_t>::min(), "SELECT datetime(`d`, '+9223372036854775808 day')"},
      {"DATE_ADD", std::numeric_limits<int64_t>::min(), "SELECT datetime(`d`, '-9223372036854775808 day')"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(dateCall(c.fn, c.n), "sqlite3"), c.want) << c.fn << " " << c.n;
  EXPECT_EQ(render(dateCall("DATE_ADD", -5), "mysql"), "SELECT DATE_ADD(`d`, INTERVAL -5 DAY)");
}

TEST(Writer, EntryPoints) {
  EXPECT_EQ(render(nullptr, "mysql"), "ERR empty query");
  auto q = *Select("SELECT a FROM t");
  q->setErr(vesk::errorx::New("builder failed"));
  EXPECT_EQ(render(q, "mysql"), "ERR builder failed");
  // Any driver but "sqlite3" is MySQL.
  auto t = *Select("SELECT a FROM t WHERE b = TRUE");
  EXPECT_EQ(render(t, "", "d"), "SELECT `a` FROM `d`.`t` WHERE `b` = true");
  EXPECT_EQ(render(t, "postgres", "d"), "SELECT `a` FROM `d`.`t` WHERE `b` = true");
  EXPECT_EQ(render(t, "sqlite3", "d"), "SELECT `a` FROM `d_t` WHERE `b` = 1");
  // A prefix goes before the database on MySQL only.
  auto r = ToSql(t, "d", "t_", "mysql");
  EXPECT_EQ(r->SQL, "SELECT `a` FROM `t_d`.`t` WHERE `b` = true");
}

class NoTables final : public DecimalCatalog {
 public:
  vesk::Result<CatalogTablePtr> Table(std::string_view) override { return CatalogTablePtr{}; }
};

TEST(Writer, CatalogRefusedUntilDecimalsExist) {
  WriterOptions o;
  o.driver = "sqlite3";
  o.decimals = std::make_shared<NoTables>();
  // With a catalog, a table it does not know fails before anything is written.
  auto r = ToSqlWith(*Select("SELECT a FROM t"), o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "exact decimals: table t does not exist");
  // A statement that reads no table is written as it is.
  r = ToSqlWith(*Select("SELECT 1 + 2.5"), o);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->SQL, "SELECT 1 + 2.5");
  // On MySQL the catalog plays no part.
  o.driver = "mysql";
  EXPECT_TRUE(ToSqlWith(*Select("SELECT a FROM t"), o));
}

TEST(Writer, DeepTreesFailCleanly) {
  // A long AND chain (the parser's left spine) is written by a loop.
  std::string cond = "a = 1";
  for (int i = 0; i < 5000; i++) cond += " AND a = 1";
  auto q = Select("SELECT a FROM t WHERE " + cond);
  ASSERT_TRUE(q) << q.error().Text();
  auto r = ToSql(*q, "", "", "mysql");
  ASSERT_TRUE(r) << r.error().Text();
  // A hand-built right-leaning tree deeper than the cap fails with an error.
  ExprPtr e = std::make_shared<ConstantExpr>();
  static_cast<ConstantExpr*>(e.get())->Kind = Type::INT;
  static_cast<ConstantExpr*>(e.get())->Value = "1";
  for (int i = 0; i < 20000; i++) {
    auto u = std::make_shared<UnaryExpr>();
    u->Operator = Type::NOT;
    u->Operand = e;
    e = u;
  }
  auto s = std::make_shared<SelectQuery>();
  s->Columns.push_back(e);
  auto deep = ToSql(s, "", "", "mysql");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().Text(), "expression nested too deeply");
}

std::string parsed(const char* sql, std::string_view driver, std::string_view db = "", bool pretty = false,
                   ValueList args = {}) {
  auto q = Parse(sql, args);
  if (!q) return "PARSE " + q.error().Text();
  WriterOptions o;
  o.driver = driver;
  o.database = db;
  o.quoteIdents = true;
  o.pretty = pretty;
  auto r = ToSqlWith(*q, o);
  return r ? r->SQL : "ERR " + r.error().Text();
}

TEST(WriterSchema, Shapes) {
  struct C {
    const char* sql;
    const char* driver;
    const char* want;
  };
  const std::vector<C> cases = {
      {"CREATE TABLE t (a INT PRIMARY KEY, b INT PRIMARY KEY)", "mysql",
       "CREATE TABLE `t` (`a` int NOT NULL, `b` int NOT NULL, PRIMARY KEY(`a`)) ENGINE=InnoDb DEFAULT CHARACTER SET = "
       "utf8mb4 DEFAULT COLLATE = utf8mb4_general_ci"},
      {"CREATE TABLE t (a INT PRIMARY KEY)", "other", "CREATE TABLE `t` (`a` int NOT NULL)"},
      {"CREATE TABLE t (a INT PRIMARY KEY)", "sqlite3", "CREATE TABLE `t` (`a` INTEGER NOT NULL)"},
      {"CREATE TABLE t (body TEXT DEFAULT '')", "mysql",
       "CREATE TABLE `t` (`body` text NOT NULL) ENGINE=InnoDb DEFAULT CHARACTER SET = utf8mb4 DEFAULT COLLATE = "
       "utf8mb4_general_ci"},
      {"CREATE TABLE t (c VARCHAR(5) COLLATE binary)", "sqlite3",
       "CREATE TABLE `t` (`c` VARCHAR(5) NOT NULL COLLATE BINARY)"},
      {"CREATE TABLE t (p DECIMAL(12,9) AS (a * 2) STORED)", "sqlite3",
       "ERR column p: an exact decimal on SQLite has 0 to 8 places"},
      {"CREATE TABLE t (s VARCHAR(5) DEFAULT 'a\\\\b')", "other", "CREATE TABLE `t` (`s` varchar(5) NOT NULL DEFAULT _utf8mb4 X'615c62')"},
      {"CREATE TABLE t (d DATETIME DEFAULT now())", "other", "CREATE TABLE `t` (`d` datetime NOT NULL DEFAULT now())"},
      {"ALTER TABLE t ADD PRIMARY KEY (a, b)", "mysql", "ALTER TABLE `t` ADD CONSTRAINT `PRIMARY` PRIMARY KEY (`a`, `b`)"},
      {"ALTER TABLE o ADD CONSTRAINT fk FOREIGN KEY (u) REFERENCES users (id) ON DELETE CASCADE", "mysql",
       "ALTER TABLE `o` ADD CONSTRAINT `fk` FOREIGN KEY(`u`) REFERENCES `users`(`id`) ON DELETE CASCADE"},
      {"ALTER TABLE t DROP PRIMARY KEY", "sqlite3",
       "ERR SQLite does not support DROP PRIMARY KEY - use table recreation instead"},
      {"DROP INDEX i ON t", "sqlite3", "DROP INDEX `i`"},
      {"ALTER TABLE t CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_bin", "mysql",
       "ALTER TABLE `t` CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_bin"},
      {"ALTER TABLE t RENAME COLUMN a TO b", "sqlite3", "ALTER TABLE `t` RENAME COLUMN `a` TO `b`"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.sql, c.driver), c.want) << c.sql;
  EXPECT_EQ(parsed("CREATE INDEX i ON t (a)", "sqlite3", "d"), "CREATE INDEX `d_i` ON `d_t` (`a`)");
  EXPECT_EQ(parsed("DROP INDEX i ON t", "sqlite3", "d"), "DROP INDEX `d_i`");
}

TEST(WriterStatements, PrettyAndShapes) {
  EXPECT_EQ(parsed("INSERT INTO t (a) VALUES (1), (2)", "mysql", "", true),
            "INSERT INTO `t` (`a`)\nVALUES \n       (1), \n       (2)");
  EXPECT_EQ(parsed("DELETE a, b FROM t a JOIN u b ON a.x = b.x", "mysql"),
            "DELETE `a`, `b` FROM `t` AS `a` JOIN `u` AS `b` ON `a`.`x` = `b`.`x`");
  EXPECT_EQ(parsed("INSERT INTO t SELECT a FROM u", "mysql"), "INSERT INTO `t` SELECT `a` FROM `u`");
  EXPECT_EQ(parsed("SELECT a FROM t LEFT JOIN u ON 1 = 1 JOIN v ON 1 = 1", "mysql", "", true),
            "SELECT `a` \nFROM `t`\nLEFT JOIN `u` ON 1 = 1\n JOIN `v` ON 1 = 1");
  EXPECT_EQ(parsed("SELECT a FROM (SELECT a FROM t) x", "mysql"), "SELECT `a` FROM (SELECT `a` FROM `t`) AS `x`");
  // A derived table without alias.
  auto q = *Select("SELECT a FROM t");
  auto fe = std::make_shared<FromExpr>();
  fe->From = std::make_shared<ParenExpr>();
  fe->From->X = *Select("SELECT a FROM u");
  q->From = {fe};
  EXPECT_EQ(render(q, "mysql"), "ERR invalid identifier: empty");
  // WITH ROLLUP right after the grouping items, even when read at the end.
  EXPECT_EQ(parsed("SELECT a, COUNT(*) FROM t GROUP BY a HAVING a > 1 ORDER BY a LIMIT 5 WITH ROLLUP", "mysql"),
            "SELECT `a`, COUNT(*) FROM `t` GROUP BY `a` WITH ROLLUP HAVING `a` > 1 ORDER BY `a` LIMIT 5");
  EXPECT_EQ(parsed("SHOW TABLES FROM other", "sqlite3", "acme"), "ERR invalid database other at column 4");
}

TEST(WriterParams, ParametersAndExprSQL) {
  ValueList args{1, "x", ValueList{2, 3}};
  auto q = Parse("SELECT a FROM t WHERE a = ? AND b = ? AND c IN (?)", args);
  ASSERT_TRUE(q);
  auto p = Parameters(*q);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->size(), 4u);
  EXPECT_EQ(std::get<int64_t>((*p)[3].data), 3);
  auto e = ParseWhere("a.b = 'x\ny' AND c = ?", ValueList{5});
  ASSERT_TRUE(e);
  auto s = ExprSQL(*e);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, "a.b = 'x y' AND c = ?");
}

}  // namespace
}  // namespace pkg::sqx

namespace pkg::sqx {
namespace {

TEST(WriterExpr, FormsAndRefusals) {
  struct C {
    const char* sql;
    const char* driver;
    const char* want;
    ValueList args = {};
    const char* db = "";
  };
  const std::vector<C> cases = {
      {"SHOW DATABASES", "sqlite3", "SELECT name AS Database FROM dbx_internal_schema"},
      {"SHOW DATABASES", "mysql", "SHOW DATABASES"},
      {"SHOW INDEX FROM t", "sqlite3", "PRAGMA index_list(`d_t`)", {}, "d"},
      {"SHOW INDEXES FROM t", "mysql", "SHOW INDEXES FROM `d`.`t`", {}, "d"},
      {"SHOW TABLES", "mysql", "SHOW TABLES"},
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u)", "mysql", "SELECT `a` FROM `t` WHERE `a` IN (SELECT `b` FROM `u`)"},
      {"SELECT a FROM t WHERE NULL = a", "mysql", "SELECT `a` FROM `t` WHERE null = `a`"},
      {"SELECT a FROM t WHERE a <> ?", "mysql", "SELECT `a` FROM `t` WHERE `a` IS NOT NULL", {nullptr}},
      {"SELECT a FROM t WHERE a BETWEEN 1 AND 2 AND NOT b", "mysql",
       "SELECT `a` FROM `t` WHERE `a` BETWEEN 1 AND 2 AND NOT `b`"},
      {"SELECT a FROM t WHERE a IN (?)", "mysql", "SELECT `a` FROM `t` WHERE `a` IN (?)", {5}},
      {"SELECT a FROM t WHERE a IN (?)", "mysql", "ERR empty IN parameter list",
       {TypedList{ValueKind::Int, {}}}},
      {"SELECT typeof(a) FROM t", "mysql", "ERR the function TYPEOF is not allowed"},
      {"SELECT 1 UNION SELECT 2 UNION ALL SELECT 3", "mysql", "SELECT 1 UNION SELECT 2 UNION ALL SELECT 3"},
      {"SELECT GROUP_CONCAT(a SEPARATOR 0x2C) FROM t", "sqlite3", "SELECT GROUP_CONCAT(`a`, CHAR(0x02C)) FROM `t`"},
      {"SELECT GROUP_CONCAT(a SEPARATOR 'x\\\\y') FROM t", "mysql",
       "SELECT GROUP_CONCAT(`a` SEPARATOR X'785c79') FROM `t`"},
      {"SELECT GROUP_CONCAT(a, b) FROM t", "sqlite3", "SELECT GROUP_CONCAT(`a` || `b`) FROM `t`"},
      {"SELECT CAST(a AS DATE) FROM t", "mysql", "PARSE"},
      {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a = 2", "sqlite3",
       "INSERT INTO `t` VALUES (1) ON CONFLICT(id) DO UPDATE SET `a` = 2"},
      {"INSERT INTO t (a, b) VALUES (1, 2) ON DUPLICATE KEY UPDATE", "mysql",
       "INSERT INTO `t` (`a`, `b`) VALUES (1, 2) ON DUPLICATE KEY UPDATE `a` = VALUES(`a`), `b` = VALUES(`b`)"},
      {"INSERT INTO t (a, b) VALUES (1, 2) ON DUPLICATE KEY UPDATE", "sqlite3",
       "INSERT INTO `t` (`a`, `b`) VALUES (1, 2) ON CONFLICT(`a`) DO UPDATE SET `a` = excluded.`a`, `b` = excluded.`b`"},
      {"UPDATE t SET a = 1 WHERE b = 2 ORDER BY c LIMIT 3", "sqlite3",
       "UPDATE `t` SET `a` = 1 WHERE `b` = 2 ORDER BY `c` LIMIT 3"},
      {"WITH x AS (SELECT id FROM users) SELECT users.id FROM users JOIN x ON x.id = users.id", "sqlite3",
       "WITH `x` AS (SELECT `id` FROM `acme_users`) SELECT `users`.`id` FROM `acme_users` JOIN `x` ON `x`.`id` = "
       "`users`.`id`",
       {}, "acme"},
      {"SELECT users.id FROM users WHERE users.id IN (SELECT users.id FROM users)", "sqlite3",
       "SELECT `acme_users`.`id` FROM `acme_users` WHERE `acme_users`.`id` IN (SELECT `acme_users`.`id` FROM "
       "`acme_users`)",
       {}, "acme"},
      {"SELECT TIMESTAMPDIFF('x', a, b)", "mysql", "ERR expected ColumnNameExpr, got *sqx.ConstantExpr"},
      {"SELECT TIMESTAMPDIFF(1, a, b)", "sqlite3", "ERR TIMESTAMPDIFF: expected a unit, got *sqx.ConstantExpr"},
      {"SELECT TIMESTAMPDIFF(DAY, a)", "mysql", "ERR expected 3 args"},
      {"SELECT UTC_TIMESTAMP()", "sqlite3", "SELECT datetime('now')"},
      {"SELECT UTC_TIMESTAMP(1)", "sqlite3", "ERR expected 0 args"},
      {"SELECT DATE_FORMAT(a)", "sqlite3", "ERR expected 2 args"},
      {"SELECT START_OF_QUARTER()", "mysql", "ERR START_OF_QUARTER expects 1 argument"},
      {"SELECT DATE_ADD(a, '1 day')", "sqlite3", "SELECT datetime(`a`, '+' || '1 day')"},
      {"SELECT sum(x)", "mysql", "SELECT SUM(`x`)"},
  };
  for (const auto& c : cases) {
    std::string got = parsed(c.sql, c.driver, c.db, false, c.args);
    if (std::string_view(c.want) == "PARSE") {
      EXPECT_EQ(got.rfind("PARSE", 0), 0u) << c.sql << " -> " << got;
      continue;
    }
    EXPECT_EQ(got, c.want) << c.sql;
  }
}

ExprPtr constant(Type kind, const char* text) {
  auto c = std::make_shared<ConstantExpr>();
  c->Kind = kind;
  c->Value = text;
  return c;
}

std::string renderExpr(const ExprPtr& e, std::string_view driver = "mysql") {
  auto s = std::make_shared<SelectQuery>();
  s->Columns.push_back(e);
  return render(s, driver);
}

TEST(WriterExpr, HandBuiltRefusals) {
  EXPECT_EQ(renderExpr(constant(Type::INT, "-5")), "ERR invalid signed numeric token \"-5\"");
  EXPECT_EQ(renderExpr(constant(Type::INT, "12a")), "ERR invalid numeric literal \"12a\"");
  EXPECT_EQ(renderExpr(constant(Type::INT, "")), "ERR empty numeric literal");
  EXPECT_EQ(renderExpr(constant(Type::HEX, "0x")), "ERR invalid hexadecimal literal \"0x\"");
  EXPECT_EQ(renderExpr(constant(Type::HEX, "0xZZ")), "ERR invalid numeric literal \"0xZZ\"");
  EXPECT_EQ(renderExpr(constant(Type::HEX, "0XFF")), "SELECT 0xFF");
  EXPECT_EQ(renderExpr(constant(Type::FLOAT, "1e5")), "SELECT 1e5");
  EXPECT_EQ(renderExpr(constant(Type::FLOAT, "1e999")), "ERR invalid floating point literal \"1e999\"");
  EXPECT_EQ(renderExpr(constant(Type::FLOAT, "0x1p3")), "ERR invalid floating point literal \"0x1p3\"");
  EXPECT_EQ(renderExpr(constant(Type::IDENT, "x")), "ERR invalid constant type: IDENT x at column 0");
  EXPECT_EQ(renderExpr(constant(Type::DEFAULT, "")), "SELECT default");
  EXPECT_EQ(renderExpr(nullptr), "ERR invalid expr <nil>");
  EXPECT_EQ(renderExpr(std::make_shared<IdentExpr>()), "ERR invalid expr *sqx.IdentExpr");

  auto bin = std::make_shared<BinaryExpr>(constant(Type::INT, "1"), constant(Type::INT, "2"), Type::ASSIGN);
  EXPECT_EQ(renderExpr(bin), "ERR invalid binary operator ASSIGN");
  auto in = std::make_shared<BinaryExpr>(constant(Type::INT, "1"), constant(Type::INT, "2"), Type::IN);
  EXPECT_EQ(renderExpr(in), "ERR invalid IN expression");
  auto un = std::make_shared<UnaryExpr>();
  un->Operator = Type::MUL;
  un->Operand = constant(Type::INT, "1");
  EXPECT_EQ(renderExpr(un), "ERR invalid unary operator MUL");

  for (auto [name, want] : std::vector<std::pair<const char*, const char*>>{
           {"@x", "SELECT @x"}, {"@", "ERR invalid identifier: empty"}, {"@1x", "ERR invalid identifier 1x"}}) {
    auto v = std::make_shared<VariableExpr>();
    v->Name = name;
    EXPECT_EQ(renderExpr(v), want);
  }
  auto as = std::make_shared<AssignmentExpr>();
  as->Variable = "@n";
  as->Value = constant(Type::INT, "1");
  EXPECT_EQ(renderExpr(as), "SELECT @n := 1");

  auto vals = std::make_shared<ValuesExpr>();
  vals->Column = std::make_shared<ColumnNameExpr>();
  vals->Column->Name = "c";
  EXPECT_EQ(renderExpr(vals, "mysql"), "SELECT VALUES(`c`)");
  EXPECT_EQ(renderExpr(vals, "sqlite3"), "SELECT excluded.`c`");

  for (const char* bad : {"1abc", "a-b", "a b", "a`b", ""}) {
    auto c = std::make_shared<ColumnNameExpr>();
    c->Name = bad;
    EXPECT_EQ(renderExpr(c), *bad ? std::string("ERR invalid identifier ") + bad : "ERR invalid identifier: empty");
  }

  // Table names the builders could be handed: checked as the engine names them.
  auto bt = *Select("SELECT a FROM t");
  static_cast<Table*>(bt->From[0].get())->Name = "a-b";
  EXPECT_EQ(render(bt, "sqlite3", "acme"), "ERR invalid identifier acme_a-b");
  EXPECT_EQ(render(bt, "mysql", "acme"), "ERR invalid identifier a-b");
  static_cast<Table*>(bt->From[0].get())->Name = "";
  EXPECT_EQ(render(bt, "sqlite3", "acme"), "ERR invalid identifier: empty");
  auto pr = ToSql(*Select("SELECT a FROM t"), "acme", "x-", "mysql");
  EXPECT_EQ(pr.error().Text(), "invalid identifier x-acme");

  // Join and order kinds outside their tables.
  auto q = *Select("SELECT a FROM t JOIN u ON 1 = 1 ORDER BY a");
  static_cast<Table*>(q->From[0].get())->Joins[0]->Type = Type::SELECT;
  EXPECT_EQ(render(q, "mysql"), "ERR invalid join type: SELECT");
  auto o = *Select("SELECT a FROM t ORDER BY a");
  o->OrderByPart[0]->Type = Type::LIMIT;
  EXPECT_EQ(render(o, "mysql"), "ERR invalid order type LIMIT at column 26");
  // An IN list of one parameter bound to nothing, outside IN's rewrite.
  auto inl = std::make_shared<InExpr>();
  inl->Values.push_back(std::make_shared<ParameterExpr>());
  EXPECT_EQ(renderExpr(inl), "ERR IN parameter must be a value or a list, got null");
  // A SELECT with a recorded error inside another statement.
  auto outer = *Select("SELECT a FROM t WHERE a IN (SELECT b FROM u)");
  auto sub = *Select("SELECT b FROM u");
  sub->setErr(vesk::errorx::New("inner failed"));
  outer->Columns[0] = sub;
  EXPECT_EQ(render(outer, "mysql"), "ERR inner failed");
}

TEST(WriterOptions, AllowedFuncsAndInlining) {
  WriterOptions o;
  o.driver = "sqlite3";
  o.allowedFuncs = std::vector<std::string>{"typeof"};
  auto r = ToSqlWith(*Select("SELECT typeof(x) FROM t"), o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->SQL, "SELECT TYPEOF(x) FROM t");
  EXPECT_EQ(ToSqlWith(*Select("SELECT SUM(x) FROM t"), o).error().Text(), "the function SUM is not allowed");
  // Schema migration: literals, no quotes.
  WriterOptions m;
  m.driver = "mysql";
  m.inlineValues = true;
  ValueList args{"it's", 2.5, true};
  auto ins = Parse("INSERT INTO t (a, b, c) VALUES (?, ?, ?)", args);
  ASSERT_TRUE(ins);
  auto mr = ToSqlWith(*ins, m);
  ASSERT_TRUE(mr);
  EXPECT_EQ(mr->SQL, "INSERT INTO t (a, b, c) VALUES ('it''s', 2.5, true)");
  EXPECT_TRUE(mr->Args.empty());
  ValueList bad{uint64_t{5}};
  auto bq = Parse("SELECT ?", bad);
  EXPECT_EQ(ToSqlWith(*bq, m).error().Text(), "cannot render a uint64 as a SQL literal");
}

}  // namespace
}  // namespace pkg::sqx


namespace pkg::sqx {
namespace {

// Renderings share only read-only tables: many threads over one tree agree.
TEST(Writer, ConcurrentRenderings) {
  ValueList args{ValueList{1, 2, 3}, "x"};
  auto q = Parse("SELECT u.a, NOW(), IF(b, 1, 2) FROM users u JOIN t ON t.id = u.id WHERE u.a IN (?) AND t.b = ?", args);
  ASSERT_TRUE(q);
  WriterOptions o;
  o.driver = "sqlite3";
  o.database = "acme";
  o.clock = vesk::clock::NewUTC();
  o.clock->SetFixed(vesk::timex::Date(2024, 3, 5, 7, 8, 9, 0, vesk::timex::UTC()));
  const auto want = ToSqlWith(*q, o);
  ASSERT_TRUE(want);
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int i = 0; i < 8; i++) {
    threads.emplace_back([&] {
      for (int n = 0; n < 500; n++) {
        auto r = ToSqlWith(*q, o);
        if (!r || r->SQL != want->SQL || r->Args.size() != 4) bad++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace pkg::sqx
