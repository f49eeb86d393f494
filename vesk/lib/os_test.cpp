#include "vesk/lib/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "vesk/lib/process.h"
#include "vesk/lib/testutil_test.h"
#include "vesk/vfs/host.h"

namespace vesk::lib {
namespace {

constexpr std::string_view kOS = R"(
function err(f) { try { f(); return "no error" } catch (e) { return e.message } }
function facts() {
  return [OS.ErrNotExist, OS.pathSeparator, OS.DevNull, OS.hostName().length > 0, OS.userHomeDir.length > 0]
}
function mapPaths() {
  let home = OS.mapPath("~")
  return [home.length > 0, OS.mapPath("~/a/../b") == home + "/b", OS.mapPath("a~b"), OS.mapPath(""),
          err(() => OS.mapPath(1))]
}
function exec() {
  return [OS.exec("/bin/true"), err(() => OS.exec()), err(() => OS.exec("/bin/sh", "-c", "exit 3")),
          err(() => OS.newCommand()), err(() => OS.exec("/no/such/program"))]
}
function output() {
  let c = OS.newCommand("/bin/echo", "a", 1, true)
  let out = c.output()
  return [out, err(() => c.run())]
}
function combined() {
  let c = OS.newCommand("/bin/sh", "-c", "printf x; printf y >&2; exit 1")
  return err(() => c.combinedOutput())
}
function fields(b) {
  let c = OS.newCommand("/bin/sh", "-c", "printf \"$A$B\"; pwd")
  c.env = ["A=1"]
  c.env = ["B=2"]
  c.dir = "/tmp"
  c.stdout = b
  let errs = [err(() => { c.dir = 5 }), err(() => { c.nope = 1 }), err(() => { c.stdout = {a: 1} }),
              err(() => { c.stdin = 5 })]
  c.run()
  return [c.env, c.dir, c.other === undefined, b.string(), errs, err(() => c.output())]
}
function stdinFromReader() {
  let c = OS.newCommand("/bin/cat")
  c.stdin = Strings.newReader("fed through a pipe")
  return c.output()
}
function env() {
  OS.setEnv("VOK_OS_TEST_VAR", "v1")
  return [OS.getEnv("VOK_OS_TEST_VAR"), OS.getEnv("VOK_OS_TEST_UNSET"), err(() => OS.setEnv("A=B", "x"))]
}
function badHandle() { let f = OS.newFile(-1, "nothing"); return err(() => f.read(Convert.toBytes("xx"))) }
function noFs() { return [err(() => OS.readString("a")), err(() => OS.getWd()), OS.fileSystem] }
function files(dir) {
  OS.mkdir(dir + "/sub/deeper")
  OS.write(dir + "/sub/a.txt", "hello")
  OS.append(dir + "/sub/a.txt", " world")
  return [OS.readString(dir + "/sub/a.txt"), OS.exists(dir + "/sub/a.txt"), OS.readStringIfExists(dir + "/none"),
          OS.stat(dir + "/none"), OS.readNames(dir + "/sub"), OS.fileSystem != null]
}
function onlyFs(dir) { return [OS.readString(dir + "/sub/a.txt"), err(() => OS.exec("/bin/true")), err(() => OS.ErrNotExist)] }
)";

std::string tempDir() {
  auto d = std::filesystem::temp_directory_path() / ("vok-os-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d.string();
}

TEST(OSScript, HostFactsAndHomePaths) {
  testing::Script s(kOS);
  EXPECT_EQ(s.Call("facts"), R"(array:["no such file or directory","/","/dev/null",true,true])");
  EXPECT_EQ(s.Call("mapPaths"), R"(array:[true,true,"a~b","","expected argument 1 to be string, got int"])");
}

TEST(OSScript, ExecRunsArgumentVectorsWithoutAShell) {
  testing::Script s(kOS);
  EXPECT_EQ(s.Call("exec"),
            R"(array:[null,"expected at least 1 argument","exit status 3","expected at least 1 argument",)"
            R"("exec: \"/no/such/program\": No such file or directory"])");
  EXPECT_EQ(s.Call("output"), R"(array:["a 1 true\n","exec: already started"])");
  EXPECT_EQ(s.Call("combined"), "string:xy: exit status 1");
  EXPECT_EQ(s.Call("stdinFromReader"), "string:fed through a pipe");
}

TEST(OSScript, CommandFields) {
  testing::Script s(kOS);
  Value buf = NewBufferValue();
  EXPECT_EQ(s.Call("fields", std::span<Value>(&buf, 1)),
            R"(array:[["A=1","B=2"],"/tmp",true,"12/tmp\n",)"
            R"(["invalid value type","undefined or readonly property","invalid value type","invalid value type"],)"
            R"("exec: Stdout already set"])");
}

TEST(OSScript, EnvironmentAndHandles) {
  testing::Script s(kOS);
  EXPECT_EQ(s.Call("env"), R"(array:["v1","","setenv: invalid argument"])");
  EXPECT_STREQ(std::getenv("VOK_OS_TEST_VAR"), "v1");
  EXPECT_EQ(GetEnv("VOK_OS_TEST_VAR"), "v1");
  EXPECT_NE(s.Call("badHandle"), "string:no error");
}

TEST(OSScript, FileShortcutsNeedAFileSystemAndOnlyFs) {
  testing::Script s(kOS);
  EXPECT_EQ(s.Call("noFs"), R"(array:["there is no filesystem","there is no filesystem",null])");
  std::string dir = tempDir();
  s.vm().FileSystem = vfs::HostFS();
  Value arg = Value::String(dir);
  EXPECT_EQ(s.Call("files", std::span<Value>(&arg, 1)),
            "array:[\"hello world\",true,null,null,[\"" + dir + "/sub/a.txt\",\"" + dir + "/sub/deeper\"],true]");

  testing::Script fsOnly(kOS, {"fs"});
  fsOnly.vm().FileSystem = vfs::HostFS();
  auto r = fsOnly.Call("onlyFs", std::span<Value>(&arg, 1));
  EXPECT_EQ(r.substr(0, 21), R"(array:["hello world",)") << r;
  EXPECT_EQ(r.find("no error"), std::string::npos) << r;
  std::filesystem::remove_all(dir);
}

TEST(Process, CapturesBothStreamsInOrder) {
  StringWriter w;
  ProcessSpec spec;
  spec.argv = {"/bin/sh", "-c", "echo 1; echo 2 >&2; echo 3"};
  spec.out = &w;
  spec.err = &w;
  ASSERT_TRUE(RunProcess(spec).has_value());
  EXPECT_EQ(w.text, "1\n2\n3\n");
  spec.argv = {"/bin/sh", "-c", "kill -9 $$"};
  auto r = RunProcess(spec);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "signal: killed");
}

}  // namespace
}  // namespace vesk::lib
