// Fuzzes the path steps on raw request paths: never a crash, a cleaned path
// never rises above the root, and a language split gives a rooted rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pkg/site/internal.h"

using namespace pkg::site;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view path(reinterpret_cast<const char*>(data), size);
  std::string clean = detail::cleanPath(path);
  if (clean.empty() || clean[0] != '/') std::abort();
  if (clean.find("/../") != std::string::npos || clean.ends_with("/..")) std::abort();
  auto [lang, rest] = SplitLang(path, {"es", "ca"});
  if (rest.empty() || rest[0] != '/') std::abort();
  for (const std::string& f : PageFiles(path)) {
    if (f.starts_with("/")) std::abort();
    // No segment climbs ("..x" is a name like any other).
    for (size_t at = 0; at <= f.size();) {
      size_t end = f.find('/', at);
      if (end == std::string::npos) end = f.size();
      if (std::string_view(f).substr(at, end - at) == "..") std::abort();
      at = end + 1;
    }
  }
  (void)detail::isUnservedPath(path);
  return 0;
}
