#include <optional>

#include "pkg/emailrender/context.h"
#include "vesk/text/escape.h"
#include "vesk/text/unicode.h"

namespace pkg::emailrender {

namespace {

struct Colour {
  int r, g, b;
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Colour> parseHex(std::string_view s) {
  s = vesk::text::TrimSpace(s);
  if (s.starts_with('#')) s.remove_prefix(1);
  std::string six;
  if (s.size() == 3) {
    for (char c : s) six.append(2, c);
  } else if (s.size() == 6) {
    six = s;
  } else {
    return std::nullopt;
  }
  int v[6];
  for (int i = 0; i < 6; i++) {
    v[i] = hexDigit(six[static_cast<size_t>(i)]);
    if (v[i] < 0) return std::nullopt;
  }
  return Colour{v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]};
}

void appendHexByte(std::string& out, int c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  c = c < 0 ? 0 : c > 255 ? 255 : c;
  out += kDigits[c >> 4];
  out += kDigits[c & 15];
}

std::string toHex(Colour c) {
  std::string out = "#";
  appendHexByte(out, c.r);
  appendHexByte(out, c.g);
  appendHexByte(out, c.b);
  return out;
}

}  // namespace

int space(std::string_view step) {
  if (step == "sm") return 8;
  if (step == "lg") return 28;
  if (step == "xl") return 40;
  if (step == "none") return 0;
  return 16;
}

int paddingOf(std::string_view step) {
  if (step == "sm") return 12;
  if (step == "md") return 20;
  if (step == "lg") return 28;
  if (step == "xl") return 40;
  return 0;
}

int radiusOf(std::string_view step) {
  if (step == "sm") return 4;
  if (step == "md") return 8;
  if (step == "lg") return 12;
  return 0;
}

std::string_view alignOf(std::string_view align) {
  if (align == "right" || align == "center") return align;
  return "left";
}

std::string tintOf(std::string_view colour) {
  std::optional<Colour> c = parseHex(colour);
  if (!c) return "#eff6ff";
  auto tint = [](int v) { return v + (255 - v) * 88 / 100; };
  return toHex({tint(c->r), tint(c->g), tint(c->b)});
}

std::string contrastText(std::string_view colour) {
  std::optional<Colour> c = parseHex(colour);
  if (c && (299 * c->r + 587 * c->g + 114 * c->b) / 1000 > 150) return "#1f2937";
  return "#ffffff";
}

bool isSolid(std::string_view tone) {
  return tone == "brand" || tone == "danger" || tone == "success" || tone == "warning";
}

std::string escapeHTML(std::string_view s) { return vesk::text::EscapeHTML(s, true); }

std::string renderContext::typeCSS(int size, int weight) const {
  int lh;
  switch (size) {
    case 12: lh = 18; break;
    case 14: lh = 20; break;
    case 18:
    case 20: lh = 26; break;
    case 28: lh = 34; break;
    default: lh = size + 6;
  }
  std::string s = "font-family:" + brand_.FontFamily + ";font-size:" + std::to_string(size) +
                  "px;line-height:" + std::to_string(lh) + "px;font-weight:" + std::to_string(weight) + ";";
  if (size >= 20) s += "letter-spacing:-0.02em;";
  return s;
}

std::string renderContext::boxBackground(std::string_view tone) const {
  if (tone == "brand") return brand_.Accent;
  if (tone == "accent") return tintOf(brand_.Accent);
  if (tone == "muted") return tintOf(brand_.Muted);
  if (tone == "surface") return brand_.Background;
  if (tone == "danger") return "#e5484d";
  if (tone == "success") return "#25a266";
  if (tone == "warning") return "#d97706";
  return "";
}

std::string renderContext::toneColor(std::string_view tone) const {
  if (ink_ != brand_.Text) return ink_;
  if (tone == "muted") return brand_.Muted;
  if (tone == "accent") return brand_.Accent;
  return brand_.Text;
}

std::string renderContext::mutedInk() const { return ink_ == brand_.Text ? brand_.Muted : ink_; }

std::string renderContext::outlineColor() const {
  if (ink_ == brand_.Text && contrastText(brand_.Accent) == "#ffffff") return brand_.Accent;
  return ink_;
}

PillColors renderContext::pillColors(std::string_view tone) const {
  if (tone == "danger") return {"#fee2e2", "#991b1b"};
  if (tone == "success") return {"#dcfce7", "#166534"};
  if (tone == "warning") return {"#fef3c7", "#92400e"};
  if (tone == "brand") return {brand_.Accent, contrastText(brand_.Accent)};
  return {tintOf(brand_.Accent), brand_.Accent};
}

NoticeColors renderContext::noticeColors(std::string_view tone) const {
  if (tone == "danger") return {"#fee2e2", "#fca5a5", "#991b1b"};
  if (tone == "success") return {"#dcfce7", "#86efac", "#166534"};
  if (tone == "warning") return {"#fef3c7", "#fcd34d", "#92400e"};
  return {tintOf(brand_.Accent), brand_.Accent, brand_.Text};
}

}  // namespace pkg::emailrender
