// mapWords and ProseFromTyped over arbitrary bytes: the identity operation
// gives the markup back, and prose made from typed words is stable when
// read as typed and made again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/emailrender/words.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pkg::emailrender;
  std::string_view s(reinterpret_cast<const char*>(data), size);
  const std::string same = mapWords(s, [](std::string& out, std::string_view p) { out.append(p); });
  if (same != s) __builtin_trap();
  const std::string prose = ProseFromTyped(s);
  if (ProseFromTyped(prose) != prose) __builtin_trap();
  return 0;
}
