#include "vesk/vm/vm.h"

#include <cstring>
#include <new>
#include <typeinfo>

#include "vesk/fast/tier.h"
#include "vesk/num/num.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/vm/classes.h"
#include "vesk/vm/collections.h"
#include "vesk/vm/debug.h"
#include "vesk/vm/meter.h"
#include "vesk/vm/memwalk.h"
#include "vesk/vm/operators.h"

namespace vesk::vm {

const Error& EndOfInput() {
  static const Error eof = errorx::New("EOF", errorx::Kind::EndOfFile);
  return eof;
}

namespace {

// An int or float operand as a double, as ToFloat gives it.
inline double numberOf(const Value& v) {
  return v.type() == Type::Int ? static_cast<double>(v.AsInt()) : v.AsFloat();
}

const Value& nullValue() {
  static const Value v;
  return v;
}

std::string hex2(AddressKind k) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  auto n = static_cast<unsigned>(k);
  return {kDigits[(n >> 4) & 15], kDigits[n & 15]};
}

// The seven typeof words, made once, pinned and kept for the process's life.
const Value& typeofValue(std::string_view word) {
  static const std::vector<Value>* words = [] {
    auto* v = new std::vector<Value>();
    for (std::string_view w : {"null", "undefined", "number", "boolean", "string", "function", "object"}) {
      v->push_back(Value::String(std::string(w)));
      v->back().Pin();
    }
    return v;
  }();
  for (const Value& v : *words) {
    if (v.Str() == word) return v;
  }
  return words->back();
}

}  // namespace

VM::VM(std::shared_ptr<Program> program) : program_(std::move(program)) {
  auto global = std::make_unique<Frame>();
  if (!program_->Functions.empty() && program_->Functions[0]) {
    const Function& g = *program_->Functions[0];
    global->values.resize(static_cast<size_t>(std::max<int64_t>(g.MaxRegIndex, 0)));
    global->maxRegIndex = g.MaxRegIndex;
    global->cells.resize(static_cast<size_t>(std::max<int64_t>(g.NumCells, 0)));
  }
  global->retAddress = VoidAddress();
  callStack_.push_back(std::move(global));
  cur_ = callStack_[0].get();
  globals_ = &cur_->values;
}

VM::~VM() {
  // The public fields are destroyed after the collector and the program:
  // let go of their values first.
  RetValue = Value();
  Context.reset();
}

void VM::badFunction(int64_t index) { throw Fault("function index " + text::Itoa(index) + " out of range"); }

// ---- entry points ----

Result<void> VM::Initialize() {
  if (program_->Functions.empty() || !program_->Functions[0]) {
    initialized_ = true;
    return {};
  }
  MeterScope metering(*this);
  Frame* g = callStack_[0].get();
  fp_ = 0;
  cur_ = g;
  abandonAbove();
  g->pc = 0;
  g->funcIndex = 0;
  g->exit = true;
  error_ = {};
  tryCatchs_.clear();
  pendingFp_ = pendingPc_ = -1;
  Debugger* dbg = CurrentDebugger();
  if (dbg) dbg->enter(*this);
  run();
  if (dbg) dbg->exit(*this);
  if (error_ && !error_.SameAs(EndOfInput())) onError(1);
  tryCatchs_.clear();
  pendingRet_ = Value();
  pendingFp_ = pendingPc_ = -1;
  Error e = std::move(error_);
  error_ = {};
  g->pc = 0;
  fp_ = 0;
  cur_ = g;
  // A failed global code leaves its frames above.
  abandonAbove();
  RetValue = std::move(retValue_);
  retValue_ = Value();
  if (e && !e.SameAs(EndOfInput())) return std::unexpected(e);
  initialized_ = true;
  // What the global code left queued runs now.
  if (Error me = RunMicrotasks()) return std::unexpected(std::move(me));
  return {};
}

Result<Value> VM::runFrame(int64_t funcIndex, std::span<const Value> args, const std::vector<Value>* cells,
                           const Value* self) {
  const Function& fn = function(funcIndex);
  if (fn.IsClass && !self) return std::unexpected(errorx::New("can't call a method directly"));
  // The thread's stack ends before 2000 nested runs on a small stack.
  if (runDepth_ >= kMaxRunDepth || stackLow()) {
    return std::unexpected(newError(text::Sprintf("Too many nested calls: %d", kMaxRunDepth), true));
  }
  if (StatsEnabled && MaxFrames > 0 && MaxFrames < fp_ + 1) {
    return std::unexpected(newError(text::Sprintf("Max stack frames reached: %d", MaxFrames), true));
  }
  if (fp_ + 1 > kMaxFrames) {
    return std::unexpected(newError(text::Sprintf("Too many nested calls: %d", kMaxFrames), true));
  }
  // The rest array bound below joins this machine's collector too.
  TrackedList::Scope tracking(collector_.List());
  int64_t savedFp = fp_;
  // A nested run (a getter, a callback of a host function) sees none of
  // the outer run's try statements and keeps its return state.
  std::vector<TryRecord> savedTries = std::move(tryCatchs_);
  tryCatchs_.clear();
  Value savedPending = std::move(pendingRet_);
  int64_t savedPendingFp = pendingFp_, savedPendingPc = pendingPc_;
  pendingFp_ = pendingPc_ = -1;
  const Address* savedRet = cur_->retAddress;
  // Held: self may live in a register the run overwrites.
  Value thisValue = self ? *self : Value();
  cur_->retAddress = VoidAddress();
  Frame* f = addFrame(fn);
  f->exit = true;
  if (cells) f->closures = *cells;
  // Host-entered calls bind like script calls; the rest array is made here.
  bindArgs(fn, *f, args, self ? &thisValue : nullptr);
  error_ = {};
  raised_ = false;
  Debugger* dbg = CurrentDebugger();
  if (dbg) {
    this->dbg.outerTries.push_back({&savedTries, nullptr, savedFp});
    dbg->enter(*this);
  }
  run();
  if (dbg) {
    dbg->exit(*this);
    this->dbg.outerTries.pop_back();
  }
  if (error_ && !error_.SameAs(EndOfInput())) onError(savedFp + 1);
  tryCatchs_ = std::move(savedTries);
  pendingRet_ = std::move(savedPending);
  pendingFp_ = savedPendingFp;
  pendingPc_ = savedPendingPc;
  fp_ = savedFp;
  cur_ = callStack_[static_cast<size_t>(fp_)].get();
  cur_->retAddress = savedRet;
  // A failed run leaves its frames above: clean them for reuse.
  if (error_ && !error_.SameAs(EndOfInput())) abandonAbove();
  Error e = std::move(error_);
  error_ = {};
  raised_ = false;
  Value ret = std::move(retValue_);
  retValue_ = Value();
  if (e && !e.SameAs(EndOfInput())) return std::unexpected(e);
  return ret;
}

// ---- frames ----

// Frames above fp are the cache: clean, never holding a closure's frame,
// at most kFrameCache of them. A push takes the one in its slot.
Frame* VM::addFrame(const Function& fn) { return pushFrame(fn); }

void VM::popFrame() { dropFrame(); }

void VM::clearFrame(Frame& f) { wipeFrame(f); }

Frame* VM::pushFrame(const Function& fn) {
  // Registers for the parameters and a this value even when a hand-made
  // program under-declares MaxRegIndex.
  auto need = static_cast<size_t>(std::max<int64_t>(fn.MaxRegIndex, fn.Arguments + 1));
  auto slot = static_cast<size_t>(++fp_);
  Frame* f;
  if (slot < callStack_.size() && callStack_[slot]) {
    f = callStack_[slot].get();
    f->pc = 0;
    f->exit = false;
    if (f->values.size() < need) f->values.resize(need);
  } else {
    if (slot >= callStack_.size()) callStack_.resize(slot + 1);
    callStack_[slot] = std::make_unique<Frame>();
    f = callStack_[slot].get();
    f->values.resize(need);
  }
  f->retAddress = nullptr;
  f->funcIndex = fn.Index;
  f->maxRegIndex = static_cast<int64_t>(need);
  f->inClosure = false;
  // Cached frames come back with empty cell lists (clearFrame empties them).
  if (fn.NumCells > 0) f->cells.resize(static_cast<size_t>(fn.NumCells));
  cur_ = f;
  return f;
}

void VM::wipeFrame(Frame& f) {
  // Counted values are released; the others hold no reference and are
  // zeroed in place (an all-zero Value is null).
  Value* regs = f.values.data();
  auto n = static_cast<size_t>(std::min<int64_t>(f.maxRegIndex, static_cast<int64_t>(f.values.size())));
  for (size_t i = 0; i < n; i++) {
    if (regs[i].counted()) {
      regs[i] = Value();
    } else {
      std::memset(static_cast<void*>(&regs[i]), 0, sizeof(Value));
    }
  }
  if (!f.closures.empty()) f.closures.clear();
  if (!f.cells.empty()) f.cells.clear();
  if (!f.finalizables.empty()) f.finalizables.clear();
  f.retAddress = nullptr;
}

