// Store backends and connection pools of the registry: where a store lives,
// the pools (one per SQLite file, one shared MySQL or in-memory pool), the
// store handle, listing stores, and removing or archiving a store's file.
#include "pkg/core/registry.h"

#include <algorithm>
#include <unordered_set>

#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"

namespace pkg::core {

using vesk::errorx::Errorf;
using vesk::errorx::Wrap;
using vesk::text::Sprintf;
namespace vfs = vesk::vfs;
namespace dbx = pkg::dbx;

namespace {

constexpr std::string_view kSideSuffixes[] = {"-wal", "-shm"};

Result<std::string> textCell(const dbx::Value& v) {
  if (v.kind() == pkg::sqx::ValueKind::Text) return std::get<std::string>(v.data);
  if (v.kind() == pkg::sqx::ValueKind::Bytes) return std::get<pkg::sqx::ByteString>(v.data).data;
  return std::unexpected(vesk::errorx::New("not a text"));
}

// The names of the shared in-memory database's tables, in the engine's
// order; the listing is closed on every way out.
Result<std::vector<std::string>> memoryTables(dbx::DB& pool) {
  auto rows = pool.Query("SELECT name FROM sqlite_master WHERE type = 'table'");
  if (!rows) return std::unexpected(Wrap(rows.error(), "list sqlite tables"));
  std::vector<std::string> out;
  while ((*rows)->Next()) {
    auto name = textCell((*rows)->Values().at(0));
    if (!name) return std::unexpected(Wrap(name.error(), "scan sqlite table name"));
    out.push_back(std::move(*name));
  }
  if ((*rows)->Err()) return std::unexpected(Wrap((*rows)->Err(), "list sqlite tables"));
  return out;
}

// The archiving moment as fourteen digits, UTC.
std::string archiveStamp(const vesk::clock::Clock& clock) {
  return clock.Now().In(vesk::timex::UTC()).Format("20060102150405");
}

}  // namespace

std::string TenantRegistry::tenantDBPath(std::string_view store) const {
  auto [tenant, env] = splitStore(store);
  return vfs::Join(storeDir(tenant, env), std::string_view("tenant.db"));
}

dbx::OpenOptions TenantRegistry::poolOptions() const {
  dbx::OpenOptions o;
  auto log = log_;
  o.Log = [log](const std::string& line) { log->Line(line); };
  return o;
}

Result<pkg::core::Backend> TenantRegistry::tenantBackend(Guarded& g, std::string_view store) {
  if (auto it = g.pinned.find(std::string(store)); it != g.pinned.end()) return it->second;
  if (db_.SharedMemory) return memoryTenantBackend(g, store);
  bool file = static_cast<bool>(fs_->Stat(tenantDBPath(store)));
  bool database = VOK_TRY(mysqlDatabaseExists(g, store));
  if (file && database) {
    auto archived = archiveTenantFile(g, store, "leftover");
    if (!archived) return std::unexpected(Errorf("archive tenant %q's leftover file: %w", store, archived.error()));
    logf("tenant %q had data on both backends: MySQL kept, file archived as %s", store, *archived);
    return pkg::core::Backend(kMySQL);
  }
  if (file) return pkg::core::Backend(kSQLite);
  if (database) return pkg::core::Backend(kMySQL);
  return pkg::core::Backend();
}

Result<pkg::core::Backend> TenantRegistry::currentBackend(std::string_view store) {
  // A store name from outside reaches a path and a database name only once
  // its tenant part has passed the name check.
  if (!IsTenantName(splitStore(store).first)) return std::unexpected(Errorf("%q: %w", store, ErrUnknownTenant()));
  auto g = lockWrite();
  return tenantBackend(*g, store);
}

Result<pkg::core::Backend> TenantRegistry::Backend(std::string_view tenant) {
  if (!IsTenantName(tenant)) return std::unexpected(Errorf("%q: %w", tenant, ErrUnknownTenant()));
  return currentBackend(tenant);
}

Result<bool> TenantRegistry::mysqlDatabaseExists(Guarded& g, std::string_view store) {
  if (db_.DSN.empty()) return false;
  auto pool = VOK_TRY(ensureServerPool(g));
  std::string name = physicalDatabase(store);
  auto v = pool->QueryValue("SELECT count(*) FROM information_schema.schemata WHERE schema_name = ?", {name});
  if (!v) return std::unexpected(Errorf("look up tenant database %q: %w", name, v.error()));
  switch (v->kind()) {
    case pkg::sqx::ValueKind::Int: return std::get<int64_t>(v->data) > 0;
    case pkg::sqx::ValueKind::Uint: return std::get<uint64_t>(v->data) > 0;
    default: return std::unexpected(Errorf("look up tenant database %q: the count is no integer", name));
  }
}

Result<pkg::core::Backend> TenantRegistry::memoryTenantBackend(Guarded& g, std::string_view store) {
  auto pool = VOK_TRY(ensureServerPool(g));
  std::vector<std::string> tables = VOK_TRY(memoryTables(*pool));
  auto [tenant, env] = splitStore(store);
  std::vector<Env> envs = VOK_TRY(envNames(tenant));
  std::string prefix = std::string(store) + "_";
  for (const auto& t : tables) {
    if (t.starts_with("sqlite_") || !t.starts_with(prefix)) continue;
    if (storeOfTable(tenant, t, envs) == store) return pkg::core::Backend(kSQLite);
  }
  return pkg::core::Backend();
}

Result<std::shared_ptr<dbx::DB>> TenantRegistry::tenantPool(Guarded& g, std::string_view store, const pkg::core::Backend& backend) {
  if (backend == kMySQL || db_.SharedMemory) return ensureServerPool(g);
  return openFilePool(g, store, false);
}

Result<std::shared_ptr<dbx::DB>> TenantRegistry::openFilePool(Guarded& g, std::string_view store, bool create) {
  if (auto it = g.filePools.find(std::string(store)); it != g.filePools.end()) return it->second;
  std::string path = tenantDBPath(store);
  if (!create && !fs_->Stat(path)) {
    return std::unexpected(Errorf(
        "tenant %q: its database file %s is not there; refusing to create one (a tenant is never born by being opened)",
        store, path));
  }
  std::string dir = vfs::Dir(path);
  if (auto made = fs_->MkdirAll(dir); !made) return std::unexpected(Errorf("create tenant folder %s: %w", dir, made.error()));
  vfs::HostPather* hp = fs_->AsHostPather();
  if (!hp) {
    return std::unexpected(
        Errorf("tenant %q: this filesystem has no host backing, so a SQLite tenant cannot be opened on it", store));
  }
  auto host = hp->HostPath(path);
  if (!host) return std::unexpected(Errorf("resolve database path for tenant %q: %w", store, host.error()));
  auto opened = dbx::OpenDatabase("", "sqlite3", *host, vesk::clock::NewUTC(), poolOptions());
  if (!opened) return std::unexpected(Errorf("open tenant database %s: %w", *host, opened.error()));
  std::shared_ptr<dbx::DB> pool(std::move(*opened));
  if (auto ping = pool->Ping(); !ping) {
    auto closed = pool->Close();
    if (!closed) return std::unexpected(Errorf("ping %s (close also failed: %v): %w", *host, closed.error(), ping.error()));
    return std::unexpected(Errorf("ping tenant database %s: %w", *host, ping.error()));
  }
  g.filePools[std::string(store)] = pool;
  return pool;
}

Result<std::shared_ptr<dbx::DB>> TenantRegistry::ensureServerPool(Guarded& g) {
  if (g.serverPool) return g.serverPool;
  std::shared_ptr<dbx::DB> pool;
  if (!db_.DSN.empty()) {
    auto opened = dbx::OpenDatabase("", "mysql", db_.DSN, vesk::clock::NewUTC(), poolOptions());
    if (!opened) return std::unexpected(Wrap(opened.error(), "open mysql server pool"));
    pool = std::move(*opened);
    pool->IsolationLevel = "READ COMMITTED";
  } else if (!db_.SharedMemory) {
    return std::unexpected(vesk::errorx::New(
        "this machine has no MySQL server configured, so there is no shared pool to open (every tenant here is a file)"));
  } else {
    auto opened = dbx::OpenDatabase("", "sqlite3", ":memory:", vesk::clock::NewUTC(), poolOptions());
    if (!opened) return std::unexpected(Wrap(opened.error(), "open in-memory sqlite pool"));
    pool = std::move(*opened);
    // Every store must see the same in-memory database: one connection.
    pool->SetMaxOpenConns(1);
    if (db_.MemoryImage) {
      if (auto loaded = pool->LoadMemoryImage(*db_.MemoryImage); !loaded) {
        auto closed = pool->Close();
        if (!closed) return std::unexpected(Wrap(loaded.error(), Sprintf("close also failed: %v", closed.error())));
        return std::unexpected(loaded.error());
      }
    }
    if (auto on = pool->Exec("PRAGMA foreign_keys = ON"); !on) {
      auto closed = pool->Close();
      if (!closed) return std::unexpected(Wrap(on.error(), Sprintf("enable foreign keys (close also failed: %v)", closed.error())));
      return std::unexpected(Wrap(on.error(), "enable foreign keys"));
    }
  }
  if (auto ping = pool->Ping(); !ping) {
    auto closed = pool->Close();
    if (!closed) return std::unexpected(Wrap(ping.error(), Sprintf("ping server pool (close also failed: %v)", closed.error())));
    return std::unexpected(Wrap(ping.error(), "ping server pool"));
  }
  g.serverPool = pool;
  return pool;
}

Result<std::unique_ptr<DB>> TenantRegistry::openTenantDB(Guarded& g, Tenant& tenant) {
  std::string store = tenant.Store();
  if (tenant.Backend.empty()) {
    pkg::core::Backend b = VOK_TRY(tenantBackend(g, store));
    if (b.empty()) return std::unexpected(Errorf("%q: %w", tenant.Name, ErrUnknownTenant()));
    tenant.Backend = std::move(b);
  }
  auto pool = VOK_TRY(tenantPool(g, store, tenant.Backend));
  return makeHandle(pool, tenant);
}

std::unique_ptr<DB> TenantRegistry::makeHandle(const std::shared_ptr<dbx::DB>& pool, const Tenant& tenant) {
  vesk::clock::ClockPtr clock = tenant.Clock();
  if (!clock) clock = vesk::clock::NewUTC();
  std::string store = tenant.Store();
  std::string database;
  if (tenant.Backend == kMySQL) database = physicalDatabase(store);
  else if (db_.SharedMemory) database = store;
  dbx::DBPtr handle = pool->Open(database);
  handle->Clock = std::move(clock);
  SQLLogPtr log;
  if (SQLTrace) {
    int64_t n = traceCounter_.fetch_add(1) + 1;
    log = std::make_shared<SQLLog>("db-" + std::to_string(n), SQLTrace);
  }
  return std::make_unique<DB>(std::move(handle), std::move(log));
}

Result<std::unique_ptr<DB>> TenantRegistry::OpenTenantDB(Tenant& tenant) {
  if (!IsTenantName(tenant.Name) || (!tenant.Env.empty() && !ValidEnv(tenant.Env.str()))) {
    return std::unexpected(Errorf("%q: %w", tenant.Store(), ErrUnknownTenant()));
  }
  auto g = lockWrite();
  return openTenantDB(*g, tenant);
}

Result<std::vector<std::string>> TenantRegistry::fileTenantNames(Guarded&) {
  auto entries = vfs::ReadDir(*fs_, root_);
  if (!entries) {
    if (!fs_->Stat(root_)) return std::vector<std::string>{};
    return std::unexpected(Errorf("list tenants dir %s: %w", root_, entries.error()));
  }
  std::vector<std::string> out;
  for (const auto& e : *entries) {
    if (!e.is_dir || !IsTenantName(e.name)) continue;
    if (fs_->Stat(tenantDBPath(e.name))) out.push_back(e.name);
  }
  return out;
}

Result<std::vector<std::string>> sqliteTenantNames(dbx::DB& pool) {
  std::vector<std::string> tables = VOK_TRY(memoryTables(pool));
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& t : tables) {
    if (t.starts_with("sqlite_")) continue;
    size_t cut = t.find('_');
    if (cut == std::string::npos) continue;
    std::string tenant = t.substr(0, cut);
    if (!IsTenantName(tenant) || !seen.insert(tenant).second) continue;
    out.push_back(std::move(tenant));
  }
  return out;
}

