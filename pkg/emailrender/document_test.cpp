#include "pkg/emailrender/document.h"

#include <gtest/gtest.h>

#include <string>

namespace pkg::emailrender {
namespace {

std::string parseErr(std::string_view in) {
  vesk::Result<Document> d = ParseDocument(in);
  return d ? std::string("OK") : d.error().Text();
}

std::string roundTrip(std::string_view in) {
  vesk::Result<Document> d = ParseDocument(in);
  if (!d) return "ERR " + d.error().Text();
  return WriteDocument(*d);
}

TEST(ParseDocument, Errors) {
  const std::string kinds =
      "heading, paragraph, button, link, pill, code, image, logo, divider, spacer, notice, fields, list";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "email document: no XML element here — a document is <document>…</document>"},
      {" \n<!-- c --> ", "email document: no XML element here — a document is <document>…</document>"},
      {"<email/>", "email document: the root element is <email>, expected <document>"},
      {"<document x=\"1\"/>", "email document: unknown document attribute \"x\""},
      {"<document><footer/></document>",
       "email document: a document holds <subject>, <preview> and <section> bands, not <footer>"},
      {"<document><subject/></document>", "email document: <subject> holds one <text>"},
      {"<document><subject><text/><text/></subject></document>",
       "email document: <subject> holds one <text>, and then <text>"},
      {"<document><section><column width=\"50%\"/></section></document>",
       "email document: a column's width is a percentage, got \"50%\""},
      {"<document><section><heading/><column/></section></document>",
       "email document: section \"section1\" mixes loose blocks with <column>"},
      {"<document><section id=\"s\"><column/><heading/></section></document>",
       "email document: section \"s\" mixes loose blocks with <column>"},
      {"<document><section><image><text/></image></section></document>",
       "email document: block <image> holds text, which it does not render"},
      {"<document><section><heading><item/></heading></section></document>",
       "email document: block <heading> holds <item>, which it does not render"},
      {"<document><section><pill><alt/></pill></section></document>",
       "email document: block <pill> holds <alt>, which only a picture has"},
      {"<document><section><heading><x/></heading></section></document>",
       "email document: block <heading> holds <x>, which is none of its parts"},
      {"<document><section><column><column/></column></section></document>",
       "email document: unknown block <column> — the blocks are: " + kinds},
      {"<document><section><heading color=\"red\"/></section></document>",
       "email document: block <heading>: unknown attribute \"color\""},
      {"<document><section pad=\"1\"/></document>", "email document: unknown attribute \"pad\""},
      {"<document><section><fields><item label=\"x\"/></fields></section></document>",
       "email document: unknown item attribute \"label\""},
      {"<document><section><fields><item><alt/></item></fields></section></document>",
       "email document: an item holds one <text>, not <alt>"},
      {"<document><subject><text><EN>x</EN></text></subject></document>",
       "email document: <text> holds one element per LANGUAGE (<es>, <en>); <EN> is not one"},
      {"<document><subject><text><en>x</en><en>y</en></text></subject></document>",
       "email document: <text> says \"en\" twice"},
      {"<document><subject><text><en><div>x</div></en></text></subject></document>",
       "email document: <en> holds <div>, which is not one of the marks prose may carry"},
      {"<document><section>stray</section></document>", "email document: <section> holds loose text"},
      {"<document><section>\n<heading>", "email document: <heading>: XML syntax error on line 2: unexpected EOF"},
      {"<document><subject><text><en>a &bad; b</en></text></subject></document>",
       "email document: <en>: XML syntax error on line 1: invalid character entity &bad;"},
      {"<document", "email document: XML syntax error on line 1: unexpected EOF"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseErr(c.in), c.want) << c.in;
}

TEST(ParseDocument, ProseMarkup) {
  vesk::Result<Document> d = ParseDocument(
      "<?xml version=\"1.0\"?><!-- lead -->stray<document lang=\"es\"><subject><text>"
      "<en>  Hello,\n   <b>today</b>  &amp; co  </en>"
      "<es>a<br/>b<br></br>c<b/><![CDATA[<x>]]> <a href=\"https://x.example/?a=1&amp;b=&quot;2&quot;\">l</a></es>"
      "<ca>  \n </ca><he>x<!--c--> <!--d-->y</he>"
      "</text></subject></document><trailing junk");
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_EQ(d->Lang, "es");
  EXPECT_EQ(d->Subject.values.at("en"), "Hello, <b>today</b> &amp; co");
  EXPECT_EQ(d->Subject.values.at("es"),
            "a<br/>b<br/>c<b></b>&lt;x&gt; <a href=\"https://x.example/?a=1&amp;b=&quot;2&quot;\">l</a>");
  EXPECT_EQ(d->Subject.values.at("ca"), "");
  EXPECT_EQ(d->Subject.values.at("he"), "x y");
  EXPECT_EQ(d->Subject.Get("ca", "es"), d->Subject.values.at("es"));
  EXPECT_EQ(d->Subject.Get("fr", "en"), "Hello, <b>today</b> &amp; co");
}

TEST(ParseDocument, IdentifiersAndImplicitColumns) {
  vesk::Result<Document> d = ParseDocument(
      "<document><section><heading/><heading id=\"heading1\"/></section>"
      "<section><column width=\"-5\"><heading/></column><column/></section><section/></document>");
  ASSERT_TRUE(d) << d.error().Text();
  ASSERT_EQ(d->Sections.size(), 3u);
  EXPECT_EQ(d->Sections[0].ID, "section1");
  EXPECT_EQ(d->Sections[1].ID, "section2");
  EXPECT_EQ(d->Sections[2].ID, "section3");
  ASSERT_EQ(d->Sections[0].Columns.size(), 1u);
  EXPECT_EQ(d->Sections[0].Columns[0].Blocks[0].ID, "heading1");
  EXPECT_EQ(d->Sections[0].Columns[0].Blocks[1].ID, "heading1");
  EXPECT_EQ(d->Sections[1].Columns[0].Width, -5);
  EXPECT_EQ(d->Sections[1].Columns[0].Blocks[0].ID, "heading2");
  EXPECT_EQ(d->Sections[2].Columns.size(), 1u);
}

TEST(WriteDocument, CanonicalForm) {
  EXPECT_EQ(roundTrip("<document/>"), "<document>\n</document>");
  EXPECT_EQ(roundTrip("<document><section/></document>"),
            "<document>\n\t<section id=\"section1\">\n\t</section>\n</document>");
  const std::string in =
      "<document lang=\"es\">\n"
      "  <preview><text><en>P</en></text></preview>\n"
      "  <subject><text><es>Hola</es><en>Hi</en></text></subject>\n"
      "  <section spaceBelow=\"lg\" bleed=\"true\" background=\"brand\" border=\"true\" id=\"top\">\n"
      "    <column width=\"60\" padding=\"lg\"><heading size=\"lg\"><text><en>A &amp; B</en></text></heading></column>\n"
      "    <column width=\"-5\"><image src=\"/m/a&quot;b.png\" fullWidth=\"true\"><alt><text><en>Pic</en></text></alt></image>"
      "<fields source=\"rows\"><item value=\"{{x}}\" align=\"right\"><text><en>X</en></text></item><item value=\"v\"/></fields>"
      "<paragraph><text><en>  </en></text></paragraph></column>\n"
      "  </section>\n"
      "</document>";
  const std::string want =
      "<document lang=\"es\">\n"
      "\t<subject>\n\t\t<text>\n\t\t\t<en>Hi</en>\n\t\t\t<es>Hola</es>\n\t\t</text>\n\t</subject>\n"
      "\t<preview>\n\t\t<text>\n\t\t\t<en>P</en>\n\t\t</text>\n\t</preview>\n"
      "\t<section id=\"top\" background=\"brand\" border=\"true\" bleed=\"true\" spaceBelow=\"lg\">\n"
      "\t\t<column width=\"60\" padding=\"lg\">\n"
      "\t\t\t<heading id=\"heading1\" size=\"lg\">\n\t\t\t\t<text>\n\t\t\t\t\t<en>A &amp; B</en>\n\t\t\t\t</text>\n"
      "\t\t\t</heading>\n"
      "\t\t</column>\n"
      "\t\t<column>\n"
      "\t\t\t<image id=\"image1\" src=\"/m/a&quot;b.png\" fullWidth=\"true\">\n"
      "\t\t\t\t<alt>\n\t\t\t\t\t<text>\n\t\t\t\t\t\t<en>Pic</en>\n\t\t\t\t\t</text>\n\t\t\t\t</alt>\n"
      "\t\t\t</image>\n"
      "\t\t\t<fields id=\"fields1\" source=\"rows\">\n"
      "\t\t\t\t<item value=\"{{x}}\" align=\"right\">\n\t\t\t\t\t<text>\n\t\t\t\t\t\t<en>X</en>\n\t\t\t\t\t</text>\n"
      "\t\t\t\t</item>\n"
      "\t\t\t\t<item value=\"v\"/>\n"
      "\t\t\t</fields>\n"
      "\t\t\t<paragraph id=\"paragraph1\"/>\n"
      "\t\t</column>\n"
      "\t</section>\n"
      "</document>";
  EXPECT_EQ(roundTrip(in), want);
  EXPECT_EQ(roundTrip(want), want);  // a fixed point
}

}  // namespace
}  // namespace pkg::emailrender
