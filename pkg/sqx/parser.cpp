// Entry points, parameter binding, token acceptors and the statement loop.
#include "pkg/sqx/parser.h"

#include "pkg/sqx/error.h"
#include "pkg/sqx/parser_util.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"

namespace pkg::sqx {

using vesk::Result;
namespace errorx = vesk::errorx;

const Token& Parser::eof() {
  static const Token t{"", {}, Type::EOF_};
  return t;
}

errorx::Error Parser::errAt(const Token& t, std::string message) const {
  return MakeError(std::move(message), t.Str, t.Pos, captureStacks);
}

errorx::Error Parser::lex() {
  lexer_.IgnoreComments = IgnoreComments;
  return lexer_.run();
}

void Parser::prepend(std::initializer_list<Type> types) {
  std::vector<Token> front;
  for (Type t : types) front.push_back(Token{TypeName(t), {}, t});
  lexer_.Tokens.insert(lexer_.Tokens.begin(), front.begin(), front.end());
}

errorx::Error Parser::enter() {
  if (nesting_ >= kMaxNesting) return errAt(cur(), "expression nested too deeply");
  nesting_++;
  return {};
}

errorx::Error Parser::chainDepth(int left, int right) {
  depth_ = std::max(left, right) + 1;
  if (depth_ > kMaxTreeDepth) return errAt(cur(), "expression nested too deeply");
  return {};
}

// ---- acceptors ----

Result<const Token*> Parser::accept(Type t) {
  const Token& tok = take();
  if (tok.Type != t) {
    return std::unexpected(
        errAt(tok, vesk::text::Sprintf("Expecting %v got %v (%s)", TypeName(t), TypeName(tok.Type), tok.Str)));
  }
  return &tok;
}

Result<const Token*> Parser::acceptAny(std::initializer_list<Type> types) {
  const Token& tok = take();
  for (Type t : types) {
    if (tok.Type == t) return &tok;
  }
  return std::unexpected(errAt(tok, vesk::text::Sprintf("Unexpected %v (%s)", TypeName(tok.Type), tok.Str)));
}

Result<const Token*> Parser::acceptString(std::string_view word) {
  const Token& tok = take();
  if (!vesk::text::EqualFoldASCII(tok.Str, word)) {
    return std::unexpected(errAt(tok, vesk::text::Sprintf("Expecting %s, got %s", word, tok.Str)));
  }
  return &tok;
}

// ---- parameters ----

void Parser::bindParams(ValueList& args) {
  if (args.size() == 1 && (args[0].IsNull() || args[0].kind() == ValueKind::Map)) {
    NamedParams = true;
    if (args[0].kind() == ValueKind::Map) {
      namedMap = std::get<ValueMapPtr>(args[0].data);
      if (namedMap) {
        for (auto& [k, v] : *namedMap) v = processParam(std::move(v));
      }
    }
    return;
  }
  for (auto& a : args) {
    if (a.kind() == ValueKind::Map) {
      // A map left over in positional mode is not an unused value; its
      // values are converted as in named mode.
      if (auto& m = std::get<ValueMapPtr>(a.data)) {
        for (auto& [k, v] : *m) v = processParam(std::move(v));
      }
      continue;
    }
    a = processParam(std::move(a));
  }
  Params = &args;
  paramIdx_ = 0;
}

Result<Value> Parser::nextParameter(std::string_view name, bool question) {
  if (NamedParams) {
    if (!namedMap) return Value();
    auto it = namedMap->find(name);
    return it == namedMap->end() ? Value() : it->second;
  }
  // An @name in positional mode has no value: refused rather than read as
  // an engine user variable, so a caller's text cannot smuggle one in.
  if (question && Params && paramIdx_ < Params->size()) return (*Params)[paramIdx_++];
  return std::unexpected(errorx::New("parameter without a value"));
}

Result<ExprPtr> Parser::parseParameter() {
  const Token& tok = take();
  if (tok.Type == Type::AT) return parseParameterAt(tok);
  size_t at = paramIdx_;
  auto v = VOK_TRY(nextParameter("", true));
  auto p = std::make_shared<ParameterExpr>();
  p->Value = std::move(v);
  p->Pos = tok.Pos;
  if (!NamedParams) p->Arg = static_cast<int>(at);
  return p;
}

Result<ExprPtr> Parser::parseParameterAt(const Token& at) {
  const Token& bad = cur();
  auto ident = accept(Type::IDENT);
  if (!ident) return std::unexpected(errAt(bad, ident.error().Text()));
  const std::string& name = (*ident)->Str;
  auto v = VOK_TRY(nextParameter(name, false));
  auto p = std::make_shared<ParameterExpr>();
  p->Value = std::move(v);
  p->Name = name;
  p->Pos = at.Pos;
  return p;
}

errorx::Error Parser::AssertParamsSet() {
  if (NamedParams || !Params || paramIdx_ >= Params->size()) return {};
  size_t left = Params->size() - paramIdx_;
  const Value& first = (*Params)[paramIdx_];
  if (left == 1 && (first.IsNull() || first.kind() == ValueKind::Map)) return {};
  std::vector<vesk::text::Arg> rest;
  for (size_t i = paramIdx_; i < Params->size(); i++) rest.push_back((*Params)[i].ToArg());
  return errorx::Errorf("too many params: %v", vesk::text::Arg(std::move(rest)));
}

// ---- statements ----

Result<QueryPtr> Parser::ParseQuery() {
  auto list = VOK_TRY(Parse());
  if (list.size() != 1) return std::unexpected(errorx::Errorf("expected one query, got %d", list.size()));
  return std::move(list[0]);
}

Result<std::vector<QueryPtr>> Parser::Parse() {
  if (auto err = lex()) return std::unexpected(errorx::Wrap(err, "sql Parser"));
  std::vector<QueryPtr> out;
  auto unexpected = [&](const Token& t) {
    return std::unexpected(errorx::Wrap(
        errAt(t, vesk::text::Sprintf("Unexpected '%s' (%v)", t.Str, TypeName(t.Type))), "sql Parser"));
  };
  for (;;) {
    if (atEnd()) return out;
    const Token& t = cur();
    if (t.Type == Type::COMMENT) {
      take();
      continue;
    }
    auto q = parseStatement();
    if (!q) return std::unexpected(errorx::Wrap(q.error(), "sql Parser"));
    if (!*q) return unexpected(t);
    out.push_back(std::move(*q));
    while (cur().Type == Type::COMMENT) take();
    if (atEnd()) return out;
    if (cur().Type != Type::SEMICOLON) return unexpected(cur());
    take();
  }
}

// One statement by its first keyword; null when the token starts none.
Result<QueryPtr> Parser::parseStatement() {
  switch (cur().Type) {
    case Type::SELECT:
    case Type::WITH: return parseSelect();
    case Type::INSERT: return parseInsert();
    case Type::UPDATE: return parseUpdate();
    case Type::DELETE: return parseDelete();
    case Type::CREATE: return parseCreate();
    case Type::ALTER: return parseAlter();
    case Type::DROP: return parseDrop();
    case Type::RENAME: return parseRename();
    case Type::TRUNCATE: return parseTruncate();
    case Type::SHOW: return parseShow();
    case Type::SET: return parseSet();
    case Type::SAVEPOINT:
    case Type::RELEASE:
    case Type::ROLLBACK: return parseSavepoint();
    default: return QueryPtr();
  }
}

Result<QueryPtr> Parser::parseSavepoint() {
  const Token& first = take();
  std::string name;
  if (first.Type == Type::SAVEPOINT) {
    name = VOK_TRY(accept(Type::IDENT))->Str;
    auto q = std::make_shared<SavepointQuery>();
    q->Name = std::move(name);
    q->Pos = first.Pos;
    return q;
  }
  if (first.Type == Type::RELEASE) {
    VOK_CHECK(accept(Type::SAVEPOINT));
    auto q = std::make_shared<ReleaseSavepointQuery>();
    q->Name = VOK_TRY(accept(Type::IDENT))->Str;
    q->Pos = first.Pos;
    return q;
  }
  VOK_CHECK(accept(Type::TO));
  if (cur().Type == Type::SAVEPOINT) take();
  auto q = std::make_shared<RollbackToSavepointQuery>();
  q->Name = VOK_TRY(accept(Type::IDENT))->Str;
  q->Pos = first.Pos;
  return q;
}

// ---- entry points ----

Result<QueryPtr> Parse(std::string_view text, ValueList& args) {
  Parser p(text);
  p.IgnoreComments = true;
  p.bindParams(args);
  auto q = VOK_TRY(p.ParseQuery());
  if (auto err = p.AssertParamsSet()) return std::unexpected(err);
  return q;
}

Result<QueryPtr> Parse(std::string_view text, ValueList&& args) { return Parse(text, args); }

Result<SelectQueryPtr> Select(std::string_view text, ValueList& args) {
  auto q = VOK_TRY(Parse(text, args));
  auto s = As<SelectQuery>(q);
  if (!s) return std::unexpected(errorx::New("the query is not a Select"));
  return s;
}

Result<SelectQueryPtr> Select(std::string_view text, ValueList&& args) { return Select(text, args); }

Result<ExprPtr> ParseWhere(std::string_view text, ValueList& args) {
  Parser p(text);
  p.IgnoreComments = true;
  if (auto err = p.lex()) return std::unexpected(err);
  p.bindParams(args);
  auto e = VOK_TRY(p.parseBooleanExpr());
  if (auto err = p.AssertParamsSet()) return std::unexpected(err);
  if (!p.atEnd()) {
    const Token& t = p.cur();
    return std::unexpected(MakeError(vesk::text::Sprintf("unexpected %q after expression", t.Str), t.Str, t.Pos));
  }
  return e;
}

Result<ExprPtr> ParseWhere(std::string_view text, ValueList&& args) { return ParseWhere(text, args); }

bool IsColumnName(std::string_view name) {
  bool bare = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) bare = false;
  }
  if (!bare) return true;
  std::string text = "SELECT ";
  text.append(name).append(" FROM t WHERE ").append(name).append(" = 1 ORDER BY ").append(name);
  // Parse without arguments; a refusal is an answer here, so its error
  // skips the stack capture.
  Parser p(text);
  p.IgnoreComments = true;
  p.captureStacks = false;
  ValueList none;
  p.bindParams(none);
  return p.ParseQuery().has_value();
}

Result<int64_t> parseInt64(std::string_view text) { return vesk::text::ParseInt(text, 10, 64); }

}  // namespace pkg::sqx
