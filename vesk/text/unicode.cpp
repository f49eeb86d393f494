#include "vesk/text/unicode.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include "vesk/text/utf8.h"

namespace vesk::text {

namespace {

UChar32 ToICU(char32_t r) { return static_cast<UChar32>(r); }

bool InCategories(char32_t r, uint32_t mask) {
  if (r > utf8::MaxRune) return false;
  return (U_GET_GC_MASK(ToICU(r)) & mask) != 0;
}

template <class F>
std::string MapRunes(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < utf8::RuneSelf) {
      out.push_back(static_cast<char>(f(c)));
      i++;
      continue;
    }
    utf8::Decoded d = utf8::DecodeRune(s.substr(i));
    utf8::AppendRune(out, f(d.rune));
    i += static_cast<size_t>(d.size);
  }
  return out;
}

// UTF-8 → UTF-16 with bad bytes as U+FFFD.
std::u16string ToUTF16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    utf8::Decoded d = utf8::DecodeRune(s.substr(i));
    i += static_cast<size_t>(d.size);
    if (d.rune < 0x10000) {
      out.push_back(static_cast<char16_t>(d.rune));
    } else {
      out.push_back(static_cast<char16_t>(0xD7C0 + (d.rune >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (d.rune & 0x3FF)));
    }
  }
  return out;
}

std::string ToUTF8(const char16_t* p, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; i++) {
    char32_t r = p[i];
    if (r >= 0xD800 && r < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000) {
      r = 0x10000 + ((r - 0xD800) << 10) + (p[i + 1] - 0xDC00);
      i++;
    }
    utf8::AppendRune(out, r);
  }
  return out;
}

// Runs one ICU normalizer over UTF-16 text.
bool Normalize(const UNormalizer2* norm, std::u16string& text) {
  UErrorCode ec = U_ZERO_ERROR;
  int32_t len = static_cast<int32_t>(text.size());
  std::u16string out(text.size() + 16, u'\0');
  int32_t n = unorm2_normalize(norm, reinterpret_cast<const UChar*>(text.data()), len,
                               reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &ec);
  if (ec == U_BUFFER_OVERFLOW_ERROR) {
    ec = U_ZERO_ERROR;
    out.assign(static_cast<size_t>(n), u'\0');
    n = unorm2_normalize(norm, reinterpret_cast<const UChar*>(text.data()), len, reinterpret_cast<UChar*>(out.data()),
                         static_cast<int32_t>(out.size()), &ec);
  }
  if (U_FAILURE(ec)) return false;
  out.resize(static_cast<size_t>(n));
  text = std::move(out);
  return true;
}

}  // namespace

bool IsLetter(char32_t r) {
  if (r < 0x80) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  return InCategories(r, U_GC_L_MASK);
}
bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return InCategories(r, U_GC_ND_MASK);
}
bool IsNumber(char32_t r) { return InCategories(r, U_GC_N_MASK); }
bool IsUpper(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z';
  return InCategories(r, U_GC_LU_MASK);
}
bool IsLower(char32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z';
  return InCategories(r, U_GC_LL_MASK);
}
bool IsPunct(char32_t r) { return InCategories(r, U_GC_P_MASK); }
bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  return InCategories(r, U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK);
}

char32_t ToUpper(char32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z' ? r - 32 : r;
  if (r > utf8::MaxRune) return r;
  return static_cast<char32_t>(u_toupper(ToICU(r)));
}

char32_t ToLower(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r + 32 : r;
  if (r > utf8::MaxRune) return r;
  return static_cast<char32_t>(u_tolower(ToICU(r)));
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    utf8::Decoded d = utf8::DecodeRune(s);
    if (!IsSpace(d.rune)) break;
    s.remove_prefix(static_cast<size_t>(d.size));
  }
  while (!s.empty()) {
    utf8::Decoded d = utf8::DecodeLastRune(s);
    if (!IsSpace(d.rune)) break;
    s.remove_suffix(static_cast<size_t>(d.size));
  }
  return s;
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    utf8::Decoded d = utf8::DecodeRune(s.substr(i));
    if (IsSpace(d.rune)) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += static_cast<size_t>(d.size);
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::string ToUpper(std::string_view s) {
  return MapRunes(s, [](char32_t r) { return ToUpper(r); });
}

std::string ToLower(std::string_view s) {
  return MapRunes(s, [](char32_t r) { return ToLower(r); });
}

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    utf8::Decoded ra = utf8::DecodeRune(a.substr(i));
    utf8::Decoded rb = utf8::DecodeRune(b.substr(j));
    i += static_cast<size_t>(ra.size);
    j += static_cast<size_t>(rb.size);
    if (ra.rune == rb.rune) continue;
    if (u_foldCase(ToICU(ra.rune), U_FOLD_CASE_DEFAULT) != u_foldCase(ToICU(rb.rune), U_FOLD_CASE_DEFAULT)) {
      return false;
    }
  }
  return i == a.size() && j == b.size();
}

std::string RemoveAccents(std::string_view s) {
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(s);
  UErrorCode ec = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&ec);
  const UNormalizer2* nfc = unorm2_getNFCInstance(&ec);
  std::u16string text = ToUTF16(s);
  if (U_FAILURE(ec) || !Normalize(nfd, text)) return utf8::ValidString(s) ? std::string(s) : ToUTF8(text.data(), text.size());
  std::u16string kept;
  kept.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    char16_t units[2];
    size_t n = 0;
    U16_APPEND_UNSAFE(units, n, c);
    kept.append(units, n);
  }
  Normalize(nfc, kept);
  return ToUTF8(kept.data(), kept.size());
}

}  // namespace vesk::text
