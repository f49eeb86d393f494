// The freezing walk and the VM's sharing entry points.
#include "vesk/vm/share.h"

#include <atomic>

#include "vesk/vm/classes.h"
#include "vesk/vm/mapset.h"
#include "vesk/vm/memwalk.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {

namespace {

class Walker final : public ChildVisitor {
 public:
  Walker(VisitedSet& seen, bool collections, std::vector<Value>* pinned)
      : seen_(seen), collections_(collections), pinned_(pinned) {}

  void Visit(Value& v) override { push(v); }
  void Visit(const Value& v) override { push(v); }

  void run(const Value& root) {
    push(root);
    while (!work_.empty()) {
      auto [v, pinnable] = std::move(work_.back());
      work_.pop_back();
      step(v, pinnable);
    }
  }

 private:
  // pinnable is false for values the program does not own alone (a host
  // source table may back maps of other programs): those are shared.
  void push(const Value& v, bool pinnable = true) {
    if (v.counted() && v.pointer() && !seen_.contains(v.pointer())) work_.emplace_back(v, pinnable);
  }

  // Takes the object out of its VM's hands. Objects pinned or shared
  // already are only read: other threads may be reading them.
  void mark(const Value& v, bool pinnable) {
    auto* h = static_cast<const HeapObject*>(v.pointer());
    if (h->flags & (HeapObject::kShared | HeapObject::kPinned)) return;
    if (!pinned_ || !pinnable) {
      v.MarkShared();
      return;
    }
    Value keep = v;
    keep.Pin();
    pinned_->push_back(std::move(keep));
  }

  void step(const Value& v, bool pinnable) {
    if (!seen_.insert(v.pointer()).second) return;
    mark(v, pinnable);
    switch (v.type()) {
      case Type::Array: {
        ArrayObject* a = v.arrayObject();
        if (!a->Frozen) a->Freeze();
        for (const Value& e : a->Array) push(e);
        return;
      }
      case Type::Map: {
        MapValue* m = v.mapValue();
        if (!m->Frozen) m->Freeze();
        for (const auto& slot : m->Slots()) {
          if (!slot.live) continue;
          push(slot.k);
          push(slot.v);
        }
        if (const auto* src = m->Source()) {
          for (const auto& [k, e] : *src) push(e, false);
        }
        return;
      }
      case Type::Object: {
        HostObject* o = v.hostObject();
        if (!o) return;
        if (auto* in = dynamic_cast<Instance*>(o)) {
          if (!in->IsFrozen()) in->Freeze();
          in->eachField([&](std::string_view, const Value& f) { push(f); });
          push(in->Native());
          return;
        }
        if (auto* c = dynamic_cast<JSCollection*>(o)) {
          if (collections_ && !c->IsFrozen()) c->Freeze();
          c->Share([&](const Value& e) { push(e); });
          return;
        }
        // Closures reach their cells, cells their values, bound methods
        // their receivers.
        o->Children(*this);
        return;
      }
      default: return;  // strings and bytes hold no values
    }
  }

  VisitedSet& seen_;
  bool collections_;
  std::vector<Value>* pinned_;
  std::vector<std::pair<Value, bool>> work_;
};

// Calls f on every value an object holds: f(Value&) for slots that may be
// cleared, f(const Value&) for the rest.
template <class F>
void eachSlot(HeapObject* h, F&& f) {
  switch (static_cast<Type>(h->kind)) {
    case Type::Array:
      for (Value& e : static_cast<ArrayObject*>(h)->Array) f(e);
      return;
    case Type::Map:
      for (const auto& slot : static_cast<MapValue*>(h)->Slots()) {
        f(slot.k);
        f(slot.v);
      }
      return;
    case Type::Object: {
      auto* o = static_cast<HostObject*>(h);
      struct Each final : ChildVisitor {
        F& f;
        explicit Each(F& fn) : f(fn) {}
        void Visit(Value& v) override { f(v); }
        void Visit(const Value& v) override { f(v); }
      } each(f);
      o->Children(each);
      return;
    }
    default: return;
  }
}

// The pinned objects of a program's frozen globals. Pinned objects ignore
// counts, so on release the references among them are counted afresh:
// each becomes an ordinary object held by this list and by the listed
// objects that point to it; clearing the slots that can be cleared breaks
// cycles; dropping the list then frees each object after everything that
// points to it.
struct FrozenPins {
  std::vector<Value> objects;

