// The virtual machine that runs a compiled Program: a stack of call frames
// over the program's register bytecode, the interpreter loop with its step,
// time and halt limits, and the host entry points that run a function.
//
// Thread-safety: a VM is used by one thread at a time. Halt may be called
// from any thread; the reason is seen at the next 1024-instruction boundary
// by the VM and by every VM whose Parent chain reaches it. Step charges up
// the chain are atomic; the user-data store is behind a reader-writer lock.
// Every thread that runs a VM comes from task::StartThread (or registers
// its stack limit): calls check the stack against it.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/native.h"
#include "vesk/program.h"
#include "vesk/timex/time.h"
#include "vesk/value.h"
#include "vesk/vm/callables.h"
#include "vesk/vm/collector.h"
#include "vesk/vm/debug.h"
#include "vesk/vm/errors.h"
#include "vesk/vm/finalize.h"
#include "vesk/vm/hooks.h"

namespace vesk::vfs {
class FS;
}

namespace vesk::vm {

// One open try statement.
struct TryRecord {
  Error err;  // pending while a finally block runs
  const Address* errorReg = nullptr;
  int64_t catchPC = -1;
  int64_t finallyPC = -1;
  int64_t fp = 0;
  int64_t retPC = -1;
  Value retValue;  // what a return that entered the finally block returns
  bool hasRetValue = false;
  bool catchExecuted = false;
  bool finallyExecuted = false;
};

// One call frame.
struct Frame {
  const Address* retAddress = nullptr;
  std::vector<Value> values;    // registers
  std::vector<Value> closures;  // cells of the running closure (AddrClosure)
  std::vector<Value> cells;     // own cells (AddrCell), filled by op_allocCell
  int64_t funcIndex = 0;
  int64_t maxRegIndex = 0;
  int64_t pc = 0;
  bool exit = false;
  bool inClosure = false;
  FinalizerList finalizables;  // closed when the frame ends
};

class VM;
struct Microtasks;
struct memoryMeter;
struct memThread;
using VMPtr = std::shared_ptr<VM>;
// A global register array; VMs made over one array share it.
using GlobalRegisters = std::shared_ptr<std::vector<Value>>;

// The store of host values shared by a VM and the VMs cloned from it.
struct UserDataStore {
  std::shared_mutex mu;
  std::unordered_map<const void*, std::any> values;
};

// A clock that reads the VM at every call: its fixed Now, else the current
// time in its zone.
struct ClockRecord {
  timex::ZonePtr Location;
  std::function<timex::Time()> Now;
};

// Where the current instruction comes from.
struct LineInfo {
  std::string Function;
  std::string File;
  int64_t Line = 0;
};

class RunClock;

class VM : public std::enable_shared_from_this<VM> {
 public:
  // Prefer NewVM: only a VM owned by a shared_ptr can be the Parent of
  // another.
  explicit VM(std::shared_ptr<Program> program);
  ~VM();
  VM(const VM&) = delete;
  VM& operator=(const VM&) = delete;

  // ---- construction and settings ----

  // A new VM with the settings of this one (CopySettings) over program.
  VMPtr Clone(std::shared_ptr<Program> program);
  Result<VMPtr> CloneInitialized(std::shared_ptr<Program> program, GlobalRegisters globals);
  // Copies the settings a child shares (limits, hooks, streams, grants,
  // user data) into dst and makes this VM dst's Parent.
  void CopySettings(VM& dst);

  // Runs the global code once.
  Result<void> Initialize();
  bool Initialized() const { return initialized_; }

  // ---- entry points ----

