#include "cmd/vok/script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vok::cmd {
namespace {

TEST(ScriptForm, Detection) {
  struct Case {
    std::vector<std::string> args;
    size_t flagsEnd;
    int64_t file;
    bool script;
  } cases[] = {
      {{"x.ts"}, 0, 0, true},
      {{"x.xml", "a"}, 0, 0, true},
      {{"-d", "x.ts"}, 1, 1, true},
      {{"-d"}, 1, -1, true},
      {{"--target", "chrome"}, 2, -1, true},
      {{"--target"}, 1, -1, true},  // the missing value is the parser's to report
      {{"-d", "--debugger-port", "5000", "--target=server", "m/x.ts"}, 4, 4, true},
      {{"--debugger-port=1", "x.ts"}, 1, 1, true},
      {{"x.txt"}, 0, -1, false},
      {{"serve", "-d"}, 0, -1, false},
      {{"-d", "serve"}, 1, -1, true},
      {{"-dv", "x.ts"}, 0, -1, false},  // clusters end the walk
      {{"-x.ts"}, 0, -1, false},
      {{"X.TS"}, 0, -1, false},  // case-sensitive
      {{}, 0, -1, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(debuggerFlagsEnd(c.args), c.flagsEnd) << shown;
    EXPECT_EQ(scriptFileIndex(c.args), c.file) << shown;
    EXPECT_EQ(isScriptForm(c.args), c.script) << shown;
  }
}

// Runs the vok binary in dir; the status and what it wrote.
struct Outcome {
  int status = -1;
  std::string out, err;
};

class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vok_script_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) {
    auto p = dir_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  Outcome run(const std::string& args) {
    std::string cmd = "cd '" + dir_.string() + "' && '" + VOK_BINARY + "' " + args + " >out.txt 2>err.txt";
    int rc = std::system(cmd.c_str());
    Outcome r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = slurp(dir_ / "out.txt");
    r.err = slurp(dir_ / "err.txt");
    return r;
  }

  std::filesystem::path dir_;
};

TEST_F(Runner, PlainScripts) {
  write("ok.ts", "function f(n) { return n * 2 }\nconst x = f(21)\n");
  write("throws.ts", "function f() {\n  throw 'bad thing'\n}\nf()\n");
  write("args.ts", "function main(a, b) {\n  throw a + '-' + b\n}\n");
  write("syntax.ts", "function (\n");
  write("t/sub.ts", "throw 'in sub'\n");
  write("host.ts", "function f() {\n  JSON.parse(\"[\")\n}\nf()\n");
  write("coded.ts", "throw Errors.notFound(\"no %s\", \"page\")\n");
  struct Case {
    std::string args;
    int status;
    std::string err;
  } cases[] = {
      {"ok.ts", 0, ""},
      {"throws.ts", 1, "vok throws.ts: bad thing\n -> throws.ts:2\n -> throws.ts:4\n"},
      {"args.ts x y", 1, "vok args.ts: x-y\n -> args.ts:2\n"},
      {"t\\\\sub.ts", 1, "vok t\\sub.ts: in sub\n -> sub.ts:1\n"},  // backslashes become slashes
      {"missing.ts", 1, "vok missing.ts: no such file missing.ts\n"},
      // A host row's failure and a table's error value carry the script trace.
      {"host.ts", 1, "vok host.ts: unexpected end of JSON input\n -> host.ts:2\n -> host.ts:4\n"},
      {"coded.ts", 1, "vok coded.ts: no page\n -> coded.ts:1\n"},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
  Outcome r = run("syntax.ts");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("vok syntax.ts: ")) << r.err;
}

TEST_F(Runner, OtherForms) {
  write("m/module.xml", "<module/>");
  write("m/x.ts", "");
  write("a/app.xml", "<app/>");
  write("a/s/x.ts", "");
  write("lone.xml", "<x/>");
  write("x.txt", "");
  struct Case {
    std::string args;
    std::string errStart;
  } cases[] = {
      {"m/x.ts", "vok m/x.ts: a module's or a client's file runs in the server"},
      {"a/s/x.ts", "vok a/s/x.ts: an app's file runs in the app command"},
      {"lone.xml", "vok lone.xml: lone.xml is not a program, nor a file of a module or of an app\n"},
      {"-d x.ts", "vok x.ts: the debugger and the server are not part of this build"},
      {"x.txt", "vok: unknown command \"x.txt\"\n\n"},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_TRUE(r.err.starts_with(c.errStart)) << c.args << "\n" << r.err;
  }
}

TEST_F(Runner, DirWithStopsAtTheWorkingDirectory) {
  write("m/module.xml", "");
  write("m/deep/er/x.ts", "");
  write("plain/x.ts", "");
  // Relative to the test's own working directory, which holds none of these.
  auto found = dirWith((dir_ / "m/deep/er/x.ts").string(), "module.xml");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, "");  // outside the working directory: never searched
}

TEST_F(Runner, ConsoleLogWritesToStdout) {
  write("log.ts", "console.log(\"hi\", 1, true)\nconsole.log()\nconsole.log([1, 2], \"x\")\n");
  Outcome r = run("log.ts");
  EXPECT_EQ(r.status, 0) << r.err;
  // Values that are not simple are written as indented JSON on lines of
  // their own.
  EXPECT_EQ(r.out, "hi 1 true\n\n[\n    1,\n    2\n]\nx\n");
}

// The whole core library is there: main gets the arguments as strings,
// and console and Fmt share the script's output in call order.
TEST_F(Runner, CoreLibraryAndArguments) {
  write("main.ts",
        "function main(a, b) {\n"
        "  console.log(typeof a, a + b)\n"
        "  Fmt.printf(\"%s|%d\\n\", 'xy'.toUpperCase(), [1, 2, 3].map(v => v * 2).length)\n"
        "  Fmt.println(/b+/.exec(b)[0], JSON.stringify({k: [1]}))\n"
        "}\n");
  Outcome r = run("main.ts 4 abbc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "string 4abbc\nXY|3\nbb {\"k\":[1]}\n");
  EXPECT_EQ(r.err, "");
}

// The system library is registered too: a script reads and writes files
// and paths through it.
TEST_F(Runner, SystemLibrary) {
  write("sys.ts",
        "function main() {\n"
        "  console.log(Filepath.join(\"a\", \"b/../c.txt\"), Filepath.ext('x.tar.gz'))\n"
        "  Assert.equal(Filepath.base('/p/q.ts'), 'q.ts')\n"
        "}\n");
  Outcome r = run("sys.ts");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a/c.txt .gz\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace vok::cmd
