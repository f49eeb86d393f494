#include <gtest/gtest.h>

#include "vesk/net/ip/addr.h"
#include "vesk/net/ip/hostport.h"
#include "vesk/net/ip/prefix.h"

namespace vesk::net::ip {
namespace {

// What an egress policy does: unmap first, so IPv4-mapped peers are judged
// as the IPv4 address they carry.
bool PublicOnly(const Addr& raw) {
  const Addr a = raw.Unmap();
  return !(a.IsLoopback() || a.IsPrivate() || a.IsLinkLocalUnicast() || a.IsUnspecified() || a.IsMulticast());
}

TEST(Addr, MappedAddressesAreJudgedAfterUnmap) {
  struct Case {
    std::string_view in;
    bool is_public;
  };
  const Case cases[] = {
      {"8.8.8.8", true},           {"::ffff:8.8.8.8", true},          {"2001:db8::1", true},
      {"127.0.0.1", false},        {"::ffff:127.0.0.1", false},       {"::1", false},
      {"10.0.0.1", false},         {"::ffff:10.0.0.1", false},        {"fd00:ec2::254", false},
      {"169.254.169.254", false},  {"::ffff:169.254.169.254", false}, {"fe80::1%eth0", false},
      {"0.0.0.0", false},          {"::", false},                     {"::ffff:0.0.0.0", false},
      {"224.0.0.1", false},        {"ff02::1", false},
  };
  for (const Case& c : cases) {
    auto a = ParseAddr(c.in);
    ASSERT_TRUE(a) << c.in;
    EXPECT_EQ(PublicOnly(*a), c.is_public) << c.in;
  }
  // Without Unmap a mapped loopback is not a loopback (Go's rule).
  EXPECT_FALSE(ParseAddr("::ffff:127.0.0.1")->IsLoopback());
}

TEST(Addr, BytesRoundTripAndOrder) {
  const Addr v4 = AddrFrom4({192, 0, 2, 1});
  EXPECT_EQ(v4.String(), "192.0.2.1");
  EXPECT_EQ(v4.As4(), (std::array<uint8_t, 4>{192, 0, 2, 1}));
  const Addr mapped = AddrFrom16(v4.As16());
  EXPECT_TRUE(mapped.Is4In6());
  EXPECT_EQ(mapped.String(), "::ffff:192.0.2.1");
  EXPECT_EQ(mapped.Unmap(), v4);
  EXPECT_NE(mapped, v4);
  EXPECT_LT(v4.Compare(mapped), 0);  // shorter addresses sort first
  EXPECT_LT(ParseAddr("fe80::1")->Compare(*ParseAddr("fe80::1%a")), 0);
  EXPECT_EQ(Addr().String(), "invalid IP");
  EXPECT_FALSE(Addr().IsValid());
}

TEST(Prefix, MakePrefixClearsHostBitsAndChecksLength) {
  EXPECT_EQ(ParseAddr("10.1.2.3")->MakePrefix(8)->String(), "10.0.0.0/8");
  EXPECT_EQ(ParseAddr("2001:db8::1")->MakePrefix(65)->String(), "2001:db8::/65");
  EXPECT_EQ(ParseAddr("10.1.2.3")->MakePrefix(33).error().Text(), "prefix length 33 too large for IPv4");
  EXPECT_EQ(ParseAddr("::1")->MakePrefix(129).error().Text(), "prefix length 129 too large for IPv6");
  EXPECT_EQ(ParseAddr("::1")->MakePrefix(-1).error().Text(), "negative Prefix bits");
  EXPECT_EQ(PrefixFrom(*ParseAddr("1.2.3.4"), 40).String(), "invalid Prefix");
  EXPECT_EQ(Prefix().String(), "invalid Prefix");
}

TEST(HostPort, ErrorsAreAddrErrors) {
  auto r = SplitHostPort("example.com");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "address example.com: missing port in address");
  const auto* e = errorx::As<AddrError>(r.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Err, "missing port in address");
  auto v6 = SplitHostPort("[fe80::1%eth0]:8080");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->Host, "fe80::1%eth0");
  EXPECT_EQ(JoinHostPort(v6->Host, v6->Port), "[fe80::1%eth0]:8080");
}

}  // namespace
}  // namespace vesk::net::ip
