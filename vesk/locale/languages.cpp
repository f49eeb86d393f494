#include "vesk/locale/languages.h"

#include <array>

#include "vesk/text/unicode.h"

namespace vesk::locale {

namespace {

struct uiRow {
  std::string_view code, name;
};
constexpr std::array<uiRow, 4> kLanguages = {{
    {"en", "English"},
    {"es", "Espa\xC3\xB1ol"},
    {"ca", "Catal\xC3\xA0"},
    {"he", "\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA"},
}};

const uiRow* find(std::string_view code) {
  for (const auto& l : kLanguages) {
    if (l.code == code) return &l;
  }
  return nullptr;
}

}  // namespace

std::vector<UILanguage> SupportedLanguages() {
  std::vector<UILanguage> out;
  for (const auto& l : kLanguages) out.push_back({std::string(l.code), std::string(l.name)});
  return out;
}

bool IsSupportedLanguage(std::string_view code) { return find(code) != nullptr; }

std::string NormalizeLang(std::string_view code) { return find(code) ? std::string(code) : std::string("en"); }

std::string LanguageName(std::string_view code) {
  const uiRow* l = find(code);
  return std::string(l ? l->name : code);
}

bool IsRTL(std::string_view code) { return NormalizeLang(code) == "he"; }

std::string Dir(std::string_view code) { return IsRTL(code) ? "rtl" : "ltr"; }

std::string DetectLanguage(std::string_view list) {
  while (true) {
    size_t comma = list.find(',');
    std::string_view entry = text::TrimSpace(list.substr(0, comma));
    if (size_t semi = entry.find(';'); semi != std::string_view::npos) entry = text::TrimSpace(entry.substr(0, semi));
    if (size_t dash = entry.find('-'); dash != std::string_view::npos && dash > 0) entry = entry.substr(0, dash);
    // Only ASCII letters can lower-case into a supported code, so ASCII
    // folding decides exactly as full Unicode lower-casing would.
    if (entry.size() == 2) {
      char code[2];
      for (int i = 0; i < 2; i++) {
        char c = entry[i];
        code[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      }
      if (const uiRow* l = find(std::string_view(code, 2))) return std::string(l->code);
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return "en";
}

}  // namespace vesk::locale
