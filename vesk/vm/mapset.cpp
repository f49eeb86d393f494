#include "vesk/vm/mapset.h"

#include "vesk/vm/share.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <utility>

#include "vesk/text/gofmt.h"
#include "vesk/text/utf8.h"
#include "vesk/vm/callables.h"
#include "vesk/vm/share.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {

// ---- keys

// ---- store

int64_t OrderedEntries::lookup(const CollectionKey& k, uint64_t h) const {
  if (index_.empty()) return -1;
  size_t mask = index_.size() - 1;
  auto h32 = static_cast<uint32_t>(h);
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const IndexSlot& s = index_[i];
    if (s.pos == kEmpty) return -1;
    if (s.pos >= 0 && s.hash == h32 && keyOf(keys_[static_cast<size_t>(s.pos)]) == k) return static_cast<int64_t>(i);
  }
}

void OrderedEntries::reserveOne() {
  // At most three quarters full, counting gone slots, so probes end.
  if ((used_ + 1) * 4 > index_.size() * 3) rebuild(std::max<size_t>(8, std::bit_ceil(static_cast<size_t>(size_ + 1) * 2)));
}

void OrderedEntries::insert(uint64_t h, int32_t pos) {
  size_t mask = index_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    IndexSlot& s = index_[i];
    if (s.pos >= 0) continue;
    if (s.pos == kEmpty) used_++;
    s = {static_cast<uint32_t>(h), pos};
    return;
  }
}

void OrderedEntries::rebuild(size_t capacity) {
  index_.assign(capacity, IndexSlot{});
  used_ = 0;
  for (size_t i = 0; i < keys_.size(); i++) {
    if (live_[i]) insert(hashKey(keyOf(keys_[i])), static_cast<int32_t>(i));
  }
}

int64_t OrderedEntries::find(const Value& k) const {
  CollectionKey key = keyOf(k);
  int64_t at = lookup(key, hashKey(key));
  return at < 0 ? -1 : index_[static_cast<size_t>(at)].pos;
}

bool OrderedEntries::put(const Value& k, Value v) {
  int64_t at = find(k);
  if (at >= 0) {
    values_[static_cast<size_t>(at)] = std::move(v);
    return true;
  }
  if (static_cast<int64_t>(keys_.size()) >= maxSlots_) return false;
  // A float zero of either sign is kept as the int 0.
  Value stored = k.type() == Type::Float && k.AsFloat() == 0 ? Value::Int(0) : k;
  // Room first: a rebuild files the live slots, and the new one is not yet.
  reserveOne();
  auto pos = static_cast<int32_t>(keys_.size());
  keys_.push_back(std::move(stored));
  values_.push_back(std::move(v));
  live_.push_back(true);
  size_++;
  insert(hashKey(keyOf(keys_.back())), pos);
  return true;
}

bool OrderedEntries::remove(const Value& k) {
  CollectionKey key = keyOf(k);
  int64_t at = lookup(key, hashKey(key));
  if (at < 0) return false;
  IndexSlot& s = index_[static_cast<size_t>(at)];
  auto pos = static_cast<size_t>(s.pos);
  s.pos = kGone;
  keys_[pos] = Value::Undefined();
  values_[pos] = Value::Undefined();
  live_[pos] = false;
  size_--;
  maybeCompact();
  return true;
}

void OrderedEntries::clear() {
  keys_.clear();
  values_.clear();
  live_.clear();
  index_.clear();
  used_ = 0;
  size_ = 0;
}

void OrderedEntries::maybeCompact() {
  auto dead = static_cast<int64_t>(keys_.size()) - size_;
  if (walking_ == 0 && dead > 32 && dead > size_) compact();
}

void OrderedEntries::compact() {
  size_t j = 0;
  for (size_t i = 0; i < keys_.size(); i++) {
    if (!live_[i]) continue;
    if (i != j) {
      keys_[j] = std::move(keys_[i]);
      values_[j] = std::move(values_[i]);
      live_[j] = true;
    }
    j++;
  }
  keys_.resize(j);
  values_.resize(j);
  live_.resize(j);
  keys_.shrink_to_fit();
  values_.shrink_to_fit();
  live_.shrink_to_fit();
  rebuild(std::max<size_t>(8, std::bit_ceil(j * 2 + 1)));
}

std::vector<Value> OrderedEntries::list(const std::function<Value(const Value&, const Value&)>& convert) const {
  std::vector<Value> out;
  out.reserve(static_cast<size_t>(size_));
  for (size_t i = 0; i < keys_.size(); i++) {
    if (live_[i]) out.push_back(convert(keys_[i], values_[i]));
  }
  return out;
}

bool OrderedEntries::slot(size_t i, Value& k, Value& v) const {
  if (i >= keys_.size() || !live_[i]) return false;
  k = keys_[i];
  v = values_[i];
  return true;
}

