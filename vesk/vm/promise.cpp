// Promises: settling with adoption, reactions, the microtask queue and its
// drain, unhandled rejections, the joins and the script rows.
#include "vesk/vm/promise.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "vesk/native.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/utf8.h"
#include "vesk/vm/async.h"
#include "vesk/vm/callables.h"
#include "vesk/vm/errors.h"
#include "vesk/vm/meter.h"

namespace vesk::vm {

namespace {

std::atomic<uint64_t> nextSerial{1};

// What the memory meter is told a promise and a join input cost.
constexpr int64_t kPromiseBytes = 96;
constexpr int64_t kJoinBytesPerInput = 136;

constexpr size_t kShortErrorMax = 4096;
constexpr size_t kRecordedErrors = 10;

std::string cutUTF8(std::string s) {
  if (s.size() <= kShortErrorMax) return s;
  size_t n = kShortErrorMax;
  while (n > 0 && !text::utf8::RuneStart(s[n])) n--;
  s.resize(n);
  return s;
}

}  // namespace

Error ErrForeignPromise() {
  static const Error e = errorx::New(
      "a promise is awaited and settled only by the run that made it, not by a task that run started nor by another "
      "run that shares its globals");
  return e;
}

Promise* AsPromise(const Value& v) {
  if (v.type() != Type::Object || v.objectKind() != ObjectKind::Promise) return nullptr;
  return static_cast<Promise*>(v.hostObject());
}

// ---- task sets ----

size_t& TaskSet::slot(const AsyncTask* t) const {
  auto* m = const_cast<AsyncTask*>(t);
  return kind_ == kSuspended ? m->suspendedAt : m->waitingAt;
}

bool TaskSet::contains(const AsyncTask* t) const {
  size_t i = slot(t);
  return i < items_.size() && items_[i].hostObject() == t;
}

void TaskSet::insert(AsyncTask* t, const Value& tv) {
  if (contains(t)) return;
  slot(t) = items_.size();
  items_.push_back(tv);
}

bool TaskSet::erase(AsyncTask* t) {
  if (!contains(t)) return false;
  size_t i = slot(t);
  slot(t) = AsyncTask::kNowhere;
  // Released on the way out, after the last use of this set: the task may
  // hold the only reference to the scope that owns the set.
  Value gone = std::move(items_[i]);
  if (i + 1 != items_.size()) {
    items_[i] = std::move(items_.back());
    slot(TaskOf(items_[i])) = i;
  }
  items_.pop_back();
  return true;
}

std::vector<Value> TaskSet::take() {
  std::vector<Value> out = std::move(items_);
  items_.clear();
  for (const Value& v : out) slot(TaskOf(v)) = AsyncTask::kNowhere;
  return out;
}

// ---- the queue ----

Microtasks::Microtasks() : serial(nextSerial.fetch_add(1, std::memory_order_relaxed)) {}

namespace {

// The promise whose scope a reaction belongs to.
Promise* scopeHolder(const Reaction& r) {
  if (r.kind == Reaction::kJoin) return AsPromise(static_cast<PromiseJoin*>(r.target.hostObject())->promise);
  return AsPromise(r.target);
}

// The scope a reaction belongs to.
const CallbackScope* ownerScope(const Reaction& r) {
  Promise* p = scopeHolder(r);
  return p ? p->scope.get() : nullptr;
}

}  // namespace

void Microtasks::enqueue(Reaction r, Value promise) {
  if (aside.empty()) {
    tasks.push_back({std::move(r), std::move(promise)});
    return;
  }
  const CallbackScope* s = ownerScope(r);
  if (CallbackScope::within(s, aside.back().callback.get())) {
    tasks.push_back({std::move(r), std::move(promise)});
    return;
  }
  // A reaction of an outer level waits in the queue that was live when
  // that level's callback began.
  for (QueueAside& level : aside) {
    if (!CallbackScope::within(s, level.callback.get())) {
      level.tasks.push_back({std::move(r), std::move(promise)});
      return;
    }
  }
  tasks.push_back({std::move(r), std::move(promise)});
}

bool Microtasks::settleAside(size_t i) {
  bool moved = false;
  for (size_t l = 0; l <= i && l < aside.size(); l++) {
    QueueAside& level = aside[l];
    size_t keep = level.scanned;
    for (size_t k = level.scanned; k < level.tasks.size(); k++) {
      Microtask& m = level.tasks[k];
      if (m.reaction.kind == Reaction::kWaiter) {
        if (keep != k) level.tasks[keep] = std::move(m);
        keep++;
        continue;
      }
      tasks.push_back(std::move(m));
      moved = true;
    }
    level.tasks.resize(keep);
    level.scanned = keep;
  }
  return moved;
}

Error Microtasks::takeUnhandled(const CallbackScope* scope) {
  auto [errs, n] = collectUnhandled(scope);
  if (n == 0) return {};
  if (n == 1) return errs.front();
  return UncaughtInPromise(std::move(errs), n);
}

void Microtasks::addUnhandled(Value p) {
  if (!unhandled.empty() && unhandled.size() == unhandled.capacity()) {
    size_t old = unhandled.capacity();
    std::erase_if(unhandled, [](const Value& v) { return AsPromise(v)->handled; });
    // Still more than half in use: grow so that the old capacity is free.
    if (unhandled.size() * 2 > old) unhandled.reserve(unhandled.size() + old);
  }
  unhandled.push_back(std::move(p));
}

std::pair<std::vector<Error>, int64_t> Microtasks::collectUnhandled(const CallbackScope* scope) {
  std::vector<Error> errs;
  int64_t n = 0;
  std::vector<Value> stay;
  for (Value& v : unhandled) {
    Promise* p = AsPromise(v);
    if (p->handled) continue;
    if (scope && !CallbackScope::within(p->scope.get(), scope)) {
      stay.push_back(std::move(v));
      continue;
    }
    n++;
    if (errs.size() < kRecordedErrors) errs.push_back(p->err);
  }
  unhandled = std::move(stay);
  return {std::move(errs), n};
}

void Microtasks::clear() {
  tasks.clear();
  head = 0;
  unhandled.clear();
}

std::string Microtasks::checkInvariants() const {
  if (head > tasks.size()) return text::Sprintf("head %d past the length %d", head, tasks.size());
  if (aside.size() != callbacks) {
    return text::Sprintf("%d levels set aside for %d callbacks in progress", aside.size(), callbacks);
  }
  // The scopes still in progress: the callbacks' and what they lie within.
  std::vector<const CallbackScope*> live;
  auto addChain = [&](const CallbackScope* s) {
    for (; s; s = s->parent.get()) {
      if (std::find(live.begin(), live.end(), s) == live.end()) live.push_back(s);
    }
  };
  for (const QueueAside& level : aside) addChain(level.callback.get());
  addChain(scope.get());
  for (const CallbackScope* s : live) {
    for (const Value& tv : s->waiting) {
      const AsyncTask* t = TaskOf(tv);
      if (t->scope.get() != s) return "a task waits in a scope other than its own";
      if (!suspended.contains(t)) return "a waiting task is not suspended";
    }
  }
  for (const Value& tv : suspended) {
    const AsyncTask* t = TaskOf(tv);
    const CallbackScope* s = t->scope.get();
    if (t->cancelled) return "a cancelled task is still suspended";
    if (s && std::find(live.begin(), live.end(), s) != live.end() && !s->waiting.contains(t)) {
      return "a suspended task is missing from its scope's waiting set";
    }
  }
  return {};
}

Microtasks& AsyncRuntime::queue(VM& vm) {
  if (!vm.microtasks) vm.microtasks = std::make_shared<Microtasks>();
  return *vm.microtasks;
}

// ---- the promise record ----

Promise::Promise(VM& v) : vm(&v), owner(AsyncRuntime::queue(v).serial), scope(AsyncRuntime::queue(v).scope) {}

void Promise::Children(ChildVisitor& v) {
  v.Visit(value);
  for (Reaction& r : reactions) r.Visit(v);
}

Result<Value> Promise::GetField(std::string_view name, VM&) {
  return std::unexpected(errorx::New(text::Sprintf("a Promise has no field %s: its value is read with await", name)));
}

Result<void> Promise::SetField(std::string_view name, const Value&, VM&) {
  return std::unexpected(errorx::New(text::Sprintf("a Promise has no field %s", name)));
}

namespace {

void flush(Promise& p, const Value& self) {
  if (p.reactions.empty()) return;
  auto list = std::move(p.reactions);
  p.reactions.clear();
  Microtasks& q = AsyncRuntime::queue(*p.vm);
  for (Reaction& r : list) q.enqueue(std::move(r), self);
}

// Registers r on p; a settled p queues it at once.
void then(Promise& p, const Value& self, Reaction r, bool markHandled = true) {
  if (markHandled) p.handled = true;
  if (p.state != Promise::kPending) {
    AsyncRuntime::queue(*p.vm).enqueue(std::move(r), self);
    return;
  }
  p.reactions.push_back(std::move(r));
}

}  // namespace

void Promise::Resolve(const Value& self, const Value& v) {
  if (state != kPending || adopting) return;
  if (Promise* q = AsPromise(v)) {
    if (q == this) {
      Reject(self, vm->NewError("a promise can't be resolved with itself"));
      return;
    }
    if (q->owner != owner) {
      Reject(self, ErrForeignPromise());
      return;
    }
    adopting = true;
    then(*q, v, Reaction::adopter(self));
    return;
  }
  state = kFulfilled;
  value = v;
  flush(*this, self);
}

void Promise::Reject(const Value& self, Error e) {
  if (state != kPending || adopting) return;
  state = kRejected;
  err = std::move(e);
  if (!handled) AsyncRuntime::queue(*vm).addUnhandled(self);
  flush(*this, self);
}

void Promise::OnSettled(const Value& self, std::function<Error()> cb) {
  then(*this, self, Reaction::settled(self, std::move(cb)), false);
}

Value MakePromise(VM& vm) { return Value::Object(new Promise(vm), ObjectKind::Promise); }

Result<Value> NewPromise(VM& vm) {
  if (Error e = vm.AddMemory(kPromiseBytes)) return std::unexpected(std::move(e));
  return MakePromise(vm);
}

Result<Value> PromiseOf(VM& vm, const Value& v) {
  if (Promise* p = AsPromise(v)) {
    if (p->owner != AsyncRuntime::queue(vm).serial) return std::unexpected(ErrForeignPromise());
    return v;
  }
  Value p = VOK_TRY(NewPromise(vm));
  AsPromise(p)->Resolve(p, v);
  return p;
}

Error Rejection(VM& vm, const Value& v) {
  if (v.type() == Type::Object && v.objectKind() == ObjectKind::Host) {
    if (auto* eo = dynamic_cast<const ErrorObject*>(v.hostObject())) {
      if (AsVMError(eo->err)) return eo->err;
    }
  }
  // The text only, never as a format.
  return vm.NewErrorf("%s", v.String());
}

std::string ShortError(const Error& e) {
  if (const auto* se = errorx::As<VMError>(e)) {
    std::string s = cutUTF8(se->Message);
    if (!se->TraceLines.empty()) s += " -> " + se->TraceLines.front().String();
    return s;
  }
  return cutUTF8(e.Text());
}

Error UncaughtInPromise(std::vector<Error> errs, int64_t total) {
  std::string msg;
  if (total == 1 && !errs.empty()) {
    msg = "uncaught (in promise): " + ShortError(errs.front());
  } else {
    std::string joined;
    for (const Error& e : errs) {
      if (!joined.empty()) joined += "; ";
      joined += ShortError(e);
    }
    msg = text::Sprintf("uncaught (in promise), %d errors: %s", total, joined);
    if (total > static_cast<int64_t>(errs.size())) {
      msg += text::Sprintf("; and %d more", total - static_cast<int64_t>(errs.size()));
    }
  }
  return Error(std::make_shared<UncaughtError>(std::move(errs), total, std::move(msg)));
}

// ---- joins ----

namespace {

Value settledResult(VM& vm, const Promise& p) {
  Value m = Value::NewMap(2);
  MapValue* mv = m.mapValue();
  if (p.state == Promise::kFulfilled) {
    mv->SetString("status", Value::String("fulfilled"));
    mv->SetString("value", p.value);
  } else {
    mv->SetString("status", Value::String("rejected"));
    Error e = AsVMError(p.err) ? p.err : vm.NewErrorf("%s", p.err.Text());
    mv->SetString("reason", Value::Object(new ErrorObject(std::move(e)), ObjectKind::Host));
  }
  return m;
}

}  // namespace

void PromiseJoin::settled(VM& vm, int64_t i, const Value& pv) {
  Promise& p = *AsPromise(pv);
  Promise& own = *AsPromise(promise);
  auto slot = static_cast<size_t>(i);
  switch (kind) {
    case kAll:
      if (p.state == Promise::kRejected) {
        own.Reject(promise, p.err);
        return;
      }
      if (slot < values.size()) values[slot] = p.value;
      break;
    case kAllSettled:
      if (slot < values.size()) values[slot] = settledResult(vm, p);
      break;
    case kRace:
      if (p.state == Promise::kRejected) {
        own.Reject(promise, p.err);
      } else {
        own.Resolve(promise, p.value);
      }
      return;
  }
  if (--left == 0) {
    Value arr = Value::NewArrayValues(std::move(values));
    values.clear();
    own.Resolve(promise, arr);
  }
}

namespace {

Result<Value> joinPromises(VM& vm, const Value& arg, std::string_view name, PromiseJoin::Kind kind) {
  ArrayObject* a = arg.arrayObject();
  if (!a) {
    return std::unexpected(
        errorx::New(text::Sprintf("an array of promises is what %s takes, got %s", name, arg.TypeName())));
  }
  if (Error e = vm.AddMemory(kJoinBytesPerInput * static_cast<int64_t>(a->Array.size()))) {
    return std::unexpected(std::move(e));
  }
  std::vector<Value> inputs;
  inputs.reserve(a->Array.size());
  for (const Value& v : a->Array) inputs.push_back(VOK_TRY(PromiseOf(vm, v)));
  if (vm.StatsEnabled) {
    if (Error e = vm.AddSteps(static_cast<int64_t>(inputs.size()))) return std::unexpected(std::move(e));
  }
  auto* join = new PromiseJoin();
  Value jv = Value::Object(join, ObjectKind::Host);
  join->promise = MakePromise(vm);
  join->kind = kind;
  join->left = static_cast<int64_t>(inputs.size());
  Value out = join->promise;
  if (kind != PromiseJoin::kRace) {
    join->values.resize(inputs.size());
    if (inputs.empty()) {
      AsPromise(out)->Resolve(out, Value::NewArrayValues({}));
      return out;
    }
  }
  for (size_t i = 0; i < inputs.size(); i++) {
    then(*AsPromise(inputs[i]), inputs[i], Reaction::join(jv, static_cast<int64_t>(i)));
  }
  return out;
}

const Value& argOrUndefined(std::span<Value> args) {
  static const Value undef = Value::Undefined();
  return args.empty() ? undef : args[0];
}

Result<Value> newPromise(const Value&, std::span<Value> args, VM& vm) {
  Value pv = VOK_TRY(NewPromise(vm));
  // Each method holds the promise as its receiver, where the collector
  // sees the edge (a script often keeps resolve where the promise's own
  // waiter reaches it); the functions keep only the address.
  Promise* p = AsPromise(pv);
  auto method = [&](bool fulfil) {
    return Value::Object(
        new NativeMethod(
            [p, fulfil](std::span<Value> a, VM& caller) -> Result<Value> {
              if (AsyncRuntime::queue(caller).serial != p->owner) return std::unexpected(ErrForeignPromise());
              Value self = Value::Retained(p, ObjectKind::Promise);
              if (fulfil) {
                p->Resolve(self, argOrUndefined(a));
              } else {
                p->Reject(self, Rejection(caller, argOrUndefined(a)));
              }
              return Value::Undefined();
            },
            {}, pv),
        ObjectKind::Host);
  };
  Value resolve = method(true);
  Value reject = method(false);
  const Value fnArgs[] = {resolve, reject};
  auto r = vm.CallValue(args.empty() ? Value() : args[0], fnArgs);
  if (!r) {
    if (IsUncatchable(r.error())) return std::unexpected(std::move(r.error()));
    Error e = AsVMError(r.error()) ? r.error() : vm.WrapError(r.error());
    AsPromise(pv)->Reject(pv, std::move(e));
  }
  return pv;
}

Result<Value> promiseResolve(const Value&, std::span<Value> args, VM& vm) { return PromiseOf(vm, argOrUndefined(args)); }

Result<Value> promiseReject(const Value&, std::span<Value> args, VM& vm) {
  Value p = VOK_TRY(NewPromise(vm));
  AsPromise(p)->Reject(p, Rejection(vm, argOrUndefined(args)));
  return p;
}

Result<Value> promiseAll(const Value&, std::span<Value> args, VM& vm) {
  return joinPromises(vm, argOrUndefined(args), "Promise.all", PromiseJoin::kAll);
}
Result<Value> promiseAllSettled(const Value&, std::span<Value> args, VM& vm) {
  return joinPromises(vm, argOrUndefined(args), "Promise.allSettled", PromiseJoin::kAllSettled);
}
Result<Value> promiseRace(const Value&, std::span<Value> args, VM& vm) {
  return joinPromises(vm, argOrUndefined(args), "Promise.race", PromiseJoin::kRace);
}

constexpr std::string_view kDeclarations = R"(declare class Promise<T> {
    // What the promise resolves with, for the compiler alone: a script
    // awaits a promise; it has no then.
    private readonly resolved: T
    constructor(executor: (resolve: (value?: T | Promise<T>) => void, reject: (reason?: any) => void) => void)
    static resolve(): Promise<void>
    static resolve<T>(value: T | Promise<T>): Promise<Awaited<T>>
    static reject<T = never>(reason?: any): Promise<T>
    static all<T extends readonly unknown[] | []>(values: T): Promise<{ -readonly [P in keyof T]: Awaited<T[P]> }>
    static allSettled<T extends readonly unknown[] | []>(values: T): Promise<{ -readonly [P in keyof T]: PromiseSettledResult<Awaited<T[P]>> }>
    static race<T extends readonly unknown[] | []>(values: T): Promise<Awaited<T[number]>>
}

type Awaited<T> = T extends Promise<infer U> ? Awaited<U> : T

interface PromiseFulfilledResult<T> {
    status: "fulfilled"
    value: T
}

interface PromiseRejectedResult {
    status: "rejected"
    reason: any
}

type PromiseSettledResult<T> = PromiseFulfilledResult<T> | PromiseRejectedResult)";

}  // namespace

