#include "vesk/lib/runtime.h"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "vesk/lib/filesystem.h"
#include "vesk/lib/profiler.h"
#include "vesk/lib/program_obj.h"
#include "vesk/lib/vm_obj.h"
#include "vesk/std/shared.h"
#include "vesk/std/validate.h"
#include "vesk/task/runner.h"
#include "vesk/vm/callables.h"
#include "vesk/vm/errors.h"
#include "vesk/vm/vm.h"

namespace vesk::lib {

namespace {

using stdlib::Args;
using stdlib::Fail;

Value str(std::string_view s) { return Value::String(std::string(s)); }

// ---- memory statistics ----

class MemStatsObj final : public HostObject {
 public:
  std::string TypeName() const override { return "runtime.MemStats"; }
  uint32_t protocols() const override { return kFieldGetter; }
  Result<Value> GetField(std::string_view name, vm::VM&) override {
    for (const auto& [n, v] : fields) {
      if (n == name) return Value::Int(v);
    }
    return Value::Undefined();
  }
  std::pair<std::string_view, int64_t> fields[7];
};

Result<Value> memStats(const Value&, Args, vm::VM& vm) {
  struct mallinfo2 mi = mallinfo2();
  auto* o = new MemStatsObj();
  auto& c = vm.collector();
  o->fields[0] = {"alloc", static_cast<int64_t>(mi.uordblks + mi.hblkhd)};
  o->fields[1] = {"sys", static_cast<int64_t>(mi.arena + mi.hblkhd)};
  // The machine's own containers: those made and those its passes freed.
  o->fields[2] = {"mallocs", c.Live() + c.Freed()};
  o->fields[3] = {"frees", c.Freed()};
  o->fields[4] = {"heapInuse", static_cast<int64_t>(mi.arena)};
  o->fields[5] = {"numGC", c.Passes()};
  o->fields[6] = {"pauseTotalNs", 0};
  return Value::Object(o, ObjectKind::Host);
}

Result<Value> gc(const Value&, Args, vm::VM& vm) {
  vm.collector().Collect();
  malloc_trim(0);
  return Value();
}

Result<Value> numGoroutine(const Value&, Args, vm::VM&) { return Value::Int(task::Background().Live() + 1); }

// ---- finalizers ----

// A callable run when the frame it was registered on ends, in the VM that
// made it.
class FinalizableObj final : public HostObject, public vm::Finalizable {
 public:
  FinalizableObj(vm::VM& vm, Value fn)
      : owner_(vm.weak_from_this()), owned_(!owner_.expired()), raw_(&vm), fn_(std::move(fn)) {}
  std::string TypeName() const override { return "[Finalizable]"; }
  uint32_t protocols() const override { return kCallable; }
  void Children(ChildVisitor& v) override { v.Visit(fn_); }
  Value GetMethod(std::string_view name) override {
    if (name != "close") return Value();
    return Value::Object(new vm::NativeMethod([](std::span<Value>, vm::VM&) -> Result<Value> { return Value(); }, {},
                                              Value::Retained(this, ObjectKind::Host)),
                         ObjectKind::Host);
  }

  Error Close() override {
    vm::VMPtr keep = owner_.lock();
    if (!keep && owned_) return errorx::New("the VM of this finalizer has ended");
    vm::VM& vm = keep ? *keep : *raw_;
    Result<Value> r;
    if (fn_.type() == Type::NativeFunc) {
      const NativeFunction* row = NativeFuncBySlot(fn_.payload());
      if (!row) return errorx::New("invalid native function");
      if (row->Arguments != 0 && row->Arguments != -1) {
        return errorx::Errorf("function '%s' expects %d parameters", row->Name, row->Arguments);
      }
      if (Error e = vm.authorizeNative(row->Name, row->Std, row->Permissions)) return e;
      r = vm.CallNativeFunc(fn_.payload(), Value(), {});
    } else if (auto* m = dynamic_cast<vm::NativeMethod*>(fn_.hostObject())) {
      for (const std::string& p : m->Permissions) {
        if (!vm.HasPermission(p)) {
          return errorx::Errorf("unauthorized: this call needs the %q capability, which this module was not granted",
                                p);
        }
      }
      std::span<Value> none;
      r = m->Func(none, vm);
    } else {
      r = vm.CallValue(fn_);
    }
    return r ? Error() : r.error();
  }

