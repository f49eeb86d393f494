// ParseDocument over arbitrary bytes: a document or an "email document: "
// error; a document written, read and written again gives the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/emailrender/document.h"
#include "pkg/emailrender/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pkg::emailrender;
  std::string_view s(reinterpret_cast<const char*>(data), size);
  auto d = ParseDocument(s);
  if (!d) {
    if (!d.error().Text().starts_with("email document: ")) __builtin_trap();
    return 0;
  }
  const std::string once = WriteDocument(*d);
  auto again = ParseDocument(once);
  if (!again) __builtin_trap();
  if (WriteDocument(*again) != once) __builtin_trap();
  (void)Render(&*d, Options{});
  return 0;
}
