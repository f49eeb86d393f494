// Context: the scope of one HTTP request, job run, command or call into
// another store. It carries the store's Tenant, its own database handle, the
// tenant's clock, the acting principal, the request as module code sees it,
// and the work held back until the operation succeeds (pending work, mail,
// pushes, realtime events, a scheduler kick).
//
// The registry builds contexts (NewContext, NewContextIn, NewStoreContext,
// PlatformContext); whoever runs the work fills in the rest. A context is
// movable, not copyable, and refers to its registry, which outlives it.
//
// Thread-safety: a context is used by one task at a time; nothing in it is
// locked. The Tenant it shares guards itself.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "pkg/core/db.h"
#include "pkg/core/tenant.h"
#include "vesk/clock/clock.h"
#include "vesk/timex/time.h"
#include "vesk/vfs/fs.h"

namespace pkg::core {

class TenantRegistry;

// Records whose owners live elsewhere (mail, push, audit, module runtime);
// a context only carries them.
struct PendingEmail;
struct PendingPush;
struct PendingTestEmail;
struct PendingAccountEmail;
struct ModuleFault;
struct ManagedRun;
struct ModuleCaller;
struct AuditGroup;
struct Place;

// A named input's value: plain data, independent of script values.
struct InputValue;
using InputList = std::vector<InputValue>;
using InputMap = std::map<std::string, InputValue>;
struct InputValue {
  std::variant<std::monostate, bool, int64_t, double, std::string, vesk::timex::Time, InputList, InputMap> v;
  bool IsNull() const { return std::holds_alternative<std::monostate>(v); }
};

// The call's named inputs. A getter of a missing name, or of a value of
// another kind, gives the zero value: nothing is converted.
class Input {
 public:
  std::map<std::string, InputValue, std::less<>> Values;

  bool Has(std::string_view name) const;
  std::string Str(std::string_view name) const;
  int64_t Int(std::string_view name) const;
  double Float(std::string_view name) const;
  bool Bool(std::string_view name) const;
  vesk::timex::Time Time(std::string_view name) const;
  std::optional<std::vector<std::string>> Strs(std::string_view name) const;
  std::optional<std::vector<int64_t>> Ints(std::string_view name) const;
  InputValue Any(std::string_view name) const;

 private:
  const InputValue* find(std::string_view name) const;
};

// The HTTP request as module code sees it.
struct Request {
  std::map<std::string, std::string> Query;
  std::string Body;
  std::map<std::string, std::string> Params;
  std::map<std::string, std::string> Headers;  // canonical names
  std::string BaseURL;
  std::string AdminBaseURL;
  std::string Lang;
  bool LangAsked = false;
  std::string Module;
  bool ProductBrand = false;

  // The header's value under the canonical form of name; empty when absent.
  std::string Header(std::string_view name) const;
};

struct Grants {
  bool Superuser = false;
  std::map<std::string, bool, std::less<>> Perms;
  // Whether g grants permission: never for missing grants.
  static bool Has(const std::optional<Grants>& g, std::string_view permission);
};

struct PendingWork {
  std::string What;
  std::function<Result<void>()> Run;
};

struct RealtimeEvent {
  std::string Topic;
  std::string Data;
};

struct FileDownload {
  std::string Filename;
  std::string ContentType;
  std::function<Result<void>(std::function<Result<void>(std::string_view)>)> Stream;
};

struct ResponseControl {
  int Status = 0;
  std::map<std::string, std::string> Headers;
  std::string Body;
  bool HasBody = false;
  std::string FilePath;
  vesk::vfs::FSPtr FileFS;
  std::string RedirectURL;
};

struct Origin {
  std::string Tenant;
  std::string Name;
  int64_t AccountID = 0;
  std::string Realm;
  std::string Session;
};

// The platform directory's dated marks of a business.
struct Block {
  vesk::timex::Time At;
  std::string Reason;
  bool On() const { return !At.IsZero(); }
};
struct Deletion {
  vesk::timex::Time At;
  vesk::timex::Time RemoveAt;
  bool On() const { return !At.IsZero(); }
};
struct MailStop {
  vesk::timex::Time At;
  std::string Reason;
  vesk::timex::Time ResumedAt;
  bool On() const { return !At.IsZero(); }
};

// The request headers that module code never sees.
bool IsWithheldHeader(std::string_view canonical);
std::string CanonicalHeaderKey(std::string_view name);

class Context {
 public:
  Context(Context&&) = default;
  Context& operator=(Context&&) = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context();

