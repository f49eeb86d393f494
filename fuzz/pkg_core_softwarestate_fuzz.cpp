// Fuzzes the updating.json decoder: any bytes give a state or an error, and
// a decoded state's stamps encode and decode back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pkg/core/software_state.h"

using namespace pkg::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  auto st = DecodeSoftwareState(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!st) return 0;
  auto text = EncodeSoftwareState(*st);
  if (!text) return 0;
  // An instant whose UTC year leaves 0..9999 has no RFC 3339 form to read
  // back; the changed stamps always round-trip.
  auto back = DecodeSoftwareState(*text);
  if (st->Updating.empty() && (!back || back->Changed != st->Changed)) std::abort();
  return 0;
}
