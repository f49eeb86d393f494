#include "vesk/vfs/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "vesk/vfs/fs_conformance.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"

namespace vesk::vfs {
namespace {

using errorx::Kind;
using namespace std::string_view_literals;

class HostFSTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(tmp_.Path().empty()); }
  std::string P(std::string_view rel) const { return Join(tmp_.Path(), rel); }
  osFS& fs() { return *HostFS(); }
  mode_t perm(const std::string& p) {
    struct stat st;
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }

  conformance::TempDir tmp_;
};

TEST_F(HostFSTest, OneSharedValueWithHostPath) {
  EXPECT_EQ(HostFS().get(), HostFS().get());
  ASSERT_NE(fs().AsHostPather(), nullptr);
  EXPECT_EQ(fs().AsMemoryHolder(), nullptr);
  EXPECT_EQ(*fs().AsHostPather()->HostPath("/a/../b"), "/b");
}

TEST_F(HostFSTest, Abs) {
  EXPECT_EQ(fs().Abs("").error().Text(), "empty path");
  EXPECT_EQ(fs().HostPath("").error().Text(), "empty path");
  char buf[4096];
  ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
  EXPECT_EQ(*fs().Abs("."), buf);
  EXPECT_EQ(*fs().Abs("x/../y"), Join(buf, "y"));
  EXPECT_EQ(*fs().Abs("/a//b/./c/"), "/a/b/c");
  EXPECT_EQ(*fs().Getwd(), buf);
}

TEST_F(HostFSTest, NulBytesAreRefusedBeforeTheHost) {
  const std::string bad = P(std::string("a\0b", 3));
  std::vector<std::pair<const char*, Error>> errs = {
      {"Stat", fs().Stat(bad).error()},
      {"Lstat", fs().Lstat(bad).error()},
      {"Open", fs().Open(bad).error()},
      {"OpenIfExists", fs().OpenIfExists(bad).error()},
      {"OpenForWrite", fs().OpenForWrite(bad).error()},
      {"OpenForAppend", fs().OpenForAppend(bad).error()},
      {"Mkdir", fs().Mkdir(bad).error()},
      {"MkdirAll", fs().MkdirAll(bad).error()},
      {"Write", fs().Write(bad, "x").error()},
      {"WritePrivate", fs().WritePrivate(bad, "x").error()},
      {"Append", fs().Append(bad, "x").error()},
      {"AppendPath", fs().AppendPath(bad, "x").error()},
      {"Readlink", fs().Readlink(bad).error()},
      {"RemoveAll", fs().RemoveAll(bad).error()},
      {"Rename", fs().Rename(bad, P("z")).error()},
      {"Rename to", fs().Rename(P("z"), bad).error()},
      {"Chdir", fs().Chdir(bad).error()},
  };
  for (const auto& [op, err] : errs) EXPECT_TRUE(errorx::IsKind(err, Kind::Invalid)) << op << ": " << err.Text();
  EXPECT_FALSE(Exists(fs(), P("a")));
  auto st = fs().Stat(bad);
  ASSERT_TRUE(errorx::As<PathError>(st.error()));
  EXPECT_EQ(errorx::As<PathError>(st.error())->Op(), "stat");
}

TEST_F(HostFSTest, ErrorsNameOperationAndPath) {
  EXPECT_EQ(fs().Stat(P("nope")).error().Text(), "stat " + P("nope") + ": no such file or directory");
  EXPECT_EQ(fs().Rename(P("a"), P("b")).error().Text(),
            "rename " + P("a") + " " + P("b") + ": no such file or directory");
  EXPECT_EQ(fs().SetHome(P("")).error().Text(), "home is read only");
}

// ENOTDIR is not the not-exist error: OpenIfExists reports it.
TEST_F(HostFSTest, NotADirectoryIsNotMissing) {
  ASSERT_TRUE(fs().Write(P("f"), "x"));
  auto st = fs().Stat(P("f/x"));
  ASSERT_FALSE(st);
  EXPECT_FALSE(errorx::IsKind(st.error(), Kind::NotExist));
  EXPECT_FALSE(fs().OpenIfExists(P("f/x")));
  EXPECT_FALSE(fs().MkdirAll(P("f/x/y")));
}

