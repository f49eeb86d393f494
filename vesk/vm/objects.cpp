// Accessors and bound methods, classes and instances, and the collection
// instructions that need the machine (accessor entries, frozen maps).
#include "vesk/native.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/vm/callables.h"
#include "vesk/vm/classes.h"
#include "vesk/vm/collections.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {

namespace {

// A script function with its own this: the function, its cells and its
// program.
struct OwnThis {
  int64_t index = -1;
  const std::vector<Value>* cells = nullptr;
  const Program* program = nullptr;
  bool found = false;
};

OwnThis ownThisFunc(const Value& v, const Program* running) {
  OwnThis o;
  if (v.type() == Type::Func) {
    o.index = v.AsInt();
    o.program = v.pointer() ? static_cast<const Program*>(v.pointer()) : running;
  } else if (v.type() == Type::Object && v.objectKind() == ObjectKind::Closure && v.hostObject()) {
    const auto* c = static_cast<const Closure*>(v.hostObject());
    o.index = c->FuncIndex;
    o.cells = &c->closures;
    o.program = c->Prog ? c->Prog : running;
  } else {
    return o;
  }
  const auto& fns = o.program->Functions;
  o.found = o.index >= 0 && static_cast<uint64_t>(o.index) < fns.size() && fns[static_cast<size_t>(o.index)] &&
            fns[static_cast<size_t>(o.index)]->OwnThis;
  return o;
}

}  // namespace

// ---- calls with a this value ----

Error VM::crossProgram(const Program* owner) const {
  if (!sameProgram(owner)) return errorx::New("cannot call a function that belongs to another module");
  return {};
}

int VM::pushMethodCall(int64_t funcIndex, const Value& self, const Address* dest, std::span<const Value> args,
                       const std::vector<Value>* cells) {
  // Held: the frame push may reuse the register that has it.
  Value thisValue = self;
  return callProgramFunc(function(funcIndex), dest, args, cells, &thisValue);
}

// ---- accessors and bound methods ----

Value VM::boundTo(const Value& v, const Value& self) {
  if (v.type() != Type::Func && !(v.type() == Type::Object && v.objectKind() == ObjectKind::Closure)) return v;
  OwnThis o = ownThisFunc(v, program_.get());
  if (!o.found) return v;
  std::vector<Value> cells = o.cells ? *o.cells : std::vector<Value>();
  return Value::Object(new BoundMethod(o.index, self, o.program, std::move(cells)), ObjectKind::Host);
}

int VM::callAccessor(const Value& fn, const Value& self, const Address* dest, std::span<const Value> args) {
  OwnThis o = ownThisFunc(fn, program_.get());
  if (!o.found) {
    thrown_ = newError(text::Sprintf("a getter or a setter is %s, not a function", fn.TypeName()));
    return 3;
  }
  if (Error e = crossProgram(o.program)) {
    thrown_ = newError(e.Text());
    return 3;
  }
  // Held: the cells live in the closure, which a register may drop.
  Value keep = fn;
  return pushMethodCall(o.index, self, dest, args, o.cells);
}

int VM::execDefineAccessor(const Instruction& in, bool getter) {
  Value sa, sb, sc;
  Value obj = get(in.A, sa);
  const Value& key = get(in.B, sb);
  const Value& fn = get(in.C, sc);
  MapValue* m = obj.ToMap();  // a TypeError for anything else
  const Value* cur = m->Get(key);
  Accessor* acc = cur ? accessorOf(*cur) : nullptr;
  if (acc) {
    (getter ? acc->Get : acc->Set) = fn;
  } else {
    acc = new Accessor(key.String());
    (getter ? acc->Get : acc->Set) = fn;
    // Set keeps an existing key's position.
    m->Set(key, Value::Object(acc, ObjectKind::Host));
  }
  m->MarkAccessors();
  return 0;
}

