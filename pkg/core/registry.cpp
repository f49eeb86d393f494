#include "pkg/core/registry.h"
#include "pkg/core/random.h"


#include <algorithm>
#include <cerrno>

#include "vesk/locale/program.h"
#include "vesk/text/unicode.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/host.h"
#include "vesk/vfs/path.h"
#include "vesk/vfs/quota.h"
#include "vesk/vfs/rooted.h"

namespace pkg::core {

using vesk::errorx::Errorf;
using vesk::errorx::Wrap;
namespace vfs = vesk::vfs;

const Error& ErrUnknownTenant() {
  static const Error err = vesk::errorx::New("unknown tenant");
  return err;
}
const Error& ErrTenantNameTaken() {
  static const Error err = vesk::errorx::New("tenant name taken");
  return err;
}
const Error& ErrPlatformNotTenant() {
  static const Error err = vesk::errorx::New("the platform's database is not a tenant");
  return err;
}

std::string FencedError::Text() const { return "email: " + Address + " is not in this machine's allowed_recipients"; }

namespace {

constexpr std::string_view kMarkerName = ".gitignore";
constexpr std::string_view kMarkerText = "# This folder holds tenant data, not code.\n*\n";

// 32 bytes from the kernel's random source as 64 hex characters.
Result<std::string> mintBootSecret() {
  auto secret = RandomHex(32);
  if (!secret) return std::unexpected(Wrap(secret.error(), "mint the boot secret"));
  return secret;
}

Result<void> applyDefaults(Config& cfg) {
  if (cfg.TenantsDir.empty()) cfg.TenantsDir = "tenants";
  if (cfg.PlatformDir.empty()) cfg.PlatformDir = vfs::Join(vfs::Dir(vfs::Clean(cfg.TenantsDir)), std::string_view("platform"));
  if (cfg.ProfilesDir.empty()) cfg.ProfilesDir = "profiles";
  if (!cfg.FS) {
    auto rooted = vfs::NewRootedFS("/", vfs::HostFS());
    if (!rooted) return std::unexpected(Wrap(rooted.error(), "default filesystem root"));
    cfg.FS = std::move(*rooted);
  }
  if (!cfg.Clock) cfg.Clock = vesk::clock::NewUTC();
  if (!cfg.Log) cfg.Log = std::make_shared<pkg::logger::Logger>(std::make_shared<pkg::logger::StderrSink>());
  return {};
}

// Whether the tenants folder itself (not its target) is a symbolic link; a
// folder that cannot be examined yet is not.
Result<bool> tenantsDirLinked(vfs::FS& fs, const std::string& root) {
  if (!fs.Stat(root)) return false;
  auto info = fs.Lstat(root);
  if (!info) return std::unexpected(Errorf("the tenants dir %s: %w", root, info.error()));
  return info->IsSymlink();
}

Result<void> writeMarker(vfs::FS& fs, const std::string& root) {
  std::string path = vfs::Join(root, kMarkerName);
  if (fs.Lstat(path)) return {};
  auto w = fs.Write(path, kMarkerText);
  if (!w) return std::unexpected(Errorf("write %s: %w", path, w.error()));
  return {};
}

}  // namespace

Result<TenantRegistryPtr> OpenTenantRegistry(Config cfg) {
  VOK_CHECK(applyDefaults(cfg));
  VOK_CHECK(cfg.DB.validate());
  vfs::FS& fs = *cfg.FS;
  bool linked = VOK_TRY(tenantsDirLinked(fs, cfg.TenantsDir));
  if (auto made = fs.MkdirAll(cfg.TenantsDir); !made) {
    return std::unexpected(Errorf("create tenants dir %s: %w", cfg.TenantsDir, made.error()));
  }
  VOK_CHECK(writeMarker(fs, cfg.TenantsDir));
  VOK_CHECK(movePlatformOutOfTenants(fs, cfg.TenantsDir, cfg.PlatformDir, linked, cfg.Log.get()));
  // The language's own program texts are the install's, the same for every
  // registry of the process: the one source that stays process-wide.
  if (!cfg.TranslationsDir.empty() && vfs::IsDir(fs, cfg.TranslationsDir)) {
    vesk::locale::SetTranslationsDir(cfg.FS, cfg.TranslationsDir);
  }

  TenantRegistryPtr r(new TenantRegistry());
  r->bootSecret_ = VOK_TRY(mintBootSecret());
  r->sharedTenants_ = linked && !cfg.Hosted;
  r->signInGuard_ = std::make_unique<pkg::ratelimit::Sliding>(std::chrono::seconds(60), 20, cfg.SteadyNow);
  r->root_ = cfg.TenantsDir;
  r->platformDir_ = cfg.PlatformDir;
  r->db_ = cfg.DB;
  r->modulesDir_ = cfg.ModulesDir;
  // Laying the core modules out belongs to the module lifecycle; until it
  // exists the configured folder is used as it is.
  r->coreDir_ = cfg.CoreDir;
  r->demoSeedScale_ = cfg.DemoSeedScale;
  r->examplesDir_ = cfg.ExamplesDir;
  r->updatingDir_ = cfg.TenantsDir;
  r->translationsDir_ = cfg.TranslationsDir;
  r->secretKey_ = cfg.SecretKey;
  r->secretKeyPrevious_ = cfg.SecretKeyPrevious;
  r->baseDomain_ = cfg.BaseDomain;
  r->singleTenant_ = cfg.SingleTenant;
  r->scheme_ = cfg.Scheme;
  r->port_ = cfg.Port;
  r->quietErrors_ = cfg.QuietErrors;
  r->runMemoryLimit_ = cfg.RunMemoryLimitBytes;
  r->tenantMemoryLimit_ = cfg.TenantMemoryLimitBytes;
  r->protected_ = cfg.Protected;
  r->hardReadOnly_ = cfg.HardReadOnly;
  r->incidentBlocks_ = cfg.IncidentBlocks;
  r->sessionsRevokedBefore_ = cfg.SessionsRevokedBefore;
  r->moduleCode_ = cfg.ModuleCode;
  r->lifecycle_ = cfg.Lifecycle;
  r->log_ = cfg.Log;
  r->clock_ = cfg.Clock;
  r->defaultQuota_ = cfg.DefaultDiskQuotaBytes;
  r->rawFS_ = cfg.FS;
  // The accountant reaches the registry through its DiskUsageRegistry face;
  // the registry outlives its file system.
  r->fs_ = vfs::NewQuotaFS(cfg.FS, std::make_shared<diskAccountant>(static_cast<DiskUsageRegistry&>(*r)));
  r->stateFile_ = std::make_unique<SoftwareStateFile>(cfg.FS, r->updatingDir_);
  {
    auto g = r->lockWrite();
    g->profilesDir = cfg.ProfilesDir;
    g->allowedRecipients = cfg.AllowedRecipients;
  }
  r->RefreshDirectory();
  VOK_CHECK(r->primePlatformRead());
  return r;
}

TenantRegistry::~TenantRegistry() = default;

std::string TenantRegistry::DiskRoot() {
  auto a = rawFS_->Abs(root_);
  return a ? *a : root_;
}

std::optional<int64_t> TenantRegistry::CachedDiskUsage(std::string_view tenant) {
  auto it = diskUsage_.find(std::string(tenant));
  if (it == diskUsage_.end()) return std::nullopt;
  return it->second;
}

void TenantRegistry::SetCachedDiskUsage(std::string_view tenant, int64_t bytes) { diskUsage_[std::string(tenant)] = bytes; }

Result<void> TenantRegistry::Close() {
  Error first;
  auto g = lockWrite();
  auto pools = std::move(g->filePools);
  g->filePools.clear();
  // Every pool is closed; every failure is reported, the first one first.
  for (auto& [store, pool] : pools) {
    auto closed = pool->Close();
    if (!closed) first = vesk::errorx::Join(first, Errorf("close tenant %q database: %w", store, closed.error()));
  }
  if (g->serverPool) {
    auto closed = g->serverPool->Close();
    g->serverPool.reset();
    if (!closed) first = vesk::errorx::Join(first, Wrap(closed.error(), "close the server pool"));
  }
  // What was cached from the modules folder and the tenants folder goes
  // (the module caches' locks are leaves: allowed under mu_).
  std::vector<std::string> dirs;
  if (!modulesDir_.empty()) dirs.push_back(modulesDir_);
  if (!root_.empty()) dirs.push_back(root_);
  if (!dirs.empty()) forgetUnder(dirs);
  if (first) return std::unexpected(first);
  return {};
}

void TenantRegistry::SetBaseModulesDirs(std::vector<std::string> dirs) {
  auto g = lockWrite();
  g->baseModulesDirs = std::move(dirs);
}

void TenantRegistry::SetProfilesDir(std::string dir) {
  auto g = lockWrite();
  g->profilesDir = std::move(dir);
}

std::string TenantRegistry::ProfilesDir() const {
  auto g = lockRead();
  return g->profilesDir;
}

std::vector<std::string> TenantRegistry::ModuleRoots() const {
  std::vector<std::string> out;
  auto add = [&](const std::string& d) {
    if (d.empty() || std::find(out.begin(), out.end(), d) != out.end()) return;
    out.push_back(d);
  };
  add(modulesDir_);
  {
    auto g = lockRead();
    for (const auto& d : g->baseModulesDirs) add(d);
  }
  add(coreDir_);
  return out;
}

std::shared_ptr<vesk::task::RWMutex> TenantRegistry::SoftwareLock(std::string_view tenant, const Env& env) {
  std::string key(tenant);
  if (!env.empty()) key += "/" + env.str();
  return softwareLocks_.LoadOrStoreWith(key, [] { return std::make_shared<vesk::task::RWMutex>(); }).first;
}

bool TenantRegistry::IsProtected(std::string_view name) const {
  return std::find(protected_.begin(), protected_.end(), name) != protected_.end();
}

Result<void> TenantRegistry::CheckRecipients(const std::vector<std::string>& addresses) const {
  std::vector<std::string> fence;
  {
    auto g = lockRead();
    fence = g->allowedRecipients;
  }
  if (fence.empty()) return {};
  for (const auto& a : addresses) {
    bool ok = std::any_of(fence.begin(), fence.end(), [&](const std::string& f) { return vesk::text::EqualFold(a, f); });
    if (!ok) return std::unexpected(Error(std::make_shared<FencedError>(a)));
  }
  return {};
}

void TenantRegistry::SetAllowedRecipients(std::vector<std::string> fence) {
  auto g = lockWrite();
  g->allowedRecipients = std::move(fence);
}

void TenantRegistry::putTenant(TenantPtr t) {
  auto g = lockWrite();
  g->tenants[t->Store()] = std::move(t);
}

TenantPtr TenantRegistry::loadedTenant(std::string_view store) const {
  auto g = lockRead();
  auto it = g->tenants.find(std::string(store));
  return it == g->tenants.end() ? nullptr : it->second;
}

TenantPtr TenantRegistry::newTenant(std::string_view tenant, const Env& env, pkg::core::Backend backend) const {
  return std::make_shared<Tenant>(std::string(tenant), env, storeDir(tenant, env), std::move(backend), purge_);
}

void TenantRegistry::PurgePrincipalScopeEverywhere(std::string_view scope) {
  std::vector<TenantPtr> list;
  {
    auto g = lockRead();
    for (const auto& [store, t] : g->tenants) list.push_back(t);
  }
  for (const auto& t : list) t->PurgePrincipalScope(scope);
}

void TenantRegistry::evict(Guarded& g, std::string_view store) {
  std::string key(store);
  g.tenants.erase(key);
  // A load under way must not store what it read before the eviction, and
  // forgets the store's module caches as it settles.
  if (auto it = g.loads.find(key); it != g.loads.end()) {
    it->second->stale = true;
    auto [tenant, env] = splitStore(store);
    it->second->forget.push_back(storeDir(tenant, env));
  }
}

void TenantRegistry::Evict(std::string_view tenant, const Env& env) {
  auto g = lockWrite();
  evict(*g, StoreName(tenant, env));
}

void TenantRegistry::ForgetWorld(std::string_view tenant, const Env& env) {
  std::string dir = storeDir(tenant, env);
  Evict(tenant, env);
  forgetUnder({dir});
}

Result<std::vector<Env>> TenantRegistry::envNames(std::string_view tenant) const {
  std::string dir = vfs::Join(storeDir(tenant, Env()), std::string_view("envs"));
  if (!fs_->Stat(dir)) return std::vector<Env>{};
  auto entries = vfs::ReadDir(*fs_, dir);
  if (!entries) return std::unexpected(Errorf("list environments of %q: %w", tenant, entries.error()));
  std::vector<Env> out;
  for (const auto& e : *entries) {
    if (e.is_dir && ValidEnv(e.name)) out.emplace_back(e.name);
  }
  return out;
}

Result<std::vector<Env>> TenantRegistry::envsOf(Guarded& g, std::string_view tenant) {
  std::vector<Env> names = VOK_TRY(envNames(tenant));
  std::vector<Env> out;
  for (auto& e : names) {
    pkg::core::Backend b = VOK_TRY(tenantBackend(g, StoreName(tenant, e)));
    if (!b.empty()) out.push_back(std::move(e));
  }
  return out;
}

Result<std::vector<Env>> TenantRegistry::EnvsOf(std::string_view tenant) {
  auto g = lockWrite();
  return envsOf(*g, tenant);
}

Result<void> TenantRegistry::DiscardEnv(std::string_view tenant, const Env& env) {
  if (env.empty()) {
    return std::unexpected(Errorf(
        "tenant %q: the live environment cannot be discarded — deleting the business is an operation of its own", tenant));
  }
  VOK_CHECK(validateTenantName(tenant));
  if (!ValidEnv(env.str())) return std::unexpected(Errorf("tenant %q: invalid environment %q", tenant, env.str()));
  std::string store = StoreName(tenant, env);
  auto g = lockWrite();
  if (auto d = deleteTenantData(*g, store); !d) return std::unexpected(Errorf("delete %q data: %w", store, d.error()));
  evict(*g, store);
  if (auto r = removeTenantFolder(store); !r) return std::unexpected(Errorf("remove %q folder: %w", store, r.error()));
  return {};
}

Result<void> TenantRegistry::removeTenantFolder(std::string_view store) {
  auto [tenant, env] = splitStore(store);
  return fs_->RemoveAll(storeDir(tenant, env));
}

Result<void> TenantRegistry::deleteTenantData(Guarded& g, std::string_view store) {
  if (db_.SharedMemory) return dropSQLiteTenantTables(g, store);
  pkg::core::Backend b = VOK_TRY(tenantBackend(g, store));
  if (b == kMySQL) {
    auto pool = VOK_TRY(ensureServerPool(g));
    return dropMySQLDatabase(*pool, physicalDatabase(store));
  }
  return removeTenantFile(g, store);
}

Result<void> TenantRegistry::dropSQLiteTenantTables(Guarded& g, std::string_view store) {
  if (!g.serverPool) return {};
  auto [tenant, env] = splitStore(store);
  std::vector<Env> envs = VOK_TRY(envNames(tenant));
  pkg::dbx::DB& pool = *g.serverPool;
  std::vector<std::string> drop;
  {
    auto rows = pool.Query("SELECT name FROM sqlite_master WHERE type = 'table'");
    if (!rows) return std::unexpected(Wrap(rows.error(), "list sqlite tables"));
    std::string prefix = std::string(store) + "_";
    while ((*rows)->Next()) {
      const auto& cell = (*rows)->Values().at(0);
      if (cell.kind() != pkg::sqx::ValueKind::Text) {
        return std::unexpected(Wrap(vesk::errorx::New("not a text"), "scan sqlite table name"));
      }
      const auto& name = std::get<std::string>(cell.data);
      if (!name.starts_with(prefix)) continue;
      if (env.empty() && storeOfTable(tenant, name, envs) != tenant) continue;
      drop.push_back(name);
    }
    if ((*rows)->Err()) return std::unexpected(Wrap((*rows)->Err(), "list sqlite tables"));
  }
  DB db(pool.Clone());
  VOK_CHECK(db.SetSQLiteForeignKeys(false));
  Error dropErr;
  for (const auto& t : drop) {
    // The name came from the engine's own catalogue; backquotes inside it
    // are doubled all the same.
    std::string quoted = "`";
    for (char c : t) quoted += c == '`' ? std::string("``") : std::string(1, c);
    quoted += "`";
    auto r = pool.Exec("DROP TABLE " + quoted);
    if (!r) {
      dropErr = Errorf("drop sqlite table %q: %w", t, r.error());
      break;
    }
  }
  auto on = db.SetSQLiteForeignKeys(true);
  if (dropErr && !on) return std::unexpected(Wrap(dropErr, vesk::text::Sprintf("re-enabling foreign keys also failed: %v", on.error())));
  if (dropErr) return std::unexpected(dropErr);
  if (!on) return std::unexpected(on.error());
  return {};
}

Result<std::shared_ptr<DB>> TenantRegistry::platformDB() {
  auto g = lockWrite();
  pkg::core::Backend b = VOK_TRY(tenantBackend(*g, kPlatformStore));
  if (b.empty()) return std::shared_ptr<DB>();
  auto t = newTenant(kPlatformStore, Env(), b);
  auto db = VOK_TRY(openTenantDB(*g, *t));
  return std::shared_ptr<DB>(std::move(db));
}

Result<void> TenantRegistry::primePlatformRead() {
  auto db = platformDB();
  if (!db) return std::unexpected(Wrap(db.error(), "open the platform's read handle"));
  if (*db) setPlatformRead(std::move(*db));
  return {};
}

Result<bool> holdsNoFile(vfs::FS& fs, std::string_view dir) {
  if (!fs.Stat(dir)) return true;
  auto entries = vfs::ReadDir(fs, dir);
  if (!entries) return std::unexpected(Errorf("read %s: %w", dir, entries.error()));
  for (const auto& e : *entries) {
    if (!e.is_dir) return false;
    bool none = VOK_TRY(holdsNoFile(fs, vfs::Join(dir, std::string_view(e.name))));
    if (!none) return false;
  }
  return true;
}

Result<void> movePlatformOutOfTenants(vfs::FS& fs, std::string_view tenantsDir, std::string_view platformDir,
                                      bool linked, pkg::logger::Logger* log) {
  if (linked) return {};
  std::string inside = vfs::Join(tenantsDir, std::string_view("platform"));
  if (!fs.Lstat(inside)) return {};
  bool empty = VOK_TRY(holdsNoFile(fs, platformDir));
  if (!empty) return {};
  if (auto r = fs.RemoveAll(platformDir); !r) {
    return std::unexpected(Errorf("remove the empty folder %s: %w", platformDir, r.error()));
  }
  if (auto r = fs.Rename(inside, platformDir); !r) {
    return std::unexpected(Errorf("move the platform's folder from %s to %s: %w", inside, platformDir, r.error()));
  }
  if (log) log->Printf("the platform's folder moved from %s to %s: it is no tenant", inside, platformDir);
  return {};
}

}  // namespace pkg::core
