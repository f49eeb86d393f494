#include <gtest/gtest.h>

#include <string>

#include "pkg/models/internal.h"
#include "pkg/models/parse.h"

namespace pkg::models {
namespace {

// Parses one field inside a model named m.
vesk::Result<Field> field(const std::string& attrs, const std::string& body = "") {
  auto m = ParseModelXML("<model name=\"m\"><field " + attrs + ">" + body + "</field></model>");
  if (!m) return std::unexpected(m.error());
  return m->Fields[1];
}

std::string errOf(const std::string& attrs, const std::string& body = "") {
  auto f = field(attrs, body);
  return f ? "<ok>" : f.error().Text();
}

TEST(ParseField, FailureMessages) {
  struct Case {
    const char* attrs;
    const char* want;
  } cases[] = {
      {R"(name="a" type="string" uiDefault="Settings.x")",
       "model m: field \"a\": invalid uiDefault \"Settings.x\" (Settings.<category>.<name>)"},
      {R"(name="a" type="decimal")",
       "model m: field \"a\": \"decimal\" is not a field type — use float or money for a number with decimals, "
       "encrypted for a secret (docs/MODEL.md)"},
      {R"(name="a" transient="True")",
       "model m: field \"a\": \"\" is not a field type — use float or money for a number with decimals, encrypted for "
       "a secret (docs/MODEL.md)"},
      {R"(name="select" type="string")",
       "model m: field \"select\": the name is a word SQL keeps for itself — name it for what it holds (validFrom, "
       "startsOn)"},
      {R"(name="a" type="condition")",
       "model m: field \"a\": a condition needs ref=\"<model>\" — the model whose fields it filters"},
      {R"(name="a" type="duration" units="weeks")",
       "model m: field \"a\": unknown duration unit \"weeks\" — one of minutes, hours, days"},
      {R"(name="a" type="duration" default="1.5h")",
       "model m: field \"a\": invalid duration \"1.5h\" — a whole number of minutes, or one with a unit (90m, 2h, 7d)"},
      {R"(name="a" type="int" units="hours")",
       "model m: field \"a\": units is a duration field's — a int field has no units to offer"},
      {R"(name="a" type="email" multiple="yes")", "model m: field \"a\": multiple must be true, got \"yes\""},
      {R"(name="a" type="string" multiple="true")",
       "model m: field \"a\": multiple is an email field's — a string field holds one value"},
      {R"(name="a" type="star" quickEdit="true")",
       "model m: field \"a\": quickEdit needs a list to pick from — only a select, lookup or modelRef field can have "
       "it, not a bool"},
      {R"(name="a" type="int" history="yes")", "model m: field \"a\": history must be true or false, got \"yes\""},
      {R"(name="a" type="password" anonymize="keep")",
       "model m: field \"a\": anonymize=\"keep\" cannot carry a password across — the platform never copies one"},
      {R"(name="a" type="string" anonymize="null")",
       "model m: field \"a\": anonymize=\"null\" needs nullable=\"true\" — a NOT NULL column refuses it"},
      {R"(name="a" type="int" anonymize="empty")",
       "model m: field \"a\": anonymize=\"empty\" writes text, which a int column cannot hold"},
      {R"(name="a" type="string" unique="true" anonymize="empty")",
       "model m: field \"a\": anonymize=\"empty\" gives every row the same value, which a unique column refuses — use "
       "\"label\""},
      {R"(name="a" type="int" anonymize="email")",
       "model m: field \"a\": anonymize=\"email\" writes text, which a int column cannot hold"},
      {R"(name="a" type="int" anonymize="zero")",
       "model m: field \"a\": anonymize must be one of label, email, null, empty, keep, got \"zero\""},
      {R"(name="a" type="int" wipe="zero")", "model m: field \"a\": wipe must be \"reset\", got \"zero\""},
      {R"(name="a" type="int" wipe="reset" default="")", "model m: field \"a\": wipe=\"reset\" needs a default or nullable"},
      {R"(name="a" type="int" formula="1" readonly="false")",
       "model m: field \"a\": a formula field is computed by the database and cannot be writable"},
      {R"(name="a" type="int" formula="1" default="2")",
       "model m: field \"a\": a formula field cannot carry a default — the formula is its one value source"},
      {R"(name="a" type="int" formula="1" unique="true")",
       "model m: field \"a\": a formula field cannot be unique — constrain the columns it derives from instead"},
      {R"(name="a" type="int" formula="1" transient="true")",
       "model m: field \"a\": a formula field is a real stored column, not transient"},
      {R"(name="a" type="password" formula="1")", "model m: field \"a\": a password field cannot carry a formula"},
      {R"(name="a" type="int" formula="ID + 1")",
       "model m: field \"a\": a formula cannot read id — MySQL computes no column from the auto-increment key; keep "
       "the value in a plain column the module writes"},
      {R"(name="a" type="int" required="yes")", "model m: field \"a\": required must be \"true\" or \"false\", got \"yes\""},
      {R"(name="a" type="encrypted" default="x")",
       "model m: field \"a\": an encrypted field takes no default — it would put the plaintext in the schema"},
      {R"(name="a" type="encrypted" unique="true")",
       "model m: field \"a\": an encrypted field cannot be unique — the same value seals differently every time, so the "
       "index would never collide"},
      {R"(name="a" type="int" signup="maybe")",
       "model m: field \"a\": signup must be \"optional\" or \"required\", got \"maybe\""},
      {R"(name="a" type="int" signup="optional" readonly="true")",
       "model m: field \"a\": a non-writable field cannot be a sign-up question"},
      {R"(name="a" type="int" refFilter="x = 1")", "model m: field \"a\": refFilter requires a ref"},
      {R"(name="a" type="string" minLength="x")",
       "model m: field \"a\": minLength: strconv.Atoi: parsing \"x\": invalid syntax"},
      {R"(name="a" type="string" dbType="text")", "model m: field \"a\": dbType=\"text\" is only for an encrypted field"},
      {R"(name="a" type="encrypted" dbType="blob")",
       "model m: field \"a\": an encrypted field's dbType is \"text\" or nothing, got \"blob\""},
      {R"(name="a" type="encrypted" maxLength="741")",
       "model m: field \"a\": an encrypted field over 740 characters does not fit sealed in its column — declare "
       "dbType=\"text\""},
      {R"(name="a" type="image" maxSize="1.5MB")",
       "model m: field \"a\": maxSize: invalid size \"1.5MB\": expected a byte count or a KB/MB size"},
      {R"(name="a" type="string" maxSize="1KB")",
       "model m: field \"a\": maxSize is only valid on an image, file or markdown field"},
      {R"(name="a" type="string" truncate="1")",
       "model m: field \"a\": invalid value for truncate: \"1\" (must be 'true' or 'false')"},
      {R"(name="a" type="string" truncate="true")",
       "model m: field \"a\": truncate needs a maxLength — it is the length to cut to"},
      {R"(name="a" type="string" min="1")",
       "model m: field \"a\": min/max is a number field's range — a string field has none"},
      {R"(name="a" type="int" untrusted="true")",
       "model m: field \"a\": untrusted is for a field holding free text — a int holds no sentence anybody wrote"},
      {R"(name="a" type="email" translatable="true")",
       "model m: field \"a\": translatable is for a string or a text — a email is not written in a language"},
      {R"(name="a" type="int" writtenBy="billing.x")", "model m: field \"a\": writtenBy \"billing.x\" is not a module name"},
      {R"(name="a" type="select" foreignKey="yes")",
       "model m: field \"a\": foreignKey must be \"true\" or \"false\", got \"yes\""},
      {R"(name="a" type="select" foreignKey="true")", "model m: field \"a\": foreignKey is only valid on a lookup field"},
      {R"(name="a" type="int" deleteRule="cascade")", "model m: field \"a\": deleteRule is only valid on a lookup field"},
      {R"(name="aId" type="lookup" ref="x" deleteRule="drop")",
       "model m: field \"aId\": deleteRule must be \"cascade\", \"set null\" or \"restrict\", got \"drop\""},
      {R"(name="aId" type="lookup" ref="x" deleteRule="set null")",
       "model m: field \"aId\": deleteRule \"set null\" needs nullable=\"true\" — there is no NULL to set on a NOT NULL "
       "column"},
  };
  for (const auto& c : cases) EXPECT_EQ(errOf(c.attrs), c.want) << c.attrs;
}

TEST(ParseField, RewritesAndDerivedValues) {
  auto star = field(R"(name="fav" type="star")");
  ASSERT_TRUE(star);
  EXPECT_EQ(star->Type, "bool");
  EXPECT_TRUE(star->Star);

  auto dur = field(R"(name="d" type="duration" default="1h" min="30" max="2d" units="hours,minutes")");
  ASSERT_TRUE(dur) << dur.error().Text();
  EXPECT_EQ(dur->Type, "int");
  EXPECT_EQ(dur->Default, "60");
  EXPECT_EQ(dur->Min, "30");
  EXPECT_EQ(dur->Max, "2880");
  EXPECT_EQ(dur->Units, (std::vector<std::string>{"hours", "minutes"}));
  auto all = field(R"(name="d" type="duration")");
  EXPECT_EQ(all->Units, (std::vector<std::string>{"minutes", "hours", "days"}));

  auto f = field(R"(name="t" type="int" formula="price * 2")");
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->Readonly && f->Nullable);
  EXPECT_FALSE(f->Required);

