// The rule set a freshly decoded catalog must pass (internal to Parse).
#pragma once

#include "pkg/uicatalog/catalog.h"

namespace pkg::uicatalog {

// The first broken rule, in the fixed order of the rules; none when the
// catalog passes.
vesk::Error validate(const Catalog& c);

// A finite decimal number: an optional sign, digits, an optional fraction
// and exponent; no hex, no digit separators, no infinities.
bool isNumber(std::string_view s);

// string, bool, number, any or action.
bool isPrimitive(std::string_view s);

}  // namespace pkg::uicatalog
