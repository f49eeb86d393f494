#include "vesk/ast/ast.h"

#include "vesk/ast/printer.h"

namespace vesk::ast {

ast::Position Node::Position() const {
  auto* self = const_cast<Node*>(this);
  switch (kind) {
    case NodeKind::BinaryExpr: return static_cast<BinaryExpr*>(self)->Left->Position();
    case NodeKind::TernaryExpr: return static_cast<TernaryExpr*>(self)->Left->Position();
    case NodeKind::CallExpr: return static_cast<CallExpr*>(self)->Ident->Position();
    case NodeKind::NewInstanceExpr: return static_cast<NewInstanceExpr*>(self)->Name->Position();
    case NodeKind::SelectorExpr: return static_cast<SelectorExpr*>(self)->X->Position();
    case NodeKind::IndexExpr: return static_cast<IndexExpr*>(self)->Left->Position();
    case NodeKind::TypeofExpr: return static_cast<TypeofExpr*>(self)->Expr->Position();
    case NodeKind::ExprStmt: return static_cast<ExprStmt*>(self)->Expr->Position();
    case NodeKind::AsignStmt: return static_cast<AsignStmt*>(self)->Left->Position();
    case NodeKind::IncStmt: return static_cast<IncStmt*>(self)->Left->Position();
    case NodeKind::BlockStmt: return static_cast<BlockStmt*>(self)->Lbrace;
    case NodeKind::CallStmt: return static_cast<CallStmt*>(self)->CallExpr->Position();
    case NodeKind::TailCallStmt: return static_cast<TailCallStmt*>(self)->CallExpr->Position();
    case NodeKind::AwaitStmt: return static_cast<AwaitStmt*>(self)->AwaitExpr->Pos;
    case NodeKind::VoidStmt: return static_cast<VoidStmt*>(self)->VoidExpr->Pos;
    default: break;
  }
  return Visit(self, [](auto* n) -> ast::Position {
    if constexpr (requires { n->Pos; }) {
      return n->Pos;
    } else {
      return {};
    }
  });
}

bool Node::IsExpr() const {
  switch (kind) {
#define VESK_X(T) case NodeKind::T:
    VESK_AST_EXPRS(VESK_X)
#undef VESK_X
    case NodeKind::CallStmt:
    case NodeKind::AwaitStmt:
    case NodeKind::VoidStmt:
    case NodeKind::TailCallStmt:
      return true;
    default:
      return false;
  }
}

bool Node::IsStmt() const {
  switch (kind) {
#define VESK_X(T) case NodeKind::T:
    VESK_AST_STMTS(VESK_X)
#undef VESK_X
    return true;
    default:
      return false;
  }
}

bool Node::IsDecl() const {
  switch (kind) {
    case NodeKind::VarDeclStmt:
    case NodeKind::FuncDeclStmt:
    case NodeKind::ClassDeclStmt:
    case NodeKind::EnumDeclStmt:
    case NodeKind::ArrayDeclDestructuringedStmt:
    case NodeKind::ObjDeclDestructuringedStmt:
      return true;
    default:
      return false;
  }
}

std::string_view Node::TypeName() const {
  return Visit(const_cast<Node*>(this), [](auto* n) { return std::remove_pointer_t<decltype(n)>::kTypeName; });
}

ImportStmt* File::Import(std::string_view name) const {
  for (auto* imp : Imports) {
    if (imp->Alias == name) return imp;
  }
  return nullptr;
}

namespace {

class NodeValue final : public text::Formattable {
 public:
  explicit NodeValue(const Node* n) : n_(n), type_("*" + std::string(n->TypeName())) {}
  std::string String() const override {
    auto s = Sprint(n_);
    return s ? *s : s.error().Text();
  }
  std::string_view TypeName() const override { return type_; }

 private:
  const Node* n_;
  std::string type_;
};

}  // namespace

text::Arg NodeArg(const Node* n) {
  if (!n) return text::Arg();
  return text::Arg(std::static_pointer_cast<const text::Formattable>(std::make_shared<NodeValue>(n)));
}

std::vector<VarDeclStmt*> Decls(Node* stmt) {
  if (auto* v = As<VarDeclStmt>(stmt)) return {v};
  if (auto* l = As<DeclListStmt>(stmt)) return std::vector<VarDeclStmt*>(l->List.begin(), l->List.end());
  return {};
}

}  // namespace vesk::ast
