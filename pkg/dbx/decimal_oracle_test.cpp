// The exact-decimal SQL functions against exact big-number arithmetic, over
// seeded random arguments near the limits. Built where gmpxx is installed.
#if defined(VOK_HAVE_GMP)
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>

#include "pkg/dbx/decimal.h"
#include "pkg/dbx/decimal_oracle_test.h"
#include "pkg/dbx/sqlite.h"

namespace pkg::dbx {
namespace {

using oracle::rounded;
using oracle::Toward;

mpz_class big(int64_t v) { return oracle::bigOf(v); }
mpz_class pow10(int n) { return oracle::pow10z(n); }

// The oracle's answer as the SQL evaluation prints it: the integer, or
// "overflow" outside 64 bits.
std::string expect(const mpz_class& v) {
  if (v > big(INT64_MAX) || v < big(INT64_MIN)) return "overflow";
  return v.get_str();
}

std::string run(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "prepare";
  std::string out;
  if (sqlite3_step(st) != SQLITE_ROW) {
    std::string msg = sqlite3_errmsg(db);
    out = msg.find("overflows an exact decimal") != std::string::npos ? "overflow" : "ERR " + msg;
  } else if (sqlite3_column_type(st, 0) == SQLITE_NULL) {
    out = "NULL";
  } else {
    out = std::to_string(sqlite3_column_int64(st, 0));
  }
  sqlite3_finalize(st);
  return out;
}

int64_t randomStored(std::mt19937_64& rng) {
  switch (rng() % 6) {
    case 0: return static_cast<int64_t>(rng());                      // any 64 bits
    case 1: return INT64_MAX - static_cast<int64_t>(rng() % 1000);   // near the top
    case 2: return INT64_MIN + static_cast<int64_t>(rng() % 1000);   // near the bottom
    case 3: return static_cast<int64_t>(rng() % 2000001) - 1000000;  // small
    case 4: return static_cast<int64_t>(rng() >> (rng() % 64)) * (rng() % 2 ? 1 : -1);
    default: return static_cast<int64_t>(rng() % 21) - 10;
  }
}

std::string lit(int64_t v) {
  // -2^63 has no literal of its own in SQL.
  if (v == INT64_MIN) return "(-9223372036854775807 - 1)";
  return std::to_string(v);
}

TEST(DecimalOracle, FunctionsAgreeWithExactArithmetic) {
  Startup();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_TRUE(registerDecimalFuncs(db));
  const char* names[] = {"half", "floor", "ceil"};
  for (uint64_t seed : {1u, 2u, 3u, 42u, 2024u}) {
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 4000; i++) {
      int64_t a = randomStored(rng), b = randomStored(rng);
      int places = static_cast<int>(rng() % 19);
      auto t = static_cast<Toward>(rng() % 3);
      std::string towardArg = t == Toward::half ? "" : std::string(", '") + names[static_cast<int>(t)] + "'";
      std::string args = lit(a) + ", " + lit(b) + ", " + std::to_string(places) + towardArg;

      std::string mul = "SELECT vok_decimal_mul(" + args + ")";
      ASSERT_EQ(run(db, mul), expect(rounded(big(a) * big(b), pow10(places), t))) << "seed " << seed << ": " << mul;

      std::string div = "SELECT vok_decimal_div(" + args + ")";
      std::string want = "NULL";
      if (b != 0) {
        mpz_class n = big(a) * pow10(places), d = abs(big(b));
        if ((a < 0) != (b < 0)) n = -abs(n);
        else n = abs(n);
        want = expect(rounded(n, d, t));
      }
      ASSERT_EQ(run(db, div), want) << "seed " << seed << ": " << div;

      int from = static_cast<int>(rng() % 19), to = static_cast<int>(rng() % 19);
      std::string rs = "SELECT vok_decimal_rescale(" + lit(a) + ", " + std::to_string(from) + ", " + std::to_string(to) + ")";
      mpz_class r = to >= from ? mpz_class(big(a) * pow10(to - from)) : rounded(big(a), pow10(from - to), Toward::half);
      ASSERT_EQ(run(db, rs), expect(r)) << "seed " << seed << ": " << rs;
    }
  }
  sqlite3_close(db);
}

// Decimal texts read by vok_decimal_from against exact rationals.
TEST(DecimalOracle, FromAgreesWithExactRationals) {
  Startup();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_TRUE(registerDecimalFuncs(db));
  for (uint64_t seed : {7u, 8u, 9u}) {
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 4000; i++) {
      int intDigits = static_cast<int>(rng() % 21), fracDigits = static_cast<int>(rng() % 12);
      std::string s = rng() % 2 ? "-" : "";
      std::string digits;
      for (int k = 0; k < intDigits + fracDigits; k++) digits += static_cast<char>('0' + rng() % 10);
      if (digits.empty()) digits = "0";
      std::string intPart = digits.substr(0, static_cast<size_t>(intDigits));
      std::string fracPart = digits.substr(static_cast<size_t>(intDigits));
      std::string text = s + (intPart.empty() ? "0" : intPart) + (fracPart.empty() ? "" : "." + fracPart);
      int places = static_cast<int>(rng() % 9);
      mpq_class v(big(0));
      v = mpq_class(mpz_class((intPart.empty() ? "0" : intPart) + fracPart, 10), pow10(static_cast<int>(fracPart.size())));
      v.canonicalize();
      mpq_class scaled = v * mpq_class(pow10(places));
      scaled.canonicalize();
      mpz_class n = scaled.get_num(), d = scaled.get_den();
      if (!s.empty()) n = -n;
      std::string want = expect(rounded(n, d, Toward::half));
      std::string sql = "SELECT vok_decimal_from('" + text + "', " + std::to_string(places) + ")";
      std::string got = run(db, sql);
      if (want == "overflow") {
        EXPECT_NE(got.find("does not fit an exact decimal"), std::string::npos) << "seed " << seed << ": " << sql << " " << got;
      } else {
        ASSERT_EQ(got, want) << "seed " << seed << ": " << sql;
      }
    }
  }
  sqlite3_close(db);
}

}  // namespace
}  // namespace pkg::dbx
#endif