void VM::dropFrame() {
  auto top = static_cast<size_t>(fp_);
  Frame* f = callStack_[top].get();
  if (!f->finalizables.empty()) runFinalizables(*f);
  fp_--;
  cur_ = callStack_[top - 1].get();
  // A frame a closure was made in is never reused.
  if (f->inClosure) {
    callStack_[top].reset();
  } else {
    wipeFrame(*f);
  }
  if (callStack_.size() > top + kFrameCache) callStack_.pop_back();
}

void VM::abandonAbove() {
  auto keep = static_cast<size_t>(fp_) + 1;
  for (size_t i = keep; i < callStack_.size(); i++) {
    auto& f = callStack_[i];
    if (!f) continue;
    if (f->inClosure || i >= keep + kFrameCache) {
      f.reset();
    } else {
      clearFrame(*f);
    }
  }
  if (callStack_.size() > keep + kFrameCache) callStack_.resize(keep + kFrameCache);
}

void VM::bindArgs(const Function& fn, Frame& f, std::span<const Value> args, const Value* self) {
  auto n = static_cast<size_t>(std::max<int64_t>(fn.Arguments, 0));
  if (n > 0) {
    size_t fixed = fn.Variadic ? n - 1 : n;
    for (size_t i = 0; i < fixed; i++) f.values[i] = i < args.size() ? args[i] : Value::Undefined();
    if (fn.Variadic) {
      std::vector<Value> rest;
      if (args.size() > fixed) rest.assign(args.begin() + static_cast<std::ptrdiff_t>(fixed), args.end());
      f.values[fixed] = Value::NewArrayValues(std::move(rest));
    }
  }
  if (self) {
    f.values[n] = *self;
  } else if (fn.OwnThis) {
    f.values[n] = Value::Undefined();
  }
}

// ---- operands ----

std::mutex& globalSlotLock(const Value* slot) {
  // Striped by slot: tasks touching different globals rarely meet.
  static std::mutex locks[64];
  return locks[(reinterpret_cast<uintptr_t>(slot) / sizeof(Value)) % 64];
}

Value& VM::local(int32_t i) {
  if (static_cast<uint32_t>(i) >= cur_->values.size()) {
    throw Fault("register " + text::Itoa(i) + " out of range");
  }
  return cur_->values[static_cast<size_t>(i)];
}

const Value& VM::getSlow(const Address* a, Value& scratch) {
  int32_t v = a->Value;
  switch (a->Kind) {
    case AddrLocal: return local(v);
    case AddrVoid: return nullValue();
    case AddrGlobal: {
      auto& g = *globals_;
      if (static_cast<uint32_t>(v) >= g.size()) throw Fault("global register " + text::Itoa(v) + " out of range");
      if (program_->globalsShared.load(std::memory_order_acquire)) [[unlikely]] {
        // Another task may write the slot meanwhile: a copy, under its lock.
        std::lock_guard lock(globalSlotLock(&g[static_cast<size_t>(v)]));
        scratch = g[static_cast<size_t>(v)];
        return scratch;
      }
      return g[static_cast<size_t>(v)];
    }
    case AddrConstant: {
      auto& k = program_->Constants;
      if (static_cast<uint32_t>(v) >= k.size()) throw Fault("constant " + text::Itoa(v) + " out of range");
      return k[static_cast<size_t>(v)];
    }
    case AddrEnum: scratch = Value::Enum(v); return scratch;
    case AddrFunc: scratch = Value::Func(program_.get(), v); return scratch;
    case AddrNativeFunc: scratch = Value::NativeFunc(v); return scratch;
    case AddrData: scratch = Value::Int(v); return scratch;
    case AddrUnresolved: error_ = errorx::New("unresolved address: " + a->String()); return nullValue();
    case AddrClosure:
    case AddrCell: {
      Cell& c = cellAt(a);
      if (c.isShared()) [[unlikely]] {
        // Another task may write the cell once this returns: a copy.
        scratch = c.getShared();
        return declared(scratch);
      }
      return declared(c.value);
    }
    default: error_ = errorx::New("invalid address kind: " + hex2(a->Kind) + " (expected 0-10)"); return nullValue();
  }
}

void VM::setSlow(const Address* a, Value val) {
  int32_t v = a->Value;
  switch (a->Kind) {
    case AddrLocal: local(v) = std::move(val); return;
    case AddrGlobal: {
      auto& g = *globals_;
      if (static_cast<uint32_t>(v) >= g.size()) throw Fault("global register " + text::Itoa(v) + " out of range");
      if (program_->frozen) {
        std::string name;
        if (!program_->Functions.empty()) {
          for (const auto& r : program_->Functions[0]->Registers) {
            if (r && r->Index == v) {
              name = r->Module + "." + r->Name;
              break;
            }
          }
        }
        error_ = errorx::New(text::Sprintf("write to frozen global register %d (%s)", v, name));
        return;
      }
      if (program_->globalsShared.load(std::memory_order_acquire)) [[unlikely]] {
        shareGlobal(val);
        Value& slot = g[static_cast<size_t>(v)];
        {
          std::lock_guard lock(globalSlotLock(&slot));
          std::swap(slot, val);
        }
        return;  // the old value is released outside the lock
      }
      g[static_cast<size_t>(v)] = std::move(val);
      return;
    }
    case AddrConstant: error_ = errorx::New("can't modify a constant: " + a->String()); return;
    case AddrClosure:
    case AddrCell: cellAt(a).set(std::move(val)); return;
    default: error_ = errorx::New("invalid register address: " + hex2(a->Kind) + " (expected 0-10)"); return;
  }
}

// ---- cells and closures ----

Cell& VM::cellAt(const Address* a) {
  int32_t v = a->Value;
  auto& list = a->Kind == AddrCell ? cur_->cells : cur_->closures;
  HostObject* o = static_cast<uint32_t>(v) < list.size() ? list[static_cast<size_t>(v)].hostObject() : nullptr;
  if (!o) {
    if (a->Kind == AddrCell) {
      throw Fault(text::Sprintf(
          "AddrCell %d not allocated — compiler missed an op_allocCell at this var's declaration site", v));
    }
    throw Fault("closure cell " + text::Itoa(v) + " out of range");
  }
  // Only this file puts objects into the cell lists, and only cells.
  return static_cast<Cell&>(*o);
}

const Value& VM::declared(const Value& v) {
  std::string_view name = v.NotDeclaredName();
  if (name.empty()) return v;
  error_ = newError(text::Sprintf("'%s' is used before it is declared", name));
  raised_ = true;
  return nullValue();
}

void VM::allocCell(const Instruction& in, Value& scratch) {
  int32_t slot = in.A->Value;
  if (static_cast<uint32_t>(slot) >= cur_->cells.size()) {
    throw Fault("cell " + text::Itoa(slot) + " out of range");
  }
  Value init;
  if (in.C != VoidAddress()) {
    // The marker keeps a view of the name: it must be a program constant.
    if (in.C->Kind != AddrConstant) throw Fault("cell name is not a constant");
    std::string_view name = get(in.C, scratch).Str();
    init = Value::NotDeclared(name.empty() ? std::string_view("?") : name);
  } else if (in.B != VoidAddress()) {
    init = get(in.B, scratch);
  }
  // A new cell every time: closures of different loop passes must not share.
  cur_->cells[static_cast<size_t>(slot)] = Value::Object(new Cell(std::move(init)), ObjectKind::Host);
}

void VM::createClosure(const Instruction& in) {
  Frame* fr = cur_;
  const Function& owner = function(fr->funcIndex);
  function(in.B->Value);  // a bad index is a fault now, not at the call
  std::vector<Value> cells;
  cells.reserve(fr->closures.size() + owner.Closures.size());
  cells.insert(cells.end(), fr->closures.begin(), fr->closures.end());
  for (const Register* r : owner.Closures) {
    if (!r || static_cast<uint64_t>(r->CellSlot) >= fr->cells.size()) throw Fault("closure register out of range");
    cells.push_back(fr->cells[static_cast<size_t>(r->CellSlot)]);
  }
  // The frame is never reused while a closure may hold its cells.
  fr->inClosure = true;
  set(in.A, Value::Object(new Closure(std::move(cells), in.B->Value, program_.get()), ObjectKind::Closure));
}

// ---- errors ----
// (Making errors, traces and fault recovery: errors.cpp.)

