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
    if (f.starts_with("/") || f.find("..") == 0) std::abort();
  }
  (void)detail::isUnservedPath(path);
  return 0;
}