TEST_F(HostFSTest, PermissionsOfNewFiles) {
  mode_t old = ::umask(022);
  ASSERT_TRUE(fs().Write(P("pub"), "x"));
  ASSERT_TRUE(fs().Mkdir(P("dir")));
  EXPECT_EQ(perm(P("pub")), 0644u);
  EXPECT_EQ(perm(P("dir")), 0755u);
  ::umask(old);

  // An existing, world-readable file is made owner-only before the content.
  ASSERT_TRUE(::chmod(P("pub").c_str(), 0666) == 0);
  ASSERT_TRUE(fs().WritePrivate(P("pub"), "secret"));
  EXPECT_EQ(perm(P("pub")), 0600u);
  EXPECT_EQ(*ReadAll(fs(), P("pub")), "secret");
  ASSERT_TRUE(fs().WritePrivate(P("new"), "s"));
  EXPECT_EQ(perm(P("new")), 0600u);
}

TEST_F(HostFSTest, WritePrivateDoesNotFollowALink) {
  ASSERT_TRUE(fs().Write(P("target"), "keep"));
  ASSERT_EQ(::symlink(P("target").c_str(), P("link").c_str()), 0);
  EXPECT_FALSE(fs().WritePrivate(P("link"), "stolen"));
  EXPECT_EQ(*ReadAll(fs(), P("target")), "keep");
}

TEST_F(HostFSTest, LinksAreDescribed) {
  ASSERT_TRUE(fs().Mkdir(P("d")));
  ASSERT_EQ(::symlink("d", P("ln").c_str()), 0);
  EXPECT_TRUE(fs().Lstat(P("ln"))->IsSymlink());
  EXPECT_TRUE(fs().Stat(P("ln"))->is_dir);
  EXPECT_EQ(*fs().Readlink(P("ln")), "d");
  EXPECT_EQ(fs().Lstat(P("ln"))->name, "ln");
}

TEST_F(HostFSTest, RemoveAllNeverFollowsLinks) {
  ASSERT_TRUE(fs().MkdirAll(P("outside/keep")));
  ASSERT_TRUE(fs().Write(P("outside/keep/f"), "x"));
  ASSERT_TRUE(fs().MkdirAll(P("tree/sub")));
  ASSERT_EQ(::symlink(P("outside").c_str(), P("tree/sub/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink(P("outside/keep/f").c_str(), P("tree/filelink").c_str()), 0);
  ASSERT_TRUE(fs().RemoveAll(P("tree")));
  EXPECT_FALSE(fs().Lstat(P("tree")));
  EXPECT_EQ(*ReadAll(fs(), P("outside/keep/f")), "x");

  // A link given as the path goes, its target stays.
  ASSERT_EQ(::symlink(P("outside").c_str(), P("top").c_str()), 0);
  ASSERT_TRUE(fs().RemoveAll(P("top")));
  EXPECT_FALSE(fs().Lstat(P("top")));
  EXPECT_TRUE(Exists(fs(), P("outside/keep/f")));

  EXPECT_TRUE(fs().RemoveAll(P("missing/deeper")));
  EXPECT_TRUE(fs().RemoveAll(""));
  EXPECT_TRUE(errorx::IsKind(fs().RemoveAll(P("outside") + "/.").error(), Kind::Invalid));
  EXPECT_TRUE(errorx::IsKind(fs().RemoveAll(P("outside/keep") + "/..").error(), Kind::Invalid));
  EXPECT_TRUE(errorx::IsKind(fs().RemoveAll(P("outside/keep") + "/../").error(), Kind::Invalid));
  EXPECT_TRUE(Exists(fs(), P("outside")));
}

TEST_F(HostFSTest, RemoveAllDeepTree) {
  std::string p = P("deep");
  for (int i = 0; i < 300; i++) p += "/d";
  ASSERT_TRUE(fs().MkdirAll(p));
  ASSERT_TRUE(fs().Write(p + "/f", "x"));
  ASSERT_TRUE(fs().RemoveAll(P("deep")));
  EXPECT_FALSE(Exists(fs(), P("deep")));
}

TEST_F(HostFSTest, OpenModes) {
  ASSERT_TRUE(fs().Mkdir(P("d")));
  ASSERT_TRUE(fs().Write(P("d/x"), ""));
  auto d = fs().Open(P("d"));
  ASSERT_TRUE(d);
  EXPECT_TRUE((*d)->Sync());
  EXPECT_TRUE((*d)->Stat()->is_dir);
  auto list = (*d)->Readdir(0);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].name, "x");
  ASSERT_TRUE((*d)->Seek(0, 0));
  EXPECT_EQ((*d)->Readdir(-1)->size(), 1u);  // a seek to the start lists again

  auto w = fs().OpenForWrite(P("w"));
  ASSERT_TRUE(w);
  EXPECT_EQ((*w)->Write("abc"sv).n, 3);
  char buf[4];
  EXPECT_TRUE((*w)->Read(buf).err);  // write-only
  EXPECT_TRUE((*w)->Close());
  EXPECT_TRUE(errorx::IsKind((*w)->Close().error(), Kind::Closed));

  auto a = fs().OpenForAppend(P("w"));
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)->Write("d"sv).n, 1);
  ASSERT_TRUE((*a)->Seek(0, 0));
  IOResult r = (*a)->Read(buf);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(r.n)), "abcd");  // readable too
  EXPECT_TRUE(errorx::IsKind((*a)->WriteAt("x"sv, 0).err, Kind::Invalid));
  EXPECT_TRUE((*a)->Close());

  auto rw = fs().OpenForWrite(P("at"));
  ASSERT_TRUE(rw);
  EXPECT_TRUE(errorx::IsKind((*rw)->WriteAt("x"sv, std::numeric_limits<int64_t>::max()).err, Kind::Invalid));
  EXPECT_TRUE((*rw)->WriteAt("x"sv, -1).err);
  EXPECT_EQ((*rw)->WriteAt("yz"sv, 2).n, 2);
  EXPECT_TRUE((*rw)->Close());
  EXPECT_EQ(*ReadAll(fs(), P("at")), std::string("\0\0yz", 4));
}