  // Runs the global code if needed, checks the requested capabilities, then
  // main when the program has one; else answers what the global code
  // returned.
  Result<Value> Run(std::span<const Value> args = {});
  // Runs the function of that name (export aliases included) or index.
  Result<Value> RunFunc(std::string_view name, std::span<const Value> args = {});
  Result<Value> RunFuncIndex(int64_t index, std::span<const Value> args = {});
  Result<Value> RunClosure(const Closure& c, std::span<const Value> args = {});
  Result<Value> RunMethod(const Method& m, std::span<const Value> args = {});
  // Runs any callable value: a function of this program or a closure.
  Result<Value> CallValue(const Value& fn, std::span<const Value> args = {});
  // Calls the host row in slot from host code (no argument-count test).
  Result<Value> CallNativeFunc(int64_t slot, const Value& self, std::span<Value> args);

  // Script errors at the current position, with the script stack. The
  // format is filled only when there are arguments (errors.cpp).
  Error NewError(std::string_view format, std::span<const text::Arg> args = {});
  template <class... A>
  Error NewErrorf(std::string_view format, const A&... args) {
    const text::Arg list[] = {text::Arg(args)..., text::Arg()};
    return NewError(format, std::span<const text::Arg>(list, sizeof...(A)));
  }
  Error NewCodeError(int64_t code, std::string_view format, std::span<const text::Arg> args = {});
  // A script error around a host error (a script error is answered itself,
  // its rethrow mark cleared).
  Error WrapError(const Error& err);
  // The script stack as text lines, innermost first; the current position.
  std::vector<std::string> Stacktrace() const;
  std::string StacktraceLine() const;
  // The file of the n-th frame from the current one (0), or empty.
  std::string CallerFile(int64_t n) const;

  // Registers a Finalizable host object on the running frame, or on the
  // global frame (finalize.h).
  Result<void> SetFinalizer(const Value& obj);
  Result<void> SetGlobalFinalizer(const Value& obj);
  // Closes the global frame's objects (the shell's worker, at its end).
  Error FinalizeGlobals();

  // ---- promises and async functions (promise.cpp, async.cpp) ----

  // Drains the microtask queue; unhandled rejections come back as an
  // UncaughtError. A nested call does nothing.
  Error RunMicrotasks();
  // Drains the queue and answers what v settles to: a promise's value or
  // its error, any other value itself.
  Result<Value> Settle(const Value& v);
  // The number of async tasks suspended at an await.
  int64_t Suspended() const;
  // Closes what suspended tasks hold; their promises stay as they are.
  void finalizeSuspended();
  // Runs fn (host work that calls script code, as a transaction or a lock
  // does) as a callback: every async task it starts must end before this
  // returns, else those still waiting are cancelled with the "it waits at"
  // error. Answers the callback's settled value.
  Result<Value> RunCallback(const std::function<Result<Value>()>& fn);
  // The debugger's state of this VM, and the index of the current frame.
  vmDebug dbg;
  int64_t FrameIndex() const { return fp_; }

  // ---- memory (meter.cpp) ----

  // Host functions announce what they allocate for the script: AddMemory
  // for what the run keeps, HoldMemory for what only the host call holds.
  // Without a meter both accept anything. A charge that would cross a limit
  // is refused with an ordinary error.
  Error AddMemory(int64_t bytes) {
    if (!meter) return Error();
    // Spent from the credit taken ahead from the meter: no shared write.
    if (bytes >= 0 && bytes <= memCredit_) {
      memCredit_ -= bytes;
      return Error();
    }
    return chargeMemory(bytes, false);
  }
  Error HoldMemory(int64_t bytes) { return meter ? chargeMemory(bytes, true) : Error(); }
  // The bytes announced to the meter since its last walk, less the credit
  // this VM took ahead and has not spent; 0 without a meter.
  int64_t MemoryDebt() const;
  // The most the run was found to hold; 0 without a meter.
  int64_t Memory() const;
  // Walks now and answers the bytes held.
  Result<int64_t> MeasureMemory();
  // Runs host work that may block (a channel, a lock, a timer) so that walks
  // do not wait for it; fn must not touch script values.
  void WhileBlocked(const std::function<void()>& fn);
  // A run of a VM with StatsEnabled enters and leaves its meter (MeterScope);
  // runs nest and only the outermost pair acts.
  void enterMeter();
  void exitMeter();

