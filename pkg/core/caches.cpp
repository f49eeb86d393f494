// The registry's operations over the module caches.
#include "pkg/core/registry.h"
#include "vesk/timex/layout.h"
#include "vesk/timex/zone.h"

namespace pkg::core {

std::vector<std::string> TenantRegistry::cacheRoots() const {
  std::vector<std::string> out{root_};
  if (!modulesDir_.empty()) out.push_back(modulesDir_);
  if (!coreDir_.empty()) out.push_back(coreDir_);
  auto g = lockRead();
  for (const auto& d : g->baseModulesDirs) {
    if (!d.empty()) out.push_back(d);
  }
  return out;
}

void TenantRegistry::ClearModuleCaches() {
  std::vector<std::string> roots = cacheRoots();
  caches_.models.clearUnder(roots);
  caches_.manifests.clearUnder(roots);
  caches_.permissions.clearUnder(roots);
  caches_.settings.clearUnder(roots);
  caches_.homes.clearUnder(roots);
}

void TenantRegistry::ClearCaches() {
  std::vector<std::string> roots = cacheRoots();
  {
    auto g = lockWrite();
    g->tenants.clear();
    for (auto& [store, load] : g->loads) {
      load->stale = true;
      load->forget.insert(load->forget.end(), roots.begin(), roots.end());
    }
  }
  ClearModuleCaches();
}

void TenantRegistry::forgetUnder(const std::vector<std::string>& dirs) {
  caches_.models.clearUnder(dirs);
  caches_.manifests.clearUnder(dirs);
  caches_.permissions.clearUnder(dirs);
  caches_.settings.clearUnder(dirs);
  caches_.homes.clearUnder(dirs);
  if (moduleCode_) moduleCode_->ForgetUnder(dirs);
}

// --- Software versions and the shared update state ---

std::string TenantRegistry::SoftwareVersion(std::string_view tenant) const {
  if (tenant.empty()) return "";
  auto v = softwareVersions_.Load(std::string(tenant));
  return v ? *v : std::string();
}

void TenantRegistry::setSoftwareVersion(std::string_view tenant, std::string token) {
  softwareVersions_.Store(std::string(tenant), std::make_shared<std::string>(std::move(token)));
}

SoftwareStatePtr TenantRegistry::SoftwareState() {
  Error failure;
  SoftwareStatePtr st = stateFile_->Read(&failure);
  if (failure) pkg::logger::LogTenant(log_.get(), kPlatformStore, "read %s: %s", kUpdatingFile, failure);
  return st;
}

bool TenantRegistry::TenantUpdating(std::string_view store) {
  SoftwareStatePtr st = SoftwareState();
  auto it = st->Updating.find(std::string(store));
  if (it == st->Updating.end()) return false;
  vesk::timex::Time mark = it->second;
  vesk::timex::Time now = clock_->Now();
  if (now.Sub(mark) <= 60 * vesk::timex::kSecond) return true;
  // A stale mark: reported once per mark, never removed here.
  auto seen = warnedMarks_.Load(std::string(store));
  if (!seen || !seen->Equal(mark)) {
    warnedMarks_.Store(std::string(store), std::make_shared<vesk::timex::Time>(mark));
    pkg::logger::LogTenant(log_.get(), store,
                           "%s still says this tenant is updating since %s — ignored: whatever raised it is gone",
                           kUpdatingFile, mark.In(vesk::timex::UTC()).Format(vesk::timex::kRFC3339));
  }
  return false;
}

Result<void> TenantRegistry::MarkUpdating(std::string_view store) {
  vesk::timex::Time now = clock_->Now();
  return stateFile_->Update([&](pkg::core::SoftwareState& st) { st.Updating[std::string(store)] = now; });
}

Result<void> TenantRegistry::MarkUpdated(std::string_view store) {
  int64_t stamp = clock_->Now().UnixNano();
  VOK_CHECK(stateFile_->Update([&](pkg::core::SoftwareState& st) {
    st.Updating.erase(std::string(store));
    st.Changed[std::string(store)] = stamp;
  }));
  loadedStamps_.Store(std::string(store), std::make_shared<int64_t>(stamp));
  return {};
}

Result<void> TenantRegistry::markChanged(std::string_view store) {
  int64_t stamp = clock_->Now().UnixNano();
  VOK_CHECK(stateFile_->Update([&](pkg::core::SoftwareState& st) { st.Changed[std::string(store)] = stamp; }));
  loadedStamps_.Store(std::string(store), std::make_shared<int64_t>(stamp));
  return {};
}

bool TenantRegistry::softwareChanged(std::string_view store) {
  SoftwareStatePtr st = stateFile_->Read();
  auto it = st->Changed.find(std::string(store));
  int64_t inFile = it == st->Changed.end() ? 0 : it->second;
  auto loaded = loadedStamps_.Load(std::string(store));
  return inFile != (loaded ? *loaded : 0);
}

}  // namespace pkg::core
