// Whole statements over exact decimals, three ways: rewritten and run on
// SQLite, and evaluated unscaled in exact rationals at the scales and
// roundings the rewriting promises. A seeded generator makes the schema,
// the rows (NULLs and values near the limits) and the statements; SQLite
// must return exactly the oracle's rows, or fail with an overflow error
// where the oracle meets an intermediate beyond 64 bits. Built where gmpxx
// is installed.
#if defined(VOK_HAVE_GMP)
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pkg/dbx/decimal.h"
#include "pkg/dbx/decimal_oracle_test.h"
#include "pkg/dbx/sqlite.h"
#include "pkg/sqx/parser.h"
#include "pkg/sqx/writer.h"

namespace pkg::dbx {
namespace {

using namespace oracle;

// The catalog of the generated schema.
class SchemaCatalog final : public sqx::DecimalCatalog {
 public:
  explicit SchemaCatalog(const Schema& s) {
    tables_["t"] = sqx::NewCatalogTable(
        {{"id", -1, false}, {"a", s.sa, false}, {"b", s.sb, false}, {"n", -1, false}});
    tables_["t2"] = sqx::NewCatalogTable({{"id", -1, false}, {"x", s.s2, false}});
  }
  vesk::Result<sqx::CatalogTablePtr> Table(std::string_view name) override {
    auto it = tables_.find(std::string(name));
    return it == tables_.end() ? nullptr : it->second;
  }

