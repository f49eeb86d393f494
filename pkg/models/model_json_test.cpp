#include "pkg/models/model_json.h"

#include <gtest/gtest.h>

#include "pkg/models/parse.h"

namespace pkg::models {
namespace {

TEST(ModelJSON, FieldKeysInOrderEmptyOnesLeftOut) {
  auto m = ParseModelXML(
      R"(<model><field name="status" type="select" dbType="string" label="::Status" default="new">)"
      R"(<option value="new" label="::New"/><option value="done" label="::Done" variant="success"/></field>)"
      R"(<field name="secret" type="encrypted" nullable="true"/></model>)");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(MarshalRecordJSON(*m->Field("status")),
            R"({"name":"status","type":"select","label":"::Status","default":"new","hasDefault":true,)"
            R"("options":[{"value":"new","label":"::New"},{"value":"done","label":"::Done","variant":"success"}],)"
            R"("dbType":"string"})");
  // APIExclude and the view overrides are never serialized.
  EXPECT_EQ(MarshalRecordJSON(*m->Field("secret")), R"({"name":"secret","type":"encrypted","nullable":true})");
  EXPECT_EQ(MarshalRecordJSON(*m->Field("deletedByCascade")),
            R"({"name":"deletedByCascade","type":"bool","label":"::Deleted With Its Parent","default":"false",)"
            R"("readonly":true,"internal":true})");
}

TEST(ModelJSON, ViewRecords) {
  Action a;
  a.Name = "send";
  a.Label = "::Send";
  a.Handler = "crm.send";
  a.Placement = "menu";
  a.Selection = true;
  EXPECT_EQ(MarshalRecordJSON(a), R"({"name":"send","label":"::Send","handler":"crm.send","placement":"menu","selection":true})");
  Action bare;
  bare.Name = "x";
  bare.Label = "::X";
  EXPECT_EQ(MarshalRecordJSON(bare), R"({"name":"x","label":"::X","handler":""})");
  RelatedList r;
  r.Ref = "crm_note";
  r.Columns = {{"title", ""}, {"body", "::Body"}};
  r.Actions = {bare};
  EXPECT_EQ(MarshalRecordJSON(r),
            R"({"ref":"crm_note","columns":[{"name":"title"},{"name":"body","label":"::Body"}],)"
            R"("actions":[{"name":"x","label":"::X","handler":""}]})");
  LayoutNode card;
  card.Kind = "card";
  card.Title = "::T";
  LayoutNode group;
  group.Kind = "group";
  group.GroupId = 2;
  group.Cols = 3;
  card.Children = {group};
  EXPECT_EQ(MarshalRecordJSON(card), R"({"kind":"card","children":[{"kind":"group","groupId":2,"cols":3}],"title":"::T"})");
  EXPECT_EQ(MarshalRecordJSON(ListColumn{"name", "", "a = 1"}), R"({"name":"name","hideIf":"a = 1"})");
  EXPECT_EQ(MarshalRecordJSON(Section{"notes", ""}), R"({"name":"notes"})");
}

}  // namespace
}  // namespace pkg::models
