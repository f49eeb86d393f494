// The targets that CAST may name, with the type word each engine uses.
//
// Thread-safe: a read-only table.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace pkg::sqx {

struct CastTarget {
  std::string_view Target;  // upper case, as the parser stores it in To
  std::string_view MySQL;
  std::string_view SQLite;
};

// The table, sorted by Target.
std::span<const CastTarget> castTargets();

// The entry for an upper-case target, or null.
const CastTarget* LookupCastTarget(std::string_view upper);

// The allowed CAST target names, sorted and joined with ", ".
std::string castTypeNames();

}  // namespace pkg::sqx
