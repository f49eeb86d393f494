// The script date-time value (type "time"): an instant with the zone in
// which scripts read its calendar fields; immutable, written as RFC 3339
// text with whole seconds. Its fields and its 42 methods are reached
// through the adapters TimeGetField and TimeMethod, which the object answers
// through the host-object protocol.
//
// Methods fall into three groups: elapsed-time ones work on the instant,
// wall-clock ones read and build fields in the value's own zone, run-zone
// ones (startOfDay, endOfDay, eraDay, local) in the calling run's zone.
//
// Thread-safety: values are immutable and zones read-only; any thread may
// read a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/native.h"
#include "vesk/timex/time.h"
#include "vesk/value.h"
#include "vesk/vm/json.h"

namespace vesk::stdlib {

class TimeObj final : public HostObject, public vm::JSONMarshaler {
 public:
  explicit TimeObj(timex::Time t) : T(std::move(t)) {}
  std::string TypeName() const override { return "time"; }
  std::string String() const override;
  // Same instant, zones ignored; false for anything but a date-time.
  std::optional<bool> EqualsHost(const HostObject& other) const override;
  int Compare(const Value& v) const override;
  Result<std::string> MarshalJSON() const override;
  uint32_t protocols() const override { return kCallable | kFieldGetter; }
  Value GetMethod(std::string_view name) override;
  Result<Value> GetField(std::string_view name, vm::VM& vm) override;

  const timex::Time T;
};

Value NewTimeValue(timex::Time t);
// The time held by a date-time object, or null.
const timex::Time* TimeOf(const Value& v);

// RFC 3339 with whole seconds: 2024-03-05T09:07:02+01:00, Z for offset 0.
std::string TimeText(const timex::Time& t);
void AppendTimeText(std::string& out, const timex::Time& t);

// Builds the instant of the wall reading in zone (null: UTC). Every part
// may lie outside its range and is carried (month 13 is January of the next
// year, day 0 the last of the month before); a skipped reading moves by the
// gap, a repeated one takes the later instant east of UTC and the earlier
// one west of it.
timex::Time BuildTime(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t min, int64_t sec,
                      int64_t nsec, const timex::ZonePtr& zone);

// Calendar addition without clamping (January 31 plus one month is March).
timex::Time AddCalendar(const timex::Time& t, int64_t years, int64_t months, int64_t days);
// Month addition clamped to the target month's last day.
timex::Time AddMonthsClamped(const timex::Time& t, int64_t months);
// Rounds to a multiple of d counted from 0001-01-01 UTC; half way goes up;
// d <= 0 leaves t.
timex::Time RoundTime(const timex::Time& t, int64_t d);

// Property adapters: GetField gives undefined for unknown names; Method
// gives the handler of a method (called with the object as self), or null.
Value TimeGetField(const TimeObj& t, std::string_view name);
NativeFn TimeMethod(std::string_view name);

}  // namespace vesk::stdlib
