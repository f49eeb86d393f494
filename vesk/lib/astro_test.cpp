#include "vesk/lib/astro.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vesk/lib/tables_testutil_test.h"
#include "vesk/std/duration.h"
#include "vesk/std/time_value.h"
#include "vesk/timex/zone.h"

namespace vesk::lib {
namespace {

int64_t minutesOfDay(const timex::Time& t) { return ((t.Unix() % 86400) + 86400) % 86400 / 60; }

TEST(Astro, KnownDays) {
  // The equator on an equinox: about 06:00 and 18:00 UTC.
  SunTimes eq = SunRiseSet(0, 0, 2024, 3, 20);
  EXPECT_NEAR(minutesOfDay(eq.rise), 6 * 60, 15);
  EXPECT_NEAR(minutesOfDay(eq.set), 18 * 60, 15);
  // Madrid, midsummer: about 04:45 and 19:48 UTC, within a few minutes.
  SunTimes mad = SunRiseSet(40.4168, -3.7038, 2024, 6, 21);
  EXPECT_NEAR(minutesOfDay(mad.rise), 4 * 60 + 45, 5);
  EXPECT_NEAR(minutesOfDay(mad.set), 19 * 60 + 48, 5);
  // Far west: the sun sets after midnight UTC of the next day.
  SunTimes west = SunRiseSet(0, -150, 2024, 3, 20);
  EXPECT_NEAR(minutesOfDay(west.rise), 16 * 60, 15);
  EXPECT_EQ(west.set.Unix() - west.rise.Unix() > 11 * 3600, true);
  // Polar day and polar night: the zero instant, not the epoch.
  for (SunTimes polar : {SunRiseSet(89, 0, 2024, 6, 21), SunRiseSet(89, 0, 2024, 12, 21)}) {
    EXPECT_TRUE(polar.rise.IsZero());
    EXPECT_TRUE(polar.set.IsZero());
  }
  EXPECT_TRUE(SunRiseSet(NAN, 0, 2024, 6, 21).rise.IsZero());
}

TEST(Astro, FromScripts) {
  testing::Script s(R"(
function f(d) { const r = Astro.sunRiseSet(0, 0, d); return [r.rise.hour, r.set.hour] }
function polar(d) { const r = Astro.sunRiseSet(89, 0, d); return [r.rise.year, r.set.year] }
function bad(d) { return Astro.sunRiseSet(0, 0, d) }
function str() { return Astro.sunRiseSet(0, 0, "2024-03-20") }
)",
                    {});
  s.vm().Location = timex::UTC();
  Value day = stdlib::NewTimeValue(timex::Date(2024, 3, 20, 23, 0, 0, 0, nullptr));
  std::string got = s.Call("f", {{day}});
  EXPECT_TRUE(got == "array:[6,18]" || got == "array:[5,18]" || got == "array:[6,17]") << got;
  // The instants read in the VM's zone; the day is the date's own.
  s.vm().Location = timex::FixedZone("X", 2 * 3600);
  got = s.Call("f", {{day}});
  EXPECT_TRUE(got == "array:[8,20]" || got == "array:[7,20]" || got == "array:[8,19]") << got;
  EXPECT_EQ(s.Call("polar", {{stdlib::NewTimeValue(timex::Date(2024, 6, 21, 0, 0, 0, 0, nullptr))}}), "array:[1,1]");
  EXPECT_EQ(s.Call("bad", {{stdlib::NewDurationValue(5)}}), "error: invalid value type");
  EXPECT_EQ(s.Call("str"), "error: expected argument 3 to be object, got string");
}

}  // namespace
}  // namespace vesk::lib
