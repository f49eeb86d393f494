#include "pkg/uicatalog/catalog.h"

#include <gtest/gtest.h>

#include <string>

namespace pkg::uicatalog {
namespace {

// What every case catalog holds besides its own lines: an enum, an item
// struct, the base widget and the entry.
std::string withBody(std::string_view body, std::string_view version = "1") {
  return std::string("<catalog version=\"") + std::string(version) +
         "\">\n"
         "<enum name=\"Tone\">good bad</enum>\n"
         "<struct name=\"Item\"><field name=\"id\" type=\"string\"/><field name=\"onTap\" type=\"action\"/></struct>\n"
         "<widget name=\"Widget\" abstract=\"true\">\n"
         "  <prop name=\"visible\" type=\"bool\" default=\"true\"/>\n"
         "  <prop name=\"menu\" type=\"Item[]\"/>\n"
         "  <event name=\"onTap\"/>\n"
         "  <event name=\"onMenu\" item=\"menu\"><arg name=\"id\" type=\"string\"/></event>\n"
         "</widget>\n" +
         std::string(body) + "\n<entry name=\"init\"><arg name=\"start\" type=\"string\"/></entry>\n</catalog>\n";
}

std::string errorOf(std::string_view xml) {
  auto c = Parse(xml);
  return c ? std::string("ok") : c.error().Text();
}

TEST(CatalogParse, AcceptsTheCaseFixture) { EXPECT_EQ(errorOf(withBody("")), "ok"); }

struct Case {
  const char* name;
  std::string xml;
  const char* want;
};

TEST(CatalogParse, RefusesEachBrokenRuleWithItsText) {
  const Case cases[] = {
      {"no version", "<catalog><entry name=\"init\"/></catalog>", "the catalog needs a version"},
      {"version zero", withBody("", "0"), "the catalog needs a version"},
      {"version not a number", withBody("", "x1"),
       "the catalog is not valid XML: strconv.ParseInt: parsing \"x1\": invalid syntax"},
      {"version too large", withBody("", "99999999999999999999"),
       "the catalog is not valid XML: strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {"bool not a word", withBody("<widget name=\"A\" abstract=\"yes\"/>"),
       "the catalog is not valid XML: strconv.ParseBool: parsing \"yes\": invalid syntax"},
      {"not xml", "<catalog version=\"1\">", "the catalog is not valid XML: XML syntax error on line 1: unexpected EOF"},
      {"no element", "", "the catalog is not valid XML: EOF"},
      {"enum name", withBody("<enum name=\"2x\">a</enum>"), "enum \"2x\": a name is letters and digits"},
      {"enum name non-ascii", withBody("<enum name=\"Tönung\">a</enum>"),
       "enum \"Tönung\": a name is letters and digits"},
      {"enum blank", withBody("<enum name=\"E\"> \n\t </enum>"), "enum E has no values"},
      {"enum twice", withBody("<enum name=\"E\">a b a</enum>"), "enum E: \"a\" twice"},
      {"enum value", withBody("<enum name=\"E\">a dark-blue</enum>"),
       "enum E: value \"dark-blue\" is letters and digits"},
      {"enum value digit", withBody("<enum name=\"E\">2x</enum>"), "enum E: value \"2x\" is letters and digits"},
      {"alias type", withBody("<alias name=\"Icon\" type=\"number\"/>"),
       "alias Icon: an alias is of string, not \"number\""},
      {"name taken", withBody("<struct name=\"Frame\"/><widget name=\"Frame\"/>"),
       "widget \"Frame\": the name is already a struct"},
      {"name taken by enum", withBody("<alias name=\"Tone\" type=\"string\"/>"),
       "alias \"Tone\": the name is already a enum"},
      {"two bases", withBody("<widget name=\"B\" abstract=\"true\"/>"),
       "the catalog needs exactly one abstract widget, the base; it has 2"},
      {"no base", "<catalog version=\"1\"><widget name=\"A\"/><object name=\"9\"/></catalog>",
       "the catalog needs exactly one abstract widget, the base; it has 0"},
      {"object name", withBody("<object name=\"a-b\"/>"), "object \"a-b\": a name is letters and digits"},
      {"field not a name", withBody("<struct name=\"S\"><field name=\"1a\" type=\"string\"/></struct>"),
       "struct S: \"1a\" is not a name: letters and digits"},
      {"field reserved", withBody("<struct name=\"S\"><field name=\"default\" type=\"string\"/></struct>"),
       "struct S: \"default\" is a reserved word on some platform"},
      {"field no type", withBody("<struct name=\"S\"><field name=\"a\"/></struct>"), "struct S.a has no type"},
      {"field unknown type", withBody("<struct name=\"S\"><field name=\"a\" type=\"Nope\"/></struct>"),
       "struct S.a: unknown type \"Nope\""},
      {"field optional list order", withBody("<struct name=\"S\"><field name=\"a\" type=\"Tone?[]\"/></struct>"),
       "struct S.a: unknown type \"Tone?\""},
      {"field twice",
       withBody("<struct name=\"S\"><field name=\"a\" type=\"string\"/><field name=\"a\" type=\"bool\"/></struct>"),
       "struct S: \"a\" twice"},
      {"action not onTap", withBody("<struct name=\"S\"><field name=\"onPress\" type=\"action\"/></struct>"),
       "struct S.onPress: an action is one, and its field is onTap"},
      {"action list", withBody("<struct name=\"S\"><field name=\"onTap\" type=\"action[]\"/></struct>"),
       "struct S.onTap: an action is one, and its field is onTap"},
      {"action prop", withBody("<widget name=\"A\"><prop name=\"run\" type=\"action\"/></widget>"),
       "widget A.run: an action is only a struct's onTap"},
      {"action arg", withBody("<widget name=\"A\"><method name=\"run\"><arg name=\"f\" type=\"action?\"/></method></widget>"),
       "widget A.run(f): an action is only a struct's onTap"},
      {"bool default", withBody("<struct name=\"S\"><field name=\"a\" type=\"bool\" default=\"yes\"/></struct>"),
       "struct S.a: default \"yes\" is not a bool"},
      {"number default huge", withBody("<struct name=\"S\"><field name=\"a\" type=\"number\" default=\"1e400\"/></struct>"),
       "struct S.a: default \"1e400\" is not a number"},
      {"number default inf", withBody("<struct name=\"S\"><field name=\"a\" type=\"number\" default=\"Inf\"/></struct>"),
       "struct S.a: default \"Inf\" is not a number"},
      {"number default nan", withBody("<struct name=\"S\"><field name=\"a\" type=\"number\" default=\"NaN\"/></struct>"),
       "struct S.a: default \"NaN\" is not a number"},
      {"number default hex", withBody("<struct name=\"S\"><field name=\"a\" type=\"number\" default=\"0x10\"/></struct>"),
       "struct S.a: default \"0x10\" is not a number"},
      {"number default separator", withBody("<struct name=\"S\"><field name=\"a\" type=\"number\" default=\"1_000\"/></struct>"),
       "struct S.a: default \"1_000\" is not a number"},
      {"default on optional", withBody("<struct name=\"S\"><field name=\"a\" type=\"number?\" default=\"1\"/></struct>"),
       "struct S.a: a list or an optional value has no default"},
      {"default on list", withBody("<widget name=\"A\"><prop name=\"a\" type=\"number[]\" default=\"1\"/></widget>"),
       "widget A.a: a list or an optional value has no default"},
      {"default not in enum", withBody("<widget name=\"A\"><prop name=\"t\" type=\"Tone\" default=\"ugly\"/></widget>"),
       "widget A.t: default \"ugly\" is not a Tone"},
      {"default on struct", withBody("<widget name=\"A\"><prop name=\"i\" type=\"Item\" default=\"x\"/></widget>"),
       "widget A.i: a Item takes no default"},
      {"default on any", withBody("<widget name=\"A\"><prop name=\"v\" type=\"any\" default=\"x\"/></widget>"),
       "widget A.v: a any takes no default"},
      {"type field default", withBody("<type name=\"T\"><field name=\"n\" type=\"number\" default=\"1\"/></type>"),
       "type T.n: only a struct's field has a default"},
      {"type field default checked first",
       withBody("<type name=\"T\"><field name=\"n\" type=\"number\" default=\"x\"/></type>"),
       "type T.n: default \"x\" is not a number"},
      {"type method", withBody("<type name=\"T\"><method name=\"a\" returns=\"Nope\"/></type>"),
       "type T.a: unknown type \"Nope\""},
      {"type constructor", withBody("<type name=\"T\"><new><arg name=\"v\" type=\"Nope\"/></new></type>"),
       "type T new(v): unknown type \"Nope\""},
      {"children", withBody("<widget name=\"A\" children=\"Item\"/>"), "widget A: its children \"Item\" are not a widget"},
      {"prop twice",
       withBody("<widget name=\"A\"><prop name=\"a\" type=\"bool\"/><prop name=\"a\" type=\"bool\"/></widget>"),
       "widget A: \"a\" twice"},
      {"event name", withBody("<widget name=\"A\"><event name=\"tap\"/></widget>"),
       "widget A.tap: an event's name starts with on"},
      {"event returns", withBody("<widget name=\"A\"><event name=\"onX\" returns=\"any\"/></widget>"),
       "widget A.onX: an event returns nothing"},
      {"event answer", withBody("<widget name=\"A\"><event name=\"onX\"><arg name=\"done\" type=\"answer\"/></event></widget>"),
       "widget A.onX(done): an event has no answer"},
      {"answer not last",
       withBody("<widget name=\"A\"><method name=\"m\"><arg name=\"done\" type=\"answer\"/><arg name=\"x\" type=\"string\"/></method></widget>"),
       "widget A.m(done): an answer is the last argument"},
      {"answer and returns",
       withBody("<widget name=\"A\"><method name=\"m\" returns=\"any\"><arg name=\"done\" type=\"answer\"/></method></widget>"),
       "widget A.m: a method with an answer returns nothing else"},
      {"status string",
       withBody("<widget name=\"A\"><method name=\"m\"><arg name=\"done\" type=\"answer\" status=\"true\"><arg name=\"s\" type=\"string\"/></arg></method></widget>"),
       "widget A.m(done): an answer with a status has it first, a number"},
      {"status optional number",
       withBody("<widget name=\"A\"><method name=\"m\"><arg name=\"done\" type=\"answer\" status=\"true\"><arg name=\"s\" type=\"number?\"/></arg></method></widget>"),
       "widget A.m(done): an answer with a status has it first, a number"},
      {"status missing",
       withBody("<widget name=\"A\"><method name=\"m\"><arg name=\"done\" type=\"answer\" status=\"1\"/></method></widget>"),
       "widget A.m(done): an answer with a status has it first, a number"},
      {"two values",
       withBody("<widget name=\"A\"><method name=\"m\"><arg name=\"done\" type=\"answer\"><arg name=\"a\" type=\"any\"/><arg name=\"b\" type=\"any\"/></arg></method></widget>"),
       "widget A.m(done): an answer is one value"},
      {"status on plain",
       withBody("<widget name=\"A\"><method name=\"m\"><arg name=\"x\" type=\"string\" status=\"true\"/></method></widget>"),
       "widget A.m(x): only an answer has a status"},
      {"plain arg with args",
       withBody("<widget name=\"A\"><method name=\"m\"><arg name=\"x\" type=\"string\"><arg name=\"y\" type=\"string\"/></arg></method></widget>"),
       "widget A.m(x): only a callback or an answer has arguments of its own"},
      {"nested arg",
       withBody("<widget name=\"A\"><method name=\"m\"><arg name=\"f\" type=\"callback\"><arg name=\"d\" type=\"Nope\"/></arg></method></widget>"),
       "widget A.m(f)(d): unknown type \"Nope\""},
      {"nested twice",
       withBody("<widget name=\"A\"><method name=\"m\"><arg name=\"f\" type=\"callback\"><arg name=\"d\" type=\"any\"/><arg name=\"d\" type=\"any\"/></arg></method></widget>"),
       "widget A.m(f): \"d\" twice"},
      {"optional callback",
       withBody("<widget name=\"A\"><method name=\"m\"><arg name=\"f\" type=\"callback?\"/></method></widget>"),
       "widget A.m(f): unknown type \"callback\""},
      {"arg reserved", withBody("<widget name=\"A\"><method name=\"m\"><arg name=\"class\" type=\"any\"/></method></widget>"),
       "widget A.m: \"class\" is a reserved word on some platform"},
      {"method reserved", withBody("<widget name=\"A\"><method name=\"when\"/></widget>"),
       "widget A: \"when\" is a reserved word on some platform"},
      {"kept not a prop", withBody("<widget name=\"A\"><event name=\"onX\" keeps=\"v\"/></widget>"),
       "widget A.onX: \"v\" is not a property of it"},
      {"kept other type",
       withBody("<widget name=\"A\"><prop name=\"v\" type=\"string[]\"/><event name=\"onX\" keeps=\"v\"><arg name=\"v\" type=\"string\"/></event></widget>"),
       "widget A.onX: its first argument is not a string[], as v is"},
      {"kept no argument",
       withBody("<widget name=\"A\"><prop name=\"v\" type=\"string\"/><event name=\"onX\" keeps=\"v\"/></widget>"),
       "widget A.onX: its first argument is not a string, as v is"},
      {"item key",
       withBody("<widget name=\"A\"><event name=\"onX\" item=\"menu\"><arg name=\"key\" type=\"string\"/></event></widget>"),
       "widget A.onX: an item's event takes the id alone"},
      {"item two args",
       withBody("<widget name=\"A\"><event name=\"onX\" item=\"menu\"><arg name=\"id\" type=\"string\"/><arg name=\"b\" type=\"any\"/></event></widget>"),
       "widget A.onX: an item's event takes the id alone"},
      {"item not a prop",
       withBody("<widget name=\"A\"><event name=\"onX\" item=\"items\"><arg name=\"id\" type=\"string\"/></event></widget>"),
       "widget A.onX: \"items\" is not a property of it"},
      {"item not a list",
       withBody("<widget name=\"A\"><prop name=\"one\" type=\"Item\"/><event name=\"onX\" item=\"one\"><arg name=\"id\" type=\"string\"/></event></widget>"),
       "widget A.onX: one is not a list of items"},
      {"item without onTap",
       withBody("<struct name=\"P\"><field name=\"id\" type=\"string\"/></struct><widget name=\"A\"><prop name=\"ps\" type=\"P[]?\"/><event name=\"onX\" item=\"ps\"><arg name=\"id\" type=\"string\"/></event></widget>"),
       "widget A.onX: a P has no id and onTap"},
      {"answers a string", withBody("<widget name=\"A\"><method name=\"m\" returns=\"string\"/></widget>"),
       "widget A.m: the platform answers data (a struct, a list or any), not string"},
      {"answers an enum", withBody("<widget name=\"A\"><method name=\"m\" returns=\"Tone?\"/></widget>"),
       "widget A.m: the platform answers data (a struct, a list or any), not Tone?"},
      {"base prop again", withBody("<widget name=\"A\"><prop name=\"visible\" type=\"bool\"/></widget>"),
       "widget A.visible: every widget has it already, from Widget"},
      {"base event again", withBody("<widget name=\"A\"><event name=\"onTap\"/></widget>"),
       "widget A.onTap: every widget has it already, from Widget"},
      {"object event item", withBody("<object name=\"app\"><event name=\"onX\" item=\"a\"/></object>"),
       "object app.onX: only a widget's event names an item"},
      {"object event keeps", withBody("<object name=\"app\"><event name=\"onX\" keeps=\"a\"/></object>"),
       "object app.onX: only a widget's event keeps a property"},
      {"object answers a string", withBody("<object name=\"app\"><method name=\"m\" returns=\"string\"/></object>"),
       "object app.m: the platform answers data (a struct, a list or any), not string"},
      {"object event name", withBody("<object name=\"app\"><event name=\"signal\"/></object>"),
       "object app.signal: an event's name starts with on"},
      {"object prop", withBody("<object name=\"app\"><prop name=\"x\" type=\"Widget\" default=\"a\"/></object>"),
       "object app.x: a Widget takes no default"},
      {"no entry", "<catalog version=\"1\"><widget name=\"W\" abstract=\"true\"/></catalog>",
       "the catalog names exactly one entry, the script's; it has 0"},
      {"two entries", withBody("<entry name=\"main\"/>"), "the catalog names exactly one entry, the script's; it has 2"},
      {"entry returns",
       "<catalog version=\"1\"><widget name=\"W\" abstract=\"true\"/><entry name=\"init\" returns=\"any\"/></catalog>",
       "entry.init: an event returns nothing"},
      {"entry answer",
       "<catalog version=\"1\"><widget name=\"W\" abstract=\"true\"/><entry name=\"init\"><arg name=\"a\" type=\"answer\"/></entry></catalog>",
       "entry.init(a): an event has no answer"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.xml), c.want) << c.name;
}

TEST(CatalogParse, AcceptsWhatTheRulesAllow) {
  const Case cases[] = {
      {"onTap optional action", withBody("<struct name=\"S\"><field name=\"onTap\" type=\"action?\"/></struct>"), "ok"},
      {"defaults",
       withBody("<struct name=\"S\"><field name=\"a\" type=\"number\" default=\"-1\"/>"
                "<field name=\"b\" type=\"number\" default=\"0.5\"/><field name=\"c\" type=\"number\" default=\"+2e3\"/>"
                "<field name=\"d\" type=\"number\" default=\"1e-400\"/>"
                "<field name=\"e\" type=\"bool\" default=\"false\"/><field name=\"f\" type=\"Tone\" default=\"bad\"/>"
                "<field name=\"g\" type=\"string\" default=\"any text | at all\"/></struct>"),
       "ok"},
      {"event one", withBody("<widget name=\"A\"><event name=\"one\"/></widget>"), "ok"},
      {"member init", withBody("<widget name=\"A\"><method name=\"init\"/></widget>"), "ok"},
      {"status answer", withBody("<widget name=\"A\"><method name=\"m\"><arg name=\"done\" type=\"answer\" status=\"true\">"
                                 "<arg name=\"status\" type=\"number\"/><arg name=\"data\" type=\"any\"/></arg></method></widget>"),
       "ok"},
      {"empty answer", withBody("<widget name=\"A\"><method name=\"m\"><arg name=\"done\" type=\"answer\"/></method></widget>"),
       "ok"},
      {"callback params", withBody("<widget name=\"A\"><method name=\"m\"><arg name=\"f\" type=\"callback\">"
                                   "<arg name=\"a\" type=\"Item[]?\"/><arg name=\"b\" type=\"Widget\"/><arg name=\"c\" type=\"Tone\"/></arg></method></widget>"),
       "ok"},
      {"answers data", withBody("<type name=\"T\"><method name=\"s\" returns=\"string\"/></type>"
                                "<widget name=\"A\"><method name=\"a\" returns=\"string[]\"/><method name=\"b\" returns=\"any\"/>"
                                "<method name=\"c\" returns=\"T\"/><method name=\"d\" returns=\"Item?\"/></widget>"
                                "<object name=\"fmt\" engine=\"true\"><method name=\"s\" returns=\"string\"/></object>"),
       "ok"},
      {"item on base list", withBody("<widget name=\"A\"><event name=\"onPick\" item=\"menu\"><arg name=\"id\" type=\"string\"/></event></widget>"),
       "ok"},
      {"kept", withBody("<widget name=\"A\"><prop name=\"v\" type=\"Tone\"/><event name=\"onV\" keeps=\"v\"><arg name=\"v\" type=\"Tone\"/></event></widget>"),
       "ok"},
      {"unknown elements and attributes", withBody("<!-- c --><extra a=\"1\"><widget name=\"Z\" abstract=\"true\"/></extra>"
                                                   "<widget name=\"A\" colour=\"red\"><note/></widget>"),
       "ok"},
      {"bool spellings", withBody("<widget name=\"A\" abstract=\" False \"/><widget name=\"B\" abstract=\"0\"/>"), "ok"},
      {"version blanks", withBody("", " 7 "), "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.xml), c.want) << c.name;
}

TEST(CatalogParse, RefusesHostileInputWithAnError) {
  std::string deep = "<catalog version=\"1\">";
  for (int i = 0; i < 300; i++) deep += "<a>";
  const std::string cases[] = {
      "<!DOCTYPE catalog [<!ENTITY x \"xxxxxxxx\"><!ENTITY y \"&x;&x;&x;\">]><catalog version=\"1\">&y;</catalog>",
      deep,
      "<catalog version=\"1\">\xff\xfe</catalog>",
      "<catalog version=\"1\" doc=\"" + std::string(1 << 20, 'a') + "\x01\"/>",
  };
  for (const auto& xml : cases) {
    auto c = Parse(xml);
    ASSERT_FALSE(c) << xml.substr(0, 60);
    EXPECT_TRUE(c.error().Text().starts_with("the catalog is not valid XML: ")) << c.error().Text();
  }
}

TEST(CatalogParse, SplitsEnumValuesAtWhiteSpaceAndComments) {
  auto c = Parse(withBody("<enum name=\"E\">a<!--c--> <!--d-->b\u2003c\n <![CDATA[d]]></enum>"));
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(c->Enum("E")->Values, (std::vector<std::string>{"a", "b", "c", "d"}));
  auto joined = Parse(withBody("<enum name=\"E\">a<!--c-->b</enum>"));
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->Enum("E")->Values, (std::vector<std::string>{"ab"}));
}

TEST(CatalogParse, FillsTheRecordsInDocumentOrder) {
  auto c = Parse(withBody(R"(
<type name="DateTime" doc="a date">
  <field name="year" type="number"/>
  <method name="addDays" returns="DateTime"><arg name="n" type="number"/></method>
  <new doc="now"><arg name="value" type="any?"/></new>
</type>
<object name="api" doc="the server">
  <prop name="base" type="string" words="true"/>
  <method name="request" doc="asks"><arg name="path" type="string"/>
    <arg name="done" type="answer" status="true" doc="when done"><arg name="status" type="number"/><arg name="data" type="any"/></arg>
  </method>
  <event name="onSignal"><arg name="topic" type="string"/></event>
</object>
<alias name="IconName" type="string" doc="an icon"/>)",
                          "7"));
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(c->Version, 7);
  ASSERT_EQ(c->Types.size(), 1u);
  const Type& t = c->Types[0];
  ASSERT_TRUE(t.New);
  EXPECT_EQ(t.New->Doc, "now");
  EXPECT_EQ(t.New->Args[0].Type, "any?");
  EXPECT_EQ(t.Methods[0].Returns, "DateTime");
  const Object& o = c->Objects[0];
  EXPECT_TRUE(o.Props[0].Words);
  EXPECT_FALSE(o.Engine);
  EXPECT_EQ(o.Methods[0].Args[1].Args.size(), 2u);
  EXPECT_TRUE(o.Methods[0].Args[1].Status);
  EXPECT_EQ(o.Events[0].Name, "onSignal");
  EXPECT_EQ(c->Aliases[0].Doc, "an icon");
  EXPECT_EQ(c->Entries[0].Name, "init");
}

TEST(CatalogParseType, SplitsTheSuffixes) {
  struct {
    const char* in;
    const char* base;
    bool list, optional;
  } cases[] = {
      {"T", "T", false, false},       {"T?", "T", false, true},  {"T[]", "T", true, false},
      {"T[]?", "T", true, true},      {"T?[]", "T?", true, false}, {"", "", false, false},
      {"?", "", false, true},         {"[]?", "", true, true},   {" T ", " T ", false, false},
  };
  for (const auto& c : cases) {
    TypeExpr x = ParseType(c.in);
    EXPECT_EQ(x.Base, c.base) << c.in;
    EXPECT_EQ(x.List, c.list) << c.in;
    EXPECT_EQ(x.Optional, c.optional) << c.in;
  }
}

// A catalog for the lookups, the renderings and the document.
const char* const kSmall = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- a small catalog -->
<catalog version="3">
  <enum name="Tone" doc="a mood">good bad</enum>
  <enum name="Color" alpha="true" doc="a colour | paint">red green</enum>
  <enum name="Shade" alpha="true">dark</enum>
  <alias name="IconName" type="string" doc="an icon | symbol"/>
  <struct name="MenuItem" doc="a choice">
    <field name="id" type="string"/>
    <field name="title" type="string" doc="what it says"/>
    <field name="onTap" type="action?"/>
  </struct>
  <struct name="Insets"><field name="top" type="number" default="0"/></struct>
  <struct name="Frame"><field name="width" type="number" doc="points" default="0"/><field name="fill" type="bool" default="false"/></struct>
  <struct name="Narrow"><field name="frame" type="Frame?"/></struct>
  <struct name="Deep"><field name="narrow" type="Narrow"/></struct>
  <struct name="Listed"><field name="frames" type="Frame[]"/></struct>
  <struct name="Activity"><field name="progress" type="number" default="-1" doc="below 0: not known"/></struct>
  <struct name="Plain"><field name="title" type="string"/><field name="again" type="Plain?"/></struct>
  <type name="DateTime" doc="a wall-clock time">
    <field name="year" type="number"/>
    <method name="addDays" returns="DateTime"><arg name="n" type="number"/></method>
    <method name="format" returns="string"><arg name="layout" type="string"/></method>
    <new doc="none is now"><arg name="value" type="any?"/><arg name="zone" type="Tone?"/><arg name="at" type="Widget?"/></new>
  </type>
  <type name="Time"/>
  <widget name="Widget" abstract="true" doc="what every piece has">
    <prop name="visible" type="bool" default="true"/>
    <prop name="padding" type="Insets?" doc="space | around"/>
    <prop name="menu" type="MenuItem[]"/>
    <prop name="tone" type="Tone?"/>
    <event name="onTap"/>
    <event name="onMenu" item="menu"><arg name="id" type="string"/></event>
  </widget>
  <widget name="Stack" children="Widget" doc="a column">
    <prop name="spacing" type="number" default="-1"/>
    <prop name="footer" type="Widget?"/>
    <prop name="icons" type="IconName[]"/>
    <prop name="moods" type="Tone[]?"/>
  </widget>
  <widget name="Spacer"/>
  <widget name="Menu">
    <prop name="items" type="MenuItem[]"/>
    <event name="onPick" item="items"><arg name="id" type="string"/></event>
    <event name="onOpen"><arg name="path" type="string"/><arg name="at" type="DateTime?"/></event>
    <method name="validate" returns="any" doc="checks"/>
  </widget>
  <entry name="init"><arg name="start" type="string"/></entry>
  <object name="app" doc="the app">
    <prop name="brand" type="string"/>
    <method name="confirm" doc="asks"><arg name="title" type="string"/><arg name="done" type="answer" doc="yes or no"><arg name="yes" type="bool"/></arg></method>
    <method name="alert"><arg name="title" type="string"/><arg name="done" type="answer" doc="closed"/></method>
    <method name="animate"><arg name="seconds" type="number"/><arg name="fn" type="callback"><arg name="t" type="number"/><arg name="f" type="callback"/></arg></method>
    <event name="onSection"><arg name="id" type="string"/></event>
  </object>
  <object name="api">
    <method name="request"><arg name="path" type="string"/><arg name="done" type="answer" status="true"><arg name="status" type="number"/><arg name="data" type="any"/></arg></method>
    <method name="download"><arg name="path" type="string"/><arg name="done" type="answer" status="true"><arg name="status" type="number"/></arg></method>
  </object>
  <object name="format" engine="true"/>
</catalog>
)";

