#include "vesk/std/time_value.h"

#include <cmath>
#include <limits>

#include "vesk/num/num.h"
#include "vesk/std/duration.h"
#include "vesk/std/locale.h"
#include "vesk/std/shared.h"
#include "vesk/std/time_run.h"
#include "vesk/std/validate.h"
#include "vesk/timex/zone.h"

namespace vesk::stdlib {

namespace {

__extension__ typedef __int128 Int128;

constexpr int64_t kDay = 24 * kHour;
constexpr int64_t kMaxInt = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinInt = std::numeric_limits<int64_t>::min();

Int128 floorDiv(Int128 a, Int128 b) {
  Int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return q;
}

int64_t saturate(Int128 v) {
  if (v > kMaxInt) return kMaxInt;
  if (v < kMinInt) return kMinInt;
  return static_cast<int64_t>(v);
}

// The receiver of a method row.
const timex::Time& self(const Value& v) {
  static const timex::Time zero;
  const timex::Time* t = TimeOf(v);
  return t ? *t : zero;
}

Value make(timex::Time t) { return NewTimeValue(std::move(t)); }

// Unix second of the date's midnight in UTC.
int64_t midnightUTC(const timex::Civil& c) { return BuildTime(c.year, c.month, c.day, 0, 0, 0, 0, nullptr).unix_sec; }

// Whole days between two midnights, through a saturating Duration.
int64_t dayCount(int64_t fromSec, int64_t toSec) {
  Int128 ns = (Int128{toSec} - Int128{fromSec}) * kSec;
  return saturate(ns) / kDay;
}

Result<void> countIs(std::span<Value> args, size_t n, std::string_view msg) {
  if (args.size() != n) return Fail(msg, args.size());
  return {};
}
constexpr std::string_view kZeroArgs = "expected 0 arguments, got %d";
constexpr std::string_view kOneArg = "expected 1 argument, got %d";

// A date-time argument after the validator took an object.
Result<const timex::Time*> timeArg(const Value& v) {
  const timex::Time* t = TimeOf(v);
  if (!t) return Fail("expected time.Time, got %s", v.TypeName());
  return t;
}

// A whole-number argument: an int, or a float with a whole value.
Result<int64_t> parseAddArg(const Value& v) {
  if (v.type() == Type::Int) return v.AsInt();
  if (v.type() == Type::Float) {
    double f = v.AsFloat();
    if (f >= -9223372036854775808.0 && f < 9223372036854775808.0 && std::trunc(f) == f) {
      return static_cast<int64_t>(f);
    }
  }
  return Fail("expected int, got %s", v.TypeName());
}

timex::Time addNanos(const timex::Time& t, int64_t ns) { return t.Add(timex::Duration(ns)); }

// ---- elapsed time ----

Result<Value> mUnix(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {}));
  return Value::Int(self(s).unix_sec);
}

Result<Value> mZoneOffset(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {}));
  return Value::Int(self(s).ZoneOffset());
}

Result<Value> mToString(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {}));
  return Value::String(TimeText(self(s)));
}

Result<Value> mFormat(const Value& s, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  std::string f = args[0].String();
  return Value::String(VOK_TRY(FormatByRun(vm, f, locale::FormatValue(self(s)), s)));
}

Result<Value> mTime(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(countIs(args, 0, kZeroArgs));
  timex::Civil c = self(s).Fields();
  return NewDurationValue(c.hour * kHour + c.minute * kMin + c.second * kSec);
}

Result<Value> mUTC(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(countIs(args, 0, kZeroArgs));
  return make(self(s).In(nullptr));
}

Result<Value> mLocal(const Value& s, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(countIs(args, 0, kZeroArgs));
  return make(self(s).In(RunZone(vm)));
}

Result<timex::ZonePtr> locationArg(std::span<Value> args) {
  VOK_CHECK(ValidateArgs(args, {Type::Object}));
  auto z = LocationOf(args[0]);
  if (!z) return Fail("expected location, got %s", args[0].TypeName());
  return *z;
}

Result<Value> mIn(const Value& s, std::span<Value> args, vm::VM&) {
  timex::ZonePtr z = VOK_TRY(locationArg(args));
  return make(self(s).In(z));
}

