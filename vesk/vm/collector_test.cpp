#include "vesk/vm/collector.h"

#include <gtest/gtest.h>

#include <functional>

#include "vesk/compiler.h"
#include "vesk/vm/mapset.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {
namespace {

// A host object with one slot it may let go of and one fixed at birth,
// counting its live instances.
class Node final : public HostObject {
 public:
  explicit Node(Value fixed = Value()) : fixed_(std::move(fixed)) { alive++; }
  ~Node() override { alive--; }
  std::string TypeName() const override { return "Node"; }
  void Children(ChildVisitor& v) override {
    v.Visit(slot);
    v.Visit(fixed_);
  }
  Value slot;
  static inline int64_t alive = 0;

 private:
  const Value fixed_;
};

Value node(Value fixed = Value()) { return Value::Object(new Node(std::move(fixed)), ObjectKind::Host); }
Node& asNode(const Value& v) { return static_cast<Node&>(*v.hostObject()); }
Value array(std::vector<Value> elems = {}) { return Value::NewArrayValues(std::move(elems)); }
void put(const Value& arr, Value v) { arr.arrayObject()->Array.push_back(std::move(v)); }

// Builds a graph under a collector, drops it, and reports what one pass
// freed and how many containers outlived it.
struct Outcome {
  int64_t freed;
  int64_t leftOver;
};
Outcome collectAfter(const std::function<void()>& build) {
  Collector c;
  int64_t before = ContainersAlive();
  {
    TrackedList::Scope s(c.List());
    build();
  }
  int64_t freed = c.Collect();
  return {freed, ContainersAlive() - before};
}

TEST(Collector, FreesCycles) {
  struct Case {
    const char* name;
    std::function<void()> build;
    int64_t freed;
  };
  const Case cases[] = {
      {"array holding itself", [] { Value a = array(); put(a, a); }, 1},
      {"array holding itself twice", [] { Value a = array(); put(a, a); put(a, a); }, 1},
      {"map holding itself", [] { Value m = Value::NewMap(); m.mapValue()->Set(Value::String("me"), m); }, 1},
      {"map keyed by itself", [] { Value m = Value::NewMap(); m.mapValue()->Set(m, Value::Int(1)); }, 1},
      {"two arrays", [] { Value a = array(), b = array({Value::String("payload")}); put(a, b); put(b, a); }, 2},
      {"array, map and node",
       [] {
         Value a = array(), m = Value::NewMap(), n = node();
         put(a, m);
         m.mapValue()->Set(Value::Int(7), n);
         asNode(n).slot = a;
       },
       3},
      {"cycle through a fixed slot",
       [] {
         Value cell = Value::Object(new Cell(Value()), ObjectKind::Host);
         Value n = node(cell);
         static_cast<Cell&>(*cell.hostObject()).value = n;
       },
       2},
      {"closure in its own cell",
       [] {
         Value cell = Value::Object(new Cell(Value()), ObjectKind::Host);
         Value fn = Value::Object(new Closure({cell}, 1, nullptr), ObjectKind::Closure);
         static_cast<Cell&>(*cell.hostObject()).value = fn;
       },
       2},
      {"method bound to the map that holds it",
       [] {
         Value m = Value::NewMap();
         m.mapValue()->Set(Value::String("m"), Value::Object(new Method(m, 1, nullptr), ObjectKind::Method));
       },
       2},
  };
  for (const auto& c : cases) {
    Outcome o = collectAfter(c.build);
    EXPECT_EQ(o.freed, c.freed) << c.name;
    EXPECT_EQ(o.leftOver, 0) << c.name;
  }
  EXPECT_EQ(Node::alive, 0);
}

TEST(Collector, KeepsWhatIsHeldFromOutside) {
  Collector c;
  int64_t before = ContainersAlive();
  Value outside;
  Value inner = array({Value::String("kept")});
  {
    TrackedList::Scope s(c.List());
    // outside -> ring(a <-> b) -> inner; a second ring hangs off b.
    Value a = array(), b = array(), x = array(), y = array();
    put(a, b);
    put(b, a);
    put(b, inner);
    put(b, x);
    put(x, y);
    put(y, x);
    outside = a;
  }
  EXPECT_EQ(c.Collect(), 0);
  EXPECT_EQ(c.Live(), 5);
  // The counts are exactly as before the pass: one drop frees inner.
  const Value& b = outside.arrayObject()->Array[0];
  ASSERT_EQ(b.arrayObject()->Array.size(), 3u);
  EXPECT_EQ(b.arrayObject()->Array[1].arrayObject()->Array[0].Str(), "kept");
  EXPECT_EQ(b.arrayObject()->Array[0].arrayObject(), outside.arrayObject());
  outside = Value();
  EXPECT_EQ(c.Collect(), 4);
  EXPECT_EQ(ContainersAlive() - before, 1);  // inner, held here
  inner = Value();
  EXPECT_EQ(ContainersAlive() - before, 0);
}

TEST(Collector, GarbageLetsGoOfLiveObjects) {
  Collector c;
  int64_t before = ContainersAlive();
  Value live = array();
  {
    TrackedList::Scope s(c.List());
    Value a = array(), b = array();
    put(a, b);
    put(b, a);
    put(a, live);
    put(b, live);
  }
  EXPECT_EQ(c.Collect(), 2);
  // live lost both garbage counts and keeps its own.
  EXPECT_EQ(live.arrayObject()->rc, 1u);
  live = Value();
  EXPECT_EQ(ContainersAlive() - before, 0);
}

TEST(Collector, LongChainsUseNoStack) {
  constexpr int kLen = 1000000;
  Collector c;
  int64_t before = ContainersAlive();
  Value head;
  {
    TrackedList::Scope s(c.List());
    head = array();
    Value tail = head;
    for (int i = 1; i < kLen; i++) {
      Value next = array();
      put(tail, next);
      tail = std::move(next);
    }
    put(tail, head);  // close the ring
  }
  EXPECT_EQ(c.Collect(), 0);  // held: nothing goes
  EXPECT_EQ(ContainersAlive() - before, kLen);
  head = Value();
  EXPECT_EQ(c.Collect(), kLen);
  EXPECT_EQ(ContainersAlive() - before, 0);
}

TEST(Collector, LeavesSharedAndPinnedAlone) {
  for (bool pin : {false, true}) {
    Collector c;
    int64_t before = ContainersAlive();
    Value a, b;
    {
      TrackedList::Scope s(c.List());
      a = array();
      b = array();
      put(a, b);
      put(b, a);
    }
    Value keep = b;
    if (pin) {
      b.Pin();
    } else {
      b.MarkShared();
    }
    a = Value();
    b = Value();
    EXPECT_EQ(c.Collect(), 0) << pin;
    EXPECT_EQ(ContainersAlive() - before, 2) << pin;
    // Break the cycle by hand; the owner frees a pinned object.
    keep.arrayObject()->Array.clear();
    if (pin) {
      keep.FreePinned();
    } else {
      keep = Value();
    }
    EXPECT_EQ(ContainersAlive() - before, 0) << pin;
  }
}

TEST(Collector, ObjectsSharedWhileListedLeaveAtTheNextPass) {
  // A flag set without MarkShared: the pass drops it from the list, while
  // the objects listed after it are still judged right.
  Collector c;
  int64_t before = ContainersAlive();
  Value shared;
  {
    TrackedList::Scope s(c.List());
    shared = array();
    Value a = array(), b = array();
    put(a, b);
    put(b, a);
  }
  shared.arrayObject()->flags |= HeapObject::kShared;
  EXPECT_EQ(c.List().Size(), 3u);
  EXPECT_EQ(c.Collect(), 2);
  EXPECT_EQ(c.List().Size(), 0u);
  EXPECT_FALSE(shared.arrayObject()->flags & HeapObject::kTracked);
  shared = Value();
  EXPECT_EQ(ContainersAlive() - before, 0);
}

TEST(Collector, ObjectsOutsideAnyScopeTakePartWhenReached) {
  Collector c;
  int64_t before = ContainersAlive();
  Value outsider = array();  // made outside any scope: not listed
  {
    TrackedList::Scope s(c.List());
    Value a = array();
    put(a, outsider);
    put(outsider, a);
  }
  outsider = Value();
  EXPECT_EQ(c.Collect(), 2);
  EXPECT_EQ(ContainersAlive() - before, 0);
}

TEST(Collector, SurvivorsMadeOutsideJoinTheList) {
  Collector c;
  int64_t before = ContainersAlive();
  Value outsider = array();
  Value holder;
  {
    TrackedList::Scope s(c.List());
    holder = array({outsider});
  }
  EXPECT_EQ(c.Collect(), 0);
  EXPECT_TRUE(c.List().Holds(outsider.arrayObject()));
  // A cycle no other listed object reaches is found now.
  holder = Value();
  put(outsider, outsider);
  outsider = Value();
  EXPECT_EQ(c.Collect(), 1);
  EXPECT_EQ(ContainersAlive() - before, 0);
}

// A host object whose HostObject part is not at the start of its
// allocation: never listed, still freed by counts.
struct Extra {
  virtual ~Extra() = default;
  int64_t pad = 0;
};
class Offset final : public Extra, public HostObject {};

TEST(Collector, HostObjectsOffTheStartAreNotListed) {
  Collector c;
  int64_t before = ContainersAlive();
  {
    TrackedList::Scope s(c.List());
    Value v = Value::Object(new Offset(), ObjectKind::Host);
    EXPECT_FALSE(v.hostObject()->flags & HeapObject::kTracked);
  }
  EXPECT_EQ(ContainersAlive() - before, 0);
  EXPECT_EQ(c.Collect(), 0);
}

TEST(Collector, DueAfterABatchOfContainers) {
  Collector c;
  TrackedList::Scope s(c.List());
  for (int64_t i = 0; i < Collector::kMinBatch - 1; i++) array();
  EXPECT_FALSE(c.Due());
  array();
  EXPECT_TRUE(c.Due());
  c.Collect();
  EXPECT_FALSE(c.Due());
}

TEST(Collector, FinalPassWhenDestroyed) {
  int64_t before = ContainersAlive();
  Value survivor;
  {
    Collector c;
    TrackedList::Scope s(c.List());
    Value a = array();
    put(a, a);
    survivor = array();
    put(survivor, survivor);
    Value kept = survivor;
  }
  // The held ring outlived its collector, unlisted.
  EXPECT_FALSE(survivor.arrayObject()->flags & HeapObject::kTracked);
  EXPECT_EQ(ContainersAlive() - before, 1);
  survivor.arrayObject()->Array.clear();
  survivor = Value();
  EXPECT_EQ(ContainersAlive() - before, 0);
}

// ---- the machine ----

std::shared_ptr<Program> compile(std::string_view src) {
  auto p = CompileStr(src);
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().Text());
  return p ? std::shared_ptr<Program>(std::move(*p)) : std::make_shared<Program>();
}

