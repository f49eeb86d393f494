// Tenant: the loaded, in-memory state of one store (a business's live store,
// one of its environments, or "platform"). Identity (Name, Env, Dir,
// Backend) is fixed once the record is made and read without the lock; the
// configuration, the module state and what the installed modules declare
// are behind the tenant's own read-write lock, one operation at a time.
//
// Lists are handed out as shared_ptr<const …> without copies: setters store
// a new list instead of changing the stored one, so a reader keeps the value
// it got. An absent list is a null pointer ("absent stays absent").
//
// Thread-safety: every accessor and setter may be called from any thread.
// Lock order: the registry's lock, then a tenant's lock, then the module
// caches' locks. No operation here calls out while holding the lock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pkg/core/names.h"
#include "pkg/models/model.h"
#include "pkg/xml/schema/dataset.h"
#include "vesk/clock/clock.h"
#include "vesk/locale/culture.h"
#include "vesk/locale/store.h"
#include "vesk/task/concurrent_map.h"
#include "vesk/task/rwmutex.h"
#include "vesk/timex/time.h"

namespace pkg::core {

// A realm as a module declares it.
struct RealmDecl {
  std::string Name;
  std::string Identity;
  std::string Permission;
  std::string Registration;
  std::string Remediation;
  std::string Page;
  std::vector<std::string> Screens;
};

// A realm that an installed module provides.
struct RealmProvision : RealmDecl {
  std::string Module;
  bool Photo = false;
  bool ResetCode = false;
  bool Password = false;
  bool Sessions = false;
};

struct Website {
  std::string Module;
  std::vector<std::string> Dirs;
  bool Private = false;
};

struct PermissionIndex {
  std::set<std::string, std::less<>> Resources;
  std::set<std::string, std::less<>> Grantable;
};

using ModelPtr = std::shared_ptr<const pkg::models::Model>;
using Dataset = pkg::xml::schema::Dataset;
template <class T>
using SharedList = std::shared_ptr<const std::vector<T>>;
using TextMap = std::unordered_map<std::string, std::string>;

class Tenant;
// The principal-scope purge of the module runtime: empty until it starts.
// One slot per registry, shared with every tenant the registry makes.
struct PurgeHookSlot {
  using Hook = std::function<void(Tenant&, std::string_view scope)>;
  void Set(Hook h) {
    std::lock_guard lock(mu);
    hook = std::make_shared<const Hook>(std::move(h));
  }
  std::shared_ptr<const Hook> Get() const {
    std::lock_guard lock(mu);
    return hook;
  }
  mutable std::mutex mu;
  std::shared_ptr<const Hook> hook;
};

class Tenant {
 public:
  Tenant(std::string name, Env env, std::string dir, Backend backend = {},
         std::shared_ptr<PurgeHookSlot> purge = nullptr)
      : Name(std::move(name)), Env(std::move(env)), Dir(std::move(dir)), Backend(std::move(backend)),
        purge_(std::move(purge)) {}
  Tenant(const Tenant&) = delete;
  Tenant& operator=(const Tenant&) = delete;

  const std::string Name;
  const pkg::core::Env Env;
  const std::string Dir;
  // Set when the record is made, or filled once by the store-opening code
  // under the registry's write lock before the record is shared.
  pkg::core::Backend Backend;

  // Identity and folders.
  std::string SoftwareDir() const;
  std::string ModulesDir() const;
  std::string Store() const { return StoreName(Name, Env); }

  // Configuration. SetConfig checks the zone and the culture first and
  // changes nothing when either is bad.
  Result<void> SetConfig(std::string_view zone, std::string_view label, std::string_view culture);
  // The creation defaults, already checked by the caller.
  void setInitialConfig(std::string zone, vesk::clock::ClockPtr clock, std::shared_ptr<const vesk::locale::Culture> culture);
  std::string Timezone() const;
  std::string Label() const;
  vesk::clock::ClockPtr Clock() const;
  std::shared_ptr<const vesk::locale::Culture> Culture() const;
  std::string DisplayLabel() const;

