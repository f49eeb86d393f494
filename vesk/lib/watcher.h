// File watching: host file-change events, debounced and delivered to a
// script handler.
//
// Layers, bottom up:
// - EventSource: the platform's change notification (InotifySource on
//   Linux); events carry the path and the operation bits Create 1, Write 2,
//   Remove 4, Rename 8, Chmod 16. Tests substitute a fake source.
// - Debouncer: the pending list and the quiet timer. An event equal to a
//   pending one (name and operation) is dropped; any other is appended and
//   the timer re-armed, so a burst is delivered as one batch, in arrival
//   order, once no new event came for the quiet period (100 ms). Delivery
//   holds the list's lock: events arriving meanwhile wait for the next
//   batch.
// - FsWatcher ("fsnotify.Watcher"): the script object. Its event task reads
//   the source until the watcher closes; failures are printed as
//   "FsWatcher ERROR <failure>" to the VM's Stdout. Each event reaches the
//   handler as an "fsnotify.Event" in a fresh clone of the VM that made the
//   watcher (runAsyncFuncOrClosure); a failed call is printed and delivery
//   goes on.
//
// Paths given to add are resolved through the run's file system to host
// paths (a sandboxed run cannot watch outside its root); a VM without a
// file system watches host paths as given. Directory walks are lexical,
// over sorted entries, and never follow symbolic links.
//
// Thread-safety: Push, Add and Close may be called from any thread;
// `closed` is atomic; the pending list and the timer are under one lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/task/runner.h"
#include "vesk/task/timer.h"
#include "vesk/value.h"
#include "vesk/vm/vm.h"

namespace vesk::lib {

enum FsOp : uint32_t { FsCreate = 1, FsWrite = 2, FsRemove = 4, FsRename = 8, FsChmod = 16 };

struct FsEvent {
  std::string name;
  uint32_t op = 0;
};

class EventSource {
 public:
  // What Wait answers: an event, a failure, or that the source closed.
  struct Next {
    std::optional<FsEvent> event;
    Error failure;
    bool closed = false;
  };
  virtual ~EventSource() = default;
  virtual Result<void> Add(const std::string& path) = 0;
  // Blocks until the next event or failure, or until Close.
  virtual Next Wait() = 0;
  virtual Result<void> Close() = 0;
};

// inotify: one watch per directory (or file); events of the watched
// directory's entries are named by the directory's path and the entry.
Result<std::unique_ptr<EventSource>> NewInotifySource();

class Debouncer : public std::enable_shared_from_this<Debouncer> {
 public:
  using Deliver = std::function<void(const FsEvent&)>;
  static std::shared_ptr<Debouncer> Make(std::chrono::milliseconds quiet, Deliver deliver,
                                         task::TimerService& timers = task::Timers(),
                                         task::Runner& runner = task::Background());
  void Push(FsEvent e);
  size_t Pending();

 private:
  Debouncer(std::chrono::milliseconds quiet, Deliver deliver, task::TimerService& timers, task::Runner& runner)
      : quiet_(quiet), deliver_(std::move(deliver)), timers_(timers), runner_(runner) {}
  void deliverBatch();

  const std::chrono::milliseconds quiet_;
  const Deliver deliver_;
  task::TimerService& timers_;
  task::Runner& runner_;
  std::mutex mu_;
  std::vector<FsEvent> pending_;
  std::optional<task::TimerService::TimerID> timer_;
};

// The shared state of one watcher: what its tasks and the script object
// hold.
class WatcherCore : public std::enable_shared_from_this<WatcherCore> {
 public:
  WatcherCore(std::unique_ptr<EventSource> source, Value handler, vm::VMPtr vm);
  // Shares the handler and starts the event task.
  Result<void> Start(std::chrono::milliseconds quiet = std::chrono::milliseconds(100));
  // Resolves path and watches it (and, for a directory with recursive
  // set, every directory below it).
  Result<void> Add(std::string_view path, bool recursive);
  // The first call closes the source; later calls succeed and do nothing.
  Result<void> Close();
  bool Closed() const { return closed_.load(std::memory_order_acquire); }

 private:
  void eventTask();
  void print(std::string_view line);
  void deliver(const FsEvent& e);

  std::unique_ptr<EventSource> source_;
  Value handler_;
  vm::VMPtr vm_;
  std::shared_ptr<Debouncer> debouncer_;
  std::once_flag closeOnce_;
  Error closeErr_;
  std::atomic<bool> closed_{false};
  vm::CloserHandle closer_;
};

class FsWatcherObj final : public HostObject {
 public:
  explicit FsWatcherObj(std::shared_ptr<WatcherCore> core) : Core(std::move(core)) {}
  std::string TypeName() const override { return "fsnotify.Watcher"; }
  uint32_t protocols() const override { return kCallable; }
  Value GetMethod(std::string_view name) override;

  const std::shared_ptr<WatcherCore> Core;
};

class FsEventObj final : public HostObject {
 public:
  explicit FsEventObj(FsEvent e) : Event(std::move(e)) {}
  std::string TypeName() const override { return "fsnotify.Event"; }
  uint32_t protocols() const override { return kFieldGetter; }
  Result<Value> GetField(std::string_view name, vm::VM& vm) override;

  const FsEvent Event;
};

// newFileWatcher: a running watcher over the platform's source (or the one
// given) calling handler on clones of vm; "%v is not a function" unless
// handler is a function or an object.
Result<Value> NewFileWatcher(const Value& handler, vm::VM& vm, std::unique_ptr<EventSource> source = nullptr);

}  // namespace vesk::lib
