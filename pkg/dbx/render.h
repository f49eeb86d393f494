// The rendering seam: where a dialect statement becomes engine SQL text with
// its bound values. Every rendering of the DB handle (ToSql, ToSqlStored,
// ExecQuery) goes through Render and nowhere else.
//
// The dialect writer is not connected yet: Render hands the statement's text
// and values through unchanged. When the writer lands, Render builds one
// writer from RenderOptions and returns its text and values; nothing else in
// the layer changes.
//
// Thread-safe: pure.
#pragma once

#include <string>

#include "pkg/dbx/driver.h"
#include "vesk/clock/clock.h"

namespace pkg::dbx {

// A statement of the platform's dialect as a caller hands it to the handle,
// with the first error met while it was built (returned before rendering).
struct Statement {
  std::string Text;
  Args Values;
  Error Err;
};

// What the writer is built from (the handle's settings).
struct RenderOptions {
  std::string Database;
  std::string Prefix;
  std::string Driver;            // "mysql" when the handle's is empty
  vesk::clock::ClockPtr Clock;   // a live UTC clock when the handle has none
  bool HasDecimalCatalog = false;  // SQLite: the exact-decimal catalog (not yet)
  bool Stored = false;           // select exact decimals in their stored form
};

struct Rendered {
  std::string SQL;
  Args Values;
};

// Pass-through until the writer lands (see above).
Result<Rendered> Render(const Statement& stmt, const RenderOptions& opts);

}  // namespace pkg::dbx
