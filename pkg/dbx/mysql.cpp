#include "pkg/dbx/mysql.h"

#include <mariadb/mysql.h>

#include <charconv>
#include <cstring>
#include <list>
#include <mutex>

#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"

namespace pkg::dbx {

using vesk::errorx::Errorf;

namespace {

constexpr size_t kStmtCacheSize = 32;

// The server's type name as the result tables read it (charset 63 is binary).
std::string typeName(const MYSQL_FIELD& f) {
  bool binary = f.charsetnr == 63;
  std::string name;
  switch (f.type) {
    case MYSQL_TYPE_TINY: name = "TINYINT"; break;
    case MYSQL_TYPE_SHORT: name = "SMALLINT"; break;
    case MYSQL_TYPE_INT24: name = "MEDIUMINT"; break;
    case MYSQL_TYPE_LONG: name = "INT"; break;
    case MYSQL_TYPE_LONGLONG: name = "BIGINT"; break;
    case MYSQL_TYPE_FLOAT: name = "FLOAT"; break;
    case MYSQL_TYPE_DOUBLE: name = "DOUBLE"; break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: name = "DECIMAL"; break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: name = "DATE"; break;
    case MYSQL_TYPE_DATETIME: name = "DATETIME"; break;
    case MYSQL_TYPE_TIMESTAMP: name = "TIMESTAMP"; break;
    case MYSQL_TYPE_TIME: name = "TIME"; break;
    case MYSQL_TYPE_YEAR: name = "YEAR"; break;
    case MYSQL_TYPE_BIT: name = "BIT"; break;
    case MYSQL_TYPE_JSON: name = "JSON"; break;
    case MYSQL_TYPE_ENUM: name = "ENUM"; break;
    case MYSQL_TYPE_SET: name = "SET"; break;
    case MYSQL_TYPE_GEOMETRY: name = "GEOMETRY"; break;
    case MYSQL_TYPE_NULL: name = "NULL"; break;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
      if (f.flags & ENUM_FLAG) name = "ENUM";
      else if (f.flags & SET_FLAG) name = "SET";
      else name = binary ? "VARBINARY" : "VARCHAR";
      break;
    case MYSQL_TYPE_STRING:
      if (f.flags & ENUM_FLAG) name = "ENUM";
      else if (f.flags & SET_FLAG) name = "SET";
      else name = binary ? "BINARY" : "CHAR";
      break;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB: name = binary ? "BLOB" : "TEXT"; break;
    default: name = "UNKNOWN"; break;
  }
  bool integer = f.type == MYSQL_TYPE_TINY || f.type == MYSQL_TYPE_SHORT || f.type == MYSQL_TYPE_INT24 ||
                 f.type == MYSQL_TYPE_LONG || f.type == MYSQL_TYPE_LONGLONG;
  if (integer && (f.flags & UNSIGNED_FLAG)) name = "UNSIGNED " + name;
  return name;
}

enum class CellKind { Int, Uint, Double, Float, Bytes };

CellKind cellKind(const MYSQL_FIELD& f) {
  switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR: return (f.flags & UNSIGNED_FLAG) && f.type == MYSQL_TYPE_LONGLONG ? CellKind::Uint : CellKind::Int;
    case MYSQL_TYPE_DOUBLE: return CellKind::Double;
    case MYSQL_TYPE_FLOAT: return CellKind::Float;
    default: return CellKind::Bytes;
  }
}

std::string scanType(CellKind k) {
  switch (k) {
    case CellKind::Int: return "int64";
    case CellKind::Uint: return "uint64";
    case CellKind::Double: return "float64";
    case CellKind::Float: return "float32";
    default: return "sql.RawBytes";
  }
}

// A cell delivered as text by either protocol, typed by its column.
Value cellValue(CellKind k, std::string_view s) {
  switch (k) {
    case CellKind::Int: {
      int64_t n = 0;
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
      if (ec == std::errc() && p == s.data() + s.size()) return Value(n);
      break;
    }
    case CellKind::Uint: {
      uint64_t n = 0;
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
      if (ec == std::errc() && p == s.data() + s.size()) {
        if (n <= static_cast<uint64_t>(INT64_MAX)) return Value(static_cast<int64_t>(n));
        return Value(n);
      }
      break;
    }
    case CellKind::Double: {
      auto d = vesk::text::ParseFloat(s, 64);
      if (d) return Value(*d);
      break;
    }
    case CellKind::Float: {
      auto d = vesk::text::ParseFloat(s, 32);
      if (d) return Value(static_cast<float>(*d));
      break;
    }
    case CellKind::Bytes: break;
  }
  return Value(sqx::ByteString{std::string(s)});
}

class MySQLConn;

struct ColumnInfo {
  std::vector<ColumnDesc> desc;
  std::vector<CellKind> kinds;
};

ColumnInfo describe(MYSQL_RES* meta) {
  ColumnInfo info;
  if (!meta) return info;
  unsigned n = mysql_num_fields(meta);
  MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  for (unsigned i = 0; i < n; i++) {
    CellKind k = cellKind(fields[i]);
    info.desc.push_back(ColumnDesc{fields[i].name ? fields[i].name : "", typeName(fields[i]), scanType(k)});
    info.kinds.push_back(k);
  }
  return info;
}

}  // namespace

