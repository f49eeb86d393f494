// The exact-decimal rewriting for SQLite, statement by statement: dialect
// text and a fixed catalog in, the SQL and its bound values (or the error)
// out. Every rewritten text is also prepared on SQLite, with stand-ins of
// the decimal functions, so each one is SQL that SQLite reads.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include "pkg/sqx/parser.h"
#include "pkg/sqx/writer.h"

namespace pkg::sqx {
namespace {

// t(id INTEGER, price DECIMAL(10,2), qty INTEGER, note TEXT), u(amount
// DECIMAL(12,4)), and crm_deal(price DECIMAL(10,2)) for a writer database.
class PartsCatalog final : public DecimalCatalog {
 public:
  PartsCatalog() {
    tables_["t"] = NewCatalogTable({{"id", -1, false}, {"price", 2, false}, {"qty", -1, false}, {"note", -1, false}});
    tables_["u"] = NewCatalogTable({{"amount", 4, false}});
    tables_["crm_deal"] = NewCatalogTable({{"id", -1, false}, {"price", 2, false}});
    tables_["crm_t"] = tables_["t"];
    tables_["ab"] = NewCatalogTable({{"a", 2, false}, {"b", -1, false}});
    tables_["crm_u"] = tables_["u"];
    tables_["g"] = NewCatalogTable({{"id", -1, false}, {"price", 2, false}, {"total", 2, true}});
  }
  vesk::Result<CatalogTablePtr> Table(std::string_view name) override {
    asked.emplace_back(name);
    auto it = tables_.find(std::string(name));
    return it == tables_.end() ? nullptr : it->second;
  }
  std::vector<std::string> asked;

 private:
  std::map<std::string, CatalogTablePtr> tables_;
};

std::string argsText(const ValueList& args) {
  std::string out;
  for (const auto& a : args) {
    out += out.empty() ? " | " : ", ";
    out += a.IsNull() ? "NULL" : vesk::text::Sprint(a.ToArg());
  }
  return out;
}

// The stand-ins SQLite needs to prepare the rewritten text.
void stub(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_null(ctx); }

sqlite3* preparedDB() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    sqlite3_open(":memory:", &d);
    sqlite3_exec(d,
                 "CREATE TABLE t (id INTEGER PRIMARY KEY, price DECIMAL(10,2), qty INTEGER, note TEXT);"
                 "CREATE TABLE u (amount DECIMAL(12,4));"
                 "CREATE TABLE crm_deal (id INTEGER, price DECIMAL(10,2));"
                 "CREATE TABLE ab (a DECIMAL(10,2), b INTEGER);"
                 "CREATE TABLE g (id INTEGER, price DECIMAL(10,2), total DECIMAL(10,2) GENERATED ALWAYS AS (price) STORED);",
                 nullptr, nullptr, nullptr);
    for (const char* f : {"vok_decimal_mul", "vok_decimal_div", "vok_decimal_rescale", "vok_decimal_from",
                          "vok_decimal_text", "vok_decimal_ceil", "vok_decimal_floor"}) {
      sqlite3_create_function_v2(d, f, -1, SQLITE_UTF8, nullptr, stub, nullptr, nullptr, nullptr);
    }
    for (const char* f : {"CONCAT", "POWER", "LEFT", "GREATEST", "LEAST"}) {
      sqlite3_create_function_v2(d, f, -1, SQLITE_UTF8, nullptr, stub, nullptr, nullptr, nullptr);
    }
    return d;
  }();
  return db;
}

struct Opts {
  std::string database;
  bool stored = false;
};

// "SQL | bound, values" or "ERR message".
std::string render(std::string_view text, ValueList args = {}, Opts opts = {}) {
  auto q = Parse(text, args);
  if (!q) return "PARSE " + q.error().Text();
  WriterOptions o;
  o.driver = "sqlite3";
  o.database = opts.database;
  o.stored = opts.stored;
  o.decimals = std::make_shared<PartsCatalog>();
  auto r = ToSqlWith(*q, o);
  if (!r) return "ERR " + r.error().Text();
  return r->SQL + argsText(r->Args);
}

// Checks every case, then prepares every rewritten SELECT/INSERT/UPDATE/DELETE.
struct Case {
  std::string text;
  std::string want;
  ValueList args = {};
  Opts opts = {};
  bool prepare = true;  // false: the text names what the test schema lacks
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string got = render(c.text, c.args, c.opts);
    EXPECT_EQ(got, c.want) << c.text;
    if (got.starts_with("ERR") || got.starts_with("PARSE") || !c.opts.database.empty() || !c.prepare) continue;
    std::string sql = got.substr(0, got.find(" | "));
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(preparedDB(), sql.c_str(), -1, &st, nullptr);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << sqlite3_errmsg(preparedDB());
    sqlite3_finalize(st);
  }
}

