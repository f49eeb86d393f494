// The virtual machine that runs a compiled Program: a stack of call frames
// over the program's register bytecode, the interpreter loop with its step,
// time and halt limits, and the host entry points that run a function.
//
// Thread-safety: a VM is used by one thread at a time. Halt may be called
// from any thread; the reason is seen at the next 1024-instruction boundary.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/program.h"
#include "vesk/value.h"
#include "vesk/vm/callables.h"
#include "vesk/vm/collector.h"
#include "vesk/vm/errors.h"

namespace vesk::vm {

// One open try statement.
struct TryRecord {
  Error err;  // pending while a finally block runs
  const Address* errorReg = nullptr;
  int64_t catchPC = -1;
  int64_t finallyPC = -1;
  int64_t fp = 0;
  int64_t retPC = -1;
  Value retValue;  // what a return that entered the finally block returns
  bool hasRetValue = false;
  bool catchExecuted = false;
  bool finallyExecuted = false;
};

// One call frame.
struct Frame {
  const Address* retAddress = nullptr;
  std::vector<Value> values;    // registers
  std::vector<Value> closures;  // cells of the running closure (AddrClosure)
  std::vector<Value> cells;     // own cells (AddrCell), filled by op_allocCell
  int64_t funcIndex = 0;
  int64_t maxRegIndex = 0;
  int64_t pc = 0;
  bool exit = false;
  bool inClosure = false;
};

class VM {
 public:
  // A VM over program; the global frame holds the program's global
  // registers. Nothing runs until Initialize or an entry point.
  explicit VM(std::shared_ptr<Program> program);
  ~VM();
  VM(const VM&) = delete;
  VM& operator=(const VM&) = delete;

  // Runs the global code once.
  Result<void> Initialize();
  // Runs the function of that name (or index) with the arguments.
  Result<Value> RunFunc(std::string_view name, std::span<const Value> args = {});
  Result<Value> RunFuncIndex(int64_t index, std::span<const Value> args = {});
  // Runs any callable value: a function of this program or a closure.
  Result<Value> CallValue(const Value& fn, std::span<const Value> args = {});

  // Any thread: stops the run at its next batch boundary with "Stopped: %s".
  void Halt(std::string_view reason);
  int64_t Steps() const { return steps_.load(std::memory_order_relaxed); }
  void ResetSteps() { steps_.store(0, std::memory_order_relaxed); }
  // fp + 1.
  int64_t Frames() const { return fp_ + 1; }
  const Program& program() const { return *program_; }
  // The cycle collector of this machine's objects (Collect runs a pass).
  Collector& collector() { return collector_; }

  // Settings (set before a run).
  bool StatsEnabled = false;
  int64_t MaxSteps = 0;   // with StatsEnabled; 0 or less: no limit
  int64_t MaxFrames = 0;  // with StatsEnabled; 0 or less: no limit
  std::chrono::steady_clock::time_point Deadline{};  // zero: none

  static constexpr int kBatch = 1024;
  static constexpr int kMaxRunDepth = 2000;
  static constexpr int64_t kMaxFrames = 20000;
  static constexpr size_t kFrameCache = 32;

 private:
  Result<Value> runFrame(int64_t funcIndex, std::span<const Value> args,
                         const std::vector<Value>* cells = nullptr);
  void run();
  void loop(int& batch);
  Error atBatchBoundary(int64_t n);
  Error addSteps(int64_t n);

  Frame* addFrame(const Function& fn);
  // Pops the top frame into the cache (unless a closure holds its cells or
  // the cache is full).
  void popFrame();
  // Binds arguments to parameters: missing ones undefined, a rest array, an
  // undefined own this.
  void bindArgs(const Function& fn, Frame& f, std::span<const Value> args);

  // Operand access; scratch receives values that are made, not stored.
  const Value& get(const Address* a, Value& scratch) {
    if (a->Kind == AddrLocal) {
      auto i = static_cast<uint32_t>(a->Value);
      if (i < cur_->values.size()) return cur_->values[i];
    }
    return getSlow(a, scratch);
  }
  void set(const Address* a, Value v) {
    if (a->Kind == AddrLocal) {
      auto i = static_cast<uint32_t>(a->Value);
      if (i < cur_->values.size()) {
        cur_->values[i] = std::move(v);
        return;
      }
    }
    setSlow(a, std::move(v));
  }
  const Value& getSlow(const Address* a, Value& scratch);
  void setSlow(const Address* a, Value v);
  Value& local(int32_t i);

  // Errors made at the current position.
  Error newError(std::string message, bool uncatchable = false);
  // The error of a fault: "PANIC: [pc] text" and the script stack.
  Error panic(std::string_view what);
  std::vector<std::string> stackTrace() const;
  const Function& function(int64_t index) const {
    const auto& fns = program_->Functions;
    if (static_cast<uint64_t>(index) < fns.size() && fns[static_cast<size_t>(index)]) {
      return *fns[static_cast<size_t>(index)];
    }
    badFunction(index);
  }
  [[noreturn]] static void badFunction(int64_t index);

  // Calls.
  int call(const Address* callee, const Address* dest, std::span<const Value> args);
  int callProgramFunc(const Function& fn, const Address* dest, std::span<const Value> args,
                      const std::vector<Value>* cells = nullptr);
  // The cell of a closure or cell operand; a fault when it is missing.
  Cell& cellAt(const Address* a);
  // A cell's value, refusing the marker of a variable read before its
  // declaration.
  const Value& declared(const Value& v);
  void allocCell(const Instruction& in, Value& scratch);
  void createClosure(const Instruction& in);
  std::string betterCallError(const Value& v) const;

  // Takes an error out of a failed instruction: true when a try block of
  // this run takes it (the loop goes on there), false when the run ends.
  bool handle(Error e);
  void restoreFrame(const TryRecord& t);
  // A return inside try statements with finally blocks runs them first.
  bool returnFromFinally(Value& v);
  int execTry(const Instruction& in);
  int execThrow(const Instruction& in, Value& scratch);
  int execFinallyEnd();
  int execTryExit();

  std::shared_ptr<Program> program_;
  // Right after program_: destroyed after every member that holds values
  // (its final pass then sees only cycles) and before the program whose
  // constants they may point to.
  Collector collector_;
  // Frames never move once made: only their owners do.
  std::vector<std::unique_ptr<Frame>> callStack_;
  int64_t fp_ = 0;
  Frame* cur_ = nullptr;  // callStack_[fp_]
  std::vector<std::unique_ptr<Frame>> frameCache_;
  int runDepth_ = 0;

  std::vector<TryRecord> tryCatchs_;
  // The value of a return that ran a finally block first, for when the
  // return instruction at (pendingFp_, pendingPc_) runs again.
  Value pendingRet_;
  int64_t pendingFp_ = -1;
  int64_t pendingPc_ = -1;  // this run's open try statements, innermost last
  Error error_;
  bool raised_ = false;
  Error thrown_;
  Value retValue_;

  std::atomic<int64_t> steps_{0};
  std::atomic<const std::string*> halted_{nullptr};
  std::mutex haltMu_;
  std::vector<std::unique_ptr<std::string>> haltReasons_;  // retired, never freed early
};

// The sentinel a return from the global code leaves in the run's error.
const Error& EndOfInput();

}  // namespace vesk::vm
