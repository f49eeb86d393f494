#include "vesk/parser/parser.h"

#include <algorithm>

#include "vesk/parser/parser_state.h"
#include "vesk/task/thread.h"
#include "vesk/text/gofmt.h"
#include "vesk/vfs/fsutil.h"

namespace vesk::parser {

// ---- errors ----

std::string ParseError::Text() const {
  // Heads from the outside in, then the innermost text, then the positions
  // from the inside out: what composing Text() level by level would give,
  // without recursion.
  std::string out;
  std::vector<const ParseError*> chain;
  for (const ParseError* e = this; e;) {
    chain.push_back(e);
    out += e->message_;
    if (!e->cause_) break;
    auto* inner = dynamic_cast<const ParseError*>(e->cause_.node());
    if (!inner) out += e->cause_.Text();
    e = inner;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    out += "\n -> ";
    out += (*it)->Position().String();
  }
  return out;
}

std::string ParseError::ErrorMessage() const {
  if (!cause_) return message_;
  return message_ + cause_.Text();
}

// ---- cursor ----

size_t Parser::rawPos() const {
  if (rp_ == 0) return 0;
  return nc_[rp_ - 1] + 1;
}

const Token& Parser::peek(int k) const {
  size_t i = rp_ + static_cast<size_t>(k - 1);
  if (i >= nc_.size()) return eof_;
  return (*toks_)[nc_[i]];
}

const Token& Parser::next() {
  if (rp_ >= nc_.size()) {
    rp_ = nc_.size();
    return eof_;
  }
  const Token& t = (*toks_)[nc_[rp_++]];
  last_ = t;
  hasLast_ = true;
  return t;
}

Result<const Token*> Parser::accept(Type t) {
  const Token& got = next();
  if (got.type != t) {
    return std::unexpected(err(got, text::Sprintf("Expecting %v got %v", ast::TypeString(t), ast::TypeString(got.type))));
  }
  return &got;
}

void Parser::ignore(Type t, int n) {
  for (int i = 0; i < n; i++) {
    if (peek().type == t) next();
  }
}

int Parser::rawIndexOfPeek() const { return rp_ < nc_.size() ? static_cast<int>(nc_[rp_]) : -1; }

void Parser::consumeThrough(size_t raw) {
  size_t i = static_cast<size_t>(ncOf_[raw]);
  rp_ = i + 1;
  last_ = (*toks_)[raw];
  hasLast_ = true;
}

Error Parser::err(const Token& t, std::string message) const { return errAt(pos(t), std::move(message)); }

Error Parser::errAt(const ast::Position& pos, std::string message) const {
  return Error(std::make_shared<ParseError>(std::move(message), pos));
}

Result<void> Parser::descend(int* count, const Token& at) {
  depth_++;
  (*count)++;
  if (depth_ > kMaxNesting) return std::unexpected(err(at, "nesting too deep (max 1000)"));
  // Backstop: whatever path got here, never run the stack dry.
  if (task::StackLow(4 << 20)) return std::unexpected(err(at, "nesting too deep (max 10000)"));
  return {};
}

std::string_view Parser::genName(std::string_view prefix) {
  counter_++;
  return save(std::string(prefix) + std::to_string(counter_));
}

ast::IdentExpr* Parser::ident(std::string_view name, const ast::Position& pos) {
  auto* id = make<ast::IdentExpr>();
  id->Name = name;
  id->Pos = pos;
  return id;
}

// Non-comment index, bracket matches (any closer closes any opener) and the
// raw -> cursor map, computed once per file so no look-ahead rescans.
void Parser::buildIndexes() {
  auto& toks = *toks_;
  nc_.clear();
  ncOf_.assign(toks.size() + 1, 0);
  match_.assign(toks.size(), -1);
  std::vector<uint32_t> stack;
  for (size_t i = 0; i < toks.size(); i++) {
    ncOf_[i] = static_cast<int32_t>(nc_.size());
    Type t = toks[i].type;
    if (t == Type::COMMENT || t == Type::MULTILINE_COMMENT) continue;
    nc_.push_back(static_cast<uint32_t>(i));
    if (t == Type::LPAREN || t == Type::LBRACK || t == Type::LBRACE) {
      stack.push_back(static_cast<uint32_t>(i));
    } else if ((t == Type::RPAREN || t == Type::RBRACK || t == Type::RBRACE) && !stack.empty()) {
      match_[stack.back()] = static_cast<int32_t>(i);
      stack.pop_back();
    }
  }
  ncOf_[toks.size()] = static_cast<int32_t>(nc_.size());
  rp_ = 0;
}

// ---- async pre-pass ----

namespace {

bool isComment(Type t) { return t == Type::COMMENT || t == Type::MULTILINE_COMMENT; }

}  // namespace

void markAsync(std::vector<Token>& toks) {
  // Parentheses only, for rule 4.
  std::vector<int32_t> paren(toks.size(), -1);
  std::vector<uint32_t> stack;
  for (size_t i = 0; i < toks.size(); i++) {
    if (toks[i].type == Type::LPAREN) {
      stack.push_back(static_cast<uint32_t>(i));
    } else if (toks[i].type == Type::RPAREN && !stack.empty()) {
      paren[stack.back()] = static_cast<int32_t>(i);
      stack.pop_back();
    }
  }
  auto nextNC = [&](size_t i) -> size_t {  // first non-comment index >= i
    while (i < toks.size() && isComment(toks[i].type)) i++;
    return i;
  };
  auto startsAsyncFunc = [&](size_t i, int prevNC) -> bool {
    if (prevNC >= 0 && toks[static_cast<size_t>(prevNC)].type == Type::PERIOD) return false;
    size_t n = nextNC(i + 1);
    if (n >= toks.size()) return false;
    Type nt = toks[n].type;
    if (nt == Type::FUNCTION) return true;
    if (nt == Type::LPAREN) {
      if (paren[n] < 0) return false;
      size_t a = nextNC(static_cast<size_t>(paren[n]) + 1);
      return a < toks.size() && (toks[a].type == Type::COLON || toks[a].type == Type::LAMBDA);
    }
    if (nt == Type::IDENT) {
      size_t m = nextNC(n + 1);
      if (m >= toks.size()) return false;
      Type mt = toks[m].type;
      if (mt == Type::LPAREN || mt == Type::LAMBDA) return true;
      if (mt == Type::IDENT) return toks[n].Str == "get" || toks[n].Str == "set";
    }
    return false;
  };
  size_t out = 0;
  int prevNC = -1;  // index in the original list of the previous non-comment token
  bool flagNext = false;
  for (size_t i = 0; i < toks.size(); i++) {
    Token t = toks[i];
    if (t.type == Type::IDENT && t.Str == "async" && startsAsyncFunc(i, prevNC)) {
      flagNext = true;
      prevNC = static_cast<int>(i);
      continue;
    }
    if (!isComment(t.type)) {
      if (flagNext) t.Async = true;
      flagNext = false;
      prevNC = static_cast<int>(i);
    }
    toks[out++] = t;
  }
  toks.resize(out);
}

// ---- files ----

Result<void> Parser::load(std::string_view text, std::string_view name, bool async) {
  ownList_ = std::make_unique<ast::TokenList>(arena_->resource());
  list_ = ownList_.get();
  ast::Lexer lx(text, name, list_);
  VOK_CHECK(lx.Run());
  toks_ = &list_->tokens;
  fileName_ = list_->file;
  if (async) markAsync(*toks_);
  buildIndexes();
  genericFails_.clear();
  genericEnds_.clear();
  return {};
}

Result<std::string> Parser::readSource(std::string_view path) {
  if (!fs_) return std::unexpected(errorx::New("there is no vfs.FS"));
  return vfs::ReadAll(*fs_, path);
}

Result<ast::File*> Parser::parseFileWithPath(std::string_view path, std::string_view name) {
  std::string text = VOK_TRY(readSource(path));
  return parseCode(text, name);
}

Result<ast::File*> Parser::parseCode(std::string_view text, std::string_view name) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != '\r') clean.push_back(c);
  }
  std::string_view src = save(clean);
  std::string_view saved = save(name);
  VOK_CHECK(load(src, saved, true));
  ast::File* file = VOK_TRY(parse());
  file->Path = saved;
  return file;
}

