#include "vesk/locale/languages.h"

#include <gtest/gtest.h>

namespace vesk::locale {
namespace {

TEST(DetectLanguage, FirstSupportedEntryWins) {
  struct Case {
    std::string list, want;
  } cases[] = {
      {"fr-CH, fr;q=0.9, es;q=0.8, en;q=0.7", "es"},
      {"he-IL", "he"},
      {"ES", "es"},
      {"de", "en"},
      {"", "en"},
      {"ca;q=0.1, es;q=0.9", "ca"},  // order decides, not weights
      {"\xC2\xA0 Ca-ES \t;q=1", "ca"},
      {"-es", "en"},  // a leading dash is no region separator
      {",,,, he", "he"},
      {"e\xffs,es", "es"},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectLanguage(c.list), c.want) << c.list;
}

TEST(DetectLanguage, LinearOnLongInput) {
  std::string list;
  for (int i = 0; i < 200000; i++) list += "xx-YY;q=0.1,";
  EXPECT_EQ(DetectLanguage(list), "en");
}

TEST(UILanguages, TableAndDirection) {
  auto langs = SupportedLanguages();
  ASSERT_EQ(langs.size(), 4u);
  EXPECT_EQ(langs[1].Code, "es");
  EXPECT_EQ(langs[1].Name, "Espa\xC3\xB1ol");
  EXPECT_EQ(langs[3].Name, "\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA");
  EXPECT_TRUE(IsSupportedLanguage("ca"));
  EXPECT_FALSE(IsSupportedLanguage("CA"));
  EXPECT_EQ(NormalizeLang("fr"), "en");
  EXPECT_EQ(NormalizeLang("he"), "he");
  EXPECT_EQ(LanguageName("ca"), "Catal\xC3\xA0");
  EXPECT_EQ(LanguageName("fr"), "fr");
  EXPECT_FALSE(IsRTL("he-IL"));
  EXPECT_TRUE(IsRTL("he"));
  EXPECT_EQ(Dir("he"), "rtl");
  EXPECT_EQ(Dir("he-IL"), "ltr");
}

}  // namespace
}  // namespace vesk::locale
