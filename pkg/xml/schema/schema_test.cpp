#include "pkg/xml/schema/schema.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pkg/xml/schema/registry.h"

namespace pkg::xml::schema {
namespace {

SchemaPtr mustLoad(std::string_view text) {
  auto s = LoadSchema(text);
  EXPECT_TRUE(s) << (s ? "" : s.error().Text());
  return s ? *s : nullptr;
}

std::vector<std::string> childNames(const SchemaElement& e) {
  std::vector<std::string> out;
  for (const auto& [name, child] : e.Children) out.push_back(name);
  return out;
}

TEST(LoadSchema, Failures) {
  struct Case {
    std::string in, err;
  } cases[] = {
      {"", "schema: unexpected end of input"},
      {"<!-- only a comment -->", "schema: unexpected end of input"},
      {"<a x=1/>", "schema: unexpected end of input"},
      {"<schemas/>", "schema: expected <schema> root, got <schemas>"},
      {"<schema><element name='a'/><element name='b'/></schema>", "schema: multiple root elements"},
      {"<schema></schema>", "schema: no root element defined"},
      {"<schema><!-- none --></schema>", "schema: no root element defined"},
      {"<schema><element/></schema>", "schema: <element> missing 'name' attribute"},
      {"<schema><element ref='a/'/></schema>", "schema: <element> missing 'name' attribute"},
      {"<schema><element name='a'><element name='b'>", "schema: unexpected end in element \"b\""},
      {"<schema><element name='a'><element name='b'></element>&bad;", "schema: unexpected end in element \"a\""},
      {"<schema><element name='a'><attr/></element></schema>", "schema: <attr> missing 'name' in element \"a\""},
      {"<schema><element name='a'><attr name=''/></element></schema>", "schema: <attr> missing 'name' in element \"a\""},
      {"<schema><element name='a'><bogus/></element></schema>", "schema: unexpected tag <bogus> in element \"a\""},
      {"<schema><element name='a'><attr name='x'><y z=1/></attr></element></schema>",
       "XML syntax error on line 1: invalid attribute"},
      {"<schema><element name='a'><element ref='nope'/></element></schema>",
       "schema: <element ref=\"nope\"> has no matching element in scope"},
      {"<schema><element name='r'><element name='a'/><element name='b'><element ref='x/a'/></element></element></schema>",
       "schema: <element ref=\"x/a\"> has no matching element in scope"},
      // A path may not land on a reference that is not resolved yet.
      {"<schema><element name='r'><element name='c'><element ref='a/b'/></element>"
       "<element name='a'><element ref='b'/></element><element name='b'/></element></schema>",
       "schema: <element ref=\"a/b\"> has no matching element in scope"},
  };
  for (const Case& c : cases) {
    auto s = LoadSchema(c.in);
    ASSERT_FALSE(s) << c.in;
    EXPECT_EQ(s.error().Text(), c.err) << c.in;
  }
}

TEST(LoadSchema, DeclarationsAttributesAndOrder) {
  SchemaPtr s = mustLoad(
      "<?xml version='1.0'?>\n<!-- leading comment -->\n"
      "<schema>\n"
      "  <note>text and <element name='root'>"
      "    <attr name='b' required='true'/><attr name='a'/><attr name='c' required='yes'/>"
      "    <attr name='d' required='true'><ignored/>text</attr><attr name='b'/>"
      "    <element name='x'><attr name='one'/></element>"
      "    <element name='y'/>"
      "    <element name='x'><attr name='two'/></element>"
      "  </element></note>\n"
      "</schema>");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Name, "root");
  EXPECT_EQ(s->Attrs, (std::vector<std::string>{"b", "a", "c", "d"}));
  EXPECT_EQ(s->RequiredAttrs, (std::vector<std::string>{"b", "d"}));
  EXPECT_FALSE(s->HasAttr("e"));
  // A repeated child name replaces the earlier one in its place.
  EXPECT_EQ(childNames(*s), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(s->Child("x")->HasAttr("two"));
  EXPECT_FALSE(s->Child("x")->HasAttr("one"));
}

TEST(LoadSchema, ReferencesResolveInScope) {
  SchemaPtr s = mustLoad(
      "<schema><element name='menu'>"
      "<element name='item'>"
      "  <element ref='item'/>"
      "  <element name='group'><attr name='g'/><element ref='item'/></element>"
      "  <element name='column'><element ref='item'/><element ref='group'/><element ref='later'/></element>"
      "  <element name='later'/>"
      "</element>"
      "<element name='list'><element name='field'><attr name='name'/></element></element>"
      "<element name='detail'><element ref='list/field' name='ignored'><element name='dropped'/></element></element>"
      "</element></schema>");
  ASSERT_TRUE(s);
  const SchemaElement* item = s->Child("item");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Child("item"), item);  // recursion
  const SchemaElement* group = item->Child("group");
  EXPECT_EQ(group->Child("item"), item);
  const SchemaElement* column = item->Child("column");
  EXPECT_EQ(column->Child("item"), item);
  EXPECT_EQ(column->Child("group"), group);  // the group declared inside item
  EXPECT_EQ(column->Child("later"), item->Child("later"));  // forward
  const SchemaElement* field = s->Child("list")->Child("field");
  EXPECT_EQ(s->Child("detail")->Child("field"), field);
  EXPECT_TRUE(field->Ref.empty());
}

SchemaPtr views() {
  auto s = GetSchema("views");
  EXPECT_TRUE(s) << (s ? "" : s.error().Text());
  return s ? *s : nullptr;
}

TEST(ValidateWithSchema, ProblemsInDocumentOrder) {
  SchemaPtr v = views();
  ASSERT_TRUE(v);
  struct Case {
    std::string doc;
    std::vector<std::string> problems;
  } cases[] = {
      {"<views><list><field name='a'/></list></views>", {}},
      {"<views><list><bogus x='1'><inner y='2'/></bogus></list></views>",
       {"unexpected element <bogus> in <list>", "unexpected element <inner> in <bogus>"}},
      {"<model name='x'><field/></model>", {"expected root element <views>, got <model>"}},
      {"<views xmlns='urn:v' xmlns:p='urn:p' p:anything='1'><list p:sort='x'/></views>",
       {"<views>: unknown attribute \"xmlns\""}},
      {"<v:views xmlns:v='urn:v'><v:list/></v:views>", {}},
      {"<views><detail><banner a='1' b='2'/></detail></views>",
       {"<banner>: unknown attribute \"a\"", "<banner>: unknown attribute \"b\"",
        "<banner>: missing required attribute \"text\""}},
      {"<views><detail><actions><action z='1'/></actions></detail></views>",
       {"<action>: unknown attribute \"z\"", "<action>: missing required attribute \"name\"",
        "<action>: missing required attribute \"label\""}},
      // A required attribute counts whatever its prefix.
      {"<views><detail><section p:name='x'/></detail></views>", {}},
      // Cyclic layouts nest as deep as the document goes.
      {"<views><detail><row><col><row><card><group><field name='a'/></group></card></row></col></row></detail></views>",
       {}},
      {"<views><detail><card><card/></card></detail></views>", {"unexpected element <card> in <card>"}},
      // Cut off in the middle: what came before, nothing more.
      {"<views><list><bogus/><field name='a' x='1'/><field name='b' y='", {"unexpected element <bogus> in <list>",
                                                                           "<field>: unknown attribute \"x\""}},
      {"<views><bad/></views><views><worse/></views><model/>",
       {"unexpected element <bad> in <views>", "unexpected element <worse> in <views>",
        "expected root element <views>, got <model>"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidateWithSchema(c.doc, *v), c.problems) << c.doc;
}

TEST(Registry, NamesAndSources) {
  auto names = Names();
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"dataset", "menu", "model", "module", "settings", "views"}));
  for (const std::string& n : *names) {
    auto src = Source(n);
    ASSERT_TRUE(src) << n;
    EXPECT_NE(src->find("<schema>"), std::string::npos);
    auto s = GetSchema(n);
    ASSERT_TRUE(s) << n << ": " << s.error().Text();
    EXPECT_EQ((*s)->Name, n);
  }
  auto missing = Source("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "schema \"nope\" not found");
}

