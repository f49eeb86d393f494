// The tokenizer over arbitrary bytes ends, with no token past the input's
// worth, and its names are lower case.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/text/htmltok/htmltok.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::text::htmltok;
  std::string_view s(reinterpret_cast<const char*>(data), size);
  Tokenizer z(s);
  for (size_t n = 0;; n++) {
    if (n > size + 1) __builtin_trap();
    const Token& t = z.Next();
    if (t.Type == TokenType::Error) break;
    if (t.Type == TokenType::StartTag || t.Type == TokenType::EndTag) {
      for (char c : t.Data) {
        if (c >= 'A' && c <= 'Z') __builtin_trap();
      }
    }
  }
  return 0;
}
