// The script collections Map and Set: insertion-ordered, keyed by value for
// numbers and strings and by identity for everything else, and safe to walk
// while the walk's callback changes them.
//
// Keys: ints stay exact; integral floats within the int64 range and runes
// become that int, so 1, 1.0 and the rune 1 are one key, and distinct ints
// above 2^53 stay distinct; every NaN is one key; -0 and 0 are the int 0.
//
// Thread-safety: a collection handed to other VMs (Share) is used from
// several threads at once. Once shared, every read of the store takes the
// collection's read lock and every change its write lock; a walk holds the
// read lock only while it copies one slot, never while its callback runs.
// Before Share a collection belongs to one VM on one thread and takes no
// lock. shared and frozen are atomics read without the lock.
#pragma once

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/native.h"
#include "vesk/value.h"

namespace vesk::vm {

class VM;

// The normalised form of a key: an identity, a text or a number, and the
// type that tells them apart. text borrows from the value it was made of.
struct CollectionKey {
  const void* ref = nullptr;
  std::string_view text;
  int64_t n = 0;
  Type t = Type::Null;
  bool operator==(const CollectionKey&) const = default;
};

inline CollectionKey keyOf(const Value& v) {
  switch (v.type()) {
    case Type::Null:
    case Type::Undefined: return {nullptr, {}, 0, v.type()};
    case Type::Int:
    case Type::Rune: return {nullptr, {}, v.payload(), Type::Int};
    case Type::Float: {
      double x = v.AsFloat();
      if (std::isnan(x)) return {nullptr, "NaN", 0, Type::Float};
      // Integral and inside the int64 range: the int itself (-0 is 0).
      if (x == std::trunc(x) && x >= -9223372036854775808.0 && x < 9223372036854775808.0) {
        return {nullptr, {}, static_cast<int64_t>(x), Type::Int};
      }
      return {nullptr, {}, std::bit_cast<int64_t>(x), Type::Float};
    }
    case Type::Bytes: {
      // By storage, not content; every empty one is one key.
      const BytesRep* b = v.bytesRep();
      return {b && !b->data.empty() ? static_cast<const void*>(b->data.data()) : nullptr, {}, 0, Type::Bytes};
    }
    case Type::String: return {nullptr, v.Str(), 0, Type::String};
    case Type::Array:
    case Type::Map:
    case Type::Object: return {v.pointer(), {}, 0, v.type()};
    default: return {nullptr, {}, v.payload(), v.type()};  // bool, function, enum, native function
  }
}

inline uint64_t hashKey(const CollectionKey& k) {
  uint64_t h = static_cast<uint64_t>(k.n) * 0x9E3779B97F4A7C15ULL;
  h ^= reinterpret_cast<uintptr_t>(k.ref) * 0xC2B2AE3D27D4EB4FULL;
  if (!k.text.empty()) h ^= std::hash<std::string_view>()(k.text);
  h ^= static_cast<uint64_t>(k.t) << 56;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 32);
}


// The store: three parallel lists in insertion order (a deleted slot holds
// undefined and a false live mark) and an index from key to position.
// Callers hold the owning collection's lock.
class OrderedEntries {
 public:
  // Position of k, or -1.
  int64_t find(const Value& k) const;
  // Adds or replaces; false when the store cannot grow (2^31 - 1 slots).
  bool put(const Value& k, Value v);
  bool remove(const Value& k);
  void clear();
  // Compacts when no walk is in progress and the dead slots exceed both 32
  // and the live entries.
  void maybeCompact();
  void compact();
  // One converted value per live entry, in order.
  std::vector<Value> list(const std::function<Value(const Value& k, const Value& v)>& convert) const;

  int64_t size() const { return size_; }
  size_t slots() const { return keys_.size(); }
  // A copy of slot i: false when it is dead or past the end.
  bool slot(size_t i, Value& k, Value& v) const;

  std::vector<Value> keys_;
  std::vector<Value> values_;
  std::vector<bool> live_;
  int64_t size_ = 0;
  int64_t walking_ = 0;
  // The most slots a store may have; positions are 32-bit.
  int64_t maxSlots_ = INT32_MAX;

 private:
  // The index: open addressing over positions, keys compared in place in
  // keys_ (so lookups build nothing). pos is kEmpty, kGone or a position.
  struct IndexSlot {
    uint32_t hash = 0;
    int32_t pos = kEmpty;
  };
  static constexpr int32_t kEmpty = -1;
  static constexpr int32_t kGone = -2;
  // The index slot holding k, or -1.
  int64_t lookup(const CollectionKey& k, uint64_t h) const;
  void reserveOne();
  // Files pos; the caller made room.
  void insert(uint64_t h, int32_t pos);
  void rebuild(size_t capacity);

