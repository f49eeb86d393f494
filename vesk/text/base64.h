// Go's encoding/base64 (Std, RawStd, URL, RawURL) and encoding/hex. The
// decoders are Go's lenient ones: '\r' and '\n' are skipped anywhere, nonzero
// trailing bits are accepted, and errors name the byte offset in the input
// ("illegal base64 data at input byte N").
//
// Thread-safe: the encodings are immutable constants.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"

namespace vesk::text::base64 {

class Encoding {
 public:
  // alphabet: 64 characters; pad: '=' or 0 for none.
  constexpr Encoding(std::string_view alphabet, char pad) : alphabet_(alphabet), pad_(pad) {
    for (auto& b : decode_) b = 0xFF;
    for (size_t i = 0; i < 64; i++) decode_[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
  }

  std::string EncodeToString(std::string_view src) const;
  Result<std::string> DecodeString(std::string_view src) const;

  // Length of the encoding of n bytes; the most bytes n characters decode to.
  size_t EncodedLen(size_t n) const { return pad_ ? (n + 2) / 3 * 4 : (n * 8 + 5) / 6; }
  size_t DecodedLen(size_t n) const { return pad_ ? n / 4 * 3 : n * 6 / 8; }

 private:
  std::string_view alphabet_;
  char pad_;
  std::array<uint8_t, 256> decode_{};
};

inline constexpr Encoding StdEncoding("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", '=');
inline constexpr Encoding RawStdEncoding("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", 0);
inline constexpr Encoding URLEncoding("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", '=');
inline constexpr Encoding RawURLEncoding("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 0);

}  // namespace vesk::text::base64

namespace vesk::text::hex {

// Lower-case hex digits of every byte.
std::string EncodeToString(std::string_view src);
// Hex digits in either case. Errors: "encoding/hex: odd length hex string",
// "encoding/hex: invalid byte: U+0067 'g'".
Result<std::string> DecodeString(std::string_view src);

}  // namespace vesk::text::hex