 private:
  // Held weakly: a finalizer kept in a frame must not keep its VM alive.
  std::weak_ptr<vm::VM> owner_;
  bool owned_;   // owner_ was set: its end means the VM is gone
  vm::VM* raw_;  // a VM not owned by a shared_ptr
  Value fn_;
};

Result<Value> makeFinalizable(const Value& f, vm::VM& vm) {
  bool ok = f.type() == Type::Func || f.type() == Type::NativeFunc;
  if (!ok && f.type() == Type::Object) {
    HostObject* o = f.hostObject();
    ok = dynamic_cast<vm::Closure*>(o) || dynamic_cast<vm::NativeMethod*>(o);
  }
  if (!ok) return Fail("%v is not a function", f.TypeName());
  return Value::Object(new FinalizableObj(vm, f), ObjectKind::Host);
}

Result<Value> newFinalizable(const Value&, Args args, vm::VM& vm) { return makeFinalizable(args[0], vm); }

Result<Value> deferRow(const Value&, Args args, vm::VM& vm) {
  Value f = VOK_TRY(makeFinalizable(args[0], vm));
  VOK_CHECK(vm.SetFinalizer(f));
  return Value();
}

Result<Value> setFinalizer(const Value&, Args args, vm::VM& vm) {
  if (!dynamic_cast<vm::Finalizable*>(args[0].hostObject())) return Fail("the value is not a finalizer");
  VOK_CHECK(vm.SetFinalizer(args[0]));
  return Value();
}

// ---- calls and faults ----

Result<Value> panicRow(const Value&, Args args, vm::VM&) { throw vm::Fault(args[0].String()); }

Result<Value> runFunc(const Value&, Args args, vm::VM& vm) {
  if (args.empty()) return Fail("expected at least the function name");
  std::vector<Value> rest(args.begin() + 1, args.end());
  if (args[0].type() == Type::String) {
    std::string name = args[0].String();
    auto [f, ok] = vm.ProgramPtr()->Function(name);
    if (!ok) return Fail("%s: %w", name, vm::ErrFunctionNotFound());
    return vm.CallValue(Value::Func(vm.ProgramPtr().get(), f->Index), rest);
  }
  if (args[0].type() == Type::Func) {
    // Indexes belong to a program: another program's function is refused.
    const Program* p = static_cast<const Program*>(args[0].pointer());
    if (p && p != &vm.program() && !SameProgram(p, &vm.program())) return Fail("cannot call a function that belongs to another module");
    return vm.CallValue(args[0], rest);
  }
  return Fail("invalid function argument type, got %v", args[0].TypeName());
}

// ---- the program ----

Result<Value> attribute(const Value&, Args args, vm::VM& vm) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
  std::string name = args[0].String() + " ";
  Program& p = *vm.ProgramPtr();
  std::lock_guard lock(p.mu_);
  for (const std::string& a : p.Attributes) {
    if (a.starts_with(name)) return Value::String(a.substr(name.size()));
  }
  return Value();
}

Result<Value> hasAttribute(const Value&, Args args, vm::VM& vm) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
  std::string name = args[0].String();
  Program& p = *vm.ProgramPtr();
  std::lock_guard lock(p.mu_);
  for (const std::string& a : p.Attributes) {
    if (a == name) return Value::Bool(true);
  }
  return Value::Bool(false);
}

Result<Value> resources(const Value&, Args, vm::VM& vm) {
  std::vector<Value> names;
  Program& p = *vm.ProgramPtr();
  // A program object may add resources from another VM meanwhile.
  std::lock_guard lock(p.mu_);
  for (const auto& [k, v] : p.Resources) names.push_back(str(k));
  return Value::NewArrayValues(std::move(names));
}

Result<Value> resource(const Value&, Args args, vm::VM& vm) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
  Program& p = *vm.ProgramPtr();
  std::lock_guard lock(p.mu_);
  const auto& res = p.Resources;
  auto it = res.find(args[0].String());
  if (it == res.end()) return Value();
  return Value::Bytes(it->second);
}

Result<Value> hasResources(const Value&, Args, vm::VM& vm) {
  Program& p = *vm.ProgramPtr();
  std::lock_guard lock(p.mu_);
  return Value::Bool(!p.Resources.empty());
}

