// The engine connections under the pools: one interface over an SQLite
// connection and a MySQL connection, and the open result of a query. The
// layer's DB handle and pools speak only this interface.
//
// Thread-safety: a Conn and its Cursors are used by one task at a time (the
// pools and the transaction's mutex see to that).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/dbx/errors.h"
#include "pkg/sqx/value.h"

namespace pkg::dbx {

using Value = sqx::Value;
using Args = std::vector<Value>;
using SteadyTime = std::chrono::steady_clock::time_point;

// What a write reports.
struct ExecResult {
  int64_t RowsAffected = 0;
  int64_t LastInsertId = 0;
};

// One column of a result as the engine describes it.
struct ColumnDesc {
  std::string Name;
  std::string DatabaseType;  // upper case, as the engine names it ("VARCHAR", "DECIMAL", "" for none)
  std::string ScanType;      // the natural value type of the column's cells
};

// An open result. Next fills row with the next row's cells and answers false
// at the end.
class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual const std::vector<ColumnDesc>& Columns() const = 0;
  virtual Result<bool> Next(std::vector<Value>& row) = 0;
  virtual Result<void> Close() = 0;
  // The schema version the statement ran under when the engine keys its
  // statements by it (SQLite); -1 otherwise.
  virtual int64_t SchemaVersion() const { return -1; }
  // A row buffer to fill, lent by the connection (its cells keep their
  // storage from the last result), and giving it back before Close.
  virtual std::vector<Value> TakeRow() { return {}; }
  virtual void GiveRow(std::vector<Value> row) { (void)row; }
};

// How a transaction begins: the isolation level asked of the engine (empty
// for its default) and read-only.
struct TxOptions {
  std::string Isolation;
  bool ReadOnly = false;
};

class Conn {
 public:
  virtual ~Conn() = default;
  virtual Result<ExecResult> Exec(std::string_view sql, std::span<const Value> args) = 0;
  // readPath: the statement came through the read path and must not write.
  virtual Result<std::unique_ptr<Cursor>> Query(std::string_view sql, std::span<const Value> args,
                                               bool readPath) = 0;
  virtual Result<void> Begin(const TxOptions& opts) = 0;
  virtual Result<void> Commit() = 0;
  virtual Result<void> Rollback() = 0;
  virtual Result<void> Ping() = 0;
  // True once the link broke (MySQL 2006/2013): the pool discards it.
  virtual bool Broken() const { return false; }
  // True when a session variable was set: reset before reuse.
  virtual Result<void> ResetIfDirty() { return {}; }
  // A deadline for the statements run until it is cleared; only SQLite
  // honours it (through its progress handler).
  virtual void SetDeadline(std::optional<SteadyTime> deadline) { (void)deadline; }
};

using ConnPtr = std::shared_ptr<Conn>;

}  // namespace pkg::dbx