  // ---- capabilities ----

  // Appends names to the granted list (a new snapshot: clones that share
  // the old list keep it).
  void Grant(std::span<const std::string> names);
  void Grant(std::initializer_list<std::string_view> names);
  // The granted list itself (empty when nothing was granted).
  const std::vector<std::string>& GrantedPermissions() const;
  bool HasPermission(std::string_view name) const;
  // Whether a call of the row may run.
  Error authorizeNative(std::string_view name, bool standard, std::span<const std::string> permissions) const;
  // Every capability the program and its functions request must be granted.
  Error checkRequiredPermissions() const;

  // ---- queries ----

  int64_t CurrentPC() const { return cur_->pc; }
  const Function& CurrentFunc() const { return function(cur_->funcIndex); }
  const Instruction& CurrentInstruction() const;
  LineInfo CurrentLine() const;
  // The value of the register of that name: the current function's first,
  // then the global code's.
  std::pair<Value, bool> RegisterValue(std::string_view name) const;
  std::map<std::string, Value> RegisterValues(bool includeGlobals) const;
  std::map<std::string, Value> RegisterValuesFrame(int64_t depth, bool includeGlobals) const;
  Result<void> SetGlobalRegister(std::string_view name, Value v);
  // The global register array itself.
  std::vector<Value>& Globals() { return *globals_; }
  // The global array as a shareable handle (for NewInitializedVM); for a
  // VM with its own array the handle keeps the VM alive. Null for a VM not
  // owned by a shared_ptr.
  GlobalRegisters GlobalsArray() const;

  std::pair<std::any, bool> LoadUserData(const void* key) const;
  std::pair<std::any, bool> LoadOrStoreUserData(const void* key, std::any value);

  Reader& GetStdin() const { return Stdin ? *Stdin : ProcessStdin(); }
  Writer& GetStdout() const { return Stdout ? *Stdout : ProcessStdout(); }
  Writer& GetStderr() const { return Stderr ? *Stderr : ProcessStderr(); }
  timex::ZonePtr GetLocation() const;
  // A clock over this VM; its now-function must not outlive the VM.
  ClockRecord Clock();
  // The run's current time: the ClockSource's when set, else the fixed
  // Now, else the system clock's; in the VM's zone.
  timex::Time CurrentTime() const;
  // Sleeps on the run's clock until until; an abort, halt or passed
  // deadline ends the sleep early with its error.
  Error SleepUntil(const timex::Time& until);

  // ---- freezing and sharing (share.cpp) ----

  // Freezes what the global registers reach and pins it to the program:
  // called once by the host after the global code ran here, with the
  // program's frozen flag set (Program::FreezeGlobals).
  void FreezeGlobalGraph();
  // Call before values reach another VM or task: they become read-only
  // (collections stay writable, marked shared). The first call for a
  // program shares its global registers too.
  void Share(std::span<const Value> values);

  // ---- limits ----

  // Any thread: stops this VM and every VM whose Parent chain reaches it at
  // the next batch boundary with "Stopped: %s".
  void Halt(std::string_view reason);
  // Any thread: ends the run of this VM and of every VM whose Parent chain
  // reaches it (children, clones, tasks) with "Aborted: %s". The error is
  // uncatchable and the flag stays set, so a try, a finally or a host
  // callback that drops the error meets it again at the next batch
  // boundary, blocking wait or run entry.
  void Abort(std::string_view reason);
  bool Aborted() const { return !abortText().empty(); }
  int64_t Steps() const { return steps_.load(std::memory_order_relaxed); }
  void ResetSteps() { steps_.store(0, std::memory_order_relaxed); }
  // Charges n steps (and up the Parent chain); the first limit error.
  Error AddSteps(int64_t n);
  // For long host loops: the halt or deadline error of this run (along
  // the Parent chain), or none.
  Error Interrupted();
  // fp + 1.
  int64_t Frames() const { return fp_ + 1; }
  const Program& program() const { return *program_; }
  const std::shared_ptr<Program>& ProgramPtr() const { return program_; }
  // The cycle collector of this machine's objects (Collect runs a pass).
  Collector& collector() { return collector_; }

