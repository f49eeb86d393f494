#include "vesk/vfs/rooted.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <set>
#include <thread>

#include "vesk/vfs/fs_conformance.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/host.h"
#include "vesk/vfs/layer_test_util.h"
#include "vesk/vfs/path.h"
#include "vesk/vfs/quota.h"
#include "vesk/vfs/restricted.h"
#include "vesk/vfs/virtual.h"

namespace vesk::vfs {
namespace {

using errorx::Kind;
using testing::RecordingFS;

const char kDotDot[] = "contains a \"..\" segment";

std::string errText(const auto& r) { return r ? std::string("<ok>") : r.error().Text(); }

// The outcome of r without its value.
template <class T>
Result<void> voided(const Result<T>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

struct MemRoot {
  VirtualFSPtr mem = NewVirtualFS();
  std::shared_ptr<RecordingFS> rec;
  std::shared_ptr<RootedFS> fs;

  explicit MemRoot(bool sealed = false) {
    EXPECT_TRUE(mem->MkdirAll("/data/t1"));
    rec = std::make_shared<RecordingFS>(mem);
    auto r = sealed ? NewSealedRootedFS("/data/t1", rec) : NewRootedFS("/data/t1", rec);
    EXPECT_TRUE(r) << errText(r);
    fs = *r;
    rec->Clear();
  }
};

TEST(RootedFS, AbsResolvesInItsOwnNamespace) {
  MemRoot m;
  struct Case {
    const char* in;
    const char* want;  // a result, or a piece of the error text
    bool ok;
  } cases[] = {
      {"x/y", "/x/y", true},
      {"/a//b/./c", "/a/b/c", true},
      {"/", "/", true},
      {"a/..b", "/a/..b", true},
      {"...x", "/...x", true},
      {"\\a\\b", "/a/b", true},
      {"../x", kDotDot, false},
      {"a/../b", kDotDot, false},
      {"a\\..\\b", kDotDot, false},
      {"..", kDotDot, false},
      {"", "empty path", false},
  };
  for (const auto& c : cases) {
    auto r = m.fs->Abs(c.in);
    if (c.ok) {
      ASSERT_TRUE(r) << c.in << ": " << r.error().Text();
      EXPECT_EQ(*r, c.want) << c.in;
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_NE(r.error().Text().find(c.want), std::string::npos) << c.in << ": " << r.error().Text();
    }
  }
  EXPECT_EQ(m.fs->Abs("../x").error().Text(), "invalid path: \"../x\" contains a \"..\" segment");
  EXPECT_EQ(m.rec->Touches(), 0u);
}

TEST(RootedFS, ChdirNeedsNoDirectoryAndRelativePathsFollowIt) {
  MemRoot m;
  ASSERT_TRUE(m.fs->Chdir("sub"));
  EXPECT_EQ(*m.fs->Getwd(), "/sub");
  EXPECT_EQ(*m.fs->Abs("x/y"), "/sub/x/y");
  EXPECT_EQ(m.rec->Touches(), 0u);
  EXPECT_FALSE(m.fs->Chdir("../up"));
  EXPECT_EQ(*m.fs->Getwd(), "/sub");
}

TEST(RootedFS, OperationsReachTheInnerPathBelowTheRoot) {
  MemRoot m;
  ASSERT_TRUE(m.mem->MkdirAll("/data/t1/a/b"));
  ASSERT_TRUE(m.mem->Write("/data/t1/a/b/c", "hi"));
  m.rec->Clear();
  auto st = m.fs->Stat("/a//b/./c");
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(st->size, 2);
  ASSERT_EQ(m.rec->paths.size(), 1u);
  EXPECT_EQ(m.rec->paths[0], "/data/t1/a/b/c");

  ASSERT_TRUE(m.fs->AppendPath("n/e/w.txt", "1"));
  EXPECT_EQ(*ReadAll(*m.mem, "/data/t1/n/e/w.txt"), "1");
  ASSERT_TRUE(m.fs->Rename("/n/e/w.txt", "/moved"));
  EXPECT_EQ(*ReadAll(*m.mem, "/data/t1/moved"), "1");
  EXPECT_EQ(*m.fs->HostPath("/x"), "/data/t1/x");
}

TEST(RootedFS, RefusalsNeverReachTheInnerFS) {
  MemRoot m;
  for (const char* p : {"../x", "a/../../etc/passwd", "", "x\\..\\..\\y"}) {
    EXPECT_FALSE(m.fs->Stat(p)) << p;
    EXPECT_FALSE(m.fs->Write(p, "x")) << p;
    EXPECT_FALSE(m.fs->RemoveAll(p)) << p;
    EXPECT_FALSE(m.fs->Rename("/ok", p)) << p;
    auto f = m.fs->OpenIfExists(p);
    ASSERT_FALSE(f) << p;
  }
  EXPECT_EQ(m.rec->Touches(), 0u);
}

TEST(RootedFS, AppendPathOfTheRootNeverTouchesItsParent) {
  MemRoot m;
  (void)m.fs->AppendPath("/", "x");
  for (const auto& p : m.rec->paths) EXPECT_TRUE(PathWithin(p, "/data/t1")) << p;
}

TEST(RootedFS, OpenIfExistsOfMissingPathGivesNoFile) {
  MemRoot m;
  auto f = m.fs->OpenIfExists("/missing");
  ASSERT_TRUE(f) << f.error().Text();
  EXPECT_EQ(*f, nullptr);
  auto bad = m.fs->OpenIfExists("../missing");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Text().find(kDotDot), std::string::npos);
}

TEST(RootedFS, ConstructionReturnsTheInnerAbsFailure) {
  auto rec = std::make_shared<RecordingFS>(NewVirtualFS());
  rec->abs_error = errorx::New("abs broke");
  auto r = NewRootedFS("/x", rec);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "abs broke");
  EXPECT_FALSE(NewSealedRootedFS("/x", rec));
}

TEST(RootedFS, ForwardsMemoryHoldingAndHostPaths) {
  auto mem = NewVirtualFS();
  ASSERT_TRUE(mem->MkdirAll("/r"));
  auto rooted = *NewRootedFS("/r", mem);
  auto restricted = NewRestrictedFS(rooted);
  int inner = 0, viaRooted = 0, viaRestricted = 0;
  mem->VisitHeld([&](const void*, int64_t) { inner++; });
  rooted->VisitHeld([&](const void*, int64_t) { viaRooted++; });
  restricted->VisitHeld([&](const void*, int64_t) { viaRestricted++; });
  EXPECT_GT(inner, 0);
  EXPECT_EQ(viaRooted, inner);
  EXPECT_EQ(viaRestricted, inner);
  EXPECT_EQ(restricted->AsHostPather(), nullptr);
  ASSERT_NE(rooted->AsHostPather(), nullptr);
  EXPECT_EQ(*rooted->HostPath("a\\b"), "/r/a/b");
  EXPECT_FALSE(rooted->HostPath("../x"));
}

TEST(RootedFS, RootOfSlashKeepsEverythingWithin) {
  auto mem = NewVirtualFS();
  auto fs = *NewRootedFS("/", mem);
  ASSERT_TRUE(fs->Write("/a", "1"));
  EXPECT_EQ(*ReadAll(*mem, "/a"), "1");
  EXPECT_EQ(*fs->under("x", "/b"), "/b");
}

// A host tree with links, for the link rules.
class RootedHost : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.Path() + "/t1";
    ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root_ + "/target").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root_ + "/dir").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tmp_.Path() + "/outside").c_str(), 0755), 0);
    ASSERT_TRUE(HostFS()->Write(tmp_.Path() + "/outside/secret", "s"));
    ASSERT_TRUE(HostFS()->Write(root_ + "/target/b", "b"));
    ASSERT_EQ(::symlink((root_ + "/target").c_str(), (root_ + "/a").c_str()), 0);
    ASSERT_EQ(::symlink((root_ + "/target").c_str(), (root_ + "/l").c_str()), 0);
    ASSERT_EQ(::symlink("sub/x", (root_ + "/dir/rel").c_str()), 0);
    ASSERT_EQ(::symlink((tmp_.Path() + "/outside").c_str(), (root_ + "/out").c_str()), 0);
    ASSERT_EQ(::symlink((tmp_.Path() + "/outside/secret").c_str(), (root_ + "/sec").c_str()), 0);
  }
  conformance::TempDir tmp_;
  std::string root_;
};

