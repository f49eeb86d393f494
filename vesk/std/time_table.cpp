// The Time table and the host date readers.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "vesk/num/num.h"
#include "vesk/std/duration.h"
#include "vesk/std/shared.h"
#include "vesk/std/time.h"
#include "vesk/std/time_run.h"
#include "vesk/std/time_value.h"
#include "vesk/std/validate.h"
#include "vesk/text/gofmt.h"
#include "vesk/vm/run_clock.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/utf8.h"
#include "vesk/timex/layout.h"
#include "vesk/timex/zone.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {

namespace {

constexpr std::string_view kRFC3339 = "2006-01-02T15:04:05Z07:00";
constexpr std::string_view kDefaultDateFormat = "2006-1-2";

// Texts without a Z, then texts with one.
constexpr std::string_view kPlainLayouts[] = {
    "2006-01-02",          "2006-01-02T15:04",       "2006-01-02T15:04:05", "2006-01-02 15:04:05",
    "2006-01-02 15:04",    "2006-01-02T15:04-07:00", kRFC3339,
};
constexpr std::string_view kZuluLayouts[] = {
    "2006-01-02T15:04Z",
    "2006-01-02T15:04:05Z",
    "2006-01-02T15:04Z07:00",
    kRFC3339,
};

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) s.replace(i, from.size(), to);
}

// One layout tried on the text; none when it does not read it whole.
std::optional<timex::Time> tryLayout(std::string_view layout, std::string_view text, bool zulu,
                                     const timex::ZonePtr& zone) {
  if (!zulu) {
    auto t = timex::ParseInLocation(layout, text, zone ? zone : timex::UTC());
    if (!t) return std::nullopt;
    return *t;
  }
  auto t = timex::ParseInLocation(layout, text, timex::UTC());
  if (!t) return std::nullopt;
  return t->In(zone);
}

Value row0Int(int64_t v) { return Value::Int(v); }

// ---- rows ----

template <int64_t V>
Result<Value> constInt(const Value&, std::span<Value>, vm::VM&) {
  return row0Int(V);
}

Result<Value> constRFC3339(const Value&, std::span<Value>, vm::VM&) { return Value::String(std::string(kRFC3339)); }
Result<Value> constDefaultDateFormat(const Value&, std::span<Value>, vm::VM&) {
  return Value::String(std::string(kDefaultDateFormat));
}

Result<Value> date(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateOptionalArgs(
      args, {Type::Int, Type::Int, Type::Int, Type::Int, Type::Int, Type::Int, Type::Object}));
  int64_t p[6] = {1, 1, 1, 0, 0, 0};
  for (size_t i = 0; i < args.size() && i < 6; i++) p[i] = args[i].ToInt();
  timex::ZonePtr zone;
  if (args.size() == 7) {
    auto z = LocationOf(args[6]);
    if (!z) return Fail("invalid location, got %s", args[6].TypeName());
    zone = *z;
  } else {
    zone = RunZone(vm);
  }
  return NewTimeValue(BuildTime(p[0], p[1], p[2], p[3], p[4], p[5], 0, zone));
}

Result<Value> parseDaysOfWeek(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  std::string s = args[0].String();
  VOK_CHECK(ChargeMemory(vm, static_cast<int64_t>(s.size()) * kValueSize));
  std::vector<Value> out(s.size());
  for (size_t i = 0; i < s.size();) {
    text::utf8::Decoded d = text::utf8::DecodeRune(std::string_view(s).substr(i));
    out[i] = Value::Int(static_cast<int64_t>(d.rune) - 48);
    i += static_cast<size_t>(d.size > 0 ? d.size : 1);
  }
  return Value::NewArrayValues(std::move(out));
}