Result<Value> mSetLocation(const Value& s, std::span<Value> args, vm::VM&) {
  timex::ZonePtr z = VOK_TRY(locationArg(args));
  timex::Civil c = self(s).Fields();
  return make(BuildTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanosecond, z));
}

// ---- wall clock and run zone ----

Result<Value> mDate(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(countIs(args, 0, kZeroArgs));
  const timex::Time& t = self(s);
  timex::Civil c = t.Fields();
  return make(BuildTime(c.year, c.month, c.day, 0, 0, 0, 0, t.zone));
}

timex::Time startOfDay(const timex::Time& t, vm::VM& vm, int64_t plusDays) {
  timex::ZonePtr z = RunZone(vm);
  timex::Civil c = t.In(z).Fields();
  return BuildTime(c.year, c.month, num::WrapAdd(c.day, plusDays), 0, 0, 0, 0, z);
}

Result<Value> mStartOfDay(const Value& s, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(countIs(args, 0, kZeroArgs));
  return make(startOfDay(self(s), vm, 0));
}

Result<Value> mEndOfDay(const Value& s, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(countIs(args, 0, kZeroArgs));
  return make(addNanos(startOfDay(self(s), vm, 1), -kSec));
}

Result<Value> mTrimSeconds(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(countIs(args, 0, "expected 0 argument, got %d"));
  const timex::Time& t = self(s);
  timex::Civil c = t.Fields();
  return make(BuildTime(c.year, c.month, c.day, c.hour, c.minute, 0, 0, t.zone));
}

Result<Value> mEraDay(const Value& s, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(countIs(args, 0, kZeroArgs));
  timex::Civil c = self(s).In(RunZone(vm)).Fields();
  return Value::Int(dayCount(0, midnightUTC(c)));
}

Result<Value> mDaysFrom(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Object}));
  const timex::Time* other = VOK_TRY(timeArg(args[0]));
  return Value::Int(dayCount(midnightUTC(self(s).Fields()), midnightUTC(other->Fields())));
}

Result<Value> mYearsFrom(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Object}));
  const timex::Time* other = VOK_TRY(timeArg(args[0]));
  timex::Civil a = self(s).Fields(), b = other->Fields();
  int64_t years = num::WrapSub(a.year, b.year);
  if (a.month < b.month || (a.month == b.month && a.day < b.day)) years = num::WrapSub(years, 1);
  return Value::Int(years);
}

Result<Value> mWallMinutesFrom(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Object}));
  const timex::Time* day = VOK_TRY(timeArg(args[0]));
  const timex::Time& t = self(s);
  timex::Civil c = t.Fields();
  timex::Civil d = day->In(t.zone).Fields();
  int64_t days = dayCount(midnightUTC(d), midnightUTC(c));
  int64_t minutes = num::WrapAdd(num::WrapMul(days, 1440), c.hour * 60 + c.minute);
  if (c.second == 0 && c.nanosecond == 0) return Value::Int(minutes);
  double frac = (static_cast<double>(c.second) * 1e9 + static_cast<double>(c.nanosecond)) / 6e10;
  return Value::Float(static_cast<double>(minutes) + frac);
}

Result<Value> mSameDay(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Object}));
  const timex::Time* other = VOK_TRY(timeArg(args[0]));
  timex::Civil a = self(s).Fields(), b = other->Fields();
  return Value::Bool(a.year == b.year && a.month == b.month && a.day == b.day);
}

template <bool (*Op)(int)>
Result<Value> mCompare(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Object}));
  const timex::Time* other = VOK_TRY(timeArg(args[0]));
  return Value::Bool(Op(self(s).Compare(*other)));
}
bool isEq(int c) { return c == 0; }
bool isNe(int c) { return c != 0; }
bool isGt(int c) { return c > 0; }
bool isGe(int c) { return c >= 0; }
bool isLt(int c) { return c < 0; }
bool isLe(int c) { return c <= 0; }

Result<Value> mBetween(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Object, Type::Object}));
  const timex::Time* lo = VOK_TRY(timeArg(args[0]));
  const timex::Time* hi = VOK_TRY(timeArg(args[1]));
  const timex::Time& t = self(s);
  return Value::Bool(!t.Before(*lo) && !t.After(*hi));
}

