// The interface languages: the fixed list of languages the server's own
// interface offers, the right-to-left rule, and the choice of a language
// from a browser's Accept-Language list.
//
// Thread-safety: pure functions over constant tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk::locale {

struct UILanguage {
  std::string Code;  // JSON key "code"
  std::string Name;  // JSON key "name"
};

// en, es, ca, he, in that order.
std::vector<UILanguage> SupportedLanguages();
bool IsSupportedLanguage(std::string_view code);
// The code when supported, else "en".
std::string NormalizeLang(std::string_view code);
// The name of a supported code, else the code itself.
std::string LanguageName(std::string_view code);
bool IsRTL(std::string_view code);
// "rtl" or "ltr", for an HTML dir attribute.
std::string Dir(std::string_view code);
// The first entry of an Accept-Language list (or a single code such as
// es-ES) that names a supported language; weights are ignored; "en" when
// none fits.
std::string DetectLanguage(std::string_view list);

}  // namespace vesk::locale
