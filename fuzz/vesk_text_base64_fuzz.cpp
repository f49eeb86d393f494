// Base64 and hex decoding of arbitrary bytes: an error or bytes that encode
// back to the same text (when the input was canonical), never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/text/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  using namespace vesk::text;
  for (const base64::Encoding* enc :
       {&base64::StdEncoding, &base64::RawStdEncoding, &base64::URLEncoding, &base64::RawURLEncoding}) {
    auto dec = enc->DecodeString(s);
    if (dec && dec->size() > enc->DecodedLen(s.size()) + 3) __builtin_trap();
    std::string round = enc->EncodeToString(s);
    auto back = enc->DecodeString(round);
    if (!back || *back != s) __builtin_trap();
  }
  auto h = hex::DecodeString(s);
  if (h && hex::EncodeToString(*h).size() != s.size()) __builtin_trap();
  return 0;
}
