#include "pkg/sqx/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace pkg::sqx {
namespace {

std::string show(const vesk::Result<int64_t>& r) { return r ? std::to_string(*r) : "ERR " + r.error().Text(); }
std::string show(const vesk::Result<std::string>& r) { return r ? *r : "ERR " + r.error().Text(); }
std::string show(const vesk::Result<int>& r) { return r ? std::to_string(*r) : "ERR " + r.error().Text(); }

TEST(Decimal, ParseDecimal) {
  struct Case {
    std::string in;
    bool neg;
    std::string mant;
    int exp;
  };
  for (const auto& c : std::vector<Case>{
           {"012.500", false, "125", -1},
           {"-1.5e3", true, "15", 2},
           {"0", false, "0", 0},
           {"-0.000", false, "0", 0},
           {"+7", false, "7", 0},
           {".5", false, "5", -1},
           {"5.", false, "5", 0},
           {"1200", false, "12", 2},
           {"1E-5", false, "1", -5},
           {"1e+06", false, "1", 6},
           {"0.0010e2", false, "1", -1},
       }) {
    auto d = parseDecimal(c.in);
    ASSERT_TRUE(d) << c.in << ": " << d.error().Text();
    EXPECT_EQ(d->negative, c.neg) << c.in;
    EXPECT_EQ(d->mantissa, c.mant) << c.in;
    EXPECT_EQ(d->exponent, c.exp) << c.in;
  }
  for (std::string bad : {"1e", ".", "", "1,5", " 1", "1 ", "1e-70", "1e65", "--1", "1.2.3", "e5", "1e+", "0x10",
                          "1e99999999999999999999", "NaN"}) {
    auto d = parseDecimal(bad);
    ASSERT_FALSE(d) << bad;
    EXPECT_EQ(d.error().Text(), vesk::text::Sprintf("%q is not a decimal number", bad));
  }
  std::string digits65(65, '7');
  EXPECT_EQ(parseDecimal(digits65).error().Text(), "\"" + digits65 + "\" has more digits than an exact decimal can hold");
  EXPECT_TRUE(parseDecimal(std::string(64, '7')));
  // Leading and trailing zeros do not count.
  EXPECT_TRUE(parseDecimal("000" + std::string(64, '7') + "000"));
}

TEST(Decimal, ScaleAndBounds) {
  struct Case {
    Value v;
    int scale;
    std::string half, floor, ceil;
  };
  const std::vector<Case> cases = {
      {"0.005", 2, "1", "0", "1"},
      {"-0.005", 2, "-1", "-1", "0"},
      {"0.0049", 2, "0", "0", "1"},
      {"-0.004", 2, "0", "-1", "0"},
      {"1.234", 2, "123", "123", "124"},
      {"-1.234", 2, "-123", "-124", "-123"},
      {"1.23", 2, "123", "123", "123"},
      {"0.0001", 2, "0", "0", "1"},
      {"-0.0001", 2, "0", "-1", "0"},
      {"1.255", 2, "126", "125", "126"},
      {"-1.255", 2, "-126", "-126", "-125"},
      {"0.05", 1, "1", "0", "1"},
      {0.1, 2, "10", "10", "10"},
      {2.675, 2, "268", "267", "268"},
      {1e6, 2, "100000000", "100000000", "100000000"},
      {1e-5, 8, "1000", "1000", "1000"},
      {0.1f, 8, "10000000", "10000000", "10000000"},
      // Floating-point numbers read by their shortest digits.
      {-2.675, 2, "-268", "-268", "-267"},
      {-0.0, 2, "0", "0", "0"},
      {123456789.125, 2, "12345678913", "12345678912", "12345678913"},
      {1e18, 2, "ERR 1e18 does not fit an exact decimal of scale 2", "ERR 1e18 does not fit an exact decimal of scale 2",
       "ERR 1e18 does not fit an exact decimal of scale 2"},
      {1e-70, 2, "ERR \"1e-70\" is not a decimal number", "", ""},
      {1e300, 2, "ERR \"1e+300\" is not a decimal number", "", ""},
      {true, 2, "100", "100", "100"},
      {int64_t{-42}, 3, "-42000", "-42000", "-42000"},
      {uint64_t{42}, 0, "42", "42", "42"},
      {ByteString{"3.5"}, 1, "35", "35", "35"},
      {"9223372036854775807", 0, "9223372036854775807", "9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", 0, "-9223372036854775808", "-9223372036854775808", "-9223372036854775808"},
      {"92233720368547758.075", 2, "ERR 92233720368547758075e-3 does not fit an exact decimal of scale 2",
       "9223372036854775807", "ERR 92233720368547758075e-3 does not fit an exact decimal of scale 2"},
      {"9223372036854775807", 1, "ERR 9223372036854775807e0 does not fit an exact decimal of scale 1",
       "ERR 9223372036854775807e0 does not fit an exact decimal of scale 1",
       "ERR 9223372036854775807e0 does not fit an exact decimal of scale 1"},
      {"5e19", 2, "ERR 5e19 does not fit an exact decimal of scale 2", "ERR 5e19 does not fit an exact decimal of scale 2",
       "ERR 5e19 does not fit an exact decimal of scale 2"},
      {"1e64", 0, "ERR 1e64 does not fit an exact decimal of scale 0", "ERR 1e64 does not fit an exact decimal of scale 0",
       "ERR 1e64 does not fit an exact decimal of scale 0"},
      {"999999999999999999999e-2", 0, "ERR 999999999999999999999e-2 does not fit an exact decimal of scale 0",
       "ERR 999999999999999999999e-2 does not fit an exact decimal of scale 0",
       "ERR 999999999999999999999e-2 does not fit an exact decimal of scale 0"},
      {"1e-64", 8, "0", "0", "1"},
      {"-1e-64", 8, "0", "-1", "0"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "ERR NaN is not a number an exact decimal can hold", "", ""},
      {-std::numeric_limits<double>::infinity(), 2, "ERR -Inf is not a number an exact decimal can hold", "", ""},
      {ValueList{}, 2, "ERR a []interface {} is not a number an exact decimal can hold", "", ""},
  };
  for (const auto& c : cases) {
    std::string name = vesk::text::Sprintf("%v@%d", c.v.ToArg(), c.scale);
    EXPECT_EQ(show(ScaleDecimal(c.v, c.scale)), c.half) << name;
    if (c.floor.empty()) continue;
    auto d = parseDecimal(*decimalText(c.v));
    ASSERT_TRUE(d) << name;
    EXPECT_EQ(show(d->scaled(c.scale, rounding::floor)), c.floor) << name;
    EXPECT_EQ(show(d->scaled(c.scale, rounding::ceiling)), c.ceil) << name;
  }
  auto b = scaledBounds(Value("1.234"), 2);
  ASSERT_TRUE(b && *b);
  EXPECT_EQ((*b)->floor, 123);
  EXPECT_EQ((*b)->ceiling, 124);
  EXPECT_FALSE((*b)->exact());
  EXPECT_EQ((*b)->negated().floor, -124);
  EXPECT_EQ((*b)->negated().ceiling, -123);
  auto none = scaledBounds(Value(), 2);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(ScaleDecimal(Value(), 2).error().Text(), "a <nil> is not a number an exact decimal can hold");
}

TEST(Decimal, FloatTextAndScaling) {
  for (auto [v, want] : std::vector<std::pair<Value, std::string>>{
           {1e6, "1e+06"}, {100000.0, "100000"}, {1e-5, "1e-05"}, {0.1, "0.1"}, {0.1f, "0.1"},
           {2.675, "2.675"}, {-0.0, "-0"}, {1.0f / 3.0f, "0.33333334"}, {true, "1"}, {uint64_t{18446744073709551615u}, "18446744073709551615"}}) {
    EXPECT_EQ(*decimalText(v), want);
  }
  // Floating-point numbers scale as their shortest text does.
  std::mt19937_64 rng(5);
  for (int i = 0; i < 20000; i++) {
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    if (i % 2) d = static_cast<double>(static_cast<int64_t>(bits % 2000000000) - 1000000000) / 1000.0;
    for (int scale : {0, 2, 8}) {
      auto viaText = ScaleDecimal(Value(*decimalText(Value(d))), scale);
      auto direct = ScaleDecimal(Value(d), scale);
      ASSERT_EQ(show(direct), show(viaText)) << d;
    }
    float f = static_cast<float>(d);
    if (std::isfinite(f)) {
      ASSERT_EQ(show(ScaleDecimal(Value(f), 3)), show(ScaleDecimal(Value(*decimalText(Value(f))), 3))) << f;
    }
  }
}

TEST(Decimal, NaturalScale) {
  for (auto [in, want] : std::vector<std::pair<Value, std::string>>{
           {"12.50", "1"}, {"100", "0"}, {"0.000000001", "8"}, {"0", "0"}, {"-3.25", "2"}, {1e-5, "5"}, {"x", "ERR \"x\" is not a decimal number"}}) {
    EXPECT_EQ(show(NaturalScale(in)), want);
  }
}

TEST(Decimal, DecimalString) {
  struct Case {
    int64_t n;
    int scale;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{
           {100, 2, "1.00"},
           {-5, 2, "-0.05"},
           {4321, 2, "43.21"},
           {0, 2, "0.00"},
           {4321, 0, "4321"},
           {INT64_MIN, 0, "-9223372036854775808"},
           {INT64_MIN, 8, "-92233720368.54775808"},
           {INT64_MAX, 8, "92233720368.54775807"},
           {1, 8, "0.00000001"},
           {1, 9, "ERR a decimal of scale 9 cannot be rendered"},
           {1, -1, "ERR a decimal of scale -1 cannot be rendered"},
       }) {
    EXPECT_EQ(show(DecimalString(c.n, c.scale)), c.want) << c.n << "@" << c.scale;
  }
}

TEST(Decimal, DecimalScale) {
  const std::string places = "an exact decimal on SQLite has 0 to 8 places";
  for (auto [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"decimal(12, 2)", "2"},
           {"DECIMAL", "0"},
           {"DECIMAL(10)", "0"},
           {"  Decimal ( 10 , 8 ) ", "8"},
           {"DECIMAL(10,008)", "8"},
           {"NUMERIC(10,2)", "-1"},
           {"INT", "-1"},
           {"", "-1"},
           {"DECIMAL(99999999999999999999999999,2)", "2"},
           {"DECIMAL(10,9)", "ERR column type \"DECIMAL(10,9)\": " + places},
           {"DECIMAL(10,99999999999999999999)", "ERR column type \"DECIMAL(10,99999999999999999999)\": " + places},
           {"DECIMAL(10,-1)", "ERR column type \"DECIMAL(10,-1)\": " + places},
           {"DECIMAL(10,)", "ERR column type \"DECIMAL(10,)\": " + places},
           {"DECIMALS", "ERR column type \"DECIMALS\" is not a decimal the platform reads"},
           {"DECIMAL(10", "ERR column type \"DECIMAL(10\" is not a decimal the platform reads"},
           {"DECIMAL(10,2,1)", "ERR column type \"DECIMAL(10,2,1)\" is not a decimal the platform reads"},
           {"DECIMAL(,2)", "ERR column type \"DECIMAL(,2)\" is not a decimal the platform reads"},
           {"DECIMAL()", "ERR column type \"DECIMAL()\" is not a decimal the platform reads"},
           {"DECIMAL(x,2)", "ERR column type \"DECIMAL(x,2)\" is not a decimal the platform reads"},
       }) {
    EXPECT_EQ(show(DecimalScale(in)), want) << in;
  }
}

TEST(Decimal, Pow10) {
  EXPECT_EQ(*Pow10(0), 1);
  EXPECT_EQ(*Pow10(18), 1000000000000000000);
  EXPECT_EQ(Pow10(19).error().Text(), "10^19 is out of the range of an exact decimal");
  EXPECT_EQ(Pow10(-1).error().Text(), "10^-1 is out of the range of an exact decimal");
}

}  // namespace
}  // namespace pkg::sqx
