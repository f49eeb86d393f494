#include "vesk/std/duration.h"

#include "vesk/num/num.h"
#include "vesk/std/shared.h"
#include "vesk/std/time_value.h"
#include "vesk/std/time_run.h"
#include "vesk/std/validate.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/timex/time.h"

namespace vesk::stdlib {

namespace {

template <class T>
const T* hostAs(const Value& v) {
  return dynamic_cast<const T*>(v.ToObjectOrNil());
}

// The receiver of a method row.
const DurationObj& self(const Value& v) {
  static const DurationObj zero(0, false);
  const DurationObj* d = DurationOf(v);
  return d ? *d : zero;
}

Result<void> wantOne(std::span<Value> args) {
  if (args.size() != 1) return Fail("expected 1 argument, got %d", args.size());
  return {};
}

Result<Value> durAdd(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(wantOne(args));
  int64_t d = VOK_TRY(ToDuration(args[0]));
  return NewDurationValue(num::WrapAdd(self(s).Nanos, d));
}

Result<Value> durSub(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(wantOne(args));
  int64_t d = VOK_TRY(ToDuration(args[0]));
  return NewDurationValue(num::WrapSub(self(s).Nanos, d));
}

Result<Value> durMultiply(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(wantOne(args));
  const Value& a = args[0];
  int64_t n = self(s).Nanos;
  if (a.type() == Type::Int) return NewDurationValue(num::WrapMul(n, a.AsInt()));
  if (a.type() == Type::Float) return NewDurationValue(num::GoF64ToI64(static_cast<double>(n) * a.AsFloat()));
  return Fail("expected number, got %s", a.TypeName());
}

// The other side of a comparison: a number of milliseconds or a Duration.
Result<int64_t> comparand(const Value& a) {
  if (a.type() == Type::Int || a.type() == Type::Float) return num::WrapMul(a.ToInt(), kMs);
  if (const DurationObj* d = DurationOf(a); d && !d->OfDay) return d->Nanos;
  return Fail("expected time.Duration, got %s", a.TypeName());
}

template <bool (*Op)(int64_t, int64_t)>
Result<Value> durCompare(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(wantOne(args));
  int64_t other = VOK_TRY(comparand(args[0]));
  return Value::Bool(Op(self(s).Nanos, other));
}

bool eq(int64_t a, int64_t b) { return a == b; }
bool ne(int64_t a, int64_t b) { return a != b; }
bool gt(int64_t a, int64_t b) { return a > b; }
bool ge(int64_t a, int64_t b) { return a >= b; }
bool lt(int64_t a, int64_t b) { return a < b; }
bool le(int64_t a, int64_t b) { return a <= b; }

Result<Value> durFormat(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  std::string f = args[0].String();
  if (f != "T" && f != "t") return Fail("invalid format %s", f);
  return Value::String(FormatDurationText(self(s).Nanos, f[0]));
}

Result<Value> clockNow(const Value& s, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {}));
  const ClockObj* c = ClockOf(s);
  if (!c || !c->Clock) return Fail("invalid clock");
  return NewTimeValue(c->Clock->Now());
}

struct MethodRow {
  std::string_view name;
  NativeFn fn;
};

constexpr MethodRow kDurationMethods[] = {
    {"add", durAdd},
    {"sub", durSub},
    {"multiply", durMultiply},
    {"equal", durCompare<eq>},
    {"different", durCompare<ne>},
    {"greater", durCompare<gt>},
    {"greaterOrEqual", durCompare<ge>},
    {"lesser", durCompare<lt>},
    {"lesserOrEqual", durCompare<le>},
    {"format", durFormat},
};

}  // namespace

std::string DurationObj::String() const { return FormatDurationText(Nanos, OfDay ? 't' : 'T'); }

std::optional<bool> DurationObj::EqualsHost(const HostObject& other) const {
  const auto* o = dynamic_cast<const DurationObj*>(&other);
  if (!o || (o->OfDay && !OfDay)) return false;
  return o->Nanos == Nanos;
}

int DurationObj::Compare(const Value& v) const {
  const DurationObj* o = DurationOf(v);
  if (!o || (o->OfDay && !OfDay)) return -2;
  return Nanos < o->Nanos ? -1 : (Nanos > o->Nanos ? 1 : 0);
}

Result<std::string> DurationObj::MarshalJSON() const { return "\"" + String() + "\""; }

std::string LocationObj::String() const { return Zone->Name(); }

Value NewDurationValue(int64_t ns) { return Value::Object(new DurationObj(ns, false), ObjectKind::Host); }
Value NewTimeOfDayValue(int64_t ns) { return Value::Object(new DurationObj(ns, true), ObjectKind::Host); }
Value NewLocationValue(timex::ZonePtr zone) {
  if (!zone) zone = timex::UTC();
  return Value::Object(new LocationObj(std::move(zone)), ObjectKind::Host);
}
Value NewClockValue(clock::ClockPtr c) { return Value::Object(new ClockObj(std::move(c)), ObjectKind::Host); }

