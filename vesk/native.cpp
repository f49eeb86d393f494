#include "vesk/native.h"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_map>

namespace vesk {

namespace {

// Looks rows up by string_view without making a string.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

struct Registry {
  std::vector<NativeFunction> rows;
  std::unordered_map<std::string, int64_t, NameHash, std::equal_to<>> byName;
  // The first entry is the fixed header of native declarations.
  std::vector<std::string> declarations{std::string(NativeDeclarationHeader())};
  std::vector<std::string> coreDeclarations;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::vector<std::string>& builtinFuncs() {
  static std::vector<std::string> names = {"go",       "defer",      "panic",  "T",      "isNaN",
                                           "parseInt", "parseFloat", "String", "Number", "Error"};
  return names;
}

std::vector<std::string>& builtinProperties() {
  static std::vector<std::string> names;
  return names;
}

// Namespaces whose rows are standard when they name no capability, sorted
// for binary search.
constexpr auto kStandardNamespaces = [] {
  std::array<std::string_view, 65> a = {
      "Array",    "Object",    "String",    "Strings",   "Number",     "Math",  "math",
      "Bytes",    "Binary",    "Json",      "Convert",   "Strconv",    "Encoding",
      "Base64",   "Hex",       "Batch",     "Errors",    "Fmt",        "Reflect",
      "Assert",   "Time",      "Locale",    "I18n",      "T",          "Words", "Crypto",
      "Hash",     "UUID",      "RSA",       "JWT",       "Astro",      "Seed",  "Regex",
      "Jsregex",  "HTML",      "XML",       "Markdown",  "Templates",  "Documents",
      "Filepath", "XLS",       "XLSX",      "CSV",       "IO",         "HTTP",  "Images",
      "SQL",      "Web",       "Request",   "Response",  "Auth",       "Geo",   "console",
      "parseInt", "parseFloat", "isNaN",    "encodeURIComponent", "decodeURIComponent",
      "array",    "defer",     "Error",     "JSON",      "Promise",    "Map",   "Set"};
  std::sort(a.begin(), a.end());
  return a;
}();

static_assert(std::none_of(kStandardNamespaces.begin(), kStandardNamespaces.end(),
                           [](std::string_view s) { return s.empty(); }));

// Full row names that are standard although their namespace is not.
constexpr std::array<std::string_view, 11> kAlwaysStandard = {
    "Hooks.register",  "Modules.verb", "PDF.render",    "PDF.write",     "PDF.newPDF",    "PDF.newConfig",
    "PDF.newCellOption", "PDF.newRect", "Zip.newWriter", "Zip.newReader", "Zip.openBinary"};

}  // namespace

std::string_view NativeDeclarationHeader() {
  // The header's text belongs to the core built-ins; it is empty until they
  // provide it, but keeps its place as the first entry.
  return "";
}

std::string_view nativeNamespace(std::string_view name) {
  if (name.starts_with("->")) name.remove_prefix(2);
  return name.substr(0, name.find('.'));
}

bool IsStandardRow(std::string_view name, std::span<const std::string> permissions) {
  if (!permissions.empty()) return false;
  if (std::find(kAlwaysStandard.begin(), kAlwaysStandard.end(), name) != kAlwaysStandard.end()) return true;
  return std::binary_search(kStandardNamespaces.begin(), kStandardNamespaces.end(), nativeNamespace(name));
}

NativeFunction NativeRow(std::string name, NativeFn fn, int64_t args, bool borrows) {
  NativeFunction r;
  r.Function = fn;
  r.Name = std::move(name);
  r.Arguments = args;
  r.Borrows = borrows;
  return r;
}

int64_t AddNativeFunc(NativeFunction fn) {
  auto& r = registry();
  fn.Std = IsStandardRow(fn.Name, fn.Permissions);
  auto [it, inserted] = r.byName.try_emplace(fn.Name, static_cast<int64_t>(r.rows.size()));
  fn.Index = it->second;
  if (inserted) {
    r.rows.push_back(std::move(fn));
  } else {
    r.rows[static_cast<size_t>(it->second)] = std::move(fn);
  }
  return it->second;
}

void registerCore(std::vector<NativeFunction> rows, std::string_view declaration) {
  for (auto& row : rows) AddNativeFunc(std::move(row));
  if (declaration.empty()) return;
  registry().declarations.emplace_back(declaration);
  registry().coreDeclarations.emplace_back(declaration);
}

void RegisterLibrary(std::vector<NativeFunction> rows, std::string_view declaration) {
  for (auto& row : rows) AddNativeFunc(std::move(row));
  if (!declaration.empty()) registry().declarations.emplace_back(declaration);
}

const std::vector<std::string>& Declarations() { return registry().declarations; }
const std::vector<std::string>& CoreDeclarations() { return registry().coreDeclarations; }

const NativeFunction* NativeFuncByName(std::string_view name) {
  auto& r = registry();
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : &r.rows[static_cast<size_t>(it->second)];
}

const NativeFunction* NativeFuncBySlot(int64_t i) {
  auto& r = registry();
  if (i < 0 || static_cast<size_t>(i) >= r.rows.size()) return nullptr;
  return &r.rows[static_cast<size_t>(i)];
}

const std::vector<NativeFunction>& AllNativeFuncs() { return registry().rows; }

const std::vector<std::string>& BuiltinFuncs() { return builtinFuncs(); }
void AddBuiltinFunc(std::string name) { builtinFuncs().push_back(std::move(name)); }

const std::vector<std::string>& BuiltinProperties() { return builtinProperties(); }
void AddBuiltinProperty(std::string name) { builtinProperties().push_back(std::move(name)); }

}  // namespace vesk
