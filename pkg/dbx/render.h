// The rendering seam: where a dialect statement becomes engine SQL text with
// its bound values. Every rendering of the DB handle (ToSql, ToSqlStored,
// ExecQuery, Query of a dialect statement) goes through RenderTraced and
// nowhere else, or is a copy of one kept by the rendered-statement cache:
// it builds one dialect writer from the handle's settings, so identifiers
// are checked and quoted and values travel as placeholders.
//
// Thread-safe: pure (each call builds its own writer).
#pragma once

#include <string>

#include "pkg/dbx/driver.h"
#include "pkg/sqx/ast.h"
#include "pkg/sqx/writer.h"
#include "vesk/clock/clock.h"

namespace pkg::dbx {

// A statement of the platform's dialect as a caller hands it to the handle:
// a parsed Query, or else dialect Text whose "?" and "@name" placeholders
// bind to Values. Err is the first error met while it was built; it is
// returned before anything is parsed or written.
struct Statement {
  std::string Text;
  Args Values;
  Error Err;
  sqx::QueryPtr Query;  // when set, Text and Values are not read
};

// A parsed statement as a Statement.
inline Statement FromQuery(sqx::QueryPtr q) {
  Statement s;
  s.Query = std::move(q);
  return s;
}

// What the writer is built from (the handle's settings).
struct RenderOptions {
  std::string Database;
  std::string Prefix;
  std::string Driver;            // "mysql" when the handle's is empty
  vesk::clock::ClockPtr Clock;   // a live UTC clock when the handle has none
  bool HasDecimalCatalog = false;  // SQLite: Decimals is set
  bool Stored = false;           // select exact decimals in their stored form
  sqx::DecimalCatalogPtr Decimals = nullptr;  // the catalog of this one rendering
};

struct Rendered {
  std::string SQL;
  Args Values;
};

// Parses the statement's text when it has no Query, then renders it for the
// options' engine with backquoted identifiers. Errors are the parser's or the
// writer's, unwrapped.
Result<Rendered> Render(const Statement& stmt, const RenderOptions& opts);
// Render, also filling trace (see sqx::RenderTrace) and telling whether the
// statement is a SELECT.
Result<Rendered> RenderTraced(const Statement& stmt, const RenderOptions& opts, sqx::RenderTrace* trace,
                              bool* select);

}  // namespace pkg::dbx
