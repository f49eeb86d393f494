#include "pkg/models/options.h"

#include <gtest/gtest.h>

namespace pkg::models {
namespace {

TEST(Options, ParseAndJSON) {
  auto r = ParseOptionsXML(R"(<options><option model="crm_contact" field="status" value="vip" label="::VIP"
    variant="success"/><option model="contact" field="status" value="x" label="X"/></options>)");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  ASSERT_EQ(r->Items.size(), 2u);
  EXPECT_EQ(MarshalJSON(*r),
            R"({"items":[{"model":"crm_contact","field":"status","value":"vip","label":"::VIP","variant":"success"},)"
            R"({"model":"contact","field":"status","value":"x","label":"X"}]})");
  EXPECT_EQ(MarshalJSON(*ParseOptionsXML("<options/>")), "{}");
}

TEST(Options, Errors) {
  struct Case {
    std::string_view xml, err;
  } cases[] = {
      {"<options><option field='s' value='v' label='l'/></options>", "option[0]: model is required"},
      {"<options><option model='crm_contact_x' field='s' value='v' label='l'/></options>",
       R"(option[0]: model "crm_contact_x" is not a valid identifier)"},
      {"<options><option model='crm_contact' value='v' label='l'/></options>", "option[0]: field is required"},
      {"<options><option model='crm_contact' field='st-atus' value='v' label='l'/></options>",
       R"(option[0]: field "st-atus" is not a valid identifier)"},
      {"<options><option model='c' field='s' label='l'/></options>", "option[0]: value is required"},
      {"<options><option model='c' field='s' value='v'/></options>", "option[0]: label is required"},
      {"<options><option model='c' field='s' value='v' label='l'/><option model='c' field='s' value='v' label='l' "
       "ref='x'/></options>",
       R"(option[1]: unknown attribute "ref")"},
      // the attribute walk comes first: an unknown attribute wins over a missing model
      {"<options><option bogus='1'/></options>", R"(option[0]: unknown attribute "bogus")"},
      {"<options><option model='c' field='s' value='v' label='l'>", ""},
  };
  for (const auto& c : cases) {
    auto r = ParseOptionsXML(c.xml);
    ASSERT_FALSE(r.has_value()) << c.xml;
    if (!c.err.empty()) {
      EXPECT_EQ(r.error().Text(), c.err) << c.xml;
    }
    auto v = ValidateOptionsXML(c.xml);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().Text(), r.error().Text());
  }
  EXPECT_TRUE(ValidateOptionsXML("<options/>").has_value());
}

}  // namespace
}  // namespace pkg::models
