#include "vesk/errorx/stack.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "vesk/errorx/user.h"

namespace vesk::errorx {
namespace {

using detail::PathsForTest;

// Restores the build's paths after each test that changes them.
class Paths : public ::testing::Test {
 protected:
  void TearDown() override { detail::ResetPathsForTest(); }
};

TEST(FunctionNames, DemangledNamesTakeThePackageForm) {
  struct Case {
    const char* demangled;
    const char* want;
  } cases[] = {
      {"vesk::errorx::NewUserError(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >)",
       "vok/vesk/errorx.NewUserError"},
      {"vesk::errorx::(anonymous namespace)::stackError::Text() const", "vok/vesk/errorx.stackError.Text"},
      {"pkg::core::DiskAccountant::Reserve(long)", "vok/pkg/core.DiskAccountant.Reserve"},
      {"main", "main.main"},
      {"(anonymous namespace)::deep(int)", "main.deep"},
      {"void vesk::vfs::walk<int>(int&&)", "vok/vesk/vfs.walk"},
      {"vesk::task::Start()::{lambda()#2}::operator()() const", "vok/vesk/task.Start.func2.operator()"},
      {"vesk::Value::operator<(vesk::Value const&) const", "vok/vesk.Value.operator<"},
      {"vesk::Value::operator new(unsigned long)", "vok/vesk.Value.operator_new"},
      {"vesk::errorx::Stack::Text[abi:cxx11]() const", "vok/vesk/errorx.Stack.Text"},
      {"vesk::Foo(int) [clone .cold]", "vok/vesk.Foo"},
      {"", "main.?"},
      {"((((", "main.?"},
      {"a::<<<", "main.a"},
      {"units::operator\"\" _km(char const*)", "main._km"},  // rare; only no blank matters
      {"x::operator(", "vok/x.operator("},
  };
  for (const Case& c : cases) {
    std::string got = detail::goFunctionName(c.demangled);
    EXPECT_EQ(got, c.want) << c.demangled;
    EXPECT_EQ(got.find(' '), std::string::npos) << c.demangled;
  }
}

// Names come from debug information of any library: never hang or crash.
TEST(FunctionNames, AnyBytesEndWithAName) {
  const std::string_view alphabet = "ab:<>(){}[]# operator\"~,.#lambda";
  uint32_t seed = 12345;
  for (int n = 0; n < 20000; n++) {
    std::string in;
    int len = static_cast<int>(seed % 24);
    for (int k = 0; k < len; k++) {
      seed = seed * 1103515245 + 12345;
      in += alphabet[(seed >> 16) % alphabet.size()];
    }
    seed = seed * 1103515245 + 12345;
    std::string got = detail::goFunctionName(in);
    ASSERT_NE(got.find('.'), std::string::npos) << in;
  }
}

TEST(FunctionNames, PackageOfAFunction) {
  struct Case {
    const char* function;
    const char* want;
  } cases[] = {
      {"vok/vesk/errorx.NewUserError", "vok/vesk/errorx"},
      {"vok/pkg/core.(*DiskAccountant).Reserve", "vok/pkg/core"},
      {"main.main", "main"},
      {"example.com/app/x.F[...]", "example.com/app/x"},
      {"example.com/app/x.G[example.com/y.T]", "example.com/app/x"},
      {"noDotNoSlash", "noDotNoSlash"},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::functionPackage(c.function), c.want) << c.function;
}

TEST(OwnRoot, IsTheSourceTreeOfThisBuild) {
  std::string self = __FILE__;
  std::string tail = "/vesk/errorx/stack_test.cpp";
  ASSERT_TRUE(self.ends_with(tail));
  EXPECT_EQ(detail::getOwnRoot(), self.substr(0, self.size() - tail.size()));
}

TEST_F(Paths, MainRootIsLearnedFromTheFirstQualifyingFrame) {
  struct Case {
    const char* name;
    const char* function;
    const char* file;
    std::optional<std::string> root;
  } cases[] = {
      {"package frame", "example.com/app/pkg/core.Run", "/home/u/app/pkg/core/run.go", "/home/u/app"},
      {"main package", "main.main", "/home/u/app/cmd/app/main.go", "/home/u/app"},
      {"module's own folder", "example.com/app.Run", "/home/u/app/run.go", "/home/u/app"},
      {"backslashes", "example.com/app/pkg/core.Run", "C:\\src\\app\\pkg\\core\\run.go", "C:/src/app"},
      {"generic function", "example.com/app/pkg/core.Map[...]", "/h/app/pkg/core/m.go", "/h/app"},
      {"module path only a prefix", "example.com/application/x.F", "/home/u/application/x/f.go", std::nullopt},
      {"other module", "example.com/vesk/errorx.New", "/home/u/app/vesk/errorx/e.go", std::nullopt},
      {"folder not at the end", "example.com/app/pkg/core.Run", "/elsewhere/core/run.go", std::nullopt},
      {"empty root", "example.com/app/pkg/core.Run", "/pkg/core/run.go", std::nullopt},
      {"no function", "", "/home/u/app/pkg/core/run.go", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    detail::SetPathsForTest({"example.com/app", "example.com/app/cmd/app", "example.com/vesk", ""});
    detail::learnMainRoot(c.function, c.file);
    EXPECT_EQ(detail::MainRootForTest(), c.root.value_or(""));
  }

  detail::SetPathsForTest({"example.com/app", "example.com/app/cmd/app", "example.com/vesk", ""});
  detail::learnMainRoot("example.com/app/pkg/core.Run", "/first/pkg/core/run.go");
  detail::learnMainRoot("example.com/app/pkg/core.Run", "/second/pkg/core/run.go");
  EXPECT_EQ(detail::MainRootForTest(), "/first");

  // The language's own module, or none known: nothing is learned.
  for (const char* module : {"example.com/vesk", ""}) {
    detail::SetPathsForTest({module, "example.com/app/cmd/app", "example.com/vesk", ""});
    detail::learnMainRoot("example.com/vesk/pkg.Run", "/home/u/vesk/pkg/run.go");
    EXPECT_EQ(detail::MainRootForTest(), "");
  }
}

TEST_F(Paths, ProjectPathRules) {
  struct Case {
    const char* name;
    PathsForTest paths;
    const char* learnFrom;  // a frame file of package example.com/app/pkg, or null
    const char* file;
    const char* want;
    bool keep;
  } cases[] = {
      {"no roots: absolute stays whole", {"", "", "", ""}, nullptr, "/usr/include/x.h", "/usr/include/x.h", true},
      {"no roots: relative kept", {"", "", "", ""}, nullptr, "a/b.cpp", "a/b.cpp", true},
      {"own root, same module", {"vok", "vok/cmd/vok", "vok", "/src/vok"}, nullptr, "/src/vok/vesk/vfs/host.cpp",
       "vesk/vfs/host.cpp", true},
      {"own root, other module: vesk/ prefix", {"example.com/app", "example.com/app/cmd/app", "example.com/vesk", "/h/app/vesk"},
       nullptr, "/h/app/vesk/errorx/e.go", "vesk/errorx/e.go", true},
      {"same frame after the main root is learned", {"example.com/app", "example.com/app/cmd/app", "example.com/vesk", "/h/app/vesk"},
       "/h/app/pkg/run.go", "/h/app/vesk/errorx/e.go", "vesk/errorx/e.go", true},
      {"main root", {"example.com/app", "example.com/app/cmd/app", "example.com/vesk", "/h/app/vesk"},
       "/h/app/pkg/run.go", "/h/app/cmd/app/main.go", "cmd/app/main.go", true},
      {"outside a known root is dropped", {"vok", "vok/cmd/vok", "vok", "/src/vok"}, nullptr, "/usr/include/c++/12/bits/x.h", "", false},
      {"a root's sibling is outside", {"vok", "vok/cmd/vok", "vok", "/src/vok"}, nullptr, "/src/vokx/a.cpp", "", false},
      {"relative with absolute own root", {"vok", "vok/cmd/vok", "vok", "/src/vok"}, nullptr, "mod/a.cpp", "mod/a.cpp", true},
      {"relative build: scripts kept", {"vok", "vok/cmd/vok", "vesk", "vesk@v1"}, nullptr, "app/main.ts", "app/main.ts", true},
      {"relative build: others dropped", {"vok", "vok/cmd/vok", "vesk", "vesk@v1"}, nullptr, "other/e.go", "other/e.go", false},
      {"relative build: own root prefix", {"vok", "vok/cmd/vok", "vesk", "vesk@v1"}, nullptr, "vesk@v1/errorx/e.go", "vesk/errorx/e.go", true},
      {"relative build: .ts only as extension", {"vok", "vok/cmd/vok", "vesk", "vesk@v1"}, nullptr, "x.ts/main", "x.ts/main", false},
      {"relative build: backslash separator", {"vok", "vok/cmd/vok", "vesk", "vesk@v1"}, nullptr, "a.ts\\b", "a.ts\\b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    detail::SetPathsForTest(c.paths);
    if (c.learnFrom) detail::learnMainRoot("example.com/app/pkg.Run", c.learnFrom);
    detail::ProjectPath got = detail::projectPath(c.file);
    EXPECT_EQ(got.keep, c.keep);
    if (c.keep) {
      EXPECT_EQ(got.path, c.want);
    }
  }
}

// Frames: 0 CaptureStackTrace, 1 its caller, 2 the caller's caller.
[[gnu::noinline]] std::string inner(int skip, int* line) {
  std::string s = CaptureStackTrace(skip); *line = __LINE__;
  asm volatile("");
  return s;
}
[[gnu::noinline]] std::string outer(int skip, int* innerLine, int* outerLine) {
  std::string s = inner(skip, innerLine); *outerLine = __LINE__;
  asm volatile("");
  return s;
}

std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

TEST(CaptureStackTrace, SkipCountsFromTheCaptureItself) {
  int innerLine = 0, outerLine = 0;
  std::string one = outer(1, &innerLine, &outerLine);
  EXPECT_EQ(firstLine(one), " -> vesk/errorx/stack_test.cpp:" + std::to_string(innerLine));
  std::string two = outer(2, &innerLine, &outerLine);
  EXPECT_EQ(firstLine(two), " -> vesk/errorx/stack_test.cpp:" + std::to_string(outerLine));
  EXPECT_TRUE(firstLine(outer(0, &innerLine, &outerLine)).starts_with(" -> vesk/errorx/stack.cpp:"));
  EXPECT_EQ(outer(1000, &innerLine, &outerLine), "");
}

[[gnu::noinline]] Stack deep(int n) {
  if (n == 0) return captureStack(0);
  Stack s = deep(n - 1);
  asm volatile("");
  return s;
}

TEST(Stacks, AtMost32FramesInnermostFirst) {
  Stack s = deep(50);
  const std::vector<Frame>& frames = s.Frames();
  ASSERT_EQ(frames.size(), 32u);
  EXPECT_EQ(frames[0].function, "vok/vesk/errorx.captureStack");
  EXPECT_EQ(frames[1].function, "vok/vesk/errorx.deep");
  EXPECT_TRUE(frames[1].file.ends_with("/vesk/errorx/stack_test.cpp"));
  EXPECT_GT(frames[1].line, 0);
  EXPECT_TRUE(Stack().Text().empty());
  EXPECT_TRUE(Stack().Frames().empty());
}

TEST(Stacks, SymbolisedOnceAcrossThreads) {
  Error e = NewUserError("shared");
  const UserError* u = As<UserError>(e);
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; i++) threads.emplace_back([&, i] { seen[i] = u->StackTrace(); });
  for (auto& t : threads) t.join();
  for (const std::string& s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_FALSE(seen[0].empty());
}

}  // namespace
}  // namespace vesk::errorx