Result<Value> PropertyValue(VM& vm, const Value& obj, const Value& v) {
  Accessor* acc = accessorOf(v);
  if (!acc) return v;
  if (acc->Get.type() == Type::Undefined) return Value::Undefined();
  Value getter = acc->Get;  // held: the getter may replace the entry
  OwnThis o = ownThisFunc(getter, vm.program_.get());
  if (!o.found) {
    return std::unexpected(vm.newError(text::Sprintf("a getter is %s, not a function", getter.TypeName())));
  }
  if (Error e = vm.crossProgram(o.program)) return std::unexpected(e);
  return vm.runFunc(o.index, false, true, obj, false, o.cells, {});
}

Result<void> PropertyValues(VM& vm, const Value& obj, std::vector<Value>& values) {
  for (Value& v : values) {
    if (!accessorOf(v)) continue;
    v = VOK_TRY(PropertyValue(vm, obj, v));
  }
  return {};
}

Result<void> SetPropertyValue(VM& vm, const Value& obj, const Value& key, const Value& v) {
  MapValue* m = obj.ToMap();
  if (m->HasAccessors()) {
    const Value* e = m->Get(key);
    if (Accessor* acc = e ? accessorOf(*e) : nullptr) {
      if (acc->Set.type() == Type::Undefined) {
        return std::unexpected(vm.newError(
            text::Sprintf("Cannot set property %s of #<Object> which has only a getter", key.String())));
      }
      Value setter = acc->Set;
      OwnThis o = ownThisFunc(setter, vm.program_.get());
      if (!o.found) {
        return std::unexpected(vm.newError(text::Sprintf("a setter is %s, not a function", setter.TypeName())));
      }
      if (Error err = vm.crossProgram(o.program)) return std::unexpected(err);
      Value arg = v;
      auto r = vm.runFunc(o.index, false, true, obj, false, o.cells, std::span<const Value>(&arg, 1));
      if (!r) return std::unexpected(r.error());
      return {};
    }
  }
  if (!m->Set(key, v)) return std::unexpected(errorx::New("the object has too many entries"));
  return {};
}

// ---- classes ----

const ClassInfo& VM::classAt(int64_t index) {
  if (index >= 0 && static_cast<uint64_t>(index) < classInfos_.size() && classInfos_[static_cast<size_t>(index)]) {
    return *classInfos_[static_cast<size_t>(index)];
  }
  auto r = classInfo(*program_, index);
  if (!r) throw Fault(r.error().Text());
  if (classInfos_.size() < program_->Classes.size()) classInfos_.resize(program_->Classes.size());
  classInfos_[static_cast<size_t>(index)] = *r;
  return **r;
}

int64_t VM::runningClass() const {
  const auto& fns = program_->Functions;
  auto i = static_cast<uint64_t>(cur_->funcIndex);
  if (i >= fns.size() || !fns[i]) return -1;
  const Function& f = *fns[i];
  if (f.Lambda && f.WrapClass >= 0) return f.WrapClass;
  if (f.IsClass) return f.Class;
  return -1;
}

bool VM::insideClassChain(const ClassInfo& info) const {
  int64_t c = runningClass();
  if (c < 0) return false;
  for (int64_t x : info.chain) {
    if (x == c) return true;
  }
  return false;
}

int VM::execNewClass(const Instruction& in) {
  int64_t ci = -1;
  Value sa, sc;
  if (in.A->Kind == AddrClass) {
    ci = in.A->Value;
  } else {
    const Value& c = get(in.A, sa);
    if (c.type() == Type::NativeFunc) {
      // A host class: its row makes the object.
      std::vector<Value> args;
      if (in.Opcode == Opcode::op_newClassSingleArg) {
        args.push_back(get(in.C, sc));
      } else if (in.C != VoidAddress()) {
        const ArrayObject* a = get(in.C, sc).arrayObject();
        if (!a) throw Fault("new arguments are not an array");
        args = a->Array;
      }
      // The guarded host call: authorised, argument count checked.
      if (Error e = callNativeFunc(c.AsInt(), args, in.B, Value())) return nativeFailed(e);
      return 0;
    }
    const ClassValue* cv = classValueOf(c);
    if (!cv || cv->Prog != program_.get()) {
      thrown_ = newError(text::Sprintf("%s is not a constructor", c.TypeName()));
      return 3;
    }
    ci = cv->Index;
  }
  const ClassInfo& info = classAt(ci);
  Value inst = Value::Object(new Instance(&info, program_.get()), ObjectKind::Instance);
  // Stored before the constructor runs: a throwing constructor leaves it.
  set(in.B, inst);
  if (info.ctor < 0) return 0;
  if (in.Opcode == Opcode::op_newClassSingleArg) {
    Value arg = get(in.C, sc);
    return pushMethodCall(info.ctor, inst, VoidAddress(), std::span<const Value>(&arg, 1));
  }
  if (in.C == VoidAddress()) return pushMethodCall(info.ctor, inst, VoidAddress(), {});
  Value args = get(in.C, sc);  // held while its elements are bound
  const ArrayObject* a = args.arrayObject();
  if (!a) throw Fault("new arguments are not an array");
  return pushMethodCall(info.ctor, inst, VoidAddress(), a->Array);
}

