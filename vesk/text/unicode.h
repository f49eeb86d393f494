// Go's unicode and strings helpers over UTF-8 bytes: White_Space, TrimSpace,
// Fields, per-code-point case mapping and folding, character classes and
// accent removal. Classes and case come from ICU; bad bytes decode as U+FFFD.
// Never <locale> or isspace.
//
// Thread-safe: pure functions (ICU's data is read-only).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk::text {

// The 25 White_Space code points: \t \n \v \f \r, space, U+0085, U+00A0,
// U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr bool IsSpace(char32_t r) {
  if (r <= 0xFF) return r == ' ' || (r >= '\t' && r <= '\r') || r == 0x85 || r == 0xA0;
  return r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F ||
         r == 0x205F || r == 0x3000;
}

// Character classes (unicode.IsLetter and friends), by general category.
bool IsLetter(char32_t r);  // L
bool IsDigit(char32_t r);   // Nd
bool IsNumber(char32_t r);  // N
bool IsUpper(char32_t r);   // Lu
bool IsLower(char32_t r);   // Ll
bool IsPunct(char32_t r);   // P
// L, M, N, P, S or U+0020: what %q and Quote leave unescaped.
bool IsPrint(char32_t r);

// Simple (one to one) case mapping of one code point; ß stays ß.
char32_t ToUpper(char32_t r);
char32_t ToLower(char32_t r);

// s without leading and trailing White_Space.
std::string_view TrimSpace(std::string_view s);

// The runs of s between White_Space (strings.Fields); none for blank s.
std::vector<std::string_view> Fields(std::string_view s);

// strings.ToUpper / ToLower: per code point; bad bytes become U+FFFD.
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);

// strings.EqualFold: equal under simple case folding.
bool EqualFold(std::string_view a, std::string_view b);

// Equal when ASCII letters are compared without case; other bytes exactly.
// For keywords and identifiers, where the Unicode fold would be wrong.
inline bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Accent folding: NFD, drop nonspacing marks (Mn), NFC ("José" → "Jose").
// Bad bytes become U+FFFD.
std::string RemoveAccents(std::string_view s);

}  // namespace vesk::text
