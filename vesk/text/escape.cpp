#include "vesk/text/escape.h"

#include <array>

#include "vesk/text/utf8.h"

namespace vesk::text {

namespace {

// 1 for the five HTML characters, 2 for a carriage return.
constexpr std::array<uint8_t, 256> kHTMLSpecial = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : {'&', '\'', '<', '>', '"'}) t[c] = 1;
  t['\r'] = 2;
  return t;
}();

std::string_view htmlReplacement(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '\'': return "&#39;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&#34;";
    default: return "&#13;";
  }
}

constexpr bool isXMLChar(char32_t r) {
  return r == 0x9 || r == 0xA || r == 0xD || (r >= 0x20 && r <= 0xD7FF) || (r >= 0xE000 && r <= 0xFFFD) ||
         (r >= 0x10000 && r <= 0x10FFFF);
}

}  // namespace

void AppendEscapeHTML(std::string& out, std::string_view s, bool cr) {
  const uint8_t mask = cr ? 3 : 1;
  size_t run = 0;
  for (size_t i = 0; i < s.size(); i++) {
    if (!(kHTMLSpecial[static_cast<unsigned char>(s[i])] & mask)) continue;
    out.append(s.data() + run, i - run);
    out.append(htmlReplacement(s[i]));
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
}

std::string EscapeHTML(std::string_view s, bool cr) {
  std::string out;
  out.reserve(s.size());
  AppendEscapeHTML(out, s, cr);
  return out;
}

void AppendEscapeXMLText(std::string& out, std::string_view s) {
  size_t run = 0;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::string_view esc;
    size_t width = 1;
    if (c < 0x80) {
      switch (c) {
        case '"': esc = "&#34;"; break;
        case '\'': esc = "&#39;"; break;
        case '&': esc = "&amp;"; break;
        case '<': esc = "&lt;"; break;
        case '>': esc = "&gt;"; break;
        case '\t': esc = "&#x9;"; break;
        case '\n': esc = "&#xA;"; break;
        case '\r': esc = "&#xD;"; break;
        default:
          if (!isXMLChar(c)) esc = "\uFFFD";
      }
    } else {
      utf8::Decoded d = utf8::DecodeRune(s.substr(i));
      width = static_cast<size_t>(d.size);
      if ((d.rune == utf8::RuneError && d.size == 1) || !isXMLChar(d.rune)) esc = "\uFFFD";
    }
    if (!esc.empty()) {
      out.append(s.data() + run, i - run);
      out.append(esc);
      run = i + width;
    }
    i += width;
  }
  out.append(s.data() + run, s.size() - run);
}

std::string EscapeXMLText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendEscapeXMLText(out, s);
  return out;
}

}  // namespace vesk::text
