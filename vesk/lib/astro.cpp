// The Astro table over the sunrise calculator.
#include "vesk/lib/astro.h"

#include <cmath>
#include <numbers>

#include "vesk/lib/tables.h"
#include "vesk/map_value.h"
#include "vesk/std/time_value.h"
#include "vesk/std/validate.h"
#include "vesk/vm/vm.h"

namespace vesk::lib {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kJ2000 = 2451545.0;
constexpr double kUnixEpochJD = 2440587.5;

double sinDeg(double x) { return std::sin(x * kDeg); }

// The instant of Julian date j.
timex::Time fromJulian(double j) {
  double secs = (j - kUnixEpochJD) * 86400.0;
  double whole = std::floor(secs);
  return timex::UnixIn(static_cast<int64_t>(whole), static_cast<int64_t>((secs - whole) * 1e9), nullptr);
}

}  // namespace

SunTimes SunRiseSet(double lat, double lon, int64_t year, int month, int64_t day) {
  if (!std::isfinite(lat) || !std::isfinite(lon) || lat < -90 || lat > 90) return {};
  timex::Time noon = timex::Date(year, month, day, 12, 0, 0, 0, nullptr);
  // Whole days from J2000 to the day's noon, plus the terrestrial-time
  // correction.
  double n = std::round(static_cast<double>(noon.Unix()) / 86400.0 + kUnixEpochJD - kJ2000) + 0.0008;
  double meanNoon = n - lon / 360.0;
  double m = std::fmod(357.5291 + 0.98560028 * meanNoon, 360.0);
  double c = 1.9148 * sinDeg(m) + 0.0200 * sinDeg(2 * m) + 0.0003 * sinDeg(3 * m);
  double lambda = std::fmod(m + c + 180.0 + 102.9372, 360.0);
  double transit = kJ2000 + meanNoon + 0.0053 * sinDeg(m) - 0.0069 * sinDeg(2 * lambda);
  double sinDecl = sinDeg(lambda) * sinDeg(23.4397);
  double cosDecl = std::cos(std::asin(sinDecl));
  double cosH = (sinDeg(-0.833) - sinDeg(lat) * sinDecl) / (std::cos(lat * kDeg) * cosDecl);
  if (!(cosH >= -1.0 && cosH <= 1.0)) return {};
  double h = std::acos(cosH) / kDeg;
  return {fromJulian(transit - h / 360.0), fromJulian(transit + h / 360.0)};
}

namespace {

Result<Value> sunRiseSetFn(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::Float, Type::Float, Type::Object}));
  const timex::Time* date = stdlib::TimeOf(args[2]);
  if (!date) return std::unexpected(errorx::New("invalid value type"));
  SunTimes t = SunRiseSet(args[0].ToFloat(), args[1].ToFloat(), date->Year(), date->Month(), date->Day());
  timex::ZonePtr zone = vm.GetLocation();
  Value out = Value::NewMap(2);
  MapValue* m = out.mapValue();
  m->Set(Value::String("rise"), stdlib::NewTimeValue(t.rise.IsZero() ? t.rise : t.rise.In(zone)));
  m->Set(Value::String("set"), stdlib::NewTimeValue(t.set.IsZero() ? t.set : t.set.In(zone)));
  return out;
}

constexpr std::string_view kTypeDefs = R"(declare namespace Astro {
    interface Result {
        rise: Time.DateTime
        set: Time.DateTime
    }
    /**
     * Sunrise and sunset of the date's day at a place (degrees, north and
     * east positive). A day on which the sun does not rise or set gives
     * empty date-times.
     */
    export function sunRiseSet(lat: number, long: number, date: Time.DateTime): Result
}
)";

}  // namespace

LibTable AstroTable() { return LibTable{{NativeRow("Astro.sunRiseSet", sunRiseSetFn, 3)}, kTypeDefs}; }

}  // namespace vesk::lib
