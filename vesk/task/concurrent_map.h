// ConcurrentMap: a map that many threads read and fill at once, for the
// registry's per-key tables (software locks, software versions, stores being
// converted). Values are held by shared_ptr and never move: a value handed
// out keeps its address for as long as anyone holds it, and a key keeps the
// same value until it is deleted, so LoadOrStore gives every caller of one
// key the same object.
//
// Thread-safety: every operation may be called from any thread. Range sees a
// copy of the entries taken at its start, and calls f without the lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk::task {

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class ConcurrentMap {
 public:
  using Ptr = std::shared_ptr<V>;

  // The value stored under key, or null.
  template <class Q>
  Ptr Load(const Q& key) const {
    std::shared_lock lock(mu_);
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second;
  }

  // Sets the value of key.
  void Store(const K& key, Ptr value) {
    std::unique_lock lock(mu_);
    map_[key] = std::move(value);
  }

  // The value already stored under key with true, or else stores the one
  // that make() builds and returns it with false. make runs under the lock,
  // at most once, and only when the key is missing.
  template <class Make>
  std::pair<Ptr, bool> LoadOrStoreWith(const K& key, Make&& make) {
    {
      std::shared_lock lock(mu_);
      auto it = map_.find(key);
      if (it != map_.end()) return {it->second, true};
    }
    std::unique_lock lock(mu_);
    auto [it, inserted] = map_.try_emplace(key);
    if (inserted) it->second = make();
    return {it->second, !inserted};
  }

  // The value already stored under key with true, or else value, now
  // stored, with false.
  std::pair<Ptr, bool> LoadOrStore(const K& key, Ptr value) {
    return LoadOrStoreWith(key, [&] { return std::move(value); });
  }

  // Removes key; the value it had, or null.
  Ptr LoadAndDelete(const K& key) {
    std::unique_lock lock(mu_);
    auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    Ptr v = std::move(it->second);
    map_.erase(it);
    return v;
  }

  void Delete(const K& key) { (void)LoadAndDelete(key); }

  // Calls f(key, value) for each entry present when Range began, until f
  // answers false. The order is unspecified.
  void Range(const std::function<bool(const K&, const Ptr&)>& f) const {
    std::vector<std::pair<K, Ptr>> copy;
    {
      std::shared_lock lock(mu_);
      copy.assign(map_.begin(), map_.end());
    }
    for (const auto& [k, v] : copy) {
      if (!f(k, v)) return;
    }
  }

  size_t Size() const {
    std::shared_lock lock(mu_);
    return map_.size();
  }

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<K, Ptr, Hash, Eq> map_;
};

}  // namespace vesk::task
