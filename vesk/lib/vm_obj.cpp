#include "vesk/lib/vm_obj.h"

#include "vesk/lib/filesystem.h"
#include "vesk/lib/profiler.h"
#include "vesk/lib/program_obj.h"
#include "vesk/lib/stream.h"
#include "vesk/std/duration.h"
#include "vesk/std/shared.h"
#include "vesk/std/time_value.h"
#include "vesk/std/validate.h"
#include "vesk/vm/callables.h"

namespace vesk::lib {

namespace {

using stdlib::Args;
using stdlib::Fail;

Value method(HostObject* self, vm::NativeMethod::Fn fn) {
  return Value::Object(new vm::NativeMethod(std::move(fn), {}, Value::Retained(self, ObjectKind::Host)),
                       ObjectKind::Host);
}

bool isNil(const Value& v) { return v.type() == Type::Null || v.type() == Type::Undefined; }

bool grantedTrusted(const vm::VM& vm) {
  for (const std::string& g : vm.GrantedPermissions()) {
    if (g == "trusted") return true;
  }
  return false;
}

Value globalsArray(vm::VM& vm) {
  std::vector<Value> elems(vm.Globals().begin(), vm.Globals().end());
  return Value::NewArrayValues(std::move(elems));
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

// A limit written by caller into a child: never above the caller's own.
Result<int64_t> limitValue(const Value& v, int64_t callerLimit) {
  if (isNil(v)) {
    if (callerLimit > 0) return Fail("value is too large for the current context");
    return 0;
  }
  if (v.type() != Type::Int) return Fail("invalid value type");
  if (callerLimit > 0 && v.AsInt() > callerLimit) return Fail("value is too large for the current context");
  // No limit of its own: the caller's still applies through the parent link.
  if (callerLimit > 0 && v.AsInt() <= 0) return callerLimit;
  return v.AsInt();
}

// A writer the VM can hold: keeps the script object alive.
class ValueWriter final : public vm::Writer {
 public:
  explicit ValueWriter(Value v) : v_(std::move(v)) {}
  Result<void> Write(std::string_view data) override {
    IOResult r = AsWriter(v_)->Write(std::span<const char>(data.data(), data.size()));
    if (r.err) return std::unexpected(r.err);
    return {};
  }

 private:
  Value v_;
};

}  // namespace

Value NewVMValue(vm::VMPtr vm) { return Value::Object(new VMObj(std::move(vm)), ObjectKind::Host); }

Result<Value> VMObj::GetField(std::string_view name, vm::VM&) {
  vm::VM& t = *VM;
  if (name == "id") return Value::Int(static_cast<int64_t>(t.ID));
  if (name == "async") return Value::Bool(t.Async);
  if (name == "steps") return Value::Int(t.Steps());
  if (name == "frames") return Value::Int(t.Frames());
  if (name == "memory") return Value::Int(t.Memory());
  if (name == "program") return NewProgramValue(t.ProgramPtr());
  if (name == "maxSteps") return Value::Int(t.MaxSteps);
  if (name == "maxFrames") return Value::Int(t.MaxFrames);
  if (name == "maxMemory") return Value::Int(t.MaxMemory);
  if (name == "language") return Value::String(t.Language);
  if (name == "statsEnabled") return Value::Bool(t.StatsEnabled);
  if (name == "fileSystem") return t.FileSystem ? NewFileSystemValue(t.FileSystem) : Value();
  if (name == "profiler") return t.Profiler ? NewProfilerValue(ProfilerOf(t)) : Value();
  if (name == "now") return t.Now.IsZero() ? Value() : stdlib::NewTimeValue(t.Now);
  if (name == "location") return stdlib::NewLocationValue(t.GetLocation());
  return Value::Undefined();
}

Result<void> VMObj::SetField(std::string_view name, const Value& v, vm::VM& caller) {
  vm::VM& t = *VM;
  auto invalid = [] { return std::unexpected(errorx::New("invalid value type")); };
  if (name == "maxSteps") {
    t.MaxSteps = VOK_TRY(limitValue(v, caller.StatsEnabled ? caller.MaxSteps : 0));
  } else if (name == "maxFrames") {
    t.MaxFrames = VOK_TRY(limitValue(v, caller.StatsEnabled ? caller.MaxFrames : 0));
  } else if (name == "maxMemory") {
    t.MaxMemory = VOK_TRY(limitValue(v, caller.MaxMemory));
  } else if (name == "async") {
    if (v.type() != Type::Bool) return invalid();
    t.Async = v.AsBool();
  } else if (name == "profiler") {
    auto* po = dynamic_cast<ProfilerObj*>(v.hostObject());
    if (!po) return invalid();
    t.Profiler = po->P;
  } else if (name == "now") {
    const timex::Time* tm = stdlib::TimeOf(v);
    if (!tm) return invalid();
    t.Now = *tm;
  } else if (name == "location") {
    auto z = stdlib::LocationOf(v);
    if (!z) return invalid();
    t.Location = *z;
  } else if (name == "language") {
    if (v.type() != Type::String) return invalid();
    t.Language = v.String();
  } else if (name == "fileSystem") {
    vfs::FSPtr fs = FileSystemOf(v);
    if (!fs) return invalid();
    t.FileSystem = std::move(fs);
  } else if (name == "statsEnabled") {
    bool on;
    if (isNil(v)) {
      on = false;
    } else if (v.type() == Type::Int) {
      on = v.AsInt() > 0;
    } else if (v.type() == Type::Bool) {
      on = v.AsBool();
    } else {
      return invalid();
    }
    // Statistics off would let a child escape a limited caller's budget.
    bool limited = caller.StatsEnabled && (caller.MaxSteps > 0 || caller.MaxFrames > 0);
    if (!on && limited && &t != &caller) return std::unexpected(errorx::New("value is too large for the current context"));
    t.StatsEnabled = on;
  } else if (name == "stdout") {
    if (!AsWriter(v)) return invalid();
    t.Stdout = std::make_shared<ValueWriter>(v);
  } else {
    return std::unexpected(errorx::New("undefined or readonly property"));
  }
  return {};
}

Value VMObj::GetMethod(std::string_view name) {
  vm::VMPtr target = VM;
  if (name == "run") {
    return method(this, [target](std::span<Value> args, vm::VM&) -> Result<Value> {
      std::vector<Value> a(args.begin(), args.end());
      return target->Run(a);
    });
  }
  if (name == "runFunc") {
    return method(this, [target](std::span<Value> args, vm::VM&) -> Result<Value> {
      if (args.empty()) return Fail("expected at least 1 parameter, got %d", 0);
      const Program& p = target->program();
      int64_t index;
      if (args[0].type() == Type::Int || args[0].type() == Type::Func) {
        index = args[0].payload();
        if (args[0].type() == Type::Func) {
          // Indexes belong to a program: another program's function is refused.
          auto* owner = static_cast<const Program*>(args[0].pointer());
          if (owner && owner != &p && !SameProgram(owner, &p)) {
            return Fail("cannot call a function that belongs to another module");
          }
        }
        if (index < 0 || index >= static_cast<int64_t>(p.Functions.size())) {
          return Fail("%d: %w", index, vm::ErrFunctionNotFound());
        }
      } else if (args[0].type() == Type::String) {
        std::string n = args[0].String();
        auto [f, ok] = target->ProgramPtr()->Function(n);
        if (!ok) return Fail("%s: %w", n, vm::ErrFunctionNotFound());
        index = f->Index;
      } else {
        return Fail("invalid function argument type, got %v", args[0].TypeName());
      }
      if (!target->Initialized()) {
        if (auto r = target->Initialize(); !r) return std::unexpected(target->WrapError(r.error()));
      }
      std::vector<Value> rest(args.begin() + 1, args.end());
      auto r = target->RunFuncIndex(index, rest);
      if (!r) return std::unexpected(target->WrapError(r.error()));
      return r;
    });
  }
  if (name == "initialize") {
    return method(this, [target](std::span<Value>, vm::VM&) -> Result<Value> {
      VOK_CHECK(target->Initialize());
      return globalsArray(*target);
    });
  }
  if (name == "getGlobals") {
    return method(this, [target](std::span<Value>, vm::VM&) -> Result<Value> { return globalsArray(*target); });
  }
  if (name == "getRegister") {
    return method(this, [target](std::span<Value> args, vm::VM&) -> Result<Value> {
      if (args.size() != 1) return Fail("expected 1 parameter, got %d", args.size());
      if (args[0].type() != Type::String && args[0].type() != Type::Rune) {
        return Fail("argument 1 must be a string (the register name), got %s", args[0].TypeName());
      }
      auto [v, ok] = target->RegisterValue(args[0].String());
      return ok ? v : Value();
    });
  }
  if (name == "setGlobalRegister") {
    return method(this, [target](std::span<Value> args, vm::VM&) -> Result<Value> {
      if (args.size() != 2) return Fail("expected 2 parameters, got %d", args.size());
      if (args[0].type() != Type::String && args[0].type() != Type::Rune) {
        return Fail("argument 1 must be a string (the register name), got %s", args[0].TypeName());
      }
      VOK_CHECK(target->SetGlobalRegister(args[0].String(), args[1]));
      return Value();
    });
  }
  if (name == "stackTrace") {
    return method(this, [target](std::span<Value>, vm::VM&) -> Result<Value> {
      return Value::String(joinLines(target->Stacktrace()));
    });
  }
  if (name == "clone") {
    return method(this, [target](std::span<Value> args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgs(args, {}));
      target->Share({});
      vm::VMPtr c = VOK_TRY(target->CloneInitialized(target->ProgramPtr(), target->GlobalsArray()));
      return NewVMValue(std::move(c));
    });
  }
  if (name == "resetSteps") {
    return method(this, [target](std::span<Value>, vm::VM& caller) -> Result<Value> {
      if (!grantedTrusted(caller)) return Fail("unauthorized");
      target->ResetSteps();
      return Value();
    });
  }
  return Value();
}

Result<Value> NewChildVM(const Value&, Args args, vm::VM& caller) {
  if (args.empty() || args.size() > 2) return Fail("expected 1 or 2 params, got %d", args.size());
  std::shared_ptr<Program> p = ProgramOf(args[0]);
  if (!p) return Fail("argument 1 must be a program, got %s", args[0].TypeName());
  vm::VMPtr child;
  if (args.size() == 1 || isNil(args[1])) {
    child = vm::NewVM(p);
  } else {
    if (args[1].type() != Type::Array) return Fail("argument 2 must be an array, got %s", args[1].TypeName());
    // The registers start as the array's elements.
    auto globals = std::make_shared<std::vector<Value>>(args[1].ToArray());
    child = VOK_TRY(vm::NewInitializedVM(p, std::move(globals)));
  }
  vm::VM& c = *child;
  c.Parent = caller.weak_from_this().lock();
  c.Stdout = caller.Stdout;
  c.Stdin = caller.Stdin;
  c.Stderr = caller.Stderr;
  c.Now = caller.Now;
  c.Profiler = caller.Profiler;
  c.Localizer = caller.Localizer;
  c.Language = caller.Language;
  c.Location = caller.Location;
  c.Translations = caller.Translations;
  c.StatsEnabled = caller.StatsEnabled;
  c.MaxSteps = caller.MaxSteps;
  c.MaxFrames = caller.MaxFrames;
  c.MaxMemory = caller.MaxMemory;
  c.MemoryPool = caller.MemoryPool;
  // The caller's time budget is the child's too.
  c.Deadline = caller.Deadline;
  return NewVMValue(std::move(child));
}

Result<Value> CurrentVM(const Value&, Args, vm::VM& caller) {
  vm::VMPtr self = caller.weak_from_this().lock();
  if (!self) return Fail("the current VM cannot be handed to scripts");
  return NewVMValue(std::move(self));
}

}  // namespace vesk::lib
