// The freezing walk and the VM's sharing entry points.
#include "vesk/vm/share.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <typeinfo>

#include "vesk/vm/callables.h"
#include "vesk/vm/classes.h"
#include "vesk/vm/mapset.h"
#include "vesk/vm/memwalk.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {

namespace {

// The walk visits slots in place: the containers it passes through are
// private to this thread or frozen, so their slots stay put while it runs.
// Values that may change under it (a shared cell's, a shared collection's
// snapshot, what other host objects report) are copied into keep_ first.
class Walker final : public ChildVisitor {
 public:
  static constexpr size_t kAhead = 8;

  Walker(VisitedSet& seen, bool collections, std::vector<Value>* pinned)
      : seen_(seen), collections_(collections), pinned_(pinned) {}

  void Visit(Value& v) override { pushCopy(v); }
  void Visit(const Value& v) override { pushCopy(v); }

  // Breadth first: the list says which objects come next, so their
  // headers and slots are fetched ahead of the walk, which is bound by
  // memory latency rather than work.
  void run(const Value& root) {
    push(root);
    for (size_t i = 0; i < work_.size(); i++) {
      if (i + 2 * kAhead < work_.size()) __builtin_prefetch(work_[i + 2 * kAhead].v->pointer(), 1);
      if (i + kAhead < work_.size()) prefetchSlots(*work_[i + kAhead].v);
      if (i + kAhead / 2 < work_.size()) prefetchChildren(*work_[i + kAhead / 2].v);
      Item it = work_[i];
      step(*it.v, it.pinnable);
    }
  }

 private:
  struct Item {
    const Value* v;
    bool pinnable;
  };

  static HeapObject* heap(const Value& v) { return static_cast<HeapObject*>(const_cast<void*>(v.pointer())); }

  // Each object goes on the work list once, when first met. pinnable is
  // false for values the program does not own alone (a host source table
  // may back maps of other programs): those are shared.
  [[gnu::always_inline]] void push(const Value& v, bool pinnable = true) {
    if (!v.counted() || !v.pointer()) return;
    // Strings and bytes hold nothing, and marking one twice is harmless:
    // they are marked at once, without the visited set.
    HeapObject* h = heap(v);
    if (v.type() == Type::String || v.type() == Type::Bytes) return mark(v, h, pinnable);
    // A private object with one holder is met once, through that holder:
    // it needs no place in the visited set.
    if ((!(h->flags & (HeapObject::kShared | HeapObject::kPinned)) && h->rc == 1) || seen_.insert(h).second) {
      work_.push_back({&v, pinnable});
    }
  }

  // The headers of the first few values an array or a map holds, as its
  // strings are marked as soon as they are met.
  static void prefetchChildren(const Value& v) {
    constexpr size_t kMax = 8;
    if (const ArrayObject* a = v.arrayObject()) {
      size_t n = std::min(a->Array.size(), kMax);
      for (size_t i = 0; i < n; i++) {
        if (a->Array[i].counted()) __builtin_prefetch(a->Array[i].pointer(), 1);
      }
    } else if (const MapValue* m = v.mapValue()) {
      const auto& slots = m->Slots();
      size_t n = std::min(slots.size(), kMax / 2);
      for (size_t i = 0; i < n; i++) {
        if (slots[i].k.counted()) __builtin_prefetch(slots[i].k.pointer(), 1);
        if (slots[i].v.counted()) __builtin_prefetch(slots[i].v.pointer(), 1);
      }
    }
  }

  static void prefetchSlots(const Value& v) {
    if (const ArrayObject* a = v.arrayObject()) {
      __builtin_prefetch(a->Array.data());
    } else if (const MapValue* m = v.mapValue()) {
      __builtin_prefetch(m->Slots().data());
    }
  }

