#include "vesk/text/numfmt.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

#include "vesk/text/gofmt.h"
#include "vesk/text/text_error.h"

namespace vesk::text {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";
// Past this many significant digits a double's decimal expansion is all
// zeros (it has at most 767), so to_chars is never asked for more.
constexpr int kMaxDigits = 800;

char Lower(char c) { return static_cast<char>(c | 0x20); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f'); }

// Decimal digits of |x|: d[0..nd) with the decimal point before d[dp].
// Trailing zeros are trimmed; zero has nd == 0 and dp == 0.
struct Digits {
  std::string d;
  int nd = 0;
  int dp = 0;
};

// Reads the digits of to_chars' scientific output "D[.DDD]e±XX".
Digits FromScientific(std::string_view sci) {
  Digits out;
  size_t e = sci.find('e');
  for (size_t i = 0; i < e; i++) {
    if (sci[i] != '.') out.d.push_back(sci[i]);
  }
  int exp = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp);
  while (!out.d.empty() && out.d.back() == '0') out.d.pop_back();
  out.nd = static_cast<int>(out.d.size());
  out.dp = out.nd == 0 ? 0 : exp + 1;
  return out;
}

// Shortest digits that read back as the same float (or float32).
Digits ShortestDigits(double ax, bool f32) {
  char buf[64];
  auto r = f32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(ax), std::chars_format::scientific)
               : std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific);
  return FromScientific(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// |x| rounded to n significant digits (n >= 1), exactly, ties to even.
Digits RoundedDigits(double ax, int n) {
  n = std::min(n, kMaxDigits);
  std::string buf(static_cast<size_t>(n) + 16, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), ax, std::chars_format::scientific, n - 1);
  return FromScientific(std::string_view(buf.data(), static_cast<size_t>(r.ptr - buf.data())));
}

void FmtE(std::string& out, bool neg, const Digits& d, int prec, char fmt) {
  if (neg) out.push_back('-');
  out.push_back(d.nd != 0 ? d.d[0] : '0');
  if (prec > 0) {
    out.push_back('.');
    int i = 1;
    int m = std::min(d.nd, prec + 1);
    if (i < m) {
      out.append(d.d, static_cast<size_t>(i), static_cast<size_t>(m - i));
      i = m;
    }
    for (; i <= prec; i++) out.push_back('0');
  }
  out.push_back(fmt);
  int exp = d.nd == 0 ? 0 : d.dp - 1;
  if (exp < 0) {
    out.push_back('-');
    exp = -exp;
  } else {
    out.push_back('+');
  }
  if (exp < 10) {
    out.push_back('0');
    out.push_back(static_cast<char>('0' + exp));
  } else if (exp < 100) {
    out.push_back(static_cast<char>('0' + exp / 10));
    out.push_back(static_cast<char>('0' + exp % 10));
  } else {
    out.push_back(static_cast<char>('0' + exp / 100));
    out.push_back(static_cast<char>('0' + exp / 10 % 10));
    out.push_back(static_cast<char>('0' + exp % 10));
  }
}

void FmtF(std::string& out, bool neg, const Digits& d, int prec) {
  if (neg) out.push_back('-');
  if (d.dp > 0) {
    int m = std::min(d.nd, d.dp);
    out.append(d.d, 0, static_cast<size_t>(m));
    out.append(static_cast<size_t>(d.dp - m), '0');
  } else {
    out.push_back('0');
  }
  if (prec > 0) {
    out.push_back('.');
    for (int i = 1; i <= prec; i++) {
      int j = d.dp + i - 1;
      out.push_back(j >= 0 && j < d.nd ? d.d[static_cast<size_t>(j)] : '0');
    }
  }
}

// %b: mantissa "p" binary exponent, "4503599627370496p-52".
void FmtB(std::string& out, bool neg, uint64_t mant, int exp, int mantbits) {
  if (neg) out.push_back('-');
  out += FormatUint(mant, 10);
  exp -= mantbits;
  out.push_back('p');
  if (exp >= 0) out.push_back('+');
  out += FormatInt(exp, 10);
}

