// Declarations: functions, arrow functions, parameters, prototype methods,
// classes, enums, and the async/await/void handling.
#include <set>

#include "vesk/parser/parser_state.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"

namespace vesk::parser {
namespace {

bool isOperandStart(Type t) {
  switch (t) {
    case Type::IDENT: case Type::INT: case Type::HEX: case Type::FLOAT: case Type::RUNE: case Type::STRING:
    case Type::REGEX: case Type::BNT: case Type::NOT: case Type::LPAREN: case Type::LBRACK: case Type::LBRACE:
    case Type::FUNCTION: case Type::NULL_: case Type::UNDEFINED: case Type::NEW: case Type::TRUE_:
    case Type::FALSE_: case Type::TYPEOF:
      return true;
    default:
      return false;
  }
}

bool isMemberStart(Type t) {
  switch (t) {
    case Type::IDENT: case Type::IMPORT: case Type::DEFAULT: case Type::CONST: case Type::FUNCTION:
    case Type::ENUM: case Type::NULL_: case Type::UNDEFINED: case Type::INTERFACE: case Type::NEW:
    case Type::CLASS: case Type::DELETE:
      return true;
    default:
      return false;
  }
}

bool isMemberName(Type t) { return isMemberStart(t) || t == Type::STRING || t == Type::LBRACK; }

bool isClassModifier(std::string_view w) {
  return w == "private" || w == "protected" || w == "public" || w == "readonly" || w == "static" ||
         w == "abstract" || w == "override" || w == "declare" || w == "accessor";
}

bool isParamModifier(std::string_view w) {
  return w == "public" || w == "private" || w == "protected" || w == "readonly" || w == "override";
}

}  // namespace

// ---- await and void ----

bool Parser::isAwait() const {
  const Token& t = peek();
  if (t.type != Type::IDENT || t.Str != "await") return false;
  Type n = peek(2).type;
  return isOperandStart(n) || (inAsync_ && (n == Type::ADD || n == Type::SUB));
}

bool Parser::isVoid() const {
  const Token& t = peek();
  if (t.type != Type::IDENT || t.Str != "void") return false;
  Type n = peek(2).type;
  return isOperandStart(n) || n == Type::ADD || n == Type::SUB;
}

NodeR Parser::parseAwait() {
  const Token& w = next();
  auto* a = make<ast::AwaitExpr>();
  a->Pos = pos(w);
  a->Expr = VOK_TRY(parseSignedFactor());
  return a;
}

NodeR Parser::parseVoid() {
  DepthGuard g(this);
  const Token& w = next();
  VOK_CHECK(g.Enter(w));
  auto* v = make<ast::VoidExpr>();
  v->Pos = pos(w);
  if (isAwait()) {
    v->Expr = VOK_TRY(parseAwait());
  } else {
    v->Expr = VOK_TRY(parseFactor());
  }
  return v;
}

Result<ast::BlockStmt*> Parser::parseFuncBody(bool async) {
  AsyncGuard a(this, async);
  return parseBlockStmt();
}

// ---- parameters ----

bool Parser::acceptVariadicDots() {
  if (peek(1).type != Type::PERIOD || peek(2).type != Type::PERIOD || peek(3).type != Type::PERIOD) return false;
  next();
  next();
  next();
  return true;
}

Result<bool> Parser::parseArguments(ast::Arguments* args) {
  const Token* open = VOK_TRY(accept(Type::LPAREN));
  args->Opening = pos(*open);
  bool variadic = false;
  for (;;) {
    if (peek().type == Type::PERIOD) {
      if (acceptVariadicDots()) {
        variadic = true;
      } else {
        next();
      }
    }
    bool property = false;
    while (peek().type == Type::IDENT && isParamModifier(peek().Str) && peek(2).type == Type::IDENT) {
      next();
      property = true;
    }
    const Token& t = peek();
    if (t.type == Type::LBRACK || t.type == Type::LBRACE) {
      const Token& bracket = next();
      ast::List<std::string_view> names(arena_->resource());
      if (bracket.type == Type::LBRACK) {
        VOK_CHECK(parseArrayPattern(&names));
      } else {
        VOK_CHECK(parseObjectPattern(&names));
      }
      std::string_view gen = genName("@arg");
      ast::Position at = pos(bracket);
      auto* f = make<ast::Field>();
      f->Name = gen;
      f->Pos = at;
      if (bracket.type == Type::LBRACK) {
        auto* d = make<ast::ArrayDeclDestructuringedStmt>();
        d->Pos = at;
        d->Names = std::move(names);
        d->Value = ident(gen, at);
        f->Pattern = d;
      } else {
        auto* d = make<ast::ObjDeclDestructuringedStmt>();
        d->Pos = at;
        d->Names = std::move(names);
        d->Value = ident(gen, at);
        f->Pattern = d;
      }
      ignore(Type::QUESTION);
      VOK_CHECK(ignoreUnionTypeDecl());
      if (peek().type == Type::ASSIGN) {
        next();
        f->Default = VOK_TRY(parseValueExpression());
        f->Optional = true;
      }
      args->List.push_back(f);
      ignore(Type::COMMA);
      continue;
    }
    if (t.type != Type::IDENT) break;
    const Token& name = next();
    auto* f = make<ast::Field>();
    f->Name = name.Str;
    f->Pos = pos(name);
    f->Property = property;
    if (peek().type == Type::QUESTION) {
      next();
      f->Optional = true;
    }
    VOK_CHECK(ignoreUnionTypeDecl());
    if (peek().type == Type::ASSIGN) {
      next();
      f->Default = VOK_TRY(parseValueExpression());
      f->Optional = true;
    }
    args->List.push_back(f);
    if (variadic) {
      if (peek().type == Type::COMMA) return std::unexpected(err(name, "No more parameters allowed after a variadic one"));
      break;
    }
    ignore(Type::COMMA);
  }
  VOK_CHECK(accept(Type::RPAREN));
  return variadic;
}

// ---- functions ----

Result<ast::FuncDeclStmt*> Parser::parseFuncDeclStmt(bool exported, const Token& first) {
  auto* fn = make<ast::FuncDeclStmt>();
  fn->Pos = pos(first);
  fn->Async = first.Async;
  const Token* name = VOK_TRY(accept(Type::IDENT));
  fn->Name = name->Str;
  if (name->Async) fn->Async = true;
  ignore(Type::QUESTION);
  VOK_CHECK(ignoreGenericDecl());
  fn->Args = make<ast::Arguments>();
  fn->Variadic = VOK_TRY(parseArguments(fn->Args));
  fn->Exported = exported;
  VOK_CHECK(ignoreUnionTypeDecl());
  VOK_CHECK(ignoreGenericDecl());
  if (peek().Str == "is" && peek().type == Type::IDENT) {
    next();
    VOK_CHECK(skipType());
  }
  if (peek().type == Type::LBRACE) {
    fn->Body = VOK_TRY(parseFuncBody(fn->Async));
  }
  ignore(Type::SEMICOLON);
  return fn;
}

void Parser::setTailCall(ast::FuncDeclStmt* fn) {
  if (!fn->Body || fn->Body->List.empty()) return;
  Node*& last = fn->Body->List.back();
  ast::CallExpr* call = nullptr;
  if (auto* cs = ast::As<ast::CallStmt>(last)) {
    call = cs->CallExpr;
  } else if (auto* r = ast::As<ast::ReturnStmt>(last)) {
    call = ast::As<ast::CallExpr>(r->Value);
  }
  if (!call) return;
  auto* callee = ast::As<ast::IdentExpr>(call->Ident);
  if (!callee || callee->Name != fn->Name) return;
  // The arena owns every node; allocate the replacement from the body's list.
  auto* mr = fn->Body->List.get_allocator().resource();
  void* mem = mr->allocate(sizeof(ast::TailCallStmt), alignof(ast::TailCallStmt));
  auto* tc = new (mem) ast::TailCallStmt(mr);
  tc->CallExpr = call;
  last = tc;
}

NodeR Parser::parseFuncDeclExpr() {
  const Token* kw = VOK_TRY(accept(Type::FUNCTION));
  auto* fn = make<ast::FuncDeclExpr>();
  fn->Pos = pos(*kw);
  fn->Async = kw->Async;
  fn->OwnThis = true;
  fn->Args = make<ast::Arguments>();
  fn->Variadic = VOK_TRY(parseArguments(fn->Args));
  VOK_CHECK(ignoreUnionTypeDecl());
  VOK_CHECK(ignoreGenericDecl());
  fn->Body = VOK_TRY(parseFuncBody(fn->Async));
  ignore(Type::SEMICOLON);
  return fn;
}

NodeR Parser::parseLambda() {
  DepthGuard g(this);
  const Token& first = peek();
  VOK_CHECK(g.Enter(first));
  auto* fn = make<ast::FuncDeclExpr>();
  fn->Pos = pos(first);
  fn->Async = first.Async;
  fn->Args = make<ast::Arguments>();
  if (first.type == Type::IDENT) {
    next();
    auto* f = make<ast::Field>();
    f->Name = first.Str;
    f->Pos = pos(first);
    fn->Args->List.push_back(f);
    fn->Args->Opening = pos(first);
  } else {
    fn->Variadic = VOK_TRY(parseArguments(fn->Args));
  }
  VOK_CHECK(ignoreUnionTypeDecl());
  VOK_CHECK(accept(Type::LAMBDA));
  AsyncGuard a(this, fn->Async);
  if (peek().type == Type::LBRACE) {
    fn->Body = VOK_TRY(parseBlockStmt());
    return fn;
  }
  Node* v = VOK_TRY(parseValueExpression());
  auto* body = make<ast::BlockStmt>();
  body->Lbrace = v->Position();
  Type n = peek().type;
  bool assign = n == Type::ADD_ASSIGN || n == Type::SUB_ASSIGN || n == Type::MUL_ASSIGN || n == Type::DIV_ASSIGN ||
                n == Type::XOR_ASSIGN || n == Type::BOR_ASSIGN || n == Type::MOD_ASSIGN || n == Type::ASSIGN ||
                // the same-line rule for a trailing ++ or --
                ((n == Type::INC || n == Type::DEC) && sameLine(peek()) && !lastIs(Type::SEMICOLON));
  if (assign) {
    Node* s;
    if (n == Type::ASSIGN) {
      next();
      Node* value = VOK_TRY(parseValueExpression());
      ignore(Type::SEMICOLON);
      auto* as = make<ast::AsignStmt>();
      as->Left = v;
      as->Value = value;
      s = as;
    } else if (n == Type::INC || n == Type::DEC) {
      next();
      ignore(Type::SEMICOLON);
      auto* inc = make<ast::IncStmt>();
      inc->Left = v;
      inc->Operator = n;
      s = inc;
    } else {
      s = VOK_TRY(parseAddOrSubAssignStmt(v));
    }
    body->List.push_back(s);
  }
  auto* ret = make<ast::ReturnStmt>();
  ret->Value = v;
  ret->Pos = v->Position();
  body->List.push_back(ret);
  fn->Body = body;
  return fn;
}

NodeR Parser::parseMethod() {
  const Token* recv = VOK_TRY(accept(Type::IDENT));
  VOK_CHECK(accept(Type::PERIOD));
  const Token* proto = VOK_TRY(accept(Type::IDENT));
  VOK_CHECK(accept(Type::PERIOD));
  const Token* name = VOK_TRY(accept(Type::IDENT));
  VOK_CHECK(accept(Type::ASSIGN));
  VOK_CHECK(accept(Type::FUNCTION));
  auto* fn = make<ast::FuncDeclStmt>();
  fn->ReceiverType = recv->Str;
  fn->Pos = pos(*proto);
  fn->Name = name->Str;
  VOK_CHECK(ignoreGenericDecl());
  fn->Args = make<ast::Arguments>();
  fn->Variadic = VOK_TRY(parseArguments(fn->Args));
  VOK_CHECK(ignoreUnionTypeDecl());
  VOK_CHECK(ignoreGenericDecl());
  fn->Body = VOK_TRY(parseFuncBody(false));
  ignore(Type::SEMICOLON);
  return fn;
}

// ---- classes ----

Result<ast::ClassDeclStmt*> Parser::parseClassDeclStmt() {
  const Token* kw = VOK_TRY(accept(Type::CLASS));
  auto* cls = make<ast::ClassDeclStmt>();
  cls->Pos = pos(*kw);
  const Token* name = VOK_TRY(accept(Type::IDENT));
  cls->Name = name->Str;
  VOK_CHECK(ignoreGenericDecl());
  if (peek().type == Type::IDENT && peek().Str == "extends") {
    next();
    const Token* base = VOK_TRY(accept(Type::IDENT));
    Node* ext = ident(base->Str, pos(*base));
    while (peek().type == Type::PERIOD) {
      next();
      const Token* part = VOK_TRY(accept(Type::IDENT));
      auto* sel = make<ast::SelectorExpr>();
      sel->X = ext;
      sel->Sel = ident(part->Str, pos(*part));
      ext = sel;
    }
    if (peek().type == Type::LSS) VOK_CHECK(ignoreGenericDecl());
    cls->Extends = ext;
  }
  if (peek().type == Type::IDENT && peek().Str == "implements") {
    do {
      next();
      VOK_CHECK(skipTypeOperand());
    } while (peek().type == Type::COMMA);
  }
  VOK_CHECK(accept(Type::LBRACE));
  for (;;) {
    const Token& t = peek();
    if (t.type == Type::EOF_) return std::unexpected(err(t, "Unclosed class"));
    if (t.type == Type::RBRACE) {
      next();
      return cls;
    }
    if (t.type == Type::SEMICOLON) {
      next();
      continue;
    }
    VOK_CHECK(parseClassMember(cls));
  }
}

Result<void> Parser::parseClassMember(ast::ClassDeclStmt* cls) {
  bool isStatic = false, isPrivate = false, declared = false;
  while ((peek().type == Type::IDENT || peek().type == Type::DECLARE) && isClassModifier(peek().Str) &&
         isMemberName(peek(2).type)) {
    std::string_view w = next().Str;
    if (w == "static") isStatic = true;
    if (w == "private") isPrivate = true;
    if (w == "declare") declared = true;
  }
  const Token& t = peek();
  if (t.type == Type::IDENT && t.Str == "exported") {
    return std::unexpected(err(t, "Unexpected 'exported'. Members are exported by default"));
  }
  if (t.type == Type::LBRACK) return std::unexpected(err(t, "A member with a computed name is not supported"));
  if (!isMemberStart(t.type)) return std::unexpected(err(t, text::Sprintf("Unexepected %s", t.Str)));
  bool exported = !isPrivate;
  Type after = peek(2).type;
  if (t.Async && after != Type::LPAREN && after != Type::LSS) {
    return std::unexpected(err(t, "A getter or a setter can't be async: write an async method"));
  }
  if ((t.Str == "get" || t.Str == "set") && t.type == Type::IDENT && isMemberName(after)) {
    if (isStatic) return std::unexpected(err(t, "A static getter or setter is not supported"));
    bool getter = t.Str == "get";
    const Token& word = next();
    ast::FuncDeclStmt* fn = getter ? VOK_TRY(parseGetterDeclStmt(exported, word)) : VOK_TRY(parseSetterDeclStmt(exported, word));
    if (fn->Body) (getter ? cls->Getters : cls->Setters).push_back(fn);
    return {};
  }
  Type callAt = after;
  if (after == Type::QUESTION || after == Type::NOT) callAt = peek(3).type;
  if (callAt == Type::LPAREN || callAt == Type::LSS) {
    ast::FuncDeclStmt* fn = VOK_TRY(parseFuncDeclStmt(exported, t));
    if (fn->Body) (isStatic ? cls->StaticFunctions : cls->Functions).push_back(fn);
    return {};
  }
  ast::VarDeclStmt* field = VOK_TRY(parseVarDeclStmt(false));
  if (declared) return {};
  if (field->Name == "constructor") return std::unexpected(errAt(field->Pos, "invalid field name"));
  field->Exported = exported;
  (isStatic ? cls->StaticFields : cls->Fields).push_back(field);
  return {};
}

Result<ast::FuncDeclStmt*> Parser::parseGetterDeclStmt(bool exported, const Token& word) {
  return parseAccessor(exported, word, true);
}

Result<ast::FuncDeclStmt*> Parser::parseSetterDeclStmt(bool exported, const Token& word) {
  return parseAccessor(exported, word, false);
}

Result<ast::FuncDeclStmt*> Parser::parseAccessor(bool exported, const Token& word, bool getter) {
  ast::FuncDeclStmt* fn = VOK_TRY(parseFuncDeclStmt(exported, word));
  if (fn->Name == "constructor") return std::unexpected(err(word, getter ? "Invalid getter name" : "Invalid setter name"));
  if (getter && !fn->Args->List.empty()) return std::unexpected(err(word, "Getters can't have arguments"));
  if (!getter && fn->Args->List.size() != 1) return std::unexpected(err(word, "Setters must have one argument"));
  return fn;
}

// ---- enums ----

NodeR Parser::parseEnumDeclStmt(bool exported) {
  next();  // enum
  const Token* name = VOK_TRY(accept(Type::IDENT));
  auto* e = make<ast::EnumDeclStmt>();
  e->Name = name->Str;
  e->Pos = pos(*name);
  e->Exported = exported;
  VOK_CHECK(accept(Type::LBRACE));
  // An uninitialised member is the last numeric member before it plus 1, or
  // its position when none came before; the sum wraps in 64 bits.
  std::string_view lastNumber;  // text of the last numeric member
  bool haveNumber = false;
  uint64_t lastValue = 0;
  bool lastConverted = true;
  int64_t index = 0;
  while (peek().type != Type::RBRACE) {
    const Token& m = next();
    if (m.type != Type::IDENT && m.type != Type::DELETE) {
      return std::unexpected(err(m, text::Sprintf("Expecting enum value got %v", ast::TypeString(m.type))));
    }
    ast::EnumValue v;
    v.Name = m.Str;
    v.Pos = pos(m);
    auto* c = make<ast::ConstantExpr>();
    if (peek().type == Type::ASSIGN) {
      next();
      const Token& val = next();
      if (val.type != Type::INT && val.type != Type::STRING) {
        return std::unexpected(err(val, text::Sprintf("Expecting ast.INT or STRING, got %v", ast::TypeString(val.type))));
      }
      c->Value = val.Str;
      c->Pos = pos(val);
      c->Kind = val.type;
      if (val.type == Type::INT) {
        lastNumber = val.Str;
        haveNumber = true;
        lastConverted = false;
      }
    } else {
      uint64_t n;
      if (!haveNumber) {
        n = static_cast<uint64_t>(index);
      } else {
        if (!lastConverted) {
          // The conversion error is returned as it is, without a position.
          int64_t parsed = VOK_TRY(text::ParseInt(lastNumber, 10, 64));
          lastValue = static_cast<uint64_t>(parsed);
          lastConverted = true;
        }
        n = lastValue + 1;
      }
      haveNumber = true;
      lastValue = n;
      lastConverted = true;
      c->Value = save(std::to_string(static_cast<int64_t>(n)));
      c->Pos = pos(peek());
      c->Kind = Type::INT;
    }
    v.Value = c;
    v.Kind = c->Kind;
    e->Values.push_back(v);
    ignore(Type::COMMA);
    index++;
  }
  next();
  ignore(Type::SEMICOLON);
  return e;
}

}  // namespace vesk::parser
