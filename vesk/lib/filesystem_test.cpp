#include "vesk/lib/filesystem.h"

#include <gtest/gtest.h>

#include "vesk/lib/testutil_test.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/host.h"
#include "vesk/vfs/restricted.h"
#include "vesk/vfs/rooted.h"
#include "vesk/vfs/virtual.h"

namespace vesk::lib {
namespace {

constexpr std::string_view kScript = R"(
function names(fs, a, b) { return fs.readNames(a, b) }
function namesNoArgs(fs) { return fs.readNames() }
function writeRead(fs, path, data) { fs.write(path, data); return fs.readAll(path).length }
function readString(fs, path) { return fs.readString(path) }
function append(fs, path, data) { fs.append(path, data) }
function stat(fs, path) { let s = fs.stat(path); return s === null ? null : [s.name, s.size, s.isDir, s.other === undefined] }
function open(fs, path) { return fs.open(path) }
function openIfExists(fs, path) { return fs.openIfExists(path) }
function exists(fs, path) { return fs.exists(path) }
function allow(fs, path) { fs.addToAllowed(path) }
function fileOps(fs) {
  let f = fs.openForWrite("/f.txt")
  f.write("hello")
  f.writeAt("J", 0)
  let e = null
  try { f.writeAt(Convert.toRune("x"), 1) } catch (err) { e = err.message }
  f.close()
  f.close()
  let g = fs.open("/f.txt")
  let pos = g.seek(1.5, 0)
  let buf = Convert.toBytes("xxxx")
  let n = g.read(buf)
  let end = g.read(buf)
  return [pos, n, Convert.toString(buf), end, fs.readString("/f.txt"), e]
}
function writeAtFloat(fs) { let f = fs.openForWrite("/g.txt"); f.writeAt("x", 1.5) }
function leaveOpen(fs) { let f = fs.openForWrite("/left.txt"); f.write("kept"); return f }
function dir(fs, p) { return fs.readDir(p).map((e) => e.name + (e.isDir ? "/" : "")) }
function renameMissing(fs) { fs.rename("/nope", "/other") }
)";

struct Fixture {
  vfs::VirtualFSPtr mem = vfs::NewVirtualFS();
  Value fs = NewFileSystemValue(mem);
  testing::Script s{kScript};
  Fixture() {
    for (auto p : {"/a/x/y.txt", "/a/b.txt", "/top.txt"}) EXPECT_TRUE(vfs::WritePath(*mem, p, "data").has_value());
  }
  std::string call(std::string_view fn, std::vector<Value> args) {
    args.insert(args.begin(), fs);
    return s.Call(fn, args);
  }
};

Value str(std::string_view s) { return Value::String(std::string(s)); }

TEST(FileSystemObject, ReadNames) {
  Fixture f;
  EXPECT_EQ(f.call("names", {str("/a"), Value::Bool(true)}), "array:[\"/a/b.txt\",\"/a/x\",\"/a/x/y.txt\"]");
  EXPECT_EQ(f.call("names", {str("/a"), Value::Null()}), "array:[\"/a/b.txt\",\"/a/x\"]");
  EXPECT_EQ(f.call("names", {str("/a"), Value::Int(1)}), "error: expected argument 2 to be a boolean, got int");
  EXPECT_EQ(f.call("namesNoArgs", {}), "array:[\"a\",\"top.txt\"]");
  EXPECT_TRUE(f.call("names", {str("/missing"), Value::Bool(false)}).starts_with("error: error opening '/missing': "));
  EXPECT_EQ(f.call("dir", {str("/a")}), "array:[\"b.txt\",\"x/\"]");
}

TEST(FileSystemObject, WholeFileReadsAndWrites) {
  Fixture f;
  EXPECT_EQ(f.call("writeRead", {str("/n.txt"), Value::Null()}), "int:0");
  EXPECT_EQ(f.call("writeRead", {str("/b.bin"), Value::Bytes("xyz")}), "int:3");
  EXPECT_EQ(f.call("writeRead", {Value::Int(5), str("x")}), "error: expected argument 1 to be a string, got 2");
  EXPECT_EQ(f.call("append", {str("/b.bin"), Value::Int(3)}),
            "error: expected argument 2 to be a string or byte array, got int");
  EXPECT_EQ(f.call("append", {str("/b.bin"), str("!")}), "null:null");
  EXPECT_EQ(f.call("readString", {str("/b.bin")}), "string:xyz!");
  EXPECT_TRUE(f.call("readString", {str("/none")}).starts_with("error: error opening '/none': "));
  EXPECT_EQ(f.call("stat", {str("/top.txt")}), "array:[\"top.txt\",4,false,true]");
  EXPECT_EQ(f.call("stat", {str("/none")}), "null:null");
  EXPECT_TRUE(f.call("open", {str("/none")}).starts_with("error: error opening '/none': "));
  EXPECT_EQ(f.call("openIfExists", {str("/none")}), "null:null");
  EXPECT_TRUE(f.call("renameMissing", {}).starts_with("error: rename /nope to /other: "));
}

TEST(FileSystemObject, FilesCloseOnceAndAtTheEndOfTheRun) {
  Fixture f;
  // Writing at an offset needs a host file.
  char tmpl[] = "/tmp/vesk_lib_fs_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  auto host = vfs::NewRootedFS(tmpl, vfs::HostFS());
  ASSERT_TRUE(host.has_value());
  Value hostFS = NewFileSystemValue(*host);
  EXPECT_EQ(f.s.Call("fileOps", {{hostFS}}), "array:[1,4,\"ello\",0,\"Jello\",\"invalid value type\"]");
  (void)vfs::HostFS()->RemoveAll(tmpl);
  EXPECT_EQ(f.call("writeAtFloat", {}), "error: expected parameter 2 to be int");
  // A file left open is closed with the global frame.
  EXPECT_EQ(f.call("leaveOpen", {}), "object:os.File");
  Error e = f.s.vm().FinalizeGlobals();
  EXPECT_FALSE(e) << e.Text();
  EXPECT_EQ(*vfs::ReadAll(*f.mem, "/left.txt"), "kept");
}

TEST(FileSystemObject, RestrictedLayers) {
  Fixture f;
  auto restricted = vfs::NewRestrictedFS(f.mem);
  Value r = NewFileSystemValue(restricted);
  EXPECT_EQ(f.s.Call("exists", {{r, str("/top.txt")}}), "bool:false");
  EXPECT_TRUE(f.s.Call("readString", {{r, str("/top.txt")}}).starts_with("error: "));
  EXPECT_EQ(f.s.Call("allow", {{r, str("/top.txt")}}), "null:null");
  EXPECT_EQ(f.s.Call("readString", {{r, str("/top.txt")}}), "string:data");
  auto rooted = vfs::NewRootedFS("/a", f.mem);
  ASSERT_TRUE(rooted.has_value());
  EXPECT_EQ(f.s.Call("allow", {{NewFileSystemValue(*rooted), str("/x")}}), "error: invalid method");
  // Widening needs "trusted"; a VM granted only "fs" is refused.
  testing::Script plain(kScript, {"fs"});
  auto other = vfs::NewRestrictedFS(f.mem);
  Value o = NewFileSystemValue(other);
  EXPECT_TRUE(plain.Call("allow", {{o, str("/top.txt")}}).starts_with("error: unauthorized")) << plain.Call("allow", {{o, str("/top.txt")}});
  EXPECT_EQ(plain.Call("exists", {{o, str("/top.txt")}}), "bool:false");
}

}  // namespace
}  // namespace vesk::lib
