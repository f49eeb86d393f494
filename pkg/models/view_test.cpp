#include "pkg/models/view.h"

#include <gtest/gtest.h>

#include <string>

#include "pkg/models/internal.h"
#include "pkg/models/parse.h"

namespace pkg::models {
namespace {

Action act(std::string name, std::string handler, std::string label = "") {
  Action a;
  a.Name = std::move(name);
  a.Handler = std::move(handler);
  a.Label = std::move(label);
  return a;
}

Model base(const std::string& attrs = "", const std::string& body = "") {
  auto m = ParseModelXML("<model " + attrs + ">" + body + "</model>");
  EXPECT_TRUE(m) << m.error().Text();
  m->Name = "crm_contact";
  m->Module = "crm";
  return *m;
}

const std::string kFields =
    R"(<field name="name" type="string"/><field name="email" type="email" nullable="true"/>)"
    R"(<field name="phone" type="phone" nullable="true"/><field name="customerId" type="lookup" ref="customer" )"
    R"(nullable="true" refFields="email"/><field name="status" type="string" default="new"/>)";

std::string apply(Model& m, const std::string& views) {
  auto e = ApplyViewXML(views, m);
  return e ? e.Text() : "<ok>";
}

TEST(ApplyViewXML, ListColumns) {
  Model m = base("", kFields);
  ASSERT_EQ(apply(m, R"(<views><list sort="name desc" rowDelete="true"><field name="name" label="::N" hideIf="Settings.a.b"/>)"
                     R"(<field name="email" hidden="true" label="::Mail"/><field name="customerEmail"/>)"
                     R"(<field name="status" sum="false"/></list></views>)"),
            "<ok>");
  ASSERT_EQ(m.ListColumns.size(), 3u);
  EXPECT_EQ(m.ListColumns[0].Name, "name");
  EXPECT_EQ(m.ListColumns[0].Label, "::N");
  EXPECT_EQ(m.ListColumns[0].HideIf, "Settings.a.b");
  EXPECT_EQ(m.ListColumns[1].Name, "customerEmail");
  EXPECT_EQ(m.DefaultOrder, "name desc");
  EXPECT_TRUE(m.RowDelete);
  // The hidden column still carries its override.
  auto ui = m.Field("email")->ForUI();
  ASSERT_TRUE(ui);
  EXPECT_EQ(ui->Label, "::Mail");

  Model empty = base("", kFields);
  empty.ListColumns = {ListColumn{"x", "", ""}};
  ASSERT_EQ(apply(empty, "<views><list/></views>"), "<ok>");
  EXPECT_TRUE(empty.ListColumns.empty());
}

TEST(ApplyViewXML, DetailLayoutNumbering) {
  Model m = base("", kFields);
  ASSERT_EQ(apply(m, R"(<views><detail><header><field name="status"/></header><field name="name"/>)"
                     R"(<field name="email"/><group label="::Contact" cols="2"><field name="phone" colspan="-1"/></group>)"
                     R"(<field name="customerId"/></detail></views>)"),
            "<ok>");
  ASSERT_EQ(m.Layout.size(), 3u);
  EXPECT_EQ(m.Layout[0].GroupId, 1);
  EXPECT_EQ(m.Layout[1].GroupId, 2);
  EXPECT_EQ(m.Layout[1].Cols, 2);
  EXPECT_EQ(m.Layout[2].GroupId, 3);
  EXPECT_EQ(m.Field("name")->GroupId, 1);
  EXPECT_EQ(m.Field("email")->GroupId, 1);
  EXPECT_EQ(m.Field("phone")->GroupId, 2);
  EXPECT_EQ(m.Field("phone")->Group, "::Contact");
  EXPECT_EQ(m.Field("phone")->Colspan, -1);
  EXPECT_EQ(m.Field("customerId")->GroupId, 3);
  EXPECT_TRUE(m.Field("status")->Header);
  EXPECT_EQ(m.Field("status")->DetailOrder, 1);
  EXPECT_EQ(m.Field("name")->DetailOrder, 2);
  EXPECT_EQ(m.Field("phone")->DetailOrder, 4);
  EXPECT_EQ(m.Field("customerId")->DetailOrder, 5);
}

TEST(ApplyViewXML, HiddenNodesStillNumberAndPlace) {
  Model m = base("", kFields);
  ASSERT_EQ(apply(m, R"(<views><detail><row hidden="true"><group><field name="name"/></group></row>)"
                     R"(<card title="::T" hideIf="status = 'x'"><group hidden="true"><field name="email"/></group>)"
                     R"(<banner text="::Hi" variant="info"/></card><slot/></detail></views>)"),
            "<ok>");
  ASSERT_EQ(m.Layout.size(), 2u);
  EXPECT_EQ(m.Layout[0].Kind, "card");
  EXPECT_EQ(m.Layout[0].Title, "::T");
  EXPECT_EQ(m.Layout[0].HideIf, "status = 'x'");
  ASSERT_EQ(m.Layout[0].Children.size(), 1u);
  EXPECT_EQ(m.Layout[0].Children[0].Kind, "banner");
  EXPECT_EQ(m.Layout[0].Children[0].BannerId, 1);
  EXPECT_EQ(m.Layout[1].Kind, "slot");
  EXPECT_EQ(m.Field("name")->GroupId, 1);
  EXPECT_EQ(m.Field("email")->GroupId, 2);
}

TEST(ApplyViewXML, CompositesAndTranslations) {
  Model m = base("", R"(<field name="title" type="string" translatable="true"/><field name="street" type="string"/>)"
                     R"(<field name="city" type="string"/>)");
  ASSERT_EQ(apply(m, R"(<views><detail><group label="::Addr"><composite widget="address" label="::A" hideIf="Settings.a.b" )"
                     R"(colspan="2"><field name="street"/><field name="city" colspan="1"/></composite></group>)"
                     R"(<field name="title" colspan="3"/></detail></views>)"),
            "<ok>");
  const Field* street = m.Field("street");
  EXPECT_EQ(street->Composite, "address");
  EXPECT_EQ(street->CompositeId, 1);
  EXPECT_EQ(street->CompositeLabel, "::A");
  EXPECT_EQ(street->HideIf, "Settings.a.b");
  EXPECT_EQ(street->Colspan, 2);
  EXPECT_EQ(m.Field("city")->Colspan, 1);
  EXPECT_EQ(m.Field("titleHe")->GroupId, m.Field("title")->GroupId);
  EXPECT_EQ(m.Field("titleHe")->Colspan, 3);
  EXPECT_EQ(m.Field("titleEn")->DetailOrder, m.Field("title")->DetailOrder + 1);
}

TEST(ApplyViewXML, ActionsRelatedListsSections) {
  Model m = base("", kFields);
  m.Actions = {act("old", "", "::Old")};
  ASSERT_EQ(apply(m, R"(<views><detail returnOnSave="true" editIf="status = 'new'" formStyle="grid">)"
                     R"(<actions><action name="send" label="::Send" placement="menu"/></actions>)"
                     R"(<relatedList ref="invoice" hidden="true" aside="bad"><field name="x"/></relatedList>)"
                     R"(<relatedList ref="order" label="::Orders" aside="true"><field name="total" label="::T"/>)"
                     R"(<action name="add" label="::Add" selection="true"/></relatedList>)"
                     R"(<section name=" notes " field="name"/></detail></views>)"),
            "<ok>");
  EXPECT_TRUE(m.ReturnOnSave);
  EXPECT_EQ(m.EditIf, "status = 'new'");
  EXPECT_EQ(m.FormStyle, "grid");
  ASSERT_EQ(m.Actions.size(), 1u);
  EXPECT_EQ(m.Actions[0].Name, "send");
  EXPECT_EQ(m.Actions[0].Placement, "menu");
  ASSERT_EQ(m.RelatedLists.size(), 1u);
  EXPECT_EQ(m.RelatedLists[0].Ref, "order");
  EXPECT_TRUE(m.RelatedLists[0].Aside);
  EXPECT_TRUE(m.RelatedLists[0].Actions[0].Selection);
  ASSERT_EQ(m.Sections.size(), 1u);
  EXPECT_EQ(m.Sections[0].Name, "notes");

  Model keep = base("", kFields);
  keep.Actions = {act("old", "", "::Old")};
  ASSERT_EQ(apply(keep, "<views><detail/></views>"), "<ok>");
  EXPECT_EQ(keep.Actions.size(), 1u);
  ASSERT_EQ(apply(keep, "<views><detail><actions/></detail></views>"), "<ok>");
  EXPECT_TRUE(keep.Actions.empty());
}

TEST(ApplyViewXML, Failures) {
  struct Case {
    const char* model;  // attributes of the model element
    const char* views;
    const char* want;
  } cases[] = {
      {"", "<views><list><field name=\"nope\"/></list></views>",
       "<list>: model \"crm_contact\": <list> references unknown field \"nope\""},
      {"", "<views><list><field name=\"customerEmail\" sum=\"false\"/></list></views>",
       "<list>: model \"crm_contact\": <list> column \"customerEmail\": a refFields alias cannot be summed"},
      {"", "<views><list><field name=\"name\" sum=\"1\"/></list></views>",
       "<list>: column \"name\": invalid value for sum: \"1\" (must be 'true' or 'false')"},
      {"", "<views><list rowDelete=\"yes\"/></views>",
       "<list>: model \"crm_contact\": <list>: invalid value for rowDelete: \"yes\" (must be 'true' or 'false')"},
      {"", "<views><detail dialog=\"TRUE\"/></views>",
       "<detail>: invalid value for dialog: \"TRUE\" (must be 'true' or 'false')"},
      {"", "<views><detail hideIf=\"a = 1\"/></views>",
       "<detail>: model \"crm_contact\": <detail> hideIf hides an extension card, and this model extends nothing"},
      {"", "<views><detail formStyle=\"Grid\"/></views>",
       "<detail>: model \"crm_contact\": <detail> formStyle \"Grid\" is not grid or settings"},
      {"", "<views><detail><actions/><actions/></detail></views>", "<detail>: declare ONE <actions> block"},
      {"", "<views><detail><actions><action name=\"a-b\" label=\"::X\"/></actions></detail></views>",
       "<detail>: action a-b: name must be alphanumeric"},
      {"", "<views><detail><actions><action name=\"ab\" label=\"::X\" placement=\"Menu\"/></actions></detail></views>",
       "<detail>: action ab: placement=\"Menu\" is invalid (must be 'button' or 'menu')"},
      {"", "<views><detail><slot/><slot/></detail></views>",
       "<detail>: model \"crm_contact\": a <detail> has one <slot/> at most"},
      {"", "<views><detail><banner text=\"::x\" variant=\"warn\"/></detail></views>",
       "<detail>: model \"crm_contact\": <banner> variant \"warn\" is not success, error, warning, info or neutral"},
      {"", "<views><detail><field name=\"nope\"/></detail></views>",
       "<detail>: model \"crm_contact\": <detail> references unknown field \"nope\""},
      {"", "<views><detail><field name=\"name\" colspan=\"two\"/></detail></views>",
       "<detail>: field \"name\": invalid colspan=\"two\": strconv.Atoi: parsing \"two\": invalid syntax"},
      {"", "<views><detail><group label=\"::G\" cols=\"x\"/></detail></views>",
       "<detail>: group \"::G\": invalid cols=\"x\": strconv.Atoi: parsing \"x\": invalid syntax"},
      {"", "<views><detail><row hidden=\"1\"/></detail></views>",
       "<detail>: <row>: invalid value for hidden: \"1\" (must be 'true' or 'false')"},
      {"", "<views><detail><header><field name=\"name\"/></header></detail></views>",
       "<detail>: model \"crm_contact\": <header> field \"name\" is required — a header field paints as a badge, never "
       "as a form field, so a save could never carry it and every write would fail with \"name\" is required; move it "
       "into a <group> (a badge is for what the record fills by itself: a status, a computed state)"},
      {"", "<views><detail><relatedList ref=\"x\" hideIfEmpty=\"TRUE\"/></detail></views>",
       "<detail>: relatedList x: invalid value for hideIfEmpty: \"TRUE\" (must be 'true' or 'false')"},
      {"", "<views><detail><relatedList ref=\"x\" hidden=\"false\" aside=\"bad\"/></detail></views>",
       "<detail>: relatedList x: invalid value for aside: \"bad\" (must be 'true' or 'false')"},
      {"", "<views><detail><section name=\"a\"/><section name=\" a \"/></detail></views>",
       "<detail>: <section name=\"a\"> declared twice"},
      {"", "<views><detail><section name=\"a\" field=\"zz\"/></detail></views>",
       "<detail>: <section name=\"a\" field=\"zz\">: no such field"},
      {"", "<views><list><field name=\"name\" nullable=\"maybe\"/></list></views>",
       "field \"name\": invalid value for nullable: \"maybe\" (must be 'true' or 'false')"},
  };
  for (const auto& c : cases) {
    Model m = base(c.model, kFields);
    EXPECT_EQ(apply(m, c.views), c.want) << c.views;
  }
  Model ro = base("readonly=\"true\"", kFields);
  EXPECT_EQ(apply(ro, "<views><detail><header><field name=\"name\"/></header></detail></views>"), "<ok>");
}

// The schema check runs before anything of the model is touched.
TEST(ApplyViewXML, ValidatesFirst) {
  Model m = base("", kFields);
  std::string got = apply(m, "<views><list><field name=\"nope\" bogus=\"1\"/></list></views>");
  EXPECT_EQ(got.rfind("validation errors:", 0), 0u) << got;
  got = apply(m, "<views><list>");
  EXPECT_NE(got.find("line 1"), std::string::npos) << got;
}

TEST(ParseAction, Rules) {
  auto read = [](const std::string& xml) {
    auto doc = vesk::xmlread::Read(xml);
    return parseAction(doc->Root());
  };
  EXPECT_EQ(read("<action label=\"x\"/>").error().Text(), "action: name attribute is required");
  EXPECT_EQ(read("<action name=\"a\" handler=\"h\" icon=\"i\"/>").error().Text(), "action a: label attribute is required");
  EXPECT_EQ(read("<action name=\"caf\xc3\xa9\" label=\"x\"/>").error().Text(), "action caf\xc3\xa9: name must be alphanumeric");
  EXPECT_EQ(read("<action name=\"a\" label=\"x\" selection=\"yes\"/>").error().Text(),
            "action a: invalid value for selection: \"yes\" (must be 'true' or 'false')");
  EXPECT_TRUE(read("<action name=\"123\" label=\"x\"/>"));
  EXPECT_EQ(read("<action name=\"a\" label=\"x\"/>")->Placement, "");
  auto doc = vesk::xmlread::Read("<group hidden=\"true\" hidden=\"x\"/>");
  // A repeated attribute is refused by the reader, or the first one counts.
  if (!doc->Err()) {
    EXPECT_TRUE(*layoutHidden(doc->Root()));
  }
  auto plain = vesk::xmlread::Read("<group/>");
  EXPECT_FALSE(*layoutHidden(plain->Root()));
}

}  // namespace
}  // namespace pkg::models
