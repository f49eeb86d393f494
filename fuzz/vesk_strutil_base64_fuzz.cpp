// DecodeBase64 of any text: decoded bytes or an explanation, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/strutil/strutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto r = vesk::strutil::DecodeBase64(in);
  if (!r && r.error().Text().empty()) __builtin_trap();
  (void)vesk::strutil::ToTitle(in);
  (void)vesk::strutil::IsQualifiedModelName(in);
  return 0;
}
