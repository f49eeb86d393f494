#include "pkg/docrender/internal.h"
#include "vesk/locale/languages.h"
#include "vesk/text/escape.h"

namespace pkg::docrender {

void esc(std::string& out, std::string_view s) { vesk::text::AppendEscapeXMLText(out, s); }

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::array<int, 3> parseHex(std::string_view c) {
  std::array<int, 3> rgb{0, 0, 0};
  if (c.empty() || c[0] != '#') return rgb;
  size_t i = 1;
  // Each part takes up to two hex digits; the first part that has none
  // ends the reading, leaving it and the rest at 0.
  for (int& part : rgb) {
    int v = 0, n = 0;
    while (n < 2 && i < c.size() && hexDigit(c[i]) >= 0) {
      v = v * 16 + hexDigit(c[i]);
      i++;
      n++;
    }
    if (n == 0) break;
    part = v;
  }
  return rgb;
}

std::string_view contrastInk(std::string_view colour) {
  const auto [r, g, b] = parseHex(colour);
  const int luminance = (299 * r + 587 * g + 114 * b) / 1000;
  return luminance <= 150 ? "#ffffff" : "#111827";
}

double baseSize(std::string_view size) {
  if (size == "large") return 10;
  if (size == "compact") return 8;
  return 9;
}

bool rightToLeft(std::string_view lang) { return vesk::locale::IsRTL(vesk::locale::NormalizeLang(lang)); }

}  // namespace pkg::docrender
