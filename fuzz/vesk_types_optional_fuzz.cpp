// Optional JSON decoding of any text: an error or a value, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/types/optional.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  vesk::types::Optional<int64_t> i;
  (void)i.UnmarshalJSON(in);
  vesk::types::Optional<bool> b;
  (void)b.UnmarshalJSON(in);
  return 0;
}
