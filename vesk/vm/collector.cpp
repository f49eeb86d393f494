#include "vesk/vm/collector.h"


namespace vesk::vm {

namespace {

constexpr uint8_t kOffLimits = HeapObject::kShared | HeapObject::kPinned;
constexpr uint8_t kPassFlags = HeapObject::kGcTrial | HeapObject::kGcLive | HeapObject::kGcScanned;
// How far ahead of a walk over an object list the next headers are fetched:
// a pass is bound by memory latency, not by work. The walk that only clears
// flags does so little per object that it must fetch further ahead.
constexpr size_t kAhead = 16;
constexpr size_t kAheadFlagsOnly = 64;

// The object behind v when it takes part in a pass: a counted container
// that is neither shared nor pinned. Strings and bytes hold nothing.
[[gnu::always_inline]] inline HeapObject* participant(const Value& v) {
  if (!v.counted()) return nullptr;
  auto* h = static_cast<HeapObject*>(const_cast<void*>(v.pointer()));
  auto t = static_cast<Type>(h->kind);
  if (t != Type::Array && t != Type::Map && t != Type::Object) return nullptr;
  if (h->flags & kOffLimits) return nullptr;
  return h;
}

// Calls f on every key and value slot of a map, in place: a copy of the
// entries would itself count them. Slots the map keeps for removed entries
// are visited too (whatever they still hold, the map counts). A map over a
// host's source table holds no counts of its own. The map gives its slots
// out read-only; they are written only to empty a garbage map.
template <class F>
void forEachMapSlot(MapValue* m, F&& f) {
  for (auto& slot : const_cast<std::vector<MapValue::Slot>&>(m->Slots())) {
    f(slot.k);
    f(slot.v);
  }
}

template <class F>
class EdgeVisitor final : public ChildVisitor {
 public:
  explicit EdgeVisitor(F& f) : f_(f) {}
  void Visit(Value& v) override { Visit(static_cast<const Value&>(v)); }
  void Visit(const Value& v) override {
    if (HeapObject* c = participant(v)) f_(c);
  }

