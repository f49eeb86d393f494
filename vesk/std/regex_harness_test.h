// The harness of the pattern, conversion, math and number table tests
// (regex_harness_test.cpp): the rows registered once, a VM whose program
// holds callback functions, and calls that behave as the machine's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/value.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib::testing {

vm::VM& TestVM();
// A function of the test program: wrap(m), five(a..e), three(a, b, c),
// fail(m) (throws), nothing(m) (returns null).
Value ScriptFunc(std::string_view name);
// Compact text of a value: strings quoted, floats "f…", arrays "[…]".
std::string Show(const Value& v);
// Calls the registered row: the count check, then the handler, with
// conversion errors prefixed by the row's name.
Result<Value> CallRaw(std::string_view name, std::vector<Value> args, const Value& self = {});
// Show of the result, or "ERR: " and the error's text.
std::string Call(std::string_view name, std::vector<Value> args, const Value& self = {});

inline Value S(std::string_view s) { return Value::String(std::string(s)); }
inline Value I(int64_t i) { return Value::Int(i); }
inline Value F(double f) { return Value::Float(f); }

// One call and the Call text it should give.
struct Case {
  std::string_view name;
  std::vector<Value> args;
  std::string_view want;
};
void RunCases(const std::vector<Case>& cases);

}  // namespace vesk::stdlib::testing