Result<Value> mSetDate(const Value& s, std::span<Value> args, vm::VM&) {
  if (args.empty()) return Fail("expected min 1 argument, got %d", args.size());
  if (args.size() > 3) return Fail("expected max 3 arguments, got %d", args.size());
  const timex::Time& t = self(s);
  timex::Civil c = t.Fields();
  int64_t parts[3] = {c.year, c.month, c.day};
  for (size_t i = 0; i < args.size(); i++) {
    const Value& a = args[i];
    if (a.type() == Type::Null || a.type() == Type::Undefined) continue;
    if (a.type() != Type::Int) return Fail("invalid value type");
    parts[i] = a.AsInt();
  }
  return make(BuildTime(parts[0], parts[1], parts[2], c.hour, c.minute, c.second, c.nanosecond, t.zone));
}

Result<Value> mAddDate(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Int, Type::Int, Type::Int}));
  return make(AddCalendar(self(s), args[0].ToInt(), args[1].ToInt(), args[2].ToInt()));
}

Result<Value> mSetTime(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateOptionalArgs(args, {Type::Int, Type::Int, Type::Int, Type::Int}));
  int64_t p[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < args.size(); i++) p[i] = args[i].ToInt();
  const timex::Time& t = self(s);
  timex::Civil c = t.Fields();
  return make(BuildTime(c.year, c.month, c.day, p[0], p[1], p[2], num::WrapMul(p[3], kMs), t.zone));
}

Result<Value> mSetTimeMillis(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Int}));
  int64_t ms = args[0].ToInt();
  const timex::Time& t = self(s);
  timex::Civil c = t.Fields();
  return make(BuildTime(c.year, c.month, c.day, ms / 3600000, (ms % 3600000) / 60000, (ms % 60000) / 1000,
                        (ms % 1000) * kMs, t.zone));
}

Result<Value> mSetWallMinutes(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(countIs(args, 1, kOneArg));
  int64_t minutes = VOK_TRY(parseAddArg(args[0]));
  const timex::Time& t = self(s);
  timex::Civil c = t.Fields();
  return make(BuildTime(c.year, c.month, c.day, 0, minutes, 0, 0, t.zone));
}

Result<Value> mSetDurationAsTime(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(countIs(args, 1, kOneArg));
  int64_t d = VOK_TRY(ToDuration(args[0]));
  // Hours rounded down, minutes truncated toward zero with their sign.
  auto hours = static_cast<int64_t>(floorDiv(d, kHour));
  int64_t minutes = (d / kMin) % 60;
  const timex::Time& t = self(s);
  timex::Civil c = t.Fields();
  return make(BuildTime(c.year, c.month, c.day, hours, minutes, 0, 0, t.zone));
}

Result<Value> mAddYears(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(countIs(args, 1, kOneArg));
  return make(AddCalendar(self(s), VOK_TRY(parseAddArg(args[0])), 0, 0));
}

Result<Value> mAddMonths(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(countIs(args, 1, kOneArg));
  return make(AddMonthsClamped(self(s), VOK_TRY(parseAddArg(args[0]))));
}

Result<Value> mAddDays(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(countIs(args, 1, kOneArg));
  return make(AddCalendar(self(s), 0, 0, VOK_TRY(parseAddArg(args[0]))));
}

template <int64_t Unit>
Result<Value> mAddUnits(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(countIs(args, 1, kOneArg));
  int64_t n = VOK_TRY(parseAddArg(args[0]));
  return make(addNanos(self(s), num::WrapMul(n, Unit)));
}

Result<Value> mAdd(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(countIs(args, 1, kOneArg));
  return make(addNanos(self(s), VOK_TRY(ToDuration(args[0]))));
}

Result<Value> mSubtract(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(countIs(args, 1, kOneArg));
  const Value& a = args[0];
  int64_t d = 0;
  if (a.type() == Type::Int) {
    d = num::WrapMul(a.AsInt(), kMs);
  } else if (const DurationObj* o = DurationOf(a); o && !o->OfDay) {
    d = o->Nanos;
  } else {
    return Fail("expected time, got %s", a.TypeName());
  }
  return make(addNanos(self(s), num::WrapNeg(d)));
}

