// The module-code stack end to end: WriteGuardFS over RestrictedFS over a
// sealed RootedFS over QuotaFS over the host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "vesk/vfs/fs_conformance.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/host.h"
#include "vesk/vfs/path.h"
#include "vesk/vfs/quota.h"
#include "vesk/vfs/restricted.h"
#include "vesk/vfs/rooted.h"
#include "vesk/vfs/writeguard.h"

namespace vesk::vfs {
namespace {

// Charges everything below one folder against a fixed limit.
class limitAccountant final : public Accountant {
 public:
  limitAccountant(std::string dir, int64_t limit) : dir_(std::move(dir)), limit_(limit) {}
  int64_t used = 0;
  // Runs inside Reserve: between the quota layer's look and its write.
  std::function<void()> onReserve;
  void Commit(std::string_view path, int64_t delta) override {
    if (PathWithin(path, dir_)) used = std::max<int64_t>(0, used + delta);
  }
  Result<void> Reserve(std::string_view path, int64_t delta) override {
    if (onReserve) onReserve();
    if (delta > 0 && PathWithin(path, dir_) && used + delta > limit_) return std::unexpected(errorx::New("quota"));
    return {};
  }

 private:
  std::string dir_;
  int64_t limit_;
};

class ModuleStack : public ::testing::Test {
 protected:
  void SetUp() override {
    tenant_ = tmp_.Path() + "/tenants/t1";
    ASSERT_TRUE(HostFS()->MkdirAll(tenant_ + "/software/app"));
    ASSERT_TRUE(HostFS()->MkdirAll(tenant_ + "/envs"));
    ASSERT_TRUE(HostFS()->MkdirAll(tenant_ + "/data"));
    ASSERT_TRUE(HostFS()->Write(tenant_ + "/software/app/main.ts", "src"));
    ASSERT_TRUE(HostFS()->Write(tenant_ + "/t1.db", "db"));
    ASSERT_TRUE(HostFS()->Write(tmp_.Path() + "/secret", "s"));
    ASSERT_EQ(::symlink(tmp_.Path().c_str(), (tenant_ + "/up").c_str()), 0);
    acc_ = std::make_shared<limitAccountant>(tenant_, 100);
    auto quota = NewQuotaFS(HostFS(), acc_);
    auto rooted = NewSealedRootedFS(tenant_, quota);
    ASSERT_TRUE(rooted) << rooted.error().Text();
    auto restricted = NewRestrictedFS(*rooted);
    ASSERT_TRUE(restricted->AddToAllowed("/"));
    ASSERT_TRUE(restricted->AddToForbidden("/envs"));
    ASSERT_TRUE(restricted->AddToForbiddenPrefix("/t1.db"));
    const std::string guarded[] = {"/software"};
    auto guard = NewWriteGuardFS(restricted, guarded);
    ASSERT_TRUE(guard) << guard.error().Text();
    fs_ = *guard;
  }

  std::string host(const char* rel) { return tenant_ + rel; }

  conformance::TempDir tmp_;
  std::string tenant_;
  std::shared_ptr<limitAccountant> acc_;
  FSPtr fs_;
};

TEST_F(ModuleStack, WritesLandInTheTenantFolderAndAreCharged) {
  ASSERT_TRUE(fs_->Write("/data/a.txt", "0123456789"));
  EXPECT_EQ(*ReadAll(*HostFS(), host("/data/a.txt")), "0123456789");
  EXPECT_EQ(acc_->used, 10);
  ASSERT_TRUE(fs_->Chdir("/data"));
  ASSERT_TRUE(fs_->Append("/data/a.txt", "ab"));
  EXPECT_EQ(acc_->used, 12);
  auto big = fs_->Write("/data/big", std::string(200, 'x'));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Text(), "quota");
  EXPECT_FALSE(Exists(*HostFS(), host("/data/big")));
  ASSERT_TRUE(fs_->RemoveAll("/data/a.txt"));
  EXPECT_EQ(acc_->used, 0);
}

TEST_F(ModuleStack, EveryLayerRefusesWithItsOwnMessage) {
  struct Case {
    const char* path;
    const char* err;
  } cases[] = {
      {"/software/app/main.ts",
       "write to \"/software/app/main.ts\" is not allowed: module source is written through the authoring endpoints, "
       "never by module code"},
      {"/envs/prod", "invalid path: not allowed: /envs/prod"},
      {"/t1.db-wal", "invalid path: not allowed: /t1.db-wal"},
      {"../secret", "invalid path: \"../secret\" contains a \"..\" segment"},
      {"/up/secret", "invalid path: \"/up/secret\" leaves the root through a link"},
  };
  for (const auto& c : cases) {
    auto r = fs_->Write(c.path, "x");
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().Text(), c.err);
  }
  // The guard holds the source folder: removing the tenant's whole folder
  // would take it along.
  EXPECT_EQ(fs_->RemoveAll("/").error().Text(),
            "write to \"/\" is not allowed: module source is written through the authoring endpoints, never by module "
            "code");
  EXPECT_EQ(fs_->RemoveAll("/data/..").error().Text(), "invalid path: \"/data/..\" contains a \"..\" segment");
  ASSERT_TRUE(HostFS()->Write(host("/data/envs"), "x"));
  EXPECT_TRUE(fs_->RemoveAll("/data/envs"));
  EXPECT_EQ(*ReadAll(*HostFS(), tmp_.Path() + "/secret"), "s");
  EXPECT_EQ(*ReadAll(*HostFS(), host("/software/app/main.ts")), "src");
  EXPECT_EQ(acc_->used, 0);
}

