#include "pkg/dbx/render.h"

namespace pkg::dbx {

Result<Rendered> Render(const Statement& stmt, const RenderOptions& opts) {
  (void)opts;  // read by the writer once it is connected
  if (stmt.Err) return std::unexpected(stmt.Err);
  return Rendered{stmt.Text, stmt.Values};
}

}  // namespace pkg::dbx
