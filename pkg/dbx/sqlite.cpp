#include "pkg/dbx/sqlite.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "pkg/dbx/decimal.h"
#include "pkg/dbx/fold.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/unicode.h"
#include "vesk/timex/layout.h"
#include "vesk/timex/zone.h"

namespace pkg::dbx {

using vesk::errorx::Errorf;
using vesk::text::Sprintf;

void Startup() {
  static std::once_flag once;
  std::call_once(once, [] {
    (void)ErrReadOnly();
    // Must come before any other SQLite call, while SQLite may still be
    // configured: with statistics on, every allocation takes a global mutex.
    int rc = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    if (rc != SQLITE_OK) {
      std::string line = Sprintf(
          "dbx: sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) returned %d; SQLite keeps counting its memory under a "
          "global mutex\n",
          rc);
      std::fputs(line.c_str(), stderr);
    }
    InitFoldTable();
  });
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of one query component ("+" is a blank).
std::optional<std::string> unescapeQuery(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The query parameters of a text after its first "?", first value per key;
// nullopt when they do not read.
std::optional<std::vector<std::pair<std::string, std::string>>> queryParams(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t q = text.find('?');
  if (q == std::string_view::npos) return out;
  std::string_view rest = text.substr(q + 1);
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    auto key = unescapeQuery(pair.substr(0, eq));
    auto value = unescapeQuery(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key || !value) return std::nullopt;
    out.emplace_back(std::move(*key), std::move(*value));
  }
  return out;
}

const std::string* firstParam(const std::vector<std::pair<std::string, std::string>>& params, std::string_view key) {
  for (auto& [k, v] : params) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::optional<int64_t> positiveInt(std::string_view s) {
  int64_t n = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size() || n <= 0) return std::nullopt;
  return n;
}

int collateNocase(void*, int na, const void* a, int nb, const void* b) {
  return compareFolded(std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
                       std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)));
}

Value sqlValue(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return Value(static_cast<int64_t>(sqlite3_value_int64(v)));
    case SQLITE_FLOAT: return Value(sqlite3_value_double(v));
    case SQLITE_TEXT:
      return Value(std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                               static_cast<size_t>(sqlite3_value_bytes(v))));
    case SQLITE_BLOB: {
      const void* p = sqlite3_value_blob(v);
      int n = sqlite3_value_bytes(v);
      return Value(sqx::ByteString{std::string(static_cast<const char*>(p), p ? static_cast<size_t>(n) : 0)});
    }
    default: return Value();
  }
}

// like(pattern, text[, escape]); SQLite passes the pattern first.
void likeFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc < 2) {
    sqlite3_result_error(ctx, "wrong number of arguments to function like()", -1);
    return;
  }
  // fast path: two texts and no escape, read in place
  if (argc == 2 && sqlite3_value_type(argv[0]) == SQLITE_TEXT && sqlite3_value_type(argv[1]) == SQLITE_TEXT) {
    auto view = [](sqlite3_value* v) {
      const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
      return std::string_view(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v)));
    };
    sqlite3_result_int(ctx, likeTexts(view(argv[0]), view(argv[1]), std::nullopt) ? 1 : 0);
    return;
  }
  Value pattern = sqlValue(argv[0]);
  Value text = sqlValue(argv[1]);
  Value escape;
  if (argc > 2) escape = sqlValue(argv[2]);
  auto r = likeFolded(pattern, text, argc > 2 ? &escape : nullptr);
  if (!r) {
    std::string msg = r.error().Text();
    sqlite3_result_error(ctx, msg.c_str(), static_cast<int>(msg.size()));
    return;
  }
  if (!*r) {
    sqlite3_result_null(ctx);
    return;
  }
  sqlite3_result_int(ctx, **r ? 1 : 0);
}

int progressHandler(void* arg) {
  auto* deadline = static_cast<std::optional<SteadyTime>*>(arg);
  return (*deadline && std::chrono::steady_clock::now() >= **deadline) ? 1 : 0;
}

// The layouts a stored date-time text is read with, first match wins.
constexpr std::string_view kReadLayouts[] = {
    "2006-01-02 15:04:05",
    "2006-01-02",
    "2006-01-02 15:04:05.999999999-07:00",
    "2006-01-02T15:04:05.999999999-07:00",
    "2006-01-02 15:04:05.999999999",
    "2006-01-02T15:04:05.999999999",
    "2006-01-02T15:04:05",
    "2006-01-02 15:04",
    "2006-01-02T15:04",
};