TEST(CollectorVM, RecursiveClosuresAreFreed) {
  struct Case {
    const char* src;
    int64_t perCall;  // objects in the cycles one call leaves
  };
  const Case cases[] = {
      {"function make() { let f = function() { return f() }; return 1 }", 2},
      {"function make() { let g = () => g; return 1 }", 2},
      {"function make() { let a = [0]; a[0] = a; let m = {}; m['self'] = m; return 1 }", 2},
      // The rest array is made before the run starts.
      {"function make(...rest) { rest[0] = rest; return 1 }", 1},
  };
  Value arg[] = {Value::Int(1)};
  for (const auto& c : cases) {
    int64_t before = ContainersAlive();
    {
      VM vm(compile(c.src));
      ASSERT_TRUE(vm.Initialize().has_value()) << c.src;
      for (int i = 0; i < 100; i++) ASSERT_TRUE(vm.RunFunc("make", arg).has_value()) << c.src;
      EXPECT_EQ(vm.collector().Collect(), 100 * c.perCall) << c.src;
      for (int i = 0; i < 10; i++) ASSERT_TRUE(vm.RunFunc("make", arg).has_value()) << c.src;
      // The rest goes with the machine.
    }
    EXPECT_EQ(ContainersAlive() - before, 0) << c.src;
  }
}

