#include "vesk/text/htmlent/htmlent.h"

#include <algorithm>

#include "vesk/text/utf8.h"

namespace vesk::text::htmlent {

namespace {

struct Entry {
  std::string_view name;
  std::string_view value;
};

constexpr Entry kTable[] = {
#include "vesk/text/htmlent/table.inc"
};

// The longest legacy name (one without ";").
constexpr size_t kLongestLegacy = 6;

// Windows-1252 for the C1 range 0x80–0x9F, as HTML5 reads numeric references.
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

size_t decodeNumber(std::string& out, std::string_view s) {
  size_t i = 2;  // past "&#"
  bool hex = false;
  if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    i++;
  }
  const size_t digits = i;
  uint32_t x = 0;
  for (; i < s.size(); i++) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    // Saturate: any longer number is past U+10FFFF anyway.
    x = std::min<uint32_t>(x * (hex ? 16 : 10) + static_cast<uint32_t>(d), 0x110000);
  }
  if (i == digits) return 0;
  if (i < s.size() && s[i] == ';') i++;
  char32_t r = x;
  if (x >= 0x80 && x <= 0x9F) {
    r = kWindows1252[x - 0x80];
  } else if (x == 0 || (x >= 0xD800 && x <= 0xDFFF) || x > 0x10FFFF) {
    r = utf8::RuneError;
  }
  utf8::AppendRune(out, r);
  return i;
}

}  // namespace

std::string_view Lookup(std::string_view name) {
  auto it = std::lower_bound(std::begin(kTable), std::end(kTable), name,
                             [](const Entry& e, std::string_view n) { return e.name < n; });
  if (it == std::end(kTable) || it->name != name) return {};
  return it->value;
}

size_t DecodeOne(std::string& out, std::string_view s, bool attribute) {
  if (s.size() < 2 || s[0] != '&') return 0;
  if (s[1] == '#') return decodeNumber(out, s);
  size_t i = 1;
  while (i < s.size() && isAlnum(s[i])) i++;
  const bool semi = i < s.size() && s[i] == ';';
  if (semi) i++;
  const std::string_view name = s.substr(1, i - 1);
  if (name.empty() || name == ";") return 0;
  if (attribute && !semi && i < s.size() && s[i] == '=') return 0;
  if (std::string_view v = Lookup(name); !v.empty()) {
    out += v;
    return i;
  }
  if (!attribute) {
    size_t max = std::min(name.size() - (semi ? 1 : 0), kLongestLegacy);
    for (size_t j = max; j > 1; j--) {
      if (std::string_view v = Lookup(name.substr(0, j)); !v.empty()) {
        out += v;
        return j + 1;
      }
    }
  }
  return 0;
}

void AppendUnescape(std::string& out, std::string_view s, bool attribute) {
  size_t run = 0;
  for (size_t i = s.find('&'); i != std::string_view::npos; i = s.find('&', i)) {
    out.append(s.data() + run, i - run);
    const size_t n = DecodeOne(out, s.substr(i), attribute);
    if (n == 0) {
      out += '&';
      i++;
    } else {
      i += n;
    }
    run = i;
  }
  out.append(s.data() + run, s.size() - run);
}

std::string Unescape(std::string_view s, bool attribute) {
  std::string out;
  out.reserve(s.size());
  AppendUnescape(out, s, attribute);
  return out;
}

}  // namespace vesk::text::htmlent
