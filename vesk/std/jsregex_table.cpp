// The Jsregex table and the methods of its two host objects.
#include "vesk/std/names.h"
#include "vesk/std/tables_regex.h"
#include "vesk/std/validate.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {
namespace {

using detail::Row;
using detail::StringArray;
using detail::TextOf;


Value optStrings(const std::optional<jsregex::Strings>& r) { return r ? StringArray(*r) : Value::Null(); }

Value optStringLists(const std::optional<std::vector<jsregex::Strings>>& r) {
  if (!r) return Value::Null();
  std::vector<Value> out;
  out.reserve(r->size());
  for (const auto& m : *r) out.push_back(StringArray(m));
  return Value::NewArrayValues(std::move(out));
}

// The operations on (text, pattern text, ...) taken from args.
Result<Value> doMatch(std::string_view text, const Value& re, vm::VM& vm) {
  std::string h;
  auto ctl = RunControl(vm);
  return optStrings(VOK_TRY(jsregex::Match(text, TextOf(re, h), &ctl)));
}
Result<Value> doMatchAll(std::string_view text, const Value& re, vm::VM& vm) {
  std::string h;
  auto ctl = RunControl(vm);
  return optStringLists(VOK_TRY(jsregex::MatchAll(text, TextOf(re, h), &ctl)));
}
Result<Value> doReplace(std::string_view text, const Value& re, const Value& repl, bool all, vm::VM& vm) {
  std::string h1, h2;
  auto ctl = RunControl(vm);
  auto r = all ? jsregex::ReplaceAll(text, TextOf(re, h1), TextOf(repl, h2), &ctl)
               : jsregex::Replace(text, TextOf(re, h1), TextOf(repl, h2), &ctl);
  return Value::String(VOK_TRY(std::move(r)));
}
Result<Value> doSplit(std::string_view text, const Value& re, const Value* limit, vm::VM& vm) {
  std::string h;
  std::optional<int64_t> lim;
  if (limit) lim = limit->ToInt();
  auto ctl = RunControl(vm);
  return StringArray(VOK_TRY(jsregex::Split(text, TextOf(re, h), lim, &ctl)));
}

Result<Value> jsMatch(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::String, Type::String}));
  std::string h;
  return doMatch(TextOf(args[0], h), args[1], vm);
}
Result<Value> jsMatchAll(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::String, Type::String}));
  std::string h;
  return doMatchAll(TextOf(args[0], h), args[1], vm);
}
Result<Value> jsReplace(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::String, Type::String, Type::String}));
  std::string h;
  return doReplace(TextOf(args[0], h), args[1], args[2], false, vm);
}
Result<Value> jsReplaceAll(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::String, Type::String, Type::String}));
  std::string h;
  return doReplace(TextOf(args[0], h), args[1], args[2], true, vm);
}
Result<Value> jsSearch(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String, Type::String}));
  std::string h1, h2;
  return Value::Int(jsregex::Search(TextOf(args[0], h1), TextOf(args[1], h2)));
}
Result<Value> jsSplit(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgRange(args, {2, 3}));
  VOK_CHECK(ValidateOptionalArgs(args, {Type::String, Type::String, Type::Int}));
  std::string h;
  return doSplit(TextOf(args[0], h), args[1], args.size() > 2 ? &args[2] : nullptr, vm);
}

Result<Value> jsNewRegExp(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  std::string h;
  // Through the cache: a literal evaluated in a loop compiles once, and
  // the object is still new (lastIndex 0).
  auto re = VOK_TRY(jsregex::CachedJSRegExp(TextOf(args[0], h)));
  return Value::Object(new JSRegExpWrapper(std::move(re)), ObjectKind::Host);
}

Result<Value> jsNewJSString(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  std::string h;
  return Value::Object(new JSStringWrapper(std::string(TextOf(args[0], h))), ObjectKind::Host);
}

// ---- jsregex.JSRegExp methods ----

Result<Value> testOn(jsregex::JSRegExp& re, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  std::string h;
  return Value::Bool(re.Test(TextOf(args[0], h)));
}

Result<Value> execOn(jsregex::JSRegExp& re, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  std::string h;
  return optStrings(re.Exec(TextOf(args[0], h)));
}

using RegexpMethod = Result<Value> (*)(jsregex::JSRegExp&, std::span<Value>, vm::VM&);

RegexpMethod regexpMethod(std::string_view name) {
  if (name == "test") return testOn;
  if (name == "exec") return execOn;
  return nullptr;
}

Result<JSRegExpWrapper*> regexSelf(const Value& self) {
  if (auto* w = AsJSRegExp(self)) return w;
  return std::unexpected(errorx::Errorf("expected jsregex.JSRegExp, got %s", self.TypeName()));
}

Result<Value> reTest(const Value& self, std::span<Value> args, vm::VM& vm) {
  return testOn(VOK_TRY(regexSelf(self))->re, args, vm);
}

Result<Value> reExec(const Value& self, std::span<Value> args, vm::VM& vm) {
  return execOn(VOK_TRY(regexSelf(self))->re, args, vm);
}

// ---- jsregex.JSString methods ----

