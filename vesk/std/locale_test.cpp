#include "vesk/std/locale.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "vesk/program.h"
#include "vesk/std/testutil_test.h"
#include "vesk/std/time_run.h"
#include "vesk/std/time_value.h"
#include "vesk/timex/zone.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {
namespace {

using testing::Show;
using testing::Str;

class LocaleTest : public ::testing::Test {
 protected:
  vm::VM& vm() { return vm_; }
  vm::VM& run() { return vm_; }
  Result<Value> row(std::string_view name, std::vector<Value> args) {
    return testing::Call(vm_, LocaleTable(), name, Value(), std::move(args));
  }
  Result<Value> method(const Value& self, NativeFn fn, std::vector<Value> args) { return fn(self, args, vm_); }
  static std::string text(const Result<Value>& r) {
    if (r) {
      if (const timex::Time* t = TimeOf(*r)) return TimeText(*t);
    }
    return Show(r);
  }

 private:
  vm::VM vm_{std::make_shared<Program>()};
};

TEST_F(LocaleTest, RowsWithTheDefaultLocalizer) {
  run().Location = *timex::LoadLocation("Europe/Madrid");
  struct Case {
    std::string_view row;
    std::vector<Value> args;
    std::string want;
  } cases[] = {
      {"Locale.format", {Str("f"), Value::Float(1234.5)}, "string:1,234.50"},
      {"Locale.format", {Str("i"), Value::Int(-1234567)}, "string:-1,234,567"},
      {"Locale.format", {Value::Int(1), Value::Int(1)}, "expected argument 1 to be a string, got int"},
      {"Locale.parseNumber", {Str("1,234.50")}, "float:1234.5"},
      {"Locale.parseNumber", {Str("1,000")}, "int:1000"},
      {"Locale.parseNumber", {Value::Int(7)}, "int:7"},
      {"Locale.parseNumber", {Value::Bool(true)}, "expected string, got 4"},
      {"Locale.parseNumber", {Str("x")}, "strconv.ParseFloat: parsing \"x\": invalid syntax"},
      {"Locale.parseDate", {Value::Int(0)}, "1970-01-01T01:00:00+01:00"},
      {"Locale.parseDate", {Str("86400")}, "1970-01-02T01:00:00+01:00"},
      {"Locale.parseDate", {Str("99999999999999999999")},
       "invalid unix time \"99999999999999999999\": strconv.ParseInt: parsing \"99999999999999999999\": value out "
       "of range"},
      {"Locale.parseDate", {Str("2024-03-05")}, "2024-03-05T00:00:00+01:00"},
      {"Locale.parseDate", {Str("2024-03-05"), Value::Int(1)}, "invalid value type"},
      {"Locale.parseDate", {}, "expected 1 or 2 arguments, got 0"},
      {"Locale.newCulture", {Value::Int(1)}, "expected argument 1 to be string, got int"},
      {"Locale.setDefaultLocalizer", {Value::Int(1)}, "invalid value type"},
      {"->Locale.currentLanguage", {}, "string:"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(row(c.row, c.args)), c.want) << c.row;
  // Digits with a null format go to the culture's reader.
  EXPECT_NE(text(row("Locale.parseDate", {Str("86400"), Value::Null()})), "1970-01-02T01:00:00+01:00");
}

TEST_F(LocaleTest, ReadOnlyCultures) {
  auto loc = row("->Locale.currentLocalizer", {});
  ASSERT_TRUE(loc.has_value());
  LocalizerObj* l = LocalizerOf(*loc);
  ASSERT_NE(l, nullptr);
  auto culture = LocalizerGetField(*l, "culture");
  ASSERT_TRUE(culture.has_value());
  CultureObj* c = CultureOf(*culture);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Show(CultureGetField(*c, "code")), "string:en-US");
  EXPECT_EQ(Show(CultureGetField(*c, "readonly")), "bool:true");
  EXPECT_EQ(Show(CultureGetField(*c, "locked")), "undefined:undefined");
  auto err = [](Result<void> r) { return r ? std::string("ok") : r.error().Text(); };
  EXPECT_EQ(err(CultureSetField(*c, "name", Str("x"))), "the object is readonly");
  EXPECT_EQ(err(CultureSetField(*c, "name", Value::Int(1))), "invalid value type");
  EXPECT_EQ(err(CultureSetField(*c, "leftSymbol", Value::Int(1))), "the object is readonly");
  EXPECT_EQ(err(CultureSetField(*c, "readonly", Value::Bool(false))), "the object is readonly");
  EXPECT_EQ(err(CultureSetField(*c, "readonly", Value::Int(0))), "expected bool, got int");
  EXPECT_EQ(err(LocalizerSetField(*l, "culture", *culture)), "the object is readonly");
  EXPECT_EQ(err(LocalizerSetField(*l, "other", *culture)), "undefined or readonly property");
  EXPECT_EQ(err(LocalizerSetField(*l, "culture", Value::Int(1))), "invalid value type");

  // clone is writable whatever its source.
  auto copy = method(*culture, CultureMethod("clone"), {});
  ASSERT_TRUE(copy.has_value());
  CultureObj* w = CultureOf(*copy);
  EXPECT_EQ(err(CultureSetField(*w, "name", Str("Mine"))), "ok");
  EXPECT_EQ(err(CultureSetField(*w, "decimalSeparator", Str(","))), "ok");
  EXPECT_EQ(err(CultureSetField(*w, "thousandSeparator", Value::Rune(U'.'))), "ok");
  EXPECT_EQ(err(CultureSetField(*w, "decimalSeparator", Str("\xc2\xb7"))), "invalid conversion from string");
  EXPECT_EQ(err(CultureSetField(*w, "decimalSeparator", Value::Int(1))), "invalid value type");
  EXPECT_EQ(err(CultureSetField(*w, "leftSymbol", Value::Int(1))), "expected bool, got int");
  EXPECT_EQ(err(CultureSetField(*w, "nope", Str("x"))), "undefined");
  EXPECT_EQ(Show(CultureGetField(*w, "decimalSeparator")), "string:,");
  EXPECT_EQ(Show(CultureGetField(*c, "name")), "string:United States");  // the source is untouched
  EXPECT_EQ(Show(method(*culture, CultureMethod("clone"), {Value::Int(1)})), "expected 0 arguments, got 1");
  EXPECT_EQ(err(CultureSetField(*w, "readonly", Value::Bool(true))), "ok");
  EXPECT_EQ(err(CultureSetField(*w, "readonly", Value::Bool(false))), "the object is readonly");
}

TEST_F(LocaleTest, NewCultureAndLocalizer) {
  auto c = row("Locale.newCulture", {Str("Test")});
  ASSERT_TRUE(c.has_value());
  CultureObj* co = CultureOf(*c);
  EXPECT_EQ(Show(CultureGetField(*co, "name")), "string:Test");
  EXPECT_EQ(CultureGetField(*co, "decimalSeparator").Str(), std::string_view("\0", 1));

  auto l = row("Locale.newLocalizer", {});
  ASSERT_TRUE(l.has_value());
  LocalizerObj* lo = LocalizerOf(*l);
  // Without a culture every use fails in order.
  EXPECT_EQ(Show(LocalizerGetField(*lo, "culture")), "the localizer has no culture");
  EXPECT_EQ(Show(method(*l, LocalizerMethod("format"), {Str("i"), Value::Int(1)})), "the localizer has no culture");
  EXPECT_EQ(Show(method(*l, LocalizerMethod("parseNumber"), {Str("1")})), "the localizer has no culture");

  // With a culture written into it, it formats like that culture.
  CultureSetField(*co, "thousandSeparator", Str("."));
  CultureSetField(*co, "decimalSeparator", Str(","));
  CultureSetField(*co, "numberOfDecimals", Value::Int(2));
  ASSERT_TRUE(LocalizerSetField(*lo, "culture", *c).has_value());
  EXPECT_EQ(Show(method(*l, LocalizerMethod("format"), {Str("f"), Value::Float(1234.5)})), "string:1.234,50");
  EXPECT_EQ(Show(method(*l, LocalizerMethod("format"), {Str("f")})), "expected 2 or 3 arguments, got 1");
  EXPECT_EQ(Show(method(*l, LocalizerMethod("format"), {Str("f"), Value::Int(1), Value::Int(2)})),
            "expected argument 3 to be a string, got int");
  EXPECT_EQ(Show(method(*l, LocalizerMethod("parseNumber"), {Str("1.000")})), "float:1000");
  EXPECT_EQ(Show(method(*l, LocalizerMethod("parseDate"), {})), "expected at least 1 argument, got 0");
  // A huge number of decimals stays bounded.
  CultureSetField(*co, "numberOfDecimals", Value::Int(1000000000));
  auto big = method(*l, LocalizerMethod("format"), {Str("f"), Value::Float(1)});
  ASSERT_TRUE(big.has_value());
  EXPECT_LT(big->Str().size(), 200u);

  // It becomes the run's localizer, and Words' tenant language.
  ASSERT_TRUE(row("Locale.setCurrentLocalizer", {*l}).has_value());
  EXPECT_EQ(Show(row("Locale.format", {Str("i"), Value::Int(1234)})), "string:1.234");
  EXPECT_EQ(LocalizerLanguage(vm()), "en");
  CultureSetField(*co, "language", Str("es"));
  EXPECT_EQ(LocalizerLanguage(vm()), "es");
}

TEST_F(LocaleTest, CountryNames) {
  struct Case {
    std::string_view code, language, want;
  } cases[] = {
      {"IL", "es", "Israel"},
      {"ES", "", "Spain"},
      {"es", "es", "España"},
      {"ESP", "en", "Spain"},
      {"DEU", "es", "Alemania"},
      {"419", "en", "Latin America"},
      {"ABCD", "en", "ABCD"},
      {" x ", "en", " x "},
      {"ZZZ", "en", "ZZZ"},
  };
  for (const auto& c : cases) {
    auto got = CountryName(c.code, c.language);
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.code;
  }
  EXPECT_EQ(CountryName("ES", "no tag!").error().Text(),
            "Locale.countryName: language \"no tag!\": language: tag is not well-formed");
  run().Language = "es";
  EXPECT_EQ(Show(row("Locale.countryName", {Str("FR")})), "string:Francia");
}

TEST(LocaleDefaults, SwapsAreAtomic) {
  // Readers on several threads while the default zone and localizer swap.
  LocalizerPtr before = DefaultLocalizer();
  timex::ZonePtr zoneBefore = DefaultLocation();
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; i++) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        auto l = DefaultLocalizer();
        auto s = l->Format("en", "i", locale::FormatValue(1234.0), nullptr);
        EXPECT_TRUE(s.has_value());
        EXPECT_NE(DefaultLocation(), nullptr);
      }
    });
  }
  for (int i = 0; i < 200; i++) {
    SetDefaultLocalizer(std::make_shared<LocalizerState>(locale::GetCulture("es")->Clone(), false));
    SetDefaultLocation(*timex::LoadLocation(i % 2 ? "Asia/Tokyo" : "Europe/Madrid"));
  }
  stop = true;
  for (auto& t : readers) t.join();
  SetDefaultLocalizer(before);
  SetDefaultLocation(zoneBefore);
}

}  // namespace
}  // namespace vesk::stdlib
