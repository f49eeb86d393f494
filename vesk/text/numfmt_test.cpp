#include "vesk/text/numfmt.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace vesk::text {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FormatG, ShortestWithGoExponentRule) {
  struct {
    double x;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {100, "100"},
      {123456, "123456"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {12345678, "1.2345678e+07"},
      {1e-4, "0.0001"},
      {1e-5, "1e-05"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {kNaN, "NaN"},
      {kInf, "+Inf"},
      {-kInf, "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatG(c.x), c.want) << c.want;
}

TEST(FormatFloat, FormatsAndPrecisions) {
  struct {
    double x;
    char fmt;
    int prec;
    int bits;
    const char* want;
  } cases[] = {
      {1234.5, 'e', -1, 64, "1.2345e+03"},
      {0, 'e', -1, 64, "0e+00"},
      {1234.5, 'e', 2, 64, "1.23e+03"},
      {1234.5, 'E', 0, 64, "1E+03"},
      {1e21, 'f', -1, 64, "1000000000000000000000"},
      {1e-7, 'f', -1, 64, "0.0000001"},
      {1234.5, 'g', 3, 64, "1.23e+03"},
      {1234.5, 'g', 10, 64, "1234.5"},
      {100, 'g', 3, 64, "100"},
      {0.0001234, 'g', 2, 64, "0.00012"},
      {1e-7, 'G', -1, 64, "1E-07"},
      {0.125, 'f', 2, 64, "0.12"},
      {0.375, 'f', 2, 64, "0.38"},
      {2.5, 'f', 0, 64, "2"},
      {3.5, 'f', 0, 64, "4"},
      {-0.001, 'f', 2, 64, "-0.00"},
      {1.005, 'f', 2, 64, "1.00"},
      {0.1f, 'g', -1, 32, "0.1"},
      {1.0 / 3, 'g', -1, 32, "0.33333334"},
      {16777217.0, 'f', -1, 32, "16777216"},
      {1.0, 'x', -1, 64, "0x1p+00"},
      {0.5, 'x', -1, 64, "0x1p-01"},
      {3.0, 'x', -1, 64, "0x1.8p+01"},
      {0.0, 'x', -1, 64, "0x0p+00"},
      {1.0, 'X', 3, 64, "0X1.000P+00"},
      {1.9999999999999998, 'x', 2, 64, "0x1.00p+01"},
      {DBL_MAX, 'x', -1, 64, "0x1.fffffffffffffp+1023"},
      {1.0, 'b', -1, 64, "4503599627370496p-52"},
      {0.0, 'b', -1, 64, "0p-1074"},
      {1.0, 'b', -1, 32, "8388608p-23"},
      {kNaN, 'f', 2, 64, "NaN"},
      {-kInf, 'e', 2, 64, "-Inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.x, c.fmt, c.prec, c.bits), c.want) << c.want;
  }
  EXPECT_EQ(FormatFixed(0.125, 2), "0.12");
  EXPECT_EQ(FormatFixed(-1.5, 0), "-2");
  EXPECT_EQ(FormatFixed(1e22, 1), "10000000000000000000000.0");
  EXPECT_EQ(FormatFixed(5e-324, 2000).size(), 2002u);
}

TEST(FormatJSON, GoEncodingJSONForms) {
  struct {
    double x;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {123.456, "123.456"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-1e-9, "-1e-9"},
      {1e-10, "1e-10"},
      {1e-100, "1e-100"},
  };
  for (const auto& c : cases) {
    auto got = FormatJSON(c.x);
    ASSERT_TRUE(got) << c.want;
    EXPECT_EQ(*got, c.want);
  }
  EXPECT_EQ(FormatJSON(kNaN).error().Text(), "json: unsupported value: NaN");
  EXPECT_EQ(FormatJSON(kInf).error().Text(), "json: unsupported value: +Inf");
  EXPECT_EQ(FormatJSON(-kInf).error().Text(), "json: unsupported value: -Inf");
  EXPECT_EQ(*FormatJSON(0.1f, 32), "0.1");
}

TEST(FormatInt, Bases) {
  EXPECT_EQ(FormatInt(-255, 16), "-ff");
  EXPECT_EQ(FormatInt(std::numeric_limits<int64_t>::min(), 10), "-9223372036854775808");
  EXPECT_EQ(FormatUint(35, 36), "z");
  EXPECT_EQ(FormatUint(5, 2), "101");
  EXPECT_EQ(Itoa(0), "0");
}

struct IntCase {
  const char* in;
  int base;
  int bits;
  int64_t want;
  const char* err;  // null for success
};

TEST(ParseInt, ValuesAndGoErrors) {
  const IntCase cases[] = {
      {"0", 10, 64, 0, nullptr},
      {"-42", 10, 64, -42, nullptr},
      {"+42", 10, 64, 42, nullptr},
      {"9223372036854775807", 10, 64, INT64_MAX, nullptr},
      {"-9223372036854775808", 10, 64, INT64_MIN, nullptr},
      {"9223372036854775808", 10, 64, 0, "strconv.ParseInt: parsing \"9223372036854775808\": value out of range"},
      {"-9223372036854775809", 10, 64, 0, "strconv.ParseInt: parsing \"-9223372036854775809\": value out of range"},
      {"99999999999999999999x", 10, 64, 0,
       "strconv.ParseInt: parsing \"99999999999999999999x\": value out of range"},
      {"0x1F", 0, 64, 31, nullptr},
      {"0X1f", 0, 64, 31, nullptr},
      {"-0x10", 0, 64, -16, nullptr},
      {"0o17", 0, 64, 15, nullptr},
      {"017", 0, 64, 15, nullptr},
      {"0", 0, 64, 0, nullptr},
      {"0b101", 0, 64, 5, nullptr},
      {"1_000", 0, 64, 1000, nullptr},
      {"0x_1f", 0, 64, 31, nullptr},
      {"1_000", 10, 64, 0, "strconv.ParseInt: parsing \"1_000\": invalid syntax"},
      {"_1", 0, 64, 0, "strconv.ParseInt: parsing \"_1\": invalid syntax"},
      {"1__0", 0, 64, 0, "strconv.ParseInt: parsing \"1__0\": invalid syntax"},
      {"1_", 0, 64, 0, "strconv.ParseInt: parsing \"1_\": invalid syntax"},
      {"0x", 0, 64, 0, "strconv.ParseInt: parsing \"0x\": invalid syntax"},
      {"08", 0, 64, 0, "strconv.ParseInt: parsing \"08\": invalid syntax"},
      {"", 10, 64, 0, "strconv.ParseInt: parsing \"\": invalid syntax"},
      {"+", 10, 64, 0, "strconv.ParseInt: parsing \"+\": invalid syntax"},
      {"--1", 10, 64, 0, "strconv.ParseInt: parsing \"--1\": invalid syntax"},
      {" 1", 10, 64, 0, "strconv.ParseInt: parsing \" 1\": invalid syntax"},
      {"12a", 10, 64, 0, "strconv.ParseInt: parsing \"12a\": invalid syntax"},
      {"ff", 16, 64, 255, nullptr},
      {"Z", 36, 64, 35, nullptr},
      {"127", 10, 8, 127, nullptr},
      {"128", 10, 8, 0, "strconv.ParseInt: parsing \"128\": value out of range"},
      {"-128", 10, 8, -128, nullptr},
      {"-129", 10, 8, 0, "strconv.ParseInt: parsing \"-129\": value out of range"},
      {"1", 1, 64, 0, "strconv.ParseInt: parsing \"1\": invalid base 1"},
      {"1", 37, 64, 0, "strconv.ParseInt: parsing \"1\": invalid base 37"},
      {"-1", 10, 65, 0, "strconv.ParseInt: parsing \"-1\": invalid bit size 65"},
      {"\xff", 10, 64, 0, "strconv.ParseInt: parsing \"\\xff\": invalid syntax"},
  };
  for (const auto& c : cases) {
    auto got = ParseInt(c.in, c.base, c.bits);
    if (c.err) {
      ASSERT_FALSE(got) << c.in;
      EXPECT_EQ(got.error().Text(), c.err);
      EXPECT_EQ(got.error().kind(), errorx::Kind::Invalid);
    } else {
      ASSERT_TRUE(got) << c.in << ": " << got.error().Text();
      EXPECT_EQ(*got, c.want) << c.in;
    }
  }
}

TEST(ParseInt, UintAtoiBool) {
  EXPECT_EQ(*ParseUint("18446744073709551615", 10, 64), UINT64_MAX);
  EXPECT_EQ(ParseUint("18446744073709551616", 10, 64).error().Text(),
            "strconv.ParseUint: parsing \"18446744073709551616\": value out of range");
  EXPECT_EQ(ParseUint("-1", 10, 64).error().Text(), "strconv.ParseUint: parsing \"-1\": invalid syntax");
  EXPECT_EQ(ParseUint("256", 10, 8).error().Text(), "strconv.ParseUint: parsing \"256\": value out of range");
  EXPECT_EQ(*ParseUint("255", 10, 8), 255u);
  EXPECT_EQ(*Atoi("-12"), -12);
  EXPECT_EQ(Atoi("x").error().Text(), "strconv.Atoi: parsing \"x\": invalid syntax");
  EXPECT_EQ(Atoi("0x10").error().Text(), "strconv.Atoi: parsing \"0x10\": invalid syntax");
  EXPECT_EQ(Atoi("99999999999999999999").error().Text(),
            "strconv.Atoi: parsing \"99999999999999999999\": value out of range");
  EXPECT_TRUE(IsRangeError(Atoi("99999999999999999999").error()));
  EXPECT_FALSE(IsRangeError(Atoi("x").error()));
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(*ParseBool(t)) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(*ParseBool(f)) << f;
  EXPECT_EQ(ParseBool("yes").error().Text(), "strconv.ParseBool: parsing \"yes\": invalid syntax");
  EXPECT_FALSE(ParseBool("tRUE"));
}

TEST(ParseFloat, GoSyntax) {
  struct {
    const char* in;
    double want;
  } ok[] = {
      {"1.5", 1.5},
      {"+3", 3},
      {".5", 0.5},
      {"5.", 5},
      {"1e3", 1000},
      {"1E-3", 0.001},
      {"1_000.5", 1000.5},
      {"1e1_0", 1e10},
      {"0x1p-2", 0.25},
      {"0x1.8p1", 3},
      {"0X1P+2", 4},
      {"0x.8p1", 1},
      {"0x_1p0", 1},
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},  // ties to even
      {"1.7976931348623157e308", DBL_MAX},
      {"4.9e-324", 5e-324},
      {"1e-400", 0},
      {"2e-324", 0},
      {"1e-99999999999", 0},
      {"0e99999", 0},
      {"inf", kInf},
      {"+Inf", kInf},
      {"-infinity", -kInf},
      {"INFINITY", kInf},
  };
  for (const auto& c : ok) {
    auto got = ParseFloat(c.in, 64);
    ASSERT_TRUE(got) << c.in << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.in;
  }
  EXPECT_TRUE(std::isnan(*ParseFloat("nan", 64)));
  EXPECT_TRUE(std::isnan(*ParseFloat("NaN", 64)));
  EXPECT_TRUE(std::signbit(*ParseFloat("-0", 64)));
  EXPECT_TRUE(std::signbit(*ParseFloat("-1e-400", 64)));
  // Many leading zeros still give the right magnitude.
  EXPECT_EQ(*ParseFloat("0." + std::string(800, '0') + "1e800", 64), 0.1);
  EXPECT_EQ(*ParseFloat("1" + std::string(20000, '0') + "e-20001", 64), 0.1);
  EXPECT_EQ(*ParseFloat("1" + std::string(20000, '0') + "e-30000", 64), 0);
  EXPECT_EQ(*ParseFloat("1_0" + std::string(20000, '0') + "e-30000", 64), 0);
  EXPECT_EQ(*ParseFloat("0x1" + std::string(300, '0') + "p-5000", 64), 0);

  const char* bad[] = {"", " 1", "1 ", "1.5.2", ".", "e1", "1e", "1e+", "1x", "0x1", "0xp1", "0x1.8",
                       "1__0", "_1", "1_", "1_.5", "infin", "-nan", "+nan", "nanx", "--1", "+", "0x", "1e_1"};
  for (const char* b : bad) {
    auto got = ParseFloat(b, 64);
    ASSERT_FALSE(got) << b;
    EXPECT_EQ(got.error().Text(), std::string("strconv.ParseFloat: parsing ") + "\"" + b + "\": invalid syntax");
  }
}

TEST(ParseFloat, RangeAndFloat32) {
  for (const char* s : {"1e400", "-1e400", "1.7976931348623159e308", "0x1.fffffffffffff8p1023", "1e99999999999999999999"}) {
    auto got = ParseFloat(s, 64);
    ASSERT_FALSE(got) << s;
    EXPECT_EQ(got.error().Text(), std::string("strconv.ParseFloat: parsing \"") + s + "\": value out of range");
    EXPECT_TRUE(IsRangeError(got.error()));
  }
  EXPECT_EQ(*ParseFloat("0.1", 32), static_cast<double>(0.1f));
  EXPECT_EQ(*ParseFloat("3.4028235e38", 32), static_cast<double>(FLT_MAX));
  EXPECT_FALSE(ParseFloat("3.5e38", 32));
  EXPECT_EQ(*ParseFloat("1e-46", 32), 0);
}

}  // namespace
}  // namespace vesk::text
