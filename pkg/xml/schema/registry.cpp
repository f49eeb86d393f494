#include "pkg/xml/schema/registry.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "pkg/xml/schema/embedded.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/readonly.h"
#include "vesk/vfs/virtual.h"

namespace pkg::xml::schema {

using vesk::Result;
using vesk::errorx::Errorf;

namespace {

constexpr std::string_view kFolder = "schemas";

// The embedded tree and the cache. The in-memory tree serves one caller at
// a time, so the one lock covers every use of it as well.
struct Registry {
  Registry() {
    auto tree = vesk::vfs::NewVirtualFS();
    const std::string dir = "/" + std::string(kFolder);
    (void)tree->MkdirAll(dir);
    for (const detail::EmbeddedFile& f : detail::EmbeddedSchemaFiles()) {
      (void)tree->Write(dir + "/" + std::string(f.name), f.text);
    }
    fs = vesk::vfs::NewReadOnlyFS(tree);
  }

  std::mutex mu;
  vesk::vfs::FSPtr fs;
  std::map<std::string, SchemaPtr, std::less<>> cache;
};

Registry& registry() {
  static Registry r;
  return r;
}

// The file of a schema. A name that is not a plain file name never leaves
// the folder: like an embedded tree, the lookup takes clean names only.
Result<std::string> readSchemaFile(Registry& reg, std::string_view name) {
  std::string path = std::string(kFolder) + "/" + std::string(name) + ".xml";
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name == "." || name == "..") {
    return std::unexpected(vesk::vfs::NewPathError("open", path, vesk::vfs::ErrNotExist));
  }
  return vesk::vfs::ReadAll(*reg.fs, path);
}

}  // namespace

Result<SchemaPtr> GetSchema(std::string_view name) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mu);
  if (auto it = reg.cache.find(name); it != reg.cache.end()) return it->second;
  auto text = readSchemaFile(reg, name);
  if (!text) return std::unexpected(Errorf("schema %q not found: %v", name, text.error()));
  auto root = LoadSchema(*text);
  if (!root) return std::unexpected(Errorf("schema %q: %v", name, root.error()));
  reg.cache.emplace(std::string(name), *root);
  return *root;
}

Result<std::vector<std::string>> Names() {
  Registry& reg = registry();
  std::lock_guard lock(reg.mu);
  auto entries = vesk::vfs::ReadDir(*reg.fs, kFolder);
  if (!entries) return std::unexpected(vesk::errorx::Wrap(entries.error(), "read embedded schemas"));
  std::vector<std::string> names;
  for (const vesk::vfs::FileInfo& e : *entries) {
    std::string n = e.name;
    if (n.size() > 3 && n.ends_with(".xml")) n.resize(n.size() - 4);
    names.push_back(std::move(n));
  }
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::string> Source(std::string_view name) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mu);
  auto text = readSchemaFile(reg, name);
  if (!text) return std::unexpected(Errorf("schema %q not found", name));
  return std::move(*text);
}

}  // namespace pkg::xml::schema
