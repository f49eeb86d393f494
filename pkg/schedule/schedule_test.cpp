#include "pkg/schedule/schedule.h"

#include <gtest/gtest.h>

#include "vesk/timex/zone.h"

namespace pkg::schedule {
namespace {

using vesk::timex::Date;
using vesk::timex::Time;
using vesk::timex::ZonePtr;

ZonePtr zone(std::string_view name) {
  auto z = vesk::timex::LoadLocation(name);
  EXPECT_TRUE(z.has_value()) << name;
  return z ? *z : nullptr;
}

std::string rfc(const Time& t) { return t.Format("2006-01-02T15:04:05Z07:00"); }

TEST(Schedule, ParseAndPrintCanonical) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"every 1m", "every 1m0s"},
      {"every 5m", "every 5m0s"},
      {"every 90m", "every 1h30m0s"},
      {"every 1.5h", "every 1h30m0s"},
      {"every 36h", "every 36h0m0s"},
      {"every 60.5s", "every 1m0.5s"},
      {"at 7:5", "at 07:05"},
      {"  at   04:15  ", "at 04:15"},
      {"at 00:00 day 31", "at 00:00 day 31"},
      {"day 05 at +9:00", "at 09:00 day 5"},
      {"at 09:00 weekdays sat,sun,sat", "at 09:00 weekdays sun,sat"},
      {"at 09:00 weekdays  mon, fri", ""},  // blank inside the list breaks the pairing
      {"at 01:00 at 02:00", "at 02:00"},
      {"weekdays mon,tue\tat 23:59", "at 23:59 weekdays mon,tue"},
      {"at 0000000000000000000000007:-0 day +000000000000000000000031", "at 07:00 day 31"},
  };
  for (const auto& c : cases) {
    auto s = Parse(c.in);
    if (c.out.empty()) {
      EXPECT_FALSE(s.has_value()) << c.in;
      continue;
    }
    ASSERT_TRUE(s.has_value()) << c.in << ": " << s.error().Text();
    EXPECT_EQ(s->String(), c.out) << c.in;
    auto back = Parse(s->String());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, *s) << c.in;
  }
}

TEST(Schedule, ParseErrors) {
  struct Case {
    std::string_view in, err;
  } cases[] = {
      {"", "empty schedule"},
      {" \t\n", "empty schedule"},
      {"at", R"(schedule "at": "at" needs a value)"},
      {"at 04:00 stray", R"(schedule "at 04:00 stray": "stray" needs a value)"},
      {"AT 04:00", R"(schedule "AT 04:00": unknown keyword "AT")"},
      {"at 04:00 every", R"(schedule "at 04:00 every": "every" needs a value)"},
      {"every 30s", R"(every "30s" is under the minimum (1m0s))"},
      {"every 0", R"(every "0" is under the minimum (1m0s))"},
      {"every -5m", R"(every "-5m" is under the minimum (1m0s))"},
      {"every 5", R"(invalid every "5": time: missing unit in duration "5")"},
      {"every 1d", R"(invalid every "1d": time: unknown unit "d" in duration "1d")"},
      {"every 1h day 5", "an interval schedule (every) takes no day/weekdays"},
      {"every 1h weekdays mon", "an interval schedule (every) takes no day/weekdays"},
      {"day 5", R"(a schedule needs exactly one of every="" or at="")"},
      {"every 1h at 04:00", R"(a schedule needs exactly one of every="1h" or at="04:00")"},
      {"at 24:00", R"(invalid at "24:00" (want HH:MM))"},
      {"at 12:60", R"(invalid at "12:60" (want HH:MM))"},
      {"at 12", R"(invalid at "12" (want HH:MM))"},
      {"at 1:2:3", R"(invalid at "1:2:3" (want HH:MM))"},
      {"at :30", R"(invalid at ":30" (want HH:MM))"},
      {"at 99999999999999999999:00", R"(invalid at "99999999999999999999:00" (want HH:MM))"},
      {"at 09:00 day 0", R"(invalid day "0" (want 1-31))"},
      {"at 09:00 day 32", R"(invalid day "32" (want 1-31))"},
      {"at 09:00 day 18446744073709551617", R"(invalid day "18446744073709551617" (want 1-31))"},
      {"at 09:00 weekdays mon-fri", R"(invalid weekday "mon-fri" (want mon..sun))"},
      {"at 09:00 weekdays Mon", R"(invalid weekday "Mon" (want mon..sun))"},
      {"at 09:00 weekdays mon,", R"(invalid weekday "" (want mon..sun))"},
      {"at 09:00 weekdays mon,,tue", R"(invalid weekday "" (want mon..sun))"},
      {"at 09:00 day 3 weekdays mon", "day and weekdays are mutually exclusive"},
      {"at 25:00 day 3 weekdays mon", R"(invalid at "25:00" (want HH:MM))"},
  };
  for (const auto& c : cases) {
    auto s = Parse(c.in);
    ASSERT_FALSE(s.has_value()) << c.in;
    EXPECT_EQ(s.error().Text(), c.err) << c.in;
  }
}