// Shared by parseDuration and parseTime: what the argument table decides
// before the text readers; none when a text reader must run.
Result<std::optional<Value>> durationArg(const Value& a, bool floatsAllowed) {
  switch (a.type()) {
    case Type::Int: return std::optional<Value>(NewDurationValue(num::WrapMul(a.AsInt(), kMs)));
    case Type::Float:
      if (!floatsAllowed) return Fail("expected string, got %s", a.TypeName());
      return std::optional<Value>(NewDurationValue(num::GoF64ToI64(a.AsFloat() * 1e6)));
    case Type::Object: {
      const DurationObj* d = DurationOf(a);
      if (!d) return Fail("expected time.Duration, got %s", a.TypeName());
      if (!d->OfDay) return std::optional<Value>(a);
      return std::optional<Value>(NewDurationValue(d->Nanos));
    }
    case Type::String: break;
    default: return Fail("expected string, got %s", a.TypeName());
  }
  std::string_view s = a.Str();
  if (allDigits(s)) {
    auto n = text::ParseInt(s, 10, 64);
    if (!n) return Fail("invalid format %s. Expected an int", s);
    return std::optional<Value>(NewDurationValue(num::WrapMul(*n, kMs)));
  }
  if (s.find(':') == std::string_view::npos) return std::optional<Value>(VOK_TRY(ParseDurationValue(s)));
  return std::optional<Value>();
}

Result<Value> parseDuration(const Value&, std::span<Value> args, vm::VM&) {
  auto done = VOK_TRY(durationArg(args[0], false));
  if (done) return std::move(*done);
  return ParseTimeValue(args[0].Str());
}

Result<Value> parseTime(const Value&, std::span<Value> args, vm::VM&) {
  auto done = VOK_TRY(durationArg(args[0], true));
  if (done) return std::move(*done);
  return NewDurationValue(VOK_TRY(ParseClockText(args[0].Str())));
}

Result<Value> durationNS(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Int}));
  return NewDurationValue(args[0].ToInt());
}

Result<int64_t> hmsNanos(std::span<Value> args) {
  VOK_CHECK(ValidateOptionalArgs(args, {Type::Int, Type::Int, Type::Int}));
  if (args.empty()) return Fail("expected at least one parameter");
  static constexpr int64_t kUnits[3] = {kHour, kMin, kSec};
  int64_t total = 0;
  for (size_t i = 0; i < args.size(); i++) total = num::WrapAdd(total, num::WrapMul(args[i].ToInt(), kUnits[i]));
  return total;
}

Result<Value> toDuration(const Value&, std::span<Value> args, vm::VM&) {
  return NewDurationValue(VOK_TRY(hmsNanos(args)));
}

Result<Value> toMilliseconds(const Value&, std::span<Value> args, vm::VM&) {
  return Value::Int(VOK_TRY(hmsNanos(args)) / kMs);
}

Result<Value> newClock(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Object}));
  auto z = LocationOf(args[0]);
  if (!z) return Fail("expected Location, got %s", args[0].TypeName());
  return NewClockValue(std::make_shared<clock::Clock>(*z));
}

// The VM's controlled clock or fixed now when set, else the live instant
// (zone left as is).
timex::Time nowOrFixed(vm::VM& vm) {
  if (vm.ClockSource) return vm.ClockSource->Now();
  return vm.Now.IsZero() ? timex::Now() : vm.Now;
}

Result<Value> since(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::Object}));
  const timex::Time* t = TimeOf(args[0]);
  if (!t) return Fail("invalid value type");
  return NewDurationValue(nowOrFixed(vm).Sub(*t).count());
}

Result<Value> unix(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::Int}));
  return NewTimeValue(timex::UnixIn(args[0].ToInt(), 0, nullptr));
}

Result<timex::ZonePtr> loadNamed(std::span<Value> args) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  std::string name = args[0].String();
  auto z = timex::LoadLocation(name);
  if (!z) return std::unexpected(errorx::Errorf("error loading timezone %s: %w", name, z.error()));
  return *z;
}

Result<Value> setDefaultLocation(const Value&, std::span<Value> args, vm::VM&) {
  SetDefaultLocation(VOK_TRY(loadNamed(args)));
  return Value::Null();
}

Result<Value> setLocation(const Value&, std::span<Value> args, vm::VM& vm) {
  timex::ZonePtr z = VOK_TRY(loadNamed(args));
  vm.Location = std::move(z);
  return Value::Null();
}

