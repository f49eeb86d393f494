#include "pkg/sqx/walk.h"

#include <unordered_set>

#include "vesk/text/gofmt.h"

namespace pkg::sqx {

namespace errorx = vesk::errorx;
using vesk::Result;

namespace {

[[gnu::cold]] errorx::Error tooDeep() { return errorx::New("expression nested too deeply"); }

// Follows the left operands of binary nodes (through parentheses, which
// have nothing else to visit) and returns the first other node; the binary
// nodes passed are in spine, outermost first.
const ExprPtr* leftSpine(const ExprPtr& e, std::vector<const BinaryExpr*>& spine) {
  const ExprPtr* cur = &e;
  while (*cur) {
    if ((*cur)->kind() == NodeKind::BinaryExpr) {
      spine.push_back(static_cast<const BinaryExpr*>(cur->get()));
      cur = &spine.back()->Left;
    } else if ((*cur)->kind() == NodeKind::ParenExpr) {
      cur = &static_cast<const ParenExpr*>(cur->get())->X;
    } else {
      break;
    }
  }
  return cur;
}

}  // namespace

errorx::Error walker::statement(const QueryPtr& q, int depth) const {
  switch (q->kind()) {
    case NodeKind::SelectQuery: return selectStatement(std::static_pointer_cast<SelectQuery>(q), depth);
    case NodeKind::InsertQuery: {
      auto* ins = static_cast<InsertQuery*>(q.get());
      if (ins->Table && onTable) onTable(ins->Table->Database, ins->Table->Name);
      if (ins->Select) {
        if (auto err = selectStatement(ins->Select, depth + 1)) return err;
      }
      for (const auto& v : ins->Values) {
        if (auto err = expr(v, depth + 1)) return err;
      }
      for (const auto& row : ins->BatchValues) {
        for (const auto& v : row) {
          if (auto err = expr(v, depth + 1)) return err;
        }
      }
      for (const auto& cv : ins->UpdateColumns) {
        if (auto err = expr(cv.Expr, depth + 1)) return err;
      }
      return {};
    }
    case NodeKind::UpdateQuery: {
      auto* up = static_cast<UpdateQuery*>(q.get());
      if (up->Table) {
        if (auto err = from(up->Table, depth + 1)) return err;
      }
      if (up->WherePart) {
        if (auto err = expr(up->WherePart->Expr, depth + 1)) return err;
      }
      for (const auto& cv : up->Columns) {
        if (auto err = expr(cv.Expr, depth + 1)) return err;
      }
      for (const auto& oc : up->OrderByPart) {
        if (auto err = expr(oc->Expr, depth + 1)) return err;
      }
      return {};
    }
    case NodeKind::DeleteQuery: {
      auto* del = static_cast<DeleteQuery*>(q.get());
      if (del->Table) {
        if (auto err = from(del->Table, depth + 1)) return err;
      }
      if (del->WherePart) return expr(del->WherePart->Expr, depth + 1);
      return {};
    }
    default: return errorx::Errorf("unsupported statement %T", TypeArg(q->kind()));
  }
}

errorx::Error walker::selectStatement(const SelectQueryPtr& q, int depth) const {
  if (depth > kMaxWalkDepth) return tooDeep();
  if (onSelect) {
    if (auto err = onSelect(q)) return err;
  }
  for (const auto& cte : q->CommonTableExpressions) {
    if (cte->Expr) {
      if (auto err = selectStatement(cte->Expr, depth + 1)) return err;
    }
  }
  for (const auto& f : q->From) {
    if (auto err = from(f, depth + 1)) return err;
  }
  for (const auto& c : q->Columns) {
    if (auto err = expr(c, depth + 1)) return err;
  }
  if (q->WherePart) {
    if (auto err = expr(q->WherePart->Expr, depth + 1)) return err;
  }
  for (const auto& g : q->GroupByPart) {
    if (auto err = expr(g, depth + 1)) return err;
  }
  if (q->HavingPart) {
    if (auto err = expr(q->HavingPart->Expr, depth + 1)) return err;
  }
  for (const auto& oc : q->OrderByPart) {
    if (auto err = expr(oc->Expr, depth + 1)) return err;
  }
  for (const auto& u : q->UnionPart) {
    if (u->Expr) {
      if (auto err = selectStatement(u->Expr, depth + 1)) return err;
    }
  }
  return {};
}

errorx::Error walker::from(const SqlFromPtr& f, int depth) const {
  if (depth > kMaxWalkDepth) return tooDeep();
  if (!f) return errorx::Errorf("unsupported FROM shape %T", vesk::text::Arg());
  switch (f->kind()) {
    case NodeKind::Table: {
      auto* t = static_cast<Table*>(f.get());
      if (onTable) onTable(t->Database, t->Name);
      if (!t->Alias.empty() && onAlias) onAlias(t->Alias);
      return joins(t->Joins, depth + 1);
    }
    case NodeKind::FromExpr: {
      auto* fe = static_cast<FromExpr*>(f.get());
      if (!fe->Alias.empty() && onAlias) onAlias(fe->Alias);
      if (auto err = expr(fe->From, depth + 1)) return err;
      return joins(fe->Joins, depth + 1);
    }
    case NodeKind::ParenExpr: return expr(std::static_pointer_cast<ParenExpr>(f), depth + 1);
    default: return errorx::Errorf("unsupported FROM shape %T", TypeArg(f->kind()));
  }
}

errorx::Error walker::joins(const std::vector<JoinPtr>& js, int depth) const {
  for (const auto& j : js) {
    if (!j) continue;
    if (!j->Alias.empty() && onAlias) onAlias(j->Alias);
    if (auto err = from(j->TableExpr, depth + 1)) return err;
    if (auto err = expr(j->On, depth + 1)) return err;
  }
  return {};
}

errorx::Error walker::expr(const ExprPtr& e, int depth) const {
  if (!e) return {};
  if (depth > kMaxWalkDepth) return tooDeep();
  auto all = [&](const std::vector<ExprPtr>& list) -> errorx::Error {
    for (const auto& x : list) {
      if (auto err = expr(x, depth + 1)) return err;
    }
    return {};
  };
  switch (e->kind()) {
    case NodeKind::AllColumnsExpr:
    case NodeKind::ColumnNameExpr:
    case NodeKind::ConstantExpr:
    case NodeKind::IdentExpr:
    case NodeKind::ParameterExpr:
    case NodeKind::ValuesExpr:
    case NodeKind::VariableExpr: return {};
    case NodeKind::AssignmentExpr: return expr(static_cast<AssignmentExpr*>(e.get())->Value, depth + 1);
    case NodeKind::BetweenExpr: {
      auto* b = static_cast<BetweenExpr*>(e.get());
      if (auto err = expr(b->LExpr, depth + 1)) return err;
      return expr(b->RExpr, depth + 1);
    }
    case NodeKind::BinaryExpr: {
      // Left spine by a loop: operator chains (and the parentheses that
      // merged conditions put in them) can be thousands long.
      // Nested walks push above base and cut back to their own base, so
      // this chain keeps [base, end) by index.
      const size_t base = spines_.size();
      struct Cut {
        std::vector<const BinaryExpr*>& v;
        size_t n;
        ~Cut() { v.resize(n); }
      } cut{spines_, base};
      const ExprPtr* cur = leftSpine(e, spines_);
      const size_t end = spines_.size();
      if (auto err = expr(*cur, depth + 1)) return err;
      for (size_t i = end; i-- > base;) {
        if (auto err = expr(spines_[i]->Right, depth + 1)) return err;
      }
      return {};
    }
    case NodeKind::CallExpr: return all(static_cast<CallExpr*>(e.get())->Args);
    case NodeKind::CaseExpr: {
      auto* c = static_cast<CaseExpr*>(e.get());
      for (const auto& w : c->WhenExprs) {
        if (!w) continue;
        if (auto err = expr(w->Expr, depth + 1)) return err;
        if (auto err = expr(w->Then, depth + 1)) return err;
      }
      return expr(c->Else, depth + 1);
    }
    case NodeKind::CastExpr: return expr(static_cast<CastExpr*>(e.get())->Value, depth + 1);
    case NodeKind::CountExpr: return all(static_cast<CountExpr*>(e.get())->Expressions);
    case NodeKind::DateIntervalExpr: return expr(static_cast<DateIntervalExpr*>(e.get())->ValueExpr, depth + 1);
    case NodeKind::GroupConcatExpr: {
      auto* g = static_cast<GroupConcatExpr*>(e.get());
      if (auto err = expr(g->Separator, depth + 1)) return err;
      if (auto err = all(g->Expressions)) return err;
      for (const auto& oc : g->OrderByPart) {
        if (auto err = expr(oc->Expr, depth + 1)) return err;
      }
      return {};
    }
    case NodeKind::InExpr: return all(static_cast<InExpr*>(e.get())->Values);
    case NodeKind::ParenExpr: return expr(static_cast<ParenExpr*>(e.get())->X, depth + 1);
    case NodeKind::SelectExpr: return expr(static_cast<SelectExpr*>(e.get())->Expr, depth + 1);
    case NodeKind::SelectQuery: return selectStatement(std::static_pointer_cast<SelectQuery>(e), depth + 1);
    case NodeKind::UnaryExpr: return expr(static_cast<UnaryExpr*>(e.get())->Operand, depth + 1);
    case NodeKind::WindowFuncExpr: {
      auto* w = static_cast<WindowFuncExpr*>(e.get());
      if (auto err = expr(w->Expr, depth + 1)) return err;
      for (const auto& oc : w->OrderExprs) {
        if (auto err = expr(oc->Expr, depth + 1)) return err;
      }
      return {};
    }
    default: return errorx::Errorf("unsupported expression %T", TypeArg(e->kind()));
  }
}

Result<std::vector<std::string>> StatementTables(const QueryPtr& q) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  walker w;
  w.onSelect = [](const SelectQueryPtr& s) -> errorx::Error {
    if (!s->CommonTableExpressions.empty()) return errorx::New("common table expressions (WITH) are not supported");
    return {};
  };
  // The database stays in the name so that a guard never takes another
  // database's table for one of its own.
  w.onTable = [&](const std::string& db, const std::string& name) {
    std::string full = db.empty() ? name : db + "." + name;
    if (seen.insert(full).second) names.push_back(std::move(full));
  };
  if (!q) return std::unexpected(errorx::Wrap(errorx::Errorf("unsupported statement %T", vesk::text::Arg()), "table analysis"));
  if (auto err = w.statement(q)) return std::unexpected(errorx::Wrap(err, "table analysis"));
  return names;
}

