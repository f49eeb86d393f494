// Calls: script functions, closures, methods, host rows and host methods,
// the one-argument path, optional chains, argument lending and the
// capability checks made before a host call.
#include <cstring>
#include <typeinfo>

#include "vesk/task/thread.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/vm/meter.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {

namespace {

// Room a host call or a nested run needs below the current stack pointer:
// generous, as sanitizer builds have large frames.
constexpr size_t kStackMargin = size_t{1} << 20;

// The callable kinds are this library's own classes, linked once: their
// type_info is one object, so identity decides (type_info's == compares
// the names' text whenever the types differ).
bool isHost(const HostObject* o, const std::type_info& t) { return &typeid(*o) == &t; }

// Equality of short texts without a library call: member names and row
// prefixes are a few words long.
bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return false;
  }
  for (; i < a.size(); i++) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

const std::vector<std::string>& noGrants() {
  static const std::vector<std::string> none;
  return none;
}

}  // namespace

bool VM::stackLow() const { return task::StackLow(kStackMargin); }

// ---- capabilities ----

void VM::Grant(std::span<const std::string> names) {
  auto next = std::make_shared<std::vector<std::string>>(granted_ ? *granted_ : noGrants());
  next->insert(next->end(), names.begin(), names.end());
  granted_ = std::move(next);
}

void VM::Grant(std::initializer_list<std::string_view> names) {
  std::vector<std::string> list(names.begin(), names.end());
  Grant(std::span<const std::string>(list));
}

const std::vector<std::string>& VM::GrantedPermissions() const { return granted_ ? *granted_ : noGrants(); }

bool VM::HasPermission(std::string_view name) const {
  if (!granted_) return false;
  for (const auto& g : *granted_) {
    if (g == "trusted" || g == name) return true;
  }
  return false;
}

Error VM::authorizeNative(std::string_view name, bool standard, std::span<const std::string> permissions) const {
  if (standard) return {};
  if (!permissions.empty()) {
    for (const auto& p : permissions) {
      if (!HasPermission(p)) {
        return errorx::Errorf("unauthorized: %s needs the %q capability, which this module was not granted", name, p);
      }
    }
    return {};
  }
  if (HasPermission("trusted")) return {};
  return errorx::Errorf("unauthorized: %s is not available to module code", name);
}

Error VM::checkRequiredPermissions() const {
  auto check = [&](const std::vector<std::string>& requested) -> Error {
    for (const std::string& p : requested) {
      if (!HasPermission(p)) return errorx::Errorf("permission %q required but not granted", p);
    }
    return {};
  };
  if (Error e = check(program_->RequestedPermissions())) return e;
  for (const auto& f : program_->Functions) {
    if (!f) continue;
    if (Error e = check(f->RequestedPermissions())) return e;
  }
  return {};
}

Error VM::AllowHost(std::string_view host) const {
  if (Egress) return Egress->AllowHost(host);
  if (HasPermission("trusted")) return {};
  return errorx::Errorf("connection to %q refused: no egress policy", host);
}

Error VM::AllowRecipient(std::string_view address) const {
  if (Mail) return Mail->AllowRecipient(address);
  if (HasPermission("trusted")) return {};
  return errorx::Errorf("recipient %q refused: no mail policy", address);
}

// ---- errors ----

std::string VM::generateBetterCallError(const Value& v) {
  switch (v.type()) {
    case Type::Null:
    case Type::Undefined:
      return text::Sprintf("Cannot call %s as a function. Check that the value is properly initialized", v.TypeName());
    case Type::Int:
    case Type::Float:
      return text::Sprintf(
          "Cannot call %s (%s) as a function. If this is from a property access like obj.year(), remove the "
          "parentheses to access the property: obj.year",
          v.TypeName(), v.String());
    case Type::Bool:
      return text::Sprintf("Cannot call boolean (%s) as a function. Booleans are not callable", v.String());
    case Type::String:
      return text::Sprintf("Cannot call string (\"%s\") as a function. Strings are not callable", v.String());
    case Type::Array:
      return "Cannot call array as a function. If you want to access array methods, use syntax like arr.push() or "
             "arr.length";
    case Type::Map:
      return "Cannot call map as a function. If you want to access map properties, use syntax like map.key or "
             "map['key']";
    default:
      return text::Sprintf("Cannot call %s as a function. You may be trying to call a property instead of a method",
                           v.TypeName());
  }
}

// ---- script calls ----

// After a frame was pushed: the frame limits, the run's error set when one
// is passed (the frame stays; the host entry restores fp).
bool VM::pastFrameLimits() {
  if (StatsEnabled && MaxFrames > 0 && fp_ > MaxFrames) {
    error_ = newError(text::Sprintf("Max stack frames reached: %d", MaxFrames));
    return true;
  }
  if (fp_ > kMaxFrames) {
    error_ = newError(text::Sprintf("Too many nested calls: %d", kMaxFrames), true);
    return true;
  }
  return false;
}

