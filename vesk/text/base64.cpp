#include "vesk/text/base64.h"

#include "vesk/text/gofmt.h"
#include "vesk/text/text_error.h"

namespace vesk::text::base64 {

namespace {

[[gnu::cold]] errorx::Error Corrupt(size_t offset) {
  return detail::MakeError("illegal base64 data at input byte " + std::to_string(offset),
                           "base64.CorruptInputError");
}

bool IsNewline(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::string Encoding::EncodeToString(std::string_view src) const {
  std::string out;
  out.reserve(EncodedLen(src.size()));
  const auto* s = reinterpret_cast<const unsigned char*>(src.data());
  size_t i = 0;
  for (; i + 3 <= src.size(); i += 3) {
    uint32_t v = uint32_t{s[i]} << 16 | uint32_t{s[i + 1]} << 8 | s[i + 2];
    out.push_back(alphabet_[v >> 18 & 0x3F]);
    out.push_back(alphabet_[v >> 12 & 0x3F]);
    out.push_back(alphabet_[v >> 6 & 0x3F]);
    out.push_back(alphabet_[v & 0x3F]);
  }
  size_t rest = src.size() - i;
  if (rest == 0) return out;
  uint32_t v = uint32_t{s[i]} << 16;
  if (rest == 2) v |= uint32_t{s[i + 1]} << 8;
  out.push_back(alphabet_[v >> 18 & 0x3F]);
  out.push_back(alphabet_[v >> 12 & 0x3F]);
  if (rest == 2) {
    out.push_back(alphabet_[v >> 6 & 0x3F]);
    if (pad_) out.push_back(pad_);
  } else if (pad_) {
    out.push_back(pad_);
    out.push_back(pad_);
  }
  return out;
}

Result<std::string> Encoding::DecodeString(std::string_view src) const {
  std::string out;
  out.reserve(src.size() / 4 * 3 + 3);
  size_t si = 0;
  const size_t n = src.size();
  // One quantum of up to 4 characters per round, as Go's decodeQuantum.
  while (si < n) {
    // Fast path: runs of whole quanta of alphabet characters (invalid ones
    // are 0xFF in decode_), decoded through a small buffer.
    const auto* p = reinterpret_cast<const unsigned char*>(src.data());
    while (si + 4 <= n) {
      char buf[3 * 64];
      char* w = buf;
      while (si + 4 <= n && w < buf + sizeof buf) {
        const uint8_t a = decode_[p[si]], b = decode_[p[si + 1]], c = decode_[p[si + 2]], d = decode_[p[si + 3]];
        if ((a | b | c | d) & 0xC0) break;
        const uint32_t v = uint32_t{a} << 18 | uint32_t{b} << 12 | uint32_t{c} << 6 | d;
        w[0] = static_cast<char>(v >> 16);
        w[1] = static_cast<char>(v >> 8);
        w[2] = static_cast<char>(v);
        w += 3;
        si += 4;
      }
      out.append(buf, w);
      if (w < buf + sizeof buf) break;  // stopped at something else
    }
    if (si == n) return out;
    uint8_t dbuf[4] = {0, 0, 0, 0};
    int dlen = 4;
    bool trailingGarbage = false;
    size_t garbageAt = 0;
    for (int j = 0; j < 4; j++) {
      if (si == n) {
        if (j == 0) return out;
        if (j == 1 || pad_ != 0) return std::unexpected(Corrupt(si - static_cast<size_t>(j)));
        dlen = j;
        break;
      }
      const char in = src[si++];
      const uint8_t v = decode_[static_cast<unsigned char>(in)];
      if (v != 0xFF) {
        dbuf[j] = v;
        continue;
      }
      if (IsNewline(in)) {
        j--;
        continue;
      }
      if (pad_ == 0 || in != pad_) return std::unexpected(Corrupt(si - 1));
      // Padding: the end of the data.
      if (j < 2) return std::unexpected(Corrupt(si - 1));
      if (j == 2) {
        // "==" is expected; the first '=' is consumed.
        while (si < n && IsNewline(src[si])) si++;
        if (si == n) return std::unexpected(Corrupt(n));
        if (src[si] != pad_) return std::unexpected(Corrupt(si - 1));
        si++;
      }
      while (si < n && IsNewline(src[si])) si++;
      if (si < n) {
        trailingGarbage = true;
        garbageAt = si;
      }
      dlen = j;
      break;
    }
    const uint32_t val = uint32_t{dbuf[0]} << 18 | uint32_t{dbuf[1]} << 12 | uint32_t{dbuf[2]} << 6 | dbuf[3];
    // Nonzero trailing bits are accepted, as Go's non-strict decoder does.
    if (dlen >= 2) out.push_back(static_cast<char>(val >> 16));
    if (dlen >= 3) out.push_back(static_cast<char>(val >> 8));
    if (dlen >= 4) out.push_back(static_cast<char>(val));
    if (trailingGarbage) return std::unexpected(Corrupt(garbageAt));
  }
  return out;
}

}  // namespace vesk::text::base64

namespace vesk::text::hex {

namespace {

constexpr char kHex[] = "0123456789abcdef";

int FromHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[gnu::cold]] errorx::Error InvalidByte(char c) {
  return detail::MakeError(
      Sprintf("encoding/hex: invalid byte: %#U", Arg::Rune(static_cast<unsigned char>(c))), "hex.InvalidByteError");
}

}  // namespace

std::string EncodeToString(std::string_view src) {
  std::string out;
  out.reserve(src.size() * 2);
  for (char c : src) {
    unsigned char b = static_cast<unsigned char>(c);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

Result<std::string> DecodeString(std::string_view src) {
  std::string out;
  out.reserve(src.size() / 2);
  size_t j = 1;
  for (; j < src.size(); j += 2) {
    int a = FromHex(src[j - 1]);
    int b = FromHex(src[j]);
    if (a < 0) return std::unexpected(InvalidByte(src[j - 1]));
    if (b < 0) return std::unexpected(InvalidByte(src[j]));
    out.push_back(static_cast<char>(a << 4 | b));
  }
  if (src.size() % 2 == 1) {
    // An invalid character is the earlier problem.
    if (FromHex(src[j - 1]) < 0) return std::unexpected(InvalidByte(src[j - 1]));
    return std::unexpected(detail::MakeError("encoding/hex: odd length hex string", "*errors.errorString"));
  }
  return out;
}

}  // namespace vesk::text::hex
