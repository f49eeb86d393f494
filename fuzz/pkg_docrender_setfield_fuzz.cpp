// SetField over arbitrary arguments (language, name and value split at NUL
// bytes) on a design with two paragraphs: it fails leaving the design as it
// was, or the design it leaves reads back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/docrender/docrender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pkg::docrender;
  std::string_view s(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  for (int i = 0; i < 2; i++) {
    const size_t nul = s.find('\0');
    parts[i] = s.substr(0, nul);
    s = nul == std::string_view::npos ? std::string_view() : s.substr(nul + 1);
  }
  parts[2] = s;
  Document d = *Parse(R"(<document><header/><parties/><lines/><totals/>
<paragraph><text><en>One</en></text></paragraph><paragraph><text><en>Two</en><es>Dos</es></text></paragraph>
</document>)");
  const std::string before = Write(d);
  if (!SetField(d, parts[0], parts[1], parts[2])) {
    if (Write(d) != before) __builtin_trap();
    return 0;
  }
  const std::string after = Write(d);
  auto again = Parse(after);
  if (!again || Write(*again) != after) __builtin_trap();
  return 0;
}
