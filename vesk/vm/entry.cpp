// Making VMs, their settings, the host entry points, the queries of the
// current position and registers, user data, streams, the clock and the
// process-wide closer registry.
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/timex/zone.h"
#include "vesk/vm/meter.h"
#include "vesk/vm/run_clock.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {

namespace {

class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Result<void> Write(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errorx::Errno(errno));
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

 private:
  int fd_;
};

class FdReader final : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<size_t> Read(std::span<char> buf) override {
    for (;;) {
      ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return std::unexpected(errorx::Errno(errno));
    }
  }

 private:
  int fd_;
};

struct CloserEntry {
  uint64_t id;
  std::string name;
  std::function<Error()> fn;
};

struct Closers {
  std::mutex mu;
  uint64_t next = 1;
  std::vector<CloserEntry> entries;
};

Closers& closers() {
  static Closers c;
  return c;
}

}  // namespace

Reader& ProcessStdin() {
  static FdReader r(0);
  return r;
}
Writer& ProcessStdout() {
  static FdWriter w(1);
  return w;
}
Writer& ProcessStderr() {
  static FdWriter w(2);
  return w;
}

const Error& ErrFunctionNotFound() {
  static const Error e = errorx::New("function not found", errorx::Kind::NotExist);
  return e;
}

const Function* VM::lookupFunction(std::string_view name) const {
  auto [f, found] = program_->Function(name);
  return found ? f : nullptr;
}

// ---- construction ----

VMPtr NewVM(std::shared_ptr<Program> program) { return std::make_shared<VM>(std::move(program)); }

Result<VMPtr> NewInitializedVM(std::shared_ptr<Program> program, GlobalRegisters globals) {
  if (program->Functions.empty() || !program->Functions[0]) {
    return std::unexpected(errorx::New("program has no global code"));
  }
  int64_t want = std::max<int64_t>(program->Functions[0]->MaxRegIndex, 0);
  if (!globals || static_cast<int64_t>(globals->size()) != want) {
    return std::unexpected(errorx::New("invalid globals size"));
  }
  auto vm = std::make_shared<VM>(std::move(program));
  // The global frame never runs on this VM: its registers are the shared
  // array's.
  vm->callStack_[0]->values.clear();
  vm->globalsArray_ = std::move(globals);
  vm->globals_ = vm->globalsArray_.get();
  vm->initialized_ = true;
  return vm;
}

GlobalRegisters VM::GlobalsArray() const {
  if (globalsArray_) return globalsArray_;
  std::shared_ptr<const VM> self = weak_from_this().lock();
  if (!self) return nullptr;
  return GlobalRegisters(self, globals_);
}

VMPtr VM::Clone(std::shared_ptr<Program> program) {
  VMPtr vm = NewVM(std::move(program));
  CopySettings(*vm);
  return vm;
}

Result<VMPtr> VM::CloneInitialized(std::shared_ptr<Program> program, GlobalRegisters globals) {
  VMPtr vm = VOK_TRY(NewInitializedVM(std::move(program), std::move(globals)));
  CopySettings(*vm);
  return vm;
}

void VM::CopySettings(VM& dst) {
  dst.StatsEnabled = StatsEnabled;
  dst.MaxMemory = MaxMemory;
  dst.MemoryPool = MemoryPool;
  dst.meter = meter;
  dst.MaxFrames = MaxFrames;
  dst.MaxSteps = MaxSteps;
  dst.Deadline = Deadline;
  dst.FileSystem = FileSystem;
  dst.Egress = Egress;
  dst.Mail = Mail;
  dst.EventLoop = EventLoop;
  dst.HTTPTransport = HTTPTransport;
  dst.MailTransport = MailTransport;
  dst.Context = Context;
  dst.Language = Language;
  dst.Localizer = Localizer;
  dst.Translations = Translations;
  dst.TranslationsOf = TranslationsOf;
  dst.Location = Location;
  dst.Stdin = Stdin;
  dst.Stdout = Stdout;
  dst.Stderr = Stderr;
  dst.Now = Now;
  dst.ClockSource = ClockSource;
  dst.Profiler = Profiler;
  // The same store and the same grant list.
  if (!userData_) userData_ = std::make_shared<UserDataStore>();
  dst.userData_ = userData_;
  dst.granted_ = granted_;
  // A VM not owned by a shared_ptr cannot be kept as a Parent.
  dst.Parent = std::const_pointer_cast<VM>(std::shared_ptr<const VM>(weak_from_this().lock()));
}

