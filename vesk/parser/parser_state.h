// The parser object shared by the parser's source files: the token cursor,
// the nesting limit, and one method per grammar operation. Module loading
// builds on it (several files parsed in turn by one Parser; the global
// statements, the counter of generated names and the last consumed token
// carry over from file to file).
//
// Thread-safety: one Parser serves one thread.
#pragma once

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/ast/ast.h"
#include "vesk/ast/lexer.h"
#include "vesk/parser/config.h"
#include "vesk/parser/parser.h"
#include "vesk/task/thread.h"
#include "vesk/vfs/fs.h"

namespace vesk::parser {

using ast::Node;
using ast::Token;
using ast::Type;
using NodeR = Result<ast::Node*>;

// The async pre-pass: drops the "async" words that start async functions and
// flags the token after each. Compacts the list in place.
void markAsync(std::vector<Token>& tokens);

// Runs fn on a big-stack thread; its result comes back through the return.
template <class T, class F>
Result<T> onBigStack(F&& fn) {
  std::optional<Result<T>> out;
  auto ran = task::RunOnBigStack([&] { out.emplace(fn()); });
  if (!ran) return std::unexpected(ran.error());
  return std::move(*out);
}

// What a module specifier resolved to: nothing, a declaration file (the
// import is dropped), a source file to parse, or a directory whose .ts
// files are all loaded for their side effects.
enum class SourceKind : uint8_t { None, Declaration, Source, Directory };
struct Resolved {
  std::string path;
  SourceKind kind = SourceKind::None;
};

// Import chains deeper than this fail: every level adds a frame to the walk
// and a line to a failure's text.
inline constexpr int kMaxImportDepth = 1000;

class Parser {
 public:
  // Nodes and texts go to arena, which the caller keeps (a Program's).
  Parser(ast::Arena* arena, vfs::FS* fs) : arena_(arena), fs_(fs) { eof_.type = Type::EOF_; }

  // Per-file path: reads path through the file system and parses it,
  // recording name as the file's Path.
  Result<ast::File*> parseFileWithPath(std::string_view path, std::string_view name);
  Result<ast::File*> parseCode(std::string_view text, std::string_view name);
  Result<std::string> readSource(std::string_view path);

  // Lexes text under file name into the current token list (no CR removal).
  Result<void> load(std::string_view text, std::string_view name, bool async);

  // The File of the current token list.
  Result<ast::File*> parse();

  // The project configuration, for the declaration-file test; none by
  // default (then nothing counts as a declaration file).
  void setConfig(const Config* config) { config_ = config; }

  // ---- module walk (walk.cpp) ----
  // Fills prog (whose arena this parser uses) with the program at path: an
  // entry file and what it imports, or a whole directory.
  Result<void> Parse(ast::Program* prog, std::string_view path);
  // Package-internal, public for the benchmark: where specifier leads from
  // the directory dir of an importing file, under the configuration set.
  Result<Resolved> findSource(std::string_view spec, std::string_view dir);
  Result<Resolved> findSourceFile(std::string_view path);

  // Statements of every `declare global` block met so far.
  ast::List<ast::Node*>* globals() { return &globals_; }

  // ---- expressions ----
  NodeR parseValueExpression();
  NodeR parseExpression();

  // After ParseDebugExpr's expression: "= value", ";", then the end.
  Result<void> parseDebugTail(Node** value);

 private:
  friend struct DepthGuard;
  friend struct AsyncGuard;

  // ---- cursor ----
  const Token& peek(int k = 1) const;
  const Token& next();
  Result<const Token*> accept(Type t);
  void ignore(Type t, int n = 1);
  bool lastIs(Type t) const { return hasLast_ && last_.type == t; }
  bool sameLine(const Token& t) const { return !hasLast_ || t.Line == last_.Line; }
  size_t rawPos() const;  // index in tokens of the next token to consider
  struct Mark {
    size_t rp;
    Token last;
    bool hasLast;
  };
  Mark save() const { return Mark{rp_, last_, hasLast_}; }
  void restore(const Mark& m) {
    rp_ = m.rp;
    last_ = m.last;
    hasLast_ = m.hasLast;
  }
  // Moves the cursor past raw token index i (which must not be a comment).
  void consumeThrough(size_t raw);
  int rawIndexOfPeek() const;  // raw index of the next non-comment token, -1 at the end

