#include "pkg/models/option_merge.h"

#include <gtest/gtest.h>

namespace pkg::models {
namespace {

using ModelPtr = std::shared_ptr<const Model>;

Field selectField(std::string name, std::vector<std::pair<std::string, std::string>> opts) {
  Field f;
  f.Name = std::move(name);
  f.Type = "select";
  for (auto& [v, l] : opts) f.Options.push_back(Option{v, l, "", "", "", false});
  return f;
}

ModelPtr model(std::string name, std::string module, std::vector<Field> fields) {
  auto m = std::make_shared<Model>();
  m->Name = std::move(name);
  m->Module = std::move(module);
  m->Fields = std::move(fields);
  return m;
}

OptionContribution contrib(std::string module, std::string target, std::string field, std::string value,
                           std::string label) {
  return OptionContribution{std::move(module), std::move(target), std::move(field),
                            Option{std::move(value), std::move(label), "warn", "", "", false}};
}

std::vector<std::string> values(const ModelPtr& m, std::string_view field) {
  std::vector<std::string> out;
  for (const Option& o : m->Field(field)->Options) out.push_back(o.Value);
  return out;
}

// crm_contact (module crm) with a select status (open, done), a lookup and
// a modelRef select; sales_order untouched.
struct MergeFixture : ::testing::Test {
  void SetUp() override {
    Field lookup;
    lookup.Name = "ownerId";
    lookup.Type = "lookup";
    Field ref = selectField("target", {});
    ref.RefIdField = "targetId";
    contact = model("crm_contact", "crm", {selectField("status", {{"open", "::Open"}, {"done", "::Done"}}), lookup, ref});
    order = model("sales_order", "sales", {selectField("state", {{"new", "New"}})});
    models = {order, contact};
  }
  ModelPtr contact, order;
  std::vector<ModelPtr> models;
};

TEST_F(MergeFixture, NoContributionsGivesTheSameList) {
  auto r = MergeSelectOptions(models, {});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Models, models);
  EXPECT_TRUE(r->Leftovers.empty());
}

TEST_F(MergeFixture, OrderLeftoversAndUnchangedInputs) {
  auto r = MergeSelectOptions(models, {
                                          contrib("zeta", "crm_contact", "status", "z1", "Z1"),
                                          contrib("hr", "hr_employee", "kind", "x", "X"),
                                          contrib("alpha", "crm_contact", "status", "a1", "A1"),
                                          contrib("zeta", "crm_contact", "status", "z2", "Z2"),
                                          contrib("alpha", "crm_contact", "status", "a2", "A2"),
                                          contrib("ap", "aa_missing", "f", "y", "Y"),
                                      });
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  ASSERT_EQ(r->Models.size(), 2u);
  EXPECT_EQ(r->Models[0], order);  // untouched: the same pointer, not a copy
  EXPECT_NE(r->Models[1], contact);
  EXPECT_EQ(values(r->Models[1], "status"), (std::vector<std::string>{"open", "done", "a1", "a2", "z1", "z2"}));
  EXPECT_EQ(r->Models[1]->Field("status")->Options[2].Variant, "warn");
  // the model passed in keeps only its own options
  EXPECT_EQ(values(contact, "status"), (std::vector<std::string>{"open", "done"}));
  ASSERT_EQ(r->Leftovers.size(), 2u);
  EXPECT_EQ(r->Leftovers[0].Model, "aa_missing");
  EXPECT_EQ(r->Leftovers[1].Model, "hr_employee");
}

TEST_F(MergeFixture, Refusals) {
  struct Case {
    OptionContribution c;
    std::string_view err;
  } cases[] = {
      {contrib("crm", "crm_contact", "status", "new", "New"),
       R"(module "crm" registers an option on its own model "crm_contact" — declare it in the model's field instead)"},
      {contrib("x", "crm_contact", "nope", "v", "V"),
       R"(module "x" registers an option on "crm_contact"."nope", which is not a field of the model)"},
      {contrib("x", "crm_contact", "ownerId", "v", "V"),
       R"(module "x" registers an option on "crm_contact"."ownerId", which is type "lookup" — options go on a select)"},
      {contrib("x", "crm_contact", "target", "v", "V"),
       R"(module "x" registers an option on "crm_contact"."target", which is a modelRef — its options are the installed models)"},
      {contrib("x", "crm_contact", "status", "open", "::Open"),
       R"(option value collision on "crm_contact"."status": model crm_contact and module "x" both declare value "open" — values are durable data, pick a free one)"},
      {contrib("x", "crm_contact", "status", "open2", "::Open"),
       R"(option label collision on "crm_contact"."status": model crm_contact and module "x" both declare label "::Open" — two identical entries would be indistinguishable, rename one)"},
      // labels compare exactly
      {contrib("x", "crm_contact", "status", "open2", "::open"), ""},
  };
  for (const auto& c : cases) {
    auto r = MergeSelectOptions(models, {c.c});
    if (c.err.empty()) {
      EXPECT_TRUE(r.has_value());
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.err;
    EXPECT_EQ(r.error().Text(), c.err);
  }
}

TEST_F(MergeFixture, CollisionBetweenModulesNamesTheFirst) {
  // beta comes second in module order, so alpha owns the value
  auto r = MergeSelectOptions(models, {contrib("beta", "crm_contact", "status", "v", "B"),
                                       contrib("alpha", "crm_contact", "status", "v", "A"),
                                       contrib("alpha", "sales_order", "state", "s", "S")});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(),
            R"(option value collision on "crm_contact"."status": module alpha and module "beta" both declare value "v" — values are durable data, pick a free one)");
  // nothing was merged into the inputs
  EXPECT_EQ(values(order, "state"), (std::vector<std::string>{"new"}));
  // value before label: the same value with another label is a value collision
  r = MergeSelectOptions(models, {contrib("a", "crm_contact", "status", "v", "A"),
                                  contrib("b", "crm_contact", "status", "v", "B")});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Text().find("option value collision"), std::string::npos);
}

}  // namespace
}  // namespace pkg::models
