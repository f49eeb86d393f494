// DB: the one door to a database. A handle is bound to one engine (MySQL,
// or SQLite: a file or the in-memory database of the tests), runs
// statements and queries, carries at most one open transaction with its
// savepoints and hooks, and answers schema questions.
//
// An SQLite file has two pools: the read pool, and a write pool of exactly
// one connection. Every write to the file, a single statement or a whole
// transaction, holds that connection first (the write turn), so writers of
// one file queue inside the process; reads outside a transaction never wait
// for it.
//
// Thread-safety: a handle is used by one task at a time. Handles made by
// Open and Clone share the pools, which are safe for concurrent use.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/dbx/driver.h"
#include "pkg/dbx/pool.h"
#include "pkg/dbx/render.h"
#include "pkg/dbx/render_cache.h"
#include "pkg/dbx/rows.h"
#include "pkg/dbx/table.h"
#include "vesk/clock/clock.h"

namespace pkg::dbx {

struct TxState;
struct Shared;

struct SchemaColumn {
  std::string Name;
  std::string Type;
  bool Nullable = false;
  bool IsGenerated = false;
  std::string Generated;
};

struct SchemaIndex {
  std::string Name;
  std::string Column;
  bool Unique = false;
};

struct SchemaForeignKey {
  std::string Name;
  std::string Column;
  std::string RefTable;
  std::string RefColumn;
  std::string OnDelete;
};

// What ExecQuery returns: the text sent (empty when rendering failed) with
// the outcome, so callers can log the text of a failed statement.
struct ExecQueryResult {
  std::string SQL;
  ExecResult Result;
  Error Err;
};

// Test and tuning knobs of a database and the handles made from it.
struct OpenOptions {
  Duration WriteTurnWait = std::chrono::seconds(30);
  // MySQL: a private pool (a one-connection loader) may set session
  // variables; its connections are reset before reuse. The shared pool
  // refuses SET and @x := ….
  bool PrivateMySQLPool = false;
  // Diagnostic lines ("dbx: …"); stderr when empty.
  std::function<void(const std::string&)> Log;
  // Bounds of the rendered-statement cache shared by the handles; zero
  // entries turns it off.
  size_t RenderCacheEntries = 1024;
  size_t RenderCacheBytes = size_t{4} << 20;
};

class DB;
using DBPtr = std::unique_ptr<DB>;

// Opens the pools of a database: driver "sqlite3" (a file path or
// ":memory:") or "mysql" (user:password@tcp(host:port)/db or
// user:password@unix(/path)/db).
Result<DBPtr> OpenDatabase(std::string_view name, std::string_view driver, std::string_view conntext,
                           vesk::clock::ClockPtr clock, OpenOptions options = {});

class DB {
 public:
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // Public settings.
  vesk::clock::ClockPtr Clock;
  std::string Driver;
  std::string Database;
  std::string Prefix;
  bool Readonly = false;
  std::string IsolationLevel;
  Duration TxTimeout = std::chrono::seconds(600);

  // A handle on the named database sharing the pools and settings, with no
  // transaction. Clone: the same database.
  DBPtr Open(std::string_view database) const;
  DBPtr Clone() const { return Open(Database); }
  // Takes over other's open transaction (and its lost error) and becomes
  // read-only.
  void ReadInside(const DB& other);

  Result<void> Ping();
  Result<ExecResult> Exec(std::string_view sql, const Args& args = {});
  // Renders a dialect statement (Query, or text parsed here) for this
  // handle's engine and runs it as Exec does.
  ExecQueryResult ExecQuery(const Statement& q);
  ExecQueryResult ExecQuery(sqx::QueryPtr q) { return ExecQuery(FromQuery(std::move(q))); }
  Result<RowsPtr> Query(std::string_view sql, const Args& args = {});
  // Renders a dialect statement (as ExecQuery, a failure wrapped "render")
  // and runs it as Query.
  Result<RowsPtr> Query(const Statement& q);
  Result<RowsPtr> Query(sqx::QueryPtr q) { return Query(FromQuery(std::move(q))); }
  // One row's cells; a NoRows-kind error when there is none.
  Result<std::vector<Value>> QueryRow(std::string_view sql, const Args& args = {});
  // At most one value (null when no row); more than one column fails.
  Result<Value> QueryValue(std::string_view sql, const Args& args = {});
  // Render a dialect statement for this handle; Stored selects exact
  // decimals in their stored form.
  Result<Rendered> ToSql(const Statement& q) const;
  Result<Rendered> ToSqlStored(const Statement& q) const;
  Result<Rendered> ToSql(sqx::QueryPtr q) const { return ToSql(FromQuery(std::move(q))); }
  Result<Rendered> ToSqlStored(sqx::QueryPtr q) const { return ToSqlStored(FromQuery(std::move(q))); }
  Result<void> Close();

  // Transactions (see tx.cpp).
  Result<void> Begin();
  Result<void> Commit();
  Result<void> Rollback();
  bool HasTransaction() const { return tx_ != nullptr; }
  Result<void> AfterCommit(std::function<Result<void>()> fn);
  void OnUndo(std::function<void()> fn);
  Result<void> Savepoint(std::string_view name);
  Result<void> RollbackToSavepoint(std::string_view name);
  Result<void> ReleaseSavepoint(std::string_view name);
  Result<std::string> PushSavepoint();
  Result<void> PopSavepoint(std::string_view name, bool rollback);
  Error EndedByServer(Error err);

