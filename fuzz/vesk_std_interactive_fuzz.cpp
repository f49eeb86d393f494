// Shell lines from outside: each line of the input is evaluated on one live
// session under a step limit and a deadline. No crash, no hang; a compile
// error leaves the session usable, a run error starts a new one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vesk/compiler.h"
#include "vesk/native.h"
#include "vesk/std/console.h"
#include "vesk/vm/interactive.h"
#include "vesk/vm/vm.h"

using namespace vesk;

namespace {

class Discard final : public vm::Writer {
 public:
  Result<void> Write(std::string_view) override { return {}; }
};

vm::VMPtr session() {
  auto p = CompileStr("");
  if (!p) __builtin_trap();
  auto v = vm::NewVM(std::shared_ptr<Program>(std::move(*p)));
  if (!v->Initialize()) __builtin_trap();
  v->Stdout = std::make_shared<Discard>();
  v->StatsEnabled = true;
  v->MaxSteps = 200000;
  v->MaxFrames = 200;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    stdlib::RegisterPrint();
    return true;
  }();
  (void)registered;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto v = session();
  int lines = 0;
  while (!in.empty() && lines++ < 16) {
    size_t nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
    v->Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    auto [failed, err] = vm::EvalInteractive(*v, line);
    if (err && err.Text().empty()) __builtin_trap();  // every failure says why
    if (failed) v = session();
  }
  return 0;
}
