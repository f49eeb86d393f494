// Building contexts and what a context answers: folders and module roots,
// the principal's questions, pending work, the delivery hooks, and the
// platform context reached from a tenant's.
#include "pkg/core/context.h"


#include <algorithm>
#include <cerrno>

#include "pkg/core/random.h"
#include "pkg/core/registry.h"
#include "vesk/errorx/user.h"
#include "vesk/vfs/path.h"
#include "vesk/vfs/rooted.h"

namespace pkg::core {

using vesk::errorx::Errorf;
using vesk::errorx::New;
namespace vfs = vesk::vfs;

// --- Input ---

const InputValue* Input::find(std::string_view name) const {
  auto it = Values.find(name);
  return it == Values.end() ? nullptr : &it->second;
}

template <class T>
static T inputAs(const InputValue* v, T zero = T{}) {
  if (!v) return zero;
  if (auto p = std::get_if<T>(&v->v)) return *p;
  return zero;
}

bool Input::Has(std::string_view name) const {
  const InputValue* v = find(name);
  return v && !v->IsNull();
}
std::string Input::Str(std::string_view name) const { return inputAs<std::string>(find(name)); }
int64_t Input::Int(std::string_view name) const { return inputAs<int64_t>(find(name)); }
double Input::Float(std::string_view name) const { return inputAs<double>(find(name)); }
bool Input::Bool(std::string_view name) const { return inputAs<bool>(find(name)); }
vesk::timex::Time Input::Time(std::string_view name) const { return inputAs<vesk::timex::Time>(find(name)); }

std::optional<std::vector<std::string>> Input::Strs(std::string_view name) const {
  const InputValue* v = find(name);
  auto list = v ? std::get_if<InputList>(&v->v) : nullptr;
  if (!list) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *list) {
    if (auto s = std::get_if<std::string>(&e.v)) out.push_back(*s);
  }
  return out;
}

std::optional<std::vector<int64_t>> Input::Ints(std::string_view name) const {
  const InputValue* v = find(name);
  auto list = v ? std::get_if<InputList>(&v->v) : nullptr;
  if (!list) return std::nullopt;
  std::vector<int64_t> out;
  for (const auto& e : *list) {
    if (auto n = std::get_if<int64_t>(&e.v)) out.push_back(*n);
  }
  return out;
}

InputValue Input::Any(std::string_view name) const {
  const InputValue* v = find(name);
  return v ? *v : InputValue{};
}

// --- Request, Grants, headers ---

