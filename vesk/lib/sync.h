// The concurrency tables of the script library: LockManager, Sync, the
// global `go`, Atomic, the Time and Strings additions (after, newTimer,
// newTicker, newReader), Signal and Fsnotify; and the host objects they
// hand out ("sync.Mutex", "sync.Channel", "sync.WaitGroup",
// "sync.Deadline", "sync.Timer", "sync.Ticker").
//
// Waits mark the VM blocked where the language says so and end when the
// run is halted or passes its deadline, so no script waits forever.
//
// Thread-safety: the objects may be used from any number of VMs and tasks
// at once; everything they share is behind their own locks.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/lib/gosync.h"
#include "vesk/lib/register.h"
#include "vesk/value.h"
#include "vesk/vm/vm.h"

namespace vesk::lib {

LibTable LockManagerTable();
LibTable SyncTable();
LibTable GoTable();
LibTable AtomicTable();
LibTable StandardAdditionsTable();
LibTable SignalTable();
LibTable FsnotifyTable();

// "sync.Channel" over a channel; buffer is what the script asked for.
class ChannelObj final : public HostObject {
 public:
  ChannelObj(std::shared_ptr<Channel> c, int64_t buffer) : C(std::move(c)), Buffer(buffer) {}
  std::string TypeName() const override { return "sync.Channel"; }
  uint32_t protocols() const override { return kCallable; }
  Value GetMethod(std::string_view name) override;

  const std::shared_ptr<Channel> C;
  const int64_t Buffer;
};

Value NewChannelValue(std::shared_ptr<Channel> c, int64_t buffer);

// The deadline runner: run gets the deadline and answers its error; the
// wait ends on its end, a cancel, or the first tick not before the limit
// (a 408 "timeout" error made through vm).
class Deadline {
 public:
  explicit Deadline(std::chrono::steady_clock::time_point limit) : limit_(limit.time_since_epoch().count()) {}
  void Extend(int64_t ns) { limit_.fetch_add(ns, std::memory_order_acq_rel); }
  // Ends the wait; never waits itself (a cancel after the end is a no-op).
  void Cancel() { finish(Error(), false); }
  std::chrono::steady_clock::time_point Limit() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(limit_.load(std::memory_order_acquire)));
  }

 private:
  friend Error WithDeadline(int64_t, std::function<Error(std::shared_ptr<Deadline>)>, vm::VM&);
  void finish(Error err, bool fromRun);

  std::atomic<std::chrono::steady_clock::rep> limit_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  Error err_;
};

// Subscribes c to the given signals of the hang-up, interrupt, quit and
// termination set (the server's own shutdown watcher uses it too); each
// arriving signal's name ("hangup", "interrupt", "quit", "terminated") is
// put into c without waiting, and dropped when c is full or closed.
Result<void> NotifySignals(std::vector<int> signals, std::shared_ptr<Channel> c);

Error WithDeadline(int64_t ns, std::function<Error(std::shared_ptr<Deadline>)> run, vm::VM& vm);

}  // namespace vesk::lib
