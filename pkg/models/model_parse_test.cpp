#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/models/internal.h"
#include "pkg/models/parse.h"

namespace pkg::models {
namespace {

std::vector<std::string> names(const Model& m) {
  std::vector<std::string> out;
  for (const auto& f : m.Fields) out.push_back(f.Name);
  return out;
}

std::string errOf(std::string_view xml) {
  auto m = ParseModelXML(xml);
  if (m) return "<ok>";
  return m.error().Text();
}

TEST(ParseModelXML, EmptyModelGetsSystemFieldsAndDefaults) {
  auto m = ParseModelXML("<model/>");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(names(*m), (std::vector<std::string>{"id", "createdAt", "createdById", "createdByCredentialId", "updatedAt",
                                                  "updatedById", "updatedByCredentialId", "deleted",
                                                  "deletedByCascade"}));
  EXPECT_FALSE(m->API);
  EXPECT_TRUE(m->History.Create && m->History.Update && m->History.Delete);
  EXPECT_TRUE(m->SoftDelete && m->Timestamps && m->Audit && m->Insertable);
  EXPECT_FALSE(m->ID.has_value());
  const Field* d = m->Field("deleted");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Default, "false");
  EXPECT_FALSE(d->HasDefault);
  EXPECT_TRUE(m->Field("deletedByCascade")->Internal);
  EXPECT_EQ(m->Field("createdById")->Ref, "admin_user");
}

TEST(ParseModelXML, SystemFieldSwitches) {
  auto m = ParseModelXML(
      R"(<model timestamps="false" audit="true" softDelete="false"><field name="deleted" type="bool"/>)"
      R"(<field name="createdAt" type="date"/></model>)");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(names(*m), (std::vector<std::string>{"id", "createdAt"}));
  EXPECT_EQ(m->Field("createdAt")->Type, "date");
  auto t = ParseModelXML(R"(<model softDelete="false"><field name="createdAt" type="date"/></model>)");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Field("createdAt")->Type, "datetime");
}

TEST(ParseModelXML, AttributesAndHistory) {
  auto m = ParseModelXML(
      R"(<model id=" 7 " label="::Invoice" labelPlural="::Invoices" api="true" history="create, update" )"
      R"(owned="userId" realm=" admin " title="a  b" order="a desc"><field name="a" type="string"/>)"
      R"(<field name="b" type="string"/><field name="userId" type="lookup" ref="user"/></model>)");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->ID, 7);
  EXPECT_TRUE(m->API);
  EXPECT_TRUE(m->History.Create && m->History.Update && !m->History.Delete);
  EXPECT_TRUE(m->Owned);
  EXPECT_EQ(m->OwnerField, "userId");
  EXPECT_EQ(m->Realm, "admin");
  EXPECT_EQ(m->Title, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m->DefaultOrder, "a desc");
  auto h = parseHistoryPolicy(" false ");
  ASSERT_TRUE(h);
  EXPECT_FALSE(h->Any());
}

