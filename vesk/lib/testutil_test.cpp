#include "vesk/lib/testutil_test.h"

#include <gtest/gtest.h>

#include "vesk/compiler.h"
#include "vesk/lib/register.h"
#include "vesk/vm/json.h"

namespace vesk::lib::testing {

Script::Script(std::string_view source, std::initializer_list<std::string_view> grants) {
  RegisterLibraries();
  auto p = CompileStr(source);
  if (!p) ADD_FAILURE() << p.error().Text();
  program_ = p ? std::shared_ptr<Program>(std::move(*p)) : std::shared_ptr<Program>(CompileStr("")->release());
  vm_ = vm::NewVM(program_);
  vm_->Stderr = err;
  vm_->Stdout = out;
  vm_->Grant(grants);
  if (auto r = vm_->Initialize(); !r) ADD_FAILURE() << r.error().Text();
}

Value Script::Fn(std::string_view name) const {
  auto [f, ok] = program_->Function(name);
  if (!ok) {
    ADD_FAILURE() << "no function " << name;
    return Value();
  }
  return Value::Func(program_.get(), f->Index);
}

std::string Script::Call(std::string_view name, std::span<const Value> args) {
  auto r = vm_->RunFunc(name, args);
  if (!r) {
    // The message without the script stack.
    std::string text = r.error().Text();
    return "error: " + text.substr(0, text.find('\n'));
  }
  if (r->type() == Type::Array || r->type() == Type::Map) {
    auto j = vm::JSON(*r);
    return TypeString(r->type()) + ":" + (j ? *j : j.error().Text());
  }
  return TypeString(r->type()) + ":" + r->String();
}

std::string Script::Global(std::string_view name) {
  auto [v, ok] = vm_->RegisterValue(name);
  return ok ? v.String() : "<missing>";
}

}  // namespace vesk::lib::testing
