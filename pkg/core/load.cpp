// Getting and loading stores: the fast path over the loaded tenants, one
// load per store however many callers arrive at once, the steps of a load
// (bootstrap tables, installed modules, the missing, unreadable and foreign
// ones, settings, assembly with quarantine), and the operations that look
// at a store without loading it.
#include <algorithm>
#include <shared_mutex>

#include "pkg/core/registry.h"
#include "vesk/text/gofmt.h"
#include "vesk/vfs/path.h"
#include "vesk/vfs/readonly.h"
#include "vesk/vfs/restricted.h"

namespace pkg::core {

using vesk::errorx::Errorf;
using vesk::errorx::Wrap;
namespace vfs = vesk::vfs;

void TenantLoad::Settle(Result<TenantPtr> outcome) {
  {
    std::lock_guard lock(mu_);
    outcome_ = std::move(outcome);
    done_ = true;
  }
  cv_.notify_all();
}

Result<TenantPtr> TenantLoad::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return done_; });
  return outcome_;
}

bool ValidModuleName(std::string_view name) {
  static constexpr std::string_view kReserved[] = {"api", "env", "assets", "static", "lib"};
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return std::find(std::begin(kReserved), std::end(kReserved), name) == std::end(kReserved);
}

Result<std::vector<std::string>> readInstalledModules(DB& db) {
  auto rows = db.Query("SELECT name FROM sys_module ORDER BY id");
  if (!rows) return std::unexpected(Wrap(rows.error(), "read installed modules"));
  std::vector<std::string> out;
  while ((*rows)->Next()) {
    const auto& cell = (*rows)->Values().at(0);
    if (cell.kind() == pkg::sqx::ValueKind::Text) out.push_back(std::get<std::string>(cell.data));
    else if (cell.kind() == pkg::sqx::ValueKind::Bytes) out.push_back(std::get<pkg::sqx::ByteString>(cell.data).data);
  }
  if ((*rows)->Err()) return std::unexpected(Wrap((*rows)->Err(), "read installed modules"));
  return out;
}

std::string TenantRegistry::StoreDir(std::string_view store) const {
  auto [tenant, env] = splitStore(store);
  return storeDir(tenant, env);
}

Result<TenantPtr> TenantRegistry::GetIn(std::string_view tenant, const Env& env) {
  if (tenant == kPlatformStore) {
    return std::unexpected(Wrap(ErrUnknownTenant(), vesk::text::Sprintf("%q: %v", tenant, ErrPlatformNotTenant())));
  }
  return getIn(tenant, env);
}

Result<TenantPtr> TenantRegistry::getIn(std::string_view tenant, const Env& env) {
  std::string store = StoreName(tenant, env);
  TenantPtr found;
  {
    auto g = lockRead();
    if (auto it = g->tenants.find(store); it != g->tenants.end()) found = it->second;
  }
  if (found) {
    if (!softwareChanged(store)) return found;
    // Another process changed the store's software: load it afresh.
    ForgetWorld(tenant, env);
  }
  if (!IsTenantName(tenant) || (!env.empty() && !ValidEnv(env.str()))) {
    return std::unexpected(Errorf("%q: %w", store, ErrUnknownTenant()));
  }
  for (;;) {
    std::shared_ptr<TenantLoad> joined;
    bool staleOnArrival = false;
    std::shared_ptr<TenantLoad> mine;
    Opened opened;
    {
      auto g = lockWrite();
      if (auto it = g->tenants.find(store); it != g->tenants.end()) return it->second;
      if (auto it = g->loads.find(store); it != g->loads.end()) {
        joined = it->second;
        staleOnArrival = joined->stale;
      } else {
        SoftwareStatePtr st = stateFile_->Read();
        auto c = st->Changed.find(store);
        loadedStamps_.Store(store, std::make_shared<int64_t>(c == st->Changed.end() ? 0 : c->second));
        opened = VOK_TRY(openForLoad(*g, tenant, env));
        mine = std::make_shared<TenantLoad>();
        g->loads[store] = mine;
      }
    }
    if (mine) return runLoad(store, mine, std::move(opened));
    auto outcome = joined->Wait();
    if (!staleOnArrival) return outcome;
  }
}

