#include "pkg/models/duration.h"

#include <charconv>

#include "vesk/text/gofmt.h"
#include "vesk/text/unicode.h"

namespace pkg::models {

namespace {

struct Unit {
  std::string_view word;
  int64_t minutes;
  char suffix;
};
constexpr Unit kUnits[] = {{"minutes", 1, 'm'}, {"hours", 60, 'h'}, {"days", 1440, 'd'}};

// A decimal integer with an optional sign and nothing else.
bool parseDecimal(std::string_view s, int64_t& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

vesk::Result<std::vector<std::string>> ParseDurationUnits(std::string_view text) {
  std::vector<std::string> out;
  if (vesk::text::TrimSpace(text).empty()) {
    for (const auto& u : kUnits) out.emplace_back(u.word);
    return out;
  }
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string_view item =
        vesk::text::TrimSpace(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    bool known = false;
    for (const auto& u : kUnits) known = known || item == u.word;
    if (!known) {
      return std::unexpected(vesk::errorx::Errorf("unknown duration unit %q — one of %s", item, "minutes, hours, days"));
    }
    out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

vesk::Result<int64_t> ParseDurationLiteral(std::string_view text) {
  std::string_view s = vesk::text::TrimSpace(text);
  if (s.empty()) return std::unexpected(vesk::errorx::New("empty duration"));
  int64_t mult = 1;
  for (const auto& u : kUnits) {
    if (s.back() == u.suffix) {
      mult = u.minutes;
      s.remove_suffix(1);
      break;
    }
  }
  int64_t n = 0;
  int64_t minutes = 0;
  if (!parseDecimal(s, n) || __builtin_mul_overflow(n, mult, &minutes)) {
    return std::unexpected(
        vesk::errorx::Errorf("invalid duration %q — a whole number of minutes, or one with a unit (90m, 2h, 7d)", text));
  }
  return minutes;
}

std::string DurationText(int64_t minutes) {
  if (minutes == 0) return "0 minutes";
  for (int i = 2; i >= 0; --i) {
    const Unit& u = kUnits[i];
    if (minutes % u.minutes == 0) return std::to_string(minutes / u.minutes) + " " + std::string(u.word);
  }
  return std::to_string(minutes) + " minutes";
}

}  // namespace pkg::models
