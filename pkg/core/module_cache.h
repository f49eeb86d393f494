// The module caches: a module folder's parsed definition files (manifest,
// permissions, models, settings blocks) and the home folder each module
// resolves to for a given set of module folders. Parsing happens once per
// module folder for every tenant of a registry; entries are dropped by
// folder when files change.
//
// Each cache is bounded (kModuleCacheCap entries): when full, the oldest
// entry goes, and a later reader parses that module again.
//
// Thread-safety: every operation may be called from any thread. Each cache
// has its own lock, a leaf: no other lock is taken while it is held, so a
// caller may hold the registry's or a tenant's lock.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/task/rwmutex.h"

namespace pkg::core {

inline constexpr size_t kModuleCacheCap = 50000;

// Whether path lies within dir: equal, or below it after a separator.
bool pathWithin(std::string_view path, std::string_view dir);

// One cache per value type, keyed by a module folder's path (the module's
// home joined with its name).
template <class V>
class ModuleCache {
 public:
  using Ptr = std::shared_ptr<const V>;

  Ptr Get(const std::string& key) const {
    std::shared_lock lock(mu_);
    auto it = m_.find(key);
    return it == m_.end() ? nullptr : it->second;
  }

  void Store(const std::string& key, Ptr value) {
    std::unique_lock lock(mu_);
    auto [it, inserted] = m_.insert_or_assign(key, std::move(value));
    if (!inserted) return;
    order_.push_back(key);
    trim();
  }

  // Drops key and every entry that lies within it.
  void forgetKey(std::string_view key) {
    std::unique_lock lock(mu_);
    std::erase_if(m_, [&](const auto& e) { return pathWithin(e.first, key); });
  }

  void clearUnder(const std::vector<std::string>& dirs) {
    std::unique_lock lock(mu_);
    std::erase_if(m_, [&](const auto& e) {
      for (const auto& d : dirs) {
        if (pathWithin(e.first, d)) return true;
      }
      return false;
    });
  }

  size_t Size() const {
    std::shared_lock lock(mu_);
    return m_.size();
  }

 private:
  // order_ may name keys already dropped; they are skipped as they come up,
  // and it is rebuilt when it grows well past the map.
  void trim() {
    while (m_.size() > kModuleCacheCap && !order_.empty()) {
      m_.erase(order_.front());
      order_.pop_front();
    }
    if (order_.size() > 2 * kModuleCacheCap + 16) {
      std::deque<std::string> kept;
      for (auto& k : order_) {
        if (m_.contains(k)) kept.push_back(std::move(k));
      }
      order_ = std::move(kept);
    }
  }

  mutable vesk::task::RWMutex mu_;
  std::unordered_map<std::string, Ptr> m_;
  std::deque<std::string> order_;
};

// Which folder a module's own folder lies in, per (module folders, private
// folder, module). Only found homes are stored.
class ModuleHomeCache {
 public:
  // containers: the context's module folders, in order, empty ones dropped.
  std::string Get(const std::vector<std::string>& containers, std::string_view privateDir, std::string_view module) const;
  void Store(const std::vector<std::string>& containers, std::string_view privateDir, std::string_view module,
             std::string home);
  // Drops the module's entries where a non-empty folder of dirs equals one
  // of the entry's containers or its private folder.
  void forget(const std::vector<std::string>& dirs, std::string_view module);
  void clearUnder(const std::vector<std::string>& dirs);
  size_t Size() const;

 private:
  struct Entry {
    std::vector<std::string> containers;
    std::string privateDir;
    std::string module;
    std::string home;
  };
  static std::string key(const std::vector<std::string>& containers, std::string_view privateDir, std::string_view module);

  mutable vesk::task::RWMutex mu_;
  std::unordered_map<std::string, Entry> m_;
  std::deque<std::string> order_;
};

}  // namespace pkg::core
