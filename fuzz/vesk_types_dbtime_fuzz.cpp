// DBTime from database text and from JSON: any bytes, no crash, and what
// MarshalJSON writes always reads back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/types/dbtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  vesk::types::DBTime t;
  if (t.Scan(std::string(in))) {
    (void)t.Value();
    vesk::types::DBTime back;
    if (!back.UnmarshalJSON(t.MarshalJSON())) __builtin_trap();
  }
  (void)t.Scan(vesk::types::Bytes{std::string(in)});
  vesk::types::DBTime j;
  (void)j.UnmarshalJSON(in);
  return 0;
}
