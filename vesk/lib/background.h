// Background tasks of scripts: a script function run on a clone of the
// calling VM (same program, the same global register array, the same
// settings), either on a task of its own (launchGoroutine: `go`, wait
// groups) or on the caller's task (runAsyncFuncOrClosure: timers, tickers,
// deadlines, file watchers).
//
// Values reach the clone only after VM::Share made them read-only, so the
// two VMs share no writable object; the global registers themselves are
// the one shared array.
//
// Tasks run on task::Background() under its process-wide cap, and under a
// per-VM-family cap (the launching VM and its clones share it): past
// either, "too many background tasks".
//
// Thread-safety: launchGoroutine and cloneForAsync run on the launching
// VM's thread; runAsyncFuncOrClosure on any thread that may run a clone of
// that VM. The test batch cap is one atomic integer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "vesk/errorx/error.h"
#include "vesk/value.h"
#include "vesk/vm/vm.h"

namespace vesk::lib {

// The tasks one VM family may run at once.
inline constexpr int64_t kMaxTasksPerVM = 1000;

// The wait-group hooks a background task calls: Add(1) before it starts,
// Done when it ends (after its function returned or failed).
class TaskGroup {
 public:
  virtual ~TaskGroup() = default;
  virtual void Add(int64_t n) = 0;
  virtual void Done() = 0;
};

// A new VM over vm's program and global register array with vm's settings
// (vm becomes its Parent), marked Async.
Result<vm::VMPtr> cloneForAsync(vm::VM& vm);

// Starts args[0] as a background task: shares it (freezing the globals on
// the program's first share), clones vm, and runs it with no arguments on
// its own task; the call returns at once. An error the function raises is
// written, with a line break, to the launching VM's Stderr (the process's
// when unset). "%v is not a function" for a value of another kind (after
// the share), and no task starts.
Result<void> launchGoroutine(std::span<Value> args, vm::VM& vm, std::shared_ptr<TaskGroup> group = nullptr);

// Runs fn with args on a fresh clone of vm on the calling task; the error
// it raised, if any (the result value is dropped).
Error runAsyncFuncOrClosure(vm::VM& vm, const Value& fn, std::span<const Value> args);

// Runs fn on vm by its kind: a function value, a closure or a method; any
// other value fails with "%v is not a function" (its type name).
Result<Value> callByKind(vm::VM& vm, const Value& fn, std::span<const Value> args);

// ---- batch sizes ----

// Sets the process's test batch cap (0: none); a test process sets 3.
void SetTestBatchSize(int64_t n);
int64_t TestBatchSize();
// The batch a job should take for n rows: the cap when it is above 0 and
// below n, else n. "a batch of %d rows is not a batch" for n <= 0.
Result<int64_t> BatchSize(int64_t n);

}  // namespace vesk::lib
