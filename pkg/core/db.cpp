#include "pkg/core/db.h"

#include "pkg/sqx/parser.h"
#include "vesk/text/gofmt.h"

namespace pkg::core {

using vesk::errorx::Errorf;
using vesk::errorx::Wrap;
namespace dbx = pkg::dbx;

namespace {

using Clock = std::chrono::steady_clock;

bool isIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isIdent(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isIdentChar(c)) return false;
  }
  return true;
}

[[gnu::cold]] Error wrapText(const Error& err, std::string_view phrase, std::string_view text) {
  return Errorf("%s: %s: %w", phrase, text, err);
}

}  // namespace

void SQLLog::Add(std::string sql, Nanos d, int64_t rows) {
  const SQLQuery* added;
  {
    std::lock_guard lock(mu_);
    queries_.push_back(SQLQuery{std::move(sql), d, rows});
    added = &queries_.back();
  }
  // A deque never moves its elements and nothing is ever removed, so the
  // entry stays valid outside the lock.
  if (sink_) sink_(Label, *added);
}

std::vector<SQLQuery> SQLLog::Queries() const {
  std::lock_guard lock(mu_);
  return std::vector<SQLQuery>(queries_.begin(), queries_.end());
}

int64_t SQLLog::Count() const {
  std::lock_guard lock(mu_);
  return static_cast<int64_t>(queries_.size());
}

Nanos SQLLog::Duration() const {
  std::lock_guard lock(mu_);
  Nanos sum{0};
  for (const auto& q : queries_) sum += q.Duration;
  return sum;
}

std::vector<SQLQuery> Queries(const SQLLogPtr& log) { return log ? log->Queries() : std::vector<SQLQuery>{}; }
int64_t Count(const SQLLogPtr& log) { return log ? log->Count() : 0; }
Nanos Duration(const SQLLogPtr& log) { return log ? log->Duration() : Nanos{0}; }

Result<void> DBConfig::validate() const {
  if (!DSN.empty() && Prefix.empty()) return std::unexpected(vesk::errorx::New("mysql database config: missing db_prefix"));
  for (char c : Prefix) {
    if (!isIdentChar(c)) {
      return std::unexpected(Errorf("mysql database config: db_prefix %q may hold only letters, digits and _", Prefix));
    }
  }
  return {};
}

int64_t rowsAffected(const Result<dbx::ExecResult>& r) { return r ? r->RowsAffected : -1; }

Result<dbx::ExecResult> DB::Exec(std::string_view text, Args args) {
  auto q = pkg::sqx::Parse(text, args);
  if (!q) return std::unexpected(wrapText(q.error(), "parse", text));
  auto start = Clock::now();
  dbx::ExecQueryResult out = dbx_->ExecQuery(std::move(*q));
  auto d = Clock::now() - start;
  bool failed = static_cast<bool>(out.Err);
  if (!out.SQL.empty()) record(std::move(out.SQL), d, failed ? -1 : out.Result.RowsAffected);
  if (failed) return std::unexpected(wrapText(out.Err, "exec", text));
  return out.Result;
}

Result<dbx::ExecResult> DB::ExecParsed(pkg::sqx::QueryPtr q) {
  auto start = Clock::now();
  dbx::ExecQueryResult out = dbx_->ExecQuery(std::move(q));
  auto d = Clock::now() - start;
  if (out.SQL.empty()) return std::unexpected(Wrap(out.Err, "exec parsed query"));
  if (out.Err) {
    Error err = wrapText(out.Err, "exec", out.SQL);
    record(std::move(out.SQL), d, -1);
    return std::unexpected(err);
  }
  record(std::move(out.SQL), d, out.Result.RowsAffected);
  return out.Result;
}

Result<DB::RowsPtr> DB::runQuery(dbx::Rendered r, std::string_view shown) {
  auto start = Clock::now();
  auto rows = dbx_->Query(r.SQL, r.Values);
  auto d = Clock::now() - start;
  if (!rows) {
    Error err = wrapText(rows.error(), "query", shown.empty() ? std::string_view(r.SQL) : shown);
    record(std::move(r.SQL), d, -1);
    return std::unexpected(err);
  }
  record(std::move(r.SQL), d, -1);
  return rows;
}

Result<DB::RowsPtr> DB::Query(std::string_view text, Args args) {
  auto q = pkg::sqx::Parse(text, args);
  if (!q) return std::unexpected(wrapText(q.error(), "parse", text));
  auto r = dbx_->ToSql(std::move(*q));
  if (!r) return std::unexpected(wrapText(r.error(), "render", text));
  return runQuery(std::move(*r), text);
}

