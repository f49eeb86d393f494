// The Assert table: module tests state what must hold; a failed check is
// an error returned to the script, which a try may catch.
#include <string>

#include "vesk/lib/assert.h"
#include "vesk/lib/tables.h"
#include "vesk/std/validate.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"
#include "vesk/text/utf8.h"
#include "vesk/vm/errors.h"
#include "vesk/vm/vm.h"

namespace vesk::lib {
namespace {

Result<Value> fail(std::string text) { return std::unexpected(errorx::New(std::move(text))); }

// The text of a value the validator let through as a string.
std::string textOf(const Value& v) {
  switch (v.type()) {
    case Type::String: return std::string(v.Str());
    case Type::Bytes: return v.ToBytes();
    case Type::Rune: {
      std::string s;
      text::utf8::AppendRune(s, v.ToRune());
      return s;
    }
    default: return v.String();
  }
}

// A value in an equality message: scalars as their text, anything else as
// JSON without an outer pair of quotes.
std::string messageText(const Value& v) {
  switch (v.type()) {
    case Type::Int:
    case Type::Float:
    case Type::Bool:
    case Type::String:
    case Type::Rune: return textOf(v);
    default: break;
  }
  std::string s = serializeOrErr(v);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// The caller's message of rows 1 to 6 at index i: "" when absent.
Result<std::string> callerMessage(std::span<Value> args, size_t i) {
  if (args.size() <= i) return std::string();
  if (args[i].type() != Type::String) {
    return std::unexpected(errorx::Errorf("expected error message to be a string, got %v", args[i].TypeName()));
  }
  return std::string(args[i].Str());
}

Result<void> countIn(std::span<Value> args, size_t lo, size_t hi) {
  if (args.size() < lo || args.size() > hi) {
    return std::unexpected(errorx::Errorf("expected %d or %d args, got %d", static_cast<int64_t>(lo),
                                          static_cast<int64_t>(hi), static_cast<int64_t>(args.size())));
  }
  return {};
}

Result<Value> containsFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(countIn(args, 2, 3));
  if (args.size() == 2) {
    VOK_CHECK(stdlib::ValidateArgs(args, {Type::String, Type::String}));
  } else {
    VOK_CHECK(stdlib::ValidateArgs(args, {Type::String, Type::String, Type::String}));
  }
  std::string search = textOf(args[0]);
  std::string value = textOf(args[1]);
  if (value.find(search) != std::string::npos) return Value::Null();
  std::string msg = args.size() == 3 ? textOf(args[2]) : std::string();
  if (!msg.empty()) return fail(std::move(msg));
  return std::unexpected(errorx::Errorf("'%s' not contained in '%s'", search, value));
}

template <bool Want>
Result<Value> equalFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(countIn(args, 2, 3));
  std::string msg = VOK_TRY(callerMessage(args, 2));
  if (areEqual(args[0], args[1]) == Want) return Value::Null();
  if (!msg.empty()) return fail(std::move(msg));
  return std::unexpected(errorx::Errorf(Want ? "values are different: %v, %v" : "values are equal: %v, %v",
                                        messageText(args[0]), messageText(args[1])));
}

enum class Check { True, False, Null, NotNull };

template <Check C>
Result<Value> isFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(countIn(args, 1, 2));
  std::string msg = VOK_TRY(callerMessage(args, 1));
  const Value& a = args[0];
  bool nil = a.type() == Type::Null || a.type() == Type::Undefined;
  bool ok = false;
  std::string_view def;
  switch (C) {
    case Check::True: ok = a.type() == Type::Bool && a.AsBool(), def = "expected true, got %v"; break;
    case Check::False: ok = a.type() == Type::Bool && !a.AsBool(), def = "expected false, got %v"; break;
    case Check::Null: ok = nil, def = "expected null, got %v"; break;
    case Check::NotNull: ok = !nil, def = "%v is null"; break;
  }
  if (ok) return C == Check::True || C == Check::False ? Value::Bool(true) : Value::Null();
  if (!msg.empty()) return fail(std::move(msg));
  return std::unexpected(errorx::Errorf(def, a.String()));
}

// The text an error shows a script: a script error's message, or the whole
// text of a host error.
std::string errorText(const Error& e) {
  if (const vm::VMError* v = vm::AsVMError(e)) return v->Message;
  return e.Text();
}

Result<Value> exceptionFn(const Value&, std::span<Value> args, vm::VM& vm) {
  if (args[0].type() != Type::String) {
    return std::unexpected(errorx::Errorf("expected argument 1 to be a string, got %s", args[0].TypeName()));
  }
  std::string want(args[0].Str());
  Value fn = args[1];
  auto r = vm.CallValue(fn);
  if (r) return std::unexpected(errorx::Errorf("expected exception: %s", want));
  // A limit, a deadline or a halt is no answer of the function: it ends
  // the run whatever the test expected.
  if (vm::IsUncatchable(r.error())) return std::unexpected(r.error());
  std::string got = errorText(r.error());
  if (!want.empty() && got.find(want) == std::string::npos) {
    return std::unexpected(errorx::Errorf("invalid exception, does not contain '%s': %s", want, got));
  }
  return Value::Null();
}

