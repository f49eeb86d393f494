// The string table's rows that search with patterns, replace and split.
// Positions given to scripts count characters; the engine's count bytes,
// so offsets are converted here, incrementally from the previous match.
#include "vesk/std/tables_regex.h"
#include "vesk/std/validate.h"
#include "vesk/text/utf8.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {
namespace {

using detail::Row;
using detail::StringArray;

std::string textOf(const Value& v) { return v.type() == Type::String ? std::string(v.Str()) : v.String(); }

// A regular-expression object stands for "/source/flags"; any other value
// for its text form.
std::string patternOf(const Value& v) {
  if (auto* w = AsJSRegExp(v)) return "/" + w->re.Source() + "/" + w->re.Flags();
  return textOf(v);
}

// Script functions only: a native function stands for its text.
bool isScriptFunction(const Value& v) {
  return v.type() == Type::Func || (v.type() == Type::Object && v.objectKind() == ObjectKind::Closure);
}

// Byte offsets to character offsets, for offsets that never go backwards.
class CharCounter {
 public:
  explicit CharCounter(std::string_view text) : text_(text) {}
  int64_t At(int64_t byte) {
    if (byte < byte_) {
      byte_ = 0;
      chars_ = 0;
    }
    chars_ += static_cast<int64_t>(
        text::utf8::RuneCount(text_.substr(static_cast<size_t>(byte_), static_cast<size_t>(byte - byte_))));
    byte_ = byte;
    return chars_;
  }

 private:
  std::string_view text_;
  int64_t byte_ = 0;
  int64_t chars_ = 0;
};

// Go's strings.Replace: n < 0 every occurrence; an empty old matches at the
// start and after each UTF-8 sequence.
std::string replaceText(std::string_view s, std::string_view old, std::string_view with, bool all) {
  std::string out;
  if (old.empty()) {
    out.append(with);
    if (!all) {
      out.append(s);
      return out;
    }
    for (size_t i = 0; i < s.size();) {
      size_t w = static_cast<size_t>(text::utf8::DecodeRune(s.substr(i)).size);
      out.append(s.substr(i, w));
      out.append(with);
      i += w;
    }
    return out;
  }
  size_t start = 0;
  while (true) {
    size_t at = s.find(old, start);
    if (at == std::string_view::npos) break;
    out.append(s.substr(start, at - start));
    out.append(with);
    start = at + old.size();
    if (!all) break;
  }
  out.append(s.substr(start));
  return out;
}

Result<Value> callReplacer(vm::VM& vm, const Value& fn, std::vector<Value> args) {
  auto r = vm.CallValue(fn, args);
  if (!r) return std::unexpected(r.error());
  return *r;
}

// replaceWith: matches replaced by the text form of fn's results.
Result<Value> replaceWith(vm::VM& vm, const std::string& text, const Value& search, const Value& fnArg, bool all) {
  const Value fn = fnArg;  // held across the calls into script
  const Value whole = Value::String(text);
  CharCounter chars(text);
  if (auto* w = AsJSRegExp(search)) {
    std::string pattern = "/" + w->re.Source() + "/" + w->re.Flags();
    auto ctl = RunControl(vm);
    auto out = jsregex::ReplaceFunc(
        text, pattern, all,
        [&](const jsregex::Strings& groups, int64_t start) -> Result<std::string> {
          std::vector<Value> args;
          args.reserve(groups.size() + 2);
          for (const auto& g : groups) args.push_back(Value::String(g));
          args.push_back(Value::Int(chars.At(start)));
          args.push_back(whole);
          Value r = VOK_TRY(callReplacer(vm, fn, std::move(args)));
          return r.String();
        },
        &ctl);
    return Value::String(VOK_TRY(std::move(out)));
  }
  const std::string s = textOf(search);
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t at = text.find(s, pos);
    if (at == std::string::npos) break;
    Value r = VOK_TRY(callReplacer(vm, fn, {Value::String(s), Value::Int(chars.At(static_cast<int64_t>(at))), whole}));
    out.append(text, pos, at - pos);
    out.append(r.String());
    pos = at + s.size();
    if (!all || s.empty()) break;
  }
  out.append(text, pos, std::string::npos);
  return Value::String(std::move(out));
}

