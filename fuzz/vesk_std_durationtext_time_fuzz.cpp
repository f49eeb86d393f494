// Fuzzes the duration and clock text readers: ParseDurationValue,
// ParseTimeValue and the clock reader of Time.parseTime.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/std/duration.h"
#include "vesk/std/time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)vesk::stdlib::ParseDurationValue(in);
  (void)vesk::stdlib::ParseTimeValue(in);
  (void)vesk::stdlib::ParseClockText(in);
  return 0;
}