// ---- entry points ----

Result<Value> VM::Run(std::span<const Value> args) {
  error_ = {};
  if (!initialized_) VOK_CHECK(Initialize());
  if (Error e = checkRequiredPermissions()) return std::unexpected(std::move(e));
  if (const Function* main = lookupFunction("main")) {
    return runFunc(main->Index, true, false, Value(), true, nullptr, args);
  }
  return RetValue;
}

Result<Value> VM::runFunc(int64_t funcIndex, bool, bool hasThis, const Value& self, bool, const std::vector<Value>* cells,
                          std::span<const Value> args) {
  VOK_CHECK(checkFuncIndex(funcIndex));
  if (Error e = abortError()) return std::unexpected(std::move(e));
  // The outermost run settles its result and drains the queue.
  bool outermost = runDepth_ == 0;
  std::optional<MeterScope> metering;
  if (outermost) metering.emplace(*this);
  Result<Value> r = startFunc(funcIndex, hasThis ? &self : nullptr, cells, args);
  // Whatever the run made of an abort (a callback may have dropped it),
  // the run ends with it.
  if (Error e = abortError()) return std::unexpected(std::move(e));
  if (!outermost) return r;
  if (r && !EventLoop) r = Settle(*r);
  if (!r) return r;
  if (Error e = RunMicrotasks()) return std::unexpected(std::move(e));
  return r;
}

Result<Value> VM::RunFunc(std::string_view name, std::span<const Value> args) {
  const Function* f = lookupFunction(name);
  if (!f) return std::unexpected(errorx::Errorf("%s: %w", name, ErrFunctionNotFound()));
  return runFunc(f->Index, false, false, Value(), false, nullptr, args);
}

Result<Value> VM::RunFuncIndex(int64_t index, std::span<const Value> args) {
  VOK_CHECK(checkFuncIndex(index));
  return runFunc(index, false, false, Value(), false, nullptr, args);
}

Result<Value> VM::RunClosure(const Closure& c, std::span<const Value> args) {
  if (!sameProgram(c.Prog)) return std::unexpected(errorx::New("cannot call a function that belongs to another module"));
  VOK_CHECK(checkFuncIndex(c.FuncIndex));
  return runFunc(c.FuncIndex, false, false, Value(), false, &c.closures, args);
}

Result<Value> VM::RunMethod(const Method& m, std::span<const Value> args) {
  if (!sameProgram(m.Prog)) return std::unexpected(errorx::New("cannot call a function that belongs to another module"));
  VOK_CHECK(checkFuncIndex(m.FuncIndex));
  return runFunc(m.FuncIndex, false, true, m.ThisObject, false, nullptr, args);
}

Result<void> VM::checkFuncIndex(int64_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= program_->Functions.size() || !program_->Functions[static_cast<size_t>(index)]) {
    return std::unexpected(errorx::Errorf("function index %d out of range", index));
  }
  return {};
}

Result<Value> VM::CallValue(const Value& fn, std::span<const Value> args) {
  if (fn.type() == Type::Func) {
    if (!sameProgram(static_cast<const Program*>(fn.pointer()))) {
      return std::unexpected(errorx::New("cannot call a function that belongs to another module"));
    }
    return RunFuncIndex(fn.payload(), args);
  }
  if (fn.type() == Type::Object && fn.hostObject() && typeid(*fn.hostObject()) == typeid(Closure)) {
    // Hold the closure for the run: the value may be its only holder.
    Value keep = fn;
    return RunClosure(*static_cast<const Closure*>(keep.hostObject()), args);
  }
  return std::unexpected(errorx::Errorf("%s is not a function", fn.TypeName()));
}

