// Bytecode.loadProgram end to end: bytes, the verified program, its
// listing. Any input must give a program or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/compiler.h"
#include "vesk/disasm.h"
#include "vesk/lib/program_obj.h"
#include "vesk/lib/register.h"
#include "vesk/native.h"
#include "vesk/vm/vm.h"

namespace {

struct Setup {
  Setup() {
    vesk::lib::RegisterLibraries();
    auto p = vesk::CompileStr("let a = 1");
    vm = vesk::vm::NewVM(std::shared_ptr<vesk::Program>(std::move(*p)));
    vm->Grant({"trusted"});
    vm->StatsEnabled = true;
    vm->MaxMemory = 64 << 20;
    slot = vesk::NativeFuncByName("Bytecode.loadProgram")->Index;
  }
  vesk::vm::VMPtr vm;
  int64_t slot = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup s;
  vesk::Value arg = vesk::Value::Bytes(std::string(reinterpret_cast<const char*>(data), size));
  auto r = s.vm->CallNativeFunc(s.slot, vesk::Value(), std::span<vesk::Value>(&arg, 1));
  if (r) {
    if (auto p = vesk::lib::ProgramOf(*r)) {
      std::string out;
      vesk::Fprint(out, *p);
    }
  }
  return 0;
}
