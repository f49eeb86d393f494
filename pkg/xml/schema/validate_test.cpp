#include "pkg/xml/schema/validate.h"

#include <gtest/gtest.h>

#include <string>

namespace pkg::xml::schema {
namespace {

// The error text, or "" for a valid file.
std::string text(const vesk::Result<void>& r) { return r ? "" : r.error().Text(); }

TEST(ValidateViewXML, ValidAndInvalid) {
  EXPECT_EQ(text(ValidateViewXML("<views><list sort='name'><field name='name' width='10'/></list>"
                                 "<detail><header><field name='name'/></header><field name='name'/>"
                                 "<relatedList ref='lines'><field name='qty'/></relatedList></detail></views>")),
            "");
  EXPECT_EQ(text(ValidateViewXML("<views><list><field name='a' colour='red'/></list></views>")),
            "validation errors:\n  - <field>: unknown attribute \"colour\"");
  auto r = ValidateViewXML("<views><list><x/><field/></list></views>");
  ASSERT_FALSE(r);
  auto* v = vesk::errorx::As<ValidationError>(r.error());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Problems, (std::vector<std::string>{"unexpected element <x> in <list>",
                                                   "<field>: missing required attribute \"name\""}));
  EXPECT_EQ(r.error().Text(),
            "validation errors:\n  - unexpected element <x> in <list>\n  - <field>: missing required attribute \"name\"");
}

// A malformed view file is never reported valid: the problems before the
// fault, then the reader's error.
TEST(ValidateViewXML, MalformedFileFails) {
  EXPECT_EQ(text(ValidateViewXML("<views><list><field name='a'/></list><detail>")),
            "validation errors:\n  - invalid XML: XML syntax error on line 1: unexpected EOF");
  EXPECT_EQ(text(ValidateViewXML("<views>\n<list><bogus/><field name='&x;'/></list></views>")),
            "validation errors:\n  - unexpected element <bogus> in <list>\n"
            "  - invalid XML: XML syntax error on line 2: invalid character entity &x;");
}

TEST(ValidateModelXML, SemanticRules) {
  struct Case {
    std::string name, fields, err;
  } cases[] = {
      {"valid", "<field name='title' type='string'/><field name='customerId' type='lookup' ref='customer'/>", ""},
      {"lookup without ref, name ends in Id", "<field name='customerId' type='lookup'/>",
       "validation errors:\n  - field 'customerId': lookup type requires 'ref' attribute"},
      {"qualified ref and bad suffix", "<field name='customer' type='lookup' ref='sales.customer'/>",
       "validation errors:\n"
       "  - field 'customer': invalid ref format 'sales.customer' - use plain model name, not 'module.model'\n"
       "  - field 'customer': lookup field must end in 'Id' (name it 'customerId')"},
      {"lookup without ref nor suffix", "<field name='owner' type='lookup'/>",
       "validation errors:\n  - field 'owner': lookup type requires 'ref' attribute\n"
       "  - field 'owner': lookup field must end in 'Id' (name it 'ownerId')"},
      {"set without ref", "<field name='tags' type='set'/>",
       "validation errors:\n  - field 'tags': set type requires 'ref' attribute"},
      {"set with qualified ref", "<field name='tags' type='set' ref='a.b'/>",
       "validation errors:\n  - field 'tags': invalid ref format 'a.b' - use plain model name, not 'module.model'"},
      {"transient without type", "<field name='t' transient='true'/>", ""},
      {"transientType without type", "<field name='t' transientType='string'/>", ""},
      {"transient sum", "<field name='t' transient='true' formula='x' sum='true'/>",
       "validation errors:\n  - <field>: unknown attribute \"sum\"\n"
       "  - field 't': sum is not allowed on a transient field (not a stored column)"},
      {"TRUE is not transient", "<field name='t' transient='TRUE'/>",
       "validation errors:\n  - field[0] 't': missing required attribute 'type'"},
      {"sum on a string", "<field name='s' type='string' sum='true'/>",
       "validation errors:\n  - <field>: unknown attribute \"sum\"\n"
       "  - field 's': sum requires a numeric type (int, bigint, float, decimal, money), got 'string'"},
      {"sum without type", "<field name='s' sum='true'/>",
       "validation errors:\n  - <field>: unknown attribute \"sum\"\n"
       "  - field[0] 's': missing required attribute 'type'\n"
       "  - field 's': sum requires a numeric type (int, bigint, float, decimal, money), got ''"},
      {"sum on money", "<field name='s' type='money' sum='true'/>",
       "validation errors:\n  - <field>: unknown attribute \"sum\""},
      {"third field without type", "<field name='a' type='int'/><field name='b' type='int'/><field name='c'/>",
       "validation errors:\n  - field[2] 'c': missing required attribute 'type'"},
      // An empty name is carried, so only the missing one is a schema problem.
      {"nameless field passed over", "<field type='lookup'/><field name=''/>",
       "validation errors:\n  - <field>: missing required attribute \"name\""},
      {"options need labels",
       "<field name='state' type='select'><option value='a' label='A'/><option value='b' ref='x'/><option/></field>",
       "validation errors:\n  - <option>: missing required attribute \"value\"\n"
       "  - field 'state': option 'b' needs a label\n  - field 'state': option '' needs a label"},
      {"later attribute wins", "<field name='x' type='lookup' p:type='int'/>", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(ValidateModelXML("<model name='m'>" + c.fields + "</model>")), c.err) << c.name;
  }
}

// Fields are gathered from the model, its composites, then each group (own
// fields before those of its composites); indexes follow that order.
TEST(ValidateModelXML, FieldOrderAcrossCompositesAndGroups) {
  auto problems = validateModelSemantics(*vesk::xmlread::Read(
      "<model><group><field name='g1'/><composite><field name='gc1'/></composite><field name='g2'/></group>"
      "<composite><field name='c1'/></composite><field name='m1'/></model>"));
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "field[0] 'm1': missing required attribute 'type'",
                          "field[1] 'c1': missing required attribute 'type'",
                          "field[2] 'g1': missing required attribute 'type'",
                          "field[3] 'g2': missing required attribute 'type'",
                          "field[4] 'gc1': missing required attribute 'type'",
                      }));
}

