// The harness of the table tests: every row of these tables registered
// once, a VM over a small program whose functions serve as callbacks, and
// a call that behaves as the machine's (count check, conversion errors
// prefixed by the row's name).
#include "vesk/std/regex_harness_test.h"

#include <gtest/gtest.h>

#include <mutex>

#include "vesk/compiler.h"
#include "vesk/std/tables_regex.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib::testing {

namespace {

constexpr std::string_view kSource = R"(
function wrap(m) { return "<" + m + ">"; }
function five(a, b, c, d, e) { return a + "|" + b + "|" + c + "|" + d + "|" + e; }
function three(a, b, c) { return a + "|" + b + "|" + c; }
function fail(m) { throw "boom"; }
function nothing(m) { return null; }
)";

void registerAll() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (auto* rows : {&ConvertRows(), &MathRows(), &NumberRows(), &RegexRows(), &JsregexRows(), &PatternRows()}) {
      for (const auto& r : *rows) AddNativeFunc(r);
    }
  });
}

struct World {
  std::shared_ptr<Program> program;
  std::unique_ptr<vm::VM> machine;
};

World& world() {
  static World w = [] {
    World w;
    auto p = CompileStr(kSource);
    if (!p) ADD_FAILURE() << p.error().Text();
    w.program = p ? std::shared_ptr<Program>(std::move(*p)) : std::make_shared<Program>();
    w.machine = std::make_unique<vm::VM>(w.program);
    return w;
  }();
  return w;
}

}  // namespace

vm::VM& TestVM() { return *world().machine; }

Value ScriptFunc(std::string_view name) {
  const Program& p = *world().program;
  for (size_t i = 0; i < p.Functions.size(); i++) {
    if (p.Functions[i] && p.Functions[i]->Name == name) return Value::Func(&p, static_cast<int64_t>(i));
  }
  ADD_FAILURE() << "no function " << name;
  return Value::Null();
}

std::string Show(const Value& v) {
  switch (v.type()) {
    case Type::String: return text::Quote(v.Str());
    case Type::Float: return "f" + text::FormatG(v.AsFloat());
    case Type::Array: {
      std::string out = "[";
      bool first = true;
      for (const Value& e : v.ToArray()) {
        if (!first) out += ",";
        first = false;
        out += Show(e);
      }
      return out + "]";
    }
    case Type::Rune: return "r" + text::Quote(v.String());
    case Type::Bytes: return "b" + text::Quote(v.String());
    default: return v.String();
  }
}

Result<Value> CallRaw(std::string_view name, std::vector<Value> args, const Value& self) {
  registerAll();
  const NativeFunction* f = NativeFuncByName(name);
  if (!f) return std::unexpected(errorx::Errorf("no row %s", name));
  if (f->Arguments >= 0 && static_cast<int64_t>(args.size()) != f->Arguments) {
    return std::unexpected(errorx::Errorf("function '%s' expects %d parameters, got %d", name, f->Arguments,
                                          static_cast<int64_t>(args.size())));
  }
  try {
    return f->Function(self, args, TestVM());
  } catch (const TypeError& e) {
    return std::unexpected(errorx::Errorf("%s: %s", name, e.Message));
  }
}

std::string Call(std::string_view name, std::vector<Value> args, const Value& self) {
  auto r = CallRaw(name, std::move(args), self);
  if (!r) return "ERR: " + r.error().Text();
  return Show(*r);
}

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.name, c.args), c.want) << c.name << " " << (c.args.empty() ? "" : Show(c.args[0]));
  }
}

}  // namespace vesk::stdlib::testing
