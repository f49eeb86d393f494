// The exact-decimal SQL functions. Stored decimals are signed 64-bit
// integers; every product and quotient is exact in 128 bits and never wraps.
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "pkg/dbx/decimal.h"
#include "pkg/sqx/decimal.h"
#include "vesk/text/gofmt.h"

namespace pkg::dbx {

namespace {

__extension__ typedef unsigned __int128 u128;
namespace text = vesk::text;

enum class toward : uint8_t { half, floor, ceil };

// The argument as %v and %T print it, by the engine's own type.
text::Arg argOf(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return text::Arg(static_cast<long long>(sqlite3_value_int64(v)));
    case SQLITE_FLOAT: return text::Arg(sqlite3_value_double(v));
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
      return text::Arg(std::string(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v))));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
      return text::Arg(text::Bytes{std::string(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v)))});
    }
    default: return text::Arg();
  }
}

void fail(sqlite3_context* ctx, const std::string& msg) {
  sqlite3_result_error(ctx, msg.c_str(), static_cast<int>(msg.size()));
}

uint64_t magnitude(int64_t v) { return v < 0 ? ~static_cast<uint64_t>(v) + 1 : static_cast<uint64_t>(v); }

// The magnitude with its sign, if it fits (-2^63 included).
bool toSigned(uint64_t mag, bool negative, int64_t& out) {
  if (negative) {
    if (mag > (uint64_t{1} << 63)) return false;
    out = mag == 0 ? 0 : static_cast<int64_t>(~(mag - 1));
    return true;
  }
  if (mag > static_cast<uint64_t>(INT64_MAX)) return false;
  out = static_cast<int64_t>(mag);
  return true;
}

// p / d rounded as asked; false when the quotient does not fit 64 bits.
bool roundedQuotient(u128 p, uint64_t d, bool negative, toward t, uint64_t& q) {
  if (static_cast<uint64_t>(p >> 64) >= d) return false;
  u128 q128 = p / d;
  uint64_t r = static_cast<uint64_t>(p % d);
  q = static_cast<uint64_t>(q128);
  bool up = false;
  switch (t) {
    case toward::half: up = r >= d - r; break;
    case toward::floor: up = r != 0 && negative; break;
    case toward::ceil: up = r != 0 && !negative; break;
  }
  if (up) {
    if (q == UINT64_MAX) return false;
    ++q;
  }
  return true;
}

// a × b / 10^places, rounded; the error text on overflow.
vesk::Result<int64_t> multiplyScaled(const char* name, int64_t a, int64_t b, int places, toward t) {
  int64_t d = VOK_TRY(sqx::Pow10(places));
  bool negative = (a < 0) != (b < 0);
  u128 p = static_cast<u128>(magnitude(a)) * magnitude(b);
  uint64_t q = 0;
  int64_t out = 0;
  if (!roundedQuotient(p, static_cast<uint64_t>(d), negative, t, q) || !toSigned(q, negative, out)) {
    return std::unexpected(
        vesk::errorx::New(text::Sprintf("%s: %d × %d overflows an exact decimal", name, a, b)));
  }
  return out;
}

vesk::Result<int64_t> rescale(const char* name, int64_t v, int from, int to) {
  if (to < from) return multiplyScaled(name, v, 1, from - to, toward::half);
  int64_t p = VOK_TRY(sqx::Pow10(to - from));
  return multiplyScaled(name, v, p, 0, toward::half);
}

// Argument checks. Each returns false after setting the result (an error or NULL).
bool towardArg(sqlite3_context* ctx, const char* name, sqlite3_value* v, toward& t) {
  if (sqlite3_value_type(v) == SQLITE_TEXT) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    std::string_view s(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v)));
    if (s == "floor") {
      t = toward::floor;
      return true;
    }
    if (s == "ceil") {
      t = toward::ceil;
      return true;
    }
  }
  fail(ctx, text::Sprintf("%s: %v is not a rounding", name, argOf(v)));
  return false;
}

bool storedDecimal(sqlite3_context* ctx, const char* name, sqlite3_value* v, int64_t& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: sqlite3_result_null(ctx); return false;
    case SQLITE_INTEGER: out = sqlite3_value_int64(v); return true;
    default: {
      auto a = argOf(v);
      fail(ctx, text::Sprintf("%s: an exact decimal is stored as an integer, got the %T %v", name, a, a));
      return false;
    }
  }
}

bool placesArg(sqlite3_context* ctx, const char* name, sqlite3_value* v, int& out) {
  if (sqlite3_value_type(v) == SQLITE_INTEGER) {
    int64_t n = sqlite3_value_int64(v);
    if (n >= 0 && n <= sqx::kMaxPow10) {
      out = static_cast<int>(n);
      return true;
    }
  }
  fail(ctx, text::Sprintf("%s: %v is not a count of decimal places", name, argOf(v)));
  return false;
}

void result(sqlite3_context* ctx, const vesk::Result<int64_t>& r) {
  if (!r) return fail(ctx, r.error().Text());
  sqlite3_result_int64(ctx, *r);
}