const DurationObj* DurationOf(const Value& v) { return hostAs<DurationObj>(v); }
const ClockObj* ClockOf(const Value& v) { return hostAs<ClockObj>(v); }

std::optional<timex::ZonePtr> LocationOf(const Value& v) {
  if (const auto* l = hostAs<LocationObj>(v)) return l->Zone;
  return std::nullopt;
}

Result<int64_t> ToDuration(const Value& v) {
  if (v.type() == Type::Int) return num::WrapMul(v.AsInt(), kMs);
  if (const DurationObj* d = DurationOf(v)) return d->Nanos;
  return Fail("expected time.Duration, got %s", v.TypeName());
}

std::string FormatDurationText(int64_t ns, char form) {
  int64_t h = ns / kHour;
  int64_t m = (ns / kMin) % 60;
  int64_t s = (ns / kSec) % 60;
  if (form == 't') return text::Sprintf("%02d:%02d", h, m);
  return text::Sprintf("%02d:%02d:%02d", h, m, s);
}

Result<int64_t> ParseDurationText(std::string_view in) {
  std::string s;
  s.reserve(in.size());
  for (char c : in) {
    if (c != ' ') s += c;
  }
  if (!s.empty() && s.back() == 'd') {
    int64_t days = VOK_TRY(text::ParseInt(std::string_view(s).substr(0, s.size() - 1), 10, 64));
    int64_t ns = 0;
    if (num::MulOverflow(days, 24 * kHour, &ns)) return Fail("time: invalid duration %q", std::string(in));
    return ns;
  }
  timex::Duration d = VOK_TRY(timex::ParseDuration(s));
  return d.count();
}

Result<int64_t> ParseTimeText(std::string_view s) {
  if (s.find(':') == std::string_view::npos) return ParseDurationText(s);
  std::string_view parts[3];
  size_t n = 0;
  for (size_t start = 0;;) {
    size_t colon = s.find(':', start);
    std::string_view part = s.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (n == 3) return Fail("invalid duration: %s", s);
    parts[n++] = part;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (n < 2) return Fail("invalid duration: %s", s);
  static constexpr int64_t kUnits[3] = {kHour, kMin, kSec};
  int64_t total = 0;
  for (size_t i = 0; i < n; i++) {
    auto v = text::ParseInt(parts[i], 10, 64);
    if (!v) return Fail("invalid duration: %s", s);
    total = num::WrapAdd(total, num::WrapMul(*v, kUnits[i]));
  }
  return total;
}

Result<Value> ParseDurationValue(std::string_view s) { return NewDurationValue(VOK_TRY(ParseDurationText(s))); }
Result<Value> ParseTimeValue(std::string_view s) { return NewDurationValue(VOK_TRY(ParseTimeText(s))); }

Value DurationGetField(const DurationObj& d, std::string_view name) {
  double n = static_cast<double>(d.Nanos);
  if (name == "hours") return Value::Float(n / static_cast<double>(kHour));
  if (name == "minutes") return Value::Float(n / static_cast<double>(kMin));
  if (name == "seconds") return Value::Float(n / static_cast<double>(kSec));
  if (name == "milliseconds") return Value::Int(d.Nanos / kMs);
  if (name == "nanoseconds") return Value::Int(d.Nanos);
  return Value::Undefined();
}

NativeFn DurationMethod(std::string_view name) {
  for (const MethodRow& r : kDurationMethods) {
    if (r.name == name) return r.fn;
  }
  return nullptr;
}

Value DurationObj::GetMethod(std::string_view name) {
  return BindMethod(DurationMethod(name), OfDay ? NewTimeOfDayValue(Nanos) : NewDurationValue(Nanos));
}
Result<Value> DurationObj::GetField(std::string_view name, vm::VM&) { return DurationGetField(*this, name); }

Value LocationGetField(const LocationObj& l, std::string_view name) {
  if (name != "name") return Value::Undefined();
  const std::string& n = l.Zone->Name();
  return Value::String(n == "Local" ? std::string() : n);
}

Value ClockGetField(const ClockObj& c, std::string_view name) {
  if (name != "location" || !c.Clock) return Value::Undefined();
  return NewLocationValue(c.Clock->Location());
}

NativeFn ClockMethod(std::string_view name) { return name == "now" ? clockNow : nullptr; }

Result<Value> LocationObj::GetField(std::string_view name, vm::VM&) { return LocationGetField(*this, name); }

Value ClockObj::GetMethod(std::string_view name) { return BindMethod(ClockMethod(name), NewClockValue(Clock)); }
Result<Value> ClockObj::GetField(std::string_view name, vm::VM&) { return ClockGetField(*this, name); }

}  // namespace vesk::stdlib