// ---- top level ----

Result<ast::File*> Parser::parse() {
  auto* file = make<ast::File>();
  std::vector<const Token*> pending;
  const Token* lastAttr = nullptr;
  auto invalid = [&]() { return std::unexpected(err(*pending.front(), "invalid attribute")); };
  // Attaches attributes to a function or class declaration on line declLine.
  auto attach = [&](ast::List<std::string_view>& attrs, int64_t declLine) {
    if (!pending.empty()) {
      for (auto* t : pending) attrs.push_back(t->Str);
      pending.clear();
      return;
    }
    if (file->Stms.empty() && lastAttr && static_cast<int64_t>(lastAttr->Line) + 1 == declLine) {
      attrs = file->Attributes;
      file->Attributes.clear();
      lastAttr = nullptr;
    }
  };
  for (;;) {
    const Token& t = peek();
    switch (t.type) {
      case Type::EOF_: {
        if (!pending.empty()) return invalid();
        for (auto& tok : *toks_) {
          if (tok.type != Type::COMMENT && tok.type != Type::MULTILINE_COMMENT) continue;
          auto* c = make<ast::Comment>();
          c->Str = tok.Str;
          c->Pos = pos(tok);
          c->MultiLine = tok.type == Type::MULTILINE_COMMENT;
          file->Comments.push_back(c);
        }
        resolveExports(file);
        return file;
      }
      case Type::ATTRIBUTE: {
        const Token& a = next();
        const Token* prev = lastAttr;
        lastAttr = &a;
        if (pending.empty() && file->Imports.empty() && file->Stms.empty() &&
            (!prev || a.Line == prev->Line + 1)) {
          file->Attributes.push_back(a.Str);
        } else {
          pending.push_back(&a);
        }
        break;
      }
      case Type::IDENT: {
        if (!pending.empty()) return invalid();
        if (t.Str == "abstract" && peek(2).type == Type::CLASS) {
          next();
          break;
        }
        if (t.Str == "namespace") return std::unexpected(err(t, "namespaces are not supported"));
        if (t.Str == "type") {
          VOK_CHECK(ignoreTypeDefinition());
          break;
        }
        Node* s = VOK_TRY(parseStmt());
        file->Stms.push_back(s);
        break;
      }
      case Type::IMPORT: {
        if (!pending.empty()) return invalid();
        if (!file->Stms.empty()) return std::unexpected(err(t, "non-declaration statement outside function body"));
        Node* s = VOK_TRY(parseImportDeclStmt());
        if (s) file->Imports.push_back(static_cast<ast::ImportStmt*>(s));
        break;
      }
      case Type::FUNCTION: {
        const Token& fn = next();
        ast::FuncDeclStmt* d = VOK_TRY(parseFuncDeclStmt(false, fn));
        if (!d->Body) break;
        if (!d->Async) setTailCall(d);
        attach(d->Attributes, fn.Line);
        file->Stms.push_back(d);
        break;
      }
      case Type::INTERFACE:
        if (!pending.empty()) return invalid();
        VOK_CHECK(ignoreInterface());
        break;
      case Type::EXPORT: {
        Node* s = VOK_TRY(parseExportStmtOrNil());
        if (!s) break;
        if (auto* fn = ast::As<ast::FuncDeclStmt>(s)) {
          attach(fn->Attributes, fn->Pos.Line);
        } else if (auto* cls = ast::As<ast::ClassDeclStmt>(s)) {
          attach(cls->Attributes, cls->Pos.Line);
        }
        file->Stms.push_back(s);
        break;
      }
      case Type::DECLARE:
        if (peek(2).type == Type::IDENT && peek(2).Str == "global") {
          VOK_CHECK(parseDeclareGlobal());
        } else {
          VOK_CHECK(ignoreDeclare());
        }
        break;
      case Type::CLASS: {
        ast::ClassDeclStmt* cls = VOK_TRY(parseClassDeclStmt());
        attach(cls->Attributes, cls->Pos.Line);
        file->Stms.push_back(cls);
        break;
      }
      default: {
        if (!pending.empty()) return invalid();
        Node* s = VOK_TRY(parseStmt());
        file->Stms.push_back(s);
      }
    }
  }
}

