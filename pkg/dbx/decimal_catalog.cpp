// The decimal catalog: which columns of a table are exact decimals, read
// from the SQLite schema and cached per handle for one schema version.
#include <algorithm>

#include "pkg/dbx/db.h"
#include "pkg/dbx/db_internal.h"
#include "pkg/dbx/decimal.h"
#include "pkg/dbx/tx_state.h"
#include "pkg/sqx/decimal.h"
#include "vesk/text/gofmt.h"

namespace pkg::dbx {

namespace errorx = vesk::errorx;

// ---- the cache ----

std::optional<sqx::CatalogTablePtr> DecimalCache::lookup(int64_t version, const std::string& key) {
  std::lock_guard lock(mu_);
  if (!tables_ || version_ != version) {
    tables_.emplace();
    version_ = version;
  }
  auto it = tables_->find(key);
  if (it == tables_->end()) return std::nullopt;
  return it->second;
}

void DecimalCache::store(int64_t version, const std::string& key, sqx::CatalogTablePtr table) {
  std::lock_guard lock(mu_);
  // An answer read under an older schema stays out of a newer map.
  if (!tables_ || version_ != version) return;
  if (tables_->size() >= kMaxTables) tables_->clear();
  (*tables_)[key] = std::move(table);
}

void DecimalCache::forget() {
  std::lock_guard lock(mu_);
  tables_.reset();
}

void DB::emptyDecimalCache() {
  if (shared_ && shared_->decimals) shared_->decimals->forget();
  // Renderings read the same catalog.
  if (shared_ && shared_->renders) shared_->renders->Forget();
}

// ---- the handle's schema reads ----

namespace {

// Reads every row of a cursor or fails.
Result<std::vector<std::vector<Value>>> allRows(Cursor& cur) {
  std::vector<std::vector<Value>> rows;
  std::vector<Value> row;
  for (;;) {
    auto more = cur.Next(row);
    if (!more) {
      (void)cur.Close();
      return std::unexpected(more.error());
    }
    if (!*more) break;
    rows.push_back(row);
  }
  VOK_CHECK(cur.Close());
  return rows;
}

Result<std::vector<std::vector<Value>>> allRows(RowsPtr rows) {
  std::vector<std::vector<Value>> out;
  while (rows->Next()) out.push_back(rows->Values());
  Error err = rows->Err();
  auto closed = rows->Close();
  if (err) return std::unexpected(err);
  if (!closed) return std::unexpected(closed.error());
  return out;
}

std::string textOf(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v.data)) return *s;
  if (auto* b = std::get_if<sqx::ByteString>(&v.data)) return b->data;
  return {};
}

}  // namespace

Result<int64_t> DB::schemaVersion() {
  constexpr std::string_view sql = "PRAGMA schema_version";
  Result<std::vector<std::vector<Value>>> rows;
  if (tx_) {
    auto r = queryInTx(sql, {});
    if (!r) return std::unexpected(errorx::Wrap(r.error(), "read the schema version"));
    rows = allRows(std::move(*r));
  } else {
    auto lease = shared_->read->Take();
    if (!lease) return std::unexpected(errorx::Wrap(lease.error(), "read the schema version"));
    auto cur = (*lease)->Query(sql, {}, false);
    if (!cur) return std::unexpected(errorx::Wrap(cur.error(), "read the schema version"));
    rows = allRows(**cur);
  }
  if (!rows) return std::unexpected(errorx::Wrap(rows.error(), "read the schema version"));
  if (rows->empty() || rows->front().empty()) return std::unexpected(errorx::New("read the schema version: no rows"));
  const Value& v = rows->front().front();
  if (auto* i = std::get_if<int64_t>(&v.data)) return *i;
  return std::unexpected(errorx::New("read the schema version: not an integer"));
}

Result<std::vector<sqx::CatalogColumn>> DB::readDecimalColumns(std::string_view table) {
  const std::string sql = "PRAGMA table_xinfo(" + quoteIdent(table) + ")";
  auto wrap = [&](const Error& err) { return std::unexpected(errorx::Wrap(err, vesk::text::Sprintf("read the columns of %s", table))); };
  Result<std::vector<std::vector<Value>>> rows;
  if (tx_) {
    auto r = queryInTx(sql, {});
    if (!r) return wrap(r.error());
    rows = allRows(std::move(*r));
  } else {
    auto lease = shared_->read->Take();
    if (!lease) return std::unexpected(errorx::Wrap(lease.error(), "take a read connection"));
    // Counting the schema's rows makes this connection load the current schema.
    auto count = (*lease)->Query("SELECT COUNT(*) FROM sqlite_master", {}, false);
    if (!count) return std::unexpected(errorx::Wrap(count.error(), "load the current schema"));
    auto counted = allRows(**count);
    if (!counted) return std::unexpected(errorx::Wrap(counted.error(), "load the current schema"));
    auto cur = (*lease)->Query(sql, {}, false);
    if (!cur) return wrap(cur.error());
    rows = allRows(**cur);
  }
  if (!rows) return wrap(rows.error());
  std::vector<sqx::CatalogColumn> cols;
  cols.reserve(rows->size());
  for (const auto& row : *rows) {
    if (row.size() < 7) return wrap(errorx::New("a row of the table information is short"));
    sqx::CatalogColumn c;
    c.Name = textOf(row[1]);
    auto scale = sqx::DecimalScale(textOf(row[2]));
    if (!scale) return std::unexpected(errorx::Wrap(scale.error(), vesk::text::Sprintf("%s.%s", table, c.Name)));
    c.Scale = *scale;
    const int64_t* hidden = std::get_if<int64_t>(&row[6].data);
    c.Generated = hidden && (*hidden == 2 || *hidden == 3);
    cols.push_back(std::move(c));
  }
  return cols;
}

// ---- the catalog of one rendering ----

class decimalCatalog final : public sqx::DecimalCatalog {
 public:
  explicit decimalCatalog(DB* db) : db_(db) {}

  Result<sqx::CatalogTablePtr> Table(std::string_view name) override {
    if (!read_) {
      version_ = VOK_TRY(db_->schemaVersion());
      read_ = true;
    }
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    DecimalCache& cache = *db_->shared_->decimals;
    if (auto hit = cache.lookup(version_, key)) return *hit;
    auto cols = VOK_TRY(db_->readDecimalColumns(name));
    sqx::CatalogTablePtr table = cols.empty() ? nullptr : sqx::NewCatalogTable(std::move(cols));
    cache.store(version_, key, table);
    return table;
  }

  int64_t version() const { return read_ ? version_ : -1; }

 private:
  DB* db_;
  int64_t version_ = 0;
  bool read_ = false;
};

sqx::DecimalCatalogPtr newDecimalCatalog(DB* db) { return std::make_shared<decimalCatalog>(db); }

int64_t decimalCatalogVersion(const sqx::DecimalCatalogPtr& catalog) {
  auto* c = dynamic_cast<const decimalCatalog*>(catalog.get());
  return c ? c->version() : -1;
}

}  // namespace pkg::dbx
