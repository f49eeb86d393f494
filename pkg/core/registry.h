// TenantRegistry: the one object through which a server process reaches
// every store — the platform's own store "platform" and one store per
// business and environment. It owns the folders, the database settings and
// pools, the loaded tenants and the registry-wide guards (sign-in limiter,
// boot secret, software locks, trace-label counter). Several registries may
// live side by side in one process; nothing here is process-wide.
//
// Opening (OpenTenantRegistry) applies the defaults, checks the database
// settings, makes the tenants folder with its marker file, moves a platform
// folder left inside it, and primes the platform store's read handle. No
// tenant is loaded by opening.
//
// A store is loaded on first use (Get, GetIn, Platform): one load per store
// however many callers arrive at once, run without the registry's lock; an
// eviction or a cache clear during a load makes it stale, so its result is
// handed to its callers but never kept. Loading, provisioning and
// EnsurePlatformDB reach the module lifecycle through ModuleLifecycle.
// Creation holds the registry's lock for the whole creation.
//
// Where a store lives: an SQLite file tenant.db in its folder, a database
// named prefix + store name on one MySQL server, or (test harness) the
// tables prefixed store name + "_" of one shared in-memory database.
//
// Thread-safety: every public operation may be called from any thread.
// mu_ (writer-preferring) guards the fields of Guarded, which are reached
// only through a guard: a function that takes a Guarded& runs with the write
// lock held by its caller. Lock order: the registry's lock, then a tenant's
// own lock, then the module caches' locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <condition_variable>
#include <mutex>

#include "pkg/core/context.h"
#include "pkg/core/db.h"
#include "pkg/core/disk_accountant.h"
#include "pkg/core/lifecycle.h"
#include "pkg/core/module_cache.h"
#include "pkg/core/software_state.h"
#include "pkg/models/module.h"
#include "pkg/models/permissions.h"
#include "pkg/models/settings.h"
#include "pkg/core/names.h"
#include "pkg/core/tenant.h"
#include "pkg/logger/logger.h"
#include "pkg/ratelimit/sliding.h"
#include "vesk/clock/clock.h"
#include "vesk/task/concurrent_map.h"
#include "vesk/task/rwmutex.h"
#include "vesk/timex/time.h"
#include "vesk/vfs/fs.h"

namespace pkg::core {

// The package's error values, recognised through any wrapping.
const Error& ErrUnknownTenant();      // "unknown tenant"
const Error& ErrTenantNameTaken();    // "tenant name taken"
const Error& ErrPlatformNotTenant();  // "the platform's database is not a tenant"

// The module runtime's hook on compiled server code; none until it starts.
class ModuleCode {
 public:
  virtual ~ModuleCode() = default;
  virtual Error CheckServerCode(vesk::vfs::FS& fs, std::string_view home, std::string_view module,
                                const std::vector<std::string>& roots) = 0;
  virtual void Forget(std::string_view home, std::string_view module) = 0;
  virtual void ForgetUnder(const std::vector<std::string>& dirs) = 0;
};

// The input of OpenTenantRegistry; empty fields take the defaults.
struct Config {
  std::string TenantsDir;   // "tenants"
  std::string PlatformDir;  // "platform" beside the tenants folder
  std::string ModulesDir;
  std::string CoreDir;
  std::string ProfilesDir;  // "profiles"
  std::optional<double> DemoSeedScale;
  std::string ExamplesDir;
  DBConfig DB;
  std::string TranslationsDir;
  std::vector<std::string> Protected;
  int64_t DefaultDiskQuotaBytes = 0;
  int64_t RunMemoryLimitBytes = 0;
  int64_t TenantMemoryLimitBytes = 0;
  std::vector<std::string> AllowedRecipients;
  bool HardReadOnly = false;
  std::vector<std::string> IncidentBlocks;
  vesk::timex::Time SessionsRevokedBefore;
  bool QuietErrors = false;
  std::string SecretKey;
  std::string SecretKeyPrevious;
  std::string BaseDomain;
  bool Hosted = false;
  std::string SingleTenant;
  std::string Scheme;
  int Port = 0;
  vesk::vfs::FSPtr FS;  // a RootedFS at "/" over the host
  std::shared_ptr<pkg::core::ModuleCode> ModuleCode;
  // The module lifecycle and tenant configuration; none loads every store
  // bare (see lifecycle.h).
  std::shared_ptr<ModuleLifecycle> Lifecycle;
  // The server log (store lines and the process's own lines); standard
  // error when null.
  std::shared_ptr<pkg::logger::Logger> Log;
  // The clock of the registry's own limiters; the steady clock when empty.
  pkg::ratelimit::Sliding::Now SteadyNow;
  // The registry's wall clock (archive stamps); a live UTC clock when null.
  vesk::clock::ClockPtr Clock;
};

// A refused recipient: "email: <address> is not in this machine's
// allowed_recipients".
class FencedError final : public vesk::errorx::ErrorNode {
 public:
  explicit FencedError(std::string address) : Address(std::move(address)) {}
  std::string Address;
  std::string Text() const override;
  std::string_view TypeName() const override { return "*core.FencedError"; }
};

class TenantRegistry;

// One load of a store under way, shared by the task that runs it and the
// tasks that wait for it. stale and forget are guarded by the registry's
// lock; the outcome by the load's own.
struct TenantLoad {
  bool stale = false;
  std::vector<std::string> forget;

