#include "vesk/lib/sync.h"

#include <any>
#include <typeinfo>

#include "vesk/lib/background.h"
#include "vesk/lib/stream.h"
#include "vesk/std/duration.h"
#include "vesk/std/time_value.h"
#include "vesk/std/validate.h"
#include "vesk/task/runner.h"
#include "vesk/task/timer.h"
#include "vesk/timex/time.h"
#include "vesk/vm/callables.h"

namespace vesk::lib {

namespace {

using Clock = std::chrono::steady_clock;

Error notAFunction(const Value& v) { return errorx::Errorf("%v is not a function", TypeString(v.type())); }

bool isKind(const Value& v, const std::type_info& t) {
  return v.type() == Type::Object && v.hostObject() && typeid(*v.hostObject()) == t;
}

bool isFuncOrClosure(const Value& v) { return v.type() == Type::Func || isKind(v, typeid(vm::Closure)); }

bool isCallable(const Value& v) { return isFuncOrClosure(v) || isKind(v, typeid(vm::Method)); }

Value method(HostObject* self, vm::NativeMethod::Fn fn) {
  return Value::Object(new vm::NativeMethod(std::move(fn), {}, Value::Retained(self, ObjectKind::Host)),
                       ObjectKind::Host);
}

// The run's own reasons to stop waiting: a halt or its deadline.
Stop stopOf(vm::VM& vm) {
  return [&vm] { return vm.Interrupted(); };
}

// Runs a wait with the VM counted as blocked; the wait's error.
Error blocked(vm::VM& vm, const std::function<Error()>& wait) {
  Error err;
  vm.WhileBlocked([&] { err = wait(); });
  return err;
}

vm::VMPtr owner(vm::VM& vm) { return vm.weak_from_this().lock(); }

Error countArgs(std::string_view text) { return errorx::New(std::string(text)); }

NativeFunction row(std::string name, NativeFn fn, int64_t args, std::vector<std::string> perms, bool borrows = true) {
  NativeFunction r = NativeRow(std::move(name), fn, args, borrows);
  r.Permissions = std::move(perms);
  return r;
}

// ToDuration with another wording of its failure.
Result<int64_t> durationOr(const Value& v, std::string_view format) {
  auto d = stdlib::ToDuration(v);
  if (!d) return std::unexpected(errorx::Errorf(format, TypeString(v.type())));
  return *d;
}

// ---- LockManager ----

Result<int64_t> timeoutArg(std::span<Value> args, size_t i) {
  if (args.size() <= i || args[i].IsNil()) return Locks().DefaultTimeout();
  return stdlib::ToDuration(args[i]);
}

// Calls fn (a function or closure only) as a callback of vm.
Result<Value> runLocked(vm::VM& vm, const Value& fn, int position) {
  if (!isFuncOrClosure(fn)) {
    return std::unexpected(
        errorx::Errorf("expected argument %d to be function or closure, got %s", position, TypeString(fn.type())));
  }
  return vm.RunCallback([&]() -> Result<Value> { return callByKind(vm, fn, {}); });
}

void releaseOrSay(const std::string& key, const std::shared_ptr<LockRecord>& r, const std::string& ctx,
                  std::string_view who) {
  if (auto u = r->Unlock(ctx); !u) {
    (void)vm::ProcessStdout().Write("Error unlocking in " + std::string(who) + ": " + u.error().Text() + "\n");
  }
  Locks().Unref(key, r);
}

// The locks one VM took with `lock` and has not given back; its run's end
// (the global frame's close) releases them. Each entry names the holding it
// took (the record's epoch), so nothing taken since by others is touched.
class HeldLocks final : public HostObject, public vm::Finalizable {
 public:
  struct Entry {
    std::string key, ctx;
    std::shared_ptr<LockRecord> r;
    uint64_t epoch = 0;
  };
  explicit HeldLocks(vm::VMPtr owner) : owner_(owner) {}
  std::string TypeName() const override { return "LockManager.held"; }
  bool OwnedBy(const vm::VM& vm) const { return owner_.lock().get() == &vm; }

  // Registers with vm's global frame when not registered since its last close.
  Result<void> Add(Entry e, vm::VM& vm) {
    std::lock_guard lock(mu_);
    if (!registered_) {
      VOK_CHECK(vm.SetGlobalFinalizer(Value::Retained(this, ObjectKind::Host)));
      registered_ = true;
    }
    entries_.push_back(std::move(e));
    return {};
  }
  void Remove(const std::shared_ptr<LockRecord>& r, const std::string& ctx, uint64_t epoch) {
    std::lock_guard lock(mu_);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->r == r && it->ctx == ctx && it->epoch == epoch) {
        entries_.erase(std::next(it).base());
        return;
      }
    }
  }
  Error Close() override {
    std::vector<Entry> all;
    {
      std::lock_guard lock(mu_);
      all.swap(entries_);
      registered_ = false;
    }
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (it->r->UnlockIfEpoch(it->ctx, it->epoch)) Locks().Unref(it->key, it->r);
    }
    return Error();
  }

 private:
  std::weak_ptr<vm::VM> owner_;
  std::mutex mu_;
  std::vector<Entry> entries_;
  bool registered_ = false;
};

