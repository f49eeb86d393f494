#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pkg/core/registry.h"
#include "pkg/core/testlifecycle_test.h"
#include "pkg/core/testutil_test.h"

namespace pkg::core {
namespace {

namespace fs = std::filesystem;
using testing::CompilingCode;
using testing::TempDir;
using testing::TestLifecycle;

void writeFile(const std::string& path, std::string_view text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

const char kCompany[] = R"(<model label="::Company"><field name="name" type="string" label="::Name"/></model>)";

// A registry on a temporary folder with a server modules folder and the test
// lifecycle.
class Loading : public ::testing::Test {
 protected:
  void SetUp() override {
    modules_ = dir_.path() + "/modules";
    fs::create_directories(modules_);
    lc_ = std::make_shared<TestLifecycle>();
    open();
  }
  void open(std::shared_ptr<ModuleCode> code = nullptr) {
    Config cfg = testing::TestConfig(dir_.path());
    cfg.ModulesDir = modules_;
    cfg.Lifecycle = lc_;
    cfg.ModuleCode = std::move(code);
    cfg.Protected = {"keep"};
    o_ = testing::Open(cfg);
    ASSERT_TRUE(o_.reg);
  }
  TenantRegistry& reg() { return *o_.reg; }
  std::string root() const { return dir_.path() + "/tenants"; }

  // A module folder under dir with a manifest of the given attributes.
  void module(const std::string& dir, const std::string& name, const std::string& attrs = "",
              bool withModel = false) {
    writeFile(dir + "/" + name + "/module.xml", "<module" + (attrs.empty() ? "" : " " + attrs) + "/>");
    if (withModel) writeFile(dir + "/" + name + "/models/company.xml", kCompany);
  }
  // Adds sys_module rows to a created store, then drops it from the map.
  void install(const std::string& tenant, std::initializer_list<std::string> names) {
    auto ctx = reg().NewContext(tenant);
    ASSERT_TRUE(ctx) << ctx.error().Text();
    for (const auto& n : names) {
      ASSERT_TRUE((*ctx)->DB->Exec("INSERT INTO sys_module (name) VALUES (?)", {n}));
    }
    reg().Evict(tenant, Env());
  }
  std::vector<std::string> logLines() const { return o_.sink->Lines(); }
  bool logged(std::string_view part) const {
    for (const auto& l : logLines()) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

  TempDir dir_;
  std::string modules_;
  std::shared_ptr<TestLifecycle> lc_;
  testing::Opened o_;
};

TEST_F(Loading, TenSimultaneousFirstRequestsRunOneLoad) {
  ASSERT_TRUE(reg().Create("acme"));
  reg().Evict("acme", Env());
  int64_t before = reg().LoadsRun();
  std::vector<std::thread> threads;
  std::vector<TenantPtr> got(10);
  for (int i = 0; i < 10; i++) {
    threads.emplace_back([&, i] {
      auto t = reg().Get("acme");
      if (t) got[i] = *t;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(reg().LoadsRun() - before, 1);
  for (const auto& t : got) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, got[0]);
  }
}

TEST_F(Loading, AFailingLoadGivesEveryWaiterTheSameErrorAndLeavesNoTrace) {
  ASSERT_TRUE(reg().Create("acme"));
  reg().Evict("acme", Env());
  std::atomic<int> arrived{0};
  lc_->OnLoadConfig = [&](Context&) -> Result<void> {
    // Let the others queue behind this load before it fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return std::unexpected(vesk::errorx::New("settings are broken"));
  };
  std::vector<std::thread> threads;
  std::vector<std::string> errors(10);
  for (int i = 0; i < 10; i++) {
    threads.emplace_back([&, i] {
      arrived++;
      auto t = reg().Get("acme");
      errors[i] = t ? "ok" : t.error().Text();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "tenant \"acme\": settings are broken");
  lc_->OnLoadConfig = nullptr;
  int64_t before = reg().LoadsRun();
  EXPECT_TRUE(reg().Get("acme"));
  EXPECT_EQ(reg().LoadsRun() - before, 1);
}

TEST_F(Loading, RefusedNamesRegisterNoLoad) {
  struct Case {
    std::string name;
    std::string text;
  };
  std::vector<Case> cases = {
      {"platform", "\"platform\": the platform's database is not a tenant: unknown tenant"},
      {"Acme", "\"Acme\": unknown tenant"},
      {"ghost", "\"ghost\": unknown tenant"},
  };
  for (const auto& c : cases) {
    auto t = reg().Get(c.name);
    ASSERT_FALSE(t) << c.name;
    EXPECT_EQ(t.error().Text(), c.text);
    EXPECT_TRUE(vesk::errorx::Is(t.error(), ErrUnknownTenant()));
  }
  EXPECT_EQ(reg().LoadsRun(), 0);
  EXPECT_FALSE(fs::exists(root() + "/Acme"));
  EXPECT_FALSE(fs::exists(root() + "/ghost"));
}

TEST_F(Loading, EvictionDuringALoadKeepsTheResultOutOfTheMap) {
  ASSERT_TRUE(reg().Create("acme"));
  reg().Evict("acme", Env());
  std::mutex mu;
  std::condition_variable cv;
  bool inside = false, release = false;
  lc_->OnLoadConfig = [&](Context&) -> Result<void> {
    std::unique_lock lock(mu);
    inside = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    return {};
  };
  Result<TenantPtr> got = TenantPtr();
  std::thread loader([&] { got = reg().Get("acme"); });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return inside; });
  }
  reg().Evict("acme", Env());
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  loader.join();
  lc_->OnLoadConfig = nullptr;
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)->Name, "acme");
  EXPECT_EQ(reg().loadedTenant("acme"), nullptr);
  int64_t before = reg().LoadsRun();
  EXPECT_TRUE(reg().Get("acme"));
  EXPECT_EQ(reg().LoadsRun() - before, 1);
}

TEST_F(Loading, AThrowingLoadSettlesItsWaiters) {
  ASSERT_TRUE(reg().Create("acme"));
  reg().Evict("acme", Env());
  std::atomic<bool> inside{false};
  lc_->OnLoadConfig = [&](Context&) -> Result<void> {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    throw std::runtime_error("boom");
  };
  std::string waiterText;
  std::thread thrower([&] { EXPECT_THROW((void)reg().Get("acme"), std::runtime_error); });
  while (!inside) std::this_thread::yield();
  std::thread waiter([&] {
    auto t = reg().Get("acme");
    waiterText = t ? "ok" : t.error().Text();
  });
  thrower.join();
  waiter.join();
  // The waiter either joined the dying load or started a new one after it.
  EXPECT_TRUE(waiterText == "tenant \"acme\": its load did not finish" || waiterText.find("boom") == std::string::npos)
      << waiterText;
  lc_->OnLoadConfig = nullptr;
  EXPECT_TRUE(reg().Get("acme"));
}

TEST_F(Loading, SplitsMissingUnreadableAndForeignModules) {
  module(modules_, "crm", "", true);
  module(modules_, "ops", "forPlatform=\"true\"");
  module(modules_, "only", "tenants=\"beta\"");
  ASSERT_TRUE(reg().Create("acme"));
  // A private module whose manifest cannot be read.
  writeFile(root() + "/acme/software/modules/mine/module.xml", "garbage");
  install("acme", {"crm", "gone", "ops", "only", "mine", "../etc"});
  auto t = reg().Get("acme");
  ASSERT_TRUE(t) << t.error().Text();
  EXPECT_EQ((*t)->InstalledModuleNames(), std::vector<std::string>{"crm"});
  EXPECT_EQ(*(*t)->MissingModules(), (std::vector<std::string>{"../etc", "gone"}));
  auto errors = (*t)->ModuleErrors();
  ASSERT_TRUE(errors);
  EXPECT_EQ(errors->at("ops"), "installed here, but not made for this tenant");
  EXPECT_EQ(errors->at("only"), "installed here, but not made for this tenant");
  EXPECT_EQ(errors->at("mine"), "module.xml of \"mine\": no <module> element");
  EXPECT_EQ(errors->size(), 3u);
  EXPECT_TRUE(logged("module \"gone\" is installed but has no files on disk — disabled"));
  EXPECT_TRUE(logged("module \"mine\" cannot be read — disabled: module.xml of \"mine\": no <module> element"));
  EXPECT_TRUE(logged("module \"ops\" is installed but not made for this tenant — disabled"));
  EXPECT_TRUE(logged("module \"../etc\" in sys_module is not a valid module name"));
  EXPECT_FALSE(logged("module \"../etc\" is installed but has no files"));
  reg().Evict("acme", Env());
  ASSERT_TRUE(reg().Get("acme"));
  int bad = 0;
  for (const auto& l : logLines()) bad += l.find("\"../etc\" in sys_module") != std::string::npos;
  EXPECT_EQ(bad, 1);
  ASSERT_TRUE((*t)->Models());
  ASSERT_EQ((*t)->Models()->size(), 1u);
  EXPECT_EQ((*t)->Models()->at(0)->Name, "crm_company");
  EXPECT_EQ((*t)->Timezone(), "Europe/Madrid");
  // The platform judges the same modules the other way round.
  ASSERT_TRUE(reg().EnsurePlatformDB({"ops"}));
  auto p = reg().Platform();
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)->InstalledModuleNames(), std::vector<std::string>{"ops"});
}

