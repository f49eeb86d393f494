// The syntax tree of the SQL dialect. A statement is a Query, an expression
// an Expr, a FROM source a SqlFrom; each base is closed (the node types below
// are all there is) and reports its NodeKind for switch dispatch. Nodes live
// on the heap behind std::shared_ptr because builders share nodes between
// statements and sub-selects are never copied.
//
// Every statement carries one error slot (stickyErr, read with Err): the
// builders record their first failure there and skip later edits; the
// writer refuses a statement that carries one.
//
// Thread-safety: a tree is built and edited by one task at a time; reading
// one tree from several tasks is safe while nobody edits it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pkg/sqx/token.h"
#include "pkg/sqx/value.h"
#include "vesk/errorx/error.h"
#include "vesk/text/gofmt.h"

namespace pkg::sqx {

enum class NodeKind : uint8_t {
  // statements
  SelectQuery, InsertQuery, UpdateQuery, DeleteQuery, CreateTableQuery, CreateDatabaseQuery,
  CreateIndexQuery, AddColumnQuery, ChangeColumnQuery, ModifyColumnQuery, RenameColumnQuery,
  AlterDropQuery, AddIndexQuery, AddConstraintQuery, AddFKQuery, AlterAutoIncrementQuery,
  ConvertCharsetQuery, RenameTableQuery, TruncateQuery, DropDatabaseQuery, DropTableQuery,
  DropIndexQuery, ShowQuery, SetQuery, SavepointQuery, ReleaseSavepointQuery, RollbackToSavepointQuery,
  // expressions (SelectQuery is one too)
  ColumnNameExpr, AllColumnsExpr, ConstantExpr, ParameterExpr, VariableExpr, AssignmentExpr, IdentExpr,
  BinaryExpr, UnaryExpr, ParenExpr, BetweenExpr, InExpr, CallExpr, CountExpr, CastExpr, CaseExpr,
  ThenExpr, GroupConcatExpr, WindowFuncExpr, DateIntervalExpr, ValuesExpr, SelectExpr, UnionExpr,
  CommonTableExpressionExpr,
  // FROM sources (ParenExpr is one too)
  Table, FromExpr,
};

// The implementation type name of a node kind, as %T shows it ("*sqx.CastExpr").
std::string_view NodeTypeName(NodeKind k);
// An argument that prints the node kind's type name with %T.
vesk::text::Arg TypeArg(NodeKind k);

// Column types of CREATE and ALTER; the values are fixed (renderers test ranges).
enum class ColumnType : uint8_t { INT, BIGINT, DECIMAL, FLOAT, CHAR, VARCHAR, TEXT, MEDIUMTEXT, BOOL, BLOB, MEDIUMBLOB, DATETIME };

class Query {
 public:
  virtual ~Query() = default;
  virtual NodeKind kind() const = 0;
  virtual sqx::Position Position() const = 0;
  // The recorded error of the statement, or none.
  vesk::errorx::Error Err() const { return stickyErr; }
  // Records err when the slot is empty; the first error sticks.
  void setErr(vesk::errorx::Error err) {
    if (!stickyErr) stickyErr = std::move(err);
  }

  vesk::errorx::Error stickyErr;
};

class Expr {
 public:
  virtual ~Expr() = default;
  virtual NodeKind kind() const = 0;
  virtual sqx::Position Position() const = 0;
};

class SqlFrom {
 public:
  virtual ~SqlFrom() = default;
  virtual NodeKind kind() const = 0;
  virtual sqx::Position Position() const = 0;
};

using QueryPtr = std::shared_ptr<Query>;
using ExprPtr = std::shared_ptr<Expr>;
using SqlFromPtr = std::shared_ptr<SqlFrom>;

// The node as type T when it is one, else null.
template <class T, class B>
std::shared_ptr<T> As(const std::shared_ptr<B>& p) {
  if (p && p->kind() == T::kKind) return std::static_pointer_cast<T>(p);
  return nullptr;
}
template <class T, class B>
T* AsPtr(B* p) {
  if (p && p->kind() == T::kKind) return static_cast<T*>(p);
  return nullptr;
}

#define VOK_SQX_NODE(Name)                                   \
  static constexpr NodeKind kKind = NodeKind::Name;          \
  NodeKind kind() const override { return NodeKind::Name; }

// ---- expressions ----

class ColumnNameExpr final : public Expr {
 public:
  VOK_SQX_NODE(ColumnNameExpr)
  sqx::Position Position() const override { return Pos; }
  // Table, a period and Name when Table is set, else Name.
  std::string FullName() const { return Table.empty() ? Name : Table + "." + Name; }

