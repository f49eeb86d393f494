// Test helpers: a VM over a compiled script whose functions serve as
// callbacks, and calls of table rows by name the way the VM makes them
// (a conversion error becomes "name: message").
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/std/register.h"
#include "vesk/value.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib::testing {

class ScriptVM {
 public:
  explicit ScriptVM(std::string_view source = "function nop() {}");
  vm::VM& vm() { return *vm_; }
  // The script function of that name as a value.
  Value Fn(std::string_view name) const;
  const Program& program() const { return *program_; }

 private:
  std::shared_ptr<Program> program_;
  std::unique_ptr<vm::VM> vm_;
};

// The row of that name in table; fails the test when missing.
const NativeFunction& Row(CoreTable table, std::string_view name);

// Calls the row as the VM would (count test included).
Result<Value> Call(vm::VM& vm, CoreTable table, std::string_view name, const Value& self, std::vector<Value> args);

// "type:text" of a result, or the error text.
std::string Show(const Result<Value>& r);

Value Str(std::string_view s);
Value Arr(std::vector<Value> v);
// The elements' texts joined by ",".
std::string Texts(const Value& array);

}  // namespace vesk::stdlib::testing