class CatalogSmall : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Parse(kSmall);
    ASSERT_TRUE(c) << c.error().Text();
    c_ = std::move(*c);
  }
  const Method& objectMethod(std::string_view object, std::string_view name) {
    for (const auto& o : c_.Objects) {
      for (const auto& m : o.Methods) {
        if (o.Name == object && m.Name == name) return m;
      }
    }
    throw std::runtime_error("no such method");
  }
  Catalog c_;
};

TEST_F(CatalogSmall, FindsPiecesByNameAndKind) {
  EXPECT_EQ(c_.Widget("Stack"), &c_.Widgets[1]);
  EXPECT_EQ(c_.Widget("app"), nullptr);
  EXPECT_EQ(c_.Widget("MenuItem"), nullptr);
  EXPECT_EQ(c_.Struct("Widget"), nullptr);
  EXPECT_EQ(c_.Struct("Frame")->Fields.size(), 2u);
  EXPECT_EQ(c_.Enum("Color")->Values.size(), 2u);
  EXPECT_EQ(c_.Enum("color"), nullptr);
  EXPECT_EQ(c_.Base()->Name, "Widget");

  struct {
    const char* name;
    Kind kind;
  } kinds[] = {{"string", Kind::Primitive}, {"action", Kind::Primitive}, {"any", Kind::Primitive},
               {"Tone", Kind::Enum},        {"IconName", Kind::Alias},   {"Frame", Kind::Struct},
               {"DateTime", Kind::Type},    {"Stack", Kind::Widget},     {"app", Kind::Unknown},
               {"tone", Kind::Unknown},     {"Frame?", Kind::Unknown},   {"", Kind::Unknown}};
  for (const auto& k : kinds) EXPECT_EQ(c_.KindOf(k.name), k.kind) << k.name;
}