// The common stored form "YYYY-MM-DD hh:mm:ss" read directly; null when
// the text is anything else or out of range (the layouts decide then,
// with their own answers).
std::optional<vesk::timex::Time> plainDateTime(std::string_view t) {
  if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':') return std::nullopt;
  auto num = [&](size_t at, size_t n, int& out) {
    int v = 0;
    for (size_t i = at; i < at + n; i++) {
      if (t[i] < '0' || t[i] > '9') return false;
      v = v * 10 + (t[i] - '0');
    }
    out = v;
    return true;
  };
  int y, mo, d, h, mi, s;
  if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) || !num(17, 2, s)) {
    return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > vesk::timex::DaysIn(mo, y) || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return vesk::timex::Date(y, mo, d, h, mi, s, 0, vesk::timex::UTC());
}

bool isDateDecl(std::string_view decl) {
  std::string d = vesk::text::ToLower(decl);
  return d == "date" || d == "datetime" || d == "timestamp";
}

class SQLiteCursor : public Cursor {
 public:
  SQLiteCursor(std::shared_ptr<SQLiteConn> conn, SQLiteConn::CachedList taken, bool cacheable, int64_t version)
      : conn_(std::move(conn)), taken_(std::move(taken)), cacheable_(cacheable), version_(version) {
    stmt_ = taken_.front().stmt;
    info_ = std::move(taken_.front().cols);
    if (info_) return;
    auto made = std::make_shared<StmtColumns>();
    int n = sqlite3_column_count(stmt_);
    made->cols.reserve(static_cast<size_t>(n));
    made->date.resize(static_cast<size_t>(n));
    made->boolean.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
      const char* name = sqlite3_column_name(stmt_, i);
      const char* decl = sqlite3_column_decltype(stmt_, i);
      ColumnDesc c;
      c.Name = name ? name : "";
      c.DatabaseType = vesk::text::ToUpper(decl ? decl : "");
      made->date[static_cast<size_t>(i)] = decl && isDateDecl(decl);
      made->boolean[static_cast<size_t>(i)] = c.DatabaseType == "BOOLEAN" || c.DatabaseType == "BOOL";
      made->cols.push_back(std::move(c));
    }
    info_ = std::move(made);
  }
  ~SQLiteCursor() override { (void)Close(); }

  SQLiteConn::Cached& entry() { return taken_.front(); }

  std::vector<Value> TakeRow() override { return conn_ ? std::move(conn_->spareRow) : std::vector<Value>{}; }
  void GiveRow(std::vector<Value> row) override {
    if (conn_) conn_->spareRow = std::move(row);
  }

  const std::vector<ColumnDesc>& Columns() const override { return info_->cols; }
  int64_t SchemaVersion() const override { return version_; }

  // The first step already taken (its result code and error).
  void prefetched(int rc, Error err) {
    pending_ = rc;
    pendingErr_ = std::move(err);
  }

  Result<bool> Next(std::vector<Value>& row) override {
    if (!stmt_ || done_) return false;
    int rc;
    if (pending_ != 0) {
      rc = pending_;
      pending_ = 0;
      if (pendingErr_) {
        done_ = true;
        return std::unexpected(std::move(pendingErr_));
      }
    } else {
      rc = sqlite3_step(stmt_);
    }
    if (rc == SQLITE_DONE) {
      done_ = true;
      return false;
    }
    if (rc != SQLITE_ROW) {
      done_ = true;
      return std::unexpected(conn_->lastError(rc));
    }
    size_t n = info_->cols.size();
    row.resize(n);
    for (size_t i = 0; i < n; i++) cell(static_cast<int>(i), row[i]);
    return true;
  }

  Result<void> Close() override {
    if (!stmt_) return {};
    sqlite3_stmt* s = stmt_;
    stmt_ = nullptr;
    if (cacheable_) {
      sqlite3_reset(s);
      taken_.front().cols = std::move(info_);
      conn_->putStmt(taken_);
    } else {
      sqlite3_finalize(s);
    }
    conn_.reset();
    return {};
  }

 private:
  // Reads one cell into out, reusing its text buffer when it holds one.
  void cell(int i, Value& out) {
    const size_t c = static_cast<size_t>(i);
    switch (sqlite3_column_type(stmt_, i)) {
      case SQLITE_INTEGER: {
        int64_t v = sqlite3_column_int64(stmt_, i);
        if (info_->boolean[c]) out.data.emplace<bool>(v != 0);
        else out.data.emplace<int64_t>(v);
        return;
      }
      case SQLITE_FLOAT: out.data.emplace<double>(sqlite3_column_double(stmt_, i)); return;
      case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(stmt_, i);
        int n = sqlite3_column_bytes(stmt_, i);
        out.data.emplace<sqx::ByteString>(
            sqx::ByteString{std::string(static_cast<const char*>(p), p ? static_cast<size_t>(n) : 0)});
        return;
      }
      case SQLITE_TEXT: {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        std::string_view s(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
        if (info_->date[c]) {
          std::string_view t = s;
          if (!t.empty() && t.back() == 'Z') t.remove_suffix(1);
          if (auto plain = plainDateTime(t)) {
            out.data.emplace<vesk::timex::Time>(std::move(*plain));
            return;
          }
          for (auto layout : kReadLayouts) {
            auto parsed = vesk::timex::ParseInLocation(layout, t, vesk::timex::UTC());
            if (parsed) {
              out.data.emplace<vesk::timex::Time>(std::move(*parsed));
              return;
            }
          }
          // Text no layout reads stays text, so the readers report it.
        }
        if (auto* kept = std::get_if<std::string>(&out.data)) kept->assign(s);
        else out.data.emplace<std::string>(s);
        return;
      }
      default: out.data.emplace<std::monostate>(); return;
    }
  }

  std::shared_ptr<SQLiteConn> conn_;
  SQLiteConn::CachedList taken_;
  sqlite3_stmt* stmt_ = nullptr;
  bool cacheable_;
  bool done_ = false;
  int pending_ = 0;
  Error pendingErr_;
  int64_t version_;
  StmtColumnsPtr info_;
};

