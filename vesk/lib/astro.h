// Sunrise and sunset of a calendar day at a place, by the sunrise
// equation (Julian day, mean anomaly, equation of the centre, solar
// declination, hour angle with -0.833 degrees for refraction and the
// sun's radius), about a minute off at mid latitudes.
//
// Thread-safety: pure function.
#pragma once

#include <cstdint>

#include "vesk/timex/time.h"

namespace vesk::lib {

struct SunTimes {
  timex::Time rise;  // UTC; the zero Time when the sun does not rise
  timex::Time set;   // UTC; the zero Time when the sun does not set
};

// lat in degrees north, lon in degrees east (west negative); the day's
// noon in UTC is the reference. A polar day or night gives zero Times for
// both.
SunTimes SunRiseSet(double lat, double lon, int64_t year, int month, int64_t day);

}  // namespace vesk::lib
