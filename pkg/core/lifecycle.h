// ModuleLifecycle: the registry's one seam to the module lifecycle and the
// tenant configuration. Loading a store, provisioning a new one and making
// sure of the platform store call through it: where a module's folder is,
// its manifest, assembling the installed modules' contributions onto the
// tenant, the store's settings, and installing modules.
//
// A registry without one loads every store with the settings of a store
// whose settings module is not installed, treats every installed module as
// missing, and installs nothing.
//
// Thread-safety: called from any thread, for different stores at once.
// Calls made during a creation run with the registry's write lock held and
// must not call back into the registry's locking operations.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"

namespace pkg::core {

class Context;
using vesk::Error;
using vesk::Result;

// What the registry reads of a module's manifest.
struct ModuleManifest {
  std::string Name;
  bool ForPlatform = false;
  bool NotForPlatform = false;
  std::vector<std::string> Tenants;  // empty: every business
};

// A store's time zone, label and culture.
struct StoreSettings {
  std::string Timezone = "Europe/Madrid";
  std::string Label;
  std::string Culture = "es-ES";
};

class ModuleLifecycle {
 public:
  virtual ~ModuleLifecycle() = default;
  // The folder in which the module's own folder lies for this context (the
  // tenant's private modules folder or a module root); empty when none.
  virtual Result<std::string> ModuleHome(Context& ctx, std::string_view module) = 0;
  virtual Result<std::shared_ptr<const ModuleManifest>> ReadManifest(Context& ctx, std::string_view home,
                                                                     std::string_view module) = 0;
  virtual Result<StoreSettings> LoadConfig(Context& ctx) = 0;
  // Sets on the tenant what the modules contribute (public flags, models,
  // realms, websites, datasets, words, the permission index) and checks it.
  // The tenant's installed modules are already set to modules.
  virtual Result<void> Assemble(Context& ctx, const std::vector<std::string>& modules) = 0;
  virtual Result<void> SetSetting(Context& ctx, std::string_view category, std::string_view key,
                                  std::string_view value) = 0;
  virtual Result<void> InstallMandatory(Context& ctx) = 0;
  virtual Result<void> InstallDefaults(Context& ctx) = 0;
  virtual Result<void> Install(Context& ctx, std::string_view module) = 0;
};

}  // namespace pkg::core