bool onlyBlanks(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';') return false;
  }
  return true;
}

}  // namespace

Result<SQLiteConnText> ParseSQLiteConnText(std::string_view text) {
  SQLiteConnText out;
  size_t q = text.find('?');
  out.URI = text.starts_with("file:");
  out.Path = std::string(out.URI ? text : text.substr(0, q));
  auto params = queryParams(text);
  if (!params) return std::unexpected(vesk::errorx::New("the connection options do not read"));
  if (auto* v = firstParam(*params, "_stmt_cache_size")) {
    auto n = positiveInt(*v);
    if (n) out.StmtCacheSize = static_cast<int>(std::min<int64_t>(*n, 4096));
  }
  if (auto* v = firstParam(*params, "_txlock")) {
    std::string lock = vesk::text::ToLower(*v);
    if (lock != "deferred" && lock != "immediate" && lock != "exclusive") {
      return std::unexpected(Errorf("invalid _txlock: %q", lock));
    }
    out.TxLock = lock;
  }
  auto* mode = firstParam(*params, "mode");
  out.Memory = text.find(":memory:") != std::string_view::npos || (mode && *mode == "memory");
  return out;
}

std::string AddConnOption(std::string_view text, std::string_view key, std::string_view value) {
  auto params = queryParams(text);
  if (params && firstParam(*params, key)) return std::string(text);
  std::string out(text);
  out += text.find('?') == std::string_view::npos ? '?' : '&';
  out += key;
  out += '=';
  out += value;
  return out;
}

bool keepsStatements(std::string_view text) {
  if (text.find('?') == std::string_view::npos) return false;
  auto params = queryParams(text);
  if (!params) return false;
  auto* v = firstParam(*params, "_stmt_cache_size");
  return v && positiveInt(*v).has_value();
}

bool isPragma(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\r' || sql[i] == '\n')) i++;
  sql.remove_prefix(i);
  if (sql.size() < 6) return false;
  static constexpr std::string_view kWord = "PRAGMA";
  for (size_t k = 0; k < 6; k++) {
    char c = sql[k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != kWord[k]) return false;
  }
  return true;
}

