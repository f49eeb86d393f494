#include "pkg/core/module_cache.h"

#include <algorithm>
#include <mutex>

namespace pkg::core {

bool pathWithin(std::string_view path, std::string_view dir) {
  if (!path.starts_with(dir)) return false;
  if (path.size() == dir.size()) return true;
  if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) return true;
  char next = path[dir.size()];
  return next == '/' || next == '\\';
}

std::string ModuleHomeCache::key(const std::vector<std::string>& containers, std::string_view privateDir,
                                 std::string_view module) {
  // NUL cannot occur in a path, so the parts cannot run into each other.
  std::string k;
  for (size_t i = 0; i < containers.size(); i++) {
    if (i) k += '\0';
    k += containers[i];
  }
  k += '\1';
  k += privateDir;
  k += '\1';
  k += module;
  return k;
}

std::string ModuleHomeCache::Get(const std::vector<std::string>& containers, std::string_view privateDir,
                                 std::string_view module) const {
  std::string k = key(containers, privateDir, module);
  std::shared_lock lock(mu_);
  auto it = m_.find(k);
  return it == m_.end() ? std::string() : it->second.home;
}

void ModuleHomeCache::Store(const std::vector<std::string>& containers, std::string_view privateDir,
                            std::string_view module, std::string home) {
  std::string k = key(containers, privateDir, module);
  std::unique_lock lock(mu_);
  auto [it, inserted] =
      m_.insert_or_assign(k, Entry{containers, std::string(privateDir), std::string(module), std::move(home)});
  if (!inserted) return;
  order_.push_back(std::move(k));
  while (m_.size() > kModuleCacheCap && !order_.empty()) {
    m_.erase(order_.front());
    order_.pop_front();
  }
  if (order_.size() > 2 * kModuleCacheCap + 16) {
    std::erase_if(order_, [&](const std::string& s) { return !m_.contains(s); });
  }
}

void ModuleHomeCache::forget(const std::vector<std::string>& dirs, std::string_view module) {
  std::unique_lock lock(mu_);
  std::erase_if(m_, [&](const auto& e) {
    const Entry& en = e.second;
    if (en.module != module) return false;
    for (const auto& d : dirs) {
      if (d.empty()) continue;
      if (d == en.privateDir) return true;
      if (std::find(en.containers.begin(), en.containers.end(), d) != en.containers.end()) return true;
    }
    return false;
  });
}

void ModuleHomeCache::clearUnder(const std::vector<std::string>& dirs) {
  std::unique_lock lock(mu_);
  std::erase_if(m_, [&](const auto& e) {
    const Entry& en = e.second;
    for (const auto& d : dirs) {
      if (pathWithin(en.privateDir, d)) return true;
      for (const auto& c : en.containers) {
        if (pathWithin(c, d)) return true;
      }
    }
    return false;
  });
}

size_t ModuleHomeCache::Size() const {
  std::shared_lock lock(mu_);
  return m_.size();
}

}  // namespace pkg::core
