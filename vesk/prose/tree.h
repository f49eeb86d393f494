// The parse tree of a Template: nodes in an arena owned by the tree, every
// text a view into the tree's own copy of the source. Never changed after
// Parse returns.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::prose::detail {

using Path = std::vector<std::string_view>;  // "[i]" segments keep brackets

struct Filter {
  std::string_view name;
  std::vector<std::string_view> args;  // empty or one
};

struct CondValue {
  enum class Kind : uint8_t { String, Bool, Number, Variable };
  Kind kind = Kind::String;
  std::string_view strVal;
  double numVal = 0;
  bool boolVal = false;
  Path varPath;
};

struct Condition {
  bool negated = false;
  Path variable;
  std::string_view op;  // "" for a truth test
  CondValue value;
};

struct Node;
using NodeList = std::vector<const Node*>;

struct Node {
  enum class Kind : uint8_t { Text, Comment, Variable, Translation, Include, If, For };
  Kind kind;
  std::string_view text;  // Text, Comment; the key of a Translation; the name of an Include
  Path path;              // Variable; the collection of an array For
  std::vector<Filter> filters;
  bool escapeHandledByChain = false;
  Condition cond;       // If
  NodeList thenNodes;   // If; the body of a For
  NodeList elseNodes;   // If
  std::string_view variable;  // For
  bool range = false;
  int64_t rangeStart = 0, rangeEnd = 0;
};

struct Tree {
  std::unique_ptr<char[]> src;  // the source; every view points here
  size_t size = 0;
  std::deque<Node> arena;
  NodeList nodes;
};

}  // namespace vesk::prose::detail
