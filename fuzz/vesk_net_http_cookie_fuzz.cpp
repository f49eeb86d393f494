// Fuzzes cookie reading (Cookie and Set-Cookie lines) and checks that a
// cookie read from a request is written back to the same name and value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vesk/net/http/cookie.h"

using namespace vesk::net::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  Header h;
  h.Add("Cookie", raw);
  h.Add("Set-Cookie", raw);
  for (const Cookie& c : ReadCookies(h)) {
    Cookie pair;
    pair.Name = c.Name;
    pair.Value = c.Value;
    Header back;
    back.Add("Cookie", pair.String());
    auto again = ReadCookies(back);
    if (again.size() != 1 || again[0].Name != c.Name || again[0].Value != c.Value) std::abort();
  }
  for (const Cookie& c : ReadSetCookies(h)) (void)c.String();
  return 0;
}
