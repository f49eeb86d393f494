#include "vesk/timex/resolve.h"

#include <gtest/gtest.h>

namespace vesk::timex {
namespace {

TEST(Resolve, PreTakesFirstOfRepeatedAndEarlierOffsetInGap) {
  struct Case {
    std::string_view zone;
    cctz::civil_second wall;
    std::string_view want;
  } cases[] = {
      {"Europe/Madrid", cctz::civil_second(2024, 3, 31, 2, 30, 0), "2024-03-31T03:30:00+02:00"},    // gap
      {"Europe/Madrid", cctz::civil_second(2024, 10, 27, 2, 30, 0), "2024-10-27T02:30:00+02:00"},   // overlap: first
      {"Europe/Madrid", cctz::civil_second(2024, 10, 27, 3, 0, 0), "2024-10-27T03:00:00+01:00"},    // just after
      {"America/New_York", cctz::civil_second(2024, 3, 10, 2, 30, 0), "2024-03-10T03:30:00-04:00"},
      {"America/New_York", cctz::civil_second(2024, 11, 3, 1, 30, 0), "2024-11-03T01:30:00-04:00"},
      {"Australia/Lord_Howe", cctz::civil_second(2024, 10, 6, 2, 15, 0), "2024-10-06T02:45:00+11:00"},
      {"America/Santiago", cctz::civil_second(2024, 9, 8, 0, 0, 0), "2024-09-08T01:00:00-03:00"},
      {"Pacific/Apia", cctz::civil_second(2011, 12, 30, 10, 0, 0), "2011-12-31T10:00:00+14:00"},  // a skipped day
      {"UTC", cctz::civil_second(2024, 3, 31, 2, 30, 0), "2024-03-31T02:30:00Z"},
  };
  for (const auto& c : cases) {
    auto z = LoadLocation(c.zone);
    ASSERT_TRUE(z.has_value());
    EXPECT_EQ(WallTime(c.wall, *z).Format("2006-01-02T15:04:05Z07:00"), c.want) << c.zone;
    WallResolver r(*z);
    EXPECT_EQ(r(c.wall), ResolveWall(c.wall, *z));
  }
}

TEST(Resolve, FixedAndMissingZones) {
  ZonePtr plus5 = FixedZone("", 5 * 3600);
  EXPECT_EQ(WallTime(cctz::civil_second(2024, 1, 1, 5, 0, 0), plus5).unix_sec, 1704067200);
  EXPECT_EQ(ResolveWall(cctz::civil_second(2024, 1, 1, 0, 0, 0), nullptr), 1704067200);
  // Wall is the inverse away from changes.
  auto madrid = *LoadLocation("Europe/Madrid");
  WallResolver r(madrid);
  EXPECT_EQ(r.Wall(r(cctz::civil_second(2024, 7, 1, 12, 0, 0))), cctz::civil_second(2024, 7, 1, 12, 0, 0));
  EXPECT_EQ(WallResolver(plus5).Wall(1704067200), cctz::civil_second(2024, 1, 1, 5, 0, 0));
}

}  // namespace
}  // namespace vesk::timex
