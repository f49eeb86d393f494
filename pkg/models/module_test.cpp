#include "pkg/models/module.h"

#include "pkg/models/parse.h"
#include "pkg/models/view.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "vesk/errorx/user.h"
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/host.h"
#include "vesk/vfs/rooted.h"
#include "vesk/vfs/virtual.h"

namespace pkg::models {
namespace {

vesk::vfs::FSPtr tree(const std::map<std::string, std::string>& files) {
  auto fs = vesk::vfs::NewVirtualFS();
  for (const auto& [path, data] : files) {
    auto r = vesk::vfs::WritePath(*fs, path, data);
    EXPECT_TRUE(r) << path << ": " << r.error().Text();
  }
  return fs;
}

std::string load(const std::map<std::string, std::string>& files) {
  auto r = ParseModuleModels(tree(files), "crm");
  if (r) return "<ok>";
  EXPECT_NE(vesk::errorx::As<vesk::errorx::UserError>(r.error()), nullptr) << r.error().Text();
  return r.error().Text();
}

const std::string kContact =
    R"(<model label="::Contact" permission="crm.contacts" realm="staff"><field name="name" type="string" label="::Name"/>)"
    R"(<field name="companyId" type="lookup" ref="company" nullable="true" refFields="email" label="::Company"/>)"
    R"(<field name="tags" type="tags" label="::Tags"/><field name="labels" type="tags" label="::Labels" link="crm_contactLabel"/>)"
    R"(</model>)";
const std::string kCompany = R"(<model label="::Company"><field name="name" type="string" label="::Name"/></model>)";

TEST(ParseModuleModels, EmptyOrMissingFolder) {
  auto none = ParseModuleModels(tree({{"/other/models/x.xml", "<model/>"}}), "crm");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto noxml = ParseModuleModels(tree({{"/crm/models/readme.txt", "hi"}, {"/crm/models/x.XML", "<nope"}}), "crm");
  ASSERT_TRUE(noxml) << noxml.error().Text();
  EXPECT_TRUE(noxml->empty());
}

TEST(ParseModuleModels, LoadsNamesViewsTagsAndLinks) {
  auto r = ParseModuleModels(
      tree({{"/crm/models/sub/contact.xml", kContact},
            {"/crm/models/company.xml", kCompany},
            {"/crm/views/contact.xml",
             R"(<views><list><field name="companyEmail"/></list><detail editIf="companyIdName = 'x'">)"
             R"(<actions><action name="call" label="::Call" visibleIf="Settings.crm.calls = true"/></actions>)"
             R"(<relatedList ref="note"><action name="add" label="::Add" handler="notes.add"/></relatedList></detail></views>)"}}),
      "crm");
  ASSERT_TRUE(r) << r.error().Text();
  std::vector<std::string> names;
  for (const auto& m : *r) names.push_back(m->Name);
  // Files in walk order (company before sub/), then tag models, then links.
  ASSERT_EQ(names.size(), 5u) << testing::PrintToString(names);
  EXPECT_EQ(names[0], "crm_company");
  EXPECT_EQ(names[1], "crm_contact");
  EXPECT_EQ(names[2], "crm_contactTag");
  EXPECT_EQ(names[3], "crm_contactContactTag");
  EXPECT_EQ(names[4], "crm_contactLabel");

  const Model& c = *(*r)[1];
  EXPECT_EQ(c.Module, "crm");
  EXPECT_EQ(c.Field("companyId")->Ref, "crm_company");
  EXPECT_EQ(c.Field("tags")->Type, "set");
  EXPECT_EQ(c.Field("tags")->Ref, "crm_contactTag");
  EXPECT_EQ(c.Field("tags")->Desc, "name");
  EXPECT_EQ(c.Field("labels")->Ref, "crm_contactTag");
  EXPECT_EQ(c.Actions[0].Handler, "crm.call");
  EXPECT_EQ(c.RelatedLists[0].Ref, "crm_note");
  EXPECT_EQ(c.RelatedLists[0].Actions[0].Handler, "notes.add");

  const Model& tag = *(*r)[2];
  EXPECT_TRUE(tag.TagPool);
  EXPECT_EQ(tag.Module, "crm");
  EXPECT_EQ(tag.Permission, "crm.contacts");
  EXPECT_EQ(tag.Realm, "staff");
  EXPECT_TRUE(tag.API);
  EXPECT_NE(tag.Field("color"), nullptr);

  const Model& link = *(*r)[3];
  EXPECT_TRUE(link.Hidden);
  EXPECT_FALSE(link.API || link.SoftDelete || link.Timestamps);
  ASSERT_EQ(link.Fields.size(), 3u);
  EXPECT_EQ(link.Fields[1].Name, "contactId");
  EXPECT_EQ(link.Fields[1].Ref, "crm_contact");
  EXPECT_EQ(link.Fields[2].Name, "contactTagId");
  EXPECT_EQ(link.Fields[2].DeleteRule, "cascade");
  EXPECT_EQ(link.Permission, "crm.contacts");
  EXPECT_EQ(link.UniqueIndexes, (std::vector<std::vector<std::string>>{{"contactId", "contactTagId"}}));
}

TEST(ParseModuleModels, ValiditySetLink) {
  auto r = ParseModuleModels(
      tree({{"/crm/models/contact.xml",
             R"(<model><field name="groups" type="set" ref="hr_group" validity="true" label="::G"/></model>)"}}),
      "crm");
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(r->size(), 2u);
  const Model& link = *(*r)[1];
  EXPECT_EQ(link.Name, "crm_contactGroup");
  EXPECT_TRUE(link.SetValidity);
  EXPECT_EQ(link.Fields.size(), 7u);
  EXPECT_EQ(link.UniqueIndexes[0].size(), 4u);
}

TEST(ParseModuleModels, TagPermissionIsEscaped) {
  auto r = ParseModuleModels(
      tree({{"/crm/models/contact.xml",
             R"(<model permission="a&amp;&quot;b" realm="&lt;x&gt;"><field name="tags" type="tags" label="::T"/></model>)"}}),
      "crm");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ((*r)[1]->Permission, "a&\"b");
  EXPECT_EQ((*r)[1]->Realm, "<x>");
}

TEST(ParseModuleModels, Failures) {
  const std::string plain = R"(<model><field name="name" type="string" label="::N"/></model>)";
  struct Case {
    std::map<std::string, std::string> files;
    const char* want;
  } cases[] = {
      {{{"/crm/models/my-model.xml", plain}}, "model file my-model.xml: name \"my-model\" must be alphanumeric"},
      {{{"/crm/models/.xml", plain}}, "model file .xml: name \"\" must be alphanumeric"},
      {{{"/crm/models/contact.xml", R"(<model name="person"/>)"}},
       "model file contact.xml: name attribute \"person\" does not match the filename \"contact\" (drop the attribute; "
       "the filename is the identity)"},
      {{{"/crm/models/contact.xml", R"(<model><field name="customer" type="lookup" ref="x" label="::C"/></model>)"}},
       // The schema's own rules catch it first.
       "invalid contact.xml: validation errors:\n  - field 'customer': lookup field must end in 'Id' (name it "
       "'customerId')"},
      {{{"/crm/models/contact.xml", R"(<model><field name="d" type="date" utc="true" label="::D"/></model>)"}},
       "Model 'crm_contact' in contact.xml: field 'd' has utc=\"true\" but type='date' — utc is only valid on a "
       "datetime (an absolute instant)."},
      {{{"/crm/models/contact.xml", R"(<model><field name="d" type="int" validity="true" label="::D"/></model>)"}},
       "Model 'crm_contact' in contact.xml: field 'd' has validity=\"true\" but type='int' — validity is only valid on "
       "a set or tags field (it describes the link's own dates and grantor)."},
      {{{"/crm/models/contact.xml", plain}, {"/crm/views/contact.xml", R"(<views><list><field name="name" hideIf="name = 'x'"/></list></views>)"}},
       "Model 'crm_contact' in contact.xml: list column name hideIf: condition \"name = 'x'\": unknown field \"name\" (at 4)"},
      {{{"/crm/models/contact.xml", plain}, {"/crm/views/contact.xml", R"(<views><detail editIf="nope = 1"/></views>)"}},
       "Model 'crm_contact' in contact.xml: editIf: condition \"nope = 1\": unknown field \"nope\" (at 4)"},
      {{{"/crm/models/contact.xml", plain},
        {"/crm/views/contact.xml", R"(<views><detail><row hideIf="x = 1"><group><field name="name"/></group></row></detail></views>)"}},
       "Model 'crm_contact' in contact.xml: layout row hideIf: condition \"x = 1\": unknown field \"x\" (at 1)"},
      {{{"/crm/models/contact.xml",
         R"(<model><field name="aId" type="lookup" ref="a" label="::A" refFilter="b = ${ c }"/></model>)"}},
       "Model 'crm_contact' in contact.xml: field aId refFilter: unknown field \"c\" in ${c} — a hole names a field of "
       "THIS model"},
      {{{"/crm/models/contact.xml", plain}, {"/crm/views/contact.xml", R"(<views><list><field name="zz"/></list></views>)"}},
       "contact views: crm/views/contact.xml: <list>: model \"crm_contact\": <list> references unknown field \"zz\""},
      {{{"/crm/models/note.xml", R"(<model extends="contact"/>)"}},
       "model note: an extension with no fields must contribute at least one <relatedList> in its view's <detail>"},
      {{{"/crm/models/contact.xml",
         R"(<model><field name="a" type="set" ref="group" label="::A"/><field name="b" type="set" ref="group" label="::B"/></model>)"}},
       "model \"crm_contact\": set field \"b\" generates link table \"crm_contactGroup\", which already exists — two "
       "sets share a link name; declare an explicit link= on one"},
      {{{"/crm/models/contact.xml", R"(<model><field name="a" type="set" ref="group" label="::A"/></model>)"},
        {"/crm/models/contactGroup.xml", plain}},
       "model \"crm_contact\": set field \"a\" link table \"crm_contactGroup\" collides with an existing model — "
       "pick another link= name"},
      {{{"/crm/models/contact.xml", R"(<model><field name="peers" type="set" ref="contact" label="::P"/></model>)"}},
       "model \"crm_contact\": set field \"peers\" references \"crm_contact\", and its link table \"crm_contactContact\" "
       "would hold two columns named \"contactId\""},
      {{{"/crm/models/a/contact.xml", plain}, {"/crm/models/b/contact.xml", plain}},
       "model files crm/models/a/contact.xml and crm/models/b/contact.xml both name the model \"contact\" — a model's "
       "file name is its identity"},
  };
  for (const auto& c : cases) EXPECT_EQ(load(c.files), c.want) << c.want;
}

// The schema check comes before the parse: a fault both see reads in the
// schema's words.
TEST(ParseModuleModels, ValidatesBeforeParsing) {
  std::string got = load({{"/crm/models/contact.xml", R"(<model api="maybe" bogus="1"/>)"}});
  EXPECT_EQ(got.rfind("invalid contact.xml: validation errors:", 0), 0u) << got;
  got = load({{"/crm/models/contact.xml", "<model><field"}});
  EXPECT_EQ(got.rfind("invalid contact.xml: ", 0), 0u) << got;
}

TEST(ParseModuleModels, ExtensionSkipsScope) {
  EXPECT_EQ(load({{"/crm/models/note.xml", R"(<model extends="contact"><field name="x" type="string" label="::X"/></model>)"},
                  {"/crm/views/note.xml", R"(<views><detail hideIf="anything.at.all = 1"/></views>)"}}),
            "<ok>");
}

// The walk follows no symbolic link and reads nothing outside the module.
TEST(ParseModuleModels, SymlinksAreNotFollowed) {
  char tmpl[] = "/tmp/models_test_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::filesystem::path root(tmpl);
  std::filesystem::create_directories(root / "crm/models");
  std::filesystem::create_directories(root / "outside");
  std::ofstream(root / "crm/models/contact.xml") << "<model/>";
  std::ofstream(root / "outside/secret.xml") << "<model/>";
  std::filesystem::create_symlink(root / "outside/secret.xml", root / "crm/models/secret.xml");
  std::filesystem::create_directory_symlink(root / "outside", root / "crm/models/more");
  auto fs = vesk::vfs::NewRootedFS(root.string(), vesk::vfs::HostFS());
  ASSERT_TRUE(fs) << fs.error().Text();
  auto r = ParseModuleModels(*fs, "crm");
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0]->Name, "crm_contact");
  std::filesystem::remove_all(root);
}

TEST(LoadModelViews, MissingFileAndWrappedErrors) {
  auto fs = tree({{"/crm/views/contact.xml", R"(<views><list><field name="zz"/></list></views>)"}});
  auto m = ParseModelXML(R"(<model><field name="name" type="string"/></model>)");
  ASSERT_TRUE(m);
  m->Name = "crm_contact";
  EXPECT_FALSE(loadModelViews(*fs, "crm", "other", *m));
  EXPECT_EQ(loadModelViews(*fs, "crm", "contact", *m).Text(),
            "crm/views/contact.xml: <list>: model \"crm_contact\": <list> references unknown field \"zz\"");
}

}  // namespace
}  // namespace pkg::models
