// Promises, their reactions and the per-VM microtask queue, and the async
// task that embeds the promise of an async function call.
//
// A promise has no script-visible fields or methods: scripts read its value
// with await and combine promises with the static Promise functions. Every
// consequence of settling (resuming a task, an adopter taking the outcome, a
// join counting down, a host callback) is a reaction that runs from the
// owning VM's queue, first in, first out.
//
// Thread-safety: a promise, its reactions and the queue belong to one VM and
// are used only on the thread that runs it; nothing here takes a lock. The
// owner serial is the guard against use from another VM.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/value.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {

class Promise;
class AsyncTask;

// What to do when a promise settles: resume a waiting task, let an
// adopter take the outcome, count down a join, or call a host callback.
// One target field serves them all, so that queue entries stay small.
struct Reaction {
  enum Kind : uint8_t { kNone = 0, kWaiter, kAdopter, kJoin, kHost };
  Kind kind = kNone;
  int64_t index = 0;  // the input's position in a join
  // The AsyncTask to resume, the adopting promise, the PromiseJoin, or
  // (beside a host callback) the settled promise itself.
  Value target;
  std::function<Error()> host;

  static Reaction waiter(Value task) { return {kWaiter, 0, std::move(task), {}}; }
  static Reaction adopter(Value promise) { return {kAdopter, 0, std::move(promise), {}}; }
  static Reaction join(Value join, int64_t index) { return {kJoin, index, std::move(join), {}}; }
  static Reaction settled(Value promise, std::function<Error()> cb) {
    return {kHost, 0, std::move(promise), std::move(cb)};
  }
  void Visit(ChildVisitor& v) { v.Visit(target); }
};

// A reaction queued with the settled promise it reacts to.
struct Microtask {
  Reaction reaction;
  Value promise;
};

// A set of async tasks by identity, holding each. A task keeps its place
// in the one set of each kind that it can be in, so adding and removing
// take constant time and allocate nothing once the list has grown.
class TaskSet {
 public:
  enum Kind : uint8_t { kSuspended, kWaiting };
  explicit TaskSet(Kind k) : kind_(k) {}
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;
  ~TaskSet() { clear(); }

