#include "vesk/text/numfmt_js.h"

#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>

#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"

namespace vesk::text {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimLeadingBlanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f')) {
    i++;
  }
  return s.substr(i);
}

// Adds with saturation, so a huge exponent can't wrap.
int64_t satAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

// The double nearest to 0.digits × 10^exp10 (digits without leading
// zeros; empty means 0). Exponents far outside the double range are
// settled before from_chars sees them.
double decimalToDouble(std::string_view digits, int64_t exp10) {
  if (digits.empty()) return 0;
  if (exp10 > 400) return kInf;
  if (exp10 < -400) return 0;
  std::string t;
  t.reserve(digits.size() + 16);
  t.append("0.");
  t.append(digits);
  t.push_back('e');
  t.append(std::to_string(exp10));
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  (void)p;
  if (ec == std::errc::result_out_of_range) return exp10 > 0 ? kInf : 0;
  return v;
}

// An exponent text that reads as an integer: an optional sign, then digits.
bool validExponent(std::string_view e) {
  if (!e.empty() && (e[0] == '+' || e[0] == '-')) e.remove_prefix(1);
  if (e.empty()) return false;
  for (char c : e) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Collects mantissa digits: significant digits (leading zeros dropped) and
// the position of the point relative to them.
struct Mantissa {
  std::string digits;
  int64_t intDigits = 0;  // significant digits before the point
  int64_t leadZeros = 0;  // zeros right after the point before the first significant digit
  bool point = false;
  bool any = false;  // a digit was read
  // The mantissa text (digits and at most one point) collected.
  static Mantissa Of(std::string_view text) {
    Mantissa m;
    for (char c : text) {
      if (c == '.') {
        m.point = true;
      } else {
        m.Add(c);
      }
    }
    return m;
  }
  void Add(char c) {
    any = true;
    if (digits.empty() && c == '0') {
      if (point) leadZeros++;
      return;
    }
    digits.push_back(c);
    if (!point) intDigits++;
  }
  // 0.digits × 10^Exp10() is the value.
  int64_t Exp10() const { return digits.empty() ? 0 : (point && intDigits == 0 ? -leadZeros : intDigits); }
};

}  // namespace

JSNumber ParseIntText(std::string_view s, int64_t radix) {
  if (radix == 0) radix = 10;
  if (radix < 2 || radix > 36) return JSNumber::Float(kNaN);
  s = trimLeadingBlanks(s);
  if (s.empty()) return JSNumber::Float(kNaN);
  if (radix == 10 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  }
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int64_t n = 0;
  double d = 0;
  bool big = false, any = false;
  for (char c : s) {
    int v = isDigit(c) ? c - '0' : (c >= 'a' && c <= 'z') ? c - 'a' + 10 : (c >= 'A' && c <= 'Z') ? c - 'A' + 10 : 99;
    if (v >= radix) break;
    any = true;
    if (!big) {
      int64_t next;
      if (__builtin_mul_overflow(n, radix, &next) || __builtin_add_overflow(next, v, &next)) {
        big = true;
        d = static_cast<double>(n);
      } else {
        n = next;
        continue;
      }
    }
    d = d * static_cast<double>(radix) + v;
  }
  if (!any) return JSNumber::Float(kNaN);
  if (big) return JSNumber::Float(neg ? -d : d);
  return JSNumber::Int(neg ? -n : n);  // n >= 0, so the negation is defined
}

