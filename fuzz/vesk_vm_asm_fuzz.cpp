// Assembler listings of any bytes run by the VM under a step limit and a
// deadline: a bad program may only end in an error (a PANIC for corrupt
// bytecode, a limit error for a runaway one), never in a crash or a hang.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/vm/asm_test.cpp"  // the test-only assembler lives with the tests
#include "vesk/vm/errors.h"
#include "vesk/vm/vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    // Faults are expected here; their host stacks would only slow the run.
    vesk::vm::SetHostStackLog(nullptr);
    return true;
  }();
  (void)quiet;
  std::string_view listing(reinterpret_cast<const char*>(data), size);
  auto program = vesk::vm::Assemble(listing);
  if (!program) {
    if (program.error().Text().empty()) __builtin_trap();
    return 0;
  }
  vesk::vm::VM vm(*program);
  vm.StatsEnabled = true;
  vm.MaxSteps = 100000;
  vm.MaxFrames = 1000;
  vm.Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  auto init = vm.Initialize();
  if (!init && init.error().Text().empty()) __builtin_trap();
  // Every function as an entry point, with two arguments.
  const vesk::Value args[] = {vesk::Value::Int(1), vesk::Value::String("x")};
  for (size_t i = 1; i < (*program)->Functions.size() && i < 16; i++) {
    auto r = vm.RunFuncIndex(static_cast<int64_t>(i), args);
    if (!r && r.error().Text().empty()) __builtin_trap();
  }
  return 0;
}