bool VM::handle(Error e) {
  if (Debugger* d = CurrentDebugger()) d->raised(*this, e);
  if (tryCatchs_.empty() || IsUncatchable(e)) {
    if (fp_ > 0) runFinalizables(*cur_);
    error_ = std::move(e);
    return false;
  }
  TryRecord* t = &tryCatchs_.back();
  if (t->catchExecuted) {
    if (t->finallyPC >= 0 && !t->finallyExecuted) {
      t->err = std::move(e);
      t->finallyExecuted = true;
      restoreFrame(*t);
      cur_->pc = t->finallyPC;
      return true;
    }
    Error pending = std::move(t->err);
    tryCatchs_.pop_back();
    if (tryCatchs_.empty()) {
      error_ = pending ? std::move(pending) : std::move(e);
      return false;
    }
    t = nullptr;
    for (size_t i = tryCatchs_.size(); i-- > 0;) {
      if (!tryCatchs_[i].catchExecuted) {
        t = &tryCatchs_[i];
        break;
      }
    }
    if (!t) {
      error_ = std::move(e);
      return false;
    }
  }
  t->catchExecuted = true;
  error_ = {};
  int64_t target = t->catchPC;
  if (target < 0) {
    t->err = e;
    target = t->finallyPC;
    if (target < 0) {
      error_ = newError("try without catch or finally");
      return false;
    }
  }
  if (target == t->finallyPC) t->finallyExecuted = true;
  restoreFrame(*t);
  cur_->pc = target;
  const Address* reg = t->errorReg;
  if (!reg || reg == VoidAddress()) return true;
  Error caught = e;
  if (AsVMError(e) == nullptr) {
    auto made = std::make_shared<VMError>();
    made->Message = e.Text();
    caught = Error(std::move(made));
  }
  if (reg->Kind == AddrCell) {
    // A new variable per pass, for closures made in the catch block.
    if (static_cast<uint32_t>(reg->Value) >= cur_->cells.size()) throw Fault("cell " + text::Itoa(reg->Value) + " out of range");
    cur_->cells[static_cast<size_t>(reg->Value)] = Value::Object(new Cell(Value()), ObjectKind::Host);
  }
  const VMError* ce = AsVMError(caught);
  if (ce->Thrown.type() == Type::Object) {
    set(reg, ce->Thrown);
  } else {
    set(reg, Value::Object(new ErrorObject(std::move(caught)), ObjectKind::Host));
  }
  return true;
}

void VM::restoreFrame(const TryRecord& t) {
  if (fp_ == t.fp) return;
  for (int64_t i = fp_; i > t.fp && i > 0; i--) {
    if (static_cast<size_t>(i) < callStack_.size()) runFinalizables(*callStack_[static_cast<size_t>(i)]);
  }
  // The frames above are abandoned: cleaned for reuse or dropped.
  fp_ = t.fp;
  cur_ = callStack_[static_cast<size_t>(fp_)].get();
  abandonAbove();
}

bool VM::returnFromFinally(Value& v) {
  while (!tryCatchs_.empty() && tryCatchs_.back().fp == fp_) {
    TryRecord& t = tryCatchs_.back();
    if (t.finallyPC >= 0 && cur_->pc < t.finallyPC) {
      t.retPC = cur_->pc;
      t.retValue = std::move(v);
      t.hasRetValue = true;
      cur_->pc = t.finallyPC;
      return true;
    }
    tryCatchs_.pop_back();
  }
  return false;
}

int VM::execTry(const Instruction& in) {
  TryRecord t;
  t.catchPC = in.A->Kind == AddrVoid ? -1 : in.A->Value;
  t.errorReg = in.B;
  t.finallyPC = in.C->Kind == AddrData ? in.C->Value : -1;
  t.fp = fp_;
  tryCatchs_.push_back(std::move(t));
  return 0;
}

int VM::execThrow(const Instruction& in, Value& scratch) {
  const Value& v = get(in.A, scratch);
  Error e;
  const VMError* taken = nullptr;
  if (v.type() == Type::Object && v.objectKind() == ObjectKind::Host && v.hostObject()) {
    if (auto* eo = dynamic_cast<const ErrorObject*>(v.hostObject())) {
      taken = AsVMError(eo->err);
      if (taken && taken->IsRethrow) e = eo->err;
    }
  }
  if (taken && !e) {
    // A caught error thrown again: this throw's trace, the rest kept.
    auto made = std::make_shared<VMError>();
    made->Message = taken->Message;
    fillSite(*made);
    made->Code = taken->Code;
    made->Details = taken->Details;
    made->Wrapped = taken->Wrapped;
    made->Kind = taken->Kind;
    made->Data = taken->Data;
    made->Name = taken->Name;
    e = Error(std::move(made));
  }
  // Any other value: its text as the message, never as a format.
  if (!e) e = newError(v.String());
  if (tryCatchs_.empty()) {
    if (Debugger* d = CurrentDebugger()) d->raised(*this, e);
    if (fp_ > 0) runFinalizables(*cur_);
    error_ = std::move(e);
    return 2;
  }
  if (tryCatchs_.back().finallyExecuted) tryCatchs_.pop_back();
  thrown_ = std::move(e);
  return 3;
}

int VM::execFinallyEnd() {
  if (tryCatchs_.empty()) throw Fault("finallyEnd without an open try");
  TryRecord r = std::move(tryCatchs_.back());
  tryCatchs_.pop_back();
  if (r.err) {
    cur_->pc++;
    thrown_ = std::move(r.err);
    return 3;
  }
  if (r.retPC != -1) {
    cur_->pc = r.retPC;
    if (r.hasRetValue) {
      pendingRet_ = std::move(r.retValue);
      pendingFp_ = fp_;
      pendingPc_ = r.retPC;
    }
    return 1;
  }
  return 0;
}

int VM::execTryExit() {
  if (tryCatchs_.empty()) return 0;
  TryRecord& t = tryCatchs_.back();
  if (t.finallyPC < 0) {
    tryCatchs_.pop_back();
    return 0;
  }
  t.retPC = cur_->pc + 1;
  cur_->pc = t.finallyPC;
  return 1;
}

// ---- the loop ----

// The hook policies of the loop. The plain one has no per-instruction
// work at all; the hooked one tells the debugger of each instruction while
// it needs attention and charges the profiler for each one.
// kTier: whether the loop runs prepared operations; with the tier off
// (VESK_TIER=off) the plain loop is instantiated without them, so it is
// today's interpreter and tests no operations pointer.
struct PlainLoop {
  static constexpr bool kHooked = false;
  static constexpr bool kTier = true;
};
struct ColdLoop {
  static constexpr bool kHooked = false;
  static constexpr bool kTier = false;
};
struct HookedLoop {
  static constexpr bool kHooked = true;
  static constexpr bool kTier = false;
};

bool VM::watched() const { return CurrentDebugger() != nullptr || Profiler != nullptr; }

void VM::run() {
  // Containers made during the run join this machine's collector.
  TrackedList::Scope tracking(collector_.List());
  MeterScope metering(*this);
  int batch = 0;
  runDepth_++;
  try {
    // Each batch boundary may move the run between the two loops.
    const bool tier = !fast::ProcessSettings().off;
    for (bool hooked = watched();
         hooked ? loop<HookedLoop>(batch) : tier ? loop<PlainLoop>(batch) : loop<ColdLoop>(batch);
         hooked = !hooked) {
    }
  } catch (const Fault& f) {
    error_ = recover(f.what());
    raised_ = false;
  } catch (const TypeError& e) {
    error_ = recover(e.Message);
    raised_ = false;
  } catch (const std::exception& e) {
    // No exception crosses the loop, whatever a host function raised.
    error_ = recover(e.what());
    raised_ = false;
  }
  runDepth_--;
  collector_.CollectIfDue();
  if (batch != 0) {
    Error e;
    if (StatsEnabled) {
      e = addSteps(batch);
    } else if (Parent) {
      e = chargeAncestors(batch);
    }
    if (e && !error_) error_ = std::move(e);
  }
}

