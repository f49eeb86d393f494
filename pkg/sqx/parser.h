// The parser of the SQL dialect: the entry points (Parse, Select,
// ParseWhere, IsColumnName), parameter binding and the recursive-descent
// grammar of every statement kind. Builders use a Parser directly to read
// fragments with one grammar rule.
//
// Nesting (parentheses, sub-selects, CASE, joins) is limited to kMaxNesting
// levels and operator chains to a tree depth of kMaxTreeDepth; beyond either
// the parse fails with "expression nested too deeply".
//
// Thread-safe: a Parser serves one call; the entry points share nothing.
// Binding converts the caller's argument list (or named map) in place.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "pkg/sqx/ast.h"
#include "pkg/sqx/lexer.h"
#include "pkg/sqx/value.h"
#include "vesk/errorx/error.h"

namespace pkg::sqx {

inline constexpr int kMaxNesting = 200;
inline constexpr int kMaxTreeDepth = 10000;

// Parses exactly one statement; "?" and "@name" bind to args (one map or one
// null argument selects named mode). Errors of the text come wrapped under
// "sql Parser" with the sqx::Error as cause.
vesk::Result<QueryPtr> Parse(std::string_view text, ValueList& args);
vesk::Result<QueryPtr> Parse(std::string_view text, ValueList&& args = {});
// Parse, requiring a SELECT.
vesk::Result<SelectQueryPtr> Select(std::string_view text, ValueList& args);
vesk::Result<SelectQueryPtr> Select(std::string_view text, ValueList&& args = {});
// Parses one condition; errors are not wrapped.
vesk::Result<ExprPtr> ParseWhere(std::string_view text, ValueList& args);
vesk::Result<ExprPtr> ParseWhere(std::string_view text, ValueList&& args = {});

// Whether a field name may be used as a column. A name that is not a bare
// word (^[A-Za-z_][A-Za-z0-9_]*$) answers true: callers must also pass it
// through validateIdent. A bare word answers whether the grammar reads it as
// a column in a select list, a condition and an ORDER BY.
bool IsColumnName(std::string_view name);

class Parser {
 public:
  explicit Parser(std::string_view text) : lexer_(text) {}

  // Runs the lexer (with IgnoreComments); returns its error unwrapped.
  vesk::errorx::Error lex();
  // Puts tokens in front of the lexed ones (builders read fragments as if
  // a keyword preceded them).
  void prepend(std::initializer_list<Type> types);
  // Binds the arguments: named mode for one map or one null, else positional.
  void bindParams(ValueList& args);

  vesk::Result<QueryPtr> ParseQuery();
  vesk::Result<std::vector<QueryPtr>> Parse();
  vesk::errorx::Error AssertParamsSet();

  // Reading tokens.
  const Token& cur() const { return lexIdex < toks().size() ? toks()[lexIdex] : eof(); }
  const Token& second() const { return lexIdex + 1 < toks().size() ? toks()[lexIdex + 1] : eof(); }
  const Token& take() {
    const Token& t = cur();
    if (lexIdex < toks().size()) lexIdex++;
    return t;
  }
  bool atEnd() const { return lexIdex >= toks().size(); }
  vesk::Result<const Token*> accept(Type t);
  vesk::Result<const Token*> acceptAny(std::initializer_list<Type> types);
  vesk::Result<const Token*> acceptString(std::string_view word);

  // A name with its optional qualifier (db.table or table.column).
  struct Selector {
    std::string qualifier, name;
    sqx::Position pos;
  };

  // Grammar rules used by the builders.
  vesk::Result<SelectQueryPtr> parseSelect();
  vesk::Result<std::vector<ExprPtr>> parseColumns();
  vesk::Result<std::vector<SqlFromPtr>> parseFrom();
  vesk::Result<std::vector<JoinPtr>> parseJoins();
  vesk::Result<std::vector<ExprPtr>> parseGroupBy();
  vesk::Result<std::vector<OrderColumnPtr>> parseOrderBy();
  vesk::Result<WherePartPtr> parseHaving();
  vesk::Result<ExprPtr> parseBooleanExpr();
  vesk::Result<ExprPtr> parseBooleanTerm();
  vesk::Result<ExprPtr> parseNotFactor();
  vesk::Result<ExprPtr> parseRelation();
  vesk::Result<ExprPtr> parseExpr();
  vesk::Result<std::vector<ColumnValue>> parseColumnValues();
  vesk::Result<std::vector<std::shared_ptr<ColumnNameExpr>>> parseColumnNames();
  vesk::Result<std::shared_ptr<sqx::Table>> parseFromTable();
  bool isJoinKeyword() const;

  ValueList* Params = nullptr;  // the caller's list; Params[paramIdx_...] are unbound
  ValueMapPtr namedMap;
  bool NamedParams = false;
  size_t lexIdex = 0;
  bool ReplaceParams = false;
  bool IgnoreComments = false;
  // Whether errors record their call stack (off where only success matters).
  bool captureStacks = true;

  // Nesting bookkeeping: enter() counts a level (failing beyond
  // kMaxNesting); a nestGuard made after a successful enter() leaves it.
  vesk::errorx::Error enter();
  void leave() { nesting_--; }