  // A method of a built-in value type for a property read: name is the
  // full row name ("String.prototype.trim"). A host row gives a bound
  // native prototype, else a script function of that name a Method; false
  // when neither exists (nothing written).
  bool setPrototype(std::string_view name, const Value& receiver, const Address* dest);
  // The second half of it: a script function of that name as a Method.
  bool setMethod(std::string_view name, const Value& receiver, const Address* dest);

  // The text for a value that cannot be called.
  static std::string generateBetterCallError(const Value& v);

  // ---- argument lending ----

  // K slots from the lending stack. A lent span never moves: growth opens a
  // new chunk of at least max(32, 2K) slots. Give lists back in reverse
  // order.
  std::span<Value> lend(size_t k);
  void unlend(std::span<Value> lent);
  // A mark for unlendTo.
  size_t lendMark() const { return lentTop_; }
  // Drops every list lent since mark.
  void unlendTo(size_t mark);

  // ---- settings (set before a run) ----

  uint64_t ID = 0;
  VMPtr Parent;
  bool Async = false;
  std::any Context;
  timex::Time Now;  // zero: the clock runs
  // The clock the run reads instead of the system's (children and clones
  // share it); null: Now, else the system clock.
  std::shared_ptr<RunClock> ClockSource;
  Value RetValue;
  std::shared_ptr<vm::Localizer> Localizer;
  std::shared_ptr<locale::TranslationStore> Translations;
  std::function<std::shared_ptr<locale::TranslationStore>(std::string_view file)> TranslationsOf;
  std::shared_ptr<Writer> Stderr;
  std::shared_ptr<vfs::FS> FileSystem;
  // Without a policy only a "trusted" VM reaches any host or recipient.
  std::shared_ptr<EgressPolicy> Egress;
  std::shared_ptr<MailPolicy> Mail;
  std::shared_ptr<void> HTTPTransport;
  std::shared_ptr<vm::MailTransport> MailTransport;
  std::shared_ptr<Writer> Stdout;
  std::shared_ptr<Reader> Stdin;
  timex::ZonePtr Location;
  std::string Language;
  bool EventLoop = false;
  bool StatsEnabled = false;
  int64_t MaxSteps = 0;   // with StatsEnabled; 0 or less: no limit
  int64_t MaxFrames = 0;  // with StatsEnabled; 0 or less: no limit
  int64_t MaxMemory = 0;
  std::shared_ptr<vm::MemoryPool> MemoryPool;
  std::shared_ptr<memoryMeter> meter;  // the memory meter, shared with copies
  // Bytes held for the current host call (HoldMemory), put back when it
  // returns.
  std::atomic<int64_t> memHeld{0};
  std::shared_ptr<vm::Profiler> Profiler;  // none: no profiling
  std::chrono::steady_clock::time_point Deadline{};  // zero: none

  // The egress and mail checks host functions make.
  Error AllowHost(std::string_view host) const;
  Error AllowRecipient(std::string_view address) const;

  static constexpr int kBatch = 1024;
  static constexpr int kMaxRunDepth = 2000;
  static constexpr int64_t kMaxFrames = 20000;
  static constexpr size_t kFrameCache = 32;

 private:
  friend class memWalk;
  friend Result<VMPtr> NewInitializedVM(std::shared_ptr<Program> program, GlobalRegisters globals);