class MySQLConnImpl : public Conn, public std::enable_shared_from_this<MySQLConnImpl> {
 public:
  explicit MySQLConnImpl(MYSQL* m, bool priv) : m_(m), private_(priv) {}
  ~MySQLConnImpl() override {
    for (auto& [sql, stmt] : cache_) mysql_stmt_close(stmt);
    mysql_close(m_);
  }

  Error serverError() {
    unsigned n = mysql_errno(m_);
    if (n == 2006 || n == 2013) broken_ = true;
    return NewMySQLError(n, mysql_error(m_));
  }
  Error stmtError(MYSQL_STMT* s) {
    unsigned n = mysql_stmt_errno(s);
    if (n == 2006 || n == 2013) broken_ = true;
    return NewMySQLError(n, mysql_stmt_error(s));
  }

  Result<void> guardSet(std::string_view sql) {
    if (!setsSessionVariable(sql)) return {};
    if (!private_) {
      return std::unexpected(vesk::errorx::New(
          "session variables cannot be set on the shared MySQL pool (only a private pool may run SET or @x := …)"));
    }
    dirty_ = true;
    return {};
  }

  Result<MYSQL_STMT*> takeStmt(std::string_view sql) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
      if (it->first == sql) {
        MYSQL_STMT* s = it->second;
        cache_.erase(it);
        return s;
      }
    }
    MYSQL_STMT* s = mysql_stmt_init(m_);
    if (!s) return std::unexpected(serverError());
    if (mysql_stmt_prepare(s, sql.data(), sql.size()) != 0) {
      Error err = stmtError(s);
      mysql_stmt_close(s);
      return std::unexpected(err);
    }
    return s;
  }

  void putStmt(std::string sql, MYSQL_STMT* s) {
    if (broken_) {
      mysql_stmt_close(s);
      return;
    }
    mysql_stmt_free_result(s);
    mysql_stmt_reset(s);
    cache_.emplace_front(std::move(sql), s);
    while (cache_.size() > kStmtCacheSize) {
      mysql_stmt_close(cache_.back().second);
      cache_.pop_back();
    }
  }

  // Binds and executes; the buffers must outlive the execute only.
  Result<void> execStmt(MYSQL_STMT* s, std::span<const Value> args) {
    unsigned long want = mysql_stmt_param_count(s);
    if (want != args.size()) {
      return std::unexpected(Errorf("sql: expected %d arguments, got %d", static_cast<int64_t>(want), static_cast<int64_t>(args.size())));
    }
    std::vector<MYSQL_BIND> binds(args.size());
    std::vector<std::string> texts(args.size());
    std::vector<int64_t> ints(args.size());
    std::vector<double> doubles(args.size());
    std::vector<float> floats(args.size());
    std::vector<unsigned long> lengths(args.size());
    for (size_t i = 0; i < args.size(); i++) {
      MYSQL_BIND& b = binds[i];
      std::memset(&b, 0, sizeof b);
      const Value& v = args[i];
      using K = sqx::ValueKind;
      switch (v.kind()) {
        case K::Null: b.buffer_type = MYSQL_TYPE_NULL; break;
        case K::Bool:
          ints[i] = std::get<bool>(v.data) ? 1 : 0;
          b.buffer_type = MYSQL_TYPE_LONGLONG;
          b.buffer = &ints[i];
          break;
        case K::Int:
          ints[i] = std::get<int64_t>(v.data);
          b.buffer_type = MYSQL_TYPE_LONGLONG;
          b.buffer = &ints[i];
          break;
        case K::Uint:
          ints[i] = static_cast<int64_t>(std::get<uint64_t>(v.data));
          b.buffer_type = MYSQL_TYPE_LONGLONG;
          b.is_unsigned = 1;
          b.buffer = &ints[i];
          break;
        case K::Duration:
          ints[i] = std::get<std::chrono::nanoseconds>(v.data).count();
          b.buffer_type = MYSQL_TYPE_LONGLONG;
          b.buffer = &ints[i];
          break;
        case K::Double:
          doubles[i] = std::get<double>(v.data);
          b.buffer_type = MYSQL_TYPE_DOUBLE;
          b.buffer = &doubles[i];
          break;
        case K::Float:
          floats[i] = std::get<float>(v.data);
          b.buffer_type = MYSQL_TYPE_FLOAT;
          b.buffer = &floats[i];
          break;
        case K::Text:
        case K::Bytes:
        case K::Time:
          if (v.kind() == K::Text) texts[i] = std::get<std::string>(v.data);
          else if (v.kind() == K::Bytes) texts[i] = std::get<sqx::ByteString>(v.data).data;
          else texts[i] = std::get<vesk::timex::Time>(v.data).Format("2006-01-02 15:04:05.999999");
          b.buffer_type = v.kind() == K::Bytes ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
          b.buffer = texts[i].data();
          lengths[i] = texts[i].size();
          b.buffer_length = lengths[i];
          b.length = &lengths[i];
          break;
        default: return std::unexpected(Errorf("unsupported type %s, a %s", TypeNameOf(v), TypeNameOf(v)));
      }
    }
    if (!binds.empty() && mysql_stmt_bind_param(s, binds.data()) != 0) return std::unexpected(stmtError(s));
    if (mysql_stmt_execute(s) != 0) return std::unexpected(stmtError(s));
    return {};
  }

  Result<ExecResult> Exec(std::string_view sql, std::span<const Value> args) override {
    VOK_CHECK(guardSet(sql));
    if (args.empty()) {
      if (mysql_real_query(m_, sql.data(), sql.size()) != 0) return std::unexpected(serverError());
      MYSQL_RES* res = mysql_store_result(m_);
      if (res) mysql_free_result(res);
      else if (mysql_errno(m_) != 0) return std::unexpected(serverError());
      ExecResult r{static_cast<int64_t>(mysql_affected_rows(m_)), static_cast<int64_t>(mysql_insert_id(m_))};
      while (mysql_next_result(m_) == 0) {
        MYSQL_RES* more = mysql_store_result(m_);
        if (more) mysql_free_result(more);
      }
      return r;
    }
    MYSQL_STMT* s = VOK_TRY(takeStmt(sql));
    auto run = execStmt(s, args);
    ExecResult r;
    if (run) {
      mysql_stmt_store_result(s);
      r = ExecResult{static_cast<int64_t>(mysql_stmt_affected_rows(s)), static_cast<int64_t>(mysql_stmt_insert_id(s))};
    }
    putStmt(std::string(sql), s);
    if (!run) return std::unexpected(run.error());
    return r;
  }

  Result<std::unique_ptr<Cursor>> Query(std::string_view sql, std::span<const Value> args, bool) override;

  Result<void> Begin(const TxOptions& opts) override {
    if (!opts.Isolation.empty()) {
      static constexpr std::string_view kKnown[] = {"READ UNCOMMITTED", "READ COMMITTED", "REPEATABLE READ", "SERIALIZABLE"};
      bool ok = false;
      for (auto k : kKnown) ok = ok || k == opts.Isolation;
      if (!ok) return std::unexpected(Errorf("mysql: unsupported isolation level: %s", opts.Isolation));
      std::string set = "SET TRANSACTION ISOLATION LEVEL " + opts.Isolation;
      if (mysql_real_query(m_, set.data(), set.size()) != 0) return std::unexpected(serverError());
    }
    std::string start = opts.ReadOnly ? "START TRANSACTION READ ONLY" : "START TRANSACTION";
    if (mysql_real_query(m_, start.data(), start.size()) != 0) return std::unexpected(serverError());
    return {};
  }
  Result<void> Commit() override {
    if (mysql_real_query(m_, "COMMIT", 6) != 0) return std::unexpected(serverError());
    return {};
  }
  Result<void> Rollback() override {
    if (mysql_real_query(m_, "ROLLBACK", 8) != 0) return std::unexpected(serverError());
    return {};
  }
  Result<void> Ping() override {
    if (mysql_ping(m_) != 0) return std::unexpected(serverError());
    return {};
  }
  bool Broken() const override { return broken_; }
  Result<void> ResetIfDirty() override {
    if (!dirty_) return {};
    dirty_ = false;
    for (auto& [sql, stmt] : cache_) mysql_stmt_close(stmt);
    cache_.clear();
    if (mysql_reset_connection(m_) != 0) return std::unexpected(serverError());
    return {};
  }

  MYSQL* m_;
  bool private_;
  bool broken_ = false;
  bool dirty_ = false;
  std::list<std::pair<std::string, MYSQL_STMT*>> cache_;
};

