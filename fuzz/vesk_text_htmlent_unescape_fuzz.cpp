// Unescape over arbitrary bytes: never longer than the input allows, and
// text without "&" comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/text/htmlent/htmlent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  for (bool attr : {false, true}) {
    std::string out = vesk::text::htmlent::Unescape(s, attr);
    if (out.size() > 4 * size) __builtin_trap();
    if (s.find('&') == std::string_view::npos && out != s) __builtin_trap();
  }
  return 0;
}