TEST_F(RootedHost, SealedRefusesEveryPathThroughALink) {
  auto fs = *NewSealedRootedFS(root_, HostFS());
  const std::string leaves = "leaves the root through a link";
  for (const char* p : {"/a/b", "/a", "/out/secret", "out", "/out/new"}) {
    auto st = fs->Stat(p);
    ASSERT_FALSE(st) << p;
    EXPECT_NE(st.error().Text().find(leaves), std::string::npos) << p << ": " << st.error().Text();
    EXPECT_FALSE(fs->Write(p, "x")) << p;
  }
  EXPECT_EQ(fs->Stat("/a/b").error().Text(), "invalid path: \"/a/b\" leaves the root through a link");
  EXPECT_FALSE(fs->Readlink("/l"));
  // Missing elements pass the check and meet the inner not-exist error.
  auto st = fs->Stat("/new/file");
  ASSERT_FALSE(st);
  EXPECT_TRUE(errorx::IsKind(st.error(), Kind::NotExist)) << st.error().Text();
  ASSERT_TRUE(fs->Write("/new", "n"));
  EXPECT_EQ(*ReadAll(*fs, "/new"), "n");
  EXPECT_EQ(*ReadAll(*HostFS(), tmp_.Path() + "/outside/secret"), "s");
}