TEST(CatalogLookups, BaseOfAnUncheckedCatalogMayBeNone) {
  Catalog c;
  c.Widgets.push_back({.Name = "A"});
  EXPECT_EQ(c.Base(), nullptr);
}

TEST_F(CatalogSmall, TellsWhichStructsFill) {
  struct {
    const char* name;
    bool fills;
  } cases[] = {{"Insets", true}, {"Frame", true},  {"Narrow", true},  {"Deep", true},    {"Listed", false},
               {"Activity", true}, {"Plain", false}, {"MenuItem", false}, {"Widget", false}, {"Nope", false}};
  for (const auto& c : cases) EXPECT_EQ(c_.Fills(c.name), c.fills) << c.name;
}

TEST(CatalogLookups, MutuallyHeldStructsDoNotFill) {
  Catalog c;
  c.Structs.push_back({.Name = "A", .Fields = {{.Name = "b", .Type = "B"}}});
  c.Structs.push_back({.Name = "B", .Fields = {{.Name = "a", .Type = "A?"}}});
  c.Structs.push_back({.Name = "C", .Fields = {{.Name = "a", .Type = "A"}, {.Name = "n", .Type = "number", .Default = "1"}}});
  EXPECT_FALSE(c.Fills("A"));
  EXPECT_FALSE(c.Fills("B"));
  EXPECT_TRUE(c.Fills("C"));
}

