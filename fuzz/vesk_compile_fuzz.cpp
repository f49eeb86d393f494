// CompileStr on any bytes, with a few stub host functions registered: no
// crash, no hang, and every refusal has a message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/compiler.h"
#include "vesk/native.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    for (auto name : {"Fmt.sprintf", "Jsregex.newRegExp", "Math.max", "->Math.PI", "->console", "Map", "Promise"}) {
      vesk::NativeFunction f;
      f.Name = name;
      vesk::AddNativeFunc(std::move(f));
    }
    vesk::AddBuiltinFunc("Map");
    vesk::AddBuiltinFunc("Promise");
    return true;
  }();
  (void)registered;
  std::string_view src(reinterpret_cast<const char*>(data), size);
  auto r = vesk::CompileStr(src);
  if (!r) {
    if (r.error().Text().empty()) __builtin_trap();
    return 0;
  }
  if (!vesk::VerifyProgram(**r)) __builtin_trap();
  return 0;
}
