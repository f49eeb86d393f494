#include "vesk/timex/time.h"

#include <gtest/gtest.h>

#include "vesk/timex/layout.h"
#include "vesk/timex/zone.h"

namespace vesk::timex {
namespace {

ZonePtr zone(std::string_view name) {
  auto z = LoadLocation(name);
  EXPECT_TRUE(z.has_value()) << name;
  return z ? *z : nullptr;
}

TEST(Time, ZeroTimeIsYearOneUTC) {
  Time t;
  EXPECT_TRUE(t.IsZero());
  Civil c = t.Fields();
  EXPECT_EQ(c.year, 1);
  EXPECT_EQ(c.month, 1);
  EXPECT_EQ(c.day, 1);
  EXPECT_EQ(c.weekday, Monday);
  EXPECT_EQ(t.Format(kRFC3339), "0001-01-01T00:00:00Z");
  EXPECT_EQ(t.String(), "0001-01-01 00:00:00 +0000 UTC");
}

TEST(Time, CivilFieldsInAZone) {
  struct Case {
    int64_t unix;
    std::string_view zone;
    std::string_view want;  // "2006-01-02 15:04:05 Mon 002 -0700 MST"
  };
  const Case cases[] = {
      {0, "UTC", "1970-01-01 00:00:00 Thu 001 +0000 UTC"},
      {1709622489, "Europe/Madrid", "2024-03-05 08:08:09 Tue 065 +0100 CET"},
      {1719828000, "Europe/Madrid", "2024-07-01 12:00:00 Mon 183 +0200 CEST"},
      {1709622489, "America/New_York", "2024-03-05 02:08:09 Tue 065 -0500 EST"},
      {951782400, "UTC", "2000-02-29 00:00:00 Tue 060 +0000 UTC"},
      {-1, "UTC", "1969-12-31 23:59:59 Wed 365 +0000 UTC"},
      {253402300799, "UTC", "9999-12-31 23:59:59 Fri 365 +0000 UTC"},
      {-62135596800 - 86400, "UTC", "0000-12-31 00:00:00 Sun 366 +0000 UTC"},
  };
  for (const auto& c : cases) {
    Time t = UnixIn(c.unix, 0, zone(c.zone));
    EXPECT_EQ(t.Format("2006-01-02 15:04:05 Mon 002 -0700 MST"), c.want) << c.unix << " " << c.zone;
  }
}

TEST(Time, DateNormalisesOutOfRangeFields) {
  struct Case {
    int64_t y;
    int mo;
    int64_t d, h, mi, s, ns;
    std::string_view want;
  };
  const Case cases[] = {
      {2024, 10, 32, 0, 0, 0, 0, "2024-11-01 00:00:00"},
      {2024, 13, 1, 0, 0, 0, 0, "2025-01-01 00:00:00"},
      {2024, 0, 1, 0, 0, 0, 0, "2023-12-01 00:00:00"},
      {2024, -13, 1, 0, 0, 0, 0, "2022-11-01 00:00:00"},
      {2024, 3, 0, 0, 0, 0, 0, "2024-02-29 00:00:00"},
      {2023, 2, 29, 0, 0, 0, 0, "2023-03-01 00:00:00"},
      {2024, 1, 1, 24, 0, 0, 0, "2024-01-02 00:00:00"},
      {2024, 1, 1, -1, 0, 0, 0, "2023-12-31 23:00:00"},
      {2024, 1, 1, 0, 0, -1, 0, "2023-12-31 23:59:59"},
      {2024, 1, 1, 0, 0, 0, -1, "2023-12-31 23:59:59.999999999"},
      {2024, 1, 1, 0, 0, 0, 1500000000, "2024-01-01 00:00:01.5"},
      {2024, 1, 1, 0, 1440, 0, 0, "2024-01-02 00:00:00"},
  };
  for (const auto& c : cases) {
    Time t = Date(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ns, UTC());
    EXPECT_EQ(t.Format("2006-01-02 15:04:05.999999999"), c.want) << c.y << "-" << c.mo << "-" << c.d;
  }
}

TEST(Time, DateInGapsAndOverlapsChoosesAsGo) {
  // The offset in force at the wall time read as UTC, corrected once; so
  // the result differs east and west of Greenwich.
  struct Case {
    std::string_view zone;
    int mo, d, h, mi;
    std::string_view want;
  };
  const Case cases[] = {
      {"America/New_York", 3, 13, 2, 30, "2011-03-13 01:30:00 -0500 EST"},   // gap
      {"America/New_York", 11, 6, 1, 30, "2011-11-06 01:30:00 -0400 EDT"},   // overlap: first
      {"Europe/Madrid", 3, 27, 2, 30, "2011-03-27 03:30:00 +0200 CEST"},     // gap
      {"Europe/Madrid", 10, 30, 2, 30, "2011-10-30 02:30:00 +0100 CET"},     // overlap: second
      {"Europe/Madrid", 10, 30, 1, 59, "2011-10-30 01:59:00 +0200 CEST"},
      {"Europe/Madrid", 10, 30, 3, 0, "2011-10-30 03:00:00 +0100 CET"},
      {"Australia/Sydney", 10, 2, 2, 30, "2011-10-02 03:30:00 +1100 AEDT"},  // gap, southern
  };
  for (const auto& c : cases) {
    Time t = Date(2011, c.mo, c.d, c.h, c.mi, 0, 0, zone(c.zone));
    EXPECT_EQ(t.Format("2006-01-02 15:04:05 -0700 MST"), c.want) << c.zone;
  }
}

TEST(Time, ArithmeticAndComparisons) {
  Time t = Date(2024, 1, 31, 23, 59, 59, 900000000, UTC());
  EXPECT_EQ(t.Add(kMillisecond * 100).Format(kRFC3339Nano), "2024-02-01T00:00:00Z");
  EXPECT_EQ(t.Add(-kHour * 24).Format(kDateTime), "2024-01-30 23:59:59");
  EXPECT_EQ(t.AddDate(0, 1, 0).Format(kDateOnly), "2024-03-02");  // no clamping
  EXPECT_EQ(t.AddDate(1, 0, 1).Format(kDateOnly), "2025-02-01");
  EXPECT_EQ(t.AddDate(0, 0, -31).Format(kDateOnly), "2023-12-31");

  Time u = t.Add(kSecond * 90);
  EXPECT_EQ(u.Sub(t), kSecond * 90);
  EXPECT_EQ(t.Sub(u), -kSecond * 90);
  EXPECT_TRUE(t.Before(u));
  EXPECT_TRUE(u.After(t));
  EXPECT_EQ(t.Compare(u), -1);
  EXPECT_EQ(u.Compare(t), 1);
  EXPECT_TRUE(t.Equal(t.In(zone("Asia/Tokyo"))));
  EXPECT_EQ(Time().Sub(Date(9999, 1, 1, 0, 0, 0, 0, UTC())), Duration::min());  // saturates

  EXPECT_EQ(t.Truncate(kHour).Format(kDateTime), "2024-01-31 23:00:00");
  EXPECT_EQ(t.Truncate(kSecond).Nanosecond(), 0);
  EXPECT_EQ(t.Truncate(Duration(0)).Nanosecond(), 900000000);
  // multiples since the zero time, not since the epoch
  EXPECT_EQ(Date(2024, 3, 5, 10, 0, 0, 0, UTC()).Truncate(kHour * 24 * 7).Format(kDateOnly), "2024-03-04");
  EXPECT_EQ(Date(-1, 1, 1, 10, 0, 0, 0, UTC()).Truncate(kHour).Format(kDateTime), "-0001-01-01 10:00:00");
}

TEST(Time, InKeepsTheInstant) {
  Time utc = Date(2024, 3, 5, 7, 8, 9, 0, UTC());
  Time madrid = utc.In(zone("Europe/Madrid"));
  EXPECT_EQ(madrid.Format(kDateTime), "2024-03-05 08:08:09");
  EXPECT_EQ(madrid.Unix(), utc.Unix());
  EXPECT_EQ(madrid.UTC().Format(kDateTime), "2024-03-05 07:08:09");
  EXPECT_EQ(utc.In(nullptr).Location(), UTC());
  EXPECT_EQ(utc.UnixMilli(), 1709622489000);
  EXPECT_EQ(UnixIn(1, -1, UTC()).Format("05.000000000"), "00.999999999");
}

TEST(Time, NamesOfMonthsAndWeekdays) {
  EXPECT_EQ(MonthName(9), "September");
  EXPECT_EQ(MonthName(13), "%!Month(13)");
  EXPECT_EQ(WeekdayName(0), "Sunday");
  EXPECT_EQ(WeekdayName(7), "%!Weekday(7)");
  EXPECT_EQ(DaysIn(2, 2024), 29);
  EXPECT_EQ(DaysIn(2, 1900), 28);
  EXPECT_EQ(DaysIn(2, 2000), 29);
}

TEST(Time, NowIsLocalAndCurrent) {
  Time a = Now();
  EXPECT_EQ(a.Location(), Local());
  EXPECT_GT(a.Unix(), 1700000000);
}

}  // namespace
}  // namespace vesk::timex
