#include "vesk/vfs/restricted.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "vesk/vfs/fs_conformance.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/host.h"
#include "vesk/vfs/layer_test_util.h"
#include "vesk/vfs/path.h"
#include "vesk/vfs/virtual.h"

namespace vesk::vfs {
namespace {

using errorx::Kind;
using testing::RecordingFS;

// Allowed /, forbidden /envs, forbidden prefix /tenant.db.
struct Fixture {
  VirtualFSPtr mem = NewVirtualFS();
  std::shared_ptr<RecordingFS> rec = std::make_shared<RecordingFS>(mem);
  std::shared_ptr<RestrictedFS> fs = NewRestrictedFS(rec);

  Fixture() {
    EXPECT_TRUE(fs->AddToAllowed("/"));
    EXPECT_TRUE(fs->AddToForbidden("/envs"));
    EXPECT_TRUE(fs->AddToForbiddenPrefix("/tenant.db"));
    EXPECT_TRUE(mem->MkdirAll("/envs"));
    EXPECT_TRUE(mem->MkdirAll("/a"));
    rec->Clear();
  }
};

TEST(RestrictedFS, DecidesEachPathForbiddenFirst) {
  Fixture f;
  struct Case {
    const char* path;
    const char* err;  // empty: allowed
  } cases[] = {
      {"/a", ""},
      {"/envsx", ""},
      {"/a/envs", ""},
      {"/envs", "invalid path: not allowed: /envs"},
      {"/envs/x", "invalid path: not allowed: /envs/x"},
      {"/tenant.db", "invalid path: not allowed: /tenant.db"},
      {"/tenant.db-wal", "invalid path: not allowed: /tenant.db-wal"},
      {"/tenant.dbx/y", "invalid path: not allowed: /tenant.dbx/y"},
      {"/a/../envs", "invalid path: \"/a/../envs\" contains a \"..\" segment"},
      {"..\\x", "invalid path: \"..\\\\x\" contains a \"..\" segment"},
  };
  for (const auto& c : cases) {
    auto r = f.fs->checkPath(c.path);
    if (!*c.err) {
      EXPECT_TRUE(r) << c.path << ": " << r.error().Text();
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().Text(), c.err);
    }
  }
}

TEST(RestrictedFS, TreeOperationsMayNotHoldProtectedFiles) {
  Fixture f;
  EXPECT_EQ(f.fs->RemoveAll("/").error().Text(), "invalid path: contains protected files: /");
  EXPECT_TRUE(f.fs->RemoveAll("/a"));
  EXPECT_EQ(f.fs->RemoveAll("/envs").error().Text(), "invalid path: not allowed: /envs");
  ASSERT_TRUE(f.mem->Write("/a2", "x"));
  EXPECT_TRUE(f.fs->Rename("/a2", "/b"));
  EXPECT_FALSE(f.fs->Rename("/envs", "/b"));
  EXPECT_EQ(f.fs->Rename("/b", "/envs/a").error().Text(), "invalid path: not allowed: /envs/a");
  EXPECT_TRUE(IsDir(*f.mem, "/envs"));
}

TEST(RestrictedFS, RefusalsLeaveTheInnerFSUntouched) {
  Fixture f;
  EXPECT_FALSE(f.fs->Write("/envs/x", "1"));
  EXPECT_FALSE(f.fs->Open("/tenant.db"));
  EXPECT_FALSE(f.fs->Stat("../x"));
  EXPECT_FALSE(f.fs->OpenIfExists("/envs/y"));
  EXPECT_FALSE(f.fs->AppendPath("/envs/n/x", "1"));
  EXPECT_FALSE(f.fs->Readlink("/envs/x"));
  EXPECT_EQ(f.rec->Touches(), 0u);
  // A ".." path is refused before the inner Abs runs.
  EXPECT_TRUE(f.rec->calls.empty() || f.rec->calls.back().find("..") == std::string::npos);
}

TEST(RestrictedFS, AppendPathMakesNoDirectoryOutsideTheAllowed) {
  auto mem = NewVirtualFS();
  auto rec = std::make_shared<RecordingFS>(mem);
  auto fs = NewRestrictedFS(rec);
  ASSERT_TRUE(fs->AddToAllowed("/a/b"));
  EXPECT_FALSE(fs->AppendPath("/a/b", "x"));
  EXPECT_FALSE(Exists(*mem, "/a"));
  ASSERT_TRUE(mem->MkdirAll("/a/b"));
  ASSERT_TRUE(fs->AppendPath("/a/b/c/d", "x"));
  EXPECT_EQ(*ReadAll(*mem, "/a/b/c/d"), "x");
}

TEST(RestrictedFS, StartsRefusingEverything) {
  auto fs = NewRestrictedFS(NewVirtualFS());
  EXPECT_EQ(fs->Stat("/").error().Text(), "invalid path: not allowed: /");
  EXPECT_EQ(fs->Abs("").error().Text(), "empty path");
  EXPECT_EQ(*fs->Abs("/x"), "/x");
}

TEST(RestrictedFS, AddingKeepsOrderAndDuplicatesAsDocumented) {
  auto rec = std::make_shared<RecordingFS>(NewVirtualFS());
  auto fs = NewRestrictedFS(rec);
  ASSERT_TRUE(fs->AddToAllowed("/p"));
  ASSERT_TRUE(fs->AddToAllowed("/p"));
  ASSERT_TRUE(fs->AddToForbiddenPrefix("/q"));
  ASSERT_TRUE(fs->AddToForbiddenPrefix("/q"));
  EXPECT_EQ(fs->Allowed().size(), 1u);
  EXPECT_EQ(fs->ForbiddenPrefixes().size(), 2u);
  rec->abs_error = errorx::New("bad abs");
  auto r = fs->AddToForbidden("/z");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "invalid path: bad abs");
  EXPECT_TRUE(errorx::Is(r.error(), rec->abs_error));
  EXPECT_EQ(fs->AddToForbiddenPrefix("/z").error().Text(), "bad abs");
  EXPECT_EQ(fs->Stat("/p").error().Text(), "invalid path: bad abs");
}

