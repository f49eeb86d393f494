// The writer of one rendering: its state and the operations the statement,
// select, expression, function, schema and exact-decimal files implement.
// Package-internal; callers use ToSql / ToSqlWith of writer.h.
//
// Thread-safety: one Writer per rendering, used by one task; never shared.
#pragma once

#include <array>
#include <initializer_list>
#include <map>
#include <unordered_map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pkg/sqx/ast.h"
#include "pkg/sqx/decimal.h"
#include "pkg/sqx/error.h"
#include "pkg/sqx/value.h"
#include "pkg/sqx/writer.h"
#include "vesk/errorx/error.h"
#include "vesk/text/unicode.h"

namespace pkg::sqx {

using Err = vesk::errorx::Error;

// Recursion over the tree is bounded here; left operand chains are written
// by a loop, so only real nesting counts.
inline constexpr int kMaxWriteDepth = 3000;

// The exact-decimal class of a value or column: plain, an exact decimal at a
// scale, or loose (a literal or bound value that takes the scale it meets).
struct decKind {
  enum Class : uint8_t { Plain, Decimal, Loose } cls = Plain;
  int scale = 0;
  bool isDecimal() const { return cls == Decimal; }
};

// A conversion target of a value.
struct decTarget {
  enum Mode : uint8_t { None, Scaled, Real, Text } mode = None;
  int scale = 0;
};

// One column of a source as the analysis sees it.
struct decColumn {
  std::string name;
  decKind kind;
  bool generated = false;
};
using decColumns = std::vector<decColumn>;

// One named source visible in a scope with its columns.
struct decSource {
  std::string name;       // how the query refers to it
  std::string qualifier;  // how its columns are spelled out
  decColumns columns;
  bool known = true;  // false: a derived source whose columns cannot be read
};

using decCTEs = std::map<std::string, decColumns, std::less<>>;

// One name environment. Scopes are owned by decState; parent is a plain
// pointer into it.
struct decScope {
  decScope* parent = nullptr;
  std::vector<decSource> sources;
  std::shared_ptr<decCTEs> ctes;
  const SelectQuery* query = nullptr;
  int target = -1;  // index of the statement's target in sources, or -1
  bool unscaled = false;

  decSource* targetSource() { return target >= 0 ? &sources[static_cast<size_t>(target)] : nullptr; }
};

// The exact-decimal state of one rendering: made on first need in decimal mode.
struct decState {
  std::unordered_map<std::string, CatalogTablePtr> tables;  // lower-cased physical name; null: absent
  std::unordered_map<const SelectQuery*, decScope*> scopes;
  std::unordered_map<const SelectQuery*, decColumns> columns;
  std::unordered_set<const Expr*> resolving;  // select items whose alias is being resolved
  std::unordered_map<const SelectQuery*, std::string> recursive;
  std::vector<std::unique_ptr<decScope>> owned;
  decScope* scope = nullptr;  // the current scope
  bool bare = false;          // a GROUP BY column reference is being written
  int substituting = 0;       // aliases being written out in place of their names
  // The kinds of aliases already resolved, by select item and scope; only
  // answers that passed over no alias under resolution are kept.
  std::map<std::pair<const Expr*, const decScope*>, decKind> aliasKinds;
  uint64_t passedOver = 0;  // counts aliases skipped while under resolution

  decScope* newScope() {
    owned.push_back(std::make_unique<decScope>());
    return owned.back().get();
  }
};

// Puts a value back on every way out of a scope.
template <class T>
class Restore {
 public:
  explicit Restore(T& slot) : slot_(slot), saved_(slot) {}
  Restore(T& slot, T now) : slot_(slot), saved_(slot) { slot_ = std::move(now); }
  ~Restore() { slot_ = std::move(saved_); }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

 private:
  T& slot_;
  T saved_;
};

class Writer {
 public:
  Writer(const QueryPtr& root, const WriterOptions& o);

  vesk::Result<Rendered> Write();

