// The parse tree of a Template: nodes and their lists in a bump arena owned
// by the tree, every text a view into the tree's own copy of the source.
// Everything in the arena is trivially destructible, so the arena is freed
// in whole chunks. Never changed after Parse returns.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vesk::prose::detail {

using Path = std::span<const std::string_view>;  // "[i]" segments keep brackets

struct Filter {
  std::string_view name;
  std::span<const std::string_view> args;  // empty or one
};

struct CondValue {
  enum class Kind : uint8_t { String, Bool, Number, Variable };
  Kind kind = Kind::String;
  bool boolVal = false;
  std::string_view strVal;
  double numVal = 0;
  Path varPath;
};

struct Condition {
  bool negated = false;
  std::string_view op;  // "" for a truth test
  Path variable;
  CondValue value;
};

struct Node;
using NodeList = std::span<const Node* const>;

struct Node {
  enum class Kind : uint8_t { Text, Comment, Variable, Translation, Include, If, For };
  Kind kind;
  bool escapeHandledByChain = false;
  bool range = false;
  std::string_view text;  // Text, Comment; the key of a Translation; the name of an Include
  Path path;              // Variable; the collection of an array For
  std::span<const Filter> filters;
  NodeList thenNodes;          // If; the body of a For
  NodeList elseNodes;          // If
  const Condition* cond = nullptr;  // If
  std::string_view variable;   // For
  int64_t rangeStart = 0, rangeEnd = 0;
};

// Bump allocation for trivially destructible objects.
class Arena {
 public:
  template <class T>
  T* make() {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (raw(sizeof(T), alignof(T))) T();
  }
  // A copy of items in the arena.
  template <class T>
  std::span<const T> copy(const T* items, size_t n) {
    static_assert(std::is_trivially_destructible_v<T>);
    if (n == 0) return {};
    T* p = static_cast<T*>(raw(sizeof(T) * n, alignof(T)));
    for (size_t i = 0; i < n; i++) new (p + i) T(items[i]);
    return {p, n};
  }

 private:
  void* raw(size_t size, size_t align) {
    size_t at = (used_ + align - 1) & ~(align - 1);
    if (chunks_.empty() || at + size > cap_) {
      // Chunks double from small: most templates are a few words.
      next_ = std::min(next_ * 2, kMaxChunk);
      cap_ = std::max(next_, size);
      chunks_.emplace_back(new std::byte[cap_]);
      at = 0;
    }
    used_ = at + size;
    return chunks_.back().get() + at;
  }
  static constexpr size_t kMaxChunk = 16384;
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  size_t used_ = 0, cap_ = 0, next_ = 256;
};

struct Tree {
  std::unique_ptr<char[]> src;  // the source; every view points here
  size_t size = 0;
  Arena arena;
  NodeList nodes;
};

}  // namespace vesk::prose::detail
