// Helpers shared by the .cpp files of vesk/timex. Not part of its interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::timex::detail {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// Go's time-package quote: double quotes, \" and \\, every byte below
// 0x20 or from 0x80 as \xNN.
std::string Quote(std::string_view s);

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12; the day
// may be out of the month's range and counts on).
Int128 DaysFromCivil(Int128 year, int month, Int128 day);

// Appends x in decimal, zero-padded to width digits, "-" first if negative.
void AppendInt(std::string& out, int64_t x, int width);

}  // namespace vesk::timex::detail
