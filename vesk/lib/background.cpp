#include "vesk/lib/background.h"

#include <atomic>
#include <typeinfo>

#include "vesk/task/runner.h"
#include "vesk/vm/callables.h"

namespace vesk::lib {

namespace {

std::atomic<int64_t> testBatchCap{0};

// The key of the per-family task limit in the VMs' shared user data.
const int kTaskLimitKey = 0;

std::shared_ptr<task::TaskLimit> familyLimit(vm::VM& vm) {
  auto [v, _] = vm.LoadOrStoreUserData(&kTaskLimitKey, std::make_shared<task::TaskLimit>(kMaxTasksPerVM));
  return std::any_cast<std::shared_ptr<task::TaskLimit>>(v);
}

bool isKind(const Value& v, const std::type_info& t) {
  return v.type() == Type::Object && v.hostObject() && typeid(*v.hostObject()) == t;
}

bool callable(const Value& v) {
  return v.type() == Type::Func || isKind(v, typeid(vm::Closure)) || isKind(v, typeid(vm::Method));
}

Error notAFunction(const Value& v) { return errorx::Errorf("%v is not a function", TypeString(v.type())); }

}  // namespace

Result<vm::VMPtr> cloneForAsync(vm::VM& vm) {
  vm::VMPtr c = VOK_TRY(vm.CloneInitialized(vm.ProgramPtr(), vm.GlobalsArray()));
  c->Async = true;
  return c;
}

Result<Value> callByKind(vm::VM& vm, const Value& fn, std::span<const Value> args) {
  if (fn.type() == Type::Func) return vm.CallValue(fn, args);
  Value keep = fn;  // the only holder may be the caller's list
  if (isKind(keep, typeid(vm::Closure))) return vm.RunClosure(*static_cast<const vm::Closure*>(keep.hostObject()), args);
  if (isKind(keep, typeid(vm::Method))) return vm.RunMethod(*static_cast<const vm::Method*>(keep.hostObject()), args);
  return std::unexpected(notAFunction(fn));
}

Result<void> launchGoroutine(std::span<Value> args, vm::VM& vm, std::shared_ptr<TaskGroup> group) {
  if (args.empty()) return std::unexpected(errorx::New("expected 1 argument, got 0"));
  Value fn = args[0];
  // Shared before its kind is known: a refused call still froze it.
  vm.Share(std::span<const Value>(&fn, 1));
  vm::VMPtr clone = VOK_TRY(cloneForAsync(vm));
  if (!callable(fn)) return std::unexpected(notAFunction(fn));
  if (group) group->Add(1);
  auto body = [clone, fn, group]() mutable {
    auto r = callByKind(*clone, fn, {});
    if (!r) {
      vm::Writer& w = clone->Parent ? clone->Parent->GetStderr() : vm::ProcessStderr();
      (void)w.Write(r.error().Text() + "\n");
    }
    // The clone and the function go on this task, before the group hears.
    fn = Value();
    clone.reset();
    if (group) group->Done();
  };
  auto started = task::Background().Start(std::move(body), familyLimit(vm));
  if (!started) {
    if (group) group->Done();
    return std::unexpected(started.error());
  }
  return {};
}

Error runAsyncFuncOrClosure(vm::VM& vm, const Value& fn, std::span<const Value> args) {
  auto clone = cloneForAsync(vm);
  if (!clone) return clone.error();
  auto r = callByKind(**clone, fn, args);
  return r ? Error() : r.error();
}

void SetTestBatchSize(int64_t n) { testBatchCap.store(n, std::memory_order_relaxed); }

int64_t TestBatchSize() { return testBatchCap.load(std::memory_order_relaxed); }

Result<int64_t> BatchSize(int64_t n) {
  if (n <= 0) return std::unexpected(errorx::Errorf("a batch of %d rows is not a batch", n));
  int64_t cap = TestBatchSize();
  return cap > 0 && cap < n ? cap : n;
}

}  // namespace vesk::lib
