// JSON reading of arbitrary bytes: never a crash, a hang or stack
// exhaustion; what reads back writes as JSON that reads to the same text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "vesk/program.h"
#include "vesk/std/json.h"
#include "vesk/vm/vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto v = vesk::stdlib::Unmarshal(in);
  if (!v) return 0;
  auto text = vesk::stdlib::JSONOf(*v);
  if (!text) return 0;  // deeper than the writer's limit
  auto again = vesk::stdlib::Unmarshal(*text);
  if (!again) __builtin_trap();
  auto text2 = vesk::stdlib::JSONOf(*again);
  if (!text2 || *text2 != *text) __builtin_trap();
  static vesk::vm::VM machine(std::make_shared<vesk::Program>());
  (void)vesk::stdlib::MarshalExport(*v, size % 2 == 0, size % 3 == 0, machine);
  return 0;
}
