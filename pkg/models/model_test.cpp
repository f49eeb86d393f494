#include "pkg/models/model.h"

#include <gtest/gtest.h>

#include <string>

#include "pkg/models/internal.h"

namespace pkg::models {
namespace {

Action act(std::string name, std::string handler, std::string label = "") {
  Action a;
  a.Name = std::move(name);
  a.Handler = std::move(handler);
  a.Label = std::move(label);
  return a;
}

Field typed(std::string type, std::string dbType = "") {
  Field f;
  f.Name = "f";
  f.Type = std::move(type);
  f.DbType = std::move(dbType);
  return f;
}

TEST(Model, RightsAndPermissions) {
  Model m;
  m.Name = "crm_contact";
  m.Insertable = m.Updatable = m.Deletable = true;
  m.Readonly = true;
  EXPECT_FALSE(m.AllowsCreate() || m.AllowsUpdate() || m.AllowsDelete() || m.AllowsWrite());
  m.Readonly = false;
  m.Updatable = false;
  EXPECT_TRUE(m.AllowsWrite());
  EXPECT_EQ(m.ViewPermission(), "");
  EXPECT_EQ(m.OwnPermission(), "crm.contact");
  m.Permission = "crm.contacts";
  EXPECT_EQ(m.ViewPermission(), "crm.contacts.view");
  EXPECT_EQ(m.EditPermission(), "crm.contacts.edit");
  EXPECT_EQ(m.FullPermission(), "crm.contacts.full");
  EXPECT_EQ(m.TableName(), "crm_contact");
  EXPECT_EQ(m.Leaf(), "contact");
  Model bare;
  bare.Name = "contact";
  EXPECT_EQ(bare.OwnPermission(), "");
  EXPECT_EQ(bare.ExtensionAnchor(), "");
  bare.Extends = "crm_contact";
  EXPECT_EQ(bare.ExtensionAnchor(), "contactId");
  bare.Anchor = "target";
  EXPECT_EQ(bare.AnchorIDColumn(), "target");
  bare.AnchorIdField = "targetId";
  EXPECT_EQ(bare.AnchorIDColumn(), "targetId");
}

TEST(Model, FieldsAndHandlers) {
  Model m;
  m.Name = "crm_contact";
  m.Module = "crm";
  Field a = typed("set");
  a.Name = "groups";
  a.Ref = "crm_group";
  Field b = typed("encrypted");
  b.Name = "secret";
  b.Updatable = true;
  m.Fields = {a, b};
  m.UniqueIndexes = {{"x", "y"}};
  m.Actions = {act("send", ""), act("keep", "x.y")};
  RelatedList rl;
  rl.Actions = {act("add", "")};
  m.RelatedLists = {rl};
  m.ApplyActionHandlerDefaults();
  EXPECT_EQ(m.Actions[0].Handler, "crm.send");
  EXPECT_EQ(m.Actions[1].Handler, "x.y");
  EXPECT_EQ(m.RelatedLists[0].Actions[0].Handler, "crm.add");
  EXPECT_TRUE(m.HasEncryptedField());
  EXPECT_TRUE(m.HasUpdatableFields());
  EXPECT_TRUE(m.AllowsFieldUpdate("secret"));
  EXPECT_FALSE(m.AllowsFieldUpdate("nothing"));
  ASSERT_EQ(m.SetFields().size(), 1u);
  EXPECT_TRUE(m.IsCompositeUniqueMember("y"));
  EXPECT_FALSE(m.IsCompositeUniqueMember("groups"));
  const Field& s = m.Fields[0];
  EXPECT_EQ(s.SetLinkTable(m.Name), "crm_contactGroup");
  EXPECT_EQ(s.SetLinkPhysicalTable(m), "crm_contactGroup");
  EXPECT_EQ(s.SetOwnerColumn(m.Name), "contactId");
  EXPECT_EQ(s.SetRefColumn(), "groupId");
}

TEST(Naming, AliasesAndLinks) {
  EXPECT_EQ(RefFieldAlias("customerId", "email"), "customerEmail");
  EXPECT_EQ(RefFieldAlias("owner", "name"), "ownerName");
  EXPECT_EQ(RefFieldAlias("Id", "name"), "Name");
  EXPECT_EQ(RefFieldAlias("I", "name"), "IName");
  EXPECT_EQ(SetLinkName("crm_contact", "hr_employee"), "crm_contactEmployee");
  EXPECT_EQ(SetLinkName("contact", "group"), "contactGroup");
  auto [mod, leaf] = splitQualified("a_b_c");
  EXPECT_EQ(mod, "a");
  EXPECT_EQ(leaf, "b_c");
}

TEST(Field, WidthsAndText) {
  EXPECT_EQ(typed("string").ColumnWidth(), 255);
  Field s = typed("string");
  s.MaxLength = 80;
  EXPECT_EQ(s.ColumnWidth(), 80);
  EXPECT_EQ(typed("text").ColumnWidth(), 0);
  EXPECT_EQ(typed("select", "string").ColumnWidth(), 255);
  EXPECT_EQ(typed("select").ColumnWidth(), 0);
  EXPECT_TRUE(typed("mediumtext").StoresText());
  EXPECT_TRUE(typed("select", "string").StoresText());
  EXPECT_FALSE(typed("int").StoresText());
  EXPECT_TRUE(typed("password").IsUnreadable());
  Field t = typed("");
  t.TransientType = "string";
  EXPECT_TRUE(t.IsTransient());
}

TEST(Field, DefaultValue) {
  auto dv = [](std::string type, std::string def, std::string dbType = "") {
    Field f = typed(std::move(type), std::move(dbType));
    f.Default = std::move(def);
    f.HasDefault = true;
    return f.DefaultValue();
  };
  EXPECT_EQ(dv("bool", "TRUE"), Field::Value(false));
  EXPECT_EQ(dv("bool", "1"), Field::Value(true));
  EXPECT_FALSE(dv("int", "1.5").has_value());
  EXPECT_EQ(dv("int", "-3"), Field::Value(int64_t{-3}));
  EXPECT_EQ(dv("money", "2.5"), Field::Value(2.5));
  EXPECT_FALSE(dv("date", "2024-01-01").has_value());
  EXPECT_EQ(dv("select", "a", "string"), Field::Value(std::string("a")));
  EXPECT_EQ(dv("select", "7"), Field::Value(int64_t{7}));
  EXPECT_EQ(dv("time", "14:30"), Field::Value(int64_t{52200000}));
  EXPECT_EQ(dv("email", ""), Field::Value(std::string()));
  Field none = typed("int");
  EXPECT_FALSE(none.DefaultValue().has_value());
}

TEST(SettingsDefault, Forms) {
  auto s = SettingsDefault("Settings.sales.limit");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->IsSetting);
  EXPECT_EQ(s->Category, "sales");
  EXPECT_EQ(s->Name, "limit");
  EXPECT_FALSE(SettingsDefault("today")->IsSetting);
  EXPECT_EQ(SettingsDefault("Settings.sales").error().Text(),
            "invalid uiDefault \"Settings.sales\" (Settings.<category>.<name>)");
}

TEST(Field, ForUIAppliesOverridesInOrder) {
  Field f = typed("string");
  f.Label = "::Old";
  RawField o1;
  o1.Attrs = {{"label", "::First"}, {"readonly", "true"}, {"maxLength", "20"}, {"refFields", "a, ,b"}};
  RawField o2;
  o2.Attrs = {{"label", "::Second"}, {"default", ""}, {"refFilter", "  x = 1 "}};
  f.uiOverrides = {o1, o2};
  auto ui = f.ForUI();
  ASSERT_TRUE(ui) << ui.error().Text();
  EXPECT_EQ(ui->Label, "::Second");
  EXPECT_TRUE(ui->Readonly);
  EXPECT_EQ(ui->MaxLength, 20);
  EXPECT_TRUE(ui->HasDefault);
  EXPECT_EQ(ui->Default, "");
  EXPECT_EQ(ui->RefFields, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ui->RefFilter, "x = 1");
  EXPECT_TRUE(ui->uiOverrides.empty());
  EXPECT_EQ(f.Label, "::Old");

  struct Case {
    const char* attr;
    const char* value;
    const char* want;
  } cases[] = {
      {"nullable", "yes", "field \"f\": invalid value for nullable: \"yes\" (must be 'true' or 'false')"},
      {"uiDefault", "Settings.x", "field \"f\": invalid uiDefault \"Settings.x\" (Settings.<category>.<name>)"},
      {"minLength", "two", "field \"f\": invalid minLength=\"two\": strconv.Atoi: parsing \"two\": invalid syntax"},
  };
  for (const auto& c : cases) {
    Field g = typed("string");
    RawField o;
    o.Attrs = {{c.attr, c.value}};
    g.uiOverrides = {o};
    auto r = g.ForUI();
    ASSERT_FALSE(r) << c.attr;
    EXPECT_EQ(r.error().Text(), c.want);
  }
}

TEST(Bounds, CheckBounds) {
  struct Case {
    const char* type;
    const char* min;
    const char* max;
    int64_t minLen, maxLen;
    const char* pattern;
    const char* want;
  } cases[] = {
      {"string", "1", "", 0, 0, "", "field \"f\": min/max is a number field's range — a string field has none"},
      {"int", "5", "5", 0, 0, "", ""},
      {"int", "6", "5", 0, 0, "", "field \"f\": min 6 is above max 5 — no value could be written"},
      {"int", "abc", "", 0, 0, "", "field \"f\": min=\"abc\" is not a number"},
      {"password", "", "", 0, 10, "", ""},
      {"password", "", "", 3, 0, "", "field \"f\": minLength is a text field's — a password field has no length to check"},
      {"int", "", "", 0, -1, "", "field \"f\": a length cannot be negative"},
      {"int", "", "", 0, 5, "", "field \"f\": maxLength is a text field's — a int field has no length"},
      {"string", "", "", 3, 2, "", "field \"f\": minLength 3 is above maxLength 2 — no value could be written"},
      {"int", "", "", 0, 0, "x", "field \"f\": pattern is a text field's — a int field has no text to match"},
      {"string", "", "", 0, 0, "a)|(b", "field \"f\": pattern: unexpected ): a)|(b"},
  };
  for (const auto& c : cases) {
    Field f = typed(c.type);
    f.Min = c.min;
    f.Max = c.max;
    f.MinLength = c.minLen;
    f.MaxLength = c.maxLen;
    f.Pattern = c.pattern;
    vesk::Error e = checkBounds(f);
    EXPECT_EQ(e.Text(), c.want) << c.type << " " << c.pattern;
  }
  Field sel = typed("select", "string");
  sel.MaxLength = 10;
  EXPECT_FALSE(checkBounds(sel));
}

std::string sentence(const vesk::Result<BoundsMessage>& r) {
  if (!r) return "error: " + r.error().Text();
  if (r->Format.empty()) return "";
  return vesk::text::Sprintf(r->Format.substr(2), std::span<const vesk::text::Arg>(r->Args));
}

TEST(Bounds, BoundsProblem) {
  Field n = typed("int");
  n.Name = "qty";
  n.Min = "10";
  n.Max = "1e6";
  EXPECT_EQ(sentence(n.BoundsProblem(int64_t{7})), "qty is below its minimum: at least 10, and this one is 7.");
  EXPECT_EQ(sentence(n.BoundsProblem(7.5)), "qty is below its minimum: at least 10, and this one is 7.5.");
  EXPECT_EQ(sentence(n.BoundsProblem(2000000.0)), "qty is above its maximum: at most 1e6, and this one is 2000000.");
  EXPECT_EQ(sentence(n.BoundsProblem(std::string("12"))), "");
  EXPECT_EQ(sentence(n.BoundsProblem(std::string("x"))), "error: field \"qty\": \"x\" is not a number");
  EXPECT_EQ(sentence(n.BoundsProblem(OtherValue{"bool"})), "error: field \"qty\": a bool cannot be written to a number field");
  EXPECT_EQ(sentence(n.BoundsProblem(std::monostate{})), "");

  Field s = typed("string");
  s.Name = "code";
  s.MinLength = 3;
  s.MaxLength = 4;
  s.Pattern = "[0-9]{4}|x";
  EXPECT_EQ(sentence(s.BoundsProblem(std::string("日本"))), "code is too short: at least 3 characters, and this one has 2.");
  EXPECT_EQ(sentence(s.BoundsProblem(std::string("日本語"))), "code does not have the format this field takes.");
  EXPECT_EQ(sentence(s.BoundsProblem(std::string("20245"))), "code is too long: at most 4 characters, and this one has 5.");
  EXPECT_EQ(sentence(s.BoundsProblem(std::string("2024"))), "");
  // Alternation cannot escape the anchors: "x" alone matches, "2024x" not.
  s.MinLength = 0;
  s.MaxLength = 0;
  EXPECT_EQ(sentence(s.BoundsProblem(std::string("2024x"))), "code does not have the format this field takes.");
  EXPECT_EQ(sentence(s.BoundsProblem(int64_t{2024})), "error: field \"code\": a int64 cannot be written to a text field");
  s.Truncate = true;
  s.MaxLength = 2;
  s.Pattern = "";
  EXPECT_EQ(sentence(s.BoundsProblem(std::string("long text"))), "");
}

TEST(Bounds, PatternCacheCompilesOnce) {
  auto a = compilePattern("[a-z]+");
  auto b = compilePattern("[a-z]+");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get());
  EXPECT_FALSE(compilePattern("(").has_value());
}

}  // namespace
}  // namespace pkg::models
