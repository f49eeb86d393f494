#include "pkg/dbx/render_cache.h"

#include <algorithm>
#include <cstring>

namespace pkg::dbx {

namespace {

using sqx::ValueKind;

// Appends the shape of one value: its kind, and for a list its length and
// the kinds of its elements. False when it does not fit or nests.
bool appendShape(const Value& v, RenderLookup& l, bool element) {
  auto put = [&](char c) {
    if (l.shapeLen >= RenderLookup::kMaxShape) return false;
    l.shape[l.shapeLen++] = c;
    return true;
  };
  auto putLen = [&](size_t n) { return n < 0x8000 && put(static_cast<char>(n & 0xff)) && put(static_cast<char>(n >> 8)); };
  const ValueKind k = v.kind();
  if (!put(static_cast<char>('a' + static_cast<int>(k)))) return false;
  switch (k) {
    case ValueKind::Map: return false;
    case ValueKind::List: {
      if (element) return false;
      const auto& items = std::get<sqx::ValueList>(v.data);
      if (!putLen(items.size())) return false;
      for (const auto& e : items) {
        if (!appendShape(e, l, true)) return false;
      }
      return true;
    }
    case ValueKind::TypedList: {
      if (element) return false;
      const auto& t = std::get<sqx::TypedList>(v.data);
      if (!put(static_cast<char>('a' + static_cast<int>(t.Elem))) || !putLen(t.Items.size())) return false;
      for (const auto& e : t.Items) {
        if (!appendShape(e, l, true)) return false;
      }
      return true;
    }
    default: return true;
  }
}

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v;
  h *= 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 32);
}

// A quick hash of a text, eight bytes at a time; Matches settles collisions.
uint64_t hashText(uint64_t h, std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = mix(h, w);
  }
  uint64_t tail = 0;
  if (i < s.size()) std::memcpy(&tail, s.data() + i, s.size() - i);
  return mix(h, tail ^ (static_cast<uint64_t>(s.size()) << 56));
}

const Value& listElement(const Value& v, int elem) {
  if (v.kind() == ValueKind::TypedList) return std::get<sqx::TypedList>(v.data).Items[static_cast<size_t>(elem)];
  return std::get<sqx::ValueList>(v.data)[static_cast<size_t>(elem)];
}

}  // namespace

size_t RenderEntry::Bytes() const {
  return sizeof(RenderEntry) + text.size() + database.size() + prefix.size() + driver.size() + shape.size() +
         sql.size() + origins.size() * sizeof(sqx::RenderTrace::Origin) + constants.size() * sizeof(Value);
}

bool RenderEntry::Matches(const RenderKey& k, const RenderLookup& l) const {
  return hash == l.hash && stored == k.stored && decimals == k.decimals && text == k.text &&
         shape == l.Shape() && database == k.database && prefix == k.prefix && driver == k.driver;
}

RenderCache::RenderCache(size_t maxEntries, size_t maxBytes) : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

bool RenderCache::Prepare(const RenderKey& k, RenderLookup& out) {
  // One null or one map selects named binding: not kept.
  if (k.args.size() == 1 && (k.args[0].IsNull() || k.args[0].kind() == ValueKind::Map)) return false;
  out.shapeLen = 0;
  for (const auto& a : k.args) {
    if (!appendShape(a, out, false)) return false;
  }
  uint64_t x = hashText(0x243f6a8885a308d3ull, k.text);
  x = hashText(x, k.database);
  x = hashText(x, k.prefix);
  x = hashText(x, k.driver);
  x = mix(x, (k.stored ? 1u : 0u) | (k.decimals ? 2u : 0u));
  out.hash = hashText(x, out.Shape());
  return true;
}

RenderEntryPtr RenderCache::Find(const RenderKey& k, const RenderLookup& l) const {
  Shard& s = shardOf(l.hash);
  std::lock_guard lock(s.mu);
  auto it = s.entries.find(l.hash);
  if (it == s.entries.end() || !it->second->Matches(k, l)) {
    s.misses++;
    return nullptr;
  }
  s.hits++;
  return it->second;
}

bool RenderCache::Admit(const RenderLookup& l) {
  if (maxEntries_ == 0) return false;
  Shard& s = shardOf(l.hash);
  std::lock_guard lock(s.mu);
  uint64_t& slot = s.seen[(l.hash / kShards) % s.seen.size()];
  if (slot == l.hash) return true;
  slot = l.hash;
  return false;
}

void RenderCache::Store(RenderEntryPtr e) {
  if (maxEntries_ == 0) return;
  const size_t perEntries = std::max<size_t>(1, maxEntries_ / kShards);
  const size_t perBytes = std::max<size_t>(1, maxBytes_ / kShards);
  const size_t bytes = e->Bytes();
  if (bytes > perBytes) return;
  std::shared_ptr<const RenderEntry> old;  // freed outside the lock
  std::unordered_map<uint64_t, RenderEntryPtr> dropped;
  Shard& s = shardOf(e->hash);
  std::lock_guard lock(s.mu);
  // An entry rendered before a Forget may describe a schema that is gone.
  if (e->epoch != Epoch()) return;
  auto it = s.entries.find(e->hash);
  if (it != s.entries.end()) {
    s.bytes -= it->second->Bytes();
    old = std::move(it->second);
    s.entries.erase(it);
  }
  if (s.entries.size() + 1 > perEntries || s.bytes + bytes > perBytes) {
    dropped.swap(s.entries);
    s.bytes = 0;
  }
  s.bytes += bytes;
  const uint64_t hash = e->hash;
  s.entries.emplace(hash, std::move(e));
}

void RenderCache::Drop(const RenderEntry& e) {
  std::shared_ptr<const RenderEntry> old;
  Shard& s = shardOf(e.hash);
  std::lock_guard lock(s.mu);
  auto it = s.entries.find(e.hash);
  if (it == s.entries.end() || it->second.get() != &e) return;
  s.bytes -= e.Bytes();
  old = std::move(it->second);
  s.entries.erase(it);
}

void RenderCache::Forget() {
  epoch_.fetch_add(1, std::memory_order_acq_rel);
  for (auto& s : shards_) {
    std::unordered_map<uint64_t, RenderEntryPtr> dropped;
    std::lock_guard lock(s.mu);
    dropped.swap(s.entries);
    s.bytes = 0;
  }
}

Args RenderCache::Bind(const RenderEntry& e, std::span<const Value> args) {
  Args out(e.origins.size());
  BindInto(e, args, out);
  return out;
}

size_t RenderCache::BindInto(const RenderEntry& e, std::span<const Value> args, std::span<Value> out) {
  for (size_t i = 0; i < e.origins.size(); i++) {
    const auto& o = e.origins[i];
    if (o.arg < 0) {
      out[i] = e.constants[i];
      continue;
    }
    // Binding converted the argument (processParam) before the writer read it.
    const Value& a = args[static_cast<size_t>(o.arg)];
    out[i] = sqx::processParam(o.elem < 0 ? a : listElement(a, o.elem));
  }
  return e.origins.size();
}

RenderCache::Counts RenderCache::Stats() const {
  Counts c;
  for (auto& s : shards_) {
    std::lock_guard lock(s.mu);
    c.hits += s.hits;
    c.misses += s.misses;
    c.entries += s.entries.size();
    c.bytes += s.bytes;
  }
  return c;
}

}  // namespace pkg::dbx