  TenantPtr Tenant;
  std::unique_ptr<pkg::core::DB> DB;
  vesk::clock::ClockPtr Clock;
  int64_t UserID = 0;
  std::optional<pkg::core::Grants> Grants;
  std::string Realm;
  std::string IdentityModel;
  int64_t CredentialID = 0;
  std::string SessionScope;
  int64_t SessionRow = 0;
  std::optional<pkg::core::Request> Request;
  std::string CrossedLang;
  std::string CrossedDataLang;
  std::function<Result<int64_t>(std::string_view realm)> SessionLookup;
  std::function<Result<void>(std::string_view what)> AskFirst;
  pkg::core::Input Input;
  std::optional<FileDownload> Download;
  std::optional<ResponseControl> Response;
  std::string Impersonator;
  std::string ImpersonationRealm;
  int64_t ImpersonatorID = 0;
  pkg::core::Origin Origin;
  bool SessionRemembered = false;
  std::string RequestID;
  std::string BatchID;
  int64_t ConversationID = 0;
  std::string IP;
  std::string Route;
  std::string Via;
  bool BackgroundRoute = false;
  bool LimitPerIPRoute = false;
  bool ReadOnlyRoute = false;
  bool Tainted = false;
  std::string TabID;
  bool QuietErrors = false;
  std::vector<RealtimeEvent> PendingEvents;
  std::function<void(std::string_view topic, std::string_view data)> LiveEvents;
  bool Seeding = false;
  int64_t SuppressedEmails = 0;
  std::vector<std::shared_ptr<PendingEmail>> PendingEmails;
  std::vector<int64_t> QueuedEmails;
  std::vector<std::shared_ptr<PendingPush>> PendingPushes;
  std::vector<int64_t> QueuedPushes;
  std::vector<std::shared_ptr<PendingTestEmail>> PendingTestEmails;
  std::vector<std::shared_ptr<PendingAccountEmail>> PendingAccountEmails;
  bool PendingCronKick = false;
  std::deque<pkg::core::PendingWork> PendingWork;
  std::map<std::string, int64_t> ActivityMarks;
  std::string RunningModule;
  std::string CallerTenant;
  int64_t CallerUserID = 0;
  std::shared_ptr<pkg::core::ManagedRun> ManagedRun;
  vesk::timex::Duration RunTimeLimit{0};
  std::shared_ptr<void> RunningVM;
  std::shared_ptr<ModuleCaller> Modules;
  vesk::vfs::FSPtr ModuleResources;
  int NestDepth = 0;
  std::function<void(std::string_view line)> Progress;
  bool ProgressSQL = false;

  // Accessors.
  TenantRegistry* Reg() const { return registry_; }
  vesk::vfs::FS& FS() const { return *fs_; }
  const vesk::vfs::FSPtr& FSPtr() const { return fs_; }
  Result<vesk::vfs::FSPtr> TenantFS() const;
  const std::string& ModulesDir() const { return modulesDir_; }
  const std::string& CoreDir() const { return coreDir_; }
  const std::string& ProfilesDir() const { return profilesDir_; }
  const std::string& ExamplesDir() const { return examplesDir_; }
  const std::vector<std::string>& BaseModulesDirs() const { return baseModulesDirs_; }
  std::vector<std::string> ModuleRoots() const;
  bool MachineShipsHome(std::string_view dir) const;
  std::string publicContainerOf(std::string_view module) const;
  bool HasPermission(std::string_view permission) const { return Grants::Has(Grants, permission); }
  bool IsSuperuser() const { return Grants && Grants->Superuser; }
  Result<ModelPtr> Model(std::string_view name) const;
  Result<std::string> Param(std::string_view name) const;
  Result<int64_t> SessionID(std::string_view realm);
  bool KeepSignedIn() const { return SessionScope.empty() || SessionRemembered; }
  void NoteUntrustedRead() { readUntrusted_ = true; }
  bool ReadUntrusted() const { return readUntrusted_; }
  bool MarkRosterChanged();
  bool TakeRosterChanged();
  Result<Context*> PlatformStore();

  // Pending work and the registry's delivery hooks.
  void OnSuccess(std::string what, std::function<Result<void>()> run);
  Result<void> RunPendingWork();
  void DropPending();
  Result<void> DeliverMailNow(const PendingEmail& mail);
  Result<void> DeliverPending();
  Result<bool> HasOwnMailServer();
  Result<void> RequireMailServer();

  // The module caches.
  void ForgetModule(std::string_view module);

  // The software version.
  Result<void> MintSoftwareVersion();
  void announceSoftwareChange();

 private:
  friend class TenantRegistry;
  Context() = default;

  std::unordered_map<std::string, int64_t> sessions_;
  std::unique_ptr<Context> platformStore_;
  std::shared_ptr<bool> rosterFlag_;
  std::unordered_map<std::string, std::shared_ptr<AuditGroup>> auditGroups_;
  std::shared_ptr<Place> trailPlace_;
  bool readUntrusted_ = false;
  std::vector<std::shared_ptr<ModuleFault>> moduleFaults_;
  std::string modulesDir_;
  std::vector<std::string> baseModulesDirs_;
  std::string coreDir_;
  std::string profilesDir_;
  std::string examplesDir_;
  vesk::vfs::FSPtr fs_;
  TenantRegistry* registry_ = nullptr;
};
using ContextPtr = std::unique_ptr<Context>;

}  // namespace pkg::core
