// Shared pieces of the pattern tables: the engine-syntax cache, the run's
// loop control and the host objects' property adapters.
#include <algorithm>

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
  // The control lives only as long as the call that made it, so the VM
  // outlives every poll.
  regexp::Control c;
  c.poll = [m = &vm]() -> Error { return m->Interrupted(); };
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

NativeFunction Row(std::string name, NativeFn fn, int64_t args, DirectFn direct) {
  NativeFunction f = NativeRow(std::move(name), fn, args);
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
