#include "pkg/models/duration.h"

#include <gtest/gtest.h>

#include <string>

#include "pkg/models/size.h"

namespace pkg::models {
namespace {

TEST(Duration, Literals) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"2h", "120"},
      {"7d", "10080"},
      {"45", "45"},
      {" 90m ", "90"},
      {"-2h", "-120"},
      {"+3", "3"},
      {"2H", "invalid duration \"2H\" — a whole number of minutes, or one with a unit (90m, 2h, 7d)"},
      {"1.5h", "invalid duration \"1.5h\" — a whole number of minutes, or one with a unit (90m, 2h, 7d)"},
      {"h", "invalid duration \"h\" — a whole number of minutes, or one with a unit (90m, 2h, 7d)"},
      {"9223372036854775807d",
       "invalid duration \"9223372036854775807d\" — a whole number of minutes, or one with a unit (90m, 2h, 7d)"},
      {"", "empty duration"},
      {"   ", "empty duration"},
  };
  for (const auto& c : cases) {
    auto r = ParseDurationLiteral(c.in);
    EXPECT_EQ(r ? std::to_string(*r) : r.error().Text(), c.want) << c.in;
  }
}

TEST(Duration, UnitsAndText) {
  EXPECT_EQ(*ParseDurationUnits("hours, days"), (std::vector<std::string>{"hours", "days"}));
  EXPECT_EQ(*ParseDurationUnits(" "), (std::vector<std::string>{"minutes", "hours", "days"}));
  EXPECT_EQ(*ParseDurationUnits("days,days"), (std::vector<std::string>{"days", "days"}));
  EXPECT_EQ(ParseDurationUnits("hours,weeks").error().Text(), "unknown duration unit \"weeks\" — one of minutes, hours, days");
  EXPECT_EQ(ParseDurationUnits("hours,").error().Text(), "unknown duration unit \"\" — one of minutes, hours, days");
  EXPECT_EQ(DurationText(2880), "2 days");
  EXPECT_EQ(DurationText(150), "150 minutes");
  EXPECT_EQ(DurationText(0), "0 minutes");
  EXPECT_EQ(DurationText(60), "1 hours");
  EXPECT_EQ(DurationText(-120), "-2 hours");
}

TEST(ParseSize, Texts) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"100KB", "102400"},
      {"5mb", "5242880"},
      {"5 MB", "5242880"},
      {"300", "300"},
      {"6MB", "size \"6MB\" is above the platform limit of 5 MB"},
      {"5242881", "size \"5242881\" is above the platform limit of 5 MB"},
      {"99999999999999999999999999MB", "size \"99999999999999999999999999MB\" is above the platform limit of 5 MB"},
      {"0", "invalid size \"0\": must be greater than zero"},
      {"-5", "invalid size \"-5\": must be greater than zero"},
      {"1.5MB", "invalid size \"1.5MB\": expected a byte count or a KB/MB size"},
      {"5k", "invalid size \"5k\": expected a byte count or a KB/MB size"},
      {"5 B", "invalid size \"5 B\": expected a byte count or a KB/MB size"},
      {"MB", "invalid size \"MB\": expected a byte count or a KB/MB size"},
      {"  ", "size is empty"},
  };
  for (const auto& c : cases) {
    auto r = ParseSize(c.in);
    EXPECT_EQ(r ? std::to_string(*r) : r.error().Text(), c.want) << c.in;
  }
}

}  // namespace
}  // namespace pkg::models
