#include "vesk/lib/bytecode.h"

#include <gtest/gtest.h>

#include "vesk/binary/binary.h"
#include "vesk/compiler.h"
#include "vesk/lib/filesystem.h"
#include "vesk/lib/program_obj.h"
#include "vesk/lib/testutil_test.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/virtual.h"

namespace vesk::lib {
namespace {

constexpr std::string_view kScript = R"(
function compileError(code) {
  try { Bytecode.compileStr(code) } catch (e) { return e.message }
  return "compiled"
}
function compiled(code) { return Bytecode.compileStr(code) }
function listing(code) { return Bytecode.compileStr(code).string().length > 0 }
function roundTrip(code, b) {
  let p = Bytecode.compileStr(code)
  Bytecode.writeProgram(b, p)
  let q = Bytecode.readProgram(b)
  return q.string() == p.string()
}
function fromBytes(code, b) {
  let p = Bytecode.compileStr(code)
  p.write(b)
  return Bytecode.loadProgram(b.toBytes()).string() == p.string()
}
function parsed(code) { return Bytecode.parseStr(code).string() }
function hash(path, fs) { return Bytecode.hash(path, fs) }
function hashNoFs(path) { return Bytecode.hash(path) }
function compile(path, fs) { return Bytecode.compile(path, fs) }
function load(path, fs) { return Bytecode.load(path, fs) }
function loadNamed(path, fs) { return Bytecode.load(path, fs).string() }
function writeProgram(w, p) { return Bytecode.writeProgram(w, p) }
function readProgram(r) { return Bytecode.readProgram(r) }
function loadProgram(b) { return Bytecode.loadProgram(b) }
function programHash(code) { return Bytecode.compileStr(code).hash().length }
function programHashStable(code) { let p = Bytecode.compileStr(code); return Fmt.sprintf("%v", p.hash()) == Fmt.sprintf("%v", p.hash()) }
)";

Value str(std::string_view s) { return Value::String(std::string(s)); }

TEST(Bytecode, CompileStrGivesTheCompilersText) {
  testing::Script s(kScript);
  // The message is the compiler's own, positions included, no prefix.
  std::string got = s.Call("compileError", {{str("let x = ")}});
  EXPECT_TRUE(got.starts_with("string:")) << got;
  EXPECT_EQ(got.find("compiling"), std::string::npos) << got;
  auto direct = CompileStr("let x = ");
  ASSERT_FALSE(direct.has_value());
  std::string text = direct.error().Text();
  EXPECT_EQ(got.substr(7), text);
  EXPECT_EQ(s.Call("compileError", {{str("let y = 1")}}), "string:compiled");
  // A name the compiler does not know is a compile error too.
  EXPECT_NE(s.Call("compileError", {{str("nothere()")}}), "string:compiled");
}

TEST(Bytecode, ProgramsRoundTripThroughStreamsAndBytes) {
  testing::Script s(kScript);
  Value code = str("function f(a) { return a + 1 }\nlet v = f(2)");
  EXPECT_EQ(s.Call("listing", {{code}}), "bool:true");
  EXPECT_EQ(s.Call("roundTrip", {{code, NewBufferValue()}}), "bool:true");
  EXPECT_EQ(s.Call("fromBytes", {{code, NewBufferValue()}}), "bool:true");
  EXPECT_EQ(s.Call("programHash", {{code}}), "int:16");
  // Equal programs hash alike: the hash reads no masking byte.
  EXPECT_EQ(s.Call("programHashStable", {{code}}), "bool:true");
  EXPECT_EQ(s.Call("compiled", {{code}}).substr(0, 22), "object:runtime.Program");
}

TEST(Bytecode, RefusesWhatIsNoStreamOrProgram) {
  testing::Script s(kScript);
  Value fs = NewFileSystemValue(vfs::NewVirtualFS());
  Value buf = NewBufferValue();
  Value prog = NewProgramValue(std::shared_ptr<Program>(CompileStr("let a = 1")->release()));
  struct Case {
    std::string_view fn;
    std::vector<Value> args;
    std::string want;
  } cases[] = {
      {"writeProgram", {prog, prog}, "error: expected parameter 1 to be io.Writer, got *lib.program"},
      {"writeProgram", {buf, fs}, "error: expected parameter 2 to be a program, got *lib.FileSystemObj"},
      {"readProgram", {fs}, "error: expected parameter 1 to be io.Reader, got *lib.FileSystemObj"},
      {"readProgram", {buf}, "error: EOF"},
      {"loadProgram", {str("not a program")}, "error: gzip: invalid header"},
      {"hash", {str("/x.ts"), Value()}, "error: expected a filesystem, got null"},
      {"compile", {str("/x.ts"), Value()}, "error: expected a filesystem, got null"},
      {"load", {str("/x.ts"), prog}, "error: expected a filesystem, got runtime.Program"},
  };
  for (const Case& c : cases) {
    std::string got = s.Call(c.fn, c.args);
    EXPECT_TRUE(got.starts_with(c.want)) << c.fn << ": " << got;
  }
}

struct FsFixture {
  vfs::VirtualFSPtr mem = vfs::NewVirtualFS();
  Value fs = NewFileSystemValue(mem);
  testing::Script s{kScript};
  FsFixture() {
    EXPECT_TRUE(vfs::WritePath(*mem, "/app/main.ts", "export function main() { return 42 }\n").has_value());
    auto file = binary::Encode(**CompileStr("function g() { return 1 }"));
    EXPECT_TRUE(file.has_value());
    for (auto p : {"/out/q1.bin", "/dir.old/app", "/app.bin"}) {
      EXPECT_TRUE(vfs::WritePath(*mem, p, *file).has_value());
    }
  }
};

TEST(Bytecode, CompilesHashesAndLoadsThroughTheGivenFileSystem) {
  FsFixture f;
  EXPECT_EQ(f.s.Call("compile", {{str("/app/main.ts"), f.fs}}).substr(0, 22), "object:runtime.Program");
  std::string h = f.s.Call("hash", {{str("/app/main.ts"), f.fs}});
  ASSERT_EQ(h.size(), 7 + 24) << h;
  EXPECT_TRUE(h.ends_with("==")) << h;
  // Deterministic: the same sources give the same digest.
  EXPECT_EQ(f.s.Call("hash", {{str("/app/main.ts"), f.fs}}), h);
  EXPECT_TRUE(f.s.Call("compile", {{str("/missing.ts"), f.fs}}).starts_with("error: compiling /missing.ts: ")) ;
  EXPECT_TRUE(f.s.Call("hash", {{str("/missing.ts"), f.fs}}).starts_with("error: compiling /missing.ts: "));
  EXPECT_TRUE(f.s.Call("load", {{str("/missing.bin"), f.fs}}).starts_with("error: "));
}

TEST(Bytecode, LoadNamesTheProgramAfterTheFile) {
  FsFixture f;
  for (auto [path, name] : {std::pair{"/out/q1.bin", "q1"}, {"/dir.old/app", "app"}, {"/app.bin", "app"}}) {
    auto r = f.s.vm().RunFunc("load", std::vector<Value>{str(path), f.fs});
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    auto p = ProgramOf(*r);
    ASSERT_TRUE(p) << path;
    EXPECT_EQ(p->Name, name) << path;
  }
  auto r = f.s.vm().RunFunc("loadProgram", std::vector<Value>{Value::Bytes(*binary::Encode(**CompileStr("let z = 1")))});
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(ProgramOf(*r)->Name, "");
}

TEST(Bytecode, ParseStrPrintsTheTreeOrThePlainParseError) {
  testing::Script s(kScript);
  EXPECT_EQ(s.Call("parsed", {{str("let a = 1")}}).substr(0, 7), "string:");
  std::string bad = s.Call("parsed", {{str("let = ")}});
  EXPECT_TRUE(bad.starts_with("error: ")) << bad;
}

TEST(Bytecode, OnlyTrustedVMsReachTheTable) {
  testing::Script s(kScript, {"fs"});
  EXPECT_TRUE(s.Call("compiled", {{str("let a = 1")}}).starts_with("error: ")) << s.Call("compiled", {{str("let a = 1")}});
}

}  // namespace
}  // namespace vesk::lib