Result<std::vector<QueryPtr>> GetQueries(const QueryPtr& q) {
  std::vector<QueryPtr> out;
  if (!q) {
    return std::unexpected(
        errorx::Wrap(errorx::Errorf("unsupported statement %T", vesk::text::Arg()), "cannot list the queries"));
  }
  switch (q->kind()) {
    case NodeKind::InsertQuery:
    case NodeKind::UpdateQuery:
    case NodeKind::DeleteQuery: out.push_back(q); break;
    default: break;
  }
  walker w;
  w.onSelect = [&](const SelectQueryPtr& s) -> errorx::Error {
    if (!s->From.empty()) out.push_back(s);
    return {};
  };
  if (auto err = w.statement(q)) return std::unexpected(errorx::Wrap(err, "cannot list the queries"));
  return out;
}

namespace {

errorx::Error columnRefs(const ExprPtr& e, std::vector<std::shared_ptr<ColumnNameExpr>>& out, int depth) {
  if (!e) return {};
  if (depth > kMaxWalkDepth) return tooDeep();
  switch (e->kind()) {
    case NodeKind::ColumnNameExpr: out.push_back(std::static_pointer_cast<ColumnNameExpr>(e)); return {};
    case NodeKind::ConstantExpr:
    case NodeKind::ParameterExpr: return {};
    case NodeKind::BetweenExpr: {
      auto* b = static_cast<BetweenExpr*>(e.get());
      if (auto err = columnRefs(b->LExpr, out, depth + 1)) return err;
      return columnRefs(b->RExpr, out, depth + 1);
    }
    case NodeKind::BinaryExpr: {
      std::vector<const BinaryExpr*> spine;
      const ExprPtr* cur = leftSpine(e, spine);
      if (auto err = columnRefs(*cur, out, depth + 1)) return err;
      for (size_t i = spine.size(); i-- > 0;) {
        if (auto err = columnRefs(spine[i]->Right, out, depth + 1)) return err;
      }
      return {};
    }
    case NodeKind::CallExpr:
      for (const auto& a : static_cast<CallExpr*>(e.get())->Args) {
        if (auto err = columnRefs(a, out, depth + 1)) return err;
      }
      return {};
    case NodeKind::CaseExpr: {
      auto* c = static_cast<CaseExpr*>(e.get());
      for (const auto& w : c->WhenExprs) {
        if (!w) continue;
        if (auto err = columnRefs(w->Expr, out, depth + 1)) return err;
        if (auto err = columnRefs(w->Then, out, depth + 1)) return err;
      }
      return columnRefs(c->Else, out, depth + 1);
    }
    case NodeKind::InExpr:
      for (const auto& v : static_cast<InExpr*>(e.get())->Values) {
        if (auto err = columnRefs(v, out, depth + 1)) return err;
      }
      return {};
    case NodeKind::ParenExpr: return columnRefs(static_cast<ParenExpr*>(e.get())->X, out, depth + 1);
    case NodeKind::UnaryExpr: return columnRefs(static_cast<UnaryExpr*>(e.get())->Operand, out, depth + 1);
    default: return errorx::Errorf("column analysis: unsupported expression %T", TypeArg(e->kind()));
  }
}

}  // namespace

