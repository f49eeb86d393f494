#include "pkg/models/permissions.h"

#include <gtest/gtest.h>

#include "pkg/models/settings.h"

namespace pkg::models {
namespace {

std::string parseErr(std::string_view xml) {
  auto r = ParsePermissionsXML(xml);
  return r ? std::string("<ok>") : r.error().Text();
}

TEST(Permissions, NameRulesSideBySide) {
  struct Case {
    std::string_view name;
    bool dotted, permission;
  } cases[] = {
      {"export", true, false},       {"admin.user", true, true}, {"admin.user.edit", true, true},
      {"admin..user", false, false}, {".admin", false, false},   {"admin.", false, false},
      {"", false, false},            {"ad-min.x", false, false}, {"a1.B2", true, true},
      {"é.x", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isDottedIdentifier(c.name), c.dotted) << c.name;
    EXPECT_EQ(isPermissionName(c.name), c.permission) << c.name;
  }
}

TEST(Permissions, ParseAndJSON) {
  auto r = ParsePermissionsXML(R"(<permissions x="ignored"><group name="admin" label="::Admin" icon="lock">
    <capability name="export" label="::Export"/>
    <resource name="admin.user" label="::Users" desc="::Who"/><resource name="admin.role" label="::Roles"/>
  </group><group name="empty" label="E"/></permissions>)");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  ASSERT_EQ(r->Groups.size(), 2u);
  EXPECT_EQ(r->Groups[0].Resources.size(), 2u);
  EXPECT_EQ(r->Groups[0].Capabilities[0].Name, "export");
  EXPECT_EQ(MarshalJSON(*r),
            R"({"groups":[{"name":"admin","label":"::Admin","icon":"lock","resources":[)"
            R"({"name":"admin.user","label":"::Users","desc":"::Who"},{"name":"admin.role","label":"::Roles"}],)"
            R"("capabilities":[{"name":"export","label":"::Export"}]},{"name":"empty","label":"E"}]})");
  EXPECT_EQ(MarshalJSON(*ParsePermissionsXML("<permissions/>")), "{}");
}

TEST(Permissions, Errors) {
  struct Case {
    std::string_view xml, err;
  } cases[] = {
      {"<permissions><group label='x'><resource name='..'/></group></permissions>", "group[0]: name is required"},
      {"<permissions><group name='g' label='x'/><group name='h' labl='x'/></permissions>",
       R"(group[1]: unknown attribute "labl")"},
      {"<permissions><group name='g'/></permissions>", R"(group "g": label is required)"},
      {"<permissions><group name='g' label='G'><resource name='admin..user' label='x'/></group></permissions>",
       R"(group "g" resource[0]: name "admin..user" must be dot-separated alphanumeric segments)"},
      {"<permissions><group name='g' label='G'><resource name='a' label='x'/><resource name='.admin' "
       "label='x'/></group></permissions>",
       R"(group "g" resource[1]: name ".admin" must be dot-separated alphanumeric segments)"},
      {"<permissions><group name='g' label='G'><capability label='x'/></group></permissions>",
       R"(group "g" capability[0]: name is required)"},
      {"<permissions><group name='g' label='G'><capability name='a.b'/></group></permissions>",
       R"(group "g" capability "a.b": label is required)"},
      {"<permissions><group name='g' label='G'><capability name='a' label='A' icon='x'/></group></permissions>",
       R"(group "g" capability[0]: unknown attribute "icon")"},
      // resources are read before capabilities, whatever the file order
      {"<permissions><group name='g' label='G'><capability name='' label='x'/><resource name='-' "
       "label='x'/></group></permissions>",
       R"(group "g" resource[0]: name "-" must be dot-separated alphanumeric segments)"},
      {"<options/>", "invalid XML syntax: expected element type <permissions> but have <options>"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseErr(c.xml), c.err) << c.xml;
}

}  // namespace
}  // namespace pkg::models
