// A small real module lifecycle for the registry's tests: module folders on
// disk with a minimal manifest (module.xml attributes forPlatform,
// notForPlatform, tenants, realm), models parsed by pkg/models, the module
// caches of the registry, installs that write the sys_module row, and the
// settings of a store without a settings module. Hooks let a test block,
// fail or throw inside a load.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "pkg/core/registry.h"
#include "vesk/compiler.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"
#include "vesk/vfs/rooted.h"

namespace pkg::core::testing {

// The value of attr="…" in text; empty when absent.
inline std::string xmlAttr(std::string_view text, std::string_view attr) {
  std::string key = " " + std::string(attr) + "=\"";
  size_t at = text.find(key);
  if (at == std::string_view::npos) return "";
  at += key.size();
  size_t end = text.find('"', at);
  if (end == std::string_view::npos) return "";
  return std::string(text.substr(at, end - at));
}

inline std::vector<std::string> splitComma(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find(',', start);
    if (end == std::string::npos) end = s.size();
    if (end > start) out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

class TestLifecycle final : public ModuleLifecycle {
 public:
  std::vector<std::string> Mandatory;   // installed into every new store
  std::vector<std::string> Defaults;
  std::function<Result<void>(Context&)> OnLoadConfig;  // may block, fail or throw
  std::atomic<int> ManifestReads{0};
  std::atomic<int> ModelParses{0};

  Result<std::string> ModuleHome(Context& ctx, std::string_view module) override {
    auto& homes = ctx.Reg()->Caches().homes;
    std::vector<std::string> roots = ctx.ModuleRoots();
    std::string privateDir = ctx.Tenant->ModulesDir();
    if (std::string h = homes.Get(roots, privateDir, module); !h.empty()) return h;
    std::vector<std::string> order{privateDir};
    order.insert(order.end(), roots.begin(), roots.end());
    for (const auto& dir : order) {
      if (ctx.FS().Stat(vesk::vfs::Join(dir, module, std::string_view("module.xml")))) {
        homes.Store(roots, privateDir, module, dir);
        return dir;
      }
    }
    return std::string();
  }

  Result<std::shared_ptr<const ModuleManifest>> ReadManifest(Context& ctx, std::string_view home,
                                                             std::string_view module) override {
    std::string key = vesk::vfs::Join(home, module);
    auto& cache = ctx.Reg()->Caches().manifests;
    if (auto m = cache.Get(key)) return m;
    ManifestReads++;
    auto text = vesk::vfs::ReadAll(ctx.FS(), vesk::vfs::Join(key, std::string_view("module.xml")));
    if (!text) return std::unexpected(text.error());
    if (text->find("<module") == std::string::npos) {
      return std::unexpected(vesk::errorx::Errorf("module.xml of %q: no <module> element", module));
    }
    auto m = std::make_shared<ModuleManifest>();
    m->Name = std::string(module);
    m->ForPlatform = xmlAttr(*text, "forPlatform") == "true";
    m->NotForPlatform = xmlAttr(*text, "notForPlatform") == "true";
    m->Tenants = splitComma(xmlAttr(*text, "tenants"));
    cache.Store(key, m);
    return std::shared_ptr<const ModuleManifest>(m);
  }

  Result<StoreSettings> LoadConfig(Context& ctx) override {
    if (OnLoadConfig) VOK_CHECK(OnLoadConfig(ctx));
    return StoreSettings{};
  }

  Result<void> Assemble(Context& ctx, const std::vector<std::string>& modules) override {
    std::map<std::string, std::string> realms;
    auto models = std::make_shared<std::vector<ModelPtr>>();
    for (const auto& m : modules) {
      std::string home = VOK_TRY(ModuleHome(ctx, m));
      if (home.empty()) continue;
      auto manifestText = vesk::vfs::ReadAll(ctx.FS(), vesk::vfs::Join(home, m, std::string_view("module.xml")));
      std::string realm = manifestText ? xmlAttr(*manifestText, "realm") : "";
      if (!realm.empty()) {
        if (auto [it, fresh] = realms.emplace(realm, m); !fresh) {
          return std::unexpected(vesk::errorx::Errorf("realm %q is provided by both %q and %q", realm, it->second, m));
        }
      }
      std::string key = vesk::vfs::Join(home, m);
      auto& cache = ctx.Reg()->Caches().models;
      auto list = cache.Get(key);
      if (!list) {
        ModelParses++;
        auto rooted = vesk::vfs::NewSealedRootedFS(home, ctx.FSPtr());
        if (!rooted) return std::unexpected(rooted.error());
        auto parsed = pkg::models::ParseModuleModels(*rooted, m);
        if (!parsed) return std::unexpected(parsed.error());
        list = std::make_shared<const pkg::models::ModelList>(std::move(*parsed));
        cache.Store(key, list);
      }
      models->insert(models->end(), list->begin(), list->end());
    }
    ctx.Tenant->setModels(std::move(models));
    return {};
  }

  Result<void> SetSetting(Context& ctx, std::string_view category, std::string_view key,
                          std::string_view value) override {
    Settings[ctx.Tenant->Store() + "/" + std::string(category) + "." + std::string(key)] = std::string(value);
    return {};
  }

  Result<void> InstallMandatory(Context& ctx) override {
    for (const auto& m : Mandatory) VOK_CHECK(Install(ctx, m));
    return {};
  }
  Result<void> InstallDefaults(Context& ctx) override {
    for (const auto& m : Defaults) VOK_CHECK(Install(ctx, m));
    return {};
  }
  Result<void> Install(Context& ctx, std::string_view module) override {
    std::string home = VOK_TRY(ModuleHome(ctx, module));
    if (home.empty()) return std::unexpected(vesk::errorx::Errorf("module %q not found", module));
    auto r = ctx.DB->Exec("INSERT INTO sys_module (name, installedAt) VALUES (?, ?)",
                          {std::string(module), ctx.Clock->Now()});
    if (!r) return std::unexpected(r.error());
    ctx.Tenant->markModuleInstalled(std::string(module), !ctx.MachineShipsHome(home));
    Installs++;
    return {};
  }

  std::map<std::string, std::string> Settings;
  std::atomic<int> Installs{0};
};

// Compiles a module's server/main.ts, when it has one, with the language's
// own compiler through the view the registry hands over.
class CompilingCode final : public ModuleCode {
 public:
  Error CheckServerCode(vesk::vfs::FS& fs, std::string_view home, std::string_view module,
                        const std::vector<std::string>&) override {
    std::string path = vesk::vfs::Join(home, module, std::string_view("server"), std::string_view("main.ts"));
    if (!fs.Stat(path)) return {};
    auto program = vesk::Compile(fs, path);
    if (!program) return program.error();
    return {};
  }
  void Forget(std::string_view, std::string_view) override {}
  void ForgetUnder(const std::vector<std::string>&) override {}
};

}  // namespace pkg::core::testing
