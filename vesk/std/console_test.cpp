#include "vesk/std/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "vesk/native.h"
#include "vesk/program.h"
#include "vesk/std/locale.h"
#include "vesk/std/time_run.h"
#include "vesk/std/time_value.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {
namespace {

TEST(Console, TextOfArguments) {
  vm::VM machine(std::make_shared<Program>());
  auto arr = [] { return Value::NewArrayValues({Value::Int(1)}); };
  struct Case {
    std::vector<Value> args;
    std::string want;
  } cases[] = {
      {{}, "\n"},
      {{Value::String("a"), Value::Int(1), Value::Bool(true)}, "a 1 true\n"},
      {{Value::Null(), Value::Undefined(), Value::Float(1.5), Value::Float(NAN)}, "null undefined 1.5 NaN\n"},
      // Other values: indented JSON on lines of their own, no leading blank
      // after them.
      {{Value::String("s"), arr(), Value::String("t")}, "s\n[\n    1\n]\nt\n"},
      {{arr()}, "[\n    1\n]\n"},  // exactly one line feed at the end
      {{Value::Rune(U'x'), Value::String("y")}, "\"x\"\ny\n"},
      {{Value::Bytes("hi")}, "\"aGk=\"\n"},
  };
  for (const auto& c : cases) {
    auto got = ConsoleText(machine, c.args);
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(*got, c.want);
  }
  // A NaN inside an array fails the whole call.
  std::vector<Value> bad = {Value::String("a"), Value::NewArrayValues({Value::Float(NAN)})};
  EXPECT_FALSE(ConsoleText(machine, bad).has_value());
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

// A writer that keeps every write apart, or refuses them all.
class Recorder : public vm::Writer {
 public:
  explicit Recorder(bool fail = false) : fail_(fail) {}
  Result<void> Write(std::string_view data) override {
    if (fail_) return std::unexpected(errorx::New("disk full"));
    writes.emplace_back(data);
    return {};
  }
  std::vector<std::string> writes;

 private:
  bool fail_;
};

TEST(Console, WritesGoToTheMachinesOutput) {
  RegisterConsole();
  RegisterPrint();
  const NativeFunction* log = NativeFuncByName("console.log");
  const NativeFunction* pr = NativeFuncByName("print");
  ASSERT_NE(log, nullptr);
  ASSERT_NE(pr, nullptr);
  vm::VM machine(std::make_shared<Program>());
  auto rec = std::make_shared<Recorder>();
  machine.Stdout = rec;
  std::vector<Value> a = {Value::String("a"), Value::NewArrayValues({Value::Int(1)}), Value::Int(3)};
  std::vector<Value> none;
  ASSERT_TRUE(log->Function(Value(), a, machine).has_value());
  ASSERT_TRUE(pr->Function(Value(), none, machine).has_value());  // nothing to print: no write
  ASSERT_TRUE(log->Function(Value(), none, machine).has_value());
  ASSERT_EQ(rec->writes.size(), 2u);
  EXPECT_EQ(rec->writes[0], "a\n[\n    1\n]\n3\n");
  EXPECT_EQ(rec->writes[1], "\n");

  machine.Stdout = std::make_shared<Recorder>(true);
  auto r = log->Function(Value(), a, machine);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Text().find("disk full"), std::string::npos) << r.error().Text();
}

TEST(Console, SwitchesBelongToOneVM) {
  vm::VM a(std::make_shared<Program>()), b(std::make_shared<Program>());
  auto rec = std::make_shared<Recorder>();
  std::vector<std::string>& writes = rec->writes;
  a.Stdout = rec;
  b.Stdout = rec;
  auto call = [](vm::VM& m, std::string_view name, std::vector<Value> args) {
    for (const NativeFunction& r : ConsoleTable().rows) {
      if (r.Name == name) return r.Function(Value(), args, m);
    }
    return Result<Value>(std::unexpected(errorx::New("no row")));
  };
  ASSERT_TRUE(call(a, "console.debug", {Value::String("hidden")}).has_value());
  EXPECT_TRUE(writes.empty());
  call(a, "console.enableDebug", {Value::Int(1)});
  call(a, "console.debug", {Value::String("shown")});
  call(b, "console.debug", {Value::String("other vm")});
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], "shown\n");
  call(a, "console.disableDebug", {});
  call(a, "console.debug", {Value::String("hidden again")});
  EXPECT_EQ(writes.size(), 1u);

  // Trace: the position first; in the global code of an initialized VM
  // (and here, with no code running) it is empty, leaving one space.
  call(b, "console.enableTrace", {});
  call(b, "console.log", {Value::Int(1), Value::Int(2)});
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], b.StacktraceLine() + " 1 2\n");
  call(b, "console.disableTrace", {});

  // A date-time is simple and written in the default culture's pattern.
  timex::Time t = BuildTime(2024, 3, 5, 9, 7, 0, 0, nullptr);
  auto want = FormatByDefault(b, "dateTime", locale::FormatValue(t));
  ASSERT_TRUE(want.has_value());
  call(b, "console.log", {Value::String("at"), NewTimeValue(t), Value::Int(3)});
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[2], "at " + *want + " 3\n");

  // A failing writer fails the call; a failing JSON value writes nothing.
  b.Stdout = std::make_shared<Recorder>(true);
  EXPECT_EQ(call(b, "console.log", {Value::Int(1)}).error().Text(), "disk full");
  b.Stdout = rec;
  EXPECT_FALSE(call(b, "console.log", {Value::Int(1), Value::NewArrayValues({Value::Float(NAN)})}).has_value());
  EXPECT_EQ(writes.size(), 3u);
}

TEST(Console, TableShape) {
  CoreTable t = ConsoleTable();
  ASSERT_EQ(t.rows.size(), 6u);
  for (const NativeFunction& r : t.rows) {
    EXPECT_EQ(r.Arguments, -1);
    EXPECT_TRUE(r.Permissions.empty());
    EXPECT_EQ(r.Borrows, r.Name != "console.log" && r.Name != "console.debug") << r.Name;
  }
  EXPECT_NE(t.typeDefs.find("log(...v: any[]): void"), std::string_view::npos);
}

}  // namespace
}  // namespace vesk::stdlib