  // A token's position; the cursor's EOF token has none.
  ast::Position pos(const Token& t) const {
    if (&t == &eof_) return {};
    return t.Pos(fileName_);
  }
  Error err(const Token& t, std::string message) const;
  Error errAt(const ast::Position& pos, std::string message) const;
  Result<void> descend(int* count, const Token& at);

  template <class T>
  T* make() {
    return arena_->New<T>();
  }
  std::string_view save(std::string_view s) { return arena_->Save(s); }
  std::string_view genName(std::string_view prefix);
  ast::IdentExpr* ident(std::string_view name, const ast::Position& pos);

  // ---- expressions (expr.cpp) ----
  NodeR parseTernaryExpression(Node* cond);
  NodeR parseRelation();
  NodeR parseBasicRelation();
  NodeR parseAdditiveExpr();
  NodeR parseTerm();
  NodeR parseSignedFactor();
  NodeR parseFactor();
  bool isArrowFunction();
  NodeR parseIdentExpr();
  Result<ast::IdentExpr*> parseSimpleIdentExpr();
  NodeR parseValueExpr(Node* base);
  NodeR parseSelectorExpr(Node* base, bool optional);
  NodeR parseIndexExpr(Node* base, bool optional);
  NodeR parseCallExpr(Node* base, bool optional);
  Result<bool> parseCallArgs(ast::List<Node*>* args);
  NodeR parseNewInstanceExpr();
  NodeR parseMapExpr();
  Result<void> parseMapElementList(ast::List<ast::KeyValue>* list);
  NodeR parseObjectMethod(const Token& name);
  NodeR parseIndexDeclExpr();
  NodeR parseRegexExpression();
  NodeR parseHex(const Token& t);

  // ---- statements (stmt.cpp) ----
 public:
  NodeR parseStmt();
  Result<ast::BlockStmt*> parseBlockStmt();

 private:
  NodeR parseIdentStmt();
  NodeR parseLabelStmt(std::string_view label);
  NodeR parseAddOrSubAssignStmt(Node* target);
  NodeR parseBreakContinue();
  NodeR parseReturnStmt();
  NodeR parseThrow();
  NodeR parseTryStmt();
  NodeR parseIfStmt();
  NodeR parseWhileStmt();
  NodeR parseForStmt();
  Result<void> parseForDeclarationPart(ast::ForStmt* f);
  Result<void> parseForInOfDeclarationPart(ast::ForStmt* f, Node** prologue);
  std::string_view forHeadWord();
  NodeR parseSwitchStmt();
  Result<ast::CaseBlock*> parseCaseBlock(ast::SwitchStmt* sw);
  Result<ast::CaseBlock*> parseDefaultBlock();
  Result<void> parseCaseBody(ast::CaseBlock* block, const Token& kw, bool isDefault);
  NodeR parseVarDeclList(bool isConst);
  Result<ast::VarDeclStmt*> parseVarDeclStmt(bool isConst);
  NodeR parseArrayDestructuringedDeclStmt(bool isConst);
  NodeR parseObjectDestructuringedDeclStmt(bool isConst);
  Result<void> parseArrayPattern(ast::List<std::string_view>* names);
  Result<void> parseObjectPattern(ast::List<std::string_view>* names);
  NodeR parseDeleteExpr();
  NodeR parseTypeof();
  Result<void> ignoreDeclare();
  Result<void> parseDeclareGlobal();
  Result<void> skipDeclareBraces(const Token& word);

  // ---- declarations (decl.cpp) ----
  bool isAwait() const;
  bool isVoid() const;
  NodeR parseAwait();
  NodeR parseVoid();
  Result<ast::BlockStmt*> parseFuncBody(bool async);
  Result<bool> parseArguments(ast::Arguments* args);
  bool acceptVariadicDots();
  Result<ast::FuncDeclStmt*> parseFuncDeclStmt(bool exported, const Token& first);
  static void setTailCall(ast::FuncDeclStmt* fn);
  NodeR parseFuncDeclExpr();
  NodeR parseLambda();
  NodeR parseMethod();
  Result<ast::ClassDeclStmt*> parseClassDeclStmt();
  Result<void> parseClassMember(ast::ClassDeclStmt* cls);
  Result<ast::FuncDeclStmt*> parseGetterDeclStmt(bool exported, const Token& word);
  Result<ast::FuncDeclStmt*> parseSetterDeclStmt(bool exported, const Token& word);
  Result<ast::FuncDeclStmt*> parseAccessor(bool exported, const Token& word, bool getter);
  NodeR parseEnumDeclStmt(bool exported);

