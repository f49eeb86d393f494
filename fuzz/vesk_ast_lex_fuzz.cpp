// The lexer on any bytes: no crash, no hang, errors carry a message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/ast/lexer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  auto r = vesk::ast::Lex(src);
  if (!r && r.error().Text().empty()) __builtin_trap();
  return 0;
}
