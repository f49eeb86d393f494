// A bounded map from pattern text to compiled expression. A full map is
// emptied whole before the next store: no per-entry bookkeeping, bounded
// memory. Compiling happens outside the lock, so a slow compile never
// blocks look-ups of other patterns.
//
// Thread-safety: all methods may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vesk/regexp/regexp.h"

namespace vesk::regexp {

class Cache {
 public:
  explicit Cache(size_t capacity) : capacity_(capacity) {}

  // The compiled expression of pattern (engine syntax), compiling and
  // storing it on a miss; the compile error is returned and not stored.
  Result<std::shared_ptr<const Regexp>> Get(std::string_view pattern);
  size_t Size() const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  const size_t capacity_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<const Regexp>, Hash, std::equal_to<>> map_;
};

}  // namespace vesk::regexp
