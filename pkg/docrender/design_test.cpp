#include <gtest/gtest.h>

#include "pkg/docrender/docrender.h"
#include "pkg/docrender/internal.h"

namespace pkg::docrender {
namespace {

const Section* find(const Document& d, std::string_view kind) {
  for (const Section& s : d.Sections) {
    if (s.Kind == kind) return &s;
  }
  return nullptr;
}

TEST(Designs, NamesInTheirOrderAndEachFileIsAFixedPoint) {
  auto names = DesignNames();
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"classic", "minimal", "compact", "modern", "impact"}));
  for (const std::string& n : *names) {
    auto src = Design(n);
    ASSERT_TRUE(src) << n;
    auto doc = Parse(*src);
    ASSERT_TRUE(doc) << n << ": " << doc.error().Text();
    EXPECT_EQ(Write(*doc), *src) << n;
  }
  auto none = Design("fancy");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), R"(docrender: no design named "fancy")");
  for (std::string_view odd : {"", ".", "../designs/classic", "x/../classic", "/designs/classic"}) {
    auto r = Design(odd);
    ASSERT_FALSE(r) << odd;
    EXPECT_TRUE(r.error().Text().starts_with("docrender: no design named ")) << odd;
  }
}

TEST(Designs, WhatSetsThemApart) {
  struct Row {
    std::string_view name, accent, size, header, title, parties, box, head;
    bool zebra;
    std::string_view totals, payments;
    bool rule;
  };
  const Row rows[] = {
      {"classic", "#1f3a5f", "normal", "logoRight", "lg", "customerRight", "muted", "line", true, "plain", "plain", false},
      {"minimal", "#111827", "normal", "logoLeft", "lg", "customerRight", "none", "line", false, "plain", "plain", false},
      {"compact", "#374151", "compact", "logoRight", "lg", "stacked", "muted", "filled", true, "box", "box", false},
      {"modern", "#0f766e", "normal", "bar", "lg", "customerRight", "outline", "accent", false, "accent", "plain", true},
      {"impact", "#be123c", "normal", "logoTop", "xl", "customerRight", "accent", "filled", true, "box", "box", true},
  };
  for (const Row& r : rows) {
    auto d = Parse(*Design(r.name));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Accent, r.accent);
    EXPECT_EQ(d->Size, r.size);
    EXPECT_EQ(d->Lang, "en");
    std::vector<std::string> kinds;
    for (const Section& s : d->Sections) kinds.push_back(s.Kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"header", "parties", "lines", "totals", "payments", "notes", "footer"}));
    EXPECT_EQ(find(*d, "header")->Layout, r.header);
    EXPECT_EQ(find(*d, "header")->Title, r.title);
    EXPECT_EQ(find(*d, "parties")->Layout, r.parties);
    EXPECT_EQ(find(*d, "parties")->CustomerBox, r.box);
    const Section* lines = find(*d, "lines");
    EXPECT_EQ(lines->Head, r.head);
    EXPECT_EQ(lines->Zebra, r.zebra);
    EXPECT_TRUE(lines->Price && lines->Units && lines->Detail);
    EXPECT_EQ(find(*d, "totals")->Style, r.totals);
    EXPECT_EQ(find(*d, "payments")->Style, r.payments);
    EXPECT_TRUE(find(*d, "footer")->PageNumbers);
    EXPECT_EQ(find(*d, "footer")->Rule, r.rule);
    EXPECT_EQ(contrastInk(d->Accent), "#ffffff") << r.name;
  }
}

constexpr std::string_view kMin = "<parties/><lines/><totals/>";

std::string doc(std::string_view attrs, std::string_view body) {
  return "<document" + std::string(attrs) + ">" + std::string(body) + "</document>";
}

