// Compares addresses, prefixes and host:port splitting with outputs recorded
// once from Go's net and net/netip (golden_cases.inc).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/net/ip/addr.h"
#include "vesk/net/ip/hostport.h"
#include "vesk/net/ip/prefix.h"
#include "vesk/text/gofmt.h"

namespace vesk::net::ip {
namespace {

struct GoldenAddr {
  std::string_view in, out;
};
struct GoldenPrefix {
  std::string_view in, out;
};
struct GoldenSplit {
  std::string_view in, out;
};
struct GoldenJoin {
  std::string_view host, port, out;
};

#include "vesk/net/ip/golden_cases.inc"

std::string Flag(bool b) { return b ? "1" : "0"; }

std::string Hex(const std::array<uint8_t, 16>& b) {
  std::string s;
  char buf[3];
  for (uint8_t x : b) {
    std::snprintf(buf, sizeof buf, "%02x", x);
    s += buf;
  }
  return s;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '|';
    out += p;
  }
  return out;
}

std::string Dump(const Addr& a) {
  return Join({
      "string=" + a.String(), "bits=" + std::to_string(a.BitLen()), "zone=" + a.Zone(), "is4=" + Flag(a.Is4()),
      "is6=" + Flag(a.Is6()), "is4in6=" + Flag(a.Is4In6()), "unmap=" + a.Unmap().String(),
      "loop=" + Flag(a.IsLoopback()), "priv=" + Flag(a.IsPrivate()), "llu=" + Flag(a.IsLinkLocalUnicast()),
      "unspec=" + Flag(a.IsUnspecified()), "mc=" + Flag(a.IsMulticast()), "llmc=" + Flag(a.IsLinkLocalMulticast()),
      "ilmc=" + Flag(a.IsInterfaceLocalMulticast()), "global=" + Flag(a.IsGlobalUnicast()), "as16=" + Hex(a.As16()),
  });
}

TEST(IPGolden, ParseAddrAndClassesMatchGo) {
  for (const GoldenAddr& c : kGoldenAddr) {
    auto a = ParseAddr(c.in);
    EXPECT_EQ(a ? Dump(*a) : "error: " + a.error().Text(), c.out) << text::Quote(c.in);
  }
}

TEST(IPGolden, ParsePrefixContainsAndOverlapsMatchGo) {
  std::vector<Prefix> valid;
  for (const GoldenPrefix& c : kGoldenPrefix) {
    if (auto p = ParsePrefix(c.in)) valid.push_back(*p);
  }
  for (const GoldenPrefix& c : kGoldenPrefix) {
    auto p = ParsePrefix(c.in);
    if (!p) {
      EXPECT_EQ("error: " + p.error().Text(), c.out) << text::Quote(c.in);
      continue;
    }
    std::string contains, overlaps;
    for (std::string_view probe : kProbes) contains += Flag(p->Contains(*ParseAddr(probe)));
    for (const Prefix& o : valid) overlaps += Flag(p->Overlaps(o));
    EXPECT_EQ(Join({"string=" + p->String(), "bits=" + std::to_string(p->Bits()), "addr=" + p->addr().String(),
                    "masked=" + p->Masked().String(), "single=" + Flag(p->IsSingleIP()), "contains=" + contains,
                    "overlaps=" + overlaps}),
              c.out)
        << text::Quote(c.in);
  }
}

TEST(IPGolden, SplitAndJoinHostPortMatchGo) {
  for (const GoldenSplit& c : kGoldenSplit) {
    auto hp = SplitHostPort(c.in);
    EXPECT_EQ(hp ? "host=" + hp->Host + "|port=" + hp->Port : "error: " + hp.error().Text(), c.out)
        << text::Quote(c.in);
  }
  for (const GoldenJoin& c : kGoldenJoin) EXPECT_EQ(JoinHostPort(c.host, c.port), c.out);
}

}  // namespace
}  // namespace vesk::net::ip