TEST_F(RootedHost, SealedWalksWithLstatWhenTheHostIsHidden) {
  auto rec = std::make_shared<RecordingFS>(HostFS());
  rec->hide_host = true;
  auto fs = *NewSealedRootedFS(root_, rec);
  EXPECT_EQ(fs->Stat("/a/b").error().Text(), "invalid path: \"/a/b\" leaves the root through a link");
  EXPECT_EQ(fs->Write("/sec", "x").error().Text(), "invalid path: \"/sec\" leaves the root through a link");
  rec->Clear();
  auto st = fs->Stat("/dir/new/x");
  ASSERT_FALSE(st);
  EXPECT_TRUE(errorx::IsKind(st.error(), Kind::NotExist));
  // The walk looked up each element up to the first missing one.
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"Lstat " + root_ + "/dir", "Lstat " + root_ + "/dir/new",
                                                  "Stat " + root_ + "/dir/new/x"}));
  EXPECT_EQ(*ReadAll(*HostFS(), tmp_.Path() + "/outside/secret"), "s");
}

TEST_F(RootedHost, SealedRefusesALinkSwappedInAfterTheLookup) {
  // The inner FS hides links from Lstat, as if each was swapped in right
  // after the walk looked; the kernel-side check must still refuse.
  auto rec = std::make_shared<RecordingFS>(HostFS());
  rec->hide_links = true;
  auto fs = *NewSealedRootedFS(root_, rec);
  for (const char* p : {"/out/secret", "/out/new", "/a/b", "/sec"}) {
    auto w = fs->Write(p, "x");
    ASSERT_FALSE(w) << p;
    EXPECT_NE(w.error().Text().find("leaves the root through a link"), std::string::npos) << w.error().Text();
  }
  EXPECT_FALSE(Exists(*HostFS(), tmp_.Path() + "/outside/new"));
  EXPECT_EQ(*ReadAll(*HostFS(), tmp_.Path() + "/outside/secret"), "s");
  ASSERT_TRUE(fs->Write("/dir/ok", "1"));
}

