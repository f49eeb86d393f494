#include "vesk/text/numfmt_js.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "vesk/text/numfmt.h"

namespace vesk::text {
namespace {

std::string show(const JSNumber& n) { return n.isInt ? std::to_string(n.i) : "f" + FormatG(n.f); }

TEST(ParseIntText, Table) {
  struct C {
    std::string_view in;
    int64_t radix;
    std::string_view want;
  };
  const C cases[] = {
      {"0x1F", 0, "31"},         {"0X1f", 10, "31"},        {"0x1F", 16, "0"},
      {"-0x1F", 0, "0"},         {"0x", 0, "0"},            {"+12", 0, "12"},
      {"\v\f 7z", 0, "7"},       {"z", 36, "35"},           {"12", 1, "fNaN"},
      {"12", -5, "fNaN"},        {"12", 9999999999, "fNaN"}, {"", 0, "fNaN"},
      {"-", 0, "fNaN"},          {"1e3", 0, "1"},
      {"9223372036854775807", 0, "9223372036854775807"},
      {"9223372036854775808", 0, "f9.223372036854776e+18"},
      {"-9223372036854775808", 0, "f-9.223372036854776e+18"},
      {"ffffffffffffffffffff", 16, "f1.2089258196146292e+24"},
  };
  for (const C& c : cases) EXPECT_EQ(show(ParseIntText(c.in, c.radix)), c.want) << c.in;
  std::string digits(5000, '9');
  EXPECT_EQ(show(ParseIntText(digits, 10)), "f+Inf");
}

TEST(ParseFloatText, Table) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"3.14e2", "314"},  {".5", "0.5"},       {"1e", "1"},          {"1e5x", "100000"},
      {"1E+2", "100"},    {"1e-2", "0.01"},    {"-.5e1", "-5"},      {"1.15", "1.15"},
      {"0.1", "0.1"},     {"5e-324", "5e-324"}, {"2e-324", "0"},     {"1e309", "+Inf"},
      {"1..2", "1"},      {"1e2e3", "100"},    {"e5", "NaN"},        {"+", "NaN"},
      {"Infinity", "+Inf"}, {"+Infinity", "+Inf"}, {"-Infinity", "-Inf"}, {"NaN", "NaN"},
      {"infinity", "NaN"}, {" \n12", "12"},    {"0000.000001", "1e-06"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(FormatG(ParseFloatText(in)), want) << in;
  // Long mantissas and exponents are settled without loss or overflow.
  std::string longZeros = "0." + std::string(2000, '0') + "1e2001";
  EXPECT_EQ(ParseFloatText(longZeros), 1.0);
  EXPECT_EQ(ParseFloatText("1" + std::string(400, '0') + "e-400"), 1.0);
  EXPECT_EQ(FormatG(ParseFloatText("1e-9223372036854775808")), "0");
  EXPECT_TRUE(std::signbit(ParseFloatText("-0")));
}

TEST(NumberText, Table) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"12abc", "12"},     {"1e5", "1"},        {"12.50", "f12.5"}, {" 7 ", "7"},   {".", "f0"},
      {"-", "fNaN"},       {"+", "fNaN"},       {"", "0"},          {"  ", "0"},    {"-12", "-12"},
      {"abc", "fNaN"},     {"-0", "0"},         {"NaN", "fNaN"},    {"+Infinity", "f+Inf"},
      {"9223372036854775807", "f9.223372036854776e+18"}, {"-9223372036854775808", "-9223372036854775808"},
      {"0.1", "f0.1"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(show(NumberText(in)), want) << in;
}

