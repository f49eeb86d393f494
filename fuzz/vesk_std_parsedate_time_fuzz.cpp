// Fuzzes the date readers: ParseDateIn without a format and with a format
// taken from the input (the first line), and the layout reader under it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/std/time.h"
#include "vesk/timex/layout.h"
#include "vesk/timex/zone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  static const vesk::timex::ZonePtr zone = *vesk::timex::LoadLocation("America/New_York");
  (void)vesk::stdlib::ParseDateIn(in, {}, zone);
  size_t nl = in.find('\n');
  if (nl != std::string_view::npos) {
    std::string_view format = in.substr(0, nl), text = in.substr(nl + 1);
    (void)vesk::stdlib::ParseDateIn(text, format, zone);
    (void)vesk::timex::ParseInLocation(format, text, zone);
  }
  return 0;
}
