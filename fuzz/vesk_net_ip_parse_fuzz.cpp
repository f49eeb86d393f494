// Fuzzes address, prefix and host:port parsing: no crash, and what parses
// prints to a text that parses to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vesk/net/ip/addr.h"
#include "vesk/net/ip/hostport.h"
#include "vesk/net/ip/prefix.h"

using namespace vesk::net::ip;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto a = ParseAddr(in)) {
    auto again = ParseAddr(a->String());
    Check(again.has_value() && *again == *a);
    Check(AddrFrom16(a->As16()).Unmap() == a->Unmap().WithZone(""));
  }
  if (auto p = ParsePrefix(in)) {
    auto again = ParsePrefix(p->String());
    Check(again.has_value() && *again == *p);
    Check(p->Contains(p->Masked().addr()));
  }
  if (auto hp = SplitHostPort(in)) {
    (void)JoinHostPort(hp->Host, hp->Port);
  }
  return 0;
}