Result<Value> setFixedNow(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::Object}));
  const timex::Time* t = TimeOf(args[0]);
  if (!t) return Fail("invalid value type");
  vm.Now = *t;
  return Value::Null();
}

Result<Value> unsetFixedNow(const Value&, std::span<Value>, vm::VM& vm) {
  vm.Now = timex::Time{};
  return Value::Null();
}

Result<Value> now(const Value&, std::span<Value>, vm::VM& vm) { return NewTimeValue(RunNow(vm)); }

Result<Value> nowUTC(const Value&, std::span<Value>, vm::VM& vm) { return NewTimeValue(nowOrFixed(vm).In(nullptr)); }

Result<Value> unixNano(const Value&, std::span<Value>, vm::VM& vm) { return Value::Int(nowOrFixed(vm).UnixNano()); }

// Waits in short slices so that a halt or the run's deadline ends the sleep
// soon, with the VM's own (uncatchable) error.
Result<Value> sleep(const Value&, std::span<Value> args, vm::VM& vm) {
  int64_t d = VOK_TRY(ToDuration(args[0]));
  if (d <= 0) return Value::Null();
  using steady = std::chrono::steady_clock;
  constexpr auto kSlice = std::chrono::milliseconds(20);
  steady::time_point now = steady::now();
  auto room = std::chrono::duration_cast<std::chrono::nanoseconds>(steady::time_point::max() - now).count();
  steady::time_point end = d >= room ? steady::time_point::max() : now + std::chrono::nanoseconds(d);
  std::mutex mu;
  std::condition_variable cv;
  Error stopped;
  // Blocked, so a memory walk of the run does not wait for the sleep.
  vm.WhileBlocked([&] {
    std::unique_lock lock(mu);
    for (steady::time_point t = steady::now(); t < end; t = steady::now()) {
      if ((stopped = vm.Interrupted())) return;
      cv.wait_until(lock, end - t > kSlice ? t + kSlice : end);
    }
  });
  if (stopped) return std::unexpected(std::move(stopped));
  if (Error e = vm.Interrupted()) return std::unexpected(std::move(e));
  return Value::Null();
}

Result<Value> utcLocation(const Value&, std::span<Value>, vm::VM&) { return NewLocationValue(nullptr); }
Result<Value> localLocation(const Value&, std::span<Value>, vm::VM& vm) { return NewLocationValue(RunZone(vm)); }

Result<Value> loadLocation(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  return NewLocationValue(VOK_TRY(timex::LoadLocation(args[0].String())));
}

Result<Value> parseIn(std::span<Value> args, const timex::ZonePtr& zone) {
  VOK_CHECK(ValidateArgRange(args, {1, 2}));
  const Value& v = args[0];
  if (v.type() == Type::Int) return NewTimeValue(timex::UnixIn(v.AsInt(), 0, zone));
  std::string text = v.String();
  std::string format;
  if (args.size() == 2 && args[1].type() != Type::Null) {
    if (args[1].type() != Type::String) return Fail("invalid value type");
    format = args[1].String();
  }
  return NewTimeValue(VOK_TRY(ParseDateIn(text, format, zone)));
}

Result<Value> parse(const Value&, std::span<Value> args, vm::VM& vm) { return parseIn(args, RunZone(vm)); }

Result<Value> parseInLocation(const Value&, std::span<Value> args, vm::VM&) {
  auto z = LocationOf(args[2]);
  if (!z) return Fail("invalid location, got %s", args[2].TypeName());
  return parseIn(args.first(2), *z);
}

Result<Value> formatMinutes(const Value&, std::span<Value> args, vm::VM&) {
  const Value& v = args[0];
  int64_t hours = 0, minutes = 0;
  bool negative = false;
  if (v.type() == Type::Int) {
    __extension__ __int128 a = v.AsInt();
    negative = a < 0;
    if (negative) a = -a;
    hours = static_cast<int64_t>(a / 60);
    minutes = static_cast<int64_t>(a % 60);
  } else if (v.type() == Type::Float) {
    double a = v.AsFloat();
    negative = a < 0;
    a = std::fabs(a);
    hours = num::GoF64ToI64(std::floor(a / 60));
    minutes = num::GoF64ToI64(std::fmod(a, 60));
  } else {
    return Fail("expected a number, got %v", v.TypeName());
  }
  std::string out = negative ? "-" : "";
  out += text::Sprintf("%02d:%02d", hours, minutes);
  return Value::String(std::move(out));
}

