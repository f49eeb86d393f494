// The Markdown filter over arbitrary bytes: never a crash, and no raw
// script element comes through.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/prose/markdown.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  std::string html = vesk::prose::RenderMarkdown(s);
  if (html.find("<script") != std::string::npos) __builtin_trap();
  return 0;
}