Result<std::vector<std::shared_ptr<ColumnNameExpr>>> ColumnRefs(const ExprPtr& e) {
  std::vector<std::shared_ptr<ColumnNameExpr>> out;
  if (auto err = columnRefs(e, out, 0)) return std::unexpected(err);
  return out;
}

bool hasFilterColumn(const Expr* cond, std::string_view alias, std::string_view table, std::string_view column) {
  // Any match answers yes, so the search order does not matter: a work
  // list keeps long chains off the C++ stack.
  std::vector<const Expr*> work;
  if (cond) work.push_back(cond);
  while (!work.empty()) {
    const Expr* e = work.back();
    work.pop_back();
    switch (e->kind()) {
      case NodeKind::ParenExpr:
        if (auto* x = static_cast<const ParenExpr*>(e)->X.get()) work.push_back(x);
        break;
      case NodeKind::BinaryExpr: {
        auto* b = static_cast<const BinaryExpr*>(e);
        if ((b->Operator == Type::AND || b->Operator == Type::OR) && b->Right) work.push_back(b->Right.get());
        if (b->Left) work.push_back(b->Left.get());
        break;
      }
      case NodeKind::ColumnNameExpr: {
        auto* c = static_cast<const ColumnNameExpr*>(e);
        if (c->Name == column && (c->Table.empty() || c->Table == alias || c->Table == table)) return true;
        break;
      }
      default: break;
    }
  }
  return false;
}

