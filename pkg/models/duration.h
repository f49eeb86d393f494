// Duration texts of settings and model fields: a list of unit words, a
// literal in whole minutes ("90m", "2h", "7d", "45") and the printed form of
// a number of minutes. Minutes are the stored unit; there is no week here.
//
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"

namespace pkg::models {

// "hours, days" → {"hours", "days"}; blank text → minutes, hours, days.
vesk::Result<std::vector<std::string>> ParseDurationUnits(std::string_view text);
// A literal in minutes; the suffix m, h or d picks the unit (minutes without).
vesk::Result<int64_t> ParseDurationLiteral(std::string_view text);
// 0 → "0 minutes", 2880 → "2 days", 90 → "90 minutes" (always plural words).
std::string DurationText(int64_t minutes);

}  // namespace pkg::models
