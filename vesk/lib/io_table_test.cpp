#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "vesk/lib/background.h"
#include "vesk/lib/cache_objects.h"
#include "vesk/lib/filesystem.h"
#include "vesk/lib/tables_testutil_test.h"
#include "vesk/std/duration.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/virtual.h"

namespace vesk::lib {
namespace {

using testing::RunCases;

TEST(IOTable, BuffersAndCopies) {
  RunCases(
      {
          {"return IO.readAll(IO.newBuffer()).length", "int:0"},
          {"const b = IO.newBuffer(); b.write('hello'); return Convert.toString(IO.readAll(b))", "string:hello"},
          {"const a = IO.newBuffer(); a.write('0123456789'); const b = IO.newBuffer(); const n = IO.copy(b, a); "
           "return [n, b.string(), a.length]",
           "array:[10,\"0123456789\",0]"},
          {"return IO.readAll(IO.newVirtualFS())", "error: expected a io.Reader, got os.FileSystem"},
          {"return IO.readAll({})", "error: expected argument 1 to be object, got map"},
          {"return IO.copy(IO.newBuffer(), IO.newVirtualFS())", "error: invalid value type"},
          {"return IO.copy(IO.newVirtualFS(), IO.newBuffer())", "error: invalid value type"},
          {"return IO.copy(IO.newBuffer(), 5)", "error: expected argument 2 to be object, got int"},
          // The in-memory tree needs no capability.
          {"return IO.newVirtualFS() !== null", "bool:true"},
          {"return IO.newReadOnlyFS(IO.newVirtualFS())", "error: unauthorized: IO.newReadOnlyFS needs the \"fs\" capability, which this module was not granted"},
      },
      {});
}

// The copy is charged to the VM's memory account before it is written.
TEST(IOTable, CopyIsChargedToTheVM) {
  testing::Script s(R"(
let stage = "start"
function f() {
  const a = IO.newBuffer(); a.write(Strings.repeat("x", 100000))
  const b = IO.newBuffer()
  stage = "copy"
  return IO.copy(b, a)
})");
  s.vm().StatsEnabled = true;
  s.vm().MaxMemory = 240000;
  std::string got = s.Call("f");
  EXPECT_EQ(got.rfind("error: Memory limit reached", 0), 0u) << got;
  EXPECT_EQ(s.Global("stage"), "copy");
}

struct Layers {
  vfs::VirtualFSPtr base = vfs::NewVirtualFS();
  testing::Script s{R"(
function rooted(root, fs) { const r = IO.newRootedFS(root, fs); r.write("/new.txt", "n"); return r.readString("/in.txt") }
function readOnly(fs) {
  const r = IO.newReadOnlyFS(fs)
  let e = null
  try { r.write("/in/in.txt", "changed") } catch (err) { e = "refused" }
  fs.write("/later.txt", "seen")
  return [e, r.readString("/in/in.txt"), r.readString("/later.txt")]
}
function restricted(fs) {
  const r = IO.newRestrictedFS(fs)
  let before = null
  try { r.readString("/in/in.txt") } catch (err) { before = "refused" }
  r.addToAllowed("/in")
  return [before, r.readString("/in/in.txt")]
}
function derive(kind, v) {
  if (kind == "ro") { return IO.newReadOnlyFS(v) }
  if (kind == "rs") { return IO.newRestrictedFS(v) }
  return IO.newRootedFS("/x", v)
}
)", {"fs", "trusted"}};
  Layers() { EXPECT_TRUE(vfs::WritePath(*base, "/in/in.txt", "inside").has_value()); }
};

TEST(IOTable, DerivedFileSystems) {
  Layers l;
  Value fs = NewFileSystemValue(l.base);
  EXPECT_EQ(l.s.Call("rooted", {{Value::String("/in"), fs}}), "string:inside");
  EXPECT_TRUE(vfs::Exists(*l.base, "/in/new.txt"));
  EXPECT_EQ(l.s.Call("readOnly", {{fs}}), "array:[\"refused\",\"inside\",\"seen\"]");
  EXPECT_EQ(l.s.Call("restricted", {{fs}}), "array:[\"refused\",\"inside\"]");
  for (const char* kind : {"ro", "rs", "root"}) {
    EXPECT_EQ(l.s.Call("derive", {{Value::String(kind), NewBufferValue()}}),
              "error: invalid filesystem argument, got io.Buffer")
        << kind;
  }
  EXPECT_EQ(l.s.Call("derive", {{Value::String("ro"), Value::Int(3)}}),
            "error: expected argument 0 to be object, got int");
}

TEST(BatchTable, Size) {
  SetTestBatchSize(0);
  RunCases({{"return Batch.size(200)", "int:200"}, {"return Batch.size(2)", "int:2"}}, {});
  SetTestBatchSize(3);
  RunCases(
      {
          {"return Batch.size(200)", "int:3"},
          {"return Batch.size(2)", "int:2"},
          {"return Batch.size(2.9)", "int:2"},
          {"return Batch.size(0)", "error: a batch of 0 rows is not a batch"},
          {"return Batch.size(-5)", "error: a batch of -5 rows is not a batch"},
          {"return Batch.size('a')", "error: expected argument 1 to be int, got rune"},
      },
      {});
  SetTestBatchSize(0);
}

TEST(BufioTable, WrapsReadersAndWriters) {
  RunCases({
      {"const b = IO.newBuffer(); b.write('one\\r\\ntwo'); const s = Bufio.newScanner(b); const out = []; "
       "while (s.scan()) { out.push(s.text()) } return out",
       "array:[\"one\",\"two\"]"},
      {"const b = IO.newBuffer(); b.write('a,b'); const r = Bufio.newReader(b); return [r.readString(','), "
       "r.readString(','), r.readString(',')]",
       "array:[\"a,\",\"b\",null]"},
      {"const b = IO.newBuffer(); const w = Bufio.newWriter(b); w.writeString('held'); const before = b.length; "
       "w.flush(); return [before, b.string()]",
       "array:[0,\"held\"]"},
      {"return Bufio.newScanner(IO.newVirtualFS())", "error: expected a io.Reader, got os.FileSystem"},
      {"return Bufio.newWriter(IO.newVirtualFS())", "error: expected a io.Writer, got os.FileSystem"},
  });
  RunCases({{"return Bufio.newReader(IO.newBuffer())", "error: unauthorized: Bufio.newReader is not available to module code"}},
           {});
}

int64_t ttlOf(testing::Script& s, std::initializer_list<Value> args) {
  auto r = s.vm().RunFunc("make", std::vector<Value>(args));
  if (!r) {
    ADD_FAILURE() << r.error().Text();
    return -1;
  }
  auto* c = dynamic_cast<CacheObj*>(r->hostObject());
  if (!c) {
    ADD_FAILURE() << "not a cache";
    return -1;
  }
  return c->Cache->DefaultTTL().count();
}

TEST(CachingTable, NewCacheLifetimes) {
  testing::Script s(R"(
function make(...a) { return Caching.newCache(...a) }
function roundTrip() { const c = Caching.newCache(); c.save("k", 5); return c.get("k") }
function two() { return Caching.newCache(1, 2) }
function wrongObject() { return Caching.newCache(IO.newVirtualFS()) }
)");
  constexpr int64_t kSec = 1'000'000'000;
  EXPECT_EQ(ttlOf(s, {}), 60 * kSec);
  EXPECT_EQ(ttlOf(s, {Value::Int(1500)}), 1500 * kSec / 1000);
  EXPECT_EQ(ttlOf(s, {stdlib::NewDurationValue(120 * kSec)}), 120 * kSec);
  EXPECT_EQ(ttlOf(s, {Value::Null()}), 0);
  EXPECT_EQ(ttlOf(s, {Value::Float(2.5)}), 0);
  EXPECT_EQ(ttlOf(s, {Value::NewMap()}), 0);
  EXPECT_EQ(s.Call("roundTrip"), "int:5");
  EXPECT_EQ(s.Call("two"), "error: expected 0 or 1 arguments, got 2");
  EXPECT_EQ(s.Call("wrongObject"), "error: expected duration, got os.FileSystem");
}

}  // namespace
}  // namespace vesk::lib

namespace vesk::lib {
namespace {

// The script file of the helper namespaces, run as the runner runs it.
TEST(HelperScripts, TestdataFile) {
  std::ifstream in(std::string(VOK_LIB_TESTDATA) + "/helpers.ts");
  ASSERT_TRUE(in.good());
  std::stringstream src;
  src << in.rdbuf();
  testing::Script s(src.str());
  EXPECT_EQ(s.Call("main"), "string:ok");
}

}  // namespace
}  // namespace vesk::lib
