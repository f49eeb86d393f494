#include "pkg/core/tenant.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pkg::core {
namespace {

TenantPtr make(std::string name, Env env = {}) {
  return std::make_shared<Tenant>(std::move(name), std::move(env), "/t/acme");
}

TEST(Tenant, DisplayLabel) {
  auto acme = make("acme");
  EXPECT_EQ(acme->DisplayLabel(), "Acme");
  ASSERT_TRUE(acme->SetConfig("UTC", "ACME Corp", "es-ES"));
  EXPECT_EQ(acme->DisplayLabel(), "ACME Corp");
  EXPECT_EQ(make("platform")->DisplayLabel(), "Telvora");
  EXPECT_EQ(make("")->DisplayLabel(), "");
  EXPECT_EQ(make("acme", Env("dev"))->Store(), "acme_dev");
  EXPECT_EQ(acme->ModulesDir(), "/t/acme/software/modules");
}

TEST(Tenant, SetConfigChangesNothingOnABadName) {
  auto t = make("acme");
  ASSERT_TRUE(t->SetConfig("Europe/Madrid", "A", "es-ES"));
  auto clock = t->Clock();
  auto culture = t->Culture();

  auto badZone = t->SetConfig("Mars/Olympus", "B", "en-US");
  ASSERT_FALSE(badZone);
  EXPECT_TRUE(badZone.error().Text().starts_with("tenant \"acme\": timezone \"Mars/Olympus\": ")) << badZone.error().Text();
  auto badCulture = t->SetConfig("UTC", "B", "xx-XX");
  ASSERT_FALSE(badCulture);
  EXPECT_EQ(badCulture.error().Text(), "tenant \"acme\": unknown culture \"xx-XX\"");
  auto escape = t->SetConfig("../../etc/passwd", "B", "es-ES");
  EXPECT_FALSE(escape);

  EXPECT_EQ(t->Timezone(), "Europe/Madrid");
  EXPECT_EQ(t->Label(), "A");
  EXPECT_EQ(t->Clock(), clock);
  EXPECT_EQ(t->Culture(), culture);
}

TEST(Tenant, CulturesAreOwnCopies) {
  auto a = make("a");
  auto b = make("b");
  ASSERT_TRUE(a->SetConfig("UTC", "", "es-ES"));
  ASSERT_TRUE(b->SetConfig("UTC", "", "es-ES"));
  EXPECT_NE(a->Culture(), b->Culture());
  EXPECT_NE(a->Culture(), vesk::locale::GetCulture("es-ES"));
  EXPECT_EQ(a->Culture()->Code, "es-ES");
}

TEST(Tenant, ModuleState) {
  auto t = make("acme");
  EXPECT_FALSE(t->IsGrantablePermission("crm.edit"));
  t->markModuleInstalled("crm", true);
  EXPECT_TRUE(t->IsModuleInstalled("crm"));
  EXPECT_TRUE(t->platformShips("crm"));
  t->unmarkModuleInstalled("crm");
  EXPECT_FALSE(t->IsModuleInstalled("crm"));
  EXPECT_FALSE(t->platformShips("crm"));

  t->setInstalledModules({"beta", "alpha", "Zeta"});
  EXPECT_EQ(t->InstalledModuleNames(), (std::vector<std::string>{"Zeta", "alpha", "beta"}));

  t->setModuleErrors({{"crm", "broken"}});
  auto errs = t->ModuleErrors();
  EXPECT_EQ(errs->at("crm"), "broken");
  t->setModuleErrors({});
  EXPECT_EQ(errs->size(), 1u);  // a reader keeps the value it got
  EXPECT_TRUE(t->ModuleErrors()->empty());

  EXPECT_EQ(t->MissingModules(), nullptr);
  EXPECT_FALSE(t->TakeMissingModulesReconcile());
  t->setMissingModules(std::make_shared<const std::vector<std::string>>());
  EXPECT_TRUE(t->TakeMissingModulesReconcile());
  EXPECT_FALSE(t->TakeMissingModulesReconcile());
  t->setMissingModules(std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"a", "b", "a"}));
  (void)t->TakeMissingModulesReconcile();
  t->unmarkModuleMissing("zz");
  EXPECT_FALSE(t->TakeMissingModulesReconcile());
  auto before = t->MissingModules();
  t->unmarkModuleMissing("a");
  EXPECT_TRUE(t->TakeMissingModulesReconcile());
  EXPECT_EQ(*t->MissingModules(), std::vector<std::string>{"b"});
  EXPECT_EQ(before->size(), 3u);

  auto idx = std::make_shared<PermissionIndex>();
  idx->Grantable.insert("crm.edit");
  t->setPermissionIndex(idx);
  EXPECT_TRUE(t->IsGrantablePermission("crm.edit"));
}

TEST(Tenant, Declarations) {
  auto t = make("acme");
  auto realm = [](std::string name) {
    auto p = std::make_shared<RealmProvision>();
    p->Name = std::move(name);
    return std::shared_ptr<const RealmProvision>(p);
  };
  t->setRealms({{"staff", realm("staff")}, {"admin", realm("admin")}, {"client", realm("client")}});
  auto all = t->Realms();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]->Name, "admin");
  EXPECT_EQ(all[2]->Name, "staff");
  EXPECT_EQ(t->Realm("nobody"), nullptr);
  EXPECT_EQ(t->LegacyRoute("/old"), "");
  t->setLegacyPaths({{"/old", "/new"}});
  EXPECT_EQ(t->LegacyRoute("/old"), "/new");
  EXPECT_EQ(t->Websites(), nullptr);
  auto hosts = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"cdn.example"});
  t->setScriptHosts(hosts);
  EXPECT_EQ(t->ScriptHosts(), hosts);  // the stored list itself, no copy
}

// Readers see either the old or the new value of a field, never a torn one.
TEST(Tenant, ConcurrentReadersAndSetters) {
  auto t = make("acme");
  ASSERT_TRUE(t->SetConfig("UTC", "a", "es-ES"));
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; i++) {
    readers.emplace_back([&] {
      while (!stop) {
        auto hosts = t->ScriptHosts();
        if (hosts) {
          EXPECT_EQ(hosts->size(), 2u);
        }
        std::string label = t->Label();
        EXPECT_TRUE(label == "a" || label == "b");
        (void)t->IsModuleInstalled("crm");
        (void)t->InstalledModuleNames();
        (void)t->Culture();
      }
    });
  }
  for (int i = 0; i < 300; i++) {
    t->setScriptHosts(std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"x", "y"}));
    ASSERT_TRUE(t->SetConfig("UTC", i % 2 ? "a" : "b", "es-ES"));
    t->markModuleInstalled("crm", i % 2 == 0);
    t->unmarkModuleInstalled("crm");
  }
  stop = true;
  for (auto& r : readers) r.join();
}

TEST(Tenant, PurgeHookRunsOnlyWhenSet) {
  auto slot = std::make_shared<PurgeHookSlot>();
  Tenant t("acme", Env(), "/t/acme", "sqlite", slot);
  t.PurgePrincipalScope("s1");  // no hook: nothing
  std::vector<std::string> seen;
  slot->Set([&](Tenant& x, std::string_view scope) { seen.push_back(x.Name + ":" + std::string(scope)); });
  t.PurgePrincipalScope("s2");
  EXPECT_EQ(seen, std::vector<std::string>{"acme:s2"});
  Tenant bare("b", Env(), "/t/b");
  bare.PurgePrincipalScope("s3");
}

}  // namespace
}  // namespace pkg::core
