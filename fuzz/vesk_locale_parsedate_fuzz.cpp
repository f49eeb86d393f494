// ParseDate on any bytes: the first byte picks the culture, a second part
// after a NUL byte (if any) is used as the explicit pattern.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/locale/culture.h"
#include "vesk/timex/zone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk;
  static const char* kCodes[] = {"es-ES", "en-US", "de-DE", "fr-FR", "he-IL"};
  static const vesk::timex::ZonePtr zone = vesk::timex::LoadLocation("Europe/Madrid").value();
  if (size == 0) return 0;
  auto c = locale::GetCulture(kCodes[data[0] % 5]);
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view pattern;
  if (size_t nul = in.find('\0'); nul != std::string_view::npos) {
    pattern = in.substr(nul + 1);
    in = in.substr(0, nul);
  }
  (void)c->ParseDate(in, pattern, zone);
  return 0;
}
