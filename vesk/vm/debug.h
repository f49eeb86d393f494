// The hooks through which an attached debugger and a profiler watch script
// runs. This is the null side: the base classes do nothing, and no
// debugger is attached until one is set, so runs pay one pointer test. The
// debugger itself (breakpoints, stepping, its wire protocol) lives with the
// debugger subsystem and overrides these hooks.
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
  // A frame suspended at an await, and a task resumed (the task is opaque
  // here).
  virtual void suspendStep(VM&, void* /*task*/) {}
  virtual void resumeStep(VM&, void* /*task*/) {}
};

// The attached debugger, or null.
Debugger* CurrentDebugger();
// Attaches d (null detaches). The caller keeps d alive while attached and
// for as long as runs that saw it may still be using it.
void SetDebugger(Debugger* d);

// The VM's debugger state.
struct vmDebug {
  uint64_t quiet = 0;
  const Program* quietProg = nullptr;
  int64_t depth = 0;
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
