// Business time. A Clock is a zone and a "now" function: each tenant has
// one in its zone, and stamps, expiries and deadlines come from it, never
// from the system clock directly. It also converts between instants and the
// wall-clock text the databases store ("2006-01-02 15:04:05" in the
// tenant's zone). Tests replace "now" with SetFixed, Freeze, Advance and
// Reset.
//
// Thread-safety: the reading operations may run on many threads at once.
// The "now" function is swapped under a small lock, so a test control never
// tears a concurrent reader, but the controls are meant for test set-up.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/timex/layout.h"
#include "vesk/timex/time.h"
#include "vesk/timex/zone.h"

namespace vesk::clock {

using timex::Duration;
using timex::Time;
using timex::ZonePtr;

// The database date-time text, and the same without seconds (layouts for
// ParseLocal).
inline constexpr std::string_view kDBLayout = "2006-01-02 15:04:05";
inline constexpr std::string_view kDBMinuteLayout = "2006-01-02 15:04";

class Clock {
 public:
  using NowFunc = std::function<Time()>;

  // A live clock in the zone (null means UTC).
  explicit Clock(ZonePtr location);
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  // The clock's zone; never null and never changed.
  const ZonePtr& Location() const { return location_; }
  // The clock's current time: live, the system's instant in Location.
  Time Now() const { return (*nowFunc())(); }
  // The zone's name ("Europe/Madrid", "UTC", "Local").
  const std::string& Timezone() const;

  // The same instant in Location.
  Time ToLocal(const Time& t) const { return t.In(location_); }
  // The instant in Location as "2006-01-02 15:04:05".
  std::string FormatDB(const Time& t) const;
  // The wall-clock fields of t, as read in t's own zone, relabelled to
  // Location (no conversion): for values read back from the database,
  // which arrive labelled UTC.
  Time FromDB(const Time& t) const;
  // The text read by the layout as wall-clock time in Location. Errors:
  // "failed to parse '%s' with layout '%s': <parser's error>".
  Result<Time> ParseLocal(std::string_view layout, std::string_view text) const;

  // Test controls. SetFixed: Now returns exactly t (not converted).
  // Freeze: Now keeps the value it has now. Advance: Now keeps its current
  // value plus d. Reset: live again.
  void SetFixed(Time t);
  void Freeze();
  void Advance(Duration d);
  void Reset();

 private:
  std::shared_ptr<const NowFunc> nowFunc() const {
    std::lock_guard lock(mu_);
    return now_;
  }
  void setNow(std::shared_ptr<const NowFunc> f);

  ZonePtr location_;
  // Not std::atomic<std::shared_ptr>: libstdc++ 12's load releases its
  // internal lock with relaxed order, a real race that TSan reports.
  mutable std::mutex mu_;
  std::shared_ptr<const NowFunc> now_;
};

using ClockPtr = std::shared_ptr<Clock>;

// A live clock in the named zone of the built-in database. Errors:
// "invalid timezone '%s': <lookup error>".
Result<ClockPtr> New(std::string_view zone);
// A live clock in UTC.
ClockPtr NewUTC();
// A live clock in the host's local zone.
ClockPtr NewClock();

// The current time of the process in the host's local zone; independent of
// every Clock and of their test controls.
Time Now();

}  // namespace vesk::clock