TEST_F(ModuleStack, SourceReadsButNeverWritesThroughAnOpenFile) {
  EXPECT_EQ(*ReadAll(*fs_, "/software/app/main.ts"), "src");
  auto f = *fs_->Open("/software/app/main.ts");
  EXPECT_EQ(f->Write("hack").n, 0);
  EXPECT_EQ(*ReadAll(*HostFS(), host("/software/app/main.ts")), "src");
  EXPECT_FALSE(fs_->Stat("/envs"));
  EXPECT_TRUE(fs_->Stat("/data"));
}

// The quota layer looks at the file, then asks the accountant, then writes:
// a link swapped in for a directory in between must not lead the write out.
TEST_F(ModuleStack, ALinkSwappedInDuringTheQuotaCheckLeadsNowhere) {
  const std::string outside = tmp_.Path() + "/outside";
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  const std::string d = host("/data/d"), kept = host("/data/d.real");
  ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::function<Result<void>()> op;
  } cases[] = {
      {"Write", [&] { return fs_->Write("/data/d/f", "x"); }},
      {"WritePrivate", [&] { return fs_->WritePrivate("/data/d/f", "x"); }},
      {"Append", [&] { return fs_->Append("/data/d/f", "x"); }},
      {"AppendPath", [&] { return fs_->AppendPath("/data/d/n/f", "x"); }},
      {"Rename", [&] { return fs_->Rename("/data/src", "/data/d/moved"); }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(HostFS()->Write(host("/data/src"), "12"));
    bool swapped = false;
    acc_->onReserve = [&] {
      if (swapped) return;
      swapped = true;
      ASSERT_EQ(::rename(d.c_str(), kept.c_str()), 0);
      ASSERT_EQ(::symlink(outside.c_str(), d.c_str()), 0);
    };
    auto r = c.op();
    acc_->onReserve = nullptr;
    ASSERT_TRUE(swapped) << c.name << ": the hook did not run";
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().Text().find("leaves the root through a link"), std::string::npos) << r.error().Text();
    ASSERT_EQ(::unlink(d.c_str()), 0);
    ASSERT_EQ(::rename(kept.c_str(), d.c_str()), 0);
  }
  auto left = ReadDir(*HostFS(), outside);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty()) << (*left)[0].name;
  EXPECT_EQ(*ReadAll(*HostFS(), host("/data/src")), "12");
}

TEST_F(ModuleStack, HostilePathsGiveErrorsNotEscapes) {
  const std::string hostile[] = {std::string("a\0b", 3), std::string(5000, '/'), std::string(100000, 'a'),
                                 "\\..\\secret", "/data/../../secret", "C:/secret", "//server/share/x", "\xff\xfe"};
  for (const auto& p : hostile) {
    (void)fs_->Write(p, "x");
    (void)fs_->Stat(p);
    (void)fs_->RemoveAll(p);
  }
  EXPECT_EQ(*ReadAll(*HostFS(), tmp_.Path() + "/secret"), "s");
  EXPECT_TRUE(Exists(*HostFS(), host("/t1.db")));
}

}  // namespace
}  // namespace vesk::vfs
