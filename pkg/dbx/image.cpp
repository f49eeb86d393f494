// Memory images of the in-memory SQLite database: saved by serialising,
// loaded through a temporary connection and the online backup.
#include <cstring>

#include "pkg/dbx/db.h"
#include "pkg/dbx/db_internal.h"
#include "pkg/dbx/sqlite.h"
#include "vesk/text/gofmt.h"

namespace pkg::dbx {

using vesk::errorx::Errorf;
using vesk::errorx::Wrap;

namespace {

using RawFn = std::function<Result<void>(sqlite3*)>;

Result<void> withRaw(const std::shared_ptr<ConnPool>& pool, const RawFn& fn) {
  auto lease = pool->Take();
  if (!lease) return std::unexpected(Wrap(lease.error(), "take a SQLite connection"));
  auto* conn = dynamic_cast<SQLiteConn*>(lease->conn().get());
  if (!conn) return std::unexpected(Errorf("the connection is a %s, not SQLite's", "*dbx.mysqlConn"));
  auto r = fn(conn->LendRaw());
  auto released = lease->Release();
  if (!r) return r;
  if (!released) return std::unexpected(Wrap(released.error(), "release a SQLite connection"));
  return {};
}

Error sqliteErr(sqlite3* db, int rc) {
  return Error(std::make_shared<SQLiteError>(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

}  // namespace

Result<std::string> DB::MemoryImage() {
  if (Driver != "sqlite3" || HasWritePool()) {
    return std::unexpected(Errorf("a memory image is for the in-memory SQLite database only (driver %s)", Driver));
  }
  std::string out;
  VOK_CHECK(withRaw(shared_->read, [&](sqlite3* db) -> Result<void> {
    sqlite3_int64 size = 0;
    unsigned char* data = sqlite3_serialize(db, "main", &size, 0);
    if (!data) return std::unexpected(Wrap(sqliteErr(db, SQLITE_NOMEM), "serialize the in-memory database"));
    out.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    sqlite3_free(data);
    return {};
  }));
  return out;
}

Result<void> DB::LoadMemoryImage(std::string_view image) {
  if (Driver != "sqlite3" || HasWritePool()) {
    return std::unexpected(Errorf("a memory image is for the in-memory SQLite database only (driver %s)", Driver));
  }
  auto temp = ConnPool::New(
      []() -> Result<ConnPtr> {
        auto c = OpenSQLite(":memory:?_stmt_cache_size=32");
        if (!c) return std::unexpected(Wrap(c.error(), "open a connection for the image"));
        return ConnPtr(std::move(*c));
      },
      true);
  temp->SetMaxOpenConns(1);
  auto loaded = withRaw(shared_->read, [&](sqlite3* target) -> Result<void> {
    return withRaw(temp, [&](sqlite3* source) -> Result<void> {
      auto* buf = static_cast<unsigned char*>(sqlite3_malloc64(image.size() ? image.size() : 1));
      if (!buf) return std::unexpected(Wrap(sqliteErr(source, SQLITE_NOMEM), "open the in-memory database image"));
      if (!image.empty()) std::memcpy(buf, image.data(), image.size());
      int rc = sqlite3_deserialize(source, "main", buf, static_cast<sqlite3_int64>(image.size()),
                                   static_cast<sqlite3_int64>(image.size()),
                                   SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
      if (rc != SQLITE_OK) return std::unexpected(Wrap(sqliteErr(source, rc), "open the in-memory database image"));
      sqlite3_backup* b = sqlite3_backup_init(target, "main", source, "main");
      if (!b) return std::unexpected(Wrap(sqliteErr(target, sqlite3_errcode(target)), "copy the in-memory database image"));
      int step = sqlite3_backup_step(b, -1);
      int fin = sqlite3_backup_finish(b);
      if (step != SQLITE_DONE) return std::unexpected(Wrap(sqliteErr(target, step), "copy the in-memory database image"));
      if (fin != SQLITE_OK) return std::unexpected(Wrap(sqliteErr(target, fin), "copy the in-memory database image"));
      return {};
    });
  });
  auto closed = temp->Close();
  // Renderings kept for the old contents may not fit the new schema.
  if (shared_->renders) shared_->renders->Forget();
  if (!loaded) return loaded;
  if (!closed) return std::unexpected(Wrap(closed.error(), "close the image's connection"));
  return {};
}

}  // namespace pkg::dbx
