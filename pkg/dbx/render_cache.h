// The rendered-statement cache of a database's handles: dialect text, the
// handle's rendering settings and the shape of the arguments (their kinds,
// and the lengths of lists that binding expands) give the engine text and
// where each bound value comes from, so parsing and writing run only on a
// miss. An entry remembers the schema version its rendering read; the
// caller checks it against the version the statement runs under.
//
// Renderings that read an argument's content (an exact decimal rescaled, a
// value written as a literal) or the clock (NOW and the day bounds) are
// never kept, nor are named arguments or failures.
//
// Thread-safe: shards under their own mutexes; entries are immutable.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pkg/dbx/driver.h"
#include "pkg/sqx/writer.h"

namespace pkg::dbx {

// What a rendering depends on besides the schema.
struct RenderKey {
  std::string_view text;
  std::string_view database;
  std::string_view prefix;
  std::string_view driver;
  bool stored = false;
  bool decimals = false;  // rendered with a decimal catalog
  std::span<const Value> args;
};

// The shape of a key's arguments and the key's hash, computed once.
struct RenderLookup {
  static constexpr size_t kMaxShape = 96;
  std::array<char, kMaxShape> shape{};
  size_t shapeLen = 0;
  uint64_t hash = 0;
  std::string_view Shape() const { return {shape.data(), shapeLen}; }
};

struct RenderEntry {
  std::string text, database, prefix, driver;
  bool stored = false;
  bool decimals = false;
  std::string shape;
  uint64_t hash = 0;
  std::string sql;
  std::vector<sqx::RenderTrace::Origin> origins;
  Args constants;        // by bound value; read where the origin has no argument
  int64_t version = -1;  // the schema version the rendering read; -1: none
  uint64_t epoch = 0;
  bool select = false;   // the statement is a SELECT (running it again changes nothing)

  size_t Bytes() const;
  bool Matches(const RenderKey& k, const RenderLookup& l) const;
};
using RenderEntryPtr = std::shared_ptr<const RenderEntry>;

class RenderCache {
 public:
  static constexpr size_t kShards = 16;

  // Bounds over all shards; a shard that outgrows its share starts afresh.
  RenderCache(size_t maxEntries, size_t maxBytes);

  // Fills the lookup; false when the key cannot be cached (named
  // arguments, a map, lists too long or nested).
  static bool Prepare(const RenderKey& k, RenderLookup& out);
  // The entry of the key, or null.
  RenderEntryPtr Find(const RenderKey& k, const RenderLookup& l) const;
  // Whether a missed key is worth an entry: only a key met before is (a
  // caller that inlines values makes every text new and pays no more
  // than a note of its hash).
  bool Admit(const RenderLookup& l);
  // Keeps an entry unless Forget ran since its epoch.
  void Store(RenderEntryPtr e);
  // Forgets one entry (when it is still the one kept).
  void Drop(const RenderEntry& e);
  // Forgets everything: the schema may have gone back to an earlier version.
  void Forget();
  uint64_t Epoch() const { return epoch_.load(std::memory_order_acquire); }

  // The bound values of e for arguments of the shape it was made with.
  static Args Bind(const RenderEntry& e, std::span<const Value> args);
  // Bind into out (at least as long as e's values); the count written.
  static size_t BindInto(const RenderEntry& e, std::span<const Value> args, std::span<Value> out);

  struct Counts {
    int64_t hits = 0;
    int64_t misses = 0;
    size_t entries = 0;
    size_t bytes = 0;
  };
  Counts Stats() const;

 private:
  struct Shard {
    mutable std::mutex mu;
    std::unordered_map<uint64_t, RenderEntryPtr> entries;
    size_t bytes = 0;
    mutable int64_t hits = 0;
    mutable int64_t misses = 0;
    std::array<uint64_t, 256> seen{};  // hashes of keys met once, by slot
  };
  Shard& shardOf(uint64_t hash) const { return shards_[hash % kShards]; }

  size_t maxEntries_;
  size_t maxBytes_;
  std::atomic<uint64_t> epoch_{1};
  mutable std::array<Shard, kShards> shards_;
};

}  // namespace pkg::dbx
