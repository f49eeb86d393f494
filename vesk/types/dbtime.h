// DBTime: a date-time as the databases store it, "2006-01-02 15:04:05"
// without zone. It is a timex::Time (every operation of Time works on it)
// plus the four entry points of the database layer and the JSON coder.
// Read from database text it carries the wall-clock fields of the text
// labelled UTC; Clock::FromDB relabels them to the business's zone.
//
// Thread-safe: a value type; Scan and UnmarshalJSON change it in place.
#pragma once

#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/timex/time.h"
#include "vesk/types/driver.h"

namespace vesk::types {

struct DBTime : timex::Time {
  DBTime() = default;
  DBTime(timex::Time t) : timex::Time(std::move(t)) {}  // NOLINT: a DBTime is a Time

  // From a driver value: a time as is; text or bytes in the database form
  // or as a bare date, labelled UTC. Errors leave the value unchanged.
  Result<void> Scan(const DriverValue& v);
  // The database form of the value in its own zone (no conversion).
  DriverValue Value() const;
  // The wall-clock fields relabelled to the host's local zone, as a quoted
  // RFC 3339 text to the second.
  std::string MarshalJSON() const;
  // A quoted RFC 3339 text; the instant read in the host's local zone and
  // its wall-clock fields relabelled to UTC.
  Result<void> UnmarshalJSON(std::string_view data);
};

}  // namespace vesk::types
