// Parse over arbitrary bytes: a tree or a ParseError whose position lies in
// the text, never a crash or a hang; a tree also renders and lists its
// names.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/prose/template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  auto t = vesk::prose::Parse(s);
  if (!t) {
    const auto* pe = vesk::errorx::As<vesk::prose::ParseError>(t.error());
    if (!pe || pe->Pos < 0 || pe->Pos > static_cast<int64_t>(size)) __builtin_trap();
    return 0;
  }
  (void)t->Variables();
  vesk::prose::Map d{{"a", 1}, {"items", vesk::prose::MakeList({"x", "y"})}};
  (void)t->Render(&d);
  return 0;
}
