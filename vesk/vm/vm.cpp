#include "vesk/vm/vm.h"

#include "vesk/num/num.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/vm/collections.h"
#include "vesk/vm/operators.h"

namespace vesk::vm {

const Error& EndOfInput() {
  static const Error eof = errorx::New("EOF", errorx::Kind::EndOfFile);
  return eof;
}

namespace {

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
  if (!program_->Functions.empty()) {
    const Function& g = *program_->Functions[0];
    global->values.resize(static_cast<size_t>(std::max<int64_t>(g.MaxRegIndex, 0)));
    global->maxRegIndex = g.MaxRegIndex;
    global->cells.resize(static_cast<size_t>(std::max<int64_t>(g.NumCells, 0)));
  }
  global->retAddress = VoidAddress();
  callStack_.push_back(std::move(global));
  cur_ = callStack_[0].get();
}

VM::~VM() = default;

void VM::Halt(std::string_view reason) {
  auto s = std::make_unique<std::string>(reason);
  std::lock_guard lock(haltMu_);
  halted_.store(s.get(), std::memory_order_release);
  // Earlier reasons stay alive: a reader may still hold one.
  haltReasons_.push_back(std::move(s));
}

void VM::badFunction(int64_t index) { throw Fault("function index " + text::Itoa(index) + " out of range"); }

// ---- entry points ----

Result<void> VM::Initialize() {
  if (program_->Functions.empty()) return {};
  Frame* g = callStack_[0].get();
  fp_ = 0;
  cur_ = g;
  g->pc = 0;
  g->funcIndex = 0;
  g->exit = true;
  error_ = {};
  tryCatchs_.clear();
  pendingFp_ = pendingPc_ = -1;
  run();
  tryCatchs_.clear();
  pendingRet_ = Value();
  pendingFp_ = pendingPc_ = -1;
  Error e = std::move(error_);
  error_ = {};
  if (e && !e.SameAs(EndOfInput())) return std::unexpected(e);
  return {};
}

Result<Value> VM::RunFunc(std::string_view name, std::span<const Value> args) {
  for (const auto& f : program_->Functions) {
    if (f && f->Name == name && !f->IsGlobal) return runFrame(f->Index, args);
  }
  return std::unexpected(errorx::Errorf("function %q not found", name));
}

Result<Value> VM::RunFuncIndex(int64_t index, std::span<const Value> args) {
  if (index < 0 || static_cast<size_t>(index) >= program_->Functions.size()) {
    return std::unexpected(errorx::Errorf("function index %d out of range", index));
  }
  return runFrame(index, args);
}

Result<Value> VM::CallValue(const Value& fn, std::span<const Value> args) {
  if (fn.type() == Type::Func) {
    if (fn.pointer() && fn.pointer() != program_.get()) {
      return std::unexpected(errorx::New("cannot call a function that belongs to another module"));
    }
    return RunFuncIndex(fn.payload(), args);
  }
  if (fn.type() == Type::Object && fn.objectKind() == ObjectKind::Closure) {
    auto* c = static_cast<Closure*>(fn.hostObject());
    if (c->Prog && c->Prog != program_.get()) {
      return std::unexpected(errorx::New("cannot call a function that belongs to another module"));
    }
    if (c->FuncIndex < 0 || static_cast<size_t>(c->FuncIndex) >= program_->Functions.size()) {
      return std::unexpected(errorx::Errorf("function index %d out of range", c->FuncIndex));
    }
    return runFrame(c->FuncIndex, args, &c->closures);
  }
  return std::unexpected(errorx::Errorf("%s is not a function", fn.TypeName()));
}

Result<Value> VM::runFrame(int64_t funcIndex, std::span<const Value> args, const std::vector<Value>* cells) {
  const Function& fn = *program_->Functions[static_cast<size_t>(funcIndex)];
  if (fn.IsClass) return std::unexpected(errorx::New("can't call a method directly"));
  if (runDepth_ >= kMaxRunDepth) {
    return std::unexpected(newError(text::Sprintf("Too many nested calls: %d", kMaxRunDepth), true));
  }
  if (StatsEnabled && MaxFrames > 0 && MaxFrames < fp_ + 1) {
    return std::unexpected(newError(text::Sprintf("Max stack frames reached: %d", MaxFrames), true));
  }
  // The rest array bound below joins this machine's collector too.
  TrackedList::Scope tracking(collector_.List());
  int64_t savedFp = fp_;
  // A nested run sees none of the outer run's try statements.
  std::vector<TryRecord> savedTries = std::move(tryCatchs_);
  tryCatchs_.clear();
  cur_->retAddress = VoidAddress();
  Frame* f = addFrame(fn);
  f->exit = true;
  if (cells) f->closures = *cells;
  // Host-entered calls bind like script calls; the rest array is made here.
  bindArgs(fn, *f, args);
  error_ = {};
  raised_ = false;
  run();
  tryCatchs_ = std::move(savedTries);
  pendingRet_ = Value();
  pendingFp_ = pendingPc_ = -1;
  fp_ = savedFp;
  cur_ = callStack_[static_cast<size_t>(fp_)].get();
  Error e = std::move(error_);
  error_ = {};
  raised_ = false;
  Value ret = std::move(retValue_);
  retValue_ = Value();
  if (e && !e.SameAs(EndOfInput())) return std::unexpected(e);
  return ret;
}

// ---- frames ----

Frame* VM::addFrame(const Function& fn) {
  std::unique_ptr<Frame> f;
  // Registers for the parameters and a this value even when a hand-made
  // program under-declares MaxRegIndex.
  auto need = static_cast<size_t>(std::max<int64_t>(fn.MaxRegIndex, fn.Arguments + 1));
  if (!frameCache_.empty()) {
    f = std::move(frameCache_.back());
    frameCache_.pop_back();
    f->pc = 0;
    f->exit = false;
    if (f->values.size() < need) f->values.resize(need);
  } else {
    f = std::make_unique<Frame>();
    f->values.resize(need);
  }
  f->retAddress = nullptr;
  f->funcIndex = fn.Index;
  f->maxRegIndex = static_cast<int64_t>(need);
  f->inClosure = false;
  // Cached frames come back with empty cell lists (popFrame clears them).
  if (fn.NumCells > 0) f->cells.resize(static_cast<size_t>(fn.NumCells));
  fp_++;
  if (callStack_.size() > static_cast<size_t>(fp_)) callStack_.resize(static_cast<size_t>(fp_));
  callStack_.push_back(std::move(f));
  cur_ = callStack_.back().get();
  return cur_;
}

void VM::popFrame() {
  std::unique_ptr<Frame> f = std::move(callStack_[static_cast<size_t>(fp_)]);
  if (callStack_.size() == static_cast<size_t>(fp_) + 1) {
    callStack_.pop_back();
  } else {
    callStack_.resize(static_cast<size_t>(fp_));
  }
  fp_--;
  cur_ = callStack_[static_cast<size_t>(fp_)].get();
  if (f->inClosure || frameCache_.size() >= kFrameCache) return;
  for (int64_t i = 0; i < f->maxRegIndex; i++) f->values[static_cast<size_t>(i)] = Value();
  f->closures.clear();
  f->cells.clear();
  frameCache_.push_back(std::move(f));
}

void VM::bindArgs(const Function& fn, Frame& f, std::span<const Value> args) {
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
  if (fn.OwnThis) f.values[n] = Value::Undefined();
}

// ---- operands ----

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
      auto& g = callStack_[0]->values;
      if (static_cast<uint32_t>(v) >= g.size()) throw Fault("global register " + text::Itoa(v) + " out of range");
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
    case AddrCell: return declared(cellAt(a).value);
    default: error_ = errorx::New("invalid address kind: " + hex2(a->Kind) + " (expected 0-10)"); return nullValue();
  }
}

