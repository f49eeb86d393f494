// The condition language of definition files (editIf, hideIf, readonlyIf,
// createIf, visibleIf, disabledIf): a small WHERE-like grammar over field
// names, literals and settings references. Conditions are checked when a
// module's models load, never evaluated here.
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "vesk/errorx/error.h"

namespace pkg::models {

struct ScopeHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// The names a condition may use; a null scope pointer checks no names.
using ConditionScope = std::unordered_set<std::string, ScopeHash, std::equal_to<>>;

// None for a valid condition, else the UserError
// "condition \"a = \": expected a value (number, 'string', true or false) (at 4)".
vesk::Error ValidateCondition(std::string_view condition, const ConditionScope* scope, bool settingsAllowed);

// Every ${name} hole of a refFilter must name a field of the scope.
vesk::Error ValidateRefFilterHoles(std::string_view refFilter, const ConditionScope* scope, bool settingsAllowed);

}  // namespace pkg::models
