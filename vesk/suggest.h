// Suggestions for a host name a script got wrong: the members of a host
// namespace, or the namespaces close to a misspelled one. Read-only over the
// host-function registry. Thread-safety: as the registry (read-only use).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

// Edit distance over the bytes of the lower-cased texts (full Unicode case
// mapping); an empty side gives the other's byte length.
int64_t levenshteinDistance(std::string_view a, std::string_view b);

// The whole message for object.member where object is undeclared.
std::string generateNativeFunctionSuggestions(std::string_view object, std::string_view member);

}  // namespace vesk
