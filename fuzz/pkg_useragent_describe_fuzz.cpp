// Fuzzes Describe: never a crash, and it agrees with the row-by-row lookups.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pkg/useragent/useragent.h"

using namespace pkg::useragent;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view ua(reinterpret_cast<const char*>(data), size);
  std::string joined(BrowserName(ua));
  if (!joined.empty() && !OSName(ua).empty()) joined += " \u00b7 ";
  joined += OSName(ua);
  if (Describe(ua) != joined) std::abort();
  return 0;
}