Result<Value> makeInstance(const Program& program, int64_t index) {
  auto info = VOK_TRY(classInfo(program, index));
  return Value::Object(new Instance(info, &program), ObjectKind::Instance);
}

Result<Value> NewInstance(VM& vm, std::string_view className, std::span<const Value> args) {
  const auto& classes = vm.program_->Classes;
  for (size_t i = 0; i < classes.size(); i++) {
    if (classes[i].Name != className) continue;
    Value inst = VOK_TRY(makeInstance(*vm.program_, static_cast<int64_t>(i)));
    int64_t ctor = instanceOf(inst)->info().ctor;
    if (ctor >= 0) {
      auto r = vm.runFunc(ctor, false, true, inst, false, nullptr, args);
      if (!r) return std::unexpected(r.error());
    }
    return inst;
  }
  return std::unexpected(errorx::Errorf("Class %s does not exist", className));
}

int VM::execLoadClass(const Instruction& in) {
  int32_t ci = in.B->Value;
  if (ci < 0 || static_cast<size_t>(ci) >= program_->Classes.size()) {
    throw Fault("class " + text::Itoa(ci) + " out of range");
  }
  if (classValues_.size() < program_->Classes.size()) classValues_.resize(program_->Classes.size());
  Value& v = classValues_[static_cast<size_t>(ci)];
  if (v.IsNil()) v = Value::Object(new ClassValue(program_.get(), ci), ObjectKind::Host);
  set(in.A, v);
  return 0;
}

int VM::execInstanceof(const Instruction& in) {
  Value sb, sc;
  Value v = get(in.B, sb);
  auto ofClass = [&](int64_t ci) {
    const Instance* inst = instanceOf(v);
    if (!inst || ci < 0 || static_cast<uint64_t>(ci) >= program_->Classes.size()) return false;
    const Class* want = &program_->Classes[static_cast<size_t>(ci)];
    for (int64_t x : inst->info().chain) {
      if (&inst->program()->Classes[static_cast<size_t>(x)] == want) return true;
    }
    return false;
  };
  bool result = false;
  if (in.C->Kind == AddrClass) {
    result = ofClass(in.C->Value);
  } else {
    const Value& c = get(in.C, sc);
    if (const ClassValue* cv = classValueOf(c); cv && cv->Prog == program_.get()) {
      result = ofClass(cv->Index);
    } else if (c.type() == Type::NativeFunc) {
      const NativeFunction* row = NativeFuncBySlot(c.AsInt());
      std::string_view name = row ? std::string_view(row->Name) : std::string_view();
      std::string_view last = name.substr(name.rfind('.') == std::string_view::npos ? 0 : name.rfind('.') + 1);
      const HostObject* h = v.type() == Type::Object ? v.hostObject() : nullptr;
      if (const Instance* inst = instanceOf(v)) {
        for (int64_t x : inst->info().chain) {
          if (inst->program()->Classes[static_cast<size_t>(x)].NativeBase == name) result = true;
        }
        h = result ? nullptr : inst->Native().hostObject();
      }
      if (h && !name.empty()) result = h->TypeName() == last;
    } else {
      thrown_ = newError(text::Sprintf("Right-hand side of 'instanceof' is not a class: %s", c.TypeName()));
      return 3;
    }
  }
  set(in.A, Value::Bool(result));
  return 0;
}

