// IP addresses as values with Go's net/netip behaviour: IPv4, IPv6 with an
// optional zone, IPv4-mapped IPv6 kept apart from IPv4 (Unmap joins them),
// Go's texts ("::ffff:1.2.3.4", "fe80::1%eth0", "invalid IP") and address
// classes. The egress policy of the HTTP client and the server judge peers
// with these; a policy must Unmap first, since "::ffff:127.0.0.1" is an
// IPv6 address and not a loopback one.
//
// An Addr is a plain value: copy it freely; not synchronized.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"

namespace vesk::net::ip {

class Prefix;

// Why ParseAddr failed: "ParseAddr("x"): unable to parse IP", with the rest
// of the text where it stopped (" (at "...")") when there is one.
class ParseAddrError final : public errorx::ErrorNode {
 public:
  ParseAddrError(std::string in, std::string msg, std::string at)
      : in_(std::move(in)), msg_(std::move(msg)), at_(std::move(at)) {}
  std::string Text() const override;
  errorx::Kind kind() const override { return errorx::Kind::Invalid; }
  std::string_view TypeName() const override { return "netip.parseAddrError"; }

 private:
  std::string in_, msg_, at_;
};

class Addr {
 public:
  // The zero Addr: not an address at all (String is "invalid IP").
  Addr() = default;

  bool IsValid() const { return family_ != Family::Zero; }
  // 32 for IPv4, 128 for IPv6 (IPv4-mapped included), 0 for the zero Addr.
  int BitLen() const;
  const std::string& Zone() const { return zone_; }

  bool Is4() const { return family_ == Family::V4; }
  bool Is6() const { return family_ == Family::V6; }
  // An IPv6 address of the form ::ffff:a.b.c.d.
  bool Is4In6() const { return Is6() && hi_ == 0 && lo_ >> 32 == 0xffff; }
  // The IPv4 address inside an IPv4-mapped one (its zone dropped), else
  // the address unchanged.
  Addr Unmap() const;
  // The same IPv6 address with this zone ("" removes it); IPv4 unchanged.
  Addr WithZone(std::string zone) const;

  bool IsLoopback() const;          // 127.0.0.0/8, ::1
  bool IsPrivate() const;           // 10/8, 172.16/12, 192.168/16, fc00::/7
  bool IsLinkLocalUnicast() const;  // 169.254/16, fe80::/10
  bool IsUnspecified() const;       // 0.0.0.0, ::
  bool IsMulticast() const;         // 224/4, ff00::/8
  bool IsLinkLocalMulticast() const;       // 224.0.0/24, ff02::/16
  bool IsInterfaceLocalMulticast() const;  // ff01::/16
  // Anything but the zero Addr, unspecified, broadcast (IPv4), loopback,
  // multicast and link-local unicast; private addresses count as global.
  bool IsGlobalUnicast() const;

  // IPv4 (or IPv4-mapped) bytes; zeros for IPv6 and the zero Addr.
  std::array<uint8_t, 4> As4() const;
  // 16 bytes; IPv4 as IPv4-mapped IPv6; the zone left out.
  std::array<uint8_t, 16> As16() const;

  // "1.2.3.4", "2001:db8::1" (RFC 5952), "::ffff:1.2.3.4", "fe80::1%eth0",
  // or "invalid IP" for the zero Addr.
  std::string String() const;
  void AppendTo(std::string& out) const;

  // The prefix of the top bits of the address (host bits cleared).
  Result<Prefix> MakePrefix(int bits) const;

  // Orders by bit length, then address, then zone.
  int Compare(const Addr& other) const;
  bool operator==(const Addr&) const = default;

 private:
  friend Addr AddrFrom4(std::array<uint8_t, 4> b);
  friend Addr AddrFrom16(std::array<uint8_t, 16> b);
  friend class Prefix;

  enum class Family : uint8_t { Zero, V4, V6 };

  uint8_t V4(int i) const { return static_cast<uint8_t>(lo_ >> ((3 - i) * 8)); }
  uint16_t V6u16(int i) const { return static_cast<uint16_t>((i < 4 ? hi_ : lo_) >> ((3 - (i & 3)) * 16)); }

  // The 128 bits in network order; IPv4 is stored IPv4-mapped.
  uint64_t hi_ = 0;
  uint64_t lo_ = 0;
  Family family_ = Family::Zero;
  std::string zone_;  // IPv6 only
};

Addr AddrFrom4(std::array<uint8_t, 4> b);
Addr AddrFrom16(std::array<uint8_t, 16> b);
Addr IPv4Unspecified();
Addr IPv6Unspecified();

// Parses "1.2.3.4", "2001:db8::1", "::ffff:1.2.3.4" or "fe80::1%eth0". IPv4
// fields are decimal without leading zeros.
Result<Addr> ParseAddr(std::string_view s);

}  // namespace vesk::net::ip
