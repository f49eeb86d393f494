#include "pkg/ratelimit/sliding.h"

#include <algorithm>

namespace pkg::ratelimit {

Sliding::Sliding(std::chrono::nanoseconds window, int max, Now now, size_t maxKeys)
    : window_(window), max_(max), maxKeys_(std::max<size_t>(maxKeys, 1)), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
}

void Sliding::trim(Hits& hits, Instant now) const {
  while (!hits.empty() && now - hits.front() >= window_) hits.pop_front();
}

void Sliding::makeRoom(Instant now) {
  for (auto it = keys_.begin(); it != keys_.end();) {
    trim(it->second, now);
    it = it->second.empty() ? keys_.erase(it) : std::next(it);
  }
  if (keys_.size() < maxKeys_) return;
  auto oldest = std::min_element(keys_.begin(), keys_.end(),
                                 [](const auto& a, const auto& b) { return a.second.back() < b.second.back(); });
  keys_.erase(oldest);
}

bool Sliding::Allow(std::string_view key) {
  Instant now = now_();
  std::lock_guard lock(mu_);
  auto it = keys_.find(key);
  if (it == keys_.end()) {
    if (max_ <= 0) return false;
    if (keys_.size() >= maxKeys_) makeRoom(now);
    keys_.emplace(std::string(key), Hits{now});
    return true;
  }
  trim(it->second, now);
  if (static_cast<int64_t>(it->second.size()) >= max_) return false;
  it->second.push_back(now);
  return true;
}

int Sliding::Count(std::string_view key) {
  Instant now = now_();
  std::lock_guard lock(mu_);
  auto it = keys_.find(key);
  if (it == keys_.end()) return 0;
  trim(it->second, now);
  return static_cast<int>(it->second.size());
}

void Sliding::Reset(std::string_view key) {
  std::lock_guard lock(mu_);
  auto it = keys_.find(key);
  if (it != keys_.end()) keys_.erase(it);
}

size_t Sliding::Keys() {
  std::lock_guard lock(mu_);
  return keys_.size();
}

}  // namespace pkg::ratelimit
