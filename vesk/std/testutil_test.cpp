#include "vesk/vm/errors.h"
#include "vesk/std/testutil_test.h"

#include <gtest/gtest.h>

#include "vesk/compiler.h"
#include "vesk/text/gofmt.h"

namespace vesk::stdlib::testing {

ScriptVM::ScriptVM(std::string_view source) {
  auto p = CompileStr(source);
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().Text());
  program_ = p ? std::shared_ptr<Program>(std::move(*p)) : std::make_shared<Program>();
  vm_ = std::make_unique<vm::VM>(program_);
  auto init = vm_->Initialize();
  EXPECT_TRUE(init.has_value()) << (init ? "" : init.error().Text());
}

Value ScriptVM::Fn(std::string_view name) const {
  for (size_t i = 0; i < program_->Functions.size(); i++) {
    if (program_->Functions[i] && program_->Functions[i]->Name == name) {
      return Value::Func(program_.get(), static_cast<int64_t>(i));
    }
  }
  ADD_FAILURE() << "no function " << name;
  return Value();
}

const NativeFunction& Row(CoreTable table, std::string_view name) {
  for (const NativeFunction& r : table.rows) {
    if (r.Name == name) return r;
  }
  ADD_FAILURE() << "no row " << name;
  static NativeFunction none;
  return none;
}

Result<Value> Call(vm::VM& vm, CoreTable table, std::string_view name, const Value& self, std::vector<Value> args) {
  const NativeFunction& r = Row(table, name);
  if (!r.Function) return std::unexpected(errorx::New("no such row"));
  if (r.Arguments != -1 && r.Arguments != static_cast<int64_t>(args.size())) {
    return std::unexpected(
        errorx::Errorf("function '%s' expects %d parameters, got %d", r.Name, r.Arguments, args.size()));
  }
  try {
    return r.Function(self, args, vm);
  } catch (const TypeError& e) {
    return std::unexpected(errorx::Errorf("%s: %s", r.Name, e.Message));
  }
}

std::string Show(const Result<Value>& r) {
  if (!r) {
    // A script error's text carries its trace; tests compare the message.
    if (const auto* ve = errorx::As<vm::VMError>(r.error()); ve && ve->Message.size()) return ve->Message;
    return r.error().Text();
  }
  return r->TypeName() + ":" + r->String();
}

Value Str(std::string_view s) { return Value::String(std::string(s)); }
Value Arr(std::vector<Value> v) { return Value::NewArrayValues(std::move(v)); }

std::string Texts(const Value& array) {
  if (array.type() != Type::Array) return "<not an array: " + array.TypeName() + ">";
  std::string out;
  for (const Value& v : array.arrayObject()->Array) {
    if (!out.empty()) out += ",";
    out += v.type() == Type::Array ? "[" + Texts(v) + "]" : v.String();
  }
  return out;
}

}  // namespace vesk::stdlib::testing