namespace {

// Text protocol result (no bound values), streamed.
class TextCursor : public Cursor {
 public:
  TextCursor(std::shared_ptr<MySQLConnImpl> conn, MYSQL_RES* res) : conn_(std::move(conn)), res_(res) {
    info_ = describe(res_);
  }
  ~TextCursor() override { (void)Close(); }
  const std::vector<ColumnDesc>& Columns() const override { return info_.desc; }
  Result<bool> Next(std::vector<Value>& row) override {
    if (!res_) return false;
    MYSQL_ROW r = mysql_fetch_row(res_);
    if (!r) {
      if (mysql_errno(conn_->m_) != 0) return std::unexpected(conn_->serverError());
      return false;
    }
    unsigned long* lengths = mysql_fetch_lengths(res_);
    row.resize(info_.kinds.size());
    for (size_t i = 0; i < info_.kinds.size(); i++) {
      row[i] = r[i] ? cellValue(info_.kinds[i], std::string_view(r[i], lengths[i])) : Value();
    }
    return true;
  }
  Result<void> Close() override {
    if (!res_) return {};
    mysql_free_result(res_);
    res_ = nullptr;
    while (mysql_next_result(conn_->m_) == 0) {
      MYSQL_RES* more = mysql_store_result(conn_->m_);
      if (more) mysql_free_result(more);
    }
    conn_.reset();
    return {};
  }