int VM::callProgramFunc(const Function& fn, const Address* dest, std::span<const Value> args,
                        const std::vector<Value>* cells, const Value* self) {
  if (fn.Async) return callAsync(fn, dest, args, cells, self);
  cur_->retAddress = dest;
  Frame* f = addFrame(fn);
  if (cells) f->closures = *cells;
  if (pastFrameLimits()) return 2;
  bindArgs(fn, *f, args, self);
  return 0;
}

int VM::callSingleArgFunc(const Function& fn, const Address* dest) {
  // The buffer is empty again however the call ends.
  Value arg = std::move(singleArgBuf_);
  singleArgBuf_ = Value();
  if (fn.Async) return callAsync(fn, dest, std::span<const Value>(&arg, 1), nullptr, nullptr);
  cur_->retAddress = dest;
  Frame* f = addFrame(fn);
  if (pastFrameLimits()) return 2;
  if (fn.Arguments > 0) {
    f->values[0] = std::move(arg);
    for (int64_t i = 1; i < fn.Arguments; i++) f->values[static_cast<size_t>(i)] = Value::Undefined();
  }
  if (fn.OwnThis) f->values[static_cast<size_t>(std::max<int64_t>(fn.Arguments, 0))] = Value::Undefined();
  return 0;
}

void VM::closeOptChain() {
  if (optchainPC_) cur_->pc += optchainPC_->Value;
  if (optchainDest_ && optchainDest_ != VoidAddress() && optchainDest_->Kind != AddrVoid) {
    set(optchainDest_, Value::Undefined());
  }
  optchainPC_ = optchainDest_ = optchainSrc_ = nullptr;
}

int VM::call(const Address* callee, const Address* dest, std::span<const Value> args, bool optChain) {
  // Host functions take their arguments as a mutable list; the caller
  // holds the storage for the call's length.
  auto hostArgs = [&] { return std::span<Value>(const_cast<Value*>(args.data()), args.size()); };
  if (callee->Kind == AddrFunc) return callProgramFunc(function(callee->Value), dest, args);
  if (callee->Kind == AddrNativeFunc) {
    if (Error e = callNativeFunc(callee->Value, hostArgs(), dest, Value())) return nativeFailed(std::move(e));
    return 0;
  }
  Value scratch;
  // Hold the callee: the call may overwrite the register that has it.
  Value v = get(callee, scratch);
  if (error_) return 0;  // an address refusal ends the run
  if (v.type() == Type::Func) {
    if (!sameProgram(static_cast<const Program*>(v.pointer()))) {
      thrown_ = newError("cannot call a function that belongs to another module");
      return 3;
    }
    return callProgramFunc(function(v.AsInt()), dest, args);
  }
  if (v.type() != Type::Object) {
    if (optChain) {
      closeOptChain();
      return 1;
    }
    thrown_ = newError(generateBetterCallError(v));
    return 3;
  }
  HostObject* o = v.hostObject();
  if (!o) {
    thrown_ = newError(generateBetterCallError(v));
    return 3;
  }
  auto foreign = [&] {
    thrown_ = newError("cannot call a function that belongs to another module");
    return 3;
  };
  if (isHost(o, typeid(Closure))) {
    const auto* c = static_cast<const Closure*>(o);
    if (!sameProgram(c->Prog)) return foreign();
    return callProgramFunc(function(c->FuncIndex), dest, args, &c->closures);
  }
  if (isHost(o, typeid(Method))) {
    const auto* m = static_cast<const Method*>(o);
    if (!sameProgram(m->Prog)) return foreign();
    return callProgramFunc(function(m->FuncIndex), dest, args, nullptr, &m->ThisObject);
  }
  if (isHost(o, typeid(BoundMethod))) {
    const auto* m = static_cast<const BoundMethod*>(o);
    if (!sameProgram(m->Prog)) return foreign();
    return callProgramFunc(function(m->FuncIndex), dest, args, &m->closures, &m->ThisObject);
  }
  if (isHost(o, typeid(NativePrototype))) {
    const auto* np = static_cast<const NativePrototype*>(o);
    if (Error e = callNativeFunc(np->Slot, hostArgs(), dest, np->This)) return nativeFailed(std::move(e));
    return 0;
  }
  if (isHost(o, typeid(NativeMethod))) {
    if (Error e = callNativeMethod(*static_cast<const NativeMethod*>(o), hostArgs(), dest)) {
      return nativeFailed(std::move(e));
    }
    return 0;
  }
  thrown_ = newError(generateBetterCallError(v));
  return 3;
}

