// Exact decimal values: host values read as decimals, scaled to 64-bit
// integers at 0 to 8 places (SQLite's stored form of DECIMAL(p,s)) with one
// of three roundings, and rendered back as text; the scale of a column type
// and the powers of ten.
//
// Thread-safe: stateless functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/sqx/value.h"
#include "vesk/errorx/error.h"

namespace pkg::sqx {

// The most places a stored exact decimal (and any derived kind) has.
inline constexpr int kMaxDecimalScale = 8;
// The largest power of ten the table holds.
inline constexpr int kMaxPow10 = 18;

enum class rounding : uint8_t { half, floor, ceiling };

// One exact number: ±mantissa × 10^exponent. Zero is "0", exponent 0, not negative.
struct decimal {
  bool negative = false;
  std::string mantissa = "0";  // no leading and no trailing zeros
  int exponent = 0;

  bool isZero() const { return mantissa == "0"; }
  // The value as a scaled integer at scale places, rounded as asked.
  vesk::Result<int64_t> scaled(int scale, rounding r) const;
};

// The scaled integers enclosing a value at a scale.
struct decBounds {
  int64_t floor = 0;
  int64_t ceiling = 0;
  bool exact() const { return floor == ceiling; }
  // The bounds of the negated value (the caller keeps -2^63 out).
  decBounds negated() const { return decBounds{-ceiling, -floor}; }
};

// The decimal text of a host value.
vesk::Result<std::string> decimalText(const Value& v);
// Reads a decimal number; refuses blanks, commas and more than 64 digits.
vesk::Result<decimal> parseDecimal(std::string_view text);

// A host value as a scaled integer, rounded half away from zero.
vesk::Result<int64_t> ScaleDecimal(const Value& v, int scale);
// The floor and ceiling of a host value at a scale; none for NULL.
vesk::Result<std::optional<decBounds>> scaledBounds(const Value& v, int scale);
// The places a host value needs, 0 to 8.
vesk::Result<int> NaturalScale(const Value& v);
// The text of a scaled integer at a scale of 0 to 8.
vesk::Result<std::string> DecimalString(int64_t n, int scale);
// The places of a DECIMAL(p,s) column type; -1 for any other type.
vesk::Result<int> DecimalScale(std::string_view columnType);
// 10^n for n from 0 to 18.
vesk::Result<int64_t> Pow10(int n);

}  // namespace pkg::sqx