TEST(ParseModelXML, FailureMessages) {
  struct Case {
    const char* xml;
    const char* want;
  } cases[] = {
      {"<menu/>", "failed to unmarshal XML: expected element type <model> but have <menu>"},
      {R"(<model id="x"/>)", "failed to unmarshal XML: strconv.ParseInt: parsing \"x\": invalid syntax"},
      {R"(<model name="m" api="True"/>)", "model m: invalid value for api: \"True\" (must be 'true' or 'false')"},
      {R"(<model name="m" softDelete=" true"/>)",
       "model m: invalid value for softDelete: \" true\" (must be 'true' or 'false')"},
      {R"(<model name="m" history="create,"/>)",
       "model m: invalid value for history: \"create,\" (must be true, false, or a comma list of create, update, "
       "delete)"},
      {R"(<model name="m" owned="true"/>)",
       "model m: owned names the field that says whose a row is (owned=\"userId\", a lookup to the people it is for); "
       "owned=\"true\" does not exist"},
      {R"(<model name="m" anonymize="x"/>)", "model m: anonymize must be \"truncate\", got \"x\""},
      {R"(<model name="m" copy="x"/>)", "model m: copy must be \"schema\", got \"x\""},
      {R"(<model name="m" wipe="x"/>)", "model m: wipe must be \"rows\", \"people\" or \"trail\", got \"x\""},
      {R"(<model name="m"><actions/></model>)",
       "model m: <actions> lives in the view file (views/<model>.xml), not in the model"},
      {R"(<model name="m"><field name="t" type="modelRef" dbType="string"/></model>)",
       "model m: modelRef field \"t\" takes no dbType — it stores the target model name"},
      {R"(<model name="m"><field name="t" type="modelRef"/></model>)",
       "model m: modelRef field \"t\" needs its companion column \"tId\" (type int) declared explicitly"},
      {R"(<model name="m"><field name="t" type="modelRef"/><field name="tId" type="bigint"/></model>)",
       "model m: modelRef companion \"tId\" must be type int, got \"bigint\""},
      {R"(<model name="m"><field name="t" type="modelRef" models="a-b"/><field name="tId" type="int"/></model>)",
       "model m: modelRef field \"t\" names \"a-b\" in models — a model's name is letters, digits and _"},
      {R"(<model name="m"><field name="t" type="string" models="a"/></model>)",
       "model m: field \"t\" declares models — models is only for a modelRef field"},
      {R"(<model name="m"><field name="s" type="select"><option value="1" ref="x"/></field></model>)",
       "model m: field \"s\" declares an option with ref=\"x\" — ref is only for a modelRef field"},
      {R"(<model name="m"><field name="name" type="string" translatable="true"/><field name="nameEs" type="string"/></model>)",
       "model m: field \"name\" is translatable, and \"nameEs\" is the name its Español translation takes"},
      {R"(<model name="m" anchor="x"/>)", "model m: anchor \"x\" is not a field"},
      {R"(<model name="m" anchor="a"><field name="a" type="int"/></model>)",
       "model m: anchor \"a\" must name a modelRef or a lookup field"},
      {R"(<model name="m"><field name="f" type="string" fileNameField="n"/></model>)",
       "model m: field \"f\": fileNameField belongs on a file or image field, not on a string"},
      {R"(<model name="m"><field name="f" type="file" fileNameField="n"/></model>)",
       "model m: field \"f\": fileNameField \"n\" does not exist on the model"},
      {R"(<model name="m"><field name="l" type="lookup" ref="x" freeTextField="t"/></model>)",
       "model m: field \"l\": freeTextField requires a nullable lookup — the free text stands in for the reference"},
      {R"(<model name="m"><field name="l" type="lookup" ref="x" nullable="true" freeTextField="t"/><field name="t" type="string"/></model>)",
       "model m: field \"l\": freeTextField \"t\" must be nullable — it is empty whenever a reference is set"},
      {R"(<model name="m" reorder="x"/>)", "model m: reorder=\"x\" names no field"},
      {R"(<model name="m" reorder="x"><field name="x" type="float"/></model>)",
       "model m: reorder field \"x\" is float — a hand-placed order lives in an int"},
      {R"(<model name="m" wipe="rows"><field name="x" type="int" default="0" wipe="reset"/></model>)",
       "model m: field \"x\" declares wipe on a model whose rows are wiped"},
      {R"(<model name="m" extends="m"/>)", "model m: a model cannot extend itself"},
      {R"(<model name="m" extends="crm_contact"><field name="contactId" type="int"/></model>)",
       "model m: \"contactId\" is the extension anchor, managed by the platform — do not declare it"},
      {R"(<model name="m"><index fields="a" unique="yes"/></model>)",
       "model m: invalid value for unique: \"yes\" (must be 'true' or 'false')"},
      {R"(<model name="m"><index unique="true"/></model>)", "model m: unique: fields attribute is required"},
      {R"(<model name="m"><field name="a" type="int"/><index fields="a," unique="true"/></model>)",
       "model m: unique: fields=\"a,\" has an empty member"},
      {R"(<model name="m"><field name="a" type="int"/><index fields="a,a" unique="true"/></model>)",
       "model m: unique: field \"a\" is repeated"},
      {R"(<model name="m"><index fields="deleted,id" unique="true"/></model>)", "model m: unique: \"deleted\" is not a field"},
      {R"(<model name="m"><field name="a" type="int"/><field name="s" type="set" ref="x"/><index fields="a,s" unique="true"/></model>)",
       "model m: unique: field \"s\" has no column of its own"},
      {R"(<model name="m"><field name="a" type="int"/><field name="b" type="int" formula="a+1"/><index fields="a,b" unique="true"/></model>)",
       "model m: unique: field \"b\" is a formula field — constrain the columns it derives from instead"},
      {R"(<model name="m"><field name="a" type="int"/><index fields="a" unique="true"/></model>)",
       "model m: unique: fields=\"a\" names a single field — declare unique=\"true\" on the field instead"},
      {R"(<model name="m" desc="x"/>)", "model m: desc=\"x\" is not a field"},
      {R"(<model name="m" title="a x"><field name="a" type="string"/></model>)",
       "model m: title=\"a x\" names \"x\", which is not a field"},
      {R"(<model name="m" desc="p"><field name="p" type="password"/></model>)",
       "model m: desc=\"p\" names a field that never leaves the server"},
      {R"(<model name="m" title="h"><field name="h" type="string" hidden="true"/></model>)",
       "model m: title=\"h\" names \"h\", a field that never leaves the server"},
      {R"(<model name="m" subtitle="x"/>)", "model m: subtitle=\"x\" is not a field"},
      {R"(<model name="m" key="x"/>)", "model m: key=\"x\" is not a field"},
      {R"(<model name="m" key="a"><field name="a" type="string"/></model>)", "model m: key=\"a\" must be a unique field"},
      {R"(<model name="m"><field name="a" type="string" updatable="true"/></model>)",
       "model m: field \"a\" declares updatable=\"true\", which only applies on a model with updatable=\"false\""},
      {R"(<model name="m" updatable="false"><field name="a" type="string" readonly="true" updatable="true"/></model>)",
       "model m: field \"a\" is both readonly and updatable"},
      {R"(<model name="m" avatar="x"/>)", "model m: avatar=\"x\" is not a field"},
      {R"(<model name="m" order="a b c"/>)", "model m: order=\"a b c\": \"a b c\" is not \"<field> [asc|desc]\""},
      {R"(<model name="m" order="id down"/>)", "model m: order=\"id down\": \"down\" is not a direction — asc or desc"},
      {R"(<model name="m" order="-name"/>)",
       "model m: order=\"-name\" names \"-name\", which is not a field (a descending order is \"name desc\")"},
      {R"(<model name="m"><index/></model>)", "model m: index: fields attribute is required"},
      {R"(<model name="m"><field name="a" type="string" unique="true"/><index fields="a"/></model>)",
       "model m: index: field \"a\" is unique — its unique index already covers it"},
      {R"(<model name="m"><field name="a" type="int"/><index fields="a"/><index fields=" a"/></model>)",
       "model m: index: fields=\" a\" is already declared"},
  };
  for (const auto& c : cases) EXPECT_EQ(errOf(c.xml), c.want) << c.xml;
}

