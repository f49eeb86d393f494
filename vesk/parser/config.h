// Project configuration: a program's project root is the nearest directory
// holding a tsconfig.json; from it come the import path patterns (paths), the
// base path (baseUrl) and the reference directories loaded with every
// program. Also the module hash, a digest over a program's source files that
// tells whether a compiled program is still current.
//
// Every read goes through the FS handed in, never the host or the process
// working directory: tenant code is read through a sealed rooted view, so
// nothing a tsconfig.json names can lead outside it.
//
// Thread-safety: pure functions over the given FS; as safe as that FS.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/ast/ast.h"
#include "vesk/errorx/error.h"
#include "vesk/vfs/fs.h"

namespace vesk::parser {

struct Config {
  // Import path patterns and their targets, in matching order (patterns);
  // always holds the pattern "*".
  std::vector<std::pair<std::string, std::vector<std::string>>> Paths;
  // Directories whose sources load with every program of the project.
  std::vector<std::string> References;
  // Where non-relative specifiers and pattern targets are joined to.
  std::string BasePath;
};

// The configuration of a directory: its tsconfig.json, or the default one
// (BasePath = the directory, "*" -> ["*"]) when it has none.
Result<Config> ReadConfig(vfs::FS& fs, std::string_view dir);

// The BasePath of the project that holds the file at path.
Result<std::string> BasePath(vfs::FS& fs, std::string_view path);

using ModuleHash = std::array<uint8_t, 16>;

// The module hash of the program at path (an entry file or a directory):
// Parse, then hashProgram. Tells whether a compiled program is still current.
Result<ModuleHash> Hash(vfs::FS& fs, std::string_view path);

// The module hash over a parsed program: the recorded paths of its entry
// file and of every module, sorted, read through fs (see hashFiles). A
// relative recorded path is read below the program's BasePath, where it was
// found.
Result<ModuleHash> hashProgram(vfs::FS& fs, const ast::Program& program);

// MD5 over the files in ascending byte order of path (duplicates stay): for
// each, its path, a 0 byte, its length as 8 bytes big-endian, its content.
// So moving bytes between files or renaming one changes the hash. A file
// that cannot be read fails with "error reading %s: %w".
Result<ModuleHash> hashFiles(vfs::FS& fs, std::vector<std::string> paths);

// The nearest directory from dir upwards that holds a tsconfig.json, or the
// absolute form of dir when none does.
Result<std::string> findProjectRoot(vfs::FS& fs, std::string_view dir);

// fs.Abs with every backslash turned into a slash.
Result<std::string> absPath(vfs::FS& fs, std::string_view path);

// The patterns of config.Paths, ordered for matching: patterns without "*"
// first, then a longer fixed prefix first, then byte order.
std::vector<std::string> patterns(const Config& config);

// Matches specifier against pattern (split at its first "*" only); the
// captured text, possibly empty, or nothing when it does not match.
std::optional<std::string_view> matchPattern(std::string_view pattern, std::string_view specifier);

// The path recorded for a resolved file: unchanged for an absolute entry
// path, else relative to config.BasePath when it lies below it.
std::string makeRelative(std::string_view path, const Config& config, bool absolute_entry);

// Decodes tsconfig.json text: whole lines whose first non-blank characters
// are "//" are dropped, the rest must be one JSON object.
Result<nlohmann::json> unmarshalWithComments(std::string_view data);

}  // namespace vesk::parser