// ---- glue to the sharing and object layers

namespace {

// Values stored into a shared collection are frozen first, since other VMs
// may read them. Collections themselves stay writable.
// What a shared collection stores is frozen whole: another task may read
// it at once.
void freezeForShare(const Value& v) {
  if (!v.counted()) return;
  VisitedSet seen;
  freezeGraph(v, seen, false);
}

Value pair(const Value& k, const Value& v) { return Value::NewArrayValues({k, v}); }

const Value& arg(std::span<Value> args, size_t i) {
  static const Value undefined = Value::Undefined();
  return i < args.size() ? args[i] : undefined;
}

bool callable(const Value& f) {
  return f.type() == Type::Func || (f.type() == Type::Object && f.objectKind() == ObjectKind::Closure && f.hostObject());
}

}  // namespace

// ---- collections

// Locks that are taken only once the collection is shared: before Share
// one VM on one thread owns it, and Share runs on that thread.
class JSCollection::ReadGuard {
 public:
  explicit ReadGuard(const JSCollection& c) : mu_(c.IsShared() ? &c.mu_ : nullptr) {
    if (mu_) mu_->lock_shared();
  }
  ~ReadGuard() {
    if (mu_) mu_->unlock_shared();
  }
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;

 private:
  std::shared_mutex* mu_;
};

class JSCollection::WriteGuard {
 public:
  explicit WriteGuard(const JSCollection& c) : mu_(c.IsShared() ? &c.mu_ : nullptr) {
    if (mu_) mu_->lock();
  }
  ~WriteGuard() {
    if (mu_) mu_->unlock();
  }
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

 private:
  std::shared_mutex* mu_;
};

Error JSCollection::readonly() const { return errorx::Errorf("the %s is readonly", name()); }

Result<void> JSCollection::store(const Value& k, const Value& v) {
  if (IsShared()) [[unlikely]] {
    freezeForShare(k);
    if (!isSet_) freezeForShare(v);
  }
  WriteGuard lock(*this);
  if (!entries_.put(k, v)) [[unlikely]] return std::unexpected(tooMany());
  keyCount_.store(entries_.size(), std::memory_order_relaxed);
  return {};
}

Error JSCollection::tooMany() const { return errorx::Errorf("the %s has too many entries", name()); }

Result<Value> JSCollection::get(const Value& k) const {
  ReadGuard lock(*this);
  int64_t at = entries_.find(k);
  if (at < 0) return Value::Undefined();
  return entries_.values_[static_cast<size_t>(at)];
}

Result<Value> JSCollection::set(const Value& self, const Value& k, const Value& v) {
  if (IsFrozen()) return std::unexpected(readonly());
  VOK_CHECK(store(k, v));
  return self;
}

Result<Value> JSCollection::add(const Value& self, const Value& v) {
  if (IsFrozen()) return std::unexpected(readonly());
  VOK_CHECK(store(v, v));
  return self;
}

bool JSCollection::has(const Value& k) const {
  ReadGuard lock(*this);
  return entries_.find(k) >= 0;
}

Result<bool> JSCollection::del(const Value& k) {
  if (IsFrozen()) return std::unexpected(readonly());
  WriteGuard lock(*this);
  bool removed = entries_.remove(k);
  keyCount_.store(entries_.size(), std::memory_order_relaxed);
  return removed;
}

Result<void> JSCollection::clear() {
  if (IsFrozen()) return std::unexpected(readonly());
  // Dropped after the lock is released: a value's last reference may end
  // objects whose teardown must not run under this lock.
  std::vector<Value> keys, values;
  {
    WriteGuard lock(*this);
    keys.swap(entries_.keys_);
    values.swap(entries_.values_);
    entries_.clear();
    keyCount_.store(0, std::memory_order_relaxed);
  }
  return {};
}

int64_t JSCollection::size() const {
  ReadGuard lock(*this);
  return entries_.size();
}

std::vector<Value> JSCollection::keys() const {
  ReadGuard lock(*this);
  return entries_.list([](const Value& k, const Value&) { return k; });
}

std::vector<Value> JSCollection::values() const {
  ReadGuard lock(*this);
  return entries_.list([](const Value&, const Value& v) { return v; });
}

std::vector<Value> JSCollection::entries() const {
  ReadGuard lock(*this);
  return entries_.list([](const Value& k, const Value& v) { return pair(k, v); });
}

Result<std::vector<Value>> JSCollection::Values() const { return isSet_ ? keys() : entries(); }

