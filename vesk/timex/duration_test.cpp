#include <gtest/gtest.h>

#include "vesk/timex/time.h"

namespace vesk::timex {
namespace {

TEST(Duration, FormatAsGo) {
  struct Case {
    int64_t ns;
    std::string_view want;
  };
  const Case cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {1500, "1.5\xC2\xB5s"},
      {100000000, "100ms"},
      {1500000000, "1.5s"},
      {-1500000000, "-1.5s"},
      {90000000000, "1m30s"},
      {7200000000000, "2h0m0s"},
      {3723000000001, "1h2m3.000000001s"},
      {INT64_MIN, "-2562047h47m16.854775808s"},
      {INT64_MAX, "2562047h47m16.854775807s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(Duration(c.ns)), c.want) << c.ns;
}

TEST(Duration, ParseAsGo) {
  struct Case {
    std::string_view in;
    int64_t ns;
    std::string_view error;
  };
  const Case cases[] = {
      {"0", 0, ""},
      {"-0", 0, ""},
      {"1h30m", 5400000000000, ""},
      {"-1.5s", -1500000000, ""},
      {"+300ms", 300000000, ""},
      {"1.5us", 1500, ""},
      {"1.5\xC2\xB5s", 1500, ""},
      {"1.5\xCE\xBCs", 1500, ""},
      {".5s", 500000000, ""},
      {"1.s", 1000000000, ""},
      {"1h1m1s1ms1us1ns", 3661001001001, ""},
      {"0.3333333333333333333h", 1200000000000, ""},
      {"9223372036854775807ns", INT64_MAX, ""},
      {"-9223372036854775808ns", INT64_MIN, ""},
      {"", 0, R"(time: invalid duration "")"},
      {"-", 0, R"(time: invalid duration "-")"},
      {"1", 0, R"(time: missing unit in duration "1")"},
      {"1x", 0, R"(time: unknown unit "x" in duration "1x")"},
      {"1d", 0, R"(time: unknown unit "d" in duration "1d")"},
      {".s", 0, R"(time: invalid duration ".s")"},
      {"s", 0, R"(time: invalid duration "s")"},
      {"9223372036854775808ns", 0, R"(time: invalid duration "9223372036854775808ns")"},
      {"3000000h", 0, R"(time: invalid duration "3000000h")"},
      {"99999999999999999999s", 0, R"(time: invalid duration "99999999999999999999s")"},
      {"1\xC3\xA9", 0, R"(time: unknown unit "\xc3\xa9" in duration "1\xc3\xa9")"},
  };
  for (const auto& c : cases) {
    auto d = ParseDuration(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(d.has_value()) << c.in << ": " << d.error().Text();
      EXPECT_EQ(d->count(), c.ns) << c.in;
    } else {
      ASSERT_FALSE(d.has_value()) << c.in;
      EXPECT_EQ(d.error().Text(), c.error);
    }
  }
}

}  // namespace
}  // namespace vesk::timex
