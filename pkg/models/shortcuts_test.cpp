#include "pkg/models/shortcuts.h"

#include <gtest/gtest.h>

#include <string>

#include "pkg/models/activity.h"

namespace pkg::models {
namespace {

TEST(NormalizeKeys, CanonicalForms) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"ctrl + k", "CTRL+K"},
      {"Shift+Ctrl+left", "CTRL+SHIFT+ARROWLEFT"},
      {"cmd+alt+p", "ALT+META+P"},
      {"shift+a", "SHIFT+A"},
      {"SHIFT+TAB", "SHIFT+TAB"},
      {"esc", "ESCAPE"},
      {"ctrl+ctrl+é", "CTRL+É"},
      {"CTRL+", "keys \"CTRL+\" has an empty token"},
      {"CTRL++K", "keys \"CTRL++K\" has an empty token"},
      {"CTRL+SHIFT", "keys \"CTRL+SHIFT\" has no non-modifier key"},
      {"A+B", "keys \"A+B\" has more than one non-modifier key (\"A\" and \"B\")"},
      {"ESC+a", "keys \"ESC+a\" has more than one non-modifier key (\"ESCAPE\" and \"A\")"},
      {"SHIFT+1",
       "keys \"SHIFT+1\": shift is how \"1\" is typed on some layouts, not part of the combo — author the character "
       "itself"},
      {"shift+/",
       "keys \"shift+/\": shift is how \"/\" is typed on some layouts, not part of the combo — author the character "
       "itself"},
  };
  for (const auto& c : cases) {
    auto r = NormalizeKeys(c.in);
    EXPECT_EQ(r ? *r : r.error().Text(), c.want) << c.in;
  }
}

std::string parse(const std::string& body) {
  auto r = ParseShortcutsXML("<shortcuts>" + body + "</shortcuts>");
  return r ? "<ok>" : r.error().Text();
}

TEST(ParseShortcutsXML, ReadsAndRefuses) {
  auto r = ParseShortcutsXML(
      R"(<shortcuts><shortcut name="agent.toggle" label="::Agent" keys="ctrl + k" keys-es="ctrl+shift+a" )"
      R"(route="/admin/agent" cloud="true"/></shortcuts>)");
  ASSERT_TRUE(r) << r.error().Text();
  const Shortcut& s = *r->Items[0];
  EXPECT_EQ(s.Keys, "CTRL+K");
  EXPECT_EQ(s.LangKeys.at("es"), "CTRL+SHIFT+A");
  EXPECT_TRUE(s.Cloud);
  EXPECT_EQ(s.KeysFor("es"), "CTRL+SHIFT+A");
  EXPECT_EQ(s.KeysFor("he"), "CTRL+K");
  EXPECT_EQ(MarshalJSON(*r),
            R"({"items":[{"name":"agent.toggle","label":"::Agent","keys":"CTRL+K","route":"/admin/agent",)"
            R"("langKeys":{"es":"CTRL+SHIFT+A"}}]})");

  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {R"(<shortcut name="a" label="l" keys="k" keys-fr="x"/>)",
       "shortcut[0]: \"keys-fr\" names a language the platform does not ship"},
      {R"(<shortcut name="a" label="l" keys="k" keys-="x"/>)",
       "shortcut[0]: \"keys-\" names a language the platform does not ship"},
      {R"(<shortcut name="a" label="l" keys="k"/><shortcut name="b" label="l" keys="CTRL+"/>)",
       "shortcut[1]: keys \"CTRL+\" has an empty token"},
      {R"(<shortcut name="a" label="l" keys="k" keys-es="A+B"/>)",
       "shortcut[0]: keys-es: keys \"A+B\" has more than one non-modifier key (\"A\" and \"B\")"},
      {R"(<shortcut name="a" label="l" keys="k" cloud="yes"/>)", "shortcut[0]: cloud must be true or false, got \"yes\""},
      {R"(<shortcut name="a" label="l" keys="k" route="finder/home"/>)",
       "shortcut[0]: route must be the full URL, realm included (\"/…\"), got \"finder/home\""},
      {R"(<shortcut label="l" keys="k"/>)", "shortcut[0]: name is required"},
      {R"(<shortcut name="a" keys="k"/>)", "shortcut[0]: label is required"},
      {R"(<shortcut name="a" label="l"/>)", "shortcut[0]: keys is required"},
      {R"(<shortcut name="a" label="l" keys="k" bogus="1"/>)", "shortcut[0]: unknown attribute \"bogus\""},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.body), c.want) << c.body;
  EXPECT_EQ(parse(R"(<shortcut name="a" label="l" keys="k" route="/finder/home"/>)"), "<ok>");
  EXPECT_EQ(ParseShortcutsXML("<activity/>").error().Text(),
            "invalid XML syntax: expected element type <shortcuts> but have <activity>");
}

