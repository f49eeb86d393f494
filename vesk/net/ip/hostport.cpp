#include "vesk/net/ip/hostport.h"

#include <memory>

namespace vesk::net::ip {

std::string AddrError::Text() const {
  if (Addr.empty()) return Err;
  return "address " + Addr + ": " + Err;
}

namespace {

[[gnu::cold]] Error AddrErr(std::string_view addr, std::string_view why) {
  return Error(std::make_shared<AddrError>(std::string(why), std::string(addr)));
}

constexpr std::string_view kMissingPort = "missing port in address";
constexpr std::string_view kTooManyColons = "too many colons in address";

}  // namespace

Result<HostPort> SplitHostPort(std::string_view hostport) {
  // The port starts after the last colon.
  const size_t i = hostport.rfind(':');
  if (i == std::string_view::npos) return std::unexpected(AddrErr(hostport, kMissingPort));

  std::string_view host;
  size_t j = 0, k = 0;  // no "[" before j, no "]" before k
  if (hostport[0] == '[') {
    // The first "]" must come just before the last ":".
    const size_t end = hostport.find(']');
    if (end == std::string_view::npos) return std::unexpected(AddrErr(hostport, "missing ']' in address"));
    if (end + 1 == hostport.size()) return std::unexpected(AddrErr(hostport, kMissingPort));
    if (end + 1 != i) {
      return std::unexpected(AddrErr(hostport, hostport[end + 1] == ':' ? kTooManyColons : kMissingPort));
    }
    host = hostport.substr(1, end - 1);
    j = 1;
    k = end + 1;
  } else {
    host = hostport.substr(0, i);
    if (host.find(':') != std::string_view::npos) return std::unexpected(AddrErr(hostport, kTooManyColons));
  }
  if (hostport.find('[', j) != std::string_view::npos) {
    return std::unexpected(AddrErr(hostport, "unexpected '[' in address"));
  }
  if (hostport.find(']', k) != std::string_view::npos) {
    return std::unexpected(AddrErr(hostport, "unexpected ']' in address"));
  }
  return HostPort{std::string(host), std::string(hostport.substr(i + 1))};
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  // A host with a colon is taken for an IPv6 literal.
  std::string s;
  s.reserve(host.size() + port.size() + 3);
  if (host.find(':') != std::string_view::npos) {
    s += '[';
    s += host;
    s += "]:";
  } else {
    s += host;
    s += ':';
  }
  s += port;
  return s;
}

}  // namespace vesk::net::ip
