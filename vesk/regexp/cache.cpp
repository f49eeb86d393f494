#include "vesk/regexp/cache.h"

namespace vesk::regexp {

Result<std::shared_ptr<const Regexp>> Cache::Get(std::string_view pattern) {
  {
    std::lock_guard lock(mu_);
    if (auto it = map_.find(pattern); it != map_.end()) return it->second;
  }
  auto re = VOK_TRY(Regexp::Compile(pattern));
  std::lock_guard lock(mu_);
  if (map_.size() >= capacity_) map_ = {};
  map_.insert_or_assign(std::string(pattern), re);
  return re;
}

size_t Cache::Size() const {
  std::lock_guard lock(mu_);
  return map_.size();
}

}  // namespace vesk::regexp