TEST_F(Loading, AnUnreadableServerModuleFailsTheLoad) {
  writeFile(modules_ + "/crm/module.xml", "garbage");
  ASSERT_TRUE(reg().Create("acme"));
  install("acme", {"crm"});
  auto t = reg().Get("acme");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Text(), "tenant \"acme\": module.xml of \"crm\": no <module> element");
}

TEST_F(Loading, BrokenPrivateCodeIsQuarantined) {
  o_.reg.reset();
  open(std::make_shared<CompilingCode>());
  module(modules_, "crm");
  ASSERT_TRUE(reg().Create("acme"));
  std::string priv = root() + "/acme/software/modules";
  module(priv, "good");
  writeFile(priv + "/good/server/main.ts", "import { one } from \"./util\";\nexport function hello() { return one; }\n");
  writeFile(priv + "/good/server/util.ts", "export const one = 1;\n");
  module(priv, "bad");
  writeFile(priv + "/bad/server/main.ts", "export function broken( { return ;\n");
  // An import that leaves the allowed folders cannot be read.
  module(priv, "nosy");
  writeFile(dir_.path() + "/secret.ts", "export const x = 1;\n");
  writeFile(priv + "/nosy/server/main.ts", "import { x } from \"../../../../../../secret\";\n");
  install("acme", {"crm", "good", "bad", "nosy"});
  auto t = reg().Get("acme");
  ASSERT_TRUE(t) << t.error().Text();
  EXPECT_EQ((*t)->InstalledModuleNames(), (std::vector<std::string>{"crm", "good"}));
  auto errors = (*t)->ModuleErrors();
  ASSERT_TRUE(errors->contains("bad"));
  ASSERT_TRUE(errors->contains("nosy"));
  EXPECT_TRUE(logged("module \"bad\" quarantined (disabled): "));
}

