// The core tables for regular expressions, text search, conversions, math
// and numbers: their rows, declaration texts and set-up steps, for the core
// registration to hand to the registry in its fixed order. Also the shared
// routines other tables use: getCompiledRegexp (the bounded cache of
// engine-syntax expressions) and the host objects behind
// jsregex.JSRegExp and jsregex.JSString.
//
// Thread-safety: the row lists are built once and read-only afterwards; the
// caches lock inside; a host object belongs to the VM that made it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/std/strings.h"
#include "vesk/errorx/error.h"
#include "vesk/lib/jsregex/jsregex.h"
#include "vesk/native.h"
#include "vesk/regexp/regexp.h"
#include "vesk/value.h"

namespace vesk::vm {
class VM;
}

namespace vesk::stdlib {

// ---- tables (rows in registration order, and their declaration texts) ----

// parseInt, parseFloat, the URI functions and Convert.
const std::vector<NativeFunction>& ConvertRows();
extern const std::string_view kConvertTypeDefs;
// Appends "encodeURIComponent", then "decodeURIComponent", to the
// compiler's builtin names; call just before ConvertRows registers.
void PrepareConvert();

// Math, with the lower-case ->math.PI and ->math.E last.
const std::vector<NativeFunction>& MathRows();
extern const std::string_view kMathTypeDefs;

// Number and isNaN.
const std::vector<NativeFunction>& NumberRows();
extern const std::string_view kNumberTypeDefs;

// Regex (engine syntax), then Jsregex.
const std::vector<NativeFunction>& RegexRows();
extern const std::string_view kRegexTypeDefs;
const std::vector<NativeFunction>& JsregexRows();
extern const std::string_view kJsregexTypeDefs;

// The eight pattern rows of the string table, to be spliced in at their
// slots: String.prototype.replaceRegex, match, search, replace,
// replaceAll, splitClean, split, matchAll.
const std::vector<NativeFunction>& PatternRows();

// ---- shared routines ----

// The process-wide cache of engine-syntax expressions (128 entries,
// emptied whole when full); the engine's compile error on a bad pattern.
Result<std::shared_ptr<const regexp::Regexp>> getCompiledRegexp(std::string_view pattern);
size_t CompiledRegexpCount();

// The parts of text between occurrences of sep, empty parts dropped; an
// empty sep gives one part per UTF-8 sequence.

// The loop control of a run: stops a long match loop when the run is
// halted or its deadline has passed (VM::Interrupted).
regexp::Control RunControl(vm::VM& vm);

// ---- host objects ----

// jsregex.JSRegExp: owns its expression (never one a cache holds). The
// expression sits behind a shared pointer so that a method read off the
// object (re.test) keeps it alive after the object itself is gone.
class JSRegExpWrapper final : public HostObject {
 public:
  explicit JSRegExpWrapper(jsregex::JSRegExp r)
      : shared(std::make_shared<jsregex::JSRegExp>(std::move(r))), re(*shared) {}
  std::string TypeName() const override { return "jsregex.JSRegExp"; }
  uint32_t protocols() const override { return kCallable | kFieldGetter | kFieldSetter; }
  Value GetMethod(std::string_view name) override;
  Result<Value> GetField(std::string_view name, vm::VM& vm) override;
  Result<void> SetField(std::string_view name, const Value& v, vm::VM& vm) override;
  const std::shared_ptr<jsregex::JSRegExp> shared;
  jsregex::JSRegExp& re;
};

// jsregex.JSString.
class JSStringWrapper final : public HostObject {
 public:
  explicit JSStringWrapper(std::string t)
      : shared(std::make_shared<const jsregex::JSString>(std::move(t))), text(*shared) {}
  std::string TypeName() const override { return "jsregex.JSString"; }
  uint32_t protocols() const override { return kCallable | kFieldGetter; }
  Value GetMethod(std::string_view name) override;
  Result<Value> GetField(std::string_view name, vm::VM& vm) override;
  const std::shared_ptr<const jsregex::JSString> shared;
  const jsregex::JSString& text;
};

// The wrapper behind v, or null.
JSRegExpWrapper* AsJSRegExp(const Value& v);
JSStringWrapper* AsJSString(const Value& v);

// Property adapters for the host-object protocol (one place to wire):
// GetField gives undefined for unknown names; SetField gives the messages
// "property %s is read-only", "invalid type for lastIndex, expected int"
// and "undefined or readonly property"; Method gives the handler of a
// method (called with the object as self), or null.
Value JSRegExpGetField(const JSRegExpWrapper& o, std::string_view name);
Result<void> JSRegExpSetField(JSRegExpWrapper& o, std::string_view name, const Value& v);
NativeFn JSRegExpMethod(std::string_view name);
Value JSStringGetField(const JSStringWrapper& o, std::string_view name);
NativeFn JSStringMethod(std::string_view name);

// ---- helpers of these tables ----
namespace detail {

// A row of these tables: no capability, arguments lent.
NativeFunction Row(std::string name, NativeFn fn, int64_t args, DirectFn direct = nullptr);
// The text of a string-like argument: a string's own bytes (no copy),
// else its text form kept in hold.
std::string_view TextOf(const Value& v, std::string& hold);
// Strings into a script array.
Value StringArray(const std::vector<std::string>& list);
// Converts a byte offset of text into a character offset.
int64_t CharOffset(std::string_view text, int64_t byteOffset);

}  // namespace detail

}  // namespace vesk::stdlib
