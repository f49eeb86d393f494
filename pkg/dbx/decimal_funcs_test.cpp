#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "pkg/dbx/decimal.h"
#include "pkg/dbx/sqlite.h"

namespace pkg::dbx {
namespace {

// One value of the first row of sql: "NULL", the integer, 'text' or "ERR message".
std::string eval(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "PREPARE " + std::string(sqlite3_errmsg(db));
  std::string out;
  int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW) {
    out = "ERR " + std::string(sqlite3_errmsg(db));
  } else {
    switch (sqlite3_column_type(st, 0)) {
      case SQLITE_NULL: out = "NULL"; break;
      case SQLITE_INTEGER: out = std::to_string(sqlite3_column_int64(st, 0)); break;
      case SQLITE_TEXT: out = "'" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "'"; break;
      default: out = "OTHER";
    }
  }
  sqlite3_finalize(st);
  return out;
}

class DecimalFuncs : public ::testing::Test {
 protected:
  void SetUp() override {
    Startup();
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    auto r = registerDecimalFuncs(db_);
    ASSERT_TRUE(r) << r.error().Text();
  }
  void TearDown() override { sqlite3_close(db_); }
  sqlite3* db_ = nullptr;
};

TEST_F(DecimalFuncs, Table) {
  const std::string ovMul = "ERR vok_decimal_mul: 4611686018427387904 × 2 overflows an exact decimal";
  struct Case {
    std::string expr, want;
  };
  for (const auto& c : std::vector<Case>{
           {"vok_decimal_mul(150, 250, 2)", "375"},
           {"vok_decimal_mul(5, 1, 1)", "1"},
           {"vok_decimal_mul(-5, 1, 1)", "-1"},
           {"vok_decimal_mul(-14, 1, 1)", "-1"},
           {"vok_decimal_mul(-15, 1, 1)", "-2"},
           {"vok_decimal_mul(5, 1, 1, 'floor')", "0"},
           {"vok_decimal_mul(-5, 1, 1, 'floor')", "-1"},
           {"vok_decimal_mul(5, 1, 1, 'ceil')", "1"},
           {"vok_decimal_mul(-5, 1, 1, 'ceil')", "0"},
           {"vok_decimal_mul(-4611686018427387904, 2, 0)", "-9223372036854775808"},
           {"vok_decimal_mul(4611686018427387904, 2, 0)", ovMul},
           {"vok_decimal_mul(-9223372036854775808, -1, 0)",
            "ERR vok_decimal_mul: -9223372036854775808 × -1 overflows an exact decimal"},
           {"vok_decimal_mul(-9223372036854775808, 1, 0)", "-9223372036854775808"},
           {"vok_decimal_mul(-9223372036854775808, -9223372036854775808, 18)",
            "ERR vok_decimal_mul: -9223372036854775808 × -9223372036854775808 overflows an exact decimal"},
           {"vok_decimal_mul(3037000499, 3037000499, 1)", "922337203092624900"},
           {"vok_decimal_mul(NULL, 'x', 99)", "NULL"},
           {"vok_decimal_mul(1, NULL, 99)", "NULL"},
           {"vok_decimal_mul(1.5, 2, 2)", "ERR vok_decimal_mul: an exact decimal is stored as an integer, got the float64 1.5"},
           {"vok_decimal_mul(1, '2', 2)", "ERR vok_decimal_mul: an exact decimal is stored as an integer, got the string 2"},
           {"vok_decimal_mul(x'3132', 2, 2)",
            "ERR vok_decimal_mul: an exact decimal is stored as an integer, got the []uint8 [49 50]"},
           {"vok_decimal_mul(1, 2, 19)", "ERR vok_decimal_mul: 19 is not a count of decimal places"},
           {"vok_decimal_mul(1, 2, -1)", "ERR vok_decimal_mul: -1 is not a count of decimal places"},
           {"vok_decimal_mul(1, 2, NULL)", "ERR vok_decimal_mul: <nil> is not a count of decimal places"},
           {"vok_decimal_mul(1, 2, 2.0)", "ERR vok_decimal_mul: 2 is not a count of decimal places"},
           {"vok_decimal_mul(1, 2, 2, 'half')", "ERR vok_decimal_mul: half is not a rounding"},
           {"vok_decimal_mul(NULL, 2, 2, 'FLOOR')", "ERR vok_decimal_mul: FLOOR is not a rounding"},
           {"vok_decimal_div(1, 3, 2)", "33"},
           {"vok_decimal_div(2, 3, 2)", "67"},
           {"vok_decimal_div(-2, 3, 2)", "-67"},
           {"vok_decimal_div(100, 8, 0)", "13"},
           {"vok_decimal_div(-1, 3, 2, 'floor')", "-34"},
           {"vok_decimal_div(1, 3, 2, 'ceil')", "34"},
           {"vok_decimal_div(5, 0, 2)", "NULL"},
           {"vok_decimal_div(-9223372036854775808, -1, 0)",
            "ERR vok_decimal_div: -9223372036854775808 ÷ -1 overflows an exact decimal"},
           {"vok_decimal_div(9223372036854775807, 1, 18)",
            "ERR vok_decimal_div: 9223372036854775807 ÷ 1 overflows an exact decimal"},
           {"vok_decimal_div(9223372036854775807, 9223372036854775807, 18)", "1000000000000000000"},
           {"vok_decimal_rescale(12355, 2, 0)", "124"},
           {"vok_decimal_rescale(-125, 2, 1)", "-13"},
           {"vok_decimal_rescale(7, 0, 2)", "700"},
           {"vok_decimal_rescale(NULL, 99, 0)", "NULL"},
           {"vok_decimal_rescale(1, 0, 19)", "ERR vok_decimal_rescale: 19 is not a count of decimal places"},
           {"vok_decimal_rescale(92233720368547759, 0, 2)",
            "ERR vok_decimal_rescale: 92233720368547759 × 100 overflows an exact decimal"},
           {"vok_decimal_from(NULL, 30)", "ERR vok_decimal_from: 30 is not a count of decimal places"},
           {"vok_decimal_from(NULL, 2)", "NULL"},
           {"vok_decimal_from(12, 2)", "1200"},
           {"vok_decimal_from('1.005', 2)", "101"},
           {"vok_decimal_from(0.1, 2)", "10"},
           {"vok_decimal_from(2.675, 2)", "268"},
           {"vok_decimal_from(x'312e35', 1)", "15"},
           {"vok_decimal_from(x'', 1)", "NULL"},
           {"vok_decimal_from('1,5', 1)", "ERR vok_decimal_from: \"1,5\" is not a decimal number"},
           {"vok_decimal_from('1e30', 2)", "ERR vok_decimal_from: 1e30 does not fit an exact decimal of scale 2"},
           {"vok_decimal_from(92233720368547759, 2)",
            "ERR vok_decimal_from: 92233720368547759 × 100 overflows an exact decimal"},
           {"vok_decimal_text(-5, 2)", "'-0.05'"},
           {"vok_decimal_text(4321, 0)", "'4321'"},
           {"vok_decimal_text(1, 9)", "ERR a decimal of scale 9 cannot be rendered"},
           {"vok_decimal_text(NULL, 2)", "NULL"},
           {"vok_decimal_ceil(12301, 2)", "124"},
           {"vok_decimal_ceil(-12301, 2)", "-123"},
           {"vok_decimal_floor(-12301, 2)", "-124"},
           {"vok_decimal_floor(12301, 2)", "123"},
           {"vok_decimal_ceil(12300, 2)", "123"},
           {"vok_decimal_floor(12300, 2)", "123"},
           {"vok_decimal_floor(-9223372036854775808, 0)", "-9223372036854775808"},
           {"vok_decimal_floor(-9223372036854775808, 18)", "-10"},
           {"vok_decimal_ceil(9223372036854775807, 18)", "10"},
       }) {
    EXPECT_EQ(eval(db_, "SELECT " + c.expr), c.want) << c.expr;
  }
  // The largest products still divide into range; one unit more overflows.
  EXPECT_EQ(eval(db_, "SELECT vok_decimal_mul(9223372036854775807, 1000000000000000000, 18)"), "9223372036854775807");
  EXPECT_EQ(eval(db_, "SELECT vok_decimal_mul(9223372036854775807, 9223372036854775807, 18)"),
            "ERR vok_decimal_mul: 9223372036854775807 × 9223372036854775807 overflows an exact decimal");
}

TEST_F(DecimalFuncs, EveryConnectionHasThemAndTheyAreDeterministic) {
  Startup();
  auto c = OpenSQLite(":memory:", false);
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(eval((*c)->Raw(), "SELECT vok_decimal_mul(150, 250, 2)"), "375");
  // Deterministic and innocuous: usable in a generated column.
  sqlite3* db = (*c)->Raw();
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE t (p INTEGER, q INTEGER GENERATED ALWAYS AS (vok_decimal_mul(p, 3, 0)) VIRTUAL);"
                         "INSERT INTO t (p) VALUES (7)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  EXPECT_EQ(eval(db, "SELECT q FROM t"), "21");
}

}  // namespace
}  // namespace pkg::dbx
