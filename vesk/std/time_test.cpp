#include "vesk/std/time.h"

#include <gtest/gtest.h>

#include <memory>

#include "vesk/program.h"
#include "vesk/std/console.h"
#include "vesk/std/i18n.h"
#include "vesk/std/locale.h"
#include "vesk/std/duration.h"
#include "vesk/std/testutil_test.h"
#include "vesk/std/time_run.h"
#include "vesk/std/time_value.h"
#include "vesk/timex/zone.h"
#include "vesk/vm/run_clock.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {
namespace {

using testing::Show;
using testing::Str;

timex::ZonePtr zone(std::string_view name) {
  auto z = timex::LoadLocation(name);
  EXPECT_TRUE(z.has_value()) << name;
  return z ? *z : nullptr;
}

// A VM whose run settings are dropped with it.
class TimeTest : public ::testing::Test {
 protected:
  vm::VM& vm() { return vm_; }
  // Calls method name of the date-time t.
  Result<Value> call(const Value& t, std::string_view name, std::vector<Value> args) {
    NativeFn fn = TimeMethod(name);
    if (!fn) return std::unexpected(errorx::New("no method"));
    return fn(t, args, vm_);
  }
  Result<Value> row(std::string_view name, std::vector<Value> args) {
    return testing::Call(vm_, TimeTable(), name, Value(), std::move(args));
  }
  static std::string text(const Result<Value>& r) {
    if (!r) return r.error().Text();
    if (const timex::Time* t = TimeOf(*r)) return TimeText(*t);
    return Show(r);
  }

