// The path rules of the Filepath library, on path texts only (no file
// system), by the host's lexical rules (vesk/vfs/path.h) unless told
// otherwise.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/vfs/path.h"

namespace vesk::lib {

// "" stays ""; an absolute path is cleaned; any other path fails with
// "relative paths are not allowed".
Result<std::string> FilepathClean(std::string_view path, vfs::PathRules rules = vfs::kHostPathRules);

// Joins the parts that are present and not empty (nullopt stands for null
// or undefined) with one separator and cleans the result; no parts give "".
// With abs set, a part beginning with "/" discards the parts before it.
std::string FilepathJoin(const std::vector<std::optional<std::string>>& parts, bool abs,
                         vfs::PathRules rules = vfs::kHostPathRules);

// From the last "." to the end, searching back no further than the last
// "/" or backslash; "" when there is none.
std::string_view FilepathExt(std::string_view path);

// The last element without the text from its last ".".
std::string FilepathBaseWithoutExt(std::string_view path, vfs::PathRules rules = vfs::kHostPathRules);

// The path without its extension (FilepathExt), followed by ext; a dot in
// a directory name is not an extension.
std::string FilepathReplaceExt(std::string_view path, std::string_view ext);

}  // namespace vesk::lib
