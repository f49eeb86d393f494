// The argument checks every host function makes before reading its
// arguments, the compile-permission check, the flag reader of option
// objects and the three index windows that slicing methods share.
//
// The checks compare type codes only on success and never allocate; the
// messages are built out of line, on failure.
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "vesk/errorx/error.h"
#include "vesk/program.h"
#include "vesk/value.h"

namespace vesk::vm {
class VM;
}

namespace vesk::stdlib {

// The "any type" entry of ValidateArgs and ValidateOrNilArgs.
inline constexpr Type kAny = static_cast<Type>(0xff);

// Whether a value of type offered fits where wanted is asked for: equal,
// or int from float/bool, float from int, bytes from string/array, string
// from bytes/rune.
constexpr bool ValidateType(Type offered, Type wanted) {
  if (offered == wanted) return true;
  switch (wanted) {
    case Type::Int: return offered == Type::Float || offered == Type::Bool;
    case Type::Float: return offered == Type::Int;
    case Type::Bytes: return offered == Type::String || offered == Type::Array;
    case Type::String: return offered == Type::Bytes || offered == Type::Rune;
    default: return false;
  }
}

namespace detail {
[[gnu::cold]] Error countError(size_t want, size_t got);
[[gnu::cold]] Error typeError(size_t number, Type wanted, const Value& got);
}  // namespace detail

// Exactly one argument per entry; each fits its entry (kAny: anything).
// Argument numbers in messages count from 1.
inline Result<void> ValidateArgs(std::span<const Value> args, std::initializer_list<Type> types) {
  if (args.size() != types.size()) return std::unexpected(detail::countError(types.size(), args.size()));
  size_t i = 0;
  for (Type t : types) {
    if (t != kAny && !ValidateType(args[i].type(), t)) return std::unexpected(detail::typeError(i + 1, t, args[i]));
    i++;
  }
  return {};
}

// As ValidateArgs, but null and undefined pass everywhere; positions in
// messages count from 0.
inline Result<void> ValidateOrNilArgs(std::span<const Value> args, std::initializer_list<Type> types) {
  if (args.size() != types.size()) return std::unexpected(detail::countError(types.size(), args.size()));
  size_t i = 0;
  for (Type t : types) {
    Type at = args[i].type();
    if (t != kAny && at != Type::Null && at != Type::Undefined && !ValidateType(at, t)) {
      return std::unexpected(detail::typeError(i, t, args[i]));
    }
    i++;
  }
  return {};
}

// Up to one argument per type; null and undefined pass; the widening is
// asked the other way round (the expected type is the one offered).
// Positions in messages count from 0.
Result<void> ValidateOptionalArgs(std::span<const Value> args, std::initializer_list<Type> types);

// The argument count is one of counts ("expected 1 or 2 arguments, got 3").
Result<void> ValidateArgRange(std::span<const Value> args, std::initializer_list<int> counts);

// Every permission the program and its functions request (their attribute
// "permissions a b") must be granted to vm, or vm holds "trusted".
Result<void> ValidatePermissions(const Program& p, const vm::VM& vm);

// Option flags: a positive int or true; everything else is false.
inline bool ToBoolOrFalse(const Value& v) {
  if (v.type() == Type::Int) return v.AsInt() > 0;
  if (v.type() == Type::Bool) return v.AsBool();
  return false;
}

// A slice window: 0 <= start <= end <= size.
struct Window {
  int64_t start = 0;
  int64_t end = 0;
};

// (start, count). Reads its arguments with ToInt (which may throw the
// VM's TypeError).
Result<Window> ResolveCountWindow(int64_t size, std::span<const Value> args);
// (start, end).
Result<Window> ResolveEndWindow(int64_t size, std::span<const Value> args);
// JavaScript's slice: negative indexes count from the end.
Result<Window> ResolveJSWindow(int64_t size, std::span<const Value> args);

}  // namespace vesk::stdlib
