// The records of the object model: script class lookups built once per
// class, instances with their slot storage, class values, and the accessor
// properties of script objects.
//
// Thread-safety: a ClassInfo is built once (under the program's lock) and
// read-only afterwards, so VMs running clones of one program share it. An
// Instance, ClassValue or Accessor belongs to the VM that made it until it
// is frozen or shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/program.h"
#include "vesk/value.h"
#include "vesk/vm/json.h"

namespace vesk::vm {

class VM;

// Heterogeneous lookups: a string_view finds a std::string key without
// building one.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
template <class T>
using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

// One name along a class chain: its method, getter, setter and field.
struct ClassMember {
  int64_t fn = -1;
  int64_t get = -1;
  int64_t set = -1;
  bool field = false;          // a declared field
  bool fieldExported = false;  // open to code outside the chain
  int32_t slot = -1;
};

// The lookups of one class, built once.
struct ClassInfo {
  // Copies, not pointers into the program: a program copy may share this
  // record and outlive the program it was built from.
  int64_t index = 0;
  int64_t base = -1;
  std::string name;
  NameMap<int64_t> funcByName;  // own methods, constructor included
  NameMap<int64_t> getByName;   // own getters
  NameMap<int64_t> setByName;   // own setters
  NameMap<ClassMember> members;
  // The same members in a flat list: small classes are scanned, which is
  // faster than hashing the name.
  std::vector<std::pair<std::string_view, const ClassMember*>> memberList;
  int32_t slots = 0;
  int64_t ctor = -1;           // the "constructor" member's method
  std::vector<int64_t> chain;  // this class, then its bases
  std::string nativeBase;      // of the chain's root class, if any
  const ClassMember* member(std::string_view name) const {
    if (memberList.size() <= 8) {
      for (const auto& [n, m] : memberList) {
        if (n.size() != name.size()) continue;
        size_t i = 0;
        while (i < n.size() && n[i] == name[i]) i++;
        if (i == n.size()) return m;
      }
      return nullptr;
    }
    auto it = members.find(name);
    return it == members.end() ? nullptr : &it->second;
  }
};

// The lookups of class index of program, built on first use. A bad index
// or a cyclic base chain answers an error.
Result<const ClassInfo*> classInfo(const Program& program, int64_t index);

// An object of a script class.
class Instance final : public HostObject {
 public:
  static constexpr int kInline = 4;
  Instance(const ClassInfo* info, const Program* program);
  ~Instance() override;

  std::string TypeName() const override;
  std::string String() const override { return "[" + info_->name + "]"; }
  uint32_t protocols() const override { return kCallable | kFieldGetter | kFieldSetter | kFreezable; }
  Value GetMethod(std::string_view name) override;
  Result<Value> GetField(std::string_view name, VM& vm) override;
  Result<void> SetField(std::string_view name, const Value& v, VM& vm) override;
  // The same with the member already looked up (null: no member).
  Result<Value> getMember(const ClassMember* m, std::string_view name, VM& vm);
  Result<void> setMember(const ClassMember* m, std::string_view name, const Value& v, VM& vm);
  void Freeze() override { frozen_ = true; }
  bool IsFrozen() const override { return frozen_; }
  // The slots, the extra names and the host object.
  void Children(ChildVisitor& v) override;

  const ClassInfo& info() const { return *info_; }
  const Program* program() const { return program_; }
  const Value& Native() const { return native_; }
  void setNative(Value v) { native_ = std::move(v); }
  int32_t slotCount() const { return info_->slots; }
  Value& slot(int32_t i) { return fields_[i]; }
  const Value& slot(int32_t i) const { return fields_[i]; }
  const NameMap<Value>* extra() const { return extra_.get(); }

