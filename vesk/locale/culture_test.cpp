#include "vesk/locale/culture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace vesk::locale {
namespace {

constexpr const char* kNBSP = "\xC2\xA0";
constexpr const char* kEuro = "\xE2\x82\xAC";

CulturePtr culture(std::string_view code) {
  CulturePtr c = GetCulture(code);
  EXPECT_TRUE(c) << code;
  return c;
}

TEST(Registry, LookupAndAliases) {
  EXPECT_EQ(GetCulture("es")->Code, "es-ES");
  EXPECT_EQ(GetCulture("ca")->Code, "ca-ES");
  EXPECT_EQ(GetCulture("en")->Code, "en-US");
  EXPECT_EQ(GetCulture("he")->Code, "he-IL");
  EXPECT_EQ(GetCulture("pt-PT")->Code, "pt-PT");
  EXPECT_EQ(GetCulture("pt"), nullptr);
  EXPECT_EQ(GetCulture("ES-es"), nullptr);
  EXPECT_EQ(GetCulture("fr"), nullptr);
  EXPECT_EQ(DefaultCulture()->Code, "en-US");
  for (const char* code : {"es-ES", "ca-ES", "es-MX", "en-US", "en-GB", "pt-PT", "fr-FR", "de-DE", "it-IT", "he-IL"}) {
    auto c = culture(code);
    EXPECT_EQ(c->NumberOfDecimals, 2) << code;
    EXPECT_EQ(c->LongDateTimePattern, "") << code;
  }
}

TEST(Registry, RegisterCloneAndNew) {
  auto c = GetCulture("es-ES")->Clone();
  c->Code = "xx-TEST";
  c->ThousandSeparator = '\'';
  RegisterCulture(c);
  RegisterCulture(nullptr);
  EXPECT_EQ(GetCulture("xx-TEST")->Format("i", 1234567), "1'234'567");
  EXPECT_EQ(GetCulture("es-ES")->Format("i", 1234567), "1.234.567");  // the original is untouched
  auto blank = NewCulture("Nowhere");
  EXPECT_EQ(blank->Name, "Nowhere");
  EXPECT_EQ(blank->Code, "");
  EXPECT_EQ(blank->ShortDatePattern, "");
  EXPECT_EQ(blank->ThousandSeparator, 0u);
  EXPECT_EQ(blank->NumberOfDecimals, 0);
}

TEST(Format, Numbers) {
  struct Case {
    const char* code;
    const char* format;
    double v;
    std::string want;
  } cases[] = {
      {"es-ES", "f", 2468013.579, "2.468.013,58"},
      {"es-ES", "i", 2468013.579, "2.468.013"},
      {"es-ES", "c", 2468013.579, std::string("2.468.013,58") + kNBSP + kEuro},
      {"es-ES", "C", 5300, std::string("5.300") + kNBSP + kEuro},
      {"es-ES", "C", 5300.5, std::string("5.300,50") + kNBSP + kEuro},
      {"es-ES", "c", -4821.5, std::string("-4.821,50") + kNBSP + kEuro},
      {"en-US", "c", -4821.5, "-$4,821.50"},
      {"en-US", "C", 4821, "$4,821"},
      {"en-US", "C", 4821.5, "$4,821.50"},
      {"en-US", "C", -4821, "-$4,821"},
      {"fr-FR", "i", 1000000, "1 000 000"},
      {"fr-FR", "i", 999, "999"},
      {"fr-FR", "i", -4821, "-4 821"},
      {"en-US", "i", -4821, "-4,821"},
      {"en-US", "i", -0.9, "0"},
      {"en-US", "i", 100, "100"},
      {"en-US", "f", 0.125, "0.12"},  // exact binary value, ties to even
      {"en-US", "f", 0.135, "0.14"},  // 0.135 is slightly above in binary
      {"en-US", "f", -999.999, "-1,000.00"},
      {"en-US", "f", 1e21, "1,000,000,000,000,000,000,000.00"},
      {"he-IL", "c", 12.3, "\xE2\x82\xAA" "12.30"},
      {"en-GB", "c", 1, "\xC2\xA3" "1.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(culture(c.code)->Format(c.format, c.v), c.want) << c.code << " " << c.format << " " << c.v;
  }
}

TEST(Format, NonFiniteAndHugeNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto us = culture("en-US");
  auto es = culture("es-ES");
  struct Case {
    const Culture* c;
    const char* format;
    double v;
    std::string want;
  } cases[] = {
      {us.get(), "i", nan, "NaN"},
      {us.get(), "f", inf, "+Inf"},
      {us.get(), "i", -inf, "-Inf"},
      {us.get(), "c", -inf, "$-Inf"},
      {us.get(), "C", nan, "$NaN"},
      {es.get(), "c", inf, std::string("+Inf") + kNBSP + kEuro},
      {us.get(), "i", 1e300, "9,223,372,036,854,775,807"},   // clamped to the int64 range
      {us.get(), "i", -1e300, "-9,223,372,036,854,775,808"},
      {us.get(), "i", 9223372036854775807.0, "9,223,372,036,854,775,807"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.c->Format(c.format, c.v), c.want) << c.format << " " << c.v;

  auto many = us->Clone();
  many->NumberOfDecimals = 1000000000;  // capped, never a giant allocation
  EXPECT_LT(many->Format("f", 1.5).size(), 200u);
  many->NumberOfDecimals = 0;
  EXPECT_EQ(many->Format("f", 1234.9), "1,234");
  EXPECT_EQ(many->Format("C", 1234.9), "$1,234");
}

TEST(Format, DispatchOnValue) {
  auto es = culture("es-ES");
  EXPECT_EQ(es->Format("%05d", 42), "[invalid '%05d']");
  EXPECT_EQ(es->Format("x", 42), "[invalid 'x']");
  EXPECT_EQ(es->Format("", 42), "[invalid '']");
  EXPECT_EQ(es->Format("%05d", 42u), "00042");
  EXPECT_EQ(es->Format("i", true), "true");
  EXPECT_EQ(es->Format("%v", 2.5f), "2.5");
  EXPECT_EQ(es->Format("f", "text"), "text");
  EXPECT_EQ(es->Format("%s!", "text"), "text!");
  EXPECT_EQ(es->Format("f", FormatValue()), "");
  EXPECT_EQ(es->Format("f", nullptr), "");
  EXPECT_EQ(es->Format("i", 42LL), "42");
  EXPECT_EQ(es->Format("i", 4200L), "4.200");
}

TEST(ParseNumbers, CultureSeparators) {
  struct Case {
    const char* code;
    std::string text;
    double want;
  } cases[] = {
      {"de-DE", "4.821,5", 4821.5},
      {"de-DE", "1.5", 15},
      {"en-US", "4,821.5", 4821.5},
      {"fr-FR", "1 234,5", 1234.5},
      {"en-US", "+1,000", 1000},
      {"en-US", "-0.25", -0.25},
  };
  for (const auto& c : cases) EXPECT_EQ(culture(c.code)->ParseNumber(c.text).value(), c.want) << c.text;
  auto bad = culture("en-US")->ParseNumber("12abc");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "strconv.ParseFloat: parsing \"12abc\": invalid syntax");
  EXPECT_FALSE(culture("en-US")->ParseNumber(""));
}

TEST(ParseInts, CutAtDecimalSeparator) {
  EXPECT_EQ(culture("en-US")->ParseInt("4,821.99").value(), 4821);
  EXPECT_EQ(culture("es-ES")->ParseInt("-4.821,99").value(), -4821);
  EXPECT_EQ(culture("en-US")->ParseInt("+12").value(), 12);
  auto over = culture("en-US")->ParseInt("99,999,999,999,999,999,999");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Text(), "strconv.ParseInt: parsing \"99999999999999999999\": value out of range");
  EXPECT_FALSE(culture("en-US")->ParseInt("1e3"));
}

TEST(CultureJSON, FieldsInOrder) {
  EXPECT_EQ(culture("es-ES")->MarshalJSON(),
            "{\"name\":\"Spain\",\"code\":\"es-ES\",\"language\":\"es\",\"shortTimePattern\":\"HH:mm\","
            "\"monthDayPattern\":\"d/M\",\"dateMonthPattern\":\"ddd, d \\\\d\\\\e MMMM\","
            "\"longDatePattern\":\"dddd, d \\\\d\\\\e MMMM \\\\d\\\\e yyyy\",\"currencySymbol\":\"\xE2\x82\xAC\","
            "\"currencyName\":\"Euro\",\"currencyCode\":\"EUR\",\"leftSymbol\":false,"
            "\"dateMonthTimePattern\":\"ddd, d \\\\d\\\\e MMMM HH:mm\",\"dateTimePattern\":\"d/M/yyyy HH:mm\","
            "\"longDateTimePattern\":\"\",\"shortDatePattern\":\"d/M/yyyy\",\"numberOfDecimals\":2,"
            "\"firstDayOfWeek\":1,\"thousandSeparator\":\".\",\"decimalSeparator\":\",\"}");
  auto fr = culture("fr-FR")->MarshalJSON();
  EXPECT_NE(fr.find("\"thousandSeparator\":\" \""), std::string::npos) << fr;
  EXPECT_NE(culture("en-US")->MarshalJSON().find("\"leftSymbol\":true"), std::string::npos);
}

// Registry reads and formatting while other cultures are registered: run under TSan.
TEST(Registry, ConcurrentReadsDuringRegister) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++) {
    threads.emplace_back([] {
      for (int k = 0; k < 500; k++) {
        auto c = GetCulture(k % 2 ? "es" : "en-US");
        ASSERT_TRUE(c);
        EXPECT_FALSE(c->Format("c", 1234.5).empty());
        EXPECT_FALSE(c->Format("longDate", timex::Time{}).empty());
      }
    });
  }
  for (int k = 0; k < 500; k++) {
    auto c = NewCulture("Test");
    c->Code = "t" + std::to_string(k % 20);
    c->prepare();
    RegisterCulture(c);
  }
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace vesk::locale
