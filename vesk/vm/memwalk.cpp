#include "vesk/vm/memwalk.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "vesk/vm/callables.h"
#include "vesk/vm/classes.h"
#include "vesk/vm/errors.h"
#include "vesk/vm/mapset.h"
#include "vesk/vm/promise.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {

namespace {

constexpr std::array<int32_t, 67> kClasses = {
    8,     16,    24,    32,    48,    64,    80,    96,    112,   128,   144,   160,   176,   192,
    208,   224,   240,   256,   288,   320,   352,   384,   416,   448,   480,   512,   576,   640,
    704,   768,   896,   1024,  1152,  1280,  1408,  1536,  1792,  2048,  2304,  2688,  3072,  3200,
    3456,  4096,  4864,  5376,  6144,  6528,  6784,  6912,  8192,  9472,  9728,  10240, 10880, 12288,
    13568, 14336, 16384, 18432, 19072, 20480, 21760, 24576, 27264, 28672, 32768};

// Every class up to 1024 is a multiple of 8 and every one above a multiple
// of 128, so two small tables answer without a search.
struct ClassTables {
  std::array<int32_t, 1024 / 8 + 1> small{};
  std::array<int32_t, 32768 / 128 + 1> large{};
  constexpr ClassTables() {
    size_t c = 0;
    for (size_t i = 0; i < small.size(); i++) {
      while (kClasses[c] < static_cast<int32_t>(i * 8)) c++;
      small[i] = kClasses[c];
    }
    c = 0;
    for (size_t i = 0; i < large.size(); i++) {
      while (kClasses[c] < static_cast<int32_t>(i * 128)) c++;
      large[i] = kClasses[c];
    }
  }
};
constexpr ClassTables kTables;

// The fixed figures per kind.
constexpr int64_t kFrame = 144;
constexpr int64_t kCell = 32;
constexpr int64_t kBox = 16;
constexpr int64_t kSlice = 24;
constexpr int64_t kOther = 64;
constexpr int64_t kKeyWhileLocked = 48;

constexpr uint8_t kProgramFlags = HeapObject::kPinned | HeapObject::kShared;

// Elements of a large array expanded between two of its continuations.
constexpr size_t kChunk = 64;

}  // namespace

int64_t allocSize(int64_t n) {
  if (n <= 0) return 0;
  if (n <= 1024) return kTables.small[static_cast<size_t>((n + 7) >> 3)];
  if (n <= 32768) return kTables.large[static_cast<size_t>((n + 127) >> 7)];
  return (n + 8191) / 8192 * 8192;
}

int64_t hostMapBytes(int64_t n, int64_t e) {
  if (n <= 0) return 48;
  if (n <= 896) {
    int64_t s = 8;
    while (s * 7 / 8 < n) s *= 2;
    return 48 + allocSize(s / 8 * (8 * e + 8));
  }
  // n / 675.84 in integers.
  int64_t t = n * 100 / 67584 + 1;
  int64_t d = 1;
  while (d < t) d *= 2;
  return 48 + allocSize(8 * d) + t * (48 + allocSize(1024 * (e + 1)));
}

memWalk::memWalk(bool collecting) : collecting_(collecting) {}
memWalk::~memWalk() = default;

void memWalk::reset() {
  // A large set frees its table on clear: reserve what the last walk
  // needed so the walk itself does not grow it step by step.
  lastSeen_ = std::max(lastSeen_, seen_.size());
  seen_.clear();
  seen_.reserve(lastSeen_);
  programs_.clear();
  frozen_.clear();
  stack_.clear();
  held_.clear();
  total_ = 0;
}

int64_t memWalk::walk(std::span<VM* const> vms) {
  reset();
  for (VM* vm : vms) {
    const Program* p = vm->program_.get();
    if (std::find(programs_.begin(), programs_.end(), p) != programs_.end()) continue;
    programs_.push_back(p);
    if (auto set = p->frozenOwned.load(std::memory_order_acquire); set && !set->ids.empty()) {
      frozen_.push_back(std::move(set));
    }
  }
  for (VM* vm : vms) walkVM(*vm);
  lastSeen_ = seen_.size();
  // Let go of the copies (and of the sets) now, not at the next walk.
  held_.clear();
  frozen_.clear();
  return total_;
}