TEST_F(Loading, ConflictingPrivateModulesKeepTheSmallerName) {
  ASSERT_TRUE(reg().Create("acme"));
  std::string priv = root() + "/acme/software/modules";
  module(priv, "zed", "realm=\"staff\"");
  module(priv, "abc", "realm=\"staff\"");
  install("acme", {"zed", "abc"});
  auto t = reg().Get("acme");
  ASSERT_TRUE(t) << t.error().Text();
  EXPECT_EQ((*t)->InstalledModuleNames(), std::vector<std::string>{"abc"});
  EXPECT_EQ((*t)->ModuleErrors()->at("zed"), "realm \"staff\" is provided by both \"abc\" and \"zed\"");
  EXPECT_TRUE(logged("private module \"zed\" quarantined (disabled): realm \"staff\" is provided by both"));
}

TEST_F(Loading, ConflictingServerModulesFailTheLoad) {
  module(modules_, "one", "realm=\"staff\"");
  module(modules_, "two", "realm=\"staff\"");
  ASSERT_TRUE(reg().Create("acme"));
  install("acme", {"one", "two"});
  auto t = reg().Get("acme");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Text(), "tenant \"acme\": realm \"staff\" is provided by both \"one\" and \"two\"");
}

TEST_F(Loading, HasModuleAndNamesLookWithoutLoading) {
  module(modules_, "crm");
  lc_->Defaults = {"crm"};
  ASSERT_TRUE(reg().Create("acme"));
  ASSERT_TRUE(reg().CreateIn("acme", Env("dev")));
  ASSERT_TRUE(reg().EnsurePlatformDB({}));
  reg().ClearCaches();
  int64_t before = reg().LoadsRun();
  EXPECT_EQ(reg().HasModule("acme", "crm"), true);
  EXPECT_EQ(reg().HasModule("acme", "hr"), false);
  EXPECT_EQ(reg().LoadsRun(), before);
  EXPECT_EQ(reg().loadedTenant("acme"), nullptr);
  auto missing = reg().HasModule("ghost", "crm");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(vesk::errorx::Is(missing.error(), ErrUnknownTenant()));
  EXPECT_EQ(reg().Names(), std::vector<std::string>{"acme"});
  EXPECT_EQ(reg().Stores(), (std::vector<std::string>{"platform", "acme"}));
}

