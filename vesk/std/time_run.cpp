#include "vesk/std/time_run.h"

#include <memory>
#include <mutex>

#include "vesk/vm/callables.h"
#include "vesk/vm/run_clock.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {

namespace {

// Not std::atomic<std::shared_ptr>: libstdc++ 12's load releases its
// internal lock with relaxed order, which TSan reports.
std::mutex defaultMu;
timex::ZonePtr& defaultZone() {
  static timex::ZonePtr z = timex::Local();
  return z;
}

// The user-data key of the console switches.
const char kConsoleKey = 0;

}  // namespace

timex::ZonePtr DefaultLocation() {
  std::lock_guard lock(defaultMu);
  return defaultZone();
}

void SetDefaultLocation(timex::ZonePtr zone) {
  if (!zone) zone = timex::UTC();
  std::lock_guard lock(defaultMu);
  defaultZone().swap(zone);
}

timex::ZonePtr RunZone(vm::VM& vm) {
  if (vm.Location) return vm.Location;
  return DefaultLocation();
}

timex::Time RunNow(vm::VM& vm) {
  // A controlled clock first (tests move it), then a fixed now.
  if (vm.ClockSource) return vm.ClockSource->Now().In(RunZone(vm));
  if (!vm.Now.IsZero()) return vm.Now;
  return timex::Now().In(RunZone(vm));
}


ConsoleSwitches& ConsoleSwitchesOf(vm::VM& vm) {
  auto [v, found] = vm.LoadUserData(&kConsoleKey);
  if (!found) v = vm.LoadOrStoreUserData(&kConsoleKey, std::make_shared<ConsoleSwitches>()).first;
  // The store keeps the switches as long as the VM and its clones.
  return *std::any_cast<const std::shared_ptr<ConsoleSwitches>&>(v);
}

Value BindMethod(NativeFn fn, Value self) {
  if (!fn) return Value();
  auto call = [fn, self = std::move(self)](std::span<Value> args, vm::VM& vm) { return fn(self, args, vm); };
  return Value::Object(new vm::NativeMethod(std::move(call), {}), ObjectKind::Host);
}

}  // namespace vesk::stdlib