Result<void> JSCollection::each(const std::function<Result<void>(const Value&, const Value&)>& f) {
  {
    WriteGuard lock(*this);
    entries_.walking_++;
  }
  struct Done {
    JSCollection* c;
    ~Done() {
      WriteGuard lock(*c);
      c->entries_.walking_--;
      c->entries_.maybeCompact();
    }
  } done{this};
  for (size_t i = 0;; i++) {
    Value k, v;
    bool live = false;
    {
      ReadGuard lock(*this);
      if (i >= entries_.slots()) break;
      live = entries_.slot(i, k, v);
    }
    if (live) VOK_CHECK(f(k, v));
  }
  return {};
}

Result<void> JSCollection::forEach(const Value& self, const Value& fn, VM& vm) {
  if (!callable(fn)) return std::unexpected(errorx::Errorf("%s.forEach takes a function, got %s", name(), fn.TypeName()));
  return each([&](const Value& k, const Value& v) -> Result<void> {
    const Value args[] = {v, isSet_ ? v : k, self};
    auto r = vm.CallValue(fn, args);
    if (!r) return std::unexpected(r.error());
    return {};
  });
}

Result<Value> JSCollection::GetField(std::string_view field) const {
  if (field == "size") return Value::Int(size());
  return std::unexpected(errorx::Errorf("a %s has no field %s", name(), field));
}

Result<void> JSCollection::SetField(std::string_view field, const Value&) {
  return std::unexpected(errorx::Errorf("a %s has no field %s to set", name(), field));
}

bool JSCollection::GetMethod(std::string_view m, const Value& self, Value& method) {
  using Fn = NativeMethod::Fn;
  // The method keeps the collection's value as its receiver (it may
  // outlive every other reference); the functions use the raw object,
  // which the receiver keeps alive.
  auto* col = static_cast<JSCollection*>(self.hostObject());
  auto selfOf = [col] { return Value::Retained(col, ObjectKind::Host); };
  auto list = [](std::vector<Value> l) -> Result<Value> { return Value::NewArrayValues(std::move(l)); };
  Fn fn;
  if (m == "get" && !isSet_) {
    fn = [col](std::span<Value> a, VM&) { return col->get(arg(a, 0)); };
  } else if (m == "set" && !isSet_) {
    fn = [col, selfOf](std::span<Value> a, VM&) { return col->set(selfOf(), arg(a, 0), arg(a, 1)); };
  } else if (m == "add" && isSet_) {
    fn = [col, selfOf](std::span<Value> a, VM&) { return col->add(selfOf(), arg(a, 0)); };
  } else if (m == "has") {
    fn = [col](std::span<Value> a, VM&) -> Result<Value> { return Value::Bool(col->has(arg(a, 0))); };
  } else if (m == "delete") {
    fn = [col](std::span<Value> a, VM&) -> Result<Value> { return Value::Bool(VOK_TRY(col->del(arg(a, 0)))); };
  } else if (m == "clear") {
    fn = [col](std::span<Value>, VM&) -> Result<Value> {
      VOK_CHECK(col->clear());
      return Value::Undefined();
    };
  } else if (m == "forEach") {
    fn = [col, selfOf](std::span<Value> a, VM& vm) -> Result<Value> {
      VOK_CHECK(col->forEach(selfOf(), arg(a, 0), vm));
      return Value::Undefined();
    };
  } else if (m == "keys") {
    fn = [col, list](std::span<Value>, VM&) { return list(col->keys()); };
  } else if (m == "values") {
    fn = [col, list](std::span<Value>, VM&) { return list(col->values()); };
  } else if (m == "entries") {
    fn = [col, list](std::span<Value>, VM&) { return list(col->entries()); };
  } else {
    return false;
  }
  method = Value::Object(new NativeMethod(std::move(fn), {}, self), ObjectKind::Host);
  return true;
}

void JSCollection::Share(const std::function<void(const Value&)>& f) {
  shared_.store(true, std::memory_order_release);
  std::vector<Value> snapshot;
  {
    ReadGuard lock(*this);
    snapshot.reserve(static_cast<size_t>(entries_.size()) * (isSet_ ? 1 : 2));
    for (size_t i = 0; i < entries_.slots(); i++) {
      if (!entries_.live_[i]) continue;
      snapshot.push_back(entries_.keys_[i]);
      if (!isSet_) snapshot.push_back(entries_.values_[i]);
    }
  }
  for (const Value& v : snapshot) f(v);
}

bool JSCollection::tryEachHeld(const std::function<void(const Value&)>& f) const {
  // An unshared collection belongs to the walking VM's paused task: no lock.
  std::shared_lock<std::shared_mutex> lock(mu_, std::defer_lock);
  if (IsShared() && !lock.try_lock()) return false;
  for (size_t i = 0; i < entries_.slots(); i++) {
    if (!entries_.live_[i]) continue;
    f(entries_.keys_[i]);
    if (!isSet_) f(entries_.values_[i]);
  }
  return true;
}