std::shared_ptr<const OwnedSet> memWalk::takeSeen() {
  auto set = std::make_shared<OwnedSet>();
  set->ids = std::move(seen_);
  seen_ = {};
  held_.clear();
  return set;
}

std::shared_ptr<const OwnedSet> memWalk::collectGlobals(VM& vm) {
  reset();
  if (!vm.callStack_.empty() && vm.callStack_[0]) frame(*vm.callStack_[0], *vm.globals_, false);
  expand();
  return takeSeen();
}

std::shared_ptr<const OwnedSet> memWalk::collectValues(std::span<const Value> values) {
  reset();
  for (const Value& v : values) value(v);
  expand();
  return takeSeen();
}

// ---- identities ----

// Program-owned objects are pinned (constants, frozen globals) or, when
// they were shared before their graph froze, in a walked program's frozen
// set. Anything else a VM made is neither pinned nor shared, so the common
// case is one flag test.
bool memWalk::owned(const HeapObject* h) const {
  if (h->flags & HeapObject::kPinned) return true;
  for (const auto& set : frozen_) {
    if (set->ids.contains(h)) return true;
  }
  return false;
}

bool memWalk::first(const HeapObject* h) {
  if (!collecting_ && (h->flags & kProgramFlags) && owned(h)) return false;
  return seen_.insert(h).second;
}

bool memWalk::firstRaw(const void* p) { return p && seen_.insert(p).second; }

bool memWalk::VisitAllocation(const void* object, int64_t size) {
  if (size <= 0 || !object) return false;
  if (!collecting_) {
    for (const auto& set : frozen_) {
      if (set->ids.contains(object)) return false;
    }
  }
  if (!seen_.insert(object).second) return false;
  total_ += allocSize(size);
  return true;
}

void memWalk::VisitString(std::string_view s) { text(s); }

// A text held outside a string value: long ones count once per storage.
void memWalk::text(std::string_view s) {
  auto n = static_cast<int64_t>(s.size());
  if (n == 0) return;
  if (n >= 1024 || collecting_) {
    if (firstRaw(s.data())) total_ += allocSize(n);
    return;
  }
  total_ += allocSize(n);
}

// ---- a VM ----

void memWalk::walkVM(VM& vm) {
  // 1. The running frames; frozen globals belong to the program.
  const size_t top = static_cast<size_t>(vm.fp_);
  for (size_t i = 0; i <= top && i < vm.callStack_.size(); i++) {
    const Frame* f = vm.callStack_[i].get();
    if (!f) continue;
    if (i == 0) {
      frame(*f, *vm.globals_, vm.program_->frozen.load(std::memory_order_relaxed));
    } else {
      frame(*f, f->values, false);
    }
  }
  // 2. Spare frames: their registers are empty.
  for (size_t i = top + 1; i < vm.callStack_.size(); i++) {
    const Frame* f = vm.callStack_[i].get();
    if (f) total_ += kFrame + allocSize(24 * static_cast<int64_t>(f->values.capacity()));
  }
  // 3-5.
  microtasks(vm);
  total_ += vm.memHeld.load(std::memory_order_relaxed);
  value(vm.RetValue);
  // 6.
  expand();
}

void memWalk::frame(const Frame& f, const std::vector<Value>& values, bool skipValues) {
  total_ += kFrame;
  // Frames of VMs over one global array share its storage.
  if (!skipValues && values.capacity() > 0 && firstRaw(values.data())) {
    total_ += allocSize(24 * static_cast<int64_t>(values.capacity()));
    this->values(values.data(), values.size());
  }
  if (f.cells.capacity() > 0) {
    total_ += allocSize(8 * static_cast<int64_t>(f.cells.capacity()));
    for (const Value& c : f.cells) cell(c);
  }
  for (const Value& c : f.closures) cell(c);
}

