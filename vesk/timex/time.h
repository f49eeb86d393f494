// The one date-time type of the project: an instant (Unix seconds and
// nanoseconds) seen in a zone, like Go's time.Time. The zero Time is
// 0001-01-01 00:00:00 UTC, not the Unix epoch. Zones come from the tzdata
// built into the program and are shared and immutable (zone.h).
//
// Civil fields (year ... nanosecond, weekday) are those of the instant as
// read in the Time's zone. Layouts for Format and Parse are written with
// the reference time Mon Jan 2 15:04:05 MST 2006 (layout.h).
//
// Thread-safe: Time and Zone are immutable values.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"

namespace vesk::timex {

using Duration = std::chrono::nanoseconds;

inline constexpr Duration kNanosecond{1};
inline constexpr Duration kMicrosecond{1000};
inline constexpr Duration kMillisecond{1000000};
inline constexpr Duration kSecond{1000000000};
inline constexpr Duration kMinute{60 * kSecond};
inline constexpr Duration kHour{60 * kMinute};

class Zone;  // defined in zone.h: a named IANA zone or a fixed offset
using ZonePtr = std::shared_ptr<const Zone>;

// Seconds from 0001-01-01T00:00:00Z to the Unix epoch.
inline constexpr int64_t kUnixToInternal = 62135596800;

// Months are 1 (January) to 12; weekdays 0 (Sunday) to 6 (Saturday).
enum Month : int { January = 1, February, March, April, May, June, July, August, September, October, November, December };
enum Weekday : int { Sunday = 0, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

// English names: "January", "Sunday". Out-of-range values give
// "%!Month(13)" and "%!Weekday(7)" as Go does.
std::string MonthName(int month);
std::string WeekdayName(int weekday);

bool IsLeapYear(int64_t year);
int DaysIn(int month, int64_t year);  // days of the month in that year

// All civil fields of a Time at once (one zone lookup).
struct Civil {
  int64_t year = 1;
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanosecond = 0;
  int weekday = 1;  // 0 Sunday .. 6 Saturday
  int yearday = 1;  // 1..366
  int32_t offset = 0;     // seconds east of UTC
  std::string_view abbr;  // zone abbreviation in force ("CET")
};

struct Time {
  int64_t unix_sec = -kUnixToInternal;  // zero Time: year 1
  int32_t nsec = 0;                     // 0..999'999'999
  ZonePtr zone;                         // null means UTC

  bool IsZero() const { return unix_sec == -kUnixToInternal && nsec == 0; }

  // The zone (UTC when none is set).
  const ZonePtr& Location() const;
  // The same instant read in another zone (a null zone means UTC).
  Time In(ZonePtr z) const;
  Time UTC() const;
  Time Local() const;

  int64_t Unix() const { return unix_sec; }
  int64_t UnixMilli() const;
  int64_t UnixMicro() const;
  int64_t UnixNano() const;  // wraps outside 1678..2262 as Go does

  Civil Fields() const;
  int Year() const { return static_cast<int>(Fields().year); }
  int Month() const { return Fields().month; }
  int Day() const { return Fields().day; }
  int Hour() const { return Fields().hour; }
  int Minute() const { return Fields().minute; }
  int Second() const { return Fields().second; }
  int Nanosecond() const { return nsec; }
  int Weekday() const { return Fields().weekday; }
  int YearDay() const { return Fields().yearday; }
  // The zone abbreviation in force and its offset in seconds east of UTC.
  std::string_view ZoneAbbrev() const { return Fields().abbr; }
  int32_t ZoneOffset() const { return Fields().offset; }

  Time Add(Duration d) const;
  // t - u, saturated at the Duration range as Go does.
  Duration Sub(const Time& u) const;
  // Adds years, months and days to the civil date and normalises (Oct 31
  // plus one month is Dec 1): no clamping to the month's end.
  Time AddDate(int years, int months, int days) const;
  // Rounds down to a multiple of d since the zero Time; d <= 0 leaves t.
  Time Truncate(Duration d) const;

  bool Before(const Time& u) const { return unix_sec < u.unix_sec || (unix_sec == u.unix_sec && nsec < u.nsec); }
  bool After(const Time& u) const { return u.Before(*this); }
  // Same instant, whatever the zones.
  bool Equal(const Time& u) const { return unix_sec == u.unix_sec && nsec == u.nsec; }
  int Compare(const Time& u) const { return Before(u) ? -1 : (After(u) ? 1 : 0); }

  // Go's Format with a layout such as "2006-01-02 15:04:05".
  std::string Format(std::string_view layout) const;
  void AppendFormat(std::string& out, std::string_view layout) const;
  // "2006-01-02 15:04:05.999999999 -0700 MST"
  std::string String() const;
};

// Go's time.Date: the time of the civil fields in the zone, fields out of
// range normalised (October 32 is November 1). A wall time that a
// daylight-saving change skips or repeats resolves as Go resolves it.
Time Date(int64_t year, int month, int64_t day, int64_t hour, int64_t min, int64_t sec, int64_t nsec,
          const ZonePtr& zone);

// The instant sec + nsec after the Unix epoch, in the local zone.
Time Unix(int64_t sec, int64_t nsec);
// The same in the given zone.
Time UnixIn(int64_t sec, int64_t nsec, const ZonePtr& zone);

// The system clock's current instant in the local zone.
Time Now();

// Go's Duration.String: "1.5µs", "1m30s", "2h0m0s", "0s".
std::string FormatDuration(Duration d);
// Go's time.ParseDuration: "1h30m", "-1.5s", "300ms".
Result<Duration> ParseDuration(std::string_view s);

}  // namespace vesk::timex
