// Menu and settings files and their validators over arbitrary bytes: a
// record or one error, never a crash or a hang. A record also prints as
// JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/models/menu.h"
#include "pkg/models/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  if (auto m = pkg::models::ParseMenuXML(s)) (void)pkg::models::MarshalJSON(*m);
  (void)pkg::models::ValidateMenuXML(s);
  if (auto st = pkg::models::ParseSettingsXML(s)) (void)pkg::models::MarshalJSON(*st);
  (void)pkg::models::ValidateSettingsXML(s);
  return 0;
}
