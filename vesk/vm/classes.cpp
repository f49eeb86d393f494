#include "vesk/vm/classes.h"

#include <mutex>

#include "vesk/text/gofmt.h"
#include "vesk/vm/callables.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {

namespace {

Error fail(std::string message) { return errorx::New(std::move(message)); }

// Builds the lookups of class index; the caller holds the program's lock.
// depth bounds a corrupt, cyclic base chain.
Result<ClassInfo*> buildLocked(const Program& program, int64_t index, size_t depth) {
  if (index < 0 || static_cast<uint64_t>(index) >= program.Classes.size()) {
    return std::unexpected(fail(text::Sprintf("class index %d out of range", index)));
  }
  if (depth > program.Classes.size()) return std::unexpected(fail("cyclic class chain"));
  // Lookups are built once and kept with the class record; the record is
  // the program's, the cache a machine detail.
  auto& cls = const_cast<Class&>(program.Classes[static_cast<size_t>(index)]);
  if (cls.lookups) return static_cast<ClassInfo*>(cls.lookups.get());
  if (cls.Base >= 0) VOK_TRY(buildLocked(program, cls.Base, depth + 1));

  auto info = std::make_shared<ClassInfo>();
  info->index = index;
  info->base = cls.Base;
  info->name = cls.Name;
  auto fnIndex = [&](int64_t f) -> Result<const Function*> {
    if (f < 0 || static_cast<uint64_t>(f) >= program.Functions.size() || !program.Functions[static_cast<size_t>(f)]) {
      return std::unexpected(fail(text::Sprintf("function index %d out of range", f)));
    }
    return program.Functions[static_cast<size_t>(f)].get();
  };
  for (int64_t f : cls.Functions) info->funcByName[VOK_TRY(fnIndex(f))->Name] = f;
  for (int64_t f : cls.Getters) info->getByName[VOK_TRY(fnIndex(f))->Name] = f;
  for (int64_t f : cls.Setters) info->setByName[VOK_TRY(fnIndex(f))->Name] = f;

  // Members along the chain: nearest class wins, own fields first.
  int32_t slot = 0;
  bool first = true;
  for (int64_t ci = index; ci >= 0;) {
    if (info->chain.size() > program.Classes.size()) return std::unexpected(fail("cyclic class chain"));
    info->chain.push_back(ci);
    const Class& c = program.Classes[static_cast<size_t>(ci)];
    const ClassInfo* ci_info = ci == index ? info.get() : static_cast<const ClassInfo*>(c.lookups.get());
    for (const auto& [name, f] : ci_info->funcByName) {
      if (name == "constructor" && !first) continue;
      ClassMember& m = info->members[name];
      if (m.fn < 0) m.fn = f;
    }
    for (const auto& [name, f] : ci_info->getByName) {
      ClassMember& m = info->members[name];
      if (m.get < 0) m.get = f;
    }
    for (const auto& [name, f] : ci_info->setByName) {
      ClassMember& m = info->members[name];
      if (m.set < 0) m.set = f;
    }
    for (const Field& fd : c.Fields) {
      ClassMember& m = info->members[fd.Name];
      if (!m.field) {
        m.field = true;
        m.fieldExported = fd.Exported;
        m.slot = slot++;
      }
    }
    if (c.Base < 0) info->nativeBase = c.NativeBase;
    first = false;
    ci = c.Base;
    if (ci >= 0 && static_cast<uint64_t>(ci) >= program.Classes.size()) {
      return std::unexpected(fail(text::Sprintf("class index %d out of range", ci)));
    }
  }
  info->slots = slot;
  for (const auto& [name, m] : info->members) info->memberList.emplace_back(name, &m);
  if (const ClassMember* m = info->member("constructor")) info->ctor = m->fn;
  cls.lookups = info;
  return info.get();
}

const Function* functionAt(const Program& p, int64_t i) {
  if (i < 0 || static_cast<uint64_t>(i) >= p.Functions.size()) return nullptr;
  return p.Functions[static_cast<size_t>(i)].get();
}

}  // namespace

Result<const ClassInfo*> classInfo(const Program& program, int64_t index) {
  std::lock_guard lock(const_cast<Program&>(program).mu_);
  return VOK_TRY(buildLocked(program, index, 0));
}

// ---- Instance ----

Instance::Instance(const ClassInfo* info, const Program* program)
    : info_(info), program_(program), fields_(inline_) {
  if (info->slots > kInline) {
    outOfLine_ = std::make_unique<Value[]>(static_cast<size_t>(info->slots));
    fields_ = outOfLine_.get();
  }
}

Instance::~Instance() = default;

void Instance::Children(ChildVisitor& v) {
  for (int32_t i = 0; i < info_->slots; i++) v.Visit(fields_[i]);
  if (extra_) {
    for (auto& entry : *extra_) v.Visit(entry.second);
  }
  v.Visit(native_);
}

std::string Instance::TypeName() const { return "object"; }

bool Instance::scriptMember(std::string_view name) const {
  return info_->member(name) || (extra_ && extra_->contains(name));
}

bool Instance::fieldValue(std::string_view name, Value& out) const {
  const ClassMember* m = info_->member(name);
  if (m && m->slot >= 0) {
    out = fields_[m->slot];
    return true;
  }
  if (extra_) {
    auto it = extra_->find(name);
    if (it != extra_->end()) {
      out = it->second;
      return true;
    }
  }
  return false;
}

void Instance::setFieldValue(std::string_view name, Value v) {
  const ClassMember* m = info_->member(name);
  if (m && m->slot >= 0) {
    fields_[m->slot] = std::move(v);
    return;
  }
  if (!extra_) extra_ = std::make_unique<NameMap<Value>>();
  (*extra_)[std::string(name)] = std::move(v);
}