TEST_F(RootedHost, SealedStillRefusesLinksAfterTheRootIsReplaced) {
  auto fs = *NewSealedRootedFS(root_, HostFS());
  // The old root moves away and a new one takes its place, with a link.
  ASSERT_EQ(::rename(root_.c_str(), (tmp_.Path() + "/old").c_str()), 0);
  ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0);
  ASSERT_EQ(::symlink((tmp_.Path() + "/outside").c_str(), (root_ + "/target").c_str()), 0);
  auto w = fs->Write("/target/b", "x");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Text(), "invalid path: \"/target/b\" leaves the root through a link");
  EXPECT_FALSE(Exists(*HostFS(), tmp_.Path() + "/outside/b"));
}

// What each operation does beneath the bound root when a link is met on the
// way or at the end: refused with the link message, nothing made, moved or
// removed outside the root or through the link.
TEST_F(RootedHost, SealedOperationsBeneathTheRootRefuseLinksAndTouchNothing) {
  auto fs = *NewSealedRootedFS(root_, HostFS());
  const std::string out = tmp_.Path() + "/outside";
  struct Case {
    const char* name;
    std::function<Result<void>()> op;
    const char* shown;  // the path the message names
  } cases[] = {
      {"MkdirAll", [&] { return fs->MkdirAll("/out/x/y"); }, "/out/x/y"},
      {"Mkdir", [&] { return fs->Mkdir("/out/x"); }, "/out/x"},
      {"RemoveAll final link", [&] { return fs->RemoveAll("/out"); }, "/out"},
      {"RemoveAll through link", [&] { return fs->RemoveAll("/out/secret"); }, "/out/secret"},
      {"Rename from link", [&] { return fs->Rename("/out/secret", "/dir/stolen"); }, "/out/secret"},
      {"Rename onto link", [&] { return fs->Rename("/target/b", "/sec"); }, "/sec"},
      {"Rename into link", [&] { return fs->Rename("/target/b", "/out/b"); }, "/out/b"},
      {"Append", [&] { return fs->Append("/out/secret", "x"); }, "/out/secret"},
      {"AppendPath", [&] { return fs->AppendPath("/out/n/m", "x"); }, "/out/n/m"},
      {"WritePrivate", [&] { return fs->WritePrivate("/sec", "x"); }, "/sec"},
      {"OpenForWrite", [&] { return voided(fs->OpenForWrite("/sec")); }, "/sec"},
      {"OpenForAppend", [&] { return voided(fs->OpenForAppend("/out/new")); }, "/out/new"},
      {"Lstat", [&] { return voided(fs->Lstat("/sec")); }, "/sec"},
      {"Readlink", [&] { return voided(fs->Readlink("/sec")); }, "/sec"},
  };
  for (const auto& c : cases) {
    auto r = c.op();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), std::string("invalid path: \"") + c.shown + "\" leaves the root through a link")
        << c.name;
  }
  auto left = ReadDir(*HostFS(), out);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].name, "secret");
  EXPECT_EQ(*ReadAll(*HostFS(), out + "/secret"), "s");
  EXPECT_EQ(*ReadAll(*HostFS(), root_ + "/target/b"), "b");
  EXPECT_TRUE(HostFS()->Lstat(root_ + "/out")->IsSymlink());
  EXPECT_FALSE(Exists(*HostFS(), root_ + "/dir/stolen"));

  // Failures other than a link keep the walk's wording; plain paths work.
  ASSERT_TRUE(fs->Write("/dir/f", "1"));
  EXPECT_EQ(fs->Stat("/dir/f/x").error().Text(), "lstat " + root_ + "/dir/f/x: not a directory");
  EXPECT_EQ(fs->Write("/nope/x", "1").error().Text(), "open " + root_ + "/nope/x: no such file or directory");
  ASSERT_TRUE(fs->AppendPath("/n/e/w", "a"));
  ASSERT_TRUE(fs->Rename("/n/e/w", "/n/moved"));
  EXPECT_EQ(*ReadAll(*fs, "/n/moved"), "a");
  ASSERT_TRUE(fs->RemoveAll("/n"));
  EXPECT_FALSE(Exists(*HostFS(), root_ + "/n"));
  auto rl = fs->Readlink("/dir/f");
  ASSERT_FALSE(rl);
  EXPECT_TRUE(errorx::IsKind(rl.error(), Kind::Invalid)) << rl.error().Text();
}