TEST_F(CatalogSmall, NamesEveryPieceInByteOrder) {
  const std::vector<std::string> want = {
      "Activity", "Activity.progress", "Color", "Color.green", "Color.red", "DateTime", "DateTime.addDays",
      "DateTime.format", "DateTime.year", "Deep", "Deep.narrow", "Frame", "Frame.fill", "Frame.width", "Insets",
      "Insets.top", "Listed", "Listed.frames", "Menu", "Menu.items", "Menu.onOpen", "Menu.validate", "MenuItem",
      "MenuItem.id", "MenuItem.onTap", "MenuItem.title", "Narrow", "Narrow.frame", "Plain", "Plain.again",
      "Plain.title", "Shade", "Shade.dark", "Spacer", "Stack", "Stack.footer", "Stack.icons", "Stack.moods",
      "Stack.spacing", "Time", "Tone", "Tone.bad", "Tone.good", "Widget", "Widget.menu", "Widget.onTap",
      "Widget.padding", "Widget.tone", "Widget.visible", "api", "api.download", "api.request", "app",
      "app.alert", "app.animate", "app.brand", "app.confirm", "app.onSection", "format"};
  EXPECT_EQ(c_.Names(), want);
}

TEST(CatalogLookups, NamesKeepDuplicates) {
  Catalog c;
  c.Structs.push_back({.Name = "A", .Fields = {{.Name = "x"}, {.Name = "x"}}});
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"A", "A.x", "A.x"}));
}

