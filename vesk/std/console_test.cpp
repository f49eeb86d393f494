#include "vesk/std/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "vesk/native.h"
#include "vesk/program.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {
namespace {

TEST(Console, TextOfArguments) {
  auto arr = [] { return Value::NewArrayValues({Value::Int(1)}); };
  struct Case {
    std::vector<Value> args;
    std::string want;
  } cases[] = {
      {{}, "\n"},
      {{Value::String("a"), Value::Int(1), Value::Bool(true)}, "a 1 true\n"},
      {{Value::Null(), Value::Undefined(), Value::Float(1.5), Value::Float(NAN)}, "null undefined 1.5 NaN\n"},
      // Other values: a line of their own, no leading blank after them.
      {{Value::String("s"), arr(), Value::String("t")}, "s\n" + arr().String() + "\nt\n"},
      {{arr()}, arr().String() + "\n"},  // exactly one line feed at the end
      {{Value::Rune(U'x'), Value::String("y")}, Value::Rune(U'x').String() + "\ny\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConsoleText(c.args), c.want);
}

TEST(Console, PrintSkipsNil) {
  std::vector<Value> args = {Value::Int(1), Value::Null(), Value::Undefined(), Value::String("s"), Value::Bool(false)};
  EXPECT_EQ(PrintText(args), "1\ns\nfalse\n");
  EXPECT_EQ(PrintText({}), "");
}

// Standard output redirected into a temporary file while it lives.
class CapturedStdout {
 public:
  CapturedStdout() {
    std::fflush(stdout);
    file_ = std::tmpfile();
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(::fileno(file_), STDOUT_FILENO);
  }
  ~CapturedStdout() {
    if (file_) Text();
    std::fclose(file_);
  }
  std::string Text() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
    std::string out;
    std::rewind(file_);
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
  }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

TEST(Console, RowsWriteInOneGo) {
  RegisterConsole();
  RegisterPrint();
  const NativeFunction* log = NativeFuncByName("console.log");
  const NativeFunction* pr = NativeFuncByName("print");
  ASSERT_NE(log, nullptr);
  ASSERT_NE(pr, nullptr);
  EXPECT_EQ(log->Arguments, -1);
  EXPECT_TRUE(log->Permissions.empty());
  bool listed = false;
  for (const auto& n : BuiltinFuncs()) listed = listed || n == "print";
  EXPECT_TRUE(listed);

  vm::VM machine(std::make_shared<Program>());
  std::vector<Value> a = {Value::String("x"), Value::Int(2)};
  std::vector<Value> b = {Value::Null(), Value::String("p")};
  CapturedStdout cap;
  auto r1 = log->Function(Value(), a, machine);
  auto r2 = pr->Function(Value(), b, machine);
  std::string out = cap.Text();
  ASSERT_TRUE(r1.has_value());
  ASSERT_TRUE(r2.has_value());
  EXPECT_EQ(r1->type(), Type::Null);
  EXPECT_EQ(out, "x 2\np\n");
}

}  // namespace
}  // namespace vesk::stdlib