  struct Entry;
  Result<Value> runFunc(int64_t funcIndex, bool topLevel, bool hasThis, const Value& self, bool closeGlobals,
                        const std::vector<Value>* cells, std::span<const Value> args);
  Result<Value> runFrame(int64_t funcIndex, std::span<const Value> args, const std::vector<Value>* cells = nullptr,
                         const Value* self = nullptr);
  void run();
  // The interpreter loop, once plain (no debugger or profiler test per
  // instruction) and once hooked (vm.cpp). Answers true when the run must
  // go on in the other one: a debugger was attached or detached, or the
  // profiler set or cleared, since the last batch boundary.
  template <class Hooks>
  bool loop(int& batch);
  // A debugger is attached or the VM has a profiler.
  bool watched() const;
  Error atBatchBoundary(int64_t n);
  Error addSteps(int64_t n);
  // Charges the nearest ancestor that counts steps (it charges further up).
  Error chargeAncestors(int64_t n);
  // The limit texts ("" for none): steps charged here and up the chain, a
  // halt reason up the chain, a passed deadline up the chain.
  std::string chargeSteps(int64_t n);
  std::string chargeAncestorsText(int64_t n);
  std::string haltText() const;
  std::string abortText() const;
  // The abort error when the chain was aborted, else none.
  Error abortError();
  std::string deadlineText() const;
  // "function index %d out of range" for a bad index.
  Result<void> checkFuncIndex(int64_t index) const;
  // Whether the thread's stack is close to its end.
  bool stackLow() const;
  // The program test: a callable recording program p may run here. Two
  // revisions of one interactive session pass too (SameProgram).
  bool sameProgram(const Program* p) const { return !p || p == program_.get() || SameProgram(p, program_.get()); }
  // A value written to a global register after the globals were shared is
  // shared first (share.cpp).
  void shareGlobal(const Value& v);
  // Interactive evaluation swaps in each line's program and resumes the
  // global frame (interactive.cpp).
  friend std::pair<bool, Error> EvalInteractive(VM& vm, std::string_view source);

  Frame* addFrame(const Function& fn);
  // Pops the top frame into the cache (unless a closure holds its cells or
  // the cache is full).
  void popFrame();
  // Empties a frame's registers and cell lists for reuse.
  void clearFrame(Frame& f);
  // The bodies of addFrame, popFrame and clearFrame, inlined into the loop's
  // call and return paths (vm.cpp only).
  [[gnu::always_inline]] inline Frame* pushFrame(const Function& fn);
  [[gnu::always_inline]] inline void dropFrame();
  [[gnu::always_inline]] inline void wipeFrame(Frame& f);
  // Cleans (or drops) the frames above fp that an unwinding left behind.
  void abandonAbove();
  // Binds arguments to parameters: missing ones undefined, a rest array, an
  // undefined own this.
  void bindArgs(const Function& fn, Frame& f, std::span<const Value> args, const Value* self = nullptr);

  // Operand access; scratch receives values that are made, not stored.
  const Value& get(const Address* a, Value& scratch) {
    if (a->Kind == AddrLocal) {
      auto i = static_cast<uint32_t>(a->Value);
      if (i < cur_->values.size()) return cur_->values[i];
    }
    return getSlow(a, scratch);
  }
  void set(const Address* a, Value v) {
    if (a->Kind == AddrLocal) {
      auto i = static_cast<uint32_t>(a->Value);
      if (i < cur_->values.size()) {
        cur_->values[i] = std::move(v);
        return;
      }
    }
    setSlow(a, std::move(v));
  }
  const Value& getSlow(const Address* a, Value& scratch);
  void setSlow(const Address* a, Value v);
  Value& local(int32_t i);

  // Errors made at the current position.
  Error newError(std::string message, bool uncatchable = false);
  // The error of a fault: "PANIC: [pc] text" and the script stack.
  Error recover(std::string_view what);
  std::vector<TraceLine> stackTrace() const;
  std::vector<TraceLine> addFullStackTrace(std::vector<TraceLine> lines) const;
  void fillSite(VMError& e) const;
  // Closes a frame's objects; the first failure becomes the run's error
  // when it has none.
  void runFinalizables(Frame& f);
  // Closes the objects of the frames from fp down to k, innermost first,
  // never the global frame's.
  void onError(int64_t k);
  [[gnu::always_inline]] const Function& function(int64_t index) const {
    const auto& fns = program_->Functions;
    if (static_cast<uint64_t>(index) < fns.size() && fns[static_cast<size_t>(index)]) {
      return *fns[static_cast<size_t>(index)];
    }
    badFunction(index);
  }
  [[noreturn]] static void badFunction(int64_t index);