TEST_F(CatalogSmall, ShapesArgumentsAsAScriptSeesThem) {
  const Method& request = objectMethod("api", "request");
  ASSERT_NE(request.Answer(), nullptr);
  EXPECT_EQ(request.Answer()->Name, "done");
  ASSERT_EQ(request.ScriptArgs().size(), 1u);
  EXPECT_EQ(request.ScriptArgs().data(), request.Args.data());  // a view, not a copy
  EXPECT_EQ(request.Answer()->Value()->Name, "data");
  EXPECT_EQ(objectMethod("api", "download").Answer()->Value(), nullptr);
  EXPECT_EQ(objectMethod("app", "alert").Answer()->Value(), nullptr);
  EXPECT_EQ(objectMethod("app", "confirm").Answer()->Value()->Name, "yes");
  const Method& animate = objectMethod("app", "animate");
  EXPECT_EQ(animate.Answer(), nullptr);
  EXPECT_EQ(animate.ScriptArgs().size(), 2u);

  Method notLast{.Args = {{.Name = "done", .Type = "answer"}, {.Name = "x", .Type = "string"}}};
  EXPECT_EQ(notLast.Answer(), nullptr);
  EXPECT_EQ(notLast.ScriptArgs().size(), 2u);
  Arg statusOnly{.Type = "answer", .Status = true};
  EXPECT_EQ(statusOnly.Value(), nullptr);

  struct {
    const char* type;
    bool calls;
  } calls[] = {{"callback", true}, {"answer", true}, {"callback?", false}, {"answer[]", false}, {"any", false}};
  for (const auto& c : calls) EXPECT_EQ(Arg{.Type = c.type}.Calls(), c.calls) << c.type;
}

