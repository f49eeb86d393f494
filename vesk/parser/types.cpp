// Type syntax: read and dropped. Each operation consumes one well-formed
// piece of type syntax or fails; tryIgnoreGenericDecl backtracks.
#include "vesk/parser/parser_state.h"
#include "vesk/text/gofmt.h"

namespace vesk::parser {
namespace {

bool isNameLike(Type t) {
  switch (t) {
    case Type::IDENT: case Type::IMPORT: case Type::DEFAULT: case Type::CONST: case Type::FUNCTION:
    case Type::ENUM: case Type::NULL_: case Type::UNDEFINED: case Type::INTERFACE: case Type::NEW:
    case Type::CLASS: case Type::DELETE:
      return true;
    default:
      return false;
  }
}

bool isTypeNameStart(Type t) { return isNameLike(t) && t != Type::CONST && t != Type::NEW; }

bool isLiteralType(Type t) {
  switch (t) {
    case Type::INT: case Type::HEX: case Type::FLOAT: case Type::RUNE: case Type::STRING: case Type::CONST:
    case Type::TRUE_: case Type::FALSE_:
      return true;
    default:
      return false;
  }
}

bool isTypeStart(Type t) {
  switch (t) {
    case Type::IDENT: case Type::INT: case Type::FLOAT: case Type::STRING: case Type::SUB: case Type::LSS:
    case Type::LPAREN: case Type::LBRACK: case Type::LBRACE: case Type::IMPORT: case Type::DEFAULT:
    case Type::CONST: case Type::FUNCTION: case Type::ENUM: case Type::NULL_: case Type::UNDEFINED:
    case Type::INTERFACE: case Type::NEW: case Type::CLASS: case Type::TRUE_: case Type::FALSE_:
    case Type::TYPEOF: case Type::DELETE:
      return true;
    default:
      return false;
  }
}

bool isPrefixWord(const Token& t) {
  if (t.type != Type::IDENT) return false;
  std::string_view w = t.Str;
  return w == "infer" || w == "keyof" || w == "unique" || w == "asserts" || w == "abstract" || w == "readonly";
}

bool isOpener(Type t) { return t == Type::LPAREN || t == Type::LBRACK || t == Type::LBRACE; }
bool isCloser(Type t) { return t == Type::RPAREN || t == Type::RBRACK || t == Type::RBRACE; }

}  // namespace

Result<void> Parser::skipType() {
  VOK_CHECK(skipUnionType());
  if (peek().type == Type::IDENT && peek().Str == "extends") {
    DepthGuard g(this);
    next();
    VOK_CHECK(skipUnionType());
    VOK_CHECK(accept(Type::QUESTION));
    VOK_CHECK(g.Enter(peek()));
    VOK_CHECK(skipType());
    VOK_CHECK(accept(Type::COLON));
    VOK_CHECK(g.Enter(peek()));
    VOK_CHECK(skipType());
  }
  return {};
}

Result<void> Parser::skipUnionType() {
  if (peek().type == Type::BOR || peek().type == Type::AND) next();
  VOK_CHECK(skipTypeOperand());
  while (peek().type == Type::BOR || peek().type == Type::AND) {
    next();
    VOK_CHECK(skipTypeOperand());
  }
  return {};
}

Result<void> Parser::skipTypeOperand() {
  DepthGuard g(this);
  VOK_CHECK(g.Enter(peek()));
  while (isPrefixWord(peek()) && isTypeStart(peek(2).type)) next();
  const Token& t = peek();
  if (isTypeNameStart(t.type)) {
    VOK_CHECK(skipQualifiedName());
    if (peek().type == Type::LSS) VOK_CHECK(ignoreGenericDecl());
  } else if (t.type == Type::SUB) {
    next();
    const Token& n = next();
    if (n.type != Type::INT && n.type != Type::FLOAT) {
      return std::unexpected(err(n, text::Sprintf("Expecting a type, got %s", n.Str)));
    }
  } else if (isLiteralType(t.type)) {
    next();
  } else if (t.type == Type::LSS) {
    return skipFunctionType();
  } else if (t.type == Type::LPAREN) {
    int close = matchingIndex();
    if (close >= 0) {
      size_t after = static_cast<size_t>(ncOf_[static_cast<size_t>(close) + 1]);
      if (after < nc_.size() && (*toks_)[nc_[after]].type == Type::LAMBDA) return skipFunctionType();
    }
    next();
    VOK_CHECK(skipType());
    VOK_CHECK(accept(Type::RPAREN));
  } else if (t.type == Type::LBRACK || t.type == Type::LBRACE) {
    VOK_CHECK(skipBalanced());
  } else if (t.type == Type::NEW) {
    next();
    return skipFunctionType();
  } else if (t.type == Type::TYPEOF) {
    next();
    VOK_CHECK(skipQualifiedName());
  } else {
    return std::unexpected(err(t, text::Sprintf("Expecting a type, got %s", t.Str)));
  }
  // Suffixes: indexed access and array types, on the same line only.
  while (peek().type == Type::LBRACK && sameLine(peek())) {
    next();
    if (peek().type != Type::RBRACK) VOK_CHECK(skipType());
    VOK_CHECK(accept(Type::RBRACK));
  }
  return {};
}

Result<void> Parser::skipFunctionType() {
  VOK_CHECK(ignoreGenericDecl());
  if (peek().type != Type::LPAREN) return std::unexpected(err(peek(), text::Sprintf("Expecting (, got %s", peek().Str)));
  VOK_CHECK(skipBalanced());
  VOK_CHECK(accept(Type::LAMBDA));
  return skipType();
}

Result<void> Parser::skipQualifiedName() {
  const Token& t = next();
  if (!isNameLike(t.type)) return std::unexpected(err(t, text::Sprintf("Expecting a name, got %s", t.Str)));
  while (peek().type == Type::PERIOD) {
    next();
    const Token& n = next();
    if (!isNameLike(n.type)) return std::unexpected(err(n, text::Sprintf("Expecting a name, got %s", n.Str)));
  }
  return {};
}

int Parser::matchingIndex() const {
  int open = rawIndexOfPeek();
  if (open < 0) return -1;
  if (isOpener((*toks_)[static_cast<size_t>(open)].type)) return match_[static_cast<size_t>(open)];
  // Not at an opener: the plain counting walk (rare; it ends where it is
  // consumed up to, so repeated calls stay linear).
  int count = 0;
  for (size_t i = static_cast<size_t>(open); i < toks_->size(); i++) {
    Type t = (*toks_)[i].type;
    if (isOpener(t)) {
      count++;
    } else if (isCloser(t)) {
      if (count == 1) return static_cast<int>(i);
      count--;
    }
  }
  return -1;
}

Result<void> Parser::skipBalanced() {
  int close = matchingIndex();
  if (close < 0) return std::unexpected(err(peek(), text::Sprintf("Unclosed %s", peek().Str)));
  consumeThrough(static_cast<size_t>(close));
  return {};
}

Result<void> Parser::ignoreUnionTypeDecl() {
  if (peek().type != Type::COLON) return {};
  next();
  VOK_CHECK(skipType());
  if (peek().type == Type::IDENT && peek().Str == "is" && sameLine(peek())) {
    next();
    VOK_CHECK(skipType());
  }
  return {};
}

Result<void> Parser::ignoreAsExpression() {
  while (peek().type == Type::IDENT && (peek().Str == "as" || peek().Str == "satisfies") && sameLine(peek())) {
    next();
    VOK_CHECK(skipType());
  }
  return {};
}

Result<void> Parser::ignoreTypeAssert() {
  if (peek().type != Type::LSS) return {};
  next();
  VOK_CHECK(skipType());
  VOK_CHECK(accept(Type::GTR));
  return {};
}

Result<void> Parser::ignoreGenericDecl() {
  if (peek().type != Type::LSS) return {};
  int at = rawIndexOfPeek();
  if (auto it = genericFails_.find(at); it != genericFails_.end()) return std::unexpected(it->second);
  if (auto it = genericEnds_.find(at); it != genericEnds_.end()) {
    consumeThrough(static_cast<size_t>(it->second));
    return {};
  }
  auto r = ignoreGenericList();
  if (r) genericEnds_.emplace(at, static_cast<int>(rawPos()) - 1);
  // A list read from the same token reads the same way (the result depends
  // on the tokens alone, unless the nesting limit cut it short): remembering
  // both outcomes keeps the call-or-comparison look-aheads linear.
  if (!r) {
    auto* pe = errorx::As<ParseError>(r.error());
    if (pe && !pe->ErrorMessage().starts_with("nesting too deep")) genericFails_.emplace(at, r.error());
  }
  return r;
}

Result<void> Parser::ignoreGenericList() {
  next();  // <
  for (;;) {
    while ((peek().type == Type::CONST || (peek().type == Type::IDENT && (peek().Str == "in" || peek().Str == "out"))) &&
           peek(2).type == Type::IDENT) {
      next();
    }
    const Token& a = peek();
    const Token& b = peek(2);
    bool param = a.type == Type::IDENT && ((b.type == Type::IDENT && b.Str == "extends") || b.type == Type::GTR ||
                                           b.type == Type::ASSIGN || b.type == Type::COMMA);
    if (param) {
      next();
      if (peek().type == Type::IDENT && peek().Str == "extends") {
        next();
        VOK_CHECK(skipType());
      }
      if (peek().type == Type::ASSIGN) {
        next();
        VOK_CHECK(skipType());
      }
    } else {
      VOK_CHECK(skipType());
    }
    if (peek().type != Type::COMMA) break;
    next();
    if (peek().type == Type::GTR) break;
  }
  VOK_CHECK(accept(Type::GTR));
  return {};
}

void Parser::tryIgnoreGenericDecl() {
  if (peek().type != Type::LSS) return;
  Mark m = save();
  int depth = depth_;
  auto r = ignoreGenericDecl();
  if (!r || peek().type != Type::LPAREN) {
    restore(m);
    depth_ = depth;
  }
}

Result<void> Parser::ignoreTypeDefinition() {
  next();  // type
  VOK_CHECK(accept(Type::IDENT));
  VOK_CHECK(ignoreGenericDecl());
  VOK_CHECK(accept(Type::ASSIGN));
  VOK_CHECK(skipType());
  ignore(Type::SEMICOLON);
  return {};
}

Result<void> Parser::ignoreInterface() {
  VOK_CHECK(accept(Type::INTERFACE));
  VOK_CHECK(acceptIdent());
  VOK_CHECK(ignoreGenericDecl());
  if (peek().type == Type::IDENT && (peek().Str == "extends" || peek().Str == "implements")) {
    do {
      next();
      VOK_CHECK(skipTypeOperand());
    } while (peek().type == Type::COMMA);
  }
  VOK_CHECK(skipBalanced());
  ignore(Type::SEMICOLON);
  return {};
}

Result<const Token*> Parser::acceptIdent() {
  const Token& t = next();
  if (t.type != Type::IDENT && t.type != Type::FUNCTION && t.type != Type::CLASS) {
    return std::unexpected(err(t, text::Sprintf("Expecting ast.IDENT got %v", ast::TypeString(t.type))));
  }
  return &t;
}

}  // namespace vesk::parser