  void Settle(Result<TenantPtr> outcome);
  Result<TenantPtr> Wait();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  Result<TenantPtr> outcome_ = TenantPtr();
};

// A claimed store name; Release (also run by the destructor) frees it and
// may be called more than once.
class NameClaim {
 public:
  NameClaim() = default;
  NameClaim(TenantRegistry* r, std::string name) : r_(r), name_(std::move(name)) {}
  NameClaim(NameClaim&& o) noexcept : r_(std::exchange(o.r_, nullptr)), name_(std::move(o.name_)) {}
  NameClaim& operator=(NameClaim&& o) noexcept;
  ~NameClaim() { Release(); }
  void Release();

 private:
  TenantRegistry* r_ = nullptr;
  std::string name_;
};

// The module caches of one registry, shared by all its tenants.
struct ModuleCaches {
  ModuleCache<ModuleManifest> manifests;
  ModuleCache<pkg::models::Permissions> permissions;
  ModuleCache<pkg::models::ModelList> models;
  ModuleCache<std::vector<pkg::models::Settings>> settings;
  ModuleHomeCache homes;
};

using TenantRegistryPtr = std::unique_ptr<TenantRegistry>;

Result<TenantRegistryPtr> OpenTenantRegistry(Config cfg);

class TenantRegistry final : private DiskUsageRegistry {
 public:
  ~TenantRegistry() override;
  TenantRegistry(const TenantRegistry&) = delete;
  TenantRegistry& operator=(const TenantRegistry&) = delete;

  // Hooks, set by the owner right after opening and before serving.
  std::function<void(std::string_view line)> Progress;
  bool ProgressSQL = false;
  // Receives every statement of every handle opened while it is set, with
  // the handle's label ("db-" and a number counted per registry).
  SQLLog::Sink SQLTrace;

  // The delivery hooks of the HTTP server; unset in commands.
  std::function<Result<void>(Context&, const PendingEmail&)> DeliverMail;
  std::function<Result<void>(Context&)> DeliverPending;
  std::function<Result<bool>(Context&)> OwnMailServer;

  // Closes every pool; the first failure is reported. The last call.
  Result<void> Close();