// vm's ledger; null for a VM not owned by a shared_ptr, or when create is
// false and it has none.
HeldLocks* heldLocks(vm::VM& vm, bool create) {
  // Keyed by the VM itself: clones share the user data.
  const void* key = &vm;
  auto found = [&](const std::any& a) -> HeldLocks* {
    const Value* v = std::any_cast<Value>(&a);
    auto* h = v ? static_cast<HeldLocks*>(v->hostObject()) : nullptr;
    return h && h->OwnedBy(vm) ? h : nullptr;
  };
  if (auto [a, ok] = vm.LoadUserData(key); ok) return found(a);
  if (!create) return nullptr;
  vm::VMPtr self = owner(vm);
  if (!self) return nullptr;
  auto [a, _] = vm.LoadOrStoreUserData(key, Value::Object(new HeldLocks(self), ObjectKind::Host));
  return found(a);
}

Result<Value> lmLock(const Value&, std::span<Value> args, vm::VM& vm) {
  if (args.empty() || args.size() > 3) {
    return std::unexpected(errorx::Errorf("expected 1 to 3 arguments, got %d", static_cast<int64_t>(args.size())));
  }
  VOK_CHECK(stdlib::ValidateOptionalArgs(args.first(std::min<size_t>(args.size(), 2)), {Type::String, Type::String}));
  std::string key = args[0].String();
  std::string ctx = args.size() > 1 && !args[1].IsNil() ? args[1].String() : "";
  int64_t t = VOK_TRY(timeoutArg(args, 2));
  auto r = Locks().Ref(key);
  if (auto l = r->Lock(ctx, t); !l) {
    Locks().Unref(key, r);
    return std::unexpected(l.error());
  }
  if (HeldLocks* h = heldLocks(vm, true)) {
    if (auto a = h->Add({key, ctx, r, r->Epoch()}, vm); !a) {
      (void)r->Unlock(ctx);
      Locks().Unref(key, r);
      return std::unexpected(a.error());
    }
  }
  return Value();
}

Result<Value> lmUnlock(const Value&, std::span<Value> args, vm::VM& vm) {
  if (args.empty() || args.size() > 2) {
    return std::unexpected(errorx::Errorf("expected 1 or 2 arguments, got %d", static_cast<int64_t>(args.size())));
  }
  VOK_CHECK(stdlib::ValidateOptionalArgs(args, {Type::String, Type::String}));
  std::string key = args[0].String();
  std::string ctx = args.size() > 1 && !args[1].IsNil() ? args[1].String() : "";
  auto r = Locks().Get(key);
  if (!r) return std::unexpected(errorx::Errorf("unlock: no lock exists for key %q", key));
  uint64_t epoch = r->Epoch();
  VOK_CHECK(r->Unlock(ctx));
  if (HeldLocks* h = heldLocks(vm, false)) h->Remove(r, ctx, epoch);
  Locks().Unref(key, r);
  return Value();
}

Result<Value> execWith(vm::VM& vm, const std::string& key, const std::string& ctx, const Value& fn, int position,
                       int64_t t, std::string_view who) {
  auto r = Locks().Ref(key);
  if (auto l = r->Lock(ctx, t); !l) {
    Locks().Unref(key, r);
    return std::unexpected(l.error());
  }
  auto res = runLocked(vm, fn, position);
  releaseOrSay(key, r, ctx, who);
  return res;
}

Result<Value> lmExec(const Value&, std::span<Value> args, vm::VM& vm) {
  if (args.size() < 2 || args.size() > 3) {
    return std::unexpected(errorx::Errorf("expected 2 or 3 arguments, got %d", static_cast<int64_t>(args.size())));
  }
  VOK_CHECK(stdlib::ValidateArgs(args.first(1), {Type::String}));
  int64_t t = VOK_TRY(timeoutArg(args, 2));
  return execWith(vm, args[0].String(), "", args[1], 2, t, "exec");
}

Result<Value> lmExecReentrant(const Value&, std::span<Value> args, vm::VM& vm) {
  if (args.size() < 3 || args.size() > 4) {
    return std::unexpected(errorx::Errorf("expected 3 or 4 arguments, got %d", static_cast<int64_t>(args.size())));
  }
  VOK_CHECK(stdlib::ValidateArgs(args.first(2), {Type::String, Type::String}));
  int64_t t = VOK_TRY(timeoutArg(args, 3));
  return execWith(vm, args[0].String(), args[1].String(), args[2], 3, t, "execReentrant");
}

