// The script number readers on any text (defined results, never a crash),
// and roundDecimal against an exact integer reference.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "vesk/text/numfmt_js.h"

namespace {

// round(x, d) by 128-bit integers on the shortest digits, where they fit.
bool reference(double x, int d, bool cut, double& out) {
  char sci[64];
  auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(x), std::chars_format::scientific);
  std::string_view s(sci, static_cast<size_t>(r.ptr - sci));
  size_t e = s.find('e');
  __int128 digits = 0;
  int n = 0;
  for (char c : s.substr(0, e)) {
    if (c == '.') continue;
    digits = digits * 10 + (c - '0');
    n++;
  }
  int exp = std::stoi(std::string(s.substr(e + 1)));
  int shift = exp + 1 - n + d;  // scaled value = digits * 10^shift
  if (shift > 20 || shift < -37) return false;
  __int128 q = digits, rem = 0, den = 1;
  if (shift >= 0) {
    for (int i = 0; i < shift; i++) q *= 10;
  } else {
    for (int i = 0; i < -shift; i++) den *= 10;
    q = digits / den;
    rem = digits % den;
  }
  if (!cut && 2 * rem >= den) q++;
  std::string t;
  if (q == 0) t = "0";
  while (q > 0) {
    t.insert(t.begin(), static_cast<char>('0' + static_cast<int>(q % 10)));
    q /= 10;
  }
  t += "e" + std::to_string(-d);
  std::from_chars(t.data(), t.data() + t.size(), out);
  if (x < 0) out = -out;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  (void)vesk::text::ParseIntText(s, 0);
  (void)vesk::text::ParseIntText(s, 36);
  (void)vesk::text::ParseFloatText(s);
  (void)vesk::text::NumberText(s);
  (void)vesk::text::ReadsAsNumber(s);
  if (size >= 10) {
    double x;
    std::memcpy(&x, data, 8);
    int d = static_cast<int8_t>(data[8]) % 25;
    bool cut = data[9] & 1;
    double got = vesk::text::RoundDecimal(x, d, cut);
    double want;
    if (std::isfinite(x) && x != 0 && reference(x, d, cut, want) && got != want && !(got == 0 && want == 0)) {
      __builtin_trap();
    }
    (void)vesk::text::ToPrecision(x, 1 + data[9] % 100);
    (void)vesk::text::ToFixed(x, data[9] % 101);
  }
  return 0;
}