TEST(ValidateModelXML, UnreadableFiles) {
  EXPECT_EQ(text(ValidateModelXML("<views/>")),
            "validation errors:\n  - expected root element <model>, got <views>\n"
            "  - invalid XML: expected element type <model> but have <views>");
  EXPECT_EQ(text(ValidateModelXML("<model><bogus/><field name='a' type='int'")),
            "validation errors:\n  - unexpected element <bogus> in <model>\n"
            "  - invalid XML: XML syntax error on line 1: unexpected EOF");
  EXPECT_EQ(text(ValidateModelXML("")), "validation errors:\n  - invalid XML: EOF");
}

TEST(ValidateDatasetXML, SchemaThenReadable) {
  EXPECT_EQ(text(ValidateDatasetXML("<dataset model='order' label='::orders'>"
                                    "<dimension name='d' label='D' field='day'/>"
                                    "<measure name='n' label='N' agg='count'/></dataset>")),
            "");
  // The schema passes it, the dataset's own rules do not.
  EXPECT_EQ(text(ValidateDatasetXML("<dataset model='order' label='::orders'>"
                                    "<dimension name='d' label='D'><bucket label='b'/></dimension>"
                                    "<measure name='n' label='N' agg='count'/></dataset>")),
            "dataset: dimension \"d\": field is required");
  EXPECT_EQ(text(ValidateDatasetXML("<dataset label='x'><measure name='n'/></dataset>")),
            "validation errors:\n  - <dataset>: missing required attribute \"model\"\n"
            "  - <measure>: missing required attribute \"label\"");
  EXPECT_EQ(text(ValidateDatasetXML("<dataset model='m' label='l'><measure name='n' label='&x;'/></dataset>")),
            "invalid XML syntax: XML syntax error on line 1: invalid character entity &x;");
}

}  // namespace
}  // namespace pkg::xml::schema