  const std::string& TenantsDir() const { return root_; }
  const std::string& PlatformDir() const { return platformDir_; }
  void SetBaseModulesDirs(std::vector<std::string> dirs);
  void SetProfilesDir(std::string dir);
  std::string ProfilesDir() const;
  // The modules folder, the further folders, the core folder: empty and
  // repeated entries dropped.
  std::vector<std::string> ModuleRoots() const;
  // The read-write lock of a store's software folder, the same object for
  // the life of the registry.
  std::shared_ptr<vesk::task::RWMutex> SoftwareLock(std::string_view tenant, const Env& env);
  bool HardReadOnly() const { return hardReadOnly_; }
  bool IsProtected(std::string_view name) const;
  static bool IsPlatform(std::string_view name) { return name == kPlatformStore; }
  // A FencedError for the first address outside the fence.
  Result<void> CheckRecipients(const std::vector<std::string>& addresses) const;
  void SetAllowedRecipients(std::vector<std::string> fence);
  // The configured demo-seed scale, else the profile's own.
  double DemoSeed(double profileSeed) const { return demoSeedScale_ ? *demoSeedScale_ : profileSeed; }
  pkg::ratelimit::Sliding& SignInGuard() { return *signInGuard_; }
  const std::string& BootSecret() const { return bootSecret_; }
  bool SharedTenants() const { return sharedTenants_; }
  const DBConfig& DBSettings() const { return db_; }
  vesk::vfs::FS& FS() { return *fs_; }
  vesk::vfs::FS& RawFS() override { return *rawFS_; }
  pkg::logger::Logger* Log() const { return log_.get(); }
  PurgeHookSlot& PurgePrincipalScopeHook() { return *purge_; }

  // Getting and loading stores. One load per store however many callers
  // arrive at once; every caller receives the same tenant or error.
  Result<TenantPtr> Get(std::string_view tenant) { return GetIn(tenant, Env()); }
  Result<TenantPtr> GetIn(std::string_view tenant, const Env& env);
  Result<TenantPtr> Platform() { return getIn(kPlatformStore, Env()); }
  std::string StoreDir(std::string_view store) const;
  Result<bool> HasModule(std::string_view tenant, std::string_view module);
  Result<void> SetLabel(std::string_view tenant, std::string_view label);
  // How many loads ran (loadFromDB calls), for tests and figures.
  int64_t LoadsRun() const { return loadsRun_.load(); }

  // Contexts.
  Result<ContextPtr> NewContext(std::string_view tenant) { return NewContextIn(tenant, Env()); }
  Result<ContextPtr> NewContextIn(std::string_view tenant, const Env& env);
  Result<ContextPtr> NewStoreContext(std::string_view store, const Env& env);
  Result<ContextPtr> PlatformContext();
  Result<std::vector<std::string>> Stores();

  // Module caches.
  ModuleCaches& Caches() { return caches_; }
  void ClearCaches();
  void ClearModuleCaches();
  std::vector<std::string> cacheRoots() const;
  void forgetUnder(const std::vector<std::string>& dirs);
  const std::shared_ptr<pkg::core::ModuleCode>& moduleCode() const { return moduleCode_; }

  // Software versions and the shared update state.
  std::string SoftwareVersion(std::string_view tenant) const;
  void setSoftwareVersion(std::string_view tenant, std::string token);
  SoftwareStatePtr SoftwareState();
  bool TenantUpdating(std::string_view store);
  Result<void> MarkUpdating(std::string_view store);
  Result<void> MarkUpdated(std::string_view store);
  Result<void> markChanged(std::string_view store);
  bool softwareChanged(std::string_view store);

  // Creating and removing stores.
  Result<TenantPtr> Create(std::string_view tenant) { return CreateIn(tenant, Env()); }
  Result<TenantPtr> CreateIn(std::string_view tenant, const Env& env);
  Result<NameClaim> ClaimName(std::string_view tenant);
  Result<bool> Exists(std::string_view tenant);
  Result<bool> PlatformExists();
  Result<void> Delete(std::string_view tenant);
  Result<void> ForceDelete(std::string_view tenant) { return removeTenant(tenant); }
  Result<void> PurgeTenant(std::string_view tenant);
  // Makes sure the platform store exists and has the named modules.
  Result<void> EnsurePlatformDB(const std::vector<std::string>& modules);

  // Loads the platform directory into memory; nothing to load yet.
  void RefreshDirectory() {}

  // Where a tenant lives; empty when it has no store. Checks the name.
  Result<pkg::core::Backend> Backend(std::string_view tenant);
  // The same for any store name, under the write lock.
  Result<pkg::core::Backend> currentBackend(std::string_view store);
  // The store names on disk, in the shared in-memory database and on the
  // MySQL server ("platform" left out), sorted.
  Result<std::vector<std::string>> Names();