  ~FrozenPins() {
    std::unordered_set<const void*> owned;
    for (const Value& v : objects) owned.insert(v.pointer());
    auto heap = [](const Value& v) { return const_cast<HeapObject*>(static_cast<const HeapObject*>(v.pointer())); };
    for (const Value& v : objects) {
      HeapObject* h = heap(v);
      h->flags &= static_cast<uint8_t>(~HeapObject::kPinned);
      h->rc = 1;
    }
    for (const Value& v : objects) {
      eachSlot(heap(v), [&](const Value& c) {
        if (c.counted() && owned.contains(c.pointer())) heap(c)->rc++;
      });
    }
    struct Clear {
      void operator()(Value& c) const { c = Value(); }
      void operator()(const Value&) const {}
    };
    for (const Value& v : objects) {
      HeapObject* h = heap(v);
      if (h->kind == static_cast<uint8_t>(Type::Map)) {
        static_cast<MapValue*>(h)->Clear();
      } else if (h->kind == static_cast<uint8_t>(Type::Array)) {
        std::vector<Value> gone = std::move(static_cast<ArrayObject*>(h)->Array);
      } else {
        eachSlot(h, Clear{});
      }
    }
    objects.clear();
  }
};

}  // namespace

void freezeGraph(const Value& v, VisitedSet& visited, bool collections) {
  if (!v.counted()) return;
  Walker(visited, collections, nullptr).run(v);
}

void freezeGraphPinned(const Value& v, VisitedSet& visited, std::vector<Value>& pinned) {
  if (!v.counted()) return;
  Walker(visited, true, &pinned).run(v);
}

void VM::FreezeGlobalGraph() {
  VisitedSet seen;
  std::vector<Value> pinned;
  for (const Value& v : *globals_) freezeGraphPinned(v, seen, pinned);
  // Cells of the global code that closures captured.
  if (!callStack_.empty() && callStack_[0]) {
    for (const Value& c : callStack_[0]->cells) freezeGraphPinned(c, seen, pinned);
  }
  std::lock_guard lock(program_->mu_);
  if (!program_->frozenPinned) program_->frozenPinned = std::make_shared<FrozenPins>();
  auto& owned = static_cast<FrozenPins*>(program_->frozenPinned.get())->objects;
  owned.insert(owned.end(), std::make_move_iterator(pinned.begin()), std::make_move_iterator(pinned.end()));
  // What the frozen globals reach belongs to the program from now on,
  // objects shared before the freeze (and so not pinned) included: memory
  // walks of its VMs leave it out.
  program_->frozenOwned.store(memWalk(true).collectGlobals(*this), std::memory_order_release);
}

void VM::Share(std::span<const Value> values) {
  VisitedSet seen;
  bool expected = false;
  // Exactly one VM of the program shares the globals.
  if (!program_->globalsShared.load(std::memory_order_acquire) &&
      program_->globalsShared.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
    for (const Value& v : *globals_) freezeGraph(v, seen, false);
    if (!callStack_.empty() && callStack_[0]) {
      for (const Value& c : callStack_[0]->cells) freezeGraph(c, seen, false);
    }
  }
  for (const Value& v : values) freezeGraph(v, seen, false);
}

void VM::shareGlobal(const Value& v) {
  if (!v.counted() || !program_->globalsShared.load(std::memory_order_acquire)) return;
  // Strings and bytes only get shared counts: other VMs copy them.
  VisitedSet seen;
  freezeGraph(v, seen, false);
}

}  // namespace vesk::vm