Result<TenantRegistry::Opened> TenantRegistry::openForLoad(Guarded& g, std::string_view tenant, const Env& env) {
  std::string store = StoreName(tenant, env);
  pkg::core::Backend b = VOK_TRY(tenantBackend(g, store));
  if (b.empty()) return std::unexpected(Errorf("%q: %w", store, ErrUnknownTenant()));
  std::string dir = storeDir(tenant, env);
  std::string modules = vfs::Join(dir, std::string_view("software"), std::string_view("modules"));
  if (auto made = fs_->MkdirAll(modules); !made) {
    return std::unexpected(Errorf("create tenant folder %s: %w", dir, made.error()));
  }
  // Asked again: making the folder may not change it, but a lookup may
  // archive a leftover file.
  b = VOK_TRY(tenantBackend(g, store));
  Opened o;
  o.tenant = newTenant(tenant, env, b);
  o.db = VOK_TRY(openTenantDB(g, *o.tenant));
  return o;
}

Result<TenantPtr> TenantRegistry::runLoad(const std::string& store, const std::shared_ptr<TenantLoad>& load,
                                          Opened opened) {
  // Settles the load on every way out: when loadFromDB throws, waiters get
  // the "did not finish" error and the exception goes on up.
  struct SettleGuard {
    TenantRegistry* r;
    const std::string& store;
    TenantLoad& load;
    Result<TenantPtr> outcome;
    ~SettleGuard() { r->settleLoad(store, load, outcome); }
  } guard{this, store, *load, std::unexpected(Errorf("tenant %q: its load did not finish", store))};
  loadsRun_.fetch_add(1);
  guard.outcome = loadFromDB(std::move(opened.tenant), std::move(opened.db));
  return guard.outcome;
}

void TenantRegistry::settleLoad(const std::string& store, TenantLoad& load, const Result<TenantPtr>& outcome) noexcept {
  std::unique_lock lock(mu_);
  // The module caches are never cleared under the registry's lock here.
  while (!load.forget.empty()) {
    std::vector<std::string> dirs = std::move(load.forget);
    load.forget.clear();
    lock.unlock();
    forgetUnder(dirs);
    lock.lock();
  }
  if (auto it = guarded_.loads.find(store); it != guarded_.loads.end() && it->second.get() == &load) {
    guarded_.loads.erase(it);
  }
  if (outcome && !load.stale) guarded_.tenants[store] = *outcome;
  load.Settle(outcome);
}

