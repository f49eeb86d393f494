// Reading dates that people type, in the way of a culture.
#include <algorithm>
#include <optional>
#include <span>

#include "vesk/clock/clock.h"
#include "vesk/locale/culture.h"
#include "vesk/locale/patterns.h"
#include "vesk/timex/layout.h"
#include "vesk/timex/zone.h"

namespace vesk::locale {

namespace {

using detail::Part;
using detail::Parts;
using detail::Tok;

bool isDigit(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// One or two digits (fixed: exactly two), as Go's getnum.
bool getNum(std::string_view& s, bool fixed, int* out) {
  if (!isDigit(s, 0)) return false;
  if (!isDigit(s, 1)) {
    if (fixed) return false;
    *out = s[0] - '0';
    s.remove_prefix(1);
    return true;
  }
  *out = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  return true;
}

// Exactly n digits.
bool getFixed(std::string_view& s, size_t n, int* out) {
  if (s.size() < n) return false;
  int v = 0;
  for (size_t i = 0; i < n; i++) {
    if (!isDigit(s, i)) return false;
    v = v * 10 + (s[i] - '0');
  }
  s.remove_prefix(n);
  *out = v;
  return true;
}

// A literal: a blank in the pattern matches one or more blanks in the text
// (none at the end of the text), as Go's layout reader skips them.
bool skip(std::string_view& value, std::string_view lit) {
  while (!lit.empty()) {
    if (lit[0] == ' ') {
      if (!value.empty() && value[0] != ' ') return false;
      while (!lit.empty() && lit[0] == ' ') lit.remove_prefix(1);
      while (!value.empty() && value[0] == ' ') value.remove_prefix(1);
      continue;
    }
    if (value.empty() || value[0] != lit[0]) return false;
    lit.remove_prefix(1);
    value.remove_prefix(1);
  }
  return true;
}

bool lower3Equal(std::string_view s, std::string_view name) {
  if (s.size() < 3) return false;
  for (size_t i = 0; i < 3; i++) {
    char a = s[i], b = name[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// An English three-letter name of the list, any case; its index.
int lookupName(std::string_view& s, std::span<const std::string_view> names) {
  for (size_t i = 0; i < names.size(); i++) {
    if (lower3Equal(s, names[i])) {
      s.remove_prefix(3);
      return static_cast<int>(i);
    }
  }
  return -1;
}

constexpr std::string_view kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A zone abbreviation: three to five upper-case ASCII letters.
size_t abbrevLen(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && n < 6 && s[n] >= 'A' && s[n] <= 'Z') n++;
  return (n >= 3 && n <= 5) ? n : 0;
}

// Reads value by the parts of one candidate in zone; the whole text must be
// used up. Errors are not kept: only ParseDate's final error leaves.
std::optional<timex::Time> readByParts(std::string_view value, const Parts& parts, const timex::ZonePtr& zone) {
  int64_t year = 0;
  int month = -1, day = -1, hour = 0, minute = 0, second = 0, nsec = 0;
  bool pm = false, am = false;
  std::optional<int32_t> offset;
  std::string_view abbr;
  bool utc = false;

  for (const Part& part : parts) {
    int n = 0;
    switch (part.tok) {
      case Tok::Literal:
      case Tok::Word:
        if (!skip(value, part.text)) return std::nullopt;
        break;
      case Tok::d:
      case Tok::dd:
        if (!getNum(value, part.tok == Tok::dd, &day)) return std::nullopt;
        break;
      case Tok::ddd:
        if (lookupName(value, kShortDays) < 0) return std::nullopt;
        break;
      case Tok::M:
      case Tok::MM:
        if (!getNum(value, part.tok == Tok::MM, &month) || month < 1 || month > 12) return std::nullopt;
        break;
      case Tok::MMM:
        month = lookupName(value, kShortMonths) + 1;
        if (month < 1) return std::nullopt;
        break;
      case Tok::yy:
        if (!getFixed(value, 2, &n)) return std::nullopt;
        year = n >= 69 ? 1900 + n : 2000 + n;
        break;
      case Tok::yyyy:
        if (!getFixed(value, 4, &n)) return std::nullopt;
        year = n;
        break;
      case Tok::H:
      case Tok::HH:
        if (!getNum(value, false, &hour) || hour > 23) return std::nullopt;
        break;
      case Tok::h:
      case Tok::hh:
        if (!getNum(value, part.tok == Tok::hh, &hour) || hour > 12) return std::nullopt;
        break;
      case Tok::m:
      case Tok::mm:
        if (!getNum(value, part.tok == Tok::mm, &minute) || minute > 59) return std::nullopt;
        break;
      case Tok::s:
      case Tok::ss: {
        if (!getNum(value, part.tok == Tok::ss, &second) || second > 59) return std::nullopt;
        // a fraction of the second may follow
        if (value.size() >= 2 && (value[0] == '.' || value[0] == ',') && isDigit(value, 1)) {
          size_t k = 1;
          int scale = 0;
          nsec = 0;
          for (; k < value.size() && isDigit(value, k); k++) {
            if (scale < 9) {
              nsec = nsec * 10 + (value[k] - '0');
              scale++;
            }
          }
          for (; scale < 9; scale++) nsec *= 10;
          value.remove_prefix(k);
        }
        break;
      }
      case Tok::PM:
      case Tok::a: {
        if (value.size() < 2) return std::nullopt;
        std::string_view p = value.substr(0, 2);
        if (p == "PM") {
          pm = true;
        } else if (p == "AM") {
          am = true;
        } else {
          return std::nullopt;
        }
        value.remove_prefix(2);
        break;
      }
      case Tok::Z: {
        int hh = 0, mm = 0;
        if (value.size() < 5 || (value[0] != '+' && value[0] != '-')) return std::nullopt;
        std::string_view h = value.substr(1, 2), m = value.substr(3, 2);
        if (!getFixed(h, 2, &hh) || !getFixed(m, 2, &mm) || hh > 24 || mm > 60) return std::nullopt;
        offset = (hh * 60 + mm) * 60 * (value[0] == '-' ? -1 : 1);
        value.remove_prefix(5);
        break;
      }
      case Tok::z: {
        if (value.starts_with("UTC")) {
          utc = true;
          value.remove_prefix(3);
          break;
        }
        size_t len = abbrevLen(value);
        if (len == 0) return std::nullopt;
        abbr = value.substr(0, len);
        value.remove_prefix(len);
        break;
      }
      case Tok::w:
      case Tok::dddd:
      case Tok::MMMM: return std::nullopt;  // never produced by the reading cut
    }
  }
  if (!value.empty()) return std::nullopt;  // extra text

  if (pm && hour < 12) {
    hour += 12;
  } else if (am && hour == 12) {
    hour = 0;
  }
  if (month < 0) month = 1;
  if (day < 0) day = 1;
  if (day < 1 || day > timex::DaysIn(month, year)) return std::nullopt;

  if (utc) return timex::Date(year, month, day, hour, minute, second, nsec, timex::UTC());
  if (offset) {
    timex::Time t = timex::Date(year, month, day, hour, minute, second, nsec, timex::UTC());
    t.unix_sec -= *offset;
    if (zone->Lookup(t.unix_sec).offset == *offset) {
      t.zone = zone;
      return t;
    }
    t.zone = timex::FixedZone("", *offset);
    return t;
  }
  if (!abbr.empty()) {
    timex::Time t = timex::Date(year, month, day, hour, minute, second, nsec, timex::UTC());
    if (auto off = zone->LookupAbbrev(abbr, t.unix_sec)) {
      t.unix_sec -= *off;
      t.zone = zone;
      return t;
    }
    // an abbreviation the zone does not use: read as UTC, labelled with it
    t.zone = timex::FixedZone(std::string(abbr), 0);
    return t;
  }
  return timex::Date(year, month, day, hour, minute, second, nsec, zone);
}

// checkLocation: a result in an unnamed zone (a foreign offset typed in the
// text) keeps its wall-clock fields, relabelled to zone.
timex::Time checkLocation(const timex::Time& t, const timex::ZonePtr& zone) {
  if (!t.zone || !t.zone->Name().empty()) return t;
  timex::Civil f = t.Fields();
  return timex::Date(f.year, f.month, f.day, f.hour, f.minute, f.second, f.nanosecond, zone);
}

std::string slashesToDashes(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '/', '-');
  return out;
}

}  // namespace

Result<timex::Time> Culture::ParseDate(std::string_view text, std::string_view pattern, timex::ZonePtr zone) const {
  if (!zone) zone = timex::Local();
  std::string value = slashesToDashes(text);

  // Candidates: the culture's own (cut once when it was registered), or the
  // given pattern alone.
  std::vector<Parts> own;
  const std::vector<Parts>* candidates = nullptr;
  if (!pattern.empty()) {
    own.push_back(detail::CutForReading(slashesToDashes(pattern)));
    candidates = &own;
  } else if (patterns_ && patterns_->short_date == ShortDatePattern && patterns_->date_time == DateTimePattern &&
             patterns_->short_time == ShortTimePattern) {
    candidates = &patterns_->candidates;
  } else {
    for (const auto& c : detail::ExpandFormats({ShortDatePattern, DateTimePattern, ShortTimePattern})) {
      own.push_back(detail::CutForReading(c));
    }
    candidates = &own;
  }

  for (const Parts& c : *candidates) {
    if (auto t = readByParts(value, c, zone)) return checkLocation(*t, zone);
  }

  // day and month without a year: the current year
  if (std::count(value.begin(), value.end(), '-') == 1) {
    std::string with_year = value + "-" + std::to_string(clock::Now().Year());
    for (const Parts& c : *candidates) {
      if (auto t = readByParts(with_year, c, zone)) return checkLocation(*t, zone);
    }
  }

  static constexpr std::string_view kISO[] = {timex::kRFC3339, "2006-01-02T15:04", timex::kDateOnly};
  for (std::string_view layout : kISO) {
    if (auto t = timex::ParseInLocation(layout, value, zone)) return checkLocation(*t, zone);
  }
  return std::unexpected(errorx::Errorf(
      "failed to parse date: %s. Use your local format, or default to ISO-8601 (YYYY-MM-DD, e.g. 2006-01-02)", value));
}

}  // namespace vesk::locale
