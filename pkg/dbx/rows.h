// Rows: an open query result. It holds the connection it reads from (a
// pool lease, or the transaction's connection under the transaction's
// mutex) and gives it back when closed or destroyed, so a forgotten Rows
// never keeps the write turn.
//
// Thread-safety: used by one task at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/dbx/driver.h"
#include "pkg/dbx/pool.h"

namespace pkg::dbx {

struct TxState;

class Rows {
 public:
  Rows(std::unique_ptr<Cursor> cursor, Lease lease, std::shared_ptr<TxState> tx);
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
  ~Rows();

  const std::vector<ColumnDesc>& Columns() const { return cursor_->Columns(); }
  std::vector<std::string> ColumnNames() const;
  // Advances; false at the end or on an error (see Err).
  bool Next();
  // The cells of the current row.
  const std::vector<Value>& Values() const { return row_; }
  Error Err() const { return err_; }
  // The schema version the statement ran under (SQLite), else -1.
  int64_t SchemaVersion() const { return cursor_->SchemaVersion(); }
  // Closes the result and gives the connection back; reports a failure.
  Result<void> Close();

 private:
  // recycle: the row buffer goes back to the connection first.
  Result<void> close(bool recycle);

  std::unique_ptr<Cursor> cursor_;
  Lease lease_;
  std::shared_ptr<TxState> tx_;
  std::vector<Value> row_;
  Error err_;
  bool closed_ = false;
};

using RowsPtr = std::unique_ptr<Rows>;

}  // namespace pkg::dbx
