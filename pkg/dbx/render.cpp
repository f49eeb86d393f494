#include "pkg/dbx/render.h"

#include "pkg/sqx/parser.h"
#include "pkg/sqx/writer.h"

namespace pkg::dbx {

Result<Rendered> Render(const Statement& stmt, const RenderOptions& opts) {
  return RenderTraced(stmt, opts, nullptr, nullptr);
}

Result<Rendered> RenderTraced(const Statement& stmt, const RenderOptions& opts, sqx::RenderTrace* trace,
                              bool* select) {
  if (stmt.Err) return std::unexpected(stmt.Err);
  sqx::QueryPtr q = stmt.Query;
  if (!q) {
    Args args = stmt.Values;  // binding converts them in place
    q = VOK_TRY(sqx::Parse(stmt.Text, args));
  }
  sqx::WriterOptions w;
  w.database = opts.Database;
  w.prefix = opts.Prefix;
  w.driver = opts.Driver.empty() ? "mysql" : opts.Driver;
  w.clock = opts.Clock ? opts.Clock : vesk::clock::NewUTC();
  w.quoteIdents = true;
  // With a catalog (SQLite) the writer scales exact decimals; without one
  // it leaves values as they are.
  if (opts.HasDecimalCatalog) w.decimals = opts.Decimals;
  w.stored = opts.Stored;
  w.trace = trace;
  if (select) *select = q->kind() == sqx::NodeKind::SelectQuery;
  auto r = VOK_TRY(sqx::ToSqlWith(q, w));
  return Rendered{std::move(r.SQL), std::move(r.Args)};
}

}  // namespace pkg::dbx
