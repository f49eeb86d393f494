// Go's Duration.String and time.ParseDuration.
#include <cstring>

#include "vesk/timex/internal.h"
#include "vesk/timex/time.h"

namespace vesk::timex {
namespace {

// Writes the fraction v / 10^prec backwards at buf[w], dropping trailing
// zeros (and the point when nothing is left); returns the new w and v.
int fmtFrac(char* buf, int w, uint64_t& v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; i++) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return w;
}

int fmtInt(char* buf, int w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}

Error invalid(std::string_view orig) { return errorx::New("time: invalid duration " + detail::Quote(orig)); }

// Leading decimal digits of s; false on overflow past 1<<63.
bool leadingInt(std::string_view& s, uint64_t& x) {
  x = 0;
  size_t i = 0;
  for (; i < s.size(); i++) {
    char c = s[i];
    if (c < '0' || c > '9') break;
    if (x > (uint64_t{1} << 63) / 10) return false;
    x = x * 10 + static_cast<uint64_t>(c - '0');
    if (x > uint64_t{1} << 63) return false;
  }
  s.remove_prefix(i);
  return true;
}

void leadingFraction(std::string_view& s, uint64_t& x, double& scale) {
  size_t i = 0;
  x = 0;
  scale = 1;
  bool overflow = false;
  for (; i < s.size(); i++) {
    char c = s[i];
    if (c < '0' || c > '9') break;
    if (overflow) continue;
    if (x > (uint64_t{1} << 63) / 10) {
      overflow = true;
      continue;
    }
    uint64_t y = x * 10 + static_cast<uint64_t>(c - '0');
    if (y > uint64_t{1} << 63) {
      overflow = true;
      continue;
    }
    x = y;
    scale *= 10;
  }
  s.remove_prefix(i);
}

uint64_t unitOf(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return 1000;
  if (u == "ms") return 1000000;
  if (u == "s") return 1000000000;
  if (u == "m") return uint64_t{60} * 1000000000;
  if (u == "h") return uint64_t{3600} * 1000000000;
  return 0;
}

}  // namespace

std::string FormatDuration(Duration d) {
  char buf[32];
  int w = sizeof buf;
  int64_t n = d.count();
  uint64_t u = static_cast<uint64_t>(n);
  bool neg = n < 0;
  if (neg) u = 0 - u;
  if (u < 1000000000) {
    int prec = 0;
    buf[--w] = 's';
    --w;
    if (u == 0) {
      buf[w] = '0';
      return std::string(buf + w, buf + sizeof buf);
    } else if (u < 1000) {
      buf[w] = 'n';
    } else if (u < 1000000) {
      prec = 3;
      --w;
      std::memcpy(buf + w, "\xC2\xB5", 2);  // U+00B5 micro sign
    } else {
      prec = 6;
      buf[w] = 'm';
    }
    w = fmtFrac(buf, w, u, prec);
    w = fmtInt(buf, w, u);
  } else {
    buf[--w] = 's';
    w = fmtFrac(buf, w, u, 9);
    w = fmtInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = fmtInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = fmtInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, buf + sizeof buf);
}

Result<Duration> ParseDuration(std::string_view s) {
  const std::string_view orig = s;
  uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration(0);
  if (s.empty()) return std::unexpected(invalid(orig));
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return std::unexpected(invalid(orig));
    size_t pl = s.size();
    uint64_t v = 0;
    if (!leadingInt(s, v)) return std::unexpected(invalid(orig));
    bool pre = pl != s.size();
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t fl = s.size();
      leadingFraction(s, f, scale);
      post = fl != s.size();
    }
    if (!pre && !post) return std::unexpected(invalid(orig));
    size_t i = 0;
    while (i < s.size() && !(s[i] == '.' || (s[i] >= '0' && s[i] <= '9'))) i++;
    if (i == 0) return std::unexpected(errorx::New("time: missing unit in duration " + detail::Quote(orig)));
    std::string_view u = s.substr(0, i);
    s.remove_prefix(i);
    uint64_t unit = unitOf(u);
    if (unit == 0) {
      return std::unexpected(
          errorx::New("time: unknown unit " + detail::Quote(u) + " in duration " + detail::Quote(orig)));
    }
    if (v > (uint64_t{1} << 63) / unit) return std::unexpected(invalid(orig));
    v *= unit;
    if (f > 0) {
      // float64 keeps nanosecond accuracy for fractions of hours
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > uint64_t{1} << 63) return std::unexpected(invalid(orig));
    }
    d += v;
    if (d > uint64_t{1} << 63) return std::unexpected(invalid(orig));
  }
  if (neg) return Duration(static_cast<int64_t>(0 - d));
  if (d > (uint64_t{1} << 63) - 1) return std::unexpected(invalid(orig));
  return Duration(static_cast<int64_t>(d));
}

}  // namespace vesk::timex
