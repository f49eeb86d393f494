// The Time namespace (constants, the current time, dates from parts, zones,
// clocks, a sleep and the readers of date, duration and clock texts), and
// the date readers the host uses: ParseDateIn and ParseDate.
//
// Thread-safety: the rows read and write only the calling VM's settings,
// except setDefaultLocation, which swaps the process-wide default zone in
// one step (time_run.h).
#pragma once

#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/std/register.h"
#include "vesk/timex/time.h"
#include "vesk/value.h"

namespace vesk::stdlib {

// The date layout of a format ("yyyy-MM-dd HH:mm" to "2006-01-02 15:04");
// other text passes unchanged, so a layout works as a format too.
std::string FormatToLayout(std::string_view format);

// Reads a date text in zone (null: UTC): all digits are Unix seconds; else
// the format's layout, or the default layouts, the first that reads the
// whole text. Error: "error parsing date: %s".
Result<timex::Time> ParseDateIn(std::string_view text, std::string_view format, const timex::ZonePtr& zone);
// ParseDateIn without a format, as a date-time value.
Result<Value> ParseDate(std::string_view text, const timex::ZonePtr& zone);

// The clock reader of Time.parseTime ("6:30 pm", "18::30").
Result<int64_t> ParseClockText(std::string_view s);

CoreTable TimeTable();

}  // namespace vesk::stdlib