Result<void> Parser::parseDebugTail(Node** value) {
  if (peek().type == Type::ASSIGN) {
    next();
    *value = VOK_TRY(parseExpression());
  }
  ignore(Type::SEMICOLON);
  if (peek().type != Type::EOF_) return std::unexpected(errorx::New(text::Sprintf("unexpected %s", peek().Str)));
  return {};
}

// ---- entry points ----

Result<std::unique_ptr<ast::Program>> ParseStr(std::string_view text) {
  return onBigStack<std::unique_ptr<ast::Program>>([&]() -> Result<std::unique_ptr<ast::Program>> {
    auto prog = std::make_unique<ast::Program>();
    Parser p(prog->arena.get(), nullptr);
    std::string_view src = prog->arena->Save(text);
    VOK_CHECK(p.load(src, "[inline]", true));
    ast::File* file = VOK_TRY(p.parse());
    file->Global = *p.globals();
    prog->File = file;
    return prog;
  });
}

Result<ParsedExpr> ParseExpr(std::string_view text) {
  return onBigStack<ParsedExpr>([&]() -> Result<ParsedExpr> {
    ParsedExpr out;
    out.arena = std::make_unique<ast::Arena>();
    Parser p(out.arena.get(), nullptr);
    std::string_view src = out.arena->Save(text);
    if (auto r = p.load(src, "[inline]", false); !r) return std::unexpected(errorx::Errorf("lex error: %w", r.error()));
    auto e = p.parseExpression();
    if (!e) return std::unexpected(errorx::Errorf("parse error: %w", e.error()));
    out.expr = *e;
    return out;
  });
}

Result<ParsedDebugExpr> ParseDebugExpr(std::string_view text) {
  return onBigStack<ParsedDebugExpr>([&]() -> Result<ParsedDebugExpr> {
    ParsedDebugExpr out;
    out.arena = std::make_unique<ast::Arena>();
    Parser p(out.arena.get(), nullptr);
    std::string_view src = out.arena->Save(text);
    VOK_CHECK(p.load(src, "[eval]", false));
    out.expr = VOK_TRY(p.parseExpression());
    VOK_CHECK(p.parseDebugTail(&out.value));
    return out;
  });
}

}  // namespace vesk::parser
