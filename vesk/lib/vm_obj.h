// "runtime.VirtualMachine": a handle on one VM, made by Runtime.newVM (a
// child of the caller, with none of its grants) or Runtime.vm (the caller
// itself). Fields read and set the VM's settings; methods run it nested in
// the caller's run.
//
// A child never runs with weaker limits than the VM that sets them: a limit
// above the caller's own, or switching statistics off while the caller is
// limited, fails with "value is too large for the current context". A
// child made here inherits the caller's limits and deadline, and halts
// reach it through its parent link.
//
// Thread-safety: a VM is used by one task at a time; so is its handle.
#pragma once

#include "vesk/value.h"
#include "vesk/vm/vm.h"

namespace vesk::lib {

class VMObj final : public HostObject {
 public:
  explicit VMObj(vm::VMPtr vm) : VM(std::move(vm)) {}
  std::string TypeName() const override { return "runtime.VirtualMachine"; }
  uint32_t protocols() const override { return kCallable | kFieldGetter | kFieldSetter; }
  Value GetMethod(std::string_view name) override;
  Result<Value> GetField(std::string_view name, vm::VM& caller) override;
  Result<void> SetField(std::string_view name, const Value& v, vm::VM& caller) override;

  const vm::VMPtr VM;
};

Value NewVMValue(vm::VMPtr vm);

// The rows Runtime.newVM and Runtime.vm.
Result<Value> NewChildVM(const Value& self, std::span<Value> args, vm::VM& caller);
Result<Value> CurrentVM(const Value& self, std::span<Value> args, vm::VM& caller);

}  // namespace vesk::lib