TEST(DecimalScopes, SourcesCTEsAndAliases) {
  check({
      {"SELECT * FROM t JOIN u ON 1 = 1",
       "SELECT t.id AS id, (t.price) / 100.0 AS price, t.qty AS qty, t.note AS note, (u.amount) / 10000.0 AS amount "
       "FROM t JOIN u ON 1 = 1"},
      {"SELECT u.* FROM t JOIN u ON 1 = 1", "SELECT (u.amount) / 10000.0 AS amount FROM t JOIN u ON 1 = 1"},
      {"SELECT * FROM t, (SELECT 1 AS one) x",
       "SELECT t.id AS id, (t.price) / 100.0 AS price, t.qty AS qty, t.note AS note, x.one AS one FROM t, (SELECT 1 "
       "AS one) AS x"},
      {"SELECT * FROM t, (SELECT 1) x",
       "ERR exact decimals: SELECT * reaches a decimal column with no name; give it an alias"},
      {"SELECT x.* FROM t, (SELECT 1) x", "SELECT x.* FROM t, (SELECT 1) AS x"},
      // A CTE shadows the catalog table without a database qualifier.
      {"WITH t AS (SELECT amount AS price FROM u) SELECT price FROM t",
       "WITH t AS (SELECT amount AS price FROM u) SELECT (price) / 10000.0 AS price FROM t"},
      {"SELECT d.price FROM crm.deal AS d", "SELECT (d.price) / 100.0 AS price FROM crm_deal AS d",
       {}, {"crm"}},
      {"SELECT price FROM deal", "SELECT (price) / 100.0 AS price FROM crm_deal", {}, {"crm"}},
      {"SELECT price AS p FROM t UNION SELECT 2.5",
       "SELECT (price) / 100.0 AS p FROM t UNION SELECT 2.5"},
      {"SELECT 1.5 AS x UNION SELECT 2", "SELECT 1.5 AS x UNION SELECT 2"},
      {"SELECT price FROM t UNION SELECT amount FROM u",
       "SELECT (price) / 100.0 AS price FROM t UNION SELECT (amount) / 10000.0 AS amount FROM u"},
      {"WITH RECURSIVE r AS (SELECT price FROM t UNION ALL SELECT price FROM r) SELECT price FROM r",
       "WITH RECURSIVE r AS (SELECT price FROM t UNION ALL SELECT price FROM r) SELECT (price) / 100.0 AS price FROM r"},
      // A source column wins over an alias of the same name.
      {"SELECT qty AS price FROM t ORDER BY price", "SELECT qty AS price FROM t ORDER BY price"},
      {"SELECT b AS a, a AS b FROM t", "SELECT b AS a, a AS b FROM t", {}, {}, false},
      {"INSERT INTO t (id, price) VALUES (1, 2) ON DUPLICATE KEY UPDATE price = excluded.price + 1",
       "INSERT INTO t (id, price) VALUES (1, 200) ON CONFLICT(id) DO UPDATE SET price = excluded.price + 100"},
      {"CREATE TABLE n (p DECIMAL(10,9))", "ERR column p: an exact decimal on SQLite has 0 to 8 places"},
      {"SELECT price FROM nosuch", "ERR exact decimals: table nosuch does not exist"},
      {"SELECT * FROM (t) x", "ERR exact decimals: cannot see the columns of x"},
      {"SELECT t.* FROM t, (t) x",
       "SELECT t.id AS id, (t.price) / 100.0 AS price, t.qty AS qty, t.note AS note FROM t, (t) AS x", {}, {}, false},
      // With a database qualifier the catalog table is used, not the CTE.
      {"WITH t AS (SELECT amount AS price FROM u) SELECT price FROM crm.t",
       "WITH t AS (SELECT amount AS price FROM crm_u) SELECT (price) / 100.0 AS price FROM crm_t", {}, {"crm"}},
      {"SELECT * FROM deal", "SELECT crm_deal.id AS id, (crm_deal.price) / 100.0 AS price FROM crm_deal", {}, {"crm"}},
      // Source columns win over aliases of the same name.
      {"SELECT a AS b, b AS a FROM ab ORDER BY a, b", "SELECT (a) / 100.0 AS b, b AS a FROM ab ORDER BY a, b"},
      {"SELECT AVG(price / 1) FROM t",
       "SELECT (vok_decimal_div(SUM(vok_decimal_div(price, 1, 4)), COUNT(vok_decimal_div(price, 1, 4)), 2)) / "
       "100000000.0 AS \"AVG(price / 1)\" FROM t"},
  });
}