Result<Value> lmExecMany(const Value&, std::span<Value> args, vm::VM& vm) {
  if (args.size() < 3 || args.size() > 4) {
    return std::unexpected(errorx::Errorf("expected 3 or 4 arguments, got %d", static_cast<int64_t>(args.size())));
  }
  auto* arr = args[0].arrayObject();
  if (!arr) {
    return std::unexpected(
        errorx::Errorf("expected argument 1 to be array of strings, got %s", TypeString(args[0].type())));
  }
  if (args[1].type() != Type::String) {
    return std::unexpected(errorx::Errorf("expected argument 2 to be string, got %s", TypeString(args[1].type())));
  }
  int64_t t = VOK_TRY(timeoutArg(args, 3));
  std::vector<std::string> keys;
  for (size_t i = 0; i < arr->Array.size(); i++) {
    const Value& k = arr->Array[i];
    if (k.type() != Type::String) {
      return std::unexpected(errorx::Errorf("expected key at index %d to be string, got %s", static_cast<int64_t>(i),
                                            TypeString(k.type())));
    }
    keys.emplace_back(k.Str());
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::string ctx(args[1].Str());
  std::vector<std::shared_ptr<LockRecord>> held;
  auto releaseAll = [&] {
    for (size_t i = held.size(); i-- > 0;) releaseOrSay(keys[i], held[i], ctx, "execMany");
  };
  for (const auto& key : keys) {
    auto r = Locks().Ref(key);
    if (auto l = r->Lock(ctx, t); !l) {
      Locks().Unref(key, r);
      releaseAll();
      return std::unexpected(l.error());
    }
    held.push_back(std::move(r));
  }
  auto res = runLocked(vm, args[2], 3);
  releaseAll();
  return res;
}

Result<Value> lmIsHeld(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::String, Type::String}));
  auto r = Locks().Get(std::string(args[0].Str()));
  return Value::Bool(r && r->IsHeld(std::string(args[1].Str())));
}

Result<Value> lmSetDefaultTimeout(const Value&, std::span<Value> args, vm::VM&) {
  int64_t d = VOK_TRY(stdlib::ToDuration(args[0]));
  VOK_CHECK(Locks().SetDefaultTimeout(d));
  return Value();
}

// Blocks the calling task until the process shuts down (the closers run).
Result<Value> lmFreeze(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(stdlib::ValidateArgs(args, {}));
  auto gate = std::make_shared<GoMutex>();
  (void)gate->TryLock();
  auto handle = vm::RegisterCloser("LockManager.freeze", [gate] {
    (void)gate->Unlock();
    return Error();
  });
  Error err = gate->Lock(stopOf(vm));
  handle.Drop();
  if (err) return std::unexpected(err);
  return Value();
}

Result<Value> lmSnapshot(const Value&, std::span<Value>, vm::VM&) {
  std::vector<Value> out;
  for (const auto& i : Locks().Snapshot()) {
    Value m = Value::NewMap(6);
    auto* mv = m.mapValue();
    mv->SetString("ageMs", Value::Int(i.ageMs));
    mv->SetString("key", Value::String(i.key));
    mv->SetString("lockCount", Value::Int(i.lockCount));
    mv->SetString("owner", Value::String(i.owner));
    mv->SetString("pendingTimeouts", Value::Int(i.pendingTimeouts));
    mv->SetString("refCount", Value::Int(i.refCount));
    mv->Freeze();
    out.push_back(std::move(m));
  }
  return Value::NewArrayValues(std::move(out));
}

constexpr std::string_view kLockManagerDefs = R"(declare namespace LockManager {
  /** A held lock as snapshot shows it. */
  interface LockInfo { key: string; owner: string; lockCount: number; ageMs: number; refCount: number; pendingTimeouts: number }
  /** Takes the named lock, re-entering it for the same context id; waits at most timeout (50 s by default). */
  function lock(key: string, contextId?: string, timeout?: number | time.Duration): void
  function unlock(key: string, contextId?: string): void
  /** Runs fn holding the lock, e.g. while paying several sales together. */
  function exec<T>(key: string, fn: () => T, timeout?: number | time.Duration): T
  function execReentrant<T>(key: string, contextId: string, fn: () => T, timeout?: number | time.Duration): T
  /** Runs fn holding every key (taken in sorted order), e.g. a transfer between two warehouses. */
  function execMany<T>(keys: string[], contextId: string, fn: () => T, timeout?: number | time.Duration): T
  function isHeld(key: string, contextId: string): boolean
  function setDefaultTimeout(timeout: number | time.Duration): void
  /** Freezes the calling thread until the server stops, for testing deadlocks. */
  function freeze(): void
  function snapshot(): LockInfo[]
}
)";

