// Shared pieces of the pattern tables: the engine-syntax cache, Split, the
// run's loop control, the host objects' property adapters and the local
// argument checks.
#include <algorithm>
#include <chrono>

#include "vesk/regexp/cache.h"
#include "vesk/std/tables_regex.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/utf8.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {

namespace {
regexp::Cache& compiledCache() {
  static regexp::Cache cache(128);
  return cache;
}
}  // namespace

Result<std::shared_ptr<const regexp::Regexp>> getCompiledRegexp(std::string_view pattern) {
  return compiledCache().Get(pattern);
}

size_t CompiledRegexpCount() { return compiledCache().Size(); }

regexp::Control RunControl(vm::VM& vm) {
  regexp::Control c;
  auto deadline = vm.Deadline;
  if (deadline != std::chrono::steady_clock::time_point{}) {
    c.poll = [deadline]() -> Error {
      if (std::chrono::steady_clock::now() > deadline) return errorx::New("Time limit reached");
      return {};
    };
  }
  return c;
}

JSRegExpWrapper* AsJSRegExp(const Value& v) {
  if (v.type() != Type::Object || v.objectKind() != ObjectKind::Host) return nullptr;
  return dynamic_cast<JSRegExpWrapper*>(v.hostObject());
}

JSStringWrapper* AsJSString(const Value& v) {
  if (v.type() != Type::Object || v.objectKind() != ObjectKind::Host) return nullptr;
  return dynamic_cast<JSStringWrapper*>(v.hostObject());
}

Value JSRegExpGetField(const JSRegExpWrapper& o, std::string_view name) {
  if (name == "source") return Value::String(o.re.Source());
  if (name == "flags") return Value::String(o.re.Flags());
  if (name == "global") return Value::Bool(o.re.Global());
  if (name == "lastIndex") return Value::Int(o.re.LastIndex());
  return Value::Undefined();
}

Result<void> JSRegExpSetField(JSRegExpWrapper& o, std::string_view name, const Value& v) {
  if (name == "source" || name == "flags" || name == "global") {
    return std::unexpected(errorx::Errorf("property %s is read-only", name));
  }
  if (name != "lastIndex") return std::unexpected(errorx::New("undefined or readonly property"));
  if (v.type() != Type::Int) return std::unexpected(errorx::New("invalid type for lastIndex, expected int"));
  o.re.SetLastIndex(v.AsInt());
  return {};
}

Value JSStringGetField(const JSStringWrapper& o, std::string_view name) {
  if (name == "value") return Value::String(o.text.String());
  return Value::Undefined();
}

namespace detail {

bool TypeFits(Type offered, Type wanted) {
  if (offered == wanted) return true;
  switch (wanted) {
    case Type::Int: return offered == Type::Float || offered == Type::Bool;
    case Type::Float: return offered == Type::Int;
    case Type::Bytes: return offered == Type::String || offered == Type::Array;
    case Type::String: return offered == Type::Bytes || offered == Type::Rune;
    default: return false;
  }
}

Result<void> CheckArgs(std::span<const Value> args, std::initializer_list<Want> want) {
  if (args.size() != want.size()) {
    return std::unexpected(errorx::Errorf("expected %d arguments, got %d", static_cast<int64_t>(want.size()),
                                          static_cast<int64_t>(args.size())));
  }
  size_t i = 0;
  for (const Want& w : want) {
    const Value& a = args[i++];
    if (w.any || TypeFits(a.type(), w.type)) continue;
    return std::unexpected(errorx::Errorf("expected argument %d to be %v, got %s", static_cast<int64_t>(i),
                                          TypeString(w.type), a.TypeName()));
  }
  return {};
}

Result<void> CheckOptionalArgs(std::span<const Value> args, std::initializer_list<Type> types) {
  if (args.size() > types.size()) {
    return std::unexpected(errorx::Errorf("expected %d arguments max, got %d", static_cast<int64_t>(types.size()),
                                          static_cast<int64_t>(args.size())));
  }
  size_t i = 0;
  for (Type t : types) {
    if (i >= args.size()) break;
    const Value& a = args[i];
    if (a.type() != Type::Null && a.type() != Type::Undefined && !TypeFits(t, a.type())) {
      return std::unexpected(errorx::Errorf("expected argument %d to be %v, got %s", static_cast<int64_t>(i),
                                            TypeString(t), a.TypeName()));
    }
    i++;
  }
  return {};
}

Result<void> CheckArgRange(std::span<const Value> args, std::initializer_list<int64_t> counts) {
  for (int64_t c : counts) {
    if (static_cast<int64_t>(args.size()) == c) return {};
  }
  std::string list;
  size_t i = 0;
  for (int64_t c : counts) {
    if (i > 0) list += i + 1 == counts.size() ? " or " : ", ";
    list += std::to_string(c);
    i++;
  }
  return std::unexpected(errorx::Errorf("expected %s arguments, got %d", list, static_cast<int64_t>(args.size())));
}

NativeFunction Row(std::string name, NativeFn fn, int64_t args, DirectFn direct) {
  NativeFunction f;
  f.Function = fn;
  f.Name = std::move(name);
  f.Arguments = args;
  f.Borrows = true;
  f.Direct = direct;
  return f;
}

std::string_view TextOf(const Value& v, std::string& hold) {
  if (v.type() == Type::String) return v.Str();
  hold = v.String();
  return hold;
}

Value StringArray(const std::vector<std::string>& list) {
  std::vector<Value> out;
  out.reserve(list.size());
  for (const auto& s : list) out.push_back(Value::String(s));
  return Value::NewArrayValues(std::move(out));
}

int64_t CharOffset(std::string_view text, int64_t byteOffset) {
  if (byteOffset <= 0) return byteOffset;
  auto n = std::min<size_t>(static_cast<size_t>(byteOffset), text.size());
  return static_cast<int64_t>(text::utf8::RuneCount(text.substr(0, n)));
}

}  // namespace detail
}  // namespace vesk::stdlib
