// Async functions: a call runs at once until its first await, where its
// frame and try records move into the task; a microtask moves them back and
// runs on. The end of the function settles the task's promise.
#include <algorithm>

#include "vesk/text/gofmt.h"
#include "vesk/vm/async.h"
#include "vesk/vm/debug.h"

namespace vesk::vm {

void AsyncTask::Children(ChildVisitor& v) {
  Promise::Children(v);
  v.Visit(waiter);
  if (frame) {
    v.VisitAll(frame->values);
    v.VisitAll(frame->closures);
    v.VisitAll(frame->cells);
  }
  for (TryRecord& r : tries) v.Visit(r.retValue);
}

namespace {

// Lists a run's saved try list for an attached debugger while the run
// lasts, so that it can tell whether an exception is caught further out.
class ListedTries {
 public:
  ListedTries(VM& vm, Debugger* dbg, const std::vector<TryRecord>& tries, const AsyncTask* task, int64_t fp)
      : vm_(dbg ? &vm : nullptr) {
    if (vm_) vm_->dbg.outerTries.push_back({&tries, task, fp});
  }
  ~ListedTries() {
    if (vm_) vm_->dbg.outerTries.pop_back();
  }
  ListedTries(const ListedTries&) = delete;
  ListedTries& operator=(const ListedTries&) = delete;

