#include "vesk/net/ip/prefix.h"

#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"

namespace vesk::net::ip {

namespace {

// The first n bits of 128 set (Go's mask6; shifts of 64 or more give 0).
std::pair<uint64_t, uint64_t> Mask(int n) {
  const uint64_t hi = n <= 0 ? 0 : n >= 64 ? ~uint64_t{0} : ~(~uint64_t{0} >> n);
  const uint64_t lo = n <= 64 ? 0 : n >= 128 ? ~uint64_t{0} : ~uint64_t{0} << (128 - n);
  return {hi, lo};
}

[[gnu::cold]] Error PrefixErr(std::string_view s, std::string_view why) {
  return errorx::New("netip.ParsePrefix(" + text::Quote(s) + "): " + std::string(why), errorx::Kind::Invalid);
}

}  // namespace

Result<Prefix> Addr::MakePrefix(int bits) const {
  if (bits < 0) return std::unexpected(errorx::New("negative Prefix bits", errorx::Kind::Invalid));
  int effective = bits;
  switch (family_) {
    case Family::Zero:
      return Prefix();
    case Family::V4:
      if (bits > 32) {
        return std::unexpected(
            errorx::New("prefix length " + std::to_string(bits) + " too large for IPv4", errorx::Kind::Invalid));
      }
      effective += 96;
      break;
    case Family::V6:
      if (bits > 128) {
        return std::unexpected(
            errorx::New("prefix length " + std::to_string(bits) + " too large for IPv6", errorx::Kind::Invalid));
      }
      break;
  }
  Addr masked = *this;
  const auto [mhi, mlo] = Mask(effective);
  masked.hi_ &= mhi;
  masked.lo_ &= mlo;
  return PrefixFrom(std::move(masked), bits);
}

Prefix PrefixFrom(Addr a, int bits) {
  Prefix p;
  if (bits < 0 || bits > a.BitLen()) bits = -1;
  p.addr_ = a.WithZone("");
  p.bits_ = bits;
  return p;
}

Prefix Prefix::Masked() const {
  auto m = addr_.MakePrefix(bits_);
  return m ? *m : Prefix();
}

bool Prefix::Contains(const Addr& a) const {
  if (!IsValid() || !a.Zone().empty()) return false;
  const int f1 = addr_.BitLen(), f2 = a.BitLen();
  if (f1 == 0 || f2 == 0 || f1 != f2) return false;
  if (a.Is4()) {
    const uint32_t diff = static_cast<uint32_t>(a.lo_ ^ addr_.lo_);
    return bits_ == 0 || diff >> (32 - bits_) == 0;
  }
  const auto [mhi, mlo] = Mask(bits_);
  return ((a.hi_ ^ addr_.hi_) & mhi) == 0 && ((a.lo_ ^ addr_.lo_) & mlo) == 0;
}

bool Prefix::Overlaps(const Prefix& other) const {
  if (!IsValid() || !other.IsValid()) return false;
  if (*this == other) return true;
  if (addr_.Is4() != other.addr_.Is4()) return false;
  const int min_bits = std::min(bits_, other.bits_);
  if (min_bits == 0) return true;
  auto a = addr_.MakePrefix(min_bits);
  auto b = other.addr_.MakePrefix(min_bits);
  return a && b && a->addr_ == b->addr_;
}

std::string Prefix::String() const {
  if (!IsValid()) return "invalid Prefix";
  std::string s = addr_.String();
  s += '/';
  s += std::to_string(bits_);
  return s;
}

Result<Prefix> ParsePrefix(std::string_view s) {
  const size_t slash = s.rfind('/');
  if (slash == std::string_view::npos) return std::unexpected(PrefixErr(s, "no '/'"));
  auto a = ParseAddr(s.substr(0, slash));
  if (!a) return std::unexpected(PrefixErr(s, a.error().Text()));
  if (a->Is6() && !a->Zone().empty()) {
    return std::unexpected(PrefixErr(s, "IPv6 zones cannot be present in a prefix"));
  }
  const std::string_view bits_text = s.substr(slash + 1);
  auto bits = text::Atoi(bits_text);
  if (!bits) return std::unexpected(PrefixErr(s, "bad bits after slash: " + text::Quote(bits_text)));
  const int max_bits = a->Is6() ? 128 : 32;
  if (*bits < 0 || *bits > max_bits) return std::unexpected(PrefixErr(s, "prefix length out of range"));
  return PrefixFrom(std::move(*a), static_cast<int>(*bits));
}

}  // namespace vesk::net::ip
