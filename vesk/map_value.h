// The script object: a compact ordered table of key/value slots. Keys keep
// their insertion order; a deleted key leaves a hole that is compacted away
// in bulk. String keys are found through an open-addressing index that
// compares key bytes in place (a string_view lookup builds no key value);
// other keys go to a second table made on first use. Keys of different types
// are different keys ("1" and 1). A map may be built over a shared host
// table and stays backed by it, answering its keys in byte order, until its
// first write.
//
// Float keys are normalised here too (NormalizeMapKey), so 1.0 and 1 are
// one key whichever caller forgets. Set and Delete never check Frozen,
// frozen keys or accessors: property access does (it owns the refusal
// texts).
//
// Thread-safety: not synchronised. One VM's task changes a map; frozen maps
// are only read.

// Classic guards, not #pragma once: value.h includes this file back at the
// point where Value is complete, whichever of the two is included first.
#include "vesk/value.h"

#ifndef VESK_MAP_VALUE_H_
#define VESK_MAP_VALUE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vesk {

// The key under which a non-string value is filed in a map.
struct MapKey {
  const void* p = nullptr;
  int64_t n = 0;
  Type t = Type::Null;
  bool operator==(const MapKey&) const = default;
};
struct MapKeyHash {
  size_t operator()(const MapKey& k) const {
    return std::hash<const void*>()(k.p) ^ (std::hash<int64_t>()(k.n) * 31) ^ static_cast<size_t>(k.t);
  }
};
MapKey mapKey(const Value& v);

class MapValue : public HeapObject {
 public:
  // A host table a map can be built over; ordered by key bytes.
  using SourceTable = std::map<std::string, Value, std::less<>>;

  struct Slot {
    Value k;
    Value v;
    bool live = false;
  };

  // Slot positions are signed 32-bit numbers.
  static constexpr int64_t kMaxSlots = 2147483647;

  explicit MapValue(int64_t capacity = 0);
  ~MapValue();
  MapValue(const MapValue&) = delete;
  MapValue& operator=(const MapValue&) = delete;

  // Makes an empty map source-backed by src (null gives an empty map).
  void InitSource(std::shared_ptr<const SourceTable> src);
  bool SourceBacked() const { return src_ != nullptr; }

  // The value under key, or null when absent. A source-backed map answers
  // only string keys, without materialising.
  const Value* Get(const Value& key) const;
  const Value* GetString(std::string_view key) const;
  // The value alone: the null value when absent. (The name Value is taken
  // by the type.)
  Value GetValue(const Value& key) const;
  bool Has(const Value& key) const { return Get(key) != nullptr; }
  int64_t Len() const {
    return src_ ? static_cast<int64_t>(src_->size()) : static_cast<int64_t>(entries_.size()) - holes_;
  }

  // Replaces the value in place or appends a new slot. False only when the
  // map already has kMaxSlots slots (nothing changes then).
  bool Set(const Value& key, Value v);
  bool SetString(std::string_view key, Value v);
  // Appends the entries kv[order[0]], kv[order[1]]... kv[order[n-1]] to an
  // empty map, moving them out. Every key must be a string and no two
  // alike: no key is looked up (a parsed object's members, made distinct
  // first).
  // like, when given, is a map that may hold the same key values at the
  // same positions (the record before, in a list of records): then its
  // index is copied instead of hashing every key again.
  void FillDistinct(std::pair<Value, Value>* kv, const uint32_t* order, size_t n, const MapValue* like = nullptr);
  // Removes key; a missing key changes nothing.
  void Delete(const Value& key);
  void Clear();

  // Visits the entries in order (a source-backed map in byte order of its
  // keys, without materialising); the visitor answers whether to go on.
  // Entries appended during the walk are not visited; the walk survives any
  // change the visitor makes.
  template <class F>
  void Range(F&& visit) {
    if (src_) {
      std::shared_ptr<const SourceTable> src = src_;
      for (const auto& [k, v] : *src) {
        if (!visit(Value::String(k), v)) return;
      }
      return;
    }
    walks_++;
    struct Done {
      MapValue& m;
      ~Done() {
        if (--m.walks_ == 0) m.maybeCompact();
      }
    } done{*this};
    size_t n = entries_.size();
    for (size_t i = 0; i < n && i < entries_.size(); i++) {
      if (!entries_[i].live) continue;
      // Copies: the visitor may write the map and move its slots.
      Value k = entries_[i].k;
      Value v = entries_[i].v;
      if (!visit(k, v)) return;
    }
  }

  std::vector<Value> Keys() const;
  std::vector<Value> Values() const;

  // Whole-map and per-key freezing.
  void Freeze() { Frozen = true; }
  bool IsFrozen() const { return Frozen; }
  void FreezeKey(std::string_view key);
  bool IsKeyFrozen(std::string_view key) const;
  bool HasFrozenKeys() const { return frozenKeys_ != nullptr; }
  void MarkAccessors() { accessors_ = true; }
  bool HasAccessors() const { return accessors_; }

  // Positional access for caches: the position of a string key (-1 when
  // absent or source-backed), and a write into that slot when it still
  // holds the same string key.
  int32_t PositionOf(std::string_view key) const;
  bool SetAt(int32_t pos, std::string_view key, Value v);

  // The slots in order, holes included (empty while source-backed), and the
  // source table, for walkers.
  const std::vector<Slot>& Slots() const { return entries_; }
  const SourceTable* Source() const { return src_.get(); }
  int64_t Holes() const { return holes_; }

  bool Frozen = false;

 private:
  struct Bucket {
    int32_t pos;  // kEmpty, kDeleted or a slot position
    uint32_t hash;
  };
  static constexpr int32_t kEmpty = -1;
  static constexpr int32_t kDeleted = -2;

  static uint32_t hashOf(std::string_view s);
  int32_t findString(std::string_view key, uint32_t h) const;
  int32_t findOther(const Value& key) const;
  void indexInsert(std::string_view key, uint32_t h, int32_t pos);
  void indexErase(std::string_view key, uint32_t h);
  void indexReserve(size_t keys);
  void rehash(size_t buckets);
  void materialize();
  void maybeCompact();
  void compact();
  // Files a new slot; h is the hash of a string key.
  bool append(Value key, Value v, uint32_t h);

  std::vector<Slot> entries_;
  int64_t holes_ = 0;
  std::vector<Bucket> index_;  // power-of-two size, or empty
  size_t indexUsed_ = 0;       // live and deleted buckets
  std::unique_ptr<std::unordered_map<MapKey, int32_t, MapKeyHash>> others_;
  std::unique_ptr<std::unordered_set<std::string>> frozenKeys_;
  std::shared_ptr<const SourceTable> src_;
  int32_t walks_ = 0;
  bool accessors_ = false;
};

}  // namespace vesk

#endif  // VESK_MAP_VALUE_H_
