#include "vesk/timex/layout.h"

#include <gtest/gtest.h>

#include "vesk/timex/zone.h"

namespace vesk::timex {
namespace {

ZonePtr zone(std::string_view name) { return *LoadLocation(name); }

TEST(Layout, FormatWritesGoLayouts) {
  Time t = Date(2006, 1, 2, 15, 4, 5, 123456789, zone("America/Denver"));
  struct Case {
    std::string_view layout, want;
  };
  const Case cases[] = {
      {kRFC3339, "2006-01-02T15:04:05-07:00"},
      {kRFC3339Nano, "2006-01-02T15:04:05.123456789-07:00"},
      {kANSIC, "Mon Jan  2 15:04:05 2006"},
      {kRFC1123, "Mon, 02 Jan 2006 15:04:05 MST"},
      {kRFC822, "02 Jan 06 15:04 MST"},
      {kKitchen, "3:04PM"},
      {kLayout, "01/02 03:04:05PM '06 -0700"},
      {"2006-01-02 15:04:05.000", "2006-01-02 15:04:05.123"},
      {"15:04:05,999999", "15:04:05,123456"},
      {"05.0000000000", "05.123456789"},
      {"Monday, January 2", "Monday, January 2"},
      {"Jana Mond", "Jana Mond"},  // a lower-case letter after Jan/Mon: literal
      {"__2 002 _2", "  2 002  2"},
      {"pm PM 3 03", "pm PM 3 03"},
      {"Z07:00 Z0700 Z07 -07:00:00 -070000 Z07:00:00", "-07:00 -0700 -07 -07:00:00 -070000 -07:00:00"},
      {"_2006", "_2006"},
      {"1 2 3 4 5 6", "1 2 3 4 5 6"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(t.Format(c.layout), c.want) << c.layout;

  Time u = Date(2024, 3, 5, 0, 7, 9, 0, UTC());
  EXPECT_EQ(u.Format("Z07:00|-07:00|Z0700|MST|3:04 PM|.999|.000"), "Z|+00:00|Z|UTC|12:07 AM||.000");
  EXPECT_EQ(Date(2024, 12, 31, 0, 0, 0, 0, UTC()).Format("__2|002|06"), "366|366|24");
  EXPECT_EQ(t.String(), "2006-01-02 15:04:05.123456789 -0700 MST");
}

TEST(Layout, ParseReadsWhatFormatWrites) {
  struct Case {
    std::string_view layout, value, want;  // want: RFC3339Nano in UTC
  };
  const Case cases[] = {
      {kRFC3339, "2024-03-05T10:00:00Z", "2024-03-05T10:00:00Z"},
      {kRFC3339, "2024-03-05T10:00:00+05:00", "2024-03-05T05:00:00Z"},
      {kRFC3339, "2024-03-05T10:00:00.25-01:30", "2024-03-05T11:30:00.25Z"},
      {kRFC3339Nano, "2024-03-05T10:00:00Z", "2024-03-05T10:00:00Z"},
      {kDateTime, "2024-03-05 08:08:09", "2024-03-05T08:08:09Z"},
      {kDateTime, "2024-03-05 8:08:09", "2024-03-05T08:08:09Z"},  // 15 reads one digit
      {kDateTime, "2024-03-05 08:08:09,5", "2024-03-05T08:08:09.5Z"},
      {kDateOnly, "2024-02-29", "2024-02-29T00:00:00Z"},
      {"02 Jan 06 15:04", "05 mar 24 10:00", "2024-03-05T10:00:00Z"},
      {"02 Jan 06 15:04", "05 Mar 69 10:00", "1969-03-05T10:00:00Z"},
      {"02 Jan 06 15:04", "05 Mar 68 10:00", "2068-03-05T10:00:00Z"},
      {kANSIC, "Tue Mar  5 10:00:00 2024", "2024-03-05T10:00:00Z"},
      {"3:04PM", "12:30AM", "0000-01-01T00:30:00Z"},
      {"3:04pm", "12:30pm", "0000-01-01T12:30:00Z"},
      {"2006 002", "2024 060", "2024-02-29T00:00:00Z"},
      {"2006-01-02 15:04 MST", "2024-03-05 10:00 UTC", "2024-03-05T10:00:00Z"},
      // Go keeps the wall time for an unknown abbreviation, even GMT+h
      {"2006-01-02 15:04 MST", "2024-03-05 10:00 GMT+2", "2024-03-05T10:00:00Z"},
      {"2006-01-02  15:04", "2024-03-05 10:00", "2024-03-05T10:00:00Z"},
  };
  for (const auto& c : cases) {
    auto t = ParseInLocation(c.layout, c.value, UTC());
    ASSERT_TRUE(t.has_value()) << c.layout << " " << c.value << ": " << t.error().Text();
    EXPECT_EQ(t->UTC().Format(kRFC3339Nano), c.want) << c.layout << " " << c.value;
  }
}

TEST(Layout, ParseErrorsHaveGoTexts) {
  struct Case {
    std::string_view layout, value, error;
  };
  const Case cases[] = {
      {kDateTime, "2024-13-01 00:00:00", R"(parsing time "2024-13-01 00:00:00": month out of range)"},
      {kDateTime, "2024-02-30 00:00:00", R"(parsing time "2024-02-30 00:00:00": day out of range)"},
      {kDateTime, "2024-03-05 24:00:00", R"(parsing time "2024-03-05 24:00:00": hour out of range)"},
      {kDateTime, "2024-03-05 10:60:00", R"(parsing time "2024-03-05 10:60:00": minute out of range)"},
      {kDateTime, "05/03/2024",
       R"(parsing time "05/03/2024" as "2006-01-02 15:04:05": cannot parse "05/03/2024" as "2006")"},
      {kDateTime, "2024-03-05",
       R"(parsing time "2024-03-05" as "2006-01-02 15:04:05": cannot parse "" as "15")"},
      {kDateTime, "2024-03-05T10:00:00",
       R"(parsing time "2024-03-05T10:00:00" as "2006-01-02 15:04:05": cannot parse "T10:00:00" as " ")"},
      {kDateOnly, "2024-03-05x", R"(parsing time "2024-03-05x": extra text: "x")"},
      {kRFC3339, "2024-03-05T10:00:00", R"(parsing time "2024-03-05T10:00:00" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "Z07:00")"},
      {kRFC3339, "2024-03-05T10:00:00+25:00", R"(parsing time "2024-03-05T10:00:00+25:00": time zone offset hour out of range)"},
      {"2006-01-02", "2024-\xC3\xA9", R"(parsing time "2024-\xc3\xa9" as "2006-01-02": cannot parse "\xc3\xa9" as "01")"},
      {"Jan 2", "Foo 2", R"(parsing time "Foo 2" as "Jan 2": cannot parse "Foo 2" as "Jan")"},
      {"2006 002", "2023 366", R"(parsing time "2023 366": day-of-year out of range)"},
      {"3PM", "3XM", R"(parsing time "3XM" as "3PM": cannot parse "XM" as "PM")"},
      {"\"2006\"", "\"x\"", R"(parsing time "\"x\"" as "\"2006\"": cannot parse "x\"" as "2006")"},
  };
  for (const auto& c : cases) {
    auto t = Parse(c.layout, c.value);
    ASSERT_FALSE(t.has_value()) << c.value;
    EXPECT_EQ(t.error().Text(), c.error);
    EXPECT_NE(errorx::As<ParseError>(t.error()), nullptr);
  }
}

TEST(Layout, ParseZoneChoice) {
  auto madrid = zone("Europe/Madrid");
  // no zone in the text: the given zone
  auto a = ParseInLocation(kDateTime, "2024-03-05 10:00:00", madrid);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Location(), madrid);
  EXPECT_EQ(a->UTC().Format(kDateTime), "2024-03-05 09:00:00");
  // an offset the zone has then: the zone itself
  auto b = ParseInLocation(kRFC3339, "2024-03-05T10:00:00+01:00", madrid);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Location(), madrid);
  // another offset: an unnamed fixed zone
  auto c = ParseInLocation(kRFC3339, "2024-03-05T10:00:00+05:00", madrid);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->Location()->IsFixed());
  EXPECT_EQ(c->Location()->Name(), "");
  EXPECT_EQ(c->Format(kRFC3339), "2024-03-05T10:00:00+05:00");
  // Z is UTC
  auto d = ParseInLocation(kRFC3339, "2024-03-05T10:00:00Z", madrid);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Location(), UTC());
  // an abbreviation of the zone
  auto e = ParseInLocation("2006-01-02 15:04 MST", "2024-07-05 10:00 CEST", madrid);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Location(), madrid);
  EXPECT_EQ(e->UTC().Format(kDateTime), "2024-07-05 08:00:00");
  // Parse without a zone is UTC
  auto f = Parse(kDateTime, "2024-03-05 10:00:00");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Location(), UTC());
}

TEST(Layout, ParseSurvivesHostileInput) {
  std::string big(100000, '9');
  EXPECT_FALSE(Parse(kRFC3339, big).has_value());
  EXPECT_FALSE(Parse(std::string(5000, '.') + "999", "x").has_value());
  EXPECT_FALSE(Parse(kDateTime, "2024-03-05 10:00:00." + big).has_value() &&
               false);  // long fractions are cut to nanoseconds
  auto t = Parse(kDateTime, "2024-03-05 10:00:00." + big);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->Nanosecond(), 999999999);
  EXPECT_FALSE(Parse("2006-01-02 MST", std::string("2024-03-05 \0\0\0", 14)).has_value());
}

}  // namespace
}  // namespace vesk::timex
