// Module resolution and loading: how the specifier of an import becomes a
// file or directory of the file system, and the walk that reads every file a
// program needs once into one Program. Also the Parse entry point.
//
// Every probe and read goes through the parser's FS. Over a sealed RootedFS
// (how tenant and module code is parsed) the paths built here, whatever the
// specifiers, patterns, references or vendor lookups say, all name files
// inside the root.
#include "vesk/parser/parser_state.h"
#include "vesk/text/gofmt.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"

namespace vesk::parser {
namespace {

bool isSourceName(std::string_view name) { return name.ends_with(".ts") && !name.ends_with(".d.ts"); }

// The module key of a recorded path: without one trailing ".ts".
std::string_view moduleKey(std::string_view recorded) {
  if (recorded.size() > 2 && recorded.ends_with(".ts")) recorded.remove_suffix(3);
  return recorded;
}

// A failure reported at an import, with the failure's text after head.
[[gnu::cold]] Error errWrapped(std::string head, const ast::Position& pos, Error cause) {
  return Error(std::make_shared<ParseError>(std::move(head), pos, std::move(cause)));
}

// Leaves the import level entered through it on every way out.
struct LevelGuard {
  explicit LevelGuard(int* depth) : depth_(depth) { ++*depth_; }
  ~LevelGuard() { --*depth_; }
  LevelGuard(const LevelGuard&) = delete;
  LevelGuard& operator=(const LevelGuard&) = delete;