 private:
  F& f_;
};

// Calls f(child) for every reference h holds to a participant, once per
// reference (an array holding x twice reports it twice, as it counts it twice).
template <class F>
void forEachEdge(HeapObject* h, F&& f) {
  switch (static_cast<Type>(h->kind)) {
    case Type::Array:
      for (const Value& v : static_cast<ArrayObject*>(h)->Array) {
        if (HeapObject* c = participant(v)) f(c);
      }
      return;
    case Type::Map:
      forEachMapSlot(static_cast<MapValue*>(h), [&f](Value& v) {
        if (HeapObject* c = participant(v)) f(c);
      });
      return;
    case Type::Object: {
      EdgeVisitor<F> visitor(f);
      static_cast<HostObject*>(h)->Children(visitor);
      return;
    }
    default: return;
  }
}

// Fetches where an array keeps its elements, ahead of the walk.
void prefetchSlots(HeapObject* h) {
  if (!h) return;
  if (h->kind == static_cast<uint8_t>(Type::Array)) {
    __builtin_prefetch(static_cast<ArrayObject*>(h)->Array.data());
  }
}

// Empties the slots through which a garbage object holds others.
class Clearer final : public ChildVisitor {
 public:
  void Visit(Value& v) override { Value gone = std::move(v); }
  void Visit(const Value&) override {}
};

void clearSlots(HeapObject* h) {
  switch (static_cast<Type>(h->kind)) {
    case Type::Array: {
      std::vector<Value> gone = std::move(static_cast<ArrayObject*>(h)->Array);
      static_cast<ArrayObject*>(h)->Array.clear();
      return;
    }
    case Type::Map:
      // Only the map's destructor runs after this: its index may go stale.
      forEachMapSlot(static_cast<MapValue*>(h), [](Value& v) {
        if (participant(v)) Value gone = std::move(v);
      });
      return;
    case Type::Object: {
      Clearer c;
      static_cast<HostObject*>(h)->Children(c);
      return;
    }
    default: return;
  }
}

}  // namespace

Collector::~Collector() { Collect(); }

int64_t Collector::Collect() {
  // A destructor run by a pass could start another one.
  if (collecting_) return 0;
  collecting_ = true;
  passes_++;
  trialDelete();
  rescueLive();
  int64_t n = freeGarbage();
  list_.ResetMade();
  freed_ += n;
  collecting_ = false;
  return n;
}

uint8_t& Collector::stateOf(HeapObject* h) {
  if (!list_.Holds(h)) return h->flags;
  return state_[GcLinkOf(h)->index];
}

// Step 1: every tracked object, and every participant they reach, loses the
// counts that come from the others. seen_ starts as a copy of the list and
// doubles as the work list; a listed object needs no mark, as it is in
// seen_ from the start.
void Collector::trialDelete() {
  seen_ = list_.Objects();
  listed_ = seen_.size();
  state_.assign(listed_, 0);
  std::vector<HeapObject*> offLimits;
  for (size_t i = 0; i < seen_.size(); i++) {
    if (i + 2 * kAhead < seen_.size()) __builtin_prefetch(seen_[i + 2 * kAhead], 1);
    if (i + kAhead < seen_.size()) prefetchSlots(seen_[i + kAhead]);
    HeapObject* h = seen_[i];
    if (i < listed_ && (h->flags & kOffLimits)) {
      // Shared or pinned without leaving the list: it leaves after the pass.
      offLimits.push_back(h);
      seen_[i] = nullptr;
      continue;
    }
    forEachEdge(h, [this](HeapObject* c) {
      --c->rc;
      if (c->flags & HeapObject::kGcTrial || list_.Holds(c)) return;
      c->flags |= HeapObject::kGcTrial;
      seen_.push_back(c);
    });
  }
  offLimits_.swap(offLimits);
}

// Step 2: what still has a count is held from outside. It lives, and so does
// everything it reaches; each living object gives its counts back. One scan
// in list order does most of it without chasing pointers: a child found
// live before the scan reaches it is handled there; only one found after
// the scan passed it goes on the work list.
void Collector::rescueLive() {
  auto giveBack = [this](HeapObject* x) {
    forEachEdge(x, [this](HeapObject* c) {
      ++c->rc;
      uint8_t& st = stateOf(c);
      if (st & HeapObject::kGcLive) return;
      st |= HeapObject::kGcLive;
      if (st & HeapObject::kGcScanned) work_.push_back(c);
    });
  };
  for (size_t i = 0; i < seen_.size(); i++) {
    if (i + 2 * kAhead < seen_.size()) __builtin_prefetch(seen_[i + 2 * kAhead], 1);
    if (i + kAhead < seen_.size()) prefetchSlots(seen_[i + kAhead]);
    HeapObject* h = seen_[i];
    if (!h) continue;
    uint8_t& st = i < listed_ ? state_[i] : h->flags;
    st |= HeapObject::kGcScanned;
    if (!(st & HeapObject::kGcLive)) {
      if (h->rc == 0) continue;  // for now: a later object may reach it
      st |= HeapObject::kGcLive;
    }
    giveBack(h);
    while (!work_.empty()) {
      HeapObject* x = work_.back();
      work_.pop_back();
      giveBack(x);
    }
  }
}

// Step 3: the rest is garbage. Its counts are made whole again, then each
// garbage object is held while all of them let go of what they hold, and
// the holds are dropped: the cycles are broken, so counts free them all.
int64_t Collector::freeGarbage() {
  std::vector<HeapObject*>& garbage = work_;
  garbage.clear();
  int64_t live = 0;
  for (size_t i = 0; i < listed_; i++) {
    HeapObject* h = seen_[i];
    if (!h) continue;
    if (state_[i] & HeapObject::kGcLive) {
      live++;
    } else {
      garbage.push_back(h);
    }
  }
  for (size_t i = listed_; i < seen_.size(); i++) {
    HeapObject* h = seen_[i];
    bool alive = h->flags & HeapObject::kGcLive;
    h->flags &= static_cast<uint8_t>(~kPassFlags);
    if (!alive) {
      garbage.push_back(h);
      continue;
    }
    // A survivor made outside any run joins the list: cycles it forms later
    // are found even when no listed object reaches them.
    if (!(h->flags & HeapObject::kTracked)) list_.Track(h);
    live++;
  }
  live_ = live;
  seen_.clear();
  // List positions may change from here on.
  for (HeapObject* h : offLimits_) TrackedList::Untrack(h);
  offLimits_.clear();
  if (garbage.empty()) return 0;
  for (HeapObject* g : garbage) {
    forEachEdge(g, [](HeapObject* c) { ++c->rc; });
  }
  for (HeapObject* g : garbage) ++g->rc;
  for (HeapObject* g : garbage) clearSlots(g);
  // A destructor may allocate, and so track, or even reach Collect (which
  // refuses): the list may change, the garbage list may not.
  std::vector<HeapObject*> held;
  held.swap(garbage);
  for (HeapObject* g : held) Value::ReleaseObject(g);
  auto n = static_cast<int64_t>(held.size());
  held.clear();
  if (work_.capacity() < held.capacity()) work_.swap(held);
  return n;
}

}  // namespace vesk::vm
