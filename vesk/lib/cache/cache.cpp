#include "vesk/lib/cache/cache.h"

namespace vesk::cache {

int64_t EntrySize(std::string_view key, const Value& v) {
  int64_t n = static_cast<int64_t>(key.size()) + 24;
  if (v.type() == Type::String) n += static_cast<int64_t>(v.Str().size());
  if (const BytesRep* b = v.bytesRep()) n += static_cast<int64_t>(b->data.size());
  return n;
}

Cache::Cache(Options opts) : opts_(std::move(opts)) {}

int64_t Cache::now() const {
  if (opts_.now) return opts_.now();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Cache::Shard& Cache::shardOf(std::string_view key) {
  // The top bits: the low ones also pick the bucket inside the shard.
  return shards_[(std::hash<std::string_view>()(key) >> 56) % kShards];
}

timex::Time Cache::toTime(int64_t ns) {
  if (ns == 0) return timex::Time();
  int64_t sec = ns / 1'000'000'000, rem = ns % 1'000'000'000;
  if (rem < 0) rem += 1'000'000'000, sec--;
  return timex::Unix(sec, rem);
}

int64_t Cache::expiryFor(Duration ttl, int64_t t) const {
  if (ttl.count() == 0) ttl = opts_.defaultTTL;
  if (ttl.count() <= 0) return 0;
  int64_t e = 0;
  // An expiry past the clock's range never comes: keep the entry for good.
  if (__builtin_add_overflow(t, ttl.count(), &e) || e == 0) return 0;
  return e;
}

Cache::Map::iterator Cache::erase(Shard& s, Map::iterator it) {
  entries_.fetch_sub(1, std::memory_order_relaxed);
  bytes_.fetch_sub(it->second.bytes, std::memory_order_relaxed);
  return s.items.erase(it);
}

void Cache::sweep(Shard& s, int64_t t, bool force) {
  if (!force && s.lastSweep != INT64_MIN && t - s.lastSweep < opts_.sweepEvery.count()) return;
  s.lastSweep = t;
  for (auto it = s.items.begin(); it != s.items.end();) {
    it = it->second.expires != 0 && t > it->second.expires ? erase(s, it) : std::next(it);
  }
}

std::optional<Value> Cache::Get(std::string_view key) {
  int64_t t = now();
  Shard& s = shardOf(key);
  std::lock_guard lock(s.mu);
  sweep(s, t, false);
  auto it = s.items.find(key);
  if (it == s.items.end() || !live(it->second, t)) return std::nullopt;
  return it->second.value;
}

std::optional<std::pair<Value, timex::Time>> Cache::GetWithExpiration(std::string_view key) {
  int64_t t = now();
  Shard& s = shardOf(key);
  std::lock_guard lock(s.mu);
  sweep(s, t, false);
  auto it = s.items.find(key);
  if (it == s.items.end() || !live(it->second, t)) return std::nullopt;
  return std::pair<Value, timex::Time>{it->second.value, toTime(it->second.expires)};
}

std::optional<Value> Cache::GetAndTouch(std::string_view key) {
  int64_t t = now();
  Shard& s = shardOf(key);
  std::lock_guard lock(s.mu);
  sweep(s, t, false);
  auto it = s.items.find(key);
  if (it == s.items.end() || !live(it->second, t)) return std::nullopt;
  it->second.expires = expiryFor(Duration(0), t);
  return it->second.value;
}

Result<void> Cache::Set(std::string_view key, Value v, Duration ttl) {
  int64_t size = EntrySize(key, v);
  if (size > opts_.maxBytes) {
    return std::unexpected(errorx::Errorf("cache entry of %d bytes exceeds the cache's %d bytes", size, opts_.maxBytes));
  }
  int64_t t = now();
  int64_t expires = expiryFor(ttl, t);
  Shard& s = shardOf(key);
  std::lock_guard lock(s.mu);
  sweep(s, t, false);
  auto it = s.items.find(key);
  if (it == s.items.end()) {
    it = s.items.emplace(std::string(key), Entry{}).first;
    entries_.fetch_add(1, std::memory_order_relaxed);
  } else {
    bytes_.fetch_sub(it->second.bytes, std::memory_order_relaxed);
  }
  it->second.value = std::move(v);
  it->second.expires = expires;
  it->second.bytes = size;
  bytes_.fetch_add(size, std::memory_order_relaxed);
  auto over = [&] {
    return entries_.load(std::memory_order_relaxed) > opts_.maxEntries ||
           bytes_.load(std::memory_order_relaxed) > opts_.maxBytes;
  };
  if (!over()) return {};
  sweep(s, t, true);
  for (auto e = s.items.begin(); e != s.items.end() && over();) {
    e = e->first != key ? erase(s, e) : std::next(e);
  }
  return {};
}

void Cache::Delete(std::string_view key) {
  Shard& s = shardOf(key);
  std::lock_guard lock(s.mu);
  auto it = s.items.find(key);
  if (it != s.items.end()) erase(s, it);
}

void Cache::Flush() {
  for (Shard& s : shards_) {
    std::lock_guard lock(s.mu);
    for (auto it = s.items.begin(); it != s.items.end();) it = erase(s, it);
  }
}

std::vector<std::string> Cache::Keys() {
  int64_t t = now();
  std::vector<std::string> out;
  for (Shard& s : shards_) {
    std::lock_guard lock(s.mu);
    for (const auto& [k, e] : s.items) {
      if (live(e, t)) out.push_back(k);
    }
  }
  return out;
}

std::unordered_map<std::string, Item> Cache::Items() {
  int64_t t = now();
  std::unordered_map<std::string, Item> out;
  for (Shard& s : shards_) {
    std::lock_guard lock(s.mu);
    for (const auto& [k, e] : s.items) {
      if (live(e, t)) out.emplace(k, Item{e.value, toTime(e.expires)});
    }
  }
  return out;
}

void Cache::DeletePrefix(std::string_view prefix) {
  for (const std::string& k : Keys()) {
    if (k.starts_with(prefix)) Delete(k);
  }
}

int64_t Cache::Len() { return entries_.load(std::memory_order_relaxed); }

}  // namespace vesk::cache