// %x: -0x1.yyyyp±dd, or 0x0p+00 for zero.
void FmtX(std::string& out, int prec, char fmt, bool neg, uint64_t mant, int exp, int mantbits) {
  if (mant == 0) exp = 0;
  // Put the leading 1 (if any) at bit 60.
  mant <<= 60 - mantbits;
  while (mant != 0 && (mant & (uint64_t{1} << 60)) == 0) {
    mant <<= 1;
    exp--;
  }
  if (prec >= 0 && prec < 15) {
    unsigned shift = static_cast<unsigned>(prec) * 4;
    uint64_t extra = (mant << shift) & ((uint64_t{1} << 60) - 1);
    mant >>= 60 - shift;
    if ((extra | (mant & 1)) > (uint64_t{1} << 59)) mant++;
    mant <<= 60 - shift;
    if (mant & (uint64_t{1} << 61)) {  // carried into a new leading digit
      mant >>= 1;
      exp++;
    }
  }
  const char* hex = fmt == 'X' ? kUpperHex : kLowerHex;
  if (neg) out.push_back('-');
  out.push_back('0');
  out.push_back(fmt);
  out.push_back(static_cast<char>('0' + ((mant >> 60) & 1)));
  mant <<= 4;
  if (prec < 0 && mant != 0) {
    out.push_back('.');
    while (mant != 0) {
      out.push_back(hex[(mant >> 60) & 15]);
      mant <<= 4;
    }
  } else if (prec > 0) {
    out.push_back('.');
    for (int i = 0; i < prec; i++) {
      out.push_back(hex[(mant >> 60) & 15]);
      mant <<= 4;
    }
  }
  out.push_back(fmt == 'X' ? 'P' : 'p');
  if (exp < 0) {
    out.push_back('-');
    exp = -exp;
  } else {
    out.push_back('+');
  }
  if (exp < 100) {
    out.push_back(static_cast<char>('0' + exp / 10));
    out.push_back(static_cast<char>('0' + exp % 10));
  } else {
    out += std::to_string(exp);
  }
}

void FixedPrecision(std::string& out, double x, int prec) {
  // A double has at most 1074 decimals; the rest are zeros.
  int exact = std::min(prec, 1100);
  std::string buf(static_cast<size_t>(exact) + 330, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, exact);
  out.append(buf.data(), static_cast<size_t>(r.ptr - buf.data()));
  out.append(static_cast<size_t>(prec - exact), '0');
}

[[gnu::cold]] errorx::Error NumErr(std::string_view func, std::string_view num, NumError::Reason reason,
                                   int detail = 0) {
  return errorx::Error(std::make_shared<const NumError>(func, num, reason, detail));
}

// Go's rule for '_' in number literals: only between digits, or between a
// base prefix and a digit.
bool UnderscoreOK(std::string_view s) {
  char saw = '^';  // '^' start, '0' digit or prefix, '_' underscore, '!' other
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); i++) {
    if (IsDigit(s[i]) || (hex && IsHexDigit(s[i]))) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Length of the common prefix of s and the lower-case word, ignoring case.
size_t CommonPrefixIgnoreCase(std::string_view s, std::string_view word) {
  size_t n = std::min(s.size(), word.size());
  for (size_t i = 0; i < n; i++) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = Lower(c);
    if (c != word[i]) return i;
  }
  return n;
}

// "inf", "infinity" (with sign) and "nan" (without): the value and the
// bytes used, or 0 bytes if s starts with neither.
size_t Special(std::string_view s, double& v) {
  if (s.empty()) return 0;
  size_t nsign = 0;
  double sign = 1;
  char c = s[0];
  if (c == '+' || c == '-') {
    if (c == '-') sign = -1;
    nsign = 1;
    s.remove_prefix(1);
    if (s.empty()) return 0;
    c = s[0];
    if (c != 'i' && c != 'I') return 0;
  }
  if (c == 'i' || c == 'I') {
    size_t n = CommonPrefixIgnoreCase(s, "infinity");
    if (n > 3 && n < 8) n = 3;
    if (n == 3 || n == 8) {
      v = sign * std::numeric_limits<double>::infinity();
      return nsign + n;
    }
    return 0;
  }
  if ((c == 'n' || c == 'N') && CommonPrefixIgnoreCase(s, "nan") == 3) {
    v = std::numeric_limits<double>::quiet_NaN();
    return 3;
  }
  return 0;
}