constexpr std::string_view kTypeDefs = R"(declare namespace Time {
    export const Nanosecond: number
    export const Microsecond: number
    export const Millisecond: number
    export const Second: number
    export const Minute: number
    export const Hour: number
    export const SecMillis: number
    export const MinMillis: number
    export const HourMillis: number
    export const DayMillis: number
    export const Monday: number
    export const Tuesday: number
    export const Wednesday: number
    export const Thursday: number
    export const Friday: number
    export const Saturday: number
    export const Sunday: number
    export const RFC3339: string
    export const DefaultDateFormat: string

    export const utc: Location
    export const local: Location

    export function date(year?: number, month?: number, day?: number, hour?: number, min?: number, sec?: number, loc?: Location): DateTime
    export function parseDaysOfWeek(s: string): number[]
    export function parseDuration(s: string | number | Duration): Duration
    export function parseTime(s: string | number | Duration): Duration
    export function durationNS(nanoseconds: number | Duration): Duration
    export function toDuration(hour: number, minute?: number, second?: number): Duration
    export function toMilliseconds(hour: number, minute?: number, second?: number): number
    export function newClock(loc: Location): Clock
    export function since(d: DateTime): Duration
    export function unix(seconds: number): DateTime
    export function setDefaultLocation(name: string): void
    export function setLocation(name: string): void
    export function setFixedNow(t: DateTime): void
    export function unsetFixedNow(): void
    export function now(): DateTime
    export function nowUTC(): DateTime
    export const unixNano: number
    export function sleep(millis: number): void
    export function sleep(d: Duration): void
    export function loadLocation(name: string): Location
    export function parse(value: any, format?: string): DateTime
    export function parseInLocation(value: any, format: string, location: Location): DateTime
    export function formatMinutes(v: number): string
    export function after(d: number | Duration, value?: any): Sync.Channel
    export function newTimer(duration: number, func: Function): Timer
    export function newTicker(duration: number | Duration, func: Function): Ticker

    export interface Timer {
        stop(): void
        reset(): void
    }

    export interface Ticker {
        stop(): void
    }

    export interface Location {
        name: string
    }

    export interface Clock {
        readonly location: Location
        now(): DateTime
    }

    export interface Period {
        start?: DateTime
        end?: DateTime
    }

    export interface Duration {
        hours: number
        minutes: number
        seconds: number
        milliseconds: number
        nanoseconds: number
        equal(other: number | Duration): boolean
        different(other: number | Duration): boolean
        greater(other: number | Duration): boolean
        greaterOrEqual(other: number | Duration): boolean
        lesser(other: number | Duration): boolean
        lesserOrEqual(other: number | Duration): boolean
        add(other: number | Duration): Duration
        sub(other: number | Duration): Duration
        multiply(other: number | Duration): Duration
        format(v: "t" | "T"): string
    }

    export interface OfDay {
        hours: number
        minutes: number
        seconds: number
        milliseconds: number
        equal(other: number | Duration | OfDay): boolean
        different(other: number | Duration | OfDay): boolean
        greater(other: number | Duration | OfDay): boolean
        greaterOrEqual(other: number | Duration | OfDay): boolean
        lesser(other: number | Duration | OfDay): boolean
        lesserOrEqual(other: number | Duration | OfDay): boolean
        format(v: "t" | "T"): string
    }

    export interface DateTime {
        year: number
        month: number
        day: number
        hour: number
        minute: number
        second: number
        nanosecond: number
        yearDay: number
        dayOfWeek: number
        daysInMonth: number
        location: Location
        unix(): number
        zoneOffset(): number
        toString(): string
        format(f: string): string
        formatIn(f: string, loc: Location): string
        time(): Duration
        utc(): DateTime
        local(): DateTime
        in(loc: Location): DateTime
        setLocation(loc: Location): DateTime
        date(): DateTime
        startOfDay(): DateTime
        endOfDay(): DateTime
        trimSeconds(): DateTime
        eraDay(): number
        daysFrom(d2: DateTime): number
        yearsFrom(t: DateTime): number
        wallMinutesFrom(day: DateTime): number
        sameDay(t: DateTime): boolean
        equal(t: DateTime): boolean
        different(t: DateTime): boolean
        after(t: DateTime): boolean
        afterOrEqual(t: DateTime): boolean
        before(t: DateTime): boolean
        beforeOrEqual(t: DateTime): boolean
        between(t1: DateTime, t2: DateTime): boolean
        setDate(year?: number, month?: number, day?: number): DateTime
        addDate(year: number, month: number, day: number): DateTime
        setTime(hour?: number, minute?: number, second?: number, millisecond?: number): DateTime
        setTimeMillis(millis: number): DateTime
        setWallMinutes(minutes: number): DateTime
        setDurationAsTime(d: number | Duration): DateTime
        addYears(t: number): DateTime
        addMonths(t: number): DateTime
        addDays(t: number): DateTime
        addHours(t: number): DateTime
        addMinutes(t: number): DateTime
        addSeconds(t: number): DateTime
        addMilliseconds(t: number): DateTime
        add(t: Duration | number): DateTime
        subtract(d: Duration | number): DateTime
        sub(t: DateTime): Duration
        round(d: Duration | number): DateTime
    }
}
)";