void VM::setSlow(const Address* a, Value val) {
  int32_t v = a->Value;
  switch (a->Kind) {
    case AddrLocal: local(v) = std::move(val); return;
    case AddrGlobal: {
      auto& g = callStack_[0]->values;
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
      g[static_cast<size_t>(v)] = std::move(val);
      return;
    }
    case AddrConstant: error_ = errorx::New("can't modify a constant: " + a->String()); return;
    case AddrClosure:
    case AddrCell: cellAt(a).value = std::move(val); return;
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

std::vector<std::string> VM::stackTrace() const {
  std::vector<std::string> lines;
  for (int64_t i = std::min<int64_t>(fp_, static_cast<int64_t>(callStack_.size()) - 1); i >= 0; i--) {
    const Frame* f = callStack_[static_cast<size_t>(i)].get();
    if (!f || f->funcIndex < 0 || static_cast<size_t>(f->funcIndex) >= program_->Functions.size()) continue;
    const Function& fn = *program_->Functions[static_cast<size_t>(f->funcIndex)];
    int64_t line = 0;
    std::string file;
    if (f->pc >= 0 && static_cast<size_t>(f->pc) < fn.Positions.size()) {
      const Position& pos = fn.Positions[static_cast<size_t>(f->pc)];
      line = pos.Line;
      if (pos.File >= 0 && static_cast<size_t>(pos.File) < program_->Files.size()) {
        file = program_->Files[static_cast<size_t>(pos.File)];
      }
    }
    if (!file.empty() && line != 0) {
      lines.push_back(file + ":" + text::Itoa(line));
    } else if (line == 0) {
      lines.push_back(fn.Name);
    } else {
      lines.push_back("line " + text::Itoa(line));
    }
  }
  return lines;
}

Error VM::newError(std::string message, bool uncatchable) {
  return Error(std::make_shared<VMError>(std::move(message), stackTrace(), uncatchable));
}

Error VM::panic(std::string_view what) {
  std::string text = text::Sprintf("PANIC: [%d] %s", cur_ ? cur_->pc : 0, what);
  auto trace = stackTrace();
  if (trace.empty()) text += "\n [TS] -> ";
  for (const auto& line : trace) text += "\n [TS] -> " + line;
  return Error(std::make_shared<VMError>(std::move(text), std::vector<std::string>{}, false));
}

bool VM::handle(Error e) {
  bool uncatchable = false;
  if (auto* ve = errorx::As<VMError>(e)) uncatchable = ve->Uncatchable;
  if (tryCatchs_.empty() || uncatchable) {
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
  Error caught = errorx::As<VMError>(e) ? e : Error(std::make_shared<VMError>(e.Text(), std::vector<std::string>{}, false));
  if (reg->Kind == AddrCell) {
    // A new variable per pass, for closures made in the catch block.
    if (static_cast<uint32_t>(reg->Value) >= cur_->cells.size()) throw Fault("cell " + text::Itoa(reg->Value) + " out of range");
    cur_->cells[static_cast<size_t>(reg->Value)] = Value::Object(new Cell(Value()), ObjectKind::Host);
  }
  set(reg, Value::Object(new ErrorObject(std::move(caught)), ObjectKind::Host));
  return true;
}

void VM::restoreFrame(const TryRecord& t) {
  if (fp_ == t.fp) return;
  // The frames above are abandoned; the next push or pop drops them.
  fp_ = t.fp;
  cur_ = callStack_[static_cast<size_t>(fp_)].get();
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
  if (v.type() == Type::Object && v.objectKind() == ObjectKind::Host && v.hostObject()) {
    if (auto* eo = dynamic_cast<const ErrorObject*>(v.hostObject())) {
      // A caught error thrown again: the same message, this throw's trace.
      e = newError(eo->err.Text());
    }
  }
  // The value's text is a format without arguments, through the project's
  // own formatter only.
  if (!e) e = newError(text::Sprintf(v.String()));
  if (tryCatchs_.empty()) {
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

// ---- limits ----

Error VM::atBatchBoundary(int64_t n) {
  collector_.CollectIfDue();
  if (StatsEnabled) return addSteps(n);
  if (const std::string* why = halted_.load(std::memory_order_acquire)) {
    return newError("Stopped: " + *why, true);
  }
  if (Deadline != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() > Deadline) {
    return newError("Time limit reached", true);
  }
  return {};
}

Error VM::addSteps(int64_t n) {
  int64_t total = num::WrapAdd(steps_.fetch_add(n, std::memory_order_relaxed), n);
  if (MaxSteps > 0) {
    if (total < 0) return newError(text::Sprintf("Step limit overflow: %d", total), true);
    if (total > MaxSteps) return newError(text::Sprintf("Step limit reached: %d", MaxSteps), true);
  }
  if (Deadline != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() > Deadline) {
    return newError("Time limit reached", true);
  }
  if (const std::string* why = halted_.load(std::memory_order_acquire)) {
    return newError("Stopped: " + *why, true);
  }
  return {};
}

// ---- the loop ----

void VM::run() {
  // Containers made during the run join this machine's collector.
  TrackedList::Scope tracking(collector_.List());
  int batch = 0;
  runDepth_++;
  try {
    loop(batch);
  } catch (const Fault& f) {
    error_ = panic(f.what());
    raised_ = false;
  } catch (const TypeError& e) {
    error_ = panic(e.Message);
    raised_ = false;
  }
  runDepth_--;
  collector_.CollectIfDue();
  if (StatsEnabled && batch != 0) {
    Error e = addSteps(batch);
    if (e && !error_) error_ = std::move(e);
  }
}

std::string VM::betterCallError(const Value& v) const {
  switch (v.type()) {
    case Type::Null:
    case Type::Undefined:
      return "Cannot call " + v.TypeName() + " as a function. Check that the value is properly initialized";
    case Type::Int:
    case Type::Float:
      return "Cannot call " + v.TypeName() + " (" + v.String() +
             ") as a function. If this is from a property access like obj.year(), remove the parentheses to "
             "access the property: obj.year";
    case Type::Bool: return "Cannot call boolean (" + v.String() + ") as a function. Booleans are not callable";
    case Type::String: return "Cannot call string (\"" + v.String() + "\") as a function. Strings are not callable";
    case Type::Array:
      return "Cannot call array as a function. If you want to access array methods, use syntax like arr.push() or "
             "arr.length";
    case Type::Map:
      return "Cannot call map as a function. If you want to access map properties, use syntax like map.key or "
             "map['key']";
    default:
      return "Cannot call " + v.TypeName() +
             " as a function. You may be trying to call a property instead of a method";
  }
}

int VM::callProgramFunc(const Function& fn, const Address* dest, std::span<const Value> args,
                        const std::vector<Value>* cells) {
  if (fn.Async) throw Fault("async functions are not supported");
  cur_->retAddress = dest;
  Frame* f = addFrame(fn);
  if (cells) f->closures = *cells;
  if (StatsEnabled && MaxFrames > 0 && fp_ > MaxFrames) {
    error_ = newError(text::Sprintf("Max stack frames reached: %d", MaxFrames));
    return 2;
  }
  if (fp_ > kMaxFrames) {
    error_ = newError(text::Sprintf("Too many nested calls: %d", kMaxFrames), true);
    return 2;
  }
  bindArgs(fn, *f, args);
  return 0;
}

int VM::call(const Address* callee, const Address* dest, std::span<const Value> args) {
  if (callee->Kind == AddrFunc) return callProgramFunc(function(callee->Value), dest, args);
  if (callee->Kind == AddrNativeFunc) throw Fault("host function calls are not supported");
  Value scratch;
  const Value& v = get(callee, scratch);
  if (v.type() == Type::Func) {
    if (v.pointer() && v.pointer() != program_.get()) {
      thrown_ = newError("cannot call a function that belongs to another module");
      return 3;
    }
    return callProgramFunc(function(v.AsInt()), dest, args);
  }
  if (v.type() == Type::Object && v.objectKind() == ObjectKind::Closure && v.hostObject()) {
    // Hold the closure: the call may overwrite the register that has it.
    Value keep = v;
    const auto* c = static_cast<const Closure*>(keep.hostObject());
    if (c->Prog && c->Prog != program_.get()) {
      thrown_ = newError("cannot call a function that belongs to another module");
      return 3;
    }
    return callProgramFunc(function(c->FuncIndex), dest, args, &c->closures);
  }
  thrown_ = newError(betterCallError(v));
  return 3;
}

void VM::loop(int& batchOut) {
  // The counter lives in a register; it is written back however the loop
  // ends, a fault included.
  int batch = batchOut;
  struct WriteBack {
    int& out;
    const int& in;
    ~WriteBack() { out = in; }
  } writeBack{batchOut, batch};
  const Program& prog = *program_;
  Frame* fr = nullptr;
  int64_t frFunc = -1;
  const Instruction* code = nullptr;
  size_t ncode = 0;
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
  // Filled per run: label addresses are only known inside the function.
  const void* kHot[256];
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

  const Instruction* ip = nullptr;
  auto isLocal = [&](const Address* a) __attribute__((always_inline)) {
    return a->Kind == AddrLocal && static_cast<uint32_t>(a->Value) < nregs;
  };
  auto isIntReg = [&](const Address* a) __attribute__((always_inline)) {
    return isLocal(a) && regs[a->Value].type() == Type::Int;
  };
#define VESK_NEXT()                                                       \
  do {                                                                    \
    if (++batch == kBatch) goto top;                                      \
    if (cur_ != fr || cur_->funcIndex != frFunc) goto top;                \
    if (static_cast<uint64_t>(fr->pc) >= ncode) goto top;                 \
    ip = &code[fr->pc];                                                   \
    goto* kHot[static_cast<uint8_t>(ip->Opcode)];                         \
  } while (0)

  for (;;) {
    ++batch;
  top:
    if (batch >= kBatch) {
      batch = 0;
      if (Error e = atBatchBoundary(kBatch)) {
        error_ = std::move(e);
        return;
      }
    }
    if (cur_ != fr || cur_->funcIndex != frFunc) {
      fr = cur_;
      frFunc = fr->funcIndex;
      const Function& fn = function(frFunc);
      code = fn.Instructions.data();
      ncode = fn.Instructions.size();
    }
    regs = fr->values.data();
    nregs = fr->values.size();
    if (static_cast<uint64_t>(fr->pc) >= ncode) throw Fault("pc out of range");
    ip = &code[fr->pc];
    goto* kHot[static_cast<uint8_t>(ip->Opcode)];

  hot_move:
    if (isLocal(ip->A) && isLocal(ip->B)) {
      regs[ip->A->Value] = regs[ip->B->Value];
      fr->pc++;
      VESK_NEXT();
    }
    goto generic;
  hot_add:
    if (isLocal(ip->A) && isIntReg(ip->B) && isIntReg(ip->C)) {
      regs[ip->A->Value] = Value::Int(num::WrapAdd(regs[ip->B->Value].AsInt(), regs[ip->C->Value].AsInt()));
      fr->pc++;
      VESK_NEXT();
    }
    goto generic;
  hot_subtract:
    if (isLocal(ip->A) && isIntReg(ip->B) && isIntReg(ip->C)) {
      regs[ip->A->Value] = Value::Int(num::WrapSub(regs[ip->B->Value].AsInt(), regs[ip->C->Value].AsInt()));
      fr->pc++;
      VESK_NEXT();
    }
    goto generic;
  hot_less:
    if (isLocal(ip->A) && isIntReg(ip->B) && isIntReg(ip->C)) {
      regs[ip->A->Value] = Value::Bool(regs[ip->B->Value].AsInt() < regs[ip->C->Value].AsInt());
      fr->pc++;
      VESK_NEXT();
    }
    goto generic;
  hot_lessOrEqual:
    if (isLocal(ip->A) && isIntReg(ip->B) && isIntReg(ip->C)) {
      regs[ip->A->Value] = Value::Bool(regs[ip->B->Value].AsInt() <= regs[ip->C->Value].AsInt());
      fr->pc++;
      VESK_NEXT();
    }
    goto generic;
  hot_inc:
    if (isIntReg(ip->A)) {
      regs[ip->A->Value] = Value::Int(num::WrapAdd(regs[ip->A->Value].AsInt(), 1));
      fr->pc++;
      VESK_NEXT();
    }
    goto generic;
  hot_testJump:
    if (isLocal(ip->A) && regs[ip->A->Value].type() == Type::Bool && (ip->C->Value == 0 || ip->C->Value == 1)) {
      bool t = regs[ip->A->Value].AsBool();
      if (t == (ip->C->Value == 0)) fr->pc += ip->B->Value;
      fr->pc++;
      VESK_NEXT();
    }
    goto generic;
  hot_jumpBack:
    fr->pc -= ip->A->Value;
    VESK_NEXT();
  hot_return:
    // From a script caller's frame: the popped registers are cleared
    // anyway, so the value moves out.
    if (fp_ > 0 && fr == cur_ && !fr->exit && tryCatchs_.empty() && pendingFp_ < 0 && (ip->A == VoidAddress() || isLocal(ip->A))) {
      Value v = ip->A == VoidAddress() ? Value() : std::move(regs[ip->A->Value]);
      popFrame();
      if (cur_->retAddress && cur_->retAddress != VoidAddress()) set(cur_->retAddress, std::move(v));
      batch++;
      goto top;
    }
    goto generic;
  hot_callSingleArg:
    // A plain script function by index, within every frame limit: the one
    // argument goes straight into the new frame.
    if (ip->A->Kind == AddrFunc && !(StatsEnabled && MaxFrames > 0) && fp_ < kMaxFrames) {
      const Function& fn = function(ip->A->Value);
      if (!fn.Variadic && !fn.Async) {
        Value arg = rd(ip->C, sc);
        fr->retAddress = ip->B;
        Frame* f = addFrame(fn);
        if (fn.Arguments > 0) {
          f->values[0] = std::move(arg);
          for (int64_t i = 1; i < fn.Arguments; i++) f->values[static_cast<size_t>(i)] = Value::Undefined();
        }
        if (fn.OwnThis) f->values[static_cast<size_t>(std::max<int64_t>(fn.Arguments, 0))] = Value::Undefined();
        fr->pc++;
        batch++;
        goto top;
      }
    }
    goto generic;
#undef VESK_NEXT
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
        wr(in.A, Value::NewArrayValues(std::vector<Value>(static_cast<size_t>(n))));
        break;
      }
      case Opcode::op_setIndexOrKey: {
        const Value& obj = rd(in.A, sa);
        const Value& key = rd(in.B, sb);
        if (ArrayObject* arr = obj.arrayObject()) {
          if (arr->Frozen) {
            rc = fail(newError("the array is readonly"));
            break;
          }
          if (key.type() != Type::Int) {
            rc = fail(newError(invalidOperation(obj, key).Text()));
            break;
          }
          int64_t i = key.AsInt();
          auto len = static_cast<int64_t>(arr->Array.size());
          if (i < 0 || i >= len) {
            rc = fail(newError(text::Sprintf("Index %d is out of range. Length is %d", i, len)));
            break;
          }
          // Hold the array: the value may be the only reference to it.
          Value keep = obj;
          arr->Array[static_cast<size_t>(i)] = rd(in.C, sc);
        } else if (MapValue* m = obj.mapValue()) {
          Value keep = obj;
          m->Set(key, rd(in.C, sc));
        } else {
          rc = fail(newError(invalidOperation(obj, key).Text()));
        }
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
        Value arg = rd(in.C, sc);
        rc = call(in.A, in.B, std::span<const Value>(&arg, 1));
        break;
      }
      case Opcode::op_allocCell: allocCell(in, sb); break;
      case Opcode::op_newMap: {
        int32_t n = in.B->Value;
        // Only a capacity hint; a corrupt one must not exhaust memory.
        if (n < 0 || n > (1 << 24)) throw Fault("map size " + text::Itoa(n) + " out of range");
        wr(in.A, Value::NewMap(n));
        break;
      }
      case Opcode::op_keys: rc = binary(in, keysOf(rd(in.B, sb), prog)); break;
      case Opcode::op_values: rc = binary(in, valuesOf(rd(in.B, sb))); break;
      case Opcode::op_length: rc = binary(in, lengthOf(rd(in.B, sb))); break;
      case Opcode::op_getIndexOrKey:
      case Opcode::op_tryGetIndex: {
        const Value& obj = rd(in.B, sb);
        bool plain = in.Opcode == Opcode::op_getIndexOrKey;
        // Without the nil refusal a nil object leaves the destination alone.
        if (!plain && obj.IsNil()) break;
        auto r = readIndex(obj, rd(in.C, sc), prog, plain);
        if (!r) {
          rc = fail(newError(r.error().Text()));
          break;
        }
        wr(in.A, std::move(r->value));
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
      case Opcode::op_mergeMap: {
        auto r = mergeMap(rd(in.A, sa), rd(in.B, sb));
        if (!r) rc = fail(newError(r.error().Text()));
        break;
      }
      case Opcode::op_spread: rc = binary(in, spreadLast(rd(in.A, sa))); break;
      case Opcode::op_deleteField: {
        if (in.C != VoidAddress()) wr(in.C, Value::Bool(true));
        // Hold the object: the removed entry may be its last holder's.
        Value obj = rd(in.A, sa);
        deleteField(obj, rd(in.B, sb));
        break;
      }
      case Opcode::op_in: {
        auto r = hasProperty(rd(in.C, sc), rd(in.B, sb));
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
        return;
      case 1:
        if (raised_) {
          raised_ = false;
          Error e = std::move(error_);
          error_ = {};
          if (!handle(std::move(e))) return;
        }
        continue;
      case 2:
        if (raised_) {
          raised_ = false;
          Error e = std::move(error_);
          error_ = {};
          if (handle(std::move(e))) continue;
        }
        return;
      case 3: {
        Error e = std::move(thrown_);
        thrown_ = {};
        if (handle(std::move(e))) continue;
        return;
      }
      default: continue;
    }
  }
}

}  // namespace vesk::vm
