#include "vesk/vfs/fsutil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "vesk/vfs/fs_conformance.h"
#include "vesk/vfs/host.h"
#include "vesk/vfs/iofs.h"
#include "vesk/vfs/virtual.h"

namespace vesk::vfs {
namespace {

using errorx::Kind;

class HostLinks : public ::testing::Test {
 protected:
  std::string P(std::string_view rel) const { return Join(tmp_.Path(), rel); }
  void link(const std::string& target, std::string_view at) {
    ASSERT_EQ(::symlink(target.c_str(), P(at).c_str()), 0) << at;
  }
  conformance::TempDir tmp_;
};

TEST_F(HostLinks, EvalSymlinks) {
  FS& fs = *HostFS();
  ASSERT_TRUE(fs.MkdirAll(P("real/sub")));
  link("real", "rel");             // relative target
  link(P("real/sub"), "abs");      // absolute target
  link("../real/sub", "real/up");  // relative to the link's directory
  link("loop2", "loop1");
  link("loop1", "loop2");
  struct {
    std::string in, want;
  } cases[] = {
      {P("rel/sub"), P("real/sub")},
      {P("abs"), P("real/sub")},
      {P("real/up") + "/", P("real/sub")},
      {P("real/sub/"), P("real/sub")},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    auto r = EvalSymlinks(fs, c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error().Text();
    EXPECT_EQ(*r, c.want) << c.in;
  }
  EXPECT_EQ(EvalSymlinks(fs, "a/b").error().Text(), "eval symlinks: \"a/b\" is not an absolute path");
  EXPECT_EQ(EvalSymlinks(fs, P("loop1")).error().Text(), "eval symlinks: too many links in \"" + P("loop1") + "\"");
  auto missing = EvalSymlinks(fs, P("real/none/x"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(errorx::IsKind(missing.error(), Kind::NotExist));
  EXPECT_EQ(errorx::As<PathError>(missing.error())->Op(), "lstat");
}

TEST(EvalSymlinksWindows, KeepsBackslashesAndVolume) {
  auto v = NewVirtualFS();
  ASSERT_TRUE(v->MkdirAll("/D:/a/b"));  // "D:/a" resolves below the in-memory root
  auto r = EvalSymlinks(*v, "D:\\a\\b", PathRules::Windows);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(*r, "D:\\a\\b");
  EXPECT_EQ(*EvalSymlinks(*v, "/D:/a/b/", PathRules::Posix), "/D:/a/b");
  EXPECT_FALSE(EvalSymlinks(*v, "D:\\a\\b", PathRules::Posix));
}

TEST_F(HostLinks, HasSymlinkComponent) {
  FS& fs = *HostFS();
  ASSERT_TRUE(fs.MkdirAll(P("root/dir")));
  ASSERT_TRUE(fs.MkdirAll(P("elsewhere")));
  link(P("elsewhere"), "root/dir/out");
  const std::string root = P("root");
  struct {
    std::string path;
    bool want;
  } cases[] = {
      {root, false},
      {root + "/dir", false},
      {root + "/dir/out", true},
      {root + "/dir/out/new.txt", true},
      {root + "/dir/missing/x", false},
      {root + "//dir/", false},
      {root + "\\dir\\out", true},
  };
  for (const auto& c : cases) {
    auto r = HasSymlinkComponent(fs, root, c.path);
    ASSERT_TRUE(r) << c.path << ": " << r.error().Text();
    EXPECT_EQ(*r, c.want) << c.path;
  }
  EXPECT_EQ(HasSymlinkComponent(fs, "/root", "/rootx").error().Text(), "\"/rootx\" is not inside \"/root\"");
}

TEST(FSUtil, WritePathMakesParentsUnderTheWorkingDirectory) {
  auto v = NewVirtualFS();
  ASSERT_TRUE(v->MkdirAll("/w"));
  ASSERT_TRUE(v->Chdir("/w"));
  ASSERT_TRUE(WritePath(*v, "x/y/z.txt", "data"));
  EXPECT_TRUE(IsDir(*v, "/w/x/y"));
  EXPECT_EQ(*ReadAll(*v, "/w/x/y/z.txt"), "data");
  EXPECT_EQ(WritePath(*v, "", "x").error().Text(), "empty path");
}

TEST(FSUtil, ReadAllOfLargeAndEmptyFiles) {
  auto v = NewVirtualFS();
  std::string big(3 << 20, 'q');
  big[12345] = '\0';
  ASSERT_TRUE(v->Write("/big", big));
  EXPECT_EQ(*ReadAll(*v, "/big"), big);
  ASSERT_TRUE(v->Write("/empty", ""));
  EXPECT_EQ(*ReadAll(*v, "/empty"), "");
  // A directory reads as no bytes in memory and as a host failure on disk.
  EXPECT_EQ(*ReadAll(*v, "/"), "");
  conformance::TempDir tmp;
  auto r = ReadAllPartial(*HostFS(), tmp.Path());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->err);
  EXPECT_FALSE(ReadAll(*HostFS(), tmp.Path()));
}

TEST(IOFS, ReadsBelowItsRoot) {
  auto v = NewVirtualFS();
  ASSERT_TRUE(v->MkdirAll("/r/sub"));
  ASSERT_TRUE(v->Write("/r/b.txt", "B"));
  ASSERT_TRUE(v->Write("/r/a.txt", "A"));
  ASSERT_TRUE(v->Write("/secret", "S"));
  ioFS io = IOFS(v, "/r");

  EXPECT_EQ(*io.ReadFile("a.txt"), "A");
  EXPECT_EQ(*io.ReadFile("./b.txt"), "B");
  auto f = io.Open("b.txt");
  ASSERT_TRUE(f && *f);
  EXPECT_TRUE((*f)->Close());

  auto list = io.ReadDir(".");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].name, "a.txt");
  EXPECT_EQ((*list)[2].name, "sub");
  EXPECT_TRUE((*list)[2].is_dir);
  EXPECT_EQ((*list)[2].type, kModeDir);
  EXPECT_EQ((*list)[0].type, 0u);
  EXPECT_EQ((*list)[0].Info().size, 1);

  struct {
    Error err;
    std::string text;
  } failures[] = {
      {io.Open("missing").error(), "open missing: file does not exist"},
      {io.ReadFile("missing").error(), "read missing: file does not exist"},
      {io.ReadDir("missing").error(), "readdir missing: file does not exist"},
      {io.ReadFile("../secret").error(), "read ../secret: invalid argument"},
      {io.Open("sub/../../secret").error(), "open sub/../../secret: invalid argument"},
  };
  for (const auto& c : failures) EXPECT_EQ(c.err.Text(), c.text);
  EXPECT_TRUE(errorx::IsKind(io.Open("missing").error(), Kind::NotExist));
}

}  // namespace
}  // namespace vesk::vfs