std::string CanonicalHeaderKey(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

bool IsWithheldHeader(std::string_view canonical) {
  static constexpr std::string_view kWithheld[] = {"Cookie", "Authorization", "Proxy-Authorization", "X-Csrf-Token",
                                                   "X-Vok-Env"};
  return std::find(std::begin(kWithheld), std::end(kWithheld), canonical) != std::end(kWithheld);
}

std::string Request::Header(std::string_view name) const {
  auto it = Headers.find(CanonicalHeaderKey(name));
  return it == Headers.end() ? std::string() : it->second;
}

bool Grants::Has(const std::optional<Grants>& g, std::string_view permission) {
  if (!g) return false;
  if (g->Superuser) return true;
  auto it = g->Perms.find(permission);
  return it != g->Perms.end() && it->second;
}

// --- Building contexts ---

Context::~Context() = default;

ContextPtr TenantRegistry::newContext(TenantPtr t, std::unique_ptr<pkg::core::DB> db, const Guarded* held) {
  ContextPtr c(new Context());
  // The handle was given the tenant's clock when it was made.
  c->Clock = db && db->dbx().Clock ? db->dbx().Clock : t->Clock();
  c->Tenant = std::move(t);
  c->DB = std::move(db);
  c->Progress = Progress;
  c->ProgressSQL = ProgressSQL;
  c->QuietErrors = quietErrors_;
  c->modulesDir_ = modulesDir_;
  c->coreDir_ = coreDir_;
  c->examplesDir_ = examplesDir_;
  if (held) {
    c->baseModulesDirs_ = held->baseModulesDirs;
    c->profilesDir_ = held->profilesDir;
  } else {
    auto g = lockRead();
    c->baseModulesDirs_ = g->baseModulesDirs;
    c->profilesDir_ = g->profilesDir;
  }
  c->fs_ = fs_;
  c->registry_ = this;
  return c;
}

std::shared_ptr<pkg::dbx::DB> TenantRegistry::openPool(const Guarded& g, const Tenant& t) const {
  if (t.Backend == kMySQL || db_.SharedMemory) return g.serverPool;
  auto it = g.filePools.find(t.Store());
  return it == g.filePools.end() ? nullptr : it->second;
}

Result<ContextPtr> TenantRegistry::contextOn(const TenantPtr& t) {
  {
    // The common case: the pool is open, and the handle and the context are
    // built under one shared hold.
    auto g = lockRead();
    if (auto pool = openPool(*g.operator->(), *t)) return newContext(t, makeHandle(pool, *t), g.operator->());
  }
  auto g = lockWrite();
  auto db = VOK_TRY(openTenantDB(*g, *t));
  return newContext(t, std::move(db), &*g);
}

Result<ContextPtr> TenantRegistry::NewContextIn(std::string_view tenant, const Env& env) {
  // The request path: a loaded tenant whose pool is open takes one shared
  // hold for the lookup, the handle and the context together.
  if (tenant != kPlatformStore) {
    std::string store = StoreName(tenant, env);
    if (!softwareChanged(store)) {
      auto g = lockRead();
      if (auto it = g->tenants.find(store); it != g->tenants.end()) {
        const TenantPtr& t = it->second;
        if (auto pool = openPool(*g.operator->(), *t)) return newContext(t, makeHandle(pool, *t), g.operator->());
      }
    }
  }
  TenantPtr t = VOK_TRY(GetIn(tenant, env));
  return contextOn(t);
}

Result<ContextPtr> TenantRegistry::NewStoreContext(std::string_view store, const Env& env) {
  if (store == kPlatformStore) return PlatformContext();
  return NewContextIn(store, env);
}

Result<ContextPtr> TenantRegistry::PlatformContext() {
  TenantPtr t = VOK_TRY(getIn(kPlatformStore, Env()));
  return contextOn(t);
}

Result<std::vector<std::string>> TenantRegistry::Stores() {
  bool platform = VOK_TRY(PlatformExists());
  std::vector<std::string> names = VOK_TRY(Names());
  if (platform) names.insert(names.begin(), std::string(kPlatformStore));
  return names;
}

// --- What a context answers ---

Result<vfs::FSPtr> Context::TenantFS() const {
  auto rooted = vfs::NewSealedRootedFS(Tenant->Dir, fs_);
  if (!rooted) return std::unexpected(rooted.error());
  return vfs::FSPtr(std::move(*rooted));
}

std::vector<std::string> Context::ModuleRoots() const {
  std::vector<std::string> out;
  auto add = [&](const std::string& d) {
    if (d.empty() || std::find(out.begin(), out.end(), d) != out.end()) return;
    out.push_back(d);
  };
  add(modulesDir_);
  for (const auto& d : baseModulesDirs_) add(d);
  add(coreDir_);
  return out;
}

bool Context::MachineShipsHome(std::string_view dir) const {
  if (dir.empty()) return false;
  std::string clean = vfs::Clean(dir);
  for (const auto& root : ModuleRoots()) {
    if (vfs::Clean(root) == clean) return true;
  }
  return false;
}

std::string Context::publicContainerOf(std::string_view module) const {
  if (module == "site") return "";
  for (const auto& root : ModuleRoots()) {
    if (fs_->Stat(vfs::Join(root, module))) return root;
  }
  return "";
}

Result<ModelPtr> Context::Model(std::string_view name) const {
  if (auto models = Tenant->Models()) {
    for (const auto& m : *models) {
      if (m && m->Name == name) return m;
    }
  }
  return std::unexpected(Errorf("unknown model %q", name));
}

Result<std::string> Context::Param(std::string_view name) const {
  if (!Request) return std::unexpected(Errorf("param %q: this context has no request", name));
  auto it = Request->Params.find(std::string(name));
  if (it == Request->Params.end()) {
    return std::unexpected(Errorf("param %q: the matched route declares no such path parameter", name));
  }
  return it->second;
}

Result<int64_t> Context::SessionID(std::string_view realm) {
  if (auto it = sessions_.find(std::string(realm)); it != sessions_.end()) return it->second;
  if (!SessionLookup) return int64_t{0};
  int64_t id = VOK_TRY(SessionLookup(realm));
  sessions_[std::string(realm)] = id;
  return id;
}

bool Context::MarkRosterChanged() {
  if (!rosterFlag_) rosterFlag_ = std::make_shared<bool>(false);
  if (*rosterFlag_) return false;
  *rosterFlag_ = true;
  if (DB && DB->HasTransaction()) {
    // The undo outlives a move of the context: it holds the flag, not this.
    DB->OnUndo([flag = rosterFlag_] { *flag = false; });
  }
  return true;
}

bool Context::TakeRosterChanged() {
  if (!rosterFlag_) return false;
  return std::exchange(*rosterFlag_, false);
}

Result<Context*> Context::PlatformStore() {
  if (Tenant && Tenant->Name == kPlatformStore) return this;
  if (platformStore_) return platformStore_.get();
  if (!registry_) return std::unexpected(New("no registry to open the platform through"));
  platformStore_ = VOK_TRY(registry_->PlatformContext());
  return platformStore_.get();
}

// --- Pending work and delivery ---

void Context::OnSuccess(std::string what, std::function<Result<void>()> run) {
  PendingWork.push_back({std::move(what), std::move(run)});
}

Result<void> Context::RunPendingWork() {
  while (!PendingWork.empty()) {
    pkg::core::PendingWork item = std::move(PendingWork.front());
    PendingWork.pop_front();
    if (auto r = item.Run(); !r) {
      PendingWork.clear();
      return std::unexpected(Errorf("%s: %w", item.What, r.error()));
    }
  }
  return {};
}

void Context::DropPending() {
  PendingEmails.clear();
  QueuedEmails.clear();
  PendingPushes.clear();
  QueuedPushes.clear();
  PendingTestEmails.clear();
  PendingAccountEmails.clear();
  PendingEvents.clear();
  PendingCronKick = false;
  PendingWork.clear();
}

Result<void> Context::DeliverMailNow(const PendingEmail& mail) {
  if (!registry_ || !registry_->DeliverMail) {
    return std::unexpected(New("no mail substrate here: sending a message and waiting for it needs a running server"));
  }
  return registry_->DeliverMail(*this, mail);
}

Result<void> Context::DeliverPending() {
  if (!registry_ || !registry_->DeliverPending) {
    return std::unexpected(New("no delivery substrate here: putting out queued mail needs a running server"));
  }
  return registry_->DeliverPending(*this);
}

Result<bool> Context::HasOwnMailServer() {
  if (!registry_ || !registry_->OwnMailServer) {
    return std::unexpected(
        New("no mail substrate here: which server a message leaves through needs a running server"));
  }
  return registry_->OwnMailServer(*this);
}

Result<void> Context::RequireMailServer() {
  bool own = VOK_TRY(HasOwnMailServer());
  if (own) return {};
  return std::unexpected(Error(std::make_shared<vesk::errorx::HTTPError>(
      409,
      "::The platform's mail server only carries the platform's own messages, such as invoices and confirmations. "
      "To send this, set up a mail server of the business's own in the email settings.")));
}

// --- Module caches and software versions ---

void Context::ForgetModule(std::string_view module) {
  std::vector<std::string> dirs = ModuleRoots();
  dirs.push_back(Tenant ? Tenant->ModulesDir() : std::string());
  if (!registry_) return;
  ModuleCaches& caches = registry_->Caches();
  caches.homes.forget(dirs, module);
  for (const auto& d : dirs) {
    if (d.empty()) continue;
    if (const auto& code = registry_->moduleCode()) code->Forget(d, module);
    std::string key = vfs::Join(d, module);
    caches.models.forgetKey(key);
    caches.manifests.forgetKey(key);
    caches.permissions.forgetKey(key);
    caches.settings.forgetKey(key);
  }
}

Result<void> Context::MintSoftwareVersion() {
  auto minted = RandomHex(16);
  if (!minted) return std::unexpected(vesk::errorx::Wrap(minted.error(), "mint a software version"));
  std::string token = std::move(*minted);
  if (registry_) registry_->setSoftwareVersion(Tenant->Name, std::move(token));
  return {};
}

void Context::announceSoftwareChange() {
  if (!registry_) return;
  std::string store = Tenant->Store();
  if (auto r = registry_->markChanged(store); !r) {
    pkg::logger::LogTenant(registry_->Log(), store, "tell the other processes the software changed: %s", r.error());
  }
}

}  // namespace pkg::core