  std::string Name, Table, Alias;
  sqx::Position Pos;
};

class AllColumnsExpr final : public Expr {
 public:
  VOK_SQX_NODE(AllColumnsExpr)
  sqx::Position Position() const override { return Pos; }
  std::string Table;
  sqx::Position Pos;
};

class ConstantExpr final : public Expr {
 public:
  VOK_SQX_NODE(ConstantExpr)
  sqx::Position Position() const override { return Pos; }
  std::string Value;
  sqx::Position Pos;
  sqx::Type Kind = sqx::Type::NOTSET;
};

class ParameterExpr final : public Expr {
 public:
  VOK_SQX_NODE(ParameterExpr)
  sqx::Position Position() const override { return Pos; }
  sqx::Value Value;
  std::string Name;
  sqx::Position Pos;
  // The position in the caller's argument list the value was bound from;
  // -1 for a named parameter or one a builder made.
  int Arg = -1;
};

class VariableExpr final : public Expr {
 public:
  VOK_SQX_NODE(VariableExpr)
  sqx::Position Position() const override { return Pos; }
  std::string Name;
  sqx::Position Pos;
};

class AssignmentExpr final : public Expr {
 public:
  VOK_SQX_NODE(AssignmentExpr)
  sqx::Position Position() const override { return Pos; }
  std::string Variable;
  ExprPtr Value;
  sqx::Position Pos;
};

class IdentExpr final : public Expr {
 public:
  VOK_SQX_NODE(IdentExpr)
  sqx::Position Position() const override { return Pos; }
  std::string Name;
  sqx::Position Pos;
};

class BinaryExpr final : public Expr {
 public:
  VOK_SQX_NODE(BinaryExpr)
  BinaryExpr() = default;
  BinaryExpr(ExprPtr l, ExprPtr r, sqx::Type op) : Left(std::move(l)), Right(std::move(r)), Operator(op) {}
  ~BinaryExpr() override;
  sqx::Position Position() const override;
  ExprPtr Left, Right;
  sqx::Type Operator = sqx::Type::NOTSET;
};

class UnaryExpr final : public Expr {
 public:
  VOK_SQX_NODE(UnaryExpr)
  ~UnaryExpr() override;
  sqx::Position Position() const override { return Pos; }
  ExprPtr Operand;
  sqx::Position Pos;
  sqx::Type Operator = sqx::Type::NOTSET;
};

class ParenExpr final : public Expr, public SqlFrom {
 public:
  VOK_SQX_NODE(ParenExpr)
  ~ParenExpr() override;
  sqx::Position Position() const override;
  ExprPtr X;
  sqx::Position LParen, RParen;
};

class BetweenExpr final : public Expr {
 public:
  VOK_SQX_NODE(BetweenExpr)
  sqx::Position Position() const override { return LExpr ? LExpr->Position() : sqx::Position{}; }
  ExprPtr LExpr, RExpr;
};

class InExpr final : public Expr {
 public:
  VOK_SQX_NODE(InExpr)
  sqx::Position Position() const override { return LParen; }
  std::vector<ExprPtr> Values;
  sqx::Position LParen, RParen;
};

class CallExpr final : public Expr {
 public:
  VOK_SQX_NODE(CallExpr)
  sqx::Position Position() const override { return Pos; }
  std::string Name;
  std::vector<ExprPtr> Args;
  sqx::Position Pos;
};

class CountExpr final : public Expr {
 public:
  VOK_SQX_NODE(CountExpr)
  sqx::Position Position() const override { return Pos; }
  std::vector<ExprPtr> Expressions;
  sqx::Position Pos;
  bool Distinct = false;
};

class CastExpr final : public Expr {
 public:
  VOK_SQX_NODE(CastExpr)
  sqx::Position Position() const override { return Pos; }
  ExprPtr Value;
  std::string To;
  sqx::Position Pos;
};

class ThenExpr final : public Expr {
 public:
  VOK_SQX_NODE(ThenExpr)
  sqx::Position Position() const override { return Pos; }
  ExprPtr Expr;
  ExprPtr Then;
  sqx::Position Pos;
};

class CaseExpr final : public Expr {
 public:
  VOK_SQX_NODE(CaseExpr)
  sqx::Position Position() const override { return Pos; }
  std::vector<std::shared_ptr<ThenExpr>> WhenExprs;
  ExprPtr Else;
  sqx::Position Pos;
};

struct OrderColumn {
  ExprPtr Expr;
  sqx::Type Type = sqx::Type::NOTSET;
};
using OrderColumnPtr = std::shared_ptr<OrderColumn>;

class GroupConcatExpr final : public Expr {
 public:
  VOK_SQX_NODE(GroupConcatExpr)
  sqx::Position Position() const override { return Pos; }
  ExprPtr Separator;
  std::vector<ExprPtr> Expressions;
  std::vector<OrderColumnPtr> OrderByPart;
  sqx::Position Pos;
  bool Distinct = false;
};

class WindowFuncExpr final : public Expr {
 public:
  VOK_SQX_NODE(WindowFuncExpr)
  sqx::Position Position() const override { return Pos; }
  std::shared_ptr<CallExpr> Expr;
  std::vector<std::shared_ptr<ColumnNameExpr>> Over;
  std::vector<OrderColumnPtr> OrderExprs;
  std::string Alias;
  sqx::Position Pos;
};

class DateIntervalExpr final : public Expr {
 public:
  VOK_SQX_NODE(DateIntervalExpr)
  sqx::Position Position() const override { return Pos; }
  std::string Type;
  sqx::Position Pos;
  int64_t Value = 0;
  ExprPtr ValueExpr;
};

class ValuesExpr final : public Expr {
 public:
  VOK_SQX_NODE(ValuesExpr)
  sqx::Position Position() const override { return Pos; }
  std::shared_ptr<ColumnNameExpr> Column;
  sqx::Position Pos;
};

class SelectExpr final : public Expr {
 public:
  VOK_SQX_NODE(SelectExpr)
  sqx::Position Position() const override { return Expr ? Expr->Position() : sqx::Position{}; }
  ExprPtr Expr;
  std::string Alias;
};

class SelectQuery;
using SelectQueryPtr = std::shared_ptr<SelectQuery>;

class UnionExpr final : public Expr {
 public:
  VOK_SQX_NODE(UnionExpr)
  sqx::Position Position() const override;
  SelectQueryPtr Expr;
  bool All = false;
};

class CommonTableExpressionExpr final : public Expr {
 public:
  VOK_SQX_NODE(CommonTableExpressionExpr)
  sqx::Position Position() const override;
  SelectQueryPtr Expr;
  std::string Alias;
  bool Recursive = false;
};

// ---- FROM sources and supporting records ----

struct Join;
using JoinPtr = std::shared_ptr<Join>;

class Table final : public SqlFrom {
 public:
  VOK_SQX_NODE(Table)
  sqx::Position Position() const override { return Pos; }
  // Alias when set, else Name.
  const std::string& RefName() const { return Alias.empty() ? Name : Alias; }
  // Alias when set; else Database.Name when Database is set; else Name.
  std::string FullName() const;