  // A handle on a store, opened under the write lock. The tenant's Backend
  // is resolved and filled when empty.
  Result<std::unique_ptr<DB>> OpenTenantDB(Tenant& tenant);
  // The platform store's read handle; null while there is none.
  std::shared_ptr<DB> PlatformRead() const {
    std::lock_guard lock(platformReadMu_);
    return platformRead_;
  }

  // Environments.
  Result<std::vector<Env>> envNames(std::string_view tenant) const;
  Result<std::vector<Env>> EnvsOf(std::string_view tenant);
  void Evict(std::string_view tenant, const Env& env);
  // Evicts the store and has the module runtime forget the compiled code
  // under its folder (the module caches join when they exist).
  void ForgetWorld(std::string_view tenant, const Env& env);
  Result<void> DiscardEnv(std::string_view tenant, const Env& env);

  // Calls the purge hook for every loaded tenant, without any lock held.
  void PurgePrincipalScopeEverywhere(std::string_view scope);

  // The image of the shared in-memory database.
  Result<std::string> MemoryImage();

  // For tests and the next steps of loading: puts a loaded tenant into the
  // map, and reads it.
  void putTenant(TenantPtr t);
  TenantPtr loadedTenant(std::string_view store) const;
  // Makes a bare tenant record of this registry for a store.
  TenantPtr newTenant(std::string_view tenant, const Env& env, pkg::core::Backend backend = {}) const;
  std::string storeDir(std::string_view tenant, const Env& env) const {
    return pkg::core::StoreDir(root_, platformDir_, tenant, env);
  }
  std::string tenantDBPath(std::string_view store) const;

  // The fields behind mu_.
  struct Guarded {
    std::unordered_map<std::string, TenantPtr> tenants;
    std::unordered_map<std::string, std::shared_ptr<TenantLoad>> loads;
    std::unordered_set<std::string> claims;
    std::shared_ptr<pkg::dbx::DB> serverPool;
    std::unordered_map<std::string, std::shared_ptr<pkg::dbx::DB>> filePools;
    std::unordered_map<std::string, pkg::core::Backend> pinned;
    std::vector<std::string> baseModulesDirs;
    std::string profilesDir;
    std::vector<std::string> allowedRecipients;
  };
  // The guards: the only way to the guarded fields.
  class WriteGuard {
   public:
    explicit WriteGuard(TenantRegistry& r) : lock_(r.mu_), g_(&r.guarded_) {}
    Guarded* operator->() const { return g_; }
    Guarded& operator*() const { return *g_; }

   private:
    std::unique_lock<vesk::task::RWMutex> lock_;
    Guarded* g_;
  };
  class ReadGuard {
   public:
    explicit ReadGuard(const TenantRegistry& r) : lock_(r.mu_), g_(&r.guarded_) {}
    const Guarded* operator->() const { return g_; }

   private:
    std::shared_lock<vesk::task::RWMutex> lock_;
    const Guarded* g_;
  };
  WriteGuard lockWrite() { return WriteGuard(*this); }
  ReadGuard lockRead() const { return ReadGuard(*this); }

  // Store backends and pools; the caller holds the write lock (g).
  Result<pkg::core::Backend> tenantBackend(Guarded& g, std::string_view store);
  Result<bool> mysqlDatabaseExists(Guarded& g, std::string_view store);
  Result<pkg::core::Backend> memoryTenantBackend(Guarded& g, std::string_view store);
  Result<std::shared_ptr<pkg::dbx::DB>> tenantPool(Guarded& g, std::string_view store, const pkg::core::Backend& backend);
  Result<std::shared_ptr<pkg::dbx::DB>> openFilePool(Guarded& g, std::string_view store, bool create);
  Result<std::shared_ptr<pkg::dbx::DB>> ensureServerPool(Guarded& g);
  Result<std::unique_ptr<DB>> openTenantDB(Guarded& g, Tenant& tenant);
  // A handle over an open pool; takes no lock.
  std::unique_ptr<DB> makeHandle(const std::shared_ptr<pkg::dbx::DB>& pool, const Tenant& tenant);
  Result<std::vector<std::string>> fileTenantNames(Guarded& g);
  Result<void> removeTenantFile(Guarded& g, std::string_view store);
  Result<std::string> archiveTenantFile(Guarded& g, std::string_view store, std::string_view reason);
  Result<std::vector<Env>> envsOf(Guarded& g, std::string_view tenant);
  Result<void> deleteTenantData(Guarded& g, std::string_view store);
  Result<void> removeTenantFolder(std::string_view store);
  Result<void> dropSQLiteTenantTables(Guarded& g, std::string_view store);
  void evict(Guarded& g, std::string_view store);