// ---- queries ----

const Instruction& VM::CurrentInstruction() const {
  const Function& f = CurrentFunc();
  if (cur_->pc < 0 || static_cast<size_t>(cur_->pc) >= f.Instructions.size()) {
    throw Fault("pc " + text::Itoa(cur_->pc) + " out of range");
  }
  return f.Instructions[static_cast<size_t>(cur_->pc)];
}

LineInfo VM::CurrentLine() const {
  if (fp_ < 0 || static_cast<size_t>(fp_) >= callStack_.size()) return {};
  const Frame& fr = *callStack_[static_cast<size_t>(fp_)];
  const Function& f = function(fr.funcIndex);
  LineInfo info{f.Name, "", 0};
  if (fr.pc < 0 || static_cast<size_t>(fr.pc) >= f.Positions.size()) return info;
  for (int64_t pc = fr.pc; pc >= 0; pc--) {
    const Position& pos = f.Positions[static_cast<size_t>(pc)];
    if (pos.Line == 0) continue;
    info.Line = pos.Line;
    if (pos.File >= 0 && static_cast<size_t>(pos.File) < program_->Files.size()) {
      info.File = program_->Files[static_cast<size_t>(pos.File)];
    }
    break;
  }
  return info;
}

namespace {

bool inScope(const Register& r, int64_t pc) { return pc >= r.StartPC && (r.EndPC == 0 || pc <= r.EndPC); }

const Value& regAt(const std::vector<Value>& regs, int64_t i) {
  static const Value none;
  return i >= 0 && static_cast<size_t>(i) < regs.size() ? regs[static_cast<size_t>(i)] : none;
}

}  // namespace

std::pair<Value, bool> VM::RegisterValue(std::string_view name) const {
  if (fp_ > 0) {
    for (const auto& r : CurrentFunc().Registers) {
      if (r && r->Name == name) return {regAt(cur_->values, r->Index), true};
    }
  }
  if (!program_->Functions.empty() && program_->Functions[0]) {
    for (const auto& r : program_->Functions[0]->Registers) {
      if (!r || r->Name != name) continue;
      if (program_->globalsShared.load(std::memory_order_acquire) && r->Index >= 0 &&
          static_cast<size_t>(r->Index) < globals_->size()) {
        // Another task may write the slot meanwhile.
        const Value& slot = (*globals_)[static_cast<size_t>(r->Index)];
        std::lock_guard lock(globalSlotLock(&slot));
        return {slot, true};
      }
      return {regAt(*globals_, r->Index), true};
    }
  }
  return {Value(), false};
}

std::map<std::string, Value> VM::RegisterValues(bool includeGlobals) const {
  if (fp_ == 0) return RegisterValuesFrame(-1, includeGlobals);
  return RegisterValuesFrame(0, includeGlobals);
}

std::map<std::string, Value> VM::RegisterValuesFrame(int64_t depth, bool includeGlobals) const {
  std::map<std::string, Value> out;
  if (program_->Functions.empty() || !program_->Functions[0]) return out;
  if (includeGlobals || fp_ == 0) {
    for (const auto& r : program_->Functions[0]->Registers) {
      if (r && inScope(*r, cur_->pc)) out[r->Name] = regAt(*globals_, r->Index);
    }
  }
  if (depth >= 0 && fp_ >= depth && static_cast<size_t>(fp_ - depth) < callStack_.size()) {
    auto i = static_cast<size_t>(fp_ - depth);
    const Frame& fr = *callStack_[i];
    // Frame 0's registers are the global array.
    const std::vector<Value>& regs = i == 0 ? *globals_ : fr.values;
    for (const auto& r : function(fr.funcIndex).Registers) {
      if (r && inScope(*r, fr.pc)) out[r->Name] = regAt(regs, r->Index);
    }
  }
  return out;
}