  EXPECT_TRUE(field(R"(name="a" type="string")")->Required);
  EXPECT_FALSE(field(R"(name="a" type="string" default="")")->Required);
  EXPECT_FALSE(field(R"(name="a" type="string" nullable="yes")")->Nullable);
  EXPECT_FALSE(field(R"(name="a" type="string" readonly="true" required="true")")->Required);

  EXPECT_EQ(field(R"(name="i" type="image")")->MaxSize, 102400);
  EXPECT_EQ(field(R"(name="i" type="markdown")")->MaxSize, 5242880);
  EXPECT_EQ(field(R"(name="i" type="file" maxSize="2MB")")->MaxSize, 2097152);

  EXPECT_TRUE(field(R"(name="a" type="string" api="0")")->APIExclude);
  EXPECT_FALSE(field(R"(name="a" type="string" api="no")")->APIExclude);
  EXPECT_TRUE(field(R"(name="a" type="encrypted")")->APIExclude);

  auto l = field(R"(name="aId" type="lookup" ref="x" deleteRule=" Cascade " refFields="name, ,email")");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->DeleteRule, "cascade");
  EXPECT_EQ(l->RefFields, (std::vector<std::string>{"name", "email"}));
  EXPECT_FALSE(l->ForeignKey.has_value());

  auto s = field(R"(name="s" type="select" dbType="string")", R"(<option value="a" label="::A" variant="ok"/>)");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->Options.size(), 1u);
  EXPECT_EQ(s->Options[0].Variant, "ok");

  EXPECT_EQ(errOf(R"(name="e" type="encrypted" maxLength="740")"), "<ok>");
  EXPECT_EQ(errOf(R"(name="e" type="encrypted" maxLength="5000" dbType="text")"), "<ok>");
  EXPECT_EQ(errOf(R"(name="w" type="int" writtenBy="billing2")"), "<ok>");
  EXPECT_EQ(errOf(R"(name="a" type="string" anonymize="empty")"), "<ok>");
  EXPECT_EQ(errOf(R"(name="a" type="int" wipe="reset" default="0")"), "<ok>");
  EXPECT_EQ(errOf(R"(name="t" transient="true")"), "<ok>");
  EXPECT_EQ(errOf(R"(name="x y" type="string")"), "<ok>");  // not an identifier: passes the reserved-word check
}

TEST(FormulaReadsID, QuotesDotsAndSuffixes) {
  struct Case {
    const char* formula;
    bool want;
  } cases[] = {
      {"id + 1", true},      {"`id` * 2", true},           {"(ID)", true},        {"'the id' || x", false},
      {"paidId + 1", false}, {"t.id", false},              {"id_x", false},       {"'it''s' || id", true},
      {"concat('a', idx)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(formulaReadsID(c.formula), c.want) << c.formula;
}

}  // namespace
}  // namespace pkg::models
