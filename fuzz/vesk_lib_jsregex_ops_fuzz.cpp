// Pattern texts ("/p/flags" or bare) through every JavaScript-style
// operation: quiet results or errors, never a crash; exec's lastIndex walk
// always ends (global expressions).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/lib/jsregex/jsregex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace js = vesk::jsregex;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t a = in.find('\0');
  std::string_view pattern = in.substr(0, a);
  std::string_view text = a == std::string_view::npos ? std::string_view("abc a1 b22") : in.substr(a + 1);

  (void)js::ParseRegex(pattern);
  if (auto re = js::NewJSRegExp(pattern)) {
    size_t steps = 0;
    while (re->Global() && re->Exec(text)) {
      if (++steps > text.size() + 2) __builtin_trap();
    }
    if (re->LastIndex() != 0) __builtin_trap();
    re->SetLastIndex(-3);
    (void)re->Test(text);
  }
  (void)js::Match(text, pattern);
  (void)js::MatchAll(text, pattern);
  (void)js::Replace(text, pattern, "$1$$$<x>");
  (void)js::ReplaceAll(text, pattern, "-");
  (void)js::Search(text, pattern);
  (void)js::Split(text, pattern, 3);
  (void)js::ReplaceFunc(text, pattern, true, [](const js::Strings& g, int64_t) -> vesk::Result<std::string> {
    return g.empty() ? std::string() : g[0];
  });
  return 0;
}
