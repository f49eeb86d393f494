#include "pkg/core/names.h"

#include <gtest/gtest.h>

#include "vesk/errorx/user.h"
#include "vesk/vfs/path.h"

namespace pkg::core {
namespace {

TEST(TenantNames, ValidateFollowsThePattern) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"a", true},           {std::string(63, 'a'), true}, {"acme2", true},
      {"", false},           {std::string(64, 'a'), false}, {"1acme", false},
      {"Acme", false},       {"ac_me", false},             {"ac-me", false},
      {"acm\xc3\xa9", false}, {"acme ", false},             {std::string("ac\0me", 5), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(validateTenantName(c.name)), c.ok) << c.name;
    EXPECT_EQ(IsTenantName(c.name), c.ok) << c.name;
  }
  EXPECT_EQ(validateTenantName("Acme").error().Text(), "invalid tenant name \"Acme\": must match ^[a-z][a-z0-9]{0,62}$");
}

// The word-at-a-time check agrees with the plain rule for every byte at
// every position of names of every length.
TEST(TenantNames, EveryByteAtEveryPosition) {
  auto plain = [](std::string_view n) {
    if (n.empty() || n.size() > 63 || n[0] < 'a' || n[0] > 'z') return false;
    for (char c : n) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
  };
  for (size_t len = 1; len <= 64; len++) {
    std::string name(len, 'm');
    for (size_t pos = 0; pos < len; pos++) {
      for (int b = 0; b < 256; b++) {
        name[pos] = static_cast<char>(b);
        ASSERT_EQ(IsTenantName(name), plain(name)) << len << " " << pos << " " << b;
      }
      name[pos] = 'm';
    }
  }
}

TEST(TenantNames, SlugifyFoldsText) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Peña Núñez & Hijos", "penanunezhijos"},
      {"123 Café", "cafe"},
      {"Ærø", "r"},
      {"12-34 !!", ""},
      {"", ""},
      {"ÀBÇ9x", "abc9x"},
      {"bad \xff\xfe bytes", "badbytes"},
      {std::string(70, 'Z'), std::string(63, 'z')},
  };
  for (const auto& c : cases) {
    auto got = SlugifyTenantName(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
    if (!got->empty()) {
      EXPECT_TRUE(IsTenantName(*got));
    }
  }
}

TEST(TenantNames, SignupChecksInOrder) {
  struct Case {
    std::string name, want;  // want: the message key, empty for none
  } cases[] = {
      {"Bad", "::Subdomain must be lowercase letters and digits, starting with a letter"},
      {"www", "::Subdomain must be at least %d characters"},
      {"support", "::That subdomain is reserved"},
      {"signup", "::That subdomain is reserved"},
      {"telvora", "::That subdomain is reserved"},
      {"vok", "::Subdomain must be at least %d characters"},
      {"voks", "::That subdomain is reserved"},
      {"bluefin", ""},
  };
  for (const auto& c : cases) {
    auto r = ValidateSignupTenantName(c.name);
    if (c.want.empty()) {
      EXPECT_TRUE(r) << c.name;
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    auto* u = vesk::errorx::As<vesk::errorx::UserError>(r.error());
    ASSERT_NE(u, nullptr) << c.name;
    EXPECT_EQ(u->Message, c.want) << c.name;
  }
  EXPECT_TRUE(IsReservedSignupName("dev-portal"));
  EXPECT_TRUE(IsReservedSignupName("404"));
  EXPECT_FALSE(IsReservedSignupName("bluefin"));
  EXPECT_TRUE(IsReservedSignupName("acme"));
  EXPECT_TRUE(IsReservedTenantName("superadmin"));
}

TEST(Environments, ValidEnvAndSplitStore) {
  for (auto [name, ok] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"dev", true}, {"qa2", true}, {"live", false}, {"", false}, {"Dev", false}, {"2qa", false}}) {
    EXPECT_EQ(ValidEnv(name), ok) << name;
  }
  struct Case {
    std::string store, tenant, env;
  } cases[] = {
      {"acme_dev", "acme", "dev"},
      {"acme", "acme", ""},
      {"acme_live", "acme_live", ""},
      {"acme_dev_x", "acme_dev_x", ""},
      {"_dev", "", "dev"},
  };
  for (const auto& c : cases) {
    auto [tenant, env] = splitStore(c.store);
    EXPECT_EQ(tenant, c.tenant) << c.store;
    EXPECT_EQ(env.str(), c.env) << c.store;
  }
  EXPECT_EQ(Env("dev").DirName(), "envs/dev");
  EXPECT_EQ(Env().DirName(), "");
  EXPECT_EQ(StoreName("acme", Env("dev")), "acme_dev");
}

TEST(Environments, StoreOfTable) {
  std::vector<Env> envs{Env("dev")};
  EXPECT_EQ(storeOfTable("acme", "acme_dev_crm_deal", envs), "acme_dev");
  EXPECT_EQ(storeOfTable("acme", "acme_crm_deal", envs), "acme");
  EXPECT_EQ(storeOfTable("acme", "acme_devx_deal", envs), "acme");
  EXPECT_EQ(storeOfTable("acme", "acme_users", envs), "acme");
  EXPECT_EQ(storeOfTable("acme", "acme_dev_orders", {}), "acme");
}

TEST(Environments, StoreDirs) {
  EXPECT_EQ(StoreDir("/t", "/p", "platform", Env()), "/p");
  EXPECT_EQ(StoreDir("/t", "/p", "acme", Env()), "/t/acme");
  EXPECT_EQ(StoreDir("/t", "/p", "acme", Env("dev")), "/t/acme/envs/dev");
}

}  // namespace
}  // namespace pkg::core