std::shared_ptr<Shortcut> sc(std::string name, std::string label, std::string keys, std::string es = "") {
  auto s = std::make_shared<Shortcut>();
  s->Name = std::move(name);
  s->Label = std::move(label);
  s->Keys = std::move(keys);
  if (!es.empty()) s->LangKeys["es"] = es;
  return s;
}

TEST(MergeShortcuts, FirstClaimWinsAndSortsByLabel) {
  auto builtin = std::make_shared<ShortcutList>(ShortcutList{"", {sc("search", "::Search", "CTRL+K")}});
  auto crm = std::make_shared<ShortcutList>(
      ShortcutList{"crm", {sc("find", "::Find", "CTRL+K", "CTRL+B"), sc("b", "::A", "CTRL+J"), sc("a", "::A", "CTRL+L")}});
  auto [merged, clashes] = MergeShortcuts({builtin, nullptr, crm}, "en");
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0]->Name, "b");
  EXPECT_EQ(merged[1]->Name, "a");
  EXPECT_EQ(merged[2]->Name, "search");
  ASSERT_EQ(clashes.size(), 1u);
  EXPECT_EQ(clashes[0].Owner, "crm");
  EXPECT_EQ(clashes[0].Reason, "shortcut \"CTRL+K\" is already bound to \"search\" in \"en\" — \"find\" is dropped");
  auto [es, esClashes] = MergeShortcuts({builtin, crm}, "es");
  EXPECT_EQ(es.size(), 4u);
  EXPECT_TRUE(esClashes.empty());
  for (const auto& s : es) {
    if (s->Name == "find") {
      EXPECT_EQ(s->Keys, "CTRL+B");
      EXPECT_TRUE(s->LangKeys.empty());
    }
  }
}

TEST(ParseActivityXML, EventsAndPlaceholders) {
  auto a = ParseActivityXML(
      R"(<activity><event name="closed" label="{{ who }} closed {{ count }} items {{}} {{who" icon="check"/></activity>)");
  ASSERT_TRUE(a) << a.error().Text();
  a->Events[0]->Module = "crm";
  EXPECT_EQ(a->Events[0]->Qualified(), "crm.closed");
  EXPECT_EQ(a->Events[0]->Placeholders(), (std::vector<std::string>{"who", "count"}));
  EXPECT_EQ(MarshalJSON(*a),
            R"({"events":[{"name":"closed","module":"crm","label":"{{ who }} closed {{ count }} items {{}} {{who",)"
            R"("icon":"check"}]})");
  ActivityEvent bare;
  bare.Name = "x";
  EXPECT_EQ(bare.Qualified(), ".x");

  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {R"(<event name="order.done" label="x"/>)", "event[0]: \"order.done\" is not a valid name (alphanumeric only)"},
      {R"(<event name="done" label="x"/><event name="done" label="y"/>)", "event[1]: \"done\" is declared twice"},
      {R"(<event label="x"/>)", "event[0]: name is required"},
      {R"(<event name="a"/>)", "event[0]: label is required"},
      {R"(<event name="a" label="x" colour="red"/>)", "event[0]: unknown attribute \"colour\""},
  };
  for (const auto& c : cases) {
    auto r = ParseActivityXML(std::string("<activity>") + c.body + "</activity>");
    EXPECT_EQ(r ? "<ok>" : r.error().Text(), c.want) << c.body;
  }
  EXPECT_TRUE(ValidateActivityXML("<activity>"));  // an error
  EXPECT_FALSE(ValidateActivityXML("<activity/>"));
}

}  // namespace
}  // namespace pkg::models