TEST(DecimalKinds, ScalesOfDerivedValues) {
  // The kind shows in the outermost conversion: (x) / 10^scale.
  check({
      {"SELECT price * qty FROM t",
       "SELECT (vok_decimal_mul(price, vok_decimal_from(qty, 8), 2)) / 100000000.0 AS \"price * qty\" FROM t"},
      {"SELECT price * 1.5 FROM t", "SELECT (vok_decimal_mul(price, 15, 0)) / 1000.0 AS \"price * 1.5\" FROM t"},
      {"SELECT price * 2 FROM t", "SELECT (vok_decimal_mul(price, 2, 0)) / 100.0 AS \"price * 2\" FROM t"},
      {"SELECT price * NULL FROM t", "SELECT (vok_decimal_mul(price, null, 0)) / 100.0 AS \"price * null\" FROM t"},
      {"SELECT price / 3 FROM t", "SELECT (vok_decimal_div(price, 3, 4)) / 1000000.0 AS \"price / 3\" FROM t"},
      {"SELECT amount / price FROM t, u",
       "SELECT (vok_decimal_div(amount, price, 6)) / 100000000.0 AS \"amount / price\" FROM t, u"},
      {"SELECT qty / price FROM t",
       "SELECT (vok_decimal_div(vok_decimal_from(qty, 8), price, 2)) / 100000000.0 AS \"qty / price\" FROM t"},
      {"SELECT price + amount FROM t, u",
       "SELECT (vok_decimal_rescale(price, 2, 4) + amount) / 10000.0 AS \"price + amount\" FROM t, u"},
      {"SELECT price - 0.125 FROM t", "SELECT (price - 13) / 100.0 AS \"price - 0.125\" FROM t"},
      {"SELECT 1.5 + 2.25 FROM t", "SELECT 1.5 + 2.25 FROM t"},
      {"SELECT -price FROM t", "SELECT (-price) / 100.0 AS \"-price\" FROM t"},
      {"SELECT CASE WHEN qty > 0 THEN price ELSE amount END FROM t, u",
       "SELECT (CASE\nWHEN qty > 0 THEN vok_decimal_rescale(price, 2, 4) ELSE amount END) / 10000.0 AS "
       "\"CASE\nWHEN qty > 0 THEN price ELSE amount END\" FROM t, u"},
      {"SELECT CASE WHEN qty > 0 THEN 1.5 ELSE 0 END FROM t", "SELECT CASE\nWHEN qty > 0 THEN 1.5 ELSE 0 END FROM t"},
      {"SELECT ROUND(price, 5) FROM t", "SELECT (price) / 100.0 AS \"ROUND(price, 5)\" FROM t"},
      {"SELECT ROUND(price, -1) FROM t",
       "ERR ROUND of an exact decimal takes a constant, non-negative number of places"},
      {"SELECT ROUND(price, ?) FROM t", "ERR ROUND of an exact decimal takes a constant, non-negative number of places",
       {1}},
      {"SELECT ROUND(qty, 1) FROM t", "SELECT ROUND(qty, 1) FROM t"},
      {"SELECT AVG(amount) FROM u",
       "SELECT (vok_decimal_div(SUM(amount), COUNT(amount), 4)) / 100000000.0 AS \"AVG(amount)\" FROM u"},
      {"SELECT MAX(price, amount) FROM t, u",
       "SELECT (MAX(vok_decimal_rescale(price, 2, 4), amount)) / 10000.0 AS \"MAX(price, amount)\" FROM t, u"},
      {"SELECT COUNT(price) FROM t", "SELECT COUNT(price) FROM t"},
      {"SELECT price + ? FROM t", "SELECT (price + vok_decimal_from(?, 2)) / 100.0 AS \"price + ?\" FROM t | true",
       {true}},
      {"SELECT CAST(price AS TEXT), price > 1 FROM t",
       "SELECT vok_decimal_text(price, 2), price > 100 FROM t"},
      {"SELECT (SELECT price FROM t LIMIT 1) AS p", "SELECT ((SELECT price FROM t LIMIT 1)) / 100.0 AS p"},
  });
}