  // ---- statements (writer.cpp) ----
  Err writeInsert(const InsertQuery& q);
  Err writeUpdate(const UpdateQuery& q);
  Err writeDelete(const DeleteQuery& q);
  Err writeCommonTableExpressions(const std::vector<std::shared_ptr<CommonTableExpressionExpr>>& ctes);
  Err writeSet(const SetQuery& q);
  Err writeShow(const ShowQuery& q);
  Err writeSavepointLike(std::string_view keyword, const std::string& name);
  Err enterTableFrame(const Table& t, std::optional<Restore<decScope*>>& frame);
  Err writeDataWhere(const WherePart* w);
  Err writeColumnPosition(bool first, const std::string& after);

  // ---- select, tables, identifiers (writer_select.cpp) ----
  Err writeSelectProjected(const SelectQuery& q, bool topLevel, const std::vector<decTarget>* targets);
  Err writeSelectColumns(const SelectQuery& q, const std::vector<decTarget>* targets);
  Err writeFrom(const SqlFrom* f);
  Err writeFromTable(const Table& t);
  Err writeJoin(const Join& j);
  Err writeTable(std::string_view database, std::string_view name);
  Err writeQualifier(const std::string& qualifier);
  // a, sep and b as one checked identifier ("invalid identifier ab").
  Err writeJoinedIdent(std::string_view a, std::string_view sep, std::string_view b);
  bool prefixesQualifier(const std::string& qualifier);
  Err writeIdentifier(std::string_view name);
  Err writeUnescapedAlphanumeric(std::string_view word);
  Err writeOrderBy(const std::vector<OrderColumnPtr>& cols);
  Err writeOrderColumn(const OrderColumn& c);
  Err writeLimit(const Limit& l);
  void clauseBreak() { out_.push_back(pretty_ ? '\n' : ' '); }
  // Appends a bound value; the list is sized once for typical statements.
  void addParam(const Value& v) {
    if (params_.capacity() == 0) params_.reserve(16);
    params_.push_back(v);
    if (trace_) trace_->origins.push_back({});
  }
  // A bound value taken from the caller's argument behind p (element elem
  // of a list argument): a cached rendering rebuilds it from new arguments.
  void addParamFrom(const Value& v, const ParameterExpr& p, int elem) {
    addParam(v);
    if (!trace_) return;
    trace_->origins.back() = {p.Arg, elem};
    if (p.Arg < 0) trace_->reusable = false;
  }
  // An argument's content, not only its kind, shapes what is written.
  void readsContent() {
    if (trace_) trace_->reusable = false;
  }
  // As readsContent when the loose operand is a bound value.
  void readsLoose(const Expr* e);

  // ---- expressions (writer_expr.cpp) ----
  Err writeExpr(const Expr* e);
  Err writeExpr(const ExprPtr& e) { return writeExpr(e.get()); }
  Err writeExprNode(const Expr* e);
  Err writeBinaryExpr(const BinaryExpr& b);
  Err writeUnaryExpr(const UnaryExpr& u);
  Err writeInExpr(const InExpr& in);
  // p: the parameter whose list the values are (null: computed values).
  Err writeInValues(const ValueList& vals, const ParameterExpr* p = nullptr);
  Err writeColumnNameExpr(const ColumnNameExpr& c);
  Err writeColumnValue(const ColumnValue& cv);
  Err writeParameterExpr(const ParameterExpr& p);
  Err writeValue(const Value& v);
  Err writeConstantExpr(const ConstantExpr& c);
  Err writeStringLiteral(std::string_view s);
  Err writeString(std::string_view s, bool introducer);
  Err writeDefault(std::string_view def);
  Err writeCaseExpr(const CaseExpr& c);
  Err writeValuesExpr(const ValuesExpr& v);
  Err writeVariableName(std::string_view name);