void RegisterPromises() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerCore({NativeRow("Promise", newPromise, 1, false), NativeRow("Promise.resolve", promiseResolve, -1, false),
                  NativeRow("Promise.reject", promiseReject, -1, false), NativeRow("Promise.all", promiseAll, 1, false),
                  NativeRow("Promise.allSettled", promiseAllSettled, 1, false), NativeRow("Promise.race", promiseRace, 1, false)},
                 kDeclarations);
    const auto& names = BuiltinFuncs();
    if (std::find(names.begin(), names.end(), "Promise") == names.end()) AddBuiltinFunc("Promise");
  });
}

// ---- draining ----

Error AsyncRuntime::react(VM& vm, Reaction& r, const Value& pv) {
  Promise& p = *AsPromise(pv);
  switch (r.kind) {
    case Reaction::kWaiter: return resume(vm, *static_cast<AsyncTask*>(AsPromise(r.target)), pv);
    case Reaction::kAdopter: {
      Promise& a = *AsPromise(r.target);
      a.adopting = false;
      if (p.state == Promise::kRejected) {
        a.Reject(r.target, p.err);
      } else {
        a.Resolve(r.target, p.value);
      }
      return {};
    }
    case Reaction::kJoin: static_cast<PromiseJoin*>(r.target.hostObject())->settled(vm, r.index, pv); return {};
    case Reaction::kHost: return r.host ? r.host() : Error();
    case Reaction::kNone: break;
  }
  return {};
}