TEST_F(Loading, SetLabelWritesTheSetting) {
  ASSERT_TRUE(reg().Create("acme"));
  ASSERT_TRUE(reg().SetLabel("acme", "Acme Ltd"));
  EXPECT_EQ(lc_->Settings.at("acme/general.label"), "Acme Ltd");
  auto bad = reg().SetLabel("ghost", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "set label for tenant \"ghost\": \"ghost\": unknown tenant");
}

TEST_F(Loading, ClearCachesDropsTenantsAndParsesAgain) {
  module(modules_, "crm", "", true);
  lc_->Defaults = {"crm"};
  ASSERT_TRUE(reg().Create("acme"));
  ASSERT_TRUE(reg().Create("beta"));
  reg().ClearCaches();
  ASSERT_TRUE(reg().Get("acme"));
  ASSERT_TRUE(reg().Get("beta"));
  // Two tenants share one parse of the same server module.
  EXPECT_EQ(lc_->ModelParses.load(), 1);
  EXPECT_EQ((*reg().Get("acme"))->Models()->at(0), (*reg().Get("beta"))->Models()->at(0));
  reg().ClearModuleCaches();
  EXPECT_NE(reg().loadedTenant("acme"), nullptr);
  reg().ClearCaches();
  EXPECT_EQ(reg().loadedTenant("acme"), nullptr);
  ASSERT_TRUE(reg().Get("acme"));
  EXPECT_EQ(lc_->ModelParses.load(), 2);
  // Forgetting the module in one tenant's context drops it for both.
  auto ctx = reg().NewContext("beta");
  ASSERT_TRUE(ctx);
  EXPECT_EQ(reg().Caches().models.Size(), 1u);
  (*ctx)->ForgetModule("crm");
  EXPECT_EQ(reg().Caches().models.Size(), 0u);
  EXPECT_EQ(reg().Caches().homes.Size(), 0u);
}

// --- Creation, deletion, purging ---

TEST_F(Loading, CreateGivesTheDefaultsAndLoadsAtOnce) {
  module(modules_, "base");
  module(modules_, "crm");
  lc_->Mandatory = {"base"};
  lc_->Defaults = {"crm"};
  auto t = reg().Create("acme");
  ASSERT_TRUE(t) << t.error().Text();
  EXPECT_EQ((*t)->Timezone(), "Europe/Madrid");
  EXPECT_EQ((*t)->Culture()->Code, "es-ES");
  EXPECT_EQ((*t)->Label(), "");
  EXPECT_EQ((*t)->Backend, "sqlite");
  EXPECT_EQ((*t)->DisplayLabel(), "Acme");
  EXPECT_EQ(reg().loadedTenant("acme"), *t);
  EXPECT_TRUE(fs::exists(root() + "/acme/tenant.db"));
  EXPECT_TRUE(fs::is_directory(root() + "/acme/software/modules"));
  EXPECT_EQ(reg().HasModule("acme", "base"), true);
  EXPECT_EQ(reg().HasModule("acme", "crm"), true);
  EXPECT_EQ(reg().Exists("acme"), true);
  EXPECT_EQ(reg().Exists("beta"), false);
}

TEST_F(Loading, CreateRefusals) {
  ASSERT_TRUE(reg().Create("acme"));
  auto platform = reg().CreateIn("platform", Env());
  ASSERT_FALSE(platform);
  EXPECT_EQ(platform.error().Text(), "\"platform\": the platform's database is not a tenant: tenant name taken");
  EXPECT_TRUE(vesk::errorx::Is(platform.error(), ErrTenantNameTaken()));
  auto again = reg().Create("acme");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "tenant \"acme\" already exists: tenant name taken");
  auto claim = reg().ClaimName("beta");
  ASSERT_TRUE(claim);
  auto claimed = reg().Create("beta");
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error().Text(), "tenant \"beta\" is being created: tenant name taken");
  EXPECT_FALSE(reg().ClaimName("beta"));
  claim->Release();
  claim->Release();
  EXPECT_TRUE(reg().Create("beta"));
  auto badEnv = reg().CreateIn("acme", Env("../x"));
  ASSERT_FALSE(badEnv);
  EXPECT_EQ(badEnv.error().Text(), "tenant \"acme\": invalid environment \"../x\"");
  auto bad = reg().Create("Bad");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Text().starts_with("invalid tenant name \"Bad\""));
}

