#include "vesk/lib/cache_objects.h"

#include "vesk/map_value.h"
#include "vesk/std/time_value.h"
#include "vesk/std/validate.h"
#include "vesk/vm/callables.h"
#include "vesk/vm/share.h"

namespace vesk::lib {

namespace {

using namespace std::chrono_literals;

using Method = Result<Value> (CacheObj::*)(std::span<Value>);

struct MethodRow {
  std::string_view name;
  Method fn;
};

constexpr MethodRow kMethods[] = {
    {"get", &CacheObj::get},       {"getWithExpiration", &CacheObj::getWithExpiration},
    {"save", &CacheObj::save},     {"delete", &CacheObj::del},
    {"keys", &CacheObj::keys},     {"values", &CacheObj::values},
    {"items", &CacheObj::items},   {"clear", &CacheObj::clear},
};

Method findMethod(std::string_view name) {
  for (const MethodRow& r : kMethods) {
    if (r.name == name) return r.fn;
  }
  return nullptr;
}

Value frozenMap(Value m) {
  m.mapValue()->Freeze();
  return m;
}

std::shared_ptr<cache::Cache> newCache(cache::Duration ttl) {
  cache::Options o;
  o.defaultTTL = ttl;
  o.sweepEvery = 30s;
  return std::make_shared<cache::Cache>(std::move(o));
}

bool isKey(const Value& v) { return v.type() == Type::String || v.type() == Type::Rune; }

// A value fit to cross threads: a copy of its text or bytes with shared
// counts.
Value plainCopy(const Value& v) {
  Value c = v;
  if (v.type() == Type::String) c = Value::String(std::string(v.Str()));
  if (v.type() == Type::Bytes) c = Value::Bytes(v.bytesRep()->data);
  if (c.counted()) c.MarkShared();
  return c;
}

}  // namespace

// ---- CacheObj ----

Value CacheObj::GetMethod(std::string_view name) {
  Method m = findMethod(name);
  if (!m) return Value();
  Value self = Value::Retained(this, ObjectKind::Host);
  return Value::Object(new vm::NativeMethod(
                           [this, m](std::span<Value> args, vm::VM&) -> Result<Value> { return (this->*m)(args); }, {},
                           self),
                       ObjectKind::Host);
}

bool CacheObj::ShareHeld(ChildVisitor& v) {
  frozen_.store(true, std::memory_order_release);
  for (const auto& [k, item] : Cache->Items()) v.Visit(item.Object);
  return true;
}

Value CacheObj::out(const Value& v) const {
  if (Shared && v.type() == Type::Bytes) return Value::Bytes(v.bytesRep()->data);
  return v;
}

Result<Value> CacheObj::get(std::span<Value> args) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
  std::string_view key = args[0].Str();
  auto v = Sliding ? Cache->GetAndTouch(key) : Cache->Get(key);
  return v ? out(*v) : Value();
}

Result<Value> CacheObj::getWithExpiration(std::span<Value> args) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
  auto v = Cache->GetWithExpiration(args[0].Str());
  if (!v) return Value();
  Value m = Value::NewMap(2);
  m.mapValue()->SetString("expiration", stdlib::NewTimeValue(v->second));
  m.mapValue()->SetString("value", out(v->first));
  return frozenMap(std::move(m));
}

Result<Value> CacheObj::save(std::span<Value> args) {
  if (args.size() != 2) return std::unexpected(errorx::Errorf("expected 2 args, got %d", static_cast<int64_t>(args.size())));
  if (!isKey(args[0])) {
    return std::unexpected(
        errorx::Errorf("invalid argument type, expected string, got %s", TypeString(args[0].type())));
  }
  std::string key = args[0].String();
  Value v = args[1];
  if (Shared) {
    switch (v.type()) {
      case Type::Null:
      case Type::Undefined:
      case Type::Int:
      case Type::Float:
      case Type::Bool:
      case Type::String:
      case Type::Bytes: v = plainCopy(v); break;
      default:
        return std::unexpected(errorx::Errorf(
            "a shared cache stores only plain values (string, number, bool, byte[]), got %s", TypeString(v.type())));
    }
  } else if (Frozen() && v.counted()) {
    // Other VMs read what this cache holds: the value goes read-only first.
    vm::VisitedSet seen;
    vm::freezeGraph(v, seen, false);
  }
  VOK_CHECK(Cache->Set(key, std::move(v), 0ns));
  return Value();
}

Result<Value> CacheObj::del(std::span<Value> args) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
  Cache->Delete(args[0].Str());
  return Value();
}

