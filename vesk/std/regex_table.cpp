// The Regex table: stateless functions over patterns in the engine's own
// syntax, compiled through getCompiledRegexp.
#include "vesk/std/tables_regex.h"
#include "vesk/std/validate.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {
namespace {

using detail::Row;
using detail::StringArray;
using detail::TextOf;


Result<std::shared_ptr<const regexp::Regexp>> compiled(const Value& v) {
  std::string hold;
  return getCompiledRegexp(TextOf(v, hold));
}

Result<Value> regexMatch(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String, Type::String}));
  auto re = VOK_TRY(compiled(args[0]));
  std::string hold;
  return Value::Bool(re->MatchString(TextOf(args[1], hold)));
}

Result<Value> regexSplit(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::String, Type::String}));
  auto re = VOK_TRY(compiled(args[0]));
  std::string hold;
  auto ctl = RunControl(vm);
  return StringArray(VOK_TRY(re->Split(TextOf(args[1], hold), -1, &ctl)));
}

// The shared steps of the findAll rows: checks, the compiled pattern, the
// text and the count (absent or negative: all; null: 0).
template <class F>
Result<Value> findAll(std::span<Value> args, vm::VM& vm, F&& each) {
  VOK_CHECK(ValidateArgRange(args, {2, 3}));
  VOK_CHECK(ValidateOptionalArgs(args, {Type::String, Type::String, Type::Int}));
  auto re = VOK_TRY(compiled(args[0]));
  int64_t n = args.size() > 2 ? args[2].ToInt() : -1;
  std::string hold;
  auto ctl = RunControl(vm);
  return each(*re, TextOf(args[1], hold), n, &ctl);
}

Result<Value> regexFindAllString(const Value&, std::span<Value> args, vm::VM& vm) {
  return findAll(args, vm, [](const regexp::Regexp& re, std::string_view text, int64_t n, const regexp::Control* ctl)
                               -> Result<Value> { return StringArray(VOK_TRY(re.FindAllString(text, n, ctl))); });
}

Result<Value> regexFindAllStringSubmatch(const Value&, std::span<Value> args, vm::VM& vm) {
  return findAll(args, vm, [](const regexp::Regexp& re, std::string_view text, int64_t n,
                              const regexp::Control* ctl) -> Result<Value> {
    auto all = VOK_TRY(re.FindAllStringSubmatch(text, n, ctl));
    std::vector<Value> out;
    out.reserve(all.size());
    for (const auto& row : all) out.push_back(StringArray(row));
    return Value::NewArrayValues(std::move(out));
  });
}

Result<Value> regexFindAllStringSubmatchIndex(const Value&, std::span<Value> args, vm::VM& vm) {
  return findAll(args, vm, [](const regexp::Regexp& re, std::string_view text, int64_t n,
                              const regexp::Control* ctl) -> Result<Value> {
    auto all = VOK_TRY(re.FindAllStringSubmatchIndex(text, n, ctl));
    std::vector<Value> out;
    out.reserve(all.size());
    for (const auto& m : all) {
      std::vector<Value> row;
      row.reserve(m.size());
      for (int64_t i : m) row.push_back(Value::Int(i));
      out.push_back(Value::NewArrayValues(std::move(row)));
    }
    return Value::NewArrayValues(std::move(out));
  });
}

Result<Value> regexReplaceAllString(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::String, Type::String, Type::String}));
  auto re = VOK_TRY(compiled(args[0]));
  std::string h1, h2;
  auto ctl = RunControl(vm);
  return Value::String(VOK_TRY(re->ReplaceAllString(TextOf(args[1], h1), TextOf(args[2], h2), false, &ctl)));
}


}  // namespace

const std::string_view kRegexTypeDefs = R"(declare namespace Regex {
    function match(pattern: string, value: string): boolean;
    function split(pattern: string, value: string): string[];
    function findAllString(pattern: string, value: string, count?: number): string[];
    function findAllStringSubmatch(pattern: string, value: string, count?: number): string[][];
    function findAllStringSubmatchIndex(pattern: string, value: string, count?: number): number[][];
    function replaceAllString(pattern: string, source: string, replace: string): string;
})";

const std::vector<NativeFunction>& RegexRows() {
  static const std::vector<NativeFunction> rows = {
      Row("Regex.match", regexMatch, 2),
      Row("Regex.split", regexSplit, 2),
      Row("Regex.findAllString", regexFindAllString, -1),
      Row("Regex.findAllStringSubmatch", regexFindAllStringSubmatch, -1),
      Row("Regex.findAllStringSubmatchIndex", regexFindAllStringSubmatchIndex, -1),
      Row("Regex.replaceAllString", regexReplaceAllString, 3),
  };
  return rows;
}

}  // namespace vesk::stdlib