 private:
  const std::vector<Token>& toks() const { return lexer_.Tokens; }
  static const Token& eof();
  [[gnu::cold]] vesk::errorx::Error errAt(const Token& t, std::string message) const;

  vesk::errorx::Error chainDepth(int left, int right);

  vesk::Result<QueryPtr> parseStatement();
  vesk::Result<ExprPtr> parseParameter();
  vesk::Result<ExprPtr> parseParameterAt(const Token& at);
  vesk::Result<Value> nextParameter(std::string_view name, bool positional);

  // SELECT (select.cpp)
  vesk::Result<std::vector<std::shared_ptr<CommonTableExpressionExpr>>> parseCTEs();
  vesk::Result<ExprPtr> parseColumn();
  vesk::Result<ExprPtr> parseWindow(ExprPtr call);
  vesk::Result<SqlFromPtr> parseSource();
  vesk::Result<std::string> parseSourceAlias(bool& has);
  vesk::Result<WherePartPtr> parseWhere();
  vesk::Result<std::shared_ptr<sqx::Limit>> parseLimit();
  vesk::Result<ExprPtr> parseLimitValue(const Token& limit);
  vesk::Result<std::vector<std::shared_ptr<UnionExpr>>> parseUnion();
  vesk::Result<std::string> parseIdent();
  vesk::Result<Selector> parseSelectorIdent();
  vesk::Result<std::shared_ptr<ColumnNameExpr>> parseColumnNameExpr();
  vesk::Result<ExprPtr> parseColumnRef();

  // expressions (expr.cpp)
  vesk::Result<ExprPtr> parseTerm();
  vesk::Result<ExprPtr> parseSignedFactor();
  vesk::Result<ExprPtr> parseFactor();
  vesk::Result<ExprPtr> parseNamed();
  vesk::Result<ExprPtr> parseParen();
  vesk::Result<std::shared_ptr<ParenExpr>> parseParenExpr();
  vesk::Result<ExprPtr> parseInOperand();
  vesk::Result<std::vector<ExprPtr>> parseExpressionList();
  vesk::Result<ExprPtr> parseInterval();
  vesk::Result<ExprPtr> parseCase();
  vesk::Result<ExprPtr> parseCount();
  vesk::Result<ExprPtr> parseGroupConcat();
  vesk::Result<ExprPtr> parseValuesRef();
  vesk::Result<ExprPtr> parseCast();
  vesk::Result<ExprPtr> parseCall();

  // INSERT, UPDATE, DELETE (dml.cpp)
  vesk::Result<QueryPtr> parseInsert();
  vesk::Result<QueryPtr> parseUpdate();
  vesk::Result<QueryPtr> parseDelete();

  // CREATE (create.cpp)
  vesk::Result<QueryPtr> parseCreate();
  vesk::Result<QueryPtr> parseCreateTable(const Token& create);
  vesk::Result<QueryPtr> parseCreateDatabase(const Token& create);
  vesk::Result<QueryPtr> parseCreateIndex(const Token& create, bool unique);
  vesk::Result<std::vector<CreateColumnPtr>> parseCreateColumns();
  vesk::Result<CreateTableConstraint> parseConstraint();
  vesk::Result<Constraint> parseUniqueKey();
  vesk::Result<std::shared_ptr<sqx::Index>> parseIndex();
  vesk::Result<std::vector<std::string>> parseSimpleColumnNames();
  void parseColumnType(CreateColumn& col, vesk::errorx::Error& err);
  vesk::errorx::Error parseColumnSize(CreateColumn& col);

 public:
  vesk::Result<CreateColumnPtr> parseCreateColumn();
  vesk::Result<std::string> parseColumnName();

 private:
  // ALTER and the rest (alter.cpp)
  vesk::Result<QueryPtr> parseAlter();
  vesk::Result<QueryPtr> parseAlterTableAdd(const Token& alter, const Selector& table);
  vesk::Result<QueryPtr> parseAddIndex(const Token& alter, const Selector& table, bool unique);
  vesk::Result<QueryPtr> parseAddUniqueConstraint(const Token& alter, const Selector& table, std::string name);
  vesk::Result<QueryPtr> parseAddFKConstraint(const Token& alter, const Selector& table, std::string name);
  vesk::Result<QueryPtr> parseAlterDrop(const Token& alter, const Selector& table);
  vesk::Result<QueryPtr> parseDrop();
  vesk::Result<QueryPtr> parseRename();
  vesk::Result<QueryPtr> parseTruncate();
  vesk::Result<QueryPtr> parseShow();
  vesk::Result<QueryPtr> parseSet();
  vesk::Result<QueryPtr> parseSavepoint();

  lexer lexer_;
  size_t paramIdx_ = 0;
  int nesting_ = 0;
  int depth_ = 1;  // tree depth of the expression parsed last
};

// Text to a signed 64-bit integer, with Go's ParseInt error text.
vesk::Result<int64_t> parseInt64(std::string_view text);

}  // namespace pkg::sqx
