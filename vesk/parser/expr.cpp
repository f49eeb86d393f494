// Expressions: one method per precedence level, loosest first.
#include "vesk/parser/parser_state.h"
#include "vesk/std/names.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"

namespace vesk::parser {
namespace {

bool isKeyword(Type t) { return t >= Type::BREAK && t <= Type::DELETE; }

}  // namespace

NodeR Parser::parseValueExpression() {
  const Token& t = peek();
  if (t.type == Type::IDENT && peek(2).type == Type::LAMBDA) return parseLambda();
  if (t.type == Type::LPAREN && isArrowFunction()) return parseLambda();
  if (t.type == Type::FUNCTION) return parseFuncDeclExpr();
  return parseExpression();
}

bool Parser::isArrowFunction() {
  int open = rawIndexOfPeek();
  if (open < 0) return false;
  int close = match_[static_cast<size_t>(open)];
  if (close < 0) return false;
  size_t after = static_cast<size_t>(ncOf_[static_cast<size_t>(close) + 1]);
  if (after >= nc_.size()) return false;
  Type t = (*toks_)[nc_[after]].type;
  if (t == Type::LAMBDA) return true;
  if (t != Type::COLON) return false;
  // A return-type annotation: skip it on a saved cursor.
  Mark m = save();
  consumeThrough(static_cast<size_t>(close));
  next();  // the ':'
  bool ok = false;
  if (skipType()) {
    ok = true;
    if (peek().type == Type::IDENT && peek().Str == "is") {
      next();
      ok = skipType().has_value();
    }
  }
  bool lambda = ok && peek().type == Type::LAMBDA;
  restore(m);
  return lambda;
}

NodeR Parser::parseExpression() {
  DepthGuard g(this);
  Node* left = VOK_TRY(parseRelation());
  while (!lastIs(Type::SEMICOLON) && (peek().type == Type::LOR || peek().type == Type::NOR)) {
    VOK_CHECK(g.Enter(peek()));
    Type op = next().type;
    Node* right = VOK_TRY(parseRelation());
    auto* b = make<ast::BinaryExpr>();
    b->Left = left;
    b->Right = right;
    b->Operator = op;
    left = b;
  }
  if (!lastIs(Type::SEMICOLON) && peek().type == Type::QUESTION) {
    next();
    return parseTernaryExpression(left);
  }
  return left;
}

NodeR Parser::parseTernaryExpression(Node* cond) {
  DepthGuard g(this);
  VOK_CHECK(g.Enter(peek()));
  Node* left = VOK_TRY(parseValueExpression());
  VOK_CHECK(accept(Type::COLON));
  VOK_CHECK(g.Enter(peek()));
  Node* right = VOK_TRY(parseValueExpression());
  auto* t = make<ast::TernaryExpr>();
  t->Condition = cond;
  t->Left = left;
  t->Right = right;
  return t;
}

NodeR Parser::parseRelation() {
  DepthGuard g(this);
  Node* left = VOK_TRY(parseBasicRelation());
  while (!lastIs(Type::SEMICOLON) && peek().type == Type::LAND) {
    VOK_CHECK(g.Enter(peek()));
    next();
    Node* right = VOK_TRY(parseBasicRelation());
    auto* b = make<ast::BinaryExpr>();
    b->Left = left;
    b->Right = right;
    b->Operator = Type::LAND;
    left = b;
  }
  return left;
}

NodeR Parser::parseBasicRelation() {
  DepthGuard g(this);
  Node* left = VOK_TRY(parseAdditiveExpr());
  for (;;) {
    if (lastIs(Type::SEMICOLON)) break;
    const Token& t = peek();
    Type op;
    if (t.type == Type::IDENT && t.Str == "in") {
      op = Type::IN;
    } else if (t.type == Type::IDENT && t.Str == "instanceof") {
      op = Type::INSTANCEOF;
    } else {
      switch (t.type) {
        case Type::EQL: case Type::SEQ: case Type::NEQ: case Type::SNE: case Type::LSS: case Type::GTR:
        case Type::LEQ: case Type::GEQ: case Type::AND: case Type::BOR: case Type::XOR:
          op = t.type;
          break;
        default:
          return left;
      }
    }
    VOK_CHECK(g.Enter(t));
    next();
    Node* right = VOK_TRY(parseAdditiveExpr());
    auto* b = make<ast::BinaryExpr>();
    b->Left = left;
    b->Right = right;
    b->Operator = op;
    left = b;
  }
  return left;
}

NodeR Parser::parseAdditiveExpr() {
  DepthGuard g(this);
  Node* left = VOK_TRY(parseTerm());
  for (;;) {
    if (lastIs(Type::SEMICOLON)) break;
    Type t = peek().type;
    if (t != Type::ADD && t != Type::SUB && t != Type::LSH && t != Type::RSH) break;
    VOK_CHECK(g.Enter(peek()));
    next();
    Node* right = VOK_TRY(parseTerm());
    auto* b = make<ast::BinaryExpr>();
    b->Left = left;
    b->Right = right;
    b->Operator = t;
    left = b;
  }
  if (peek().type == Type::SEMICOLON) next();
  return left;
}

NodeR Parser::parseTerm() {
  DepthGuard g(this);
  Node* left = VOK_TRY(parseSignedFactor());
  for (;;) {
    if (lastIs(Type::SEMICOLON)) break;
    Type t = peek().type;
    if (t != Type::MUL && t != Type::DIV && t != Type::MOD && t != Type::EXP) break;
    VOK_CHECK(g.Enter(peek()));
    next();
    Node* right = VOK_TRY(parseSignedFactor());
    auto* b = make<ast::BinaryExpr>();
    b->Left = left;
    b->Right = right;
    b->Operator = t;
    left = b;
  }
  return left;
}

NodeR Parser::parseSignedFactor() {
  DepthGuard g(this);
  const Token& t = peek();
  VOK_CHECK(g.Enter(t));
  switch (t.type) {
    case Type::ADD: case Type::SUB: case Type::BNT: case Type::NOT: {
      const Token& op = next();
      Node* operand = VOK_TRY(parseSignedFactor());
      auto* u = make<ast::UnaryExpr>();
      u->Operand = operand;
      u->Pos = pos(op);
      u->Operator = op.type;
      VOK_CHECK(ignoreAsExpression());
      return u;
    }
    case Type::INC: case Type::DEC: {
      const Token& op = next();
      Node* operand = VOK_TRY(parseSignedFactor());
      auto* inc = make<ast::IncExpr>();
      inc->Left = operand;
      inc->Pos = pos(op);
      inc->Operator = op.type;
      inc->Prefix = true;
      return inc;
    }
    default:
      break;
  }
  if (isAwait()) return parseAwait();
  Node* f = VOK_TRY(parseFactor());
  VOK_CHECK(ignoreAsExpression());
  return f;
}

NodeR Parser::parseHex(const Token& t) {
  // The text keeps its 0x prefix: base 0 reads it as hexadecimal.
  auto v = text::ParseInt(t.Str, 0, 64);
  if (!v) return std::unexpected(err(t, text::Sprintf("Error parsing Hex: %v", v.error())));
  auto* c = make<ast::ConstantExpr>();
  c->Value = save(text::Itoa(*v));
  c->Pos = pos(t);
  c->Kind = Type::INT;
  return c;
}

NodeR Parser::parseFactor() {
  VOK_CHECK(ignoreTypeAssert());
  const Token& t = peek();
  auto constant = [&](Type kind) {
    const Token& tok = next();
    auto* c = make<ast::ConstantExpr>();
    c->Value = tok.Str;
    c->Pos = pos(tok);
    c->Kind = kind;
    return c;
  };
  switch (t.type) {
    case Type::IDENT:
    case Type::DEFAULT:
      if (isVoid()) return parseVoid();
      return parseIdentExpr();
    case Type::INT: case Type::FLOAT: case Type::RUNE:
      return constant(t.type);
    case Type::HEX:
      return parseHex(next());
    case Type::STRING:
      return parseValueExpr(constant(Type::STRING));
    case Type::REGEX:
      return parseRegexExpression();
    case Type::LPAREN: {
      next();
      Node* inner = VOK_TRY(parseValueExpression());
      const Token& close = next();
      if (close.type != Type::RPAREN) return std::unexpected(err(close, text::Sprintf("Expecting ), got %s", close.Str)));
      return parseValueExpr(inner);
    }
    case Type::LBRACK: {
      Node* a = VOK_TRY(parseIndexDeclExpr());
      return parseValueExpr(a);
    }
    case Type::LBRACE: {
      Node* m = VOK_TRY(parseMapExpr());
      return parseValueExpr(m);
    }
    case Type::NULL_: case Type::UNDEFINED: case Type::TRUE_: case Type::FALSE_:
      return constant(t.type);
    case Type::NEW: {
      next();
      Node* n = VOK_TRY(parseNewInstanceExpr());
      return parseValueExpr(n);
    }
    case Type::TYPEOF:
      return parseTypeof();
    case Type::DELETE:
      return parseDeleteExpr();
    default:
      return std::unexpected(err(t, text::Sprintf("Expecting expression, got %s", ast::TypeString(t.type))));
  }
}

Result<ast::IdentExpr*> Parser::parseSimpleIdentExpr() {
  const Token& t = peek();
  bool ok = t.type == Type::IDENT || (isKeyword(t.type) && t.type != Type::DECLARE);
  if (!ok) return std::unexpected(err(t, text::Sprintf("Expecting IDENT, got %v", ast::TypeString(t.type))));
  next();
  auto* id = ident(t.Str, pos(t));
  tryIgnoreGenericDecl();
  return id;
}

NodeR Parser::parseIdentExpr() {
  ast::IdentExpr* id = VOK_TRY(parseSimpleIdentExpr());
  Node* e = VOK_TRY(parseValueExpr(id));
  if (auto* c = ast::As<ast::CallExpr>(e)) c->First = true;
  if (auto* s = ast::As<ast::SelectorExpr>(e)) s->First = true;
  if (auto* i = ast::As<ast::IndexExpr>(e)) i->First = true;
  VOK_CHECK(ignoreAsExpression());
  return e;
}

NodeR Parser::parseValueExpr(Node* base) {
  DepthGuard g(this);
  for (;;) {
    const Token& t = peek();
    switch (t.type) {
      case Type::QUESTION: {
        if (peek(2).type != Type::PERIOD) return base;
        VOK_CHECK(g.Enter(t));
        next();
        Type after = peek(2).type;
        if (after == Type::LPAREN) {
          next();
          base = VOK_TRY(parseCallExpr(base, true));
        } else if (after == Type::LBRACK) {
          next();
          base = VOK_TRY(parseIndexExpr(base, true));
        } else {
          base = VOK_TRY(parseSelectorExpr(base, true));
        }
        break;
      }
      case Type::INC:
      case Type::DEC: {
        if (!sameLine(t)) return base;
        next();
        auto* inc = make<ast::IncExpr>();
        inc->Left = base;
        inc->Pos = pos(t);
        inc->Operator = t.type;
        return inc;
      }
      case Type::NOT:
        if (!sameLine(t)) return base;
        next();
        break;
      case Type::LPAREN:
        VOK_CHECK(g.Enter(t));
        base = VOK_TRY(parseCallExpr(base, false));
        break;
      case Type::LBRACK:
        VOK_CHECK(g.Enter(t));
        base = VOK_TRY(parseIndexExpr(base, false));
        break;
      case Type::PERIOD:
        VOK_CHECK(g.Enter(t));
        base = VOK_TRY(parseSelectorExpr(base, false));
        break;
      case Type::SEMICOLON:
        next();
        return base;
      default:
        return base;
    }
  }
}

NodeR Parser::parseSelectorExpr(Node* base, bool optional) {
  VOK_CHECK(accept(Type::PERIOD));
  ast::IdentExpr* sel = VOK_TRY(parseSimpleIdentExpr());
  auto* s = make<ast::SelectorExpr>();
  s->X = base;
  s->Sel = sel;
  s->Optional = optional;
  return s;
}

NodeR Parser::parseIndexExpr(Node* base, bool optional) {
  const Token* lb = VOK_TRY(accept(Type::LBRACK));
  ast::Position lpos = pos(*lb);
  Node* index = VOK_TRY(parseExpression());
  const Token* rb = VOK_TRY(accept(Type::RBRACK));
  auto* ix = make<ast::IndexExpr>();
  ix->Left = base;
  ix->Lbrack = lpos;
  ix->Index = index;
  ix->Rbrack = pos(*rb);
  ix->Optional = optional;
  return ix;
}

NodeR Parser::parseCallExpr(Node* base, bool optional) {
  const Token* lp = VOK_TRY(accept(Type::LPAREN));
  auto* c = make<ast::CallExpr>();
  c->Ident = base;
  c->Lparen = pos(*lp);
  c->Spread = VOK_TRY(parseCallArgs(&c->Args));
  const Token* rp = VOK_TRY(accept(Type::RPAREN));
  c->Rparen = pos(*rp);
  c->Optional = optional;
  return c;
}

Result<bool> Parser::parseCallArgs(ast::List<Node*>* args) {
  for (;;) {
    const Token& t = peek();
    if (t.type == Type::RPAREN) return false;
    if (t.type == Type::COMMA) {
      next();
      continue;
    }
    if (t.type == Type::PERIOD) {
      if (!acceptVariadicDots()) return std::unexpected(err(t, "Expecting spread operator"));
      Node* v = VOK_TRY(parseValueExpression());
      args->push_back(v);
      if (peek().type != Type::RPAREN) return std::unexpected(err(t, "Spread argument must be the last"));
      return true;
    }
    Node* v = VOK_TRY(parseValueExpression());
    args->push_back(v);
  }
}

NodeR Parser::parseNewInstanceExpr() {
  DepthGuard g(this);
  Node* name;
  if (peek().type == Type::LPAREN) {
    next();
    name = VOK_TRY(parseValueExpression());
    VOK_CHECK(accept(Type::RPAREN));
  } else {
    name = VOK_TRY(parseSimpleIdentExpr());
  }
  while (peek().type == Type::PERIOD) {
    VOK_CHECK(g.Enter(peek()));
    name = VOK_TRY(parseSelectorExpr(name, false));
  }
  VOK_CHECK(ignoreGenericDecl());
  auto* n = make<ast::NewInstanceExpr>();
  n->Name = name;
  if (peek().type == Type::LPAREN) {
    const Token* lp = VOK_TRY(accept(Type::LPAREN));
    n->Lparen = pos(*lp);
    n->Spread = VOK_TRY(parseCallArgs(&n->Args));
    const Token* rp = VOK_TRY(accept(Type::RPAREN));
    n->Rparen = pos(*rp);
  } else {
    n->Lparen = n->Rparen = name->Position();
  }
  return n;
}

NodeR Parser::parseMapExpr() {
  const Token* lb = VOK_TRY(accept(Type::LBRACE));
  auto* m = make<ast::MapDeclExpr>();
  m->Pos = pos(*lb);
  VOK_CHECK(parseMapElementList(&m->List));
  VOK_CHECK(accept(Type::RBRACE));
  return m;
}

Result<void> Parser::parseMapElementList(ast::List<ast::KeyValue>* list) {
  for (;;) {
    const Token& t = peek();
    if (t.type == Type::RBRACE) return {};
    if (t.type == Type::LBRACK) {
      next();
      ast::KeyValue kv;
      kv.KeyExpr = VOK_TRY(parseValueExpression());
      VOK_CHECK(accept(Type::RBRACK));
      VOK_CHECK(accept(Type::COLON));
      kv.Value = VOK_TRY(parseValueExpression());
      list->push_back(kv);
      continue;
    }
    if (t.type == Type::COMMA) {
      next();
      continue;
    }
    if (t.type == Type::PERIOD) {
      if (!acceptVariadicDots()) return std::unexpected(err(t, "Expecting spread operator"));
      ast::KeyValue kv;
      kv.Value = VOK_TRY(parseValueExpression());
      kv.Spread = true;
      list->push_back(kv);
      continue;
    }
    const Token& key = next();
    bool keyword = ast::KeywordType(key.Str) != Type::IDENT && key.type != Type::RUNE && key.type != Type::STRING;
    if (key.type != Type::IDENT && key.type != Type::INT && key.type != Type::STRING && !keyword) {
      return std::unexpected(err(key, "Expecting string or ident as key"));
    }
    ast::KeyValue kv;
    kv.Key = key.Str;
    kv.KeyType = key.type == Type::INT ? Type::INT : key.type == Type::STRING ? Type::STRING : Type::IDENT;
    const Token& n = peek();
    if (key.type == Type::IDENT && (key.Str == "get" || key.Str == "set") &&
        (n.type == Type::IDENT || isKeyword(n.type) || n.type == Type::STRING)) {
      const Token& name = next();
      kv.Key = name.Str;
      kv.KeyType = Type::STRING;
      kv.Value = VOK_TRY(parseObjectMethod(name));
      (key.Str == "get" ? kv.Getter : kv.Setter) = true;
    } else if (n.type == Type::LPAREN || n.type == Type::LSS) {
      kv.KeyType = Type::IDENT;
      kv.Value = VOK_TRY(parseObjectMethod(key));
    } else if (n.type == Type::COMMA || n.type == Type::RBRACE) {
      if (n.type == Type::COMMA) next();
      kv.Value = ident(key.Str, pos(key));
    } else {
      VOK_CHECK(accept(Type::COLON));
      kv.Value = VOK_TRY(parseValueExpression());
    }
    list->push_back(kv);
  }
}

NodeR Parser::parseObjectMethod(const Token& name) {
  auto* fn = make<ast::FuncDeclExpr>();
  fn->Pos = pos(name);
  fn->OwnThis = true;
  fn->Async = name.Async;
  VOK_CHECK(ignoreGenericDecl());
  fn->Args = make<ast::Arguments>();
  fn->Variadic = VOK_TRY(parseArguments(fn->Args));
  VOK_CHECK(ignoreUnionTypeDecl());
  fn->Body = VOK_TRY(parseFuncBody(fn->Async));
  return fn;
}

NodeR Parser::parseIndexDeclExpr() {
  const Token* lb = VOK_TRY(accept(Type::LBRACK));
  auto* a = make<ast::ArrayDeclExpr>();
  a->Pos = pos(*lb);
  for (;;) {
    const Token& t = peek();
    if (t.type == Type::RBRACK) break;
    if (t.type == Type::COMMA) {
      next();
      continue;
    }
    if (t.type == Type::PERIOD) {
      if (!acceptVariadicDots()) return std::unexpected(err(t, "Expecting spread operator"));
      auto* s = make<ast::SpreadExpr>();
      s->Pos = pos(t);
      s->Value = VOK_TRY(parseValueExpression());
      a->List.push_back(s);
      continue;
    }
    Node* v = VOK_TRY(parseValueExpression());
    a->List.push_back(v);
  }
  VOK_CHECK(accept(Type::RBRACK));
  return a;
}

NodeR Parser::parseRegexExpression() {
  const Token& t = next();
  ast::Position at = pos(t);
  auto* sel = make<ast::SelectorExpr>();
  sel->X = ident(stdlib::kRegexObject, at);
  sel->Sel = ident(stdlib::kRegexNew, at);
  auto* arg = make<ast::ConstantExpr>();
  arg->Value = t.Str;
  arg->Pos = at;
  arg->Kind = Type::STRING;
  auto* call = make<ast::CallExpr>();
  call->Ident = sel;
  call->Lparen = call->Rparen = at;
  call->Args.push_back(arg);
  return parseValueExpr(call);
}

}  // namespace vesk::parser