Result<bool> HasFilterColumn(const QueryPtr& q, std::string_view column) {
  if (!q) return false;
  switch (q->kind()) {
    case NodeKind::SelectQuery: {
      auto* s = static_cast<SelectQuery*>(q.get());
      const Table* main = nullptr;
      for (const auto& f : s->From) {
        if ((main = AsPtr<Table>(f.get()))) break;
      }
      if (!main) return false;
      if (s->WherePart && hasFilterColumn(s->WherePart->Expr.get(), main->Alias, main->Name, column)) return true;
      return s->HavingPart && hasFilterColumn(s->HavingPart->Expr.get(), main->Alias, main->Name, column);
    }
    case NodeKind::UpdateQuery:
    case NodeKind::DeleteQuery: {
      const Table* main;
      const WherePart* where;
      if (q->kind() == NodeKind::UpdateQuery) {
        main = static_cast<UpdateQuery*>(q.get())->Table.get();
        where = static_cast<UpdateQuery*>(q.get())->WherePart.get();
      } else {
        main = static_cast<DeleteQuery*>(q.get())->Table.get();
        where = static_cast<DeleteQuery*>(q.get())->WherePart.get();
      }
      if (!main || !where) return false;
      return hasFilterColumn(where->Expr.get(), main->Alias, main->Name, column);
    }
    case NodeKind::InsertQuery:
      return std::unexpected(errorx::Errorf("cannot inspect the filter of a %T statement", TypeArg(q->kind())));
    default: return false;
  }
}