  // ---- functions (writer_func.cpp) ----
  bool isWhiteListedFunc(std::string_view upper) const;
  Err writeFuncCallExpr(const CallExpr& c);
  Err writeArgs(std::string_view name, const std::vector<ExprPtr>& args);
  Err writeCountExpr(const CountExpr& c);
  Err writeWindowFuncExpr(const WindowFuncExpr& w);
  Err writeGroupConcat(const GroupConcatExpr& g);
  Err writeGroupConcatSqlite(const GroupConcatExpr& g);
  Err writeSeparator(const GroupConcatExpr& g, bool sqlite);
  Err writeCastExpr(const CastExpr& c);
  Err writeDateIntervalExpr(const DateIntervalExpr& d);
  Err writeDateAddSubSqlite(const CallExpr& c, bool add);
  Err writeTimestampDiff(const CallExpr& c);
  Err writeTimestampDiffSqlite(const CallExpr& c);
  Err writeDateFormatSqlite(const CallExpr& c);
  Err writeStartOfWeek(const CallExpr& c);
  Err writeStartOfQuarter(const CallExpr& c);
  Err writeClockLiteral(int which);

  // ---- schema statements (writer_schema.cpp) ----
  Err writeCreateDatabase(const CreateDatabaseQuery& q);
  Err writeDropDatabase(const DropDatabaseQuery& q);
  Err writeCreateTable(const CreateTableQuery& q);
  Err writeDropTable(const DropTableQuery& q);
  Err writeRenameTableQuery(const RenameTableQuery& q);
  Err writeTruncate(const TruncateQuery& q);
  Err writeCreateIndexQuery(const CreateIndexQuery& q);
  Err writeAddIndexQuery(const AddIndexQuery& q);
  Err writeDropIndexQuery(const DropIndexQuery& q);
  Err writeIndexName(std::string_view database, std::string_view name);
  Err writeAddColumnQuery(const AddColumnQuery& q);
  Err writeChangeColumnQuery(const ChangeColumnQuery& q);
  Err writeModifyColumnQuery(const ModifyColumnQuery& q);
  Err writeRenameColumnQuery(const RenameColumnQuery& q);
  Err writeAlterDropQuery(const AlterDropQuery& q);
  Err writeAlterAutoIncrementQuery(const AlterAutoIncrementQuery& q);
  Err writeConvertCharsetQuery(const ConvertCharsetQuery& q);
  Err writeAddContraint(const AddConstraintQuery& q);
  Err writeAddFK(const AddFKQuery& q);
  Err writeAlterPrefix(std::string_view database, std::string_view table);
  Err writeCreateColumn(const CreateColumn& c);
  Err writeCreateColumnMySQL(const CreateColumn& c);
  Err writeCreateColumnSqlite3(const CreateColumn& c);
  Err writeColumnList(const std::vector<std::string>& cols);

  // ---- exact decimals: catalog, sources and scopes (writer_decimal.cpp) ----
  bool decimalMode() const { return sqlite_ && decimals_ != nullptr; }
  decState& dec();
  vesk::Result<CatalogTablePtr> catalogTable(const std::string& name);
  std::string physicalTable(std::string_view database, std::string_view name) const;
  vesk::Result<decSource> tableSource(decScope* scope, std::string_view database, std::string_view name,
                                      std::string_view alias);
  vesk::Result<decSource> derivedSource(decScope* scope, const ParenExpr* p, std::string_view alias);
  Err addSources(decScope* scope, const SqlFrom* item);
  Err addJoinSources(decScope* scope, const std::vector<JoinPtr>& joins);
  decScope* statementScope(const decScope* s);
  vesk::Result<decScope*> scopeOfSelect(const SelectQuery& q, decScope* parent);
  vesk::Result<const decColumns*> selectColumns(const SelectQuery& q, decScope* parent);
  vesk::Result<decScope*> targetScope(std::string_view database, std::string_view table, std::string_view alias,
                                      const std::vector<JoinPtr>* joins);
  vesk::Result<decScope*> createScope(std::string_view table, const std::vector<CreateColumnPtr>& cols);
  // The kind of a column reference; alias and aliasScope are set when a
  // select-list alias answered.
  vesk::Result<decKind> resolveColumn(const ColumnNameExpr& c, decScope* scope, ExprPtr* alias, decScope** aliasScope,
                                      const Expr** aliasItem);

