// "host:port" texts as Go's net.SplitHostPort and net.JoinHostPort read and
// write them ("[::1]:80" for IPv6 hosts). No name is resolved and the port is
// not checked to be a number.
//
// Pure functions; the error node is immutable.
#pragma once

#include <string>
#include <string_view>

#include "vesk/errorx/error.h"

namespace vesk::net::ip {

// A malformed address: "address ADDR: REASON" (Go's net.AddrError).
class AddrError final : public errorx::ErrorNode {
 public:
  AddrError(std::string err, std::string addr) : Err(std::move(err)), Addr(std::move(addr)) {}
  std::string Err;   // "missing port in address"
  std::string Addr;  // the text given
  std::string Text() const override;
  errorx::Kind kind() const override { return errorx::Kind::Invalid; }
  std::string_view TypeName() const override { return "*net.AddrError"; }
};

struct HostPort {
  std::string Host;  // without IPv6 brackets
  std::string Port;
};

// Splits "host:port", "[host]:port" or "[host%zone]:port".
Result<HostPort> SplitHostPort(std::string_view hostport);

// "host:port", or "[host]:port" when host holds a colon.
std::string JoinHostPort(std::string_view host, std::string_view port);

}  // namespace vesk::net::ip
