// Small text helpers shared across the server: decoding base64 that arrives
// from browsers, assistants and scripts (with a plain-words explanation when
// it is not valid), the label form of a field name, and the name checks for
// models, hooks, routes and other identifiers.
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "vesk/errorx/error.h"

namespace vesk::strutil {

// Lenient base64: white space at the ends and anywhere inside is dropped, a
// data URL's header ("data:...,") is skipped, "=" padding is optional, and
// unused bits of a final group are ignored. On failure, ExplainBase64's error.
Result<std::string> DecodeBase64(std::string_view s);

// Why the (already cleaned) text is not valid base64, in plain words.
Error ExplainBase64(std::string_view s);

// The text with its first character in upper case; "id" gives "ID".
std::string ToTitle(std::string_view s);

// Not empty, and only ASCII letters and digits.
bool IsAlphanumeric(std::string_view s);
// Not empty, and only ASCII letters, digits and "_".
bool IsWord(std::string_view s);
// "invoice" or "sales_invoice": one or two alphanumeric parts joined by "_".
bool IsQualifiedModelName(std::string_view s);

}  // namespace vesk::strutil
