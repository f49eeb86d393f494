#include "pkg/models/menu.h"

#include <gtest/gtest.h>

namespace pkg::models {
namespace {

std::string parseErr(std::string_view xml) {
  auto r = ParseMenuXML(xml);
  return r ? std::string("<ok>") : r.error().Text();
}

TEST(Menu, EmptyAndEntries) {
  auto m = ParseMenuXML("<menu/>");
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(m->Sections.empty());
  EXPECT_EQ(MarshalJSON(*m), "{}");
  EXPECT_EQ(ParseMenuXML("<menu entries='menuEntries2'/>")->Entries, "menuEntries2");
  struct Case {
    std::string_view xml, err;
  } cases[] = {
      {"<menu entries='menu_entries'/>", R"(menu: entries names an exported function, alphanumeric, got "menu_entries")"},
      {"<menu entries='a-b'/>", R"(menu: entries names an exported function, alphanumeric, got "a-b")"},
      {"<menu entries=''/>", R"(menu: entries names an exported function, alphanumeric, got "")"},
      {"<menu foo='1' entries='a-b'/>", R"(menu: unknown attribute "foo")"},
      {"<menu xmlns='urn:m'/>", R"(menu: unknown attribute "xmlns")"},
      {"<m:menu xmlns:m='urn:m' m:entries='x'/>", "<ok>"},
      {"<views/>", "invalid XML syntax: expected element type <menu> but have <views>"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseErr(c.xml), c.err) << c.xml;
}

TEST(Menu, Sections) {
  struct Case {
    std::string_view xml, err;
  } cases[] = {
      {"<menu><section target='settings'><item label='a' path='/a'/></section></menu>", "<ok>"},
      {"<menu><section target='settings' label='x'><item label='a' path='/a'/></section></menu>",
       "section[0]: a target injection cannot also declare id, label, icon or path"},
      {"<menu><section target='settings' permission='p.q'><item label='a' path='/a'/></section></menu>",
       "section[0]: a target injection cannot set permission (require permission for each injected item, or the "
       "group definition)"},
      {"<menu><section target='settings' foot='1'><item label='a' path='/a'/></section></menu>",
       "section[0]: a target injection cannot set foot (foot belongs to the group definition)"},
      {"<menu><section target='settings'/></menu>", R"(section[0]: target injection "settings" has no items)"},
      {"<menu><section foot='true' path='/hub'/></menu>", "section[0]: a foot hub requires a path and a label"},
      {"<menu><section foot='1' path='/hub' label='Hub' icon='x'/></menu>", "<ok>"},
      {"<menu><section icon='x'/></menu>", "section[0]: icon and path are only valid on a foot section"},
      {"<menu><section foot='0' path='/x'/></menu>", "section[0]: icon and path are only valid on a foot section"},
      {"<menu><section foot='yes'/></menu>", R"(section[0]: foot must be true or false, got "yes")"},
      {"<menu><section foot='True'/></menu>", R"(section[0]: foot must be true or false, got "True")"},
      {"<menu><section topbar='2'/></menu>", R"(section[0]: topbar must be true or false, got "2")"},
      {"<menu><section priority='x'/></menu>", R"(section[0]: priority must be an integer, got "x")"},
      {"<menu><section priority='9223372036854775808'/></menu>",
       R"(section[0]: priority must be an integer, got "9223372036854775808")"},
      {"<menu><section/><section bogus=''/></menu>", R"(section[1]: unknown attribute "bogus")"},
      // a section's items are read before its own rules
      {"<menu><section target='t' label='x'><item/></section></menu>", "section[0].item[0]: label is required"},
      {"<menu><section><item label='a' path='/a'/></section><section><item label='b' path='/b'/><item label='c' "
       "path='/c'/><item path='/d'/></section></menu>",
       "section[1].item[2]: label is required"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseErr(c.xml), c.err) << c.xml;
}

TEST(Menu, Items) {
  struct Case {
    std::string_view xml, err;
  } cases[] = {
      {"<item label='a'/>", "section[0].item[0]: a leaf item (no children) requires a path"},
      {"<item label='a' website='true'/>", "<ok>"},
      {"<item label='a' website='true' path='/x'/>",
       "section[0].item[0]: a website entry takes no path — the boot resolves it"},
      {"<item label='a' self='true'/>",
       "section[0].item[0]: a self entry requires the path of the screen whose own row it opens — the boot appends "
       "the viewer's id to it"},
      {"<item label='a'><item label='b' path='/b'/><group label='g'><item label='c' path='/c'/></group></item>",
       "section[0].item[0]: an item's children must be all items, all groups, or all columns — not a mix"},
      {"<item label='a' priority='x' path='/'/>", R"(section[0].item[0]: priority must be an integer, got "x")"},
      {"<item label='a' path='/' sold='yes'/>", R"(section[0].item[0]: sold must be true or false, got "yes")"},
      {"<item label='a' path='/' cloud='TRUE'/>", R"(section[0].item[0]: cloud must be true or false, got "TRUE")"},
      {"<item label='a' path='/' separator='t'/>", R"(section[0].item[0]: separator must be true or false, got "t")"},
      {"<item label='a' path='/' colour='red'/>", R"(section[0].item[0]: unknown attribute "colour")"},
      // attributes are checked before the label
      {"<item bogus='1'/>", R"(section[0].item[0]: unknown attribute "bogus")"},
      // an item's own checks come before its children are read
      {"<item label='a' website='1' path='/x'><item/></item>",
       "section[0].item[0]: a website entry takes no path — the boot resolves it"},
      {"<item label='a'><item label='b'><group label='g'/></item></item>",
       "section[0].item[0].item[0].group[0]: a group has no items"},
      {"<item label='a'><group label='g'><item label='c' path='/c'/></group><group label='h'><item "
       "label='x'/></group></item>",
       "section[0].item[0].group[1].item[0]: a leaf item (no children) requires a path"},
      {"<item label='a'><group><item label='c' path='/c'/></group></item>",
       "section[0].item[0].group[0]: label is required"},
      {"<item label='a'><group label='g' border='x'><item label='c' path='/c'/></group></item>",
       R"(section[0].item[0].group[0]: border must be true or false, got "x")"},
      {"<item label='a'><column/></item>", "section[0].item[0].column[0]: a column has no items or groups"},
      {"<item label='a'><column><item label='c' path='/c'/><group label='g'><item label='d' "
       "path='/d'/></group></column></item>",
       "section[0].item[0].column[0]: a column's children must be all items or all groups — not a mix"},
      {"<item label='a'><column title='t'><group label='g'><item label='d'/></group></column></item>",
       "section[0].item[0].column[0].group[0].item[0]: a leaf item (no children) requires a path"},
      {"<item label='a'><column priority='1.5'/></item>",
       R"(section[0].item[0].column[0]: priority must be an integer, got "1.5")"},
      // a group inside a group is passed over (the schema reports it)
      {"<item label='a'><group label='g'><item label='c' path='/c'/><group/></group></item>", "<ok>"},
  };
  for (const auto& c : cases) {
    std::string xml = "<menu><section>" + std::string(c.xml) + "</section></menu>";
    EXPECT_EQ(parseErr(xml), c.err) << c.xml;
  }
}

TEST(Menu, RecordAndJSON) {
  auto m = ParseMenuXML(R"(<menu entries="more">
  <section id="sales" label="::Sales" priority="-20" topbar="1" permission="sales.view">
    <item id="q" label="::Quotes" path="/quotes" keywords="offer, quote" priority="+5" local="1" self="0"
          module="crm" permission="p.q" blank="true" sold="1" cloud="0"/>
    <item label="::More" separator="true">
      <column title="::Col" priority="2"><group label="::G" border="1"><item label="x" path="/x"/></group></column>
    </item>
    <item label="Site" website="true" keywords=""/>
  </section>
  <section foot="true" label="Help" path="/help" icon="help"/>
</menu>)");
  ASSERT_TRUE(m.has_value()) << m.error().Text();
  const MenuSection& s = m->Sections[0];
  EXPECT_EQ(s.Priority, -20);
  EXPECT_EQ(s.Permission, "sales.view");
  const MenuItem& q = s.Items[0];
  EXPECT_EQ(q.Priority, 5);
  EXPECT_EQ(q.Keywords, (std::vector<std::string>{"offer, quote"}));
  EXPECT_TRUE(q.Local && q.Blank && q.Sold && !q.Cloud && !q.Self);
  EXPECT_EQ(q.Module, "crm");
  EXPECT_EQ(s.Items[1].Priority, kNoPriority);
  EXPECT_EQ(s.Items[1].Columns[0].Groups[0].Priority, kNoPriority);
  EXPECT_TRUE(s.Items[2].Keywords.empty());
  EXPECT_EQ(MarshalJSON(*m),
            R"({"sections":[{"id":"sales","label":"::Sales","priority":-20,"topbar":true,"items":[)"
            R"({"id":"q","label":"::Quotes","path":"/quotes","priority":5,"keywords":["offer, quote"]},)"
            R"({"label":"::More","priority":9223372036854775807,"separator":true,"columns":[{"title":"::Col",)"
            R"("priority":2,"groups":[{"label":"::G","priority":9223372036854775807,"border":true,"items":[)"
            R"({"label":"x","path":"/x","priority":9223372036854775807}]}]}]},)"
            R"({"label":"Site","priority":9223372036854775807,"website":true}]},)"
            R"({"label":"Help","icon":"help","path":"/help","foot":true}]})");
}

TEST(Menu, LastRepeatedAttributeWins) {
  auto m = ParseMenuXML("<menu><section><item label='a' path='/a' label='b' priority='1' priority='2'/></section></menu>");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->Sections[0].Items[0].Label, "b");
  EXPECT_EQ(m->Sections[0].Items[0].Priority, 2);
  // each repeat is checked
  EXPECT_EQ(parseErr("<menu><section><item label='a' path='/a' priority='x' priority='2'/></section></menu>"),
            R"(section[0].item[0]: priority must be an integer, got "x")");
}

TEST(Menu, Validate) {
  // schema problems come back, not the parser's objections
  auto v = ValidateMenuXML("<menu><section><item path='/a' bogus='1'/></section></menu>");
  ASSERT_FALSE(v.has_value());
  EXPECT_TRUE(v.error().Text().starts_with("validation errors:\n  - ")) << v.error().Text();
  EXPECT_EQ(v.error().Text().find("label is required"), std::string::npos);
  // with none, the parser's first error, unwrapped
  v = ValidateMenuXML("<menu><section icon='x'/></menu>");
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().Text(), "section[0]: icon and path are only valid on a foot section");
  EXPECT_TRUE(ValidateMenuXML("<menu><section><item label='a' path='/a'/></section></menu>").has_value());
  // a malformed file: schema problems found before the break win
  v = ValidateMenuXML("<menu><section bogus='1'/><section>");
  ASSERT_FALSE(v.has_value());
  EXPECT_TRUE(v.error().Text().starts_with("validation errors:")) << v.error().Text();
  v = ValidateMenuXML("<menu><section>");
  ASSERT_FALSE(v.has_value());
  EXPECT_TRUE(v.error().Text().starts_with("invalid XML syntax: ")) << v.error().Text();
}

TEST(Menu, DeepNestingIsRefusedNotCrashed) {
  std::string xml = "<menu><section>";
  for (int i = 0; i < 400; i++) xml += "<item label='a'>";
  xml += "<item label='b' path='/b'/>";
  for (int i = 0; i < 400; i++) xml += "</item>";
  xml += "</section></menu>";
  auto m = ParseMenuXML(xml);
  ASSERT_FALSE(m.has_value());
  EXPECT_TRUE(m.error().Text().starts_with("invalid XML syntax: ")) << m.error().Text();
}

}  // namespace
}  // namespace pkg::models