double ParseFloatText(std::string_view s) {
  s = trimLeadingBlanks(s);
  if (s.empty()) return kNaN;
  if (s == "Infinity" || s == "+Infinity") return kInf;
  if (s == "-Infinity") return -kInf;
  if (s == "NaN") return kNaN;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  bool any = false, point = false;
  std::string_view exp;
  bool inExp = false;
  size_t expStart = 0;
  size_t mantissaEnd = s.size();
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (inExp) {
      if (c == '+' || c == '-' || isDigit(c)) continue;
      exp = s.substr(expStart, i - expStart);
      inExp = false;
      expStart = std::string_view::npos;
      break;
    }
    if (isDigit(c)) {
      any = true;
    } else if (c == '.' && !point) {
      point = true;
    } else if ((c == 'e' || c == 'E') && i > 0 && any) {
      inExp = true;
      expStart = i + 1;
      mantissaEnd = i;
    } else {
      if (i == 0) return kNaN;
      mantissaEnd = i;
      break;
    }
  }
  if (inExp) exp = s.substr(expStart);
  if (!any) return kNaN;
  // Fast path: the accepted text as it stands (from_chars reads the same
  // grammar), unless it over- or underflows.
  {
    size_t mEnd = mantissaEnd;
    size_t end = mEnd;
    if (!exp.empty() && validExponent(exp)) end = static_cast<size_t>(exp.data() + exp.size() - s.data());
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + end, v, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == s.data() + end) return neg ? -v : v;
  }
  Mantissa m = Mantissa::Of(s.substr(0, mantissaEnd));
  int64_t e10 = m.Exp10();
  if (!exp.empty()) {
    auto e = ParseInt(exp, 10, 64);
    if (e) {
      e10 = satAdd(e10, *e);
    } else if (IsRangeError(e.error())) {
      // An exponent beyond int64 is still an integer: it over- or
      // underflows.
      e10 = exp[0] == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
  }
  double v = decimalToDouble(m.digits, e10);
  return neg ? -v : v;
}

JSNumber NumberText(std::string_view s) {
  s = TrimSpace(s);
  if (s.empty()) return JSNumber::Int(0);
  if (s == "Infinity" || s == "+Infinity") return JSNumber::Float(kInf);
  if (s == "-Infinity") return JSNumber::Float(-kInf);
  if (s == "NaN") return JSNumber::Float(kNaN);
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty()) return JSNumber::Float(kNaN);
  }
  bool any = false, point = false;
  size_t mantissaEnd = s.size();
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (isDigit(c)) {
      any = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      if (i == 0) return JSNumber::Float(kNaN);
      mantissaEnd = i;
      break;
    }
  }
  if (!any) return point ? JSNumber::Float(neg ? -0.0 : 0.0) : JSNumber::Float(kNaN);
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + mantissaEnd, v, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != s.data() + mantissaEnd) {
    Mantissa m = Mantissa::Of(s.substr(0, mantissaEnd));
    v = decimalToDouble(m.digits, m.Exp10());
  }
  if (neg) v = -v;
  if (!point && v >= -9223372036854775808.0 && v < 9223372036854775808.0) {
    return JSNumber::Int(static_cast<int64_t>(v));
  }
  return JSNumber::Float(v);
}

bool ReadsAsNumber(std::string_view s) {
  auto r = ParseFloat(s, 64);
  return r && !std::isnan(*r);
}

double RoundDecimal(double x, int64_t decimals, bool cut) {
  if (!std::isfinite(x) || x == 0) return x;
  // Every double's shortest digits end by 10^-342, so more decimals change
  // nothing; fewer than -400 leave nothing.
  if (decimals > 400) return x;
  if (decimals < -400) return 0;
  char sci[64];
  auto [end, ec] = std::to_chars(sci, sci + sizeof sci, std::fabs(x), std::chars_format::scientific);
  (void)ec;
  // d[.ddd]e±XX: the digits, then the exponent of the first digit.
  char digits[32];
  int n = 0;
  const char* p = sci;
  for (; p < end && *p != 'e'; p++) {
    if (*p != '.') digits[n++] = *p;
  }
  int64_t exp = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp);
  // The scaled integer part keeps `keep` digits (zeros past the digits).
  const int64_t keep = exp + 1 + decimals;
  char q[1024];  // keep <= 309 + 400
  int qn = 0;
  bool up = false;
  if (keep >= n) {
    for (int i = 0; i < keep; i++) q[qn++] = i < n ? digits[i] : '0';
  } else if (keep >= 0) {
    for (int i = 0; i < keep; i++) q[qn++] = digits[i];
    up = !cut && digits[keep] >= '5';
  }
  if (up) {
    int i = qn - 1;
    for (; i >= 0 && q[i] == '9'; i--) q[i] = '0';
    if (i < 0) {
      std::memmove(q + 1, q, static_cast<size_t>(qn));
      q[0] = '1';
      qn++;
    } else {
      q[i]++;
    }
  }
  int first = 0;
  while (first < qn && q[first] == '0') first++;
  if (first == qn) return 0;
  // The quotient back over 10^decimals, read once (correctly rounded).
  char* t = q + qn;
  *t++ = 'e';
  t = std::to_chars(t, q + sizeof q, -decimals).ptr;
  double v = 0;
  auto r = std::from_chars(q + first, t, v, std::chars_format::scientific);
  if (r.ec == std::errc::result_out_of_range) v = decimals < 0 ? kInf : 0;
  return x < 0 ? -v : v;
}