  // The platform store.
  Result<std::shared_ptr<DB>> platformDB();
  Result<void> primePlatformRead();

 private:
  friend Result<TenantRegistryPtr> OpenTenantRegistry(Config cfg);
  friend class NameClaim;
  TenantRegistry() = default;

  // Loading (load.cpp).
  Result<TenantPtr> getIn(std::string_view tenant, const Env& env);
  struct Opened {
    TenantPtr tenant;
    std::unique_ptr<pkg::core::DB> db;
  };
  Result<Opened> openForLoad(Guarded& g, std::string_view tenant, const Env& env);
  Result<TenantPtr> runLoad(const std::string& store, const std::shared_ptr<TenantLoad>& load, Opened opened);
  void settleLoad(const std::string& store, TenantLoad& load, const Result<TenantPtr>& outcome) noexcept;
  Result<TenantPtr> loadFromDB(TenantPtr t, std::unique_ptr<pkg::core::DB> db);
  Result<TextMap> assembleModules(Context& ctx, const std::vector<std::string>& modules,
                                  const std::unordered_map<std::string, std::string>& homes);
  std::vector<std::string> quarantineBrokenCode(Context& ctx, const std::vector<std::string>& modules,
                                                const std::unordered_map<std::string, std::string>& homes,
                                                TextMap& errors);
  Result<void> assemble(Context& ctx, const std::vector<std::string>& modules);
  bool isServerHome(const Context& ctx, std::string_view home) const;
  Result<vesk::vfs::FSPtr> codeView(const Context& ctx) const;

  // Contexts (context.cpp).
  Result<ContextPtr> contextOn(const TenantPtr& t);
  // The store's pool when it is open already; null otherwise.
  std::shared_ptr<pkg::dbx::DB> openPool(const Guarded& g, const Tenant& t) const;
  // g: the caller's write hold, when it has one.
  ContextPtr newContext(TenantPtr t, std::unique_ptr<pkg::core::DB> db, const Guarded* g = nullptr);

  // Creation (create.cpp).
  Result<TenantPtr> createIn(std::string_view tenant, const Env& env);
  Result<TenantPtr> createLocked(Guarded& g, std::string_view tenant, const Env& env);
  Result<void> provision(Guarded& g, const TenantPtr& t);
  Result<void> checkNameFree(Guarded& g, std::string_view store);
  Result<void> removeTenant(std::string_view tenant);
  void releaseClaim(const std::string& name);

  // DiskUsageRegistry.
  std::string DiskRoot() override;
  int64_t TenantDiskQuota(std::string_view) override { return 0; }
  int64_t DefaultDiskQuota() override { return defaultQuota_.load(); }
  std::mutex& DiskUsageLock() override { return diskMu_; }
  std::optional<int64_t> CachedDiskUsage(std::string_view tenant) override;
  void SetCachedDiskUsage(std::string_view tenant, int64_t bytes) override;

  std::string physicalDatabase(std::string_view store) const { return db_.Prefix + std::string(store); }
  pkg::dbx::OpenOptions poolOptions() const;
  Result<void> closeFilePool(Guarded& g, std::string_view store);
  // The line that a store was found on both backends, and the like.
  template <class... A>
  void logf(std::string_view format, const A&... args) const {
    log_->Printf(format, args...);
  }

