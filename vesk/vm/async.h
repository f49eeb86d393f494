// The machine's side of promises and async functions: the queue's drain,
// the reactions, and starting, suspending and resuming async tasks. Kept
// apart from vm.h: only promise.cpp and async.cpp use it.
//
// Thread-safety: everything runs on the VM's own thread.
#pragma once

#include "vesk/vm/promise.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {

struct AsyncRuntime {
  // Each microtask counts this many steps against the run's limits.
  static constexpr int kStepsPerMicrotask = 16;

  static Microtasks& queue(VM& vm);
  static Microtasks* queueIfAny(const VM& vm) { return vm.microtasks.get(); }
  // Runs queued microtasks; pending is the error the caller already has.
  static Error drain(VM& vm, Error pending);
  static Error runNextTask(VM& vm, Microtasks& q);
  static Error react(VM& vm, Reaction& r, const Value& promise);

  // async.cpp
  // What a task run saves of the machine around it, and puts back.
  struct Saved {
    int64_t fp = 0;
    const Address* ret = nullptr;
    std::vector<TryRecord> tries;
    Value pendingRet;
    int64_t pendingFp = -1;
    int64_t pendingPc = -1;
  };
  static Saved enter(VM& vm);
  // After the loop stopped in t's frame: suspends t at its await or
  // settles its promise, then puts the machine back. Answers an error that
  // ends the whole run.
  static Error finish(VM& vm, AsyncTask& t, const Value& tv, Saved& s);
  static Result<Value> startAsync(VM& vm, const Function& fn, const Value* self, const std::vector<Value>* cells,
                                  std::span<const Value> args);
  static Error resume(VM& vm, AsyncTask& t, const Value& promise);

  // async_callback.cpp: the end of a host callback at level i.
  static Result<Value> endCallback(VM& vm, size_t i, const Value& v, Error e);
  static Error waitsOutside(VM& vm, const CallbackScope& s);
  static Error undo(VM& vm, size_t i, Error e);
  // Cancels the scope's waiting tasks: the errors of closing their objects,
  // and the first uncatchable one apart.
  static std::pair<std::vector<Error>, Error> cancel(VM& vm, CallbackScope& s, const Error& e);
  static void restore(VM& vm, size_t i, const Error& e);
};

}  // namespace vesk::vm