// ---- Sync objects ----

class MutexObj final : public HostObject {
 public:
  std::string TypeName() const override { return "sync.Mutex"; }
  uint32_t protocols() const override { return kCallable; }
  Value GetMethod(std::string_view name) override {
    if (name == "lock") {
      return method(this, [this](std::span<Value>, vm::VM& vm) -> Result<Value> {
        if (Error e = blocked(vm, [&] { return mu_.Lock(stopOf(vm)); })) return std::unexpected(e);
        return Value();
      });
    }
    if (name == "unlock") {
      return method(this, [this](std::span<Value>, vm::VM&) -> Result<Value> {
        VOK_CHECK(mu_.Unlock());
        return Value();
      });
    }
    return Value();
  }

 private:
  GoMutex mu_;
};

class WaitGroupCore {
 public:
  explicit WaitGroupCore(int64_t limit) : limit_(limit) {}
  void Add() {
    std::lock_guard lock(mu_);
    count_++;
  }
  void Done() {
    {
      std::lock_guard lock(mu_);
      count_--;
    }
    cv_.notify_all();
  }
  // Takes a slot of a limited group.
  Error TakeSlot(const Stop& stop) {
    if (limit_ <= 0) return Error();
    std::unique_lock lock(mu_);
    while (slots_ >= limit_) {
      cv_.wait_for(lock, std::chrono::milliseconds(50));
      if (slots_ < limit_) break;
      if (Error e = stop()) return e;
    }
    slots_++;
    return Error();
  }
  void GiveSlot() {
    if (limit_ <= 0) return;
    {
      std::lock_guard lock(mu_);
      slots_--;
    }
    cv_.notify_all();
  }
  Error Wait(const Stop& stop) {
    std::unique_lock lock(mu_);
    while (count_ > 0) {
      cv_.wait_for(lock, std::chrono::milliseconds(50));
      if (count_ == 0) break;
      if (Error e = stop()) return e;
    }
    return Error();
  }

 private:
  const int64_t limit_;  // 0: none
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t count_ = 0;
  int64_t slots_ = 0;
};

// One go call's hooks: the counter, and the slot back at the end.
class GroupTicket final : public TaskGroup {
 public:
  explicit GroupTicket(std::shared_ptr<WaitGroupCore> g) : g_(std::move(g)) {}
  void Add(int64_t) override {
    added = true;
    g_->Add();
  }
  void Done() override {
    g_->GiveSlot();
    g_->Done();
  }
  bool added = false;

 private:
  std::shared_ptr<WaitGroupCore> g_;
};

class WaitGroupObj final : public HostObject {
 public:
  explicit WaitGroupObj(int64_t limit) : core_(std::make_shared<WaitGroupCore>(limit)) {}
  std::string TypeName() const override { return "sync.WaitGroup"; }
  uint32_t protocols() const override { return kCallable; }
  Value GetMethod(std::string_view name) override {
    if (name == "go") {
      return method(this, [this](std::span<Value> args, vm::VM& vm) -> Result<Value> {
        if (!vm.HasPermission("sync") && !vm.HasPermission("trusted")) {
          return std::unexpected(errorx::New("unauthorized"));
        }
        if (args.empty() || !isCallable(args[0])) {
          return std::unexpected(notAFunction(args.empty() ? Value() : args[0]));
        }
        if (Error e = blocked(vm, [&] { return core_->TakeSlot(stopOf(vm)); })) return std::unexpected(e);
        auto ticket = std::make_shared<GroupTicket>(core_);
        auto r = launchGoroutine(args.first(1), vm, ticket);
        if (!r && !ticket->added) core_->GiveSlot();
        VOK_CHECK(r);
        return Value();
      });
    }
    if (name == "wait") {
      return method(this, [this](std::span<Value> args, vm::VM& vm) -> Result<Value> {
        if (!args.empty()) {
          return std::unexpected(errorx::Errorf("expected 0 arguments, got %d", static_cast<int64_t>(args.size())));
        }
        if (Error e = blocked(vm, [&] { return core_->Wait(stopOf(vm)); })) return std::unexpected(e);
        return Value();
      });
    }
    return Value();
  }

 private:
  std::shared_ptr<WaitGroupCore> core_;
};

