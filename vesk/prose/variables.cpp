#include <algorithm>

#include "vesk/prose/template.h"
#include "vesk/prose/tree.h"

namespace vesk::prose {

namespace {

using detail::Node;
using detail::NodeList;

class Lister {
 public:
  void walk(const NodeList& nodes, std::vector<std::string_view>& scope) {
    for (const Node* n : nodes) {
      switch (n->kind) {
        case Node::Kind::Variable: addFirst(n->path, scope); break;
        case Node::Kind::If:
          addFirst(n->cond->variable, scope);
          if (!n->cond->op.empty() && n->cond->value.kind == detail::CondValue::Kind::Variable) {
            addFirst(n->cond->value.varPath, scope);
          }
          walk(n->thenNodes, scope);
          walk(n->elseNodes, scope);
          break;
        case Node::Kind::For:
          if (!n->range) addFirst(n->path, scope);
          scope.push_back(n->variable);
          walk(n->thenNodes, scope);
          scope.pop_back();
          break;
        default: break;
      }
    }
  }
  std::vector<std::string> names;

 private:
  void addFirst(detail::Path p, const std::vector<std::string_view>& scope) {
    if (p.empty() || p[0].empty()) return;
    if (std::find(scope.begin(), scope.end(), p[0]) != scope.end()) return;
    if (std::find(names.begin(), names.end(), p[0]) != names.end()) return;
    names.emplace_back(p[0]);
  }
};

}  // namespace

std::vector<std::string> Template::Variables() const {
  Lister l;
  if (!tree_) return {};
  std::vector<std::string_view> scope;
  l.walk(tree_->nodes, scope);
  return std::move(l.names);
}

}  // namespace vesk::prose