Result<Value> mSub(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(countIs(args, 1, kOneArg));
  const timex::Time* other = TimeOf(args[0]);
  if (!other) return Fail("expected time, got %s", args[0].TypeName());
  return NewDurationValue(self(s).Sub(*other).count());
}

Result<Value> mRound(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(countIs(args, 1, kOneArg));
  int64_t d = VOK_TRY(ToDuration(args[0]));
  return make(RoundTime(self(s), d));
}

struct MethodRow {
  std::string_view name;
  NativeFn fn;
};

constexpr MethodRow kMethods[] = {
    {"unix", mUnix},
    {"zoneOffset", mZoneOffset},
    {"toString", mToString},
    {"format", mFormat},
    {"time", mTime},
    {"utc", mUTC},
    {"local", mLocal},
    {"in", mIn},
    {"setLocation", mSetLocation},
    {"date", mDate},
    {"startOfDay", mStartOfDay},
    {"endOfDay", mEndOfDay},
    {"trimSeconds", mTrimSeconds},
    {"eraDay", mEraDay},
    {"daysFrom", mDaysFrom},
    {"yearsFrom", mYearsFrom},
    {"wallMinutesFrom", mWallMinutesFrom},
    {"sameDay", mSameDay},
    {"equal", mCompare<isEq>},
    {"different", mCompare<isNe>},
    {"after", mCompare<isGt>},
    {"afterOrEqual", mCompare<isGe>},
    {"before", mCompare<isLt>},
    {"beforeOrEqual", mCompare<isLe>},
    {"between", mBetween},
    {"setDate", mSetDate},
    {"addDate", mAddDate},
    {"setTime", mSetTime},
    {"setTimeMillis", mSetTimeMillis},
    {"setWallMinutes", mSetWallMinutes},
    {"setDurationAsTime", mSetDurationAsTime},
    {"addYears", mAddYears},
    {"addMonths", mAddMonths},
    {"addDays", mAddDays},
    {"addHours", mAddUnits<kHour>},
    {"addMinutes", mAddUnits<kMin>},
    {"addSeconds", mAddUnits<kSec>},
    {"addMilliseconds", mAddUnits<kMs>},
    {"add", mAdd},
    {"subtract", mSubtract},
    {"sub", mSub},
    {"round", mRound},
};
static_assert(std::size(kMethods) == 42);

void appendDigits(std::string& out, int64_t v, int width) {
  char buf[24];
  int n = 0;
  uint64_t u = static_cast<uint64_t>(v);
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  for (int i = n; i < width; i++) out += '0';
  while (n) out += buf[--n];
}

}  // namespace

std::string TimeObj::String() const { return TimeText(T); }

std::optional<bool> TimeObj::EqualsHost(const HostObject& other) const {
  const auto* o = dynamic_cast<const TimeObj*>(&other);
  return o && o->T.Equal(T);
}

int TimeObj::Compare(const Value& v) const {
  const timex::Time* o = TimeOf(v);
  if (!o) return -2;
  return T.Compare(*o);
}

Result<std::string> TimeObj::MarshalJSON() const {
  std::string out = "\"";
  AppendTimeText(out, T);
  out += '"';
  return out;
}

Value NewTimeValue(timex::Time t) {
  if (t.zone == timex::UTC()) t.zone = nullptr;
  return Value::Object(new TimeObj(std::move(t)), ObjectKind::Host);
}

const timex::Time* TimeOf(const Value& v) {
  const auto* o = dynamic_cast<const TimeObj*>(v.ToObjectOrNil());
  return o ? &o->T : nullptr;
}

void AppendTimeText(std::string& out, const timex::Time& t) {
  timex::Civil c = t.Fields();
  int64_t y = c.year;
  if (y < 0) {
    out += '-';
    appendDigits(out, static_cast<int64_t>(0 - static_cast<uint64_t>(y)), 4);
  } else {
    appendDigits(out, y, 4);
  }
  out += '-';
  appendDigits(out, c.month, 2);
  out += '-';
  appendDigits(out, c.day, 2);
  out += 'T';
  appendDigits(out, c.hour, 2);
  out += ':';
  appendDigits(out, c.minute, 2);
  out += ':';
  appendDigits(out, c.second, 2);
  if (c.offset == 0) {
    out += 'Z';
    return;
  }
  int32_t off = c.offset;
  out += off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  off /= 60;  // whole minutes, as RFC 3339 writes them
  appendDigits(out, off / 60, 2);
  out += ':';
  appendDigits(out, off % 60, 2);
}

