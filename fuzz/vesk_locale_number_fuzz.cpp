// ParseNumber and ParseInt on any bytes, and Format of what they read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/locale/culture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk;
  static const char* kCodes[] = {"es-ES", "en-US", "fr-FR"};
  if (size == 0) return 0;
  auto c = locale::GetCulture(kCodes[data[0] % 3]);
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  if (auto v = c->ParseNumber(in)) {
    for (const char* f : {"i", "f", "c", "C"}) (void)c->Format(f, *v);
  }
  if (auto v = c->ParseInt(in)) (void)c->Format("i", static_cast<long long>(*v));
  (void)c->Format(in, 1.5);        // any format text for a number
  (void)c->Format(in, in);         // and as a Go format for a text
  return 0;
}
