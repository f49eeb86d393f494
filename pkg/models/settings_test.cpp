#include "pkg/models/settings.h"

#include <gtest/gtest.h>

namespace pkg::models {
namespace {

std::string parseErr(std::string_view xml) {
  auto r = ParseSettingsXML(xml);
  return r ? std::string("<ok>") : r.error().Text();
}

// One field in a defining block.
std::string field(std::string_view attrs, std::string_view inner = "") {
  return "<settings category='c' title='T'><section><field name='f' " + std::string(attrs) + ">" +
         std::string(inner) + "</field></section></settings>";
}

Settings parseOK(const std::string& xml) {
  auto r = ParseSettingsXML(xml);
  EXPECT_TRUE(r.has_value()) << xml << ": " << (r ? "" : r.error().Text());
  return r ? *r : Settings{};
}

TEST(Settings, Block) {
  struct Case {
    std::string_view xml, err;
  } cases[] = {
      {"<settings category='sales'><section label='x'/></settings>", "<ok>"},
      {"<settings category='sales' permission='sales.config'/>",
       R"(settings: a contribution to "sales" cannot declare a permission — the block that defines the category does)"},
      {"<settings category='sales' title='T' permission='admin'/>",
       R"(settings: permission "admin" must be dotted alphanumeric names, or "session" for a pane that asks only for a session of its realm)"},
      {"<settings category='sales' title='T' permission='admin.user.edit'/>", "<ok>"},
      {"<settings category='sales' title='T' permission='session'/>", "<ok>"},
      {"<settings title='T'/>", "settings: category is required"},
      {"<settings category='sa-les'/>", R"(settings: category "sa-les" must be alphanumeric)"},
      {"<settings category='s' order='x'/>", R"(settings: order must be an integer, got "x")"},
      {"<settings category='s' order='99999999999999999999'/>",
       R"(settings: order must be an integer, got "99999999999999999999")"},
      {"<settings category='s' group='g'/>", R"(settings: unknown attribute "group")"},
      {"<settings category='s' scope='x'/>", R"(settings: unknown attribute "scope")"},
      // attributes are walked before the category rules
      {"<settings bad='1'/>", R"(settings: unknown attribute "bad")"},
      {"<settings category='s'><section label='a' x='1'/></settings>", R"(section[0]: unknown attribute "x")"},
      {"<section/>", "invalid XML syntax: expected element type <settings> but have <section>"},
      {"", "invalid XML syntax: EOF"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseErr(c.xml), c.err) << c.xml;
  Settings s = parseOK("<settings category='s' cloud='yes' order='-3' auth='portal' icon='i'/>");
  EXPECT_FALSE(s.Cloud);
  EXPECT_EQ(s.Order, -3);
  EXPECT_TRUE(parseOK("<settings category='s' cloud='true'/>").Cloud);
}

TEST(Settings, Fields) {
  struct Case {
    std::string xml;
    std::string_view err;
  } cases[] = {
      {field("type='duration' units='weeks'"),
       R"(section[0].field[0]: unknown duration unit "weeks" — one of minutes, hours, days)"},
      {field("type='duration' default='2x'"),
       R"(section[0].field[0]: default: invalid duration "2x" — a whole number of minutes, or one with a unit (90m, 2h, 7d))"},
      {field("type='duration' min=''"), "section[0].field[0]: min: empty duration"},
      // one field: min 1d with default 2h is 120 below 1440
      {field("type='duration' default='2h' min='1d'"), R"(section[0].field[0]: default "120" is below min 1440)"},
      {field("type='int' min='5' default='3'"), R"(section[0].field[0]: default "3" is below min 5)"},
      {field("type='int' min='5' default='abc'"), R"(section[0].field[0]: default "abc" is below min 5)"},
      {field("type='int' min=''"), R"(section[0].field[0]: min must be an integer, got "")"},
      {field("type='int' min='9223372036854775808'"),
       R"(section[0].field[0]: min must be an integer, got "9223372036854775808")"},
      {field("type='duration' min='9999999999999999d'"),
       R"(section[0].field[0]: min: invalid duration "9999999999999999d" — a whole number of minutes, or one with a unit (90m, 2h, 7d))"},
      {field("type='string' min='1'"), "section[0].field[0]: min is only valid on an integer field"},
      {field("type='string' units='hours'"), "section[0].field[0]: units is only valid on a duration field"},
      {field("type='image' maxSize='6MB'"), R"(section[0].field[0]: maxSize: size "6MB" is above the platform limit of 5 MB)"},
      {field("type='text' maxSize='1KB'"), "section[0].field[0]: maxSize is only valid on an image or file field"},
      // maxSize is read in the attribute walk, before later attributes
      {field("maxSize='0' bogus='1'"), R"(section[0].field[0]: maxSize: invalid size "0": must be greater than zero)"},
      {field("type='select' optionsFrom='pick'", "<option value='a' label='A'/>"),
       "section[0].field[0]: a select either declares its options or names optionsFrom, never both"},
      {field("type='string' optionsFrom='pick'"), "section[0].field[0]: optionsFrom is only valid on a select field"},
      {field("type='select' optionsFrom='pick-one'"),
       R"(section[0].field[0]: optionsFrom must name an exported function of the module, got "pick-one")"},
      {field("type='lookup'"), "section[0].field[0]: a lookup field requires ref"},
      {field("type='string' ref='user'"), "section[0].field[0]: ref is only valid on a lookup field"},
      {field("type='secret' public='true'"), "section[0].field[0]: a secret field can never be public"},
      {field("type='secret' default='x'"), "section[0].field[0]: a secret field takes no default"},
      {field("type='secret' default=''"), "<ok>"},
      {field("type='select'", "<option value='a' label='A'/><option value='b'/>"),
       "section[0].field[0].option[1]: label is required"},
      {field("type='select'", "<option label='A'/>"), "section[0].field[0].option[0]: value is required"},
      {field("type='select'", "<option value='a' label='A' icon='x'/>"),
       R"(section[0].field[0].option[0]: unknown attribute "icon")"},
      {field("Type='int'"), R"(section[0].field[0]: unknown attribute "Type")"},
      {"<settings category='c'><section><field type='int'/></section></settings>",
       "section[0].field[0]: name is required"},
      {"<settings category='c'><section/><section><field name='a'/><field name='b-c'/></section></settings>",
       R"(section[1].field[1]: name "b-c" must be alphanumeric)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseErr(c.xml), c.err) << c.xml;
}

TEST(Settings, Rewrites) {
  SettingsField d = parseOK(field("type='duration' default='2h'")).Sections[0].Fields[0];
  EXPECT_EQ(d.Type, "int");
  EXPECT_TRUE(d.Duration);
  EXPECT_EQ(d.Default, "120");
  EXPECT_EQ(d.Units, (std::vector<std::string>{"minutes", "hours", "days"}));
  EXPECT_FALSE(d.Min.has_value());
  d = parseOK(field("type='duration' default='90' min='1h' units='hours, days'")).Sections[0].Fields[0];
  EXPECT_EQ(d.Default, "90");
  EXPECT_EQ(d.Min, 60);
  EXPECT_EQ(d.Units, (std::vector<std::string>{"hours", "days"}));
  d = parseOK(field("type='duration' min='1d'")).Sections[0].Fields[0];
  EXPECT_EQ(d.Min, 1440);

  SettingsField icon = parseOK(field("type='icon'")).Sections[0].Fields[0];
  EXPECT_EQ(icon.Type, "string");
  EXPECT_TRUE(icon.Icon);
  EXPECT_EQ(parseOK(field("type='image'")).Sections[0].Fields[0].MaxSize, 102400);
  EXPECT_EQ(parseOK(field("type='file'")).Sections[0].Fields[0].MaxSize, 5242880);
  EXPECT_EQ(parseOK(field("type='file' maxSize='100KB'")).Sections[0].Fields[0].MaxSize, 102400);
  SettingsField e = parseOK(field("type='email' public='yes' cloud='true'")).Sections[0].Fields[0];
  EXPECT_EQ(e.Type, "email");
  EXPECT_FALSE(e.Public);
  EXPECT_TRUE(e.Cloud);
  EXPECT_EQ(parseOK(field("type='bigint' min='-9223372036854775808' default='0'")).Sections[0].Fields[0].Min, INT64_MIN);
}

TEST(Settings, JSON) {
  Settings s = parseOK(R"(<settings category="mail" title="::Mail" order="2" permission="mail.config" cloud="true">
  <section label="::Server">
    <field name="host" type="string" label="::Host" help="h" helpUrl="u" desc="d" public="true"/>
    <field name="wait" type="duration" default="1h" min="5"/>
    <field name="mode" type="select"><option value="a" label="A" hint="x"/><option value="b" label="B"/></field>
    <field name="logo" type="icon"/>
    <field name="pic" type="image"/>
  </section>
  <section/>
</settings>)");
  EXPECT_EQ(MarshalJSON(s),
            R"({"category":"mail","title":"::Mail","order":2,"sections":[{"label":"::Server","fields":[)"
            R"({"name":"host","type":"string","label":"::Host","help":"h","helpUrl":"u","desc":"d","public":true},)"
            R"({"name":"wait","type":"int","default":"60","min":5,"duration":true,"units":["minutes","hours","days"]},)"
            R"({"name":"mode","type":"select","options":[{"value":"a","label":"A","hint":"x"},{"value":"b","label":"B"}]},)"
            R"({"name":"logo","type":"string","icon":true},{"name":"pic","type":"image","maxSize":102400}]},)"
            R"({"label":""}]})");
  EXPECT_EQ(MarshalJSON(parseOK("<settings category='x'/>")), R"({"category":"x","title":""})");
}

TEST(Settings, Validate) {
  // the schema's problem, not the parser's objection to the category
  auto v = ValidateSettingsXML("<settings category='c-d'><section><field/></section></settings>");
  ASSERT_FALSE(v.has_value());
  EXPECT_TRUE(v.error().Text().starts_with("validation errors:\n  - ")) << v.error().Text();
  EXPECT_EQ(v.error().Text().find("alphanumeric"), std::string::npos);
  // the schema lists group; this parser refuses it
  v = ValidateSettingsXML("<settings category='c' group='g'/>");
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().Text(), R"(settings: unknown attribute "group")");
  v = ValidateSettingsXML("<settings category='c-d'/>");
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().Text(), R"(settings: category "c-d" must be alphanumeric)");
  EXPECT_TRUE(ValidateSettingsXML("<settings category='c'><section><field name='a'/></section></settings>"));
}

}  // namespace
}  // namespace pkg::models
