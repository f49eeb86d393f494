#include "vesk/vfs/quota.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "vesk/vfs/fs_conformance.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/host.h"
#include "vesk/vfs/layer_test_util.h"
#include "vesk/vfs/virtual.h"

namespace vesk::vfs {
namespace {

using errorx::Kind;
using testing::RecordingAccountant;
using testing::RecordingFS;
using Calls = std::vector<std::string>;

struct Fixture {
  VirtualFSPtr mem = NewVirtualFS();
  std::shared_ptr<RecordingAccountant> acc = std::make_shared<RecordingAccountant>();
  std::shared_ptr<QuotaFS> fs = NewQuotaFS(mem, acc);

  void put(const char* path, size_t n) { EXPECT_TRUE(mem->Write(path, std::string(n, 'x'))); }
  std::string content(const char* path) { return ReadAll(*mem, path).value_or("<missing>"); }
};

TEST(QuotaFS, WriteChargesTheChangeInSize) {
  struct Case {
    int existing;  // -1: missing
    size_t len;
    int64_t delta;
  } cases[] = {{4, 10, 6}, {-1, 10, 10}, {4, 2, -2}, {4, 4, 0}};
  for (const auto& c : cases) {
    Fixture f;
    if (c.existing >= 0) f.put("/f", static_cast<size_t>(c.existing));
    ASSERT_TRUE(f.fs->Write("/f", std::string(c.len, 'y')));
    std::string d = std::to_string(c.delta);
    EXPECT_EQ(f.acc->calls, (Calls{"R /f " + d, "C /f " + d}));
    f.acc->calls.clear();
    ASSERT_TRUE(f.fs->WritePrivate("/f", std::string(c.len, 'y')));
    EXPECT_EQ(f.acc->calls, (Calls{"R /f 0", "C /f 0"}));
  }
}

TEST(QuotaFS, RefusedReservationWritesNothing) {
  Fixture f;
  f.put("/f", 4);
  f.acc->refuse = [](std::string_view, int64_t d) -> Result<void> {
    if (d > 0) return std::unexpected(errorx::New("full"));
    return {};
  };
  for (auto r : {f.fs->Write("/f", "0123456789"), f.fs->Append("/f", "1"), f.fs->AppendPath("/n/f", "1")}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "full");
  }
  EXPECT_EQ(f.content("/f"), "xxxx");
  EXPECT_FALSE(Exists(*f.mem, "/n"));
  for (const auto& c : f.acc->calls) EXPECT_EQ(c[0], 'R') << c;
  // Shrinking still passes.
  ASSERT_TRUE(f.fs->Write("/f", "1"));
}

TEST(QuotaFS, FailedInnerOperationCommitsNothing) {
  Fixture f;
  EXPECT_FALSE(f.fs->Write("/missing/dir/f", "abc"));
  EXPECT_FALSE(f.fs->Append("/missing/f", "abc"));
  EXPECT_EQ(f.acc->calls, (Calls{"R /missing/dir/f 3", "R /missing/f 3"}));
}

TEST(QuotaFS, OpenForWriteCutsThenChargesEachWrite) {
  Fixture f;
  f.put("/f", 100);
  auto file = f.fs->OpenForWrite("/f");
  ASSERT_TRUE(file) << file.error().Text();
  EXPECT_EQ(f.acc->calls, (Calls{"C /f -100"}));
  f.acc->calls.clear();
  for (int i = 0; i < 3; i++) EXPECT_EQ((*file)->Write(std::string(10, 'a')).n, 10);
  EXPECT_EQ(f.acc->calls, (Calls{"R /f 10", "C /f 10", "R /f 10", "C /f 10", "R /f 10", "C /f 10"}));
  ASSERT_TRUE((*file)->Close());
}

// The in-memory tree has no WriteAt: these run on the host.
struct HostFixture {
  conformance::TempDir tmp;
  std::shared_ptr<RecordingAccountant> acc = std::make_shared<RecordingAccountant>();
  std::shared_ptr<QuotaFS> fs = NewQuotaFS(HostFS(), acc);
  std::string path = tmp.Path() + "/f";
  std::string R(int64_t d) { return "R " + path + " " + std::to_string(d); }
  std::string C(int64_t d) { return "C " + path + " " + std::to_string(d); }
  std::string content() { return ReadAll(*HostFS(), path).value_or("<missing>"); }
};

TEST(QuotaFS, WriteAtChargesOnlyGrowth) {
  HostFixture f;
  auto file = *f.fs->OpenForWrite(f.path);
  f.acc->calls.clear();
  EXPECT_EQ(file->WriteAt(std::string(10, 'a'), 5).n, 10);
  EXPECT_EQ(file->WriteAt(std::string(10, 'b'), 0).n, 10);
  EXPECT_EQ(f.acc->calls, (Calls{f.R(15), f.C(15), f.R(0), f.C(0)}));
  f.acc->calls.clear();
  // An offset whose end overflows is refused before anything is asked.
  IOResult r = file->WriteAt("xy", INT64_MAX);
  EXPECT_EQ(r.n, 0);
  EXPECT_TRUE(errorx::IsKind(r.err, Kind::Invalid)) << r.err.Text();
  EXPECT_TRUE(f.acc->calls.empty());
  EXPECT_EQ(f.content(), "bbbbbbbbbbaaaaa");
}

TEST(QuotaFS, OpenForAppendCommitsNothingUntilWritten) {
  HostFixture f;
  ASSERT_TRUE(HostFS()->Write(f.path, std::string(100, 'x')));
  auto file = *f.fs->OpenForAppend(f.path);
  EXPECT_TRUE(f.acc->calls.empty());
  EXPECT_EQ(file->Write(std::string(10, 'a')).n, 10);
  EXPECT_EQ(f.acc->calls, (Calls{f.R(10), f.C(10)}));
  EXPECT_EQ(f.content().size(), 110u);
}

TEST(QuotaFS, RefusedFileWriteWritesNothing) {
  Fixture f;
  auto file = *f.fs->OpenForWrite("/f");
  f.acc->refuse = [](std::string_view, int64_t d) -> Result<void> {
    if (d > 0) return std::unexpected(errorx::New("full"));
    return {};
  };
  IOResult r = file->Write("abc");
  EXPECT_EQ(r.n, 0);
  EXPECT_EQ(r.err.Text(), "full");
  EXPECT_EQ(file->WriteAt("abc", 0).err.Text(), "full");
  EXPECT_EQ(f.content("/f"), "");
}

TEST(QuotaFS, RenameMovesTheCharge) {
  Fixture f;
  f.put("/a", 30);
  f.put("/b", 10);
  ASSERT_TRUE(f.fs->Rename("/a", "/b"));
  EXPECT_EQ(f.acc->calls, (Calls{"R /b 20", "C /a -30", "C /b 20"}));
  f.acc->calls.clear();
  // Onto itself nothing is charged: the bytes stay where they were.
  auto self = f.fs->Rename("/b", "/b");
  EXPECT_TRUE(f.acc->calls.empty());
  EXPECT_EQ(f.content("/b").size(), 30u);
  (void)self;
  // A tree moves with its whole size.
  ASSERT_TRUE(f.mem->MkdirAll("/d/e"));
  f.put("/d/e/x", 3);
  f.put("/d/y", 4);
  f.acc->calls.clear();
  ASSERT_TRUE(f.fs->Rename("/d", "/d2"));
  EXPECT_EQ(f.acc->calls, (Calls{"R /d2 7", "C /d -7", "C /d2 7"}));
}

TEST(QuotaFS, RemoveAllCommitsWhatWasThere) {
  Fixture f;
  ASSERT_TRUE(f.mem->MkdirAll("/d"));
  f.put("/d/x", 5);
  ASSERT_TRUE(f.fs->RemoveAll("/d"));
  EXPECT_EQ(f.acc->calls, (Calls{"C /d -5"}));
  f.acc->calls.clear();
  auto r = f.fs->RemoveAll("/missing");
  EXPECT_EQ(bool(r), bool(f.mem->RemoveAll("/missing")));
  EXPECT_EQ(f.acc->calls, (Calls{"C /missing 0"}));
}

TEST(QuotaFS, ReadsChargeNothingAndHostPathNeedsTheCapability) {
  Fixture f;
  f.put("/f", 3);
  EXPECT_TRUE(f.fs->Stat("/f"));
  EXPECT_TRUE(f.fs->Open("/f"));
  EXPECT_TRUE(f.fs->MkdirAll("/x/y"));
  EXPECT_TRUE(f.acc->calls.empty());
  EXPECT_EQ(f.fs->AsHostPather(), nullptr);
  EXPECT_TRUE(errorx::IsKind(f.fs->HostPath("/f").error(), Kind::Invalid));
  auto host = NewQuotaFS(HostFS(), f.acc);
  ASSERT_NE(host->AsHostPather(), nullptr);
  EXPECT_EQ(*host->HostPath("/tmp/x"), "/tmp/x");
}

TEST(QuotaFS, DirUsageFilesMeasuresATree) {
  auto mem = NewVirtualFS();
  auto missing = DirUsageFiles(*mem, "/nope");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->bytes, 0);
  EXPECT_EQ(missing->files, 0);
  ASSERT_TRUE(mem->MkdirAll("/d/empty"));
  ASSERT_TRUE(mem->Write("/d/a", "abc"));
  ASSERT_TRUE(mem->Write("/d/b", "abcd"));
  auto u = DirUsageFiles(*mem, "/d");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->bytes, 7);
  EXPECT_EQ(u->files, 2);
  EXPECT_EQ(*DirUsage(*mem, "/d/a"), 3);
}

