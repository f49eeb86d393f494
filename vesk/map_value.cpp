#include "vesk/map_value.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <random>

namespace vesk {

MapKey mapKey(const Value& v) { return MapKey{v.pointer(), v.payload(), v.type()}; }

MapValue::MapValue(int64_t capacity) : HeapObject(static_cast<uint8_t>(Type::Map)) {
  if (capacity > 0) {
    auto c = static_cast<size_t>(std::min<int64_t>(capacity, kMaxSlots));
    entries_.reserve(c);
    indexReserve(c);
  }
}

MapValue::~MapValue() {
  // Slots are dropped from the back: a value may hold this map's last
  // outside reference chain, never this map itself (it is being freed).
  while (!entries_.empty()) entries_.pop_back();
}

void MapValue::InitSource(std::shared_ptr<const SourceTable> src) {
  Clear();
  if (src) src_ = std::move(src);
}

namespace {

// A per-process seed: keys from outside input cannot be chosen to collide.
uint64_t hashSeed() {
  static const uint64_t seed = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ 0x9E3779B97F4A7C15ull;
  }();
  return seed;
}

}  // namespace

// Short keys are the common case: a word at a time, multiply-mixed.
uint32_t MapValue::hashOf(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
  uint64_t h = hashSeed() ^ (n * 0xff51afd7ed558ccdull);
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
    h ^= h >> 31;
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    // The tail without a variable-length copy: two overlapping loads.
    uint64_t w;
    if (n >= 4) {
      uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      w = (static_cast<uint64_t>(a) << 32) | b;
    } else {
      w = (static_cast<uint64_t>(static_cast<unsigned char>(p[0])) << 16) |
          (static_cast<uint64_t>(static_cast<unsigned char>(p[n >> 1])) << 8) | static_cast<unsigned char>(p[n - 1]);
    }
    h = (h ^ w) * 0x94d049bb133111ebull;
  }
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

// ---- the string index ----

void MapValue::indexReserve(size_t keys) {
  size_t want = 8;
  while (want < keys * 2 + 2) want <<= 1;
  if (want > index_.size()) rehash(want);
}

void MapValue::rehash(size_t buckets) {
  std::vector<Bucket> old = std::move(index_);
  index_.assign(buckets, Bucket{kEmpty, 0});
  indexUsed_ = 0;
  size_t mask = buckets - 1;
  for (const Bucket& b : old) {
    if (b.pos < 0) continue;
    size_t i = b.hash & mask;
    while (index_[i].pos != kEmpty) i = (i + 1) & mask;
    index_[i] = b;
    indexUsed_++;
  }
}

namespace {

// Key equality; short keys are compared inline, without a library call.
inline bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Keys read from the program's constants share their text.
  if (a.data() == b.data()) return true;
  if (a.size() <= 8) {
    for (size_t i = 0; i < a.size(); i++) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  return std::memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

int32_t MapValue::findString(std::string_view key, uint32_t h) const {
  if (index_.empty()) return -1;
  size_t mask = index_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const Bucket& b = index_[i];
    if (b.pos == kEmpty) return -1;
    if (b.pos >= 0 && b.hash == h && sameKey(entries_[static_cast<size_t>(b.pos)].k.Str(), key)) return b.pos;
  }
}

void MapValue::indexInsert(std::string_view, uint32_t h, int32_t pos) {
  if ((indexUsed_ + 1) * 2 > index_.size()) {
    size_t live = 0;
    for (const Bucket& b : index_) live += b.pos >= 0;
    size_t want = 16;
    while (want < (live + 1) * 2 + 2) want <<= 1;
    rehash(want);
  }
  size_t mask = index_.size() - 1;
  size_t i = h & mask;
  while (index_[i].pos >= 0) i = (i + 1) & mask;
  if (index_[i].pos == kEmpty) indexUsed_++;
  index_[i] = Bucket{pos, h};
}

void MapValue::indexErase(std::string_view key, uint32_t h) {
  if (index_.empty()) return;
  size_t mask = index_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    Bucket& b = index_[i];
    if (b.pos == kEmpty) return;
    if (b.pos >= 0 && b.hash == h && entries_[static_cast<size_t>(b.pos)].k.Str() == key) {
      b.pos = kDeleted;
      return;
    }
  }
}

int32_t MapValue::findOther(const Value& key) const {
  if (!others_) return -1;
  auto it = others_->find(mapKey(key));
  return it == others_->end() ? -1 : it->second;
}

