// The script language's number readers and writers: parseInt, parseFloat
// and Number() text rules, the toFixed/toExponential/toPrecision/toString
// forms, and decimal rounding on the shortest decimal text of a double.
// Each reader keeps its own accept and stop rules, then converts the
// accepted digits once with std::from_chars (correctly rounded).
//
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::text {

// A number read from text: an int, or a float (NaN for "not a number").
struct JSNumber {
  bool isInt = false;
  int64_t i = 0;
  double f = 0;
  static JSNumber Int(int64_t v) { return {true, v, 0}; }
  static JSNumber Float(double v) { return {false, 0, v}; }
};

// parseInt of a text with radix 0 (10) or 2..36; "0x" switches radix 10 to
// 16 before the sign is read. Digits past the int64 range continue in
// double and give a float. NaN when nothing is read or the radix is bad.
JSNumber ParseIntText(std::string_view s, int64_t radix);

// parseFloat of a text: leading blanks skipped, "Infinity", "+Infinity",
// "-Infinity", "NaN" exactly; digits, one point and an exponent up to the
// first other character; the exponent counts only when it reads as an
// integer. Always a float (NaN when no digit is read).
double ParseFloatText(std::string_view s);

// Number() of a text: trimmed; empty gives int 0; no exponent part; an int
// when there is no point and the value lies in the int64 range.
JSNumber NumberText(std::string_view s);

// True when s (whole, no blanks) reads as a double that is not NaN.
bool ReadsAsNumber(std::string_view s);

// roundDecimal: x rounded (or cut) to decimals places on its shortest
// decimal text; halves go away from zero. Negative decimals round to
// tens, hundreds... NaN and infinities come back unchanged.
double RoundDecimal(double x, int64_t decimals, bool cut);

// Number.prototype forms (the caller checks the ranges).
std::string ToFixed(double x, int digits);        // exact, ties to even
std::string ToExponential(double x, int digits);  // digits < 0: shortest
std::string ToPrecision(double x, int precision); // precision < 1: shortest
std::string NumberString(double x);               // the shortest form

}  // namespace vesk::text
