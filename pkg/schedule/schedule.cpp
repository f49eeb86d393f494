#include "pkg/schedule/schedule.h"

#include <array>

#include <cctz/civil_time.h>

#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"
#include "vesk/timex/resolve.h"

namespace pkg::schedule {

using vesk::Result;
using vesk::errorx::Errorf;
using vesk::timex::Time;

namespace {

constexpr std::chrono::nanoseconds kMinEvery = vesk::timex::kMinute;
constexpr int kLookahead = 62;  // days Next looks ahead

// Weekday number to name; names back to numbers by a scan of the same table.
constexpr std::array<std::string_view, 7> kWeekdayNames = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

int weekdayNumber(std::string_view name) {
  for (int i = 0; i < 7; i++) {
    if (kWeekdayNames[i] == name) return i;
  }
  return -1;
}

// A decimal integer with an optional sign; out of range is no integer.
bool parseDecimal(std::string_view s, int64_t& out) {
  auto v = vesk::text::ParseInt(s, 10, 64);
  if (!v) return false;
  out = *v;
  return true;
}

Result<Schedule> parseAt(std::string_view at, Schedule s) {
  size_t colon = at.find(':');
  int64_t h = -1;
  int64_t m = -1;
  bool ok = colon != std::string_view::npos && at.find(':', colon + 1) == std::string_view::npos &&
            parseDecimal(at.substr(0, colon), h) && parseDecimal(at.substr(colon + 1), m) && h >= 0 && h <= 23 &&
            m >= 0 && m <= 59;
  if (!ok) return std::unexpected(Errorf("invalid at %q (want HH:MM)", at));
  s.Hour = static_cast<int>(h);
  s.Minute = static_cast<int>(m);
  return s;
}

Result<uint8_t> parseWeekdays(std::string_view list) {
  uint8_t mask = 0;
  size_t start = 0;
  while (true) {
    size_t comma = list.find(',', start);
    std::string_view item =
        vesk::text::TrimSpace(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    int n = weekdayNumber(item);
    if (n < 0) return std::unexpected(Errorf("invalid weekday %q (want mon..sun)", item));
    mask |= static_cast<uint8_t>(1u << n);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return mask;
}

// Weekday of a civil day, Sunday 0 (cctz counts from Monday).
int weekdayOf(const cctz::civil_day& d) {
  switch (cctz::get_weekday(d)) {
    case cctz::weekday::monday: return 1;
    case cctz::weekday::tuesday: return 2;
    case cctz::weekday::wednesday: return 3;
    case cctz::weekday::thursday: return 4;
    case cctz::weekday::friday: return 5;
    case cctz::weekday::saturday: return 6;
    case cctz::weekday::sunday: return 0;
  }
  return 0;
}

int daysInMonth(const cctz::civil_day& d) {
  cctz::civil_day last = cctz::civil_day(cctz::civil_month(d) + 1) - 1;
  return last.day();
}

// Instants beyond this (about a million years) get no occurrence: civil
// arithmetic in seconds stays far from overflow.
constexpr int64_t kNextLimit = int64_t{1} << 45;

}  // namespace

std::vector<int> Schedule::Weekdays() const {
  std::vector<int> out;
  for (int i = 0; i < 7; i++) {
    if ((WeekdayMask >> i) & 1) out.push_back(i);
  }
  return out;
}

std::string Schedule::String() const {
  if (IsInterval()) return "every " + vesk::timex::FormatDuration(Every);
  std::string out = vesk::text::Sprintf("at %02d:%02d", Hour, Minute);
  if (Day != 0) {
    out += " day ";
    out += vesk::text::Itoa(Day);
  }
  if ((WeekdayMask & 0x7f) != 0) {
    out += " weekdays ";
    bool first = true;
    for (int i = 0; i < 7; i++) {
      if (!((WeekdayMask >> i) & 1)) continue;
      if (!first) out += ',';
      out += kWeekdayNames[i];
      first = false;
    }
  }
  return out;
}

Result<Time> Schedule::Next(const Time& t) const {
  if (IsInterval()) return t.Add(Every);
  if (t.unix_sec > -kNextLimit && t.unix_sec < kNextLimit) {
    const vesk::timex::WallResolver resolve(t.zone);
    // Walk the dates day by day; the month length and the weekday follow
    // along instead of being recomputed for every date.
    cctz::civil_day day(resolve.Wall(t.unix_sec));
    const uint8_t mask = WeekdayMask & 0x7f;
    int dim = Day != 0 ? daysInMonth(day) : 0;
    int weekday = mask != 0 ? weekdayOf(day) : 0;
    for (int d = 0; d < kLookahead; d++) {
      bool match = true;
      if (Day != 0) {
        match = day.day() == std::min(Day, dim);
      } else if (mask != 0) {
        match = (mask >> weekday) & 1;
      }
      if (match) {
        const int64_t sec = resolve(cctz::civil_second(day.year(), day.month(), day.day(), Hour, Minute, 0));
        if (sec > t.unix_sec) return Time{sec, 0, t.zone};
      }
      ++day;
      weekday = weekday == 6 ? 0 : weekday + 1;
      if (Day != 0 && day.day() == 1) dim = daysInMonth(day);
    }
  }
  return std::unexpected(Errorf("schedule %q has no occurrence within 62 days", String()));
}

Result<Schedule> Parse(std::string_view text) {
  const std::vector<std::string_view> words = vesk::text::Fields(text);
  if (words.empty()) return std::unexpected(vesk::errorx::New("empty schedule"));
  std::string_view every, at, day, weekdays;
  for (size_t i = 0; i < words.size(); i += 2) {
    const std::string_view key = words[i];
    if (i + 1 == words.size()) return std::unexpected(Errorf("schedule %q: %q needs a value", text, key));
    const std::string_view value = words[i + 1];
    if (key == "every") {
      every = value;
    } else if (key == "at") {
      at = value;
    } else if (key == "day") {
      day = value;
    } else if (key == "weekdays") {
      weekdays = value;
    } else {
      return std::unexpected(Errorf("schedule %q: unknown keyword %q", text, key));
    }
  }
  return FromParts(every, at, day, weekdays);
}

Result<Schedule> FromParts(std::string_view every, std::string_view at, std::string_view day,
                           std::string_view weekdays) {
  if (every.empty() == at.empty()) {
    return std::unexpected(Errorf("a schedule needs exactly one of every=%q or at=%q", every, at));
  }
  Schedule s;
  if (!every.empty()) {
    if (!day.empty() || !weekdays.empty()) {
      return std::unexpected(vesk::errorx::New("an interval schedule (every) takes no day/weekdays"));
    }
    auto d = vesk::timex::ParseDuration(every);
    if (!d) return std::unexpected(Errorf("invalid every %q: %v", every, d.error()));
    if (*d < kMinEvery) {
      return std::unexpected(
          Errorf("every %q is under the minimum (%s)", every, vesk::timex::FormatDuration(kMinEvery)));
    }
    s.Every = *d;
    return s;
  }
  s = VOK_TRY(parseAt(at, s));
  if (!day.empty() && !weekdays.empty()) {
    return std::unexpected(vesk::errorx::New("day and weekdays are mutually exclusive"));
  }
  if (!day.empty()) {
    int64_t n = 0;
    if (!parseDecimal(day, n) || n < 1 || n > 31) return std::unexpected(Errorf("invalid day %q (want 1-31)", day));
    s.Day = static_cast<int>(n);
  }
  if (!weekdays.empty()) s.WeekdayMask = VOK_TRY(parseWeekdays(weekdays));
  return s;
}

}  // namespace pkg::schedule