TEST(RestrictedFS, OpenIfExistsAndChdir) {
  Fixture f;
  auto missing = f.fs->OpenIfExists("/a/missing");
  ASSERT_TRUE(missing) << missing.error().Text();
  EXPECT_EQ(*missing, nullptr);
  EXPECT_FALSE(f.fs->OpenIfExists("/envs/missing"));
  EXPECT_FALSE(f.fs->Chdir("/envs"));
  EXPECT_EQ(*f.fs->Getwd(), "/");
  ASSERT_TRUE(f.fs->Chdir("a"));
  EXPECT_EQ(*f.fs->Getwd(), "a");
}

// Random decisions against a model of the three lists over arbitrary paths:
// an allowed path reaches the inner FS as given, a refused one never does.
TEST(RestrictedFS, RandomDecisionsMatchTheReferenceModel) {
  std::mt19937_64 rng(42);
  const std::vector<std::string> parts = {"a", "envs", "tenant.db", "tenant.db-wal", "..", ".", "", "x", "\\"};
  auto mem = NewVirtualFS();
  auto rec = std::make_shared<RecordingFS>(mem);
  auto fs = NewRestrictedFS(rec);
  ASSERT_TRUE(fs->AddToAllowed("/a"));
  ASSERT_TRUE(fs->AddToAllowed("/x"));
  ASSERT_TRUE(fs->AddToForbidden("/a/envs"));
  ASSERT_TRUE(fs->AddToForbiddenPrefix("/x/tenant.db"));
  auto model = [&](const std::string& p) -> int {  // 0 allowed, 1 refused
    if (containsParentSegment(p)) return 1;
    auto abs = mem->Abs(p);
    if (!abs) return 1;
    const std::string& a = *abs;
    if (a.rfind("/x/tenant.db", 0) == 0) return 1;
    if (PathWithin(a, "/a/envs")) return 1;
    if (PathWithin(a, "/a") || PathWithin(a, "/x")) return 0;
    return 1;
  };
  for (int i = 0; i < 3000; i++) {
    std::string p = rng() % 2 ? "/" : "";
    int n = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < n; k++) p += (k ? "/" : "") + parts[rng() % parts.size()];
    rec->Clear();
    auto r = fs->MkdirAll(p);
    int want = model(p);
    if (want == 1) {
      ASSERT_FALSE(r) << p;
      ASSERT_EQ(rec->Touches(), 0u) << p;
    } else {
      ASSERT_EQ(rec->Touches(), 1u) << p;
      ASSERT_EQ(rec->paths.back(), p);
    }
  }
}

using conformance::FSCase;
using conformance::FSUnderTest;
using conformance::TempDir;

VOK_INSTANTIATE_FS_CONFORMANCE(
    Restricted, FSCase{"RestrictedOverMemory",
           [] {
             auto fs = NewRestrictedFS(NewVirtualFS());
             EXPECT_TRUE(fs->AddToAllowed("/"));
             EXPECT_TRUE(fs->AddToForbidden("/elsewhere"));
             return FSUnderTest{fs, "/", nullptr};
           }},
    FSCase{"RestrictedOverHost", [] {
             auto tmp = std::make_shared<TempDir>();
             auto fs = NewRestrictedFS(HostFS());
             EXPECT_TRUE(fs->AddToAllowed(tmp->Path()));
             return FSUnderTest{fs, tmp->Path(), tmp};
           }});

}  // namespace
}  // namespace vesk::vfs
