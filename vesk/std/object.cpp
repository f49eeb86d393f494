// The Object table: counting, listing and deleting keys, shallow and deep
// copies, assignment, grouping, and freezing of maps and arrays.
#include <unordered_set>

#include "vesk/std/register.h"
#include "vesk/std/shared.h"
#include "vesk/std/validate.h"

namespace vesk::stdlib {

namespace {

// The map's freezing and accessor marks, where the map keeps them. Until
// MapValue carries them, a map is never frozen and has no frozen keys.
namespace mapmark {
template <class M>
bool frozen(const M& m) {
  if constexpr (requires { m.Frozen; }) {
    return m.Frozen;
  } else {
    return false;
  }
}
template <class M>
bool freeze(M& m) {
  if constexpr (requires { m.Frozen = true; }) {
    m.Frozen = true;
    return true;
  } else {
    return false;
  }
}
template <class M>
void freezeKey(M& m, std::string_view key) {
  if constexpr (requires { m.FreezeKey(key); }) m.FreezeKey(key);
}
template <class M>
bool isKeyFrozen(const M& m, std::string_view key) {
  if constexpr (requires { m.IsKeyFrozen(key); }) {
    return m.IsKeyFrozen(key);
  } else {
    return false;
  }
}
}  // namespace mapmark

constexpr int64_t kDefaultNest = 20;
constexpr int64_t kMaxNest = 50;

Result<MapValue*> mapArg(const Value& v) {
  if (MapValue* m = v.mapValue()) return m;
  return Fail("expected a map or object, got %s", v.TypeName());
}

Result<Value> len(const Value&, Args args, vm::VM&) {
  MapValue* m = VOK_TRY(mapArg(args[0]));
  return Value::Int(m->Len());
}

Result<Value> keys(const Value&, Args args, vm::VM& vm) {
  if (const MapValue* m = args[0].mapValue()) return Value::NewArrayValues(m->Keys());
  if (args[0].type() == Type::Enum) {
    const auto& enums = vm.program().Enums;
    int64_t i = args[0].payload();
    std::vector<Value> names;
    if (i >= 0 && static_cast<size_t>(i) < enums.size()) {
      for (const auto& v : enums[static_cast<size_t>(i)].Values) names.push_back(Value::String(v.Name));
    }
    return Value::NewArrayValues(std::move(names));
  }
  return Fail("invalid type %s", args[0].TypeName());
}

Result<Value> values(const Value&, Args args, vm::VM&) {
  MapValue* m = VOK_TRY(mapArg(args[0]));
  return Value::NewArrayValues(m->Values());
}

Result<Value> assign(const Value&, Args args, vm::VM&) {
  if (args.empty() || args[0].type() != Type::Map) return Fail("the target of Object.assign is not an object");
  Value target = args[0];
  MapValue* t = target.mapValue();
  if (mapmark::frozen(*t)) return Fail("the target of Object.assign is readonly");
  for (size_t i = 1; i < args.size(); i++) {
    const Value& src = args[i];
    if (src.type() == Type::Null || src.type() == Type::Undefined) continue;
    if (src.type() != Type::Map) return Fail("a source of Object.assign is %s, not an object", src.TypeName());
    const std::vector<Value> ks = src.mapValue()->Keys(), vs = src.mapValue()->Values();
    for (size_t k = 0; k < ks.size(); k++) t->Set(ks[k], vs[k]);
  }
  return target;
}

Result<Value> clear(const Value&, Args args, vm::VM&) {
  MapValue* m = VOK_TRY(mapArg(args[0]));
  if (mapmark::frozen(*m)) return Fail("object is readonly");
  Value hold = args[0];
  const std::vector<Value> ks = m->Keys();  // a copy: Delete changes the list
  for (const Value& k : ks) m->Delete(k);
  return Value();
}

Result<Value> deleteKey(const Value&, Args args, vm::VM&) {
  MapValue* m = VOK_TRY(mapArg(args[0]));
  Value key = NormalizeMapKey(args[1]);
  if (key.type() != Type::Int && key.type() != Type::String) return Fail("invalid key type: %s", key.TypeName());
  if (mapmark::frozen(*m)) return Fail("object is readonly");
  std::string text = key.String();
  if (mapmark::isKeyFrozen(*m, text)) return Fail("property %q is readonly", text);
  Value hold = args[0];
  m->Delete(key);
  return Value();
}

Result<Value> hasKey(const Value&, Args args, vm::VM&) {
  // Host objects answer through their field reads once the host-object
  // protocol has them.
  MapValue* m = VOK_TRY(mapArg(args[0]));
  return Value::Bool(m->Get(NormalizeMapKey(args[1])) != nullptr);
}

Result<Value> isMap(const Value&, Args args, vm::VM&) { return Value::Bool(args[0].type() == Type::Map); }

Result<Value> freeze(const Value&, Args args, vm::VM&) {
  const Value& v = args[0];
  if (ArrayObject* a = v.arrayObject()) {
    a->Frozen = true;
    return Value();
  }
  if (MapValue* m = v.mapValue(); m && mapmark::freeze(*m)) return Value();
  return Fail("expected Freezable, got %s", v.TypeName());
}

Result<Value> isFrozen(const Value&, Args args, vm::VM&) {
  const Value& v = args[0];
  if (const ArrayObject* a = v.arrayObject()) return Value::Bool(a->Frozen);
  if (const MapValue* m = v.mapValue()) return Value::Bool(mapmark::frozen(*m));
  return Value::Undefined();
}

Result<std::string> stringKey(const Value& k) {
  if (k.type() != Type::String) return Fail("expected a string key, got %s", k.TypeName());
  return std::string(k.Str());
}

Result<Value> freezeKey(const Value&, Args args, vm::VM&) {
  MapValue* m = VOK_TRY(mapArg(args[0]));
  std::string key = VOK_TRY(stringKey(args[1]));
  mapmark::freezeKey(*m, key);
  return Value();
}

Result<Value> isKeyFrozen(const Value&, Args args, vm::VM&) {
  MapValue* m = VOK_TRY(mapArg(args[0]));
  std::string key = VOK_TRY(stringKey(args[1]));
  return Value::Bool(mapmark::isKeyFrozen(*m, key));
}

Value cloneMap(const MapValue& m) {
  Value out = Value::NewMap(m.Len());
  const std::vector<Value> ks = m.Keys(), vs = m.Values();
  for (size_t i = 0; i < ks.size(); i++) out.mapValue()->Set(ks[i], vs[i]);
  return out;
}

Result<Value> clone(const Value&, Args args, vm::VM&) {
  MapValue* m = VOK_TRY(mapArg(args[0]));
  Value out = cloneMap(*m);
  if (mapmark::frozen(*m)) mapmark::freeze(*out.mapValue());
  return out;
}

// The nesting limit of deepClone and deepFreeze (1 or 2 arguments).
Result<int64_t> nestLimit(Args args) {
  VOK_CHECK(ValidateArgRange(args, {1, 2}));
  if (args.size() < 2) return kDefaultNest;
  const Value& n = args[1];
  if (n.type() != Type::Int) return Fail("maxNestLevel must be a number, got %s", TypeString(n.type()));
  if (n.AsInt() < 0 || n.AsInt() > kMaxNest) return Fail("maxNestLevel out of range. Expected 0-50, got %d", n.AsInt());
  return n.AsInt();
}

// Recursion is bounded by the limit (at most 51 levels).
Result<Value> deepCopy(const Value& v, int64_t level, int64_t limit) {
  if (level > limit) return Fail("max nest level reached %d", level);
  if (const ArrayObject* a = v.arrayObject()) {
    Value hold = v;
    std::vector<Value> out;
    out.reserve(a->Array.size());
    const std::vector<Value> elems = a->Array;
    for (const Value& e : elems) out.push_back(VOK_TRY(deepCopy(e, level + 1, limit)));
    return Value::NewArrayValues(std::move(out));
  }
  if (const MapValue* m = v.mapValue()) {
    Value hold = v;
    Value out = Value::NewMap(m->Len());
    const std::vector<Value> ks = m->Keys(), vs = m->Values();
    for (size_t i = 0; i < ks.size(); i++) out.mapValue()->Set(ks[i], VOK_TRY(deepCopy(vs[i], level + 1, limit)));
    return out;
  }
  return v;
}

Result<Value> deepClone(const Value&, Args args, vm::VM&) {
  int64_t limit = VOK_TRY(nestLimit(args));
  return deepCopy(args[0], 0, limit);
}

class DeepFreezer {
 public:
  explicit DeepFreezer(int64_t limit) : limit_(limit) {}