  // Calls.
  int call(const Address* callee, const Address* dest, std::span<const Value> args, bool optChain = false);
  bool pastFrameLimits();
  int callProgramFunc(const Function& fn, const Address* dest, std::span<const Value> args,
                      const std::vector<Value>* cells = nullptr, const Value* self = nullptr);
  // The one-argument path: the argument waits in singleArgBuf_.
  int callSingleArgFunc(const Function& fn, const Address* dest);
  // Ends an optional chain whose receiver is null or undefined.
  void closeOptChain();
  // A host row by slot: authorised, argument count checked, result to dest.
  Error callNativeFunc(int64_t slot, std::span<Value> args, const Address* dest, const Value& self);
  Result<Value> callNativeValue(int64_t slot, const Value& self, std::span<Value> args);
  Result<Value> callNative(const NativeFunction& row, const Value& self, std::span<Value> args);
  Error callNativeMethod(const NativeMethod& m, std::span<Value> args, const Address* dest);
  // The function of that name or export alias (class members excluded).
  const Function* lookupFunction(std::string_view name) const;
  // A call instruction's host failure: wrapped into thrown_, answer 3.
  int nativeFailed(const Error& e) {
    thrown_ = WrapError(e);
    return 3;
  }
  // The cell of a closure or cell operand; a fault when it is missing.
  Cell& cellAt(const Address* a);
  // A cell's value, refusing the marker of a variable read before its
  // declaration.
  const Value& declared(const Value& v);
  void allocCell(const Instruction& in, Value& scratch);
  void createClosure(const Instruction& in);


  // Takes an error out of a failed instruction: true when a try block of
  // this run takes it (the loop goes on there), false when the run ends.
  bool handle(Error e);
  void restoreFrame(const TryRecord& t);
  // A return inside try statements with finally blocks runs them first.
  bool returnFromFinally(Value& v);
  int execTry(const Instruction& in);
  int execThrow(const Instruction& in, Value& scratch);
  int execFinallyEnd();
  int execTryExit();
  // await, and the call of an async function: it runs until it first
  // suspends and its promise lands in dest (async.cpp).
  int execAwait(const Instruction& in);
  // A host entry's run of a function: an async one starts as a task.
  Result<Value> startFunc(int64_t funcIndex, const Value* self, const std::vector<Value>* cells,
                          std::span<const Value> args);
  // For the frame of a resumed async task: the lines of the tasks that
  // await it, "async " before their names.
  void appendAsyncTrace(const Frame& f, std::vector<TraceLine>& lines) const;
  int callAsync(const Function& fn, const Address* dest, std::span<const Value> args, const std::vector<Value>* cells,
                const Value* self);

  std::shared_ptr<Program> program_;
  // Right after program_: destroyed after every member that holds values
  // (its final pass then sees only cycles) and before the program whose
  // constants they may point to.
  Collector collector_;
  // The global registers: frame 0's own array, or the shared one of a VM
  // made over initialised globals (its frame 0 never runs).
  GlobalRegisters globalsArray_;
  std::vector<Value>* globals_ = nullptr;
  // Frames never move once made: only their owners do. The entries above
  // fp_ are the frame cache (null where a frame was dropped).
  std::vector<std::unique_ptr<Frame>> callStack_;
  int64_t fp_ = 0;
  Frame* cur_ = nullptr;  // callStack_[fp_]
  int runDepth_ = 0;

  // The global code has run (traces leave the global frame out then).
  bool initialized_ = false;
  std::vector<TryRecord> tryCatchs_;
  // The value of a return that ran a finally block first, for when the
  // return instruction at (pendingFp_, pendingPc_) runs again.
  Value pendingRet_;
  int64_t pendingFp_ = -1;
  int64_t pendingPc_ = -1;  // this run's open try statements, innermost last
  Error error_;
  bool raised_ = false;
  Error thrown_;
  Value retValue_;

