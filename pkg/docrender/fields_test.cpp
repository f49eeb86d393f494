#include <gtest/gtest.h>

#include "pkg/docrender/docrender.h"

namespace pkg::docrender {
namespace {

Document twoParagraphs() {
  auto d = Parse(R"(<document lang="es"><header/><parties/><lines/><totals/>
<paragraph><text><es>Hola</es></text></paragraph>
<paragraph><text><en>Hello</en><ca>Hola</ca></text></paragraph>
</document>)");
  EXPECT_TRUE(d) << d.error().Text();
  return *d;
}

TEST(Fields, ShippedDesignHasAccentAndLogo) {
  auto d = Parse(*Design("classic"));
  ASSERT_TRUE(d);
  const std::vector<Field> f = Fields(*d, "fr");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].Name, "accent");
  EXPECT_EQ(f[0].Kind, "color");
  EXPECT_EQ(f[0].Value, "#1f3a5f");
  EXPECT_EQ(f[1].Name, "logo");
  EXPECT_EQ(f[1].Value, "logoRight");
  EXPECT_EQ(f[1].Options, (std::vector<std::string>{"logoRight", "logoLeft", "logoTop", "bar"}));
  EXPECT_EQ(FieldsJSON(f), R"([{"name":"accent","kind":"color","value":"#1f3a5f"},)"
                           R"({"name":"logo","kind":"choice","value":"logoRight","options":["logoRight","logoLeft","logoTop","bar"]}])");
}

TEST(Fields, ParagraphsInOneLanguageOnly) {
  const std::vector<Field> f = Fields(twoParagraphs(), "en");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[2].Name, "paragraph1");
  EXPECT_EQ(f[2].Kind, "text");
  EXPECT_EQ(f[2].Value, "");
  EXPECT_EQ(f[3].Name, "paragraph2");
  EXPECT_EQ(f[3].Value, "Hello");
  EXPECT_EQ(Languages(twoParagraphs()), (std::vector<std::string>{"es", "ca", "en"}));
  Document bare;
  bare.Lang = "de";
  EXPECT_EQ(Languages(bare), (std::vector<std::string>{"de"}));
}

TEST(Fields, SetFieldErrorsLeaveTheDesign) {
  struct Case {
    std::string_view lang, name, value, want;
  };
  const Case cases[] = {
      {"EN", "accent", "#aabbcc", R"(design: a language is a two-letter code, not "EN")"},
      {"en", "accent", "#abc", R"(design: accent is a #rrggbb colour, not "#abc")"},
      {"en", "logo", "center", R"(design: <header layout> is one of logoRight, logoLeft, logoTop, bar, not "center")"},
      {"en", "paragraph", "x", R"(design: no field "paragraph")"},
      {"en", "paragraph0", "x", R"(design: no field "paragraph0")"},
      {"en", "paragraph-1", "x", R"(design: no field "paragraph-1")"},
      {"en", "paragraphx", "x", R"(design: no field "paragraphx")"},
      {"en", "paragraph12345678901234567890", "x", R"(design: no field "paragraph12345678901234567890")"},
      {"en", "colour", "x", R"(design: no field "colour" (accent, logo, paragraph1…))"},
      {"en", "paragraph3", "x", "design: there is no paragraph 3"},
      {"es", "paragraph1", "  ", "design: paragraph 1 would say nothing — remove it in the code instead"},
  };
  for (const Case& c : cases) {
    Document d = twoParagraphs();
    const std::string before = Write(d);
    auto r = SetField(d, c.lang, c.name, c.value);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.want);
    EXPECT_EQ(Write(d), before);
  }
  Document noHeader = *Parse("<document><parties/><lines/><totals/></document>");
  auto r = SetField(noHeader, "en", "logo", "bar");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "design: it has no <header>, so there is no logo to place");
}

TEST(Fields, SetFieldChanges) {
  Document d = twoParagraphs();
  ASSERT_TRUE(SetField(d, "en", "accent", "#AABBCC"));
  EXPECT_EQ(d.Accent, "#aabbcc");
  ASSERT_TRUE(SetField(d, "en", "logo", "bar"));
  EXPECT_EQ(d.Sections[0].Layout, "bar");
  ASSERT_TRUE(SetField(d, "fr", "paragraph+1", "  Salut \n"));
  EXPECT_EQ(d.Sections[4].Text.values.at("fr"), "Salut");
  ASSERT_TRUE(SetField(d, "ca", "paragraph2", ""));
  EXPECT_FALSE(d.Sections[5].Text.values.contains("ca"));
  ASSERT_TRUE(SetField(d, "de", "paragraph2", ""));  // not there: nothing to remove
  EXPECT_EQ(d.Sections[5].Text.values.size(), 1u);
}

}  // namespace
}  // namespace pkg::docrender
