#include "vesk/vfs/path.h"

#include <gtest/gtest.h>

namespace vesk::vfs {
namespace {

constexpr auto W = PathRules::Windows;
constexpr auto X = PathRules::Posix;

struct TextCase {
  std::string in;
  PathRules rules;
  std::string want;
};

TEST(PathTest, Clean) {
  const TextCase cases[] = {
      {"", X, "."},
      {".", X, "."},
      {"/", X, "/"},
      {"//", X, "/"},
      {"a/b/", X, "a/b"},
      {"/a/../../b", X, "/b"},
      {"a/../../b", X, "../b"},
      {"../../a", X, "../../a"},
      {"a/./b/.//c", X, "a/b/c"},
      {"a\\b\\..\\c", X, "a/c"},
      {"/..", X, "/"},
      {"..x/x../...", X, "..x/x../..."},
      {"a/..", X, "."},
      {"D:", W, "D:/"},
      {"D:\\a\\..\\b", W, "D:/b"},
      {"D:a/../..", W, "D:.."},
      {"D:/..", W, "D:/"},
      {"D:", X, "D:"},
      {"\\\\server\\share", W, "//server/share/"},
      {"//server/share/a/../b", W, "//server/share/b"},
      {"//./pipe/x/..", W, "//./pipe/"},
      {"//./UNC/srv/shr/x", W, "//./UNC/srv/shr/x"},
      {"\\?" "?\\C:\\x", W, "/?" "?/C:/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in, c.rules), c.want) << c.in;
}

TEST(PathTest, Volume) {
  const TextCase cases[] = {
      {"D:/x", W, "D:"},
      {"D:x", W, "D:"},
      {"x", W, ""},
      {"/x", W, ""},
      {"\\\\server\\share\\x", W, "//server/share"},
      {"//server", W, "//server"},
      {"//server/share", W, "//server/share"},
      {"//./C:/x", W, "//./C:"},
      {"//?/C:/x", W, "//?/C:"},
      {"/?" "?/C:/x", W, "/?" "?/C:"},
      {"//./UNC/srv/shr/x", W, "//./UNC/srv/shr"},
      {"//./unc/srv", W, "//./unc/srv"},
      {"//.", W, "//."},
      {"D:/x", X, ""},
      {"//server/share", X, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(volume(c.in, c.rules), c.want) << c.in;
}

TEST(PathTest, IsAbs) {
  struct {
    std::string in;
    PathRules rules;
    bool want;
  } cases[] = {
      {"/x", X, true}, {"\\x", X, true}, {"x", X, false}, {"", X, false}, {"D:x", X, false},
      {"D:x", W, true}, {"D:/x", W, true}, {"\\x", W, true}, {"x", W, false}, {"", W, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAbs(c.in, c.rules), c.want) << c.in;
}

TEST(PathTest, Join) {
  struct {
    std::initializer_list<std::string_view> in;
    PathRules rules;
    std::string want;
  } cases[] = {
      {{"", ""}, X, ""},
      {{}, X, ""},
      {{"/", "x"}, X, "/x"},
      {{"a/", "/b"}, X, "a/b"},
      {{"/a/", "/b/"}, X, "/a/b"},
      {{"", "a", "", "b"}, X, "a/b"},
      {{"a", "../../b"}, X, "../b"},
      {{"a\\b", "c"}, X, "a/b/c"},
      {{"", "."}, X, "."},
      {{"D:", "x"}, W, "D:/x"},
      {{"//srv/shr", "x"}, W, "//srv/shr/x"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (auto e : c.in) shown += std::string(e) + "|";
    EXPECT_EQ(JoinList(c.in, c.rules), c.want) << shown;
  }
  EXPECT_EQ(Join("/root", std::string("a"), std::string_view("b")), "/root/a/b");
}

TEST(PathTest, Dir) {
  const TextCase cases[] = {
      {"/a/b", X, "/a"}, {"a", X, "."},         {"/x", X, "/"},           {"", X, "."},
      {"a/b/", X, "a/b"}, {"a\\b", X, "a"},     {"D:/a", W, "D:/"},       {"D:a", W, "D:."},
      {"//srv/shr", W, "//srv/shr"},             {"//srv/shr/x", W, "//srv/shr/"},
  };
  for (const auto& c : cases) EXPECT_EQ(Dir(c.in, c.rules), c.want) << c.in;
}

TEST(PathTest, SplitAndBase) {
  EXPECT_EQ(split("/a//b/"), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_TRUE(split("/").empty());
  EXPECT_TRUE(split("").empty());
  EXPECT_EQ(split("a;b;;c", ';'), (std::vector<std::string_view>{"a", "b", "c"}));
  struct {
    std::string in, want;
  } bases[] = {{"/", "."}, {"", "."}, {"//", "/"}, {"/a/b/", "b"}, {"a", "a"}, {"/a", "a"}, {"a/b//", "b"}};
  for (const auto& c : bases) EXPECT_EQ(base(c.in), c.want) << c.in;
}

TEST(PathTest, PathWithin) {
  struct {
    std::string path, dir;
    bool want;
  } cases[] = {
      {"/a/b", "/a/b", true},  {"/a/b", "/a/b/", false}, {"/a/b\\c", "/a/b", true}, {"/a/bc", "/a/b", false},
      {"/A/b", "/a", false},   {"/a/b/c", "/a/b/", true}, {"/a/b/c", "/a/b\\", false}, {"/a/b\\c", "/a/b\\", true},
      {"/a", "/a/b", false},   {"/", "/", true},          {"/x", "/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(PathWithin(c.path, c.dir), c.want) << c.path << " in " << c.dir;
}

TEST(PathTest, ContainsParentSegment) {
  struct {
    std::string in;
    bool want;
  } cases[] = {
      {"a\\..\\b", true}, {"a/..b", false}, {"..", true},   {"../", true},  {"a/..", true},
      {"...", false},     {"x..", false},   {"..x", false}, {"", false},    {"/a//../", true},
  };
  for (const auto& c : cases) EXPECT_EQ(containsParentSegment(c.in), c.want) << c.in;
}

// Any bytes, any length: a result, never a crash; and Clean is idempotent.
TEST(PathTest, CleanIsIdempotentOnOddInput) {
  std::string long_dots;
  for (int i = 0; i < 10000; i++) long_dots += "../a/";
  const std::string inputs[] = {std::string("a\0b/../c", 8), "\xff\xfe\\..\\\x80", long_dots, std::string(100000, '/'),
                                "//./UNC", "//./UNC/", "\\\\?\\", "C:..\\..", ":", "a:"};
  for (const auto& in : inputs) {
    for (auto rules : {X, W}) {
      std::string once = Clean(in, rules);
      EXPECT_EQ(Clean(once, rules), once) << in;
      (void)Dir(in, rules);
      (void)IsAbs(in, rules);
      (void)JoinList({in, in}, rules);
    }
  }
}

}  // namespace
}  // namespace vesk::vfs

namespace vesk::vfs {
namespace {

TEST(PathTest, BaseAndExtFollowGo) {
  struct Case {
    std::string_view path;
    PathRules rules;
    std::string_view base, ext;
  };
  const Case cases[] = {
      {"", PathRules::Posix, ".", ""},
      {"/", PathRules::Posix, "/", ""},
      {"////", PathRules::Posix, "/", ""},
      {"a/b/", PathRules::Posix, "b", ""},
      {"/x/archive.tar.gz", PathRules::Posix, "archive.tar.gz", ".gz"},
      {"a.b/c", PathRules::Posix, "c", ""},
      {"file.", PathRules::Posix, "file.", "."},
      {"a\\b.txt", PathRules::Posix, "a\\b.txt", ".txt"},
      {"a\\b.txt", PathRules::Windows, "b.txt", ".txt"},
      {"c:\\", PathRules::Windows, "\\", ""},
      {"c:", PathRules::Windows, "\\", ""},
      {"\\\\host\\share\\f.md", PathRules::Windows, "f.md", ".md"},
      {"a.d\\file", PathRules::Windows, "file", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base(c.path, c.rules), c.base) << c.path;
    EXPECT_EQ(Ext(c.path, c.rules), c.ext) << c.path;
  }
}

}  // namespace
}  // namespace vesk::vfs
