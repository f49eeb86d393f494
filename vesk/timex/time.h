// The one date-time type of the project: an instant (Unix seconds and
// nanoseconds) seen in a zone, like Go's time.Time. The zero Time is
// 0001-01-01 00:00:00 UTC, not the Unix epoch. Zones come from the tzdata
// built into the program and are shared and immutable.
//
// Thread-safe: Time and Zone are immutable values.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"

namespace vesk::timex {

using Duration = std::chrono::nanoseconds;

class Zone;  // defined in zone.h: a named IANA zone or a fixed offset
using ZonePtr = std::shared_ptr<const Zone>;

// Seconds from 0001-01-01T00:00:00Z to the Unix epoch.
inline constexpr int64_t kUnixToInternal = 62135596800;

struct Time {
  int64_t unix_sec = -kUnixToInternal;  // zero Time: year 1
  int32_t nsec = 0;                     // 0..999'999'999
  ZonePtr zone;                         // null means UTC

  bool IsZero() const { return unix_sec == -kUnixToInternal && nsec == 0; }
};

}  // namespace vesk::timex