int64_t Instance::PropertyGetter(std::string_view name) const {
  const ClassMember* m = info_->member(name);
  return m ? m->get : -1;
}

int64_t Instance::PropertySetter(std::string_view name) const {
  const ClassMember* m = info_->member(name);
  return m ? m->set : -1;
}

Value Instance::GetMethod(std::string_view name) {
  HostObject* h = native_.hostObject();
  if (!h || scriptMember(name) || !h->answers(kCallable)) return Value();
  return h->GetMethod(name);
}

Result<Value> Instance::GetField(std::string_view name, VM& vm) { return getMember(info_->member(name), name, vm); }

Result<Value> Instance::getMember(const ClassMember* m, std::string_view name, VM& vm) {
  if (m && m->fn >= 0) {
    const Function* f = functionAt(*program_, m->fn);
    if (!(f && f->Exported) && !vm.insideClassChain(*info_)) {
      return std::unexpected(vm.newError(text::Sprintf("nonexistent or private method %s", name)));
    }
    return Value::Object(new Method(retainedValue(this, ObjectKind::Instance), m->fn, nullptr),
                         ObjectKind::Method);
  }
  HostObject* h = native_.hostObject();
  if (h && !m && !(extra_ && extra_->contains(name)) && h->answers(kFieldGetter)) return h->GetField(name, vm);
  if (m && m->field) {
    if (!m->fieldExported && !vm.insideClassChain(*info_)) {
      return std::unexpected(vm.newError(text::Sprintf("nonexistent or private field %s", name)));
    }
    return fields_[m->slot];
  }
  // Names kept in extra are the class chain's own: inside code reads them,
  // outside code still sees undefined.
  if (extra_ && vm.insideClassChain(*info_)) {
    auto it = extra_->find(name);
    if (it != extra_->end()) return it->second;
  }
  return Value::Undefined();
}

Result<void> Instance::SetField(std::string_view name, const Value& v, VM& vm) {
  return setMember(info_->member(name), name, v, vm);
}

Result<void> Instance::setMember(const ClassMember* m, std::string_view name, const Value& v, VM& vm) {
  HostObject* h = native_.hostObject();
  if (h && !m && !(extra_ && extra_->contains(name))) {
    if (h->answers(kFieldSetter)) return h->SetField(name, v, vm);
    return std::unexpected(vm.newError(text::Sprintf("%s can't be set on this object", name)));
  }
  bool declared = m && m->field;
  if ((!declared || !m->fieldExported) && !vm.insideClassChain(*info_)) {
    return std::unexpected(vm.newError(text::Sprintf("nonexistent or private field %s", name)));
  }
  if (frozen_) return std::unexpected(vm.newError("object is readonly"));
  if (declared) {
    fields_[m->slot] = v;
    return {};
  }
  if (!extra_) extra_ = std::make_unique<NameMap<Value>>();
  (*extra_)[std::string(name)] = v;
  return {};
}

Result<void> Instance::shadows(const Value& host, std::string_view base, VM& vm) const {
  HostObject* h = host.hostObject();
  if (!h) return {};
  auto hasMethod = [&](std::string_view n) { return h->answers(kCallable) && !h->GetMethod(n).IsNil(); };
  auto hasField = [&](std::string_view n) {
    if (!h->answers(kFieldGetter)) return false;
    auto r = h->GetField(n, vm);
    return r.has_value() && r->type() != Type::Undefined;
  };
  auto clash = [&](std::string_view n) {
    return std::unexpected(
        vm.newError(text::Sprintf("%s is %s's own: a class that extends it does not declare it again", n, base)));
  };
  for (int64_t ci : info_->chain) {
    const Class& c = program_->Classes[static_cast<size_t>(ci)];
    for (const Field& f : c.Fields) {
      if (hasMethod(f.Name) || hasField(f.Name)) return clash(f.Name);
    }
    auto fnName = [&](int64_t i) -> std::string_view {
      const Function* f = functionAt(*program_, i);
      return f ? std::string_view(f->Name) : std::string_view();
    };
    for (int64_t i : c.Functions) {
      std::string_view n = fnName(i);
      if (n == "constructor" || n.empty()) continue;
      if (!hasMethod(n) && hasField(n)) return clash(n);
    }
    for (const auto* list : {&c.Getters, &c.Setters}) {
      for (int64_t i : *list) {
        std::string_view n = fnName(i);
        if (!n.empty() && (hasMethod(n) || hasField(n))) return clash(n);
      }
    }
  }
  return {};
}

// ---- class values and accessors ----

std::string ClassValue::String() const {
  if (Prog && Index >= 0 && static_cast<uint64_t>(Index) < Prog->Classes.size()) {
    return "class " + Prog->Classes[static_cast<size_t>(Index)].Name;
  }
  return "class";
}

ClassValue* classValueOf(const Value& v) {
  if (v.type() != Type::Object || v.objectKind() != ObjectKind::Host) return nullptr;
  return dynamic_cast<ClassValue*>(v.hostObject());
}

std::string Accessor::String() const {
  bool g = Get.type() != Type::Undefined;
  bool s = Set.type() != Type::Undefined;
  if (!g) return "[Setter]";
  if (!s) return "[Getter]";
  return "[Getter/Setter]";
}

Result<std::string> Accessor::MarshalJSON() const {
  return std::unexpected(errorx::Errorf(
      "JSON: property %q has a getter, which runs only with the script's VM (JSON.stringify, Json.marshal)", key));
}

Accessor* accessorOf(const Value& v) {
  if (v.type() != Type::Object || v.objectKind() != ObjectKind::Host) return nullptr;
  return dynamic_cast<Accessor*>(v.hostObject());
}

}  // namespace vesk::vm
