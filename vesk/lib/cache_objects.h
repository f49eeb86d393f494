// The script objects over the expiring Cache (vesk/lib/cache), type name
// "caching.Cache":
// - CacheObj: one cache. Private ones (Caching.newCache) belong to the VM
//   that made them; shared ones (NewSharedCacheValue) are handed by the
//   platform to many VMs on many threads and hold only plain values (null,
//   undefined, numbers, bools, strings and byte arrays, stored as copies
//   marked shared), never script objects.
// - ScopedCacheObj: a view that confines every key to a scope (the scope
//   text, a NUL byte, the key), for per-principal entries; DeletePrefix of
//   the underlying object drops a scope.
//
// Thread-safety: the Cache locks itself; sliding, shared and the scope are
// fixed at creation; frozen goes from false to true once, atomically, when
// the object is first shared with another VM (then arrays, maps and
// objects are frozen before they are stored). Neither object takes part in
// the VM's memory accounting.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/lib/cache/cache.h"
#include "vesk/value.h"
#include "vesk/vm/vm.h"

namespace vesk::lib {

class CacheObj final : public HostObject {
 public:
  CacheObj(std::shared_ptr<cache::Cache> c, bool sliding, bool shared)
      : Cache(std::move(c)), Sliding(sliding), Shared(shared) {}
  std::string TypeName() const override { return "caching.Cache"; }
  uint32_t protocols() const override { return kCallable; }
  Value GetMethod(std::string_view name) override;
  bool ShareHeld(ChildVisitor& v) override;

  // Drops every live entry whose key begins with prefix.
  void DeletePrefix(std::string_view prefix) { Cache->DeletePrefix(prefix); }
  bool Frozen() const { return frozen_.load(std::memory_order_acquire); }

  // The script methods; args as the VM passes them.
  Result<Value> get(std::span<Value> args);
  Result<Value> getWithExpiration(std::span<Value> args);
  Result<Value> save(std::span<Value> args);
  Result<Value> del(std::span<Value> args);
  Result<Value> keys(std::span<Value> args);
  Result<Value> values(std::span<Value> args);
  Result<Value> items(std::span<Value> args);
  Result<Value> clear(std::span<Value> args);
  // The output rule: a shared cache hands out copies of byte arrays.
  Value out(const Value& v) const;

  const std::shared_ptr<cache::Cache> Cache;
  const bool Sliding;
  const bool Shared;

 private:
  std::atomic<bool> frozen_{false};
};

class ScopedCacheObj final : public HostObject {
 public:
  ScopedCacheObj(Value inner, std::string prefix) : Inner(std::move(inner)), Prefix(std::move(prefix)) {}
  std::string TypeName() const override { return "caching.Cache"; }
  uint32_t protocols() const override { return kCallable; }
  Value GetMethod(std::string_view name) override;
  void Children(ChildVisitor& v) override { v.Visit(Inner); }

  CacheObj& inner() const { return *static_cast<CacheObj*>(Inner.hostObject()); }
  // The live keys of the scope, prefix cut off.
  std::vector<std::string> scopedKeys() const;

  const Value Inner;         // holds a CacheObj
  const std::string Prefix;  // scope + NUL
};

// A private cache object (Caching.newCache): not sliding, not shared, with
// the default lifetime ttl (0 or less: never expires), sweeps every 30 s.
Value NewCacheValue(cache::Duration ttl);

// A shared cache object for the platform to hand to many VMs.
Value NewSharedCacheValue(cache::Duration ttl, bool sliding);

// A scoped view of v's cache object. "scoped cache view: not a cache value"
// unless v holds a CacheObj (a view is not one); a scope holding a NUL byte
// is refused, since it could reach into another scope.
Result<Value> NewScopedCacheView(const Value& v, std::string_view scope);

// A random-access byte source of a known size (an archive being opened).
class SizedReaderAt {
 public:
  virtual ~SizedReaderAt() = default;
  // Reads buf.size() bytes at off, or fails.
  virtual Result<void> ReadAt(std::span<char> buf, int64_t off) = 0;
};

// Reads a ZIP archive's central directory and charges vm the uncompressed
// sizes its entries declare, before anything is decompressed: "the archive
// says it expands to more than %d bytes" past 1,000,000,000. A directory
// that cannot be read gives "zip: not a valid zip file".
Error chargeArchiveDeclaredSize(vm::VM& vm, SizedReaderAt& r, int64_t size);

// Charges n bytes that a caller declared (phrase names the size) to vm:
// "%s cannot be negative: %d", "%s is too large: %d" above 1,000,000,000.
Error chargeCallerSize(vm::VM& vm, int64_t n, std::string_view phrase);

}  // namespace vesk::lib