  std::string Name, Database, Alias;
  std::vector<JoinPtr> Joins;
  sqx::Position Pos;
};

class FromExpr final : public SqlFrom {
 public:
  VOK_SQX_NODE(FromExpr)
  sqx::Position Position() const override;
  std::shared_ptr<ParenExpr> From;
  std::string Alias;
  std::vector<JoinPtr> Joins;
};

struct TableName {
  std::string Database, Name;
  sqx::Position Pos;
};

struct Join {
  SqlFromPtr TableExpr;
  ExprPtr On;
  std::string Alias;
  sqx::Position Pos;
  sqx::Type Type = sqx::Type::NOTSET;

  // Whether the ON condition holds the condition written in text, or a
  // column, constant or name equal to it.
  bool HasCondition(std::string_view text) const;
  // Adds a relation written in text to the ON condition with AND; on a join
  // without ON the relation becomes the whole condition.
  vesk::errorx::Error And(std::string_view text);
};

struct JoinInfo {
  SelectQueryPtr Query;
  int64_t FromIndex = 0;
  int64_t JoinIndex = 0;
  JoinPtr Join;

  std::string GetTableName() const;
  std::string GetTableAlias() const;
  std::string GetTableIdentifier() const;
  bool IsTable() const;
  bool HasFilterColumn(std::string_view column) const;
};

struct WherePart {
  ExprPtr Expr;
  sqx::Position Pos;
};
using WherePartPtr = std::shared_ptr<WherePart>;

struct Limit {
  ExprPtr RowCount;
  ExprPtr Offset;
  sqx::Position Pos;
};
using LimitPtr = std::shared_ptr<Limit>;

struct ColumnValue {
  ExprPtr Expr;
  std::string Table, Name;
  sqx::Position Pos;
};

struct CreateColumn {
  std::string Name;
  std::string Default;
  std::string Size, Decimals;
  bool Nullable = false, Unsigned = false, Key = false;
  ColumnType Type = ColumnType::INT;
  bool AutoIncrement = false;
  std::string Collation;
  ExprPtr Generated;
};
using CreateColumnPtr = std::shared_ptr<CreateColumn>;

struct Index {
  std::vector<std::string> Columns;
};

struct Constraint {
  std::string Name, Type;
  std::vector<std::string> Columns;
};

struct ForeginKey {
  std::string Name, Column, RefTable, RefColumn;
  bool DeleteCascade = false, DeleteSetNull = false;
};

using CreateTableConstraint = std::variant<Constraint, ForeginKey>;

// ---- statements ----

class SelectQuery final : public Query, public Expr, public std::enable_shared_from_this<SelectQuery> {
 public:
  VOK_SQX_NODE(SelectQuery)
  sqx::Position Position() const override { return Pos; }

