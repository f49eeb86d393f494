#include "vesk/timex/time.h"

#include <charconv>
#include <limits>

#include "vesk/timex/internal.h"
#include "vesk/timex/layout.h"
#include "vesk/timex/zone.h"

namespace vesk::timex {
namespace detail {

std::string Quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (unsigned char c : s) {
    if (c >= 0x80 || c < ' ') {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
      continue;
    }
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(static_cast<char>(c));
  }
  out.push_back('"');
  return out;
}

Int128 DaysFromCivil(Int128 year, int month, Int128 day) {
  // Howard Hinnant's days_from_civil, on a year that starts in March.
  Int128 y = year - (month <= 2 ? 1 : 0);
  Int128 era = (y >= 0 ? y : y - 399) / 400;
  Int128 yoe = y - era * 400;
  Int128 doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  Int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void AppendInt(std::string& out, int64_t x, int width) {
  uint64_t u = static_cast<uint64_t>(x);
  if (x < 0) {
    out.push_back('-');
    u = 0 - u;
  }
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  for (int n = static_cast<int>(r.ptr - buf); n < width; n++) out.push_back('0');
  out.append(buf, r.ptr);
}

}  // namespace detail

namespace {

using detail::Int128;
using detail::UInt128;

constexpr int64_t kSecondsPerDay = 86400;

int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return q;
}

// Go's norm: moves whole multiples of base from lo into hi.
void norm(Int128& hi, Int128& lo, int64_t base) {
  if (lo < 0) {
    Int128 n = (-lo - 1) / base + 1;
    hi -= n;
    lo += n * base;
  }
  if (lo >= base) {
    Int128 n = lo / base;
    hi += n;
    lo -= n * base;
  }
}

int64_t wrap(Int128 v) { return static_cast<int64_t>(static_cast<uint64_t>(static_cast<UInt128>(v))); }

int64_t wrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

}  // namespace

std::string MonthName(int month) {
  static constexpr std::string_view kNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                                "July",    "August",   "September", "October", "November", "December"};
  if (month >= 1 && month <= 12) return std::string(kNames[month - 1]);
  std::string s = "%!Month(";
  detail::AppendInt(s, month, 0);
  return s + ")";
}

std::string WeekdayName(int weekday) {
  static constexpr std::string_view kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                "Thursday", "Friday", "Saturday"};
  if (weekday >= 0 && weekday <= 6) return std::string(kNames[weekday]);
  std::string s = "%!Weekday(";
  detail::AppendInt(s, weekday, 0);
  return s + ")";
}

bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysIn(int month, int64_t year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

const ZonePtr& Time::Location() const { return zone ? zone : timex::UTC(); }

Time Time::In(ZonePtr z) const {
  if (z == timex::UTC()) z = nullptr;
  return Time{unix_sec, nsec, std::move(z)};
}

Time Time::UTC() const { return Time{unix_sec, nsec, nullptr}; }

Time Time::Local() const { return In(timex::Local()); }

int64_t Time::UnixMilli() const { return wrapAdd(wrap(Int128{unix_sec} * 1000), nsec / 1000000); }
int64_t Time::UnixMicro() const { return wrapAdd(wrap(Int128{unix_sec} * 1000000), nsec / 1000); }
int64_t Time::UnixNano() const { return wrapAdd(wrap(Int128{unix_sec} * 1000000000), nsec); }

Civil Time::Fields() const {
  Civil c;
  if (zone) {
    ZonePeriod p = zone->Lookup(unix_sec);
    c.offset = p.offset;
    c.abbr = p.abbr;
  } else {
    c.abbr = "UTC";
  }
  int64_t abs = wrapAdd(unix_sec, c.offset);
  int64_t days = floorDiv(abs, kSecondsPerDay);
  int64_t secs = abs - days * kSecondsPerDay;
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  c.nanosecond = nsec;
  c.weekday = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday

  // Howard Hinnant's civil_from_days.
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
  c.yearday = static_cast<int>(days - static_cast<int64_t>(detail::DaysFromCivil(c.year, 1, 1)) + 1);
  return c;
}

Time Time::Add(Duration d) const {
  int64_t dn = d.count();
  int64_t sec = wrapAdd(unix_sec, dn / 1000000000);
  int64_t ns = nsec + dn % 1000000000;
  if (ns >= 1000000000) {
    sec = wrapAdd(sec, 1);
    ns -= 1000000000;
  } else if (ns < 0) {
    sec = wrapAdd(sec, -1);
    ns += 1000000000;
  }
  return Time{sec, static_cast<int32_t>(ns), zone};
}

Duration Time::Sub(const Time& u) const {
  Int128 d = (Int128{unix_sec} - u.unix_sec) * 1000000000 + (nsec - u.nsec);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (d > kMax) return Duration(kMax);
  if (d < kMin) return Duration(kMin);
  return Duration(static_cast<int64_t>(d));
}

Time Time::AddDate(int years, int months, int days) const {
  Civil c = Fields();
  return Date(c.year + years, c.month + months, int64_t{c.day} + days, c.hour, c.minute, c.second, c.nanosecond,
              Location());
}

Time Time::Truncate(Duration d) const {
  if (d.count() <= 0) return *this;
  Int128 total = (Int128{unix_sec} + kUnixToInternal) * 1000000000 + nsec;
  Int128 r = total % d.count();
  if (r < 0) r += d.count();
  return Add(Duration(-static_cast<int64_t>(r)));
}

std::string Time::Format(std::string_view layout) const {
  std::string out;
  out.reserve(layout.size() + 10);
  AppendFormat(out, layout);
  return out;
}

std::string Time::String() const { return Format("2006-01-02 15:04:05.999999999 -0700 MST"); }

Time Date(int64_t year, int month, int64_t day, int64_t hour, int64_t min, int64_t sec, int64_t nsec,
          const ZonePtr& zone) {
  Int128 y = year, mo = Int128{month} - 1, d = day, h = hour, mi = min, s = sec, ns = nsec;
  norm(y, mo, 12);
  norm(s, ns, 1000000000);
  norm(mi, s, 60);
  norm(h, mi, 60);
  norm(d, h, 24);
  Int128 days = detail::DaysFromCivil(y, static_cast<int>(mo) + 1, d);
  int64_t unix = wrap(days * kSecondsPerDay + h * 3600 + mi * 60 + s);

  ZonePtr z = zone == UTC() ? nullptr : zone;
  if (z) {
    // Go's choice in a gap or an overlap: the offset in force at the wall
    // time read as UTC; if the instant that gives lies in another period,
    // the offset in force at that instant.
    int32_t offset = z->Lookup(unix).offset;
    if (offset != 0) {
      offset = z->Lookup(wrapAdd(unix, -int64_t{offset})).offset;
      unix = wrapAdd(unix, -int64_t{offset});
    }
  }
  return Time{unix, static_cast<int32_t>(ns), std::move(z)};
}

Time UnixIn(int64_t sec, int64_t nsec, const ZonePtr& zone) {
  if (nsec < 0 || nsec >= 1000000000) {
    int64_t n = nsec / 1000000000;
    sec = wrapAdd(sec, n);
    nsec -= n * 1000000000;
    if (nsec < 0) {
      nsec += 1000000000;
      sec = wrapAdd(sec, -1);
    }
  }
  return Time{sec, static_cast<int32_t>(nsec), nullptr}.In(zone);
}

Time Unix(int64_t sec, int64_t nsec) { return UnixIn(sec, nsec, timex::Local()); }

Time Now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  return UnixIn(floorDiv(ns, 1000000000), ns - floorDiv(ns, 1000000000) * 1000000000, timex::Local());
}

}  // namespace vesk::timex