Result<void> VM::SetGlobalRegister(std::string_view name, Value v) {
  if (!program_->Functions.empty() && program_->Functions[0]) {
    for (const auto& r : program_->Functions[0]->Registers) {
      if (!r || r->Name != name) continue;
      if (r->Index < 0 || static_cast<size_t>(r->Index) >= globals_->size()) break;
      shareGlobal(v);
      Value& slot = (*globals_)[static_cast<size_t>(r->Index)];
      {
        std::lock_guard lock(globalSlotLock(&slot));
        std::swap(slot, v);
      }
      return {};  // the old value is released outside the lock
    }
  }
  return std::unexpected(errorx::New("register not found"));
}

// ---- user data, streams, clock ----

std::pair<std::any, bool> VM::LoadUserData(const void* key) const {
  if (!userData_) return {std::any(), false};
  std::shared_lock lock(userData_->mu);
  auto it = userData_->values.find(key);
  if (it == userData_->values.end()) return {std::any(), false};
  return {it->second, true};
}

std::pair<std::any, bool> VM::LoadOrStoreUserData(const void* key, std::any value) {
  if (!userData_) userData_ = std::make_shared<UserDataStore>();
  std::unique_lock lock(userData_->mu);
  auto [it, inserted] = userData_->values.try_emplace(key, std::move(value));
  return {it->second, !inserted};
}

timex::ZonePtr VM::GetLocation() const { return Location ? Location : timex::Local(); }

ClockRecord VM::Clock() {
  ClockRecord c;
  c.Location = GetLocation();
  // Reads the VM at every call: a later fixed time or zone shows.
  std::weak_ptr<VM> self = weak_from_this();
  VM* raw = this;
  c.Now = [self, raw]() {
    std::shared_ptr<VM> keep = self.lock();
    const VM* vm = keep ? keep.get() : raw;
    return vm->CurrentTime();
  };
  return c;
}

timex::Time VM::CurrentTime() const {
  if (ClockSource) return ClockSource->Now().In(GetLocation());
  if (!Now.IsZero()) return Now;
  return timex::Now().In(GetLocation());
}

Error VM::SleepUntil(const timex::Time& until) {
  auto stop = [this] { return !abortText().empty() || !haltText().empty() || !deadlineText().empty(); };
  SystemClock system;
  RunClock& c = ClockSource ? *ClockSource : static_cast<RunClock&>(system);
  bool done = true;
  WhileBlocked([&] { done = c.SleepUntil(until, stop); });
  return done ? Error() : Interrupted();
}

// ---- closers ----

CloserHandle RegisterCloser(std::string name, std::function<Error()> fn) {
  auto& c = closers();
  std::lock_guard lock(c.mu);
  uint64_t id = c.next++;
  c.entries.push_back({id, std::move(name), std::move(fn)});
  return CloserHandle(id);
}

void CloserHandle::Drop() {
  if (id_ == 0) return;
  auto& c = closers();
  std::lock_guard lock(c.mu);
  std::erase_if(c.entries, [&](const CloserEntry& e) { return e.id == id_; });
  id_ = 0;
}

CloserHandle RegisterServer(std::shared_ptr<ClosableServer> server) {
  return RegisterCloser("http-server", [server]() -> Error {
    if (Error e = server->Shutdown(std::chrono::seconds(3)); !e) return {};
    return server->Close();
  });
}

Error RunClosers() {
  std::vector<CloserEntry> entries;
  {
    auto& c = closers();
    std::lock_guard lock(c.mu);
    entries.swap(c.entries);
  }
  Error first;
  for (auto& e : entries) {
    if (!e.fn) continue;
    if (Error err = e.fn(); err && !first) first = errorx::Errorf("%s: %w", e.name, err);
  }
  return first;
}

size_t CloserCount() {
  auto& c = closers();
  std::lock_guard lock(c.mu);
  return c.entries.size();
}

}  // namespace vesk::vm