  // For values whose slot may change or go away: the walk holds a copy.
  void pushCopy(const Value& v) {
    if (!v.counted()) return;
    if (v.type() == Type::String || v.type() == Type::Bytes) return mark(v, heap(v), true);
    if (seen_.contains(v.pointer())) return;
    keep_.push_back(v);
    push(keep_.back());
  }

  // Takes the object out of its VM's hands. Objects pinned or shared
  // already are only read: other threads may be reading them.
  void mark(const Value& v, HeapObject* h, bool pinnable) {
    if (h->flags & (HeapObject::kShared | HeapObject::kPinned)) return;
    if (!pinned_ || !pinnable) {
      if (h->flags & HeapObject::kTracked) return v.MarkShared();
      h->flags |= HeapObject::kShared;
      return;
    }
    Value keep = v;
    keep.Pin();
    pinned_->push_back(std::move(keep));
  }

  void step(const Value& v, bool pinnable) {
    mark(v, heap(v), pinnable);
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
      case Type::Object: object(v.hostObject()); return;
      default: return;  // strings and bytes hold no values
    }
  }

  void object(HostObject* o) {
    if (!o) return;
    const std::type_info& t = typeid(*o);
    if (t == typeid(Closure)) {
      for (const Value& c : static_cast<Closure*>(o)->closures) push(c);
      return;
    }
    if (t == typeid(Cell)) {
      // Whatever reaches a cell (a closure, a bound method, the global
      // frame) may hand it to another task: it gets its lock, and its value
      // is read under it. A cell that was private until now has no other
      // writer.
      auto* c = static_cast<Cell*>(o);
      if (c->markShared()) {
        push(c->value);
      } else {
        pushCopy(c->getShared());
      }
      return;
    }
    if (t == typeid(Instance)) {
      auto* in = static_cast<Instance*>(o);
      if (!in->IsFrozen()) in->Freeze();
      in->eachField([&](std::string_view, const Value& f) { push(f); });
      push(in->Native());
      return;
    }
    if (auto* c = dynamic_cast<JSCollection*>(o)) {
      if (collections_ && !c->IsFrozen()) c->Freeze();
      c->Share([&](const Value& e) { pushCopy(e); });
      return;
    }
    if (o->ShareHeld(*this)) return;
    // Bound methods reach their receivers and cells, other host objects
    // what they hold.
    o->Children(*this);
  }

  VisitedSet& seen_;
  bool collections_;
  std::vector<Value>* pinned_;
  std::vector<Item> work_;  // grows only: entries point into keep_
  std::deque<Value> keep_;  // stable addresses for the work list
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
    VisitedSet owned;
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

// ---- cells ----

bool Cell::markShared() {
  if (extra.load(std::memory_order_acquire)) return false;
  auto* fresh = new Lock();
  Lock* none = nullptr;
  if (extra.compare_exchange_strong(none, fresh, std::memory_order_acq_rel)) return true;
  delete fresh;
  return false;
}

Value Cell::getShared() const {
  std::lock_guard lock(extra.load(std::memory_order_acquire)->mu);
  return value;
}

void Cell::setShared(Value v) {
  // Freezing walks only what the caller holds; other tasks see v once it
  // is written. Strings and bytes get shared counts.
  if (v.counted()) {
    VisitedSet seen;
    freezeGraph(v, seen, false);
  }
  Value old;
  {
    std::lock_guard lock(extra.load(std::memory_order_acquire)->mu);
    old = std::move(value);
    value = std::move(v);
  }
  // old goes outside the lock: freeing it may free other cells.
}

void Cell::Children(ChildVisitor& v) {
  Lock* l = extra.load(std::memory_order_acquire);
  if (!l) return v.Visit(value);
  std::lock_guard lock(l->mu);
  v.Visit(value);
}

Result<HostData> Cell::Export(int level) const { return ExportLimit(get(), level, kMaxNesting); }

void Closure::MarkShared() {
  for (const Value& c : closures) {
    if (HostObject* o = c.hostObject()) static_cast<Cell*>(o)->markShared();
  }
}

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