class DeadlineObj final : public HostObject {
 public:
  explicit DeadlineObj(std::shared_ptr<Deadline> d) : d_(std::move(d)) {}
  std::string TypeName() const override { return "sync.Deadline"; }
  uint32_t protocols() const override { return kCallable; }
  Value GetMethod(std::string_view name) override {
    if (name == "extend") {
      return method(this, [this](std::span<Value> args, vm::VM&) -> Result<Value> {
        VOK_CHECK(stdlib::ValidateArgs(args, {stdlib::kAny}));
        d_->Extend(VOK_TRY(stdlib::ToDuration(args[0])));
        return Value();
      });
    }
    if (name == "cancel") {
      return method(this, [this](std::span<Value> args, vm::VM&) -> Result<Value> {
        if (!args.empty()) {
          return std::unexpected(errorx::Errorf("expected 0 arguments, got %d", static_cast<int64_t>(args.size())));
        }
        d_->Cancel();
        return Value();
      });
    }
    return Value();
  }

 private:
  std::shared_ptr<Deadline> d_;
};

Result<int64_t> optionalCount(std::span<Value> args) {
  VOK_CHECK(stdlib::ValidateOptionalArgs(args, {Type::Int}));
  if (args.empty() || args[0].IsNil()) return 0;
  return args[0].type() == Type::Float ? static_cast<int64_t>(args[0].AsFloat()) : args[0].ToInt();
}

Result<Value> syncWithDeadline(const Value&, std::span<Value> args, vm::VM& vm) {
  int64_t d = VOK_TRY(stdlib::ToDuration(args[0]));
  Value fn = args[1];
  if (fn.type() != Type::Func && fn.type() != Type::Object) return std::unexpected(notAFunction(fn));
  vm.Share(std::span<const Value>(&fn, 1));
  vm::VMPtr self = owner(vm);
  if (!self) return std::unexpected(errorx::New("withDeadline: the VM is not shared-owned"));
  Error err = WithDeadline(
      d,
      [self, fn](std::shared_ptr<Deadline> dl) {
        Value arg = Value::Object(new DeadlineObj(std::move(dl)), ObjectKind::Host);
        self->Share(std::span<const Value>(&arg, 1));
        return runAsyncFuncOrClosure(*self, fn, std::span<const Value>(&arg, 1));
      },
      vm);
  if (err) return std::unexpected(err);
  return Value();
}

Result<Value> syncNewWaitGroup(const Value&, std::span<Value> args, vm::VM&) {
  int64_t limit = VOK_TRY(optionalCount(args));
  if (!args.empty() && limit <= 0) {
    return std::unexpected(errorx::Errorf("wait group limit must be at least 1, got %d", limit));
  }
  return Value::Object(new WaitGroupObj(limit), ObjectKind::Host);
}

Result<Value> syncNewChannel(const Value&, std::span<Value> args, vm::VM&) {
  int64_t n = VOK_TRY(optionalCount(args));
  auto c = VOK_TRY(Channel::Make(n));
  return NewChannelValue(std::move(c), n);
}

Result<Value> syncSelect(const Value&, std::span<Value> args, vm::VM& vm) {
  if (args.empty() || args.size() > 2) {
    return std::unexpected(errorx::Errorf("expected 1 or 2 args, got %d", static_cast<int64_t>(args.size())));
  }
  auto* arr = args[0].arrayObject();
  if (!arr) {
    return std::unexpected(
        errorx::Errorf("expected arg 1 to be an array of channels, got %s", TypeString(args[0].type())));
  }
  std::vector<std::shared_ptr<Channel>> chans;
  chans.reserve(arr->Array.size());
  for (size_t i = 0; i < arr->Array.size(); i++) {
    if (!isKind(arr->Array[i], typeid(ChannelObj))) {
      return std::unexpected(errorx::Errorf("invalid channel at index %d", static_cast<int64_t>(i)));
    }
    chans.push_back(static_cast<ChannelObj*>(arr->Array[i].hostObject())->C);
  }
  bool withDefault = false;
  if (args.size() == 2) {
    if (args[1].type() != Type::Bool) {
      return std::unexpected(errorx::Errorf("expected arg 2 to be a bool, got %s", TypeString(args[1].type())));
    }
    withDefault = args[1].AsBool();
  }
  Result<std::pair<int64_t, Channel::Received>> r = std::unexpected(Error());
  vm.WhileBlocked([&] { r = Select(chans, withDefault, stopOf(vm)); });
  VOK_CHECK(r);
  Value m = Value::NewMap(3);
  auto* mv = m.mapValue();
  mv->SetString("index", Value::Int(r->first));
  mv->SetString("receivedOK", Value::Bool(r->second.ok));
  if (r->first < static_cast<int64_t>(chans.size())) mv->SetString("value", std::move(r->second.value));
  mv->Freeze();
  return m;
}

Result<Value> syncNewMutex(const Value&, std::span<Value>, vm::VM&) {
  return Value::Object(new MutexObj(), ObjectKind::Host);
}

