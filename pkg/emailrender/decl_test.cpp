#include <gtest/gtest.h>

#include "pkg/emailrender/decl.h"

namespace pkg::emailrender {
namespace {

TEST(Decl, LabelAloneIsTransactionalWithNothingElse) {
  auto d = ParseDecl("welcome", R"(<email label="::Welcome"/>)");
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_EQ(d->Name, "welcome");
  EXPECT_EQ(d->Category, "transactional");
  EXPECT_TRUE(d->Fields.empty());
  EXPECT_FALSE(d->Document);
  EXPECT_EQ(ToJSON(*d), R"({"label":"::Welcome","category":"transactional"})");
}

TEST(Decl, FullDeclarationReadsFieldsAndDocument) {
  auto d = ParseDecl("reminder", R"(<?xml version="1.0"?>
<email label="::Reminder" category="commercial" description="sent a week before">
  <field name="customer" label="::Customer" example="Ann"/>
  <field name="due" type="date" label="::Due" example="2026-10-30"/>
  <field name="lines" type="list" label="::Lines">
    <field name="amount" type="money" label="::Amount" example="12.50"/>
  </field>
  <document lang="en">
    <subject><text><en>Pay {{customer}}</en></text></subject>
    <section><heading><text><en>Hi</en></text></heading></section>
  </document>
</email>)");
  ASSERT_TRUE(d) << d.error().Text();
  ASSERT_EQ(d->Fields.size(), 3u);
  EXPECT_EQ(d->Fields[0].Type, "string");
  ASSERT_TRUE(d->Document);
  EXPECT_EQ(d->Document->Sections.at(0).ID, "section1");
  EXPECT_EQ(d->Document->Sections.at(0).Columns.at(0).Blocks.at(0).ID, "heading1");
  EXPECT_EQ(ToJSON(*d),
            R"({"label":"::Reminder","description":"sent a week before","category":"commercial","fields":[)"
            R"({"name":"customer","type":"string","label":"::Customer","example":"Ann"},)"
            R"({"name":"due","type":"date","label":"::Due","example":"2026-10-30"},)"
            R"({"name":"lines","type":"list","label":"::Lines","fields":[)"
            R"({"name":"amount","type":"money","label":"::Amount","example":"12.50"}]}]})");
}

TEST(Decl, Errors) {
  struct Case {
    std::string_view src, want;
  };
  const Case cases[] = {
      {"", R"(email "m": EOF)"},
      {"<email", ""},  // the reader's own message, checked below by prefix
      {R"(<message label="x"/>)", R"(email "m": the root element is <message>, expected <email>)"},
      {R"(<email name="x"/>)", R"(email "m": unknown attribute "name")"},
      {R"(<email category="commercial"/>)", R"(email "m": label is required)"},
      {R"(<email label="x" category="Commercial"/>)",
       R"(email "m": category must be "transactional" or "commercial", got "Commercial")"},
      {R"(<email label="x" category=""/>)", R"(email "m": category must be "transactional" or "commercial", got "")"},
      {R"(<email label="x"><document/><document/></email>)", R"(email "m": a message declares one document)"},
      {R"(<email label="x"><fields/></email>)", R"(email "m": unknown element <fields>)"},
      {R"(<email label="x">loose</email>)", "email m: <email> holds loose text"},
      {R"(<email label="x"><field name="a" label="A" kind="x"/></email>)", R"(email m: unknown field attribute "kind")"},
      {R"(<email label="x"><field name="a" label="A"><item/></field></email>)",
       "email m: unknown element <item> inside a field"},
      {R"(<email label="x"><field label="A"/></email>)", "email m: a field needs a name"},
      {R"(<email label="x"><field name="a"/></email>)", R"(email m: field "a" needs a label)"},
      {R"(<email label="x"><field name="a" label="A" type="int"/></email>)",
       R"(email m: field "a" has unknown type "int")"},
      {R"(<email label="x"><field name="d" label="D" type="date" example="2026-02-30"/></email>)",
       R"(email m: the example of "d" is not a day (2026-10-30): "2026-02-30")"},
      {R"(<email label="x"><field name="d" label="D" type="date" example="30/10/2026"/></email>)",
       R"(email m: the example of "d" is not a day (2026-10-30): "30/10/2026")"},
      {R"(<email label="x"><field name="n" label="N" type="money" example="12,50"/></email>)",
       R"(email m: the example of "n" is not a number: "12,50")"},
      {R"(<email label="x"><field name="n" label="N" type="number" example=" 1"/></email>)",
       R"(email m: the example of "n" is not a number: " 1")"},
      {R"(<email label="x"><field name="u" label="U" type="url" example="https://x"/></email>)",
       R"(email m: field "u" is a url and takes no example)"},
      {R"(<email label="x"><field name="s" label="S"><field name="t" label="T"/></field></email>)",
       R"(email m: field "s" is a string, only a list holds fields)"},
      {R"(<email label="x"><field name="l" label="L" type="list"/></email>)", R"(email m: list "l" declares no fields)"},
      {R"(<email label="x"><field name="lines" label="L" type="list"><field name="in" label="I" type="list"><field name="z" label="Z"/></field></field></email>)",
       R"(email m.lines: "in" is a list inside a list, which no block renders)"},
      {R"(<email label="x"><field name="lines" label="L" type="list"><field name="a"/></field></email>)",
       R"(email m.lines: field "a" needs a label)"},
  };
  for (const Case& c : cases) {
    auto d = ParseDecl("m", c.src);
    ASSERT_FALSE(d) << c.src;
    if (c.want.empty()) {
      EXPECT_TRUE(d.error().Text().starts_with("email \"m\": ")) << d.error().Text();
    } else {
      EXPECT_EQ(d.error().Text(), c.want) << c.src;
    }
  }
}

TEST(Decl, ExamplesThatPass) {
  for (std::string_view f : {R"(<field name="d" label="D" type="date" example="2024-02-29"/>)",
                             R"(<field name="n" label="N" type="number" example="-1.5e3"/>)",
                             R"(<field name="n" label="N" type="money" example="0x1p-2"/>)",
                             R"(<field name="t" label="T" type="text" example="any, thing"/>)"}) {
    auto d = ParseDecl("m", "<email label=\"x\">" + std::string(f) + "</email>");
    EXPECT_TRUE(d) << f << ": " << d.error().Text();
  }
}

TEST(Decl, DeepNestingIsTheReadersError) {
  std::string src = "<email label=\"x\">";
  for (int i = 0; i < 5000; i++) src += "<field name=\"a\" label=\"A\">";
  for (int i = 0; i < 5000; i++) src += "</field>";
  src += "</email>";
  auto d = ParseDecl("m", src);
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().Text().starts_with("email m: <field>: XML syntax error")) << d.error().Text();
}

TEST(Contribution, ReadsFieldsAndBandsAndPrefixesIDs) {
  auto c = ParseContribution("sales.invoice", R"(<email>
  <field name="points" type="number" label="::Points" example="12"/>
  <section><paragraph><text><en>You earned {{points}} points.</en></text></paragraph></section>
  <section id="code"><code><text><en>X</en></text></code></section>
</email>)");
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(c->Event, "sales.invoice");
  EXPECT_EQ(c->Module, "");
  c->Module = "pins";
  c->PrefixSectionIDs();
  ASSERT_EQ(c->Sections.size(), 2u);
  EXPECT_EQ(c->Sections[0].ID, "pins_section1");
  EXPECT_EQ(c->Sections[1].ID, "pins_code");
}

TEST(Contribution, Errors) {
  struct Case {
    std::string_view src, want;
  };
  const Case cases[] = {
      {"", R"(email contribution "s.e": EOF)"},
      {"<mail/>", R"(email contribution "s.e": the root element is <mail>, expected <email>)"},
      {R"(<email label="x"><field name="a" label="A"/></email>)",
       R"(email contribution "s.e": "label" belongs to the module that declares the message — a contribution carries no attributes)"},
      {R"(<email><document/></email>)",
       R"(email contribution "s.e": a contribution holds <field> and <section>, not <document>)"},
      {R"(<email><section><heading/></section></email>)", R"(email contribution "s.e" declares no field)"},
      {R"(<email><field name="a"/></email>)", R"(email s.e: field "a" needs a label)"},
      {R"(<email>x<field name="a" label="A"/></email>)", "email s.e: <email> holds loose text"},
  };
  for (const Case& c : cases) {
    auto r = ParseContribution("s.e", c.src);
    ASSERT_FALSE(r) << c.src;
    EXPECT_EQ(r.error().Text(), c.want) << c.src;
  }
}

}  // namespace
}  // namespace pkg::emailrender