Result<Value> setFileSystem(const Value&, Args args, vm::VM& vm) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::Object}));
  vfs::FSPtr fs = FileSystemOf(args[0]);
  if (!fs) return Fail("expected a fileSystem, got %s", args[0].TypeName());
  vm.FileSystem = std::move(fs);
  return Value();
}

Result<Value> executable(const Value&, Args, vm::VM& vm) { return str(vm.program().Name); }
Result<Value> basePath(const Value&, Args, vm::VM& vm) { return str(vm.program().BasePath); }
Result<Value> entryFile(const Value&, Args, vm::VM& vm) {
  const auto& files = vm.program().Files;
  return files.empty() ? Value() : str(files[0]);
}

Result<Value> nativeExecutable(const Value&, Args, vm::VM&) {
  std::string buf(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return Fail("readlink /proc/self/exe: %s", std::strerror(errno));
  buf.resize(static_cast<size_t>(n));
  return Value::String(std::move(buf));
}

Result<Value> osName(const Value&, Args, vm::VM&) {
#if defined(_WIN32)
  return str("windows");
#elif defined(__APPLE__)
  return str("darwin");
#else
  return str("linux");
#endif
}

// ---- the stack ----

Result<Value> stackTrace(const Value&, Args, vm::VM& vm) {
  std::string out;
  for (const std::string& line : vm.Stacktrace()) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return Value::String(std::move(out));
}

Result<Value> callerFunctionName(const Value&, Args, vm::VM& vm) { return str(vm.CurrentFunc().Name); }

Result<Value> callerFile(const Value&, Args args, vm::VM& vm) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::Int}));
  std::string f = vm.CallerFile(args[0].ToInt());
  if (f.empty()) return Value();
  return Value::String(std::move(f));
}

Result<Value> resetSteps(const Value&, Args, vm::VM& vm) {
  vm.ResetSteps();
  return Value();
}

// ---- constants ----

Result<Value> errFunctionNotExist(const Value&, Args, vm::VM&) { return str(vm::ErrFunctionNotFound().Text()); }
Result<Value> version(const Value&, Args, vm::VM&) { return str("5.16"); }

Result<Value> typeDefs(const Value&, Args, vm::VM&) {
  std::string out;
  for (const std::string& d : Declarations()) {
    if (!out.empty()) out += "\n\n";
    out += d;
  }
  return Value::String(std::move(out));
}

NativeFunction trusted(std::string name, NativeFn fn, int64_t args, bool borrows = true) {
  NativeFunction r = NativeRow(std::move(name), fn, args, borrows);
  r.Permissions = {"trusted"};
  return r;
}

constexpr std::string_view kTypeDefs = R"(/** Runs f when the calling function returns; finalizers run first-added-first. */
declare function defer(f: () => void): void

declare namespace Runtime {
    /** The text of the error of a call by an unknown name. */
    export const ErrFunctionNotExist: string
    /** The interpreter's version. */
    export const version: string
    export const hasResources: boolean
    export const OS: OSName
    /** The name of the running program. */
    export const executable: string
    export const entryFile: string
    export const basePath: string
    /** The path of the server's own executable. */
    export const nativeExecutable: string
    export type OSName = "linux" | "windows" | "darwin"

    export interface Finalizable {
        close(): void
    }
    export interface MemStats {
        alloc: number
        sys: number
        mallocs: number
        frees: number
        heapInuse: number
        numGC: number
        pauseTotalNs: number
    }
    export interface Program {
        functions(): FunctionInfo[]
        findFunction(name: string): FunctionInfo
        functionInfo(name: string): FunctionInfo
        resources(): string[]
        resource(key: string): byte[]
        hasResource(key: string): boolean
        setResource(key: string, value: byte[]): void
        attributes(): string[]
        attribute(name: string): string
        hasAttribute(name: string): boolean
        setAttribute(name: string, value: string): void
        permissions(): string[]
        hasPermission(name: string): boolean
        addPermission(name: string): void
        hash(): byte[]
        strip(): void
        string(): string
        write(w: IO.Writer): void
        constants: any[]
    }
    export interface FunctionInfo {
        name: string
        module: string
        index: number
        arguments: number
        optionalArguments: number
        exported: boolean
        func: Function
        attributes(): string[]
        attribute(name: string): string
        hasAttribute(name: string): boolean
        string(): string
    }
    export interface VirtualMachine {
        readonly id: number
        async: boolean
        readonly steps: number
        readonly frames: number
        readonly memory: number
        readonly program: Program
        maxSteps: number
        maxFrames: number
        maxMemory: number
        language: string
        fileSystem: IO.FileSystem
        statsEnabled: boolean
        stdout: IO.Writer
        run(...args: any[]): any
        runFunc(func: string | number | Function, ...args: any[]): any
        initialize(): any[]
        getGlobals(): any[]
        getRegister(name: string): any
        setGlobalRegister(name: string, value: any): void
        stackTrace(): string
        clone(): VirtualMachine
        resetSteps(): void
    }
    export interface TraceLine {
        file: string
        /** Counted from 1. */
        line: number
    }