TEST(Schedule, FromPartsTrimsWeekdayItems) {
  auto s = FromParts("", "8:00", "", " mon , wed,mon");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->Weekdays(), (std::vector<int>{1, 3}));
  EXPECT_EQ(s->String(), "at 08:00 weekdays mon,wed");
  EXPECT_FALSE(s->IsInterval());
  EXPECT_TRUE(FromParts("15m", "", "", "")->IsInterval());
}

TEST(Schedule, ZeroValueIsDailyMidnight) {
  Schedule s;
  EXPECT_EQ(s.String(), "at 00:00");
  EXPECT_EQ(*Parse("at 00:00"), s);
}

struct NextCase {
  std::string_view schedule;
  std::string_view zone;
  Time from;
  std::string_view want;
};

void checkNext(const std::vector<NextCase>& cases) {
  for (const auto& c : cases) {
    auto s = Parse(c.schedule);
    ASSERT_TRUE(s.has_value()) << c.schedule;
    auto n = s->Next(c.from);
    ASSERT_TRUE(n.has_value()) << c.schedule << ": " << n.error().Text();
    EXPECT_EQ(rfc(*n), c.want) << c.schedule << " from " << rfc(c.from) << " in " << c.zone;
  }
}

TEST(Schedule, NextCalendar) {
  ZonePtr utc = vesk::timex::UTC();
  ZonePtr madrid = zone("Europe/Madrid");
  checkNext({
      {"every 15m", "UTC", Date(2024, 5, 1, 10, 7, 30, 0, utc), "2024-05-01T10:22:30Z"},
      {"at 04:15", "UTC", Date(2024, 5, 1, 3, 0, 0, 0, utc), "2024-05-01T04:15:00Z"},
      {"at 04:15", "UTC", Date(2024, 5, 1, 4, 15, 0, 0, utc), "2024-05-02T04:15:00Z"},
      {"at 04:15", "UTC", Date(2024, 5, 1, 4, 14, 59, 999999999, utc), "2024-05-01T04:15:00Z"},
      {"at 04:15", "UTC", Date(2024, 5, 1, 4, 15, 0, 1, utc), "2024-05-02T04:15:00Z"},
      {"at 00:00 day 31", "UTC", Date(2024, 4, 15, 10, 0, 0, 0, utc), "2024-04-30T00:00:00Z"},
      {"at 00:00 day 31", "UTC", Date(2024, 4, 30, 0, 0, 0, 0, utc), "2024-05-31T00:00:00Z"},
      {"at 00:00 day 30", "UTC", Date(2023, 2, 1, 0, 0, 0, 0, utc), "2023-02-28T00:00:00Z"},
      {"at 00:00 day 30", "UTC", Date(2024, 2, 1, 0, 0, 0, 0, utc), "2024-02-29T00:00:00Z"},
      {"at 12:00 day 1", "UTC", Date(2024, 12, 15, 0, 0, 0, 0, utc), "2025-01-01T12:00:00Z"},
      // 2024-05-04 is a Saturday
      {"at 08:00 weekdays mon", "Europe/Madrid", Date(2024, 5, 4, 12, 0, 0, 0, madrid), "2024-05-06T08:00:00+02:00"},
      {"at 08:00 weekdays sun,sat", "Europe/Madrid", Date(2024, 5, 4, 12, 0, 0, 0, madrid),
       "2024-05-05T08:00:00+02:00"},
      // the zone of the instant counts, not UTC: 23:30 UTC is already tomorrow in Madrid
      {"at 01:00", "Europe/Madrid", Date(2024, 5, 4, 23, 30, 0, 0, utc).In(madrid), "2024-05-06T01:00:00+02:00"},
      {"at 01:00", "UTC", Date(2024, 5, 4, 23, 30, 0, 0, utc), "2024-05-05T01:00:00Z"},
  });
  // An instant without a zone reads as UTC.
  Time bare{Date(2024, 5, 1, 3, 0, 0, 0, utc).unix_sec, 0, nullptr};
  EXPECT_EQ(rfc(*Parse("at 04:15")->Next(bare)), "2024-05-01T04:15:00Z");
}