TEST(QuotaFS, DirUsageWalksDeepTreesWithoutRecursion) {
  auto mem = NewVirtualFS();
  std::string p;
  for (int i = 0; i < 5000; i++) p += "/d";
  ASSERT_TRUE(mem->MkdirAll(p));
  ASSERT_TRUE(mem->Write(p + "/f", "12345"));
  EXPECT_EQ(*DirUsage(*mem, "/d"), 5);
}

// Random operations: the sum of committed deltas must always equal what the
// tree really holds.
TEST(QuotaFS, RandomOperationsKeepTheRecordExact) {
  std::mt19937_64 rng(7);
  auto mem = NewVirtualFS();
  auto acc = std::make_shared<RecordingAccountant>();
  auto fs = NewQuotaFS(mem, acc);
  const std::vector<std::string> names = {"/a", "/b", "/d", "/d/a", "/d/b", "/d/e", "/d/e/a"};
  for (int i = 0; i < 3000; i++) {
    const std::string& p = names[rng() % names.size()];
    const std::string& q = names[rng() % names.size()];
    std::string data(rng() % 20, 'z');
    int op = static_cast<int>(rng() % 8);
    // The in-memory tree lets a file replace a directory, which the host
    // refuses; the charges follow the host, so such steps are skipped.
    bool replaces_dir = op != 3 && op != 4 && IsDir(*mem, op == 5 ? q : p);
    if (replaces_dir || (op == 5 && (PathWithin(p, q) || (IsDir(*mem, p) && Exists(*mem, q))))) continue;
    switch (op) {
      case 0: (void)fs->Write(p, data); break;
      case 1: (void)fs->Append(p, data); break;
      case 2: (void)fs->AppendPath(p, data); break;
      case 3: (void)fs->MkdirAll(p); break;
      case 4: (void)fs->RemoveAll(p); break;
      case 5: (void)fs->Rename(p, q); break;
      case 6: {
        if (auto f = fs->OpenForWrite(p)) {
          (void)(*f)->WriteAt(data, static_cast<int64_t>(rng() % 8));
          (void)(*f)->Write(data);
          (void)(*f)->Close();
        }
        break;
      }
      case 7: {
        if (auto f = fs->OpenForAppend(p)) {
          (void)(*f)->Write(data);
          (void)(*f)->Close();
        }
        break;
      }
    }
    ASSERT_EQ(acc->committed, *DirUsage(*mem, "/")) << "step " << i << " op " << op << " " << p << " " << q;
  }
}

using conformance::FSCase;
using conformance::FSUnderTest;
using conformance::TempDir;

VOK_INSTANTIATE_FS_CONFORMANCE(
    Quota, FSCase{"QuotaOverMemory",
           [] {
             return FSUnderTest{NewQuotaFS(NewVirtualFS(), std::make_shared<RecordingAccountant>()), "/", nullptr};
           }},
    FSCase{"QuotaOverHost", [] {
             auto tmp = std::make_shared<TempDir>();
             return FSUnderTest{NewQuotaFS(HostFS(), std::make_shared<RecordingAccountant>()), tmp->Path(), tmp};
           }});

}  // namespace
}  // namespace vesk::vfs