  // Whether the class chain declares name or extra holds it.
  bool scriptMember(std::string_view name) const;
  // Unchecked reads and writes (debugger, tests): no privacy, no freezing.
  bool fieldValue(std::string_view name, Value& out) const;
  void setFieldValue(std::string_view name, Value v);
  // Declared fields class by class up the chain, then extra.
  template <class F>
  void eachField(F&& visit) const {
    std::vector<bool> seen(static_cast<size_t>(info_->slots));
    for (int64_t ci : info_->chain) {
      const Class& c = program_->Classes[static_cast<size_t>(ci)];
      for (const Field& f : c.Fields) {
        const ClassMember* m = info_->member(f.Name);
        if (!m || m->slot < 0 || seen[static_cast<size_t>(m->slot)]) continue;
        seen[static_cast<size_t>(m->slot)] = true;
        visit(std::string_view(f.Name), fields_[m->slot]);
      }
    }
    if (extra_) {
      for (const auto& [k, v] : *extra_) visit(std::string_view(k), v);
    }
  }
  // The getter or setter of name along the chain, or -1.
  int64_t PropertyGetter(std::string_view name) const;
  int64_t PropertySetter(std::string_view name) const;
  // A clash between the script chain and the host object its base made.
  Result<void> shadows(const Value& host, std::string_view base, VM& vm) const;

 private:
  const ClassInfo* info_;
  const Program* program_;
  Value* fields_;
  Value inline_[kInline];
  std::unique_ptr<Value[]> outOfLine_;
  std::unique_ptr<NameMap<Value>> extra_;
  Value native_;
  bool frozen_ = false;
};

// A class as a value: what a class name reads as.
class ClassValue final : public HostObject {
 public:
  ClassValue(const Program* program, int64_t index) : Prog(program), Index(index) {}
  std::string TypeName() const override { return "Class"; }
  std::string String() const override;
  bool IsFunction() const override { return true; }
  const Program* const Prog;
  const int64_t Index;
};

// An accessor property of a script object. Written as JSON it refuses: a
// getter runs only with the script's VM, which the writer reaches through
// the map that holds the accessor. Exported, it is its text form.
class Accessor final : public HostObject, public JSONMarshaler, public Exporter {
 public:
  explicit Accessor(std::string key) : key(std::move(key)) {}
  std::string TypeName() const override { return "Accessor"; }
  std::string String() const override;
  void Children(ChildVisitor& v) override {
    v.Visit(Get);
    v.Visit(Set);
  }
  Result<std::string> MarshalJSON() const override;
  Result<HostData> Export(int) const override { return HostData(String()); }
  Value Get = Value::Undefined();
  Value Set = Value::Undefined();
  const std::string key;
};

// The accessor a value holds, or null.
Accessor* accessorOf(const Value& v);

// A new object value over an object that already has holders: takes a
// reference of its own.
inline Value retainedValue(HostObject* o, ObjectKind kind) { return Value::Retained(o, kind); }

// The instance an object value holds, or null.
inline Instance* instanceOf(const Value& v) {
  return v.type() == Type::Object && v.objectKind() == ObjectKind::Instance && v.hostObject()
             ? static_cast<Instance*>(v.hostObject())
             : nullptr;
}

// The class value an object value holds, or null.
ClassValue* classValueOf(const Value& v);

// ---- host entry points ----

// An instance of class index of program with null slots; no constructor
// runs.
Result<Value> makeInstance(const Program& program, int64_t index);

// The value of a map entry for host callers: an accessor's getter runs to
// completion on vm (this = obj); any other value comes back unchanged.
Result<Value> PropertyValue(VM& vm, const Value& obj, const Value& v);
// PropertyValue of every element, in place; stops at the first error.
Result<void> PropertyValues(VM& vm, const Value& obj, std::vector<Value>& values);
// Writes key of the map obj, running a setter when the key holds an
// accessor. No frozen checks: callers make them.
Result<void> SetPropertyValue(VM& vm, const Value& obj, const Value& key, const Value& v);
// A new instance of the class named className, its constructor run.
Result<Value> NewInstance(VM& vm, std::string_view className, std::span<const Value> args);

}  // namespace vesk::vm
