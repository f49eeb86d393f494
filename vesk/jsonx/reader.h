// Reading JSON text from outside (requests, language files, settings) into
// nlohmann::json without exceptions. Nesting deeper than the cap is refused
// with an error instead of recursing; invalid UTF-8 becomes U+FFFD first, as
// Go's decoder does; of duplicate keys the last wins.
//
// Thread-safety: pure functions.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vesk/errorx/error.h"

namespace vesk::jsonx {

inline constexpr int kMaxDepth = 200;

// Parses one JSON value that must fill the whole text (white space aside).
// Errors read "invalid JSON: <decoder's words>" or "exceeded max depth".
Result<nlohmann::json> Parse(std::string_view text, int max_depth = kMaxDepth);

// Parses a JSON object whose values are all strings (a language file, a
// header map...) into a map. Other shapes are errors.
Result<std::map<std::string, std::string>> ParseStringMap(std::string_view text, int max_depth = kMaxDepth);

// The text with every invalid UTF-8 byte replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);

}  // namespace vesk::jsonx