TEST(Parse, Errors) {
  struct Case {
    std::string src;
    std::string_view want;
  };
  const std::string m(kMin);
  const Case cases[] = {
      {"<invoice/>", "design: the root is <document>, not <invoice>"},
      {doc(R"( accent="1f3a5f")", m), R"(design: accent is a #rrggbb colour, not "1f3a5f")"},
      {doc(R"( accent="#1f3a5")", m), R"(design: accent is a #rrggbb colour, not "#1f3a5")"},
      {doc(" accent=\"#1f3a5f&#10;\"", m), R"(design: accent is a #rrggbb colour, not "#1f3a5f\n")"},
      {doc(R"( size="small")", m), R"(design: size is one of compact, normal, large, not "small")"},
      {doc(R"( lang="EN")", m), R"(design: lang is a two-letter code, not "EN")"},
      {doc(R"( lang="eng")", m), R"(design: lang is a two-letter code, not "eng")"},
      {doc(R"( colour="red")", m), R"(design: <document> does not take "colour")"},
      {doc("", "<table/>"),
       "design: <table> is not a section (header, parties, lines, totals, payments, notes, paragraph, footer)"},
      {doc("", R"(<lines zebra="yes"/>)"), R"(design: <lines zebra> is one of true, false, not "yes")"},
      {doc("", R"(<lines zebra="True"/>)"), R"(design: <lines zebra> is one of true, false, not "True")"},
      {doc("", R"(<header layout="center"/>)"),
       R"(design: <header layout> is one of logoRight, logoLeft, logoTop, bar, not "center")"},
      {doc("", R"(<notes style="x"/>)"), R"(design: <notes> does not take "style")"},
      {doc("", "<notes><b/></notes>"), "design: <notes> holds nothing"},
      {doc("", "<lines/>"), "design: <parties> is required — a document always prints it"},
      {doc("", "<parties/><lines/>"), "design: <totals> is required — a document always prints it"},
      {doc("", "<parties/><lines/><lines/><totals/>"), "design: <lines> appears twice"},
      {doc("", "<paragraph/>"), "design: <paragraph> holds one <text>"},
      {doc("", "<paragraph><text><en>a</en></text><text/></paragraph>"), "design: <paragraph> holds one <text>"},
      {doc("", "<paragraph><text/></paragraph>"), "design: <paragraph> says nothing"},
      {doc("", "<paragraph><text><eng>a</eng></text></paragraph>"),
       "design: <text> holds one element per LANGUAGE (<es>, <en>); <eng> is not one"},
      {doc("", "<paragraph><text><en>a<b>b</b></en></text></paragraph>"), "design: a paragraph's <en> is plain text"},
      {doc("", "<paragraph><text><en>a</en><en>b</en></text></paragraph>"), R"(design: <text> says "en" twice)"},
  };
  for (const Case& c : cases) {
    auto d = Parse(c.src);
    ASSERT_FALSE(d) << c.src;
    EXPECT_EQ(d.error().Text(), c.want) << c.src;
  }
  EXPECT_EQ(Parse("").error().Text(), "design: unexpected EOF");
  for (std::string_view bad : {"", "   ", "<document", "<document></documen>"}) {
    auto d = Parse(bad);
    ASSERT_FALSE(d) << bad;
    EXPECT_TRUE(d.error().Text().starts_with("design: ")) << d.error().Text();
  }
}

TEST(Parse, DeepNestingIsAnErrorNotACrash) {
  std::string src = "<document><parties/><lines/><totals/><paragraph><text><en>";
  for (int i = 0; i < 100000; i++) src += "<b>";
  for (int i = 0; i < 100000; i++) src += "</b>";
  src += "</en></text></paragraph></document>";
  auto d = Parse(src);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Text(), "design: XML syntax error on line 1: element nested deeper than 256 levels");
}

TEST(Parse, ReadsAndWritesCanonically) {
  const std::string src = R"(<?xml version="1.0"?>
<!-- a design -->
<d:document accent="#1F3A5F" size="large" lang="es">
  stray text
  <d:parties/>
  <notes>ignored</notes>
  <lines detail="true" zebra="false"/>
  <paragraph align="center" tone="muted"><text>
    <es>
      Gracias &amp; <!-- c -->adiós
    </es>
    <en>Line one&#10;line two</en>
    <ca></ca>
  </text></paragraph>
  <paragraph size="sm"><text><en>Two</en></text></paragraph>
  <totals/>
</d:document>)";
  auto d = Parse(src);
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_EQ(d->Sections[3].Text.values.at("es"), "Gracias & adiós");
  const std::string want = R"(<document accent="#1f3a5f" size="large" lang="es">
	<parties layout="customerRight" customerBox="muted"/>
	<notes/>
	<lines head="line" zebra="false" price="true" units="true"/>
	<paragraph align="center" size="md" tone="muted">
		<text>
			<ca></ca>
			<en>Line one&#xA;line two</en>
			<es>Gracias &amp; adiós</es>
		</text>
	</paragraph>
	<paragraph align="left" size="sm" tone="normal">
		<text>
			<en>Two</en>
		</text>
	</paragraph>
	<totals style="plain"/>
</document>
)";
  EXPECT_EQ(Write(*d), want);
  auto again = Parse(want);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Sections[3].Text.values.at("en"), "Line one\nline two");
  EXPECT_EQ(Write(*again), want);

  auto noDetail = Parse(doc("", R"(<parties/><lines detail="false"/><totals/>)"));
  ASSERT_TRUE(noDetail);
  EXPECT_NE(Write(*noDetail).find(R"(units="true" detail="false"/>)"), std::string::npos);
  EXPECT_FALSE(noDetail->showsDetail());
}

TEST(Parse, WriteEscapesWhatXMLCannotHold) {
  Document d;
  Section p;
  p.Kind = "paragraph";
  p.Align = "left", p.TextSize = "md", p.Tone = "normal";
  p.Text.values["en"] = "a\"b'c\t<d>\r\x01\xff";
  d.Sections = {p};
  const std::string w = Write(d);
  EXPECT_NE(w.find("<en>a&#34;b&#39;c&#x9;&lt;d&gt;&#xD;\uFFFD\uFFFD</en>"), std::string::npos) << w;
}

TEST(Text, GetFallsBackInOrder) {
  Text t;
  t.values = {{"ca", ""}, {"de", "Hallo"}, {"fr", "Salut"}, {"en", "Hello"}};
  EXPECT_EQ(t.Get("en", "es"), "Hello");
  EXPECT_EQ(t.Get("es", "fr"), "Salut");
  EXPECT_EQ(t.Get("ca", "it"), "Hallo");  // the smallest code with words
  EXPECT_EQ(Text{}.Get("en", "es"), "");
}

TEST(Shared, ContrastInk) {
  struct Case {
    std::string_view colour, ink;
  };
  const Case cases[] = {
      {"#ffffff", "#111827"}, {"#1f3a5f", "#ffffff"}, {"#969696", "#ffffff"},  // luminance 150
      {"#979797", "#111827"},                                                   // 151
      {"#zzzzzz", "#ffffff"}, {"", "#ffffff"},
  };
  for (const Case& c : cases) EXPECT_EQ(contrastInk(c.colour), c.ink) << c.colour;
  EXPECT_EQ(parseHex("#1f3a5f"), (std::array<int, 3>{0x1f, 0x3a, 0x5f}));
  EXPECT_EQ(parseHex("#1fzz5f"), (std::array<int, 3>{0x1f, 0, 0}));
}

}  // namespace
}  // namespace pkg::docrender