Result<Value> CacheObj::keys(std::span<Value> args) {
  VOK_CHECK(stdlib::ValidateArgs(args, {}));
  std::vector<Value> out;
  for (std::string& k : Cache->Keys()) out.push_back(Value::String(std::move(k)));
  return Value::NewArrayValues(std::move(out));
}

Result<Value> CacheObj::values(std::span<Value> args) {
  VOK_CHECK(stdlib::ValidateArgs(args, {}));
  std::vector<Value> list;
  for (const auto& [k, item] : Cache->Items()) list.push_back(out(item.Object));
  return Value::NewArrayValues(std::move(list));
}

Result<Value> CacheObj::items(std::span<Value> args) {
  VOK_CHECK(stdlib::ValidateArgs(args, {}));
  auto all = Cache->Items();
  Value m = Value::NewMap(static_cast<int64_t>(all.size()));
  for (const auto& [k, item] : all) m.mapValue()->SetString(k, out(item.Object));
  return frozenMap(std::move(m));
}

Result<Value> CacheObj::clear(std::span<Value>) {
  Cache->Flush();
  return Value();
}

// ---- ScopedCacheObj ----

std::vector<std::string> ScopedCacheObj::scopedKeys() const {
  std::vector<std::string> out;
  for (std::string& k : inner().Cache->Keys()) {
    if (k.starts_with(Prefix)) out.push_back(k.substr(Prefix.size()));
  }
  return out;
}

Value ScopedCacheObj::GetMethod(std::string_view name) {
  using Fn = vm::NativeMethod::Fn;
  Fn fn;
  if (name == "get" || name == "getWithExpiration" || name == "save" || name == "delete") {
    Method m = findMethod(name);
    fn = [this, m](std::span<Value> args, vm::VM&) -> Result<Value> {
      if (args.empty() || !isKey(args[0])) return std::unexpected(errorx::New("invalid argument type, expected string key"));
      std::vector<Value> rewritten(args.begin(), args.end());
      rewritten[0] = Value::String(Prefix + args[0].String());
      return (inner().*m)(rewritten);
    };
  } else if (name == "keys") {
    fn = [this](std::span<Value> args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgs(args, {}));
      std::vector<Value> out;
      for (std::string& k : scopedKeys()) out.push_back(Value::String(std::move(k)));
      return Value::NewArrayValues(std::move(out));
    };
  } else if (name == "values" || name == "items") {
    bool asMap = name == "items";
    fn = [this, asMap](std::span<Value> args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgs(args, {}));
      std::vector<Value> list;
      Value m = Value::NewMap(0);
      for (const std::string& k : scopedKeys()) {
        auto v = inner().Cache->Get(Prefix + k);
        if (!v) continue;  // gone since the listing
        if (asMap) {
          m.mapValue()->SetString(k, inner().out(*v));
        } else {
          list.push_back(inner().out(*v));
        }
      }
      return asMap ? frozenMap(std::move(m)) : Value::NewArrayValues(std::move(list));
    };
  } else if (name == "clear") {
    fn = [this](std::span<Value> args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgs(args, {}));
      for (const std::string& k : scopedKeys()) inner().Cache->Delete(Prefix + k);
      return Value();
    };
  } else {
    return Value();
  }
  return Value::Object(new vm::NativeMethod(std::move(fn), {}, Value::Retained(this, ObjectKind::Host)),
                       ObjectKind::Host);
}

// ---- constructors ----

Value NewCacheValue(cache::Duration ttl) {
  return Value::Object(new CacheObj(newCache(ttl), false, false), ObjectKind::Host);
}

Value NewSharedCacheValue(cache::Duration ttl, bool sliding) {
  return Value::Object(new CacheObj(newCache(ttl), sliding, true), ObjectKind::Host);
}

Result<Value> NewScopedCacheView(const Value& v, std::string_view scope) {
  HostObject* o = v.hostObject();
  if (!o || typeid(*o) != typeid(CacheObj)) return std::unexpected(errorx::New("scoped cache view: not a cache value"));
  if (scope.find('\0') != std::string_view::npos) {
    return std::unexpected(errorx::New("scoped cache view: scope contains a NUL byte"));
  }
  std::string prefix(scope);
  prefix.push_back('\0');
  return Value::Object(new ScopedCacheObj(v, std::move(prefix)), ObjectKind::Host);
}

Error chargeCallerSize(vm::VM& vm, int64_t n, std::string_view phrase) {
  if (n < 0) return errorx::Errorf("%s cannot be negative: %d", phrase, n);
  if (n > 1'000'000'000) return errorx::Errorf("%s is too large: %d", phrase, n);
  return vm.AddMemory(n);
}

}  // namespace vesk::lib