int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  char l = Lower(c);
  if (l >= 'a' && l <= 'z') return l - 'a' + 10;
  return 99;
}

}  // namespace

std::string NumError::Text() const {
  std::string out = "strconv." + func_ + ": parsing " + Quote(num_) + ": ";
  switch (reason_) {
    case Reason::Syntax: return out + "invalid syntax";
    case Reason::Range: return out + "value out of range";
    case Reason::Base: return out + "invalid base " + std::to_string(detail_);
    case Reason::BitSize: return out + "invalid bit size " + std::to_string(detail_);
  }
  return out;
}

bool IsRangeError(const errorx::Error& err) {
  auto* n = errorx::As<NumError>(err);
  return n && n->reason() == NumError::Reason::Range;
}

void AppendFloat(std::string& out, double x, char fmt, int prec, int bitSize) {
  const bool f32 = bitSize == 32;
  if (f32) x = static_cast<float>(x);
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-Inf" : "+Inf";
    return;
  }
  const bool neg = std::signbit(x);
  if (fmt == 'b' || fmt == 'x' || fmt == 'X') {
    const int mantbits = f32 ? 23 : 52;
    const int expbits = f32 ? 8 : 11;
    const int bias = f32 ? -127 : -1023;
    uint64_t bits = f32 ? std::bit_cast<uint32_t>(static_cast<float>(x)) : std::bit_cast<uint64_t>(x);
    int exp = static_cast<int>(bits >> mantbits) & ((1 << expbits) - 1);
    uint64_t mant = bits & ((uint64_t{1} << mantbits) - 1);
    if (exp == 0) {
      exp++;  // denormal
    } else {
      mant |= uint64_t{1} << mantbits;
    }
    exp += bias;
    if (fmt == 'b') {
      FmtB(out, neg, mant, exp, mantbits);
    } else {
      FmtX(out, prec, fmt, neg, mant, exp, mantbits);
    }
    return;
  }
  const double ax = std::fabs(x);
  const bool shortest = prec < 0;
  Digits digs;
  if (shortest) {
    digs = ShortestDigits(ax, f32);
    switch (fmt) {
      case 'e':
      case 'E': prec = std::max(digs.nd - 1, 0); break;
      case 'f': prec = std::max(digs.nd - digs.dp, 0); break;
      case 'g':
      case 'G': prec = digs.nd; break;
      default: break;
    }
  } else if (fmt == 'f') {
    FixedPrecision(out, x, prec);
    return;
  } else {
    int digits = prec;
    switch (fmt) {
      case 'e':
      case 'E': digits++; break;
      case 'g':
      case 'G':
        if (prec == 0) prec = 1;
        digits = prec;
        break;
      default: digits = 1; break;
    }
    digs = RoundedDigits(ax, digits);
  }
  switch (fmt) {
    case 'e':
    case 'E': FmtE(out, neg, digs, prec, fmt); return;
    case 'f': FmtF(out, neg, digs, prec); return;
    case 'g':
    case 'G': {
      int eprec = prec;
      if (eprec > digs.nd && digs.nd >= digs.dp) eprec = digs.nd;
      // The shortest form decides as if the precision were 6.
      if (shortest) eprec = 6;
      int exp = digs.dp - 1;
      if (exp < -4 || exp >= eprec) {
        if (prec > digs.nd) prec = digs.nd;
        FmtE(out, neg, digs, prec - 1, static_cast<char>(fmt + 'e' - 'g'));
        return;
      }
      if (prec > digs.dp) prec = digs.nd;
      FmtF(out, neg, digs, std::max(prec - digs.dp, 0));
      return;
    }
    default:
      out.push_back('%');
      out.push_back(fmt);
  }
}

std::string FormatFloat(double x, char fmt, int prec, int bitSize) {
  std::string out;
  AppendFloat(out, x, fmt, prec, bitSize);
  return out;
}