  // ---- kinds (writer_decimal_kind.cpp) ----
  vesk::Result<decKind> kindOf(const Expr* e, decScope* scope);
  vesk::Result<decKind> binaryKind(const BinaryExpr& b, decScope* scope);
  vesk::Result<decKind> callKind(const CallExpr& c, decScope* scope);
  vesk::Result<int> operandScale(const Expr* e, decKind k);
  vesk::Result<decKind> kindHere(const Expr* e) { return kindOf(e, dec().scope); }

  // ---- conversions and arithmetic (writer_decimal_convert.cpp) ----
  Err writeAs(const Expr* e, decTarget target);
  Err writeConverted(const Expr* e, decKind k, decTarget target);
  Err writeDecimalFunc(std::string_view name, const Expr* e, std::initializer_list<int64_t> ints);
  Err writeLooseAt(const Expr* e, int scale);
  Err writeBoundValue(const Value& v);
  vesk::Result<bool> writeDecimalBinary(const BinaryExpr& b);
  Err writeDecimalProduct(const BinaryExpr& b, decKind kl, decKind kr);
  vesk::Result<bool> writeDecimalProductToward(const BinaryExpr& b, int scale, rounding r);
  Err writeDecimalProductScaled(const BinaryExpr& b, int c, int d, int e, rounding r);

  // ---- function calls (writer_decimal_call.cpp) ----
  vesk::Result<bool> writeDecimalFuncCall(const CallExpr& c, std::string_view upper);
  Err writeAlignedCall(std::string_view name, const std::vector<ExprPtr>& args, const std::vector<decKind>& kinds,
                       size_t n);
  Err writeDecimalAverage(const CallExpr& c, decKind k);
  Err writeDecimalRound(const CallExpr& c, decKind k);

  // ---- comparisons, IN and BETWEEN (writer_decimal_compare.cpp) ----
  Err writeDecimalComparison(const BinaryExpr& b, decKind kl, decKind kr, decTarget target);
  Err writeLooseInteger(const Expr* e, int64_t n);
  Err writeNoMatch(const Expr* e, decKind k, decTarget target, bool negated);
  vesk::Result<bool> writeDecimalIn(const BinaryExpr& b);
  Err writeDecimalInParameter(const BinaryExpr& b, decKind kl, const ParameterExpr& p, decTarget target);
  Err writeHalfway(const Expr* left, const decBounds& bounds);
  vesk::Result<bool> writeDecimalBetween(const BinaryExpr& b);
  Err writeBetweenBound(const Expr* e, decKind k, decTarget target, bool lower);

  // ---- projections and write targets (writer_decimal_project.cpp) ----
  vesk::Result<std::vector<decTarget>> projectionTargets(const SelectQuery& q, decScope* outer, bool topLevel,
                                                         const std::vector<decTarget>* given);
  Err writeProjectedColumn(const Expr* item, decTarget target);
  vesk::Result<bool> writeAliasSubstitute(const ColumnNameExpr& c);
  std::vector<decTarget> insertTargets(const decSource& target, const std::vector<std::shared_ptr<ColumnNameExpr>>& cols);
  vesk::Result<std::optional<std::string>> scaledDefault(const CreateColumn& c);

  // ---- state ----
  const QueryPtr& root_;
  std::vector<std::string_view> cteNames_;
  bool inCTE_ = false;
  std::string out_;
  std::string_view prefix_;
  std::string_view driver_;
  std::string_view database_;
  ValueList params_;
  RenderTrace* trace_ = nullptr;
  const std::vector<std::string>* allowedFuncs_ = nullptr;
  bool inlineValues_ = false;
  bool quoteIdents_ = false;
  bool pretty_ = false;
  const vesk::clock::Clock* clock_ = nullptr;
  DecimalCatalog* decimals_ = nullptr;
  // Names held by the tree, which outlives the writer.
  std::optional<std::vector<std::string_view>> bareTables_;
  bool stored_ = false;
  std::unique_ptr<decState> decState_;

  bool sqlite_ = false;  // driver is exactly "sqlite3"
  bool mysqlExact_ = false;  // driver is exactly "mysql"
  int depth_ = 0;
};

// Puts the list back to its length on entry (names added inside are dropped).
class TruncateOnExit {
 public:
  explicit TruncateOnExit(std::vector<std::string_view>& v) : v_(v), n_(v.size()) {}
  ~TruncateOnExit() { v_.resize(n_); }
  TruncateOnExit(const TruncateOnExit&) = delete;
  TruncateOnExit& operator=(const TruncateOnExit&) = delete;

