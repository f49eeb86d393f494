#include "vesk/types/timeofday.h"

#include <gtest/gtest.h>

namespace vesk::types {
namespace {

TEST(TimeOfDay, ParseTime) {
  struct Case {
    std::string_view in;
    int64_t ms;
    std::string_view error;
  };
  const Case cases[] = {
      {"14:30", 52200000, ""},
      {"2:30 PM", 52200000, ""},
      {"2:30 pm", 52200000, ""},
      {" 2:30  Pm ", 52200000, ""},
      {"12:00 AM", 0, ""},
      {"12:00 PM", 43200000, ""},
      {"12:00", 43200000, ""},
      {"00:00:59", 59000, ""},
      {"23:59:59", 86399000, ""},
      {"+1:-0", 3600000, ""},
      {"\u00a014:30\u2003", 52200000, ""},  // Unicode white space at the ends
      {"24:00", 0, "invalid hour: 24 (must be 0-23)"},
      {"13:00 PM", 0, "invalid hour: 25 (must be 0-23)"},
      {"-1:00", 0, "invalid hour: -1 (must be 0-23)"},
      {"10:60", 0, "invalid minute: 60 (must be 0-59)"},
      {"10:00:60", 0, "invalid second: 60 (must be 0-59)"},
      {"7 PM", 0, "invalid time format: 7 (expected HH:mm or HH:mm:ss)"},
      {"1:2:3:4", 0, "invalid time format: 1:2:3:4 (expected HH:mm or HH:mm:ss)"},
      {"", 0, "empty time string"},
      {"   ", 0, "invalid time format:  (expected HH:mm or HH:mm:ss)"},
      {"ab:00", 0, "invalid hour: ab: strconv.Atoi: parsing \"ab\": invalid syntax"},
      {"10:x", 0, "invalid minute: x: strconv.Atoi: parsing \"x\": invalid syntax"},
      {"10:00:", 0, "invalid second: : strconv.Atoi: parsing \"\": invalid syntax"},
      {"9223372036854775807:00 PM", 0, "invalid hour: -9223372036854775797 (must be 0-23)"},
  };
  for (const auto& c : cases) {
    auto r = ParseTime(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.in << ": " << r.error().Text();
      EXPECT_EQ(*r, c.ms) << c.in;
    } else {
      ASSERT_FALSE(r.has_value()) << c.in;
      EXPECT_EQ(r.error().Text(), c.error) << c.in;
    }
  }
}

TEST(TimeOfDay, NewTime) {
  EXPECT_EQ(*NewTime(23, 59, 59), 86399000);
  EXPECT_EQ(*NewTime(0, 0, 0), 0);
  EXPECT_EQ(NewTime(0, 60, 0).error().Text(), "invalid minute: 60 (must be 0-59)");
  EXPECT_EQ(NewTime(0, 0, -1).error().Text(), "invalid second: -1 (must be 0-59)");
  EXPECT_EQ(NewTime(24, 60, 60).error().Text(), "invalid hour: 24 (must be 0-23)");  // hour first
}

}  // namespace
}  // namespace vesk::types
