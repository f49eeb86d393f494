#include "vesk/types/timeofday.h"

#include <vector>

#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"

namespace vesk::types {
namespace {

bool endsWithMarker(std::string_view s, char upper) {
  if (s.size() < 3) return false;
  std::string_view m = s.substr(s.size() - 3);
  return m[0] == ' ' && (m[1] == upper || m[1] == upper + ('a' - 'A')) && (m[2] == 'M' || m[2] == 'm');
}

}  // namespace

Result<int64_t> NewTime(int64_t hour, int64_t minute, int64_t second) {
  if (hour < 0 || hour > 23) return std::unexpected(errorx::Errorf("invalid hour: %d (must be 0-23)", hour));
  if (minute < 0 || minute > 59) {
    return std::unexpected(errorx::Errorf("invalid minute: %d (must be 0-59)", minute));
  }
  if (second < 0 || second > 59) {
    return std::unexpected(errorx::Errorf("invalid second: %d (must be 0-59)", second));
  }
  return hour * 3600000 + minute * 60000 + second * 1000;
}

Result<int64_t> ParseTime(std::string_view s) {
  if (s.empty()) return std::unexpected(errorx::New("empty time string"));
  s = text::TrimSpace(s);
  bool pm = false, am = false;
  if (endsWithMarker(s, 'P')) {
    pm = true;
  } else if (endsWithMarker(s, 'A')) {
    am = true;
  }
  if (pm || am) s = text::TrimSpace(s.substr(0, s.size() - 3));

  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t colon = s.find(':', start);
    parts.push_back(s.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos || parts.size() > 3) break;
    start = colon + 1;
  }
  if (parts.size() != 2 && parts.size() != 3) {
    return std::unexpected(errorx::Errorf("invalid time format: %s (expected HH:mm or HH:mm:ss)", s));
  }
  static constexpr std::string_view kWhat[] = {"hour", "minute", "second"};
  int64_t v[3] = {0, 0, 0};
  for (size_t i = 0; i < parts.size(); i++) {
    auto n = text::Atoi(parts[i]);
    if (!n) {
      return std::unexpected(errorx::Wrap(std::move(n).error(), text::Sprintf("invalid %s: %s", kWhat[i], parts[i])));
    }
    v[i] = *n;
  }
  if (pm && v[0] != 12) {
    v[0] = static_cast<int64_t>(static_cast<uint64_t>(v[0]) + 12);  // wraps as Go's int would
  } else if (am && v[0] == 12) {
    v[0] = 0;
  }
  return NewTime(v[0], v[1], v[2]);
}

}  // namespace vesk::types
