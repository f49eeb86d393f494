#include "pkg/sqx/ast.h"
#include "vesk/text/unicode.h"

#include <array>

namespace pkg::sqx {

namespace {

constexpr std::array<std::string_view, 53> kNodeNames = {
    "*sqx.SelectQuery", "*sqx.InsertQuery", "*sqx.UpdateQuery", "*sqx.DeleteQuery",
    "*sqx.CreateTableQuery", "*sqx.CreateDatabaseQuery", "*sqx.CreateIndexQuery", "*sqx.AddColumnQuery",
    "*sqx.ChangeColumnQuery", "*sqx.ModifyColumnQuery", "*sqx.RenameColumnQuery", "*sqx.AlterDropQuery",
    "*sqx.AddIndexQuery", "*sqx.AddConstraintQuery", "*sqx.AddFKQuery", "*sqx.AlterAutoIncrementQuery",
    "*sqx.ConvertCharsetQuery", "*sqx.RenameTableQuery", "*sqx.TruncateQuery", "*sqx.DropDatabaseQuery",
    "*sqx.DropTableQuery", "*sqx.DropIndexQuery", "*sqx.ShowQuery", "*sqx.SetQuery", "*sqx.SavepointQuery",
    "*sqx.ReleaseSavepointQuery", "*sqx.RollbackToSavepointQuery",
    "*sqx.ColumnNameExpr", "*sqx.AllColumnsExpr", "*sqx.ConstantExpr", "*sqx.ParameterExpr",
    "*sqx.VariableExpr", "*sqx.AssignmentExpr", "*sqx.IdentExpr", "*sqx.BinaryExpr", "*sqx.UnaryExpr",
    "*sqx.ParenExpr", "*sqx.BetweenExpr", "*sqx.InExpr", "*sqx.CallExpr", "*sqx.CountExpr", "*sqx.CastExpr",
    "*sqx.CaseExpr", "*sqx.ThenExpr", "*sqx.GroupConcatExpr", "*sqx.WindowFuncExpr", "*sqx.DateIntervalExpr",
    "*sqx.ValuesExpr", "*sqx.SelectExpr", "*sqx.UnionExpr", "*sqx.CommonTableExpressionExpr",
    "*sqx.Table", "*sqx.FromExpr",
};
static_assert(kNodeNames.size() == static_cast<size_t>(NodeKind::FromExpr) + 1);

// Moves out the children of chain nodes (binary, unary, parentheses) that
// nobody else holds, so a long chain is freed by a loop instead of by one
// destructor call per link on the C++ stack.
void takeChain(ExprPtr& p, std::vector<ExprPtr>& out) {
  if (!p || p.use_count() != 1) return;
  switch (p->kind()) {
    case NodeKind::BinaryExpr:
    case NodeKind::UnaryExpr:
    case NodeKind::ParenExpr: out.push_back(std::move(p)); break;
    default: break;
  }
}

void releaseChain(std::vector<ExprPtr>& work) {
  while (!work.empty()) {
    ExprPtr p = std::move(work.back());
    work.pop_back();
    switch (p->kind()) {
      case NodeKind::BinaryExpr: {
        auto* b = static_cast<BinaryExpr*>(p.get());
        takeChain(b->Left, work);
        takeChain(b->Right, work);
        break;
      }
      case NodeKind::UnaryExpr: takeChain(static_cast<UnaryExpr*>(p.get())->Operand, work); break;
      case NodeKind::ParenExpr: takeChain(static_cast<ParenExpr*>(p.get())->X, work); break;
      default: break;
    }
    // p is freed here with its chain children already moved out.
  }
}

}  // namespace

std::string_view NodeTypeName(NodeKind k) {
  auto i = static_cast<size_t>(k);
  return i < kNodeNames.size() ? kNodeNames[i] : std::string_view("*sqx.Node");
}

namespace {
// Prints a node type's name with %T (and with %v and %s).
class nodeType final : public vesk::text::Formattable {
 public:
  explicit nodeType(NodeKind k) : k_(k) {}
  std::string String() const override { return std::string(NodeTypeName(k_)); }
  std::string_view TypeName() const override { return NodeTypeName(k_); }