 private:
  std::map<std::string, sqx::CatalogTablePtr> tables_;
};

// One result cell as SQLite gave it.
struct Cell {
  int type = SQLITE_NULL;
  int64_t i = 0;
  double d = 0;
};

struct Outcome {
  std::string error;  // empty: rows
  std::vector<std::vector<Cell>> rows;
};

Outcome runSQL(sqlite3* db, const std::string& sql, const sqx::ValueList& args) {
  Outcome out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    out.error = std::string("prepare: ") + sqlite3_errmsg(db);
    return out;
  }
  for (size_t i = 0; i < args.size(); i++) {
    const auto& v = args[i];
    int idx = static_cast<int>(i + 1);
    switch (v.kind()) {
      case sqx::ValueKind::Null: sqlite3_bind_null(st, idx); break;
      case sqx::ValueKind::Int: sqlite3_bind_int64(st, idx, std::get<int64_t>(v.data)); break;
      case sqx::ValueKind::Double: sqlite3_bind_double(st, idx, std::get<double>(v.data)); break;
      case sqx::ValueKind::Text: {
        const auto& s = std::get<std::string>(v.data);
        sqlite3_bind_text(st, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        break;
      }
      default: sqlite3_bind_null(st, idx); break;
    }
  }
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      out.error = sqlite3_errmsg(db);
      break;
    }
    std::vector<Cell> row;
    for (int c = 0; c < sqlite3_column_count(st); c++) {
      Cell cell;
      cell.type = sqlite3_column_type(st, c);
      if (cell.type == SQLITE_INTEGER) cell.i = sqlite3_column_int64(st, c);
      if (cell.type == SQLITE_FLOAT) cell.d = sqlite3_column_double(st, c);
      row.push_back(cell);
    }
    out.rows.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  return out;
}

bool overflowText(const std::string& e) {
  return e.find("overflows an exact decimal") != std::string::npos ||
         e.find("does not fit an exact decimal") != std::string::npos || e == "integer overflow";
}

// What a cell must hold for an oracle value: the stored form exactly, the
// read form as the double nearest the value while the scaled integer stays
// within ±2^53 (beyond, only that it is a real number).
std::string cellMismatch(const Cell& got, const OValue& want, bool stored) {
  auto show = [&] {
    std::string g = got.type == SQLITE_NULL      ? "NULL"
                     : got.type == SQLITE_INTEGER ? std::to_string(got.i)
                     : got.type == SQLITE_FLOAT   ? vesk::text::Sprintf("%v", got.d)
                                                  : "?";
    return "got " + g + ", want " + want.show();
  };
  if (want.null) return got.type == SQLITE_NULL ? "" : show();
  if (want.kind != Kind::Decimal || stored) {
    const mpz_class& n = want.kind == Kind::Decimal ? want.scaled : want.whole;
    if (got.type != SQLITE_INTEGER || mpz_class(std::to_string(got.i)) != n) return show();
    return "";
  }
  if (got.type != SQLITE_FLOAT) return show();
  if (abs(want.scaled) > mpz_class("9007199254740992")) return "";
  double expect = static_cast<double>(want.scaled.get_si()) / static_cast<double>(pow10i(want.scale));
  return got.d == expect ? "" : show();
}

class StatementOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    Startup();
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    ASSERT_TRUE(registerDecimalFuncs(db_));
  }
  void TearDown() override { sqlite3_close(db_); }

  void load(const Schema& s) {
    std::string ddl = "DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS t2;"
                      "CREATE TABLE t (id INTEGER PRIMARY KEY, a DECIMAL(18," +
                      std::to_string(s.sa) + "), b DECIMAL(18," + std::to_string(s.sb) +
                      "), n INTEGER); CREATE TABLE t2 (id INTEGER PRIMARY KEY, x DECIMAL(18," +
                      std::to_string(s.s2) + "));";
    ddl += s.insertSQL();
    ASSERT_EQ(sqlite3_exec(db_, ddl.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }

  // Renders the dialect text; the error text when it fails.
  std::optional<sqx::Rendered> render(const Schema& s, const std::string& text, sqx::ValueList args, bool stored,
                                      std::string& err) {
    auto q = sqx::Parse(text, args);
    if (!q) {
      err = "parse: " + q.error().Text();
      return std::nullopt;
    }
    sqx::WriterOptions o;
    o.driver = "sqlite3";
    o.stored = stored;
    o.decimals = std::make_shared<SchemaCatalog>(s);
    auto r = sqx::ToSqlWith(*q, o);
    if (!r) {
      err = r.error().Text();
      return std::nullopt;
    }
    return *r;
  }

  sqlite3* db_ = nullptr;
};

// Compares one generated statement; returns a description of a disagreement.
std::string compare(const Prediction& want, const Outcome& got, bool stored, bool sorted) {
  if (want.renderError) return "the oracle expected a rendering error";
  if (want.runError) {
    if (got.error.empty()) return "the oracle expected an overflow, SQLite returned rows";
    if (!overflowText(got.error)) return "error is not an overflow: " + got.error;
    return "";
  }
  if (!got.error.empty()) return "SQLite failed: " + got.error;
  std::vector<std::vector<Cell>> rows = got.rows;
  if (rows.size() != want.rows.size()) {
    return vesk::text::Sprintf("%d rows, the oracle has %d", static_cast<int64_t>(rows.size()),
                               static_cast<int64_t>(want.rows.size()));
  }
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  if (sorted) {
    // UNION rows come in any order: match each oracle row to a distinct one.
    std::vector<bool> used(rows.size());
    for (size_t w = 0; w < want.rows.size(); w++) {
      bool found = false;
      for (size_t g = 0; g < rows.size() && !found; g++) {
        if (used[g]) continue;
        bool same = true;
        for (size_t c = 0; c < want.rows[w].size() && same; c++) same = cellMismatch(rows[g][c], want.rows[w][c], stored).empty();
        if (same) {
          used[g] = true;
          order[w] = g;
          found = true;
        }
      }
      if (!found) return "row " + std::to_string(w) + " of the oracle is missing: " + want.rows[w][0].show();
    }
    return "";
  }
  for (size_t r = 0; r < rows.size(); r++) {
    if (rows[r].size() != want.rows[r].size()) return "column count differs";
    for (size_t c = 0; c < rows[r].size(); c++) {
      std::string m = cellMismatch(rows[r][c], want.rows[r][c], stored);
      if (!m.empty()) return "row " + std::to_string(r) + " column " + std::to_string(c) + ": " + m;
    }
  }
  return "";
}

void runSeeds(sqlite3* db, const std::vector<uint64_t>& seeds, bool mild, int perSeed, Stats& stats,
              const std::function<void(const Schema&)>& load,
              const std::function<std::optional<sqx::Rendered>(const Schema&, const std::string&, sqx::ValueList, bool,
                                                                std::string&)>& render) {
  for (uint64_t seed : seeds) {
    Generator gen(seed, mild);
    for (int i = 0; i < perSeed; i++) {
      Schema s = gen.schema();
      ASSERT_NO_FATAL_FAILURE(load(s));
      Statement st = gen.statement(s);
      for (bool stored : {true, false}) {
        if (st.writes && !stored) continue;
        Prediction want = predict(s, st, stored);
        if (want.openPoint) {
          stats.openPoints++;
          continue;
        }
        std::string err;
        auto r = render(s, st.text, st.args, stored, err);
        std::string where = std::string(mild ? "mild " : "") + "seed " + std::to_string(seed) + " #" + std::to_string(i) + " (" + s.describe() +
                            (stored ? ", stored" : ", read") + "): " + st.text + "\n  ";
        if (!r) {
          ASSERT_TRUE(want.renderError) << where << "rendering failed: " << err;
          stats.renderErrors++;
          continue;
        }
        ASSERT_FALSE(want.renderError) << where << r->SQL << "\n  rendered, the oracle expected a rendering error";
        if (st.writes) {
          ASSERT_EQ(sqlite3_exec(db, "SAVEPOINT w", nullptr, nullptr, nullptr), SQLITE_OK);
          Outcome o = runSQL(db, r->SQL, r->Args);
          Outcome after = runSQL(db, st.readBack, {});
          ASSERT_EQ(sqlite3_exec(db, "ROLLBACK TO w; RELEASE w", nullptr, nullptr, nullptr), SQLITE_OK);
          if (!want.runError && !o.error.empty()) FAIL() << where << r->SQL << "\n  SQLite failed: " << o.error;
          if (want.runError) {
            ASSERT_FALSE(o.error.empty()) << where << r->SQL << "\n  the oracle expected an overflow";
            ASSERT_TRUE(overflowText(o.error)) << where << r->SQL << "\n  " << o.error;
            stats.runErrors++;
            continue;
          }
          std::string m = compare(want, after, true, false);
          ASSERT_TRUE(m.empty()) << where << r->SQL << "\n  " << m;
          stats.agreed++;
          continue;
        }
        Outcome o = runSQL(db, r->SQL, r->Args);
        std::string m = compare(want, o, stored, st.unordered);
        ASSERT_TRUE(m.empty()) << where << r->SQL << "\n  " << m;
        if (want.runError) {
          stats.runErrors++;
        } else {
          stats.agreed++;
        }
      }
    }
  }
}

TEST_F(StatementOracle, FixedSeedsAgree) {
  Stats stats;
  int per = 400;
  if (const char* n = std::getenv("VOK_DECIMAL_ORACLE_STATEMENTS")) per = std::max(1, std::atoi(n));
  std::vector<uint64_t> seeds = {1, 2, 3, 5, 8, 13, 21};
  if (const char* s = std::getenv("VOK_DECIMAL_ORACLE_SEED")) seeds = {std::strtoull(s, nullptr, 10)};
  auto renderer = [this](const Schema& s, const std::string& text, sqx::ValueList args, bool stored, std::string& err) {
    return render(s, text, std::move(args), stored, err);
  };
  // Harsh (values at the limits, bound values, text literals) and mild
  // (moderate values, short literals: mostly exact results).
  auto loader = [this](const Schema& s) { load(s); };
  runSeeds(db_, seeds, false, per, stats, loader, renderer);
  runSeeds(db_, seeds, true, per / 2, stats, loader, renderer);
  // The generator must reach every outcome, or the test proves little.
  EXPECT_GT(stats.agreed, 1000);
  EXPECT_GT(stats.runErrors, 10);
  std::printf("agreed %d, overflow errors %d, rendering errors %d, open (integer + overflow) %d\n", stats.agreed,
              stats.runErrors, stats.renderErrors, stats.openPoints);
}

// SQLite's + and - turn an integer overflow into a real number; the
// rewriting writes sums of scaled integers with them. What the caller sees:
TEST_F(StatementOracle, SumsAtTheLimitsBecomeRealNumbers) {
  Schema s;
  s.sa = 2;
  s.sb = 2;
  s.rows = {{1, INT64_MAX - 5, 10, 0}};
  ASSERT_NO_FATAL_FAILURE(load(s));
  std::string err;
  auto r = render(s, "SELECT a + b AS v FROM t", {}, true, err);
  ASSERT_TRUE(r) << err;
  Outcome o = runSQL(db_, r->SQL, r->Args);
  ASSERT_TRUE(o.error.empty()) << o.error;
  ASSERT_EQ(o.rows.size(), 1u);
  // Not an exact decimal any more: a real number near 2^63.
  EXPECT_EQ(o.rows[0][0].type, SQLITE_FLOAT);
  // Fed on into a decimal function, the real is refused, not misread.
  r = render(s, "SELECT (a + b) * 2 AS v FROM t", {}, true, err);
  ASSERT_TRUE(r) << err;
  o = runSQL(db_, r->SQL, r->Args);
  EXPECT_NE(o.error.find("an exact decimal is stored as an integer, got the float64"), std::string::npos) << o.error;
}

// Left open by the rewriting: a plain operand that is not an integer (a REAL
// column) is scaled with half rounding before it meets a decimal, so
// price = r matches a row where the unscaled values differ.
TEST_F(StatementOracle, RealOperandsAreRoundedHalf) {
  ASSERT_EQ(sqlite3_exec(db_, "CREATE TABLE m (price DECIMAL(10,2), r REAL); INSERT INTO m VALUES (123, 1.234)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  class Catalog final : public sqx::DecimalCatalog {
   public:
    vesk::Result<sqx::CatalogTablePtr> Table(std::string_view) override {
      return sqx::NewCatalogTable({{"price", 2, false}, {"r", -1, false}});
    }
  };
  auto q = sqx::Parse("SELECT price FROM m WHERE price = r");
  ASSERT_TRUE(q);
  sqx::WriterOptions o;
  o.driver = "sqlite3";
  o.stored = true;
  o.decimals = std::make_shared<Catalog>();
  auto r = sqx::ToSqlWith(*q, o);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->SQL, "SELECT price FROM m WHERE price = vok_decimal_from(r, 2)");
  Outcome got = runSQL(db_, r->SQL, r->Args);
  ASSERT_TRUE(got.error.empty()) << got.error;
  // 1.23 = 1.234 is false unscaled; the rewriting finds the row.
  EXPECT_EQ(got.rows.size(), 1u);
}

}  // namespace
}  // namespace pkg::dbx
#endif
