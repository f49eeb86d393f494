#include "vesk/lib/filepath.h"

#include <gtest/gtest.h>

namespace vesk::lib {
namespace {

TEST(Filepath, CleanRefusesRelativePaths) {
  EXPECT_EQ(*FilepathClean("/a/b/../c"), "/a/c");
  EXPECT_EQ(*FilepathClean(""), "");
  EXPECT_EQ(FilepathClean("a/b").error().Text(), "relative paths are not allowed");
}

TEST(Filepath, JoinSkipsEmptyPartsAndJoinAbsRestarts) {
  using P = std::vector<std::optional<std::string>>;
  EXPECT_EQ(FilepathJoin(P{"a", std::nullopt, "", "b"}, false), "a/b");
  EXPECT_EQ(FilepathJoin(P{"base", "/override", "final"}, false), "base/override/final");
  EXPECT_EQ(FilepathJoin(P{"base", "/override", "final"}, true), "/override/final");
  EXPECT_EQ(FilepathJoin(P{}, false), "");
  EXPECT_EQ(FilepathJoin(P{"a", "..", "..", "b"}, false), "../b");
  EXPECT_EQ(FilepathJoin(P{"a\\b", "c"}, false, vfs::PathRules::Windows), "a/b/c");
}

TEST(Filepath, Extensions) {
  struct Case {
    std::string_view path, ext, baseNoExt;
  };
  const Case cases[] = {
      {"a.b/c", "", "c"},
      {"file.", ".", "file"},
      {"/x/archive.tar.gz", ".gz", "archive.tar"},
      {"a.d\\file", "", "a"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FilepathExt(c.path), c.ext) << c.path;
    EXPECT_EQ(FilepathBaseWithoutExt(c.path, vfs::PathRules::Posix), c.baseNoExt) << c.path;
  }
  EXPECT_EQ(FilepathReplaceExt("/foo/file.txt", ".md"), "/foo/file.md");
  EXPECT_EQ(FilepathReplaceExt("/a.d/file", ".md"), "/a.d/file.md");
  EXPECT_EQ(FilepathReplaceExt("/a/file", ".md"), "/a/file.md");
}

}  // namespace
}  // namespace vesk::lib
