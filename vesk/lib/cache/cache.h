// Cache: an in-memory map from key text to a script value with an optional
// expiry, swept lazily on use (no background sweeper).
//
// An entry is live at instant t when it never expires or t is not after
// its expiration; reads never return an expired entry, which stays in the
// map until a sweep, an overwrite or a delete. Get, GetWithExpiration and
// Set sweep, at most once per sweepEvery; listing never sweeps.
//
// Bounded: maxEntries and maxBytes (string and byte contents, 24 bytes for
// any other value, plus the key) cap the map. A Set that passes a cap first
// drops the expired entries of its shard, then evicts live ones of that
// shard in map order; a shard never evicts the entry just stored, so the
// totals may pass a cap by at most one entry per shard. An entry larger
// than maxBytes on its own is refused.
//
// Thread-safety: every operation may run from any thread. The map is split
// into shards by key hash, each under its own lock, so unrelated keys do not
// contend; each operation on one key takes one shard lock for its whole
// run. Keys, Items and DeletePrefix visit the shards one after another (not
// one snapshot). The clock is read before a lock is taken. Values are
// returned as copies: a cache used from several threads must hold only
// values safe to share (plain data, marked shared).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/timex/time.h"
#include "vesk/value.h"

namespace vesk::cache {

using Duration = std::chrono::nanoseconds;

struct Item {
  Value Object;
  timex::Time Expiration;  // the zero time: never expires
};

struct Options {
  // Lifetime of an entry stored with lifetime 0; 0 or less: never expires.
  Duration defaultTTL{0};
  // Least time between two sweeps.
  Duration sweepEvery = std::chrono::seconds(30);
  int64_t maxEntries = 100'000;
  int64_t maxBytes = int64_t{64} << 20;
  // Unix nanoseconds now; the system clock when empty.
  std::function<int64_t()> now;
};

class Cache {
 public:
  explicit Cache(Options opts = {});
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  Duration DefaultTTL() const { return opts_.defaultTTL; }

  // The value of a live entry.
  std::optional<Value> Get(std::string_view key);
  // The value and its expiration (zero time: never).
  std::optional<std::pair<Value, timex::Time>> GetWithExpiration(std::string_view key);
  // Get, and on a hit restore the default lifetime counted from now, in one
  // locked step: a concurrent Delete is never undone.
  std::optional<Value> GetAndTouch(std::string_view key);
  // Stores or replaces. ttl 0: the default lifetime; below 0: never
  // expires. Fails only for an entry larger than the byte cap.
  Result<void> Set(std::string_view key, Value v, Duration ttl);
  void Delete(std::string_view key);
  void Flush();
  // The live keys, in no particular order.
  std::vector<std::string> Keys();
  // The live entries.
  std::unordered_map<std::string, Item> Items();
  // Deletes every live key that begins with prefix (byte-wise).
  void DeletePrefix(std::string_view prefix);
  // Entries held, expired ones not yet swept included.
  int64_t Len();

 private:
  struct Entry {
    Value value;
    int64_t expires = 0;  // unix ns; 0: never
    int64_t bytes = 0;
  };
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using Map = std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>>;
  struct alignas(64) Shard {
    std::mutex mu;
    int64_t lastSweep = INT64_MIN;
    Map items;
  };
  static constexpr size_t kShards = 16;

  int64_t now() const;
  Shard& shardOf(std::string_view key);
  // Both with the shard's lock held.
  void sweep(Shard& s, int64_t t, bool force);
  Map::iterator erase(Shard& s, Map::iterator it);
  static bool live(const Entry& e, int64_t t) { return e.expires == 0 || t <= e.expires; }
  static timex::Time toTime(int64_t ns);
  int64_t expiryFor(Duration ttl, int64_t t) const;

  Options opts_;
  // Totals over the shards, for the caps.
  std::atomic<int64_t> entries_{0};
  std::atomic<int64_t> bytes_{0};
  std::array<Shard, kShards> shards_;
};

// The bytes an entry counts against the cap.
int64_t EntrySize(std::string_view key, const Value& v);

}  // namespace vesk::cache