TEST(CollectorVM, KeepsWhatRegistersReach) {
  VM vm(compile(R"(
    let keep = [0, 0]
    function make() { let a = [0]; a[0] = a; keep[0] = a; let g = () => g; keep[1] = g; return 1 }
    function check() { let a = keep[0]; let g = keep[1]; return a[0] === a && g() === g }
    function drop() { keep[0] = 0; keep[1] = 0; return 1 }
  )"));
  ASSERT_TRUE(vm.Initialize().has_value());
  ASSERT_TRUE(vm.RunFunc("make").has_value());
  EXPECT_EQ(vm.collector().Collect(), 0);
  auto r = vm.RunFunc("check");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_TRUE(r->AsBool());
  ASSERT_TRUE(vm.RunFunc("drop").has_value());
  EXPECT_GE(vm.collector().Collect(), 3);
}

TEST(CollectorVM, PassesRunOnTheirOwn) {
  // Passes run mid-run while a register holds a cycle and while the
  // closure that makes the garbage is itself only held by its cell.
  int64_t before = ContainersAlive();
  VM vm(compile(R"(
    function churn(n) { for (let i = 0; i < n; i++) { let a = [0]; a[0] = a } return 1 }
    function holdLocal(n) { let a = [0]; a[0] = a; churn(n); return a[0] === a }
    function selfHeld(n) { let g = function() { churn(n); return g }; return g() === g }
  )"));
  ASSERT_TRUE(vm.Initialize().has_value());
  Value n[] = {Value::Int(50000)};
  for (const char* fn : {"churn", "holdLocal", "selfHeld"}) {
    int64_t passes = vm.collector().Passes();
    auto r = vm.RunFunc(fn, n);
    ASSERT_TRUE(r.has_value()) << fn << ": " << r.error().Text();
    EXPECT_TRUE(r->Truthy()) << fn;
    EXPECT_GE(vm.collector().Passes() - passes, 4) << fn;
    EXPECT_LT(ContainersAlive() - before, Collector::kMinBatch + 100) << fn;
  }
}

// Cycles through the object model's records: instances, accessors and
// Map and Set collections are walked like arrays and maps.
TEST(CollectorVM, ObjectModelCyclesAreFreed) {
  RegisterMapSet();
  const char* cases[] = {
      "class P { self = null; constructor() { this.self = this } }\nfunction make() { const p = new P(); return 1 }",
      "class P { a = 1; b = 2; c = 3; d = 4; e = 5; last = null }\n"
      "function make() { const p = new P(); p.last = [p]; return 1 }",
      "function make() { const m = new Map(); m.set('me', m); return 1 }",
      "function make() { const m = new Map(); m.set(m, 1); return 1 }",
      "function make() { const s = new Set(); s.add([s]); return 1 }",
      // A method read from a Map keeps the Map as its receiver.
      "function make() { const m = new Map(); m.set('get', m.get); return 1 }",
      "function make() { const o = { get me() { return o } }; return 1 }",
      "function make() { const o = { n: 1, set me(v) { o.n = v } }; return 1 }",
  };
  for (const char* src : cases) {
    int64_t before = ContainersAlive();
    {
      VM vm(compile(src));
      ASSERT_TRUE(vm.Initialize().has_value()) << src;
      for (int i = 0; i < 100; i++) {
        auto r = vm.RunFunc("make");
        ASSERT_TRUE(r.has_value()) << src << ": " << r.error().Text();
      }
      EXPECT_GE(vm.collector().Collect(), 100) << src;
      EXPECT_LT(ContainersAlive() - before, 10) << src;
    }
    EXPECT_EQ(ContainersAlive() - before, 0) << src;
  }
}

// The loop's fast paths release what they hold: a result nobody takes, an
// argument the callee has no parameter for, the argument of a standard
// host row. Counts alone free these; a leak shows at once.
TEST(CollectorVM, FastPathsReleaseTheirValues) {
  RegisterMapSet();
  const char* cases[] = {
      "function mk() { return [1] }\nfunction make() { mk(); return 1 }",
      "function z() { return 0 }\nfunction make() { z([1]); return 1 }",
      "function make() { const s = new Set([[1], [2]]); return s.size }",
  };
  for (const char* src : cases) {
    int64_t before = ContainersAlive();
    {
      VM vm(compile(src));
      ASSERT_TRUE(vm.Initialize().has_value()) << src;
      for (int i = 0; i < 100; i++) {
        auto r = vm.RunFunc("make");
        ASSERT_TRUE(r.has_value()) << src << ": " << r.error().Text();
      }
      EXPECT_LT(ContainersAlive() - before, 10) << src;
    }
    EXPECT_EQ(ContainersAlive() - before, 0) << src;
  }
}

}  // namespace
}  // namespace vesk::vm
