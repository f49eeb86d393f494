#include "pkg/dbx/db.h"

#include <cstdio>

#include "pkg/dbx/db_internal.h"
#include "pkg/dbx/decimal.h"
#include "pkg/dbx/deadline.h"
#include "pkg/dbx/mysql.h"
#include "pkg/dbx/sqlite.h"
#include "pkg/dbx/tx_state.h"
#include "vesk/text/gofmt.h"
#include "vesk/timex/time.h"

namespace pkg::dbx {

using vesk::errorx::Errorf;
using vesk::errorx::Wrap;
using vesk::text::Sprintf;

namespace {

std::string durationText(Duration d) { return vesk::timex::FormatDuration(d); }

Error errTxDone() {
  static const Error err = vesk::errorx::New("sql: transaction has already been committed or rolled back");
  return err;
}

// The last element of the folder part of a file path ("…/acme/tenant.db"
// gives "acme").
std::string folderName(std::string_view text) {
  std::string_view path = text.substr(0, text.find('?'));
  if (path.starts_with("file:")) path.remove_prefix(5);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view dir = path.substr(0, slash);
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  if (dir.empty()) return "/";
  size_t s2 = dir.rfind('/');
  return std::string(s2 == std::string_view::npos ? dir : dir.substr(s2 + 1));
}

}  // namespace

Result<DBPtr> OpenDatabase(std::string_view name, std::string_view driver, std::string_view conntext,
                           vesk::clock::ClockPtr clock, OpenOptions options) {
  Startup();
  auto shared = std::make_shared<Shared>();
  shared->options = std::move(options);
  if (shared->options.RenderCacheEntries > 0) {
    shared->renders =
        std::make_shared<RenderCache>(shared->options.RenderCacheEntries, shared->options.RenderCacheBytes);
  }
  shared->label = std::string(name);
  if (driver == "sqlite3") {
    std::string text = AddConnOption(conntext, "_stmt_cache_size", "32");
    SQLiteConnText parsed = VOK_TRY(ParseSQLiteConnText(text));
    shared->sqlite = true;
    shared->decimals = std::make_shared<DecimalCache>();
    shared->memory = parsed.Memory;
    shared->readText = text;
    bool file = !parsed.Memory;
    // The read pool of a file must never write: query_only, and writing
    // statements refused on the read path.
    shared->read = ConnPool::New(
        [text, file]() -> Result<ConnPtr> {
          auto c = OpenSQLite(text, file);
          if (!c) return std::unexpected(c.error());
          return ConnPtr(std::move(*c));
        },
        parsed.Memory);
    if (file) {
      std::string wtext = AddConnOption(text, "_txlock", "immediate");
      shared->writeText = wtext;
      auto parsedW = ParseSQLiteConnText(wtext);
      if (!parsedW) {
        auto closed = shared->read->Close();
        if (!closed) return std::unexpected(Wrap(parsedW.error(), Sprintf("open the write pool (close also failed: %v)", closed.error())));
        return std::unexpected(Wrap(parsedW.error(), "open the write pool"));
      }
      shared->write = ConnPool::New([wtext]() -> Result<ConnPtr> {
        auto c = OpenSQLite(wtext, false);
        if (!c) return std::unexpected(c.error());
        return ConnPtr(std::move(*c));
      });
      shared->write->SetMaxOpenConns(1);
      shared->label = folderName(conntext);
    }
  } else {
    auto cfg = ParseMySQLDSN(conntext);
    if (!cfg) return std::unexpected(Wrap(cfg.error(), "parse the mysql dsn"));
    cfg->ClientFoundRows = true;
    cfg->Private = shared->options.PrivateMySQLPool;
    shared->readText = FormatMySQLDSN(*cfg);
    MySQLConfig c = *cfg;
    shared->read = ConnPool::New([c]() { return OpenMySQL(c); });
  }
  DBPtr db(new DB());
  db->shared_ = std::move(shared);
  db->Clock = std::move(clock);
  db->Driver = std::string(driver);
  db->Database = std::string(name);
  return db;
}

// A handle dropped with its transaction open must not hand a connection in
// mid-transaction back to the pool: roll back, then give it back.
DB::~DB() {
  if (!tx_ || borrowedTx_) return;
  {
    std::lock_guard lock(tx_->mu);
    if (!tx_->done) (void)tx_->conn->Rollback();
    tx_->done = true;
  }
  endTx(false, Error());
}

const std::string& DB::Label() const { return shared_->label; }
const RenderCache* DB::Renders() const { return shared_->renders.get(); }
bool DB::HasWritePool() const { return writePool() != nullptr; }
const std::string& DB::ReadConnText() const { return shared_->readText; }
const std::string& DB::WriteConnText() const { return shared_->writeText; }

std::shared_ptr<ConnPool> DB::writePool() const {
  std::lock_guard lock(shared_->mu);
  return shared_->write;
}

void DB::log(const std::string& line) const {
  if (shared_->options.Log) {
    shared_->options.Log(line);
    return;
  }
  std::fputs((line + "\n").c_str(), stderr);
}

vesk::timex::ZonePtr DB::zone() const { return Clock ? Clock->Location() : vesk::timex::UTC(); }

DBPtr DB::Open(std::string_view database) const {
  DBPtr db(new DB());
  db->shared_ = shared_;
  db->Clock = Clock;
  db->Driver = Driver;
  db->Database = std::string(database);
  db->Prefix = Prefix;
  db->Readonly = Readonly;
  db->IsolationLevel = IsolationLevel;
  db->TxTimeout = TxTimeout;
  return db;
}

void DB::ReadInside(const DB& other) {
  tx_ = other.tx_;
  lost_ = other.lost_;
  Readonly = true;
  borrowedTx_ = true;
}

Result<void> DB::Ping() {
  VOK_CHECK(shared_->read->Ping());
  if (auto w = writePool()) VOK_CHECK(w->Ping());
  return {};
}

Error DB::waitedError(const Error& err) const {
  if (err.kind() != vesk::errorx::Kind::Deadline) return err;
  return Errorf("waited %v for the write turn on %q — a transaction ahead of this one is holding the file's only writer: %w",
                durationText(shared_->options.WriteTurnWait), shared_->label, err);
}

Result<Lease> DB::takeTurn() {
  auto pool = writePool();
  if (!pool) return std::unexpected(ErrPoolClosed());
  auto lease = pool->Take(std::chrono::steady_clock::now() + shared_->options.WriteTurnWait);
  if (!lease) return std::unexpected(waitedError(lease.error()));
  return lease;
}

Result<ExecResult> DB::execOnTurn(Lease& lease, std::string_view sql, const Args& args) {
  std::optional<SteadyTime> deadline;
  if (TxTimeout.count() > 0) deadline = std::chrono::steady_clock::now() + TxTimeout;
  lease->SetDeadline(deadline);
  auto r = lease->Exec(sql, args);
  lease->SetDeadline(std::nullopt);
  if (!r && deadline && std::chrono::steady_clock::now() >= *deadline) {
    r = std::unexpected(Errorf("the statement ran past TxTimeout=%v on %q: %w", durationText(TxTimeout), shared_->label, r.error()));
  }
  auto released = lease.Release();
  if (!r && !released) return std::unexpected(Wrap(r.error(), Sprintf("releasing the writer also failed: %v", released.error())));
  if (!released) return std::unexpected(Wrap(released.error(), "release the writer"));
  return r;
}

Result<ExecResult> DB::execInTx(std::string_view sql, const Args& args) {
  if (lost_) return std::unexpected(lost_);
  Result<ExecResult> r;
  {
    std::lock_guard lock(tx_->mu);
    if (tx_->ended) return std::unexpected(tx_->ended);
    if (tx_->done) return std::unexpected(errTxDone());
    r = tx_->conn->Exec(sql, args);
  }
  if (!r) (void)EndedByServer(r.error());
  return r;
}

Result<ExecResult> DB::Exec(std::string_view sql, const Args& args) {
  if (Readonly) return std::unexpected(ErrReadOnly());
  if (tx_) return execInTx(sql, args);
  auto pool = writePool();
  if (!pool) {
    Lease lease = VOK_TRY(shared_->read->Take());
    auto r = lease->Exec(sql, args);
    auto released = lease.Release();
    if (!r) return r;
    if (!released) return std::unexpected(released.error());
    return r;
  }
  Lease lease = VOK_TRY(takeTurn());
  return execOnTurn(lease, sql, args);
}

RenderOptions DB::renderOptions(bool stored) const {
  RenderOptions o;
  o.Database = Database;
  o.Prefix = Prefix;
  o.Driver = Driver.empty() ? "mysql" : Driver;
  o.Clock = Clock ? Clock : vesk::clock::NewUTC();
  if (shared_->decimals) {
    // A fresh catalog per rendering: it reads the schema version once. It
    // reads the schema through this handle but leaves its state as it is.
    o.Decimals = newDecimalCatalog(const_cast<DB*>(this));
    o.HasDecimalCatalog = true;
  }
  o.Stored = stored && Driver == "sqlite3";
  return o;
}

Result<void> DB::renderCached(const Statement& q, bool stored, bool trustSelect, CachedRender& out) const {
  if (q.Err) return std::unexpected(q.Err);
  RenderCache* cache = shared_->renders.get();
  const bool decimals = shared_->decimals != nullptr;
  RenderKey key;
  key.text = q.Text;
  key.database = Database;
  key.prefix = Prefix;
  key.driver = Driver.empty() ? std::string_view("mysql") : std::string_view(Driver);
  key.stored = stored && Driver == "sqlite3";
  key.decimals = decimals;
  key.args = q.Values;
  RenderLookup lookup;
  // A parsed Query is rendered each time: its nodes may have been edited
  // since; the engine's statement cache still keys it by its text.
  const bool keyed = cache && !q.Query && RenderCache::Prepare(key, lookup);
  if (keyed) {
    if (auto e = cache->Find(key, lookup)) {
      bool fresh = true;
      if (e->version >= 0 && !(trustSelect && e->select)) {
        auto v = const_cast<DB*>(this)->schemaVersion();
        fresh = v && *v == e->version;
      }
      if (fresh) {
        out.hit = true;
        if (trustSelect && e->origins.size() <= out.few.size()) {
          out.fewLen = RenderCache::BindInto(*e, q.Values, out.few);
        } else {
          out.r.Values = RenderCache::Bind(*e, q.Values);
        }
        out.entry = std::move(e);
        return {};
      }
    }
  }
  const uint64_t epoch = keyed ? cache->Epoch() : 0;
  RenderOptions opts = renderOptions(stored);
  sqx::RenderTrace trace;
  bool select = false;
  auto r = RenderTraced(q, opts, keyed ? &trace : nullptr, &select);
  if (!r) return std::unexpected(r.error());
  out.r = std::move(*r);
  if (keyed && trace.reusable && trace.origins.size() == out.r.Values.size() && cache->Admit(lookup)) {
    auto e = std::make_shared<RenderEntry>();
    e->text = key.text;
    e->database = key.database;
    e->prefix = key.prefix;
    e->driver = key.driver;
    e->stored = key.stored;
    e->decimals = key.decimals;
    e->shape = lookup.Shape();
    e->hash = lookup.hash;
    e->sql = out.r.SQL;
    e->origins = std::move(trace.origins);
    e->constants.resize(e->origins.size());
    for (size_t i = 0; i < e->origins.size(); i++) {
      if (e->origins[i].arg < 0) e->constants[i] = out.r.Values[i];
    }
    e->version = opts.HasDecimalCatalog ? decimalCatalogVersion(opts.Decimals) : -1;
    e->epoch = epoch;
    e->select = select;
    out.entry = e;
    cache->Store(std::move(e));
  }
  return {};
}

Result<Rendered> DB::ToSql(const Statement& q) const {
  CachedRender r;
  VOK_CHECK(renderCached(q, false, false, r));
  return Rendered{r.TakeSQL(), std::move(r.r.Values)};
}

Result<Rendered> DB::ToSqlStored(const Statement& q) const {
  CachedRender r;
  VOK_CHECK(renderCached(q, true, false, r));
  return Rendered{r.TakeSQL(), std::move(r.r.Values)};
}

ExecQueryResult DB::ExecQuery(const Statement& q) {
  ExecQueryResult out;
  if (Readonly || tx_ || !writePool()) {
    auto rendered = ToSql(q);
    if (!rendered) {
      out.Err = Wrap(rendered.error(), "render");
      return out;
    }
    out.SQL = rendered->SQL;
    auto r = Exec(rendered->SQL, rendered->Values);
    if (r) out.Result = *r;
    else out.Err = r.error();
    return out;
  }
  auto lease = takeTurn();
  if (!lease) {
    out.Err = lease.error();
    return out;
  }
  // Rendered inside the turn: rendering may read the schema.
  auto rendered = ToSql(q);
  if (!rendered) {
    out.Err = Wrap(rendered.error(), "render");
    return out;
  }
  out.SQL = rendered->SQL;
  auto r = execOnTurn(*lease, rendered->SQL, rendered->Values);
  if (r) out.Result = *r;
  else out.Err = r.error();
  return out;
}

Result<RowsPtr> DB::queryOn(const std::shared_ptr<ConnPool>& pool, std::string_view sql,
                            std::span<const Value> args, bool readPath) {
  Lease lease = VOK_TRY(pool->Take());
  auto cur = lease->Query(sql, args, readPath);
  if (!cur) return std::unexpected(cur.error());
  return std::make_unique<Rows>(std::move(*cur), std::move(lease), nullptr);
}

Result<RowsPtr> DB::queryInTx(std::string_view sql, std::span<const Value> args) {
  std::lock_guard lock(tx_->mu);
  if (tx_->ended) return std::unexpected(tx_->ended);
  // a handle reading inside another's transaction that has since ended
  if (tx_->done) return std::unexpected(errTxDone());
  auto cur = tx_->conn->Query(sql, args, Readonly && shared_->sqlite);
  if (!cur) return std::unexpected(cur.error());
  return std::make_unique<Rows>(std::move(*cur), Lease(), tx_);
}

Result<RowsPtr> DB::Query(std::string_view sql, const Args& args) { return query(sql, args); }

Result<RowsPtr> DB::query(std::string_view sql, std::span<const Value> args) {
  if (tx_) {
    if (lost_) return std::unexpected(lost_);
    auto r = queryInTx(sql, args);
    if (!r) (void)EndedByServer(r.error());
    return r;
  }
  // A file's read pool never writes (its write pool is there until Close,
  // and after Close the read pool refuses anyway).
  bool readPath = shared_->sqlite && (!shared_->memory || Readonly);
  return queryOn(shared_->read, sql, args, readPath);
}

Result<RowsPtr> DB::Query(const Statement& q) {
  CachedRender first;
  if (auto made = renderCached(q, false, true, first); !made) return std::unexpected(Wrap(made.error(), "render"));
  auto rows = query(first.SQL(), first.Values());
  const RenderEntryPtr& e = first.entry;
  if (!first.hit || !e->select || e->version < 0) return rows;
  // A SELECT taken from the cache without reading the schema version: it
  // stands when the statement ran (or failed) under the version it was
  // rendered for.
  int64_t ran = rows ? (*rows)->SchemaVersion() : -1;
  if (ran >= 0 && ran == e->version) return rows;
  if (rows) (void)(*rows)->Close();  // the connection goes back before any other read
  if (ran < 0) {
    auto v = schemaVersion();
    if (v && *v == e->version) {
      if (!rows) return rows;
      return query(first.SQL(), first.Values());
    }
  }
  shared_->renders->Drop(*e);
  CachedRender again;
  if (auto made = renderCached(q, false, false, again); !made) return std::unexpected(Wrap(made.error(), "render"));
  return query(again.SQL(), again.Values());
}

namespace {

// The first row's values, the rows closed; no row is the NoRows error.
Result<std::vector<Value>> firstRow(const RowsPtr& rows) {
  if (!rows->Next()) {
    Error err = rows->Err();
    (void)rows->Close();
    if (err) return std::unexpected(err);
    return std::unexpected(vesk::errorx::New("sql: no rows in result set", vesk::errorx::Kind::NoRows));
  }
  std::vector<Value> out = rows->Values();
  VOK_CHECK(rows->Close());
  return out;
}

}  // namespace

Result<std::vector<Value>> DB::QueryRow(std::string_view sql, const Args& args) {
  RowsPtr rows = VOK_TRY(Query(sql, args));
  return firstRow(rows);
}

Result<Value> DB::QueryValue(std::string_view sql, const Args& args) {
  RowsPtr rows = VOK_TRY(Query(sql, args));
  auto read = ToTableLimit(*rows, 1, zone());
  auto closed = rows->Close();
  if (!read) return std::unexpected(read.error());
  if (!closed) return std::unexpected(closed.error());
  auto& t = *read->table;
  if (!t.Rows || t.Rows->empty()) return Value();
  if (t.Columns.size() != 1) return std::unexpected(Errorf("the query returned %d columns", static_cast<int64_t>(t.Columns.size())));
  return (*t.Rows)[0].Values[0];
}

Result<RowsPtr> DB::schemaQuery(std::string_view sql, const Args& args) {
  if (tx_) {
    if (lost_) return std::unexpected(lost_);
    return queryInTx(sql, args);
  }
  if (auto pool = writePool()) return queryOn(pool, sql, args, false);
  return queryOn(shared_->read, sql, args, false);
}

Result<std::vector<Value>> DB::schemaQueryRow(std::string_view sql, const Args& args) {
  RowsPtr rows = VOK_TRY(schemaQuery(sql, args));
  return firstRow(rows);
}

Result<void> DB::Close() {
  if (tx_) {
    {
      std::lock_guard lock(tx_->mu);
      if (!tx_->done) (void)tx_->conn->Rollback();
      tx_->done = true;
    }
    for (auto it = onUndo_.rbegin(); it != onUndo_.rend(); ++it) (*it)();
    afterCommit_.clear();
    onUndo_.clear();
    marks_.clear();
    lost_ = Error();
    Deadlines::Cancel(tx_->timer);
    {
      std::lock_guard lock(tx_->mu);
      (void)tx_->lease.Release();
    }
    tx_.reset();
    txStart_.reset();
  }
  std::shared_ptr<ConnPool> w;
  {
    std::lock_guard lock(shared_->mu);
    w = std::move(shared_->write);
    shared_->write.reset();
  }
  Result<void> wr = w ? w->Close() : Result<void>();
  auto rr = shared_->read->Close();
  if (!rr) return rr;
  return wr;
}

void DB::SetMaxOpenConns(int n) { shared_->read->SetMaxOpenConns(n); }
void DB::SetMaxIdleConns(int n) { shared_->read->SetMaxIdleConns(n); }
void DB::SetConnMaxLifetime(Duration d) { shared_->read->SetConnMaxLifetime(d); }
void DB::SetConnMaxIdleTime(Duration d) { shared_->read->SetConnMaxIdleTime(d); }
PoolStats DB::Stats() const { return shared_->read->Stats(); }
Result<Lease> DB::Conn() { return shared_->read->Take(); }

}  // namespace pkg::dbx