  bool contains(const AsyncTask* t) const;
  // tv is the value holding t.
  void insert(AsyncTask* t, const Value& tv);
  bool erase(AsyncTask* t);
  // Takes every task out, in no particular order.
  std::vector<Value> take();
  void clear() { (void)take(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::vector<Value>::const_iterator begin() const { return items_.begin(); }
  std::vector<Value>::const_iterator end() const { return items_.end(); }

 private:
  size_t& slot(const AsyncTask* t) const;
  std::vector<Value> items_;
  Kind kind_;
};

// The scope of one host callback in progress (RunCallback).
struct CallbackScope {
  std::shared_ptr<CallbackScope> parent;
  // Its suspended tasks.
  TaskSet waiting{TaskSet::kWaiting};
  // Whether walking the parent links from s reaches scope; none lies
  // within no scope.
  static bool within(const CallbackScope* s, const CallbackScope* scope) {
    for (; s; s = s->parent.get()) {
      if (s == scope) return true;
    }
    return false;
  }
};

// The queue of an outer level, set aside while a host callback runs.
struct QueueAside {
  std::vector<Microtask> tasks;
  size_t scanned = 0;  // leading entries already examined
  std::vector<Value> unhandled;
  std::shared_ptr<CallbackScope> callback;
};

// The VM's queue state, made on first need.
struct Microtasks {
  Microtasks();
  std::vector<Microtask> tasks;
  size_t head = 0;
  // Rejected promises nobody had handled when they were rejected.
  std::vector<Value> unhandled;
  // Tasks suspended at an await.
  TaskSet suspended{TaskSet::kSuspended};
  // The frames of resumed tasks while they run, innermost last, for traces.
  std::vector<std::pair<const Frame*, const AsyncTask*>> resumedFrames;
  // One level per host callback in progress, innermost last.
  std::vector<QueueAside> aside;
  std::shared_ptr<CallbackScope> scope;  // none at the base level
  uint64_t lastSeq = 0;
  // Host callbacks in progress; each has set one level aside.
  size_t callbacks = 0;
  bool running = false;
  // Never reused: promises record it instead of the VM's address.
  const uint64_t serial;

  void enqueue(Reaction r, Value promise);
  void addUnhandled(Value p);
  // Takes the still unhandled rejections of scope (every one without a
  // scope): the first ten errors and the count.
  std::pair<std::vector<Error>, int64_t> collectUnhandled(const CallbackScope* scope = nullptr);
  // The unhandled rejections of scope as one error, or none.
  Error takeUnhandled(const CallbackScope* scope);
  // Moves the outer levels' non-resumption microtasks up to level i into
  // the live queue; whether any moved.
  bool settleAside(size_t i);
  // Drops every queued microtask and recorded rejection.
  void clear();
  // What is wrong with the queue's bookkeeping, or empty: head within the
  // list, one set-aside level per callback in progress, and each suspended
  // task of a live callback scope in that scope's waiting set and in no
  // other (base-level tasks are in none). Checked after every microtask in
  // debug builds.
  std::string checkInvariants() const;
};

// The promise record. Made through MakePromise (or as part of an AsyncTask).
class Promise : public HostObject {
 public:
  enum State : uint8_t { kPending = 0, kFulfilled = 1, kRejected = 2 };
  explicit Promise(VM& vm);

  std::string TypeName() const override { return "Promise"; }
  std::string String() const override { return "[Promise]"; }
  void Children(ChildVisitor& v) override;
  uint32_t protocols() const override { return kFieldGetter | kFieldSetter | kCallable; }
  Value GetMethod(std::string_view) override { return Value(); }
  Result<Value> GetField(std::string_view name, VM& vm) override;
  Result<void> SetField(std::string_view name, const Value& v, VM& vm) override;

  // Host-facing operations; self is the value holding this promise.
  void Resolve(const Value& self, const Value& v);
  void Reject(const Value& self, Error e);
  bool Pending() const { return state == kPending; }
  // Runs cb as a microtask once the promise settles; does not mark it
  // handled.
  void OnSettled(const Value& self, std::function<Error()> cb);

  VM* vm;
  uint64_t owner;  // the serial of the owner VM's queue
  Value value;
  Error err;
  std::vector<Reaction> reactions;
  AsyncTask* task = nullptr;  // set when this is an async task's promise
  State state = kPending;
  bool adopting = false;
  bool handled = false;
  std::shared_ptr<CallbackScope> scope;  // current when it was made
};

// One call of an async function. The promise comes first, so that the
// task's promise value and the task are one allocation.
class AsyncTask final : public Promise {
 public:
  explicit AsyncTask(VM& vm) : Promise(vm) { task = this; }
  void Children(ChildVisitor& v) override;

  std::unique_ptr<Frame> frame;  // while suspended
  std::vector<TryRecord> tries;  // while suspended
  const Address* dest = nullptr;
  Value waiter;  // the task that awaits this one, for traces
  StepRequest step;  // a debugger's stepping request kept across an await
  uint64_t seq = 0;
  // Places in the suspended set and in the scope's waiting set (TaskSet).
  size_t suspendedAt = kNowhere;
  size_t waitingAt = kNowhere;
  static constexpr size_t kNowhere = ~size_t{0};
  bool resumed = false;
  bool cancelled = false;
};

// One call of Promise.all, allSettled or race.
class PromiseJoin final : public HostObject {
 public:
  enum Kind : uint8_t { kAll = 0, kAllSettled = 1, kRace = 2 };
  std::string TypeName() const override { return "PromiseJoin"; }
  void Children(ChildVisitor& v) override {
    v.Visit(promise);
    v.VisitAll(values);
  }
  void settled(VM& vm, int64_t i, const Value& p);

  Value promise;
  std::vector<Value> values;
  int64_t left = 0;
  Kind kind = kAll;
};

// The error of unhandled rejections: the first ten errors and the count.
class UncaughtError final : public errorx::ErrorNode {
 public:
  UncaughtError(std::vector<Error> errs, int64_t total, std::string msg)
      : errs_(std::move(errs)), total_(total), msg_(std::move(msg)) {}
  std::string Text() const override { return msg_; }
  Error Unwrap() const override { return errs_.empty() ? Error() : errs_.front(); }
  std::string_view TypeName() const override { return "*vm.UncaughtError"; }
  const std::vector<Error>& Errors() const { return errs_; }
  int64_t Total() const { return total_; }

 private:
  std::vector<Error> errs_;
  int64_t total_;
  std::string msg_;
};

// The task a task value holds.
inline AsyncTask* TaskOf(const Value& v) { return static_cast<AsyncTask*>(v.hostObject()); }

// The error of a promise used by a VM that did not make it.
Error ErrForeignPromise();
// The Promise record of v, or null.
Promise* AsPromise(const Value& v);
// A new pending promise owned by vm.
Value MakePromise(VM& vm);
// The same made for a script, charged to the memory meter first.
Result<Value> NewPromise(VM& vm);
// v's promise: a promise of vm itself, else a new fulfilled one; a promise
// of another VM is the foreign-promise error.
Result<Value> PromiseOf(VM& vm, const Value& v);
// A script value as a rejection error.
Error Rejection(VM& vm, const Value& v);
// The report of unhandled rejections.
Error UncaughtInPromise(std::vector<Error> errs, int64_t total);
// A short text of an error: at most 4096 bytes of message, then the first
// trace line.
std::string ShortError(const Error& e);

// Registers the Promise rows and their declarations, and Promise as a
// built-in function name; once per process, before any compilation.
void RegisterPromises();

}  // namespace vesk::vm
