#include "vesk/parser/config.h"

#include <algorithm>

#include "vesk/io/md5.h"
#include "vesk/jsonx/reader.h"
#include "vesk/parser/parser.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"

namespace vesk::parser {

namespace {

using json = nlohmann::json;

constexpr std::string_view kConfigFile = "tsconfig.json";

[[gnu::cold]] Error errBadPaths() { return errorx::New("invalid tsconfig paths. Format is map[string][]string"); }

[[gnu::cold]] Error errBadReferences() {
  return errorx::New("invalid tsconfig references. Each reference must have a 'path' field");
}

// Go's name of a JSON value's kind, for the decoding error.
std::string_view jsonKind(const json& v) {
  if (v.is_array()) return "array";
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  return "number";
}

// Pattern order: no "*" first; then the first "*" further right; then bytes.
bool patternBefore(const std::string& a, const std::string& b) {
  size_t sa = a.find('*'), sb = b.find('*');
  bool wa = sa != std::string::npos, wb = sb != std::string::npos;
  if (wa != wb) return !wa;
  if (wa && sa != sb) return sa > sb;
  return a < b;
}

void sortPaths(Config& c) {
  std::stable_sort(c.Paths.begin(), c.Paths.end(),
                   [](const auto& x, const auto& y) { return patternBefore(x.first, y.first); });
}

Config defaultConfig(std::string base) {
  Config c;
  c.BasePath = std::move(base);
  c.Paths.push_back({"*", {"*"}});
  return c;
}

Result<void> readPaths(const json& paths, Config& c) {
  if (!paths.is_object()) return std::unexpected(errBadPaths());
  for (const auto& [pattern, targets] : paths.items()) {
    if (!targets.is_array()) return std::unexpected(errBadPaths());
    std::vector<std::string> list;
    list.reserve(targets.size());
    for (const auto& t : targets) {
      if (!t.is_string()) return std::unexpected(errBadPaths());
      list.push_back(t.get<std::string>());
    }
    c.Paths.emplace_back(pattern, std::move(list));
  }
  return {};
}

Result<void> readReferences(const json& refs, const std::string& dir, Config& c) {
  for (const auto& r : refs) {
    if (!r.is_object()) return std::unexpected(errBadReferences());
    auto p = r.find("path");
    if (p == r.end() || !p->is_string()) return std::unexpected(errBadReferences());
    const auto& path = p->get_ref<const std::string&>();
    c.References.push_back(vfs::IsAbs(path) ? path : vfs::Join(dir, path));
  }
  return {};
}

// Reads and decodes one tsconfig.json. A read failure comes back unwrapped
// so that the caller can tell a missing file.
Result<Config> parseConfig(vfs::FS& fs, const std::string& file) {
  std::string data = VOK_TRY(vfs::ReadAll(fs, file));
  // The text is never echoed: it may be any tenant's, and logs are not the
  // place for it either.
  auto decoded = unmarshalWithComments(data);
  if (!decoded) return std::unexpected(errorx::Errorf("error unmarshaling %s: %w", file, decoded.error()));
  const json& root = *decoded;

  Config c;
  const std::string dir = vfs::Dir(file);
  c.BasePath = dir;
  if (auto opts = root.find("compilerOptions"); opts != root.end() && opts->is_object()) {
    if (auto paths = opts->find("paths"); paths != opts->end()) VOK_CHECK(readPaths(*paths, c));
    if (auto base = opts->find("baseUrl"); base != opts->end() && base->is_string()) {
      const auto& b = base->get_ref<const std::string&>();
      // Join drops leading slashes: the value is always below the file's directory.
      if (b != ".") c.BasePath = vfs::Join(dir, b);
    }
  }
  if (auto refs = root.find("references"); refs != root.end() && refs->is_array()) {
    VOK_CHECK(readReferences(*refs, dir, c));
  }
  bool hasStar = std::any_of(c.Paths.begin(), c.Paths.end(), [](const auto& p) { return p.first == "*"; });
  if (!hasStar) c.Paths.push_back({"*", {"*"}});
  sortPaths(c);
  return c;
}

void putBigEndian64(char* out, uint64_t v) {
  for (int i = 7; i >= 0; i--) {
    out[i] = static_cast<char>(v & 0xff);
    v >>= 8;
  }
}

}  // namespace

Result<std::string> absPath(vfs::FS& fs, std::string_view path) {
  std::string a = VOK_TRY(fs.Abs(path));
  std::replace(a.begin(), a.end(), '\\', '/');
  return a;
}

Result<std::string> findProjectRoot(vfs::FS& fs, std::string_view dir) {
  const std::string start = VOK_TRY(absPath(fs, dir));
  std::string current = start;
  while (true) {
    if (fs.Stat(vfs::Join(current, kConfigFile))) return current;
    std::string parent = vfs::Dir(current);
    if (parent == current) return start;
    current = std::move(parent);
  }
}

Result<Config> ReadConfig(vfs::FS& fs, std::string_view dir) {
  const std::string a = VOK_TRY(absPath(fs, dir));
  const std::string file = vfs::Join(a, kConfigFile);
  auto c = parseConfig(fs, file);
  if (c) return c;
  if (errorx::IsKind(c.error(), errorx::Kind::NotExist)) return defaultConfig(a);
  return std::unexpected(errorx::Errorf("error reading %s: %w", file, c.error()));
}

Result<std::string> BasePath(vfs::FS& fs, std::string_view path) {
  const std::string a = VOK_TRY(absPath(fs, path));
  const std::string root = VOK_TRY(findProjectRoot(fs, vfs::Dir(a)));
  Config c = VOK_TRY(ReadConfig(fs, root));
  return std::move(c.BasePath);
}

std::vector<std::string> patterns(const Config& config) {
  std::vector<std::string> keys;
  keys.reserve(config.Paths.size());
  for (const auto& p : config.Paths) keys.push_back(p.first);
  std::stable_sort(keys.begin(), keys.end(), patternBefore);
  return keys;
}

std::optional<std::string_view> matchPattern(std::string_view pattern, std::string_view specifier) {
  size_t star = pattern.find('*');
  if (star == std::string_view::npos) {
    if (pattern == specifier) return std::string_view();
    return std::nullopt;
  }
  std::string_view prefix = pattern.substr(0, star), suffix = pattern.substr(star + 1);
  if (specifier.size() < prefix.size() + suffix.size()) return std::nullopt;
  if (!specifier.starts_with(prefix) || !specifier.ends_with(suffix)) return std::nullopt;
  return specifier.substr(prefix.size(), specifier.size() - prefix.size() - suffix.size());
}

std::string makeRelative(std::string_view path, const Config& config, bool absolute_entry) {
  if (absolute_entry) return std::string(path);
  std::string_view base = config.BasePath;
  if (!path.starts_with(base)) return std::string(path);
  std::string_view rest = path.substr(base.size());
  if (!base.empty() && !base.ends_with('/') && !rest.starts_with('/')) return std::string(path);
  if (rest.starts_with('/')) rest.remove_prefix(1);
  return std::string(rest);
}

Result<json> unmarshalWithComments(std::string_view data) {
  std::string kept;
  kept.reserve(data.size());
  bool first = true;
  size_t at = 0;
  while (at <= data.size()) {
    size_t end = data.find('\n', at);
    if (end == std::string_view::npos) end = data.size();
    std::string_view line = data.substr(at, end - at);
    size_t lead = line.find_first_not_of(" \t");
    bool comment = lead != std::string_view::npos && line.substr(lead).starts_with("//");
    if (!comment) {
      if (!first) kept.push_back('\n');
      kept.append(line);
      first = false;
    }
    at = end + 1;
  }
  json v = VOK_TRY(jsonx::Parse(kept));
  if (v.is_null()) return json::object();  // null decodes to an empty configuration
  if (!v.is_object()) {
    return std::unexpected(
        errorx::Errorf("json: cannot unmarshal %s into Go value of type map[string]interface {}", jsonKind(v)));
  }
  return v;
}

namespace {

// One file of a hash: the name fed to the digest and where it is read.
struct HashedFile {
  std::string name, path;
};

Result<ModuleHash> hashEntries(vfs::FS& fs, std::vector<HashedFile> files) {
  std::sort(files.begin(), files.end(), [](const HashedFile& a, const HashedFile& b) { return a.name < b.name; });
  io::MD5 md5 = VOK_TRY(io::MD5::New());
  for (const auto& f : files) {
    auto data = vfs::ReadAll(fs, f.path);
    if (!data) return std::unexpected(errorx::Errorf("error reading %s: %w", f.name, data.error()));
    char header[9] = {0};
    putBigEndian64(header + 1, static_cast<uint64_t>(data->size()));
    VOK_CHECK(md5.Write(f.name));
    VOK_CHECK(md5.Write(std::string_view(header, sizeof header)));
    VOK_CHECK(md5.Write(*data));
  }
  return md5.Sum();
}

}  // namespace

Result<ModuleHash> hashFiles(vfs::FS& fs, std::vector<std::string> paths) {
  std::vector<HashedFile> files;
  files.reserve(paths.size());
  for (auto& p : paths) files.push_back({p, p});
  return hashEntries(fs, std::move(files));
}

Result<ModuleHash> hashProgram(vfs::FS& fs, const ast::Program& program) {
  // A relative recorded path is relative to the base path (makeRelative cut
  // it there), so that is where the file is read, whatever the file
  // system's working directory.
  auto located = [&](std::string_view recorded) {
    if (program.BasePath.empty() || vfs::IsAbs(recorded)) return std::string(recorded);
    return vfs::Join(program.BasePath, recorded);
  };
  std::vector<HashedFile> files;
  files.reserve(program.Modules.size() + 1);
  if (const ast::File* entry = program.File) {
    // A directory program without main.ts has an empty entry file whose path
    // names nothing: there is nothing of it to hash, and it is no failure.
    std::string path = located(entry->Path);
    bool placeholder = entry->Stms.empty() && entry->Imports.empty() && entry->Exports.empty() &&
                       entry->Global.empty() && !vfs::Exists(fs, path);
    if (!placeholder) files.push_back({std::string(entry->Path), std::move(path)});
  }
  for (const auto& [key, file] : program.Modules) {
    if (file) files.push_back({std::string(file->Path), located(file->Path)});
  }
  return hashEntries(fs, std::move(files));
}

Result<ModuleHash> Hash(vfs::FS& fs, std::string_view path) {
  auto program = VOK_TRY(Parse(fs, path));
  return hashProgram(fs, *program);
}

}  // namespace vesk::parser
