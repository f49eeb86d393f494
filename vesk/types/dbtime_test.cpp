#include "vesk/types/dbtime.h"

#include <gtest/gtest.h>

#include "vesk/timex/layout.h"
#include "vesk/timex/zone.h"

namespace vesk::types {
namespace {

using timex::Date;

TEST(DBTime, ScanReadsTheDatabaseFormsAsUTC) {
  struct Case {
    DriverValue in;
    std::string_view want;  // RFC 3339 with nanoseconds
  };
  const Case cases[] = {
      {std::string("2024-03-05 08:08:09"), "2024-03-05T08:08:09Z"},
      {Bytes{"2024-03-05 08:08:09"}, "2024-03-05T08:08:09Z"},
      {std::string("2024-03-05"), "2024-03-05T00:00:00Z"},
      {std::string("2024-03-05 08:08:09.25"), "2024-03-05T08:08:09.25Z"},
      {Date(2024, 3, 5, 8, 8, 9, 0, *timex::LoadLocation("Europe/Madrid")), "2024-03-05T08:08:09+01:00"},
  };
  for (const auto& c : cases) {
    DBTime t;
    ASSERT_TRUE(t.Scan(c.in).has_value()) << c.want;
    EXPECT_EQ(t.Format(timex::kRFC3339Nano), c.want);
  }
}

TEST(DBTime, ScanErrorsLeaveTheValueUnchanged) {
  struct Case {
    DriverValue in;
    std::string_view error;
  };
  const Case cases[] = {
      {std::monostate{}, "DBTime.Scan: got NULL for non-nullable field"},
      {std::string("05/03/2024"),
       R"(failed to parse DBTime from string: 05/03/2024: parsing time "05/03/2024" as "2006-01-02": cannot parse "05/03/2024" as "2006")"},
      {Bytes{"2024-03-05x"}, R"(failed to parse DBTime from []byte: 2024-03-05x: parsing time "2024-03-05x": extra text: "x")"},
      {int64_t{7}, "DBTime.Scan: cannot scan int64 into DBTime"},
      {1.5, "DBTime.Scan: cannot scan float64 into DBTime"},
      {true, "DBTime.Scan: cannot scan bool into DBTime"},
  };
  for (const auto& c : cases) {
    DBTime t = Date(2020, 1, 1, 0, 0, 0, 0, nullptr);
    auto r = t.Scan(c.in);
    ASSERT_FALSE(r.has_value()) << c.error;
    EXPECT_EQ(r.error().Text(), c.error);
    EXPECT_EQ(t.Format(timex::kDateTime), "2020-01-01 00:00:00");
  }
}

TEST(DBTime, ValueWritesTheWallTimeOfItsOwnZone) {
  for (const char* zone : {"UTC", "Europe/Madrid", "Asia/Tokyo", "America/New_York"}) {
    DBTime t = Date(2024, 3, 5, 8, 8, 9, 123, *timex::LoadLocation(zone));
    EXPECT_EQ(std::get<std::string>(t.Value()), "2024-03-05 08:08:09") << zone;
  }
}

TEST(DBTime, JSONRelabelsThroughTheHostZone) {
  DBTime t = Date(2024, 3, 5, 8, 8, 9, 0, nullptr);
  std::string json = t.MarshalJSON();
  // the wall time stays; the offset is the host's at that wall time
  std::string want = "\"" + Date(2024, 3, 5, 8, 8, 9, 0, timex::Local()).Format(timex::kRFC3339) + "\"";
  EXPECT_EQ(json, want);
  EXPECT_EQ(json.substr(0, 20), "\"2024-03-05T08:08:09");

  DBTime back;
  ASSERT_TRUE(back.UnmarshalJSON(json).has_value());
  EXPECT_EQ(back.Format(timex::kRFC3339Nano), "2024-03-05T08:08:09Z");

  // across a summer date too, and with a fraction
  DBTime summer;
  ASSERT_TRUE(summer.UnmarshalJSON("\"2024-07-01T12:00:00.5Z\"").has_value());
  EXPECT_EQ(summer.Location(), timex::UTC());
  EXPECT_EQ(summer.Nanosecond(), 500000000);
  EXPECT_EQ(summer.Format(timex::kDateTime),
            timex::Date(2024, 7, 1, 12, 0, 0, 0, nullptr).In(timex::Local()).Format(timex::kDateTime));
  DBTime round;
  ASSERT_TRUE(round.UnmarshalJSON(summer.MarshalJSON()).has_value());
  EXPECT_EQ(round.Format(timex::kDateTime), summer.Format(timex::kDateTime));
}

TEST(DBTime, UnmarshalJSONErrors) {
  struct Case {
    std::string_view in, error;
  };
  const Case cases[] = {
      {"\"", "invalid JSON time"},
      {"", "invalid JSON time"},
      {"null",
       R"(failed to parse DBTime from JSON: ul: parsing time "ul" as "2006-01-02T15:04:05Z07:00": cannot parse "ul" as "2006")"},
      {"\"2024-03-05 08:08:09\"",
       R"(failed to parse DBTime from JSON: 2024-03-05 08:08:09: parsing time "2024-03-05 08:08:09" as "2006-01-02T15:04:05Z07:00": cannot parse " 08:08:09" as "T")"},
      {"\"2024-03-05T08:08:09\"",
       R"(failed to parse DBTime from JSON: 2024-03-05T08:08:09: parsing time "2024-03-05T08:08:09" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "Z07:00")"},
  };
  for (const auto& c : cases) {
    DBTime t;
    auto r = t.UnmarshalJSON(c.in);
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error().Text(), c.error);
    EXPECT_TRUE(t.IsZero());
  }
}

TEST(DBTime, IsATime) {
  DBTime t = Date(2024, 3, 5, 8, 8, 9, 0, nullptr);
  EXPECT_EQ(t.Weekday(), timex::Tuesday);
  EXPECT_EQ(DBTime(t.AddDate(0, 0, 1)).Day(), 6);
  EXPECT_EQ(DriverTypeName(DriverValue(static_cast<timex::Time>(t))), "time.Time");
  EXPECT_EQ(text::Sprintf("%T %v", DriverArg(DriverValue(Bytes{"ab"})), DriverArg(DriverValue(int64_t{3}))),
            "[]uint8 3");
}

}  // namespace
}  // namespace vesk::types
