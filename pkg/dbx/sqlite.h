// The layer's SQLite connections: opened from a connection text whose
// options (after the first "?") the layer reads itself, prepared with the
// folding NOCASE and like, the four pragmas, and a cache of prepared
// statements keyed by exact text (queries keyed by schema version too).
//
// Thread-safety: a connection is used by one task at a time. Startup must
// run once before the first connection opens.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/dbx/driver.h"

namespace pkg::dbx {

// The layer's start-up: SQLite's memory statistics off (before any other
// SQLite call), the fold table, the read-only error. Idempotent; called by
// main and by the test main, never from a static initialiser.
void Startup();

// The options the layer reads from an SQLite connection text.
struct SQLiteConnText {
  std::string Path;        // what sqlite3_open_v2 gets
  bool URI = false;        // the text starts with "file:"
  int StmtCacheSize = 0;   // 0: no statement cache
  std::string TxLock;      // "", "deferred", "immediate" or "exclusive"
  bool Memory = false;     // ":memory:" or mode=memory
};

// Reads a connection text. Errors name the option, never echo the text.
Result<SQLiteConnText> ParseSQLiteConnText(std::string_view text);

// Appends key=value after "?" or "&", unless the key is already present.
std::string AddConnOption(std::string_view text, std::string_view key, std::string_view value);

// Whether the text asks for a statement cache (a whole number above 0).
bool keepsStatements(std::string_view text);

// Whether the statement is a PRAGMA (leading blanks skipped, any case).
bool isPragma(std::string_view sql);

// The column facts of a prepared statement, kept with it in the cache.
struct StmtColumns {
  std::vector<ColumnDesc> cols;
  std::vector<bool> date;     // declared date, datetime or timestamp
  std::vector<bool> boolean;  // declared BOOLEAN or BOOL
};
using StmtColumnsPtr = std::shared_ptr<const StmtColumns>;

class SQLiteConn : public Conn, public std::enable_shared_from_this<SQLiteConn> {
 public:
  ~SQLiteConn() override;

  Result<ExecResult> Exec(std::string_view sql, std::span<const Value> args) override;
  Result<std::unique_ptr<Cursor>> Query(std::string_view sql, std::span<const Value> args,
                                       bool readPath) override;
  Result<void> Begin(const TxOptions& opts) override;
  Result<void> Commit() override;
  Result<void> Rollback() override;
  Result<void> Ping() override;
  void SetDeadline(std::optional<SteadyTime> deadline) override;

  // The raw connection, lent for image operations: counts one more touch.
  sqlite3* LendRaw();
  sqlite3* Raw() const { return db_; }
  uint64_t Touched() const { return touched_; }
  bool KeepsStatements() const { return cache_cap_ > 0; }
  // The text of the last query as sent to SQLite (for tests of the keying).
  const std::string& LastQueryText() const { return last_query_; }

  // One statement of the cache with its text; a taken one travels alone
  // in its own list (no allocation on the way out and back).
  struct Cached {
    std::string sql;
    sqlite3_stmt* stmt = nullptr;
    StmtColumnsPtr cols;
    // SQLite's count of automatic re-preparations when the schema version
    // of the statement's key was last confirmed inside its read (-1: never):
    // while it stays, the schema has not changed since.
    int confirmed = -1;
  };
  using CachedList = std::list<Cached>;

  // Statement cache, used by the cursors. takeStmt moves the statement of
  // the text (prepared anew on a miss) into out; cacheable says whether
  // it may go back.
  Result<void> takeStmt(std::string_view sql, bool& cacheable, CachedList& out);
  void putStmt(CachedList& taken);
  Error lastError(int rc) const;
  // The row buffer of the last result, lent to the next one.
  std::vector<Value> spareRow;

 private:
  friend Result<std::shared_ptr<SQLiteConn>> OpenSQLite(std::string_view text, bool queryOnly);
  SQLiteConn() = default;
  Result<int64_t> schemaVersion();
  Result<void> bindArgs(sqlite3_stmt* stmt, std::span<const Value>& args);
  Result<ExecResult> execMulti(std::string_view sql, std::span<const Value> args);
  void keyText(int64_t version, std::string_view sql);

  sqlite3* db_ = nullptr;
  std::string txlock_;
  size_t cache_cap_ = 0;
  // Most recently returned first.
  CachedList cache_;
  // The schema version this connection saw last (-1: none yet): a query
  // outside a transaction runs under it and checks it inside its own read.
  int64_t seen_version_ = -1;
  // The comment in front of keyed texts, for the version and touch count it names.
  std::string key_prefix_;
  int64_t prefix_version_ = -1;
  uint64_t prefix_touched_ = 0;
  sqlite3_stmt* version_stmt_ = nullptr;  // PRAGMA schema_version, kept apart
  uint64_t touched_ = 0;
  std::optional<SteadyTime> deadline_;
  std::string last_query_;
};

// Opens and prepares one connection (prepareConn). queryOnly: the read
// pool of a file, which must never write.
Result<std::shared_ptr<SQLiteConn>> OpenSQLite(std::string_view text, bool queryOnly = false);

// Binds one value as SQLite stores it (date-times as "YYYY-MM-DD hh:mm:ss"
// in their own zone).
Result<void> BindValue(sqlite3_stmt* stmt, int index, const Value& v);

}  // namespace pkg::dbx
