// Names of the two script built-ins the front end writes calls to: a template
// literal with placeholders becomes a call of Fmt.sprintf, a regular
// expression literal a call of Jsregex.newRegExp. The core built-ins register
// them under these names.
//
// Thread-safety: constants.
#pragma once

#include <string_view>

namespace vesk::stdlib {

inline constexpr std::string_view kFmtObject = "Fmt";
inline constexpr std::string_view kFmtSprintf = "sprintf";
inline constexpr std::string_view kRegexObject = "Jsregex";
inline constexpr std::string_view kRegexNew = "newRegExp";

}  // namespace vesk::stdlib