Error AsyncRuntime::runNextTask(VM& vm, Microtasks& q) {
  if (Error e = vm.atBatchBoundary(kStepsPerMicrotask)) {
    q.clear();
    return e;
  }
  // Moved out: the slot lets go of what it held.
  Microtask m = std::move(q.tasks[q.head]);
  q.head++;
  // Compact once half of the list has run: constant cost per task.
  if (2 * q.head >= q.tasks.size()) {
    q.tasks.erase(q.tasks.begin(), q.tasks.begin() + static_cast<std::ptrdiff_t>(q.head));
    q.head = 0;
  }
  // Promises made and tasks started by the reaction take its scope.
  Error e;
  Promise* holder = scopeHolder(m.reaction);
  const CallbackScope* owner = holder ? holder->scope.get() : nullptr;
  if (owner == q.scope.get()) {
    e = react(vm, m.reaction, m.promise);
  } else {
    std::shared_ptr<CallbackScope> saved = std::move(q.scope);
    q.scope = holder ? holder->scope : nullptr;
    e = react(vm, m.reaction, m.promise);
    q.scope = std::move(saved);
  }
  if (e) q.clear();
#ifndef NDEBUG
  if (std::string bad = q.checkInvariants(); !bad.empty()) throw Fault("microtask queue: " + bad);
#endif
  return e;
}

