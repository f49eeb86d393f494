#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include "pkg/sqx/parser.h"
#include "pkg/sqx/writer.h"

namespace pkg::sqx {
namespace {

// A fixed catalog: t has an exact decimal column, plain has none. It counts
// the questions it was asked.
class FixedCatalog final : public DecimalCatalog {
 public:
  FixedCatalog() {
    tables_["t"] = NewCatalogTable({{"a", -1, false}, {"price", 2, false}});
    tables_["acme_t"] = tables_["t"];
    tables_["plain"] = NewCatalogTable({{"x", -1, false}, {"y", -1, false}});
    tables_["acme_plain"] = tables_["plain"];
  }
  vesk::Result<CatalogTablePtr> Table(std::string_view name) override {
    asked.emplace_back(name);
    if (name == "broken") return std::unexpected(vesk::errorx::New("boom"));
    auto it = tables_.find(std::string(name));
    return it == tables_.end() ? nullptr : it->second;
  }
  std::vector<std::string> asked;

 private:
  std::map<std::string, CatalogTablePtr> tables_;
};

// generated: the name of a column of CREATE TABLE or ADD COLUMN to make
// generated (the dialect text has no syntax for it).
std::string render(std::string_view text, std::string_view database = "", std::string_view generated = "") {
  ValueList args;
  auto q = Parse(text, args);
  if (!q) return "PARSE " + q.error().Text();
  if (!generated.empty()) {
    auto one = std::make_shared<ConstantExpr>();
    one->Kind = Type::INT;
    one->Value = "1";
    if (auto* ct = dynamic_cast<CreateTableQuery*>(q->get())) {
      for (auto& c : ct->Columns) {
        if (c->Name == generated) c->Generated = one;
      }
    } else if (auto* ac = dynamic_cast<AddColumnQuery*>(q->get())) {
      ac->Column->Generated = one;
    }
  }
  WriterOptions o;
  o.driver = "sqlite3";
  o.database = std::string(database);
  o.decimals = std::make_shared<FixedCatalog>();
  auto r = ToSqlWith(*q, o);
  if (!r) return "ERR " + r.error().Text();
  return r->SQL;
}

TEST(DecimalMode, PlainStatementsAreWrittenAsWithoutACatalog) {
  for (std::string text : {
           "SELECT x FROM plain WHERE x > 1.5",
           "SELECT x, COUNT(*) FROM plain GROUP BY x ORDER BY x",
           "INSERT INTO plain (x, y) VALUES (1, 'a')",
           "UPDATE plain SET x = x + 1 WHERE y = 'b'",
           "DELETE FROM plain WHERE x = 2",
           "SELECT 1 + 2.5",
           "DROP TABLE t",
           "CREATE INDEX i ON t (price)",
           "SELECT a FROM t",
           "SELECT x FROM plain JOIN t ON t.a = plain.x",
       }) {
    ValueList args;
    auto q = Parse(text, args);
    ASSERT_TRUE(q) << text << ": " << q.error().Text();
    WriterOptions o;
    o.driver = "sqlite3";
    auto want = ToSqlWith(*q, o);
    ASSERT_TRUE(want) << text;
    EXPECT_EQ(render(text), want->SQL) << text;
  }
}

// The statements the writer once refused are now rewritten; a table the
// catalog does not know fails before any SQL is written.
TEST(DecimalMode, StatementsOverDecimalColumnsAreRewritten) {
  struct Case {
    std::string text, database, want, generated = "";
  };
  for (const auto& c : std::vector<Case>{
           {"SELECT price FROM t", "", "SELECT (price) / 100.0 AS price FROM t"},
           {"SELECT x FROM plain WHERE x IN (SELECT a FROM t)", "", "SELECT x FROM plain WHERE x IN (SELECT a FROM t)"},
           {"SELECT x FROM plain UNION SELECT price FROM t", "",
            "SELECT x FROM plain UNION SELECT (price) / 100.0 AS price FROM t"},
           {"INSERT INTO t (a, price) VALUES (1, 2.5)", "", "INSERT INTO t (a, price) VALUES (1, 250)"},
           {"INSERT INTO plain (x) SELECT a FROM t", "", "INSERT INTO plain (x) SELECT a FROM t"},
           {"UPDATE t SET price = 3 WHERE a = 1", "", "UPDATE t SET price = 300 WHERE a = 1"},
           {"DELETE FROM t WHERE price > 1", "", "DELETE FROM t WHERE price > 100"},
           {"SELECT price FROM t", "acme", "SELECT (price) / 100.0 AS price FROM acme_t"},
           {"SELECT x FROM broken", "", "ERR read the columns of broken: boom"},
           {"SELECT x FROM nosuch", "", "ERR exact decimals: table nosuch does not exist"},
           {"CREATE TABLE n (p DECIMAL(10,2), g INT)", "",
            "CREATE TABLE n (p DECIMAL(10,2) NOT NULL, g INTEGER GENERATED ALWAYS AS (1) STORED)", "g"},
           {"CREATE TABLE n (p DECIMAL(10,2))", "", "CREATE TABLE n (p DECIMAL(10,2) GENERATED ALWAYS AS (100) STORED)",
            "p"},
           {"ALTER TABLE t ADD COLUMN g INT", "", "ALTER TABLE t ADD COLUMN g INTEGER GENERATED ALWAYS AS (1) STORED",
            "g"},
           {"ALTER TABLE plain ADD COLUMN g DECIMAL(10,2)", "",
            "ALTER TABLE plain ADD COLUMN g DECIMAL(10,2) GENERATED ALWAYS AS (100) STORED", "g"},
       }) {
    EXPECT_EQ(render(c.text, c.database, c.generated), c.want) << c.text;
  }
}

TEST(DecimalMode, DecimalDefaultsAreScaled) {
  struct Case {
    std::string text, want;
  };
  for (const auto& c : std::vector<Case>{
           {"CREATE TABLE n (p DECIMAL(10,2) NOT NULL DEFAULT '1.005')",
            "CREATE TABLE n (p DECIMAL(10,2) NOT NULL DEFAULT 101)"},
           {"CREATE TABLE n (p DECIMAL(10) NOT NULL DEFAULT '-2.5')", "CREATE TABLE n (p DECIMAL(10) NOT NULL DEFAULT -3)"},
           {"CREATE TABLE n (p DECIMAL(10,1) NOT NULL DEFAULT \"7\")", "CREATE TABLE n (p DECIMAL(10,1) NOT NULL DEFAULT 70)"},
           {"CREATE TABLE n (p DECIMAL(10,2) NOT NULL DEFAULT 'x')",
            "ERR the default of p: \"x\" is not a decimal number"},
           {"CREATE TABLE n (p DECIMAL(10,9))", "ERR column p: an exact decimal on SQLite has 0 to 8 places"},
           {"ALTER TABLE plain ADD COLUMN d DECIMAL(12,4) NOT NULL DEFAULT 2.5",
            "ALTER TABLE plain ADD COLUMN d DECIMAL(12,4) NOT NULL DEFAULT 25000"},
       }) {
    std::string got = render(c.text);
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(DecimalMode, OneCatalogQuestionPerTable) {
  ValueList args;
  auto q = Parse("SELECT x FROM plain WHERE x IN (SELECT x FROM plain) AND x > (SELECT 1 FROM nosuch)", args);
  ASSERT_TRUE(q);
  auto cat = std::make_shared<FixedCatalog>();
  WriterOptions o;
  o.driver = "sqlite3";
  o.decimals = cat;
  // Absent tables are remembered too; the absent one fails the rendering.
  ASSERT_FALSE(ToSqlWith(*q, o));
  EXPECT_EQ(cat->asked, (std::vector<std::string>{"plain", "nosuch"}));
}

// The scaled defaults run on SQLite and store the scaled integer.
TEST(DecimalMode, ScaledDefaultRunsOnSQLite) {
  std::string sql = render("CREATE TABLE n (a INT NOT NULL, p DECIMAL(10,2) NOT NULL DEFAULT '12.345')");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO n (a) VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT p, typeof(p) FROM n", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(st, 0), 1235);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "integer");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

}  // namespace
}  // namespace pkg::sqx