  // ---- object model: property access, accessors, classes ----
  // (members.cpp, objects.cpp, objects_optchain.cpp, classes.cpp)
  friend class Instance;
  friend Result<Value> PropertyValue(VM& vm, const Value& obj, const Value& v);
  friend Result<void> SetPropertyValue(VM& vm, const Value& obj, const Value& key, const Value& v);
  friend Result<Value> NewInstance(VM& vm, std::string_view className, std::span<const Value> args);
  // The reads: op_getIndexOrKey, op_tryGetIndex, op_getOptChain, op_getMember
  // and op_getMemberOptChain.
  int execRead(const Instruction& in);
  // Reads B[C] into A; found is false when the read found nothing to give
  // (an optional chain then closes).
  int getFromObject(const Instruction& in, bool throwOnNil, bool bind, bool& found);
  int setToObject(const Instruction& in);
  int readString(const Value& obj, std::string_view name, const Address* dest, bool throwOnNil, bool bind,
                 bool& found);
  int readMapEntry(const Value& obj, const Value* entry, const Address* dest, bool bind);
  int writeMapKey(const Value& obj, MapValue* m, const Value& key, const Value& v);
  // setPrototype of prefix + name ("String.prototype." and a member).
  bool setPrototype(std::string_view prefix, std::string_view name, const Value& self, const Address* dest);
  // The slot of the host row named prefix + name, or -1 when there is none;
  // found rows are remembered (a registered name keeps its slot).
  int64_t memberRow(std::string_view prefix, std::string_view name);
  // Writes into dest a native prototype of slot bound to receiver.
  void bindPrototype(int64_t slot, const Value& receiver, const Address* dest);
  // Rebinds the native prototype that d holds when nothing else holds it,
  // so a method call in a loop makes no object; false when d holds none.
  static bool rebindPrototype(Value& d, int64_t slot, const Value& receiver);
  int execDefineAccessor(const Instruction& in, bool getter);
  int execNewClass(const Instruction& in);
  int execLoadClass(const Instruction& in);
  int execInstanceof(const Instruction& in);
  int execSuperGet(const Instruction& in);
  int execReadNativeField(const Instruction& in);
  int execGetEnumValue(const Instruction& in);
  int execDeleteField(const Instruction& in);
  int execMergeMap(const Instruction& in);
  int execValues(const Instruction& in);
  int execKeys(const Instruction& in);
  int execLength(const Instruction& in);
  // Accessors and methods.
  Value boundTo(const Value& v, const Value& self);
  int callAccessor(const Value& fn, const Value& self, const Address* dest, std::span<const Value> args);
  // Pushes a frame for function index with a this value; the loop goes on
  // inside it and the result lands in dest.
  int pushMethodCall(int64_t funcIndex, const Value& self, const Address* dest, std::span<const Value> args,
                     const std::vector<Value>* cells = nullptr);
  Error crossProgram(const Program* owner) const;
  // Whether the running code belongs to the class chain of info.
  bool insideClassChain(const struct ClassInfo& info) const;
  int64_t runningClass() const;
  int superGet(int64_t cls, std::string_view name, const Value& self, const Address* dest);
  const Address* optchainPC_ = nullptr;
  const Address* optchainDest_ = nullptr;
  const Address* optchainSrc_ = nullptr;
  // The lookups of class index (built once per program, cached per VM).
  const struct ClassInfo& classAt(int64_t index);
  std::vector<const struct ClassInfo*> classInfos_;
  std::vector<Value> classValues_;  // per class index, made on first load
  Value singleArgBuf_;
  // memberRow's answers by a hash of the names, made on first use: the
  // full row name and where its prefix ends.
  struct MemberRow {
    std::string full;
    size_t prefix = 0;
    int64_t slot = -1;
  };
  static constexpr size_t kMemberRows = 16;
  std::unique_ptr<MemberRow[]> memberRows_;

