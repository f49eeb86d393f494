// Internal to vesk/locale: date patterns cut into parts, for writing dates
// (Culture::Format), for building the candidate patterns of ParseDate and
// for reading typed text by a pattern. A culture's own patterns are cut once
// (CulturePatterns); other patterns are cut per call.
//
// Thread-safety: CulturePatterns is immutable once built.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::locale::detail {

enum class Tok : uint8_t {
  Literal,  // text, written and matched as is
  Word,     // an escaped ASCII letter: left out of dates shown in another language
  d, dd, ddd, dddd,
  M, MM, MMM, MMMM,
  yy, yyyy,
  H, HH, h, hh,
  m, mm, s, ss,
  PM, a, w, z, Z,
};

struct Part {
  Tok tok = Tok::Literal;
  std::string text;  // Literal and Word: the character; tokens: the token as written
};
using Parts = std::vector<Part>;

// Cutting for writing: the longest token of d..dddd, M..MMMM, yy, yyyy, H,
// HH, h, hh, m, mm, s, ss, PM, w; "\c" is a literal (a Word for ASCII
// letters); a final "\" gives nothing.
Parts CutForWriting(std::string_view pattern);

// Cutting for the variations (parseFormatTokens): tokens of the writing cut
// less dddd and MMMM (four d's are ddd then d) plus a, z and Z; a final "\"
// is a literal.
Parts CutForVariations(std::string_view pattern);

// The culture's patterns followed by their variations, "/" turned into "-".
std::vector<std::string> ExpandFormats(std::initializer_list<std::string_view> patterns);
std::vector<std::string> GenerateFormatVariations(std::string_view pattern);

// Cutting for reading (toGoDateFormat): the longest token among d, dd, ddd,
// M, MM, MMM, yy, yyyy, H, HH, h, hh, m, mm, s, ss, PM, a, z, Z; "\c" is
// the literal c; a final "\" is dropped. Neighbouring literals are joined.
Parts CutForReading(std::string_view pattern);

// A culture's own patterns cut once.
struct CulturePatterns {
  struct Cut {
    std::string pattern;
    Parts parts;
  };
  // by named format: date, time, dateTime, longDate, longDateTime, monthDay,
  // dayMonth, dayMonthTime
  std::array<Cut, 8> named;
  // ParseDate's candidates for ShortDatePattern, DateTimePattern and
  // ShortTimePattern (kept to tell whether the culture changed since).
  std::string short_date, date_time, short_time;
  std::vector<Parts> candidates;
};

}  // namespace vesk::locale::detail