void JSCollection::Children(ChildVisitor& v) {
  // A collection the collector sees is unshared: no lock to take. Dead
  // slots hold nothing counted; visiting them is harmless.
  for (Value& k : entries_.keys_) v.Visit(k);
  for (Value& x : entries_.values_) v.Visit(x);
}

Value JSCollection::GetMethod(std::string_view name) {
  Value method;
  if (!GetMethod(name, Value::Retained(this, ObjectKind::Host), method)) return Value();
  return method;
}

Result<Value> JSCollection::GetField(std::string_view field, VM&) {
  if (field == "size") return Value::Int(size());
  return Value::Undefined();
}

Result<void> JSCollection::SetField(std::string_view field, const Value& v, VM&) { return SetField(field, v); }

Result<std::vector<Value>> JSCollection::Values() { return std::as_const(*this).Values(); }

// ---- iteration and constructors

Result<std::vector<Value>> IterableValues(const Value& v) {
  switch (v.type()) {
    case Type::String: {
      std::vector<Value> out;
      std::string_view s = v.Str();
      for (size_t i = 0; i < s.size();) {
        auto d = text::utf8::DecodeRune(s.substr(i));
        out.push_back(Value::String(text::utf8::EncodeRune(d.rune)));
        i += static_cast<size_t>(d.size);
      }
      return out;
    }
    case Type::Array: return v.arrayObject()->Array;
    case Type::Object:
      if (HostObject* h = v.hostObject(); h && h->answers(HostObject::kEnumerable)) return h->Values();
      break;
    default: break;
  }
  return std::unexpected(errorx::Errorf("%s is not iterable", v.TypeName()));
}

namespace {

bool absent(const Value& v) { return v.type() == Type::Null || v.type() == Type::Undefined; }

Result<Value> newMap(const Value&, std::span<Value> args, VM&) {
  auto* m = new JSMap();
  Value self = Value::Object(m, ObjectKind::Host);
  const Value& from = arg(args, 0);
  if (absent(from)) return self;
  auto entries = IterableValues(from);
  if (!entries) return std::unexpected(errorx::Errorf("new Map: %w", entries.error()));
  for (const Value& e : *entries) {
    const ArrayObject* a = e.arrayObject();
    if (!a) return std::unexpected(errorx::Errorf("new Map: an entry is a [key, value] array, got %s", e.TypeName()));
    Value k = !a->Array.empty() ? a->Array[0] : Value::Undefined();
    Value v = a->Array.size() > 1 ? a->Array[1] : Value::Undefined();
    VOK_TRY(m->set(self, k, v));
  }
  return self;
}

Result<Value> newSet(const Value&, std::span<Value> args, VM&) {
  auto* s = new JSSet();
  Value self = Value::Object(s, ObjectKind::Host);
  const Value& from = arg(args, 0);
  if (absent(from)) return self;
  auto values = IterableValues(from);
  if (!values) return std::unexpected(errorx::Errorf("new Set: %w", values.error()));
  for (const Value& v : *values) VOK_TRY(s->add(self, v));
  return self;
}

constexpr std::string_view kDeclarations = R"(declare class Map<K, V> {
    constructor(entries?: [K, V][] | Map<K, V> | null)
    readonly size: number
    get(key: K): V | undefined
    set(key: K, value: V): Map<K, V>
    has(key: K): boolean
    delete(key: K): boolean
    clear(): void
    forEach(callback: (value: V, key: K, map: Map<K, V>) => void): void
    keys(): K[]
    values(): V[]
    entries(): [K, V][]
    [Symbol.iterator](): Iterator<[K, V]>
}

declare class Set<T> {
    constructor(values?: T[] | Set<T> | string | null)
    readonly size: number
    add(value: T): Set<T>
    has(value: T): boolean
    delete(value: T): boolean
    clear(): void
    forEach(callback: (value: T, value2: T, set: Set<T>) => void): void
    keys(): T[]
    values(): T[]
    entries(): [T, T][]
    [Symbol.iterator](): Iterator<T>
})";

const std::vector<NativeFunction>& rows() {
  static const std::vector<NativeFunction> r = [] {
    NativeFunction m;
    m.Name = "Map";
    m.Function = newMap;
    m.Arguments = -1;
    NativeFunction s;
    s.Name = "Set";
    s.Function = newSet;
    s.Arguments = -1;
    return std::vector<NativeFunction>{m, s};
  }();
  return r;
}

}  // namespace

std::span<const NativeFunction> MapSetRows() { return rows(); }
std::string_view MapSetDeclarations() { return kDeclarations; }

void RegisterMapSet() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerCore(rows(), kDeclarations);
    AddBuiltinFunc("Map");
    AddBuiltinFunc("Set");
  });
}

}  // namespace vesk::vm