// ---- qualified-column search ----

namespace {

bool namesQualifiedColumn(const Expr* cond, std::string_view qualifier, std::string_view column) {
  std::vector<const Expr*> work;
  if (cond) work.push_back(cond);
  while (!work.empty()) {
    const Expr* e = work.back();
    work.pop_back();
    auto push = [&](const ExprPtr& x) {
      if (x) work.push_back(x.get());
    };
    switch (e->kind()) {
      case NodeKind::ColumnNameExpr: {
        auto* c = static_cast<const ColumnNameExpr*>(e);
        if (c->Name == column && c->Table == qualifier) return true;
        break;
      }
      case NodeKind::BetweenExpr:
        push(static_cast<const BetweenExpr*>(e)->RExpr);
        push(static_cast<const BetweenExpr*>(e)->LExpr);
        break;
      case NodeKind::BinaryExpr:
        push(static_cast<const BinaryExpr*>(e)->Right);
        push(static_cast<const BinaryExpr*>(e)->Left);
        break;
      case NodeKind::CallExpr:
        for (const auto& a : static_cast<const CallExpr*>(e)->Args) push(a);
        break;
      case NodeKind::CaseExpr: {
        auto* c = static_cast<const CaseExpr*>(e);
        push(c->Else);
        for (const auto& w : c->WhenExprs) {
          if (!w) continue;
          push(w->Then);
          push(w->Expr);
        }
        break;
      }
      case NodeKind::CastExpr: push(static_cast<const CastExpr*>(e)->Value); break;
      case NodeKind::InExpr:
        for (const auto& v : static_cast<const InExpr*>(e)->Values) push(v);
        break;
      case NodeKind::ParenExpr: push(static_cast<const ParenExpr*>(e)->X); break;
      case NodeKind::UnaryExpr: push(static_cast<const UnaryExpr*>(e)->Operand); break;
      default: break;
    }
  }
  return false;
}

bool joinsNameQualifiedColumn(const std::vector<JoinPtr>& joins, std::string_view qualifier, std::string_view column,
                              int depth) {
  if (depth > kMaxWalkDepth) return false;
  for (const auto& j : joins) {
    if (!j) continue;
    if (namesQualifiedColumn(j->On.get(), qualifier, column)) return true;
    const std::vector<JoinPtr>* inner = nullptr;
    if (auto* t = AsPtr<Table>(j->TableExpr.get())) inner = &t->Joins;
    if (auto* f = AsPtr<FromExpr>(j->TableExpr.get())) inner = &f->Joins;
    if (inner && joinsNameQualifiedColumn(*inner, qualifier, column, depth + 1)) return true;
  }
  return false;
}

}  // namespace

bool SelectQuery::NamesQualifiedColumn(std::string_view qualifier, std::string_view column) const {
  if (WherePart && namesQualifiedColumn(WherePart->Expr.get(), qualifier, column)) return true;
  if (HavingPart && namesQualifiedColumn(HavingPart->Expr.get(), qualifier, column)) return true;
  for (const auto& f : From) {
    const std::vector<JoinPtr>* joins = nullptr;
    if (auto* t = AsPtr<Table>(f.get())) joins = &t->Joins;
    if (auto* fe = AsPtr<FromExpr>(f.get())) joins = &fe->Joins;
    if (joins && joinsNameQualifiedColumn(*joins, qualifier, column, 0)) return true;
  }
  return false;
}

bool JoinInfo::HasFilterColumn(std::string_view column) const {
  std::string id = GetTableIdentifier();
  if (id.empty() || !Join || !Join->On) return false;
  return hasFilterColumn(Join->On.get(), id, id, column);
}

}  // namespace pkg::sqx
