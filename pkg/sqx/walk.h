// Questions about a parsed statement, answered without rendering it: the
// tables it names, the statements the model-access guards must see, the
// columns an expression reads, and whether a condition already filters on a
// column. They guard SQL written by modules and scripts, so every one fails
// closed: a shape the walk does not know is an error, never skipped.
//
// Recursion follows the nesting of the tree (bounded by the parser); left
// spines of operator chains are walked by loops. A tree nested deeper than
// kMaxWalkDepth (only hand-built trees can be) fails with
// "expression nested too deeply".
//
// Thread-safe: the walks only read the tree.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/sqx/ast.h"
#include "vesk/errorx/error.h"

namespace pkg::sqx {

inline constexpr int kMaxWalkDepth = 3000;

// A depth-first walk over statements with three callbacks.
struct walker {
  // Each SELECT reached, before its parts; an error stops the walk.
  std::function<vesk::errorx::Error(const SelectQueryPtr&)> onSelect;
  // Each table reference: its database qualifier (maybe empty) and name.
  std::function<void(const std::string& database, const std::string& name)> onTable;
  // Each non-empty alias of a FROM source or join; may be empty.
  std::function<void(const std::string&)> onAlias;

  vesk::errorx::Error statement(const QueryPtr& q, int depth = 0) const;
  vesk::errorx::Error selectStatement(const SelectQueryPtr& q, int depth) const;
  vesk::errorx::Error from(const SqlFromPtr& f, int depth) const;
  vesk::errorx::Error joins(const std::vector<JoinPtr>& js, int depth) const;
  vesk::errorx::Error expr(const ExprPtr& e, int depth) const;

  // Left spines of operator chains, used as a stack by nested walks so a
  // walk allocates once rather than once per chain.
  mutable std::vector<const BinaryExpr*> spines_;
};

// The distinct tables a statement names, in first-met order; a table named
// with a database is listed as db.table. WITH clauses are refused.
vesk::Result<std::vector<std::string>> StatementTables(const QueryPtr& q);

// The statement (INSERT, UPDATE, DELETE) and every SELECT with a FROM in it.
vesk::Result<std::vector<QueryPtr>> GetQueries(const QueryPtr& q);

// The column references an expression reads, in walk order, duplicates kept.
// These are the tree's own nodes: changing them changes the expression.
vesk::Result<std::vector<std::shared_ptr<ColumnNameExpr>>> ColumnRefs(const ExprPtr& e);

// Whether the statement's condition already filters on column of its main
// table. Fails only for an INSERT.
vesk::Result<bool> HasFilterColumn(const QueryPtr& q, std::string_view column);

// The filter-column test on one condition.
bool hasFilterColumn(const Expr* cond, std::string_view alias, std::string_view table, std::string_view column);

}  // namespace pkg::sqx
