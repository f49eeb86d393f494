// Times of day: whole seconds since midnight held as milliseconds (0 to
// 86,399,000), for default and seed values of time fields.
//
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <string_view>

#include "vesk/errorx/error.h"

namespace vesk::types {

// hour × 3,600,000 + minute × 60,000 + second × 1,000. Errors:
// "invalid hour: %d (must be 0-23)", "invalid minute: %d (must be 0-59)",
// "invalid second: %d (must be 0-59)".
Result<int64_t> NewTime(int64_t hour, int64_t minute, int64_t second);

// "14:30", "14:30:05", "2:30 PM", "12:00 am". Errors: "empty time string",
// "invalid time format: %s (expected HH:mm or HH:mm:ss)", "invalid hour: %s"
// (and minute, second) wrapping the integer reader's error, and NewTime's.
Result<int64_t> ParseTime(std::string_view s);

}  // namespace vesk::types
