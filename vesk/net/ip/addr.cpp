#include "vesk/net/ip/addr.h"

#include <memory>

#include "vesk/net/ip/prefix.h"
#include "vesk/text/gofmt.h"

namespace vesk::net::ip {

std::string ParseAddrError::Text() const {
  std::string s = "ParseAddr(" + text::Quote(in_) + "): " + msg_;
  if (!at_.empty()) s += " (at " + text::Quote(at_) + ")";
  return s;
}

Addr AddrFrom4(std::array<uint8_t, 4> b) {
  Addr a;
  a.family_ = Addr::Family::V4;
  a.lo_ = 0xffff00000000ULL | uint64_t{b[0]} << 24 | uint64_t{b[1]} << 16 | uint64_t{b[2]} << 8 | b[3];
  return a;
}

Addr AddrFrom16(std::array<uint8_t, 16> b) {
  Addr a;
  a.family_ = Addr::Family::V6;
  for (int i = 0; i < 8; i++) {
    a.hi_ = a.hi_ << 8 | b[i];
    a.lo_ = a.lo_ << 8 | b[i + 8];
  }
  return a;
}

Addr IPv4Unspecified() { return AddrFrom4({}); }
Addr IPv6Unspecified() { return AddrFrom16({}); }

int Addr::BitLen() const {
  switch (family_) {
    case Family::Zero:
      return 0;
    case Family::V4:
      return 32;
    case Family::V6:
      return 128;
  }
  return 0;
}

Addr Addr::Unmap() const {
  if (!Is4In6()) return *this;
  Addr a = *this;
  a.family_ = Family::V4;
  a.zone_.clear();
  return a;
}

Addr Addr::WithZone(std::string zone) const {
  if (!Is6()) return *this;
  Addr a = *this;
  a.zone_ = std::move(zone);
  return a;
}

bool Addr::IsLoopback() const {
  if (Is4()) return V4(0) == 127;
  if (Is6()) return hi_ == 0 && lo_ == 1;
  return false;
}

bool Addr::IsPrivate() const {
  if (Is4()) return V4(0) == 10 || (V4(0) == 172 && (V4(1) & 0xf0) == 16) || (V4(0) == 192 && V4(1) == 168);
  if (Is6()) return (hi_ >> 56 & 0xfe) == 0xfc;
  return false;
}

bool Addr::IsLinkLocalUnicast() const {
  if (Is4()) return V4(0) == 169 && V4(1) == 254;
  if (Is6()) return (V6u16(0) & 0xffc0) == 0xfe80;
  return false;
}

bool Addr::IsUnspecified() const { return *this == IPv4Unspecified() || *this == IPv6Unspecified(); }

bool Addr::IsMulticast() const {
  if (Is4()) return (V4(0) & 0xf0) == 0xe0;
  if (Is6()) return hi_ >> 56 == 0xff;
  return false;
}

bool Addr::IsLinkLocalMulticast() const {
  if (Is4()) return V4(0) == 224 && V4(1) == 0 && V4(2) == 0;
  if (Is6()) return (V6u16(0) & 0xff0f) == 0xff02;
  return false;
}

bool Addr::IsInterfaceLocalMulticast() const {
  if (Is6() && !Is4In6()) return (V6u16(0) & 0xff0f) == 0xff01;
  return false;
}

bool Addr::IsGlobalUnicast() const {
  if (!IsValid()) return false;
  if (Is4() && (*this == IPv4Unspecified() || *this == AddrFrom4({255, 255, 255, 255}))) return false;
  return *this != IPv6Unspecified() && !IsLoopback() && !IsMulticast() && !IsLinkLocalUnicast();
}

std::array<uint8_t, 4> Addr::As4() const {
  std::array<uint8_t, 4> b{};
  if (Is4() || Is4In6()) {
    for (int i = 0; i < 4; i++) b[i] = V4(i);
  }
  return b;
}

std::array<uint8_t, 16> Addr::As16() const {
  std::array<uint8_t, 16> b{};
  for (int i = 0; i < 8; i++) {
    b[i] = static_cast<uint8_t>(hi_ >> ((7 - i) * 8));
    b[i + 8] = static_cast<uint8_t>(lo_ >> ((7 - i) * 8));
  }
  return b;
}

namespace {

constexpr char kDigits[] = "0123456789abcdef";

void AppendDecimal(std::string& out, uint8_t x) {
  if (x >= 100) out += kDigits[x / 100];
  if (x >= 10) out += kDigits[x / 10 % 10];
  out += kDigits[x % 10];
}

void AppendHex(std::string& out, uint16_t x) {
  if (x >= 0x1000) out += kDigits[x >> 12];
  if (x >= 0x100) out += kDigits[x >> 8 & 0xf];
  if (x >= 0x10) out += kDigits[x >> 4 & 0xf];
  out += kDigits[x & 0xf];
}

}  // namespace

void Addr::AppendTo(std::string& out) const {
  auto append4 = [&] {
    for (int i = 0; i < 4; i++) {
      if (i > 0) out += '.';
      AppendDecimal(out, V4(i));
    }
  };
  if (family_ == Family::Zero) return;
  if (Is4() || Is4In6()) {
    if (Is4In6()) out += "::ffff:";
    append4();
  } else {
    // RFC 5952: the longest run of two or more zero fields (the first of
    // equal runs) becomes "::".
    int zero_start = -1, zero_end = -1;
    for (int i = 0; i < 8; i++) {
      int j = i;
      while (j < 8 && V6u16(j) == 0) j++;
      if (j - i >= 2 && j - i > zero_end - zero_start) {
        zero_start = i;
        zero_end = j;
      }
    }
    for (int i = 0; i < 8; i++) {
      if (i == zero_start) {
        out += "::";
        i = zero_end;
        if (i >= 8) break;
      } else if (i > 0) {
        out += ':';
      }
      AppendHex(out, V6u16(i));
    }
  }
  if (!zone_.empty()) {
    out += '%';
    out += zone_;
  }
}

std::string Addr::String() const {
  if (!IsValid()) return "invalid IP";
  std::string s;
  s.reserve(48);
  AppendTo(s);
  return s;
}

int Addr::Compare(const Addr& other) const {
  const int f1 = BitLen(), f2 = other.BitLen();
  if (f1 != f2) return f1 < f2 ? -1 : 1;
  if (hi_ != other.hi_) return hi_ < other.hi_ ? -1 : 1;
  if (lo_ != other.lo_) return lo_ < other.lo_ ? -1 : 1;
  if (Is6()) {
    const int c = zone_.compare(other.zone_);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

namespace {

[[gnu::cold]] Error ParseErr(std::string_view in, std::string msg, std::string_view at = {}) {
  return Error(std::make_shared<ParseAddrError>(std::string(in), std::move(msg), std::string(at)));
}

Result<Addr> ParseIPv4(std::string_view s) {
  std::array<uint8_t, 4> fields{};
  int val = 0, pos = 0, digits = 0;
  for (size_t i = 0; i < s.size(); i++) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (digits == 1 && val == 0) return std::unexpected(ParseErr(s, "IPv4 field has octet with leading zero"));
      val = val * 10 + (c - '0');
      digits++;
      if (val > 255) return std::unexpected(ParseErr(s, "IPv4 field has value >255"));
    } else if (c == '.') {
      if (i == 0 || i == s.size() - 1 || s[i - 1] == '.') {
        return std::unexpected(ParseErr(s, "IPv4 field must have at least one digit", s.substr(i)));
      }
      if (pos == 3) return std::unexpected(ParseErr(s, "IPv4 address too long"));
      fields[pos++] = static_cast<uint8_t>(val);
      val = 0;
      digits = 0;
    } else {
      return std::unexpected(ParseErr(s, "unexpected character", s.substr(i)));
    }
  }
  if (pos < 3) return std::unexpected(ParseErr(s, "IPv4 address too short"));
  fields[3] = static_cast<uint8_t>(val);
  return AddrFrom4(fields);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<Addr> ParseIPv6(std::string_view in) {
  std::string_view s = in;
  std::string_view zone;
  if (const size_t pct = s.find('%'); pct != std::string_view::npos) {
    zone = s.substr(pct + 1);
    s = s.substr(0, pct);
    if (zone.empty()) return std::unexpected(ParseErr(in, "zone must be a non-empty string"));
  }

  std::array<uint8_t, 16> ip{};
  int ellipsis = -1;  // byte position of "::" in ip
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    ellipsis = 0;
    s = s.substr(2);
    if (s.empty()) return IPv6Unspecified().WithZone(std::string(zone));
  }

  int i = 0;
  while (i < 16) {
    size_t off = 0;
    uint32_t acc = 0;
    for (; off < s.size(); off++) {
      const int h = HexValue(s[off]);
      if (h < 0) break;
      acc = (acc << 4) + static_cast<uint32_t>(h);
      if (acc > 0xffff) return std::unexpected(ParseErr(in, "IPv6 field has value >=2^16", s));
    }
    if (off == 0) {
      return std::unexpected(ParseErr(in, "each colon-separated field must have at least one digit", s));
    }

    // A dot means the last 32 bits are written as IPv4.
    if (off < s.size() && s[off] == '.') {
      if (ellipsis < 0 && i != 12) {
        return std::unexpected(
            ParseErr(in, "embedded IPv4 address must replace the final 2 fields of the address", s));
      }
      if (i + 4 > 16) {
        return std::unexpected(
            ParseErr(in, "too many hex fields to fit an embedded IPv4 at the end of the address", s));
      }
      auto ip4 = ParseIPv4(s);
      if (!ip4) return std::unexpected(ParseErr(in, ip4.error().Text(), s));
      const auto b = ip4->As4();
      for (int k = 0; k < 4; k++) ip[i + k] = b[k];
      s = {};
      i += 4;
      break;
    }

    ip[i] = static_cast<uint8_t>(acc >> 8);
    ip[i + 1] = static_cast<uint8_t>(acc);
    i += 2;

    s = s.substr(off);
    if (s.empty()) break;
    if (s[0] != ':') return std::unexpected(ParseErr(in, "unexpected character, want colon", s));
    if (s.size() == 1) return std::unexpected(ParseErr(in, "colon must be followed by more characters", s));
    s = s.substr(1);
    if (s[0] == ':') {
      if (ellipsis >= 0) return std::unexpected(ParseErr(in, "multiple :: in address", s));
      ellipsis = i;
      s = s.substr(1);
      if (s.empty()) break;
    }
  }

  if (!s.empty()) return std::unexpected(ParseErr(in, "trailing garbage after address", s));

  if (i < 16) {
    if (ellipsis < 0) return std::unexpected(ParseErr(in, "address string too short"));
    // Move the fields after "::" to the end and zero the gap.
    const int n = 16 - i;
    for (int j = i - 1; j >= ellipsis; j--) ip[j + n] = ip[j];
    for (int j = ellipsis + n - 1; j >= ellipsis; j--) ip[j] = 0;
  } else if (ellipsis >= 0) {
    return std::unexpected(ParseErr(in, "the :: must expand to at least one field of zeros"));
  }
  return AddrFrom16(ip).WithZone(std::string(zone));
}

}  // namespace

Result<Addr> ParseAddr(std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '.':
        return ParseIPv4(s);
      case ':':
        return ParseIPv6(s);
      case '%':
        // Likely an IPv6 zone with the address left out.
        return std::unexpected(ParseErr(s, "missing IPv6 address"));
      default:
        break;
    }
  }
  return std::unexpected(ParseErr(s, "unable to parse IP"));
}

}  // namespace vesk::net::ip