// ---- methods of built-in value types ----

// The one lookup of built-in members: the "X.prototype." host row first,
// then a program function of the same full name.
bool VM::setPrototype(std::string_view name, const Value& receiver, const Address* dest) {
  if (const NativeFunction* row = NativeFuncByName(name)) {
    if (dest && dest != VoidAddress()) bindPrototype(row->Index, receiver, dest);
    return true;
  }
  return setMethod(name, receiver, dest);
}

bool VM::setMethod(std::string_view name, const Value& receiver, const Address* dest) {
  const Function* f = lookupFunction(name);
  if (!f) return false;
  if (dest && dest != VoidAddress()) {
    set(dest, Value::Object(new Method(receiver, f->Index, program_.get()), ObjectKind::Method));
  }
  return true;
}

namespace {

// Calls fn with prefix + name, built on the stack when it is short: member
// reads allocate only the record they answer.
template <class F>
auto withFullName(std::string_view prefix, std::string_view name, F fn) {
  char buf[160];
  if (prefix.size() + name.size() <= sizeof buf) {
    std::memcpy(buf, prefix.data(), prefix.size());
    std::memcpy(buf + prefix.size(), name.data(), name.size());
    return fn(std::string_view(buf, prefix.size() + name.size()));
  }
  std::string full;
  full.append(prefix).append(name);
  return fn(std::string_view(full));
}

}  // namespace

bool VM::rebindPrototype(Value& d, int64_t slot, const Value& receiver) {
  HostObject* h = d.hostObject();
  if (!h || d.objectKind() != ObjectKind::Host || h->rc != 1 ||
      (h->flags & (HeapObject::kShared | HeapObject::kPinned)) || !isHost(h, typeid(NativePrototype))) {
    return false;
  }
  auto* np = static_cast<NativePrototype*>(h);
  np->This = receiver;
  np->Slot = slot;
  return true;
}

void VM::bindPrototype(int64_t slot, const Value& receiver, const Address* dest) {
  if (dest->Kind == AddrLocal && static_cast<uint32_t>(dest->Value) < cur_->values.size() &&
      rebindPrototype(cur_->values[static_cast<uint32_t>(dest->Value)], slot, receiver)) {
    return;
  }
  set(dest, Value::Object(new NativePrototype(receiver, slot), ObjectKind::Host));
}

int64_t VM::memberRow(std::string_view prefix, std::string_view name) {
  size_t h = (name.size() * 31 + (name.empty() ? 0 : static_cast<unsigned char>(name.back())) +
              (prefix.empty() ? 0 : static_cast<unsigned char>(prefix.front()) * 7)) %
             kMemberRows;
  if (memberRows_) {
    const MemberRow& e = memberRows_[h];
    std::string_view full = e.full;
    if (e.slot >= 0 && e.prefix == prefix.size() && full.size() == prefix.size() + name.size() &&
        sameText(full.substr(e.prefix), name) && sameText(full.substr(0, e.prefix), prefix)) {
      return e.slot;
    }
  }
  return withFullName(prefix, name, [&](std::string_view full) -> int64_t {
    const NativeFunction* row = NativeFuncByName(full);
    if (!row) return -1;
    if (!memberRows_) memberRows_ = std::make_unique<MemberRow[]>(kMemberRows);
    MemberRow& e = memberRows_[h];
    e.full.assign(full);
    e.prefix = prefix.size();
    e.slot = row->Index;
    return e.slot;
  });
}

bool VM::setPrototype(std::string_view prefix, std::string_view name, const Value& self, const Address* dest) {
  if (int64_t slot = memberRow(prefix, name); slot >= 0) {
    if (dest && dest != VoidAddress()) bindPrototype(slot, self, dest);
    return true;
  }
  // No host row has that name: a program function of it, if any.
  return withFullName(prefix, name, [&](std::string_view full) { return setMethod(full, self, dest); });
}

// ---- host calls ----

namespace {

// What a host call holds (HoldMemory) is given back however it ends.
struct HeldRestore {
  explicit HeldRestore(std::atomic<int64_t>& h) : held(h), was(h.load(std::memory_order_relaxed)) {}
  ~HeldRestore() { held.store(was, std::memory_order_relaxed); }
  std::atomic<int64_t>& held;
  int64_t was;
};

}  // namespace

Result<Value> runNative(const NativeFunction& row, const Value& self, std::span<Value> args, VM& vm) {
  try {
    return row.Function(self, args, vm);
  } catch (const TypeError& e) {
    if (row.Name.empty()) return std::unexpected(errorx::New(e.Message));
    return std::unexpected(errorx::New(text::Sprintf("%s: %s", row.Name, e.Message)));
  }
}