TEST(DecimalArithmetic, ConversionsAndOperators) {
  check({
      {"SELECT id FROM t WHERE price + 1.5 > 0", "SELECT id FROM t WHERE price + 150 > 0"},
      {"SELECT id FROM t WHERE price + 0.005 > 0", "SELECT id FROM t WHERE price + 1 > 0"},
      {"SELECT id FROM t WHERE price - -1.5 > 0", "SELECT id FROM t WHERE price - -150 > 0"},
      {"SELECT id FROM t WHERE price + '2.5' > 0", "SELECT id FROM t WHERE price + 250 > 0"},
      {"SELECT id FROM t WHERE price + '-1.5' > 0", "SELECT id FROM t WHERE price + (-150) > 0"},
      {"SELECT id FROM t, u WHERE price + amount > 0",
       "SELECT id FROM t, u WHERE vok_decimal_rescale(price, 2, 4) + amount > 0"},
      {"SELECT id FROM t WHERE price + qty > 0", "SELECT id FROM t WHERE price + vok_decimal_from(qty, 2) > 0"},
      {"SELECT id FROM t WHERE price % 3 > 0", "SELECT id FROM t WHERE price % 300 > 0"},
      {"SELECT id FROM t WHERE price * 1.5 > 0", "SELECT id FROM t WHERE vok_decimal_mul(price, 15, 0) > 0"},
      {"SELECT id FROM t WHERE price / 3 > 0", "SELECT id FROM t WHERE vok_decimal_div(price, 3, 4) > 0"},
      {"SELECT id FROM t, u WHERE price / amount > 0", "SELECT id FROM t, u WHERE vok_decimal_div(price, amount, 8) > 0"},
      {"UPDATE t SET price = price * qty", "UPDATE t SET price = vok_decimal_mul(price, vok_decimal_from(qty, 8), 8)"},
      {"UPDATE t SET price = (price * qty)",
       "UPDATE t SET price = vok_decimal_rescale((vok_decimal_mul(price, vok_decimal_from(qty, 8), 2)), 8, 2)"},
      {"SELECT id FROM t WHERE price LIKE '1%'", "SELECT id FROM t WHERE vok_decimal_text(price, 2) LIKE '1%'"},
      {"SELECT id FROM t WHERE price NOT LIKE '1%'", "SELECT id FROM t WHERE vok_decimal_text(price, 2) NOT LIKE '1%'"},
      {"SELECT id FROM t WHERE price * 'abc' > 0", "ERR \"abc\" is not a decimal number"},
      {"SELECT id FROM t WHERE price + 'abc' > 0",
       "ERR the literal abc meets an exact decimal: \"abc\" is not a decimal number"},
      {"SELECT id FROM t WHERE price + ? > 0", "SELECT id FROM t WHERE price + ? > 0 | 124", {1.239}},
      {"SELECT id FROM t WHERE price + ? > 0", "ERR a bound value meets an exact decimal: \"x\" is not a decimal number",
       {"x"}},
      {"SELECT id FROM t WHERE price + NULL > 0", "SELECT id FROM t WHERE price + null > 0"},
      {"SELECT id FROM t WHERE price + -'-92233720368547758.08' > 0",
       "ERR the literal -92233720368547758.08 meets an exact decimal: 9223372036854775808e-2 does not fit an exact "
       "decimal of scale 2"},
      {"SELECT id FROM t WHERE price + -'-92233720368547758.07' > 0",
       "SELECT id FROM t WHERE price + -(-9223372036854775807) > 0"},
      {"SELECT id FROM t WHERE qty + 1.5 > 0 AND 1.5 * 2 > 0", "SELECT id FROM t WHERE qty + 1.5 > 0 AND 1.5 * 2 > 0"},
      {"SELECT id FROM t WHERE price & 1 > 0", "ERR exact decimals: a bit operator does not take a decimal"},
      {"SELECT id FROM t WHERE price + '1e30' > 0",
       "ERR the literal 1e30 meets an exact decimal: 1e30 does not fit an exact decimal of scale 2"},
      {"INSERT INTO t (price) VALUES (DEFAULT)", "INSERT INTO t (price) VALUES (default)", {}, {}, false},
      {"UPDATE t SET price = qty", "UPDATE t SET price = vok_decimal_from(qty, 2)"},
      {"UPDATE t SET qty = price", "UPDATE t SET qty = (price) / 100.0"},
      {"UPDATE t SET price = price * 1.1", "UPDATE t SET price = vok_decimal_mul(price, 11, 1)"},
      {"UPDATE t SET note = 'x'", "UPDATE t SET note = 'x'"},
  });
}