const std::vector<NativeFunction>& rows() {
  static const std::vector<NativeFunction> table = [] {
    std::vector<NativeFunction> t = {
        row("->Time.Monday", constInt<1>, 0),
        row("->Time.Tuesday", constInt<2>, 0),
        row("->Time.Wednesday", constInt<3>, 0),
        row("->Time.Thursday", constInt<4>, 0),
        row("->Time.Friday", constInt<5>, 0),
        row("->Time.Saturday", constInt<6>, 0),
        row("->Time.Sunday", constInt<0>, 0),
        row("->Time.SecMillis", constInt<1000>, 0),
        row("->Time.MinMillis", constInt<60000>, 0),
        row("->Time.HourMillis", constInt<3600000>, 0),
        row("->Time.DayMillis", constInt<86400000>, 0),
        row("->Time.Millisecond", constInt<1>, 0),
        row("->Time.Second", constInt<1000>, 0),
        row("->Time.Minute", constInt<60000>, 0),
        row("->Time.Hour", constInt<3600000>, 0),
        row("->Time.RFC3339", constRFC3339, 0),
        row("->Time.DefaultDateFormat", constDefaultDateFormat, 0),
        row("Time.date", date, -1),
        row("Time.parseDaysOfWeek", parseDaysOfWeek, 1),
        row("Time.parseDuration", parseDuration, 1),
        row("Time.parseTime", parseTime, 1),
        row("Time.durationNS", durationNS, 1),
        row("Time.toDuration", toDuration, -1),
        row("Time.toMilliseconds", toMilliseconds, -1),
        row("Time.newClock", newClock, 1),
        row("Time.since", since, -1),
        row("Time.unix", unix, 1),
        rowNeeding("Time.setDefaultLocation", setDefaultLocation, 1, {"trusted"}),
        row("Time.setLocation", setLocation, 1),
        rowNeeding("Time.setFixedNow", setFixedNow, 1, {"trusted"}),
        rowNeeding("Time.unsetFixedNow", unsetFixedNow, 0, {"trusted"}),
        row("Time.now", now, 0),
        row("Time.nowUTC", nowUTC, 0),
        row("Time.unixNano", unixNano, 0),
        rowNeeding("Time.sleep", sleep, 1, {"sync"}),
        row("->Time.utc", utcLocation, 0),
        row("->Time.local", localLocation, 0),
        row("Time.loadLocation", loadLocation, 1),
        row("Time.parse", parse, -1),
        row("Time.parseInLocation", parseInLocation, 3),
        row("Time.formatMinutes", formatMinutes, 1),
    };
    return t;
  }();
  return table;
}

}  // namespace

