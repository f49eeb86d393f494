// Culture: how a business writes dates, times, numbers and money (patterns,
// separators, currency, first day of the week), with formatting and the
// reading of numbers and typed dates. Ten cultures are built in and kept in
// a process-wide registry keyed by code (es-ES, en-US...).
//
// Date patterns: d dd ddd dddd (day, weekday names), M MM MMM MMMM (month),
// yy yyyy, H HH h hh m mm s ss, PM, w (weekday number); "\x" is the literal
// x. Month and weekday names are looked up as translation keys
// ("in a date::March") through a TranslationStore or the program
// translations.
//
// Thread-safety: registered cultures and the default culture are shared
// immutable values (CulturePtr) that any thread may read; the registry has
// its own reader-writer lock. A Culture being set up (NewCulture, Clone)
// belongs to one thread until it is registered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "vesk/errorx/error.h"
#include "vesk/locale/store.h"
#include "vesk/text/gofmt.h"
#include "vesk/timex/time.h"

namespace vesk::locale {

namespace detail {
struct CulturePatterns;  // a culture's own patterns, cut into parts once
}

// The value given to Culture::Format: nothing, a number (integers become
// float64), a time, or any other value (printed with the Go formatter).
class FormatValue {
 public:
  FormatValue() = default;
  FormatValue(std::nullptr_t) {}
  FormatValue(int v) : v_(static_cast<double>(v)) {}
  FormatValue(long v) : v_(static_cast<double>(v)) {}
  FormatValue(long long v) : v_(static_cast<double>(v)) {}
  FormatValue(double v) : v_(v) {}
  // Not numbers to Format (Go's uint, float32 and bool): printed as values.
  FormatValue(unsigned v) : v_(text::Arg(v)) {}
  FormatValue(unsigned long v) : v_(text::Arg(v)) {}
  FormatValue(unsigned long long v) : v_(text::Arg(v)) {}
  FormatValue(float v) : v_(text::Arg(v)) {}
  FormatValue(bool v) : v_(text::Arg(v)) {}
  FormatValue(const timex::Time& t) : v_(t) {}
  FormatValue(text::Arg other) : v_(std::move(other)) {}
  FormatValue(const char* s) : v_(text::Arg(s)) {}
  FormatValue(std::string_view s) : v_(text::Arg(s)) {}
  FormatValue(const std::string& s) : v_(text::Arg(s)) {}

  const std::variant<std::monostate, double, timex::Time, text::Arg>& value() const { return v_; }

 private:
  std::variant<std::monostate, double, timex::Time, text::Arg> v_;
};

struct Culture;
using CulturePtr = std::shared_ptr<const Culture>;

struct Culture {
  std::string Name;      // display name, the country ("Spain")
  std::string Code;      // registry key, language-region ("es-ES")
  std::string Language;  // primary language ("es")
  std::string ShortTimePattern;      // "time"
  std::string MonthDayPattern;       // "monthDay"
  std::string DateMonthPattern;      // "dayMonth"
  std::string LongDatePattern;       // "longDate"
  std::string CurrencySymbol;
  std::string CurrencyName;
  std::string CurrencyCode;          // ISO 4217
  bool LeftSymbol = false;           // symbol before the amount
  std::string DateMonthTimePattern;  // "dayMonthTime"
  std::string DateTimePattern;       // "dateTime"
  std::string LongDateTimePattern;   // "longDateTime"
  std::string ShortDatePattern;      // "date"
  int64_t NumberOfDecimals = 0;      // of "f", "c" and "C"
  int FirstDayOfWeek = 0;            // 0 Sunday .. 6 Saturday
  char32_t ThousandSeparator = 0;
  char32_t DecimalSeparator = 0;

  // A new culture with all fields copied.
  std::shared_ptr<Culture> Clone() const { return std::make_shared<Culture>(*this); }

  // The culture as a JSON object (name, code, language, shortTimePattern ...
  // decimalSeparator, in field order).
  std::string MarshalJSON() const;

  // Formats value: numbers by the one-character formats "i", "f", "c", "C";
  // times by a named format ("date", "longDate"...) or a pattern; other
  // values by a Go-style format containing "%", else their default text.
  // language picks the translations of names (empty: English); store may be
  // null. Never fails.
  std::string Format(std::string_view format, const FormatValue& value, std::string_view language = {},
                     const TranslationStore* store = nullptr) const;

  // Numbers typed in the culture's way: thousand separators dropped, the
  // decimal separator read as ".". The number reader's errors are returned.
  Result<double> ParseNumber(std::string_view text) const;
  // Thousand separators dropped, anything from the decimal separator on cut.
  Result<int64_t> ParseInt(std::string_view text) const;

  // A date, date-time or time of day typed by a person: the culture's
  // patterns and their variations (or pattern alone when not empty), a
  // missing year, then the ISO-8601 forms. A null zone means the host's.
  Result<timex::Time> ParseDate(std::string_view text, std::string_view pattern, timex::ZonePtr zone) const;

  // Cuts this culture's own patterns once; registered cultures are prepared
  // by RegisterCulture. A culture changed afterwards falls back to cutting
  // per call, so this is only a speed-up.
  void prepare();

 private:
  std::string formatNum(std::string_view format, double v) const;
  std::string formatDate(std::string_view format, const timex::Time& t, std::string_view language,
                         const TranslationStore* store) const;

  // Shared by copies; each entry is used only while the field it was cut
  // from still holds the same text.
  std::shared_ptr<const detail::CulturePatterns> patterns_;
};

// Registers the ten built-in cultures and the default culture. Safe to call
// more than once; every registry function calls it first.
void InitializeCultures();
// Stores culture under its Code (replacing an earlier one); null is ignored.
void RegisterCulture(CulturePtr culture);
// The culture registered under exactly name; else, for the aliases es, ca,
// en and he, the culture of the alias; else null. Case-sensitive.
CulturePtr GetCulture(std::string_view name);
// A blank culture named name (no separators, no patterns).
std::shared_ptr<Culture> NewCulture(std::string_view name);
// The culture used when a request or business names none (en-US).
CulturePtr DefaultCulture();

}  // namespace vesk::locale