TEST(DecimalCalls, FunctionsOverDecimals) {
  check({
      {"SELECT SUM(price), ABS(price), MAX(price), MIN(price) FROM t",
       "SELECT (SUM(price)) / 100.0 AS \"SUM(price)\", (ABS(price)) / 100.0 AS \"ABS(price)\", (MAX(price)) / 100.0 AS "
       "\"MAX(price)\", (MIN(price)) / 100.0 AS \"MIN(price)\" FROM t"},
      {"SELECT ABS(price, 1) FROM t", "ERR ABS takes one argument, got 2"},
      {"SELECT id FROM t GROUP BY id HAVING AVG(price) > 1",
       "SELECT id FROM t GROUP BY id HAVING vok_decimal_div(SUM(price), COUNT(price), 4) > 1000000"},
      {"SELECT id FROM t, u WHERE COALESCE(price, 1.5) > 0 AND IFNULL(price, qty) > 0",
       "SELECT id FROM t, u WHERE COALESCE(price, 150) > 0 AND IFNULL(price, vok_decimal_from(qty, 2)) > 0"},
      {"SELECT id FROM t WHERE IF(qty > 0, price, 0) > 0", "SELECT id FROM t WHERE IIF(qty > 0, price, 0) > 0"},
      {"SELECT IF(price > 0, 'yes', 'no') FROM t", "SELECT IIF(price > 0, 'yes', 'no') FROM t"},
      {"SELECT IF(qty > 0, price) FROM t", "ERR IF takes three arguments, got 2"},
      {"SELECT id FROM t WHERE MOD(price, 0.5) > 0", "SELECT id FROM t WHERE (price % 50) > 0"},
      {"SELECT MOD(price) FROM t", "ERR MOD takes two arguments, got 1"},
      {"SELECT id FROM t WHERE ROUND(price, 1) > 0", "SELECT id FROM t WHERE vok_decimal_rescale(price, 2, 1) > 0"},
      {"SELECT id FROM t WHERE ROUND(price) > 0", "SELECT id FROM t WHERE vok_decimal_rescale(price, 2, 0) > 0"},
      {"SELECT id FROM t WHERE ROUND(price, 3) > 0", "SELECT id FROM t WHERE price > 0"},
      // The call grouped the sum: without it, 1 - price + 1 would be written.
      {"SELECT id FROM t WHERE 1 - ROUND(price + 1, 3) > 0", "SELECT id FROM t WHERE 100 - (price + 100) > 0"},
      {"SELECT id FROM t WHERE ROUND(price * qty, 2) > 0",
       "SELECT id FROM t WHERE vok_decimal_mul(price, vok_decimal_from(qty, 8), 8) > 0"},
      {"SELECT ROUND(qty, price) FROM t", "ERR exact decimals: ROUND takes the decimal as its first argument"},
      {"SELECT FLOOR(price) FROM t", "SELECT vok_decimal_floor(price, 2) FROM t"},
      {"SELECT CEIL((price / 3)) FROM t", "SELECT vok_decimal_div(price, 300, 0, 'ceil') FROM t"},
      {"SELECT CEILING(price * qty) FROM t", "SELECT vok_decimal_mul(price, vok_decimal_from(qty, 8), 10, 'ceil') FROM t"},
      {"SELECT FLOOR(price, 1) FROM t", "ERR FLOOR takes one argument, got 2"},
      {"SELECT CONCAT('Total: ', price) FROM t", "SELECT CONCAT('Total: ', vok_decimal_text(price, 2)) FROM t"},
      {"SELECT POWER(price, 2) FROM t", "SELECT POWER((price) / 100.0, 2) FROM t"},
      {"SELECT DATE_FORMAT(price, '%Y') FROM t", "ERR exact decimals: DATE_FORMAT does not take a decimal on SQLite"},
      {"SELECT COUNT(price) FROM t", "SELECT COUNT(price) FROM t"},
      {"SELECT GREATEST(price, amount, 1.23456) AS g FROM t, u",
       "SELECT (GREATEST(vok_decimal_rescale(price, 2, 4), amount, 12346)) / 10000.0 AS g FROM t, u"},
  });
}