TEST(RoundDecimal, OnTheDecimalText) {
  struct C {
    double x;
    int64_t d;
    bool cut;
    std::string_view want;
  };
  const C cases[] = {
      {1.005, 2, false, "1.01"},   {-1.005, 2, false, "-1.01"}, {1234.5, -2, false, "1200"},
      {1250, -2, false, "1300"},   {-1.239, 2, true, "-1.23"},  {2.5, 0, false, "3"},
      {0.5, 0, false, "1"},        {0.4, 0, false, "0"},        {9.995, 2, false, "10"},
      {999.5, 0, false, "1000"},   {1.15, 1, false, "1.2"},     {0.000123, 5, false, "0.00012"},
      {0.000125, 5, false, "0.00013"}, {5e-324, 400, false, "5e-324"}, {1e300, -299, false, "1e+300"},
      {1e300, -301, false, "0"},   {1.7976931348623157e308, -308, false, "+Inf"},
      {123.456, 100, false, "123.456"}, {-0.0, 2, false, "-0"}, {0.05, 1, false, "0.1"},
      {0.04, 1, false, "0"},
  };
  for (const C& c : cases) EXPECT_EQ(FormatG(RoundDecimal(c.x, c.d, c.cut)), c.want) << c.x << " " << c.d;
  EXPECT_TRUE(std::isnan(RoundDecimal(std::nan(""), 2, false)));
  EXPECT_EQ(RoundDecimal(INFINITY, -2, true), INFINITY);
  EXPECT_EQ(RoundDecimal(1.5, std::numeric_limits<int64_t>::max(), false), 1.5);
  EXPECT_EQ(RoundDecimal(1.5, std::numeric_limits<int64_t>::min(), false), 0);
}

TEST(NumberForms, Table) {
  EXPECT_EQ(ToFixed(1.25, 1), "1.2");
  EXPECT_EQ(ToFixed(1e21, 0), "1000000000000000000000");
  EXPECT_EQ(ToFixed(-INFINITY, 2), "-Inf");
  EXPECT_EQ(ToExponential(123.456, -1), "1.23456e+02");
  EXPECT_EQ(ToExponential(0.5, 0), "5e-01");
  EXPECT_EQ(ToPrecision(1.5, 4), "1.5");
  EXPECT_EQ(ToPrecision(987654, 2), "9.9e+05");
  EXPECT_EQ(ToPrecision(0.00001234, 2), "1.2e-05");
  EXPECT_EQ(ToPrecision(100, 5), "100");
  EXPECT_EQ(NumberString(100000.5), "100000.5");
  EXPECT_EQ(NumberString(1e6), "1e+06");
  EXPECT_EQ(NumberString(std::nan("")), "NaN");
  EXPECT_TRUE(ReadsAsNumber("1e5"));
  EXPECT_TRUE(ReadsAsNumber("-Inf"));
  EXPECT_FALSE(ReadsAsNumber("NaN"));
  EXPECT_FALSE(ReadsAsNumber(" 1"));
}

}  // namespace
}  // namespace vesk::text

namespace vesk::text {
namespace {

// The fast layouts agree with the general formatter on awkward values.
TEST(NumberForms, AgreeWithFormatFloat) {
  std::vector<double> xs = {0.0, -0.0, 1, -1, 0.1, 0.5, 1.5, 2.5, 9.5, 99.95, 123456, 999999.5, 1e6, 1e21, 1e-5,
                            1.25e-7, 5e-324, 1.7976931348623157e308, 100000.5, 0.0001, 123.456, 1234.5678};
  uint64_t seed = 42;
  for (int i = 0; i < 2000; i++) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    double x = std::bit_cast<double>(seed);
    if (std::isfinite(x)) xs.push_back(x);
    xs.push_back(static_cast<double>(static_cast<int64_t>(seed >> 20)) / 1000.0);
  }
  for (double x : xs) {
    ASSERT_EQ(NumberString(x), FormatFloat(x, 'g', -1, 64)) << x;
    for (int p : {1, 2, 6, 17, 21}) ASSERT_EQ(ToPrecision(x, p), FormatFloat(x, 'g', p, 64)) << x << " p" << p;
    for (int d : {0, 2, 20}) ASSERT_EQ(ToFixed(x, d), FormatFloat(x, 'f', d, 64)) << x << " d" << d;
  }
}

}  // namespace
}  // namespace vesk::text
