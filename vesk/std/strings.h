// The string library's routines for host code: Split, and the text model
// the string rows share (positions count characters).
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk::stdlib {

// The parts of text between occurrences of sep (bytes), empty parts
// dropped; an empty sep gives one part per UTF-8 sequence.
std::vector<std::string> Split(std::string_view text, std::string_view sep);

}  // namespace vesk::stdlib