  Result<void> freeze(const Value& v, int64_t level) {
    if (level > limit_) return Fail("profundidad máxima de anidamiento (%d) alcanzada", limit_);
    if (ArrayObject* a = v.arrayObject()) {
      if (!seen_.insert(a).second || a->Frozen) return {};
      a->Frozen = true;
      const std::vector<Value> elems = a->Array;
      for (size_t i = 0; i < elems.size(); i++) {
        Result<void> r = freeze(elems[i], level + 1);
        if (!r) return std::unexpected(errorx::Errorf("error freezing index %d: %w", i, r.error()));
      }
      return {};
    }
    if (MapValue* m = v.mapValue()) {
      if (!seen_.insert(m).second || mapmark::frozen(*m)) return {};
      mapmark::freeze(*m);
      const std::vector<Value> vs = m->Values();
      for (const Value& x : vs) VOK_CHECK(freeze(x, level + 1));
      return {};
    }
    // Objects: a Freezable one is frozen, none is entered; the host-object
    // protocol has no Freezable yet.
    return {};
  }

 private:
  int64_t limit_;
  std::unordered_set<const void*> seen_;
};

Result<Value> deepFreeze(const Value&, Args args, vm::VM&) {
  int64_t limit = VOK_TRY(nestLimit(args));
  Type t = args[0].type();
  if (t != Type::Array && t != Type::Map && t != Type::Object) return Fail("expected Freezable, got %s", args[0].TypeName());
  Value hold = args[0];
  DeepFreezer f(limit);
  VOK_CHECK(f.freeze(hold, 0));
  return Value();
}

Result<Value> groupBy(const Value&, Args args, vm::VM& vm) {
  Value items = args[0];
  std::vector<Value> list = VOK_TRY(ToArray(items));
  Value fn = args[1];
  VOK_CHECK(EnsureCallable(fn));
  Value out = Value::NewMap();
  for (size_t i = 0; i < list.size(); i++) {
    Value k = VOK_TRY(CallElement(vm, fn, list[i], static_cast<int64_t>(i), items));
    if (k.type() == Type::Undefined) k = Value();
    k = NormalizeMapKey(k);
    switch (k.type()) {
      case Type::Null:
      case Type::Int:
      case Type::Float:
      case Type::Bool:
      case Type::String:
      case Type::Rune: break;
      default:
        return Fail("groupBy key must be a primitive type (int, float, bool, string, rune, or null), got %s",
                    k.TypeName());
    }
    MapValue* m = out.mapValue();
    if (const Value* group = m->Get(k)) {
      group->arrayObject()->Array.push_back(list[i]);
    } else {
      m->Set(k, Value::NewArrayValues({list[i]}));
    }
  }
  return out;
}

constexpr std::string_view kObjectTypeDefs = R"(interface StringMap {
    [key: string]: string
}

interface KeyIndexer<T> {
    [key: string]: T
}

declare namespace Object {
    export function len(v: any): number
    export function keys(v: any): string[]
    export function values<T>(v: KeyIndexer<T>): T[]
    export function values<T>(v: any): T[]
    export function assign(target: any, ...sources: any[]): any
    export function clear(v: any): void
    export function deleteKeys(v: any): void
    export function deleteKey(v: any, key: string | number): void
    export function hasKey(v: any, key: any): boolean
    export function freeze<T>(v: KeyIndexer<T> | T[]): void
    export function deepFreeze<T>(v: KeyIndexer<T> | T[]): void
    export function isFrozen<T>(v: KeyIndexer<T> | T[]): boolean
    export function freezeKey(v: any, key: string): void
    export function isKeyFrozen(v: any, key: string): boolean
    export function clone<T>(v: T): T
    export function deepClone<T>(v: T, maxNestLevel?: number): T
    export function groupBy<T>(items: T[], func: (t: T) => any): KeyIndexer<T[]>
})";

}  // namespace

CoreTable ObjectTable() {
  static const NativeFunction rows[] = {
      row("Object.len", len, 1),
      row("Object.keys", keys, 1),
      row("Object.values", values, 1),
      row("Object.assign", assign, -1, false),
      row("Object.clear", clear, 1),
      row("Object.deleteKeys", clear, 1),
      row("Object.deleteKey", deleteKey, 2),
      row("Object.hasKey", hasKey, 2),
      row("Object.isMap", isMap, 1),
      row("Object.freeze", freeze, 1),
      row("Object.deepFreeze", deepFreeze, -1),
      row("Object.isFrozen", isFrozen, 1),
      row("Object.freezeKey", freezeKey, 2),
      row("Object.isKeyFrozen", isKeyFrozen, 2),
      row("Object.clone", clone, 1),
      row("Object.deepClone", deepClone, -1),
      row("Object.groupBy", groupBy, 2),
  };
  return {rows, kObjectTypeDefs};
}

}  // namespace vesk::stdlib