 private:
  std::shared_ptr<MySQLConnImpl> conn_;
  MYSQL_RES* res_;
  ColumnInfo info_;
};

// Prepared statement result, buffered on the client; every cell fetched as
// text and typed by its column.
class StmtCursor : public Cursor {
 public:
  StmtCursor(std::shared_ptr<MySQLConnImpl> conn, MYSQL_STMT* s, std::string sql)
      : conn_(std::move(conn)), s_(s), sql_(std::move(sql)) {
    MYSQL_RES* meta = mysql_stmt_result_metadata(s_);
    info_ = describe(meta);
    if (meta) mysql_free_result(meta);
    size_t n = info_.kinds.size();
    binds_.resize(n);
    bufs_.assign(n, std::string(64, '\0'));
    lengths_.resize(n);
    nulls_.resize(n);
    errors_.resize(n);
    for (size_t i = 0; i < n; i++) bindColumn(i);
  }
  ~StmtCursor() override { (void)Close(); }

  Result<void> Prepare() {
    if (!binds_.empty() && mysql_stmt_bind_result(s_, binds_.data()) != 0) return std::unexpected(conn_->stmtError(s_));
    if (mysql_stmt_store_result(s_) != 0) return std::unexpected(conn_->stmtError(s_));
    return {};
  }

  const std::vector<ColumnDesc>& Columns() const override { return info_.desc; }

  Result<bool> Next(std::vector<Value>& row) override {
    if (!s_) return false;
    int rc = mysql_stmt_fetch(s_);
    if (rc == MYSQL_NO_DATA) return false;
    if (rc == 1) return std::unexpected(conn_->stmtError(s_));
    size_t n = info_.kinds.size();
    row.resize(n);
    for (size_t i = 0; i < n; i++) {
      if (nulls_[i]) {
        row[i] = Value();
        continue;
      }
      if (lengths_[i] > bufs_[i].size()) {
        // truncated: fetch the whole cell into a larger buffer
        bufs_[i].resize(lengths_[i]);
        bindColumn(i);
        if (mysql_stmt_fetch_column(s_, &binds_[i], static_cast<unsigned>(i), 0) != 0) return std::unexpected(conn_->stmtError(s_));
      }
      row[i] = cellValue(info_.kinds[i], std::string_view(bufs_[i].data(), lengths_[i]));
    }
    return true;
  }