void memWalk::microtasks(VM& vm) {
  const Microtasks* q = vm.microtasks.get();
  if (!q) return;
  total_ += hostMapBytes(static_cast<int64_t>(q->suspended.size()), 16);
  for (const Value& v : q->suspended) value(v);
  total_ += allocSize(56 * static_cast<int64_t>(q->head));
  queued(q->tasks, q->head, q->unhandled);
  total_ += allocSize(64 * static_cast<int64_t>(q->aside.capacity()));
  for (const QueueAside& a : q->aside) queued(a.tasks, 0, a.unhandled);
}

void memWalk::queued(const std::vector<Microtask>& tasks, size_t from, const std::vector<Value>& unhandled) {
  total_ += allocSize(56 * static_cast<int64_t>(tasks.capacity()) + 8 * static_cast<int64_t>(unhandled.capacity()));
  for (size_t i = from; i < tasks.size(); i++) {
    reaction(tasks[i].reaction);
    value(tasks[i].promise);
  }
  for (const Value& p : unhandled) value(p);
}

void memWalk::reaction(const Reaction& r) {
  if (r.kind != Reaction::kJoin) {
    // A waiting task is its own promise; an adopter or a settled promise
    // beside a host callback is walked as itself.
    value(r.target);
    return;
  }
  HostObject* o = r.target.hostObject();
  if (!o || !first(o)) return;
  const auto* j = static_cast<const PromiseJoin*>(o);
  total_ += 48 + allocSize(24 * static_cast<int64_t>(j->values.capacity()));
  for (const Value& v : j->values) value(v);
  value(j->promise);
}

void memWalk::asyncTask(const AsyncTask& t) {
  total_ += allocSize(64 * static_cast<int64_t>(t.tries.size()) + 8 * static_cast<int64_t>(t.tries.capacity()));
  if (t.frame && firstRaw(t.frame.get())) frame(*t.frame, t.frame->values, false);
}

void memWalk::cell(const Value& c) {
  HostObject* o = c.hostObject();
  if (!o || !first(o)) return;
  total_ += kCell;
  cellValue(*static_cast<const Cell*>(o));
}

void memWalk::cellValue(const Cell& c) {
  if (!c.isShared()) return value(c.value);
  held_.push_back(c.get());
  value(held_.back());
}

void memWalk::error(const Error& e) {
  if (!e) return;
  if (const VMError* ve = AsVMError(e)) {
    if (firstRaw(ve)) stack_.push_back({ve, 0, Kind::Error});
    return;
  }
  total_ += kOther;
}

// ---- values ----

// A walk is bound by cache misses on the objects and on seen: fetch those
// of a later element while this one is counted.
void memWalk::values(const Value* v, size_t n) {
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < n; i++) {
    if (i + 2 * kAhead < n && v[i + 2 * kAhead].counted()) {
      const void* q = v[i + 2 * kAhead].pointer();
      __builtin_prefetch(q);
      seen_.prefetch(q);
    }
    // Maps are chains of storage (record, entries, members' texts): each
    // stage is asked for once the one before it has had time to arrive.
    if (i + kAhead < n && v[i + kAhead].type() == Type::Map) {
      __builtin_prefetch(v[i + kAhead].mapValue()->Slots().data());
    }
    if (i + kAhead / 2 < n && v[i + kAhead / 2].type() == Type::Map) {
      for (const auto& s : v[i + kAhead / 2].mapValue()->Slots()) {
        if (s.v.counted()) __builtin_prefetch(s.v.pointer());
      }
    }
    value(v[i]);
  }
}

