#include "vesk/std/duration.h"

#include <gtest/gtest.h>

#include <memory>

#include "vesk/program.h"
#include "vesk/std/testutil_test.h"
#include "vesk/std/time_run.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {
namespace {

using testing::Show;
using testing::Str;


class DurationTest : public ::testing::Test {
 protected:
  Result<Value> call(const Value& d, std::string_view name, std::vector<Value> args) {
    NativeFn fn = DurationMethod(name);
    if (!fn) return std::unexpected(errorx::New("no method"));
    return fn(d, args, vm_);
  }

 private:
  vm::VM vm_{std::make_shared<Program>()};
};

TEST(Duration, FieldsAndTextForms) {
  DurationObj d(90 * kMin, false);
  struct Field {
    std::string_view name;
    std::string want;
  } fields[] = {
      {"hours", "float:1.5"},
      {"minutes", "float:90"},
      {"seconds", "float:5400"},
      {"milliseconds", "int:5400000"},
      {"nanoseconds", "int:5400000000000"},
      {"other", "undefined:undefined"},
  };
  for (const auto& f : fields) EXPECT_EQ(Show(DurationGetField(d, f.name)), f.want) << f.name;

  struct Text {
    int64_t ns;
    std::string T, t;
  } texts[] = {
      {90 * kMin, "01:30:00", "01:30"},
      {49 * kHour, "49:00:00", "49:00"},
      {-90 * kMin, "-1:-30:00", "-1:-30"},
      {3661 * kSec + 999999999, "01:01:01", "01:01"},
      {0, "00:00:00", "00:00"},
  };
  for (const auto& c : texts) {
    EXPECT_EQ(FormatDurationText(c.ns, 'T'), c.T);
    EXPECT_EQ(FormatDurationText(c.ns, 't'), c.t);
  }
  EXPECT_EQ(*DurationObj(8 * kHour + 5 * kMin, true).MarshalJSON(), "\"08:05\"");
  EXPECT_EQ(DurationObj(0, false).TypeName(), "duration");
  EXPECT_EQ(DurationObj(0, true).TypeName(), "timeOfDay");
}

TEST(Duration, EqualityAndOrder) {
  Value d = NewDurationValue(kSec), tod = NewTimeOfDayValue(kSec), big = NewDurationValue(2 * kSec);
  const HostObject& dh = *d.hostObject();
  const HostObject& th = *tod.hostObject();
  // A time of day knows durations; a duration does not know times of day.
  EXPECT_EQ(th.EqualsHost(dh), std::optional<bool>(true));
  EXPECT_EQ(dh.EqualsHost(th), std::optional<bool>(false));
  EXPECT_EQ(th.Compare(d), 0);
  EXPECT_EQ(dh.Compare(tod), -2);
  EXPECT_EQ(dh.Compare(big), -1);
  EXPECT_EQ(dh.Compare(Value::Int(1000)), -2);
}

TEST_F(DurationTest, Methods) {
  Value sec = NewDurationValue(kSec), tod = NewTimeOfDayValue(kMin);
  struct Case {
    Value self;
    std::string_view method;
    std::vector<Value> args;
    std::string want;
  } cases[] = {
      {sec, "add", {Value::Int(1000)}, "duration:00:00:02"},
      {sec, "add", {tod}, "duration:00:01:01"},
      {sec, "add", {Value::Float(1)}, "expected time.Duration, got float"},
      {tod, "add", {sec}, "duration:00:01:01"},
      {sec, "sub", {Value::Int(2000)}, "duration:00:00:-1"},
      {sec, "multiply", {Value::Float(1.5)}, "duration:00:00:01"},
      {sec, "multiply", {Value::Int(3600)}, "duration:01:00:00"},
      {sec, "multiply", {sec}, "expected number, got duration"},
      {sec, "equal", {Value::Int(1000)}, "bool:true"},
      {sec, "equal", {Value::Float(1000.9)}, "bool:true"},
      {sec, "equal", {tod}, "expected time.Duration, got timeOfDay"},
      {sec, "greater", {Value::Int(999)}, "bool:true"},
      {sec, "lesserOrEqual", {NewDurationValue(kSec)}, "bool:true"},
      {sec, "different", {Value::Int(1000)}, "bool:false"},
      {sec, "add", {}, "expected 1 argument, got 0"},
      {NewDurationValue(3661 * kSec), "format", {Str("T")}, "string:01:01:01"},
      {NewDurationValue(3661 * kSec), "format", {Str("t")}, "string:01:01"},
      {sec, "format", {Str("h")}, "invalid format h"},
      {sec, "format", {}, "expected 1 arguments, got 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(call(c.self, c.method, c.args)), c.want) << c.method;
  // 1.5 seconds exactly.
  EXPECT_EQ(DurationOf(*call(sec, "multiply", {Value::Float(1.5)}))->Nanos, 1500000000);
}

TEST(Duration, TextReaders) {
  struct Case {
    std::string_view text;
    std::string duration;  // ParseDurationValue
    std::string clock;     // ParseTimeValue
  } cases[] = {
      {"1h 20m", "duration:01:20:00", "duration:01:20:00"},
      {"1h20m", "duration:01:20:00", "duration:01:20:00"},
      {"3d", "duration:72:00:00", "duration:72:00:00"},
      {"2 d", "duration:48:00:00", "duration:48:00:00"},
      {"1.5h", "duration:01:30:00", "duration:01:30:00"},
      {"-30s", "duration:00:00:-30", "duration:00:00:-30"},
      {"0", "duration:00:00:00", "duration:00:00:00"},
      {"3d 4h", "time: unknown unit \"d\" in duration \"3d4h\"", "time: unknown unit \"d\" in duration \"3d4h\""},
      {"1.5d", "strconv.ParseInt: parsing \"1.5\": invalid syntax", "strconv.ParseInt: parsing \"1.5\": invalid syntax"},
      {"", "time: invalid duration \"\"", "time: invalid duration \"\""},
      {"5", "time: missing unit in duration \"5\"", "time: missing unit in duration \"5\""},
      {"18:30", "invalid duration: 18:30", "duration:18:30:00"},
      {"9:75", "invalid duration: 9:75", "duration:10:15:00"},
      {"18:", "invalid duration: 18:", "invalid duration: 18:"},
      {"1:2:3:4", "invalid duration: 1:2:3:4", "invalid duration: 1:2:3:4"},
      {"08:00:xx", "invalid duration: 08:00:xx", "invalid duration: 08:00:xx"},
      {"99999999999d", "time: invalid duration \"99999999999d\"", "time: invalid duration \"99999999999d\""},
  };
  for (const auto& c : cases) {
    std::string_view t = c.text;
    if (t.find(':') == std::string_view::npos) {
      EXPECT_EQ(Show(ParseDurationValue(t)), c.duration) << t;
    }
    EXPECT_EQ(Show(ParseTimeValue(t)), c.clock) << t;
  }
}

TEST(Duration, ToDurationAndLocations) {
  EXPECT_EQ(*ToDuration(Value::Int(1000)), kSec);
  EXPECT_EQ(*ToDuration(NewTimeOfDayValue(5)), 5);
  EXPECT_EQ(ToDuration(Value::Float(1)).error().Text(), "expected time.Duration, got float");
  EXPECT_EQ(ToDuration(Str("1s")).error().Text(), "expected time.Duration, got string");
  EXPECT_TRUE(LocationOf(NewLocationValue(nullptr)).has_value());
  EXPECT_FALSE(LocationOf(Value::Int(1)).has_value());
  EXPECT_EQ(DurationMethod("nope"), nullptr);
}

}  // namespace
}  // namespace vesk::stdlib
