// Editing parsed statements with fragments of dialect SQL, and the fluent
// constructors. Each edit lexes and parses its fragment with a Parser of its
// own and changes the statement only when the whole fragment succeeded
// (except where noted). Checking edits keep the first error in the
// statement's slot and do nothing once it is set.
#include "pkg/sqx/error.h"
#include "pkg/sqx/parser.h"
#include "vesk/text/gofmt.h"

namespace pkg::sqx {

namespace errorx = vesk::errorx;
using vesk::Result;
using vesk::text::Sprintf;

namespace {

// Lexes a fragment (comments stay tokens) and binds its values.
errorx::Error startFragment(Parser& p, ValueList* args) {
  if (auto err = p.lex()) return err;
  if (args) p.bindParams(*args);
  return {};
}

bool isOr(const ExprPtr& e) {
  auto* b = AsPtr<BinaryExpr>(e.get());
  return b && b->Operator == Type::OR;
}

ExprPtr paren(ExprPtr e) {
  auto p = std::make_shared<ParenExpr>();
  p->LParen = p->RParen = e ? e->Position() : Position{};
  p->X = std::move(e);
  return p;
}

// An OR under an AND needs parentheses: the writer adds none of its own.
ExprPtr wrapOr(ExprPtr e) { return isOr(e) ? paren(std::move(e)) : e; }

void mergeWhere(WherePartPtr& where, ExprPtr e, Type op) {
  if (!where) {
    where = std::make_shared<WherePart>();
    where->Pos = e->Position();
    where->Expr = std::move(e);
    return;
  }
  ExprPtr old = std::move(where->Expr);
  if (op == Type::AND) {
    old = wrapOr(std::move(old));
    e = wrapOr(std::move(e));
  }
  where->Expr = std::make_shared<BinaryExpr>(std::move(old), std::move(e), op);
}

// Reads a condition: a full one for AND, one AND-term for OR.
Result<ExprPtr> parseWhereFragment(Parser& p, std::string_view, ValueList* args, Type op) {
  if (auto err = startFragment(p, args)) return std::unexpected(err);
  auto e = VOK_TRY(op == Type::OR ? p.parseBooleanTerm() : p.parseBooleanExpr());
  if (auto err = p.AssertParamsSet()) return std::unexpected(err);
  return e;
}

[[gnu::cold]] errorx::Error afterCondition(const Parser& p) {
  return errorx::Errorf("unexpected %s after the condition", p.cur().Str);
}

// AND or OR on an UPDATE or DELETE: the text must end after the condition.
errorx::Error mergeCondition(WherePartPtr& where, std::string_view text, ValueList* args, Type op) {
  Parser p(text);
  auto e = parseWhereFragment(p, text, args, op);
  if (!e) return e.error();
  if (!p.atEnd()) return afterCondition(p);
  mergeWhere(where, std::move(*e), op);
  return {};
}

void mergeQueryFilter(Query& self, WherePartPtr& where, const SelectQueryPtr& other, Type op) {
  if (!other) return;
  if (!self.stickyErr && other->stickyErr) self.stickyErr = other->stickyErr;
  ExprPtr filter;
  if (!other->Columns.empty()) {
    filter = paren(other);
  } else if (other->WherePart && other->WherePart->Expr) {
    filter = paren(other->WherePart->Expr);
  } else {
    self.setErr(errorx::New("query filter has no WHERE and no columns"));
    return;
  }
  mergeWhere(where, std::move(filter), op);
}

std::shared_ptr<ConstantExpr> intConstant(int64_t n) {
  auto c = std::make_shared<ConstantExpr>();
  c->Kind = Type::INT;
  c->Value = std::to_string(n);
  return c;
}

void setLimit(LimitPtr& limit, const int64_t* offset, int64_t count) {
  if (count == 0) {
    limit = nullptr;
    return;
  }
  limit = std::make_shared<Limit>();
  limit->RowCount = intConstant(count);
  if (offset) limit->Offset = intConstant(*offset);
}

// Reads joins from a fragment; a fragment that starts with a table name is
// read as a plain JOIN.
Result<std::vector<JoinPtr>> parseJoinFragment(Parser& p) {
  if (!p.isJoinKeyword()) p.prepend({Type::JOIN});
  return p.parseJoins();
}

errorx::Error joinIntoTable(const std::shared_ptr<Table>& table, std::string_view text, ValueList* args) {
  Parser p(text);
  if (auto err = startFragment(p, args)) return err;
  auto joins = parseJoinFragment(p);
  if (!joins) return joins.error();
  if (auto err = p.AssertParamsSet()) return err;
  if (!p.atEnd()) return errorx::Errorf("unexpected %q after the joins", p.cur().Str);
  if (!table) return errorx::New("can't add a join to this query. From must be a table");
  table->Joins.insert(table->Joins.end(), joins->begin(), joins->end());
  return {};
}

errorx::Error validateTable(std::string_view name) {
  if (name.empty()) return errorx::New("empty table name");
  return validateIdent(name);
}

void andExpr(WherePartPtr& where, const ExprPtr& e, Type op) {
  if (!e) return;
  mergeWhere(where, e, op);
}

// Deep copy of an expression, so a SELECT made from an UPDATE can be edited
// without touching the UPDATE. Sub-selects are shared: edits replace parts
// of a statement rather than change its nodes.
ExprPtr cloneExpr(const ExprPtr& e, int depth = 0);

std::vector<ExprPtr> cloneList(const std::vector<ExprPtr>& in, int depth) {
  std::vector<ExprPtr> out;
  out.reserve(in.size());
  for (const auto& x : in) out.push_back(cloneExpr(x, depth + 1));
  return out;
}

OrderColumnPtr cloneOrder(const OrderColumnPtr& o, int depth) {
  if (!o) return nullptr;
  auto c = std::make_shared<OrderColumn>(*o);
  c->Expr = cloneExpr(o->Expr, depth + 1);
  return c;
}

ExprPtr cloneExpr(const ExprPtr& e, int depth) {
  // Beyond the walk limit a subtree is shared rather than copied.
  if (!e || depth > 3000) return e;
  switch (e->kind()) {
    case NodeKind::ColumnNameExpr: return std::make_shared<ColumnNameExpr>(*As<ColumnNameExpr>(e));
    case NodeKind::AllColumnsExpr: return std::make_shared<AllColumnsExpr>(*As<AllColumnsExpr>(e));
    case NodeKind::ConstantExpr: return std::make_shared<ConstantExpr>(*As<ConstantExpr>(e));
    case NodeKind::ParameterExpr: return std::make_shared<ParameterExpr>(*As<ParameterExpr>(e));
    case NodeKind::VariableExpr: return std::make_shared<VariableExpr>(*As<VariableExpr>(e));
    case NodeKind::IdentExpr: return std::make_shared<IdentExpr>(*As<IdentExpr>(e));
    case NodeKind::AssignmentExpr: {
      auto c = std::make_shared<AssignmentExpr>(*As<AssignmentExpr>(e));
      c->Value = cloneExpr(c->Value, depth + 1);
      return c;
    }
    case NodeKind::BinaryExpr:
    case NodeKind::ParenExpr: {
      // Left spine (through parentheses) by a loop: merged conditions make
      // long chains.
      std::vector<const Expr*> spine;
      const ExprPtr* cur = &e;
      while (*cur && ((*cur)->kind() == NodeKind::BinaryExpr || (*cur)->kind() == NodeKind::ParenExpr)) {
        spine.push_back(cur->get());
        cur = (*cur)->kind() == NodeKind::BinaryExpr ? &static_cast<const BinaryExpr*>(cur->get())->Left
                                                     : &static_cast<const ParenExpr*>(cur->get())->X;
      }
      ExprPtr acc = cloneExpr(*cur, depth + 1);
      for (size_t i = spine.size(); i-- > 0;) {
        if (spine[i]->kind() == NodeKind::ParenExpr) {
          auto* src = static_cast<const ParenExpr*>(spine[i]);
          auto p = std::make_shared<ParenExpr>();
          p->LParen = src->LParen;
          p->RParen = src->RParen;
          p->X = std::move(acc);
          acc = std::move(p);
          continue;
        }
        auto* b = static_cast<const BinaryExpr*>(spine[i]);
        acc = std::make_shared<BinaryExpr>(std::move(acc), cloneExpr(b->Right, depth + 1), b->Operator);
      }
      return acc;
    }
    case NodeKind::UnaryExpr: {
      auto src = As<UnaryExpr>(e);
      auto c = std::make_shared<UnaryExpr>();
      c->Operator = src->Operator;
      c->Pos = src->Pos;
      c->Operand = cloneExpr(src->Operand, depth + 1);
      return c;
    }
    case NodeKind::BetweenExpr: {
      auto c = std::make_shared<BetweenExpr>(*As<BetweenExpr>(e));
      c->LExpr = cloneExpr(c->LExpr, depth + 1);
      c->RExpr = cloneExpr(c->RExpr, depth + 1);
      return c;
    }
    case NodeKind::InExpr: {
      auto c = std::make_shared<InExpr>(*As<InExpr>(e));
      c->Values = cloneList(c->Values, depth);
      return c;
    }
    case NodeKind::CallExpr: {
      auto c = std::make_shared<CallExpr>(*As<CallExpr>(e));
      c->Args = cloneList(c->Args, depth);
      return c;
    }
    case NodeKind::CountExpr: {
      auto c = std::make_shared<CountExpr>(*As<CountExpr>(e));
      c->Expressions = cloneList(c->Expressions, depth);
      return c;
    }
    case NodeKind::CastExpr: {
      auto c = std::make_shared<CastExpr>(*As<CastExpr>(e));
      c->Value = cloneExpr(c->Value, depth + 1);
      return c;
    }
    case NodeKind::CaseExpr: {
      auto c = std::make_shared<CaseExpr>(*As<CaseExpr>(e));
      for (auto& w : c->WhenExprs) {
        if (!w) continue;
        auto t = std::make_shared<ThenExpr>(*w);
        t->Expr = cloneExpr(t->Expr, depth + 1);
        t->Then = cloneExpr(t->Then, depth + 1);
        w = std::move(t);
      }
      c->Else = cloneExpr(c->Else, depth + 1);
      return c;
    }
    case NodeKind::GroupConcatExpr: {
      auto c = std::make_shared<GroupConcatExpr>(*As<GroupConcatExpr>(e));
      c->Separator = cloneExpr(c->Separator, depth + 1);
      c->Expressions = cloneList(c->Expressions, depth);
      for (auto& o : c->OrderByPart) o = cloneOrder(o, depth);
      return c;
    }
    case NodeKind::WindowFuncExpr: {
      auto c = std::make_shared<WindowFuncExpr>(*As<WindowFuncExpr>(e));
      c->Expr = As<CallExpr>(cloneExpr(c->Expr, depth + 1));
      for (auto& o : c->OrderExprs) o = cloneOrder(o, depth);
      return c;
    }
    case NodeKind::DateIntervalExpr: {
      auto c = std::make_shared<DateIntervalExpr>(*As<DateIntervalExpr>(e));
      c->ValueExpr = cloneExpr(c->ValueExpr, depth + 1);
      return c;
    }
    case NodeKind::ValuesExpr: return std::make_shared<ValuesExpr>(*As<ValuesExpr>(e));
    case NodeKind::SelectExpr: {
      auto c = std::make_shared<SelectExpr>(*As<SelectExpr>(e));
      c->Expr = cloneExpr(c->Expr, depth + 1);
      return c;
    }
    default: return e;  // sub-selects, UNION and WITH members are shared
  }
}

}  // namespace

// ---- SELECT ----

namespace {

errorx::Error addColumns(SelectQuery& q, std::string_view text, ValueList* args) {
  Parser p(text);
  if (auto err = startFragment(p, args)) return err;
  if (p.cur().Type == Type::DISTINCT) {
    p.take();
    q.Distinct = true;
  }
  auto cols = p.parseColumns();
  if (!cols) return cols.error();
  if (auto err = p.AssertParamsSet()) return err;
  q.Columns.insert(q.Columns.end(), cols->begin(), cols->end());
  return {};
}

errorx::Error setFrom(SelectQuery& q, std::string_view text, ValueList* args) {
  Parser p(text);
  if (auto err = startFragment(p, args)) return err;
  auto from = p.parseFrom();
  if (!from) return from.error();
  if (!p.atEnd()) return errorx::Errorf("unexpected %s after the FROM clause", p.cur().Str);
  if (auto err = p.AssertParamsSet()) return err;
  q.From = std::move(*from);
  return {};
}

errorx::Error appendJoins(SelectQuery& q, std::vector<JoinPtr> joins, const char* notTable) {
  if (q.From.empty()) return errorx::New("cannot join an empty FROM");
  std::vector<JoinPtr>* target = nullptr;
  if (auto* t = AsPtr<Table>(q.From[0].get())) target = &t->Joins;
  if (auto* f = AsPtr<FromExpr>(q.From[0].get())) target = &f->Joins;
  if (!target) return errorx::New(notTable);
  target->insert(target->end(), joins.begin(), joins.end());
  return {};
}

errorx::Error join(SelectQuery& q, std::string_view text, ValueList* args) {
  Parser p(text);
  if (auto err = p.lex()) return err;
  if (q.From.empty()) return errorx::New("can't add a join to this query (empty FROM)");
  if (!p.isJoinKeyword()) p.prepend({Type::JOIN});
  if (args) p.bindParams(*args);
  auto joins = p.parseJoins();
  if (!joins) return joins.error();
  if (auto err = p.AssertParamsSet()) return err;
  return appendJoins(q, std::move(*joins), "can't add a join to this query. From must be a table");
}

errorx::Error groupBy(SelectQuery& q, std::string_view text) {
  Parser p(text);
  if (auto err = p.lex()) return err;
  p.prepend({Type::GROUP, Type::BY});
  auto list = p.parseGroupBy();
  if (!list) return list.error();
  q.GroupByPart.insert(q.GroupByPart.end(), list->begin(), list->end());
  return {};
}

errorx::Error orderBy(SelectQuery& q, std::string_view text) {
  Parser p(text);
  if (auto err = p.lex()) return err;
  p.prepend({Type::ORDER, Type::BY});
  auto list = p.parseOrderBy();
  if (!list) return list.error();
  if (!p.atEnd()) return errorx::Errorf("unexpected %q in ORDER BY %q", p.cur().Str, text);
  q.OrderByPart.insert(q.OrderByPart.end(), list->begin(), list->end());
  return {};
}

void mergeHaving(SelectQuery& q, ExprPtr e) {
  if (!q.HavingPart) {
    q.HavingPart = std::make_shared<WherePart>();
    q.HavingPart->Pos = e->Position();
    q.HavingPart->Expr = std::move(e);
    return;
  }
  q.HavingPart->Expr = std::make_shared<BinaryExpr>(wrapOr(std::move(q.HavingPart->Expr)), wrapOr(std::move(e)), Type::AND);
}

errorx::Error having(SelectQuery& q, std::string_view text, ValueList* args) {
  Parser p(text);
  if (auto err = startFragment(p, args)) return err;
  auto e = p.parseBooleanExpr();
  if (!e) return e.error();
  if (auto err = p.AssertParamsSet()) return err;
  mergeHaving(q, std::move(*e));
  return {};
}

// ORDER BY, GROUP BY and HAVING after a SELECT condition, in that order.
errorx::Error parseAfterFilter(SelectQuery& q, Parser& p) {
  if (p.cur().Type == Type::ORDER) {
    auto list = p.parseOrderBy();
    if (!list) return list.error();
    q.OrderByPart.insert(q.OrderByPart.end(), list->begin(), list->end());
  }
  if (p.cur().Type == Type::GROUP) {
    auto list = p.parseGroupBy();
    if (!list) return list.error();
    q.GroupByPart.insert(q.GroupByPart.end(), list->begin(), list->end());
  }
  if (p.cur().Type == Type::HAVING) {
    p.take();
    auto e = p.parseBooleanExpr();
    if (!e) return e.error();
    mergeHaving(q, std::move(*e));
  }
  if (!p.atEnd()) return afterCondition(p);
  return {};
}

errorx::Error selectCondition(SelectQuery& q, std::string_view text, ValueList* args, Type op) {
  Parser p(text);
  auto e = parseWhereFragment(p, text, args, op);
  if (!e) return e.error();
  mergeWhere(q.WherePart, std::move(*e), op);
  return parseAfterFilter(q, p);
}

}  // namespace

#define VOK_SQX_CHECKED(call) \
  if (stickyErr) return *this; \
  if (auto err = (call)) setErr(std::move(err)); \
  return *this

SelectQuery& SelectQuery::SetColumns(std::string_view text) {
  if (stickyErr) return *this;
  Columns.clear();
  if (auto err = addColumns(*this, text, nullptr)) setErr(std::move(err));
  return *this;
}
SelectQuery& SelectQuery::AddColumns(std::string_view text, ValueList args) { VOK_SQX_CHECKED(addColumns(*this, text, &args)); }
SelectQuery& SelectQuery::SetFrom(std::string_view text, ValueList args) { VOK_SQX_CHECKED(setFrom(*this, text, &args)); }
SelectQuery& SelectQuery::Join(std::string_view text, ValueList args) { VOK_SQX_CHECKED(join(*this, text, &args)); }
SelectQuery& SelectQuery::GroupBy(std::string_view text) { VOK_SQX_CHECKED(groupBy(*this, text)); }
SelectQuery& SelectQuery::And(std::string_view text, ValueList args) {
  VOK_SQX_CHECKED(selectCondition(*this, text, &args, Type::AND));
}
SelectQuery& SelectQuery::Or(std::string_view text, ValueList args) {
  VOK_SQX_CHECKED(selectCondition(*this, text, &args, Type::OR));
}
SelectQuery& SelectQuery::Where(std::string_view text, ValueList args) { return And(text, std::move(args)); }
SelectQuery& SelectQuery::OrderBy(std::string_view text) { VOK_SQX_CHECKED(orderBy(*this, text)); }
SelectQuery& SelectQuery::Having(std::string_view text, ValueList args) { VOK_SQX_CHECKED(having(*this, text, &args)); }

SelectQuery& SelectQuery::AndQuery(const SelectQueryPtr& other) {
  mergeQueryFilter(*this, WherePart, other, Type::AND);
  return *this;
}
SelectQuery& SelectQuery::OrQuery(const SelectQueryPtr& other) {
  mergeQueryFilter(*this, WherePart, other, Type::OR);
  return *this;
}
SelectQuery& SelectQuery::Limit(int64_t rowCount) {
  setLimit(LimitPart, nullptr, rowCount);
  return *this;
}
SelectQuery& SelectQuery::LimitOffset(int64_t offset, int64_t rowCount) {
  setLimit(LimitPart, &offset, rowCount);
  return *this;
}

SelectQuery& SelectQuery::FromTable(std::string_view table, std::string_view alias) {
  if (stickyErr) return *this;
  if (auto err = validateTable(table)) return setErr(err), *this;
  if (!alias.empty()) {
    if (auto err = validateIdent(alias)) return setErr(err), *this;
  }
  auto t = std::make_shared<sqx::Table>();
  t->Name = table;
  t->Alias = alias;
  From = {t};
  return *this;
}

SelectQuery& SelectQuery::FromSubquery(const SelectQueryPtr& sub, std::string_view alias) {
  if (stickyErr) return *this;
  if (alias.empty()) return setErr(errorx::New("a derived table needs an alias")), *this;
  if (auto err = validateIdent(alias)) return setErr(err), *this;
  auto fe = std::make_shared<FromExpr>();
  fe->From = std::static_pointer_cast<ParenExpr>(paren(sub));
  fe->Alias = alias;
  From = {fe};
  return *this;
}

namespace {

errorx::Error addJoin(SelectQuery& q, std::string_view table, std::string_view alias, std::string_view on,
                      ValueList& args, Type type) {
  if (q.From.empty()) return errorx::New("can't add a join to this query (empty FROM)");
  if (auto err = validateTable(table)) return err;
  if (!alias.empty()) {
    if (auto err = validateIdent(alias)) return err;
  }
  auto cond = ParseWhere(on, args);
  if (!cond) return cond.error();
  auto t = std::make_shared<Table>();
  t->Name = table;
  auto j = std::make_shared<sqx::Join>();
  j->TableExpr = std::move(t);
  j->Alias = alias;
  j->On = std::move(*cond);
  j->Type = type;
  return appendJoins(q, {j}, "cannot join this FROM");
}

}  // namespace

SelectQuery& SelectQuery::LeftJoin(std::string_view table, std::string_view alias, std::string_view on,
                                   ValueList args) {
  VOK_SQX_CHECKED(addJoin(*this, table, alias, on, args, Type::LEFT));
}
SelectQuery& SelectQuery::InnerJoin(std::string_view table, std::string_view alias, std::string_view on,
                                    ValueList args) {
  VOK_SQX_CHECKED(addJoin(*this, table, alias, on, args, Type::JOIN));
}

SelectQuery& SelectQuery::LeftJoinQuery(const SelectQueryPtr& sub, std::string_view alias, std::string_view on,
                                        ValueList args) {
  if (stickyErr) return *this;
  if (!sub || alias.empty()) return setErr(errorx::New("a derived join needs a query and an alias")), *this;
  if (auto err = validateIdent(alias)) return setErr(err), *this;
  auto cond = ParseWhere(on, args);
  if (!cond) return setErr(cond.error()), *this;
  auto j = std::make_shared<sqx::Join>();
  j->TableExpr = std::static_pointer_cast<ParenExpr>(paren(sub));
  j->Alias = alias;
  j->On = std::move(*cond);
  j->Type = Type::LEFT;
  if (auto err = appendJoins(*this, {j}, "cannot join this FROM")) setErr(err);
  return *this;
}

SelectQuery& SelectQuery::AndExpr(const ExprPtr& e) {
  andExpr(WherePart, e, Type::AND);
  return *this;
}
SelectQuery& SelectQuery::OrExpr(const ExprPtr& e) {
  andExpr(WherePart, e, Type::OR);
  return *this;
}

// ---- UPDATE ----

namespace {

errorx::Error addAssignments(UpdateQuery& q, std::string_view text, ValueList* args) {
  Parser p(text);
  if (auto err = startFragment(p, args)) return err;
  auto cols = p.parseColumnValues();
  if (!cols) return cols.error();
  if (auto err = p.AssertParamsSet()) return err;
  if (!p.atEnd()) return errorx::Errorf("unexpected %q after the assignments", p.cur().Str);
  q.Columns.insert(q.Columns.end(), cols->begin(), cols->end());
  return {};
}

}  // namespace

UpdateQuery& UpdateQuery::And(std::string_view text, ValueList args) {
  VOK_SQX_CHECKED(mergeCondition(WherePart, text, &args, Type::AND));
}
UpdateQuery& UpdateQuery::Or(std::string_view text, ValueList args) {
  VOK_SQX_CHECKED(mergeCondition(WherePart, text, &args, Type::OR));
}
UpdateQuery& UpdateQuery::Where(std::string_view text, ValueList args) { return And(text, std::move(args)); }
UpdateQuery& UpdateQuery::SetColumns(std::string_view text, ValueList args) {
  if (stickyErr) return *this;
  Columns.clear();
  if (auto err = addAssignments(*this, text, &args)) setErr(std::move(err));
  return *this;
}
UpdateQuery& UpdateQuery::AddColumns(std::string_view text, ValueList args) {
  VOK_SQX_CHECKED(addAssignments(*this, text, &args));
}
UpdateQuery& UpdateQuery::Join(std::string_view text, ValueList args) { VOK_SQX_CHECKED(joinIntoTable(Table, text, &args)); }
UpdateQuery& UpdateQuery::AndQuery(const SelectQueryPtr& other) {
  mergeQueryFilter(*this, WherePart, other, Type::AND);
  return *this;
}
UpdateQuery& UpdateQuery::OrQuery(const SelectQueryPtr& other) {
  mergeQueryFilter(*this, WherePart, other, Type::OR);
  return *this;
}
UpdateQuery& UpdateQuery::Limit(int64_t rowCount) {
  setLimit(LimitPart, nullptr, rowCount);
  return *this;
}
UpdateQuery& UpdateQuery::LimitOffset(int64_t offset, int64_t rowCount) {
  setLimit(LimitPart, &offset, rowCount);
  return *this;
}
UpdateQuery& UpdateQuery::AndExpr(const ExprPtr& e) {
  andExpr(WherePart, e, Type::AND);
  return *this;
}
UpdateQuery& UpdateQuery::OrExpr(const ExprPtr& e) {
  andExpr(WherePart, e, Type::OR);
  return *this;
}

SelectQueryPtr UpdateQuery::SelectRows(std::string_view columns) {
  auto s = std::make_shared<SelectQuery>();
  if (Table) s->From = {Table};
  // Copies, so that edits of the SELECT never reach the UPDATE.
  if (WherePart) {
    s->WherePart = std::make_shared<sqx::WherePart>(*WherePart);
    s->WherePart->Expr = cloneExpr(WherePart->Expr);
  }
  for (const auto& o : OrderByPart) s->OrderByPart.push_back(cloneOrder(o, 0));
  if (LimitPart) {
    s->LimitPart = std::make_shared<sqx::Limit>(*LimitPart);
    s->LimitPart->RowCount = cloneExpr(LimitPart->RowCount);
    s->LimitPart->Offset = cloneExpr(LimitPart->Offset);
  }
  s->SetColumns(columns);
  if (auto err = s->Err()) {
    auto empty = std::make_shared<SelectQuery>();
    empty->stickyErr = err;
    return empty;
  }
  if (stickyErr) s->setErr(stickyErr);
  return s;
}

// ---- DELETE ----

DeleteQuery& DeleteQuery::And(std::string_view text, ValueList args) {
  VOK_SQX_CHECKED(mergeCondition(WherePart, text, &args, Type::AND));
}
DeleteQuery& DeleteQuery::Or(std::string_view text, ValueList args) {
  VOK_SQX_CHECKED(mergeCondition(WherePart, text, &args, Type::OR));
}
DeleteQuery& DeleteQuery::Where(std::string_view text, ValueList args) { return And(text, std::move(args)); }
DeleteQuery& DeleteQuery::Join(std::string_view text, ValueList args) { VOK_SQX_CHECKED(joinIntoTable(Table, text, &args)); }
DeleteQuery& DeleteQuery::AndQuery(const SelectQueryPtr& other) {
  mergeQueryFilter(*this, WherePart, other, Type::AND);
  return *this;
}
DeleteQuery& DeleteQuery::OrQuery(const SelectQueryPtr& other) {
  mergeQueryFilter(*this, WherePart, other, Type::OR);
  return *this;
}
DeleteQuery& DeleteQuery::Limit(int64_t rowCount) {
  setLimit(LimitPart, nullptr, rowCount);
  return *this;
}
DeleteQuery& DeleteQuery::LimitOffset(int64_t offset, int64_t rowCount) {
  setLimit(LimitPart, &offset, rowCount);
  return *this;
}
DeleteQuery& DeleteQuery::AndExpr(const ExprPtr& e) {
  andExpr(WherePart, e, Type::AND);
  return *this;
}
DeleteQuery& DeleteQuery::OrExpr(const ExprPtr& e) {
  andExpr(WherePart, e, Type::OR);
  return *this;
}

// ---- INSERT ----

namespace {

std::shared_ptr<ParameterExpr> boundValue(Value v) {
  auto p = std::make_shared<ParameterExpr>();
  p->Value = processParam(std::move(v));
  return p;
}

std::shared_ptr<ColumnNameExpr> columnName(std::string_view name) {
  auto c = std::make_shared<ColumnNameExpr>();
  c->Name = name;
  return c;
}

errorx::Error setColumnNames(InsertQuery& q, const std::vector<std::string>& cols) {
  if (cols.empty()) return errorx::New("INSERT needs columns");
  q.Columns.clear();
  for (const auto& c : cols) {
    if (auto err = validateIdent(c)) return err;
    q.Columns.push_back(columnName(c));
  }
  return {};
}

errorx::Error addColumnExpr(InsertQuery& q, std::string_view name, std::string_view text, ValueList& args) {
  if (auto err = validateIdent(name)) return err;
  Parser p(text);
  if (auto err = startFragment(p, &args)) return err;
  auto e = p.parseExpr();
  if (!e) return e.error();
  if (auto err = p.AssertParamsSet()) return err;
  if (!p.atEnd()) {
    const Token& t = p.cur();
    return MakeError(Sprintf("unexpected %q after expression", t.Str), t.Str, t.Pos);
  }
  q.Columns.push_back(columnName(name));
  q.Values.push_back(std::move(*e));
  return {};
}

}  // namespace

InsertQuery& InsertQuery::AddColumn(std::string_view name, Value value) {
  if (stickyErr) return *this;
  if (auto err = validateIdent(name)) return setErr(err), *this;
  Columns.push_back(columnName(name));
  Values.push_back(boundValue(std::move(value)));
  return *this;
}

InsertQuery& InsertQuery::AddColumnExpr(std::string_view name, std::string_view expr, ValueList args) {
  VOK_SQX_CHECKED(addColumnExpr(*this, name, expr, args));
}

InsertQuery& InsertQuery::SetSource(const std::vector<std::string>& columns, const SelectQueryPtr& sub) {
  if (stickyErr) return *this;
  if (!sub) return setErr(errorx::New("INSERT SELECT needs a source")), *this;
  if (auto err = setColumnNames(*this, columns)) setErr(err);
  Select = sub;
  Values.clear();
  BatchValues.clear();
  return *this;
}

InsertQuery& InsertQuery::SetRows(const std::vector<std::string>& columns, std::vector<ValueList> rows) {
  if (stickyErr) return *this;
  if (auto err = setColumnNames(*this, columns)) setErr(err);
  if (rows.empty()) return setErr(errorx::New("INSERT needs at least one row")), *this;
  Select = nullptr;
  Values.clear();
  BatchValues.clear();
  for (auto& row : rows) {
    if (row.size() != columns.size()) {
      setErr(errorx::New("INSERT row width differs from its columns"));
      break;
    }
    std::vector<ExprPtr> out;
    out.reserve(row.size());
    for (auto& v : row) out.push_back(boundValue(std::move(v)));
    BatchValues.push_back(std::move(out));
  }
  return *this;
}

// ---- constructors and IN over a sub-select ----

std::shared_ptr<InsertQuery> NewInsert(std::string_view table) {
  auto q = std::make_shared<InsertQuery>();
  q->Table = std::make_shared<TableName>();
  q->Table->Name = table;
  if (auto err = validateTable(table)) q->setErr(err);
  return q;
}

std::shared_ptr<UpdateQuery> NewUpdate(std::string_view table) {
  auto q = std::make_shared<UpdateQuery>();
  q->Table = std::make_shared<Table>();
  q->Table->Name = table;
  if (auto err = validateTable(table)) q->setErr(err);
  return q;
}

std::shared_ptr<DeleteQuery> NewDelete(std::string_view table) {
  auto q = std::make_shared<DeleteQuery>();
  q->Table = std::make_shared<Table>();
  q->Table->Name = table;
  if (auto err = validateTable(table)) q->setErr(err);
  return q;
}

namespace {

Result<ExprPtr> inQuery(std::string_view column, const SelectQueryPtr& sub, Type op) {
  Parser p(column);
  if (auto err = p.lex()) return std::unexpected(err);
  auto e = VOK_TRY(p.parseExpr());
  if (!p.atEnd()) {
    const Token& t = p.cur();
    return std::unexpected(MakeError(Sprintf("unexpected %q after the column reference", t.Str), t.Str, t.Pos));
  }
  if (e->kind() != NodeKind::ColumnNameExpr) {
    return std::unexpected(errorx::Errorf("expected a column reference, got %q", column));
  }
  auto in = std::make_shared<InExpr>();
  in->Values.push_back(sub);
  return std::make_shared<BinaryExpr>(std::move(e), std::move(in), op);
}

}  // namespace

Result<ExprPtr> InQuery(std::string_view column, const SelectQueryPtr& sub) { return inQuery(column, sub, Type::IN); }
Result<ExprPtr> NotInQuery(std::string_view column, const SelectQueryPtr& sub) {
  return inQuery(column, sub, Type::NOTIN);
}

// ---- joins ----

bool Join::HasCondition(std::string_view text) const {
  ExprPtr want;
  {
    Parser p(text);
    if (!p.lex()) {
      auto r = p.parseRelation();
      if (r) want = std::move(*r);
    }
  }
  std::vector<const Expr*> work;
  if (On) work.push_back(On.get());
  while (!work.empty()) {
    const Expr* e = work.back();
    work.pop_back();
    if (want && ExprEqual(want.get(), e)) return true;
    switch (e->kind()) {
      case NodeKind::IdentExpr:
        if (static_cast<const IdentExpr*>(e)->Name == text) return true;
        break;
      case NodeKind::ConstantExpr:
        if (static_cast<const ConstantExpr*>(e)->Value == text) return true;
        break;
      case NodeKind::ColumnNameExpr:
        if (static_cast<const ColumnNameExpr*>(e)->FullName() == text) return true;
        break;
      case NodeKind::BinaryExpr: {
        auto* b = static_cast<const BinaryExpr*>(e);
        if (b->Right) work.push_back(b->Right.get());
        if (b->Left) work.push_back(b->Left.get());
        break;
      }
      default: break;
    }
  }
  return false;
}

errorx::Error Join::And(std::string_view text) {
  Parser p(text);
  if (auto err = p.lex()) return err;
  auto rel = p.parseRelation();
  if (!rel) return rel.error();
  if (!p.atEnd()) {
    const Token& t = p.cur();
    return MakeError(Sprintf("unexpected %q after expression", t.Str), t.Str, t.Pos);
  }
  if (!On) {
    // Without a condition the relation becomes the whole condition.
    On = std::move(*rel);
    return {};
  }
  // An OR condition keeps its meaning under the AND only in parentheses.
  On = std::make_shared<BinaryExpr>(wrapOr(std::move(On)), std::move(*rel), Type::AND);
  return {};
}

}  // namespace pkg::sqx
