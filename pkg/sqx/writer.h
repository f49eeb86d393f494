// The SQL writer: renders one dialect statement as MySQL or SQLite text with
// the values bound to its "?" placeholders. It is the only place engine SQL
// is produced; identifiers are checked and quoted, values travel as
// placeholders or as checked literals, so no input changes what the SQL does.
//
// Also the exact-decimal catalog interface the database layer implements for
// SQLite handles, and the two small renderings of the dialect built on the
// writer (Parameters, ExprSQL).
//
// Thread-safe: every call builds its own writer; the package's tables are
// read-only. A DecimalCatalog is only asked questions.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/sqx/ast.h"
#include "pkg/sqx/value.h"
#include "vesk/clock/clock.h"
#include "vesk/errorx/error.h"

namespace pkg::sqx {

// One column of a table as the decimal catalog sees it.
struct CatalogColumn {
  std::string Name;
  int Scale = -1;  // places 0..8 of an exact decimal; -1 for any other column
  bool Generated = false;
};

// The columns of one table in schema order.
class CatalogTable {
 public:
  explicit CatalogTable(std::vector<CatalogColumn> cols) : cols_(std::move(cols)) {}
  const std::vector<CatalogColumn>& Columns() const { return cols_; }

 private:
  std::vector<CatalogColumn> cols_;
};
using CatalogTablePtr = std::shared_ptr<const CatalogTable>;

inline CatalogTablePtr NewCatalogTable(std::vector<CatalogColumn> cols) {
  return std::make_shared<const CatalogTable>(std::move(cols));
}

// Tells which columns of a table are exact decimals. Table gets the name as
// the writer spells it (on SQLite with a database: database "_" table) and
// answers null when the table does not exist.
class DecimalCatalog {
 public:
  virtual ~DecimalCatalog() = default;
  virtual vesk::Result<CatalogTablePtr> Table(std::string_view name) = 0;
};
using DecimalCatalogPtr = std::shared_ptr<DecimalCatalog>;

// What a cache of renderings must know about one: where each bound value
// came from, and whether the text and values can be rebuilt from other
// arguments of the same shape at all.
struct RenderTrace {
  struct Origin {
    int arg = -1;   // the caller's argument; -1: a value of the statement itself
    int elem = -1;  // the element of a list argument; -1: the whole argument
  };
  std::vector<Origin> origins;  // one per bound value, in order
  // False when an argument's content (not only its kind) or the clock
  // shaped the rendering: a decimal rescaled, a value inlined, NOW written.
  bool reusable = true;
};

// The settings a writer is built from.
struct WriterOptions {
  std::string database;
  std::string prefix;
  std::string driver;  // "sqlite3" for SQLite; anything else (empty too) is MySQL
  vesk::clock::ClockPtr clock;  // null: a live clock in UTC
  bool pretty = false;
  bool quoteIdents = false;
  bool inlineValues = false;
  std::optional<std::vector<std::string>> allowedFuncs;  // replaces the default list when set
  DecimalCatalogPtr decimals;
  bool stored = false;
  RenderTrace* trace = nullptr;  // filled when set
};

// A rendered statement: the text and the values of its placeholders in order.
struct Rendered {
  std::string SQL;
  ValueList Args;
};

// Renders with quoted identifiers, placeholders and the default functions.
vesk::Result<Rendered> ToSql(const QueryPtr& q, std::string_view database, std::string_view prefix,
                             std::string_view driver, vesk::clock::ClockPtr clock = nullptr);
vesk::Result<Rendered> ToSqlWith(const QueryPtr& q, const WriterOptions& opts);

// The bound values of a statement rendered for MySQL, in placeholder order.
vesk::Result<ValueList> Parameters(const QueryPtr& q, vesk::clock::ClockPtr clock = nullptr);

// One expression rendered alone for MySQL with bare identifiers, every line
// break replaced by a blank.
vesk::Result<std::string> ExprSQL(const ExprPtr& e);

// The generated-column expressions of a CREATE TABLE as SQLite stores them
// (exact decimals scaled, identifiers bare), by column name; the schema
// migration compares them with a table's stored columns.
vesk::Result<std::map<std::string, std::string>> SQLiteGeneratedExprs(const CreateTableQuery& q);

// The writer's own text forms, shared with its tests and fuzzers.
// A value as a SQL literal of the engine.
vesk::Result<std::string> LiteralSQL(const Value& v, bool sqlite);

}  // namespace pkg::sqx
