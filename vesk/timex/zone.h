// Time zones: named IANA zones from the zone database built into the program,
// UTC, the host's local zone and unnamed fixed offsets (what a parsed "+05:00"
// becomes). Zones are immutable and shared by ZonePtr; a name is loaded once
// and cached, so a zone already used costs no file or parse work.
//
// Thread-safe: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cctz/time_zone.h>

#include "vesk/errorx/error.h"
#include "vesk/timex/time.h"

namespace vesk::timex {

// The zone period in force at one instant.
struct ZonePeriod {
  int32_t offset = 0;          // seconds east of UTC
  std::string_view abbr;       // "CET", "UTC"; the fixed zone's name
  bool dst = false;
};

class Zone {
 public:
  // The name it was loaded by ("Europe/Madrid"), "UTC", "Local", or the name
  // given to FixedZone (possibly empty).
  const std::string& Name() const { return name_; }
  bool IsFixed() const { return kind_ != Kind::Named; }

  ZonePeriod Lookup(int64_t unix_sec) const;

  // The offset of the zone's abbreviation abbr near the instant unix_sec
  // (read as if UTC), preferring a period that really is in force then;
  // none when the zone does not use the abbreviation around that time.
  std::optional<int32_t> LookupAbbrev(std::string_view abbr, int64_t unix_sec) const;

  // Use the factory functions below.
  enum class Kind : uint8_t { UTC, Fixed, Named };
  Zone(Kind kind, std::string name, int32_t offset, cctz::time_zone tz)
      : kind_(kind), offset_(offset), name_(std::move(name)), tz_(tz) {}

 private:
  Kind kind_;
  int32_t offset_;  // Fixed and UTC only
  std::string name_;
  cctz::time_zone tz_;  // Named only
};

// UTC (Go's time.UTC).
const ZonePtr& UTC();

// The host's local zone, named "Local": cctz::local_time_zone() read once
// (TZ, else /etc/localtime; UTC when neither loads).
const ZonePtr& Local();

// A zone that always has the given offset, and name as its abbreviation.
ZonePtr FixedZone(std::string name, int32_t offset);

// Go's time.LoadLocation: "" and "UTC" give UTC, "Local" the local zone;
// any other name must be a zone of the built-in database. Names are checked
// first (letters, digits, "-", "+", "_" and "/"; not absolute) and never
// reach a file path. Errors: "time: invalid location name" and
// "unknown time zone NAME".
Result<ZonePtr> LoadLocation(std::string_view name);

// Whether the built-in database has the zone (a link name counts).
bool HasZone(std::string_view name);

// Every name of the built-in database, links included, sorted.
std::vector<std::string_view> ZoneNames();

// The tzdata release of the built-in database ("2025b").
std::string_view DatabaseVersion();

}  // namespace vesk::timex
