// Fuzzes the decoder of terminal input (key, mouse and escape sequences):
// bytes from the terminal are outside input. Never a crash or a read past
// the input; consumption is within bounds and, at the end of input, whole;
// feeding in pieces never loses a byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/lib/terminal.h"

using namespace vesk::lib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<term::Event> events;
  if (term::DecodeInput(in, true, events) != in.size()) std::abort();
  // Fed in pieces of up to 7 bytes, as reads may split it.
  std::string pending;
  std::vector<term::Event> pieces;
  for (size_t i = 0; i < in.size(); i += 7) {
    pending.append(in.substr(i, 7));
    size_t used = term::DecodeInput(pending, false, pieces);
    if (used > pending.size()) std::abort();
    pending.erase(0, used);
  }
  if (term::DecodeInput(pending, true, pieces) != pending.size()) std::abort();
  for (const auto& e : pieces) {
    if (e.kind == term::Event::Mouse && (e.x < -1 || e.y < -1)) std::abort();
  }
  return 0;
}