TEST(Registry, UnknownSchemaFailsEveryTime) {
  for (int i = 0; i < 2; i++) {
    auto s = GetSchema("nope");
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().Text().starts_with("schema \"nope\" not found: ")) << s.error().Text();
  }
  // Only clean names reach the folder.
  EXPECT_FALSE(GetSchema("x/../views"));
  EXPECT_FALSE(GetSchema("../schemas/views"));
}

TEST(Registry, OneLoadSharedByAllThreads) {
  std::vector<const SchemaElement*> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); i++) {
    threads.emplace_back([&got, i] {
      auto s = GetSchema(i % 2 ? "menu" : "model");
      got[i] = s ? s->get() : nullptr;
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < got.size(); i++) {
    ASSERT_NE(got[i], nullptr);
    EXPECT_EQ(got[i], got[i % 2]);
  }
}

TEST(BuiltInSchemas, MenuItemsNest) {
  auto menu = GetSchema("menu");
  ASSERT_TRUE(menu);
  const SchemaElement* item = (*menu)->Child("section")->Child("item");
  EXPECT_EQ(item->Child("item"), item);
  EXPECT_EQ(item->Child("column")->Child("group"), item->Child("group"));
  EXPECT_EQ(ValidateWithSchema("<menu><section><item label='a'><column><group label='g'><item label='b'/></group>"
                               "</column></item></section></menu>",
                               **menu),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace pkg::xml::schema
