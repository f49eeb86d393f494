#include <gtest/gtest.h>

#include "vesk/locale/culture.h"
#include "vesk/locale/patterns.h"
#include "vesk/timex/zone.h"

namespace vesk::locale {
namespace {

struct Wall {
  int64_t y;
  int mo, d, h, mi, s;
  int ns = 0;
};

void expectWall(const timex::Time& t, const Wall& w, const timex::ZonePtr& zone, const std::string& what) {
  timex::Civil f = t.Fields();
  EXPECT_EQ(f.year, w.y) << what;
  EXPECT_EQ(f.month, w.mo) << what;
  EXPECT_EQ(f.day, w.d) << what;
  EXPECT_EQ(f.hour, w.h) << what;
  EXPECT_EQ(f.minute, w.mi) << what;
  EXPECT_EQ(f.second, w.s) << what;
  EXPECT_EQ(f.nanosecond, w.ns) << what;
  EXPECT_EQ(t.Location()->Name(), zone->Name()) << what;
}

class ParseDateTest : public ::testing::Test {
 protected:
  timex::ZonePtr madrid = timex::LoadLocation("Europe/Madrid").value();
  CulturePtr es = GetCulture("es-ES");
  CulturePtr us = GetCulture("en-US");
  CulturePtr de = GetCulture("de-DE");
};

TEST_F(ParseDateTest, CulturePatternsAndVariations) {
  int year = timex::Now().Year();
  struct Case {
    const Culture* c;
    const char* text;
    const char* pattern;
    Wall want;
  } cases[] = {
      {es.get(), "5/3/2024", "", {2024, 3, 5, 0, 0, 0}},
      {es.get(), "05/03/24", "", {2024, 3, 5, 0, 0, 0}},
      {es.get(), "5-3-70", "", {1970, 3, 5, 0, 0, 0}},
      {es.get(), "5/3/68", "", {2068, 3, 5, 0, 0, 0}},
      {es.get(), "5/3/2024 14:30", "", {2024, 3, 5, 14, 30, 0}},
      {es.get(), "5/3/2024 9:05", "", {2024, 3, 5, 9, 5, 0}},
      {es.get(), "5/3/2024 9:5", "", {2024, 3, 5, 9, 5, 0}},
      {es.get(), "5/3/2024   14:30", "", {2024, 3, 5, 14, 30, 0}},  // one blank matches several
      {es.get(), "14:30", "", {0, 1, 1, 14, 30, 0}},
      {es.get(), "5/3", "", {year, 3, 5, 0, 0, 0}},
      {us.get(), "3/5/2024", "", {2024, 3, 5, 0, 0, 0}},
      {us.get(), "03/05/2024 02:30 PM", "", {2024, 3, 5, 14, 30, 0}},
      {us.get(), "03/05/2024 12:10 AM", "", {2024, 3, 5, 0, 10, 0}},
      {us.get(), "2024-03-05", "", {2024, 3, 5, 0, 0, 0}},
      {us.get(), "2024-03-05T10:00", "", {2024, 3, 5, 10, 0, 0}},
      {es.get(), "2024-03-05T9:00", "", {2024, 3, 5, 9, 0, 0}},
      {es.get(), "05.03.2024", "dd.MM.yyyy", {2024, 3, 5, 0, 0, 0}},
      {es.get(), "5 Mar 2024 10:11:12.5", "d MMM yyyy HH:mm:ss", {2024, 3, 5, 10, 11, 12, 500000000}},
      {es.get(), "tue, 5 MAR 2024", "ddd, d MMM yyyy", {2024, 3, 5, 0, 0, 0}},
      {es.get(), "dddd 5", "\\d\\d\\d\\d d", {0, 1, 5, 0, 0, 0}},
      {es.get(), "10:11:12,123456789123", "HH:mm:ss", {0, 1, 1, 10, 11, 12, 123456789}},
  };
  for (const auto& c : cases) {
    auto r = c.c->ParseDate(c.text, c.pattern, madrid);
    ASSERT_TRUE(r) << c.text << ": " << r.error().Text();
    expectWall(*r, c.want, madrid, c.text);
  }
}

TEST_F(ParseDateTest, Failures) {
  struct Case {
    const Culture* c;
    const char* text;
    const char* pattern;
  } cases[] = {
      {de.get(), "05.03.2024", ""},
      {es.get(), "5.3.2024", "dd.MM.yyyy"},  // no variation of an explicit pattern
      {es.get(), "30/2/2024", ""},
      {es.get(), "32/1/2024", ""},
      {es.get(), "5/13/2024", ""},
      {es.get(), "5/3/2024 24:00", ""},
      {es.get(), "5/3/2024 14:60", ""},
      {es.get(), "5/3/2024 14:30x", ""},
      {us.get(), "03/05/2024 02:30 pm", ""},
      {us.get(), "03/05/2024 13:30 PM", ""},
      {es.get(), "", ""},
      {es.get(), "5/3/20245", ""},
      {es.get(), "2024-03-05T10:00:00+5:00", ""},
  };
  for (const auto& c : cases) {
    auto r = c.c->ParseDate(c.text, c.pattern, madrid);
    ASSERT_FALSE(r) << c.text;
    std::string value = c.text;
    for (char& ch : value) {
      if (ch == '/') ch = '-';
    }
    EXPECT_EQ(r.error().Text(), "failed to parse date: " + value +
                                    ". Use your local format, or default to ISO-8601 (YYYY-MM-DD, e.g. 2006-01-02)");
  }
}

TEST_F(ParseDateTest, ZonesAndOffsets) {
  auto r = es->ParseDate("2024-03-05T10:00:00Z", "", madrid).value();
  expectWall(r, {2024, 3, 5, 10, 0, 0}, timex::UTC(), "Z");
  // a foreign offset is dropped: the wall clock is read in the zone
  r = es->ParseDate("2024-03-05T10:00:00+05:00", "", madrid).value();
  expectWall(r, {2024, 3, 5, 10, 0, 0}, madrid, "+05:00");
  // the zone's own offset keeps the instant
  r = es->ParseDate("2024-03-05T10:00:00.25+01:00", "", madrid).value();
  expectWall(r, {2024, 3, 5, 10, 0, 0, 250000000}, madrid, "+01:00");
  EXPECT_EQ(r.Unix(), timex::Date(2024, 3, 5, 9, 0, 0, 0, timex::UTC()).Unix());
  // the Z token of a pattern
  r = es->ParseDate("5/3/2024 10:00 +0900", "d/M/yyyy HH:mm Z", madrid).value();
  expectWall(r, {2024, 3, 5, 10, 0, 0}, madrid, "Z token");
  r = es->ParseDate("5/7/2024 10:00 +0200", "d/M/yyyy HH:mm Z", madrid).value();
  EXPECT_EQ(r.Unix(), timex::Date(2024, 7, 5, 8, 0, 0, 0, timex::UTC()).Unix());
  // abbreviations: the zone's own, UTC, and one the zone does not use
  r = es->ParseDate("5/7/2024 10:00 CEST", "d/M/yyyy HH:mm z", madrid).value();
  EXPECT_EQ(r.Unix(), timex::Date(2024, 7, 5, 8, 0, 0, 0, timex::UTC()).Unix());
  EXPECT_EQ(r.Location()->Name(), "Europe/Madrid");
  r = es->ParseDate("5/7/2024 10:00 UTC", "d/M/yyyy HH:mm z", madrid).value();
  expectWall(r, {2024, 7, 5, 10, 0, 0}, timex::UTC(), "UTC");
  r = es->ParseDate("5/7/2024 10:00 XYZ", "d/M/yyyy HH:mm z", madrid).value();
  EXPECT_EQ(r.Location()->Name(), "XYZ");
  // a null zone is the host's
  r = es->ParseDate("5/3/2024", "", nullptr).value();
  EXPECT_EQ(r.Location(), timex::Local());
}

TEST_F(ParseDateTest, ChangedCloneUsesItsOwnPatterns) {
  auto c = es->Clone();
  c->ShortDatePattern = "yyyy.MM.dd";
  expectWall(c->ParseDate("2024.03.05", "", madrid).value(), {2024, 3, 5, 0, 0, 0}, madrid, "clone");
  EXPECT_FALSE(es->ParseDate("2024.03.05", "", madrid));
}

TEST(FormatVariations, Examples) {
  using V = std::vector<std::string>;
  EXPECT_EQ(detail::GenerateFormatVariations("d/M/yyyy HH:mm"), (V{"d/M/yyyy H:m", "d/M/yy HH:mm", "d/M/yy H:m"}));
  EXPECT_EQ(detail::GenerateFormatVariations("HH:mm"), (V{"H:m"}));
  EXPECT_EQ(detail::GenerateFormatVariations("d/M/yyyy"), (V{"d/M/yy"}));
  EXPECT_EQ(detail::GenerateFormatVariations(""), V{});
  EXPECT_EQ(detail::GenerateFormatVariations("dd \\d\\e MM"), (V{"d de M", "dd de MM"}));
  EXPECT_EQ(detail::ExpandFormats({"d/M/yyyy", "HH:mm"}), (V{"d-M-yyyy", "d-M-yy", "HH:mm", "H:m"}));
}

TEST(ParseDateInput, LongAndHostileTexts) {
  auto es = GetCulture("es-ES");
  std::string spaces = "5/3/2024" + std::string(200000, ' ') + "14:30";
  EXPECT_TRUE(es->ParseDate(spaces, "", timex::UTC()));
  std::string junk(100000, '-');
  EXPECT_FALSE(es->ParseDate(junk, "", timex::UTC()));
  std::string bad_pattern(10000, '\\');
  EXPECT_FALSE(es->ParseDate("x", bad_pattern, timex::UTC()));
  EXPECT_FALSE(es->ParseDate(std::string("5/3/2024\0", 9), "", timex::UTC()));
}

}  // namespace
}  // namespace vesk::locale