int VM::execSuperGet(const Instruction& in) {
  Value sb, sc;
  Value self = get(in.B, sb);
  if (!instanceOf(self)) {
    thrown_ = newError("super is only valid in a class");
    return 3;
  }
  const Function& f = function(cur_->funcIndex);
  int64_t cls = f.IsClass ? f.Class : f.WrapClass;
  if (cls < 0) {
    thrown_ = newError("super is only valid in a class");
    return 3;
  }
  std::string name = get(in.C, sc).String();
  return superGet(cls, name, self, in.A);
}

int VM::superGet(int64_t cls, std::string_view name, const Value& self, const Address* dest) {
  const ClassInfo& info = classAt(cls);
  for (int64_t b = info.base; b >= 0;) {
    const ClassInfo& base = classAt(b);
    if (auto it = base.funcByName.find(name); it != base.funcByName.end()) {
      set(dest, Value::Object(new BoundMethod(it->second, self, program_.get(), {}), ObjectKind::Host));
      return 0;
    }
    if (name != "constructor") {
      if (auto it = base.getByName.find(name); it != base.getByName.end()) {
        return pushMethodCall(it->second, self, dest, {});
      }
    }
    b = base.base;
  }
  Instance* inst = instanceOf(self);
  const std::string& nativeBase = info.nativeBase;
  if (!nativeBase.empty()) {
    if (name == "constructor") {
      Value hold = self;
      std::string base = nativeBase;
      auto make = [hold, base](std::span<Value> args, VM& vm) -> Result<Value> {
        Instance* in = instanceOf(hold);
        if (!in->Native().IsNil()) {
          return std::unexpected(errorx::Errorf("super() runs once: %s was already made", base));
        }
        const NativeFunction* row = NativeFuncByName(base);
        // A base the table does not know must not silently make nothing.
        if (!row || !row->Function) {
          return std::unexpected(errorx::Errorf("%s is not a registered host class", base));
        }
        if (Error e = vm.authorizeNative(row->Name, row->Std, row->Permissions)) return std::unexpected(e);
        if (row->Arguments != -1 && row->Arguments != static_cast<int64_t>(args.size())) {
          return std::unexpected(errorx::Errorf("%s takes %d arguments, got %d", base, row->Arguments,
                                                static_cast<int64_t>(args.size())));
        }
        Value r = VOK_TRY(vm.callNative(*row, Value(), args));
        if (r.type() != Type::Object || !r.hostObject()) {
          return std::unexpected(errorx::Errorf("%s made no object to extend, got %s", base, r.TypeName()));
        }
        VOK_CHECK(in->shadows(r, base, vm));
        in->setNative(std::move(r));
        return Value::Undefined();
      };
      set(dest, Value::Object(new NativeMethod(make, {}), ObjectKind::Host));
      return 0;
    }
    HostObject* h = inst->Native().hostObject();
    if (!h) {
      thrown_ = newError(text::Sprintf("super.%s before super(): the %s is not made yet", name, nativeBase));
      return 3;
    }
    if (h->answers(HostObject::kCallable)) {
      Value m = h->GetMethod(name);
      if (!m.IsNil()) {
        set(dest, std::move(m));
        return 0;
      }
    }
    if (!h->answers(HostObject::kFieldGetter)) {
      thrown_ = newError(text::Sprintf("%s has no %s", nativeBase, name));
      return 3;
    }
    auto r = h->GetField(name, *this);
    if (!r) {
      thrown_ = WrapError(r.error());
      return 3;
    }
    set(dest, std::move(*r));
    return 0;
  }
  if (name == "constructor") {
    auto nothing = [](std::span<Value>, VM&) -> Result<Value> { return Value::Undefined(); };
    set(dest, Value::Object(new NativeMethod(nothing, {}), ObjectKind::Host));
    return 0;
  }
  thrown_ = newError(text::Sprintf("super has no %s", name));
  return 3;
}

// ---- host fields and enums ----

int VM::execReadNativeField(const Instruction& in) {
  Value sb;
  const Value& fv = get(in.B, sb);
  if (fv.type() != Type::NativeFunc) throw Fault("host field slot " + text::Itoa(fv.AsInt()) + " out of range");
  if (Error e = callNativeFunc(fv.AsInt(), {}, in.A, Value())) return nativeFailed(e);
  return 0;
}

