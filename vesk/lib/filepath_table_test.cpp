#include <gtest/gtest.h>

#include "vesk/lib/filesystem.h"
#include "vesk/lib/tables_testutil_test.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/virtual.h"

namespace vesk::lib {
namespace {

using testing::RunCases;

TEST(FilepathTable, PathTexts) {
  RunCases(
      {
          {"return Filepath.clean('/a/b/../c')", "string:/a/c"},
          {"return Filepath.clean('/../a//b/')", "string:/a/b"},
          {"return Filepath.clean('')", "string:"},
          {"return Filepath.clean('a/b')", "error: relative paths are not allowed"},
          {"return Filepath.join(\"a\", null, '', \"b\")", "string:a/b"},
          {"return Filepath.join(\"a\", '../b', 'c/')", "string:b/c"},
          {"return Filepath.join()", "string:"},
          {"return Filepath.join(\"a\", 5)", "error: argument 2 is not a string (int)"},
          {"return Filepath.joinAbs('base', '/override', 'final')", "string:/override/final"},
          {"return Filepath.joinAbs(5)", "error: argument 0 is not a string (int)"},
          {"return Filepath.ext('/files/report.pdf')", "string:.pdf"},
          {"return Filepath.ext('/dir.d/file')", "string:"},
          {"return Filepath.base('/a/b.pdf/')", "string:b.pdf"},
          {"return Filepath.base('')", "string:."},
          {"return Filepath.baseWithoutExt('/foo/archive.tar.gz')", "string:archive.tar"},
          {"return Filepath.replaceExt('/foo/file.txt', '.md')", "string:/foo/file.md"},
          {"return Filepath.replaceExt('/foo.d/file', '.md')", "string:/foo.d/file.md"},
          {"return Filepath.replaceExt('/foo/file', '.md')", "string:/foo/file.md"},
          {"return Filepath.dir('/a/b/c.txt')", "string:/a/b"},
          {"return Filepath.dir('c.txt')", "string:."},
          {"return Filepath.dir('/')", "string:/"},
          // No file system in this VM, even for an absolute path.
          {"return Filepath.abs('/a')", "error: there is no filesystem"},
          {"return Filepath.clean(5)", "error: expected argument 1 to be string, got int"},
      },
      {});
}

struct Files {
  vfs::VirtualFSPtr own = vfs::NewVirtualFS();    // the VM's
  vfs::VirtualFSPtr other = vfs::NewVirtualFS();  // passed as an object
  testing::Script s{R"(
function empty(p) { return Fileutil.isDirEmpty(p) }
function emptyIn(p, fs) { return Fileutil.isDirEmpty(p, fs) }
function copy(a, b) { return Fileutil.copyFile(a, b) }
function copyIn(a, b, fs) { return Fileutil.copyFile(a, b, fs) }
function abs(p) { return Filepath.abs(p) }
function noArgs() { return Fileutil.isDirEmpty() }
function oneArg() { return Fileutil.copyFile("/a") }
)"};
  Files() {
    s.vm().FileSystem = own;
    EXPECT_TRUE(own->MkdirAll("/empty").has_value());
    EXPECT_TRUE(vfs::WritePath(*own, "/full/a.txt", "alpha").has_value());
    EXPECT_TRUE(vfs::WritePath(*own, "/dst.txt", "old content that is longer").has_value());
    EXPECT_TRUE(vfs::WritePath(*other, "/o/b.txt", "beta").has_value());
  }
  std::string read(vfs::FS& fs, std::string_view p) {
    auto r = vfs::ReadAll(fs, p);
    return r ? *r : "<" + r.error().Text() + ">";
  }
};

Value str(std::string_view s) { return Value::String(std::string(s)); }

TEST(FileutilTable, IsDirEmpty) {
  Files f;
  EXPECT_EQ(f.s.Call("empty", {{str("/empty")}}), "bool:true");
  EXPECT_EQ(f.s.Call("empty", {{str("/full")}}), "bool:false");
  EXPECT_EQ(f.s.Call("empty", {{str("/missing")}}).rfind("error: ", 0), 0u);
  EXPECT_EQ(f.s.Call("emptyIn", {{str("/o"), NewFileSystemValue(f.other)}}), "bool:false");
  EXPECT_EQ(f.s.Call("emptyIn", {{str("/o"), NewBufferValue()}}), "error: invalid filesystem argument, got io.Buffer");
  EXPECT_EQ(f.s.Call("noArgs"), "error: expected 1 or 2 arguments, got 0");
  EXPECT_EQ(f.s.Call("abs", {{str("x/../y")}}), "string:/y");
}

TEST(FileutilTable, CopyFile) {
  Files f;
  EXPECT_EQ(f.s.Call("copy", {{str("/full/a.txt"), str("/dst.txt")}}), "null:null");
  EXPECT_EQ(f.read(*f.own, "/dst.txt"), "alpha");
  // A missing source never opens the destination.
  EXPECT_EQ(f.s.Call("copy", {{str("/nope"), str("/full/a.txt")}}).rfind("error: ", 0), 0u);
  EXPECT_EQ(f.read(*f.own, "/full/a.txt"), "alpha");
  // Copying a file onto itself would empty it.
  EXPECT_EQ(f.s.Call("copy", {{str("/full/a.txt"), str("/full/../full/a.txt")}}),
            "error: copy /full/a.txt: source and destination are the same file");
  EXPECT_EQ(f.read(*f.own, "/full/a.txt"), "alpha");
  EXPECT_EQ(f.s.Call("copyIn", {{str("/o/b.txt"), str("/o/c.txt"), NewFileSystemValue(f.other)}}), "null:null");
  EXPECT_EQ(f.read(*f.other, "/o/c.txt"), "beta");
  EXPECT_EQ(f.s.Call("copyIn", {{str("/o/b.txt"), str("/o/c.txt"), Value::Null()}}),
            "error: invalid filesystem argument, got null");
  EXPECT_EQ(f.s.Call("oneArg"), "error: expected 2 or 3 arguments, got 1");
}

TEST(FileutilTable, NeedsTrusted) {
  testing::Script s("function f() { return Fileutil.isDirEmpty('/') }\n", {});
  EXPECT_NE(s.Call("f").find("error: "), std::string::npos);
  EXPECT_EQ(s.Call("f").find("no filesystem"), std::string::npos) << s.Call("f");
}

}  // namespace
}  // namespace vesk::lib