std::string FormatToLayout(std::string_view format) {
  std::string s(format);
  replaceAll(s, "yyyy", "2006");
  replaceAll(s, "MM", "01");
  replaceAll(s, "dd", "02");
  replaceAll(s, "HH", "15");
  replaceAll(s, "hh", "15");
  replaceAll(s, "mm", "04");
  replaceAll(s, "ss", "05");
  return s;
}

Result<timex::Time> ParseDateIn(std::string_view text, std::string_view format, const timex::ZonePtr& zone) {
  if (allDigits(text)) {
    int64_t sec = VOK_TRY(text::ParseInt(text, 10, 64));
    return timex::UnixIn(sec, 0, zone);
  }
  bool zulu = text.find('Z') != std::string_view::npos;
  std::optional<timex::Time> got;
  if (!format.empty()) {
    got = tryLayout(FormatToLayout(format), text, zulu, zone);
  } else if (zulu) {
    for (std::string_view l : kZuluLayouts) {
      if ((got = tryLayout(l, text, true, zone))) break;
    }
  } else {
    // Skip the layouts that cannot read the whole text: each needs its own
    // T, blank or offset (a failed read costs an error value).
    bool hasT = text.find('T') != std::string_view::npos;
    bool hasBlank = text.find(' ') != std::string_view::npos;
    bool hasOffset = text.size() > 10 && text.find_first_of("+-", 10) != std::string_view::npos;
    for (std::string_view l : kPlainLayouts) {
      bool needsOffset = l.size() > 16 && l.find_first_of("+-Z", 16) != std::string_view::npos;
      if ((l.find('T') != std::string_view::npos) != hasT || (l.find(' ') != std::string_view::npos) != hasBlank ||
          needsOffset != hasOffset) {
        continue;
      }
      if ((got = tryLayout(l, text, false, zone))) break;
    }
  }
  if (!got) return Fail("error parsing date: %s", text);
  const timex::ZonePtr& z = got->zone;
  if (z && z->IsFixed() && z->Name().empty()) {
    // A stated offset the zone lacks: keep the wall reading, drop the offset.
    timex::Civil c = got->Fields();
    return BuildTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanosecond, zone);
  }
  return *got;
}

Result<Value> ParseDate(std::string_view text, const timex::ZonePtr& zone) {
  return NewTimeValue(VOK_TRY(ParseDateIn(text, {}, zone)));
}

Result<int64_t> ParseClockText(std::string_view s) {
  std::vector<std::string_view> parts;
  for (size_t start = 0; start <= s.size();) {
    size_t colon = s.find(':', start);
    if (colon == std::string_view::npos) colon = s.size();
    if (colon > start) {
      if (parts.size() == 3) return Fail("invalid time. Format is for example 18:30");
      parts.push_back(s.substr(start, colon - start));
    }
    start = colon + 1;
  }
  if (parts.size() < 2) return Fail("invalid time. Format is for example 18:30");
  bool pm = false;
  std::string_view& last = parts.back();
  if (size_t sp = last.find(' '); sp != std::string_view::npos) {
    std::string_view suffix = last.substr(sp + 1);
    if (suffix == "am" || suffix == "AM" || suffix == "pm" || suffix == "PM") {
      pm = suffix == "pm" || suffix == "PM";
      last = last.substr(0, sp);
    }
  }
  auto hour = text::Atoi(parts[0]);
  if (!hour) return Fail("invalid hour part %s. Expected an int", parts[0]);
  int64_t h = *hour;
  if (pm && h < 12) h += 12;
  auto minute = text::Atoi(parts[1]);
  if (!minute) return Fail("invalid min part %s. Expected an int", parts[1]);
  int64_t sec = 0;
  if (parts.size() == 3) {
    auto s3 = text::Atoi(parts[2]);
    if (!s3) return Fail("invalid sec part %s. Expected an int", parts[2]);
    sec = *s3;
  }
  return num::WrapAdd(num::WrapAdd(num::WrapMul(h, kHour), num::WrapMul(*minute, kMin)), num::WrapMul(sec, kSec));
}

CoreTable TimeTable() { return {rows(), kTypeDefs}; }

}  // namespace vesk::stdlib