void memWalk::value(const Value& v) {
  switch (v.type()) {
    case Type::String: {
      const auto* r = static_cast<const StrRep*>(v.pointer());
      if (!r) return;
      // A body may hold more than this value shows (appends grow it in
      // place): a long one counts its whole room once.
      auto n = static_cast<int64_t>(v.Str().size());
      if (n >= 1024 || collecting_) {
        if (first(r)) total_ += allocSize(std::max(n, static_cast<int64_t>(r->text.capacity())));
        return;
      }
      // Short strings never enter seen: counted on every reference.
      if ((r->flags & kProgramFlags) && !collecting_ && owned(r)) return;
      total_ += allocSize(n);
      return;
    }
    case Type::Bytes: {
      const BytesRep* b = v.bytesRep();
      if (b && first(b)) total_ += kSlice + allocSize(static_cast<int64_t>(b->data.capacity()));
      return;
    }
    case Type::Array: {
      const ArrayObject* a = v.arrayObject();
      if (!first(a)) return;
      __builtin_prefetch(a->Array.data());  // the record is in cache now: ask for its storage
      stack_.push_back({a, 0, Kind::Array});
      return;
    }
    case Type::Map: {
      const MapValue* m = v.mapValue();
      if (!first(m)) return;
      __builtin_prefetch(m->Slots().data());
      stack_.push_back({m, 0, Kind::Map});
      return;
    }
    case Type::Object: object(v.hostObject(), v.objectKind()); return;
    default: return;
  }
}

void memWalk::object(HostObject* o, ObjectKind kind) {
  if (!o || !first(o)) return;
  switch (kind) {
    case ObjectKind::Instance: stack_.push_back({o, 0, Kind::Instance}); return;
    case ObjectKind::Closure: stack_.push_back({o, 0, Kind::Closure}); return;
    case ObjectKind::Method: stack_.push_back({o, 0, Kind::Method}); return;
    case ObjectKind::Promise: stack_.push_back({o, 0, Kind::Promise}); return;
    case ObjectKind::FastArgs:
    case ObjectKind::MethodCache:
    case ObjectKind::NativeMethodCache: total_ += kOther; return;
    case ObjectKind::Host: hostObject(o); return;
  }
  total_ += kOther;
}

void memWalk::hostObject(HostObject* o) {
  // The machine's own records that travel as host objects: no box.
  if (dynamic_cast<Cell*>(o)) {
    stack_.push_back({o, 0, Kind::Cell});
    return;
  }
  if (dynamic_cast<BoundMethod*>(o)) {
    stack_.push_back({o, 0, Kind::BoundMethod});
    return;
  }
  total_ += kBox;
  if (dynamic_cast<JSCollection*>(o)) {
    stack_.push_back({o, 0, Kind::Collection});
    return;
  }
  if (auto* eo = dynamic_cast<ErrorObject*>(o)) {
    error(eo->err);
    return;
  }
  if (auto* w = dynamic_cast<MemoryWalker*>(o)) {
    total_ += kOther;
    w->WalkMemory(*this);
    return;
  }
  if (auto* a = dynamic_cast<Allocator*>(o)) {
    total_ += allocSize(a->Size());
    return;
  }
  total_ += kOther;
}

// ---- the stack ----

void memWalk::expand() {
  while (!stack_.empty()) {
    Item it = stack_.back();
    stack_.pop_back();
    expandOne(it);
  }
}