Result<Value> replaceRow(const Value& self, std::span<Value> args, vm::VM& vm, bool all) {
  std::string text = textOf(self);
  if (isScriptFunction(args[1])) return replaceWith(vm, text, args[0], args[1], all);
  std::string repl = textOf(args[1]);
  if (AsJSRegExp(args[0])) {
    std::string pattern = patternOf(args[0]);
    auto ctl = RunControl(vm);
    auto r = all ? jsregex::ReplaceAll(text, pattern, repl, &ctl) : jsregex::Replace(text, pattern, repl, &ctl);
    return Value::String(VOK_TRY(std::move(r)));
  }
  return Value::String(replaceText(text, textOf(args[0]), repl, all));
}

Result<Value> strReplaceRegex(const Value& self, std::span<Value> args, vm::VM& vm) {
  auto re = VOK_TRY(getCompiledRegexp(textOf(args[0])));
  auto ctl = RunControl(vm);
  return Value::String(VOK_TRY(re->ReplaceAllString(textOf(self), textOf(args[1]), false, &ctl)));
}

Result<Value> strMatch(const Value& self, std::span<Value> args, vm::VM& vm) {
  auto ctl = RunControl(vm);
  auto r = VOK_TRY(jsregex::Match(textOf(self), patternOf(args[0]), &ctl));
  return r ? StringArray(*r) : Value::Null();
}

Result<Value> strSearch(const Value& self, std::span<Value> args, vm::VM&) {
  std::string text = textOf(self);
  int64_t at = jsregex::Search(text, patternOf(args[0]));
  return Value::Int(at < 0 ? -1 : detail::CharOffset(text, at));
}

Result<Value> strReplace(const Value& self, std::span<Value> args, vm::VM& vm) { return replaceRow(self, args, vm, false); }
Result<Value> strReplaceAll(const Value& self, std::span<Value> args, vm::VM& vm) { return replaceRow(self, args, vm, true); }

Result<Value> strSplitClean(const Value& self, std::span<Value> args, vm::VM&) {
  return StringArray(Split(textOf(self), textOf(args[0])));
}

Result<Value> strSplit(const Value& self, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgRange(args, {1, 2}));
  std::string text = textOf(self);
  int64_t limit = args.size() > 1 ? args[1].ToInt() : 0;
  std::vector<std::string> parts;
  if (AsJSRegExp(args[0])) {
    auto ctl = RunControl(vm);
    return StringArray(VOK_TRY(jsregex::Split(text, patternOf(args[0]), limit, &ctl)));
  }
  std::string sep = textOf(args[0]);
  if (sep.empty()) {
    for (size_t i = 0; i < text.size();) {
      auto d = text::utf8::DecodeRune(std::string_view(text).substr(i));
      parts.push_back(text::utf8::EncodeRune(d.rune));
      i += static_cast<size_t>(d.size);
    }
    return StringArray(parts);
  }
  for (size_t start = 0;;) {
    size_t at = text.find(sep, start);
    if (at == std::string::npos) {
      parts.emplace_back(text, start);
      break;
    }
    parts.emplace_back(text, start, at - start);
    start = at + sep.size();
  }
  if (limit > 0 && limit < static_cast<int64_t>(parts.size())) parts.resize(static_cast<size_t>(limit));
  return StringArray(parts);
}

Result<Value> strMatchAll(const Value& self, std::span<Value> args, vm::VM& vm) {
  auto ctl = RunControl(vm);
  auto r = VOK_TRY(jsregex::MatchAll(textOf(self), patternOf(args[0]), &ctl));
  if (!r) return Value::Null();
  std::vector<Value> out;
  out.reserve(r->size());
  for (const auto& m : *r) out.push_back(StringArray(m));
  return Value::NewArrayValues(std::move(out));
}


}  // namespace

const std::vector<NativeFunction>& PatternRows() {
  static const std::vector<NativeFunction> rows = {
      Row("String.prototype.replaceRegex", strReplaceRegex, 2),
      Row("String.prototype.match", strMatch, 1),
      Row("String.prototype.search", strSearch, 1),
      Row("String.prototype.replace", strReplace, 2),
      Row("String.prototype.replaceAll", strReplaceAll, 2),
      Row("String.prototype.splitClean", strSplitClean, 1),
      Row("String.prototype.split", strSplit, -1),
      Row("String.prototype.matchAll", strMatchAll, 1),
  };
  return rows;
}

}  // namespace vesk::stdlib