Result<std::string> FormatJSON(double x, int bitSize) {
  if (std::isnan(x) || std::isinf(x)) {
    return std::unexpected(detail::MakeError("json: unsupported value: " + FormatFloat(x, 'g', -1, bitSize),
                                             "*json.UnsupportedValueError"));
  }
  const double a = std::fabs(x);
  char fmt = 'f';
  if (a != 0) {
    if (bitSize == 32) {
      float fa = static_cast<float>(a);
      if (fa < 1e-6f || fa >= 1e21f) fmt = 'e';
    } else if (a < 1e-6 || a >= 1e21) {
      fmt = 'e';
    }
  }
  std::string out;
  AppendFloat(out, x, fmt, -1, bitSize);
  if (fmt == 'e') {
    // e-09 → e-9
    size_t n = out.size();
    if (n >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0') {
      out[n - 2] = out[n - 1];
      out.pop_back();
    }
  }
  return out;
}

std::string FormatUint(uint64_t v, int base) {
  if (base < 2 || base > 36) base = 10;
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  char buf[64];
  char* p = buf + sizeof buf;
  const auto b = static_cast<uint64_t>(base);
  do {
    *--p = kDigits[v % b];
    v /= b;
  } while (v != 0);
  return std::string(p, static_cast<size_t>(buf + sizeof buf - p));
}

std::string FormatInt(int64_t v, int base) {
  if (v >= 0) return FormatUint(static_cast<uint64_t>(v), base);
  return "-" + FormatUint(0 - static_cast<uint64_t>(v), base);
}

namespace {

// ParseUint with the function name used in errors.
Result<uint64_t> ParseUintAs(std::string_view func, std::string_view s, int base, int bitSize) {
  if (s.empty()) return std::unexpected(NumErr(func, s, NumError::Reason::Syntax));
  const std::string_view s0 = s;
  const bool base0 = base == 0;
  if (base >= 2 && base <= 36) {
    // valid base, nothing to do
  } else if (base == 0) {
    base = 10;
    if (s[0] == '0') {
      if (s.size() >= 3 && Lower(s[1]) == 'b') {
        base = 2;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
        base = 8;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
        base = 16;
        s.remove_prefix(2);
      } else {
        base = 8;
        s.remove_prefix(1);
      }
    }
  } else {
    return std::unexpected(NumErr(func, s0, NumError::Reason::Base, base));
  }
  if (bitSize == 0) {
    bitSize = 64;
  } else if (bitSize < 0 || bitSize > 64) {
    return std::unexpected(NumErr(func, s0, NumError::Reason::BitSize, bitSize));
  }
  const uint64_t b = static_cast<uint64_t>(base);
  // Beyond cutoff, n*base overflows 64 bits.
  const uint64_t cutoff = std::numeric_limits<uint64_t>::max() / b + 1;
  const uint64_t maxVal = bitSize == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bitSize) - 1;
  bool underscores = false;
  uint64_t n = 0;
  for (char c : s) {
    if (c == '_' && base0) {
      underscores = true;
      continue;
    }
    int d = DigitValue(c);
    if (d >= base) return std::unexpected(NumErr(func, s0, NumError::Reason::Syntax));
    if (n >= cutoff) return std::unexpected(NumErr(func, s0, NumError::Reason::Range));
    n *= b;
    uint64_t n1 = n + static_cast<uint64_t>(d);
    if (n1 < n || n1 > maxVal) return std::unexpected(NumErr(func, s0, NumError::Reason::Range));
    n = n1;
  }
  if (underscores && !UnderscoreOK(s0)) return std::unexpected(NumErr(func, s0, NumError::Reason::Syntax));
  return n;
}

Result<int64_t> ParseIntAs(std::string_view func, std::string_view s, int base, int bitSize) {
  if (s.empty()) return std::unexpected(NumErr(func, s, NumError::Reason::Syntax));
  const std::string_view s0 = s;
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  auto un = ParseUintAs(func, s, base, bitSize);
  if (!un) {
    auto* ne = errorx::As<NumError>(un.error());
    // Errors name the whole input, sign included.
    return std::unexpected(NumErr(func, s0, ne->reason(), ne->reason() == NumError::Reason::Base ? base : bitSize));
  }
  if (bitSize == 0) bitSize = 64;
  const uint64_t cutoff = uint64_t{1} << (bitSize - 1);
  if (!neg && *un >= cutoff) return std::unexpected(NumErr(func, s0, NumError::Reason::Range));
  if (neg && *un > cutoff) return std::unexpected(NumErr(func, s0, NumError::Reason::Range));
  return neg ? static_cast<int64_t>(0 - *un) : static_cast<int64_t>(*un);
}

}  // namespace

