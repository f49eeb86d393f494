// The time amounts and zones that scripts hold: Duration (signed 64-bit
// nanoseconds, "duration"), TimeOfDay (the same count read as the time since
// midnight, "timeOfDay"), location (one zone, "time.Location") and the
// script clock (a Clock of vesk/clock, "Clock"); and the package functions
// every time-related host function uses: ToDuration, ParseDurationValue,
// ParseTimeValue, LocationOf and the "T"/"t" text forms.
//
// Field and method access goes through the adapters below (one per type),
// which the objects answer through the host-object protocol.
//
// Thread-safety: the objects are immutable and may be shared; a clock's now
// function is called on the calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/clock/clock.h"
#include "vesk/errorx/error.h"
#include "vesk/native.h"
#include "vesk/timex/time.h"
#include "vesk/timex/zone.h"
#include "vesk/value.h"
#include "vesk/vm/json.h"

namespace vesk::stdlib {

// Nanosecond counts of the units durations and times of day are read in.
inline constexpr int64_t kMs = timex::kMillisecond.count();
inline constexpr int64_t kSec = timex::kSecond.count();
inline constexpr int64_t kMin = timex::kMinute.count();
inline constexpr int64_t kHour = timex::kHour.count();

// A Duration (OfDay false) or a TimeOfDay (OfDay true).
class DurationObj final : public HostObject, public vm::JSONMarshaler, public vm::Exporter {
 public:
  DurationObj(int64_t ns, bool ofDay) : Nanos(ns), OfDay(ofDay) {}
  std::string TypeName() const override { return OfDay ? "timeOfDay" : "duration"; }
  std::string String() const override;
  // A Duration equals only Durations; a TimeOfDay also times of day.
  std::optional<bool> EqualsHost(const HostObject& other) const override;
  int Compare(const Value& v) const override;
  Result<std::string> MarshalJSON() const override;
  Result<vm::HostData> Export(int) const override { return vm::HostData(Nanos); }
  uint32_t protocols() const override { return kCallable | kFieldGetter; }
  Value GetMethod(std::string_view name) override;
  Result<Value> GetField(std::string_view name, vm::VM& vm) override;

  const int64_t Nanos;
  const bool OfDay;
};

class LocationObj final : public HostObject {
 public:
  explicit LocationObj(timex::ZonePtr zone) : Zone(std::move(zone)) {}
  std::string TypeName() const override { return "time.Location"; }
  // The zone's name, "Local" unchanged.
  std::string String() const override;
  uint32_t protocols() const override { return kFieldGetter; }
  Result<Value> GetField(std::string_view name, vm::VM& vm) override;
  const timex::ZonePtr Zone;  // never null
};

class ClockObj final : public HostObject {
 public:
  explicit ClockObj(clock::ClockPtr c) : Clock(std::move(c)) {}
  std::string TypeName() const override { return "Clock"; }
  uint32_t protocols() const override { return kCallable | kFieldGetter; }
  Value GetMethod(std::string_view name) override;
  Result<Value> GetField(std::string_view name, vm::VM& vm) override;
  const clock::ClockPtr Clock;
};

Value NewDurationValue(int64_t ns);
Value NewTimeOfDayValue(int64_t ns);
// A null zone means UTC.
Value NewLocationValue(timex::ZonePtr zone);
Value NewClockValue(clock::ClockPtr c);

// The object behind v, or null.
const DurationObj* DurationOf(const Value& v);
const ClockObj* ClockOf(const Value& v);
// The zone of a location object; none for any other value.
std::optional<timex::ZonePtr> LocationOf(const Value& v);

// A value read as nanoseconds: an int counts milliseconds (wrapping), a
// Duration or TimeOfDay gives its count; else "expected time.Duration, got %s".
Result<int64_t> ToDuration(const Value& v);

// "T" gives %02d:%02d:%02d of hours, minutes, seconds; "t" %02d:%02d of
// hours and minutes; fields truncate toward zero and keep their sign.
std::string FormatDurationText(int64_t ns, char form);

// A duration text ("1h 20m", "3d", "-30s") as nanoseconds.
Result<int64_t> ParseDurationText(std::string_view s);
// A clock text ("18:30", "1:2:3") as nanoseconds; without a colon, a
// duration text. Errors: "invalid duration: %s".
Result<int64_t> ParseTimeText(std::string_view s);
// The same as Duration objects.
Result<Value> ParseDurationValue(std::string_view s);
Result<Value> ParseTimeValue(std::string_view s);

// Property adapters: GetField gives undefined for unknown names; Method
// gives the handler of a method (called with the object as self), or null.
Value DurationGetField(const DurationObj& d, std::string_view name);
NativeFn DurationMethod(std::string_view name);
Value LocationGetField(const LocationObj& l, std::string_view name);
Value ClockGetField(const ClockObj& c, std::string_view name);
NativeFn ClockMethod(std::string_view name);

}  // namespace vesk::stdlib
