#include "pkg/sqx/decimal.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <variant>

#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"

namespace pkg::sqx {

namespace errorx = vesk::errorx;
using vesk::Result;

namespace {

constexpr std::array<int64_t, kMaxPow10 + 1> kPow10 = [] {
  std::array<int64_t, kMaxPow10 + 1> t{};
  int64_t p = 1;
  for (auto& v : t) {
    v = p;
    if (p <= INT64_MAX / 10) p *= 10;
  }
  return t;
}();

// The most significant digits a decimal holds, and the exponent range.
constexpr size_t kMaxDigits = 64;
constexpr int kMaxExponent = 64;

bool isDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

uint64_t digitsValue(std::string_view s) {  // at most 19 digits
  uint64_t v = 0;
  for (char c : s) v = v * 10 + static_cast<uint64_t>(c - '0');
  return v;
}

// The decimal of to_chars' scientific form ("-d.ddde+XX", at most 17
// digits, exponent within ±324): read straight into the fields, without the
// general parser's copies.
Result<decimal> scientificDecimal(std::string_view text) {
  std::string_view s = text;
  decimal d;
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  size_t e = s.find('e');
  std::string_view num = s.substr(0, e);
  int exp = 0;
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  // The general reader refuses exponents beyond the range, with its message.
  if (exp > kMaxExponent || exp < -kMaxExponent) return parseDecimal(text);
  char digits[24];
  size_t n = 0;
  for (char c : num) {
    if (c != '.' && n < sizeof digits) digits[n++] = c;
  }
  while (n > 1 && digits[n - 1] == '0') n--;
  if (n == 1 && digits[0] == '0') return d;  // zero, never negative
  d.negative = negative;
  d.mantissa.assign(digits, n);
  d.exponent = exp - static_cast<int>(n) + 1;
  return d;
}

// The value of a host value as decimal text for reading only: a finite
// floating-point number takes its shortest digits in exponent form, which
// reads as the same decimal as decimalText's layout, without the layout's cost.
Result<decimal> readHost(const Value& v) {
  char buf[64];
  std::to_chars_result r{};
  if (v.kind() == ValueKind::Double && std::isfinite(std::get<double>(v.data))) {
    r = std::to_chars(buf, buf + sizeof buf, std::get<double>(v.data), std::chars_format::scientific);
  } else if (v.kind() == ValueKind::Float && std::isfinite(std::get<float>(v.data))) {
    r = std::to_chars(buf, buf + sizeof buf, std::get<float>(v.data), std::chars_format::scientific);
  } else {
    auto text = VOK_TRY(decimalText(v));
    return parseDecimal(text);
  }
  return scientificDecimal(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

}  // namespace

Result<int64_t> Pow10(int n) {
  if (n < 0 || n > kMaxPow10) return std::unexpected(errorx::Errorf("10^%d is out of the range of an exact decimal", n));
  return kPow10[static_cast<size_t>(n)];
}

Result<std::string> decimalText(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Bool: return std::string(std::get<bool>(v.data) ? "1" : "0");
    case ValueKind::Int: return std::to_string(std::get<int64_t>(v.data));
    case ValueKind::Uint: return std::to_string(std::get<uint64_t>(v.data));
    case ValueKind::Double: {
      double d = std::get<double>(v.data);
      if (!std::isfinite(d)) {
        return std::unexpected(errorx::Errorf("%v is not a number an exact decimal can hold", v.ToArg()));
      }
      return vesk::text::FormatFloat(d, 'g', -1, 64);
    }
    case ValueKind::Float: {
      float f = std::get<float>(v.data);
      if (!std::isfinite(f)) {
        return std::unexpected(errorx::Errorf("%v is not a number an exact decimal can hold", v.ToArg()));
      }
      return vesk::text::FormatFloat(static_cast<double>(f), 'g', -1, 32);
    }
    case ValueKind::Text: return std::get<std::string>(v.data);
    case ValueKind::Bytes: return std::get<ByteString>(v.data).data;
    default: return std::unexpected(errorx::Errorf("a %T is not a number an exact decimal can hold", v.ToArg()));
  }
}

Result<decimal> parseDecimal(std::string_view text) {
  auto refuse = [&] { return std::unexpected(errorx::Errorf("%q is not a decimal number", text)); };
  std::string_view s = text;
  decimal d;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int written = 0;
  if (auto e = s.find_first_of("eE"); e != std::string_view::npos) {
    std::string_view ex = s.substr(e + 1);
    s = s.substr(0, e);
    bool exNeg = false;
    if (!ex.empty() && (ex.front() == '+' || ex.front() == '-')) {
      exNeg = ex.front() == '-';
      ex.remove_prefix(1);
    }
    if (ex.empty() || !isDigits(ex)) return refuse();
    while (ex.size() > 1 && ex.front() == '0') ex.remove_prefix(1);
    if (ex.size() > 3) return refuse();
    written = static_cast<int>(digitsValue(ex));
    if (written > kMaxExponent) return refuse();
    if (exNeg) written = -written;
  }
  std::string_view intPart = s, fracPart;
  if (auto dot = s.find('.'); dot != std::string_view::npos) {
    intPart = s.substr(0, dot);
    fracPart = s.substr(dot + 1);
  }
  if (intPart.empty() && fracPart.empty()) return refuse();
  if (!isDigits(intPart) || !isDigits(fracPart)) return refuse();

  std::string joined;
  joined.reserve(intPart.size() + fracPart.size());
  joined.append(intPart).append(fracPart);
  size_t lead = joined.find_first_not_of('0');
  if (lead == std::string::npos) return d;  // zero
  std::string_view digits = std::string_view(joined).substr(lead);
  size_t afterLead = digits.size();
  digits = digits.substr(0, digits.find_last_not_of('0') + 1);
  if (digits.size() > kMaxDigits) {
    return std::unexpected(errorx::Errorf("%q has more digits than an exact decimal can hold", text));
  }
  d.negative = negative;
  d.mantissa = std::string(digits);
  // Every term is bounded by the digit and exponent checks, no overflow.
  d.exponent = written + static_cast<int>(afterLead) - static_cast<int>(fracPart.size()) -
               static_cast<int>(d.mantissa.size());
  return d;
}

Result<int64_t> decimal::scaled(int scale, rounding r) const {
  if (isZero()) return int64_t{0};
  auto overflow = [&] {
    return std::unexpected(errorx::Errorf("%s%se%d does not fit an exact decimal of scale %d", negative ? "-" : "",
                                          mantissa, exponent, scale));
  };
  if (scale < -kMaxPow10 || scale > kMaxPow10) return overflow();
  const int len = static_cast<int>(mantissa.size());
  const int f = exponent + scale;
  if (len + f > 19) return overflow();
  uint64_t mag = 0;
  if (f >= 0) {
    // len + f <= 19 digits: below 10^19, inside uint64.
    mag = digitsValue(mantissa);
    for (int i = 0; i < f; ++i) mag *= 10;
  } else if (len < -f) {
    // Less than a tenth of a unit: only a directed rounding away from zero moves it.
    bool away = (r == rounding::floor && negative) || (r == rounding::ceiling && !negative);
    mag = away ? 1 : 0;
  } else {
    const size_t keep = static_cast<size_t>(len + f);
    mag = digitsValue(std::string_view(mantissa).substr(0, keep));
    // The mantissa has no trailing zeros, so some dropped digit is nonzero.
    bool up = false;
    switch (r) {
      case rounding::half: up = mantissa[keep] >= '5'; break;
      case rounding::floor: up = negative; break;
      case rounding::ceiling: up = !negative; break;
    }
    if (up) ++mag;  // below 10^19 + 1: no wrap
  }
  if (negative) {
    if (mag > (uint64_t{1} << 63)) return overflow();
    if (mag == 0) return int64_t{0};
    return static_cast<int64_t>(~(mag - 1));  // two's complement, -2^63 included
  }
  if (mag > static_cast<uint64_t>(INT64_MAX)) return overflow();
  return static_cast<int64_t>(mag);
}

Result<int64_t> ScaleDecimal(const Value& v, int scale) {
  auto d = VOK_TRY(readHost(v));
  return d.scaled(scale, rounding::half);
}

Result<std::optional<decBounds>> scaledBounds(const Value& v, int scale) {
  if (v.IsNull()) return std::optional<decBounds>{};
  auto d = VOK_TRY(readHost(v));
  auto lo = VOK_TRY(d.scaled(scale, rounding::floor));
  auto hi = VOK_TRY(d.scaled(scale, rounding::ceiling));
  return std::optional<decBounds>(decBounds{lo, hi});
}

Result<int> NaturalScale(const Value& v) {
  auto d = VOK_TRY(readHost(v));
  if (d.exponent >= 0) return 0;
  return std::min(-d.exponent, kMaxDecimalScale);
}

Result<std::string> DecimalString(int64_t n, int scale) {
  if (scale == 0) return std::to_string(n);
  if (scale < 0 || scale > kMaxDecimalScale) {
    return std::unexpected(errorx::Errorf("a decimal of scale %d cannot be rendered", scale));
  }
  uint64_t mag = n < 0 ? ~static_cast<uint64_t>(n) + 1 : static_cast<uint64_t>(n);
  std::string digits = std::to_string(mag);
  const size_t s = static_cast<size_t>(scale);
  if (digits.size() <= s) digits.insert(0, s + 1 - digits.size(), '0');
  std::string out;
  out.reserve(digits.size() + 2);
  if (n < 0) out += '-';
  out.append(digits, 0, digits.size() - s);
  out += '.';
  out.append(digits, digits.size() - s, s);
  return out;
}

Result<int> DecimalScale(std::string_view columnType) {
  std::string t(trimBlanks(columnType));
  for (char& c : t) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (t.size() < 7 || t.compare(0, 7, "DECIMAL") != 0) return -1;
  std::string_view rest = trimBlanks(std::string_view(t).substr(7));
  if (rest.empty()) return 0;
  auto unread = [&] {
    return std::unexpected(errorx::Errorf("column type %q is not a decimal the platform reads", columnType));
  };
  if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') return unread();
  std::string_view inner = rest.substr(1, rest.size() - 2);
  auto comma = inner.find(',');
  std::string_view first = trimBlanks(inner.substr(0, comma));
  if (comma != std::string_view::npos && inner.find(',', comma + 1) != std::string_view::npos) return unread();
  if (first.empty() || !isDigits(first)) return unread();
  if (comma == std::string_view::npos) return 0;
  std::string_view second = trimBlanks(inner.substr(comma + 1));
  auto places = [&] {
    return std::unexpected(
        errorx::Errorf("column type %q: an exact decimal on SQLite has 0 to %d places", columnType, kMaxDecimalScale));
  };
  if (second.empty() || !isDigits(second)) return places();
  while (second.size() > 1 && second.front() == '0') second.remove_prefix(1);
  if (second.size() > 1 || second.front() - '0' > kMaxDecimalScale) return places();
  return second.front() - '0';
}

}  // namespace pkg::sqx
