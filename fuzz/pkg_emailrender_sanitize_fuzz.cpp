// sanitizeRichText over arbitrary bytes: the output holds no tag but the
// marks, no attribute but href, and no refused scheme.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/emailrender/richtext.h"
#include "vesk/text/htmltok/htmltok.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::text::htmltok;
  std::string_view s(reinterpret_cast<const char*>(data), size);
  auto out = pkg::emailrender::sanitizeRichText(s, true);
  if (!out) return 0;
  Tokenizer z(*out);
  for (;;) {
    const Token& t = z.Next();
    if (t.Type == TokenType::Error) break;
    if (t.Type == TokenType::Comment || t.Type == TokenType::Doctype) __builtin_trap();
    if (t.Type != TokenType::StartTag && t.Type != TokenType::EndTag && t.Type != TokenType::SelfClosingTag) continue;
    const std::string_view n = t.Data;
    if (n != "b" && n != "strong" && n != "i" && n != "em" && n != "u" && n != "s" && n != "a" && n != "br" &&
        n != "p") {
      __builtin_trap();
    }
    for (const Attribute& a : t.Attr) {
      if (a.Key != "href" || n != "a") __builtin_trap();
      if (!pkg::emailrender::checkURL(a.Val, true)) __builtin_trap();
    }
  }
  return 0;
}
