// UTF-8 as Go's unicode/utf8 sees it: strings are bytes, a bad byte decodes
// as U+FFFD with width 1 and counts as one rune; surrogates, overlong forms
// and code points above U+10FFFF are invalid; encoding an invalid code point
// writes U+FFFD. A rune is a char32_t.
//
// Thread-safe: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::text::utf8 {

inline constexpr char32_t RuneError = 0xFFFD;  // the replacement character
inline constexpr char32_t RuneSelf = 0x80;     // runes below are one byte
inline constexpr char32_t MaxRune = 0x10FFFF;
inline constexpr int UTFMax = 4;

// A decoded rune and the number of bytes it took.
struct Decoded {
  char32_t rune;
  int size;
};

// True for code points that UTF-8 can carry: not a surrogate, ≤ U+10FFFF.
constexpr bool ValidRune(char32_t r) { return r < 0xD800 || (r > 0xDFFF && r <= MaxRune); }

// True when b can start an encoding (is not a continuation byte).
constexpr bool RuneStart(char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; }

// The first rune of s. Empty s gives {RuneError, 0}; a bad encoding
// {RuneError, 1}.
inline Decoded DecodeRune(std::string_view s) {
  if (s.empty()) return {RuneError, 0};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  const unsigned c0 = p[0];
  if (c0 < 0x80) return {c0, 1};
  if (c0 < 0xC2 || c0 > 0xF4) return {RuneError, 1};
  // The allowed range of the second byte depends on the first: it excludes
  // overlong forms, surrogates and values above U+10FFFF.
  unsigned lo = 0x80, hi = 0xBF;
  if (c0 == 0xE0) lo = 0xA0;
  else if (c0 == 0xED) hi = 0x9F;
  else if (c0 == 0xF0) lo = 0x90;
  else if (c0 == 0xF4) hi = 0x8F;
  if (n < 2 || p[1] < lo || p[1] > hi) return {RuneError, 1};
  if (c0 < 0xE0) return {((c0 & 0x1Fu) << 6) | (p[1] & 0x3Fu), 2};
  if (n < 3 || (p[2] & 0xC0) != 0x80) return {RuneError, 1};
  if (c0 < 0xF0) return {((c0 & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu), 3};
  if (n < 4 || (p[3] & 0xC0) != 0x80) return {RuneError, 1};
  return {((c0 & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu), 4};
}

// The name used across the project for DecodeRune.
inline Decoded Decode(std::string_view s) { return DecodeRune(s); }

// The last rune of s. Empty s gives {RuneError, 0}; a bad encoding
// {RuneError, 1}.
inline Decoded DecodeLastRune(std::string_view s) {
  const size_t end = s.size();
  if (end == 0) return {RuneError, 0};
  size_t start = end - 1;
  if (static_cast<unsigned char>(s[start]) < RuneSelf) return {static_cast<unsigned char>(s[start]), 1};
  // Back up over at most UTFMax-1 continuation bytes to a start byte.
  const size_t lim = end >= UTFMax ? end - UTFMax : 0;
  while (start > lim && !RuneStart(s[start])) start--;
  Decoded d = DecodeRune(s.substr(start));
  if (start + static_cast<size_t>(d.size) != end) return {RuneError, 1};
  return d;
}

// Bytes needed to encode r, or -1 if r is not a valid rune.
constexpr int RuneLen(char32_t r) {
  if (r < 0x80) return 1;
  if (r < 0x800) return 2;
  if (r >= 0xD800 && r <= 0xDFFF) return -1;
  if (r < 0x10000) return 3;
  if (r <= MaxRune) return 4;
  return -1;
}

// Writes r into buf (room for UTFMax bytes) and returns the byte count.
// An invalid rune is written as U+FFFD.
inline int EncodeRune(char* buf, char32_t r) {
  if (r < 0x80) {
    buf[0] = static_cast<char>(r);
    return 1;
  }
  if (r < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (r >> 6));
    buf[1] = static_cast<char>(0x80 | (r & 0x3F));
    return 2;
  }
  if (!ValidRune(r)) r = RuneError;
  if (r < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (r >> 12));
    buf[1] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (r & 0x3F));
    return 3;
  }
  buf[0] = static_cast<char>(0xF0 | (r >> 18));
  buf[1] = static_cast<char>(0x80 | ((r >> 12) & 0x3F));
  buf[2] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
  buf[3] = static_cast<char>(0x80 | (r & 0x3F));
  return 4;
}

// Appends the encoding of r (U+FFFD if invalid).
inline void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
    return;
  }
  char buf[UTFMax];
  out.append(buf, static_cast<size_t>(EncodeRune(buf, r)));
}

// The encoding of r as a string (U+FFFD if invalid).
inline std::string EncodeRune(char32_t r) {
  std::string s;
  AppendRune(s, r);
  return s;
}

// The number of runes in s; each bad byte counts as one.
inline size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < RuneSelf) {
      i++;
    } else {
      i += static_cast<size_t>(DecodeRune(s.substr(i)).size);
    }
    n++;
  }
  return n;
}

// True when every byte of s is below 0x80; eight bytes at a time.
inline bool IsASCII(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    __builtin_memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < n; i++) {
    if (static_cast<unsigned char>(p[i]) >= RuneSelf) return false;
  }
  return true;
}

// The byte offset at which character pos begins (a bad byte counts as one
// character); the byte length when pos is at or past the character count,
// 0 when pos is negative.
inline size_t RuneOffset(std::string_view s, int64_t pos) {
  if (pos <= 0) return 0;
  size_t i = 0;
  for (int64_t n = 0; n < pos; n++) {
    if (i >= s.size()) return s.size();
    if (static_cast<unsigned char>(s[i]) < RuneSelf) {
      i++;
    } else {
      i += static_cast<size_t>(DecodeRune(s.substr(i)).size);
    }
  }
  return i;
}

// True when s is entirely valid UTF-8.
inline bool ValidString(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < RuneSelf) {
      i++;
      continue;
    }
    Decoded d = DecodeRune(s.substr(i));
    if (d.size == 1) return false;  // only a bad encoding is one byte here
    i += static_cast<size_t>(d.size);
  }
  return true;
}

}  // namespace vesk::text::utf8