constexpr const char* kMul = "vok_decimal_mul";
constexpr const char* kDiv = "vok_decimal_div";
constexpr const char* kRescale = "vok_decimal_rescale";
constexpr const char* kFrom = "vok_decimal_from";
constexpr const char* kText = "vok_decimal_text";
constexpr const char* kCeil = "vok_decimal_ceil";
constexpr const char* kFloor = "vok_decimal_floor";

void mulFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  toward t = toward::half;
  int64_t a = 0, b = 0;
  int places = 0;
  if (argc == 4 && !towardArg(ctx, kMul, argv[3], t)) return;
  if (!storedDecimal(ctx, kMul, argv[0], a) || !storedDecimal(ctx, kMul, argv[1], b)) return;
  if (!placesArg(ctx, kMul, argv[2], places)) return;
  result(ctx, multiplyScaled(kMul, a, b, places, t));
}

void divFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  toward t = toward::half;
  int64_t a = 0, b = 0;
  int places = 0;
  if (argc == 4 && !towardArg(ctx, kDiv, argv[3], t)) return;
  if (!storedDecimal(ctx, kDiv, argv[0], a) || !storedDecimal(ctx, kDiv, argv[1], b)) return;
  if (!placesArg(ctx, kDiv, argv[2], places)) return;
  if (b == 0) return sqlite3_result_null(ctx);
  int64_t d = *sqx::Pow10(places);  // places is checked
  bool negative = (a < 0) != (b < 0);
  u128 p = static_cast<u128>(magnitude(a)) * static_cast<uint64_t>(d);
  uint64_t q = 0;
  int64_t out = 0;
  if (!roundedQuotient(p, magnitude(b), negative, t, q) || !toSigned(q, negative, out)) {
    return fail(ctx, text::Sprintf("%s: %d ÷ %d overflows an exact decimal", kDiv, a, b));
  }
  sqlite3_result_int64(ctx, out);
}

void rescaleFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
  int64_t a = 0;
  int from = 0, to = 0;
  if (!storedDecimal(ctx, kRescale, argv[0], a)) return;
  if (!placesArg(ctx, kRescale, argv[1], from) || !placesArg(ctx, kRescale, argv[2], to)) return;
  result(ctx, rescale(kRescale, a, from, to));
}

void fromFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
  int places = 0;
  if (!placesArg(ctx, kFrom, argv[1], places)) return;
  sqlite3_value* v = argv[0];
  sqx::Value host;
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return sqlite3_result_null(ctx);
    case SQLITE_INTEGER: return result(ctx, rescale(kFrom, sqlite3_value_int64(v), 0, places));
    case SQLITE_FLOAT: host = sqx::Value(sqlite3_value_double(v)); break;
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
      host = sqx::Value(std::string(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v))));
      break;
    }
    case SQLITE_BLOB: {
      // An empty blob is no value, as a bound empty byte string is.
      int n = sqlite3_value_bytes(v);
      if (n == 0) return sqlite3_result_null(ctx);
      const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
      host = sqx::Value(sqx::ByteString{std::string(p, static_cast<size_t>(n))});
      break;
    }
    default: {
      auto a = argOf(v);
      return fail(ctx, text::Sprintf("%s: a %T is not a number", kFrom, a));
    }
  }
  auto r = sqx::ScaleDecimal(host, places);
  if (!r) return fail(ctx, std::string(kFrom) + ": " + r.error().Text());
  sqlite3_result_int64(ctx, *r);
}

void textFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
  int64_t a = 0;
  int places = 0;
  if (!storedDecimal(ctx, kText, argv[0], a)) return;
  if (!placesArg(ctx, kText, argv[1], places)) return;
  auto s = sqx::DecimalString(a, places);
  if (!s) return fail(ctx, s.error().Text());
  sqlite3_result_text(ctx, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
}

template <bool Ceil>
void integerPartFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const char* name = Ceil ? kCeil : kFloor;
  int64_t a = 0;
  int places = 0;
  if (!storedDecimal(ctx, name, argv[0], a)) return;
  if (!placesArg(ctx, name, argv[1], places)) return;
  int64_t d = *sqx::Pow10(places);
  int64_t q = a / d;  // d >= 1: no overflow
  int64_t r = a % d;
  // A remainder needs d >= 10, so |q| is far from the limits and q ± 1 fits.
  if (Ceil && r > 0) ++q;
  if (!Ceil && r < 0) --q;
  sqlite3_result_int64(ctx, q);
}

struct Registration {
  const char* name;
  int argc;
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
};

constexpr Registration kFuncs[] = {
    {kMul, 3, mulFunc},       {kMul, 4, mulFunc},       {kDiv, 3, divFunc},
    {kDiv, 4, divFunc},       {kRescale, 3, rescaleFunc}, {kFrom, 2, fromFunc},
    {kText, 2, textFunc},     {kCeil, 2, integerPartFunc<true>}, {kFloor, 2, integerPartFunc<false>},
};

}  // namespace

vesk::Result<void> registerDecimalFuncs(sqlite3* db) {
  for (const auto& f : kFuncs) {
    int rc = sqlite3_create_function_v2(db, f.name, f.argc, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                        nullptr, f.fn, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      const char* msg = sqlite3_errmsg(db);
      return std::unexpected(vesk::errorx::Errorf("register %s: %s", f.name, msg ? msg : sqlite3_errstr(rc)));
    }
  }
  return {};
}

}  // namespace pkg::dbx