TEST(DecimalComparisons, LiteralsListsAndRanges) {
  check({
      {"SELECT id FROM t WHERE price = 1.5", "SELECT id FROM t WHERE price = 150"},
      {"SELECT id FROM t WHERE price = 1.234", "SELECT id FROM t WHERE (price) * 0 = 1"},
      {"SELECT id FROM t WHERE price != 1.234", "SELECT id FROM t WHERE (price) * 0 = 0"},
      {"SELECT id FROM t WHERE price < 1.234", "SELECT id FROM t WHERE price < 124"},
      {"SELECT id FROM t WHERE price <= 1.234", "SELECT id FROM t WHERE price <= 123"},
      {"SELECT id FROM t WHERE price > 1.234", "SELECT id FROM t WHERE price > 123"},
      {"SELECT id FROM t WHERE price >= 1.234", "SELECT id FROM t WHERE price >= 124"},
      {"SELECT id FROM t WHERE price > -1.234", "SELECT id FROM t WHERE price > -124"},
      {"SELECT id FROM t WHERE 1.234 < price", "SELECT id FROM t WHERE 123 < price"},
      {"SELECT id FROM t WHERE 1.234 > price", "SELECT id FROM t WHERE 124 > price"},
      {"SELECT id FROM t WHERE 1.234 >= price", "SELECT id FROM t WHERE 123 >= price"},
      {"SELECT id FROM t WHERE price = ?", "SELECT id FROM t WHERE (price) * 0 = 1", {1.239}},
      {"SELECT id FROM t WHERE price = ?", "SELECT id FROM t WHERE price = ? | 123", {1.23}},
      {"SELECT id FROM t WHERE price = NULL", "SELECT id FROM t WHERE price IS NULL"},
      {"SELECT id FROM t, u WHERE price = amount", "SELECT id FROM t, u WHERE vok_decimal_rescale(price, 2, 4) = amount"},
      {"SELECT id FROM t WHERE price = qty", "SELECT id FROM t WHERE price = vok_decimal_from(qty, 2)"},
      {"SELECT id FROM t WHERE price IN (1.5, 2.345, NULL)", "SELECT id FROM t WHERE price IN (150, null)"},
      {"SELECT id FROM t WHERE price IN (2.345)", "SELECT id FROM t WHERE (price) * 0 = 1"},
      {"SELECT id FROM t WHERE price NOT IN (2.345)", "SELECT id FROM t WHERE (price) * 0 = 0"},
      {"SELECT id FROM t WHERE 1.234 IN (price, 1.234)", "SELECT id FROM t WHERE 1"},
      {"SELECT id FROM t WHERE 1.234 NOT IN (price, 1.234)", "SELECT id FROM t WHERE 0"},
      // The written rule, where a worked example of the text disagrees.
      {"SELECT id FROM t WHERE 1.234 IN (price, 5)", "SELECT id FROM t WHERE 123.5 IN (price)"},
      {"SELECT id FROM t WHERE ? IN (price, 5)", "SELECT id FROM t WHERE ? IN (price) | 123.5", {1.234}},
      {"SELECT id FROM t WHERE price IN (?)", "SELECT id FROM t WHERE price IN (?, ?) | 150, NULL",
       {ValueList{1.5, 2.345, nullptr}}},
      {"SELECT id FROM t WHERE price IN (?)", "SELECT id FROM t WHERE (price) * 0 = 1", {ValueList{2.345}}},
      {"SELECT id FROM t WHERE price IN (?)", "ERR empty IN parameter list", {TypedList{ValueKind::Double, {}}}},
      {"SELECT id FROM t WHERE price IN (?)", "SELECT id FROM t WHERE 1=0", {ValueList{}}},
      {"SELECT 1 FROM u WHERE amount IN (SELECT price FROM t)",
       "SELECT 1 FROM u WHERE amount IN (SELECT vok_decimal_rescale(price, 2, 4) AS price FROM t)"},
      {"SELECT id FROM t WHERE price BETWEEN 1.234 AND 5.678", "SELECT id FROM t WHERE price BETWEEN 124 AND 567"},
      {"SELECT id FROM t WHERE price BETWEEN 1 AND ?", "SELECT id FROM t WHERE price BETWEEN 100 AND ? | 567", {5.678}},
      // The written rule, where a worked example of the text disagrees.
      {"SELECT id FROM t, u WHERE 1.234 BETWEEN price AND amount",
       "SELECT id FROM t, u WHERE 12340 BETWEEN vok_decimal_rescale(price, 2, 4) AND amount"},
      {"SELECT id FROM t WHERE 1.234 BETWEEN price AND price + 1",
       "SELECT id FROM t WHERE (price <= 123 AND 124 <= price + 100)"},
      {"SELECT id FROM t WHERE qty IN (1.5, 2) AND qty BETWEEN 1 AND 2",
       "SELECT id FROM t WHERE qty IN (1.5, 2) AND qty BETWEEN 1 AND 2"},
      {"SELECT id FROM t WHERE 45035996273704.961 IN (price)",
       "ERR exact decimals: 4503599627370496 and a fraction is too large to compare"},
      {"SELECT id FROM t WHERE price = -'-9223372036854775808'",
       "ERR the literal -9223372036854775808 meets an exact decimal: 9223372036854775808e0 does not fit an exact "
       "decimal of scale 2"},
  });
}