constexpr std::string_view kSyncDefs = R"(declare namespace Sync {
  interface Mutex { lock(): void; unlock(): void }
  interface Channel { send(v: any): void; receive(): any; close(): void }
  interface WaitGroup { go(fn: () => any): void; wait(): void }
  interface Deadline { extend(d: number | time.Duration): void; cancel(): void }
  interface SelectResult { index: number; value?: any; receivedOK: boolean }
  /** Runs fn in the background and waits for it at most d; a 408 "timeout" error when d passes first. */
  function withDeadline(d: number | time.Duration, fn: (deadline: Deadline) => any): void
  function newWaitGroup(concurrency?: number): WaitGroup
  function newChannel(buffer?: number): Channel
  function select(channels: Channel[], defaultCase?: boolean): SelectResult
  function newMutex(): Mutex
}
)";

// ---- go, Atomic ----

Result<Value> goFn(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(launchGoroutine(args, vm));
  return Value();
}

// An int argument as Atomic reads it: floats truncate, booleans are 0 or 1.
int64_t atomicInt(const Value& v) {
  if (v.type() == Type::Float) return static_cast<int64_t>(v.AsFloat());
  if (v.type() == Type::Bool) return v.AsBool() ? 1 : 0;
  return v.ToInt();
}

Result<Value> atomicAdd(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::Int, Type::Int}));
  // Wraps like the 64-bit integers it stands for.
  uint64_t sum = static_cast<uint64_t>(atomicInt(args[0])) + static_cast<uint64_t>(atomicInt(args[1]));
  return Value::Int(static_cast<int64_t>(sum));
}

Result<Value> atomicStore(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::Int, Type::Int}));
  return Value::Int(atomicInt(args[1]));
}

Result<Value> atomicLoad(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::Int}));
  return Value::Int(atomicInt(args[0]));
}

constexpr std::string_view kGoDefs = R"(/** Runs f in the background; nobody waits for it. */
declare function go(f: () => any): void
)";

constexpr std::string_view kAtomicDefs = R"(declare namespace Atomic {
  /** i + value; assign the result to keep it. */
  function addInt(i: number, value: number): number
  function storeInt(i: number, value: number): number
  function loadInt(i: number): number
}
)";

// ---- timers ----

// The serving side of a timer or ticker: fires post runs to a task, one at
// a time; a fire during a run makes one more run after it.
class TimerCore : public std::enable_shared_from_this<TimerCore> {
 public:
  TimerCore(vm::VMPtr vm, Value fn, int64_t period) : vm_(std::move(vm)), fn_(std::move(fn)), period_(period) {}

  Result<void> Arm(int64_t ns) {
    std::lock_guard lock(mu_);
    if (stopped_) return {};
    auto when = Clock::now() + std::chrono::nanoseconds(std::max<int64_t>(ns, 0));
    if (id_ && task::Timers().Reset(*id_, when)) return {};
    return schedule(when);
  }

  void Stop() {
    vm::CloserHandle h;
    vm::VMPtr vm;
    Value fn;
    {
      std::lock_guard lock(mu_);
      if (stopped_) return;
      stopped_ = true;
      if (id_) task::Timers().Stop(*id_);
      std::swap(h, closer_);
      // The VM may hold this timer's object: let go of it, so neither
      // keeps the other alive (a run in progress lets go when it ends).
      if (!running_) {
        vm = std::move(vm_);
        fn = std::move(fn_);
      }
    }
    // The registry's entry may hold the last reference: nothing of this
    // object is touched after it goes.
    h.Drop();
  }

  void SetCloser(vm::CloserHandle h) {
    std::lock_guard lock(mu_);
    closer_ = h;
  }

 private:
  Result<void> schedule(Clock::time_point when) {
    std::weak_ptr<TimerCore> weak = weak_from_this();
    id_ = VOK_TRY(task::Timers().Schedule(when, [weak, when] {
      if (auto self = weak.lock()) self->fired(when);
    }));
    return {};
  }

  void fired(Clock::time_point due) {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    if (period_ > 0) {
      // Ticks that fell due during a long run are merged into one.
      auto next = due + std::chrono::nanoseconds(period_);
      auto now = Clock::now();
      while (next <= now) next += std::chrono::nanoseconds(period_);
      (void)schedule(next);
    }
    if (running_) {
      again_ = true;
      return;
    }
    running_ = true;
    auto self = shared_from_this();
    auto started = task::Background().Start([self] { self->serve(); });
    if (!started) {
      running_ = false;
      (void)vm_->GetStderr().Write(started.error().Text() + "\n");
    }
  }

