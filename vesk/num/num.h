// Go's integer arithmetic on int64_t: two's complement wrap-around instead of
// undefined overflow, MIN / -1 == MIN and MIN % -1 == 0, Go's shift rules for
// counts of 64 and more, and amd64's float → int conversion. Plus the
// process's random numbers: a per-thread mt19937_64 seeded from getrandom
// (math/rand) and getrandom bytes for secrets (crypto/rand).
//
// Thread-safe: the arithmetic is pure; the generator is thread-local.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "vesk/errorx/error.h"

namespace vesk::num {

// a + b, a - b, a * b, -a with wrap-around.
constexpr int64_t WrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t WrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
constexpr int64_t WrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
constexpr int64_t WrapNeg(int64_t a) { return static_cast<int64_t>(0 - static_cast<uint64_t>(a)); }

// The same, storing the wrapped result in *out and returning true when the
// exact result did not fit (for places that must fail on overflow).
inline bool AddOverflow(int64_t a, int64_t b, int64_t* out) { return __builtin_add_overflow(a, b, out); }
inline bool SubOverflow(int64_t a, int64_t b, int64_t* out) { return __builtin_sub_overflow(a, b, out); }
inline bool MulOverflow(int64_t a, int64_t b, int64_t* out) { return __builtin_mul_overflow(a, b, out); }
inline bool NegOverflow(int64_t a, int64_t* out) { return __builtin_sub_overflow(int64_t{0}, a, out); }

// Truncating division and remainder; MIN / -1 is MIN and MIN % -1 is 0.
// The caller checks b != 0 (Go's "integer divide by zero").
constexpr int64_t WrapDiv(int64_t a, int64_t b) { return b == -1 ? WrapNeg(a) : a / b; }
constexpr int64_t WrapMod(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// Shifts with Go's rules for a count n >= 0: a left shift by 64 or more is
// 0; an arithmetic right shift by 64 or more is 0 or -1 (the sign); a
// logical one is 0. Negative counts are the caller's error (Go panics).
constexpr int64_t Shl(int64_t a, uint64_t n) {
  return n >= 64 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(a) << n);
}
constexpr int64_t Shr(int64_t a, uint64_t n) { return n >= 64 ? (a < 0 ? -1 : 0) : a >> n; }
constexpr uint64_t ShrU(uint64_t a, uint64_t n) { return n >= 64 ? 0 : a >> n; }
constexpr uint64_t ShlU(uint64_t a, uint64_t n) { return n >= 64 ? 0 : a << n; }

// Go's float64 → int64 on amd64: truncate toward zero; NaN, ±Inf and values
// out of range give INT64_MIN. Never a bare cast (that is undefined).
constexpr int64_t GoF64ToI64(double x) {
  // 2^63 is exact as a double; the range is [-2^63, 2^63).
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

// The calling thread's generator (mt19937_64 seeded by getrandom).
uint64_t RandomUint64();
// A uniform int in [0, n) without modulo bias; n must be > 0 (else 0).
int64_t RandomInt(int64_t n);
// A uniform double in [0, 1).
double RandomFloat();

// Fills out with bytes from the kernel's secure generator (getrandom).
Result<void> SecretBytes(std::span<uint8_t> out);
// A uniform int in [0, n) from the secure generator; n must be > 0.
Result<int64_t> SecretInt(int64_t n);

}  // namespace vesk::num