  // ---- type syntax (types.cpp) ----
  Result<void> skipType();
  Result<void> skipUnionType();
  Result<void> skipTypeOperand();
  Result<void> skipFunctionType();
  Result<void> skipQualifiedName();
  int matchingIndex() const;
  Result<void> skipBalanced();
  Result<void> ignoreUnionTypeDecl();
  Result<void> ignoreAsExpression();
  Result<void> ignoreTypeAssert();
  Result<void> ignoreGenericDecl();
  Result<void> ignoreGenericList();
  void tryIgnoreGenericDecl();
  Result<void> ignoreTypeDefinition();
  Result<void> ignoreInterface();
  Result<const Token*> acceptIdent();

  // ---- imports and exports (imports.cpp) ----
  NodeR parseImportDeclStmt();
  NodeR parsePartialImport(const Token& importTok);
  NodeR parseExportStmtOrNil();
  Result<void> parseExportList(bool typeOnly);
  void resolveExports(ast::File* file);
  static bool markExported(ast::List<Node*>& stms, std::string_view name);
  bool isTypeDefinitionFile(std::string_view spec);

  void buildIndexes();

  // ---- module walk (walk.cpp) ----
  Result<void> parseImports(ast::Program* prog, ast::File* file);
  Result<void> parseImport(ast::Program* prog, ast::ImportStmt* imp, std::string_view dir);
  Result<void> parseImportFile(ast::Program* prog, ast::ImportStmt* imp, const std::string& resolved,
                               const std::string& recorded);
  Result<void> parseDirectoryImport(ast::Program* prog, ast::ImportStmt* imp, const std::string& dir);
  Result<void> parseReferences(ast::Program* prog);
  Result<void> parseDirectory(ast::Program* prog, std::string_view path);
  ast::ImportStmt* memberImport(std::string_view path, const ast::Position& pos);
  std::string recordedPath(std::string_view path) const;
  bool exists(std::string_view path) const;

  ast::Arena* arena_;
  vfs::FS* fs_;
  const Config* config_ = nullptr;
  std::optional<Config> ownConfig_;  // the one Parse read
  std::unordered_set<std::string> parsedPaths_;
  bool absoluteEntry_ = false;
  int importDepth_ = 0;

  ast::TokenList* list_ = nullptr;
  std::unique_ptr<ast::TokenList> ownList_;
  std::vector<Token>* toks_ = nullptr;
  std::vector<uint32_t> nc_;       // raw indexes of the non-comment tokens
  std::vector<int32_t> ncOf_;      // raw index -> position in nc_ (of the next non-comment)
  std::vector<int32_t> match_;     // opener raw index -> matching closer raw index, or -1

  ast::List<ast::Node*> globals_{arena_->resource()};
  size_t rp_ = 0;  // position in nc_ of the next token
  int counter_ = 0;
  std::vector<ast::ExportStmt*> exports_;
  // Type-argument lists read so far in this file, by the raw index of the '<':
  // the failure, or the raw index of the closing '>'.
  std::unordered_map<int, Error> genericFails_;
  std::unordered_map<int, int> genericEnds_;
  Token last_;
  bool hasLast_ = false;
  int depth_ = 0;
  bool inAsync_ = false;
  Token eof_;
  std::string_view fileName_;  // of the current token list
};

// Leaves the nesting levels entered through it on every way out.
struct DepthGuard {
  explicit DepthGuard(Parser* p) : p_(p) {}
  ~DepthGuard() { p_->depth_ -= n_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  Result<void> Enter(const Token& at) { return p_->descend(&n_, at); }

 private:
  Parser* p_;
  int n_ = 0;
};

// Sets the in-async flag for a function body and restores it on every way out.
struct AsyncGuard {
  AsyncGuard(Parser* p, bool async) : p_(p), saved_(p->inAsync_) { p->inAsync_ = async; }
  ~AsyncGuard() { p_->inAsync_ = saved_; }
  AsyncGuard(const AsyncGuard&) = delete;
  AsyncGuard& operator=(const AsyncGuard&) = delete;

 private:
  Parser* p_;
  bool saved_;
};

}  // namespace vesk::parser
