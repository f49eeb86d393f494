// Creating, provisioning, claiming, deleting and purging stores, and making
// sure of the platform store.
#include <algorithm>

#include "pkg/core/registry.h"
#include "vesk/text/gofmt.h"
#include "vesk/locale/culture.h"

namespace pkg::core {

using vesk::errorx::Errorf;
using vesk::errorx::Wrap;

namespace {
constexpr std::string_view kDefaultZone = "Europe/Madrid";
constexpr std::string_view kDefaultCulture = "es-ES";
}  // namespace

NameClaim& NameClaim::operator=(NameClaim&& o) noexcept {
  if (this != &o) {
    Release();
    r_ = std::exchange(o.r_, nullptr);
    name_ = std::move(o.name_);
  }
  return *this;
}

void NameClaim::Release() {
  if (TenantRegistry* r = std::exchange(r_, nullptr)) r->releaseClaim(name_);
}

void TenantRegistry::releaseClaim(const std::string& name) {
  auto g = lockWrite();
  g->claims.erase(name);
}

Result<NameClaim> TenantRegistry::ClaimName(std::string_view tenant) {
  VOK_CHECK(validateTenantName(tenant));
  auto g = lockWrite();
  VOK_CHECK(checkNameFree(*g, tenant));
  g->claims.insert(std::string(tenant));
  return NameClaim(this, std::string(tenant));
}

Result<void> TenantRegistry::checkNameFree(Guarded& g, std::string_view store) {
  pkg::core::Backend b = VOK_TRY(tenantBackend(g, store));
  if (!b.empty()) return std::unexpected(Errorf("tenant %q already exists: %w", store, ErrTenantNameTaken()));
  if (g.claims.contains(std::string(store))) {
    return std::unexpected(Errorf("tenant %q is being created: %w", store, ErrTenantNameTaken()));
  }
  return {};
}

Result<TenantPtr> TenantRegistry::CreateIn(std::string_view tenant, const Env& env) {
  VOK_CHECK(validateTenantName(tenant));
  if (tenant == kPlatformStore) {
    return std::unexpected(Wrap(ErrTenantNameTaken(), vesk::text::Sprintf("%q: %v", tenant, ErrPlatformNotTenant())));
  }
  // The environment reaches a folder name: checked here as well as by callers.
  if (!env.empty() && !ValidEnv(env.str())) {
    return std::unexpected(Errorf("tenant %q: invalid environment %q", tenant, env.str()));
  }
  return createIn(tenant, env);
}

Result<TenantPtr> TenantRegistry::createIn(std::string_view tenant, const Env& env) {
  // The registry's lock is held for the whole creation, module installs
  // included: nothing else loads, creates or deletes meanwhile.
  auto g = lockWrite();
  return createLocked(*g, tenant, env);
}

Result<TenantPtr> TenantRegistry::createLocked(Guarded& g, std::string_view tenant, const Env& env) {
  std::string store = StoreName(tenant, env);
  VOK_CHECK(checkNameFree(g, store));
  auto clock = vesk::clock::New(kDefaultZone);
  if (!clock) return std::unexpected(Errorf("tenant %q: %w", tenant, clock.error()));
  auto culture = vesk::locale::GetCulture(kDefaultCulture);
  if (!culture) return std::unexpected(Errorf("tenant %q: unknown default culture %q", tenant, kDefaultCulture));
  TenantPtr t = newTenant(tenant, env);
  t->setInitialConfig(std::string(kDefaultZone), std::move(*clock), culture->Clone());
  if (auto p = provision(g, t); !p) {
    if (auto d = deleteTenantData(g, store); !d) {
      return std::unexpected(
          Errorf("provision tenant %q (data cleanup also failed: %v): %w", tenant, d.error(), p.error()));
    }
    if (auto f = removeTenantFolder(store); !f) {
      return std::unexpected(Errorf("provision tenant %q (cleanup also failed: %v): %w", tenant, f.error(), p.error()));
    }
    return std::unexpected(Errorf("provision tenant %q: %w", tenant, p.error()));
  }
  g.tenants[store] = t;
  return t;
}

Result<void> TenantRegistry::provision(Guarded& g, const TenantPtr& t) {
  if (auto made = fs_->MkdirAll(t->ModulesDir()); !made) {
    return std::unexpected(Wrap(made.error(), "create tenant folders"));
  }
  t->Backend = std::string(kSQLite);
  std::string store = t->Store();
  if (!db_.SharedMemory) VOK_CHECK(openFilePool(g, store, true));
  auto db = VOK_TRY(openTenantDB(g, *t));
  VOK_CHECK(ensureBootstrap(*db));
  ContextPtr ctx = newContext(t, std::move(db), &g);
  if (!lifecycle_) return {};
  if (auto r = lifecycle_->InstallMandatory(*ctx); !r) return std::unexpected(Wrap(r.error(), "install system modules"));
  if (auto r = lifecycle_->InstallDefaults(*ctx); !r) return std::unexpected(Wrap(r.error(), "install default modules"));
  return {};
}

Result<bool> TenantRegistry::Exists(std::string_view tenant) {
  if (tenant == kPlatformStore) return false;
  if (!IsTenantName(tenant)) return std::unexpected(Errorf("%q: %w", tenant, ErrUnknownTenant()));
  auto g = lockWrite();
  pkg::core::Backend b = VOK_TRY(tenantBackend(*g, tenant));
  return !b.empty();
}

Result<bool> TenantRegistry::PlatformExists() {
  auto g = lockWrite();
  pkg::core::Backend b = VOK_TRY(tenantBackend(*g, kPlatformStore));
  return !b.empty();
}

Result<void> TenantRegistry::Delete(std::string_view tenant) {
  if (tenant == kPlatformStore) {
    return std::unexpected(Errorf("the %q tenant is reserved and cannot be deleted", kPlatformStore));
  }
  if (IsProtected(tenant)) {
    return std::unexpected(Errorf(
        "tenant %q is protected in config.yaml and cannot be deleted; remove it from `protected:` first", tenant));
  }
  return removeTenant(tenant);
}

Result<void> TenantRegistry::removeTenant(std::string_view tenant) {
  VOK_CHECK(validateTenantName(tenant));
  auto g = lockWrite();
  if (tenant == kPlatformStore) setPlatformRead(nullptr);
  std::vector<Env> envs = VOK_TRY(envsOf(*g, tenant));
  std::vector<std::string> stores{std::string(tenant)};
  for (const auto& e : envs) stores.push_back(StoreName(tenant, e));
  for (const auto& store : stores) {
    if (auto d = deleteTenantData(*g, store); !d) {
      return std::unexpected(Errorf("delete tenant %q data: %w", store, d.error()));
    }
    evict(*g, store);
  }
  if (auto r = removeTenantFolder(tenant); !r) {
    return std::unexpected(Errorf("remove tenant folder %q: %w", tenant, r.error()));
  }
  return {};
}

Result<void> TenantRegistry::PurgeTenant(std::string_view tenant) {
  VOK_CHECK(validateTenantName(tenant));
  if (IsProtected(tenant)) {
    return std::unexpected(Errorf(
        "tenant %q is protected in config.yaml and cannot be deleted; remove it from `protected:` first", tenant));
  }
  auto g = lockWrite();
  if (tenant == kPlatformStore) setPlatformRead(nullptr);
  std::string store(tenant);
  if (db_.SharedMemory) {
    if (auto d = dropSQLiteTenantTables(*g, store); !d) {
      return std::unexpected(Errorf("delete tenant %q data: %w", tenant, d.error()));
    }
  } else {
    if (!db_.DSN.empty()) {
      auto pool = VOK_TRY(ensureServerPool(*g));
      if (auto d = dropMySQLDatabase(*pool, physicalDatabase(store)); !d) {
        return std::unexpected(Errorf("drop tenant %q database: %w", tenant, d.error()));
      }
    }
    if (auto r = removeTenantFile(*g, store); !r) {
      return std::unexpected(Errorf("remove tenant %q file: %w", tenant, r.error()));
    }
  }
  if (auto r = removeTenantFolder(store); !r) {
    return std::unexpected(Errorf("remove tenant folder %q: %w", tenant, r.error()));
  }
  evict(*g, store);
  g->pinned.erase(store);
  return {};
}

Result<void> TenantRegistry::EnsurePlatformDB(const std::vector<std::string>& modules) {
  {
    auto g = lockWrite();
    pkg::core::Backend b = VOK_TRY(tenantBackend(*g, kPlatformStore));
    if (b.empty()) {
      if (auto c = createLocked(*g, kPlatformStore, Env()); !c) {
        return std::unexpected(Wrap(c.error(), "create the platform's database"));
      }
    }
  }
  ContextPtr ctx = VOK_TRY(PlatformContext());
  for (const auto& m : modules) {
    DB::Value n;
    if (auto r = ctx->DB->QueryRow(n, "SELECT count(*) FROM sys_module WHERE name = ?", {m}); !r) {
      return std::unexpected(Errorf("check platform module %q: %w", m, r.error()));
    }
    bool installed = (n.kind() == pkg::sqx::ValueKind::Int && std::get<int64_t>(n.data) > 0) ||
                     (n.kind() == pkg::sqx::ValueKind::Uint && std::get<uint64_t>(n.data) > 0);
    if (installed) continue;
    Result<void> r = lifecycle_ ? lifecycle_->Install(*ctx, m)
                                : std::unexpected(vesk::errorx::New("no module lifecycle here"));
    if (!r) return std::unexpected(Errorf("install platform module %q: %w", m, r.error()));
  }
  RefreshDirectory();
  return primePlatformRead();
}

}  // namespace pkg::core
