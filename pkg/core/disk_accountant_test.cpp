#include "pkg/core/disk_accountant.h"

#include <gtest/gtest.h>

#include <map>

#include "vesk/errorx/user.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/quota.h"
#include "vesk/vfs/virtual.h"

namespace pkg::core {
namespace {

using vesk::vfs::NewVirtualFS;

// The registry's side, in memory: a raw tree under /root, per-tenant quotas,
// and the cached usage.
class fakeRegistry final : public DiskUsageRegistry {
 public:
  vesk::vfs::VirtualFSPtr raw = NewVirtualFS();
  std::map<std::string, int64_t, std::less<>> quotas;
  std::map<std::string, int64_t, std::less<>> cache;
  int64_t default_quota = 0;
  int usage_reads = 0;
  std::mutex mu;

  std::string DiskRoot() override { return "/root"; }
  vesk::vfs::FS& RawFS() override { return *raw; }
  int64_t TenantDiskQuota(std::string_view t) override {
    auto it = quotas.find(t);
    return it == quotas.end() ? 0 : it->second;
  }
  int64_t DefaultDiskQuota() override { return default_quota; }
  std::mutex& DiskUsageLock() override { return mu; }
  std::optional<int64_t> CachedDiskUsage(std::string_view t) override {
    usage_reads++;
    auto it = cache.find(t);
    if (it == cache.end()) return std::nullopt;
    return it->second;
  }
  void SetCachedDiskUsage(std::string_view t, int64_t b) override { cache[std::string(t)] = b; }
};

TEST(DiskAccountant, MapsPathsToTenants) {
  fakeRegistry reg;
  diskAccountant acc(reg);
  struct Case {
    const char* path;
    const char* tenant;  // empty: no tenant
  } cases[] = {
      {"/root/t1", "t1"},     {"/root/t1/a/b", "t1"}, {"/root\\t2\\x", "t2"}, {"/root", ""},
      {"/root/", ""},         {"/rootx/t1", ""},      {"/other/t1", ""},     {"/root//t3", "t3"},
  };
  for (const auto& c : cases) {
    auto t = acc.tenantOf(c.path);
    EXPECT_EQ(t.value_or(""), c.tenant) << c.path;
  }
}

TEST(DiskAccountant, RefusesGrowthBeyondTheQuotaWith403) {
  fakeRegistry reg;
  ASSERT_TRUE(reg.raw->MkdirAll("/root/t1/d"));
  ASSERT_TRUE(reg.raw->Write("/root/t1/d/a", std::string(1000, 'x')));
  reg.quotas["t1"] = 1024;
  diskAccountant acc(reg);
  EXPECT_TRUE(acc.Reserve("/root/t1/new", 24));  // equal passes
  auto r = acc.Reserve("/root/t1/new", 25);
  ASSERT_FALSE(r);
  auto* http = vesk::errorx::As<vesk::errorx::HTTPError>(r.error());
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->StatusCode, 403);
  EXPECT_EQ(http->Message, "::There is no disk space left: %s of %s used. Free some space or ask for more.");
  ASSERT_EQ(http->Args.size(), 2u);
  EXPECT_EQ(http->Args[0].AsString(), "1000 bytes");
  EXPECT_EQ(http->Args[1].AsString(), "1 KB");
  // Shrinking, other places and unlimited tenants always pass.
  EXPECT_TRUE(acc.Reserve("/root/t1/new", 0));
  EXPECT_TRUE(acc.Reserve("/root/t1/new", -5000));
  EXPECT_TRUE(acc.Reserve("/elsewhere/x", 1 << 30));
  reg.quotas["t1"] = -1;
  EXPECT_TRUE(acc.Reserve("/root/t1/new", 1 << 30));
  // Overflowing sums are refused, not wrapped.
  reg.quotas["t1"] = 2000;
  EXPECT_FALSE(acc.Reserve("/root/t1/new", INT64_MAX));
}

TEST(DiskAccountant, QuotaOfZeroOrLessMeansTheDefault) {
  fakeRegistry reg;
  ASSERT_TRUE(reg.raw->MkdirAll("/root/t1"));
  ASSERT_TRUE(reg.raw->Write("/root/t1/a", std::string(10, 'x')));
  diskAccountant acc(reg);
  EXPECT_TRUE(acc.Reserve("/root/t1/b", 1 << 20));  // no quota, no default: no limit
  reg.default_quota = 15;
  reg.quotas["t1"] = -7;
  EXPECT_TRUE(acc.Reserve("/root/t1/b", 5));
  EXPECT_FALSE(acc.Reserve("/root/t1/b", 6));
}

TEST(DiskAccountant, CommitFollowsCachedUsageAndNeverGoesBelowZero) {
  fakeRegistry reg;
  ASSERT_TRUE(reg.raw->MkdirAll("/root/t1"));
  ASSERT_TRUE(reg.raw->Write("/root/t1/a", std::string(10, 'x')));
  reg.quotas["t1"] = 100;
  diskAccountant acc(reg);
  acc.Commit("/root/t1/a", 50);
  EXPECT_EQ(reg.cache.count("t1"), 0u);  // uncached stays uncached
  ASSERT_TRUE(acc.Reserve("/root/t1/b", 1));
  EXPECT_EQ(reg.cache["t1"], 10);
  acc.Commit("/root/t1/b", 30);
  EXPECT_EQ(reg.cache["t1"], 40);
  acc.Commit("/root/t1/b", -1000);
  EXPECT_EQ(reg.cache["t1"], 0);
  acc.Commit("/root/t1/b", INT64_MAX);
  acc.Commit("/root/t1/b", INT64_MAX);
  EXPECT_EQ(reg.cache["t1"], INT64_MAX);
  acc.Commit("/root", 5);
  acc.Commit("/root/t1", 0);
  EXPECT_EQ(reg.cache.size(), 1u);
}

TEST(DiskAccountant, QuotaFSOverTheRegistryRefusesAndTracks) {
  fakeRegistry reg;
  ASSERT_TRUE(reg.raw->MkdirAll("/root/t1"));
  reg.quotas["t1"] = 100;
  auto acc = std::make_shared<diskAccountant>(reg);
  auto fs = vesk::vfs::NewQuotaFS(reg.raw, acc);
  ASSERT_TRUE(fs->Write("/root/t1/a", std::string(60, 'x')));
  EXPECT_EQ(reg.cache["t1"], 60);
  auto r = fs->Write("/root/t1/b", std::string(41, 'x'));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().node()->ErrorCode(), 403);
  EXPECT_FALSE(vesk::vfs::Exists(*reg.raw, "/root/t1/b"));
  ASSERT_TRUE(fs->Write("/root/t1/a", std::string(10, 'x')));
  EXPECT_EQ(reg.cache["t1"], 10);
  ASSERT_TRUE(fs->RemoveAll("/root/t1/a"));
  EXPECT_EQ(reg.cache["t1"], 0);
}

}  // namespace
}  // namespace pkg::core