// ---- reads ----

const Value* MapValue::GetString(std::string_view key) const {
  if (src_) {
    auto it = src_->find(key);
    return it == src_->end() ? nullptr : &it->second;
  }
  int32_t pos = findString(key, hashOf(key));
  return pos < 0 ? nullptr : &entries_[static_cast<size_t>(pos)].v;
}

const Value* MapValue::Get(const Value& key) const {
  if (key.type() == Type::String) return GetString(key.Str());
  if (src_) return nullptr;
  int32_t pos = findOther(key.type() == Type::Float ? NormalizeMapKey(key) : key);
  return pos < 0 ? nullptr : &entries_[static_cast<size_t>(pos)].v;
}

Value MapValue::GetValue(const Value& key) const {
  const Value* v = Get(key);
  return v ? *v : Value();
}

int32_t MapValue::PositionOf(std::string_view key) const {
  if (src_) return -1;
  return findString(key, hashOf(key));
}

bool MapValue::SetAt(int32_t pos, std::string_view key, Value v) {
  if (pos < 0 || static_cast<size_t>(pos) >= entries_.size()) return false;
  Slot& s = entries_[static_cast<size_t>(pos)];
  if (!s.live || s.k.type() != Type::String || s.k.Str() != key) return false;
  // The old value is dropped after the store: it may hold this map.
  Value old = std::move(s.v);
  s.v = std::move(v);
  return true;
}

std::vector<Value> MapValue::Keys() const {
  std::vector<Value> out;
  if (src_) {
    out.reserve(src_->size());
    for (const auto& [k, v] : *src_) out.push_back(Value::String(k));
    return out;
  }
  out.reserve(static_cast<size_t>(Len()));
  for (const Slot& s : entries_) {
    if (s.live) out.push_back(s.k);
  }
  return out;
}

std::vector<Value> MapValue::Values() const {
  std::vector<Value> out;
  if (src_) {
    out.reserve(src_->size());
    for (const auto& [k, v] : *src_) out.push_back(v);
    return out;
  }
  out.reserve(static_cast<size_t>(Len()));
  for (const Slot& s : entries_) {
    if (s.live) out.push_back(s.v);
  }
  return out;
}

// ---- writes ----

void MapValue::materialize() {
  std::shared_ptr<const SourceTable> src = std::move(src_);
  src_.reset();
  entries_.clear();
  entries_.reserve(src->size());
  index_.clear();
  indexUsed_ = 0;
  indexReserve(src->size());
  for (const auto& [k, v] : *src) {
    auto pos = static_cast<int32_t>(entries_.size());
    entries_.push_back(Slot{Value::String(k), v, true});
    indexInsert(k, hashOf(k), pos);
  }
}

bool MapValue::append(Value key, Value v, uint32_t h) {
  if (static_cast<int64_t>(entries_.size()) >= kMaxSlots) return false;
  auto pos = static_cast<int32_t>(entries_.size());
  // Most objects are small: skip the first doublings.
  if (entries_.capacity() == 0) entries_.reserve(8);
  if (key.type() == Type::String) {
    indexInsert(key.Str(), h, pos);
  } else {
    if (!others_) others_ = std::make_unique<std::unordered_map<MapKey, int32_t, MapKeyHash>>();
    others_->emplace(mapKey(key), pos);
  }
  entries_.push_back(Slot{std::move(key), std::move(v), true});
  return true;
}

void MapValue::FillDistinct(std::pair<Value, Value>* kv, const uint32_t* order, size_t n, const MapValue* like) {
  if (n == 0) return;
  if (src_) materialize();
  n = std::min(n, static_cast<size_t>(kMaxSlots) - std::min(entries_.size(), static_cast<size_t>(kMaxSlots)));
  // like's index fits when its slots hold the very same key values, in
  // order, without holes, and this map has no entries of its own yet.
  bool same = like && like != this && entries_.empty() && !like->src_ && like->holes_ == 0 &&
              like->entries_.size() == n && !like->index_.empty();
  for (size_t i = 0; same && i < n; i++) {
    const Value& k = kv[order[i]].first;
    same = k.type() == Type::String && like->entries_[i].k.pointer() == k.pointer();
  }
  entries_.reserve(entries_.size() + n);
  if (same) {
    index_ = like->index_;
    indexUsed_ = like->indexUsed_;
    for (size_t i = 0; i < n; i++) {
      std::pair<Value, Value>& e = kv[order[i]];
      entries_.emplace_back(std::move(e.first), std::move(e.second), true);  // built in place
    }
    return;
  }
  indexReserve(entries_.size() + n);
  for (size_t i = 0; i < n; i++) {
    std::pair<Value, Value>& e = kv[order[i]];
    if (e.first.type() != Type::String) {  // not for this path: the ordinary one
      Set(e.first, std::move(e.second));
      continue;
    }
    std::string_view k = e.first.Str();
    auto pos = static_cast<int32_t>(entries_.size());
    indexInsert(k, hashOf(k), pos);
    entries_.emplace_back(std::move(e.first), std::move(e.second), true);  // built in place
  }
}

