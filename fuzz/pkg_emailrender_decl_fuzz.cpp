// ParseDecl over arbitrary bytes: a declaration whose JSON writes, or an
// error naming the file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/emailrender/decl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pkg::emailrender;
  std::string_view s(reinterpret_cast<const char*>(data), size);
  auto d = ParseDecl("m", s);
  if (!d) {
    if (!d.error().Text().starts_with("email ")) __builtin_trap();
    return 0;
  }
  if (ToJSON(*d).empty()) __builtin_trap();
  if (d->Document) (void)WriteDocument(*d->Document);
  return 0;
}