  void serve() {
    for (;;) {
      Error err = runAsyncFuncOrClosure(*vm_, fn_, {});
      if (err) (void)vm_->GetStderr().Write(err.Text() + "\n");
      vm::VMPtr vm;
      Value fn;
      std::lock_guard lock(mu_);
      if (again_ && !stopped_) {
        again_ = false;
        continue;
      }
      running_ = false;
      if (stopped_) {
        vm = std::move(vm_);
        fn = std::move(fn_);
      }
      return;
    }
  }

  vm::VMPtr vm_;
  Value fn_;
  const int64_t period_;  // 0: one-shot
  std::mutex mu_;
  std::optional<task::TimerService::TimerID> id_;
  bool stopped_ = false;
  bool running_ = false;
  bool again_ = false;
  vm::CloserHandle closer_;
};

class TimerObj final : public HostObject {
 public:
  TimerObj(std::shared_ptr<TimerCore> core, bool ticker) : core_(std::move(core)), ticker_(ticker) {}
  ~TimerObj() override = default;
  std::string TypeName() const override { return ticker_ ? "sync.Ticker" : "sync.Timer"; }
  uint32_t protocols() const override { return kCallable; }
  Value GetMethod(std::string_view name) override {
    if (name == "stop") {
      return method(this, [this](std::span<Value>, vm::VM&) -> Result<Value> {
        core_->Stop();
        return Value();
      });
    }
    if (name == "reset" && !ticker_) {
      return method(this, [this](std::span<Value> args, vm::VM&) -> Result<Value> {
        if (args.empty()) return std::unexpected(errorx::New("expected 1 arg, got 0"));
        VOK_CHECK(stdlib::ValidateArgs(args, {stdlib::kAny}));
        int64_t d = VOK_TRY(durationOr(args[0], "expected time.Duration, got: %s"));
        if (d <= 0) return std::unexpected(errorx::Errorf("non-positive interval for reset: %v", DurationText(d)));
        VOK_CHECK(core_->Arm(d));
        return Value();
      });
    }
    return Value();
  }

 private:
  std::shared_ptr<TimerCore> core_;
  const bool ticker_;
};

Result<Value> startTimer(vm::VM& vm, Value fn, int64_t first, int64_t period, bool ticker) {
  vm::VMPtr self = owner(vm);
  if (!self) return std::unexpected(errorx::New("timer: the VM is not shared-owned"));
  vm.Share(std::span<const Value>(&fn, 1));
  auto core = std::make_shared<TimerCore>(std::move(self), std::move(fn), period);
  VOK_CHECK(core->Arm(first));
  // The registry keeps the timer serving after the script dropped its
  // object, until stop or shutdown; Stop takes the entry out again.
  core->SetCloser(vm::RegisterCloser(ticker ? "ticker" : "timer", [core] {
    core->Stop();
    return Error();
  }));
  return Value::Object(new TimerObj(std::move(core), ticker), ObjectKind::Host);
}

Result<Value> timeNewTimer(const Value&, std::span<Value> args, vm::VM& vm) {
  int64_t d = VOK_TRY(durationOr(args[0], "expected time.Duration, got: %s"));
  if (args[1].type() != Type::Func && args[1].type() != Type::Object) return std::unexpected(notAFunction(args[1]));
  if (d <= 0) return std::unexpected(errorx::Errorf("non-positive interval for newTimer: %v", DurationText(d)));
  return startTimer(vm, args[1], d, 0, false);
}

Result<Value> timeNewTicker(const Value&, std::span<Value> args, vm::VM& vm) {
  int64_t d = VOK_TRY(stdlib::ToDuration(args[0]));
  if (!isFuncOrClosure(args[1])) return std::unexpected(notAFunction(args[1]));
  if (d <= 0) return std::unexpected(errorx::Errorf("non-positive interval for newTicker: %v", DurationText(d)));
  return startTimer(vm, args[1], d, d, true);
}

Result<Value> timeAfter(const Value&, std::span<Value> args, vm::VM& vm) {
  if (args.empty() || args.size() > 2) return std::unexpected(errorx::New("expected 1 or 2 args"));
  int64_t d = VOK_TRY(durationOr(args[0], "expected time.Duration, got: %s"));
  auto c = std::make_shared<Channel>(1);
  Value given;
  bool hasValue = args.size() == 2;
  if (hasValue) {
    given = args[1];
    vm.Share(std::span<const Value>(&given, 1));
  }
  auto when = Clock::now() + std::chrono::nanoseconds(std::max<int64_t>(d, 0));
  // A closed channel drops the value (TrySend refuses it).
  VOK_CHECK(task::Timers().Schedule(when, [c, given, hasValue] {
    (void)c->TrySend(hasValue ? given : stdlib::NewTimeValue(timex::Now()));
  }));
  return NewChannelValue(std::move(c), 0);
}

Result<Value> stringsNewReader(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
  return NewStringReaderValue(std::string(args[0].Str()));
}

}  // namespace

