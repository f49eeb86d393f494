// Detach: a copy of a value graph that no program owns. Copies are made
// empty when first met and filled from a work list, so deep and cyclic
// graphs need no recursion and each object is copied once.
#include "vesk/vm/detach.h"

#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "vesk/vm/classes.h"
#include "vesk/vm/mapset.h"

namespace vesk::vm {

namespace {

bool pinned(const Value& v) {
  return v.counted() && (static_cast<const HeapObject*>(v.pointer())->flags & HeapObject::kPinned);
}

[[gnu::cold]] Error refusedFunction(const Value& v) {
  return errorx::Errorf("detach: a function can't be kept past its program (%s)", v.TypeName());
}

// Whether a host object holds anything that would have to be copied.
class HoldsProgramValues final : public ChildVisitor {
 public:
  void Visit(Value& v) override { Visit(static_cast<const Value&>(v)); }
  void Visit(const Value& v) override {
    if (found) return;
    switch (v.type()) {
      case Type::Func:
      case Type::NativeFunc:
      case Type::Array:
      case Type::Map:
      case Type::Object: found = true; return;
      case Type::String:
      case Type::Bytes: found = pinned(v); return;
      default: found = !v.NotDeclaredName().empty(); return;
    }
  }
  bool found = false;
};

class Detacher {
 public:
  Result<Value> run(const Value& root) {
    Result<Value> out = copyOf(root);
    while (out && !work_.empty()) {
      auto [from, to] = std::move(work_.back());
      work_.pop_back();
      if (auto r = fill(from, to); !r) out = std::unexpected(r.error());
    }
    if (!out) dropCopies();
    return out;
  }

 private:
  // The copy of v: a scalar or kept value itself, else a copy that fill
  // completes later.
  Result<Value> copyOf(const Value& v) {
    switch (v.type()) {
      case Type::Undefined:
        // The not-declared marker points into the program's constants.
        return v.NotDeclaredName().empty() ? v : Value::Undefined();
      case Type::Func:
      case Type::NativeFunc: return std::unexpected(refusedFunction(v));
      case Type::String:
        if (!pinned(v)) return v;
        return remember(v, Value::String(std::string(v.Str())), false);
      case Type::Bytes:
        if (!pinned(v)) return v;
        return remember(v, Value::Bytes(v.bytesRep()->data), false);
      case Type::Array: return remember(v, Value::NewArrayValues({}), true);
      case Type::Map: return remember(v, Value::NewMap(v.mapValue()->Len()), true);
      case Type::Object: return copyObject(v);
      default: return v;  // null, numbers, booleans, runes, enums
    }
  }

  Result<Value> copyObject(const Value& v) {
    HostObject* o = v.hostObject();
    if (!o) return v;
    if (o->IsFunction() || accessorOf(v)) return std::unexpected(refusedFunction(v));
    if (const Instance* in = instanceOf(v)) {
      return std::unexpected(
          errorx::Errorf("detach: an instance of class %s can't be kept past its program", in->info().name));
    }
    if (auto* c = dynamic_cast<JSCollection*>(o)) {
      HostObject* made = dynamic_cast<JSSet*>(c) ? static_cast<HostObject*>(new JSSet()) : new JSMap();
      return remember(v, Value::Object(made, ObjectKind::Host), true);
    }
    if (pinned(v)) {
      return std::unexpected(errorx::Errorf("detach: a %s owned by its program can't be copied", o->TypeName()));
    }
    HoldsProgramValues holds;
    o->Children(holds);
    if (holds.found) {
      return std::unexpected(errorx::Errorf("detach: a %s that holds script values can't be copied", o->TypeName()));
    }
    return v;
  }

  // Records the copy of v (seen again, v gives the same copy); containers
  // go on the work list to be filled.
  Result<Value> remember(const Value& v, Value copy, bool container) {
    auto [it, fresh] = copies_.try_emplace(v.pointer(), std::move(copy));
    if (fresh && container) work_.emplace_back(v, it->second);
    return it->second;
  }

  // Takes the copy of v from the table when v was met before.
  Result<Value> copyOrSeen(const Value& v) {
    if (v.counted()) {
      auto it = copies_.find(v.pointer());
      if (it != copies_.end()) return it->second;
    }
    return copyOf(v);
  }

  Result<void> fill(const Value& from, const Value& to) {
    switch (from.type()) {
      case Type::Array: {
        // Frozen arrays never change; a private one belongs to this thread.
        const std::vector<Value>& src = from.arrayObject()->Array;
        std::vector<Value>& dst = to.arrayObject()->Array;
        dst.reserve(src.size());
        for (const Value& e : src) dst.push_back(VOK_TRY(copyOrSeen(e)));
        return {};
      }
      case Type::Map: {
        const MapValue& src = *from.mapValue();
        MapValue& dst = *to.mapValue();
        if (const auto* table = src.Source()) {
          for (const auto& [k, e] : *table) dst.SetString(k, VOK_TRY(copyOrSeen(e)));
          return {};
        }
        for (const auto& slot : src.Slots()) {
          if (!slot.live) continue;
          Value k = VOK_TRY(copyOrSeen(slot.k));
          dst.Set(k, VOK_TRY(copyOrSeen(slot.v)));
        }
        return {};
      }
      default: {
        // A Map or Set: a snapshot taken under its read lock.
        auto& src = static_cast<JSCollection&>(*from.hostObject());
        auto& dst = static_cast<JSCollection&>(*to.hostObject());
        if (dynamic_cast<JSSet*>(&src)) {
          for (const Value& k : src.keys()) VOK_CHECK(dst.add(to, VOK_TRY(copyOrSeen(k))));
          return {};
        }
        for (const Value& pair : src.entries()) {
          const std::vector<Value>& kv = pair.arrayObject()->Array;
          Value k = VOK_TRY(copyOrSeen(kv[0]));
          VOK_CHECK(dst.set(to, k, VOK_TRY(copyOrSeen(kv[1]))));
        }
        return {};
      }
    }
  }

  // A refusal leaves half-made copies that may hold each other: emptied,
  // they free with their last holder.
  void dropCopies() {
    work_.clear();
    for (auto& [from, copy] : copies_) {
      if (ArrayObject* a = copy.arrayObject()) {
        std::vector<Value> gone = std::move(a->Array);
      } else if (MapValue* m = copy.mapValue()) {
        m->Clear();
      } else if (auto* c = dynamic_cast<JSCollection*>(copy.hostObject())) {
        (void)c->clear();
      }
    }
    copies_.clear();
  }

  absl::flat_hash_map<const void*, Value> copies_;
  std::vector<std::pair<Value, Value>> work_;
};

}  // namespace

Result<Value> Detach(const Value& v) {
  // The copies are made under a list of their own, which lets go of them
  // when Detach returns: no VM's collector may touch what the host keeps.
  TrackedList own;
  TrackedList::Scope scope(own);
  return Detacher().run(v);
}

}  // namespace vesk::vm
