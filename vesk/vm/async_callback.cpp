// Host callbacks (RunCallback): the callback runs on a queue level of its
// own, and what it started must end before the host call returns. Work that
// only code outside could settle is cancelled with an error that says where
// it waits, instead of hanging.
#include <algorithm>

#include "vesk/text/gofmt.h"
#include "vesk/vm/async.h"

namespace vesk::vm {

namespace {

const Error& errCallbackWaits() {
  static const Error e = errorx::New(
      "a callback of a transaction or a lock waits for a promise its own work does not settle: await what it needs "
      "before the transaction or the lock");
  return e;
}

}  // namespace

Result<Value> VM::RunCallback(const std::function<Result<Value>()>& fn) {
  Microtasks& q = AsyncRuntime::queue(*this);
  std::shared_ptr<Microtasks> keep = microtasks;
  TrackedList::Scope tracking(collector_.List());
  auto scope = std::make_shared<CallbackScope>();
  scope->parent = q.scope;
  QueueAside level;
  level.tasks.assign(std::make_move_iterator(q.tasks.begin() + static_cast<std::ptrdiff_t>(q.head)),
                     std::make_move_iterator(q.tasks.end()));
  level.unhandled = std::move(q.unhandled);
  level.callback = scope;
  q.tasks.clear();
  q.head = 0;
  q.unhandled.clear();
  q.aside.push_back(std::move(level));
  q.callbacks++;
  q.scope = scope;
  size_t i = q.aside.size() - 1;

  Result<Value> r = fn();
  Value v = r ? std::move(*r) : Value();
  Error e = r ? Error() : std::move(r.error());
  Result<Value> out = AsyncRuntime::endCallback(*this, i, v, std::move(e));
  AsyncRuntime::restore(*this, i, out ? Error() : out.error());
  q.callbacks--;
  return out;
}

Result<Value> AsyncRuntime::endCallback(VM& vm, size_t i, const Value& v, Error e) {
  Microtasks& q = queue(vm);
  CallbackScope& s = *q.aside[i].callback;
  Promise* p = AsPromise(v);
  if (!e && p && p->owner != q.serial) e = ErrForeignPromise();
  e = drain(vm, std::move(e));
  for (;;) {
    if (e && IsUncatchable(e)) break;
    if ((!p || !p->Pending()) && s.waiting.empty()) break;
    // The promise it waits on may depend on the outer levels' adoptions,
    // joins and host reactions: they run now.
    if (!q.settleAside(i)) break;
    e = drain(vm, std::move(e));
  }
  if (e && IsUncatchable(e)) return std::unexpected(std::move(e));
  if (!e && p && p->state == Promise::kRejected) {
    p->handled = true;
    e = p->err;
  }
  if (!e && ((p && p->Pending()) || !s.waiting.empty())) e = waitsOutside(vm, s);
  if (e && !s.waiting.empty()) {
    e = undo(vm, i, std::move(e));
    if (IsUncatchable(e)) return std::unexpected(std::move(e));
  }
  if (!e) e = q.takeUnhandled(&s);
  if (e) return std::unexpected(std::move(e));
  if (p) return p->value;
  return v;
}

Error AsyncRuntime::waitsOutside(VM& vm, const CallbackScope& s) {
  // Tasks that wait for another task of the set are not named: that one is.
  const AsyncTask* named = nullptr;
  for (const Value& tv : s.waiting) {
    const AsyncTask* t = TaskOf(tv);
    bool waitsForOther = false;
    for (const Value& ov : s.waiting) {
      const AsyncTask* o = TaskOf(ov);
      if (o != t && AsPromise(o->waiter) == t) {
        waitsForOther = true;
        break;
      }
    }
    if (waitsForOther || !t->frame) continue;
    if (!named || t->seq > named->seq) named = t;
  }
  if (!named) return vm.WrapError(errCallbackWaits());
  const Function& fn = vm.function(named->frame->funcIndex);
  TraceLine at = vm.program().ToTraceLine(fn, named->frame->pc);
  return vm.NewErrorf("%s (it waits at %s)", errCallbackWaits().Text(), at.String());
}

std::pair<std::vector<Error>, Error> AsyncRuntime::cancel(VM& vm, CallbackScope& s, const Error& e) {
  Microtasks& q = queue(vm);
  std::vector<Value> tasks = s.waiting.take();
  std::sort(tasks.begin(), tasks.end(), [](const Value& a, const Value& b) {
    return AsPromise(a)->task->seq < AsPromise(b)->task->seq;
  });
  std::vector<Error> errs;
  Error fatal;
  for (const Value& tv : tasks) {
    AsyncTask& t = *AsPromise(tv)->task;
    t.cancelled = true;
    q.suspended.erase(&t);
    if (t.frame) {
      if (Error ce = t.frame->finalizables.CloseAll()) {
        if (IsUncatchable(ce) && !fatal) {
          fatal = ce;
        } else {
          errs.push_back(ce);
        }
      }
      t.frame.reset();
      t.tries.clear();
    }
    t.handled = true;
    t.Reject(tv, e);
  }
  return {std::move(errs), std::move(fatal)};
}

Error AsyncRuntime::undo(VM& vm, size_t i, Error e) {
  Microtasks& q = queue(vm);
  CallbackScope& s = *q.aside[i].callback;
  Error failed;
  while (!s.waiting.empty()) {
    if (Error b = vm.atBatchBoundary(kStepsPerMicrotask)) {
      failed = std::move(b);
      break;
    }
    auto [errs, fatal] = cancel(vm, s, e);
    if (fatal) {
      failed = std::move(fatal);
      break;
    }
    // Reported at the outer level.
    for (Error& ce : errs) {
      Value pv = MakePromise(vm);
      Promise& p = *AsPromise(pv);
      p.scope = s.parent;
      p.Reject(pv, std::move(ce));
    }
    if (Error d = drain(vm, {})) return d;
  }
  if (failed) {
    q.clear();
    return failed;
  }
  // The callback's error is reported once, as the callback's error.
  std::erase_if(q.unhandled, [&](const Value& v) {
    Promise* p = AsPromise(v);
    return p->err.SameAs(e) && CallbackScope::within(p->scope.get(), &s);
  });
  return e;
}

void AsyncRuntime::restore(VM& vm, size_t i, const Error& e) {
  Microtasks& q = queue(vm);
  QueueAside level = std::move(q.aside[i]);
  q.aside.resize(i);
  q.scope = level.callback->parent;
  // Tasks still listed hold the scope that lists them: let go.
  level.callback->waiting.clear();
  if (e && IsUncatchable(e)) {
    q.clear();
    return;
  }
  std::vector<Microtask> tasks = std::move(level.tasks);
  tasks.insert(tasks.end(), std::make_move_iterator(q.tasks.begin() + static_cast<std::ptrdiff_t>(q.head)),
               std::make_move_iterator(q.tasks.end()));
  q.tasks = std::move(tasks);
  q.head = 0;
  std::vector<Value> unhandled = std::move(level.unhandled);
  unhandled.insert(unhandled.end(), std::make_move_iterator(q.unhandled.begin()),
                   std::make_move_iterator(q.unhandled.end()));
  q.unhandled = std::move(unhandled);
}

}  // namespace vesk::vm