namespace {

// Whether a module is made for the store, by its manifest.
bool madeFor(const ModuleManifest& m, const Tenant& t) {
  if (t.Name == kPlatformStore) return m.ForPlatform || (!m.NotForPlatform && m.Tenants.empty());
  if (m.ForPlatform) return false;
  return m.Tenants.empty() || std::find(m.Tenants.begin(), m.Tenants.end(), t.Name) != m.Tenants.end();
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

Result<TenantPtr> TenantRegistry::loadFromDB(TenantPtr t, std::unique_ptr<pkg::core::DB> db) {
  const std::string store = t->Store();
  auto wrap = [&](const Error& e) { return std::unexpected(Errorf("tenant %q: %w", store, e)); };
  if (auto b = ensureBootstrap(*db); !b) return wrap(b.error());
  auto read = readInstalledModules(*db);
  if (!read) return wrap(read.error());
  // Names in sys_module may come from a bulk import: one that breaks the
  // module-name rule never reaches a path and counts as missing.
  std::vector<std::string> installed;
  std::vector<std::string> missing;
  for (auto& name : *read) {
    if (ValidModuleName(name)) {
      installed.push_back(std::move(name));
    } else {
      auto [_, seen] = warnedModuleNames_.LoadOrStore(store + "/" + name, std::make_shared<bool>(true));
      if (!seen) {
        pkg::logger::LogTenant(log_.get(), store, "module %q in sys_module is not a valid module name — ignored", name);
      }
      missing.push_back(std::move(name));
    }
  }
  ContextPtr ctx = newContext(t, std::move(db));
  t->setInstalledModules(installed);

  std::unordered_map<std::string, std::string> homes;
  std::vector<std::string> present;
  for (const auto& m : installed) {
    std::string home;
    if (lifecycle_) {
      auto h = lifecycle_->ModuleHome(*ctx, m);
      if (!h) return wrap(h.error());
      home = *h;
    }
    if (home.empty()) {
      missing.push_back(m);
      continue;
    }
    homes[m] = home;
    present.push_back(m);
  }
  for (const auto& m : sorted(missing)) {
    if (!ValidModuleName(m)) continue;
    pkg::logger::LogTenant(log_.get(), store, "module %q is installed but has no files on disk — disabled", m);
  }

  TextMap unreadable;
  std::vector<std::string> foreign;
  std::vector<std::string> kept;
  for (const auto& m : present) {
    auto manifest = lifecycle_->ReadManifest(*ctx, homes[m], m);
    if (!manifest) {
      // A server module that cannot be read is a fault of the install.
      if (isServerHome(*ctx, homes[m])) return wrap(manifest.error());
      unreadable[m] = manifest.error().Text();
      continue;
    }
    if (!madeFor(**manifest, *t)) {
      foreign.push_back(m);
      continue;
    }
    kept.push_back(m);
  }
  std::vector<std::string> unreadableNames;
  for (const auto& [m, _] : unreadable) unreadableNames.push_back(m);
  for (const auto& m : sorted(unreadableNames)) {
    pkg::logger::LogTenant(log_.get(), store, "module %q cannot be read — disabled: %s", m, unreadable[m]);
  }
  for (const auto& m : sorted(foreign)) {
    pkg::logger::LogTenant(log_.get(), store, "module %q is installed but not made for this tenant — disabled", m);
  }
  t->setInstalledModules(kept);
  t->setMissingModules(std::make_shared<const std::vector<std::string>>(sorted(missing)));

  StoreSettings settings;
  if (lifecycle_) {
    auto loaded = lifecycle_->LoadConfig(*ctx);
    if (!loaded) return wrap(loaded.error());
    settings = std::move(*loaded);
  }
  VOK_CHECK(t->SetConfig(settings.Timezone, settings.Label, settings.Culture));
  ctx->Clock = t->Clock();
  if (ctx->DB) ctx->DB->dbx().Clock = ctx->Clock;

  auto errors = assembleModules(*ctx, kept, homes);
  if (!errors) return wrap(errors.error());
  for (const auto& m : foreign) (*errors)[m] = "installed here, but not made for this tenant";
  for (const auto& [m, text] : unreadable) (*errors)[m] = text;
  t->setModuleErrors(std::move(*errors));
  return t;
}

bool TenantRegistry::isServerHome(const Context& ctx, std::string_view home) const {
  return ctx.MachineShipsHome(home);
}

Result<vfs::FSPtr> TenantRegistry::codeView(const Context& ctx) const {
  // Module code is compiled through the tenant's private modules folder and
  // the module roots only, read-only: imports cannot reach anything else.
  auto view = std::make_shared<vfs::RestrictedFS>(std::make_shared<vfs::ReadOnlyFS>(fs_));
  if (auto a = view->AddToAllowed(ctx.Tenant->ModulesDir()); !a) return std::unexpected(a.error());
  for (const auto& root : ctx.ModuleRoots()) {
    if (auto a = view->AddToAllowed(root); !a) return std::unexpected(a.error());
  }
  return vfs::FSPtr(view);
}

std::vector<std::string> TenantRegistry::quarantineBrokenCode(Context& ctx, const std::vector<std::string>& modules,
                                                              const std::unordered_map<std::string, std::string>& homes,
                                                              TextMap& errors) {
  if (!moduleCode_) return modules;
  std::vector<std::string> roots = ctx.ModuleRoots();
  auto view = codeView(ctx);
  std::vector<std::string> keep;
  for (const auto& m : modules) {
    auto it = homes.find(m);
    std::string home = it == homes.end() ? std::string() : it->second;
    if (home.empty() || isServerHome(ctx, home)) {
      keep.push_back(m);
      continue;
    }
    Error err = view ? moduleCode_->CheckServerCode(**view, home, m, roots) : view.error();
    if (err) {
      errors[m] = err.Text();
      pkg::logger::LogTenant(log_.get(), ctx.Tenant->Store(), "module %q quarantined (disabled): %v", m, err);
      continue;
    }
    keep.push_back(m);
  }
  return keep;
}

Result<void> TenantRegistry::assemble(Context& ctx, const std::vector<std::string>& modules) {
  ctx.Tenant->setInstalledModules(modules);
  if (!lifecycle_) return {};
  return lifecycle_->Assemble(ctx, modules);
}

Result<TextMap> TenantRegistry::assembleModules(Context& ctx, const std::vector<std::string>& modules,
                                                const std::unordered_map<std::string, std::string>& homes) {
  TextMap errors;
  std::vector<std::string> running = quarantineBrokenCode(ctx, modules, homes, errors);
  if (assemble(ctx, running)) return errors;
  std::vector<std::string> privates, others;
  for (const auto& m : running) {
    auto it = homes.find(m);
    bool server = it == homes.end() || isServerHome(ctx, it->second);
    (server ? others : privates).push_back(m);
  }
  VOK_CHECK(assemble(ctx, others));
  std::vector<std::string> accepted = others;
  for (const auto& m : sorted(privates)) {
    std::vector<std::string> trial = accepted;
    trial.push_back(m);
    if (auto r = assemble(ctx, trial); !r) {
      errors[m] = r.error().Text();
      pkg::logger::LogTenant(log_.get(), ctx.Tenant->Store(), "private module %q quarantined (disabled): %v", m,
                             r.error());
      continue;
    }
    accepted = std::move(trial);
  }
  VOK_CHECK(assemble(ctx, accepted));
  return errors;
}

Result<bool> TenantRegistry::HasModule(std::string_view tenant, std::string_view module) {
  if (!IsTenantName(tenant)) return std::unexpected(Errorf("%q: %w", tenant, ErrUnknownTenant()));
  auto g = lockWrite();
  if (auto it = g->tenants.find(std::string(tenant)); it != g->tenants.end()) return it->second->IsModuleInstalled(module);
  auto t = newTenant(tenant, Env());
  auto db = VOK_TRY(openTenantDB(*g, *t));
  DB::Value n;
  if (auto r = db->QueryRow(n, "SELECT count(*) FROM sys_module WHERE name = ?", {std::string(module)}); !r) {
    return std::unexpected(Errorf("check module %q in tenant %q: %w", module, tenant, r.error()));
  }
  if (n.kind() == pkg::sqx::ValueKind::Int) return std::get<int64_t>(n.data) > 0;
  if (n.kind() == pkg::sqx::ValueKind::Uint) return std::get<uint64_t>(n.data) > 0;
  return false;
}

Result<void> TenantRegistry::SetLabel(std::string_view tenant, std::string_view label) {
  auto ctx = NewContext(tenant);
  if (!ctx) return std::unexpected(Errorf("set label for tenant %q: %w", tenant, ctx.error()));
  if (!lifecycle_) return std::unexpected(Errorf("set label for tenant %q: no tenant configuration here", tenant));
  if (auto r = lifecycle_->SetSetting(**ctx, "general", "label", label); !r) {
    return std::unexpected(Errorf("set label for tenant %q: %w", tenant, r.error()));
  }
  return {};
}

}  // namespace pkg::core
