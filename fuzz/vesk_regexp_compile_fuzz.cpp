// Pattern rewriting and compiling, then every match loop on a text: an
// error or a result, never a crash or a hang; results obey the loop rules.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/regexp/regexp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // pattern '\0' text '\0' template
  size_t a = in.find('\0');
  std::string_view pattern = in.substr(0, a);
  std::string_view rest = a == std::string_view::npos ? std::string_view() : in.substr(a + 1);
  size_t b = rest.find('\0');
  std::string_view text = rest.substr(0, b);
  std::string_view tmpl = b == std::string_view::npos ? std::string_view("$0${1}$$") : rest.substr(b + 1);

  (void)vesk::regexp::RewriteNamedGroups(pattern);
  auto re = vesk::regexp::Regexp::Compile(pattern);
  if (!re) return 0;
  const auto& r = **re;
  auto all = r.FindAllStringSubmatchIndex(text, -1);
  if (!all) __builtin_trap();
  int64_t prevEnd = -1;
  for (const auto& m : *all) {
    // Matches move forward and stay inside the text.
    if (m[0] < 0 || m[1] < m[0] || m[1] > static_cast<int64_t>(text.size()) || m[0] < prevEnd) __builtin_trap();
    prevEnd = m[1];
  }
  auto strs = r.FindAllString(text, -1);
  if (!strs || strs->size() != all->size()) __builtin_trap();
  auto parts = r.Split(text, -1);
  if (!parts) __builtin_trap();
  auto limited = r.Split(text, 2);
  if (!limited || limited->size() > 2) __builtin_trap();
  if (!r.ReplaceAllString(text, tmpl)) __builtin_trap();
  if (!r.ReplaceAllString(text, tmpl, true)) __builtin_trap();
  return 0;
}
