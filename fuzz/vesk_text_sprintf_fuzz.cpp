// Sprintf with an arbitrary format over a fixed set of arguments of every
// kind: must never crash, hang or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "vesk/text/gofmt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vesk::text::Arg;
  static const std::vector<Arg> args = {
      Arg(42),
      Arg(-7.25),
      Arg("héllo\xff"),
      Arg(nullptr),
      Arg(true),
      Arg(vesk::text::Bytes{"\x01\x80z"}),
      Arg::Rune(0x10FFFF),
      Arg(std::vector<Arg>{1, "a", std::vector<Arg>{2.5}}),
      Arg::Map({{"k", 1}, {"a", Arg()}}),
      Arg(18446744073709551615ull),
      Arg(1e300),
      Arg(3),
  };
  std::string_view format(reinterpret_cast<const char*>(data), size);
  // Vary the argument count with the first byte.
  size_t n = size > 0 ? data[0] % (args.size() + 1) : 0;
  std::string out = vesk::text::Sprintf(format, std::span<const Arg>(args.data(), n));
  // Every piece is bounded by the width cap, so output stays proportional.
  if (out.size() > (size + 1) * 8 * (vesk::text::kMaxWidth + 64)) __builtin_trap();
  return 0;
}