bool MapValue::SetString(std::string_view key, Value v) {
  if (src_) materialize();
  uint32_t h = hashOf(key);
  int32_t pos = findString(key, h);
  if (pos >= 0) {
    Value old = std::move(entries_[static_cast<size_t>(pos)].v);
    entries_[static_cast<size_t>(pos)].v = std::move(v);
    return true;
  }
  return append(Value::String(std::string(key)), std::move(v), h);
}

bool MapValue::Set(const Value& key, Value v) {
  if (src_) materialize();
  // A float that is not a whole number stays a float key: normalise once.
  if (key.type() == Type::Float) {
    if (Value k = NormalizeMapKey(key); k.type() != Type::Float) return Set(k, std::move(v));
  }
  uint32_t h = key.type() == Type::String ? hashOf(key.Str()) : 0;
  int32_t pos = key.type() == Type::String ? findString(key.Str(), h) : findOther(key);
  if (pos >= 0) {
    Value old = std::move(entries_[static_cast<size_t>(pos)].v);
    entries_[static_cast<size_t>(pos)].v = std::move(v);
    return true;
  }
  return append(key, std::move(v), h);
}

void MapValue::Delete(const Value& key) {
  if (key.type() == Type::Float) {
    if (Value k = NormalizeMapKey(key); k.type() != Type::Float) return Delete(k);
  }
  if (src_) materialize();
  int32_t pos;
  if (key.type() == Type::String) {
    uint32_t h = hashOf(key.Str());
    pos = findString(key.Str(), h);
    if (pos < 0) return;
    indexErase(key.Str(), h);
  } else {
    pos = findOther(key);
    if (pos < 0) return;
    others_->erase(mapKey(key));
  }
  // The removed key and value are dropped last: they may hold this map.
  Slot gone = std::move(entries_[static_cast<size_t>(pos)]);
  entries_[static_cast<size_t>(pos)].live = false;
  holes_++;
  maybeCompact();
}

void MapValue::maybeCompact() {
  if (walks_ > 0) return;  // a walk in progress reads positions
  auto len = static_cast<int64_t>(entries_.size());
  if (holes_ > 8 && holes_ > len / 2) compact();
}

void MapValue::compact() {
  std::vector<Slot> live;
  live.reserve(static_cast<size_t>(static_cast<int64_t>(entries_.size()) - holes_));
  for (Slot& s : entries_) {
    if (s.live) live.push_back(std::move(s));
  }
  entries_ = std::move(live);
  holes_ = 0;
  index_.clear();
  indexUsed_ = 0;
  indexReserve(entries_.size());
  if (others_) others_->clear();
  for (size_t i = 0; i < entries_.size(); i++) {
    const Value& k = entries_[i].k;
    auto pos = static_cast<int32_t>(i);
    if (k.type() == Type::String) {
      indexInsert(k.Str(), hashOf(k.Str()), pos);
    } else {
      others_->emplace(mapKey(k), pos);
    }
  }
}

void MapValue::Clear() {
  // Moved out first: the dropped values may hold this map.
  std::vector<Slot> gone = std::move(entries_);
  std::shared_ptr<const SourceTable> src = std::move(src_);
  entries_.clear();
  src_.reset();
  holes_ = 0;
  index_.clear();
  indexUsed_ = 0;
  others_.reset();
}

void MapValue::FreezeKey(std::string_view key) {
  if (!frozenKeys_) frozenKeys_ = std::make_unique<std::unordered_set<std::string>>();
  frozenKeys_->emplace(key);
}

bool MapValue::IsKeyFrozen(std::string_view key) const {
  return frozenKeys_ && frozenKeys_->contains(std::string(key));
}

}  // namespace vesk
