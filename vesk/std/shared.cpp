#include "vesk/std/shared.h"

#include <cmath>

namespace vesk::stdlib {

Result<void> ChargeMemory(vm::VM& vm, int64_t bytes) {
  Error e = vm.AddMemory(bytes);
  if (!e) return {};
  return std::unexpected(std::move(e));
}

Result<void> EnsureCallable(const Value& fn) {
  if (fn.type() == Type::Func) return {};
  if (fn.type() == Type::Object && fn.hostObject() && fn.objectKind() == ObjectKind::Closure) return {};
  return Fail("%v is not a function", fn.TypeName());
}

Result<Value> ResolveCallback(const Value& fn) {
  VOK_CHECK(EnsureCallable(fn));
  return fn;
}

Result<Value> CallElement(vm::VM& vm, const Value& fn, const Value& elem, int64_t index, const Value& receiver) {
  const Value args[3] = {elem, Value::Int(index), receiver};
  return vm.CallValue(fn, args);
}

bool IsTruthy(const Value& v) {
  switch (v.type()) {
    case Type::Null:
    case Type::Undefined: return false;
    case Type::Int: return v.AsInt() != 0;
    case Type::Float: return v.AsFloat() != 0 && !std::isnan(v.AsFloat());
    case Type::Bool: return v.AsBool();
    case Type::String: return !v.Str().empty();
    default: return true;
  }
}

Result<std::vector<Value>> ToArray(const Value& v) {
  if (v.type() == Type::Array) return v.arrayObject()->Array;
  // Enumerable host objects join here once the host-object protocol has
  // Values.
  return Fail("expected an enumerable, got %s", v.TypeName());
}

}  // namespace vesk::stdlib