  // Module state.
  bool IsModuleInstalled(std::string_view module) const;
  std::vector<std::string> InstalledModuleNames() const;
  void setInstalledModules(const std::vector<std::string>& names);
  void setPublicModules(std::unordered_map<std::string, bool> m);
  bool platformShips(std::string_view module) const;
  void markModuleInstalled(const std::string& module, bool isPublic);
  void unmarkModuleInstalled(const std::string& module);
  std::shared_ptr<const TextMap> ModuleErrors() const;
  void setModuleErrors(TextMap m);
  SharedList<std::string> MissingModules() const;
  void setMissingModules(SharedList<std::string> names);
  void unmarkModuleMissing(std::string_view module);
  bool TakeMissingModulesReconcile();

  // What the installed modules declare.
  SharedList<ModelPtr> Models() const;
  void setModels(SharedList<ModelPtr> models);
  std::shared_ptr<const RealmProvision> Realm(std::string_view name) const;
  std::vector<std::shared_ptr<const RealmProvision>> Realms() const;
  void setRealms(std::unordered_map<std::string, std::shared_ptr<const RealmProvision>> realms);
  std::string SalesModule() const;
  void setSalesModule(std::string m);
  std::string ThemeModule() const;
  void setThemeModule(std::string m);
  std::string LegacyRoute(std::string_view path) const;
  void setLegacyPaths(TextMap paths);
  SharedList<std::string> ScriptHosts() const;
  void setScriptHosts(SharedList<std::string> hosts);
  SharedList<Website> Websites() const;
  void setWebsites(SharedList<Website> sites);
  SharedList<Dataset> Datasets() const;
  void setDatasets(SharedList<Dataset> sets);
  vesk::locale::StorePtr Words() const;
  SharedList<std::string> WordModules() const;
  // The modules' words and the tenant's words, read together.
  std::pair<vesk::locale::StorePtr, vesk::locale::StorePtr> translationViews() const;
  void setTranslations(vesk::locale::StorePtr moduleWords, vesk::locale::StorePtr words, SharedList<std::string> wordModules);
  bool IsGrantablePermission(std::string_view permission) const;
  void setPermissionIndex(std::shared_ptr<const PermissionIndex> index);

  // Caches of other subsystems, safe without the tenant's lock.
  using AnyMap = vesk::task::ConcurrentMap<std::string, void>;
  AnyMap& SharedCaches() { return sharedCaches_; }
  AnyMap& Ephemerals() { return ephemerals_; }
  // Calls the purge hook when the module runtime has set one.
  void PurgePrincipalScope(std::string_view scope);

  // The module code store's history lock and its last check (owned by the
  // code store; not taken by any accessor here).
  std::mutex historyMu;
  vesk::timex::Time versionCheckedAt;

 private:
  mutable vesk::task::RWMutex mu_;
  std::string timezone_;
  std::string label_;
  vesk::clock::ClockPtr clock_;
  std::shared_ptr<const vesk::locale::Culture> culture_;
  std::unordered_set<std::string> installedModules_;
  std::unordered_map<std::string, bool> publicModules_;
  SharedList<ModelPtr> cachedModels_;
  std::shared_ptr<const TextMap> moduleErrors_;
  SharedList<std::string> missingModules_;
  bool missingModulesUnreconciled_ = false;
  std::unordered_map<std::string, std::shared_ptr<const RealmProvision>> realms_;
  std::string salesModule_;
  std::string themeModule_;
  std::shared_ptr<const TextMap> legacyPaths_;
  SharedList<std::string> scriptHosts_;
  SharedList<Website> websites_;
  SharedList<Dataset> datasets_;
  vesk::locale::StorePtr words_;
  vesk::locale::StorePtr moduleWords_;
  SharedList<std::string> wordModules_;
  std::shared_ptr<const PermissionIndex> permissionIndex_;
  AnyMap sharedCaches_;
  AnyMap ephemerals_;
  std::shared_ptr<PurgeHookSlot> purge_;
};

using TenantPtr = std::shared_ptr<Tenant>;

}  // namespace pkg::core
