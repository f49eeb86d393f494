// The SELECT grammar and the name rules that every grammar uses.
#include "pkg/sqx/error.h"
#include "pkg/sqx/parser.h"
#include "pkg/sqx/parser_util.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/unicode.h"

namespace pkg::sqx {

using vesk::Result;
using vesk::text::Sprintf;

#define NEST()                 \
  if (auto err_ = enter()) return std::unexpected(err_);          \
  nestGuard nest_guard_(*this)

Result<SelectQueryPtr> Parser::parseSelect() {
  NEST();
  auto q = std::make_shared<SelectQuery>();
  q->Pos = cur().Pos;
  if (cur().Type == Type::WITH) q->CommonTableExpressions = VOK_TRY(parseCTEs());
  VOK_CHECK(accept(Type::SELECT));
  if (cur().Type == Type::DISTINCT) {
    take();
    q->Distinct = true;
  }
  q->Columns = VOK_TRY(parseColumns());
  if (atEnd() || cur().Type == Type::RPAREN) return q;
  if (cur().Type == Type::FROM) {
    q->From = VOK_TRY(parseFrom());
    if (cur().Type == Type::WHERE) q->WherePart = VOK_TRY(parseWhere());
    if (cur().Type == Type::GROUP) q->GroupByPart = VOK_TRY(parseGroupBy());
    if (cur().Type == Type::HAVING) q->HavingPart = VOK_TRY(parseHaving());
  }
  if (cur().Type == Type::ORDER) q->OrderByPart = VOK_TRY(parseOrderBy());
  if (cur().Type == Type::LIMIT) q->LimitPart = VOK_TRY(parseLimit());
  if (cur().Type == Type::UNION) q->UnionPart = VOK_TRY(parseUnion());
  if (cur().Type == Type::FOR) {
    take();
    VOK_CHECK(accept(Type::UPDATE));
    q->ForUpdate = true;
  }
  if (cur().Type == Type::WITH) {
    take();
    VOK_CHECK(acceptString("ROLLUP"));
    q->WithRollup = true;
  }
  return q;
}

Result<std::vector<std::shared_ptr<CommonTableExpressionExpr>>> Parser::parseCTEs() {
  VOK_CHECK(acceptString("WITH"));
  std::vector<std::shared_ptr<CommonTableExpressionExpr>> out;
  for (;;) {
    auto cte = std::make_shared<CommonTableExpressionExpr>();
    if (cur().Type == Type::IDENT && vesk::text::EqualFoldASCII(cur().Str, "RECURSIVE")) {
      take();
      cte->Recursive = true;
    }
    cte->Alias = VOK_TRY(accept(Type::IDENT))->Str;
    VOK_CHECK(accept(Type::AS));
    VOK_CHECK(accept(Type::LPAREN));
    cte->Expr = VOK_TRY(parseSelect());
    VOK_CHECK(accept(Type::RPAREN));
    out.push_back(std::move(cte));
    if (cur().Type != Type::COMMA) break;
    take();
  }
  return out;
}

Result<std::vector<ExprPtr>> Parser::parseColumns() {
  std::vector<ExprPtr> out;
  if (cur().Type == Type::MUL) {
    auto all = std::make_shared<AllColumnsExpr>();
    all->Pos = take().Pos;
    out.push_back(std::move(all));
    return out;
  }
  for (;;) {
    out.push_back(VOK_TRY(parseColumn()));
    if (cur().Type == Type::COMMA) {
      take();
      if (cur().Type == Type::FROM) break;
      continue;
    }
    if (cur().Type == Type::IDENT) {
      const Token& t = cur();
      return std::unexpected(errAt(t, Sprintf("ParseColumns: Unexpected IDENT '%s' at %s", t.Str, t.Pos.String())));
    }
    break;
  }
  return out;
}

Result<ExprPtr> Parser::parseColumn() {
  ExprPtr e = VOK_TRY(parseBooleanExpr());
  if (vesk::text::EqualFoldASCII(cur().Str, "OVER")) e = VOK_TRY(parseWindow(std::move(e)));
  if (cur().Type != Type::AS) return e;
  take();
  const Token& t = take();
  if (t.Type != Type::TEXT && t.Type != Type::DESC && t.Type != Type::IDENT && t.Type != Type::STRING) {
    return std::unexpected(errAt(t, Sprintf("Expecting alias, got %s", t.Str)));
  }
  if (auto col = As<ColumnNameExpr>(e)) {
    col->Alias = t.Str;
    return e;
  }
  auto sel = std::make_shared<SelectExpr>();
  sel->Expr = std::move(e);
  sel->Alias = t.Str;
  return sel;
}

Result<ExprPtr> Parser::parseWindow(ExprPtr e) {
  auto call = As<CallExpr>(e);
  if (!call) return std::unexpected(errAt(cur(), Sprintf("expecting window function, got %T", TypeArg(e->kind()))));
  VOK_CHECK(acceptString("OVER"));
  VOK_CHECK(accept(Type::LPAREN));
  auto w = std::make_shared<WindowFuncExpr>();
  w->Expr = call;
  w->Pos = call->Pos;
  if (cur().Type == Type::IDENT) {
    VOK_CHECK(acceptString("PARTITION"));
    VOK_CHECK(accept(Type::BY));
    for (;;) {
      w->Over.push_back(VOK_TRY(parseColumnNameExpr()));
      if (cur().Type == Type::ORDER) w->OrderExprs = VOK_TRY(parseOrderBy());
      if (cur().Type != Type::COMMA) break;
      take();
    }
  }
  VOK_CHECK(accept(Type::RPAREN));
  if (cur().Type == Type::AS) {
    take();
    w->Alias = take().Str;
  }
  return w;
}

Result<std::vector<SqlFromPtr>> Parser::parseFrom() {
  VOK_CHECK(accept(Type::FROM));
  std::vector<SqlFromPtr> out;
  for (;;) {
    out.push_back(VOK_TRY(parseSource()));
    if (cur().Type != Type::COMMA) break;
    take();
  }
  return out;
}

// An alias after a source: AS and a TEXT, IDENT or STRING token, or an IDENT.
Result<std::string> Parser::parseSourceAlias(bool& has) {
  has = false;
  if (cur().Type == Type::AS) {
    take();
    const Token& t = take();
    if (t.Type != Type::TEXT && t.Type != Type::IDENT && t.Type != Type::STRING) {
      return std::unexpected(errAt(t, Sprintf("Expecting alias, got %s", t.Str)));
    }
    has = true;
    return t.Str;
  }
  if (cur().Type == Type::IDENT) {
    has = true;
    return take().Str;
  }
  return std::string();
}

Result<SqlFromPtr> Parser::parseSource() {
  NEST();
  if (cur().Type != Type::LPAREN) return parseFromTable();
  auto paren = VOK_TRY(parseParenExpr());
  bool has;
  std::string alias = VOK_TRY(parseSourceAlias(has));
  if (!has) return paren;
  auto fe = std::make_shared<FromExpr>();
  fe->From = std::move(paren);
  fe->Alias = std::move(alias);
  if (isJoinKeyword()) fe->Joins = VOK_TRY(parseJoins());
  return fe;
}

Result<std::shared_ptr<Table>> Parser::parseFromTable() {
  auto t = std::make_shared<Table>();
  t->Pos = cur().Pos;
  auto sel = VOK_TRY(parseSelectorIdent());
  t->Database = std::move(sel.qualifier);
  t->Name = std::move(sel.name);
  bool has;
  t->Alias = VOK_TRY(parseSourceAlias(has));
  if (isJoinKeyword()) t->Joins = VOK_TRY(parseJoins());
  return t;
}

bool Parser::isJoinKeyword() const {
  switch (cur().Type) {
    case Type::JOIN:
    case Type::LEFT:
    case Type::RIGHT:
    case Type::INNER:
    case Type::OUTER:
    case Type::CROSS: return true;
    default: return false;
  }
}

Result<std::vector<JoinPtr>> Parser::parseJoins() {
  std::vector<JoinPtr> out;
  while (isJoinKeyword()) {
    const Token& first = take();
    auto j = std::make_shared<sqx::Join>();
    j->Type = first.Type;
    j->Pos = first.Pos;
    if (first.Type != Type::JOIN) VOK_CHECK(accept(Type::JOIN));
    j->TableExpr = VOK_TRY(parseSource());
    bool has;
    std::string alias = VOK_TRY(parseSourceAlias(has));
    if (has) j->Alias = std::move(alias);
    if (cur().Type == Type::ON) {
      take();
      j->On = VOK_TRY(parseBooleanExpr());
    }
    out.push_back(std::move(j));
  }
  return out;
}

Result<WherePartPtr> Parser::parseWhere() {
  const Token& kw = take();
  auto w = std::make_shared<WherePart>();
  w->Pos = kw.Pos;
  w->Expr = VOK_TRY(parseBooleanExpr());
  return w;
}

Result<std::vector<ExprPtr>> Parser::parseGroupBy() {
  take();
  VOK_CHECK(accept(Type::BY));
  std::vector<ExprPtr> out;
  for (;;) {
    out.push_back(VOK_TRY(parseColumn()));
    if (cur().Type != Type::COMMA) break;
    take();
  }
  return out;
}

Result<WherePartPtr> Parser::parseHaving() {
  take();
  auto w = std::make_shared<WherePart>();
  w->Expr = VOK_TRY(parseBooleanExpr());
  w->Pos = w->Expr->Position();
  return w;
}

Result<std::vector<OrderColumnPtr>> Parser::parseOrderBy() {
  take();
  VOK_CHECK(accept(Type::BY));
  std::vector<OrderColumnPtr> out;
  for (;;) {
    auto oc = std::make_shared<OrderColumn>();
    if (cur().Type == Type::IDENT && second().Type == Type::LPAREN) {
      oc->Expr = vesk::text::EqualFoldASCII(cur().Str, "CAST") ? VOK_TRY(parseCast()) : VOK_TRY(parseCall());
      if (cur().Type == Type::ASC || cur().Type == Type::DESC) oc->Type = take().Type;
    } else {
      ExprPtr col = VOK_TRY(parseColumnNameExpr());
      if (cur().Type == Type::IS) {
        take();
        Type op = Type::IS;
        if (cur().Type == Type::NOT) {
          take();
          op = Type::ISNOT;
        }
        const Token* null = VOK_TRY(accept(Type::NULL_));
        auto c = std::make_shared<ConstantExpr>();
        c->Kind = Type::NULL_;
        c->Pos = null->Pos;
        col = std::make_shared<BinaryExpr>(std::move(col), std::move(c), op);
      }
      oc->Expr = std::move(col);
      if (cur().Type == Type::ASC || cur().Type == Type::DESC || cur().Type == Type::RANDOM) oc->Type = take().Type;
    }
    out.push_back(std::move(oc));
    if (cur().Type != Type::COMMA) break;
    take();
  }
  return out;
}

Result<std::shared_ptr<Limit>> Parser::parseLimit() {
  const Token& kw = take();
  auto l = std::make_shared<sqx::Limit>();
  l->Pos = kw.Pos;
  l->RowCount = VOK_TRY(parseLimitValue(kw));
  if (cur().Type == Type::COMMA) {
    take();
    l->Offset = std::move(l->RowCount);
    l->RowCount = VOK_TRY(parseLimitValue(kw));
  }
  return l;
}

Result<ExprPtr> Parser::parseLimitValue(const Token& limit) {
  if (cur().Type == Type::INT) {
    const Token& t = take();
    auto c = std::make_shared<ConstantExpr>();
    c->Kind = Type::INT;
    c->Value = t.Str;
    c->Pos = t.Pos;
    return c;
  }
  if (cur().Type == Type::QUESTION || cur().Type == Type::AT) {
    auto p = parseParameter();
    if (!p) return std::unexpected(errAt(limit, p.error().Text()));
    return p;
  }
  return std::unexpected(errAt(limit, Sprintf("Unexpected %s after LIMIT", cur().Str)));
}

Result<std::vector<std::shared_ptr<UnionExpr>>> Parser::parseUnion() {
  take();
  std::vector<std::shared_ptr<UnionExpr>> out;
  for (;;) {
    auto u = std::make_shared<UnionExpr>();
    if (vesk::text::EqualFoldASCII(cur().Str, "ALL")) {
      take();
      u->All = true;
    }
    u->Expr = VOK_TRY(parseSelect());
    out.push_back(std::move(u));
    if (cur().Type != Type::UNION) break;
    take();
  }
  return out;
}

// ---- names ----

Result<std::string> Parser::parseIdent() {
  const Token& t = take();
  switch (t.Type) {
    case Type::IDENT:
    case Type::RELEASE:
    case Type::TO:
    case Type::DECIMAL:
    case Type::CHAR:
    case Type::VARCHAR:
    case Type::TEXT:
    case Type::MEDIUMTEXT:
    case Type::BOOL:
    case Type::BLOB:
    case Type::MEDIUMBLOB:
    case Type::DATETIME:
    case Type::FROM:
    case Type::GROUP:
    case Type::ORDER:
    case Type::DESC: return t.Str;
    default: return std::unexpected(errAt(t, Sprintf("Expected ident, got %s: %s", TypeName(t.Type), t.Str)));
  }
}

Result<Parser::Selector> Parser::parseSelectorIdent() {
  Selector s;
  s.pos = cur().Pos;
  s.name = VOK_TRY(parseIdent());
  if (cur().Type == Type::PERIOD) {
    take();
    s.qualifier = std::move(s.name);
    s.name = VOK_TRY(parseIdent());
  }
  return s;
}

Result<std::shared_ptr<ColumnNameExpr>> Parser::parseColumnNameExpr() {
  auto s = VOK_TRY(parseSelectorIdent());
  auto c = std::make_shared<ColumnNameExpr>();
  c->Name = std::move(s.name);
  c->Table = std::move(s.qualifier);
  c->Pos = s.pos;
  return c;
}

Result<ExprPtr> Parser::parseColumnRef() {
  sqx::Position pos = cur().Pos;
  std::string first = VOK_TRY(parseIdent());
  auto c = std::make_shared<ColumnNameExpr>();
  c->Pos = pos;
  if (cur().Type == Type::PERIOD) {
    take();
    if (cur().Type == Type::MUL) {
      take();
      auto all = std::make_shared<AllColumnsExpr>();
      all->Table = std::move(first);
      all->Pos = pos;
      return all;
    }
    c->Table = std::move(first);
    c->Name = VOK_TRY(parseIdent());
    return c;
  }
  c->Name = std::move(first);
  return c;
}

}  // namespace pkg::sqx
