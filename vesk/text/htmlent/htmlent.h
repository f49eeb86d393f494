// HTML5 character references: the named table and Go's unescaping rules.
//
// Unescape decodes "&name;", "&#123;" and "&#x7B;" as an HTML5 parser does
// in text (attribute false) or an attribute value (attribute true): the
// longest known name; legacy names without ";" (such as "&amp" or "&copy")
// also as a prefix of a longer run, but in text only; in an attribute a
// name without ";" followed by "=" stays as written; numbers 0x80–0x9F read
// as Windows-1252; 0, surrogates and numbers past U+10FFFF become U+FFFD.
// Anything else stays as written.
//
// Thread-safe: pure functions over a constant table.
#pragma once

#include <string>
#include <string_view>

namespace vesk::text::htmlent {

// The characters of a named reference ("amp;" or the legacy "amp"), or
// empty when the name is unknown.
std::string_view Lookup(std::string_view name);

std::string Unescape(std::string_view s, bool attribute = false);
void AppendUnescape(std::string& out, std::string_view s, bool attribute = false);

// Decodes the one reference at the start of s (s[0] == '&'): appends its
// characters and returns the bytes it took, or 0 when it is no reference.
size_t DecodeOne(std::string& out, std::string_view s, bool attribute);

}  // namespace vesk::text::htmlent