int VM::execGetEnumValue(const Instruction& in) {
  auto e = static_cast<uint64_t>(static_cast<int64_t>(in.B->Value));
  if (e >= program_->Enums.size()) throw Fault("enum " + text::Itoa(in.B->Value) + " out of range");
  const EnumList& list = program_->Enums[e];
  auto i = static_cast<uint64_t>(static_cast<int64_t>(in.C->Value));
  if (i >= list.Values.size()) throw Fault("enum value " + text::Itoa(in.C->Value) + " out of range");
  auto k = static_cast<uint64_t>(list.Values[i].KIndex);
  if (k >= program_->Constants.size()) throw Fault("enum constant out of range");
  set(in.A, program_->Constants[k]);
  return 0;
}

// ---- collections that need the machine ----

int VM::execDeleteField(const Instruction& in) {
  if (in.C != VoidAddress()) set(in.C, Value::Bool(true));
  Value sa, sb;
  // Held: the removed entry may be the object's last holder.
  Value obj = get(in.A, sa);
  MapValue* m = obj.mapValue();
  if (!m) return 0;
  if (m->Frozen) {
    thrown_ = newError("object is readonly");
    return 3;
  }
  m->Delete(NormalizeMapKey(get(in.B, sb)));
  return 0;
}

int VM::execMergeMap(const Instruction& in) {
  Value sa, sb;
  Value target = get(in.A, sa);
  Value source = get(in.B, sb);
  MapValue* m = target.mapValue();
  if (!m) {
    thrown_ = newError(text::Sprintf("Expected map as merge target, got %v", target.TypeName()));
    return 3;
  }
  if (source.type() == Type::Null || source.type() == Type::Undefined) return 0;
  MapValue* src = source.mapValue();
  if (!src) {
    thrown_ = newError(text::Sprintf("Expected map as merge source, got %v", source.TypeName()));
    return 3;
  }
  if (src == m) return 0;
  std::vector<Value> keys = src->Keys();
  std::vector<Value> values = src->Values();
  if (src->HasAccessors()) {
    if (auto r = PropertyValues(*this, source, values); !r) {
      thrown_ = WrapError(r.error());
      return 3;
    }
  }
  for (size_t i = 0; i < keys.size(); i++) {
    if (!m->Set(keys[i], std::move(values[i]))) {
      thrown_ = newError("the object has too many entries");
      return 3;
    }
  }
  return 0;
}

int VM::execValues(const Instruction& in) {
  Value sb;
  Value v = get(in.B, sb);
  if (MapValue* m = v.mapValue()) {
    std::vector<Value> values = m->Values();
    if (m->HasAccessors()) {
      if (auto r = PropertyValues(*this, v, values); !r) {
        thrown_ = WrapError(r.error());
        return 3;
      }
    }
    set(in.A, Value::NewArrayValues(std::move(values)));
    return 0;
  }
  if (v.type() == Type::Object && v.hostObject() && v.hostObject()->answers(HostObject::kEnumerable)) {
    auto r = v.hostObject()->Values();
    if (!r) {
      thrown_ = newError(text::Sprintf("Enumerable error: %v", r.error().Text()));
      return 3;
    }
    set(in.A, Value::NewArrayValues(std::move(*r)));
    return 0;
  }
  auto r = valuesOf(v);
  if (!r) {
    thrown_ = newError(r.error().Text());
    return 3;
  }
  set(in.A, std::move(*r));
  return 0;
}

int VM::execKeys(const Instruction& in) {
  Value sb;
  Value v = get(in.B, sb);
  auto r = keysOf(v, *program_);
  if (!r) {
    thrown_ = newError(r.error().Text());
    return 3;
  }
  set(in.A, std::move(*r));
  return 0;
}

int VM::execLength(const Instruction& in) {
  Value sb;
  auto r = lengthOf(get(in.B, sb));
  if (!r) {
    thrown_ = newError(r.error().Text());
    return 3;
  }
  set(in.A, std::move(*r));
  return 0;
}

}  // namespace vesk::vm