  std::string root_;
  std::string platformDir_;
  DBConfig db_;
  std::string modulesDir_;
  std::string coreDir_;
  std::optional<double> demoSeedScale_;
  std::string examplesDir_;
  std::string updatingDir_;
  std::string translationsDir_;
  std::string secretKey_;
  std::string secretKeyPrevious_;
  std::string bootSecret_;
  std::string baseDomain_;
  std::string singleTenant_;
  std::string scheme_;
  int port_ = 0;
  bool quietErrors_ = false;
  int64_t runMemoryLimit_ = 0;
  int64_t tenantMemoryLimit_ = 0;
  std::vector<std::string> protected_;
  bool hardReadOnly_ = false;
  std::vector<std::string> incidentBlocks_;
  vesk::timex::Time sessionsRevokedBefore_;
  std::shared_ptr<pkg::core::ModuleCode> moduleCode_;
  bool sharedTenants_ = false;
  std::unique_ptr<pkg::ratelimit::Sliding> signInGuard_;
  std::shared_ptr<pkg::logger::Logger> log_;
  vesk::clock::ClockPtr clock_;
  std::shared_ptr<PurgeHookSlot> purge_ = std::make_shared<PurgeHookSlot>();

  vesk::vfs::FSPtr rawFS_;
  vesk::vfs::FSPtr fs_;
  std::atomic<int64_t> defaultQuota_{0};
  std::mutex diskMu_;
  std::unordered_map<std::string, int64_t> diskUsage_;

  vesk::task::ConcurrentMap<std::string, vesk::task::RWMutex> softwareLocks_;
  std::atomic<int64_t> traceCounter_{0};
  // Not std::atomic<std::shared_ptr>: libstdc++ 12's load is racy under TSan.
  mutable std::mutex platformReadMu_;
  std::shared_ptr<DB> platformRead_;
  void setPlatformRead(std::shared_ptr<DB> db) {
    std::lock_guard lock(platformReadMu_);
    platformRead_ = std::move(db);
  }

  std::shared_ptr<ModuleLifecycle> lifecycle_;
  ModuleCaches caches_;
  std::atomic<int64_t> loadsRun_{0};
  std::unique_ptr<SoftwareStateFile> stateFile_;
  vesk::task::ConcurrentMap<std::string, std::string> softwareVersions_;
  vesk::task::ConcurrentMap<std::string, vesk::timex::Time> warnedMarks_;
  vesk::task::ConcurrentMap<std::string, int64_t> loadedStamps_;
  // store "/" module name: bad module names in sys_module already reported.
  vesk::task::ConcurrentMap<std::string, bool> warnedModuleNames_;

  mutable vesk::task::RWMutex mu_;
  Guarded guarded_;
};

// The module-name rule for names read from a store: ASCII letters and
// digits, a letter first, not reserved.
bool ValidModuleName(std::string_view name);
// Reads the installed modules' names from sys_module, in insertion order.
Result<std::vector<std::string>> readInstalledModules(DB& db);

// The layout upgrade: a "platform" folder inside the tenants folder moves
// out to the platform folder, unless the tenants folder is a link or the
// platform folder holds a file. The move is logged to log.
Result<void> movePlatformOutOfTenants(vesk::vfs::FS& fs, std::string_view tenantsDir, std::string_view platformDir,
                                      bool linked, pkg::logger::Logger* log);
// Whether a folder holds no file at any depth (a missing one holds none).
Result<bool> holdsNoFile(vesk::vfs::FS& fs, std::string_view dir);

// The tenant names of the shared in-memory database, in first appearance.
Result<std::vector<std::string>> sqliteTenantNames(pkg::dbx::DB& pool);
// a then b, each name once, sorted by bytes.
std::vector<std::string> unionTenantNames(const std::vector<std::string>& a, const std::vector<std::string>& b);

// The bootstrap tables sys_module, sys_script and sys_seed.
Result<void> ensureBootstrap(DB& db);
Result<void> widenBootstrapKey(DB& db);
bool tableExistsError(const Error& err);

}  // namespace pkg::core
