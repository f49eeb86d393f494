// Test helpers: a compact text form of expression trees, so table tests can
// state a tree's shape in one string.
#pragma once

#include <string>

#include "pkg/sqx/ast.h"
#include "pkg/sqx/token.h"

namespace pkg::sqx::testing {

inline std::string Dump(const Expr* e);
inline std::string Dump(const ExprPtr& e) { return Dump(e.get()); }

inline std::string DumpList(const std::vector<ExprPtr>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); i++) {
    if (i) out += ' ';
    out += Dump(list[i]);
  }
  return out;
}

inline std::string Dump(const Expr* e) {
  if (!e) return "nil";
  switch (e->kind()) {
    case NodeKind::ColumnNameExpr: {
      auto* c = static_cast<const ColumnNameExpr*>(e);
      std::string s = c->FullName();
      if (!c->Alias.empty()) s += " AS " + c->Alias;
      return s;
    }
    case NodeKind::AllColumnsExpr: {
      auto* c = static_cast<const AllColumnsExpr*>(e);
      return c->Table.empty() ? "*" : c->Table + ".*";
    }
    case NodeKind::ConstantExpr: {
      auto* c = static_cast<const ConstantExpr*>(e);
      if (c->Kind == Type::STRING) return "'" + c->Value + "'";
      if (c->Kind == Type::NULL_ && c->Value.empty()) return "NULL";
      return c->Value;
    }
    case NodeKind::ParameterExpr: {
      auto* p = static_cast<const ParameterExpr*>(e);
      return "?" + p->Name + "=" + vesk::text::Sprint(p->Value.ToArg());
    }
    case NodeKind::VariableExpr: return static_cast<const VariableExpr*>(e)->Name;
    case NodeKind::AssignmentExpr: {
      auto* a = static_cast<const AssignmentExpr*>(e);
      return "(:= " + a->Variable + " " + Dump(a->Value) + ")";
    }
    case NodeKind::IdentExpr: return static_cast<const IdentExpr*>(e)->Name;
    case NodeKind::BinaryExpr: {
      auto* b = static_cast<const BinaryExpr*>(e);
      return "(" + TypeName(b->Operator) + " " + Dump(b->Left) + " " + Dump(b->Right) + ")";
    }
    case NodeKind::UnaryExpr: {
      auto* u = static_cast<const UnaryExpr*>(e);
      return "(" + TypeName(u->Operator) + " " + Dump(u->Operand) + ")";
    }
    case NodeKind::ParenExpr: return "[" + Dump(static_cast<const ParenExpr*>(e)->X) + "]";
    case NodeKind::BetweenExpr: {
      auto* b = static_cast<const BetweenExpr*>(e);
      return Dump(b->LExpr) + ".." + Dump(b->RExpr);
    }
    case NodeKind::InExpr: return "{" + DumpList(static_cast<const InExpr*>(e)->Values) + "}";
    case NodeKind::CallExpr: {
      auto* c = static_cast<const CallExpr*>(e);
      return c->Name + "(" + DumpList(c->Args) + ")";
    }
    case NodeKind::CountExpr: {
      auto* c = static_cast<const CountExpr*>(e);
      return std::string("COUNT(") + (c->Distinct ? "DISTINCT " : "") + DumpList(c->Expressions) + ")";
    }
    case NodeKind::CastExpr: {
      auto* c = static_cast<const CastExpr*>(e);
      return "CAST(" + Dump(c->Value) + " AS " + c->To + ")";
    }
    case NodeKind::CaseExpr: {
      auto* c = static_cast<const CaseExpr*>(e);
      std::string s = "CASE";
      for (auto& w : c->WhenExprs) s += " WHEN " + Dump(w->Expr) + " THEN " + Dump(w->Then);
      if (c->Else) s += " ELSE " + Dump(c->Else);
      return s + " END";
    }
    case NodeKind::GroupConcatExpr: {
      auto* g = static_cast<const GroupConcatExpr*>(e);
      std::string s = std::string("GROUP_CONCAT(") + (g->Distinct ? "DISTINCT " : "") + DumpList(g->Expressions);
      for (auto& o : g->OrderByPart) s += " ORDER " + Dump(o->Expr) + " " + TypeName(o->Type);
      if (g->Separator) s += " SEP " + Dump(g->Separator);
      return s + ")";
    }
    case NodeKind::WindowFuncExpr: {
      auto* w = static_cast<const WindowFuncExpr*>(e);
      std::string s = Dump(w->Expr.get()) + " OVER(";
      for (auto& o : w->Over) s += Dump(o.get()) + " ";
      for (auto& o : w->OrderExprs) s += "ORDER " + Dump(o->Expr) + " " + TypeName(o->Type);
      s += ")";
      if (!w->Alias.empty()) s += " AS " + w->Alias;
      return s;
    }
    case NodeKind::DateIntervalExpr: {
      auto* d = static_cast<const DateIntervalExpr*>(e);
      return "INTERVAL " + (d->ValueExpr ? Dump(d->ValueExpr) : std::to_string(d->Value)) + " " + d->Type;
    }
    case NodeKind::ValuesExpr: return "VALUES(" + Dump(static_cast<const ValuesExpr*>(e)->Column.get()) + ")";
    case NodeKind::SelectExpr: {
      auto* s = static_cast<const SelectExpr*>(e);
      return Dump(s->Expr) + " AS " + s->Alias;
    }
    case NodeKind::SelectQuery: return "SELECT";
    default: return NodeTypeName(e->kind()).data();
  }
}

}  // namespace pkg::sqx::testing