  std::vector<std::shared_ptr<CommonTableExpressionExpr>> CommonTableExpressions;
  WherePartPtr HavingPart;
  std::shared_ptr<sqx::Limit> LimitPart;
  WherePartPtr WherePart;
  std::vector<ExprPtr> GroupByPart;
  std::vector<OrderColumnPtr> OrderByPart;
  std::vector<SqlFromPtr> From;
  std::vector<ExprPtr> Columns;
  std::vector<std::shared_ptr<UnionExpr>> UnionPart;
  sqx::Position Pos;
  bool Distinct = false, ForUpdate = false, WithRollup = false;

  // Joins of the FROM sources, in order (joins nested in joined tables are not listed).
  std::vector<JoinInfo> GetJoins();
  // The first join over table name, or with that alias; null when none.
  std::shared_ptr<JoinInfo> FindJoinByTable(std::string_view name);
  // Whether WHERE, HAVING or a join condition reads qualifier.column.
  bool NamesQualifiedColumn(std::string_view qualifier, std::string_view column) const;

  // Fragment edits (first error sticks, later checking edits do nothing).
  SelectQuery& SetColumns(std::string_view text);
  SelectQuery& AddColumns(std::string_view text, ValueList args = {});
  SelectQuery& SetFrom(std::string_view text, ValueList args = {});
  SelectQuery& Join(std::string_view text, ValueList args = {});
  SelectQuery& GroupBy(std::string_view text);
  SelectQuery& And(std::string_view text, ValueList args = {});
  SelectQuery& Or(std::string_view text, ValueList args = {});
  SelectQuery& Where(std::string_view text, ValueList args = {});
  SelectQuery& OrderBy(std::string_view text);
  SelectQuery& Having(std::string_view text, ValueList args = {});
  SelectQuery& AndQuery(const SelectQueryPtr& other);
  SelectQuery& OrQuery(const SelectQueryPtr& other);
  SelectQuery& Limit(int64_t rowCount);
  SelectQuery& LimitOffset(int64_t offset, int64_t rowCount);
  // Fluent construction.
  SelectQuery& FromTable(std::string_view table, std::string_view alias = {});
  SelectQuery& FromSubquery(const SelectQueryPtr& sub, std::string_view alias);
  SelectQuery& LeftJoin(std::string_view table, std::string_view alias, std::string_view on, ValueList args = {});
  SelectQuery& InnerJoin(std::string_view table, std::string_view alias, std::string_view on, ValueList args = {});
  SelectQuery& LeftJoinQuery(const SelectQueryPtr& sub, std::string_view alias, std::string_view on,
                             ValueList args = {});
  SelectQuery& AndExpr(const ExprPtr& e);
  SelectQuery& OrExpr(const ExprPtr& e);
};

class InsertQuery final : public Query {
 public:
  VOK_SQX_NODE(InsertQuery)
  sqx::Position Position() const override { return Pos; }

  std::shared_ptr<TableName> Table;
  SelectQueryPtr Select;
  std::vector<std::shared_ptr<ColumnNameExpr>> Columns;
  std::vector<ExprPtr> Values;
  std::vector<std::vector<ExprPtr>> BatchValues;
  std::vector<ColumnValue> UpdateColumns;
  sqx::Position Pos;
  bool DuplicateKeyUpdate = false, Ignore = false;