 private:
  VM* vm_;
};

}  // namespace

AsyncRuntime::Saved AsyncRuntime::enter(VM& vm) {
  Saved s;
  s.fp = vm.fp_;
  s.ret = vm.cur_->retAddress;
  s.tries = std::move(vm.tryCatchs_);
  vm.tryCatchs_.clear();
  s.pendingRet = std::move(vm.pendingRet_);
  s.pendingFp = vm.pendingFp_;
  s.pendingPc = vm.pendingPc_;
  vm.pendingFp_ = vm.pendingPc_ = -1;
  vm.cur_->retAddress = VoidAddress();
  return s;
}

Result<Value> AsyncRuntime::startAsync(VM& vm, const Function& fn, const Value* self, const std::vector<Value>* cells,
                                       std::span<const Value> args) {
  if (fn.IsClass && !self) return std::unexpected(errorx::New("can't call a method directly"));
  if (vm.runDepth_ >= VM::kMaxRunDepth || vm.stackLow()) {
    return std::unexpected(vm.newError(text::Sprintf("Too many nested calls: %d", VM::kMaxRunDepth), true));
  }
  if (vm.StatsEnabled && vm.MaxFrames > 0 && vm.MaxFrames < vm.fp_ + 1) {
    return std::unexpected(vm.newError(text::Sprintf("Max stack frames reached: %d", vm.MaxFrames), true));
  }
  if (vm.fp_ + 1 > VM::kMaxFrames) {
    return std::unexpected(vm.newError(text::Sprintf("Too many nested calls: %d", VM::kMaxFrames), true));
  }
  // The task record with its promise, before anything runs.
  if (Error e = vm.AddMemory(176)) return std::unexpected(std::move(e));
  TrackedList::Scope tracking(vm.collector_.List());
  Microtasks& q = queue(vm);
  auto* t = new AsyncTask(vm);
  Value tv = Value::Object(t, ObjectKind::Promise);
  t->seq = ++q.lastSeq;

  Saved s = enter(vm);
  Frame* f = vm.addFrame(fn);
  f->exit = true;
  if (cells) f->closures = *cells;
  vm.bindArgs(fn, *f, args, self);
  vm.error_ = {};
  vm.raised_ = false;
  Debugger* dbg = CurrentDebugger();
  {
    ListedTries listed(vm, dbg, s.tries, nullptr, s.fp);
    if (dbg) dbg->enter(vm);
    vm.run();
    if (dbg) dbg->exit(vm);
  }
  if (Error e = finish(vm, *t, tv, s)) return std::unexpected(std::move(e));
  return tv;
}

Error AsyncRuntime::resume(VM& vm, AsyncTask& t, const Value& pv) {
  if (t.cancelled || !t.frame) return {};
  // Checked while the task is still listed, so that finalizeSuspended
  // still closes what its frame holds after this error ends the run.
  if (vm.runDepth_ >= VM::kMaxRunDepth || vm.stackLow()) {
    return vm.newError(text::Sprintf("Too many nested calls: %d", VM::kMaxRunDepth), true);
  }
  // Held while it runs: the queue's entry was its last holder perhaps.
  Value tv;
  Microtasks& q = queue(vm);
  // Not in the set: abandoned when the globals were finalized.
  if (!q.suspended.contains(&t)) return {};
  tv = Value::Retained(&t, ObjectKind::Promise);
  q.suspended.erase(&t);
  if (t.scope) t.scope->waiting.erase(&t);
  t.resumed = true;
  TrackedList::Scope tracking(vm.collector_.List());
  Saved s = enter(vm);
  // The task's own frame goes back on the stack, replacing a cached one.
  auto slot = static_cast<size_t>(vm.fp_ + 1);
  if (slot >= vm.callStack_.size()) vm.callStack_.resize(slot + 1);
  vm.callStack_[slot] = std::move(t.frame);
  vm.fp_ = static_cast<int64_t>(slot);
  vm.cur_ = vm.callStack_[slot].get();
  vm.tryCatchs_ = std::move(t.tries);
  t.tries.clear();
  for (TryRecord& r : vm.tryCatchs_) r.fp = vm.fp_;
  vm.error_ = {};
  vm.raised_ = false;
  Promise& p = *AsPromise(pv);
  Debugger* dbg = CurrentDebugger();
  {
    ListedTries listed(vm, dbg, s.tries, &t, -1);
    if (dbg) {
      dbg->enter(vm);
      dbg->resumeStep(vm, t);
    }
    q.resumedFrames.emplace_back(vm.cur_, &t);
    if (p.state == Promise::kFulfilled) {
      if (t.dest && t.dest != VoidAddress() && t.dest->Kind != AddrVoid) vm.set(t.dest, p.value);
      vm.cur_->pc++;
      if (!vm.error_) vm.run();
    } else {
      // Raised at the await: a try block of the function may take it.
      if (vm.handle(vm.WrapError(p.err))) vm.run();
    }
    if (dbg) dbg->exit(vm);
    q.resumedFrames.pop_back();
  }
  return finish(vm, t, tv, s);
}

Error AsyncRuntime::finish(VM& vm, AsyncTask& t, const Value& tv, Saved& s) {
  Error out;
  bool failed = false;
  if (!vm.awaitPromise.IsNil()) {
    Value awaited = std::move(vm.awaitPromise);
    vm.awaitPromise = Value();
    // await stops the loop in the task's own frame, which is the top one.
    if (vm.fp_ != s.fp + 1) throw Fault("await outside its async function's frame");
    // Told while the frame is still the current one.
    if (Debugger* d = CurrentDebugger()) d->suspendStep(vm, t);
    auto top = static_cast<size_t>(vm.fp_);
    t.frame = std::move(vm.callStack_[top]);
    t.tries = std::move(vm.tryCatchs_);
    vm.tryCatchs_.clear();
    t.dest = vm.awaitDest;
    vm.awaitDest = nullptr;
    Promise& p = *AsPromise(awaited);
    if (p.task) p.task->waiter = tv;
    Microtasks& q = queue(vm);
    q.suspended.insert(&t, tv);
    if (t.scope) t.scope->waiting.insert(&t, tv);
    Reaction r = Reaction::waiter(tv);
    // then: marks the awaited promise handled; a settled one queues at once.
    p.handled = true;
    if (p.state != Promise::kPending) {
      q.enqueue(std::move(r), awaited);
    } else {
      p.reactions.push_back(std::move(r));
    }
  } else {
    Error e = std::move(vm.error_);
    vm.error_ = {};
    failed = e && !e.SameAs(EndOfInput());
    if (failed) vm.onError(s.fp + 1);
    if (failed && IsUncatchable(e)) {
      // Ends the whole run; the promise stays pending.
      out = std::move(e);
    } else if (failed) {
      t.Reject(tv, std::move(e));
    } else {
      Value ret = std::move(vm.retValue_);
      vm.retValue_ = Value();
      t.Resolve(tv, ret);
    }
  }
  vm.tryCatchs_ = std::move(s.tries);
  vm.pendingRet_ = std::move(s.pendingRet);
  vm.pendingFp_ = s.pendingFp;
  vm.pendingPc_ = s.pendingPc;
  vm.fp_ = s.fp;
  vm.cur_ = vm.callStack_[static_cast<size_t>(vm.fp_)].get();
  vm.cur_->retAddress = s.ret;
  // A failed run leaves its frames above: clean them for reuse.
  if (failed) vm.abandonAbove();
  vm.error_ = {};
  vm.raised_ = false;
  vm.retValue_ = Value();
  return out;
}

// ---- the machine's hooks ----

Result<Value> VM::startFunc(int64_t funcIndex, const Value* self, const std::vector<Value>* cells,
                            std::span<const Value> args) {
  const Function& fn = function(funcIndex);
  if (fn.Async) return AsyncRuntime::startAsync(*this, fn, self, cells, args);
  return runFrame(funcIndex, args, cells, self);
}

int VM::callAsync(const Function& fn, const Address* dest, std::span<const Value> args, const std::vector<Value>* cells,
                  const Value* self) {
  // A method reached without its receiver would have its this written
  // into the caller's frame afterwards.
  if (fn.IsClass && !self) {
    thrown_ = newError("an async method can't be called here yet");
    return 3;
  }
  // The arguments may live in the caller's registers: copied first.
  std::vector<Value> list(args.begin(), args.end());
  auto r = AsyncRuntime::startAsync(*this, fn, self, cells, list);
  if (!r) {
    error_ = std::move(r.error());
    return 2;
  }
  if (dest && dest != VoidAddress() && dest->Kind != AddrVoid) set(dest, std::move(*r));
  return 0;
}

int VM::execAwait(const Instruction& in) {
  Value scratch;
  const Value& v = get(in.B, scratch);
  auto p = PromiseOf(*this, v);
  if (!p) {
    thrown_ = WrapError(p.error());
    return 3;
  }
  awaitPromise = std::move(*p);
  awaitDest = in.A;
  return 2;
}

void VM::appendAsyncTrace(const Frame& f, std::vector<TraceLine>& lines) const {
  if (!microtasks || microtasks->resumedFrames.empty()) return;
  const auto& running = microtasks->resumedFrames;
  auto it = std::find_if(running.rbegin(), running.rend(), [&](const auto& e) { return e.first == &f; });
  if (it == running.rend()) return;
  const Program& prog = *program_;
  // Bounded: a waiter chain cannot be longer than the suspended set.
  size_t left = microtasks->suspended.size();
  for (const Promise* w = AsPromise(it->second->waiter); w && w->task && w->task->frame && left > 0;
       w = AsPromise(w->task->waiter), left--) {
    const Frame& wf = *w->task->frame;
    if (wf.funcIndex < 0 || static_cast<size_t>(wf.funcIndex) >= prog.Functions.size()) break;
    const Function* fn = prog.Functions[static_cast<size_t>(wf.funcIndex)].get();
    if (!fn) break;
    TraceLine t = prog.ToTraceLine(*fn, wf.pc);
    t.Function = "async " + t.Function;
    if (!lines.empty() && lines.back().SameLine(t)) continue;
    lines.push_back(std::move(t));
  }
}

int64_t VM::Suspended() const {
  return microtasks ? static_cast<int64_t>(microtasks->suspended.size()) : 0;
}

void VM::finalizeSuspended() {
  if (!microtasks) return;
  std::vector<Value> list = microtasks->suspended.take();
  for (const Value& v : list) {
    AsyncTask* t = TaskOf(v);
    if (t->frame) (void)t->frame->finalizables.CloseAll();
    if (t->scope) t->scope->waiting.erase(t);
  }
}

}  // namespace vesk::vm
