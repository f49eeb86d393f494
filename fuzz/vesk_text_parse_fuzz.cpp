// ParseFloat, ParseInt, ParseUint and Atoi on arbitrary text: an error or a
// value, never a crash; a parsed float formats and parses back to itself.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/text/numfmt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  for (int bits : {32, 64}) {
    auto f = vesk::text::ParseFloat(s, bits);
    if (f && !std::isnan(*f)) {
      auto back = vesk::text::ParseFloat(vesk::text::FormatFloat(*f, 'g', -1, bits), bits);
      if (!back || *back != *f) __builtin_trap();
    }
  }
  for (int base : {0, 2, 10, 16, 36}) {
    auto i = vesk::text::ParseInt(s, base, 64);
    if (i && base == 10 && *vesk::text::ParseInt(vesk::text::FormatInt(*i, 10), 10, 64) != *i) __builtin_trap();
    (void)vesk::text::ParseUint(s, base, 32);
  }
  (void)vesk::text::Atoi(s);
  (void)vesk::text::ParseBool(s);
  return 0;
}