Error AsyncRuntime::drain(VM& vm, Error pending) {
  Microtasks* q = vm.microtasks.get();
  if (!q) return pending;
  // What reactions make (join arrays, result objects) joins the collector.
  TrackedList::Scope tracking(vm.collector_.List());
  if (pending && IsUncatchable(pending)) {
    q->clear();
    return pending;
  }
  while (q->head < q->tasks.size()) {
    if (Error f = runNextTask(vm, *q)) {
      // The later failure first; matching finds either.
      return errorx::Join(std::move(f), std::move(pending));
    }
  }
  return pending;
}

Error VM::RunMicrotasks() {
  Microtasks* q = microtasks.get();
  if (!q || q->running) return {};
  // Held: a reaction may not drop the queue, but the VM's field is shared.
  std::shared_ptr<Microtasks> keep = microtasks;
  MeterScope metering(*this);
  q->running = true;
  Error e = AsyncRuntime::drain(*this, {});
  q->running = false;
  if (e) return e;
  auto [errs, n] = q->collectUnhandled();
  if (n > 0) return UncaughtInPromise(std::move(errs), n);
  return {};
}

Result<Value> VM::Settle(const Value& v) {
  Promise* p = AsPromise(v);
  if (p && p->owner != AsyncRuntime::queue(*this).serial) return std::unexpected(ErrForeignPromise());
  if (Error e = AsyncRuntime::drain(*this, {})) return std::unexpected(std::move(e));
  if (!p) return v;
  switch (p->state) {
    case Promise::kFulfilled: return p->value;
    case Promise::kRejected: p->handled = true; return std::unexpected(p->err);
    default:
      return std::unexpected(errorx::New(
          "the call ended waiting for a promise that nothing settles: here nothing answers after the call ends"));
  }
}

}  // namespace vesk::vm