  std::vector<IndexSlot> index_;
  size_t used_ = 0;  // live and gone index slots
};

// What Map and Set share: the store, the lock and the two flags. The
// script-visible methods take the collection's own object value so that
// set, add and forEach can answer it.
class JSCollection : public HostObject {
 public:
  explicit JSCollection(bool isSet) : isSet_(isSet) {}

  std::string TypeName() const override { return isSet_ ? "Set" : "Map"; }
  std::string String() const override { return isSet_ ? "[object Set]" : "[object Map]"; }

  // The host-object protocol of property access and loops.
  uint32_t protocols() const override { return kCallable | kFieldGetter | kFieldSetter | kEnumerable | kFreezable; }
  // The method bound to this collection's own value (a new reference).
  Value GetMethod(std::string_view name) override;
  // size; undefined for any other name, so the array methods of an
  // enumerable are found next.
  Result<Value> GetField(std::string_view name, VM& vm) override;
  Result<void> SetField(std::string_view name, const Value& v, VM& vm) override;
  Result<std::vector<Value>> Values() override;
  // Every key and value slot (for the collector).
  void Children(ChildVisitor& v) override;

  // The protocol of property access.
  Result<Value> GetField(std::string_view name) const;
  Result<void> SetField(std::string_view name, const Value& v);
  // The method called name bound to self (the collection's object value);
  // found is false for any other name.
  bool GetMethod(std::string_view name, const Value& self, Value& method);
  // Enumerable: a Map's entries as [key, value] arrays, a Set's values.
  Result<std::vector<Value>> Values() const;

  void Freeze() override { frozen_.store(true, std::memory_order_release); }
  bool IsFrozen() const override { return frozen_.load(std::memory_order_acquire); }
  bool IsShared() const { return shared_.load(std::memory_order_acquire); }
  // Sharer: from now on stored values are frozen first; f visits what the
  // collection holds (each key, then its value, for a Map).
  void Share(const std::function<void(const Value&)>& f);

  // The script methods; self is the collection's object value.
  Result<Value> get(const Value& k) const;
  Result<Value> set(const Value& self, const Value& k, const Value& v);
  Result<Value> add(const Value& self, const Value& v);
  bool has(const Value& k) const;
  Result<bool> del(const Value& k);
  Result<void> clear();
  Result<void> forEach(const Value& self, const Value& fn, VM& vm);
  std::vector<Value> keys() const;
  std::vector<Value> values() const;
  std::vector<Value> entries() const;
  int64_t size() const;

  // The walk: f sees each live entry with no lock held and may change the
  // collection; its first error ends the walk.
  Result<void> each(const std::function<Result<void>(const Value& k, const Value& v)>& f);

  // The memory walker's view: f sees every live key (and a Map's value)
  // under the read lock, taken without waiting. False, with nothing seen,
  // when a writer holds the lock; keyCount then still answers.
  bool tryEachHeld(const std::function<void(const Value&)>& f) const;
  // The live keys, readable without the lock.
  int64_t keyCount() const { return keyCount_.load(std::memory_order_relaxed); }

  // Tests: lets a store refuse to grow sooner than 2^31 - 1 slots.
  void setMaxSlotsForTest(int64_t n) { entries_.maxSlots_ = n; }
  // Tests: the lock, to hold it as a writer would.
  std::shared_mutex& mutexForTest() const { return mu_; }

 private:
  class ReadGuard;
  class WriteGuard;
  [[gnu::cold]] Error readonly() const;
  [[gnu::cold]] Error tooMany() const;
  Result<void> store(const Value& k, const Value& v);
  const char* name() const { return isSet_ ? "Set" : "Map"; }

  mutable std::shared_mutex mu_;
  OrderedEntries entries_;
  std::atomic<int64_t> keyCount_{0};  // entries_.size(), set under the write lock
  std::atomic<bool> shared_{false};
  std::atomic<bool> frozen_{false};
  const bool isSet_;
};

class JSMap final : public JSCollection {
 public:
  JSMap() : JSCollection(false) {}
};

class JSSet final : public JSCollection {
 public:
  JSSet() : JSCollection(true) {}
};

// What a script may iterate: a string's characters, an array's elements or
// an enumerable host object's values; anything else "%s is not iterable".
Result<std::vector<Value>> IterableValues(const Value& v);

// The host rows "Map" and "Set" (constructors) and their declaration text.
std::span<const NativeFunction> MapSetRows();
std::string_view MapSetDeclarations();
// Registers the rows and adds Map and Set to the builtin function names
// (once per process, at start-up).
void RegisterMapSet();

}  // namespace vesk::vm