 private:
  int* depth_;
};

}  // namespace

bool Parser::exists(std::string_view path) const { return fs_->Stat(path).has_value(); }

std::string Parser::recordedPath(std::string_view path) const {
  return makeRelative(path, *config_, absoluteEntry_);
}

ast::ImportStmt* Parser::memberImport(std::string_view path, const ast::Position& pos) {
  auto* imp = make<ast::ImportStmt>();
  imp->Path = save(path);
  imp->IsDirectoryImport = true;
  imp->Pos = pos;
  return imp;
}

// ---- resolution ----

Result<Resolved> Parser::findSourceFile(std::string_view path) {
  // Only this explicit .ts has to be a regular file; the other candidates
  // need only exist.
  if (isSourceName(path)) {
    std::string a = VOK_TRY(absPath(*fs_, path));
    auto info = fs_->Stat(a);
    if (info && !info->is_dir) return Resolved{std::move(a), SourceKind::Source};
  }
  if (path.ends_with(".js")) {
    Resolved r = VOK_TRY(findSourceFile(path.substr(0, path.size() - 3)));
    if (r.kind != SourceKind::None) return r;
  }
  // A folder vendor of the file system's working directory: the join drops
  // the path's leading slashes.
  if (auto v = absPath(*fs_, vfs::Join("vendor", path))) {
    if (exists(*v + ".ts")) return Resolved{*v + ".ts", SourceKind::Source};
    if (exists(*v + ".d.ts")) return Resolved{*v + ".d.ts", SourceKind::Declaration};
    if (vfs::IsDir(*fs_, *v)) return Resolved{std::move(*v), SourceKind::Directory};
  }
  std::string a = VOK_TRY(absPath(*fs_, path));
  if (exists(a + ".ts")) return Resolved{a + ".ts", SourceKind::Source};
  if (exists(a + ".d.ts")) return Resolved{a + ".d.ts", SourceKind::Declaration};
  auto info = fs_->Stat(a);
  if (!info || !info->is_dir) return Resolved{};
  std::string index = vfs::Join(a, "index.ts");
  if (exists(index)) return Resolved{std::move(index), SourceKind::Source};
  std::string dindex = vfs::Join(a, "index.d.ts");
  if (exists(dindex)) return Resolved{std::move(dindex), SourceKind::Declaration};
  return Resolved{std::move(a), SourceKind::Directory};
}

Result<Resolved> Parser::findSource(std::string_view spec, std::string_view dir) {
  if (spec.starts_with('.')) return findSourceFile(vfs::Join(dir, spec));
  const Config& c = *config_;
  for (const auto& [pattern, targets] : c.Paths) {
    auto capture = matchPattern(pattern, spec);
    if (!capture) continue;
    for (const auto& target : targets) {
      std::string t = target;
      if (size_t star = t.find('*'); star != std::string::npos) t.replace(star, 1, *capture);
      Resolved r = VOK_TRY(findSourceFile(vfs::Join(c.BasePath, t)));
      if (r.kind != SourceKind::None) return r;
    }
  }
  if (c.BasePath.empty()) {
    return std::unexpected(
        errorx::New(text::Sprintf("cannot resolve absolute import '%s': no base path configured", spec)));
  }
  return findSourceFile(vfs::Join(c.BasePath, spec));
}

// ---- the walk ----

Result<void> Parser::parseImports(ast::Program* prog, ast::File* file) {
  if (file->Imports.empty()) return {};
  if (!fs_) return std::unexpected(errAt(file->Imports.front()->Pos, "Can't parse imports because there is no vfs.FS"));
  const std::string dir =
      vfs::IsAbs(file->Path) ? vfs::Dir(file->Path) : vfs::Dir(vfs::Join(config_->BasePath, file->Path));
  // Loading never adds to this file's imports, so the list stays put.
  for (ast::ImportStmt* imp : file->Imports) {
    auto r = parseImport(prog, imp, dir);
    if (!r) {
      return std::unexpected(
          errWrapped(text::Sprintf("Import error in file '%s': '%s' ", file->Path, imp->Path), imp->Pos, r.error()));
    }
  }
  return {};
}

Result<void> Parser::parseImport(ast::Program* prog, ast::ImportStmt* imp, std::string_view dir) {
  Resolved r = VOK_TRY(findSource(imp->Path, dir));
  switch (r.kind) {
    case SourceKind::Declaration:
      return {};
    case SourceKind::Directory:
      return parseDirectoryImport(prog, imp, r.path);
    default:
      return parseImportFile(prog, imp, r.path, recordedPath(r.path));
  }
}

Result<void> Parser::parseImportFile(ast::Program* prog, ast::ImportStmt* imp, const std::string& resolved,
                                     const std::string& recorded) {
  const std::string_view key = moduleKey(recorded);
  imp->AbsPath = save(key);
  // Nothing found: tested before the loaded check, so that an unresolved
  // import can never pass as loaded.
  if (resolved.empty()) {
    return std::unexpected(errAt(imp->Pos, text::Sprintf("Import error: cannot resolve module '%s'. Check if the "
                                                         "package exists in vendor/ or if it's correctly installed.",
                                                         imp->Path)));
  }
  const bool loaded =
      imp->Alias.empty() ? parsedPaths_.contains(resolved) : prog->Modules.contains(std::string(key));
  if (loaded) return {};
  if (importDepth_ >= kMaxImportDepth) {
    return std::unexpected(errAt(imp->Pos, text::Sprintf("import chain too deep (max %d)", kMaxImportDepth)));
  }
  auto source = readSource(resolved);
  if (!source) {
    return std::unexpected(errWrapped(
        text::Sprintf("Import error: cannot read file '%s' (resolved from '%s'): ", resolved, imp->Path), imp->Pos,
        source.error()));
  }
  ast::File* file = VOK_TRY(parseCode(*source, recorded));
  // Recorded before the file's own imports are walked, so cycles end.
  prog->Modules[std::string(key)] = file;
  if (imp->Alias.empty()) parsedPaths_.insert(resolved);
  LevelGuard level(&importDepth_);
  return parseImports(prog, file);
}

Result<void> Parser::parseDirectoryImport(ast::Program* prog, ast::ImportStmt* imp, const std::string& dir) {
  if (parsedPaths_.contains(dir)) return {};
  parsedPaths_.insert(dir);
  if (!imp->Alias.empty()) {
    return std::unexpected(errAt(
        imp->Pos,
        text::Sprintf("Import error '%s': directories can only be imported without an alias for side effects",
                      imp->Path)));
  }
  auto entries = vfs::ReadDir(*fs_, dir);
  if (!entries) return std::unexpected(errWrapped(text::Sprintf("Import error '%s': ", dir), imp->Pos, entries.error()));
  for (const auto& e : *entries) {
    // Sub-directories are not entered.
    if (e.is_dir || !isSourceName(e.name)) continue;
    std::string path = vfs::Join(dir, e.name);
    VOK_CHECK(parseImportFile(prog, memberImport(path, imp->Pos), path, recordedPath(path)));
  }
  return {};
}

Result<void> Parser::parseReferences(ast::Program* prog) {
  for (const auto& ref : config_->References) {
    // A directory already loaded as an import is listed again.
    parsedPaths_.erase(ref);
    auto r = parseDirectoryImport(prog, memberImport(ref, {}), ref);
    if (!r) return std::unexpected(errorx::Errorf("error loading reference '%s': %w", ref, r.error()));
  }
  return {};
}

Result<void> Parser::parseDirectory(ast::Program* prog, std::string_view path) {
  auto abs = absPath(*fs_, path);
  if (!abs) return std::unexpected(errorx::Errorf("can't resolve directory path %s: %w", path, abs.error()));
  const std::string dir = std::move(*abs);
  auto entries = vfs::ReadDir(*fs_, dir);
  if (!entries) return std::unexpected(errorx::Errorf("can't read directory %s: %w", dir, entries.error()));

  const std::string mainPath = vfs::Join(dir, "main.ts");
  const bool hasMain = exists(mainPath);
  if (ownConfig_->BasePath.empty()) ownConfig_->BasePath = dir;
  std::vector<std::string> files;
  for (const auto& e : *entries) {
    if (!e.is_dir && isSourceName(e.name)) files.push_back(vfs::Join(dir, e.name));
  }

  ast::File* entry;
  if (hasMain) {
    entry = VOK_TRY(parseFileWithPath(mainPath, mainPath));
  } else {
    entry = make<ast::File>();
    entry->Path = save(mainPath);
  }
  prog->File = entry;
  prog->Modules.clear();
  prog->BasePath = config_->BasePath;
  parsedPaths_.clear();
  VOK_CHECK(parseImports(prog, entry));
  VOK_CHECK(parseReferences(prog));

  for (const auto& p : files) {
    if (p == mainPath) continue;
    const std::string recorded = recordedPath(p);
    auto r = parseImportFile(prog, memberImport(p, {}), p, recorded);
    if (!r) return std::unexpected(errorx::Errorf("failed to parse referenced file '%s': %w", recorded, r.error()));
  }
  // The declare-global blocks of every file read belong to the program, as
  // for a file entry.
  entry->Global = globals_;
  return {};
}

Result<void> Parser::Parse(ast::Program* prog, std::string_view path) {
  if (!fs_) return std::unexpected(errorx::New("there is no vfs.FS"));
  absoluteEntry_ = vfs::IsAbs(path);
  const std::string abs = VOK_TRY(absPath(*fs_, path));
  const vfs::FileInfo info = VOK_TRY(fs_->Stat(abs));
  const std::string root = VOK_TRY(findProjectRoot(*fs_, info.is_dir ? abs : vfs::Dir(abs)));
  ownConfig_ = VOK_TRY(ReadConfig(*fs_, root));
  config_ = &*ownConfig_;
  if (info.is_dir) return parseDirectory(prog, path);

  ast::File* entry = VOK_TRY(parseFileWithPath(abs, recordedPath(abs)));
  prog->File = entry;
  prog->Modules.clear();
  prog->BasePath = config_->BasePath;
  parsedPaths_.clear();
  VOK_CHECK(parseImports(prog, entry));
  VOK_CHECK(parseReferences(prog));
  entry->Global = globals_;
  return {};
}

Result<std::unique_ptr<ast::Program>> Parse(vfs::FS* fs, std::string_view path) {
  if (!fs) return std::unexpected(errorx::New("there is no vfs.FS"));
  return onBigStack<std::unique_ptr<ast::Program>>([&]() -> Result<std::unique_ptr<ast::Program>> {
    auto prog = std::make_unique<ast::Program>();
    Parser p(prog->arena.get(), fs);
    VOK_CHECK(p.Parse(prog.get(), path));
    return prog;
  });
}

}  // namespace vesk::parser