std::string TimeText(const timex::Time& t) {
  std::string out;
  out.reserve(25);
  AppendTimeText(out, t);
  return out;
}

timex::Time BuildTime(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t min, int64_t sec,
                      int64_t nsec, const timex::ZonePtr& zone) {
  // Fold the month into the year here: Date takes the month as an int.
  Int128 m0 = Int128{month} - 1;
  Int128 carry = floorDiv(m0, 12);
  int m = static_cast<int>(m0 - carry * 12) + 1;
  auto y = static_cast<int64_t>(static_cast<uint64_t>(year) + static_cast<uint64_t>(static_cast<int64_t>(carry)));
  timex::Time t = timex::Date(y, m, day, hour, min, sec, nsec, zone);
  if (t.zone == timex::UTC()) t.zone = nullptr;
  return t;
}

timex::Time AddCalendar(const timex::Time& t, int64_t years, int64_t months, int64_t days) {
  timex::Civil c = t.Fields();
  return BuildTime(num::WrapAdd(c.year, years), num::WrapAdd(c.month, months), num::WrapAdd(c.day, days), c.hour,
                   c.minute, c.second, c.nanosecond, t.zone);
}

timex::Time AddMonthsClamped(const timex::Time& t, int64_t months) {
  timex::Civil c = t.Fields();
  // The target month, carried into years as calendar addition does.
  Int128 m0 = Int128{c.month} - 1 + months;
  Int128 carry = floorDiv(m0, 12);
  int month = static_cast<int>(m0 - carry * 12) + 1;
  auto year = static_cast<int64_t>(static_cast<uint64_t>(c.year) + static_cast<uint64_t>(static_cast<int64_t>(carry)));
  int last = timex::DaysIn(month, year);
  int day = c.day < last ? c.day : last;
  return BuildTime(year, month, day, c.hour, c.minute, c.second, c.nanosecond, t.zone);
}

timex::Time RoundTime(const timex::Time& t, int64_t d) {
  if (d <= 0) return t;
  // The distance from year 1 exceeds 64 bits of nanoseconds.
  Int128 dist = (Int128{t.unix_sec} + timex::kUnixToInternal) * kSec + t.nsec;
  Int128 r = dist % d;
  if (r < 0) r += d;
  if (2 * r < Int128{d}) return addNanos(t, -static_cast<int64_t>(r));
  return addNanos(t, static_cast<int64_t>(Int128{d} - r));
}

Value TimeGetField(const TimeObj& o, std::string_view name) {
  if (name == "location") return NewLocationValue(o.T.zone);
  timex::Civil c = o.T.Fields();
  if (name == "year") return Value::Int(c.year);
  if (name == "month") return Value::Int(c.month);
  if (name == "day") return Value::Int(c.day);
  if (name == "hour") return Value::Int(c.hour);
  if (name == "minute") return Value::Int(c.minute);
  if (name == "second") return Value::Int(c.second);
  if (name == "nanosecond") return Value::Int(c.nanosecond);
  if (name == "yearDay") return Value::Int(c.yearday);
  if (name == "dayOfWeek") return Value::Int(c.weekday);
  if (name == "daysInMonth") return Value::Int(timex::DaysIn(c.month, c.year));
  return Value::Undefined();
}

Value TimeObj::GetMethod(std::string_view name) { return BindMethod(TimeMethod(name), NewTimeValue(T)); }
Result<Value> TimeObj::GetField(std::string_view name, vm::VM&) { return TimeGetField(*this, name); }

NativeFn TimeMethod(std::string_view name) {
  for (const MethodRow& r : kMethods) {
    if (r.name == name) return r.fn;
  }
  return nullptr;
}

}  // namespace vesk::stdlib
