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

namespace {

uint64_t le(const char* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

Error zipFormat() { return errorx::New("zip: not a valid zip file"); }

// Where the central directory lies and how many entries it holds.
struct Directory {
  uint64_t offset = 0, size = 0, entries = 0;
};

Result<Directory> findDirectory(SizedReaderAt& r, int64_t size) {
  // The end record (22 bytes) sits within the last 64 KiB + 22 bytes.
  int64_t tail = std::min<int64_t>(size, 65535 + 22);
  if (tail < 22) return std::unexpected(zipFormat());
  std::string buf(static_cast<size_t>(tail), '\0');
  VOK_CHECK(r.ReadAt(std::span<char>(buf.data(), buf.size()), size - tail));
  for (int64_t i = tail - 22; i >= 0; i--) {
    const char* p = buf.data() + i;
    if (le(p, 4) != 0x06054b50) continue;
    Directory d{le(p + 16, 4), le(p + 12, 4), le(p + 10, 2)};
    // A zip64 archive keeps the true figures in its own end record.
    if ((d.offset == 0xffffffff || d.entries == 0xffff || d.size == 0xffffffff) && i >= 20) {
      const char* loc = p - 20;
      if (le(loc, 4) != 0x07064b50) return std::unexpected(zipFormat());
      uint64_t at = le(loc + 8, 8);
      if (at > static_cast<uint64_t>(size) - 56) return std::unexpected(zipFormat());
      char rec[56];
      VOK_CHECK(r.ReadAt(rec, static_cast<int64_t>(at)));
      if (le(rec, 4) != 0x06064b50) return std::unexpected(zipFormat());
      d = Directory{le(rec + 48, 8), le(rec + 40, 8), le(rec + 32, 8)};
    }
    if (d.offset > static_cast<uint64_t>(size) || d.size > static_cast<uint64_t>(size) - d.offset) {
      return std::unexpected(zipFormat());
    }
    return d;
  }
  return std::unexpected(zipFormat());
}

}  // namespace

Error chargeArchiveDeclaredSize(vm::VM& vm, SizedReaderAt& r, int64_t size) {
  constexpr uint64_t kLimit = 1'000'000'000;
  auto dir = findDirectory(r, size);
  if (!dir) return dir.error();
  std::string cd(static_cast<size_t>(dir->size), '\0');
  if (auto rd = r.ReadAt(std::span<char>(cd.data(), cd.size()), static_cast<int64_t>(dir->offset)); !rd) return rd.error();
  uint64_t total = 0;
  size_t at = 0;
  for (uint64_t n = 0; n < dir->entries; n++) {
    if (at + 46 > cd.size() || le(cd.data() + at, 4) != 0x02014b50) return zipFormat();
    const char* h = cd.data() + at;
    uint64_t declared = le(h + 24, 4);
    size_t nameLen = le(h + 28, 2), extraLen = le(h + 30, 2), commentLen = le(h + 32, 2);
    if (at + 46 + nameLen + extraLen + commentLen > cd.size()) return zipFormat();
    if (declared == 0xffffffff) {
      // The zip64 extra field carries the 8-byte size first.
      const char* e = h + 46 + nameLen;
      for (size_t k = 0; k + 4 <= extraLen;) {
        uint64_t id = le(e + k, 2), len = le(e + k + 2, 2);
        if (id == 1 && len >= 8 && k + 4 + 8 <= extraLen) {
          declared = le(e + k + 4, 8);
          break;
        }
        k += 4 + len;
      }
    }
    // Unsigned and checked before adding: a huge size never wraps the total.
    if (declared > kLimit || total + declared > kLimit) {
      return errorx::Errorf("the archive says it expands to more than %d bytes", static_cast<int64_t>(kLimit));
    }
    total += declared;
    at += 46 + nameLen + extraLen + commentLen;
  }
  return vm.AddMemory(static_cast<int64_t>(total));
}

}  // namespace vesk::lib