  InsertQuery& AddColumn(std::string_view name, Value value);
  InsertQuery& AddColumnExpr(std::string_view name, std::string_view expr, ValueList args = {});
  InsertQuery& SetSource(const std::vector<std::string>& columns, const SelectQueryPtr& sub);
  InsertQuery& SetRows(const std::vector<std::string>& columns, std::vector<ValueList> rows);
};

class UpdateQuery final : public Query {
 public:
  VOK_SQX_NODE(UpdateQuery)
  sqx::Position Position() const override { return Pos; }

  std::shared_ptr<sqx::Table> Table;
  WherePartPtr WherePart;
  std::vector<OrderColumnPtr> OrderByPart;
  std::shared_ptr<sqx::Limit> LimitPart;
  std::vector<ColumnValue> Columns;
  sqx::Position Pos;

  UpdateQuery& And(std::string_view text, ValueList args = {});
  UpdateQuery& Or(std::string_view text, ValueList args = {});
  UpdateQuery& Where(std::string_view text, ValueList args = {});
  UpdateQuery& SetColumns(std::string_view text, ValueList args = {});
  UpdateQuery& AddColumns(std::string_view text, ValueList args = {});
  UpdateQuery& Join(std::string_view text, ValueList args = {});
  UpdateQuery& AndQuery(const SelectQueryPtr& other);
  UpdateQuery& OrQuery(const SelectQueryPtr& other);
  UpdateQuery& Limit(int64_t rowCount);
  UpdateQuery& LimitOffset(int64_t offset, int64_t rowCount);
  UpdateQuery& AndExpr(const ExprPtr& e);
  UpdateQuery& OrExpr(const ExprPtr& e);
  // A new SELECT over the rows this UPDATE touches.
  SelectQueryPtr SelectRows(std::string_view columns);
};

class DeleteQuery final : public Query {
 public:
  VOK_SQX_NODE(DeleteQuery)
  sqx::Position Position() const override { return Pos; }

  std::shared_ptr<sqx::Table> Table;
  WherePartPtr WherePart;
  std::shared_ptr<sqx::Limit> LimitPart;
  std::vector<std::string> Alias;
  sqx::Position Pos;

