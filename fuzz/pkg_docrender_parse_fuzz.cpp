// Parse over arbitrary bytes: a design or a "design: " error; a design
// written, read and written again gives the same text, and both renderers
// take it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/docrender/docrender.h"
#include "pkg/docrender/fixture_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pkg::docrender;
  std::string_view s(reinterpret_cast<const char*>(data), size);
  auto d = Parse(s);
  if (!d) {
    if (!d.error().Text().starts_with("design: ")) __builtin_trap();
    return 0;
  }
  const std::string once = Write(*d);
  auto again = Parse(once);
  if (!again) __builtin_trap();
  if (Write(*again) != once) __builtin_trap();
  static const Data invoice = testutil::Invoice(3);
  (void)HTML(*d, invoice, "he");
  (void)Lower(*d, invoice, "en");
  return 0;
}