namespace {

// Shortest (prec < 0) or prec-digit scientific digits of |x| (finite):
// the digits with trailing zeros dropped, and the decimal exponent.
struct SciDigits {
  char d[128];
  int n = 0;
  int exp = 0;
};
SciDigits sciDigits(double ax, int prec) {
  char buf[160];
  auto r = prec < 0 ? std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific)
                    : std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, prec);
  SciDigits s;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; p++) {
    if (*p != '.') s.d[s.n++] = *p;
  }
  int sign = 1;
  p++;  // 'e'
  if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
  for (; p < r.ptr; p++) s.exp = s.exp * 10 + (*p - '0');
  s.exp *= sign;
  while (s.n > 1 && s.d[s.n - 1] == '0') s.n--;
  return s;
}

// d.ddde±XX with at least two exponent digits; returns the end.
char* layoutE(char* out, const SciDigits& s) {
  *out++ = s.d[0];
  if (s.n > 1) {
    *out++ = '.';
    std::memcpy(out, s.d + 1, static_cast<size_t>(s.n - 1));
    out += s.n - 1;
  }
  *out++ = 'e';
  *out++ = s.exp < 0 ? '-' : '+';
  int e = s.exp < 0 ? -s.exp : s.exp;
  if (e < 10) *out++ = '0';
  return std::to_chars(out, out + 8, e).ptr;
}

// Fixed notation of the digits with exactly frac decimals; returns the end.
char* layoutF(char* out, const SciDigits& s, int frac) {
  const int dp = s.exp + 1;  // digits before the point
  if (dp <= 0) {
    *out++ = '0';
  } else {
    for (int i = 0; i < dp; i++) *out++ = i < s.n ? s.d[i] : '0';
  }
  if (frac <= 0) return out;
  *out++ = '.';
  for (int i = dp; i < dp + frac; i++) *out++ = i >= 0 && i < s.n ? s.d[i] : '0';
  return out;
}

// Go's 'g' layout for the digits: prec is the asked precision (shortest:
// the exponent threshold is 6). Fixed notation here has an exponent below
// the precision (at most 100), so the text stays under 256 bytes.
std::string layoutG(double x, const SciDigits& s, int prec, bool shortest) {
  char buf[256];
  char* out = buf;
  if (std::signbit(x)) *out++ = '-';
  int eprec = prec;
  const int dp = s.exp + 1;
  if (eprec > s.n && s.n >= dp) eprec = s.n;
  if (shortest) eprec = 6;
  if (s.exp < -4 || s.exp >= eprec) return std::string(buf, layoutE(out, s));
  int p = shortest ? s.n : prec;
  if (p > dp) p = s.n;
  return std::string(buf, layoutF(out, s, std::max(p - dp, 0)));
}

}  // namespace

std::string ToFixed(double x, int digits) {
  if (!std::isfinite(x)) return FormatFloat(x, 'f', digits, 64);
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, digits);
  if (r.ec != std::errc()) return FormatFloat(x, 'f', digits, 64);
  return std::string(buf, r.ptr);
}

std::string ToExponential(double x, int digits) { return FormatFloat(x, 'e', digits < 0 ? -1 : digits, 64); }

std::string ToPrecision(double x, int precision) {
  if (precision < 1) return NumberString(x);
  if (!std::isfinite(x)) return FormatFloat(x, 'g', precision, 64);
  return layoutG(x, sciDigits(std::fabs(x), precision - 1), precision, false);
}

std::string NumberString(double x) {
  if (!std::isfinite(x)) return FormatG(x);
  return layoutG(x, sciDigits(std::fabs(x), -1), -1, true);
}

}  // namespace vesk::text