Result<Value> matchOn(const jsregex::JSString& s, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  return doMatch(s.String(), args[0], vm);
}
Result<Value> matchAllOn(const jsregex::JSString& s, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  return doMatchAll(s.String(), args[0], vm);
}
Result<Value> replaceOn(const jsregex::JSString& s, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::String, Type::String}));
  return doReplace(s.String(), args[0], args[1], false, vm);
}
Result<Value> replaceAllOn(const jsregex::JSString& s, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::String, Type::String}));
  return doReplace(s.String(), args[0], args[1], true, vm);
}
Result<Value> searchOn(const jsregex::JSString& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  std::string h;
  return Value::Int(s.Search(TextOf(args[0], h)));
}
Result<Value> splitOn(const jsregex::JSString& s, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgRange(args, {1, 2}));
  VOK_CHECK(ValidateOptionalArgs(args, {Type::String, Type::Int}));
  return doSplit(s.String(), args[0], args.size() > 1 ? &args[1] : nullptr, vm);
}

using StringMethod = Result<Value> (*)(const jsregex::JSString&, std::span<Value>, vm::VM&);

StringMethod stringMethod(std::string_view name) {
  if (name == "match") return matchOn;
  if (name == "matchAll") return matchAllOn;
  if (name == "replace") return replaceOn;
  if (name == "replaceAll") return replaceAllOn;
  if (name == "search") return searchOn;
  if (name == "split") return splitOn;
  return nullptr;
}

Result<JSStringWrapper*> stringSelf(const Value& self) {
  if (auto* w = AsJSString(self)) return w;
  return std::unexpected(errorx::Errorf("expected jsregex.JSString, got %s", self.TypeName()));
}

template <StringMethod M>
Result<Value> onSelf(const Value& self, std::span<Value> args, vm::VM& vm) {
  return M(VOK_TRY(stringSelf(self))->text, args, vm);
}

}  // namespace

NativeFn JSRegExpMethod(std::string_view name) {
  if (name == "test") return reTest;
  if (name == "exec") return reExec;
  return nullptr;
}

NativeFn JSStringMethod(std::string_view name) {
  if (name == "match") return onSelf<matchOn>;
  if (name == "matchAll") return onSelf<matchAllOn>;
  if (name == "replace") return onSelf<replaceOn>;
  if (name == "replaceAll") return onSelf<replaceAllOn>;
  if (name == "search") return onSelf<searchOn>;
  if (name == "split") return onSelf<splitOn>;
  return nullptr;
}

// The method objects hold the shared state, not the wrapper: the VM hands
// a host method no receiver, and the method may outlive the object.
Value JSRegExpWrapper::GetMethod(std::string_view name) {
  RegexpMethod m = regexpMethod(name);
  if (!m) return Value();
  auto fn = [m, re = shared](std::span<Value> args, vm::VM& vm) { return m(*re, args, vm); };
  return Value::Object(new vm::NativeMethod(fn, {}), ObjectKind::Host);
}

Result<Value> JSRegExpWrapper::GetField(std::string_view name, vm::VM&) { return JSRegExpGetField(*this, name); }

Result<void> JSRegExpWrapper::SetField(std::string_view name, const Value& v, vm::VM&) {
  return JSRegExpSetField(*this, name, v);
}

Value JSStringWrapper::GetMethod(std::string_view name) {
  StringMethod m = stringMethod(name);
  if (!m) return Value();
  auto fn = [m, s = shared](std::span<Value> args, vm::VM& vm) { return m(*s, args, vm); };
  return Value::Object(new vm::NativeMethod(fn, {}), ObjectKind::Host);
}

Result<Value> JSStringWrapper::GetField(std::string_view name, vm::VM&) { return JSStringGetField(*this, name); }

const std::string_view kJsregexTypeDefs = R"(declare namespace Jsregex {
    interface JSRegExp {
        readonly source: string;
        readonly flags: string;
        readonly global: boolean;
        lastIndex: number;
        test(text: string): boolean;
        exec(text: string): string[] | null;
    }
    interface JSString {
        readonly value: string;
        match(regex: string): string[] | null;
        matchAll(regex: string): string[][] | null;
        replace(regex: string, replacement: string): string;
        replaceAll(regex: string, replacement: string): string;
        search(regex: string): number;
        split(regex: string, limit?: number): string[];
    }
    function match(text: string, regex: string): string[] | null;
    function matchAll(text: string, regex: string): string[][] | null;
    function replace(text: string, regex: string, replacement: string): string;
    function replaceAll(text: string, regex: string, replacement: string): string;
    function search(text: string, regex: string): number;
    function split(text: string, regex: string, limit?: number): string[];
    function newRegExp(pattern: string): JSRegExp;
    function newJSString(text: string): JSString;
})";

const std::vector<NativeFunction>& JsregexRows() {
  static const std::vector<NativeFunction> rows = {
      Row("Jsregex.match", jsMatch, 2),
      Row("Jsregex.matchAll", jsMatchAll, 2),
      Row("Jsregex.replace", jsReplace, 3),
      Row("Jsregex.replaceAll", jsReplaceAll, 3),
      Row("Jsregex.search", jsSearch, 2),
      Row("Jsregex.split", jsSplit, -1),
      Row(std::string(kRegexObject) + "." + std::string(kRegexNew), jsNewRegExp, 1),
      Row("Jsregex.newJSString", jsNewJSString, 1),
  };
  return rows;
}

}  // namespace vesk::stdlib
