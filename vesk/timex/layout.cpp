// A port of Go's layout engine (time/format.go): nextStdChunk finds the next
// token, AppendFormat writes, parse reads.
#include "vesk/timex/layout.h"

#include "vesk/timex/internal.h"
#include "vesk/timex/zone.h"

namespace vesk::timex {
namespace {

enum Std : int {
  stdNone = 0,
  stdLongMonth,         // "January"
  stdMonth,             // "Jan"
  stdNumMonth,          // "1"
  stdZeroMonth,         // "01"
  stdLongWeekDay,       // "Monday"
  stdWeekDay,           // "Mon"
  stdDay,               // "2"
  stdUnderDay,          // "_2"
  stdZeroDay,           // "02"
  stdUnderYearDay,      // "__2"
  stdZeroYearDay,       // "002"
  stdHour,              // "15"
  stdHour12,            // "3"
  stdZeroHour12,        // "03"
  stdMinute,            // "4"
  stdZeroMinute,        // "04"
  stdSecond,            // "5"
  stdZeroSecond,        // "05"
  stdLongYear,          // "2006"
  stdYear,              // "06"
  stdPM,                // "PM"
  stdpm,                // "pm"
  stdTZ,                // "MST"
  stdISO8601TZ,         // "Z0700"
  stdISO8601SecondsTZ,  // "Z070000"
  stdISO8601ShortTZ,    // "Z07"
  stdISO8601ColonTZ,    // "Z07:00"
  stdISO8601ColonSecondsTZ,  // "Z07:00:00"
  stdNumTZ,                  // "-0700"
  stdNumSecondsTz,           // "-070000"
  stdNumShortTZ,             // "-07"
  stdNumColonTZ,             // "-07:00"
  stdNumColonSecondsTZ,      // "-07:00:00"
  stdFracSecond0,            // ".0", ".00", ... trailing zeros kept
  stdFracSecond9,            // ".9", ".99", ... trailing zeros dropped
};

struct Chunk {
  std::string_view prefix;
  Std std = stdNone;
  std::string_view token;  // the layout text of the token
  std::string_view suffix;
  int digits = 0;          // fraction digits
  char separator = '.';    // fraction separator
};

bool startsWithLowerCase(std::string_view s) { return !s.empty() && s[0] >= 'a' && s[0] <= 'z'; }
bool isDigitAt(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

Chunk nextStdChunk(std::string_view layout) {
  auto hit = [&](size_t i, Std std, size_t len) {
    Chunk c;
    c.prefix = layout.substr(0, i);
    c.std = std;
    c.token = layout.substr(i, len);
    c.suffix = layout.substr(i + len);
    return c;
  };
  auto at = [&](size_t i, std::string_view s) { return layout.substr(i, s.size()) == s; };
  for (size_t i = 0; i < layout.size(); i++) {
    switch (layout[i]) {
      case 'J':  // January, Jan
        if (at(i, "Jan")) {
          if (at(i, "January")) return hit(i, stdLongMonth, 7);
          if (!startsWithLowerCase(layout.substr(i + 3))) return hit(i, stdMonth, 3);
        }
        break;
      case 'M':  // Monday, Mon, MST
        if (at(i, "Mon")) {
          if (at(i, "Monday")) return hit(i, stdLongWeekDay, 6);
          if (!startsWithLowerCase(layout.substr(i + 3))) return hit(i, stdWeekDay, 3);
        }
        if (at(i, "MST")) return hit(i, stdTZ, 3);
        break;
      case '0':  // 01, 02, 03, 04, 05, 06, 002
        if (i + 1 < layout.size() && layout[i + 1] >= '1' && layout[i + 1] <= '6') {
          static constexpr Std k0x[] = {stdZeroMonth, stdZeroDay, stdZeroHour12, stdZeroMinute, stdZeroSecond, stdYear};
          return hit(i, k0x[layout[i + 1] - '1'], 2);
        }
        if (at(i, "002")) return hit(i, stdZeroYearDay, 3);
        break;
      case '1':  // 15, 1
        if (at(i, "15")) return hit(i, stdHour, 2);
        return hit(i, stdNumMonth, 1);
      case '2':  // 2006, 2
        if (at(i, "2006")) return hit(i, stdLongYear, 4);
        return hit(i, stdDay, 1);
      case '_':  // _2, _2006, __2
        if (i + 1 < layout.size() && layout[i + 1] == '2') {
          // _2006 is a literal _ followed by the long year
          if (at(i + 1, "2006")) return hit(i + 1, stdLongYear, 4);
          return hit(i, stdUnderDay, 2);
        }
        if (at(i, "__2")) return hit(i, stdUnderYearDay, 3);
        break;
      case '3':
        return hit(i, stdHour12, 1);
      case '4':
        return hit(i, stdMinute, 1);
      case '5':
        return hit(i, stdSecond, 1);
      case 'P':  // PM
        if (at(i, "PM")) return hit(i, stdPM, 2);
        break;
      case 'p':  // pm
        if (at(i, "pm")) return hit(i, stdpm, 2);
        break;
      case '-':  // -070000, -07:00:00, -0700, -07:00, -07
        if (at(i, "-070000")) return hit(i, stdNumSecondsTz, 7);
        if (at(i, "-07:00:00")) return hit(i, stdNumColonSecondsTZ, 9);
        if (at(i, "-0700")) return hit(i, stdNumTZ, 5);
        if (at(i, "-07:00")) return hit(i, stdNumColonTZ, 6);
        if (at(i, "-07")) return hit(i, stdNumShortTZ, 3);
        break;
      case 'Z':  // Z070000, Z07:00:00, Z0700, Z07:00, Z07
        if (at(i, "Z070000")) return hit(i, stdISO8601SecondsTZ, 7);
        if (at(i, "Z07:00:00")) return hit(i, stdISO8601ColonSecondsTZ, 9);
        if (at(i, "Z0700")) return hit(i, stdISO8601TZ, 5);
        if (at(i, "Z07:00")) return hit(i, stdISO8601ColonTZ, 6);
        if (at(i, "Z07")) return hit(i, stdISO8601ShortTZ, 3);
        break;
      case '.':
      case ',':  // .000 .999 ,000 ,999: repeated digits for fractional seconds
        if (i + 1 < layout.size() && (layout[i + 1] == '0' || layout[i + 1] == '9')) {
          char ch = layout[i + 1];
          size_t j = i + 1;
          while (j < layout.size() && layout[j] == ch) j++;
          // only a fraction when the run of digits ends here
          if (!isDigitAt(layout, j)) {
            Chunk c = hit(i, ch == '0' ? stdFracSecond0 : stdFracSecond9, j - i);
            c.digits = static_cast<int>(j - (i + 1));
            c.separator = layout[i];
            return c;
          }
        }
        break;
      default:
        break;
    }
  }
  Chunk c;
  c.prefix = layout;
  return c;
}

void appendNano(std::string& b, int nanosec, const Chunk& c) {
  bool trim = c.std == stdFracSecond9;
  int n = c.digits;
  if (trim && (n == 0 || nanosec == 0)) return;
  size_t start = b.size();
  b.push_back(c.separator);
  detail::AppendInt(b, nanosec, 9);
  if (n < 9) b.resize(b.size() - 9 + static_cast<size_t>(n));
  if (trim) {
    while (b.size() > start && b.back() == '0') b.pop_back();
    if (b.size() > start && b.back() == c.separator) b.pop_back();
  }
}

bool isISO(Std s) {
  return s == stdISO8601TZ || s == stdISO8601ColonTZ || s == stdISO8601SecondsTZ || s == stdISO8601ShortTZ ||
         s == stdISO8601ColonSecondsTZ;
}

constexpr std::string_view kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

}  // namespace

void Time::AppendFormat(std::string& b, std::string_view layout) const {
  Civil c = Fields();
  while (!layout.empty()) {
    Chunk ch = nextStdChunk(layout);
    b.append(ch.prefix);
    if (ch.std == stdNone) break;
    layout = ch.suffix;
    switch (ch.std) {
      case stdYear: {
        int64_t y = c.year < 0 ? -c.year : c.year;
        detail::AppendInt(b, y % 100, 2);
        break;
      }
      case stdLongYear:
        detail::AppendInt(b, c.year, 4);
        break;
      case stdMonth:
        b.append(kShortMonths[c.month - 1]);
        break;
      case stdLongMonth:
        b.append(kLongMonths[c.month - 1]);
        break;
      case stdNumMonth:
        detail::AppendInt(b, c.month, 0);
        break;
      case stdZeroMonth:
        detail::AppendInt(b, c.month, 2);
        break;
      case stdWeekDay:
        b.append(kShortDays[c.weekday]);
        break;
      case stdLongWeekDay:
        b.append(kLongDays[c.weekday]);
        break;
      case stdDay:
        detail::AppendInt(b, c.day, 0);
        break;
      case stdUnderDay:
        if (c.day < 10) b.push_back(' ');
        detail::AppendInt(b, c.day, 0);
        break;
      case stdZeroDay:
        detail::AppendInt(b, c.day, 2);
        break;
      case stdUnderYearDay:
        if (c.yearday < 100) {
          b.push_back(' ');
          if (c.yearday < 10) b.push_back(' ');
        }
        detail::AppendInt(b, c.yearday, 0);
        break;
      case stdZeroYearDay:
        detail::AppendInt(b, c.yearday, 3);
        break;
      case stdHour:
        detail::AppendInt(b, c.hour, 2);
        break;
      case stdHour12:
      case stdZeroHour12: {
        int hr = c.hour % 12;  // noon is 12PM, midnight 12AM
        if (hr == 0) hr = 12;
        detail::AppendInt(b, hr, ch.std == stdZeroHour12 ? 2 : 0);
        break;
      }
      case stdMinute:
        detail::AppendInt(b, c.minute, 0);
        break;
      case stdZeroMinute:
        detail::AppendInt(b, c.minute, 2);
        break;
      case stdSecond:
        detail::AppendInt(b, c.second, 0);
        break;
      case stdZeroSecond:
        detail::AppendInt(b, c.second, 2);
        break;
      case stdPM:
        b.append(c.hour >= 12 ? "PM" : "AM");
        break;
      case stdpm:
        b.append(c.hour >= 12 ? "pm" : "am");
        break;
      case stdISO8601TZ:
      case stdISO8601ColonTZ:
      case stdISO8601SecondsTZ:
      case stdISO8601ShortTZ:
      case stdISO8601ColonSecondsTZ:
      case stdNumTZ:
      case stdNumColonTZ:
      case stdNumSecondsTz:
      case stdNumShortTZ:
      case stdNumColonSecondsTZ: {
        // the Z forms write Z for a zero offset (ISO 8601)
        if (c.offset == 0 && isISO(ch.std)) {
          b.push_back('Z');
          break;
        }
        int zone = c.offset / 60;
        int absoffset = c.offset;
        if (zone < 0) {
          b.push_back('-');
          zone = -zone;
          absoffset = -absoffset;
        } else {
          b.push_back('+');
        }
        detail::AppendInt(b, zone / 60, 2);
        if (ch.std == stdISO8601ColonTZ || ch.std == stdNumColonTZ || ch.std == stdISO8601ColonSecondsTZ ||
            ch.std == stdNumColonSecondsTZ) {
          b.push_back(':');
        }
        if (ch.std != stdNumShortTZ && ch.std != stdISO8601ShortTZ) detail::AppendInt(b, zone % 60, 2);
        if (ch.std == stdISO8601SecondsTZ || ch.std == stdNumSecondsTz || ch.std == stdNumColonSecondsTZ ||
            ch.std == stdISO8601ColonSecondsTZ) {
          if (ch.std == stdNumColonSecondsTZ || ch.std == stdISO8601ColonSecondsTZ) b.push_back(':');
          detail::AppendInt(b, absoffset % 60, 2);
        }
        break;
      }
      case stdTZ: {
        if (!c.abbr.empty()) {
          b.append(c.abbr);
          break;
        }
        // no abbreviation known: write the offset as -0700
        int zone = c.offset / 60;
        if (zone < 0) {
          b.push_back('-');
          zone = -zone;
        } else {
          b.push_back('+');
        }
        detail::AppendInt(b, zone / 60, 2);
        detail::AppendInt(b, zone % 60, 2);
        break;
      }
      case stdFracSecond0:
      case stdFracSecond9:
        appendNano(b, nsec, ch);
        break;
      case stdNone:
        break;
    }
  }
}

std::string ParseError::Text() const {
  if (message_.empty()) {
    return "parsing time " + detail::Quote(value_) + " as " + detail::Quote(layout_) + ": cannot parse " +
           detail::Quote(value_elem_) + " as " + detail::Quote(layout_elem_);
  }
  return "parsing time " + detail::Quote(value_) + message_;
}

namespace {

bool isDigit(std::string_view s, size_t i) { return isDigitAt(s, i); }
bool commaOrPeriod(char c) { return c == '.' || c == ','; }

// One or two digits (exactly two when fixed).
bool getnum(std::string_view& s, bool fixed, int& out) {
  if (!isDigit(s, 0)) return false;
  if (!isDigit(s, 1)) {
    if (fixed) return false;
    out = s[0] - '0';
    s.remove_prefix(1);
    return true;
  }
  out = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  return true;
}

bool getnum3(std::string_view& s, bool fixed, int& out) {
  int n = 0;
  size_t i = 0;
  for (; i < 3 && isDigit(s, i); i++) n = n * 10 + (s[i] - '0');
  if (i == 0 || (fixed && i != 3)) return false;
  out = n;
  s.remove_prefix(i);
  return true;
}

std::string_view cutspace(std::string_view s) {
  while (!s.empty() && s[0] == ' ') s.remove_prefix(1);
  return s;
}

// Skips the literal prefix in value; a blank matches any run of blanks.
bool skip(std::string_view& value, std::string_view prefix) {
  while (!prefix.empty()) {
    if (prefix[0] == ' ') {
      if (!value.empty() && value[0] != ' ') return false;
      prefix = cutspace(prefix);
      value = cutspace(value);
      continue;
    }
    if (value.empty() || value[0] != prefix[0]) return false;
    prefix.remove_prefix(1);
    value.remove_prefix(1);
  }
  return true;
}

// ASCII case-insensitive equality of letters.
bool match(std::string_view s1, std::string_view s2) {
  for (size_t i = 0; i < s1.size(); i++) {
    unsigned char c1 = static_cast<unsigned char>(s1[i]);
    unsigned char c2 = static_cast<unsigned char>(s2[i]);
    if (c1 != c2) {
      c1 |= 'a' - 'A';
      c2 |= 'a' - 'A';
      if (c1 != c2 || c1 < 'a' || c1 > 'z') return false;
    }
  }
  return true;
}

template <size_t N>
int lookupName(const std::string_view (&tab)[N], std::string_view& val) {
  for (size_t i = 0; i < N; i++) {
    if (val.size() >= tab[i].size() && match(val.substr(0, tab[i].size()), tab[i])) {
      val.remove_prefix(tab[i].size());
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Go's leadingInt: false on overflow.
bool leadingInt(std::string_view& s, uint64_t& x) {
  x = 0;
  size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
    if (x > (uint64_t{1} << 63) / 10) return false;
    x = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (x > uint64_t{1} << 63) return false;
  }
  s.remove_prefix(i);
  return true;
}

// Go's atoi: an optional sign and digits filling the text.
bool atoi(std::string_view s, int64_t& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t q = 0;
  if (!leadingInt(s, q) || !s.empty()) return false;
  int64_t x = static_cast<int64_t>(q);
  out = neg ? static_cast<int64_t>(0 - static_cast<uint64_t>(x)) : x;
  return true;
}

size_t parseSignedOffset(std::string_view value) {
  char sign = value[0];
  if (sign != '-' && sign != '+') return 0;
  std::string_view rem = value.substr(1);
  uint64_t x = 0;
  if (!leadingInt(rem, x) || rem.size() == value.size() - 1) return 0;
  if (x > 23) return 0;
  return value.size() - rem.size();
}

size_t parseGMT(std::string_view value) {
  value.remove_prefix(3);
  if (value.empty()) return 3;
  return 3 + parseSignedOffset(value);
}

// The length of a zone abbreviation at the start of value, or 0.
size_t parseTimeZone(std::string_view value) {
  if (value.size() < 3) return 0;
  if (value.size() >= 4 && (value.substr(0, 4) == "ChST" || value.substr(0, 4) == "MeST")) return 4;
  if (value.substr(0, 3) == "GMT") return parseGMT(value);
  if (value[0] == '+' || value[0] == '-') return parseSignedOffset(value);
  size_t n = 0;
  for (; n < 6 && n < value.size(); n++) {
    if (value[n] < 'A' || value[n] > 'Z') break;
  }
  switch (n) {
    case 5:
      return value[4] == 'T' ? 5 : 0;
    case 4:
      return (value[3] == 'T' || value.substr(0, 4) == "WITA") ? 4 : 0;
    case 3:
      return 3;
    default:
      return 0;
  }
}

// Reads the fraction ".123" (nbytes bytes, separator included).
bool parseNanoseconds(std::string_view value, size_t nbytes, int& ns, std::string& range_err) {
  if (!commaOrPeriod(value[0])) return false;
  if (nbytes > 10) {
    value = value.substr(0, 10);
    nbytes = 10;
  }
  int64_t v = 0;
  if (!atoi(value.substr(1, nbytes - 1), v)) return false;
  if (v < 0) {
    range_err = "fractional second";
    return true;
  }
  for (size_t i = 0; i < 10 - nbytes; i++) v *= 10;
  ns = static_cast<int>(v);
  return true;
}

Result<Time> parse(std::string_view layout, std::string_view value, const ZonePtr& default_zone,
                   const ZonePtr& local) {
  const std::string_view alayout = layout, avalue = value;
  std::string range_err;
  bool am_set = false, pm_set = false;
  int64_t year = 0;
  int month = -1, day = -1, yday = -1, hour = 0, min = 0, sec = 0, nsec = 0;
  ZonePtr z;
  bool z_set = false;
  int64_t zone_offset = -1;
  std::string_view zone_name;

  auto fail = [&](std::string_view layout_elem, std::string_view value_elem, std::string message) {
    return std::unexpected(Error(std::make_shared<ParseError>(std::string(alayout), std::string(avalue),
                                                              std::string(layout_elem), std::string(value_elem),
                                                              std::move(message))));
  };

  for (;;) {
    Chunk ch = nextStdChunk(layout);
    if (!skip(value, ch.prefix)) return fail(ch.prefix, value, "");
    if (ch.std == stdNone) {
      if (!value.empty()) return fail("", value, ": extra text: " + detail::Quote(value));
      break;
    }
    layout = ch.suffix;
    std::string_view hold = value;
    bool ok = true;
    switch (ch.std) {
      case stdYear: {
        if (value.size() < 2) {
          ok = false;
          break;
        }
        std::string_view p = value.substr(0, 2);
        value.remove_prefix(2);
        ok = atoi(p, year);
        if (!ok) break;
        year += year >= 69 ? 1900 : 2000;
        break;
      }
      case stdLongYear:
        if (value.size() < 4 || !isDigit(value, 0)) {
          ok = false;
          break;
        }
        ok = atoi(value.substr(0, 4), year);
        value.remove_prefix(4);
        break;
      case stdMonth:
        month = lookupName(kShortMonths, value) + 1;
        ok = month > 0;
        break;
      case stdLongMonth:
        month = lookupName(kLongMonths, value) + 1;
        ok = month > 0;
        break;
      case stdNumMonth:
      case stdZeroMonth:
        ok = getnum(value, ch.std == stdZeroMonth, month);
        if (ok && (month <= 0 || month > 12)) range_err = "month";
        break;
      case stdWeekDay:  // read for checking only
        ok = lookupName(kShortDays, value) >= 0;
        break;
      case stdLongWeekDay:
        ok = lookupName(kLongDays, value) >= 0;
        break;
      case stdDay:
      case stdUnderDay:
      case stdZeroDay:
        if (ch.std == stdUnderDay && !value.empty() && value[0] == ' ') value.remove_prefix(1);
        // any one- or two-digit day; checked against the month at the end
        ok = getnum(value, ch.std == stdZeroDay, day);
        break;
      case stdUnderYearDay:
      case stdZeroYearDay:
        for (int i = 0; i < 2; i++) {
          if (ch.std == stdUnderYearDay && !value.empty() && value[0] == ' ') value.remove_prefix(1);
        }
        ok = getnum3(value, ch.std == stdZeroYearDay, yday);
        break;
      case stdHour:
        ok = getnum(value, false, hour);
        if (hour < 0 || hour >= 24) range_err = "hour";
        break;
      case stdHour12:
      case stdZeroHour12:
        ok = getnum(value, ch.std == stdZeroHour12, hour);
        if (hour < 0 || hour > 12) range_err = "hour";
        break;
      case stdMinute:
      case stdZeroMinute:
        ok = getnum(value, ch.std == stdZeroMinute, min);
        if (min < 0 || min >= 60) range_err = "minute";
        break;
      case stdSecond:
      case stdZeroSecond: {
        ok = getnum(value, ch.std == stdZeroSecond, sec);
        if (!ok) break;
        if (sec < 0 || sec >= 60) {
          range_err = "second";
          break;
        }
        // a fraction in the text that the layout does not name is read too
        if (value.size() >= 2 && commaOrPeriod(value[0]) && isDigit(value, 1)) {
          Std next = nextStdChunk(layout).std;
          if (next == stdFracSecond0 || next == stdFracSecond9) break;
          size_t n = 2;
          while (n < value.size() && isDigit(value, n)) n++;
          ok = parseNanoseconds(value, n, nsec, range_err);
          value.remove_prefix(n);
        }
        break;
      }
      case stdPM:
      case stdpm: {
        if (value.size() < 2) {
          ok = false;
          break;
        }
        std::string_view p = value.substr(0, 2);
        value.remove_prefix(2);
        if (p == (ch.std == stdPM ? "PM" : "pm")) {
          pm_set = true;
        } else if (p == (ch.std == stdPM ? "AM" : "am")) {
          am_set = true;
        } else {
          ok = false;
        }
        break;
      }
      case stdISO8601TZ:
      case stdISO8601ShortTZ:
      case stdISO8601ColonTZ:
      case stdISO8601SecondsTZ:
      case stdISO8601ColonSecondsTZ:
        if (!value.empty() && value[0] == 'Z') {
          value.remove_prefix(1);
          z = UTC();
          z_set = true;
          break;
        }
        [[fallthrough]];
      case stdNumTZ:
      case stdNumShortTZ:
      case stdNumColonTZ:
      case stdNumSecondsTz:
      case stdNumColonSecondsTZ: {
        std::string_view sign, hh, mm, ss = "00";
        if (ch.std == stdISO8601ColonTZ || ch.std == stdNumColonTZ) {
          if (value.size() < 6 || value[3] != ':') {
            ok = false;
            break;
          }
          sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(4, 2);
          value.remove_prefix(6);
        } else if (ch.std == stdNumShortTZ || ch.std == stdISO8601ShortTZ) {
          if (value.size() < 3) {
            ok = false;
            break;
          }
          sign = value.substr(0, 1), hh = value.substr(1, 2), mm = "00";
          value.remove_prefix(3);
        } else if (ch.std == stdISO8601ColonSecondsTZ || ch.std == stdNumColonSecondsTZ) {
          if (value.size() < 9 || value[3] != ':' || value[6] != ':') {
            ok = false;
            break;
          }
          sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(4, 2), ss = value.substr(7, 2);
          value.remove_prefix(9);
        } else if (ch.std == stdISO8601SecondsTZ || ch.std == stdNumSecondsTz) {
          if (value.size() < 7) {
            ok = false;
            break;
          }
          sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(3, 2), ss = value.substr(5, 2);
          value.remove_prefix(7);
        } else {
          if (value.size() < 5) {
            ok = false;
            break;
          }
          sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(3, 2);
          value.remove_prefix(5);
        }
        int hr = 0, mi = 0, se = 0;
        ok = getnum(hh, true, hr) && getnum(mm, true, mi) && getnum(ss, true, se);
        // > rather than >=: offsets of 24 hours or 60 minutes are written
        if (hr > 24) range_err = "time zone offset hour";
        if (mi > 60) range_err = "time zone offset minute";
        if (se > 60) range_err = "time zone offset second";
        zone_offset = (hr * 60 + mi) * 60 + se;
        if (sign[0] == '-') {
          zone_offset = -zone_offset;
        } else if (sign[0] != '+') {
          ok = false;
        }
        break;
      }
      case stdTZ: {
        if (value.size() >= 3 && value.substr(0, 3) == "UTC") {
          z = UTC();
          z_set = true;
          value.remove_prefix(3);
          break;
        }
        size_t n = parseTimeZone(value);
        if (n == 0) {
          ok = false;
          break;
        }
        zone_name = value.substr(0, n);
        value.remove_prefix(n);
        break;
      }
      case stdFracSecond0: {
        // exactly as many digits as the layout has
        size_t ndigit = 1 + static_cast<size_t>(ch.digits);
        if (value.size() < ndigit) {
          ok = false;
          break;
        }
        ok = parseNanoseconds(value, ndigit, nsec, range_err);
        value.remove_prefix(ndigit);
        break;
      }
      case stdFracSecond9: {
        if (value.size() < 2 || !commaOrPeriod(value[0]) || value[1] < '0' || value[1] > '9') break;  // omitted
        // any number of digits, as the seconds token would take
        size_t i = 0;
        while (i + 1 < value.size() && value[i + 1] >= '0' && value[i + 1] <= '9') i++;
        ok = parseNanoseconds(value, 1 + i, nsec, range_err);
        value.remove_prefix(1 + i);
        break;
      }
      case stdNone:
        break;
    }
    if (!range_err.empty()) return fail(ch.token, value, ": " + range_err + " out of range");
    if (!ok) return fail(ch.token, hold, "");
  }
  if (pm_set && hour < 12) {
    hour += 12;
  } else if (am_set && hour == 12) {
    hour = 0;
  }

  if (yday >= 0) {
    int d = 0, m = 0;
    if (IsLeapYear(year)) {
      if (yday == 31 + 29) {
        m = 2;
        d = 29;
      } else if (yday > 31 + 29) {
        yday--;
      }
    }
    if (yday < 1 || yday > 365) return fail("", value, ": day-of-year out of range");
    if (m == 0) {
      static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
      m = (yday - 1) / 31 + 1;
      if (kDaysBefore[m] < yday) m++;
      d = yday - kDaysBefore[m - 1];
    }
    if (month >= 0 && month != m) return fail("", value, ": day-of-year does not match month");
    month = m;
    if (day >= 0 && day != d) return fail("", value, ": day-of-year does not match day");
    day = d;
  } else {
    if (month < 0) month = 1;
    if (day < 0) day = 1;
  }
  if (day < 1 || day > DaysIn(month, year)) return fail("", value, ": day out of range");

  if (z_set) return Date(year, month, day, hour, min, sec, nsec, z);

  if (zone_offset != -1) {
    Time t = Date(year, month, day, hour, min, sec, nsec, nullptr);
    t.unix_sec -= zone_offset;
    // the local zone when it has that offset (and name) at that moment
    ZonePeriod p = local->Lookup(t.unix_sec);
    if (p.offset == zone_offset && (zone_name.empty() || p.abbr == zone_name)) return t.In(local);
    return t.In(FixedZone(std::string(zone_name), static_cast<int32_t>(zone_offset)));
  }

  if (!zone_name.empty()) {
    Time t = Date(year, month, day, hour, min, sec, nsec, nullptr);
    if (auto off = local->LookupAbbrev(zone_name, t.unix_sec)) {
      t.unix_sec -= *off;
      return t.In(local);
    }
    // an unknown abbreviation gets offset 0, except GMT+h
    int64_t offset = 0;
    if (zone_name.size() > 3 && zone_name.substr(0, 3) == "GMT") {
      atoi(zone_name.substr(3), offset);
      offset *= 3600;
    }
    return t.In(FixedZone(std::string(zone_name), static_cast<int32_t>(offset)));
  }

  return Date(year, month, day, hour, min, sec, nsec, default_zone);
}

}  // namespace

Result<Time> Parse(std::string_view layout, std::string_view value) {
  return parse(layout, value, UTC(), timex::Local());
}

Result<Time> ParseInLocation(std::string_view layout, std::string_view value, const ZonePtr& zone) {
  const ZonePtr& z = zone ? zone : UTC();
  return parse(layout, value, z, z);
}

}  // namespace vesk::timex