// Never inlined nor cloned: the label table below is kept between runs.
template <class Hooks>
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::noinline, gnu::noclone]]
#endif
bool VM::loop(int& batchOut) {
  // The counter lives in a register; it is written back however the loop
  // ends, a fault included.
  int batch = batchOut;
  struct WriteBack {
    int& out;
    const int& in;
    ~WriteBack() { out = in; }
  } writeBack{batchOut, batch};
  // The profiler is charged for the instruction that began at began once
  // the next one starts, and for the last one however the loop ends.
  struct ProfileTail {
    VM& vm;
    vm::Profiler* prof = nullptr;
    std::chrono::steady_clock::time_point began{};
    bool open = false;
    void charge() {
      if (open) {
        open = false;
        prof->Trace(vm, began);
      }
    }
    ~ProfileTail() { charge(); }
  };
  struct NoTail {
    NoTail(VM&, vm::Profiler*) {}
  };
  std::conditional_t<Hooks::kHooked, ProfileTail, NoTail> profile{*this, Hooks::kHooked ? Profiler.get() : nullptr};
  const Program& prog = *program_;
  Frame* fr = nullptr;
  int64_t frFunc = -1;
  const Instruction* code = nullptr;
  size_t ncode = 0;
  // The frame's prepared operations (vesk/fast), or null: the hooked loop
  // runs none, so the hooks see every instruction.
  const fast::Op* ops = nullptr;
  // The operation of the instruction at ip: the same byte offset.
  auto opAt = [&](const Instruction* at) __attribute__((always_inline)) -> const fast::Op& {
    return *reinterpret_cast<const fast::Op*>(reinterpret_cast<const char*>(ops) +
                                              (reinterpret_cast<const char*>(at) - reinterpret_cast<const char*>(code)));
  };
  auto opsOf = [&](const Function& fn, bool entry) __attribute__((always_inline)) -> const fast::Op* {
    if (!Hooks::kTier) return nullptr;
    const fast::Op* o = entry ? fast::Enter(fn) : fast::Prepared(fn);
    // Their register indexes lie below MaxRegIndex, which every frame that
    // pushFrame makes holds; the global frame may come from elsewhere.
    if (o && fn.IsGlobal && fr->values.size() < static_cast<size_t>(std::max<int64_t>(fn.MaxRegIndex, 0))) {
      return nullptr;
    }
    return o;
  };
  Value sa, sb, sc;  // scratch operands
  // The current frame's registers, reloaded every instruction: a call or a
  // return changes the frame, and a reused frame may have grown.
  Value* regs = nullptr;
  size_t nregs = 0;
  const Value* consts = prog.Constants.data();
  const size_t nconsts = prog.Constants.size();
  auto rd = [&](const Address* a, Value& scratch) __attribute__((always_inline)) -> const Value& {
    auto i = static_cast<uint32_t>(a->Value);
    if (a->Kind == AddrLocal && i < nregs) return regs[i];
    if (a->Kind == AddrConstant && i < nconsts) return consts[i];
    return getSlow(a, scratch);
  };
  auto wr = [&](const Address* a, Value v) __attribute__((always_inline)) {
    if (a->Kind == AddrLocal && static_cast<uint32_t>(a->Value) < nregs) {
      regs[a->Value] = std::move(v);
      return;
    }
    setSlow(a, std::move(v));
  };

  // An instruction's failure: the error goes to the handler.
  auto fail = [&](Error e) {
    thrown_ = std::move(e);
    return 3;
  };
  auto binary = [&](const Instruction& in, Result<Value> r) {
    if (!r) return fail(newError(r.error().Text()));
    wr(in.A, std::move(*r));
    return 0;
  };

  // Hot opcodes jump straight to a handler for their int and register
  // cases, and each handler fetches the next instruction itself, so every
  // handler has its own indirect branch; anything else takes the switch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
  // Label addresses are only known inside the function: filled on a
  // thread's first run (per run it cost more than a short resumed task).
  static thread_local const void* kHot[256];
  static thread_local bool kHotFilled = false;
  if (!kHotFilled) {
    kHotFilled = true;
    for (auto& h : kHot) h = &&generic;
    kHot[static_cast<int>(Opcode::op_move)] = &&hot_move;
    kHot[static_cast<int>(Opcode::op_add)] = &&hot_add;
    kHot[static_cast<int>(Opcode::op_subtract)] = &&hot_subtract;
    kHot[static_cast<int>(Opcode::op_less)] = &&hot_less;
    kHot[static_cast<int>(Opcode::op_lessOrEqual)] = &&hot_lessOrEqual;
    kHot[static_cast<int>(Opcode::op_inc)] = &&hot_inc;
    kHot[static_cast<int>(Opcode::op_testJump)] = &&hot_testJump;
    kHot[static_cast<int>(Opcode::op_jumpBack)] = &&hot_jumpBack;
    kHot[static_cast<int>(Opcode::op_callSingleArg)] = &&hot_callSingleArg;
    kHot[static_cast<int>(Opcode::op_return)] = &&hot_return;
    kHot[static_cast<int>(Opcode::op_getMember)] = &&hot_getMember;
    // Hooked, every instruction comes back to the top, where the hooks
    // run: the handlers chain straight into each other.
    if (Hooks::kHooked) {
      for (auto& h : kHot) h = &&generic;
    }
  }
  // Prepared operations by slot: their own handlers, then every opcode's.
  static thread_local const void* kOps[fast::kOpSlots];
  static thread_local bool kOpsFilled = false;
  if (!kOpsFilled) {
    kOpsFilled = true;
    for (int i = 0; i < 256; i++) kOps[fast::kOpKinds + i] = kHot[i];
    kOps[static_cast<int>(fast::OpKind::Generic)] = &&generic;
    kOps[static_cast<int>(fast::OpKind::LoadConstant)] = &&op_loadConstant;
    kOps[static_cast<int>(fast::OpKind::MoveRegister)] = &&op_moveRegister;
    kOps[static_cast<int>(fast::OpKind::AddRR)] = &&op_addRR;
    kOps[static_cast<int>(fast::OpKind::AddRK)] = &&op_addRK;
    kOps[static_cast<int>(fast::OpKind::SubRR)] = &&op_subRR;
    kOps[static_cast<int>(fast::OpKind::SubRK)] = &&op_subRK;
    kOps[static_cast<int>(fast::OpKind::MulRR)] = &&op_mulRR;
    kOps[static_cast<int>(fast::OpKind::MulRK)] = &&op_mulRK;
    kOps[static_cast<int>(fast::OpKind::LessRR)] = &&op_lessRR;
    kOps[static_cast<int>(fast::OpKind::LessRK)] = &&op_lessRK;
    kOps[static_cast<int>(fast::OpKind::LessEqRR)] = &&op_lessEqRR;
    kOps[static_cast<int>(fast::OpKind::LessEqRK)] = &&op_lessEqRK;
    kOps[static_cast<int>(fast::OpKind::Inc)] = &&op_inc;
    kOps[static_cast<int>(fast::OpKind::Dec)] = &&op_dec;
    kOps[static_cast<int>(fast::OpKind::TestJump)] = &&op_testJump;
    kOps[static_cast<int>(fast::OpKind::Jump)] = &&op_jump;
    kOps[static_cast<int>(fast::OpKind::JumpBack)] = &&op_jumpBack;
    kOps[static_cast<int>(fast::OpKind::FieldGet)] = &&op_fieldGet;
    kOps[static_cast<int>(fast::OpKind::FieldSetR)] = &&op_fieldSetR;
    kOps[static_cast<int>(fast::OpKind::FieldSetK)] = &&op_fieldSetK;
    kOps[static_cast<int>(fast::OpKind::IndexGet)] = &&op_indexGet;
    kOps[static_cast<int>(fast::OpKind::DivRR)] = &&op_divRR;
    kOps[static_cast<int>(fast::OpKind::DivRK)] = &&op_divRK;
    kOps[static_cast<int>(fast::OpKind::IndexSetR)] = &&op_indexSet;
    kOps[static_cast<int>(fast::OpKind::IndexSetK)] = &&op_indexSet;
  }

  const Instruction* ip = nullptr;
  const Address* const voidAddr = VoidAddress();
  auto isLocal = [&](const Address* a) __attribute__((always_inline)) {
    return a->Kind == AddrLocal && static_cast<uint32_t>(a->Value) < nregs;
  };
  auto isIntReg = [&](const Address* a) __attribute__((always_inline)) {
    return isLocal(a) && regs[a->Value].type() == Type::Int;
  };
  // An int operand in a register or the constant pool.
  auto intOf = [&](const Address* a, int64_t& out) __attribute__((always_inline)) {
    auto i = static_cast<uint32_t>(a->Value);
    const Value* v;
    if (a->Kind == AddrLocal && i < nregs) {
      v = &regs[i];
    } else if (a->Kind == AddrConstant && i < nconsts) {
      v = &consts[i];
    } else {
      return false;
    }
    if (v->type() != Type::Int) return false;
    out = v->AsInt();
    return true;
  };
// The next pc of a handler that stays in its frame, computed from ip so
// that no load of the frame's pc lies on the dispatch path.
#define VESK_GO(next)                                         \
  do {                                                        \
    int64_t pc_ = (next);                                     \
    fr->pc = pc_;                                             \
    if (++batch == kBatch) goto top;                          \
    if (static_cast<uint64_t>(pc_) >= ncode) goto top;        \
    ip = code + pc_;                                          \
    VESK_DISPATCH();                                          \
  } while (0)
// A prepared frame runs its operation, any other the opcode's handler.
#define VESK_DISPATCH()                                                                     \
  do {                                                                                      \
    if (Hooks::kTier && ops) goto* kOps[opAt(ip).slot];                               \
    goto* kHot[static_cast<uint8_t>(ip->Opcode)];                                           \
  } while (0)

  for (;;) {
    ++batch;
  top:
    if (batch >= kBatch) {
      batch = 0;
      if (Error e = atBatchBoundary(kBatch)) {
        error_ = std::move(e);
        return false;
      }
      if (watched() != Hooks::kHooked) return true;
    }
    if (cur_ != fr || cur_->funcIndex != frFunc) {
      fr = cur_;
      frFunc = fr->funcIndex;
      const Function& fn = function(frFunc);
      code = fn.Instructions.data();
      ncode = fn.Instructions.size();
      ops = opsOf(fn, fr->pc == 0);
    }
    regs = fr->values.data();
    nregs = fr->values.size();
    if (static_cast<uint64_t>(fr->pc) >= ncode) throw Fault("pc out of range");
    ip = &code[fr->pc];
    if constexpr (Hooks::kHooked) {
      if (profile.prof) profile.charge();
      Debugger* d = CurrentDebugger();
      if (d && d->attention.load(std::memory_order_relaxed) != 0 &&
          !(dbg.quiet == d->epoch.load(std::memory_order_relaxed) && dbg.quietProg == program_.get())) {
        d->instruction(*this, function(frFunc), *fr);
        // A pause may have let the host change registers or stop the run.
        regs = fr->values.data();
        nregs = fr->values.size();
        if (static_cast<uint64_t>(fr->pc) >= ncode) throw Fault("pc out of range");
        ip = &code[fr->pc];
      }
      if (profile.prof) {
        profile.began = std::chrono::steady_clock::now();
        profile.open = true;
      }
    }
    VESK_DISPATCH();

    // ---- prepared operations: operands decoded once (vesk/fast) ----
  op_loadConstant: {
    const fast::Op& o = opAt(ip);
    if (static_cast<uint32_t>(o.b) < nconsts) {
      regs[o.a] = consts[o.b];
      VESK_GO(ip - code + 1);
    }
    goto generic;
  }
  op_moveRegister: {
    const fast::Op& o = opAt(ip);
    regs[o.a] = regs[o.b];
    VESK_GO(ip - code + 1);
  }
// Two ints give the int formula; any other pair of numbers the float one,
// as the operators do for int and float operands.
#define VESK_NUM_OP(label, rhs, intFormula, floatFormula)                                \
  label : {                                                                              \
    const fast::Op& o = opAt(ip);                                                  \
    const Value& l = regs[o.b];                                                          \
    const Value* r = rhs;                                                                \
    if (r) {                                                                             \
      if (l.type() == Type::Int && r->type() == Type::Int) {                             \
        int64_t x = l.AsInt(), y = r->AsInt();                                           \
        regs[o.a] = intFormula;                                                          \
        VESK_GO(ip - code + 1);                                                          \
      }                                                                                  \
      if ((l.type() == Type::Float || l.type() == Type::Int) &&                          \
          (r->type() == Type::Float || r->type() == Type::Int) &&                        \
          (l.type() == Type::Float || r->type() == Type::Float)) {                       \
        double x = numberOf(l), y = numberOf(*r);                                        \
        regs[o.a] = floatFormula;                                                        \
        VESK_GO(ip - code + 1);                                                          \
      }                                                                                  \
    }                                                                                    \
    goto generic;                                                                        \
  }
#define VESK_REG (&regs[o.c])
#define VESK_CONST (static_cast<uint32_t>(o.c) < nconsts ? &consts[o.c] : nullptr)
  VESK_NUM_OP(op_addRR, VESK_REG, Value::Int(num::WrapAdd(x, y)), Value::Float(x + y))
  VESK_NUM_OP(op_addRK, VESK_CONST, Value::Int(num::WrapAdd(x, y)), Value::Float(x + y))
  VESK_NUM_OP(op_subRR, VESK_REG, Value::Int(num::WrapSub(x, y)), Value::Float(x - y))
  VESK_NUM_OP(op_subRK, VESK_CONST, Value::Int(num::WrapSub(x, y)), Value::Float(x - y))
  VESK_NUM_OP(op_mulRR, VESK_REG, Value::Int(num::WrapMul(x, y)), Value::Float(x * y))
  VESK_NUM_OP(op_mulRK, VESK_CONST, Value::Int(num::WrapMul(x, y)), Value::Float(x * y))
  VESK_NUM_OP(op_lessRR, VESK_REG, Value::Bool(x < y), Value::Bool(x < y))
  VESK_NUM_OP(op_lessRK, VESK_CONST, Value::Bool(x < y), Value::Bool(x < y))
  VESK_NUM_OP(op_lessEqRR, VESK_REG, Value::Bool(x <= y), Value::Bool(x <= y))
  VESK_NUM_OP(op_lessEqRK, VESK_CONST, Value::Bool(x <= y), Value::Bool(x <= y))
#define VESK_DIV_OP(label, rhs)                                                          \
  label : {                                                                              \
    const fast::Op& o = opAt(ip);                                                  \
    const Value& l = regs[o.b];                                                          \
    const Value* r = rhs;                                                                \
    if (r && (l.type() == Type::Float || l.type() == Type::Int) &&                       \
        (r->type() == Type::Float || r->type() == Type::Int) && numberOf(*r) != 0) {     \
      regs[o.a] = Value::Float(numberOf(l) / numberOf(*r));                              \
      VESK_GO(ip - code + 1);                                                            \
    }                                                                                    \
    goto generic;                                                                        \
  }
  VESK_DIV_OP(op_divRR, VESK_REG)
  VESK_DIV_OP(op_divRK, VESK_CONST)
#undef VESK_DIV_OP
#undef VESK_NUM_OP
#undef VESK_REG
#undef VESK_CONST
  op_inc: {
    Value& a = regs[opAt(ip).a];
    if (a.type() == Type::Int) {
      a = Value::Int(num::WrapAdd(a.AsInt(), 1));
      VESK_GO(ip - code + 1);
    }
    goto generic;
  }
  op_dec: {
    Value& a = regs[opAt(ip).a];
    if (a.type() == Type::Int) {
      a = Value::Int(num::WrapSub(a.AsInt(), 1));
      VESK_GO(ip - code + 1);
    }
    goto generic;
  }
  op_testJump: {
    const fast::Op& o = opAt(ip);
    const Value& a = regs[o.a];
    if (a.type() == Type::Bool) VESK_GO(ip - code + 1 + (a.AsBool() == (o.c == 0) ? o.b : 0));
    goto generic;
  }
  op_jump:
    VESK_GO(ip - code + 1 + opAt(ip).a);
  op_jumpBack:
    VESK_GO(ip - code - opAt(ip).a);
  op_fieldGet: {
    // A declared field of a script class instance, through the op's cache;
    // on a miss the member is looked up and, when every read of it here is
    // a plain slot read (a field, no method or getter of that name, no host
    // base, readable from this code), cached. Anything else: the generic
    // read.
    const fast::Op& o = opAt(ip);
    Instance* inst = instanceOf(regs[o.b]);
    if (inst && inst->program() == &prog && static_cast<uint32_t>(o.c) < nconsts) {
      std::atomic_ref<uint64_t> cache(const_cast<uint64_t&>(o.cache));
      uint64_t c = cache.load(std::memory_order_relaxed);
      if ((c >> 32) == static_cast<uint64_t>(inst->info().index) + 1) {
        regs[o.a] = inst->slot(static_cast<int32_t>(c & 0xffffffffu));
        VESK_GO(ip - code + 1);
      }
      const Value& key = consts[o.c];
      if (key.type() == Type::String) {
        const ClassMember* m = inst->info().member(key.Str());
        if (m && m->field && m->fn < 0 && m->get < 0 && m->slot >= 0 && !inst->Native().hostObject() &&
            (m->fieldExported || insideClassChain(inst->info()))) {
          cache.store(fast::FieldCache(inst->info().index, m->slot), std::memory_order_relaxed);
          regs[o.a] = inst->slot(m->slot);
          VESK_GO(ip - code + 1);
        }
      }
    }
    goto generic;
  }
  op_fieldSetR:
  op_fieldSetK: {
    // A declared field write through the op's cache, as the read above; a
    // meter (which the generic write charges), a frozen instance, a setter
    // or anything else of that name takes the generic write.
    const fast::Op& o = opAt(ip);
    Instance* inst = instanceOf(regs[o.a]);
    const Value* v = o.kind == fast::OpKind::FieldSetR ? &regs[o.c]
                     : static_cast<uint32_t>(o.c) < nconsts ? &consts[o.c]
                                                            : nullptr;
    if (!meter && inst && v && !inst->IsFrozen() && inst->program() == &prog &&
        static_cast<uint32_t>(o.b) < nconsts) {
      std::atomic_ref<uint64_t> cache(const_cast<uint64_t&>(o.cache));
      uint64_t c = cache.load(std::memory_order_relaxed);
      if ((c >> 32) == static_cast<uint64_t>(inst->info().index) + 1) {
        inst->slot(static_cast<int32_t>(c & 0xffffffffu)) = *v;
        VESK_GO(ip - code + 1);
      }
      const Value& key = consts[o.b];
      if (key.type() == Type::String) {
        const ClassMember* m = inst->info().member(key.Str());
        if (m && m->field && m->fn < 0 && m->get < 0 && m->set < 0 && m->slot >= 0 && !inst->Native().hostObject() &&
            (m->fieldExported || insideClassChain(inst->info()))) {
          cache.store(fast::FieldCache(inst->info().index, m->slot), std::memory_order_relaxed);
          inst->slot(m->slot) = *v;
          VESK_GO(ip - code + 1);
        }
      }
    }
    goto generic;
  }
  op_indexGet: {
    // An array element by int: undefined outside the array, as the generic
    // read gives.
    const fast::Op& o = opAt(ip);
    const Value& k = regs[o.c];
    if (ArrayObject* arr = regs[o.b].arrayObject(); arr && k.type() == Type::Int) {
      int64_t i = k.AsInt();
      if (i < 0 || static_cast<uint64_t>(i) >= arr->Array.size()) {
        regs[o.a] = Value::Undefined();
      } else {
        regs[o.a] = arr->Array[static_cast<size_t>(i)];
      }
      VESK_GO(ip - code + 1);
    }
    goto generic;
  }
  op_indexSet: {
    // An element of a writable array inside its length, unmetered; every
    // refusal comes from the generic write.
    const fast::Op& o = opAt(ip);
    const Value& k = regs[o.b];
    ArrayObject* arr = regs[o.a].arrayObject();
    const Value* v = o.kind == fast::OpKind::IndexSetR ? &regs[o.c]
                     : static_cast<uint32_t>(o.c) < nconsts ? &consts[o.c]
                                                            : nullptr;
    if (!meter && arr && v && !arr->Frozen && k.type() == Type::Int && k.AsInt() >= 0 &&
        static_cast<uint64_t>(k.AsInt()) < arr->Array.size()) {
      arr->Array[static_cast<size_t>(k.AsInt())] = *v;
      VESK_GO(ip - code + 1);
    }
    goto generic;
  }

  hot_move:
    if (isLocal(ip->A)) {
      if (isLocal(ip->B)) {
        regs[ip->A->Value] = regs[ip->B->Value];
        VESK_GO(ip - code + 1);
      }
      if (ip->B->Kind == AddrConstant && static_cast<uint32_t>(ip->B->Value) < nconsts) {
        regs[ip->A->Value] = consts[ip->B->Value];
        VESK_GO(ip - code + 1);
      }
    }
    goto generic;
  hot_add: {
    int64_t b, c;
    if (isLocal(ip->A) && intOf(ip->B, b) && intOf(ip->C, c)) {
      regs[ip->A->Value] = Value::Int(num::WrapAdd(b, c));
      VESK_GO(ip - code + 1);
    }
    goto generic;
  }
  hot_subtract: {
    int64_t b, c;
    if (isLocal(ip->A) && intOf(ip->B, b) && intOf(ip->C, c)) {
      regs[ip->A->Value] = Value::Int(num::WrapSub(b, c));
      VESK_GO(ip - code + 1);
    }
    goto generic;
  }
  hot_less: {
    int64_t b, c;
    if (isLocal(ip->A) && intOf(ip->B, b) && intOf(ip->C, c)) {
      regs[ip->A->Value] = Value::Bool(b < c);
      VESK_GO(ip - code + 1);
    }
    goto generic;
  }
  hot_lessOrEqual: {
    int64_t b, c;
    if (isLocal(ip->A) && intOf(ip->B, b) && intOf(ip->C, c)) {
      regs[ip->A->Value] = Value::Bool(b <= c);
      VESK_GO(ip - code + 1);
    }
    goto generic;
  }
  hot_inc:
    if (isIntReg(ip->A)) {
      regs[ip->A->Value] = Value::Int(num::WrapAdd(regs[ip->A->Value].AsInt(), 1));
      VESK_GO(ip - code + 1);
    }
    goto generic;
  hot_testJump:
    if (isLocal(ip->A) && regs[ip->A->Value].type() == Type::Bool && (ip->C->Value == 0 || ip->C->Value == 1)) {
      bool t = regs[ip->A->Value].AsBool();
      VESK_GO(ip - code + 1 + (t == (ip->C->Value == 0) ? ip->B->Value : 0));
    }
    goto generic;
  hot_jumpBack:
    VESK_GO(ip - code - ip->A->Value);
  hot_return:
    // From a script caller's frame: the popped registers are cleared
    // anyway, so the value moves out.
    if (fp_ > 0 && fr == cur_ && !fr->exit && tryCatchs_.empty() && pendingFp_ < 0 && (ip->A == voidAddr || isLocal(ip->A))) {
      // In a block of its own: the computed goto below runs no destructors,
      // and a discarded result must still be released.
      {
        Value v = ip->A == voidAddr ? Value() : std::move(regs[ip->A->Value]);
        dropFrame();
        const Address* ra = cur_->retAddress;
        if (ra && ra != voidAddr) {
          if (ra->Kind == AddrLocal && static_cast<uint32_t>(ra->Value) < cur_->values.size()) {
            cur_->values[static_cast<uint32_t>(ra->Value)] = std::move(v);
          } else {
            set(ra, std::move(v));
          }
        }
      }
      // Straight on in the caller.
      fr = cur_;
      frFunc = fr->funcIndex;
      {
        const Function& caller = function(frFunc);
        code = caller.Instructions.data();
        ncode = caller.Instructions.size();
        ops = opsOf(caller, false);
      }
      regs = fr->values.data();
      nregs = fr->values.size();
      if (++batch >= kBatch || static_cast<uint64_t>(fr->pc) >= ncode) goto top;
      ip = code + fr->pc;
      VESK_DISPATCH();
    }
    goto generic;
  hot_callSingleArg:
    // A plain script function by index, within every frame limit: the one
    // argument goes straight into the new frame.
    if (ip->A->Kind == AddrFunc && !(StatsEnabled && MaxFrames > 0) && fp_ < kMaxFrames) {
      const Function& fn = function(ip->A->Value);
      if (!fn.Variadic && !fn.Async) {
        Frame* f;
        // In a block of its own: the computed goto below runs no destructors,
        // and an argument the callee takes no parameter for must be released.
        {
          Value arg = rd(ip->C, sc);
          fr->retAddress = ip->B;
          f = pushFrame(fn);
          if (fn.Arguments > 0) {
            f->values[0] = std::move(arg);
            for (int64_t i = 1; i < fn.Arguments; i++) f->values[static_cast<size_t>(i)] = Value::Undefined();
          }
          if (fn.OwnThis) f->values[static_cast<size_t>(std::max<int64_t>(fn.Arguments, 0))] = Value::Undefined();
        }
        fr->pc++;
        // Straight into the callee's first instruction.
        fr = f;
        frFunc = fn.Index;
        code = fn.Instructions.data();
        ncode = fn.Instructions.size();
        ops = opsOf(fn, true);
        regs = f->values.data();
        nregs = f->values.size();
        if (++batch >= kBatch || ncode == 0) goto top;
        ip = code;
        VESK_DISPATCH();
      }
    } else if (ip->A->Kind == AddrNativeFunc && !meter) {
      // A standard row's fast form: no list, no authorisation to make. A
      // meter needs the full path's accounting.
      const NativeFunction* row = NativeFuncBySlot(ip->A->Value);
      if (row && row->Std && row->Function && (row->Arguments == 1 || row->Arguments == -1)) {
        // The values live in blocks that end before VESK_GO: its computed
        // goto runs no destructors.
        if (row->Direct) {
          bool done;
          {
            Value out;
            done = row->Direct(Value(), rd(ip->C, sc), out);
            if (done && ip->B != voidAddr) wr(ip->B, std::move(out));
          }
          if (done) VESK_GO(ip - code + 1);
        }
        if (!stackLow()) {
          {
            // The one argument as a list of one; the row may call back into
            // script code, so the frame state is reloaded after it.
            Value arg = rd(ip->C, sc);
            Result<Value> r = runNative(*row, Value(), std::span<Value>(&arg, 1), *this);
            if (!r) {
              if (handle(WrapError(r.error()))) continue;
              return false;
            }
            // A nested run restores the frame it started from, whose
            // registers stay where they were.
            if (cur_ != fr) throw Fault("host call left another frame current");
            if (ip->B != voidAddr) wr(ip->B, std::move(*r));
          }
          VESK_GO(ip - code + 1);
        }
      }
    } else if (isLocal(ip->A)) {
      const Value& callee = regs[ip->A->Value];
      HostObject* h = callee.hostObject();
      // A closure of this program: straight into its first instruction with
      // its cells, as the AddrFunc case above.
      if (h && callee.objectKind() == ObjectKind::Closure && &typeid(*h) == &typeid(Closure) &&
          !(StatsEnabled && MaxFrames > 0) && fp_ < kMaxFrames) {
        const auto* c = static_cast<const Closure*>(h);
        const Function* target = sameProgram(c->Prog) ? &function(c->FuncIndex) : nullptr;
        if (target && !target->Variadic && !target->Async) {
          const Function& fn = *target;
          Frame* f;
          // In a block of its own: the computed goto below runs no
          // destructors. The callee's register may be the destination, so
          // the cells are taken before anything is written.
          {
            Value held = callee;
            Value arg = rd(ip->C, sc);
            fr->retAddress = ip->B;
            f = pushFrame(fn);
            f->closures = c->closures;
            if (fn.Arguments > 0) {
              f->values[0] = std::move(arg);
              for (int64_t i = 1; i < fn.Arguments; i++) f->values[static_cast<size_t>(i)] = Value::Undefined();
            }
            if (fn.OwnThis) f->values[static_cast<size_t>(std::max<int64_t>(fn.Arguments, 0))] = Value::Undefined();
          }
          fr->pc++;
          fr = f;
          frFunc = fn.Index;
          code = fn.Instructions.data();
          ncode = fn.Instructions.size();
          ops = opsOf(fn, true);
          regs = f->values.data();
          nregs = f->values.size();
          if (++batch >= kBatch || ncode == 0) goto top;
          ip = code;
          VESK_DISPATCH();
        }
      }
      // A method of an array that the member read before bound: the row's
      // fast form, when it has one.
      if (h && callee.objectKind() == ObjectKind::Host && &typeid(*h) == &typeid(NativePrototype)) {
        const auto* np = static_cast<const NativePrototype*>(h);
        const NativeFunction* row = NativeFuncBySlot(np->Slot);
        if (row && row->Direct && row->Std && row->Function && (row->Arguments == 1 || row->Arguments == -1) &&
            np->This.type() == Type::Array) {
          if (!meter) {
            bool done;
            {
              Value out;
              done = row->Direct(np->This, rd(ip->C, sc), out);
              if (done && ip->B != voidAddr) wr(ip->B, std::move(out));
            }
            if (done) VESK_GO(ip - code + 1);
          } else {
            // Metered: the fast form too, charged for the elements it added
            // as the full form announces them (from the VM's credit, an
            // Error made only on failure); the full form when it declines.
            // Either way without the general call's list and lookups. The
            // values live in a block that ends before VESK_GO: its computed
            // goto runs no destructors.
            bool failed = false, handled = false;
            {
              const Value& self = np->This;  // read before the result is written
              const std::vector<Value>& elems = self.arrayObject()->Array;
              size_t before = elems.size();
              Value out;
              if (row->Direct(self, rd(ip->C, sc), out)) {
                auto add = static_cast<int64_t>((elems.size() - before) * sizeof(Value));
                if (add > memCredit_) {
                  if (Error e = chargeMemory(add, false)) {
                    failed = true;
                    handled = handle(WrapError(e));
                  }
                } else {
                  memCredit_ -= add;
                }
                if (!failed && ip->B != voidAddr) wr(ip->B, std::move(out));
              } else {
                Value held = self;  // the call may overwrite the register
                Value arg = rd(ip->C, sc);
                Result<Value> r = callNative(*row, held, std::span<Value>(&arg, 1));
                if (!r) {
                  failed = true;
                  handled = handle(WrapError(r.error()));
                } else {
                  if (cur_ != fr) throw Fault("host call left another frame current");
                  if (ip->B != voidAddr) wr(ip->B, std::move(*r));
                }
              }
              if (!failed) {
                if (Error e = meter->afterHostCall(*this)) {
                  failed = true;
                  handled = handle(WrapError(e));
                }
              }
            }
            if (failed) {
              if (handled) continue;
              return false;
            }
            VESK_GO(ip - code + 1);
          }
        }
      }
    }
    goto generic;
  hot_getMember:
    // A method read on an array in a register, for a call: the row comes
    // from the member cache and rebinds the prototype the destination
    // already holds, so a call in a loop makes no object.
    if (isLocal(ip->A) && isLocal(ip->B) && ip->C->Kind == AddrConstant &&
        static_cast<uint32_t>(ip->C->Value) < nconsts && regs[ip->B->Value].type() == Type::Array) {
      std::string_view n = consts[ip->C->Value].Str();
      if (!n.empty() && n != "length" && n != "frozen") {
        int64_t slot = memberRow("Array.prototype.", n);
        if (slot >= 0 && rebindPrototype(regs[ip->A->Value], slot, regs[ip->B->Value])) VESK_GO(ip - code + 1);
      }
    }
    goto generic;
#undef VESK_GO
#undef VESK_DISPATCH
#pragma GCC diagnostic pop

  generic:
    const Instruction& in = *ip;
    int rc = 0;
    switch (in.Opcode) {
      case Opcode::op_loadConstant: {
        auto i = static_cast<uint32_t>(in.B->Value);
        if (i >= prog.Constants.size()) throw Fault("constant " + text::Itoa(in.B->Value) + " out of range");
        wr(in.A, prog.Constants[i]);
        break;
      }
      case Opcode::op_move: wr(in.A, rd(in.B, sb)); break;
      case Opcode::op_moveAndTest: {
        Value v = rd(in.B, sb);
        bool t = v.Truthy();
        wr(in.A, std::move(v));
        wr(in.C, Value::Bool(t));
        break;
      }
      case Opcode::op_add: {
        const Value& b = rd(in.B, sb);
        const Value& c = rd(in.C, sc);
        if (b.type() == Type::Int && c.type() == Type::Int) {
          wr(in.A, Value::Int(num::WrapAdd(b.AsInt(), c.AsInt())));
        } else {
          if (meter) [[unlikely]] {
            int64_t n = concatCharge(b, c);
            if (Error e = n > 0 ? AddMemory(n) : Error()) {
              rc = fail(std::move(e));
              break;
            }
          }
          rc = binary(in, addValues(b, c));
        }
        break;
      }
      case Opcode::op_subtract: {
        const Value& b = rd(in.B, sb);
        const Value& c = rd(in.C, sc);
        if (b.type() == Type::Int && c.type() == Type::Int) {
          wr(in.A, Value::Int(num::WrapSub(b.AsInt(), c.AsInt())));
        } else {
          rc = binary(in, subtractValues(b, c));
        }
        break;
      }
      case Opcode::op_multiply: {
        const Value& b = rd(in.B, sb);
        const Value& c = rd(in.C, sc);
        if (b.type() == Type::Int && c.type() == Type::Int) {
          wr(in.A, Value::Int(num::WrapMul(b.AsInt(), c.AsInt())));
        } else {
          rc = binary(in, multiplyValues(b, c));
        }
        break;
      }
      case Opcode::op_divide: rc = binary(in, divideValues(rd(in.B, sb), rd(in.C, sc))); break;
      case Opcode::op_modulo: rc = binary(in, moduloValues(rd(in.B, sb), rd(in.C, sc))); break;
      case Opcode::op_exponentiate: rc = binary(in, exponentiateValues(rd(in.B, sb), rd(in.C, sc))); break;
      case Opcode::op_binaryOr: rc = binary(in, bitwiseValues('|', rd(in.B, sb), rd(in.C, sc))); break;
      case Opcode::op_and: rc = binary(in, bitwiseValues('&', rd(in.B, sb), rd(in.C, sc))); break;
      case Opcode::op_xor: rc = binary(in, bitwiseValues('^', rd(in.B, sb), rd(in.C, sc))); break;
      case Opcode::op_leftShift: rc = binary(in, leftShiftValues(rd(in.B, sb), rd(in.C, sc))); break;
      case Opcode::op_rightShift: rc = binary(in, rightShiftValues(rd(in.B, sb), rd(in.C, sc))); break;
      case Opcode::op_inc:
      case Opcode::op_dec: {
        const Value& a = rd(in.A, sa);
        int d = in.Opcode == Opcode::op_inc ? 1 : -1;
        if (a.type() == Type::Int) {
          wr(in.A, Value::Int(num::WrapAdd(a.AsInt(), d)));
        } else {
          rc = binary(in, incValue(a, d));
        }
        break;
      }
      case Opcode::op_not: wr(in.A, Value::Bool(!rd(in.B, sb).Truthy())); break;
      case Opcode::op_bitwiseNot: rc = binary(in, bitwiseNotValue(rd(in.B, sb))); break;
      case Opcode::op_newArray: {
        int32_t n = in.B->Value;
        // A literal's length; a corrupt one must not exhaust memory.
        if (n < 0 || n > (1 << 24)) throw Fault("array length " + text::Itoa(n) + " out of range");
        if (Error e = AddMemory(int64_t{n} * 24 + 32)) {
          rc = fail(std::move(e));
          break;
        }
        wr(in.A, Value::NewArrayValues(std::vector<Value>(static_cast<size_t>(n))));
        break;
      }
      case Opcode::op_jump: fr->pc += in.A->Value; break;
      case Opcode::op_jumpBack:
        fr->pc -= in.A->Value;
        rc = 1;
        break;
      case Opcode::op_jumpIfEqual:
        if (Equals(rd(in.A, sa), rd(in.B, sb))) fr->pc += in.C->Value;
        break;
      case Opcode::op_jumpIfNotEqual:
        if (!Equals(rd(in.A, sa), rd(in.B, sb))) fr->pc += in.C->Value;
        break;
      case Opcode::op_testJump: {
        const Value& a = rd(in.A, sa);
        bool jump = false;
        bool truthy = a.type() == Type::Bool ? a.AsBool() : a.Truthy();
        switch (in.C->Value) {
          case 0: jump = truthy; break;
          case 1: jump = !truthy; break;
          case 2: jump = !a.IsNil(); break;
          default: break;
        }
        if (jump) fr->pc += in.B->Value;
        break;
      }
      case Opcode::op_equal: wr(in.A, Value::Bool(Equals(rd(in.B, sb), rd(in.C, sc)))); break;
      case Opcode::op_notEqual: wr(in.A, Value::Bool(!Equals(rd(in.B, sb), rd(in.C, sc)))); break;
      case Opcode::op_strictEqual: wr(in.A, Value::Bool(StrictEquals(rd(in.B, sb), rd(in.C, sc)))); break;
      case Opcode::op_strictNotEqual: wr(in.A, Value::Bool(!StrictEquals(rd(in.B, sb), rd(in.C, sc)))); break;
      case Opcode::op_less: {
        const Value& b = rd(in.B, sb);
        const Value& c = rd(in.C, sc);
        if (b.type() == Type::Int && c.type() == Type::Int) {
          wr(in.A, Value::Bool(b.AsInt() < c.AsInt()));
        } else {
          rc = binary(in, lessValues(b, c));
        }
        break;
      }
      case Opcode::op_lessOrEqual: {
        const Value& b = rd(in.B, sb);
        const Value& c = rd(in.C, sc);
        if (b.type() == Type::Int && c.type() == Type::Int) {
          wr(in.A, Value::Bool(b.AsInt() <= c.AsInt()));
        } else {
          rc = binary(in, lessOrEqualValues(b, c));
        }
        break;
      }
      case Opcode::op_typeof: wr(in.A, typeofValue(typeofWord(rd(in.B, sb)))); break;
      case Opcode::op_call: {
        if (in.C == VoidAddress()) {
          rc = call(in.A, in.B, {});
          break;
        }
        // Hold the argument array while its elements are bound.
        Value args = rd(in.C, sc);
        ArrayObject* arr = args.arrayObject();
        if (!arr) throw Fault("call arguments are not an array");
        rc = call(in.A, in.B, arr->Array);
        break;
      }
      case Opcode::op_callSingleArg: {
        if (in.A->Kind == AddrFunc) {
          const Function& fn = function(in.A->Value);
          if (!fn.Variadic) {
            singleArgBuf_ = rd(in.C, sc);
            rc = callSingleArgFunc(fn, in.B);
            break;
          }
        }
        Value arg = rd(in.C, sc);
        rc = call(in.A, in.B, std::span<const Value>(&arg, 1));
        break;
      }
      case Opcode::op_calOptChain: {
        if (in.C == VoidAddress()) {
          rc = call(in.A, in.B, {}, true);
          break;
        }
        Value args = rd(in.C, sc);
        ArrayObject* arr = args.arrayObject();
        if (!arr) throw Fault("call arguments are not an array");
        rc = call(in.A, in.B, arr->Array, true);
        break;
      }
      case Opcode::op_calOptChainSingleArg: {
        Value arg = rd(in.C, sc);
        rc = call(in.A, in.B, std::span<const Value>(&arg, 1), true);
        break;
      }
      case Opcode::op_setRegister:
        optchainPC_ = in.A;
        optchainDest_ = in.B;
        break;
      case Opcode::op_allocCell: allocCell(in, sb); break;
      case Opcode::op_newMap: {
        int32_t n = in.B->Value;
        // Only a capacity hint; a corrupt one must not exhaust memory.
        if (n < 0 || n > (1 << 24)) throw Fault("map size " + text::Itoa(n) + " out of range");
        if (meter) [[unlikely]] {
          if (Error e = AddMemory(hostMapBytes(n, 48) + 72)) {
            rc = fail(std::move(e));
            break;
          }
        }
        wr(in.A, Value::NewMap(n));
        break;
      }
      case Opcode::op_arrayPush: {
        auto r = arrayPush(rd(in.A, sa), rd(in.B, sb));
        if (!r) rc = fail(newError(r.error().Text()));
        break;
      }
      case Opcode::op_mergeArray: {
        auto r = mergeArray(rd(in.A, sa), rd(in.B, sb));
        if (!r) rc = fail(newError(r.error().Text()));
        break;
      }
      case Opcode::op_spread: rc = binary(in, spreadLast(rd(in.A, sa))); break;
      case Opcode::op_in: {
        auto r = hasProperty(rd(in.C, sc), rd(in.B, sb), *this);
        if (!r) {
          rc = fail(newError(r.error().Text()));
          break;
        }
        wr(in.A, Value::Bool(*r));
        break;
      }
      case Opcode::op_createClosure: createClosure(in); break;
      case Opcode::op_try: rc = execTry(in); break;
      case Opcode::op_tryEnd:
        if (tryCatchs_.empty()) throw Fault("tryEnd without an open try");
        if (tryCatchs_.back().finallyPC < 0) tryCatchs_.pop_back();
        break;
      case Opcode::op_catchEnd:
        if (tryCatchs_.empty()) throw Fault("catchEnd without an open try");
        tryCatchs_.pop_back();
        break;
      case Opcode::op_finallyEnd: rc = execFinallyEnd(); break;
      case Opcode::op_tryExit: rc = execTryExit(); break;
      case Opcode::op_throw: rc = execThrow(in, sa); break;
      case Opcode::op_return: {
        Value v;
        if (pendingFp_ == fp_ && pendingPc_ == fr->pc) {
          // Back from the finally block: the value computed before it ran.
          v = std::move(pendingRet_);
          pendingFp_ = pendingPc_ = -1;
        } else if (in.A != VoidAddress()) {
          v = rd(in.A, sa);
        }
        if (!tryCatchs_.empty() && returnFromFinally(v)) {
          rc = 1;
          break;
        }
        if (fp_ > 0) {
          bool exit = cur_->exit;
          popFrame();
          if (cur_->retAddress && cur_->retAddress != VoidAddress()) set(cur_->retAddress, exit ? v : std::move(v));
          if (!exit) {
            rc = 1;
            break;
          }
        } else if (!error_) {
          error_ = EndOfInput();
        }
        retValue_ = std::move(v);
        rc = 2;
        break;
      }
      // ---- object model: property access, accessors, classes ----
      case Opcode::op_getIndexOrKey:
      case Opcode::op_tryGetIndex:
      case Opcode::op_getOptChain:
      case Opcode::op_getMember:
      case Opcode::op_getMemberOptChain: rc = execRead(in); break;
      case Opcode::op_setIndexOrKey: rc = setToObject(in); break;
      case Opcode::op_defineGetter: rc = execDefineAccessor(in, true); break;
      case Opcode::op_defineSetter: rc = execDefineAccessor(in, false); break;
      case Opcode::op_newClass:
      case Opcode::op_newClassSingleArg: rc = execNewClass(in); break;
      case Opcode::op_loadClass: rc = execLoadClass(in); break;
      case Opcode::op_instanceof: rc = execInstanceof(in); break;
      case Opcode::op_superGet: rc = execSuperGet(in); break;
      case Opcode::op_readNativeField: rc = execReadNativeField(in); break;
      case Opcode::op_getEnumValue: rc = execGetEnumValue(in); break;
      case Opcode::op_keys: rc = execKeys(in); break;
      case Opcode::op_values: rc = execValues(in); break;
      case Opcode::op_length: rc = execLength(in); break;
      case Opcode::op_mergeMap: rc = execMergeMap(in); break;
      case Opcode::op_deleteField: rc = execDeleteField(in); break;
      // ---- promises and async functions ----
      case Opcode::op_await: rc = execAwait(in); break;
      default:
        if (static_cast<int>(in.Opcode) >= kOpcodeCount) {
          throw Fault("invalid opcode " + text::Itoa(static_cast<int>(in.Opcode)));
        }
        throw Fault("not implemented: " + OpcodeString(in.Opcode));
    }

    switch (rc) {
      case 0:
        if (!error_) {
          fr->pc++;
          continue;
        }
        if (raised_) {
          raised_ = false;
          Error e = std::move(error_);
          error_ = {};
          if (handle(std::move(e))) continue;
        }
        return false;
      case 1:
        if (raised_) {
          raised_ = false;
          Error e = std::move(error_);
          error_ = {};
          if (!handle(std::move(e))) return false;
        }
        continue;
      case 2:
        if (raised_) {
          raised_ = false;
          Error e = std::move(error_);
          error_ = {};
          if (handle(std::move(e))) continue;
        }
        return false;
      case 3: {
        Error e = std::move(thrown_);
        thrown_ = {};
        if (handle(std::move(e))) continue;
        return false;
      }
      default: continue;
    }
  }
}

template bool VM::loop<PlainLoop>(int&);
template bool VM::loop<ColdLoop>(int&);
template bool VM::loop<HookedLoop>(int&);

}  // namespace vesk::vm
