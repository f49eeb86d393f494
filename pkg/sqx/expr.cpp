// The expression grammar: precedence levels, special forms and calls.
#include "pkg/sqx/cast.h"
#include "pkg/sqx/error.h"
#include "pkg/sqx/parser.h"
#include "pkg/sqx/parser_util.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/unicode.h"

namespace pkg::sqx {

using vesk::Result;
using vesk::text::Sprintf;

Result<ExprPtr> Parser::parseBooleanExpr() {
  ExprPtr l = VOK_TRY(parseBooleanTerm());
  int dl = depth_;
  while (cur().Type == Type::OR) {
    take();
    ExprPtr r = VOK_TRY(parseBooleanTerm());
    l = std::make_shared<BinaryExpr>(std::move(l), std::move(r), Type::OR);
    if (auto err_ = chainDepth(dl, depth_)) return std::unexpected(err_);
    dl = depth_;
  }
  depth_ = dl;
  return l;
}

Result<ExprPtr> Parser::parseBooleanTerm() {
  ExprPtr l = VOK_TRY(parseNotFactor());
  int dl = depth_;
  while (cur().Type == Type::AND) {
    take();
    ExprPtr r = VOK_TRY(parseNotFactor());
    l = std::make_shared<BinaryExpr>(std::move(l), std::move(r), Type::AND);
    if (auto err_ = chainDepth(dl, depth_)) return std::unexpected(err_);
    dl = depth_;
  }
  depth_ = dl;
  return l;
}

Result<ExprPtr> Parser::parseNotFactor() {
  Type t = cur().Type;
  if (t != Type::NOT && t != Type::EXISTS && t != Type::NT) return parseRelation();
  const Token& op = take();
  auto u = std::make_shared<UnaryExpr>();
  u->Operator = op.Type;
  u->Pos = op.Pos;
  if (op.Type == Type::NOT && cur().Type == Type::EXISTS) {
    take();
    u->Operator = Type::NOTEXISTS;
  }
  u->Operand = VOK_TRY(parseRelation());
  if (auto err_ = chainDepth(depth_, 0)) return std::unexpected(err_);
  return u;
}

Result<ExprPtr> Parser::parseRelation() {
  ExprPtr l = VOK_TRY(parseExpr());
  int dl = depth_;
  for (;;) {
    Type op;
    ExprPtr r;
    switch (cur().Type) {
      case Type::NOT: {
        take();
        switch (cur().Type) {
          case Type::EXISTS:
            take();
            op = Type::NOTEXISTS;
            r = VOK_TRY(parseExpr());
            break;
          case Type::IN:
            op = Type::NOTIN;
            r = VOK_TRY(parseInOperand());
            break;
          case Type::LIKE:
            take();
            op = Type::NOTLIKE;
            r = VOK_TRY(parseExpr());
            break;
          default: return std::unexpected(errAt(cur(), Sprintf("Unexpected %s after NOT", cur().Str)));
        }
        break;
      }
      case Type::IN:
        op = Type::IN;
        r = VOK_TRY(parseInOperand());
        break;
      case Type::BETWEEN: {
        take();
        op = Type::BETWEEN;
        auto b = std::make_shared<BetweenExpr>();
        b->LExpr = VOK_TRY(parseExpr());
        int d1 = depth_;
        VOK_CHECK(accept(Type::AND));
        b->RExpr = VOK_TRY(parseExpr());
        depth_ = std::max(d1, depth_) + 1;
        r = std::move(b);
        break;
      }
      case Type::LIKE:
      case Type::EQL:
      case Type::LSS:
      case Type::GTR:
      case Type::NEQ:
      case Type::LEQ:
      case Type::GEQ:
        op = take().Type;
        r = VOK_TRY(parseExpr());
        break;
      case Type::IS:
        take();
        op = Type::IS;
        if (cur().Type == Type::NOT) {
          take();
          op = Type::ISNOT;
        }
        r = VOK_TRY(parseExpr());
        break;
      default: depth_ = dl; return l;
    }
    l = std::make_shared<BinaryExpr>(std::move(l), std::move(r), op);
    if (auto err_ = chainDepth(dl, depth_)) return std::unexpected(err_);
    dl = depth_;
  }
}

Result<ExprPtr> Parser::parseExpr() {
  if (auto err_ = enter()) return std::unexpected(err_);
  nestGuard guard(*this);
  ExprPtr l = VOK_TRY(parseTerm());
  int dl = depth_;
  while (cur().Type == Type::ADD || cur().Type == Type::SUB) {
    Type op = take().Type;
    ExprPtr r = VOK_TRY(parseTerm());
    l = std::make_shared<BinaryExpr>(std::move(l), std::move(r), op);
    if (auto err_ = chainDepth(dl, depth_)) return std::unexpected(err_);
    dl = depth_;
  }
  depth_ = dl;
  return l;
}

Result<ExprPtr> Parser::parseTerm() {
  ExprPtr l = VOK_TRY(parseSignedFactor());
  int dl = depth_;
  for (;;) {
    Type op = cur().Type;
    if (op != Type::MUL && op != Type::DIV && op != Type::MOD && op != Type::LSF && op != Type::ANB) break;
    take();
    ExprPtr r = VOK_TRY(parseSignedFactor());
    l = std::make_shared<BinaryExpr>(std::move(l), std::move(r), op);
    if (auto err_ = chainDepth(dl, depth_)) return std::unexpected(err_);
    dl = depth_;
  }
  depth_ = dl;
  return l;
}

Result<ExprPtr> Parser::parseSignedFactor() {
  if (cur().Type != Type::ADD && cur().Type != Type::SUB) return parseFactor();
  const Token& op = take();
  auto u = std::make_shared<UnaryExpr>();
  u->Operator = op.Type;
  u->Pos = op.Pos;
  u->Operand = VOK_TRY(parseFactor());
  depth_++;
  return u;
}

Result<ExprPtr> Parser::parseFactor() {
  depth_ = 1;
  const Token& t = cur();
  switch (t.Type) {
    case Type::IDENT:
    case Type::DECIMAL:
    case Type::CHAR:
    case Type::VARCHAR:
    case Type::TEXT:
    case Type::MEDIUMTEXT:
    case Type::BOOL:
    case Type::BLOB:
    case Type::MEDIUMBLOB:
    case Type::DATETIME:
    case Type::DISTINCT:
    case Type::VALUES:
    case Type::ORDER: return parseNamed();
    case Type::DEFAULT: {
      take();
      auto c = std::make_shared<ConstantExpr>();
      c->Kind = Type::DEFAULT;
      c->Value = t.Str;
      c->Pos = t.Pos;
      return c;
    }
    case Type::GROUP: {
      take();
      auto c = std::make_shared<ColumnNameExpr>();
      c->Name = t.Str;
      c->Pos = t.Pos;
      return c;
    }
    case Type::DESC: return parseColumnRef();
    case Type::NULL_:
    case Type::TRUE_:
    case Type::FALSE_:
    case Type::INT:
    case Type::FLOAT:
    case Type::HEX:
    case Type::STRING: {
      take();
      if (t.Type == Type::STRING && ReplaceParams) {
        auto p = std::make_shared<ParameterExpr>();
        p->Value = Value(t.Str);
        p->Pos = t.Pos;
        return p;
      }
      auto c = std::make_shared<ConstantExpr>();
      c->Kind = t.Type;
      c->Value = t.Str;
      c->Pos = t.Pos;
      return c;
    }
    case Type::MUL: {
      take();
      auto a = std::make_shared<AllColumnsExpr>();
      a->Pos = t.Pos;
      return a;
    }
    case Type::LPAREN: return parseParen();
    case Type::QUESTION:
    case Type::AT: {
      auto p = parseParameter();
      if (!p) return std::unexpected(errAt(t, p.error().Text()));
      return p;
    }
    case Type::CASE: return parseCase();
    default: return std::unexpected(errAt(t, Sprintf("Expecting expression, got %s", TypeName(t.Type))));
  }
}

Result<ExprPtr> Parser::parseNamed() {
  std::string u = upper(cur().Str);
  Type next = second().Type;
  if (u == "INTERVAL" && (next == Type::INT || next == Type::QUESTION || next == Type::AT)) return parseInterval();
  if (u == "GROUP_CONCAT") return parseGroupConcat();
  if (next != Type::LPAREN) return parseColumnRef();
  if (u == "COUNT") return parseCount();
  if (u == "VALUES") return parseValuesRef();
  if (u == "CAST") return parseCast();
  return parseCall();
}

Result<ExprPtr> Parser::parseParen() { return parseParenExpr(); }

Result<std::shared_ptr<ParenExpr>> Parser::parseParenExpr() {
  auto p = std::make_shared<ParenExpr>();
  p->LParen = VOK_TRY(accept(Type::LPAREN))->Pos;
  if (cur().Type == Type::AT) {
    size_t save = lexIdex;
    const Token& at = take();
    std::string name;
    if (cur().Type == Type::IDENT) name = take().Str;
    if (cur().Type == Type::ASSIGN) {
      take();
      auto a = std::make_shared<AssignmentExpr>();
      a->Variable = "@" + name;
      a->Pos = at.Pos;
      a->Value = VOK_TRY(parseBooleanExpr());
      p->X = std::move(a);
    } else {
      lexIdex = save;
    }
  }
  if (!p->X) {
    if (cur().Type == Type::SELECT) {
      p->X = VOK_TRY(parseSelect());
      depth_ = 1;
    } else {
      p->X = VOK_TRY(parseBooleanExpr());
    }
  }
  int d = depth_;
  p->RParen = VOK_TRY(accept(Type::RPAREN))->Pos;
  depth_ = d + 1;
  return p;
}

Result<ExprPtr> Parser::parseInOperand() {
  take();
  auto in = std::make_shared<InExpr>();
  if (cur().Type != Type::LPAREN) {
    ExprPtr e = VOK_TRY(parseExpr());
    in->LParen = in->RParen = e->Position();
    in->Values.push_back(std::move(e));
    depth_++;
    return in;
  }
  in->LParen = VOK_TRY(accept(Type::LPAREN))->Pos;
  if (cur().Type == Type::SELECT) {
    in->Values.push_back(VOK_TRY(parseSelect()));
    depth_ = 1;
  } else {
    in->Values = VOK_TRY(parseExpressionList());
  }
  int d = depth_;
  in->RParen = VOK_TRY(accept(Type::RPAREN))->Pos;
  depth_ = d + 1;
  return in;
}

Result<std::vector<ExprPtr>> Parser::parseExpressionList() {
  std::vector<ExprPtr> out;
  int d = 0;
  for (;;) {
    out.push_back(VOK_TRY(parseBooleanExpr()));
    d = std::max(d, depth_);
    if (cur().Type != Type::COMMA) break;
    take();
  }
  depth_ = d;
  return out;
}

Result<ExprPtr> Parser::parseInterval() {
  const Token& kw = take();
  auto iv = std::make_shared<DateIntervalExpr>();
  iv->Pos = kw.Pos;
  const Token& t = cur();
  if (t.Type == Type::INT) {
    take();
    iv->Value = VOK_TRY(parseInt64(t.Str));
  } else if (t.Type == Type::QUESTION || t.Type == Type::AT) {
    auto p = parseParameter();
    if (!p) return std::unexpected(errAt(t, p.error().Text()));
    iv->ValueExpr = std::move(*p);
  } else {
    return std::unexpected(errAt(t, Sprintf("Expected interval value (number or parameter), got %s", t.Str)));
  }
  iv->Type = VOK_TRY(accept(Type::IDENT))->Str;
  depth_ = 2;
  return iv;
}

Result<ExprPtr> Parser::parseCase() {
  auto c = std::make_shared<CaseExpr>();
  c->Pos = VOK_TRY(accept(Type::CASE))->Pos;
  int d = 0;
  for (;;) {
    if (cur().Type == Type::WHEN) {
      take();
      auto w = std::make_shared<ThenExpr>();
      w->Expr = VOK_TRY(parseBooleanExpr());
      d = std::max(d, depth_);
      w->Pos = VOK_TRY(accept(Type::THEN))->Pos;
      w->Then = VOK_TRY(parseExpr());
      d = std::max(d, depth_);
      c->WhenExprs.push_back(std::move(w));
    } else if (cur().Type == Type::ELSE) {
      take();
      c->Else = VOK_TRY(parseExpr());
      d = std::max(d, depth_);
    } else {
      break;
    }
  }
  VOK_CHECK(acceptString("END"));
  depth_ = d + 2;
  return c;
}

namespace {
// Additive expressions separated by commas.
template <class P>
Result<std::vector<ExprPtr>> additiveList(P& p, int& depth) {
  std::vector<ExprPtr> out;
  int d = 0;
  for (;;) {
    out.push_back(VOK_TRY(p.parseExpr()));
    d = std::max(d, depth);
    if (p.cur().Type != Type::COMMA) break;
    p.take();
  }
  depth = d;
  return out;
}
}  // namespace

Result<ExprPtr> Parser::parseCount() {
  auto c = std::make_shared<CountExpr>();
  c->Pos = VOK_TRY(acceptString("COUNT"))->Pos;
  VOK_CHECK(accept(Type::LPAREN));
  if (cur().Type == Type::DISTINCT) {
    take();
    c->Distinct = true;
  }
  c->Expressions = VOK_TRY(additiveList(*this, depth_));
  int d = depth_;
  VOK_CHECK(accept(Type::RPAREN));
  depth_ = d + 1;
  return c;
}

Result<ExprPtr> Parser::parseGroupConcat() {
  const Token& t = take();
  if (t.Type != Type::IDENT) {
    return std::unexpected(errAt(t, Sprintf("Expecting expression, got %s", TypeName(t.Type))));
  }
  auto g = std::make_shared<GroupConcatExpr>();
  g->Pos = t.Pos;
  VOK_CHECK(accept(Type::LPAREN));
  if (cur().Type == Type::DISTINCT) {
    take();
    g->Distinct = true;
  }
  g->Expressions = VOK_TRY(additiveList(*this, depth_));
  int d = depth_;
  if (cur().Type == Type::ORDER) g->OrderByPart = VOK_TRY(parseOrderBy());
  if (vesk::text::EqualFoldASCII(cur().Str, "SEPARATOR")) {
    take();
    g->Separator = VOK_TRY(parseExpr());
    d = std::max(d, depth_);
  }
  VOK_CHECK(accept(Type::RPAREN));
  depth_ = d + 1;
  return g;
}

Result<ExprPtr> Parser::parseValuesRef() {
  auto v = std::make_shared<ValuesExpr>();
  v->Pos = VOK_TRY(acceptString("VALUES"))->Pos;
  VOK_CHECK(accept(Type::LPAREN));
  v->Column = VOK_TRY(parseColumnNameExpr());
  VOK_CHECK(accept(Type::RPAREN));
  depth_ = 2;
  return v;
}

Result<ExprPtr> Parser::parseCast() {
  auto c = std::make_shared<CastExpr>();
  c->Pos = take().Pos;
  VOK_CHECK(accept(Type::LPAREN));
  c->Value = VOK_TRY(parseBooleanExpr());
  int d = depth_;
  VOK_CHECK(accept(Type::AS));
  const Token& to = take();
  std::string target = upper(to.Str);
  if (!LookupCastTarget(target)) {
    return std::unexpected(errAt(to, Sprintf("CAST to %s is not allowed; cast to %s", to.Str, castTypeNames())));
  }
  c->To = std::move(target);
  VOK_CHECK(accept(Type::RPAREN));
  depth_ = d + 1;
  return c;
}

Result<ExprPtr> Parser::parseCall() {
  const Token& t = take();
  if (t.Type != Type::IDENT && t.Type != Type::DISTINCT) {
    return std::unexpected(errAt(t, Sprintf("Expecting expression, got %s", TypeName(t.Type))));
  }
  auto c = std::make_shared<CallExpr>();
  c->Name = t.Str;
  c->Pos = t.Pos;
  VOK_CHECK(accept(Type::LPAREN));
  depth_ = 0;
  if (cur().Type != Type::RPAREN) c->Args = VOK_TRY(parseExpressionList());
  int d = depth_;
  VOK_CHECK(accept(Type::RPAREN));
  depth_ = d + 1;
  return c;
}

}  // namespace pkg::sqx