// A failing write is reported, by the file-system calls and by open files.
TEST_F(HostFSTest, WriteFailuresAreReported) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_FALSE(fs().Write("/dev/full", "x"));
  EXPECT_FALSE(fs().Append("/dev/full", "x"));
  auto f = fs().OpenForAppend("/dev/full");
  ASSERT_TRUE(f);
  EXPECT_TRUE((*f)->Write("x"sv).err);
  (void)(*f)->Close();
}

TEST_F(HostFSTest, AppendPathAndAppend) {
  EXPECT_TRUE(errorx::IsKind(fs().Append(P("no/f"), "x").error(), Kind::NotExist));
  ASSERT_TRUE(fs().AppendPath(P("a/b/f"), "1"));
  ASSERT_TRUE(fs().AppendPath(P("a/b/f"), "2"));
  EXPECT_EQ(*ReadAll(fs(), P("a/b/f")), "12");
}

// Descriptors must not leak into child processes.
TEST_F(HostFSTest, FilesAreCloseOnExec) {
  ASSERT_TRUE(fs().Write(P("c"), "x"));
  auto f = fs().Open(P("c"));
  ASSERT_TRUE(f);
  int found = 0;
  auto dir = fs().Open("/proc/self/fd");
  if (!dir) GTEST_SKIP() << "no /proc";
  auto fds = (*dir)->Readdir(-1);
  ASSERT_TRUE(fds);
  for (const auto& fi : *fds) {
    auto target = fs().Readlink("/proc/self/fd/" + fi.name);
    if (!target || *target != P("c")) continue;
    auto info = ReadAll(fs(), "/proc/self/fdinfo/" + fi.name);
    ASSERT_TRUE(info);
    size_t at = info->find("flags:");
    ASSERT_NE(at, std::string::npos);
    unsigned long flags = std::strtoul(info->c_str() + at + 6, nullptr, 8);
    EXPECT_TRUE(flags & O_CLOEXEC) << *info;
    found++;
  }
  EXPECT_EQ(found, 1);
}

TEST_F(HostFSTest, ChdirMovesTheProcess) {
  std::string before = *fs().Getwd();
  ASSERT_TRUE(fs().Chdir(tmp_.Path()));
  EXPECT_EQ(*fs().Getwd(), tmp_.Path());
  ASSERT_TRUE(fs().Write("rel", "r"));
  EXPECT_EQ(*ReadAll(fs(), P("rel")), "r");
  ASSERT_TRUE(fs().Chdir(before));
  EXPECT_FALSE(fs().Chdir(P("missing")));
}

}  // namespace
}  // namespace vesk::vfs
