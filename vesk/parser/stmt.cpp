// Statements: dispatch, blocks, loops, switch, try, declarations, declare.
#include "vesk/parser/parser_state.h"
#include "vesk/text/gofmt.h"

namespace vesk::parser {
namespace {

Type compoundOperator(Type t) {
  switch (t) {
    case Type::ADD_ASSIGN: return Type::ADD;
    case Type::SUB_ASSIGN: return Type::SUB;
    case Type::MUL_ASSIGN: return Type::MUL;
    case Type::DIV_ASSIGN: return Type::DIV;
    case Type::XOR_ASSIGN: return Type::XOR;
    case Type::BOR_ASSIGN: return Type::BOR;
    case Type::MOD_ASSIGN: return Type::MOD;
    default: return Type::ERROR;
  }
}

}  // namespace

NodeR Parser::parseStmt() {
  DepthGuard g(this);
  const Token& t = peek();
  VOK_CHECK(g.Enter(t));
  switch (t.type) {
    case Type::EOF_:
      return std::unexpected(err(t, "Expecting statement but got ast.EOF"));
    case Type::IDENT:
      if (isAwait()) {
        Node* a = VOK_TRY(parseAwait());
        ignore(Type::SEMICOLON);
        auto* s = make<ast::AwaitStmt>();
        s->AwaitExpr = static_cast<ast::AwaitExpr*>(a);
        return s;
      }
      if (isVoid()) {
        Node* v = VOK_TRY(parseVoid());
        ignore(Type::SEMICOLON);
        auto* s = make<ast::VoidStmt>();
        s->VoidExpr = static_cast<ast::VoidExpr*>(v);
        return s;
      }
      return parseIdentStmt();
    case Type::INT: case Type::FLOAT: case Type::STRING: case Type::ADD: case Type::SUB: case Type::BNT:
    case Type::INC: case Type::DEC: case Type::NOT: case Type::LPAREN: case Type::LBRACK: case Type::NULL_:
    case Type::UNDEFINED: case Type::NEW: case Type::TRUE_: case Type::FALSE_: case Type::TYPEOF:
      return parseIdentStmt();
    case Type::LBRACE: {
      ast::BlockStmt* b = VOK_TRY(parseBlockStmt());
      return b;
    }
    case Type::SEMICOLON: {
      next();
      auto* b = make<ast::BlockStmt>();
      b->Lbrace = b->Rbrace = pos(t);
      return b;
    }
    case Type::BREAK:
    case Type::CONTINUE:
      return parseBreakContinue();
    case Type::RETURN: return parseReturnStmt();
    case Type::THROW: return parseThrow();
    case Type::TRY: return parseTryStmt();
    case Type::IF: return parseIfStmt();
    case Type::WHILE: return parseWhileStmt();
    case Type::FOR: return parseForStmt();
    case Type::SWITCH: return parseSwitchStmt();
    case Type::LET:
    case Type::VAR:
      next();
      return parseVarDeclList(false);
    case Type::CONST:
      next();
      return parseVarDeclList(true);
    case Type::ENUM:
      return parseEnumDeclStmt(false);
    case Type::EXPORT: {
      Node* s = VOK_TRY(parseExportStmtOrNil());
      if (s) return s;
      return parseStmt();
    }
    case Type::DELETE: {
      next();
      Node* operand = VOK_TRY(parseFactor());
      auto* d = make<ast::DeleteStmt>();
      d->Expr = operand;
      d->Pos = pos(t);
      return d;
    }
    default:
      return std::unexpected(err(t, text::Sprintf("Expecting statement but got %v", t.Str)));
  }
}

Result<ast::BlockStmt*> Parser::parseBlockStmt() {
  const Token* lb = VOK_TRY(accept(Type::LBRACE));
  auto* b = make<ast::BlockStmt>();
  b->Lbrace = pos(*lb);
  for (;;) {
    const Token& t = peek();
    if (t.type == Type::EOF_) return std::unexpected(errAt(b->Lbrace, "Unclosed block"));
    if (t.type == Type::RBRACE) {
      b->Rbrace = pos(next());
      return b;
    }
    if (t.type == Type::IDENT && t.Str == "type" && peek(2).type == Type::IDENT) {
      VOK_CHECK(ignoreTypeDefinition());
      continue;
    }
    Node* s = VOK_TRY(parseStmt());
    b->List.push_back(s);
  }
}

NodeR Parser::parseIdentStmt() {
  if (peek().type == Type::IDENT && peek(2).type == Type::PERIOD && peek(3).type == Type::IDENT &&
      peek(3).Str == "prototype") {
    return parseMethod();
  }
  Node* target = VOK_TRY(parseExpression());
  const Token& n = peek();
  bool assign = n.type == Type::ASSIGN || compoundOperator(n.type) != Type::ERROR;
  if (auto* call = ast::As<ast::CallExpr>(target); call && !assign) {
    auto* s = make<ast::CallStmt>();
    s->CallExpr = call;
    return s;
  }
  if (auto* id = ast::As<ast::IdentExpr>(target); id && n.type == Type::COLON) {
    next();
    return parseLabelStmt(id->Name);
  }
  if (auto* inc = ast::As<ast::IncExpr>(target)) {
    ignore(Type::SEMICOLON);
    auto* s = make<ast::IncStmt>();
    s->Left = inc->Left;
    s->Operator = inc->Operator;
    return s;
  }
  if (compoundOperator(n.type) != Type::ERROR) return parseAddOrSubAssignStmt(target);
  // A ++ or -- on a later line, or after a ";", starts the next statement.
  if ((n.type == Type::INC || n.type == Type::DEC) && sameLine(n) && !lastIs(Type::SEMICOLON)) {
    next();
    ignore(Type::SEMICOLON);
    auto* s = make<ast::IncStmt>();
    s->Left = target;
    s->Operator = n.type;
    return s;
  }
  if (n.type == Type::ASSIGN) {
    next();
    Node* value = VOK_TRY(parseValueExpression());
    ignore(Type::SEMICOLON);
    auto* s = make<ast::AsignStmt>();
    s->Left = target;
    s->Value = value;
    return s;
  }
  ignore(Type::SEMICOLON);
  auto* s = make<ast::ExprStmt>();
  s->Expr = target;
  return s;
}

NodeR Parser::parseAddOrSubAssignStmt(Node* target) {
  Type op = compoundOperator(next().type);
  Node* right = VOK_TRY(parseExpression());
  ignore(Type::SEMICOLON);
  auto* b = make<ast::BinaryExpr>();
  b->Left = target;
  b->Right = right;
  b->Operator = op;
  auto* s = make<ast::AsignStmt>();
  s->Left = target;
  s->Value = b;
  return s;
}

NodeR Parser::parseLabelStmt(std::string_view label) {
  const Token& t = peek();
  switch (t.type) {
    case Type::FOR: {
      Node* s = VOK_TRY(parseForStmt());
      static_cast<ast::ForStmt*>(s)->SetLabel(label);
      return s;
    }
    case Type::WHILE: {
      Node* s = VOK_TRY(parseWhileStmt());
      static_cast<ast::WhileStmt*>(s)->SetLabel(label);
      return s;
    }
    case Type::SWITCH: {
      Node* s = VOK_TRY(parseSwitchStmt());
      static_cast<ast::SwitchStmt*>(s)->SetLabel(label);
      return s;
    }
    default:
      return std::unexpected(err(t, text::Sprintf("Unexpected %v", ast::TypeString(t.type))));
  }
}

NodeR Parser::parseBreakContinue() {
  const Token& kw = next();
  std::string_view label;
  if (peek().type == Type::IDENT && (kw.type == Type::BREAK || peek(2).type != Type::PERIOD)) label = next().Str;
  ignore(Type::SEMICOLON);
  if (kw.type == Type::BREAK) {
    auto* s = make<ast::BreakStmt>();
    s->Label = label;
    s->Pos = pos(kw);
    return s;
  }
  auto* s = make<ast::ContinueStmt>();
  s->Label = label;
  s->Pos = pos(kw);
  return s;
}

NodeR Parser::parseReturnStmt() {
  const Token* kw = VOK_TRY(accept(Type::RETURN));
  auto* r = make<ast::ReturnStmt>();
  r->Pos = pos(*kw);
  const Token& n = peek();
  if (n.type == Type::SEMICOLON) {
    next();
  } else if (n.type != Type::RBRACE && n.type != Type::EOF_ && n.Line == kw->Line) {
    r->Value = VOK_TRY(parseValueExpression());
    ignore(Type::SEMICOLON);
  }
  return r;
}

NodeR Parser::parseThrow() {
  const Token* kw = VOK_TRY(accept(Type::THROW));
  auto* t = make<ast::ThrowStmt>();
  t->Pos = pos(*kw);
  t->Value = VOK_TRY(parseValueExpression());
  ignore(Type::SEMICOLON);
  return t;
}

NodeR Parser::parseTryStmt() {
  const Token* kw = VOK_TRY(accept(Type::TRY));
  auto* t = make<ast::TryStmt>();
  t->Pos = pos(*kw);
  t->Body = VOK_TRY(parseBlockStmt());
  if (peek().type == Type::CATCH) {
    next();
    if (peek().type == Type::LPAREN) {
      next();
      ast::IdentExpr* id = VOK_TRY(parseSimpleIdentExpr());
      auto* v = make<ast::VarDeclStmt>();
      v->Name = id->Name;
      v->Pos = id->Pos;
      t->CatchIdent = v;
      VOK_CHECK(ignoreUnionTypeDecl());
      VOK_CHECK(accept(Type::RPAREN));
    }
    t->Catch = VOK_TRY(parseBlockStmt());
  }
  if (peek().type == Type::FINALLY) {
    next();
    t->Finally = VOK_TRY(parseBlockStmt());
  }
  return t;
}

namespace {
constexpr std::string_view kIfBraces =
    "If statements require curly braces around the body. Single-statement syntax like 'if (condition) "
    "statement;' is not supported";
constexpr std::string_view kWhileBraces =
    "While statements require curly braces around the body. Single-statement syntax like 'while (condition) "
    "statement;' is not supported";
constexpr std::string_view kForBraces =
    "For statements require curly braces around the body. Single-statement syntax like 'for (...) statement;' "
    "is not supported";
}  // namespace

NodeR Parser::parseIfStmt() {
  const Token* kw = VOK_TRY(accept(Type::IF));
  auto* s = make<ast::IfStmt>();
  s->Pos = pos(*kw);
  VOK_CHECK(accept(Type::LPAREN));
  Node* cond = VOK_TRY(parseExpression());
  VOK_CHECK(accept(Type::RPAREN));
  if (peek().type != Type::LBRACE) return std::unexpected(err(peek(), std::string(kIfBraces)));
  auto* first = make<ast::IfBlock>();
  first->Condition = cond;
  first->Body = VOK_TRY(parseBlockStmt());
  s->IfBlocks.push_back(first);
  while (peek().type == Type::ELSE) {
    next();
    if (peek().type == Type::LBRACE) {
      s->Else = VOK_TRY(parseBlockStmt());
      continue;
    }
    if (peek().type != Type::IF) return std::unexpected(errAt(s->Pos, "Expecting ast.ELSE"));
    next();
    auto* blk = make<ast::IfBlock>();
    blk->Condition = VOK_TRY(parseExpression());
    if (peek().type != Type::LBRACE) return std::unexpected(err(peek(), std::string(kIfBraces)));
    blk->Body = VOK_TRY(parseBlockStmt());
    s->IfBlocks.push_back(blk);
  }
  return s;
}

NodeR Parser::parseWhileStmt() {
  const Token* kw = VOK_TRY(accept(Type::WHILE));
  auto* w = make<ast::WhileStmt>();
  w->Pos = pos(*kw);
  VOK_CHECK(accept(Type::LPAREN));
  w->Expression = VOK_TRY(parseExpression());
  VOK_CHECK(accept(Type::RPAREN));
  if (peek().type != Type::LBRACE) return std::unexpected(err(peek(), std::string(kWhileBraces)));
  w->Body = VOK_TRY(parseBlockStmt());
  return w;
}

std::string_view Parser::forHeadWord() {
  // peek(1) is the keyword.
  Type after = peek(2).type;
  if (after != Type::LBRACK && after != Type::LBRACE) return peek(3).Str;
  size_t open = nc_[rp_ + 1];
  int close = match_[open];
  if (close < 0) return {};
  size_t i = static_cast<size_t>(ncOf_[static_cast<size_t>(close) + 1]);
  if (i >= nc_.size()) return {};
  return (*toks_)[nc_[i]].Str;
}

NodeR Parser::parseForStmt() {
  const Token* kw = VOK_TRY(accept(Type::FOR));
  auto* f = make<ast::ForStmt>();
  f->Pos = pos(*kw);
  const Token* awaitWord = nullptr;
  if (peek().type == Type::IDENT && peek().Str == "await") awaitWord = &next();
  Node* prologue = nullptr;  // destructuring of a for-in/of head
  VOK_CHECK(accept(Type::LPAREN));
  const Token& t = peek();
  Type kt = t.type;
  std::string_view word = (kt == Type::LET || kt == Type::VAR || kt == Type::CONST) ? forHeadWord() : "";
  if (word == "in" || word == "of") {
    VOK_CHECK(parseForInOfDeclarationPart(f, &prologue));
  } else {
    VOK_CHECK(parseForDeclarationPart(f));
  }
  Node* awaitPrologue = nullptr;
  if (awaitWord) {
    ast::VarDeclStmt* first = f->Declaration.empty() ? nullptr : ast::As<ast::VarDeclStmt>(f->Declaration[0]);
    if (!first || !f->OfExpression) {
      return std::unexpected(err(*awaitWord, "for await takes for (const x of \u2026)"));
    }
    std::string_view gen = genName("@await");
    auto* loopVar = make<ast::VarDeclStmt>();
    loopVar->Name = gen;
    loopVar->Pos = first->Pos;
    f->Declaration[0] = loopVar;
    auto* aw = make<ast::AwaitExpr>();
    aw->Pos = pos(*awaitWord);
    aw->Expr = ident(gen, aw->Pos);
    auto* decl = make<ast::VarDeclStmt>();
    decl->Name = first->Name;
    decl->Pos = first->Pos;
    decl->Const = first->Const;
    decl->Value = aw;
    awaitPrologue = decl;
  }
  if (peek().type != Type::LBRACE) return std::unexpected(err(peek(), std::string(kForBraces)));
  f->Body = VOK_TRY(parseBlockStmt());
  if (prologue) f->Body->List.insert(f->Body->List.begin(), prologue);
  if (awaitPrologue) f->Body->List.insert(f->Body->List.begin(), awaitPrologue);
  return f;
}

Result<void> Parser::parseForDeclarationPart(ast::ForStmt* f) {
  const Token& t = peek();
  switch (t.type) {
    case Type::IDENT: {
      Node* s = VOK_TRY(parseIdentStmt());
      f->Declaration.push_back(s);
      break;
    }
    case Type::SEMICOLON:
      next();
      break;
    case Type::LET: case Type::VAR: case Type::CONST: {
      next();
      ast::VarDeclStmt* d = VOK_TRY(parseVarDeclStmt(false));
      f->Declaration.push_back(d);
      while (peek().type == Type::COMMA) {
        next();
        d = VOK_TRY(parseVarDeclStmt(false));
        f->Declaration.push_back(d);
      }
      break;
    }
    default:
      return std::unexpected(err(t, "Expecting declaration"));
  }
  // The condition. An initialiser whose value ate both ";" leaves none.
  size_t raw = rawPos();
  bool twoSemis = raw >= 2 && (*toks_)[raw - 1].type == Type::SEMICOLON && (*toks_)[raw - 2].type == Type::SEMICOLON;
  if (twoSemis && !f->Declaration.empty()) {
    // empty condition
  } else if (peek().type == Type::SEMICOLON) {
    next();
  } else {
    f->Expression = VOK_TRY(parseExpression());
  }
  // The step.
  if (peek().type == Type::SEMICOLON) {
    next();
  } else if (peek().type != Type::RPAREN) {
    f->Step = VOK_TRY(parseIdentStmt());
  }
  VOK_CHECK(accept(Type::RPAREN));
  return {};
}

Result<void> Parser::parseForInOfDeclarationPart(ast::ForStmt* f, Node** prologue) {
  const Token& kw = next();
  if (kw.type != Type::LET && kw.type != Type::VAR && kw.type != Type::CONST) {
    return std::unexpected(err(kw, "Expecting declaration"));
  }
  auto* loopVar = make<ast::VarDeclStmt>();
  if (peek().type == Type::LBRACK || peek().type == Type::LBRACE) {
    const Token& open = next();
    bool array = open.type == Type::LBRACK;
    ast::List<std::string_view> names(arena_->resource());
    if (array) {
      VOK_CHECK(parseArrayPattern(&names));
    } else {
      VOK_CHECK(parseObjectPattern(&names));
    }
    VOK_CHECK(ignoreUnionTypeDecl());
    std::string_view gen = genName("@item");
    ast::Position at = pos(open);
    if (array) {
      auto* d = make<ast::ArrayDeclDestructuringedStmt>();
      d->Pos = at;
      d->Names = std::move(names);
      d->Value = ident(gen, at);
      d->Const = kw.type == Type::CONST;
      *prologue = d;
    } else {
      auto* d = make<ast::ObjDeclDestructuringedStmt>();
      d->Pos = at;
      d->Names = std::move(names);
      d->Value = ident(gen, at);
      d->Const = kw.type == Type::CONST;
      *prologue = d;
    }
    loopVar->Name = gen;
    loopVar->Pos = at;
  } else {
    const Token* name = VOK_TRY(accept(Type::IDENT));
    loopVar->Name = name->Str;
    loopVar->Pos = pos(*name);
    VOK_CHECK(ignoreUnionTypeDecl());
  }
  f->Declaration.push_back(loopVar);
  const Token& w = next();
  if (w.Str == "in") {
    f->InExpression = VOK_TRY(parseExpression());
  } else if (w.Str == "of") {
    f->OfExpression = VOK_TRY(parseExpression());
  } else {
    return std::unexpected(err(w, text::Sprintf("Expecting ON or IN, got: '%s'", w.Str)));
  }
  VOK_CHECK(accept(Type::RPAREN));
  return {};
}

NodeR Parser::parseSwitchStmt() {
  const Token* kw = VOK_TRY(accept(Type::SWITCH));
  auto* s = make<ast::SwitchStmt>();
  s->Pos = pos(*kw);
  VOK_CHECK(accept(Type::LPAREN));
  s->Expression = VOK_TRY(parseExpression());
  VOK_CHECK(accept(Type::RPAREN));
  VOK_CHECK(accept(Type::LBRACE));
  for (;;) {
    Type t = peek().type;
    if (t == Type::CASE) {
      ast::CaseBlock* c = VOK_TRY(parseCaseBlock(s));
      s->Blocks.push_back(c);
      s->Order.push_back(c);
    } else if (t == Type::DEFAULT) {
      ast::CaseBlock* d = VOK_TRY(parseDefaultBlock());
      s->Order.push_back(d);
      s->Default = d;
    } else {
      break;
    }
  }
  VOK_CHECK(accept(Type::RBRACE));
  return s;
}

Result<void> Parser::parseCaseBody(ast::CaseBlock* block, const Token& kw, bool isDefault) {
  for (;;) {
    const Token& t = peek();
    if (t.type == Type::RBRACE || t.type == Type::CASE || (!isDefault && t.type == Type::DEFAULT)) return {};
    if (t.type == Type::EOF_) return std::unexpected(err(kw, "Unclosed case"));
    if (t.type == Type::IDENT && t.Str == "type" && peek(2).type == Type::IDENT) {
      VOK_CHECK(ignoreTypeDefinition());
      continue;
    }
    Node* s = VOK_TRY(parseStmt());
    block->Stmts.push_back(s);
  }
}

Result<ast::CaseBlock*> Parser::parseCaseBlock(ast::SwitchStmt* sw) {
  const Token* kw = VOK_TRY(accept(Type::CASE));
  auto* c = make<ast::CaseBlock>();
  c->Pos = pos(*kw);
  c->Expression = VOK_TRY(parseExpression());
  VOK_CHECK(accept(Type::COLON));
  VOK_CHECK(parseCaseBody(c, *kw, false));
  // Duplicate test: literal constants of equal kind and text.
  if (auto* lit = ast::As<ast::ConstantExpr>(c->Expression)) {
    for (auto* prev : sw->Blocks) {
      auto* p = ast::As<ast::ConstantExpr>(prev->Expression);
      if (p && p->Kind == lit->Kind && p->Value == lit->Value) {
        return std::unexpected(err(*kw, text::Sprintf("Duplicate case: %s", lit->Value)));
      }
    }
  }
  return c;
}

Result<ast::CaseBlock*> Parser::parseDefaultBlock() {
  const Token* kw = VOK_TRY(accept(Type::DEFAULT));
  VOK_CHECK(accept(Type::COLON));
  auto* c = make<ast::CaseBlock>();
  c->Pos = pos(*kw);
  VOK_CHECK(parseCaseBody(c, *kw, true));
  return c;
}

NodeR Parser::parseVarDeclList(bool isConst) {
  Type t = peek().type;
  if (t == Type::LBRACK) return parseArrayDestructuringedDeclStmt(isConst);
  if (t == Type::LBRACE) return parseObjectDestructuringedDeclStmt(isConst);
  ast::VarDeclStmt* first = VOK_TRY(parseVarDeclStmt(isConst));
  if (peek().type != Type::COMMA) return first;
  auto* list = make<ast::DeclListStmt>();
  list->Pos = first->Pos;
  list->List.push_back(first);
  while (peek().type == Type::COMMA) {
    next();
    ast::VarDeclStmt* d = VOK_TRY(parseVarDeclStmt(isConst));
    list->List.push_back(d);
  }
  return list;
}

Result<ast::VarDeclStmt*> Parser::parseVarDeclStmt(bool isConst) {
  const Token* name = VOK_TRY(accept(Type::IDENT));
  auto* d = make<ast::VarDeclStmt>();
  d->Name = name->Str;
  d->Pos = pos(*name);
  if ((peek().type == Type::QUESTION || peek().type == Type::NOT) && peek(2).type == Type::COLON) next();
  VOK_CHECK(ignoreUnionTypeDecl());
  if (peek().type == Type::ASSIGN) {
    next();
    d->Value = VOK_TRY(parseValueExpression());
    d->Const = isConst;
    ignore(Type::SEMICOLON);
    return d;
  }
  ignore(Type::SEMICOLON);
  auto* u = make<ast::ConstantExpr>();
  u->Value = "undefined";
  u->Pos = d->Pos;
  u->Kind = Type::UNDEFINED;
  d->Value = u;
  return d;
}

NodeR Parser::parseArrayDestructuringedDeclStmt(bool isConst) {
  const Token* open = VOK_TRY(accept(Type::LBRACK));
  auto* d = make<ast::ArrayDeclDestructuringedStmt>();
  d->Pos = pos(*open);
  VOK_CHECK(parseArrayPattern(&d->Names));
  VOK_CHECK(accept(Type::ASSIGN));
  d->Value = VOK_TRY(parseValueExpression());
  d->Const = isConst;
  ignore(Type::SEMICOLON);
  return d;
}

NodeR Parser::parseObjectDestructuringedDeclStmt(bool isConst) {
  const Token* open = VOK_TRY(accept(Type::LBRACE));
  auto* d = make<ast::ObjDeclDestructuringedStmt>();
  d->Pos = pos(*open);
  VOK_CHECK(parseObjectPattern(&d->Names));
  VOK_CHECK(accept(Type::ASSIGN));
  d->Value = VOK_TRY(parseValueExpression());
  d->Const = isConst;
  ignore(Type::SEMICOLON);
  return d;
}

Result<void> Parser::parseArrayPattern(ast::List<std::string_view>* names) {
  for (;;) {
    const Token& t = next();
    if (t.type == Type::IDENT) {
      names->push_back(t.Str);
      const Token& sep = next();
      if (sep.type == Type::COMMA) continue;
      if (sep.type == Type::RBRACK) return {};
      return std::unexpected(err(sep, text::Sprintf("Expecting , or ] got %s", sep.Str)));
    }
    if (t.type == Type::COMMA) {
      names->push_back({});
      continue;
    }
    if (t.type == Type::RBRACK) return {};
    return std::unexpected(err(t, text::Sprintf("Expecting a name got %s", t.Str)));
  }
}

Result<void> Parser::parseObjectPattern(ast::List<std::string_view>* names) {
  for (;;) {
    const Token& t = next();
    if (t.type == Type::IDENT) {
      names->push_back(t.Str);
      const Token& sep = next();
      if (sep.type == Type::COMMA) continue;
      if (sep.type == Type::RBRACE) return {};
      return std::unexpected(err(sep, text::Sprintf("Expecting , or } got %s", sep.Str)));
    }
    if (t.type == Type::RBRACE) return {};
    return std::unexpected(err(t, text::Sprintf("Expecting a name got %s", t.Str)));
  }
}

NodeR Parser::parseDeleteExpr() {
  DepthGuard g(this);
  const Token& kw = next();
  VOK_CHECK(g.Enter(kw));
  auto* d = make<ast::DeleteExpr>();
  d->Pos = pos(kw);
  d->Expr = VOK_TRY(parseFactor());
  return d;
}

NodeR Parser::parseTypeof() {
  DepthGuard g(this);
  const Token& kw = next();
  VOK_CHECK(g.Enter(kw));
  auto* t = make<ast::TypeofExpr>();
  if (isAwait()) {
    t->Expr = VOK_TRY(parseAwait());
  } else {
    t->Expr = VOK_TRY(parseFactor());
  }
  return t;
}

Result<void> Parser::skipDeclareBraces(const Token& word) {
  while (peek().type != Type::LBRACE) {
    if (peek().type == Type::EOF_) return std::unexpected(err(word, "Unclosed declare"));
    next();
  }
  VOK_CHECK(skipBalanced());
  ignore(Type::SEMICOLON);
  return {};
}

Result<void> Parser::ignoreDeclare() {
  VOK_CHECK(accept(Type::DECLARE));
  for (;;) {
    const Token& t = next();
    switch (t.type) {
      case Type::IDENT:
        if (t.Str == "type") {
          rp_--;
          return ignoreTypeDefinition();
        }
        if (t.Str == "global" || t.Str == "module" || t.Str == "namespace") return skipDeclareBraces(t);
        if (t.Str == "abstract") continue;
        break;
      case Type::LET: case Type::VAR: case Type::CONST:
        for (;;) {
          VOK_CHECK(acceptIdent());
          VOK_CHECK(ignoreUnionTypeDecl());
          if (peek().type != Type::COMMA) break;
          next();
        }
        ignore(Type::SEMICOLON);
        return {};
      case Type::FUNCTION:
        VOK_CHECK(acceptIdent());
        VOK_CHECK(ignoreGenericDecl());
        if (peek().type == Type::LPAREN) VOK_CHECK(skipBalanced());
        VOK_CHECK(ignoreUnionTypeDecl());
        ignore(Type::SEMICOLON);
        return {};
      case Type::ENUM:
      case Type::CLASS:
        return skipDeclareBraces(t);
      case Type::INTERFACE:
        rp_--;
        return ignoreInterface();
      default:
        break;
    }
    return std::unexpected(err(t, text::Sprintf("Unexpected %s after declare", t.Str)));
  }
}

Result<void> Parser::parseDeclareGlobal() {
  VOK_CHECK(accept(Type::DECLARE));
  const Token& g = next();
  if (g.type != Type::IDENT || g.Str != "global") return std::unexpected(err(g, "Expected global"));
  VOK_CHECK(accept(Type::LBRACE));
  for (;;) {
    const Token& t = peek();
    if (t.type == Type::RBRACE) {
      next();
      return {};
    }
    if (t.type == Type::CONST) {
      next();
      ast::VarDeclStmt* d = VOK_TRY(parseVarDeclStmt(true));
      globals_.push_back(d);
    } else if (t.type == Type::ENUM) {
      Node* e = VOK_TRY(parseEnumDeclStmt(false));
      globals_.push_back(e);
    } else if (t.type == Type::INTERFACE) {
      VOK_CHECK(ignoreInterface());
    } else {
      return std::unexpected(err(t, text::Sprintf("Unexpected token: %s", t.Str)));
    }
  }
}

}  // namespace vesk::parser
