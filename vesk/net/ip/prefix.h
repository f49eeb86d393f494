// IP prefixes ("10.0.0.0/8", "2001:db8::/32") with Go's net/netip rules:
// zones refused, an IPv4 prefix never holds an IPv4-mapped IPv6 address.
//
// A Prefix is a plain value: copy it freely; not synchronized.
#pragma once

#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/net/ip/addr.h"

namespace vesk::net::ip {

class Prefix {
 public:
  // The zero Prefix: not valid (String is "invalid Prefix").
  Prefix() = default;

  const Addr& addr() const { return addr_; }
  // The prefix length, -1 when out of range for the address.
  int Bits() const { return bits_; }
  bool IsValid() const { return addr_.IsValid() && bits_ >= 0 && bits_ <= addr_.BitLen(); }
  // Whether exactly one address is covered (all bits given, not /0).
  bool IsSingleIP() const { return bits_ != 0 && bits_ == addr_.BitLen(); }
  // The prefix with the host bits cleared; the zero Prefix when invalid.
  Prefix Masked() const;

  // Whether a is in the prefix: same family (IPv4-mapped is IPv6), no zone.
  bool Contains(const Addr& a) const;
  // Whether the two prefixes share an address.
  bool Overlaps(const Prefix& other) const;

  // "addr/bits", or "invalid Prefix".
  std::string String() const;

  bool operator==(const Prefix&) const = default;

 private:
  friend Prefix PrefixFrom(Addr a, int bits);

  Addr addr_;
  int bits_ = 0;
};

// A prefix of a and bits without clearing host bits; bits out of range make
// an invalid prefix. The zone is dropped.
Prefix PrefixFrom(Addr a, int bits);

// Parses "addr/bits" in CIDR form. Errors read as Go's:
// "netip.ParsePrefix("x"): no '/'".
Result<Prefix> ParsePrefix(std::string_view s);

}  // namespace vesk::net::ip