TEST(DecimalProjections, OutermostUnionsAndWrites) {
  check({
      {"SELECT price, qty FROM t", "SELECT (price) / 100.0 AS price, qty FROM t"},
      {"SELECT price, qty FROM t", "SELECT price, qty FROM t", {}, {"", true}},
      {"SELECT id FROM t WHERE id IN (SELECT price FROM t)",
       "SELECT id FROM t WHERE vok_decimal_from(id, 2) IN (SELECT price FROM t)"},
      {"SELECT x.price FROM (SELECT price FROM t) x", "SELECT (x.price) / 100.0 AS price FROM (SELECT price FROM t) AS x"},
      {"SELECT * FROM t",
       "SELECT t.id AS id, (t.price) / 100.0 AS price, t.qty AS qty, t.note AS note FROM t"},
      {"SELECT id FROM t", "SELECT id FROM t"},
      {"SELECT price * qty AS total FROM t ORDER BY total",
       "SELECT (vok_decimal_mul(price, vok_decimal_from(qty, 8), 2)) / 100000000.0 AS total FROM t ORDER BY "
       "(vok_decimal_mul(price, vok_decimal_from(qty, 8), 2))"},
      {"SELECT price * qty AS total FROM t GROUP BY total",
       "SELECT (vok_decimal_mul(price, vok_decimal_from(qty, 8), 2)) / 100000000.0 AS total FROM t GROUP BY total"},
      {"SELECT price AS p FROM t GROUP BY id HAVING p > 1.5",
       "SELECT (price) / 100.0 AS p FROM t GROUP BY id HAVING (price) > 150"},
      {"SELECT price + 1 FROM t", "SELECT (price + 100) / 100.0 AS \"price + 1\" FROM t"},
      {"SELECT id FROM t WHERE id IN (SELECT price FROM t UNION SELECT amount FROM u)",
       "SELECT id FROM t WHERE vok_decimal_from(id, 4) IN (SELECT vok_decimal_rescale(price, 2, 4) AS price FROM t UNION SELECT amount FROM "
       "u)"},
      {"INSERT INTO t (price, qty, note) VALUES (1.5, 2.5, 'x')",
       "INSERT INTO t (price, qty, note) VALUES (150, 2.5, 'x')"},
      {"INSERT INTO t VALUES (1, 1.5, 2, 'x')", "INSERT INTO t VALUES (1, 150, 2, 'x')"},
      {"INSERT INTO g VALUES (1, 1.5)", "INSERT INTO g VALUES (1, 150)"},
      {"INSERT INTO t (price) SELECT amount FROM u",
       "INSERT INTO t (price) SELECT vok_decimal_rescale(amount, 4, 2) AS amount FROM u"},
      {"INSERT INTO t (qty) SELECT amount FROM u", "INSERT INTO t (qty) SELECT (amount) / 10000.0 AS amount FROM u"},
      {"INSERT INTO t (price) VALUES (?)", "INSERT INTO t (price) VALUES (?) | 1235", {12.345}},
      {"SELECT * FROM (SELECT price * 2 FROM t) x",
       "ERR exact decimals: SELECT * reaches a decimal column with no name; give it an alias"},
      {"SELECT id FROM t GROUP BY id ORDER BY SUM(price) DESC", "SELECT id FROM t GROUP BY id ORDER BY SUM(price) DESC"},
      {"DELETE FROM t WHERE price = 1.234", "DELETE FROM t WHERE (price) * 0 = 1"},
  });
}

TEST(DecimalProjections, DefaultsAndGeneratedColumns) {
  check({
      {"CREATE TABLE n (price DECIMAL(10,2) NOT NULL DEFAULT '1.5')",
       "CREATE TABLE n (price DECIMAL(10,2) NOT NULL DEFAULT 150)"},
      {"CREATE TABLE n (price DECIMAL(10,2) NOT NULL DEFAULT 'abc')",
       "ERR the default of price: \"abc\" is not a decimal number"},
  });
}

