// The hooks through which an attached debugger and a profiler watch script
// runs. This is the null side: the base classes do nothing but carry a
// stepping request across an await (which needs only the VM's state), and
// no debugger is attached until one is set, so runs pay one pointer test.
// The debugger itself (breakpoints, stepping, its wire protocol) lives with
// the debugger subsystem and overrides these hooks.
//
// Thread-safety: the attached debugger is one process-wide pointer read
// without a lock; attention, epoch and the VM number counter are atomic.
// A Profiler belongs to one VM.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "vesk/errorx/error.h"

namespace vesk {
class Program;
struct Function;
}  // namespace vesk

namespace vesk::vm {

class VM;
struct Frame;
struct TryRecord;
class AsyncTask;

// A stepping request of the debugger from the frame at fp and the line it
// started on; mode 0 is none, and the debugger numbers the others (modes 1
// and 2 are the ones that an await keeps).
struct StepRequest {
  int mode = 0;
  int64_t fp = 0;
  int64_t line = 0;
  explicit operator bool() const { return mode != 0; }
};

class Debugger {
 public:
  virtual ~Debugger() = default;

  // Reasons to watch instructions (0: no per-instruction work).
  std::atomic<int32_t> attention{0};
  // Increased whenever what the debugger watches changes.
  std::atomic<uint64_t> epoch{0};
  // Numbers VMs from 1.
  std::atomic<int64_t> vmIDs{0};
  int64_t NextVMID() { return vmIDs.fetch_add(1, std::memory_order_relaxed) + 1; }

  // Start and end of every run of a VM.
  virtual void enter(VM&) {}
  virtual void exit(VM&) {}
  // Before an instruction while attention is not 0.
  virtual void instruction(VM&, const Function&, Frame&) {}
  // Every raised script error; never changes the error or the control flow.
  virtual void raised(VM&, const Error&) {}
  // The absolute, normalised names of the program's source files.
  virtual std::vector<std::string> programFiles(const Program&) { return {}; }
  // The task's frame, still the VM's current one, is about to be
  // suspended at an await: a request to step over or out of it (or of a
  // frame it was called from) moves into the task.
  virtual void suspendStep(VM& vm, AsyncTask& t);
  // The task's frame is back on the VM's stack: a request it kept steps
  // over from the current line.
  virtual void resumeStep(VM& vm, AsyncTask& t);

 protected:
  // A request armed or dropped on a VM changes what is watched.
  void armed(int delta) {
    attention.fetch_add(delta, std::memory_order_relaxed);
    epoch.fetch_add(1, std::memory_order_relaxed);
  }
};

// The attached debugger, or null.
Debugger* CurrentDebugger();
// Attaches d (null detaches). The caller keeps d alive while attached and
// for as long as runs that saw it may still be using it.
void SetDebugger(Debugger* d);

// A nested run's saved try list, so that the debugger can tell whether an
// exception is caught further out. The list lives with the run that saved
// it, as long as the entry is listed.
struct OuterTries {
  const std::vector<TryRecord>* tries = nullptr;
  const AsyncTask* task = nullptr;
  int64_t fp = -1;
};

// The VM's debugger state.
struct vmDebug {
  uint64_t quiet = 0;
  const Program* quietProg = nullptr;
  std::vector<OuterTries> outerTries;
  int64_t depth = 0;
  // The VM's stepping request, armed and dropped by the debugger.
  StepRequest step;
};

// Charges instruction time to functions and lines. The base does nothing.
class Profiler {
 public:
  virtual ~Profiler() = default;
  // The instruction that began at began has ended.
  virtual void Trace(VM&, std::chrono::steady_clock::time_point /*began*/) {}
  // Time spent in nested runs that are not top-level, taken off the next
  // charge.
  std::chrono::nanoseconds reentryTime{0};
};

}  // namespace vesk::vm