// The caller's message of rows 8 to 12.
Result<std::string> conversionMessage(const Value& v) {
  if (v.type() != Type::String && v.type() != Type::Rune) {
    return std::unexpected(errorx::Errorf("expected argument 2 to be a string, got %s", v.TypeName()));
  }
  return textOf(v);
}

Result<Value> detailFailure(const std::string& msg, const Value& v, std::string_view phrase) {
  std::string detail = v.TypeName() + std::string(phrase);
  const text::Arg a[] = {text::Arg(detail)};
  return fail(showAssertMessage(msg, a));
}

Result<Value> intFn(const Value&, std::span<Value> args, vm::VM&) {
  std::string msg = VOK_TRY(conversionMessage(args[1]));
  const Value& a = args[0];
  if (a.type() == Type::Int) return a;
  if (a.type() == Type::String) {
    auto n = text::ParseInt(a.Str(), 0, 64);
    if (n) return Value::Int(*n);
    return detailFailure(msg, a, " is not int");
  }
  return fail(std::move(msg));
}

Result<Value> floatFn(const Value&, std::span<Value> args, vm::VM&) {
  std::string msg = VOK_TRY(conversionMessage(args[1]));
  const Value& a = args[0];
  if (a.type() == Type::Int || a.type() == Type::Float) return Value::Float(a.ToFloat());
  if (a.type() == Type::String) {
    auto f = text::ParseFloat(a.Str(), 64);
    if (f) return Value::Float(*f);
  }
  return detailFailure(msg, a, " is not float");
}

Result<Value> stringFn(const Value&, std::span<Value> args, vm::VM&) {
  std::string msg = VOK_TRY(conversionMessage(args[1]));
  const Value& a = args[0];
  switch (a.type()) {
    case Type::Int:
    case Type::Float:
    case Type::Bool: return Value::String(a.String());
    case Type::String: return a;
    default: return detailFailure(msg, a, " is not a string");
  }
}

Result<Value> boolFn(const Value&, std::span<Value> args, vm::VM&) {
  std::string msg = VOK_TRY(conversionMessage(args[1]));
  const Value& a = args[0];
  if (a.type() == Type::Bool) return a;
  if (a.type() == Type::Int) {
    if (a.AsInt() == 0 || a.AsInt() == 1) return Value::Bool(a.AsInt() == 1);
  } else if (a.type() == Type::String) {
    std::string_view s = text::TrimSpace(a.Str());
    if (s == "0" || s == "false") return Value::Bool(false);
    if (s == "1" || s == "true") return Value::Bool(true);
  }
  return detailFailure(msg, a, " is not bool");
}

Result<Value> objectFn(const Value&, std::span<Value> args, vm::VM&) {
  std::string msg = VOK_TRY(conversionMessage(args[1]));
  if (args[0].type() == Type::Map) return args[0];
  return detailFailure(msg, args[0], " is not an object");
}

constexpr std::string_view kTypeDefs = R"(declare namespace Assert {
    /** Fails unless value contains search. */
    export function contains(search: string, value: string, errorMessage?: string): void
    /** Fails unless a and b are equal (arrays element by element, one level deep). */
    export function equal(a: any, b: any, errorMessage?: string): void
    /** Fails when a and b are equal. */
    export function notEqual(a: any, b: any, errorMessage?: string): void
    /** Fails unless a is the boolean true. */
    export function isTrue(a: boolean, errorMessage?: string): void
    /** Fails unless a is the boolean false. */
    export function isFalse(a: boolean, errorMessage?: string): void
    /** Fails unless a is null or undefined. */
    export function isNull(a: any, errorMessage?: string): void
    /** Fails when a is null or undefined. */
    export function isNotNull(a: any, errorMessage?: string): void
    /** Fails unless func throws an error whose text contains msg. */
    export function exception(msg: string, func: Function): void
    /** a as an int, or fails with msg. */
    export function int(a: any, msg: string): number
    /** a as a float, or fails with msg. */
    export function float(a: any, msg: string): number
    /** a as a string, or fails with msg. */
    export function string(a: any, msg: string): string
    /** a as a boolean, or fails with msg. */
    export function bool(a: any, msg: string): boolean
    /** a when it is an object, or fails with msg. */
    export function object(a: any, msg: string): Record<string, any>
}
)";

}  // namespace

LibTable AssertTable() {
  return LibTable{{
                      NativeRow("Assert.contains", containsFn, -1),
                      NativeRow("Assert.equal", equalFn<true>, -1),
                      NativeRow("Assert.notEqual", equalFn<false>, -1),
                      NativeRow("Assert.isTrue", isFn<Check::True>, -1),
                      NativeRow("Assert.isFalse", isFn<Check::False>, -1),
                      NativeRow("Assert.isNull", isFn<Check::Null>, -1),
                      NativeRow("Assert.isNotNull", isFn<Check::NotNull>, -1),
                      NativeRow("Assert.exception", exceptionFn, 2),
                      NativeRow("Assert.int", intFn, 2),
                      NativeRow("Assert.float", floatFn, 2),
                      NativeRow("Assert.string", stringFn, 2),
                      NativeRow("Assert.bool", boolFn, 2),
                      NativeRow("Assert.object", objectFn, 2),
                  },
                  kTypeDefs};
}

}  // namespace vesk::lib