TEST_F(CatalogSmall, RendersTypesInTypeScript) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"bool", "boolean"},          {"bool?", "boolean"},         {"string[]", "string[]"},
      {"action", "() => void"},     {"action?", "() => void"},    {"action[]", "() => void"},
      {"Widget?", "Widget | null"}, {"Frame?", "Frame | null"},   {"Frame[]?", "Frame[] | null"},
      {"Tone?", "Tone | \"\""},     {"Tone", "Tone"},             {"IconName?", "IconName"},
      {"DateTime?", "DateTime"},    {"number?", "number"},        {"Nope?", "Nope"},
      {"any", "any"},
  };
  for (const auto& c : cases) EXPECT_EQ(c_.TsType(c.in), c.want) << c.in;

  EXPECT_EQ(c_.TsArgs(objectMethod("app", "animate").Args), "seconds: number, fn: (t: number, f: () => void) => void");
  EXPECT_EQ(c_.TsArgs(objectMethod("api", "request").Args), "path: string, done: answer");
  EXPECT_EQ(c_.TsArgs({}), "");
  EXPECT_EQ(c_.TsNewArgs(c_.Types[0].New->Args), "value?: any, zone?: Tone, at?: Widget");
}

TEST_F(CatalogSmall, WritesTheReferenceDocument) {
  const std::string want = R"(# The UI catalog

Generated by `vok ui` from `native/catalog/catalog.xml` — **do not edit by hand**.
The pieces a module's screens are built from: the global `ui` (`new ui.Card()`), drawn the
same on the web, the Mac and the phones. A module's lists, records, settings and dialogs are
the library's (`admin.ListView`, `admin.DetailView`…, `client/admin/admin.ts`), built of these.
The declaration is `native/catalog/ui.d.ts` (`bindings/ui.d.ts` in the developer tree); the
gallery shows each piece live with its XML (`/gallery/widgets`, `GET /api/ui/catalog`).

## Every piece

what every piece has

| Property | Type | Default | Notes |
|---|---|---|---|
| `visible` | `boolean` | `true` |  |
| `padding` | `Insets \| null` | — | space \| around |
| `menu` | `MenuItem[]` | — |  |
| `tone` | `Tone \| ""` | — |  |

Events:

- `onTap()`

## Stack

a column

Holds Widget pieces: `add(...)`, `remove(w)`, `clear()`.

| Property | Type | Default | Notes |
|---|---|---|---|
| `spacing` | `number` | `-1` |  |
| `footer` | `Widget \| null` | — |  |
| `icons` | `IconName[]` | — |  |
| `moods` | `Tone[] \| ""` | — |  |

## Spacer

## Menu

| Property | Type | Default | Notes |
|---|---|---|---|
| `items` | `MenuItem[]` | — |  |

Events:

- `onOpen(path: string, at: DateTime)`

Methods:

- `validate()`: checks

## Values with behaviour

### DateTime

a wall-clock time

`new ui.DateTime(value?: any, zone?: Tone, at?: Widget)`: none is now

| Field | Type | Notes |
|---|---|---|
| `year` | `number` |  |

Methods:

- `addDays(n: number)`
- `format(layout: string)`

### Time

## Objects the platform gives

### ui.app

the app

| Property | Type | Default | Notes |
|---|---|---|---|
| `brand` | `string` | — |  |

Events:

- `onSection(id: string)`

Methods:

- `confirm(title: string)`: asks; yes or no
- `alert(title: string)`: closed
- `animate(seconds: number, fn: (t: number, f: () => void) => void)`

### ui.api

Methods:

- `request(path: string)`
- `download(path: string)`

### ui.format

## Structs

### MenuItem

a choice

| Field | Type | Notes |
|---|---|---|
| `id` | `string` |  |
| `title` | `string` | what it says |
| `onTap` | `() => void` |  |

### Insets

| Field | Type | Notes |
|---|---|---|
| `top` | `number` | (default 0) |

### Frame

| Field | Type | Notes |
|---|---|---|
| `width` | `number` | points (default 0) |
| `fill` | `boolean` | (default false) |

### Narrow

| Field | Type | Notes |
|---|---|---|
| `frame` | `Frame \| null` |  |

### Deep

| Field | Type | Notes |
|---|---|---|
| `narrow` | `Narrow` |  |

### Listed

| Field | Type | Notes |
|---|---|---|
| `frames` | `Frame[]` |  |

### Activity

| Field | Type | Notes |
|---|---|---|
| `progress` | `number` | below 0: not known (default -1) |

### Plain

| Field | Type | Notes |
|---|---|---|
| `title` | `string` |  |
| `again` | `Plain \| null` |  |

## Enums

| Enum | Values | Notes |
|---|---|---|
| Tone | `good` · `bad` | a mood |
| Color | `red` · `green` | a colour \| paint; a value may carry an opacity: `green/0.12` |
| Shade | `dark` | a value may carry an opacity: `green/0.12` |

## Aliases

| Name | Type | Notes |
|---|---|---|
| IconName | `string` | an icon \| symbol |
)";
  EXPECT_EQ(c_.Markdown(), want);
}

TEST(CatalogMarkdown, LeavesOutEmptySectionsAndEndsInOneLineBreak) {
  auto c = Parse("<catalog version=\"1\"><widget name=\"W\" abstract=\"true\" doc=\"last&#10;&#10;&#10;\"/>"
                 "<entry name=\"init\"/></catalog>");
  ASSERT_TRUE(c) << c.error().Text();
  std::string md = c->Markdown();
  EXPECT_TRUE(md.ends_with("## Every piece\n\nlast\n")) << md;
  EXPECT_EQ(md.find("\n\n\n"), std::string::npos);
  for (const char* heading : {"## Values", "## Objects", "## Structs", "## Enums", "## Aliases"}) {
    EXPECT_EQ(md.find(heading), std::string::npos) << heading;
  }
}

}  // namespace
}  // namespace pkg::uicatalog