void memWalk::expandOne(const Item& it) {
  switch (it.what) {
    case Kind::Array: {
      const auto* a = static_cast<const ArrayObject*>(it.p);
      const std::vector<Value>& elems = a->Array;
      if (it.from == 0) {
        total_ += 32;
        // The storage belongs to this record alone: first with it.
        if (elems.capacity() > 0) total_ += allocSize(24 * static_cast<int64_t>(elems.capacity()));
      }
      // A chunk at a time, the rest after what the chunk pushed: an
      // element is expanded soon after it was first seen, while it is
      // still in cache.
      size_t from = it.from, end = elems.size();
      if (end <= UINT32_MAX && end - from > kChunk) {
        end = from + kChunk;
        stack_.push_back({a, static_cast<uint32_t>(end), Kind::Array});
      }
      values(elems.data() + from, end - from);
      return;
    }
    case Kind::Map: {
      const auto* m = static_cast<const MapValue*>(it.p);
      int64_t strings = 0, others = 0;
      for (const auto& s : m->Slots()) {
        if (!s.live) continue;
        if (s.k.type() == Type::String) {
          strings++;
        } else {
          others++;
        }
        value(s.k);
        value(s.v);
      }
      total_ += 80 + hostMapBytes(strings, 20) + 56 * static_cast<int64_t>(m->Slots().capacity()) +
                hostMapBytes(others, 28);
      if (const MapValue::SourceTable* src = m->Source()) {
        total_ += hostMapBytes(static_cast<int64_t>(src->size()), 40);
        for (const auto& [k, v] : *src) {
          text(k);
          value(v);
        }
      }
      return;
    }
    case Kind::Instance: {
      const auto* in = static_cast<const Instance*>(it.p);
      const NameMap<Value>* extra = in->extra();
      int32_t slots = in->slotCount();
      total_ += 80 + (extra ? hostMapBytes(static_cast<int64_t>(extra->size()), 40) : 48) + 24 * int64_t{slots};
      for (int32_t i = 0; i < slots; i++) value(in->slot(i));
      if (extra) {
        for (const auto& [k, v] : *extra) value(v);
      }
      value(in->Native());
      return;
    }
    case Kind::Closure: {
      const auto* c = static_cast<const Closure*>(it.p);
      total_ += 48 + allocSize(8 * static_cast<int64_t>(c->closures.capacity()));
      for (const Value& cv : c->closures) cell(cv);
      return;
    }
    case Kind::Method: {
      // A Method value is a Method record; kind 3 carries no other.
      const auto* m = static_cast<const Method*>(it.p);
      total_ += 48;
      value(m->ThisObject);
      return;
    }
    case Kind::BoundMethod: {
      const auto* m = static_cast<const BoundMethod*>(it.p);
      total_ += 48;
      value(m->ThisObject);
      for (const Value& cv : m->closures) cell(cv);
      return;
    }
    case Kind::Promise: {
      const auto* p = static_cast<const Promise*>(it.p);
      if (p->task) {
        total_ += 176;
        asyncTask(*p->task);
      } else {
        total_ += 96;
      }
      if (p->scope && firstRaw(p->scope.get())) {
        total_ += 16 + hostMapBytes(static_cast<int64_t>(p->scope->waiting.size()), 16);
      }
      value(p->value);
      error(p->err);
      total_ += allocSize(48 * static_cast<int64_t>(p->reactions.capacity()));
      for (const Reaction& r : p->reactions) reaction(r);
      return;
    }
    case Kind::Cell: {
      total_ += kCell;
      cellValue(*static_cast<const Cell*>(it.p));
      return;
    }
    case Kind::Collection: {
      const auto* c = static_cast<const JSCollection*>(it.p);
      total_ += 128;
      bool shared = c->IsShared();
      bool walked = c->tryEachHeld([&](const Value& v) {
        // Another thread may drop the entry once the lock is released.
        if (shared && v.counted()) held_.push_back(v);
        value(v);
      });
      if (!walked) total_ += kKeyWhileLocked * c->keyCount();
      return;
    }
    case Kind::Error: {
      const auto* e = static_cast<const VMError*>(it.p);
      total_ += 256;
      text(e->Message);
      text(e->Details);
      total_ += allocSize(static_cast<int64_t>(e->HostStack.size()));
      total_ += allocSize(40 * static_cast<int64_t>(e->TraceLines.capacity()));
      error(e->Wrapped);
      return;
    }
  }
}

// ---- program ownership ----

void collectConstants(Program& p) {
  std::call_once(p.constantsOnce, [&p] { p.constantsOwned = memWalk(true).collectValues(p.Constants); });
}

bool owns(Program& p, const void* id) {
  if (!id) return false;
  collectConstants(p);
  if (p.constantsOwned && p.constantsOwned->ids.contains(id)) return true;
  auto frozen = p.frozenOwned.load(std::memory_order_acquire);
  return frozen && frozen->ids.contains(id);
}

}  // namespace vesk::vm