Result<Value> VM::callNative(const NativeFunction& row, const Value& self, std::span<Value> args) {
  if (!row.Std) {
    if (Error e = authorizeNative(row.Name, row.Std, row.Permissions)) return std::unexpected(std::move(e));
  }
  if (!row.Function) return std::unexpected(errorx::Errorf("%s: no host function", row.Name));
  if (stackLow()) {
    return std::unexpected(newError(text::Sprintf("Too many nested calls: %d", kMaxRunDepth), true));
  }
  if (!meter) return runNative(row, self, args, *this);
  HeldRestore restore(memHeld);
  return runNative(row, self, args, *this);
}

Result<Value> VM::callNativeValue(int64_t slot, const Value& self, std::span<Value> args) {
  const NativeFunction* row = NativeFuncBySlot(slot);
  if (!row) throw Fault("host function slot " + text::Itoa(slot) + " out of range");
  if (row->Arguments != -1 && row->Arguments != static_cast<int64_t>(args.size())) {
    return std::unexpected(errorx::Errorf("function '%s' expects %d parameters, got %d", row->Name, row->Arguments,
                                          static_cast<int64_t>(args.size())));
  }
  return callNative(*row, self, args);
}

Error VM::callNativeFunc(int64_t slot, std::span<Value> args, const Address* dest, const Value& self) {
  auto r = callNativeValue(slot, self, args);
  if (!r) return std::move(r.error());
  if (dest && dest != VoidAddress()) set(dest, std::move(*r));
  return meter ? meter->afterHostCall(*this) : Error();
}

Result<Value> VM::CallNativeFunc(int64_t slot, const Value& self, std::span<Value> args) {
  const NativeFunction* row = NativeFuncBySlot(slot);
  if (!row) return std::unexpected(errorx::Errorf("host function slot %d out of range", slot));
  try {
    return callNative(*row, self, args);
  } catch (const Fault& f) {
    return std::unexpected(recover(f.what()));
  }
}

Error VM::callNativeMethod(const NativeMethod& m, std::span<Value> args, const Address* dest) {
  for (const auto& p : m.Permissions) {
    if (!HasPermission(p)) {
      return errorx::Errorf("unauthorized: this call needs the %q capability, which this module was not granted", p);
    }
  }
  if (!m.Func) return errorx::New("no host method");
  if (stackLow()) return newError(text::Sprintf("Too many nested calls: %d", kMaxRunDepth), true);
  Result<Value> r = [&]() -> Result<Value> {
    HeldRestore restore(memHeld);
    try {
      return m.Func(args, *this);
    } catch (const TypeError& e) {
      return std::unexpected(errorx::New(e.Message));
    }
  }();
  if (!r) return std::move(r.error());
  if (dest && dest != VoidAddress()) set(dest, std::move(*r));
  return meter ? meter->afterHostCall(*this) : Error();
}

// ---- argument lending ----

std::span<Value> VM::lend(size_t k) {
  // A list never straddles two chunks: one that does not fit in the rest of
  // the current chunk starts the next one, and the rest stays unused.
  while (true) {
    if (lentChunk_ < lent_.size()) {
      LendChunk& c = lent_[lentChunk_];
      size_t used = lentTop_ - c.base;
      if (used + k <= c.size) {
        Value* p = c.slots.get() + used;
        lentTop_ += k;
        return {p, k};
      }
      if (lentChunk_ + 1 < lent_.size() && lent_[lentChunk_ + 1].size >= k) {
        lentChunk_++;
        lent_[lentChunk_].base = lentTop_;
        continue;
      }
      // Chunks above that are too small are dropped: nothing lent lies in
      // them.
      lent_.resize(lentChunk_ + 1);
    }
    size_t n = std::max<size_t>(32, 2 * (lentTop_ + k));
    LendChunk c;
    c.slots = std::make_unique<Value[]>(n);
    c.size = n;
    c.base = lentTop_;
    lent_.push_back(std::move(c));
    lentChunk_ = lent_.size() - 1;
  }
}

void VM::unlend(std::span<Value> lent) {
  if (lent.empty()) return;
  unlendTo(lentTop_ - std::min(lent.size(), lentTop_));
}

void VM::unlendTo(size_t mark) {
  while (lentTop_ > mark) {
    LendChunk& c = lent_[lentChunk_];
    size_t low = std::max(mark, c.base);
    for (size_t i = low; i < lentTop_; i++) c.slots[i - c.base] = Value();
    lentTop_ = low;
    // An emptied chunk hands back to the one below, whose top is where
    // this one began.
    if (lentTop_ == c.base && lentChunk_ > 0) lentChunk_--;
  }
}

}  // namespace vesk::vm