// Generated columns take an expression the dialect text cannot write; the
// tree is edited directly.
TEST(DecimalProjections, GeneratedColumnsMatchCreateTable) {
  struct Case {
    std::string gen, type, wantCreate, wantMap;
  };
  for (const auto& c : std::vector<Case>{
           {"price * qty", "DECIMAL(12,2)", "vok_decimal_mul(price, vok_decimal_from(qty, 8), 8)",
            "vok_decimal_mul(price, vok_decimal_from(qty, 8), 8)"},
           {"price", "TEXT", "(price) / 100.0", "(price) / 100.0"},
           {"price + 1", "DECIMAL(12,4)", "vok_decimal_rescale(price + 100, 2, 4)",
            "vok_decimal_rescale(price + 100, 2, 4)"},
       }) {
    ValueList args;
    auto q = Parse("CREATE TABLE n (price DECIMAL(10,2), qty INT, total " + c.type + ")", args);
    ASSERT_TRUE(q) << q.error().Text();
    auto w = ParseWhere(c.gen);
    ASSERT_TRUE(w);
    auto& ct = static_cast<CreateTableQuery&>(**q);
    ct.Columns[2]->Generated = *w;
    WriterOptions o;
    o.driver = "sqlite3";
    o.quoteIdents = true;
    o.decimals = std::make_shared<PartsCatalog>();
    auto r = ToSqlWith(*q, o);
    ASSERT_TRUE(r) << r.error().Text();
    std::string unquoted;
    for (char ch : r->SQL) {
      if (ch != '`') unquoted += ch;
    }
    EXPECT_NE(unquoted.find("GENERATED ALWAYS AS (" + c.wantCreate + ") STORED"), std::string::npos) << unquoted;
    auto m = SQLiteGeneratedExprs(ct);
    ASSERT_TRUE(m) << m.error().Text();
    EXPECT_EQ((*m)["total"], c.wantMap);
  }
  // A generated column that reads another table: its catalog knows none.
  ValueList args;
  auto q = Parse("CREATE TABLE n (price DECIMAL(10,2), total DECIMAL(10,2))", args);
  ASSERT_TRUE(q);
  auto w = ParseWhere("price + (SELECT amount FROM u)");
  ASSERT_TRUE(w);
  auto& ct = static_cast<CreateTableQuery&>(**q);
  ct.Columns[1]->Generated = *w;
  auto m = SQLiteGeneratedExprs(ct);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Text(), "generated column total: exact decimals: table u does not exist");
}

TEST(DecimalScopes, OneCatalogQuestionPerTable) {
  ValueList args;
  auto q = Parse(
      "SELECT price FROM t WHERE price IN (SELECT price FROM t) AND price > (SELECT MAX(amount) FROM u) "
      "UNION SELECT amount FROM u",
      args);
  ASSERT_TRUE(q);
  auto cat = std::make_shared<PartsCatalog>();
  WriterOptions o;
  o.driver = "sqlite3";
  o.decimals = cat;
  ASSERT_TRUE(ToSqlWith(*q, o));
  EXPECT_EQ(cat->asked, (std::vector<std::string>{"t", "u"}));
}

// Deep trees fail with the writer's depth error, never a stack overflow.
TEST(DecimalScopes, DeepTreesAreRefused) {
  std::string sum = "SELECT id FROM t WHERE price";
  for (int i = 0; i < 4000; i++) sum += " + price";
  EXPECT_EQ(render(sum + " > 0"), "ERR expression nested too deeply");
}

// A comparison with a literal stays a comparison of the stored column with
// an integer, so SQLite still searches the column's index.
TEST(DecimalComparisons, IndexStillServesLiteralComparisons) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (id INTEGER, price DECIMAL(10,2), qty INTEGER, note TEXT);"
                             "CREATE INDEX t_price ON t (price)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  for (std::string text : {"SELECT id FROM t WHERE price < 7.125", "SELECT id FROM t WHERE price = 7.12",
                           "SELECT id FROM t WHERE price BETWEEN 1.234 AND 5.678",
                           "SELECT id FROM t WHERE price IN (1.5, 2.25)"}) {
    std::string got = render(text);
    ASSERT_FALSE(got.starts_with("ERR")) << got;
    std::string plan;
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + got).c_str(), -1, &st, nullptr), SQLITE_OK) << got;
    while (sqlite3_step(st) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
    sqlite3_finalize(st);
    EXPECT_NE(plan.find("USING INDEX t_price"), std::string::npos) << got << ": " << plan;
  }
  sqlite3_close(db);
}

// Each alias refers to the one before it twice: without remembering the
// kinds already resolved, the rendering would take 2^n steps.
TEST(DecimalScopes, AliasChainsRenderInLinearTime) {
  std::string text = "SELECT price AS a0";
  for (int i = 1; i < 40; i++) {
    text += ", a" + std::to_string(i - 1) + " * a" + std::to_string(i - 1) + " AS a" + std::to_string(i);
  }
  text += " FROM t ORDER BY a39";
  std::string got = render(text);
  EXPECT_TRUE(got.starts_with("SELECT (price) / 100.0 AS a0")) << got.substr(0, 200);
  EXPECT_NE(got.find("ORDER BY (vok_decimal_mul(a38, a38, 8))"), std::string::npos) << got.substr(got.size() - 200);
}

}  // namespace
}  // namespace pkg::sqx