  DeleteQuery& And(std::string_view text, ValueList args = {});
  DeleteQuery& Or(std::string_view text, ValueList args = {});
  DeleteQuery& Where(std::string_view text, ValueList args = {});
  DeleteQuery& Join(std::string_view text, ValueList args = {});
  DeleteQuery& AndQuery(const SelectQueryPtr& other);
  DeleteQuery& OrQuery(const SelectQueryPtr& other);
  DeleteQuery& Limit(int64_t rowCount);
  DeleteQuery& LimitOffset(int64_t offset, int64_t rowCount);
  DeleteQuery& AndExpr(const ExprPtr& e);
  DeleteQuery& OrExpr(const ExprPtr& e);
};

#define VOK_SQX_STMT(Name)                                   \
  VOK_SQX_NODE(Name)                                         \
  sqx::Position Position() const override { return Pos; }

class CreateTableQuery final : public Query {
 public:
  VOK_SQX_STMT(CreateTableQuery)
  std::string Database, Name;
  std::vector<CreateColumnPtr> Columns;
  std::vector<CreateTableConstraint> Constraints;
  std::vector<std::shared_ptr<sqx::Index>> Indexes;
  sqx::Position Pos;
  bool IfNotExists = false;
};

class CreateDatabaseQuery final : public Query {
 public:
  VOK_SQX_STMT(CreateDatabaseQuery)
  std::string Name;
  sqx::Position Pos;
  bool IfNotExists = false;
};

class CreateIndexQuery final : public Query {
 public:
  VOK_SQX_STMT(CreateIndexQuery)
  std::string Name, Database, Table;
  std::vector<std::string> Columns;
  sqx::Position Pos;
  bool Unique = false;
};

class AddColumnQuery final : public Query {
 public:
  VOK_SQX_STMT(AddColumnQuery)
  CreateColumnPtr Column;
  std::string Database, Table;
  sqx::Position Pos;
};

class ChangeColumnQuery final : public Query {
 public:
  VOK_SQX_STMT(ChangeColumnQuery)
  CreateColumnPtr Column;
  std::string Database, Table, Name;
  bool First = false;
  std::string After;
  sqx::Position Pos;
};

class ModifyColumnQuery final : public Query {
 public:
  VOK_SQX_STMT(ModifyColumnQuery)
  CreateColumnPtr Column;
  std::string Database, Table;
  bool First = false;
  std::string After;
  sqx::Position Pos;
};

class RenameColumnQuery final : public Query {
 public:
  VOK_SQX_STMT(RenameColumnQuery)
  std::string Database, Table, OldName, NewName;
  sqx::Position Pos;
};

class AlterDropQuery final : public Query {
 public:
  VOK_SQX_STMT(AlterDropQuery)
  std::string Database, Table, Type, Item;
  sqx::Position Pos;
  bool IfExists = false;
};

class AddIndexQuery final : public Query {
 public:
  VOK_SQX_STMT(AddIndexQuery)
  std::string Database, Table, Name;
  std::vector<std::string> Columns;
  sqx::Position Pos;
  bool Unique = false;
};

class AddConstraintQuery final : public Query {
 public:
  VOK_SQX_STMT(AddConstraintQuery)
  std::string Type, Database, Table, Name;
  std::vector<std::shared_ptr<ColumnNameExpr>> Columns;
  sqx::Position Pos;
};

class AddFKQuery final : public Query {
 public:
  VOK_SQX_STMT(AddFKQuery)
  std::string RefDatabase, Type, Database, Table, Name, Column, RefTable, RefColumn;
  sqx::Position Pos;
  bool UpdateCascade = false, UpdateSetNull = false, DeleteCascade = false, DeleteSetNull = false;
};

class AlterAutoIncrementQuery final : public Query {
 public:
  VOK_SQX_STMT(AlterAutoIncrementQuery)
  std::string Database, Table;
  int64_t Value = 0;
  sqx::Position Pos;
};

class ConvertCharsetQuery final : public Query {
 public:
  VOK_SQX_STMT(ConvertCharsetQuery)
  std::string Database, Table, Charset, Collation;
  sqx::Position Pos;
};

class RenameTableQuery final : public Query {
 public:
  VOK_SQX_STMT(RenameTableQuery)
  std::string Database, FromName, ToName;
  sqx::Position Pos;
};

class TruncateQuery final : public Query {
 public:
  VOK_SQX_STMT(TruncateQuery)
  std::string Database, Table;
  sqx::Position Pos;
};

class DropDatabaseQuery final : public Query {
 public:
  VOK_SQX_STMT(DropDatabaseQuery)
  std::string Database;
  sqx::Position Pos;
  bool IfExists = false;
};

class DropTableQuery final : public Query {
 public:
  VOK_SQX_STMT(DropTableQuery)
  std::string Database, Table;
  sqx::Position Pos;
  bool IfExists = false;
};

class DropIndexQuery final : public Query {
 public:
  VOK_SQX_STMT(DropIndexQuery)
  std::string Name, Table;
  sqx::Position Pos;
};

class ShowQuery final : public Query {
 public:
  VOK_SQX_STMT(ShowQuery)
  std::string Type, Database, Table;
  sqx::Position Pos;
};

class SetQuery final : public Query {
 public:
  VOK_SQX_STMT(SetQuery)
  std::string Variable;
  ExprPtr Value;
  sqx::Position Pos;
};

class SavepointQuery final : public Query {
 public:
  VOK_SQX_STMT(SavepointQuery)
  std::string Name;
  sqx::Position Pos;
};

class ReleaseSavepointQuery final : public Query {
 public:
  VOK_SQX_STMT(ReleaseSavepointQuery)
  std::string Name;
  sqx::Position Pos;
};

class RollbackToSavepointQuery final : public Query {
 public:
  VOK_SQX_STMT(RollbackToSavepointQuery)
  std::string Name;
  sqx::Position Pos;
};

#undef VOK_SQX_STMT

// Structural equality of two conditions (parentheses ignored; parameters and
// unknown node kinds never equal).
bool ExprEqual(const Expr* a, const Expr* b);
inline bool ExprEqual(const ExprPtr& a, const ExprPtr& b) { return ExprEqual(a.get(), b.get()); }

// Fluent constructors; a bad table name is recorded in the new statement.
std::shared_ptr<InsertQuery> NewInsert(std::string_view table);
std::shared_ptr<UpdateQuery> NewUpdate(std::string_view table);
std::shared_ptr<DeleteQuery> NewDelete(std::string_view table);
// column IN (sub) and column NOT IN (sub) over a column reference text.
vesk::Result<ExprPtr> InQuery(std::string_view column, const SelectQueryPtr& sub);
vesk::Result<ExprPtr> NotInQuery(std::string_view column, const SelectQueryPtr& sub);

}  // namespace pkg::sqx
