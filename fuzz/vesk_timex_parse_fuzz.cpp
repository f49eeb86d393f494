// Layout reading and writing: the first line is a layout, the rest a value.
// Any bytes: an error or a time, and formatting never crashes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/timex/layout.h"
#include "vesk/timex/zone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  std::string_view layout = nl == std::string_view::npos ? in : in.substr(0, nl);
  std::string_view value = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  static const auto madrid = *vesk::timex::LoadLocation("Europe/Madrid");
  if (auto t = vesk::timex::ParseInLocation(layout, value, madrid)) (void)t->Format(layout);
  (void)vesk::timex::ParseDuration(value);
  (void)vesk::timex::LoadLocation(value);
  return 0;
}