Result<uint64_t> ParseUint(std::string_view s, int base, int bitSize) {
  return ParseUintAs("ParseUint", s, base, bitSize);
}

Result<int64_t> ParseInt(std::string_view s, int base, int bitSize) {
  return ParseIntAs("ParseInt", s, base, bitSize);
}

Result<int64_t> Atoi(std::string_view s) { return ParseIntAs("Atoi", s, 10, 0); }

Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") return false;
  return std::unexpected(NumErr("ParseBool", s, NumError::Reason::Syntax));
}

Result<double> ParseFloat(std::string_view s, int bitSize) {
  constexpr std::string_view kFunc = "ParseFloat";
  auto syntax = [&] { return std::unexpected(NumErr(kFunc, s, NumError::Reason::Syntax)); };
  double special = 0;
  if (size_t n = Special(s, special); n != 0) {
    if (n != s.size()) return syntax();
    return special;
  }
  // Check Go's syntax and collect the mantissa without underscores.
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    i++;
  }
  const size_t numStart = i;
  bool hex = false;
  if (i + 2 < s.size() && s[i] == '0' && Lower(s[i + 1]) == 'x') {
    hex = true;
    i += 2;
  }
  std::string text;  // the mantissa without underscores
  bool underscores = false, sawdot = false, sawdigits = false;
  // Order of magnitude of the mantissa in its base, to tell overflow from
  // underflow when from_chars reports a range error.
  int64_t mag = 0;
  bool sawnonzero = false;
  for (; i < s.size(); i++) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c == '.') {
      if (sawdot) break;
      sawdot = true;
      text.push_back('.');
      continue;
    }
    if (IsDigit(c) || (hex && IsHexDigit(c))) {
      sawdigits = true;
      text.push_back(c);
      // mag: integer digits from the first nonzero one, or minus the
      // zeros between the point and the first nonzero digit.
      if (c != '0') sawnonzero = true;
      if (!sawdot && sawnonzero) mag++;
      if (sawdot && !sawnonzero) mag--;
      continue;
    }
    break;
  }
  if (!sawdigits) return syntax();
  int64_t exp = 0;
  bool sawexp = false;
  if (i < s.size() && Lower(s[i]) == (hex ? 'p' : 'e')) {
    i++;
    if (i >= s.size()) return syntax();
    int esign = 1;
    if (s[i] == '+') {
      i++;
    } else if (s[i] == '-') {
      i++;
      esign = -1;
    }
    if (i >= s.size() || !IsDigit(s[i])) return syntax();
    for (; i < s.size() && (IsDigit(s[i]) || s[i] == '_'); i++) {
      if (s[i] == '_') {
        underscores = true;
        continue;
      }
      // Saturates far beyond any float's range, so mag + exp keeps its sign.
      if (exp < 1'000'000'000'000) exp = exp * 10 + (s[i] - '0');
    }
    exp *= esign;
    sawexp = true;
  }
  if (hex && !sawexp) return syntax();
  if (i != s.size()) return syntax();
  if (underscores && !UnderscoreOK(s.substr(0, i))) return syntax();

  const char* first = s.data() + numStart;
  const char* last = s.data() + s.size();
  if (hex || underscores) {
    // from_chars takes neither the 0x prefix nor underscores.
    text.push_back(hex ? 'p' : 'e');
    text += std::to_string(exp);
    first = text.data();
    last = text.data() + text.size();
  }
  const auto fmt = hex ? std::chars_format::hex : std::chars_format::general;
  double v = 0;
  std::from_chars_result r;
  if (bitSize == 32) {
    float f = 0;
    r = std::from_chars(first, last, f, fmt);
    v = f;
  } else {
    r = std::from_chars(first, last, v, fmt);
  }
  if (r.ec == std::errc::result_out_of_range) {
    const int64_t scale = hex ? 4 : 1;
    if (sawnonzero && mag * scale + exp > 0) {
      return std::unexpected(NumErr(kFunc, s, NumError::Reason::Range));
    }
    v = 0;  // underflow
  } else if (r.ec != std::errc() || r.ptr != last) {
    return syntax();
  }
  return neg ? -v : v;
}

}  // namespace vesk::text
