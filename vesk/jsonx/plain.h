// The bytes a JSON string holds as they are, tested a word at a time: the
// reader skips them and the writer copies them.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>

namespace vesk::jsonx {

// True when the 8 bytes of w are all plain: printable ASCII other than '"'
// and '\\' (and, with html, '<', '>' and '&'). Exact for the word as a
// whole: a borrow only marks bytes above one that really matches.
inline bool PlainWord(uint64_t w, bool html) {
  constexpr uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
  uint64_t special = (w - k01 * 0x20) | ((w ^ (k01 * '"')) - k01) | ((w ^ (k01 * '\\')) - k01);
  if (html) special |= ((w ^ (k01 * '<')) - k01) | ((w ^ (k01 * '>')) - k01) | ((w ^ (k01 * '&')) - k01);
  return (((special & ~w) | w) & k80) == 0;
}

inline bool PlainByte(unsigned char c, bool html) {
  if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  return !html || (c != '<' && c != '>' && c != '&');
}

}  // namespace vesk::jsonx