 private:
  NodeKind k_;
};
}  // namespace

vesk::text::Arg TypeArg(NodeKind k) { return vesk::text::Arg(std::make_shared<const nodeType>(k)); }

BinaryExpr::~BinaryExpr() {
  std::vector<ExprPtr> work;
  takeChain(Left, work);
  takeChain(Right, work);
  releaseChain(work);
}

UnaryExpr::~UnaryExpr() {
  std::vector<ExprPtr> work;
  takeChain(Operand, work);
  releaseChain(work);
}

ParenExpr::~ParenExpr() {
  std::vector<ExprPtr> work;
  takeChain(X, work);
  releaseChain(work);
}

// The position of the leftmost operand, found by a loop along the left spine.
sqx::Position BinaryExpr::Position() const {
  const Expr* e = this;
  for (;;) {
    switch (e->kind()) {
      case NodeKind::BinaryExpr: e = static_cast<const BinaryExpr*>(e)->Left.get(); break;
      case NodeKind::ParenExpr: e = static_cast<const ParenExpr*>(e)->X.get(); break;
      case NodeKind::BetweenExpr: e = static_cast<const BetweenExpr*>(e)->LExpr.get(); break;
      default: return e->Position();
    }
    if (!e) return {};
  }
}

sqx::Position ParenExpr::Position() const {
  if (!X) return {};
  if (X->kind() == NodeKind::BinaryExpr) return static_cast<const BinaryExpr*>(X.get())->Position();
  // Nesting of parentheses is bounded by the parser; builders add one level.
  return X->Position();
}

sqx::Position UnionExpr::Position() const { return Expr ? Expr->Pos : sqx::Position{}; }
sqx::Position CommonTableExpressionExpr::Position() const { return Expr ? Expr->Pos : sqx::Position{}; }
sqx::Position FromExpr::Position() const { return From ? From->Position() : sqx::Position{}; }

std::string Table::FullName() const {
  if (!Alias.empty()) return Alias;
  if (!Database.empty()) return Database + "." + Name;
  return Name;
}

// ---- ExprEqual ----

namespace {


const Expr* unparen(const Expr* e) {
  while (e && e->kind() == NodeKind::ParenExpr) e = static_cast<const ParenExpr*>(e)->X.get();
  return e;
}

// Deeper trees than this compare unequal rather than risk the stack; left
// spines of binary chains are walked by a loop and do not count.
constexpr int kMaxEqualDepth = 2000;

bool exprEqual(const Expr* a, const Expr* b, int depth) {
  for (;;) {
    a = unparen(a);
    b = unparen(b);
    if (!a || !b) return a == b;
    if (a->kind() != b->kind()) return false;
    if (depth > kMaxEqualDepth) return false;
    switch (a->kind()) {
      case NodeKind::BinaryExpr: {
        auto* x = static_cast<const BinaryExpr*>(a);
        auto* y = static_cast<const BinaryExpr*>(b);
        if (x->Operator != y->Operator) return false;
        if (!exprEqual(x->Right.get(), y->Right.get(), depth + 1)) return false;
        a = x->Left.get();
        b = y->Left.get();
        continue;
      }
      case NodeKind::UnaryExpr: {
        auto* x = static_cast<const UnaryExpr*>(a);
        auto* y = static_cast<const UnaryExpr*>(b);
        if (x->Operator != y->Operator) return false;
        a = x->Operand.get();
        b = y->Operand.get();
        depth++;
        continue;
      }
      case NodeKind::CallExpr: {
        auto* x = static_cast<const CallExpr*>(a);
        auto* y = static_cast<const CallExpr*>(b);
        if (!vesk::text::EqualFoldASCII(x->Name, y->Name) || x->Args.size() != y->Args.size()) return false;
        for (size_t i = 0; i < x->Args.size(); i++) {
          if (!exprEqual(x->Args[i].get(), y->Args[i].get(), depth + 1)) return false;
        }
        return true;
      }
      case NodeKind::ConstantExpr: {
        auto* x = static_cast<const ConstantExpr*>(a);
        auto* y = static_cast<const ConstantExpr*>(b);
        if (x->Kind == y->Kind && (x->Kind == Type::NULL_ || x->Kind == Type::TRUE_ || x->Kind == Type::FALSE_)) {
          return vesk::text::EqualFoldASCII(x->Value, y->Value);
        }
        return x->Value == y->Value;
      }
      case NodeKind::ColumnNameExpr: {
        auto* x = static_cast<const ColumnNameExpr*>(a);
        auto* y = static_cast<const ColumnNameExpr*>(b);
        return x->Name == y->Name && x->Table == y->Table;
      }
      case NodeKind::CaseExpr: {
        auto* x = static_cast<const CaseExpr*>(a);
        auto* y = static_cast<const CaseExpr*>(b);
        if (x->WhenExprs.size() != y->WhenExprs.size()) return false;
        for (size_t i = 0; i < x->WhenExprs.size(); i++) {
          const auto& p = x->WhenExprs[i];
          const auto& q = y->WhenExprs[i];
          if (!p || !q) {
            if (p != q) return false;
            continue;
          }
          if (!exprEqual(p->Expr.get(), q->Expr.get(), depth + 1)) return false;
          if (!exprEqual(p->Then.get(), q->Then.get(), depth + 1)) return false;
        }
        a = x->Else.get();
        b = y->Else.get();
        depth++;
        continue;
      }
      case NodeKind::IdentExpr:
        return static_cast<const IdentExpr*>(a)->Name == static_cast<const IdentExpr*>(b)->Name;
      default: return false;
    }
  }
}

}  // namespace

bool ExprEqual(const Expr* a, const Expr* b) { return exprEqual(a, b, 0); }

// ---- joins ----

std::vector<JoinInfo> SelectQuery::GetJoins() {
  std::vector<JoinInfo> out;
  // Shares ownership with whoever holds this query (a query not held by a
  // shared_ptr is referred to without ownership).
  SelectQueryPtr self = weak_from_this().lock();
  if (!self) self = SelectQueryPtr(SelectQueryPtr(), this);
  for (size_t i = 0; i < From.size(); i++) {
    const std::vector<JoinPtr>* joins = nullptr;
    if (auto* t = AsPtr<sqx::Table>(From[i].get())) joins = &t->Joins;
    if (auto* f = AsPtr<FromExpr>(From[i].get())) joins = &f->Joins;
    if (!joins) continue;
    for (size_t j = 0; j < joins->size(); j++) {
      out.push_back(JoinInfo{self, static_cast<int64_t>(i), static_cast<int64_t>(j), (*joins)[j]});
    }
  }
  return out;
}

std::shared_ptr<JoinInfo> SelectQuery::FindJoinByTable(std::string_view name) {
  for (auto& info : GetJoins()) {
    if (!info.Join) continue;
    auto* t = AsPtr<sqx::Table>(info.Join->TableExpr.get());
    if (t && t->Name == name) return std::make_shared<JoinInfo>(std::move(info));
    const std::string& alias = !info.Join->Alias.empty() ? info.Join->Alias : (t ? t->Alias : info.Join->Alias);
    if (!alias.empty() && alias == name) return std::make_shared<JoinInfo>(std::move(info));
  }
  return nullptr;
}

std::string JoinInfo::GetTableName() const {
  auto* t = Join ? AsPtr<sqx::Table>(Join->TableExpr.get()) : nullptr;
  return t ? t->Name : std::string();
}

std::string JoinInfo::GetTableAlias() const {
  if (!Join) return {};
  if (!Join->Alias.empty()) return Join->Alias;
  auto* t = AsPtr<sqx::Table>(Join->TableExpr.get());
  return t ? t->Alias : std::string();
}

std::string JoinInfo::GetTableIdentifier() const {
  std::string alias = GetTableAlias();
  return alias.empty() ? GetTableName() : alias;
}

bool JoinInfo::IsTable() const { return Join && AsPtr<sqx::Table>(Join->TableExpr.get()) != nullptr; }

}  // namespace pkg::sqx