// Unique indexes and naming attributes run before the system fields are
// added; order and plain indexes after.
TEST(ParseModelXML, SystemFieldsVisibleOnlyToOrderAndPlainIndexes) {
  EXPECT_EQ(errOf(R"(<model order="deleted desc, createdAt"><index fields="deleted"/></model>)"), "<ok>");
  EXPECT_EQ(errOf(R"(<model name="m" desc="createdAt"/>)"), "model m: desc=\"createdAt\" is not a field");
  auto m = ParseModelXML(
      R"(<model><field name="a" type="int"/><field name="b" type="int"/><field name="c" type="int"/>)"
      R"(<index fields="a,b"/><index fields="b,a"/><index fields="c, a" unique="true"/></model>)");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->UniqueIndexes, (std::vector<std::vector<std::string>>{{"c", "a"}}));
  EXPECT_EQ(m->Indexes, (std::vector<std::vector<std::string>>{{"a", "b"}, {"b", "a"}}));
  // The plain "b,a" repeats the unique one, which the first pass read first.
  EXPECT_EQ(errOf(R"(<model name="m"><field name="a" type="int"/><field name="b" type="int"/><index fields="b,a"/>)"
                  R"(<index fields="b,a" unique="true"/></model>)"),
            "model m: index: fields=\"b,a\" is already declared");
  EXPECT_EQ(errOf(R"(<model order="x.y, id desc, customerEmail DESC"><field name="customerId" type="lookup" ref="c" )"
                  R"(refFields="email"/></model>)"),
            "<ok>");
}

TEST(ParseModelXML, Expansions) {
  auto m = ParseModelXML(
      R"(<model anchor="target" extends="crm_contact"><field name="name" type="string" translatable="true" )"
      R"(maxLength="80"/><field name="target" type="modelRef" models="crm_contact, invoice"/><field name="targetId" )"
      R"(type="int"/></model>)");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(names(*m), (std::vector<std::string>{"id", "contactId", "name", "nameEn", "nameEs", "nameCa", "nameHe",
                                                  "target", "targetId", "createdAt", "createdById",
                                                  "createdByCredentialId", "updatedAt", "updatedById",
                                                  "updatedByCredentialId", "deleted", "deletedByCascade"}));
  const Field* a = m->Field("contactId");
  EXPECT_EQ(a->Type, "lookup");
  EXPECT_EQ(a->Ref, "crm_contact");
  EXPECT_EQ(a->Label, "::Contact");
  EXPECT_TRUE(a->Unique && a->Required);
  EXPECT_EQ(a->DeleteRule, "cascade");
  const Field* es = m->Field("nameEs");
  EXPECT_EQ(es->TranslationOf, "name");
  EXPECT_EQ(es->TranslationLang, "es");
  EXPECT_EQ(es->MaxLength, 80);
  EXPECT_TRUE(es->Nullable);
  const Field* t = m->Field("target");
  EXPECT_EQ(t->Type, "select");
  EXPECT_EQ(t->DbType, "string");
  EXPECT_EQ(t->RefIdField, "targetId");
  EXPECT_EQ(m->Anchor, "target");
  EXPECT_EQ(m->AnchorIdField, "targetId");
  EXPECT_EQ(m->Extends, "crm_contact");

  auto p = ParseModelXML(R"(<model extends="contact"/>)");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->PresentationOnly);
  EXPECT_EQ(p->Field("contactId"), nullptr);
}

TEST(ParseModelXML, HostileInputFailsCleanly) {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<model>";
  for (const std::string& xml : {std::string("<model"), std::string("<model>&foo;</model>"), deep,
                                 std::string("<model>\xff</model>"), std::string("<model>\0</model>", 16)}) {
    auto m = ParseModelXML(xml);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().Text().rfind("failed to unmarshal XML: ", 0), 0u) << m.error().Text();
  }
}

}  // namespace
}  // namespace pkg::models