std::vector<std::string> unionTenantNames(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> out(a);
  out.insert(out.end(), b.begin(), b.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Result<std::vector<std::string>> TenantRegistry::Names() {
  auto g = lockWrite();
  std::vector<std::string> names;
  if (db_.SharedMemory) {
    auto pool = VOK_TRY(ensureServerPool(*g));
    names = unionTenantNames(VOK_TRY(sqliteTenantNames(*pool)), {});
  } else {
    names = VOK_TRY(fileTenantNames(*g));
    std::vector<std::string> databases;
    if (!db_.DSN.empty()) {
      auto pool = VOK_TRY(ensureServerPool(*g));
      auto rows = pool->Query("SELECT schema_name FROM information_schema.schemata WHERE schema_name LIKE ?",
                              {db_.Prefix + "%"});
      if (!rows) return std::unexpected(Wrap(rows.error(), "list tenant databases"));
      while ((*rows)->Next()) {
        auto name = textCell((*rows)->Values().at(0));
        if (!name || !name->starts_with(db_.Prefix)) continue;
        std::string tenant = name->substr(db_.Prefix.size());
        if (IsTenantName(tenant)) databases.push_back(std::move(tenant));
      }
      if ((*rows)->Err()) return std::unexpected(Wrap((*rows)->Err(), "list tenant databases"));
    }
    names = unionTenantNames(names, databases);
  }
  std::erase(names, std::string(kPlatformStore));
  return names;
}

Result<void> TenantRegistry::closeFilePool(Guarded& g, std::string_view store) {
  auto it = g.filePools.find(std::string(store));
  if (it == g.filePools.end()) return {};
  auto pool = std::move(it->second);
  g.filePools.erase(it);
  if (auto closed = pool->Close(); !closed) return std::unexpected(Errorf("close tenant %q pool: %w", store, closed.error()));
  return {};
}

Result<void> TenantRegistry::removeTenantFile(Guarded& g, std::string_view store) {
  VOK_CHECK(closeFilePool(g, store));
  std::string path = tenantDBPath(store);
  for (std::string p : {path, path + std::string(kSideSuffixes[0]), path + std::string(kSideSuffixes[1])}) {
    if (auto r = fs_->RemoveAll(p); !r) return std::unexpected(Errorf("remove %s: %w", p, r.error()));
  }
  return {};
}

Result<std::string> TenantRegistry::archiveTenantFile(Guarded& g, std::string_view store, std::string_view reason) {
  std::string path = tenantDBPath(store);
  std::string wal = path + std::string(kSideSuffixes[0]);
  // Fold the write-ahead log into the file before it is renamed, so that no
  // committed write stays behind in a side file that is then removed.
  auto walInfo = fs_->Stat(wal);
  bool walHolds = walInfo && walInfo->size > 0;
  if (walHolds || g.filePools.contains(std::string(store))) {
    auto pool = openFilePool(g, store, false);
    if (!pool) return std::unexpected(Errorf("checkpoint %s: %w", path, pool.error()));
    // on the write connection: the read pool refuses what may write
    auto row = (*pool)->schemaQueryRow("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!row) return std::unexpected(Errorf("checkpoint %s: %w", path, row.error()));
    if (!row->empty() && !(*row)[0].IsNull() && (*row)[0].kind() == pkg::sqx::ValueKind::Int &&
        std::get<int64_t>((*row)[0].data) != 0) {
      return std::unexpected(Errorf("checkpoint %s: the database is busy", path));
    }
  }
  VOK_CHECK(closeFilePool(g, store));
  if (auto w = fs_->Stat(wal); w && w->size > 0) {
    return std::unexpected(Errorf("checkpoint %s: %s still holds frames", path, wal));
  }
  std::string archived = path + "." + std::string(reason) + "-" + archiveStamp(*clock_);
  if (auto r = fs_->Rename(path, archived); !r) return std::unexpected(Errorf("rename %s: %w", path, r.error()));
  for (auto suffix : kSideSuffixes) {
    std::string p = path + std::string(suffix);
    if (auto r = fs_->RemoveAll(p); !r) return std::unexpected(Errorf("remove %s: %w", p, r.error()));
  }
  return archived;
}

Result<std::string> TenantRegistry::MemoryImage() {
  if (!db_.SharedMemory) return std::unexpected(vesk::errorx::New("only the harness's in-memory database has an image"));
  auto g = lockWrite();
  auto pool = VOK_TRY(ensureServerPool(*g));
  return pool->MemoryImage();
}

}  // namespace pkg::core
