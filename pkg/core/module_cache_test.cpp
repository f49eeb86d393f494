#include "pkg/core/module_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pkg::core {
namespace {

TEST(PathWithin, Table) {
  struct Case {
    std::string path, dir;
    bool within;
  };
  std::vector<Case> cases = {
      {"/m/crm", "/m/crm", true},       {"/m/crm/sub", "/m/crm", true}, {"/m/crmx", "/m/crm", false},
      {"/m/crm\\sub", "/m/crm", true},  {"/m/crmx", "/m/", true},       {"/m", "/m/crm", false},
      {"C:\\m\\crm", "C:\\m\\", true},
  };
  for (const auto& c : cases) EXPECT_EQ(pathWithin(c.path, c.dir), c.within) << c.path << " in " << c.dir;
}

TEST(ModuleCache, ForgetKeyDropsNestedFoldersButNotSiblings) {
  ModuleCache<std::string> cache;
  for (std::string k : {"/m/crm", "/m/crm/inner", "/m/crmx", "/t/acme/software/modules/crm"}) {
    cache.Store(k, std::make_shared<const std::string>(k));
  }
  cache.forgetKey("/m/crm");
  EXPECT_EQ(cache.Get("/m/crm"), nullptr);
  EXPECT_EQ(cache.Get("/m/crm/inner"), nullptr);
  ASSERT_NE(cache.Get("/m/crmx"), nullptr);
  cache.clearUnder({"/t"});
  EXPECT_EQ(cache.Get("/t/acme/software/modules/crm"), nullptr);
  EXPECT_EQ(cache.Size(), 1u);
  // Replacing a value keeps one entry.
  cache.Store("/m/crmx", std::make_shared<const std::string>("again"));
  EXPECT_EQ(*cache.Get("/m/crmx"), "again");
  EXPECT_EQ(cache.Size(), 1u);
}

TEST(ModuleCache, BoundedOldestDropped) {
  ModuleCache<int> cache;
  for (size_t i = 0; i < kModuleCacheCap + 200; i++) {
    cache.Store("/m/" + std::to_string(i), std::make_shared<const int>(static_cast<int>(i)));
    if (i % 1000 == 0) cache.forgetKey("/m/" + std::to_string(i));  // holes in the order
  }
  EXPECT_LE(cache.Size(), kModuleCacheCap);
  EXPECT_EQ(cache.Get("/m/1"), nullptr);
  EXPECT_NE(cache.Get("/m/" + std::to_string(kModuleCacheCap + 199)), nullptr);
}

TEST(ModuleHomeCache, KeyedByEveryFolder) {
  ModuleHomeCache homes;
  std::vector<std::string> roots{"/srv/modules", "/srv/core"};
  homes.Store(roots, "/t/acme/software/modules", "crm", "/srv/core");
  EXPECT_EQ(homes.Get(roots, "/t/acme/software/modules", "crm"), "/srv/core");
  EXPECT_EQ(homes.Get({"/srv/modules", "/srv/extra", "/srv/core"}, "/t/acme/software/modules", "crm"), "");
  EXPECT_EQ(homes.Get(roots, "/t/beta/software/modules", "crm"), "");
  homes.forget({"/elsewhere"}, "crm");
  EXPECT_EQ(homes.Size(), 1u);
  homes.forget({"", "/srv/core"}, "hr");
  EXPECT_EQ(homes.Size(), 1u);
  homes.forget({"/srv/core"}, "crm");
  EXPECT_EQ(homes.Size(), 0u);
  homes.Store(roots, "/t/acme/software/modules", "crm", "/t/acme/software/modules");
  homes.clearUnder({"/t/acme"});
  EXPECT_EQ(homes.Size(), 0u);
}

}  // namespace
}  // namespace pkg::core
