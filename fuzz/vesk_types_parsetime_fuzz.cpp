// ParseTime of any text: an error or a time of day in range.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/types/timeofday.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = vesk::types::ParseTime(std::string_view(reinterpret_cast<const char*>(data), size));
  if (r && (*r < 0 || *r > 86399000 || *r % 1000 != 0)) __builtin_trap();
  return 0;
}