Result<void> BindValue(sqlite3_stmt* stmt, int i, const Value& v) {
  using K = sqx::ValueKind;
  int rc = SQLITE_OK;
  switch (v.kind()) {
    case K::Null: rc = sqlite3_bind_null(stmt, i); break;
    case K::Bool: rc = sqlite3_bind_int(stmt, i, std::get<bool>(v.data) ? 1 : 0); break;
    case K::Int: rc = sqlite3_bind_int64(stmt, i, std::get<int64_t>(v.data)); break;
    case K::Uint: {
      uint64_t u = std::get<uint64_t>(v.data);
      if (u >= (uint64_t{1} << 63)) return std::unexpected(vesk::errorx::New("uint64 values with high bit set are not supported"));
      rc = sqlite3_bind_int64(stmt, i, static_cast<int64_t>(u));
      break;
    }
    case K::Double: rc = sqlite3_bind_double(stmt, i, std::get<double>(v.data)); break;
    case K::Float: rc = sqlite3_bind_double(stmt, i, static_cast<double>(std::get<float>(v.data))); break;
    case K::Text: {
      auto& s = std::get<std::string>(v.data);
      rc = sqlite3_bind_text64(stmt, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case K::Bytes: {
      auto& b = std::get<sqx::ByteString>(v.data).data;
      rc = b.empty() ? sqlite3_bind_zeroblob(stmt, i, 0) : sqlite3_bind_blob64(stmt, i, b.data(), b.size(), SQLITE_TRANSIENT);
      break;
    }
    case K::Time: {
      std::string s = std::get<vesk::timex::Time>(v.data).Format("2006-01-02 15:04:05");
      rc = sqlite3_bind_text64(stmt, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case K::Duration: rc = sqlite3_bind_int64(stmt, i, std::get<std::chrono::nanoseconds>(v.data).count()); break;
    default: return std::unexpected(Errorf("unsupported type %s, a %s", TypeNameOf(v), TypeNameOf(v)));
  }
  if (rc != SQLITE_OK) return std::unexpected(Error(std::make_shared<SQLiteError>(rc, sqlite3_errstr(rc))));
  return {};
}

Result<std::shared_ptr<SQLiteConn>> OpenSQLite(std::string_view text, bool queryOnly) {
  Startup();
  SQLiteConnText opts = VOK_TRY(ParseSQLiteConnText(text));
  std::shared_ptr<SQLiteConn> c(new SQLiteConn());
  // One task at a time uses a connection (the pools and the transaction's
  // mutex see to that), so SQLite's own per-call mutex is left out.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (opts.URI) flags |= SQLITE_OPEN_URI;
  int rc = sqlite3_open_v2(opts.Path.c_str(), &c->db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error err = c->db_ ? c->lastError(rc) : Error(std::make_shared<SQLiteError>(rc, sqlite3_errstr(rc)));
    return std::unexpected(err);
  }
  sqlite3_extended_result_codes(c->db_, 1);
  c->txlock_ = opts.TxLock;
  c->cache_cap_ = static_cast<size_t>(opts.StmtCacheSize);
  // prepareConn: the folding NOCASE and like replace SQLite's own on this
  // connection, then the exact-decimal functions join.
  rc = sqlite3_create_collation_v2(c->db_, "NOCASE", SQLITE_UTF8, nullptr, collateNocase, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(c->lastError(rc));
  rc = sqlite3_create_function_v2(c->db_, "like", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunc,
                                  nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(c->lastError(rc));
  if (auto r = registerDecimalFuncs(c->db_); !r) return std::unexpected(r.error());
  // The busy timeout goes first: switching to WAL takes a lock, and a
  // connection opened while another writes must wait for it, not fail.
  for (const char* pragma : {"PRAGMA busy_timeout = 15000", "PRAGMA journal_mode = WAL", "PRAGMA foreign_keys = ON",
                             "PRAGMA synchronous = NORMAL"}) {
    rc = sqlite3_exec(c->db_, pragma, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(c->lastError(rc));
  }
  if (queryOnly) {
    rc = sqlite3_exec(c->db_, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(c->lastError(rc));
  }
  return c;
}

SQLiteConn::~SQLiteConn() {
  for (auto& c : cache_) sqlite3_finalize(c.stmt);
  if (version_stmt_) sqlite3_finalize(version_stmt_);
  if (db_) sqlite3_close_v2(db_);
}

Error SQLiteConn::lastError(int rc) const {
  const char* msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  int code = db_ ? sqlite3_extended_errcode(db_) : rc;
  return Error(std::make_shared<SQLiteError>(code, msg ? msg : sqlite3_errstr(rc)));
}

Result<void> SQLiteConn::takeStmt(std::string_view sql, bool& cacheable, CachedList& out) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->sql == sql) {
      out.splice(out.begin(), cache_, it);
      cacheable = true;
      return {};
    }
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              cache_cap_ ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, &tail);
  if (rc != SQLITE_OK) return std::unexpected(lastError(rc));
  if (!stmt) return std::unexpected(vesk::errorx::New("empty statement"));
  std::string_view rest = tail ? sql.substr(static_cast<size_t>(tail - sql.data())) : std::string_view();
  cacheable = cache_cap_ > 0 && onlyBlanks(rest);
  out.push_back(Cached{std::string(sql), stmt, nullptr});
  return {};
}

void SQLiteConn::putStmt(CachedList& taken) {
  cache_.splice(cache_.begin(), taken);
  while (cache_.size() > cache_cap_) {
    sqlite3_finalize(cache_.back().stmt);
    cache_.pop_back();
  }
}

Result<void> SQLiteConn::bindArgs(sqlite3_stmt* stmt, std::span<const Value>& args) {
  int n = sqlite3_bind_parameter_count(stmt);
  int i = 1;
  for (; i <= n && !args.empty(); i++) {
    VOK_CHECK(BindValue(stmt, i, args.front()));
    args = args.subspan(1);
  }
  // Parameters without a value are null, whatever a kept statement held
  // from its last use (its bindings are not cleared on the way back).
  for (; i <= n; i++) sqlite3_bind_null(stmt, i);
  return {};
}

Result<ExecResult> SQLiteConn::execMulti(std::string_view sql, std::span<const Value> args) {
  // Several statements: each takes its share of the arguments in order.
  while (true) {
    size_t i = 0;
    while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r' || sql[i] == ';')) i++;
    sql.remove_prefix(i);
    if (sql.empty()) break;
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) return std::unexpected(lastError(rc));
    if (!stmt) break;
    auto bound = bindArgs(stmt, args);
    if (!bound) {
      sqlite3_finalize(stmt);
      return std::unexpected(bound.error());
    }
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      Error err = lastError(rc);
      sqlite3_finalize(stmt);
      return std::unexpected(err);
    }
    sqlite3_finalize(stmt);
    sql.remove_prefix(static_cast<size_t>(tail - sql.data()));
  }
  return ExecResult{sqlite3_changes64(db_), sqlite3_last_insert_rowid(db_)};
}

Result<ExecResult> SQLiteConn::Exec(std::string_view sql, std::span<const Value> args) {
  bool cacheable = false;
  CachedList taken;
  VOK_CHECK(takeStmt(sql, cacheable, taken));
  sqlite3_stmt* stmt = taken.front().stmt;
  if (!cacheable) {
    // Several statements, or no cache: run the text statement by statement.
    sqlite3_finalize(stmt);
    return execMulti(sql, args);
  }
  std::span<const Value> rest = args;
  auto bound = bindArgs(stmt, rest);
  int rc = bound ? SQLITE_OK : SQLITE_ERROR;
  if (bound) {
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
  }
  Error err;
  if (!bound) err = bound.error();
  else if (rc != SQLITE_DONE) err = lastError(rc);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  putStmt(taken);
  if (err) return std::unexpected(err);
  return ExecResult{sqlite3_changes64(db_), sqlite3_last_insert_rowid(db_)};
}

Result<int64_t> SQLiteConn::schemaVersion() {
  auto fail = [&](int rc) { return std::unexpected(vesk::errorx::Wrap(lastError(rc), "read the schema version")); };
  if (!version_stmt_) {
    int rc = sqlite3_prepare_v3(db_, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT, &version_stmt_, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
  }
  int rc = sqlite3_step(version_stmt_);
  if (rc != SQLITE_ROW) {
    sqlite3_reset(version_stmt_);
    if (rc == SQLITE_DONE) {
      return std::unexpected(vesk::errorx::Wrap(vesk::errorx::New("sql: no rows in result set", vesk::errorx::Kind::NoRows),
                                                "read the schema version"));
    }
    return fail(rc);
  }
  if (sqlite3_column_type(version_stmt_, 0) != SQLITE_INTEGER) {
    Value v = sqlite3_column_type(version_stmt_, 0) == SQLITE_NULL ? Value() : Value(std::string("text"));
    sqlite3_reset(version_stmt_);
    return std::unexpected(Errorf("the schema version is a %s", TypeNameOf(v)));
  }
  int64_t version = sqlite3_column_int64(version_stmt_, 0);
  rc = sqlite3_reset(version_stmt_);
  if (rc != SQLITE_OK) return fail(rc);
  return version;
}

void SQLiteConn::keyText(int64_t version, std::string_view sql) {
  if (version != prefix_version_ || touched_ != prefix_touched_ || key_prefix_.empty()) {
    char num[24];
    key_prefix_.assign("/*schema ");
    key_prefix_.append(num, std::to_chars(num, num + sizeof num, version).ptr);
    key_prefix_ += '.';
    key_prefix_.append(num, std::to_chars(num, num + sizeof num, touched_).ptr);
    key_prefix_ += "*/ ";
    prefix_version_ = version;
    prefix_touched_ = touched_;
  }
  last_query_.assign(key_prefix_);
  last_query_ += sql;
}

// A keyed query outside a transaction runs under the version this
// connection saw last and reads the version again inside the read the
// statement opened (a separate read would cost a WAL lock round of its
// own); when the schema moved on it runs again under the new version. A
// statement that may write runs once, so its version is read before.
Result<std::unique_ptr<Cursor>> SQLiteConn::Query(std::string_view sql, std::span<const Value> args, bool readPath) {
  if (cache_cap_ == 0 || isPragma(sql)) {
    last_query_.assign(sql);
    bool cacheable = false;
    CachedList taken;
    VOK_CHECK(takeStmt(sql, cacheable, taken));
    sqlite3_stmt* stmt = taken.front().stmt;
    auto cursor = std::make_unique<SQLiteCursor>(shared_from_this(), std::move(taken), cacheable, -1);
    if (readPath && !sqlite3_stmt_readonly(stmt)) return std::unexpected(ErrReadOnly());
    std::span<const Value> rest = args;
    auto bound = bindArgs(stmt, rest);
    if (!bound) return std::unexpected(bound.error());
    return std::unique_ptr<Cursor>(std::move(cursor));
  }
  const bool inTx = sqlite3_get_autocommit(db_) == 0;
  for (int attempt = 0;; attempt++) {
    // Read first inside a transaction (no lock to take there), on the first
    // query, and when the schema keeps moving.
    bool known = inTx || seen_version_ < 0 || attempt >= 2;
    if (known) seen_version_ = VOK_TRY(schemaVersion());
    const int64_t version = seen_version_;
    keyText(version, sql);
    bool cacheable = false;
    CachedList taken;
    VOK_CHECK(takeStmt(last_query_, cacheable, taken));
    sqlite3_stmt* stmt = taken.front().stmt;
    auto cursor = std::make_unique<SQLiteCursor>(shared_from_this(), std::move(taken), cacheable, version);
    const bool readOnly = sqlite3_stmt_readonly(stmt);
    if (readPath && !readOnly) return std::unexpected(ErrReadOnly());
    if (!known && !readOnly) {
      int64_t now = VOK_TRY(schemaVersion());
      if (now != version) {
        seen_version_ = now;
        continue;
      }
      known = true;
    }
    std::span<const Value> rest = args;
    auto bound = bindArgs(stmt, rest);
    if (!bound) return std::unexpected(bound.error());
    if (known) return std::unique_ptr<Cursor>(std::move(cursor));
    int rc = sqlite3_step(stmt);
    Error err;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) err = lastError(rc);
    // A statement checks the schema version it was prepared under when it
    // runs and prepares itself again when it moved: no new preparation
    // since the key was confirmed means the key still holds.
    const int prepared = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    SQLiteConn::Cached& kept = cursor->entry();
    if (err || kept.confirmed != prepared) {
      int64_t now = VOK_TRY(schemaVersion());
      if (now != version) {
        seen_version_ = now;
        continue;
      }
      kept.confirmed = err ? -1 : prepared;
    }
    cursor->prefetched(rc, std::move(err));
    return std::unique_ptr<Cursor>(std::move(cursor));
  }
}

Result<void> SQLiteConn::Begin(const TxOptions&) {
  // SQLite ignores the isolation level and read-only: the pool's BEGIN.
  std::string begin = "BEGIN";
  if (!txlock_.empty()) begin += " " + vesk::text::ToUpper(txlock_);
  VOK_TRY(Exec(begin, {}));
  return {};
}

Result<void> SQLiteConn::Commit() {
  VOK_TRY(Exec("COMMIT", {}));
  return {};
}

Result<void> SQLiteConn::Rollback() {
  VOK_TRY(Exec("ROLLBACK", {}));
  return {};
}

Result<void> SQLiteConn::Ping() { return {}; }

void SQLiteConn::SetDeadline(std::optional<SteadyTime> deadline) {
  deadline_ = deadline;
  if (deadline_) {
    sqlite3_progress_handler(db_, 1000, progressHandler, &deadline_);
  } else {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  }
}

sqlite3* SQLiteConn::LendRaw() {
  touched_++;
  seen_version_ = -1;
  return db_;
}

}  // namespace pkg::dbx