    /** The number of live tasks of the process, at least 1. */
    export function numGoroutine(): number
    /** A snapshot of the process's memory statistics. */
    export function memStats(): MemStats
    /** Runs a full collection. */
    export function gc(): void
    /** Every declaration text, joined. */
    export function typeDefs(): string
    /** Calls a function of this program by name or value. */
    export function runFunc(func: string | Function, ...args: any[]): any
    export function attribute(name: string): string
    export function hasAttribute(name: string): boolean
    export function resources(): string[]
    export function resource(name: string): byte[]
    export function setFileSystem(fs: IO.FileSystem): void
    export function newFinalizable(f: () => void): Finalizable
    /** Closes v when the calling function returns. */
    export function setFinalizer(v: any): void
    /** A child VM over p, holding no grants. */
    export function newVM(p: Program, globals?: any[]): VirtualMachine
    /** The calling VM. */
    export const vm: VirtualMachine
    /** Sets the step counter to 0. */
    export function resetSteps(): void
    export function stackTrace(): string
    export function callerFunctionName(): string
    /** The source file of the frame depth levels down (0: the caller). */
    export function callerFile(depth: number): string
}
)";

}  // namespace

LibTable RuntimeTable() {
  return LibTable{{
                      stdlib::row("->Runtime.ErrFunctionNotExist", errFunctionNotExist, 0),
                      stdlib::row("Runtime.numGoroutine", numGoroutine, 0),
                      stdlib::row("Runtime.memStats", memStats, 0),
                      stdlib::row("Runtime.startProfiler", StartProfiler, 0),
                      stdlib::row("Runtime.stopProfiler", StopProfiler, 0),
                      stdlib::row("Runtime.resetProfiler", ResetProfiler, 0),
                      stdlib::row("Runtime.printProfilerLines", PrintProfilerLines, -1),
                      stdlib::row("Runtime.printProfilerFunctions", PrintProfilerFunctions, -1),
                      stdlib::row("Runtime.newProfiler", NewProfiler, 0),
                      trusted("Runtime.gc", gc, 0),
                      trusted("panic", panicRow, 1),
                      stdlib::row("->Runtime.version", version, 0),
                      stdlib::row("Runtime.typeDefs", typeDefs, 0),
                      trusted("Runtime.runFunc", runFunc, -1, false),
                      trusted("Runtime.attribute", attribute, 1),
                      trusted("Runtime.hasAttribute", hasAttribute, 1),
                      trusted("Runtime.resources", resources, 0),
                      trusted("Runtime.resource", resource, 1),
                      trusted("->Runtime.hasResources", hasResources, 0),
                      trusted("Runtime.setFileSystem", setFileSystem, 1),
                      stdlib::row("Runtime.newFinalizable", newFinalizable, 1),
                      stdlib::row("defer", deferRow, 1),
                      stdlib::row("Runtime.setFinalizer", setFinalizer, 1),
                      trusted("->Runtime.OS", osName, 0),
                      trusted("->Runtime.executable", executable, 0),
                      trusted("->Runtime.entryFile", entryFile, 0),
                      trusted("->Runtime.basePath", basePath, 0),
                      trusted("->Runtime.nativeExecutable", nativeExecutable, 0),
                      stdlib::row("Runtime.newVM", NewChildVM, -1),
                      trusted("->Runtime.vm", CurrentVM, 0),
                      trusted("Runtime.resetSteps", resetSteps, 0),
                      stdlib::row("Runtime.stackTrace", stackTrace, 0),
                      stdlib::row("Runtime.callerFunctionName", callerFunctionName, 0),
                      stdlib::row("Runtime.callerFile", callerFile, 1),
                  },
                  kTypeDefs};
}

}  // namespace vesk::lib
