// Fuzzes the server's reading of a request head: Beast's parser plus the
// Host, header-name, header-value and transfer-coding rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vesk/net/http/head.h"

using namespace vesk::net::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  auto h = detail::ParseHead(raw, 4096);
  if (!h.ok) {
    if (h.answer.empty()) std::abort();
    return 0;
  }
  // an accepted head never carries Host among its fields, nor a bad one
  if (h.req.Header.Has("Host")) std::abort();
  if (!ValidHostHeader(h.req.Host) && h.req.URL.Host.empty()) std::abort();
  for (const auto& [k, v] : h.req.Header.Fields()) {
    if (!ValidHeaderFieldName(k) || !ValidHeaderFieldValue(v)) std::abort();
  }
  return 0;
}