 private:
  std::vector<std::string_view>& v_;
  size_t n_;
};

// Counts one level of writer recursion.
class DepthGuard {
 public:
  explicit DepthGuard(int& d) : d_(d) { ++d_; }
  ~DepthGuard() { --d_; }
  bool tooDeep() const { return d_ > kMaxWriteDepth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& d_;
};

[[gnu::cold]] Err errTooDeep();

// The identifier check on the hot path (bit 1: may start a name, bit 2: may
// follow); validateIdent gives the refusal's message.
inline constexpr std::array<uint8_t, 256> kIdentBytes = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; c++) t[c] = 3;
  for (int c = 'A'; c <= 'Z'; c++) t[c] = 3;
  t['_'] = 3;
  for (int c = '0'; c <= '9'; c++) t[c] = 2;
  return t;
}();
inline bool isIdent(std::string_view s) {
  if (s.empty() || !(kIdentBytes[static_cast<unsigned char>(s[0])] & 1)) return false;
  for (size_t i = 1; i < s.size(); i++) {
    if (!(kIdentBytes[static_cast<unsigned char>(s[i])] & 2)) return false;
  }
  return true;
}

// Whether the byte can be part of a bare word.
inline bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// validateNumericLiteral: the number constant kinds INT, FLOAT, HEX.
Err validateNumericLiteral(Type kind, std::string_view text);

// inParameterValues: the bound value of an IN parameter as a list.
vesk::Result<ValueList> inParameterValues(const ParameterExpr& p);

// The names of the tables a statement reads as sources, minus every alias;
// empty when the walk fails or meets a WITH clause. The views point into
// the statement's tree.
std::vector<std::string_view> statementBareTables(const QueryPtr& root);

// createColumnKind: the exact-decimal kind of a CREATE column.
vesk::Result<decKind> createColumnKind(const CreateColumn& c);

// ASCII case helpers of the decimal analysis.
std::string lowerASCII(std::string_view s);
using vesk::text::EqualFoldASCII;

// The exact decimal of the largest scale among the kinds; plain when none
// is an exact decimal (loose kinds count as plain).
decKind combineKinds(const decKind* kinds, size_t n);
inline decKind combineKinds(const std::vector<decKind>& kinds) { return combineKinds(kinds.data(), kinds.size()); }
inline decKind combineKinds(decKind a, decKind b) {
  decKind both[2] = {a, b};
  return combineKinds(both, 2);
}
// The analysis kind of a catalog column.
decKind catalogKind(const CatalogColumn& c);
// The target of a value assigned to a column of the kind.
inline decTarget assignTarget(decKind k) {
  return k.isDecimal() ? decTarget{decTarget::Scaled, k.scale} : decTarget{decTarget::Real, 0};
}
// The host value of a literal or bound parameter; none for NULL.
vesk::Result<std::optional<Value>> looseValue(const Expr* e);
// The decimal of a loose expression with its sign; none for NULL.
vesk::Result<std::optional<decimal>> looseDecimal(const Expr* e);
// The floor and ceiling of a loose expression at a scale; none for NULL.
vesk::Result<std::optional<decBounds>> looseBounds(const Expr* e, int scale);
// The places of ROUND's second argument.
vesk::Result<int> roundPlaces(const CallExpr& c);
// The expression inside any parentheses.
const Expr* unparen(const Expr* e);
// Whether the expression is a bound parameter, maybe in parentheses or signed.
bool looseIsBound(const Expr* e);
// The literal or parameter under any parentheses and signs; negated tells
// whether the signs negate it. Stops at any other unary operator.
const Expr* looseLeaf(const Expr* e, bool* negated = nullptr);

// The year..second of a time in its own zone as "YYYY-MM-DD hh:mm:ss".
void appendDateTime(std::string& out, const vesk::timex::Time& t);

}  // namespace pkg::sqx