 private:
  vm::VM vm_{std::make_shared<Program>()};
};

Value at(int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi, int64_t s, std::string_view z) {
  return NewTimeValue(BuildTime(y, mo, d, h, mi, s, 0, zone(z)));
}

TEST(TimeValue, BuildAcrossClockChanges) {
  struct Case {
    std::string_view zone;
    int64_t y, mo, d, h, mi;
    std::string_view want;
  } cases[] = {
      // East of UTC: a skipped reading moves forward, a repeated one takes
      // the later instant.
      {"Europe/Madrid", 2024, 3, 31, 2, 30, "2024-03-31T03:30:00+02:00"},
      {"Europe/Madrid", 2024, 10, 27, 2, 30, "2024-10-27T02:30:00+01:00"},
      // West of UTC: backward, and the earlier instant.
      {"America/New_York", 2024, 3, 10, 2, 30, "2024-03-10T01:30:00-05:00"},
      {"America/New_York", 2024, 11, 3, 1, 30, "2024-11-03T01:30:00-04:00"},
      // A 30-minute change.
      {"Australia/Lord_Howe", 2024, 10, 6, 2, 15, "2024-10-06T02:45:00+11:00"},
      {"Australia/Lord_Howe", 2024, 4, 7, 1, 45, "2024-04-07T01:45:00+10:30"},
      // Negative daylight saving (standard time in summer).
      {"Europe/Dublin", 2024, 3, 31, 1, 30, "2024-03-31T02:30:00+01:00"},
      {"Europe/Dublin", 2024, 10, 27, 1, 30, "2024-10-27T01:30:00Z"},
      // Carries.
      {"UTC", 2024, 13, 1, 0, 0, "2025-01-01T00:00:00Z"},
      {"UTC", 2024, 0, 1, 0, 0, "2023-12-01T00:00:00Z"},
      {"UTC", 2024, -1, 1, 0, 0, "2023-11-01T00:00:00Z"},
      {"UTC", 2024, 3, 0, 24, 0, "2024-03-01T00:00:00Z"},
      {"UTC", 2023, 1, 32, -1, 0, "2023-01-31T23:00:00Z"},
      {"UTC", -44, 3, 15, 0, 0, "-0044-03-15T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeText(BuildTime(c.y, c.mo, c.d, c.h, c.mi, 0, 0, zone(c.zone))), c.want) << c.zone;
  }
  // Huge parts give a defined result, not undefined behaviour.
  (void)BuildTime(INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN, INT64_MAX, zone("Europe/Madrid"));
}

TEST(TimeValue, ObjectProtocol) {
  Value t = at(2024, 3, 5, 9, 7, 2, "Europe/Madrid");
  auto* o = static_cast<TimeObj*>(t.hostObject());
  EXPECT_EQ(o->TypeName(), "time");
  EXPECT_EQ(o->String(), "2024-03-05T09:07:02+01:00");
  EXPECT_EQ(*o->MarshalJSON(), "\"2024-03-05T09:07:02+01:00\"");
  Value same = NewTimeValue(o->T.In(zone("Asia/Tokyo")));
  EXPECT_EQ(o->EqualsHost(*same.hostObject()), std::optional<bool>(true));
  EXPECT_EQ(o->Compare(same), 0);
  EXPECT_EQ(o->Compare(at(2025, 1, 1, 0, 0, 0, "UTC")), -1);
  EXPECT_EQ(o->Compare(Value::Int(1)), -2);

  struct Field {
    std::string_view name;
    std::string want;
  } fields[] = {
      {"year", "int:2024"},     {"month", "int:3"},      {"day", "int:5"},        {"hour", "int:9"},
      {"minute", "int:7"},      {"second", "int:2"},     {"nanosecond", "int:0"}, {"yearDay", "int:65"},
      {"dayOfWeek", "int:2"},   {"daysInMonth", "int:31"}, {"nope", "undefined:undefined"},
  };
  for (const auto& f : fields) EXPECT_EQ(Show(TimeGetField(*o, f.name)), f.want) << f.name;
  Value loc = TimeGetField(*o, "location");
  EXPECT_EQ(LocationOf(loc).value()->Name(), "Europe/Madrid");
  EXPECT_EQ(TimeMethod("formatIn"), nullptr);
}

TEST_F(TimeTest, Methods) {
  Value t = at(2024, 1, 31, 9, 30, 15, "Europe/Madrid");
  Value leap = at(2024, 2, 29, 12, 0, 0, "UTC");
  Value tod = NewTimeOfDayValue(3600LL * 1000000000);
  struct Case {
    Value self;
    std::string_view method;
    std::vector<Value> args;
    std::string want;
  } cases[] = {
      {t, "toString", {}, "string:2024-01-31T09:30:15+01:00"},
      {t, "unix", {}, "int:1706689815"},
      {t, "zoneOffset", {}, "int:3600"},
      {t, "date", {}, "2024-01-31T00:00:00+01:00"},
      {t, "trimSeconds", {}, "2024-01-31T09:30:00+01:00"},
      {t, "trimSeconds", {Value::Int(1)}, "expected 0 argument, got 1"},
      {t, "date", {Value::Int(1)}, "expected 0 arguments, got 1"},
      {t, "utc", {}, "2024-01-31T08:30:15Z"},
      {t, "time", {}, "duration:09:30:15"},
      // Clamped and unclamped month addition.
      {t, "addMonths", {Value::Int(1)}, "2024-02-29T09:30:15+01:00"},
      {t, "addMonths", {Value::Int(13)}, "2025-02-28T09:30:15+01:00"},
      {t, "addMonths", {Value::Int(-2)}, "2023-11-30T09:30:15+01:00"},
      {leap, "addMonths", {Value::Int(12)}, "2025-02-28T12:00:00Z"},
      {t, "addDate", {Value::Int(0), Value::Int(1), Value::Int(0)}, "2024-03-02T09:30:15+01:00"},
      {leap, "addYears", {Value::Int(1)}, "2025-03-01T12:00:00Z"},
      {t, "addDays", {Value::Float(2.0)}, "2024-02-02T09:30:15+01:00"},
      {t, "addHours", {Value::Float(2.0)}, "2024-01-31T11:30:15+01:00"},
      {t, "addHours", {Value::Float(1.5)}, "expected int, got float"},
      {t, "addHours", {Value::Bool(true)}, "expected int, got bool"},
      {t, "addMinutes", {Value::Int(-30)}, "2024-01-31T09:00:15+01:00"},
      {t, "addSeconds", {Value::Int(45)}, "2024-01-31T09:31:00+01:00"},
      {t, "addMilliseconds", {Value::Int(1000)}, "2024-01-31T09:30:16+01:00"},
      {t, "add", {Value::Int(1000)}, "2024-01-31T09:30:16+01:00"},
      {t, "add", {tod}, "2024-01-31T10:30:15+01:00"},
      {t, "add", {Value::Float(1.5)}, "expected time.Duration, got float"},
      {t, "subtract", {Value::Int(1000)}, "2024-01-31T09:30:14+01:00"},
      {t, "subtract", {Value::Int(3600000)}, "2024-01-31T08:30:15+01:00"},
      {t, "subtract", {tod}, "expected time, got timeOfDay"},
      {t, "subtract", {Value::Float(1)}, "expected time, got float"},
      {t, "add", {}, "expected 1 argument, got 0"},
      // Setting fields.
      {t, "setDate", {Value::Null(), Value::Int(2)}, "2024-03-02T09:30:15+01:00"},
      {t, "setDate", {Value::Int(2024), Value::Int(2), Value::Int(30)}, "2024-03-01T09:30:15+01:00"},
      {t, "setDate", {Value::Int(2024), Value::Float(2.5)}, "invalid value type"},
      {t, "setDate", {}, "expected min 1 argument, got 0"},
      {t, "setDate", {Value::Int(1), Value::Int(1), Value::Int(1), Value::Int(1)}, "expected max 3 arguments, got 4"},
      {t, "setTime", {}, "2024-01-31T00:00:00+01:00"},
      {t, "setTime", {Value::Int(24)}, "2024-02-01T00:00:00+01:00"},
      {t, "setTime", {Value::Float(8.9), Value::Null(), Value::Int(5)}, "2024-01-31T08:00:05+01:00"},
      {t, "setTimeMillis", {Value::Int(90000000)}, "2024-02-01T01:00:00+01:00"},
      {at(2024, 3, 31, 12, 0, 0, "Europe/Madrid"), "setTime", {Value::Int(2), Value::Int(30)},
       "2024-03-31T03:30:00+02:00"},
      {at(2024, 3, 10, 12, 0, 0, "America/New_York"), "setTime", {Value::Int(2), Value::Int(30)},
       "2024-03-10T01:30:00-05:00"},
      {at(2024, 3, 31, 0, 0, 0, "Europe/Madrid"), "setWallMinutes", {Value::Int(600)}, "2024-03-31T10:00:00+02:00"},
      {t, "setWallMinutes", {Value::Int(1440)}, "2024-02-01T00:00:00+01:00"},
      {t, "setWallMinutes", {Value::Int(-30)}, "2024-01-30T23:30:00+01:00"},
      {t, "setDurationAsTime", {NewDurationValue((8 * 3600 + 30 * 60 + 45) * 1000000000LL)},
       "2024-01-31T08:30:00+01:00"},
      {t, "setDurationAsTime", {Value::Int(25 * 3600000)}, "2024-02-01T01:00:00+01:00"},
      {t, "setDurationAsTime", {Value::Int(-30 * 60000)}, "2024-01-30T22:30:00+01:00"},
      {t, "in", {NewLocationValue(zone("America/New_York"))}, "2024-01-31T03:30:15-05:00"},
      {t, "setLocation", {NewLocationValue(zone("America/New_York"))}, "2024-01-31T09:30:15-05:00"},
      {t, "in", {Value::Int(1)}, "expected argument 1 to be object, got int"},
      {t, "in", {tod}, "expected location, got timeOfDay"},
      // Comparisons and counts.
      {t, "equal", {NewTimeValue(TimeOf(t)->In(nullptr))}, "bool:true"},
      {t, "sameDay", {NewTimeValue(TimeOf(t)->In(zone("Pacific/Pago_Pago")))}, "bool:false"},
      {t, "before", {leap}, "bool:true"},
      {t, "after", {tod}, "expected time.Time, got timeOfDay"},
      {t, "between", {t, leap}, "bool:true"},
      {t, "between", {leap, t}, "bool:false"},
      {t, "daysFrom", {leap}, "int:29"},
      {leap, "daysFrom", {t}, "int:-29"},
      {at(2021, 2, 28, 0, 0, 0, "UTC"), "yearsFrom", {at(2000, 2, 29, 0, 0, 0, "UTC")}, "int:20"},
      {at(2021, 3, 1, 0, 0, 0, "UTC"), "yearsFrom", {at(2000, 2, 29, 0, 0, 0, "UTC")}, "int:21"},
      {at(2020, 1, 1, 0, 0, 0, "UTC"), "yearsFrom", {at(2021, 6, 1, 0, 0, 0, "UTC")}, "int:-2"},
      {t, "wallMinutesFrom", {at(2024, 1, 30, 0, 0, 0, "Europe/Madrid")}, "float:2010.25"},
      {t, "sub", {leap}, "duration:-699:-29:-45"},
      {t, "sub", {Value::Int(1)}, "expected time, got int"},
      // Rounding counts from year 1 in UTC.
      {t, "round", {Value::Int(3600000)}, "2024-01-31T10:00:00+01:00"},
      {t, "round", {Value::Int(0)}, "2024-01-31T09:30:15+01:00"},
      {t, "round", {Value::Int(-5)}, "2024-01-31T09:30:15+01:00"},
      {at(2024, 1, 31, 9, 10, 0, "Asia/Kolkata"), "round", {Value::Int(3600000)}, "2024-01-31T09:30:00+05:30"},
      {at(2024, 1, 31, 9, 10, 0, "UTC"), "round", {Value::Int(7 * 86400000)}, "2024-01-29T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(call(c.self, c.method, c.args)), c.want) << c.method;
  }
  // Far apart dates saturate at the Duration range.
  EXPECT_EQ(text(call(at(1, 1, 1, 0, 0, 0, "UTC"), "daysFrom", {at(9999, 1, 1, 0, 0, 0, "UTC")})), "int:106751");
}

TEST_F(TimeTest, RunZoneMethods) {
  vm().Location = zone("America/New_York");
  Value t = at(2024, 3, 10, 12, 0, 0, "UTC");
  EXPECT_EQ(text(call(t, "startOfDay", {})), "2024-03-10T00:00:00-05:00");
  EXPECT_EQ(text(call(t, "endOfDay", {})), "2024-03-10T23:59:59-04:00");
  EXPECT_EQ(text(call(t, "local", {})), "2024-03-10T08:00:00-04:00");
  EXPECT_EQ(text(call(at(1969, 12, 31, 23, 0, 0, "America/New_York"), "eraDay", {})), "int:-1");
  // The wall clock keeps 09:00 across the change, elapsed hours do not.
  Value nine = at(2024, 3, 9, 9, 0, 0, "America/New_York");
  EXPECT_EQ(text(call(nine, "addDays", {Value::Int(1)})), "2024-03-10T09:00:00-04:00");
  EXPECT_EQ(text(call(nine, "addHours", {Value::Int(24)})), "2024-03-10T10:00:00-04:00");
  // A value in the last half second of the day lies after its end of day.
  Value late = NewTimeValue(BuildTime(2024, 3, 9, 23, 59, 59, 500000000, zone("America/New_York")));
  auto end = call(late, "endOfDay", {});
  EXPECT_TRUE(TimeOf(late)->After(*TimeOf(*end)));
}

TEST_F(TimeTest, TimeTableRows) {
  vm().Location = zone("Europe/Madrid");
  struct Case {
    std::string_view row;
    std::vector<Value> args;
    std::string want;
  } cases[] = {
      {"->Time.Hour", {}, "int:3600000"},
      {"->Time.Sunday", {}, "int:0"},
      {"->Time.RFC3339", {}, "string:2006-01-02T15:04:05Z07:00"},
      {"Time.date", {}, "0001-01-01T00:00:00-00:14"},
      {"Time.date", {Value::Int(2024), Value::Int(2), Value::Int(30)}, "2024-03-01T00:00:00+01:00"},
      {"Time.date", {Value::Int(2024), Value::Null()}, "2023-12-01T00:00:00+01:00"},
      {"Time.date", {Value::Int(2024), Value::Int(1), Value::Int(1), Value::Int(0), Value::Int(0), Value::Int(0),
                     NewLocationValue(nullptr)}, "2024-01-01T00:00:00Z"},
      {"Time.date", {Value::Int(1), Value::Int(1), Value::Int(1), Value::Int(0), Value::Int(0), Value::Int(0),
                     Value::Null()}, "invalid location, got null"},
      {"Time.unix", {Value::Int(86400)}, "1970-01-02T00:00:00Z"},
      {"Time.parse", {Value::Int(0)}, "1970-01-01T01:00:00+01:00"},
      {"Time.parse", {Str("0")}, "1970-01-01T01:00:00+01:00"},
      {"Time.parse", {Str("86400"), Str("yyyy-MM-dd")}, "1970-01-02T01:00:00+01:00"},
      {"Time.parse", {Str("99999999999999999999")}, "strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {"Time.parse", {Str("2024-03-05")}, "2024-03-05T00:00:00+01:00"},
      {"Time.parse", {Str("2024-03-05 9:07")}, "2024-03-05T09:07:00+01:00"},
      {"Time.parse", {Str("2024-03-05T10:00Z")}, "2024-03-05T11:00:00+01:00"},
      {"Time.parse", {Str("2024-03-05T10:00:00+01:00")}, "2024-03-05T10:00:00+01:00"},
      // Another offset: the wall time as written, in the run's zone.
      {"Time.parse", {Str("2024-03-05T10:00:00+05:00")}, "2024-03-05T10:00:00+01:00"},
      {"Time.parse", {Str("2024-03-05Z")}, "error parsing date: 2024-03-05Z"},
      {"Time.parse", {Str("2024-03-05"), Str("yyyy-MM-dd")}, "2024-03-05T00:00:00+01:00"},
      {"Time.parse", {Str("2024-3-5"), Str("yyyy-MM-dd")}, "error parsing date: 2024-3-5"},
      {"Time.parse", {Str("05/03/2024 18:30"), Str("dd/MM/yyyy hh:mm")}, "2024-03-05T18:30:00+01:00"},
      {"Time.parse", {Str("2024-3-5"), Value::Null()}, "error parsing date: 2024-3-5"},
      {"Time.parse", {Str("2024-03-05"), Value::Undefined()}, "invalid value type"},
      {"Time.parse", {}, "expected 1 or 2 arguments, got 0"},
      {"Time.parseInLocation", {Str("2024-03-05"), Value::Null(), NewLocationValue(zone("Asia/Tokyo"))},
       "2024-03-05T00:00:00+09:00"},
      {"Time.parseInLocation", {Str("2024-03-05"), Value::Null(), Value::Int(1)}, "invalid location, got int"},
      {"Time.parseTime", {Str("6:30 pm")}, "duration:18:30:00"},
      {"Time.parseTime", {Str("12:15 am")}, "duration:12:15:00"},
      {"Time.parseTime", {Str("18::30")}, "duration:18:30:00"},
      {"Time.parseTime", {Str(":30")}, "invalid time. Format is for example 18:30"},
      {"Time.parseTime", {Str("1:2:3:4")}, "invalid time. Format is for example 18:30"},
      {"Time.parseTime", {Str("x:30")}, "invalid hour part x. Expected an int"},
      {"Time.parseTime", {Str("1:30 Pm")}, "invalid min part 30 Pm. Expected an int"},
      {"Time.parseTime", {Value::Float(1.5)}, "duration:00:00:00"},
      {"Time.parseTime", {Value::Bool(true)}, "expected string, got bool"},
      {"Time.parseDuration", {Str("18::30")}, "invalid duration: 18::30"},
      {"Time.parseDuration", {Str("18:30")}, "duration:18:30:00"},
      {"Time.parseDuration", {Str("90m")}, "duration:01:30:00"},
      {"Time.parseDuration", {Str("1500")}, "duration:00:00:01"},
      {"Time.parseDuration", {Str("99999999999999999999")}, "invalid format 99999999999999999999. Expected an int"},
      {"Time.parseDuration", {Value::Float(1.5)}, "expected string, got float"},
      {"Time.parseDuration", {NewTimeOfDayValue(60000000000)}, "duration:00:01:00"},
      {"Time.parseDuration", {NewLocationValue(nullptr)}, "expected time.Duration, got time.Location"},
      {"Time.durationNS", {Value::Int(5)}, "duration:00:00:00"},
      {"Time.toDuration", {Value::Int(1), Value::Float(30.9)}, "duration:01:30:00"},
      {"Time.toDuration", {}, "expected at least one parameter"},
      {"Time.toMilliseconds", {Value::Int(1), Value::Null(), Value::Int(1)}, "int:3601000"},
      {"Time.formatMinutes", {Value::Int(90)}, "string:01:30"},
      {"Time.formatMinutes", {Value::Int(-90)}, "string:-01:30"},
      {"Time.formatMinutes", {Value::Int(1500)}, "string:25:00"},
      {"Time.formatMinutes", {Value::Float(90.7)}, "string:01:30"},
      {"Time.formatMinutes", {Value::Int(0)}, "string:00:00"},
      {"Time.formatMinutes", {Str("1")}, "expected a number, got string"},
      {"Time.loadLocation", {Str("Nowhere/City")}, "unknown time zone Nowhere/City"},
      {"Time.loadLocation", {Str("../../etc/passwd")}, "time: invalid location name"},
      {"Time.setLocation", {Str("Nowhere/City")}, "error loading timezone Nowhere/City: unknown time zone Nowhere/City"},
      {"Time.newClock", {Value::Int(1)}, "expected argument 1 to be object, got int"},
      {"Time.newClock", {NewTimeOfDayValue(0)}, "expected Location, got timeOfDay"},
      {"Time.since", {Value::Int(1)}, "expected argument 1 to be object, got int"},
      {"Time.since", {NewTimeOfDayValue(0)}, "invalid value type"},
      {"Time.setFixedNow", {NewTimeOfDayValue(0)}, "invalid value type"},
      {"Time.sleep", {Value::Float(1)}, "expected time.Duration, got float"},
      {"Time.sleep", {Value::Int(-5)}, "null:null"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(row(c.row, c.args)), c.want) << c.row;
  EXPECT_EQ(testing::Texts(*row("Time.parseDaysOfWeek", {Str("135")})), "1,3,5");
  EXPECT_EQ(testing::Texts(*row("Time.parseDaysOfWeek", {Str("")})), "");
  EXPECT_EQ(testing::Texts(*row("Time.parseDaysOfWeek", {Str("1\xc3\xa9" "2")})), "1,185,null,2");
  // A failed zone change leaves the setting.
  EXPECT_EQ(vm().Location->Name(), "Europe/Madrid");
}

TEST_F(TimeTest, FixedNow) {
  Value fixed = at(2024, 5, 1, 10, 0, 0, "UTC");
  vm().Location = zone("Asia/Tokyo");
  ASSERT_TRUE(row("Time.setFixedNow", {fixed}).has_value());
  EXPECT_EQ(text(row("Time.now", {})), "2024-05-01T10:00:00Z");  // its own zone
  EXPECT_EQ(text(row("Time.nowUTC", {})), "2024-05-01T10:00:00Z");
  EXPECT_EQ(text(row("Time.since", {fixed})), "duration:00:00:00");
  EXPECT_EQ(text(row("Time.unixNano", {})), "int:1714557600000000000");
  EXPECT_EQ(text(row("->Time.local", {})), "time.Location:Asia/Tokyo");
  // Clocks never look at the fixed time.
  auto clock = row("Time.newClock", {NewLocationValue(nullptr)});
  ASSERT_TRUE(clock.has_value());
  auto now = ClockMethod("now")(*clock, {}, vm());
  ASSERT_TRUE(now.has_value());
  EXPECT_GT(TimeOf(*now)->unix_sec, 1714557600 + 86400);
  EXPECT_EQ(Show(ClockGetField(*ClockOf(*clock), "location")), "time.Location:UTC");
  ASSERT_TRUE(row("Time.unsetFixedNow", {}).has_value());
  auto live = row("Time.now", {});
  EXPECT_EQ(TimeOf(*live)->zone->Name(), "Asia/Tokyo");
}

// A controlled clock is what the time rows read, ahead of a fixed now.
TEST_F(TimeTest, ControlledClockMovesNow) {
  auto c = std::make_shared<vm::ManualClock>(timex::Unix(1714557600, 0));
  vm().ClockSource = c;
  vm().Location = zone("UTC");
  ASSERT_TRUE(row("Time.setFixedNow", {at(2000, 1, 1, 0, 0, 0, "UTC")}).has_value());
  EXPECT_EQ(text(row("Time.now", {})), "2024-05-01T10:00:00Z");
  c->Advance(std::chrono::minutes(90));
  EXPECT_EQ(text(row("Time.now", {})), "2024-05-01T11:30:00Z");
  EXPECT_EQ(text(row("Time.since", {at(2024, 5, 1, 11, 0, 0, "UTC")})), "duration:00:30:00");
  vm().ClockSource = nullptr;
}

TEST_F(TimeTest, SleepEndsAtTheDeadline) {
  vm().Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  auto start = std::chrono::steady_clock::now();
  auto r = row("Time.sleep", {Value::Int(60000)});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(Show(r), "Time limit reached");
}

TEST(TimeDefaultZone, LocationNames) {
  EXPECT_EQ(Show(LocationGetField(LocationObj(timex::Local()), "name")), "string:");
  EXPECT_EQ(LocationObj(timex::Local()).String(), "Local");
  EXPECT_EQ(Show(LocationGetField(LocationObj(zone("Europe/Madrid")), "name")), "string:Europe/Madrid");
}


TEST(TimeReaders, SurviveOddInput) {
  // Outside texts: errors or defined results, never a crash or a hang.
  timex::ZonePtr z = zone("Australia/Lord_Howe");
  const std::string_view texts[] = {
      "",        "Z",          "::",          "-",          "+00:00",       "9223372036854775808",
      "0000-00-00", "9999-12-31T23:59:59+14:00", "2024-02-30", "2024-13-01", "2024-01-01T24:00",
      "2024-01-01T10:00:00.123456789Z", "2024-01-01T10:00,5+05:30", "\xff\xfe", "1e308h", "9223372036854775807d",
      "-9223372036854775808ms", "99999999999999h", "1:2:3", "::::", "25:99 pm", "1:1 am am",
  };
  const std::string_view formats[] = {"", "yyyy", "MMMM", "Mon Jan _2", "2006-01-02T15:04:05.999999999Z07:00",
                                      "hh:mm PM", "yyyy-MM-ddTHH:mm:ssZ07"};
  uint64_t seed = 88172645463325252ull;
  std::string random;
  for (int i = 0; i < 3000; i++) {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    random.assign(static_cast<size_t>(seed % 24), ' ');
    for (char& c : random) {
      seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
      c = "0123456789-:+TZ .,hmsdu"[seed % 23];
    }
    (void)ParseDateIn(random, {}, z);
    (void)ParseDateIn(random, "yyyy-MM-dd hh:mm", z);
    (void)ParseDurationText(random);
    (void)ParseTimeText(random);
    (void)ParseClockText(random);
  }
  for (std::string_view t : texts) {
    for (std::string_view f : formats) (void)ParseDateIn(t, f, z);
    (void)ParseDurationText(t);
    (void)ParseTimeText(t);
    (void)ParseClockText(t);
  }
  EXPECT_EQ(ParseDateIn("2024-01-01T10:00:00.123456789Z", {}, nullptr)->nsec, 123456789);
  EXPECT_FALSE(ParseDurationText("9223372036854775807d").has_value());
}


TEST(TimeRegistration, TablesInTheirSlots) {
  RegisterCore();
  const auto& texts = StdTypeDefs();
  ASSERT_EQ(texts.size(), 16u);
  EXPECT_EQ(texts[1], ConsoleTable().typeDefs);
  EXPECT_EQ(texts[5], I18nTable().typeDefs);
  EXPECT_EQ(texts[8], LocaleTable().typeDefs);
  EXPECT_EQ(texts.back(), TimeTable().typeDefs);
  EXPECT_TRUE(TypeDefs().ends_with(TimeTable().typeDefs));
  EXPECT_EQ(TimeTable().rows.size(), 41u);
  EXPECT_EQ(LocaleTable().rows.size(), 12u);
  for (std::string_view name : {"Time.sleep", "T", "Locale.format", "console.enableTrace", "->Time.utc"}) {
    EXPECT_NE(NativeFuncByName(name), nullptr) << name;
  }
  EXPECT_EQ(NativeFuncByName("Time.setDefaultLocation")->Permissions, std::vector<std::string>{"trusted"});
}

}  // namespace
}  // namespace vesk::stdlib
