// When a job runs: a fixed interval, or a time of day, optionally on one day
// of the month or on some weekdays. Schedules are read from their one-line
// text form ("at 04:15 weekdays mon,fri", "every 15m") or from the separate
// attributes of a job element, printed back in a canonical form that reads
// back to the same value, and asked for their next occurrence.
//
// Next works in the zone of the instant it is given (UTC when it has none).
// A time of day that a daylight-saving change skips or repeats on a date
// resolves by the iCalendar rule (timex::Resolve::Pre): a repeated time
// means its first occurrence, a skipped time is read with the offset in
// force before the gap (02:30 in a 02:00-03:00 gap fires at 03:30).
//
// Thread-safe: Schedule is a plain value; every function is pure.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/timex/time.h"

namespace pkg::schedule {

struct Schedule {
  // Greater than zero makes an interval schedule; the rest is then zero.
  std::chrono::nanoseconds Every{0};
  int Hour = 0;    // 0..23
  int Minute = 0;  // 0..59
  int Day = 0;     // 1..31; 0 means any day
  // Bit n set: weekday n (Sunday 0 .. Saturday 6) matches; 0 means any.
  uint8_t WeekdayMask = 0;

  // The weekdays of the mask, ascending (Sunday first).
  std::vector<int> Weekdays() const;
  bool IsInterval() const { return Every.count() > 0; }
  // The canonical text form: "every 1h30m0s", "at 07:05 weekdays sun,sat".
  std::string String() const;
  // The next occurrence strictly after t, in t's zone; an error only when
  // none falls within 62 days (never for a schedule Parse or FromParts made).
  vesk::Result<vesk::timex::Time> Next(const vesk::timex::Time& t) const;

  bool operator==(const Schedule&) const = default;
};

// Reads the text form: keyword and value pairs ("every", "at", "day",
// "weekdays") in any order; a repeated keyword keeps its last value.
vesk::Result<Schedule> Parse(std::string_view text);

// Builds a schedule from the four attribute texts; an empty text is absent.
vesk::Result<Schedule> FromParts(std::string_view every, std::string_view at, std::string_view day,
                                 std::string_view weekdays);

}  // namespace pkg::schedule
