#include "vesk/vm/interactive.h"

#include <gtest/gtest.h>

#include "vesk/compiler.h"
#include "vesk/native.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {
namespace {

class Capture final : public Writer {
 public:
  Result<void> Write(std::string_view data) override {
    text += data;
    return {};
  }
  std::string text;
};

// The shell's print row, as the shell's worker registers it at start-up.
Result<Value> printRow(const Value&, std::span<Value> args, VM& vm) {
  std::string out = PrintText(args, &vm);
  if (!out.empty()) VOK_CHECK(vm.GetStdout().Write(out));
  return Value::Null();
}

void registerPrint() {
  static const bool once = [] {
    NativeFunction f;
    f.Function = printRow;
    f.Name = "print";
    f.Arguments = -1;
    AddNativeFunc(std::move(f));
    AddBuiltinFunc("print");
    return true;
  }();
  (void)once;
}

// A shell session: an initialised empty program, output captured.
struct Session {
  Session() {
    registerPrint();
    auto p = CompileStr("");
    EXPECT_TRUE(p.has_value()) << p.error().Text();
    vm = NewVM(std::shared_ptr<Program>(std::move(*p)));
    EXPECT_TRUE(vm->Initialize().has_value());
    out = std::make_shared<Capture>();
    vm->Stdout = out;
    vm->Grant({"trusted"});  // the shell runs its own code
  }
  // The output of one line, or the error with its flag.
  std::string eval(std::string_view line) {
    out->text.clear();
    auto [failed, err] = EvalInteractive(*vm, line);
    if (err) return std::string(failed ? "RUN " : "COMPILE ") + err.Text();
    return out->text;
  }
  VMPtr vm;
  std::shared_ptr<Capture> out;
};

TEST(EvalInteractive, LinesBuildOnEachOther) {
  Session s;
  struct Step {
    const char* line;
    const char* want;
  };
  const Step steps[] = {
      {"1 + 2", "3\n"},
      {"let x = 40", ""},
      {"x + 2", "42\n"},
      {"function twice(n) { return n * 2 }", ""},
      {"let counter = (() => { let n = 0; return () => ++n })()", ""},
      {"twice(x)", "80\n"},
      {"counter()", "1\n"},
      {"undefined", ""},
      {"null", ""},
      {"'text'", "text\n"},
      {"counter() + twice(1) // a trailing comment", "4\n"},
      {"[1, {a: 2, b: []}]", "[\n    1,\n    {\n        \"a\": 2,\n        \"b\": []\n    }\n]\n"},
  };
  for (const auto& st : steps) EXPECT_EQ(s.eval(st.line), st.want) << st.line;
  const Program& p = s.vm->program();
  ASSERT_TRUE(p.interactive);
  EXPECT_EQ(p.interactive->revision, std::size(steps));
}

TEST(EvalInteractive, CompileErrorsLeaveTheSessionAsItWas) {
  Session s;
  EXPECT_EQ(s.eval("let a = 5"), "");
  const Program* before = &s.vm->program();
  std::string bad = s.eval("let = ;");
  EXPECT_TRUE(bad.starts_with("COMPILE ")) << bad;
  bad = s.eval("noSuchName + 1");
  EXPECT_TRUE(bad.starts_with("COMPILE ")) << bad;
  EXPECT_EQ(&s.vm->program(), before);
  EXPECT_EQ(s.eval("a * 2"), "10\n");
}

TEST(EvalInteractive, RunTimeFailuresAreFlagged) {
  Session s;
  EXPECT_EQ(s.eval("function boom() { throw 'no' }"), "");
  std::string got = s.eval("boom()");
  EXPECT_TRUE(got.starts_with("RUN ")) << got;
}

TEST(EvalInteractive, ClosuresOfEarlierRevisionsStayCallable) {
  Session s;
  EXPECT_EQ(s.eval("function add(a, b) { return a + b }"), "");
  EXPECT_EQ(s.eval("let k = 3"), "");
  EXPECT_EQ(s.eval("let adder = (n) => n + k"), "");
  EXPECT_EQ(s.eval("let unused = 0"), "");
  EXPECT_EQ(s.eval("adder(add(1, 1))"), "5\n");

  // From the host too: a closure made in revision 3 runs on revision 5.
  auto [adder, found] = s.vm->RegisterValue("adder");
  ASSERT_TRUE(found);
  Value one = Value::Int(1);
  auto r = s.vm->CallValue(adder, std::span<const Value>(&one, 1));
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(r->AsInt(), 4);
}

TEST(EvalInteractive, ClassesOfEarlierLines) {
  Session s;
  EXPECT_EQ(s.eval("class A { n = 0; constructor() { this.n = 7 } get() { return this.n } }"), "");
  EXPECT_EQ(s.eval("let a = new A()"), "");
  EXPECT_EQ(s.eval("a.n"), "7\n");
  EXPECT_EQ(s.eval("new A().n + 1"), "8\n");
  // A method of an instance made by an earlier line.
  EXPECT_EQ(s.eval("a.get()"), "7\n");
  EXPECT_EQ(s.eval("let bound = a.get"), "");
  EXPECT_EQ(s.eval("bound()"), "7\n");
}

TEST(SameProgram, RevisionsOfOneSession) {
  auto root = std::make_shared<Program>();
  auto rev = [&](const Program* r, uint64_t n) {
    auto p = std::make_shared<Program>();
    p->interactive = std::make_shared<InteractiveProgram>(InteractiveProgram{r, n});
    return p;
  };
  auto r2 = rev(root.get(), 2), r5 = rev(root.get(), 5);
  auto otherRoot = std::make_shared<Program>();
  auto foreign = rev(otherRoot.get(), 1);
  EXPECT_TRUE(SameProgram(nullptr, r5.get()));
  EXPECT_TRUE(SameProgram(root.get(), r5.get()));
  EXPECT_TRUE(SameProgram(r2.get(), r5.get()));
  EXPECT_FALSE(SameProgram(r5.get(), r2.get()));  // a later revision on an older one
  EXPECT_FALSE(SameProgram(foreign.get(), r5.get()));
  EXPECT_FALSE(SameProgram(r2.get(), root.get()));
  EXPECT_FALSE(SameProgram(otherRoot.get(), root.get()));
}

TEST(PrintText, SimpleValuesAsTextOthersAsIndentedJSON) {
  Value args[] = {Value::Int(1), Value::Null(), Value::Float(0.5), Value::Undefined(), Value::Bool(true),
                  Value::String("a b"), Value::NewArrayValues({}), Value::NewArrayValues({Value::String("x\"]")})};
  EXPECT_EQ(PrintText(args, nullptr), "1\n0.5\ntrue\na b\n[]\n[\n    \"x\\\"]\"\n]\n");
}

}  // namespace
}  // namespace vesk::vm