  Result<void> Close() override {
    if (!s_) return {};
    conn_->putStmt(std::move(sql_), s_);
    s_ = nullptr;
    conn_.reset();
    return {};
  }

 private:
  void bindColumn(size_t i) {
    MYSQL_BIND& b = binds_[i];
    std::memset(&b, 0, sizeof b);
    b.buffer_type = MYSQL_TYPE_STRING;  // the client converts every type to text
    b.buffer = bufs_[i].data();
    b.buffer_length = bufs_[i].size();
    b.length = &lengths_[i];
    b.is_null = &nulls_[i];
    b.error = &errors_[i];
  }

  std::shared_ptr<MySQLConnImpl> conn_;
  MYSQL_STMT* s_;
  std::string sql_;
  ColumnInfo info_;
  std::vector<MYSQL_BIND> binds_;
  std::vector<std::string> bufs_;
  std::vector<unsigned long> lengths_;
  std::vector<my_bool> nulls_;
  std::vector<my_bool> errors_;
};

}  // namespace

Result<std::unique_ptr<Cursor>> MySQLConnImpl::Query(std::string_view sql, std::span<const Value> args, bool) {
  VOK_CHECK(guardSet(sql));
  if (args.empty()) {
    if (mysql_real_query(m_, sql.data(), sql.size()) != 0) return std::unexpected(serverError());
    MYSQL_RES* res = mysql_use_result(m_);
    if (!res && mysql_errno(m_) != 0) return std::unexpected(serverError());
    return std::unique_ptr<Cursor>(std::make_unique<TextCursor>(shared_from_this(), res));
  }
  MYSQL_STMT* s = VOK_TRY(takeStmt(sql));
  auto run = execStmt(s, args);
  if (!run) {
    putStmt(std::string(sql), s);
    return std::unexpected(run.error());
  }
  auto cursor = std::make_unique<StmtCursor>(shared_from_this(), s, std::string(sql));
  VOK_CHECK(cursor->Prepare());
  return std::unique_ptr<Cursor>(std::move(cursor));
}

Result<ConnPtr> OpenMySQL(const MySQLConfig& cfg) {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
  MYSQL* m = mysql_init(nullptr);
  if (!m) return std::unexpected(vesk::errorx::New("mysql: out of memory"));
  unsigned timeout = 10;
  mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  my_bool reconnect = 0;
  mysql_options(m, MYSQL_OPT_RECONNECT, &reconnect);
  std::string host, socket;
  unsigned port = 0;
  if (cfg.Net == "unix") {
    socket = cfg.Addr;
    host = "localhost";
  } else {
    size_t colon = cfg.Addr.rfind(':');
    host = cfg.Addr.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::from_chars(cfg.Addr.data() + colon + 1, cfg.Addr.data() + cfg.Addr.size(), port);
    unsigned proto = MYSQL_PROTOCOL_TCP;
    mysql_options(m, MYSQL_OPT_PROTOCOL, &proto);
  }
  unsigned long flags = cfg.ClientFoundRows ? CLIENT_FOUND_ROWS : 0;
  if (!mysql_real_connect(m, host.c_str(), cfg.User.c_str(), cfg.Passwd.c_str(),
                          cfg.DBName.empty() ? nullptr : cfg.DBName.c_str(), port,
                          socket.empty() ? nullptr : socket.c_str(), flags)) {
    Error err = NewMySQLError(mysql_errno(m), mysql_error(m));
    mysql_close(m);
    return std::unexpected(err);
  }
  // utf8mb4 whatever the server's default
  if (mysql_set_character_set(m, "utf8mb4") != 0) {
    Error err = NewMySQLError(mysql_errno(m), mysql_error(m));
    mysql_close(m);
    return std::unexpected(err);
  }
  return ConnPtr(std::make_shared<MySQLConnImpl>(m, cfg.Private));
}

}  // namespace pkg::dbx
