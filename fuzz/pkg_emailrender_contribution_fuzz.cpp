// ParseContribution over arbitrary bytes: a contribution with at least one
// field, or an error naming the event.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/emailrender/decl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pkg::emailrender;
  std::string_view s(reinterpret_cast<const char*>(data), size);
  auto c = ParseContribution("m.e", s);
  if (!c) {
    if (!c.error().Text().starts_with("email ")) __builtin_trap();
    return 0;
  }
  if (c->Fields.empty()) __builtin_trap();
  c->Module = "pins";
  c->PrefixSectionIDs();
  return 0;
}