TEST(Schedule, NextDaylightSaving) {
  struct Case {
    std::string_view zone;
    int y, m, d;  // the day of the change; Next runs from noon the day before
    std::string_view schedule, want;
  } cases[] = {
      {"Europe/Madrid", 2024, 3, 31, "at 02:30", "2024-03-31T03:30:00+02:00"},
      {"America/New_York", 2024, 3, 10, "at 02:30", "2024-03-10T03:30:00-04:00"},
      {"Australia/Lord_Howe", 2024, 10, 6, "at 02:15", "2024-10-06T02:45:00+11:00"},
      {"America/Santiago", 2024, 9, 8, "at 00:00", "2024-09-08T01:00:00-03:00"},
      {"Europe/Madrid", 2024, 10, 27, "at 02:30", "2024-10-27T02:30:00+02:00"},
      {"America/New_York", 2024, 11, 3, "at 01:30", "2024-11-03T01:30:00-04:00"},
  };
  for (const auto& c : cases) {
    ZonePtr z = zone(c.zone);
    Time from = Date(c.y, c.m, c.d - 1, 12, 0, 0, 0, z);
    auto n = Parse(c.schedule)->Next(from);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(rfc(*n), c.want) << c.zone;
  }
  // The repeated hour fires once: after the first 02:30 comes the next day's.
  ZonePtr madrid = zone("Europe/Madrid");
  auto first = Parse("at 02:30")->Next(Date(2024, 10, 26, 12, 0, 0, 0, madrid));
  auto second = Parse("at 02:30")->Next(*first);
  EXPECT_EQ(rfc(*second), "2024-10-28T02:30:00+01:00");
  // An interval is real time: one hour across the change.
  Time before = Date(2024, 3, 31, 1, 30, 0, 0, madrid);
  EXPECT_EQ(rfc(*Parse("every 1h")->Next(before)), "2024-03-31T03:30:00+02:00");
  EXPECT_EQ((*Parse("every 1h")->Next(before)).Sub(before), vesk::timex::kHour);
}

TEST(Schedule, NextAcrossSkippedDayIncreases) {
  // Pacific/Apia skipped 2011-12-30 entirely.
  ZonePtr apia = zone("Pacific/Apia");
  Schedule s = *Parse("at 10:00");
  Time t = Date(2011, 12, 27, 12, 0, 0, 0, apia);
  std::vector<std::string> got;
  for (int i = 0; i < 5; i++) {
    auto n = s.Next(t);
    ASSERT_TRUE(n.has_value());
    ASSERT_TRUE(n->After(t));
    got.push_back(rfc(*n));
    t = *n;
  }
  EXPECT_EQ(got, (std::vector<std::string>{"2011-12-28T10:00:00-10:00", "2011-12-29T10:00:00-10:00",
                                           "2011-12-31T10:00:00+14:00", "2012-01-01T10:00:00+14:00",
                                           "2012-01-02T10:00:00+14:00"}));
}

// Over a year in several zones, a daily schedule at each quarter hour gives
// strictly increasing answers, one per calendar day.
TEST(Schedule, NextDailyPropertyOverAYear) {
  for (std::string_view name : {"Europe/Madrid", "America/New_York", "Australia/Lord_Howe", "America/Santiago",
                                "Asia/Kolkata", "UTC"}) {
    ZonePtr z = zone(name);
    for (int q = 0; q < 96; q++) {
      Schedule s;
      s.Hour = q / 4;
      s.Minute = q % 4 * 15;
      Time t = Date(2024, 1, 1, 0, 0, 0, 0, z);
      int lastDay = -1;
      for (int i = 0; i < 366; i++) {
        auto n = s.Next(t);
        ASSERT_TRUE(n.has_value());
        ASSERT_TRUE(n->After(t)) << name << " " << s.String();
        int yday = n->YearDay() + 366 * (n->Year() - 2024);
        ASSERT_NE(yday, lastDay) << name << " " << s.String() << " " << rfc(*n);
        if (lastDay >= 0) {
          ASSERT_EQ(yday, lastDay + 1) << name << " " << s.String() << " " << rfc(*n);
        }
        lastDay = yday;
        t = *n;
      }
    }
  }
}

TEST(Schedule, NextOutsideInvariants) {
  Time t = Date(2024, 5, 1, 12, 0, 0, 0, vesk::timex::UTC());
  Schedule never;
  never.Day = -3;
  auto n = never.Next(t);
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error().Text(), R"(schedule "at 00:00 day -3" has no occurrence within 62 days)");

  Schedule wild;
  wild.Hour = 1 << 30;
  wild.Minute = -(1 << 30);
  wild.WeekdayMask = 0xff;
  auto w = wild.Next(t);
  if (w) {
    EXPECT_TRUE(w->After(t));
  }

  Schedule far;
  auto f = far.Next(Time{int64_t{1} << 60, 0, nullptr});
  EXPECT_FALSE(f.has_value());
  Schedule back;
  back.Every = std::chrono::nanoseconds(-5);
  EXPECT_TRUE(back.Next(t).has_value());
}

}  // namespace
}  // namespace pkg::schedule
