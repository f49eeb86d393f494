// Writing and reading times by layout, as Go's time package does: a layout
// is the reference time Mon Jan 2 15:04:05 MST 2006 written the way the
// text should look ("2006-01-02 15:04:05", "02/01/06 3:04PM"). Tokens:
// 2006 06 | 01 1 Jan January | 02 2 _2 002 __2 | Mon Monday | 15 03 3 |
// 04 4 | 05 5 | .000 .999 ,000 ,999 | PM pm | MST Z07:00 Z0700 Z07 -07:00
// -0700 -07 (and the seconds forms). Never strftime/strptime: those depend
// on the C locale.
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/timex/time.h"

namespace vesk::timex {

inline constexpr std::string_view kLayout = "01/02 03:04:05PM '06 -0700";
inline constexpr std::string_view kANSIC = "Mon Jan _2 15:04:05 2006";
inline constexpr std::string_view kRFC822 = "02 Jan 06 15:04 MST";
inline constexpr std::string_view kRFC1123 = "Mon, 02 Jan 2006 15:04:05 MST";
inline constexpr std::string_view kRFC3339 = "2006-01-02T15:04:05Z07:00";
inline constexpr std::string_view kRFC3339Nano = "2006-01-02T15:04:05.999999999Z07:00";
inline constexpr std::string_view kKitchen = "3:04PM";
inline constexpr std::string_view kDateTime = "2006-01-02 15:04:05";
inline constexpr std::string_view kDateOnly = "2006-01-02";
inline constexpr std::string_view kTimeOnly = "15:04:05";

// Go's *time.ParseError. Its text is
//   parsing time "VALUE" as "LAYOUT": cannot parse "REST" as "ELEM"
// or, with a message, parsing time "VALUE" followed by the message (": month
// out of range", ": extra text: ...").
class ParseError : public errorx::ErrorNode {
 public:
  ParseError(std::string layout, std::string value, std::string layout_elem, std::string value_elem,
             std::string message)
      : layout_(std::move(layout)),
        value_(std::move(value)),
        layout_elem_(std::move(layout_elem)),
        value_elem_(std::move(value_elem)),
        message_(std::move(message)) {}

  std::string Text() const override;
  std::string_view TypeName() const override { return "*time.ParseError"; }

  const std::string& Layout() const { return layout_; }
  const std::string& Value() const { return value_; }

 private:
  std::string layout_, value_, layout_elem_, value_elem_, message_;
};

// Go's time.Parse: a text without zone is UTC; an offset or abbreviation
// that the local zone has at that moment gives the local zone, another
// offset an unnamed fixed zone; "Z" (of the Z07:00 forms) and "UTC" give UTC.
Result<Time> Parse(std::string_view layout, std::string_view value);

// Go's time.ParseInLocation: as Parse, with zone in place of UTC and of the
// local zone.
Result<Time> ParseInLocation(std::string_view layout, std::string_view value, const ZonePtr& zone);

}  // namespace vesk::timex
