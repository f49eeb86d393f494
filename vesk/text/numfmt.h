// Number text as Go's strconv writes and reads it. Float digits come from
// std::to_chars (shortest or exactly rounded, ties to even) and are laid out
// here in Go's forms; parsing checks Go's syntax (signs, base prefixes,
// underscores, inf/nan, hex floats) and leaves the correctly rounded
// conversion to std::from_chars. Never iostreams or printf.
//
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"

namespace vesk::text {

// strconv.NumError: "strconv.ParseInt: parsing "x": invalid syntax".
// kind() is Invalid for every reason; reason() tells them apart.
class NumError : public errorx::ErrorNode {
 public:
  enum class Reason : uint8_t {
    Syntax,   // invalid syntax
    Range,    // value out of range
    Base,     // invalid base N
    BitSize,  // invalid bit size N
  };
  NumError(std::string_view func, std::string_view num, Reason reason, int detail = 0)
      : func_(func), num_(num), reason_(reason), detail_(detail) {}

  std::string Text() const override;
  errorx::Kind kind() const override { return errorx::Kind::Invalid; }
  std::string_view TypeName() const override { return "*strconv.NumError"; }

  const std::string& Func() const { return func_; }  // "ParseInt", "Atoi"...
  const std::string& Num() const { return num_; }    // the input text
  Reason reason() const { return reason_; }

 private:
  std::string func_;
  std::string num_;
  Reason reason_;
  int detail_;  // the base or bit size of Base and BitSize errors
};

// True when err (or its chain) is a NumError for a value out of range.
bool IsRangeError(const errorx::Error& err);

// strconv.FormatFloat: fmt is 'e', 'E', 'f', 'g', 'G', 'b', 'x' or 'X';
// prec < 0 means the fewest digits that read back exactly; bitSize 32
// formats x as a float32. NaN is "NaN", infinities "+Inf" and "-Inf".
std::string FormatFloat(double x, char fmt, int prec, int bitSize);
void AppendFloat(std::string& out, double x, char fmt, int prec, int bitSize);

// The %v text of a float64 ('g' with the shortest digits): exponent form
// iff the exponent is < -4 or >= 6 ("1e+06", "100000", "1e-05").
inline std::string FormatG(double x) { return FormatFloat(x, 'g', -1, 64); }

// x with exactly n decimals (to_chars fixed: exact, ties to even, so 0.125
// gives "0.12"). n < 0 gives the shortest fixed form.
inline std::string FormatFixed(double x, int n) { return FormatFloat(x, 'f', n < 0 ? -1 : n, 64); }

// A JSON number as Go's encoding/json writes it: plain for 0 and
// 1e-6 <= |x| < 1e21, else exponent form without a leading exponent zero
// ("1e-7", "1e+21"). NaN and infinities are errors
// ("json: unsupported value: NaN").
Result<std::string> FormatJSON(double x, int bitSize = 64);

// strconv.FormatInt / FormatUint in base 2..36 (lower-case digits); Itoa.
std::string FormatInt(int64_t v, int base = 10);
std::string FormatUint(uint64_t v, int base = 10);
inline std::string Itoa(int64_t v) { return FormatInt(v, 10); }

// strconv.ParseInt: optional sign; base 0 reads the prefixes 0x 0o 0b and a
// leading 0 (octal) and allows '_' between digits; bitSize 0 means 64.
Result<int64_t> ParseInt(std::string_view s, int base, int bitSize);
Result<uint64_t> ParseUint(std::string_view s, int base, int bitSize);
// strconv.Atoi: ParseInt(s, 10, 64) with "strconv.Atoi" in errors.
Result<int64_t> Atoi(std::string_view s);

// strconv.ParseFloat: decimal or hex ("0x1.8p3") text, "inf", "infinity",
// "nan" in any case, '_' between digits; the whole text must be the number.
// Correctly rounded to bitSize (32 or 64). Overflow is a range error;
// underflow gives 0 without error.
Result<double> ParseFloat(std::string_view s, int bitSize);

// strconv.ParseBool: 1 t T TRUE true True / 0 f F FALSE false False.
Result<bool> ParseBool(std::string_view s);

}  // namespace vesk::text
