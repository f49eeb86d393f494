// Turning a wall-clock reading in a zone into an instant, with a named rule
// for the readings that a daylight-saving change skips or repeats.
//
// Resolve::Pre is the iCalendar rule: a repeated reading means its first
// occurrence, and a skipped reading is read with the offset in force before
// the gap, so it lands as far after the change as it lay inside the gap
// (02:30 in Madrid's 02:00-03:00 spring gap is 03:30 CEST). It is cctz's
// civil_lookup.pre. It differs from Date (time.h), which follows Go's rule.
//
// Thread-safe: pure functions over immutable zones.
#pragma once

#include <cctz/civil_time.h>

#include "vesk/timex/time.h"
#include "vesk/timex/zone.h"

namespace vesk::timex {

enum class Resolve : uint8_t {
  Pre,  // iCalendar: first of a repeated reading; skipped read with the earlier offset
};

// The Unix second of the wall reading in zone (null means UTC).
int64_t ResolveWall(const cctz::civil_second& wall, const ZonePtr& zone, Resolve policy = Resolve::Pre);

// Resolves many readings in one zone: the zone's rules are found once.
class WallResolver {
 public:
  explicit WallResolver(const ZonePtr& zone, Resolve policy = Resolve::Pre);
  // The Unix second of the wall reading.
  int64_t operator()(const cctz::civil_second& wall) const;
  // The wall reading of a Unix second (the inverse, where there is one).
  cctz::civil_second Wall(int64_t unix_sec) const;

 private:
  enum class Mode : uint8_t { Offset, Named, Lookup };
  Mode mode_ = Mode::Offset;
  int32_t offset_ = 0;  // Offset mode
  const Zone* zone_ = nullptr;  // Lookup mode
  cctz::time_zone tz_;  // Named mode
};

// The same as a Time in that zone.
Time WallTime(const cctz::civil_second& wall, const ZonePtr& zone, Resolve policy = Resolve::Pre);

}  // namespace vesk::timex
