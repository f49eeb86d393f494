#include "pkg/core/tenant.h"

#include <algorithm>
#include <shared_mutex>

#include "vesk/vfs/path.h"

namespace pkg::core {

using vesk::errorx::Errorf;
using ReadLock = std::shared_lock<vesk::task::RWMutex>;
using WriteLock = std::unique_lock<vesk::task::RWMutex>;

std::string Tenant::SoftwareDir() const { return vesk::vfs::Join(Dir, std::string_view("software")); }
std::string Tenant::ModulesDir() const {
  return vesk::vfs::Join(Dir, std::string_view("software"), std::string_view("modules"));
}

Result<void> Tenant::SetConfig(std::string_view zone, std::string_view label, std::string_view culture) {
  auto clock = vesk::clock::New(zone);
  if (!clock) return std::unexpected(Errorf("tenant %q: timezone %q: %w", Name, zone, clock.error()));
  auto builtin = vesk::locale::GetCulture(culture);
  if (!builtin) return std::unexpected(Errorf("tenant %q: unknown culture %q", Name, culture));
  // A tenant keeps its own copy; the shared built-in record is never stored.
  std::shared_ptr<const vesk::locale::Culture> own = builtin->Clone();
  WriteLock lock(mu_);
  timezone_ = std::string(zone);
  label_ = std::string(label);
  clock_ = std::move(*clock);
  culture_ = std::move(own);
  return {};
}

void Tenant::setInitialConfig(std::string zone, vesk::clock::ClockPtr clock,
                              std::shared_ptr<const vesk::locale::Culture> culture) {
  WriteLock lock(mu_);
  timezone_ = std::move(zone);
  clock_ = std::move(clock);
  culture_ = std::move(culture);
}

std::string Tenant::Timezone() const {
  ReadLock lock(mu_);
  return timezone_;
}

std::string Tenant::Label() const {
  ReadLock lock(mu_);
  return label_;
}

vesk::clock::ClockPtr Tenant::Clock() const {
  ReadLock lock(mu_);
  return clock_;
}

std::shared_ptr<const vesk::locale::Culture> Tenant::Culture() const {
  ReadLock lock(mu_);
  return culture_;
}

std::string Tenant::DisplayLabel() const {
  std::string label = Label();
  if (!label.empty()) return label;
  if (Name.empty()) return {};
  if (Name == kPlatformStore) return "Telvora";
  std::string out = Name;
  if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

bool Tenant::IsModuleInstalled(std::string_view module) const {
  ReadLock lock(mu_);
  return installedModules_.contains(std::string(module));
}

std::vector<std::string> Tenant::InstalledModuleNames() const {
  std::vector<std::string> out;
  {
    ReadLock lock(mu_);
    out.assign(installedModules_.begin(), installedModules_.end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void Tenant::setInstalledModules(const std::vector<std::string>& names) {
  std::unordered_set<std::string> set(names.begin(), names.end());
  WriteLock lock(mu_);
  installedModules_ = std::move(set);
}

void Tenant::setPublicModules(std::unordered_map<std::string, bool> m) {
  WriteLock lock(mu_);
  publicModules_ = std::move(m);
}

bool Tenant::platformShips(std::string_view module) const {
  ReadLock lock(mu_);
  auto it = publicModules_.find(std::string(module));
  return it != publicModules_.end() && it->second;
}

void Tenant::markModuleInstalled(const std::string& module, bool isPublic) {
  WriteLock lock(mu_);
  installedModules_.insert(module);
  publicModules_[module] = isPublic;
}

void Tenant::unmarkModuleInstalled(const std::string& module) {
  WriteLock lock(mu_);
  installedModules_.erase(module);
  publicModules_.erase(module);
}

std::shared_ptr<const TextMap> Tenant::ModuleErrors() const {
  ReadLock lock(mu_);
  if (!moduleErrors_) return std::make_shared<const TextMap>();
  return moduleErrors_;
}

void Tenant::setModuleErrors(TextMap m) {
  auto p = std::make_shared<const TextMap>(std::move(m));
  WriteLock lock(mu_);
  moduleErrors_ = std::move(p);
}

SharedList<std::string> Tenant::MissingModules() const {
  ReadLock lock(mu_);
  return missingModules_;
}

void Tenant::setMissingModules(SharedList<std::string> names) {
  WriteLock lock(mu_);
  missingModules_ = std::move(names);
  missingModulesUnreconciled_ = true;
}

void Tenant::unmarkModuleMissing(std::string_view module) {
  WriteLock lock(mu_);
  if (!missingModules_) return;
  auto kept = std::make_shared<std::vector<std::string>>();
  for (const auto& m : *missingModules_) {
    if (m != module) kept->push_back(m);
  }
  if (kept->size() == missingModules_->size()) return;
  missingModules_ = std::move(kept);
  missingModulesUnreconciled_ = true;
}

bool Tenant::TakeMissingModulesReconcile() {
  WriteLock lock(mu_);
  return std::exchange(missingModulesUnreconciled_, false);
}

SharedList<ModelPtr> Tenant::Models() const {
  ReadLock lock(mu_);
  return cachedModels_;
}

void Tenant::setModels(SharedList<ModelPtr> models) {
  WriteLock lock(mu_);
  cachedModels_ = std::move(models);
}

std::shared_ptr<const RealmProvision> Tenant::Realm(std::string_view name) const {
  ReadLock lock(mu_);
  auto it = realms_.find(std::string(name));
  return it == realms_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<const RealmProvision>> Tenant::Realms() const {
  std::vector<std::shared_ptr<const RealmProvision>> out;
  {
    ReadLock lock(mu_);
    for (const auto& [name, p] : realms_) out.push_back(p);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->Name < b->Name; });
  return out;
}

void Tenant::setRealms(std::unordered_map<std::string, std::shared_ptr<const RealmProvision>> realms) {
  WriteLock lock(mu_);
  realms_ = std::move(realms);
}

std::string Tenant::SalesModule() const {
  ReadLock lock(mu_);
  return salesModule_;
}

void Tenant::setSalesModule(std::string m) {
  WriteLock lock(mu_);
  salesModule_ = std::move(m);
}

std::string Tenant::ThemeModule() const {
  ReadLock lock(mu_);
  return themeModule_;
}

void Tenant::setThemeModule(std::string m) {
  WriteLock lock(mu_);
  themeModule_ = std::move(m);
}

std::string Tenant::LegacyRoute(std::string_view path) const {
  ReadLock lock(mu_);
  if (!legacyPaths_) return {};
  auto it = legacyPaths_->find(std::string(path));
  return it == legacyPaths_->end() ? std::string() : it->second;
}

void Tenant::setLegacyPaths(TextMap paths) {
  auto p = std::make_shared<const TextMap>(std::move(paths));
  WriteLock lock(mu_);
  legacyPaths_ = std::move(p);
}

SharedList<std::string> Tenant::ScriptHosts() const {
  ReadLock lock(mu_);
  return scriptHosts_;
}

void Tenant::setScriptHosts(SharedList<std::string> hosts) {
  WriteLock lock(mu_);
  scriptHosts_ = std::move(hosts);
}

SharedList<Website> Tenant::Websites() const {
  ReadLock lock(mu_);
  return websites_;
}

void Tenant::setWebsites(SharedList<Website> sites) {
  WriteLock lock(mu_);
  websites_ = std::move(sites);
}

SharedList<Dataset> Tenant::Datasets() const {
  ReadLock lock(mu_);
  return datasets_;
}

void Tenant::setDatasets(SharedList<Dataset> sets) {
  WriteLock lock(mu_);
  datasets_ = std::move(sets);
}

vesk::locale::StorePtr Tenant::Words() const {
  ReadLock lock(mu_);
  return words_;
}

SharedList<std::string> Tenant::WordModules() const {
  ReadLock lock(mu_);
  return wordModules_;
}

std::pair<vesk::locale::StorePtr, vesk::locale::StorePtr> Tenant::translationViews() const {
  ReadLock lock(mu_);
  return {moduleWords_, words_};
}

void Tenant::setTranslations(vesk::locale::StorePtr moduleWords, vesk::locale::StorePtr words,
                             SharedList<std::string> wordModules) {
  WriteLock lock(mu_);
  moduleWords_ = std::move(moduleWords);
  words_ = std::move(words);
  wordModules_ = std::move(wordModules);
}

bool Tenant::IsGrantablePermission(std::string_view permission) const {
  ReadLock lock(mu_);
  return permissionIndex_ && permissionIndex_->Grantable.contains(permission);
}

void Tenant::setPermissionIndex(std::shared_ptr<const PermissionIndex> index) {
  WriteLock lock(mu_);
  permissionIndex_ = std::move(index);
}

void Tenant::PurgePrincipalScope(std::string_view scope) {
  if (!purge_) return;
  auto hook = purge_->Get();
  if (hook && *hook) (*hook)(*this, scope);
}

}  // namespace pkg::core