// ---- ChannelObj ----

Value NewChannelValue(std::shared_ptr<Channel> c, int64_t buffer) {
  return Value::Object(new ChannelObj(std::move(c), buffer), ObjectKind::Host);
}

Value ChannelObj::GetMethod(std::string_view name) {
  if (name == "send") {
    return method(this, [this](std::span<Value> args, vm::VM& vm) -> Result<Value> {
      if (args.size() != 1) return std::unexpected(countArgs("expected 1 arg"));
      Value v = args[0];
      vm.Share(std::span<const Value>(&v, 1));
      if (Error e = blocked(vm, [&] { return C->Send(std::move(v), stopOf(vm)); })) return std::unexpected(e);
      return Value();
    });
  }
  if (name == "receive") {
    return method(this, [this](std::span<Value> args, vm::VM& vm) -> Result<Value> {
      if (!args.empty()) return std::unexpected(countArgs("expected 0 args"));
      Result<Channel::Received> r = std::unexpected(Error());
      vm.WhileBlocked([&] { r = C->Receive(stopOf(vm)); });
      VOK_CHECK(r);
      return std::move(r->value);
    });
  }
  if (name == "close") {
    return method(this, [this](std::span<Value> args, vm::VM&) -> Result<Value> {
      if (!args.empty()) return std::unexpected(countArgs("expected 0 args"));
      VOK_CHECK(C->Close());
      return Value();
    });
  }
  return Value();
}

// ---- WithDeadline ----

void Deadline::finish(Error err, bool fromRun) {
  {
    std::lock_guard lock(mu_);
    if (done_) return;
    done_ = true;
    if (fromRun) err_ = std::move(err);
  }
  cv_.notify_all();
}

Error WithDeadline(int64_t ns, std::function<Error(std::shared_ptr<Deadline>)> run, vm::VM& vm) {
  if (ns <= 0) return errorx::Errorf("deadline must be positive, got %v", DurationText(ns));
  auto period = std::chrono::nanoseconds(ns);
  auto tickStart = Clock::now();
  auto d = std::make_shared<Deadline>(Clock::now() + period);
  auto started = task::Background().Start([d, run = std::move(run)] {
    Error err = run(d);
    d->finish(std::move(err), true);
  });
  if (!started) return started.error();
  std::unique_lock lock(d->mu_);
  for (int64_t k = 1;; k++) {
    // Ticks carry the moment they were due.
    auto due = tickStart + k * period;
    if (d->cv_.wait_until(lock, due, [&] { return d->done_; })) return d->err_;
    if (due >= d->Limit()) {
      // Later completions and cancels find it done and return at once.
      d->done_ = true;
      return vm.NewCodeError(408, "timeout");
    }
  }
}

// ---- tables ----

LibTable LockManagerTable() {
  return {{
              NativeRow("LockManager.lock", lmLock, -1, false),
              NativeRow("LockManager.unlock", lmUnlock, -1),
              NativeRow("LockManager.exec", lmExec, -1, false),
              NativeRow("LockManager.execReentrant", lmExecReentrant, -1, false),
              NativeRow("LockManager.execMany", lmExecMany, -1, false),
              NativeRow("LockManager.isHeld", lmIsHeld, 2),
              NativeRow("LockManager.setDefaultTimeout", lmSetDefaultTimeout, 1),
              NativeRow("LockManager.freeze", lmFreeze, 0),
              NativeRow("LockManager.snapshot", lmSnapshot, 0),
          },
          kLockManagerDefs};
}

LibTable SyncTable() {
  return {{
              row("Sync.withDeadline", syncWithDeadline, 2, {"sync"}),
              row("Sync.newWaitGroup", syncNewWaitGroup, -1, {"sync"}),
              row("Sync.newChannel", syncNewChannel, -1, {"sync"}),
              row("Sync.select", syncSelect, -1, {"sync"}),
              row("Sync.newMutex", syncNewMutex, 0, {"sync"}),
          },
          kSyncDefs};
}

LibTable GoTable() { return {{row("go", goFn, 1, {"async"}, false)}, kGoDefs}; }

LibTable AtomicTable() {
  return {{
              NativeRow("Atomic.addInt", atomicAdd, 2),
              NativeRow("Atomic.storeInt", atomicStore, 2),
              NativeRow("Atomic.loadInt", atomicLoad, 1),
          },
          kAtomicDefs};
}

LibTable StandardAdditionsTable() {
  return {{
              row("Time.newTicker", timeNewTicker, 2, {"async"}),
              row("Time.newTimer", timeNewTimer, 2, {"async"}),
              row("Time.after", timeAfter, -1, {"async"}),
              NativeRow("Strings.newReader", stringsNewReader, 1),
          },
          {}};
}

}  // namespace vesk::lib
