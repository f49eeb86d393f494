// Render with an include and a translator that loop back into themselves:
// the depth, pass and output caps end every render.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/prose/template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  auto t = vesk::prose::Parse(s);
  if (!t) return 0;
  const std::string src(s);
  vesk::prose::RenderOptions o;
  o.Escape = size % 2 ? "html" : "";
  o.Include = [&](std::string_view) -> vesk::Result<std::string> { return src; };
  o.Translate = [&](std::string_view key) -> std::string { return src + std::string(key); };
  vesk::prose::Map d{{"a", 1}, {"s", "<b>&"}, {"items", vesk::prose::MakeList({"x", "y", 3.5, nullptr})}};
  auto out = t->Render(&d, &o);
  if (out && out->size() > vesk::prose::kMaxOutput + (1u << 20)) __builtin_trap();
  return 0;
}