TEST_F(Loading, FailedProvisioningRemovesWhatItMade) {
  lc_->Defaults = {"nowhere"};
  auto t = reg().Create("acme");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Text(), "provision tenant \"acme\": install default modules: module \"nowhere\" not found");
  EXPECT_FALSE(fs::exists(root() + "/acme"));
  EXPECT_EQ(reg().loadedTenant("acme"), nullptr);
  EXPECT_EQ(reg().Names(), std::vector<std::string>{});
}

TEST_F(Loading, DeleteRefusalsAndEnvironments) {
  auto p = reg().Delete("platform");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Text(), "the \"platform\" tenant is reserved and cannot be deleted");
  ASSERT_TRUE(reg().Create("keep"));
  auto k = reg().Delete("keep");
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().Text(),
            "tenant \"keep\" is protected in config.yaml and cannot be deleted; remove it from `protected:` first");
  EXPECT_FALSE(reg().PurgeTenant("keep"));
  EXPECT_TRUE(reg().ForceDelete("keep"));
  EXPECT_FALSE(fs::exists(root() + "/keep"));

  ASSERT_TRUE(reg().Create("acme"));
  ASSERT_TRUE(reg().CreateIn("acme", Env("dev")));
  ASSERT_TRUE(reg().CreateIn("acme", Env("qa")));
  EXPECT_NE(reg().loadedTenant("acme_dev"), nullptr);
  ASSERT_TRUE(reg().Delete("acme"));
  for (auto store : {"acme", "acme_dev", "acme_qa"}) EXPECT_EQ(reg().loadedTenant(store), nullptr) << store;
  EXPECT_FALSE(fs::exists(root() + "/acme"));
  EXPECT_EQ(reg().Exists("acme"), false);
}

TEST_F(Loading, PurgeRemovesFileAndFolder) {
  ASSERT_TRUE(reg().Create("acme"));
  ASSERT_TRUE(reg().PurgeTenant("acme"));
  EXPECT_FALSE(fs::exists(root() + "/acme"));
  EXPECT_EQ(reg().loadedTenant("acme"), nullptr);
  EXPECT_TRUE(reg().PurgeTenant("ghost"));
}

TEST_F(Loading, EnsurePlatformDBCreatesTheStoreAndInstallsOnce) {
  module(modules_, "ops", "forPlatform=\"true\"");
  EXPECT_EQ(reg().PlatformExists(), false);
  ASSERT_TRUE(reg().EnsurePlatformDB({}));
  std::string file = dir_.path() + "/platform/tenant.db";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(reg().PlatformExists(), true);
  EXPECT_EQ(reg().Exists("platform"), false);
  EXPECT_NE(reg().PlatformRead(), nullptr);
  {
    auto db = pkg::dbx::OpenDatabase("", "sqlite3", file, nullptr);
    ASSERT_TRUE(db);
    auto tables = (*db)->Tables();
    ASSERT_TRUE(tables);
    std::sort(tables->begin(), tables->end());
    EXPECT_EQ(*tables, (std::vector<std::string>{"sys_module", "sys_script", "sys_seed"}));
    ASSERT_TRUE((*db)->Close());
  }
  ASSERT_TRUE(reg().EnsurePlatformDB({"ops"}));
  ASSERT_TRUE(reg().EnsurePlatformDB({"ops"}));
  EXPECT_EQ(lc_->Installs.load(), 1);
  auto bad = reg().EnsurePlatformDB({"nowhere"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "install platform module \"nowhere\": module \"nowhere\" not found");
}

TEST(LoadingBare, WithoutALifecycleStoresLoadBare) {
  TempDir dir;
  auto o = testing::Open(testing::TestConfig(dir.path()));
  ASSERT_TRUE(o.reg->EnsurePlatformDB({}));
  auto bad = o.reg->EnsurePlatformDB({"ops"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "install platform module \"ops\": no module lifecycle here");
  auto t = o.reg->Create("acme");
  ASSERT_TRUE(t);
  o.reg->Evict("acme", Env());
  auto got = o.reg->Get("acme");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ((*got)->Timezone(), "Europe/Madrid");
  EXPECT_TRUE((*got)->InstalledModuleNames().empty());
}

}  // namespace
}  // namespace pkg::core
