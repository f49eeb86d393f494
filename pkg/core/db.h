// DB: a store's database handle. Statements come in the platform's SQL
// dialect, as text or as a parsed Query; the database layer renders them for
// the store's engine and runs them, and an optional SQLLog records each
// statement as sent, its duration and its row count. Transactions,
// savepoints, after-commit and undo hooks and schema introspection pass
// through to the layer.
//
// DBConfig is the registry's database settings and their validation.
//
// Thread-safety: a DB (with its open transaction) is used by one task at a
// time. An SQLLog may be shared by tasks; its sink is called outside the
// log's lock and must itself be safe for concurrent calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/dbx/db.h"
#include "pkg/sqx/ast.h"
#include "vesk/errorx/error.h"

namespace pkg::core {

using vesk::Error;
using vesk::Result;
using Nanos = std::chrono::nanoseconds;

// One recorded statement. Rows: affected rows of a write (-1 when unknown),
// 1 or 0 for a single-row read that scanned or not, -1 for a multi-row
// query or a statement that failed before a result.
struct SQLQuery {
  std::string SQL;
  std::chrono::nanoseconds Duration{0};
  int64_t Rows = -1;
};

class SQLLog {
 public:
  using Sink = std::function<void(const std::string& label, const SQLQuery& q)>;

  explicit SQLLog(std::string label, Sink sink = {}) : Label(std::move(label)), sink_(std::move(sink)) {}

  const std::string Label;

  // Appends one statement, then hands it to the sink outside the lock.
  void Add(std::string sql, Nanos d, int64_t rows);
  std::vector<SQLQuery> Queries() const;
  int64_t Count() const;
  Nanos Duration() const;

 private:
  Sink sink_;
  mutable std::mutex mu_;
  std::deque<SQLQuery> queries_;
};
using SQLLogPtr = std::shared_ptr<SQLLog>;

// The four reads of a log that may be missing.
std::vector<SQLQuery> Queries(const SQLLogPtr& log);
int64_t Count(const SQLLogPtr& log);
Nanos Duration(const SQLLogPtr& log);

struct DBConfig {
  std::string DSN{};  // the shared MySQL server; empty for none
  std::string Prefix{};  // of every MySQL database name
  bool SharedMemory = false;
  std::optional<std::string> MemoryImage{};

  // A DSN needs a prefix, and a prefix is letters, digits and "_" (it goes
  // into database names unquoted).
  Result<void> validate() const;
};

// An engine result's affected rows, -1 when there is none.
int64_t rowsAffected(const Result<pkg::dbx::ExecResult>& r);

class DB {
 public:
  explicit DB(pkg::dbx::DBPtr dbx, SQLLogPtr log = nullptr) : dbx_(std::move(dbx)), log_(std::move(log)) {}
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  using Value = pkg::dbx::Value;
  using Args = pkg::dbx::Args;
  using RowsPtr = pkg::dbx::RowsPtr;
  using ExecResult = pkg::dbx::ExecResult;

  Result<ExecResult> Exec(std::string_view text, Args args = {});
  Result<ExecResult> ExecParsed(pkg::sqx::QueryPtr q);
  Result<RowsPtr> Query(std::string_view text, Args args = {});
  Result<RowsPtr> QueryParsed(pkg::sqx::QueryPtr q);
  // Scans the first row's single column into dest.
  Result<void> QueryRow(Value& dest, std::string_view text, Args args = {});
  Result<void> QueryRowParsed(Value& dest, pkg::sqx::QueryPtr q);
  // Exact decimals of an SQLite store come back as stored (scaled integers).
  Result<RowsPtr> QueryStored(std::string_view text, Args args = {});
  Result<RowsPtr> QueryStoredParsed(pkg::sqx::QueryPtr q);

  Result<void> Begin() { return dbx_->Begin(); }
  Result<void> Commit() { return dbx_->Commit(); }
  Result<void> Rollback() { return dbx_->Rollback(); }
  bool HasTransaction() const { return dbx_->HasTransaction(); }
  Result<std::string> PushSavepoint() { return dbx_->PushSavepoint(); }
  Result<void> PopSavepoint(std::string_view name, bool rollback) { return dbx_->PopSavepoint(name, rollback); }
  // Queued with a transaction open; run at once (its error returned) without.
  Result<void> AfterCommit(std::function<Result<void>()> fn);
  // Queued with a transaction open; never run without one.
  void OnUndo(std::function<void()> fn);
  Error EndedByServer(Error err);

  const std::string& Driver() const { return dbx_->Driver; }
  Result<bool> HasTable(std::string_view table) { return dbx_->HasTable(table); }
  Result<std::vector<pkg::dbx::SchemaColumn>> Columns(std::string_view table) { return dbx_->Columns(table); }
  Result<bool> HasColumn(std::string_view table, std::string_view column) { return dbx_->HasColumn(table, column); }
  Result<std::string> CreateTableSQL(std::string_view table) { return dbx_->CreateTableSQL(table); }
  Result<std::vector<pkg::dbx::SchemaIndex>> Indexes(std::string_view table) { return dbx_->Indexes(table); }
  Result<std::vector<pkg::dbx::SchemaForeignKey>> ForeignKeys(std::string_view table) {
    return dbx_->ForeignKeys(table);
  }
  Result<int64_t> SQLiteSequence(std::string_view table) { return dbx_->SQLiteSequence(table); }
  Result<void> RaiseSQLiteSequence(std::string_view table, int64_t v) { return dbx_->RaiseSQLiteSequence(table, v); }
  Result<void> SetSQLiteForeignKeys(bool on) { return dbx_->SetForeignKeys(on); }
  Result<std::vector<std::string>> Tables() { return dbx_->Tables(); }
  // The table's name in the engine: the store name and "_" in front in the
  // shared in-memory database, else the name itself.
  std::string PhysicalTable(std::string_view table) const;

  void SetSQLLog(SQLLogPtr log) { log_ = std::move(log); }
  const SQLLogPtr& SQLLog() const { return log_; }

  // The database layer's handle (conversion, import and tests).
  pkg::dbx::DB& dbx() { return *dbx_; }

 private:
  void record(std::string sql, Nanos d, int64_t rows) {
    if (log_) log_->Add(std::move(sql), d, rows);
  }
  Result<RowsPtr> runQuery(pkg::dbx::Rendered r, std::string_view shown);
  Result<void> scanRow(Value& dest, pkg::dbx::Rendered r, std::string_view shown);

  pkg::dbx::DBPtr dbx_;
  SQLLogPtr log_;
};

// CREATE DATABASE / DROP DATABASE IF EXISTS on the shared MySQL server; the
// name is a store's database name (prefix and store name).
Result<void> createMySQLDatabase(pkg::dbx::DB& server, std::string_view name);
Result<void> dropMySQLDatabase(pkg::dbx::DB& server, std::string_view name);

}  // namespace pkg::core
