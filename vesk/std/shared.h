// Pieces shared by the core tables: failure shorthands, the memory charge,
// and the callback helpers of the array and object libraries
// (ensureCallable, ResolveCallback, callElement, isTruthy, ToArray).
//
// Thread-safety: pure functions; callbacks run on the calling VM's thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/native.h"
#include "vesk/value.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {

using Args = std::span<Value>;

// The largest size a script may ask a sized constructor for.
inline constexpr int64_t kMaxSize = 1'000'000'000;
// What one value weighs on the memory meter.
inline constexpr int64_t kValueSize = 24;

// A failed call with a formatted message.
template <class... A>
[[gnu::cold]] std::unexpected<Error> Fail(std::string_view format, const A&... args) {
  return std::unexpected(errorx::Errorf(format, args...));
}

// Charges bytes to the calling VM's memory meter (VM::AddMemory): without
// a meter every charge is accepted; one over a limit is refused.
Result<void> ChargeMemory(vm::VM& vm, int64_t bytes);

// A function value or an object holding a script closure; anything else
// fails with "%v is not a function".
Result<void> EnsureCallable(const Value& fn);
// EnsureCallable, giving the value itself.
Result<Value> ResolveCallback(const Value& fn);
// fn(element, index, receiver).
Result<Value> CallElement(vm::VM& vm, const Value& fn, const Value& elem, int64_t index, const Value& receiver);
// The truth of a callback's answer.
bool IsTruthy(const Value& v);
// The elements of an array (a copy of the list, so callbacks that change
// the array do not move what the caller walks), or of an enumerable host
// object.
Result<std::vector<Value>> ToArray(const Value& v);

// The rows of the tables (NativeRow); rowNeeding names the capabilities a
// call needs.
inline NativeFunction row(std::string name, NativeFn fn, int64_t args, bool borrows = true) {
  return NativeRow(std::move(name), fn, args, borrows);
}
inline NativeFunction rowNeeding(std::string name, NativeFn fn, int64_t args, std::vector<std::string> permissions) {
  NativeFunction r = NativeRow(std::move(name), fn, args);
  r.Permissions = std::move(permissions);
  return r;
}

}  // namespace vesk::stdlib
