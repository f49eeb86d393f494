// Load (with its verifier) on any decompressed content: the input is
// compressed first so that the fuzzer works on the sections themselves. No
// crash, no hang, bounded memory, and every refusal has a message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/binary/binary.h"
#include "vesk/io/gzip.h"
#include "vesk/native.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    for (auto name : {"Math.floor", "Fmt.sprintf", "->Math.PI"}) {
      vesk::NativeFunction f;
      f.Name = name;
      vesk::AddNativeFunc(std::move(f));
    }
    return true;
  }();
  (void)registered;
  std::string_view content(reinterpret_cast<const char*>(data), size);
  auto file = vesk::io::Gzip(content);
  if (!file) return 0;
  vesk::binary::ReadOptions opts;
  opts.maxContent = 1 << 20;
  auto p = vesk::binary::Load(*file, opts);
  if (!p) {
    if (p.error().Text().empty()) __builtin_trap();
    return 0;
  }
  // What loads must write back.
  if (!vesk::binary::Encode(**p)) __builtin_trap();
  return 0;
}
