#include "vesk/timex/resolve.h"

#include <cctz/time_zone.h>

namespace vesk::timex {
namespace {

// Seconds of a wall reading counted as if it were UTC.
int64_t wallSeconds(const cctz::civil_second& wall) { return wall - cctz::civil_second(1970, 1, 1, 0, 0, 0); }

}  // namespace

WallResolver::WallResolver(const ZonePtr& zone, Resolve policy) {
  (void)policy;  // Pre is the only rule so far
  if (!zone || zone->IsFixed()) {
    mode_ = Mode::Offset;
    offset_ = zone ? zone->Lookup(0).offset : 0;
    return;
  }
  // A named zone: the cctz zone LoadLocation loaded, found again in cctz's
  // own cache by name (no file or parse work once loaded).
  // The zone a thread resolved in last is kept beside its cctz zone, so a
  // scheduler asking again for the same tenant zone skips cctz's lock.
  struct Last {
    ZonePtr zone;
    cctz::time_zone tz;
  };
  thread_local Last last;
  if (last.zone == zone) {
    tz_ = last.tz;
    mode_ = Mode::Named;
  } else if (zone->Name() == "Local") {
    tz_ = cctz::local_time_zone();
    mode_ = Mode::Named;
  } else if (cctz::load_time_zone(zone->Name(), &tz_)) {
    mode_ = Mode::Named;
    last = Last{zone, tz_};
  } else {
    // A zone made by hand under a name cctz does not know: its offset at
    // the reading is the best there is.
    mode_ = Mode::Lookup;
    zone_ = zone.get();
  }
}

int64_t WallResolver::operator()(const cctz::civil_second& wall) const {
  switch (mode_) {
    case Mode::Offset:
      return wallSeconds(wall) - offset_;
    case Mode::Named:
      // .pre: the first of a repeated reading; a skipped one read with the
      // offset in force before the gap.
      return tz_.lookup(wall).pre.time_since_epoch().count();
    case Mode::Lookup:
      return wallSeconds(wall) - zone_->Lookup(wallSeconds(wall)).offset;
  }
  return wallSeconds(wall);
}

cctz::civil_second WallResolver::Wall(int64_t unix_sec) const {
  static const cctz::civil_second kEpoch(1970, 1, 1, 0, 0, 0);
  switch (mode_) {
    case Mode::Offset:
      return kEpoch + (unix_sec + offset_);
    case Mode::Named:
      return tz_.lookup(cctz::time_point<cctz::seconds>(cctz::seconds(unix_sec))).cs;
    case Mode::Lookup:
      return kEpoch + (unix_sec + zone_->Lookup(unix_sec).offset);
  }
  return kEpoch + unix_sec;
}

int64_t ResolveWall(const cctz::civil_second& wall, const ZonePtr& zone, Resolve policy) {
  return WallResolver(zone, policy)(wall);
}

Time WallTime(const cctz::civil_second& wall, const ZonePtr& zone, Resolve policy) {
  return Time{ResolveWall(wall, zone, policy), 0, zone};
}

}  // namespace vesk::timex
