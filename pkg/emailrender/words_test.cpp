#include <gtest/gtest.h>

#include "pkg/emailrender/words.h"

namespace pkg::emailrender {
namespace {

Document sample() {
  auto d = ParseDocument(R"(<document lang="es">
  <subject><text><en>Hello</en><es>Hola</es></text></subject>
  <section>
    <heading><text><fr>Bonjour</fr></text></heading>
    <paragraph><text><en>bread &amp; butter&#39;s <b>best</b></en></text></paragraph>
    <image src="x.png"><alt><text><de>Bild</de></text></alt></image>
  </section>
</document>)");
  EXPECT_TRUE(d) << d.error().Text();
  return *d;
}

TEST(Words, FieldsReadAsTyped) {
  const Document d = sample();
  const std::vector<TemplateField> en = Fields(d, "en");
  ASSERT_EQ(en.size(), 4u);
  EXPECT_EQ(en[0].Name, "subject");
  EXPECT_EQ(en[0].Value, "Hello");
  EXPECT_EQ(en[1].Name, "preview");
  EXPECT_EQ(en[1].Value, "");
  EXPECT_EQ(en[2].Name, "block:heading1");
  EXPECT_EQ(en[2].Value, "");  // no fallback to another language
  EXPECT_EQ(en[3].Name, "block:paragraph1");
  EXPECT_EQ(en[3].Kind, "prose");
  EXPECT_EQ(en[3].Block, "paragraph");
  EXPECT_EQ(en[3].Value, "bread & butter's <b>best</b>");
  EXPECT_EQ(ToJSON({en[1], en[3]}),
            R"([{"name":"preview","kind":"text","value":""},)"
            R"({"name":"block:paragraph1","kind":"prose","block":"paragraph","value":"bread \u0026 butter's \u003cb\u003ebest\u003c/b\u003e"}])");
}

TEST(Words, Languages) {
  EXPECT_EQ(Languages(sample()), (std::vector<std::string>{"es", "en", "fr"}));
  Document d;
  d.Subject.values["en"] = "x";
  d.Subject.values["ca"] = "";
  EXPECT_EQ(Languages(d), (std::vector<std::string>{"", "en"}));
}

TEST(Words, ProseFromTyped) {
  struct Case {
    std::string_view typed, want;
  };
  const Case cases[] = {
      {"bread & <b>butter</b>", "bread &amp; <b>butter</b>"},
      {"a &amp; b", "a &amp; b"},
      {"<div>x</div>", "&lt;div&gt;x&lt;/div&gt;"},
      {"<B>loud</B>", "<B>loud</B>"},
      {R"(see <a href="https://x?a=1&b=2">here</a>)", R"(see <a href="https://x?a=1&b=2">here</a>)"},
      {"&eacute;t&#233; 1 &lt; 2", "été 1 &lt; 2"},
      {"<br/>x<br >", "<br/>x<br >"},
      {"a < b > c", "a &lt; b &gt; c"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ProseFromTyped(c.typed), c.want) << c.typed;
}

TEST(Words, MapWordsCallsForEmptyPieces) {
  int calls = 0;
  const std::string out = mapWords("<b></b>", [&](std::string& o, std::string_view p) {
    calls++;
    o += "[" + std::string(p) + "]";
  });
  EXPECT_EQ(out, "[]<b>[]</b>[]");
  EXPECT_EQ(calls, 3);
}

TEST(Words, SetFieldWritesCopies) {
  Document d = sample();
  const Text before = d.Subject;
  ASSERT_TRUE(SetField(d, "en", "subject", "  Tom & Jerry  "));
  EXPECT_EQ(d.Subject.values.at("en"), "Tom &amp; Jerry");
  EXPECT_EQ(before.values.at("en"), "Hello");
  ASSERT_TRUE(SetField(d, "ca", "preview", "Hola"));
  EXPECT_EQ(d.Preview.values.at("ca"), "Hola");
  ASSERT_TRUE(SetField(d, "ca", "preview", "   "));
  EXPECT_TRUE(d.Preview.values.empty());
  EXPECT_EQ(WriteDocument(d).find("<preview>"), std::string::npos);
  ASSERT_TRUE(SetField(d, "en", "block:heading1", "Hi <i>there</i>"));
  EXPECT_EQ(d.Sections[0].Columns[0].Blocks[0].Text.values.at("en"), "Hi <i>there</i>");
  EXPECT_EQ(d.Sections[0].Columns[0].Blocks[0].Text.values.at("fr"), "Bonjour");
  auto again = ParseDocument(WriteDocument(d));
  ASSERT_TRUE(again) << again.error().Text();
}

TEST(Words, SetFieldErrorsLeaveTheDocument) {
  struct Case {
    std::string_view lang, name, want;
  };
  const Case cases[] = {
      {"EN", "subject", R"(email document: a language is a two-letter code, not "EN")"},
      {"eng", "subject", R"(email document: a language is a two-letter code, not "eng")"},
      {"", "subject", R"(email document: a language is a two-letter code, not "")"},
      {"en", "block:image1", "email document: image1 is a image, which has no words to write"},
      {"en", "block:nope", R"(email document: there is no block "nope")"},
      {"en", "title", R"(email document: no field "title" (subject, preview, block:<id>))"},
  };
  for (const Case& c : cases) {
    Document d = sample();
    const std::string before = WriteDocument(d);
    auto r = SetField(d, c.lang, c.name, "words");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.want);
    EXPECT_EQ(WriteDocument(d), before);
  }
}

}  // namespace
}  // namespace pkg::emailrender
