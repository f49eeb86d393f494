// ParseStr on any bytes, then the printer over whatever tree came out: no
// crash, no hang, and every refusal has a message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/ast/printer.h"
#include "vesk/parser/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  auto r = vesk::parser::ParseStr(src);
  if (!r) {
    if (r.error().Text().empty()) __builtin_trap();
    return 0;
  }
  (void)vesk::ast::Sprint(*r->get());
  (void)vesk::parser::ParseExpr(src);
  return 0;
}