Result<DB::RowsPtr> DB::QueryParsed(pkg::sqx::QueryPtr q) {
  auto r = dbx_->ToSql(std::move(q));
  if (!r) return std::unexpected(Wrap(r.error(), "write parsed query"));
  return runQuery(std::move(*r), {});
}

Result<DB::RowsPtr> DB::QueryStored(std::string_view text, Args args) {
  auto q = pkg::sqx::Parse(text, args);
  if (!q) return std::unexpected(wrapText(q.error(), "parse", text));
  return QueryStoredParsed(std::move(*q));
}

Result<DB::RowsPtr> DB::QueryStoredParsed(pkg::sqx::QueryPtr q) {
  auto r = dbx_->ToSqlStored(std::move(q));
  if (!r) return std::unexpected(Wrap(r.error(), "render stored query"));
  return runQuery(std::move(*r), {});
}

Result<void> DB::scanRow(Value& dest, dbx::Rendered r, std::string_view shown) {
  std::string_view name = shown.empty() ? std::string_view(r.SQL) : shown;
  auto start = Clock::now();
  auto rows = dbx_->Query(r.SQL, r.Values);
  if (!rows) {
    auto d = Clock::now() - start;
    Error err = wrapText(rows.error(), "query", name);
    record(std::move(r.SQL), d, -1);
    return std::unexpected(err);
  }
  // The scan: one row, one column; anything else is a scan failure.
  Error scanErr;
  if ((*rows)->Next()) {
    const auto& cells = (*rows)->Values();
    if (cells.size() == 1) {
      dest = cells[0];
    } else {
      scanErr = Errorf("sql: expected %d destination arguments in Scan, not 1", static_cast<int64_t>(cells.size()));
    }
  } else if ((*rows)->Err()) {
    scanErr = (*rows)->Err();
  } else {
    scanErr = vesk::errorx::New("sql: no rows in result set", vesk::errorx::Kind::NoRows);
  }
  auto closed = (*rows)->Close();
  if (!scanErr && !closed) scanErr = closed.error();
  auto d = Clock::now() - start;
  if (!scanErr) {
    record(std::move(r.SQL), d, 1);
    return {};
  }
  if (HasTransaction()) scanErr = EndedByServer(scanErr);
  Error err = wrapText(scanErr, "query", name);
  record(std::move(r.SQL), d, 0);
  return std::unexpected(err);
}

Result<void> DB::QueryRow(Value& dest, std::string_view text, Args args) {
  auto q = pkg::sqx::Parse(text, args);
  if (!q) return std::unexpected(wrapText(q.error(), "parse", text));
  auto r = dbx_->ToSql(std::move(*q));
  if (!r) return std::unexpected(wrapText(r.error(), "render", text));
  return scanRow(dest, std::move(*r), text);
}

Result<void> DB::QueryRowParsed(Value& dest, pkg::sqx::QueryPtr q) {
  auto r = dbx_->ToSql(std::move(q));
  if (!r) return std::unexpected(Wrap(r.error(), "write parsed query"));
  return scanRow(dest, std::move(*r), {});
}

Result<void> DB::AfterCommit(std::function<Result<void>()> fn) { return dbx_->AfterCommit(std::move(fn)); }

void DB::OnUndo(std::function<void()> fn) {
  if (!dbx_->HasTransaction()) return;
  dbx_->OnUndo(std::move(fn));
}

Error DB::EndedByServer(Error err) {
  if (!dbx_->HasTransaction()) return err;
  return dbx_->EndedByServer(std::move(err));
}

std::string DB::PhysicalTable(std::string_view table) const {
  if (dbx_->Driver == "sqlite3" && !dbx_->Database.empty()) return dbx_->Database + "_" + std::string(table);
  return std::string(table);
}

namespace {

Result<void> serverStatement(dbx::DB& server, std::string_view verb, std::string_view name) {
  // The name goes into the statement unquoted: only a plain identifier may.
  if (!isIdent(name)) return std::unexpected(Errorf("%s: %q is not a database name", verb, name));
  DB db(server.Open(""));
  std::string text(verb);
  text += ' ';
  text += name;
  VOK_TRY(db.Exec(text));
  return {};
}

}  // namespace

Result<void> createMySQLDatabase(dbx::DB& server, std::string_view name) {
  return serverStatement(server, "CREATE DATABASE", name);
}

Result<void> dropMySQLDatabase(dbx::DB& server, std::string_view name) {
  return serverStatement(server, "DROP DATABASE IF EXISTS", name);
}

}  // namespace pkg::core
