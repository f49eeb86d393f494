// The memory meter: enforces a run's own memory limit (MaxMemory) and its
// tenant's pool (MemoryPool) without a garbage collector. Between walks it
// adds up what host functions announce (AddMemory, HoldMemory); from time to
// time, and at once when an announcement would cross a limit, it walks what
// the run's VMs reach (memWalk) and settles the figure. A walk is paid for by
// the run: the next scheduled one is due no earlier than 5 ms later and no
// earlier than 20 times the walking time so far.
//
// One meter serves the outermost run that made it, the VMs nested in it, and
// the async runs that were handed it (CopySettings); each task on it has one
// memThread record.
//
// Thread-safety: mu guards threads, stopping, round, expired, closed,
// scratch, walked and every walk; cond carries all waits. debt, next, live,
// peak, pooled and pausing are atomic, so charges and the boundary check take
// no lock until a walk is due. A walk runs only while every other task on the
// meter is paused (at a boundary, on entry or exit, in a measurement, or
// inside WhileBlocked); a stop attempt waits at most 50 ms and then puts the
// walk off by 5 ms. A VM that is not Async runs on its parent's task while
// the parent runs: only then may it join the parent's thread record.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {

class memWalk;

// One task's chain of VMs on a meter.
struct memThread {
  VM* top = nullptr;     // the innermost VM now running on the task
  VM* base = nullptr;    // the VM that opened the record
  int paused = 0;        // above 0 while the task is paused or blocked (mu)
  uint32_t returns = 0;  // host calls returned; the task's own, no lock
};

// Nanoseconds on a monotonic clock. Tests inject one to drive the schedule;
// none reads steady_clock.
using MeterClock = std::function<int64_t()>;

struct memoryMeter {
  static constexpr int64_t kInterval = 5'000'000;  // ns: the least gap between scheduled walks
  static constexpr int64_t kWalkShare = 20;        // elapsed time per unit of walking time
  static constexpr int64_t kStopWaitMs = 50;       // how long a walk waits for the others

  memoryMeter(int64_t max, std::shared_ptr<MemoryPool> pool, MeterClock clock = nullptr);
  ~memoryMeter();
  memoryMeter(const memoryMeter&) = delete;
  memoryMeter& operator=(const memoryMeter&) = delete;

  const int64_t max;  // 0 or less: none
  const std::shared_ptr<MemoryPool> pool;
  const MeterClock clock;
  const int64_t start;  // clock reading when made

  std::atomic<int64_t> debt{0};          // bytes announced since the last walk
  std::atomic<int64_t> next{kInterval};  // ns since start when the next walk is due
  std::atomic<int64_t> live{0};          // bytes found by the last walk
  std::atomic<int64_t> peak{0};          // the largest live so far
  std::atomic<int64_t> pooled{0};        // what this meter has put into the pool
  std::atomic<bool> pausing{false};      // a walk wants the other tasks to stop

  std::mutex mu;
  std::condition_variable cond;
  int64_t walked = 0;  // ns spent walking so far
  std::vector<std::unique_ptr<memThread>> threads;
  std::unique_ptr<memWalk> scratch;  // made on the first walk
  bool stopping = false;
  uint64_t round = 0;
  bool expired = false;
  bool closed = false;

  // The scheduled walk, called at each batch boundary with statistics on and
  // after each host call: pauses for another task's walk, then walks when
  // due. The error is the walk's verdict (uncatchable when over a limit).
  Error atBoundary(VM& vm);
  // The same check after a host call returns, reading the clock on every
  // 8th return only: a host call is far shorter than the 5 ms between walks.
  // A pause that another task asks for is never put off.
  Error afterHostCall(VM& vm) {
    memThread* t = vm.memThread;
    if (t && (++t->returns & 7) != 0 && !pausing.load(std::memory_order_acquire)) return Error();
    return atBoundary(vm);
  }
  // Walks now (ask: the bytes a charge wants on top). Answers whether it was
  // measured and the verdict.
  std::pair<bool, Error> measure(VM& vm, int64_t ask);
  // The smallest of the run's limit and the room the pool has left for it
  // (the largest count when neither applies).
  int64_t ceiling() const { return pool ? poolCeiling() : max > 0 ? max : INT64_MAX; }
  // ns since start.
  int64_t elapsed() const { return now() - start; }
  int64_t now() const;

 private:
  friend class VM;
  int64_t poolCeiling() const;
  // Waits out a stop attempt on thread t (counted as paused meanwhile).
  void pause(std::unique_lock<std::mutex>& lock, memThread* t);
  void pauseWhileStopping(std::unique_lock<std::mutex>& lock, memThread* t) {
    if (stopping) pause(lock, t);
  }
  // Asks every thread but self to pause; false when one did not within the
  // wait (stopping is then cleared again).
  bool stopOthers(std::unique_lock<std::mutex>& lock, memThread* self);
  void endStop();
  int64_t walkLocked();
  std::vector<VM*> walkList_;
};

// A byte count for people: "%d KB" below 1 MiB, "%.1f MB" from there on.
std::string formatBytes(int64_t n);

// Enters the VM's meter for a run when it keeps statistics; leaves on every
// way out.
class MeterScope {
 public:
  explicit MeterScope(VM& vm) : vm_(vm.StatsEnabled ? &vm : nullptr) {
    if (vm_) vm_->enterMeter();
  }
  ~MeterScope() {
    if (vm_) vm_->exitMeter();
  }
  MeterScope(const MeterScope&) = delete;
  MeterScope& operator=(const MeterScope&) = delete;

 private:
  VM* vm_;
};

}  // namespace vesk::vm
