// The gzip reader on any bytes: no crash, no hang, output never past the cap.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/io/gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int64_t kCap = 1 << 20;
  auto out = vesk::io::Gunzip(std::string_view(reinterpret_cast<const char*>(data), size), kCap);
  if (out && static_cast<int64_t>(out->size()) > kCap) __builtin_trap();
  if (!out && out.error().Text().empty()) __builtin_trap();
  return 0;
}