  // The lending stack: chunks never move, so lent spans stay valid.
  struct LendChunk {
    std::unique_ptr<Value[]> slots;
    size_t size = 0;
    size_t base = 0;  // lentTop at the chunk's first slot
  };
  std::vector<LendChunk> lent_;
  size_t lentTop_ = 0;
  size_t lentChunk_ = 0;  // the chunk lentTop_ lies in

  // An immutable snapshot; Grant replaces it, clones share it.
  std::shared_ptr<const std::vector<std::string>> granted_;
  std::shared_ptr<UserDataStore> userData_;

  std::atomic<int64_t> steps_{0};
  std::atomic<const std::string*> halted_{nullptr};
  std::atomic<const std::string*> aborted_{nullptr};
  std::mutex haltMu_;
  std::vector<std::unique_ptr<std::string>> haltReasons_;  // retired, never freed early

  // ---- memory meter (meter.cpp) ----
  friend struct memoryMeter;
  Error chargeMemory(int64_t bytes, bool hold);
  // Returns the unspent credit to the meter's debt.
  void giveBackCredit();
  vm::memThread* memThread = nullptr;  // this task's record on the meter (meter mu)
  VM* memPrevTop = nullptr;            // the record's top before this VM joined
  bool memNested = false;              // joined an ancestor's record
  int meterDepth = 0;                  // open runs with the meter entered
  // Bytes already added to the meter's debt that AddMemory spends without
  // touching the meter; taken kMemCredit at a time while far from a limit
  // and given back when the run leaves the meter.
  int64_t memCredit_ = 0;
  static constexpr int64_t kMemCredit = 64 << 10;

  // ---- promises and async functions (promise.cpp, async.cpp) ----
  // Declared after the collector: freed before its final pass.
  friend struct AsyncRuntime;
  std::shared_ptr<Microtasks> microtasks;  // made on first need
  Value awaitPromise;  // set by await for the code that stops the run
  const Address* awaitDest = nullptr;
};

// Runs a host row's function: a TypeError it raises becomes the error
// "name: message"; any other failure goes on unwinding.
Result<Value> runNative(const NativeFunction& row, const Value& self, std::span<Value> args, VM& vm);

// The lock of a global register slot once the program's globals are
// shared with other tasks (a Value is three words and must not tear).
std::mutex& globalSlotLock(const Value* slot);

// A VM over program whose global code has not run.
VMPtr NewVM(std::shared_ptr<Program> program);
// A VM over initialised global registers: the array itself is used, not a
// copy. Its length must be MaxRegIndex of the global code ("invalid globals
// size").
Result<VMPtr> NewInitializedVM(std::shared_ptr<Program> program, GlobalRegisters globals);

// The error RunFunc wraps for an unknown name (test with errorx::Is).
const Error& ErrFunctionNotFound();

// Process-wide closers run at shutdown: tickers, timers, watchers, servers.
// An entry leaves when its object closes (Drop); RunClosers runs the rest.
class CloserHandle {
 public:
  CloserHandle() = default;
  explicit CloserHandle(uint64_t id) : id_(id) {}
  // Removes the entry without running it.
  void Drop();
  bool Valid() const { return id_ != 0; }

 private:
  uint64_t id_ = 0;
};
CloserHandle RegisterCloser(std::string name, std::function<Error()> fn);
// An HTTP server, as far as shutdown needs it.
class ClosableServer {
 public:
  virtual ~ClosableServer() = default;
  virtual Error Shutdown(std::chrono::milliseconds limit) = 0;
  virtual Error Close() = 0;
};
// A closer named "http-server": a graceful shutdown within 3 seconds, else
// an immediate close.
CloserHandle RegisterServer(std::shared_ptr<ClosableServer> server);
// Runs and removes every registered closer; answers the first error.
Error RunClosers();
size_t CloserCount();

// The sentinel a return from the global code leaves in the run's error.
const Error& EndOfInput();

}  // namespace vesk::vm
