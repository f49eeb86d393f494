// Tenant names and environments. A tenant's name is the key of its store,
// the name of its folder, part of its MySQL database's name and the
// subdomain of the business, so it is held to one pattern
// (^[a-z][a-z0-9]{0,62}$). An environment is a further store of a business;
// its store name is the tenant's name, "_" and the environment's name, and
// since neither part may hold "_", the first "_" splits a store name.
//
// Every name from outside passes validateTenantName or ValidEnv before it
// reaches a path or a database name.
//
// Thread-safety: pure functions over constant tables.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/errorx/error.h"

namespace pkg::core {

using vesk::Error;
using vesk::Result;

inline constexpr std::string_view kTenantNamePattern = "^[a-z][a-z0-9]{0,62}$";
inline constexpr std::string_view kPlatformStore = "platform";

// Where a store's data is: "sqlite", "mysql", or empty when the store has
// no data anywhere.
using Backend = std::string;
inline constexpr std::string_view kSQLite = "sqlite";
inline constexpr std::string_view kMySQL = "mysql";

// An environment's name; empty for the live store.
class Env {
 public:
  Env() = default;
  Env(std::string name) : name_(std::move(name)) {}  // NOLINT: a text type
  Env(const char* name) : name_(name) {}             // NOLINT
  Env(std::string_view name) : name_(name) {}        // NOLINT

  bool empty() const { return name_.empty(); }
  const std::string& str() const { return name_; }
  // The environment folder relative to the tenant's folder ("envs/dev");
  // empty for the live store.
  std::string DirName() const;

  friend bool operator==(const Env&, const Env&) = default;
  friend auto operator<=>(const Env&, const Env&) = default;

 private:
  std::string name_;
};

// Whether name matches the tenant-name pattern.
bool IsTenantName(std::string_view name);
// No error when name matches the pattern; otherwise
// "invalid tenant name %q: must match %s".
Result<void> validateTenantName(std::string_view name);

// A new accent-folding transformer for each call: canonical decomposition,
// non-spacing marks dropped, canonical composition.
using TextTransformer = std::function<Result<std::string>(std::string_view)>;
TextTransformer tenantNameFolder();

// Folds free text into a candidate name: accents dropped (NFD, no Mn, NFC),
// lower-cased, only a-z and digits after the first letter kept, at most 63.
// The result may be empty.
Result<std::string> SlugifyTenantName(std::string_view text);

// The checks of a subdomain chosen at sign-up; each failure a UserError
// with a translation key.
Result<void> ValidateSignupTenantName(std::string_view name);
// Whether name is in the reserved sign-up set.
bool IsReservedSignupName(std::string_view name);
// The names the platform's provisioning and copying refuse ("superadmin",
// the brand word), and their refusal text.
bool IsReservedTenantName(std::string_view name);
inline constexpr std::string_view kReservedSubdomainText = "::That subdomain is reserved";

// An environment name: the tenant-name pattern, and not "live".
bool ValidEnv(std::string_view name);

// The store name of a tenant's live store or environment.
std::string StoreName(std::string_view tenant, const Env& env);
// Cuts a store name at its first "_" when the rest is a valid environment
// name; otherwise the whole name and the live store.
std::pair<std::string, Env> splitStore(std::string_view store);
// The store that a table of the shared in-memory database belongs to, for a
// table that begins with the tenant's name and "_".
std::string storeOfTable(std::string_view tenant, std::string_view table, const std::vector<Env>& envs);

// The folder of a store: the platform's folder for "platform"; the tenant's
// folder in the tenants folder for a live store; envs/<env> inside it for
// an environment. The caller has checked the names.
std::string StoreDir(std::string_view tenantsDir, std::string_view platformDir, std::string_view tenant,
                     const Env& env);

}  // namespace pkg::core