// The race the bound root closes: while one thread keeps exchanging a
// directory below the root with a link to a directory outside, every
// operation through that element either works inside the root or is refused.
// Nothing outside is read or written.
TEST_F(RootedHost, SealedNeverLeavesTheRootWhileALinkIsSwappedInAndOut) {
  const std::string out = tmp_.Path() + "/outside";
  const std::string d = root_ + "/d", swap = root_ + "/swap";
  ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
  ASSERT_TRUE(HostFS()->Write(d + "/secret", "inside"));
  ASSERT_EQ(::symlink(out.c_str(), swap.c_str()), 0);
  auto fs = *NewSealedRootedFS(root_, HostFS());

  std::atomic<bool> stop{false};
  std::atomic<int64_t> swaps{0};
  std::thread swapper([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      if (::renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0) swaps++;
    }
  });
  int refused = 0, done = 0;
  const std::string leaves = "leaves the root through a link";
  auto count = [&](const auto& r) {
    if (r) {
      done++;
    } else if (r.error().Text().find(leaves) != std::string::npos) {
      refused++;
    }
  };
  for (int i = 0; i < 800; i++) {
    auto data = ReadAll(*fs, "/d/secret");
    if (data) {
      EXPECT_NE(*data, "s");
    }
    count(data);
    auto st = fs->Stat("/d/secret");
    if (st) {
      EXPECT_NE(st->size, 1);
    }
    count(st);
    count(fs->Write("/d/w", "x"));
    count(fs->Append("/d/a", "x"));
    count(fs->MkdirAll("/d/m/n"));
    count(fs->Rename("/d/w", "/d/w2"));
    count(fs->RemoveAll("/d/m"));
    count(fs->RemoveAll("/d/w2"));
    if (auto f = fs->OpenForWrite("/d/o"); f) {
      (*f)->Write(std::span<const char>("x", 1));
      (void)(*f)->Close();
    }
  }
  stop = true;
  swapper.join();
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(refused, 0);
  EXPECT_GT(done, 0);
  auto left = ReadDir(*HostFS(), out);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u) << (*left)[left->size() - 1].name;
  EXPECT_EQ(*ReadAll(*HostFS(), out + "/secret"), "s");
}

// A root moved away and replaced, or removed: the bound root follows the
// directory at the root's path, and without one the walk and names serve.
TEST_F(RootedHost, SealedFollowsTheDirectoryAtTheRootPath) {
  auto fs = *NewSealedRootedFS(root_, HostFS());
  ASSERT_TRUE(fs->Write("/dir/x", "1"));
  ASSERT_EQ(::rename(root_.c_str(), (tmp_.Path() + "/old").c_str()), 0);
  EXPECT_TRUE(errorx::IsKind(fs->Stat("/dir/x").error(), Kind::NotExist));
  ASSERT_TRUE(fs->MkdirAll("/again"));  // by name, as the root is missing
  EXPECT_TRUE(IsDir(*HostFS(), root_ + "/again"));
  ASSERT_TRUE(fs->Write("/again/y", "2"));
  EXPECT_EQ(*ReadAll(*HostFS(), root_ + "/again/y"), "2");
  EXPECT_FALSE(Exists(*HostFS(), tmp_.Path() + "/old/again"));
}

