#include <gtest/gtest.h>

#include <memory>

#include "vesk/locale/culture.h"
#include "vesk/locale/program.h"
#include "vesk/timex/zone.h"
#include "vesk/types/dbtime.h"

namespace vesk::locale {
namespace {

timex::Time at(int64_t y, int mo, int d, int h, int mi, int s = 0, const timex::ZonePtr& zone = timex::UTC()) {
  return timex::Date(y, mo, d, h, mi, s, 0, zone);
}

StorePtr spanishWords() {
  auto s = NewTranslationStore();
  s->SetBatch("es", {{"in a date::Tuesday", "martes"},
                     {"March", "marzo"},
                     {"in a date::Wednesday", "mi\xC3\xA9rcoles"},
                     {"in a date::Mon", "lun"},
                     {"in a date::September", "septiembre"}});
  return s;
}

TEST(FormatDate, NamedFormats) {
  auto es = GetCulture("es-ES");
  auto us = GetCulture("en-US");
  auto words = spanishWords();
  const timex::Time tue = at(2024, 3, 5, 14, 30);
  struct Case {
    const Culture* c;
    const char* format;
    timex::Time t;
    const char* language;
    const TranslationStore* store;
    std::string want;
  } cases[] = {
      {es.get(), "longDate", tue, "es", words.get(), "martes, 5 de marzo de 2024"},
      {es.get(), "longDate", tue, "en", nullptr, "Tuesday, 5 March 2024"},
      {es.get(), "longDate", tue, "en-GB", words.get(), "Tuesday, 5 March 2024"},
      {es.get(), "longDate", tue, "", nullptr, "Tuesday, 5 de March de 2024"},
      {es.get(), "dayMonth", tue, "es", words.get(), "mar, 5 de marzo"},
      {es.get(), "dayMonthTime", at(2024, 3, 6, 9, 5), "es", words.get(), "mi\xC3\xA9, 6 de marzo 09:05"},
      {es.get(), "date", tue, "es", nullptr, "5/3/2024"},
      {es.get(), "dateTime", tue, "es", nullptr, "5/3/2024 14:30"},
      {es.get(), "monthDay", tue, "es", nullptr, "5/3"},
      {us.get(), "dateTime", at(2024, 3, 5, 0, 7), "", nullptr, "03-05-2024 12:07 AM"},
      {us.get(), "time", at(2024, 3, 5, 13, 5), "", nullptr, "01:05 PM"},
      {us.get(), "time", at(2024, 3, 5, 12, 0), "", nullptr, "12:00 PM"},
      {us.get(), "longDate", tue, "", nullptr, "Tuesday, March 05 2024"},
      {us.get(), "dayMonth", at(2024, 3, 4, 1, 1), "es", words.get(), "lun, marzo 04"},
      {us.get(), "longDateTime", tue, "", nullptr, ""},
      {us.get(), "yy", at(2005, 1, 1, 0, 0), "", nullptr, "05"},
      {us.get(), "yy yyyy", at(5, 1, 1, 0, 0), "", nullptr, "5 5"},
      {us.get(), "w", at(2024, 3, 3, 0, 0), "", nullptr, "0"},
      {us.get(), "MMM", at(2024, 9, 1, 0, 0), "", nullptr, "Sep"},
      {us.get(), "MMM MMMM", at(2024, 9, 1, 0, 0), "es", words.get(), "sep septiembre"},
      {us.get(), "d/M/y yyy yyyyy \\y\\\\ H:m:s h", at(2024, 3, 5, 7, 8, 9), "", nullptr, "5/3/y 24y 2024y y\\ 7:8:9 7"},
      {us.get(), "ddddd", tue, "", nullptr, "Tuesday5"},
      {us.get(), "P PM a w", at(2024, 3, 5, 23, 0), "", nullptr, "P PM a 2"},
      {us.get(), "trailing\\", tue, "", nullptr, "trailing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.c->Format(c.format, c.t, c.language, c.store), c.want) << c.format;
  }
}

TEST(FormatDate, FieldsOfTheTimesOwnZone) {
  auto madrid = timex::LoadLocation("Europe/Madrid").value();
  auto ny = timex::LoadLocation("America/New_York").value();
  timex::Time t = at(2024, 3, 5, 23, 30);
  auto es = GetCulture("es-ES");
  EXPECT_EQ(es->Format("dateTime", t), "5/3/2024 23:30");
  EXPECT_EQ(es->Format("dateTime", t.In(madrid)), "6/3/2024 00:30");
  EXPECT_EQ(es->Format("dateTime", t.In(ny)), "5/3/2024 18:30");
}

TEST(FormatDate, DBTimeIsATime) {
  types::DBTime t(at(2024, 3, 5, 14, 30));
  EXPECT_EQ(GetCulture("es-ES")->Format("dateTime", t), "5/3/2024 14:30");
}

TEST(FormatDate, ChangedCloneCutsItsOwnPattern) {
  auto c = GetCulture("es-ES")->Clone();
  c->ShortDatePattern = "yyyy.MM.dd";
  EXPECT_EQ(c->Format("date", at(2024, 3, 5, 0, 0)), "2024.03.05");
  EXPECT_EQ(GetCulture("es-ES")->Format("date", at(2024, 3, 5, 0, 0)), "5/3/2024");
}

class ProgramDateNames : public ::testing::Test {
 protected:
  class mem final : public TranslationsFS {
   public:
    Result<std::string> ReadFile(std::string_view name) override {
      if (name == "ca.json") return std::string(R"({"in a date::Tuesday": "dimarts", "March": "mar\u00e7"})");
      return std::unexpected(errorx::New("missing", errorx::Kind::NotExist));
    }
  };
  void SetUp() override {
    resetProgramTranslations();
    SetTranslationsFS(std::make_shared<mem>());
  }
  void TearDown() override { resetProgramTranslations(); }
};

TEST_F(ProgramDateNames, WithoutStoreUsesProgramTranslations) {
  auto ca = GetCulture("ca-ES");
  EXPECT_EQ(ca->Format("longDate", at(2024, 3, 5, 0, 0), "ca"), "dimarts, 5 de mar\xC3\xA7 de 2024");
  EXPECT_EQ(ca->Format("ddd MMM", at(2024, 3, 5, 0, 0), "ca"), "dim mar");
  // a store, even without the words, replaces the program translations
  EXPECT_EQ(ca->Format("dddd", at(2024, 3, 5, 0, 0), "ca", NewTranslationStore().get()), "Tuesday");
}

}  // namespace
}  // namespace vesk::locale