  // The read pool's own operations.
  void SetMaxOpenConns(int n);
  void SetMaxIdleConns(int n);
  void SetConnMaxLifetime(Duration d);
  void SetConnMaxIdleTime(Duration d);
  PoolStats Stats() const;
  // A dedicated read-pool connection.
  Result<Lease> Conn();

  // Schema introspection (schema.cpp).
  Result<bool> HasTable(std::string_view table);
  Result<bool> HasColumn(std::string_view table, std::string_view column);
  Result<std::vector<std::string>> Tables();
  Result<std::vector<SchemaColumn>> Columns(std::string_view table);
  Result<std::vector<SchemaIndex>> Indexes(std::string_view table);
  Result<std::vector<SchemaForeignKey>> ForeignKeys(std::string_view table);
  Result<std::string> CreateTableSQL(std::string_view table);
  std::string PhysicalTable(std::string_view table) const;
  Result<int64_t> SQLiteSequence(std::string_view table);
  Result<void> RaiseSQLiteSequence(std::string_view table, int64_t atLeast);
  Result<void> SetForeignKeys(bool on);
  Result<void> InitMultiDB();
  Result<TablePtr> Databases();
  Result<bool> HasDatabase(std::string_view name);
  std::string quoteIdent(std::string_view name) const;

  // Memory images of the in-memory SQLite database.
  Result<std::string> MemoryImage();
  Result<void> LoadMemoryImage(std::string_view image);

  // Schema reads: in the transaction (no lost test), else on the write pool
  // of an SQLite file (waiting without limit), else the read pool.
  Result<RowsPtr> schemaQuery(std::string_view sql, const Args& args = {});
  Result<std::vector<Value>> schemaQueryRow(std::string_view sql, const Args& args = {});

  // For tests: the rendered-statement cache (null when off).
  const RenderCache* Renders() const;
  // For tests: the label, and whether a write pool exists.
  const std::string& Label() const;
  bool HasWritePool() const;
  // The connection texts of the read and write pools.
  const std::string& ReadConnText() const;
  const std::string& WriteConnText() const;

 private:
  friend Result<DBPtr> OpenDatabase(std::string_view, std::string_view, std::string_view, vesk::clock::ClockPtr,
                                    OpenOptions);
  DB() = default;
  struct Mark {
    size_t after;
    size_t undo;
  };

  RenderOptions renderOptions(bool stored) const;
  // A rendering through the shared cache, with the entry it came from or
  // went into (null when not kept). trustSelect: a cached SELECT is taken
  // without reading the schema version; the caller checks the version its
  // statement ran under.
  // On a hit r.SQL is left empty: SQL() reads the entry's text; a hit for
  // a query binds a few values in place (Values() reads them).
  struct CachedRender {
    Rendered r;
    RenderEntryPtr entry;
    bool hit = false;
    std::array<Value, 8> few;
    size_t fewLen = 0;
    std::string_view SQL() const { return hit ? std::string_view(entry->sql) : std::string_view(r.SQL); }
    std::string TakeSQL() { return hit ? entry->sql : std::move(r.SQL); }
    std::span<const Value> Values() const {
      return fewLen ? std::span<const Value>(few.data(), fewLen) : std::span<const Value>(r.Values);
    }
  };
  // Fills out (a fresh one), which is large enough not to travel by value.
  Result<void> renderCached(const Statement& q, bool stored, bool trustSelect, CachedRender& out) const;
  vesk::timex::ZonePtr zone() const;
  std::shared_ptr<ConnPool> writePool() const;
  Result<Lease> takeTurn();
  Result<ExecResult> execOnTurn(Lease& lease, std::string_view sql, const Args& args);
  Result<ExecResult> execInTx(std::string_view sql, const Args& args);
  Result<RowsPtr> query(std::string_view sql, std::span<const Value> args);
  Result<RowsPtr> queryInTx(std::string_view sql, std::span<const Value> args);
  Result<RowsPtr> queryOn(const std::shared_ptr<ConnPool>& pool, std::string_view sql, std::span<const Value> args,
                          bool readPath);
  Error waitedError(const Error& err) const;
  void log(const std::string& line) const;
  void endTx(bool committed, const Error& err);
  void longWriteCheck();
  void emptyDecimalCache();
  // The decimal catalog's reads: the schema version, and a table's columns
  // with their decimal places (none when the table does not exist).
  Result<int64_t> schemaVersion();
  Result<std::vector<sqx::CatalogColumn>> readDecimalColumns(std::string_view table);
  friend class decimalCatalog;
  Result<bool> queryBooleanRaw(std::string_view sql, const Args& args);
  Result<std::string> sqliteName(std::string_view table) const;

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<TxState> tx_;
  std::vector<std::function<Result<void>()>> afterCommit_;
  std::vector<std::function<void()>> onUndo_;
  std::vector<Mark> marks_;
  Error lost_;
  std::optional<SteadyTime> txStart_;
  bool txOnWriter_ = false;
  bool borrowedTx_ = false;  // ReadInside: the transaction belongs to another handle
};

// Isolation level names as the engines know them; empty for the default.
Result<std::string> isolationLevel(std::string_view name);

}  // namespace pkg::dbx