TEST_F(RootedHost, UnsealedReadlinkGivesRootedTargets) {
  auto fs = *NewRootedFS(root_, HostFS());
  EXPECT_EQ(*fs->Readlink("/l"), "/target");
  EXPECT_EQ(*fs->Readlink("/dir/rel"), "/dir/sub/x");
  auto out = fs->Readlink("/out");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Text(), "invalid path: the link \"/out\" points out of the root");
}

// Random operations over arbitrary bytes: the rooted layer must behave like
// the reference model (refuse, or act on root + Clean("/" + path)) and never
// hand the inner FS a path outside the root.
TEST(RootedFS, RandomOperationsMatchTheReferenceModel) {
  std::mt19937_64 rng(20261217);
  const std::vector<std::string> parts = {"a", "b", "..", ".", "", "x\\y", "..\\", "c..", std::string("\0", 1), "/", "//", "é"};
  auto randomPath = [&] {
    std::string p;
    int n = static_cast<int>(rng() % 5);
    if (rng() % 2) p = "/";
    for (int i = 0; i < n; i++) {
      if (i) p += (rng() % 4 == 0) ? "\\" : "/";
      p += parts[rng() % parts.size()];
    }
    return p;
  };
  auto mem = NewVirtualFS();
  ASSERT_TRUE(mem->MkdirAll("/r"));
  ASSERT_TRUE(mem->Write("/secret", "s"));
  auto rec = std::make_shared<RecordingFS>(mem);
  auto fs = *NewRootedFS("/r", rec);
  auto ref = NewVirtualFS();
  ASSERT_TRUE(ref->MkdirAll("/r"));
  for (int i = 0; i < 3000; i++) {
    std::string p = randomPath();
    std::string sp = ToSlash(p);
    bool refused = p.empty() || containsParentSegment(p);
    std::string inner = refused ? "" : Join("/r", Clean(sp[0] == '/' ? sp : "/" + sp));
    int op = static_cast<int>(rng() % 5);
    bool got = false, want = false;
    switch (op) {
      case 0: got = bool(fs->Write(p, "w")); want = !refused && bool(ref->Write(inner, "w")); break;
      case 1: got = bool(fs->MkdirAll(p)); want = !refused && bool(ref->MkdirAll(inner)); break;
      case 2: got = bool(fs->Stat(p)); want = !refused && bool(ref->Stat(inner)); break;
      case 3: got = bool(fs->Append(p, "a")); want = !refused && bool(ref->Append(inner, "a")); break;
      case 4: got = bool(fs->RemoveAll(p)); want = !refused && bool(ref->RemoveAll(inner)); break;
    }
    ASSERT_EQ(got, want) << "op " << op << " path " << ::testing::PrintToString(p);
  }
  for (const auto& q : rec->paths) ASSERT_TRUE(PathWithin(q, "/r")) << q;
  EXPECT_EQ(*ReadAll(*mem, "/secret"), "s");
}

using conformance::FSCase;
using conformance::FSUnderTest;
using conformance::TempDir;

VOK_INSTANTIATE_FS_CONFORMANCE(
    Rooted, FSCase{"RootedOverMemory",
           [] {
             auto mem = NewVirtualFS();
             EXPECT_TRUE(mem->MkdirAll("/r"));
             return FSUnderTest{*NewRootedFS("/r", mem), "/", mem};
           }},
    FSCase{"SealedRootedOverHost", [] {
             auto tmp = std::make_shared<TempDir>();
             return FSUnderTest{*NewSealedRootedFS(tmp->Path(), HostFS()), "/", tmp};
           }},
    // The module-code order: the bound root comes through the quota layer.
    FSCase{"SealedRootedOverQuotaOverHost", [] {
             auto tmp = std::make_shared<TempDir>();
             auto quota = NewQuotaFS(HostFS(), std::make_shared<testing::RecordingAccountant>());
             return FSUnderTest{*NewSealedRootedFS(tmp->Path(), quota), "/", tmp};
           }});

}  // namespace
}  // namespace vesk::vfs
