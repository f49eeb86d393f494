#include "vesk/vm/share.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vesk/compiler.h"
#include "vesk/task/thread.h"
#include "vesk/vm/callables.h"
#include "vesk/vm/detach.h"
#include "vesk/vm/json.h"
#include "vesk/vm/mapset.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {
namespace {

std::string show(const Result<Value>& r) {
  if (!r) return "ERR " + r.error().Text();
  auto j = JSON(*r);
  return j ? *j : r->String();
}

std::shared_ptr<Program> compile(std::string_view src) {
  RegisterMapSet();
  auto p = CompileStr(src);
  EXPECT_TRUE(p.has_value()) << p.error().Text();
  return p ? std::shared_ptr<Program>(std::move(*p)) : std::make_shared<Program>();
}

bool pinnedOrShared(const Value& v) {
  return static_cast<const HeapObject*>(v.pointer())->flags & (HeapObject::kPinned | HeapObject::kShared);
}

TEST(FreezeGraph, CyclesEndAndEverythingIsMarked) {
  Value a = Value::NewArrayValues({Value::String(std::string(40, 'x'))});
  a.arrayObject()->Array.push_back(a);  // holds itself
  Value m = Value::NewMap();
  m.mapValue()->SetString("a", a);
  m.mapValue()->SetString("self", m);
  VisitedSet seen;
  freezeGraph(m, seen, false);
  EXPECT_TRUE(a.arrayObject()->Frozen);
  EXPECT_TRUE(m.mapValue()->Frozen);
  EXPECT_TRUE(pinnedOrShared(a));
  EXPECT_TRUE(pinnedOrShared(a.arrayObject()->Array[0]));
  // Break the cycles by hand: shared objects are never collected.
  a.arrayObject()->Array.pop_back();
  m.mapValue()->Delete(Value::String("self"));
}

TEST(FreezeGraph, CollectionsFreezeOnlyWhenAsked) {
  for (bool collections : {false, true}) {
    Value c = Value::Object(new JSMap(), ObjectKind::Host);
    Value inner = Value::NewArrayValues({Value::Int(1)});
    auto& map = *static_cast<JSCollection*>(c.hostObject());
    ASSERT_TRUE(map.set(c, Value::Int(1), inner).has_value());
    Value b = Value::Bytes("ab");
    ASSERT_TRUE(map.set(c, Value::Int(2), b).has_value());
    VisitedSet seen;
    freezeGraph(c, seen, collections);
    EXPECT_EQ(map.IsFrozen(), collections);
    EXPECT_TRUE(map.IsShared());
    EXPECT_TRUE(inner.arrayObject()->Frozen);  // values inside always
    // Bytes are shared but stay writable.
    EXPECT_TRUE(pinnedOrShared(b));
  }
}

// Maps made by the host: the global code only names them.
Value mapWith(std::string_view key, Value v) {
  Value c = Value::Object(new JSMap(), ObjectKind::Host);
  EXPECT_TRUE(static_cast<JSCollection*>(c.hostObject())->set(c, Value::String(std::string(key)), v).has_value());
  return c;
}
JSCollection& of(const Value& v) { return *static_cast<JSCollection*>(v.hostObject()); }

TEST(FreezeGlobalGraph, GlobalsAreReadOnlyAndReadableFromOtherVMs) {
  auto p = compile(
      "let arr = [1, 2, [3]];\n"
      "let obj = {a: 1, list: arr};\n"
      "let m = null;\n"
      "let name = 'a string long enough to live on the heap';\n"
      "class Pt { x = 1; constructor() { this.x = 2 } }\n"
      "let pt = new Pt();\n"
      "function setInstance() { pt.x = 3 }\n"
      "function setIndex() { arr[0] = 9 }\n"
      "function setNested() { arr[2][0] = 9 }\n"
      "function setField() { obj.a = 2 }\n"
      "function assign() { arr = [] }\n"
      "function read() { return [arr[2][0], obj.list[1], name] }\n");
  VMPtr owner = NewVM(p);
  ASSERT_TRUE(owner->Initialize().has_value());
  Value inMap = Value::NewArrayValues({Value::Int(7)});
  Value m = mapWith("k", inMap);
  ASSERT_TRUE(owner->SetGlobalRegister("m", m).has_value());
  p->FreezeGlobals();
  owner->FreezeGlobalGraph();

  auto vm = NewInitializedVM(p, owner->GlobalsArray());
  ASSERT_TRUE(vm.has_value()) << vm.error().Text();
  struct Case {
    const char* fn;
    std::string want;
  };
  const Case cases[] = {
      {"setIndex", "ERR the array is readonly"},
      {"setNested", "ERR the array is readonly"},
      {"setField", "ERR object is readonly"},
      {"setInstance", "ERR object is readonly"},
      {"assign", "ERR write to frozen global register"},
      {"read", "[3,2,\"a string long enough to live on the heap\"]"},
  };
  for (const auto& c : cases) {
    std::string got = show((*vm)->RunFunc(c.fn));
    EXPECT_TRUE(got.starts_with(c.want)) << c.fn << ": " << got;
  }
  // Collections reached from frozen globals are read-only too.
  auto set = of(m).set(m, Value::String("x"), Value::Int(1));
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(set.error().Text(), "the Map is readonly");
  EXPECT_TRUE(inMap.arrayObject()->Frozen);
  EXPECT_EQ(show(of(m).get(Value::String("k"))), "[7]");
  for (const Value& g : owner->Globals()) {
    if (g.counted()) {
      EXPECT_TRUE(pinnedOrShared(g));
    }
  }
  EXPECT_TRUE(p->frozenPinned);
}

TEST(FreezeGlobalGraph, PinnedGlobalsAreFreedWithTheProgram) {
  int64_t before = ContainersAlive();
  {
    auto p = compile(
        "let list = [1, [2, 3]];\n"
        "let o = {list: list, name: 'a name that lives on the heap'};\n"
        "o.self = o;\n"
        "let shared = [list, o];\n"
        "let counter = (() => { let n = 0; let f = () => [n, f]; return f })();\n"
        "function read() { return o.self.list[1][0] + shared[0][0] }\n");
    VMPtr owner = NewVM(p);
    ASSERT_TRUE(owner->Initialize().has_value());
    p->FreezeGlobals();
    owner->FreezeGlobalGraph();
    auto vm = NewInitializedVM(p, owner->GlobalsArray());
    ASSERT_TRUE(vm.has_value());
    EXPECT_EQ(show((*vm)->RunFunc("read")), "3");
    EXPECT_GT(ContainersAlive(), before);
  }
  // Cycles included (o.self, the closure that holds itself).
  EXPECT_EQ(ContainersAlive(), before);
}

TEST(Share, ClosureOverAMapStaysWritableAndFreezesWhatIsStored) {
  auto p = compile(
      "let m = null;\n"
      "function make() { let local = m; return () => local }\n");
  VMPtr a = NewVM(p);
  ASSERT_TRUE(a->Initialize().has_value());
  Value m = mapWith("first", Value::Int(1));
  ASSERT_TRUE(a->SetGlobalRegister("m", m).has_value());
  auto fn = a->RunFunc("make");
  ASSERT_TRUE(fn.has_value()) << fn.error().Text();
  Value closure = *fn;
  m = Value();  // only the closure's cell and the global hold it now
  a->Share(std::span<const Value>(&closure, 1));
  EXPECT_TRUE(p->globalsShared.load());

  // Another VM, on another thread, reaches the map through the closure and
  // adds to it; what it stores becomes read-only.
  auto b = NewInitializedVM(p, a->GlobalsArray());
  ASSERT_TRUE(b.has_value());
  Value stored = Value::NewArrayValues({Value::Int(1)});
  std::string got;
  {
    auto th = task::StartThread([&] {
      auto r = (*b)->CallValue(closure);
      if (!r) {
        got = r.error().Text();
        return;
      }
      auto& map = of(*r);
      auto set = map.set(*r, Value::String("k"), stored);
      got = set ? show(Value::Int(map.size())) : set.error().Text();
    });
    ASSERT_TRUE(th.has_value());
  }
  EXPECT_EQ(got, "2");
  EXPECT_TRUE(stored.arrayObject()->Frozen);
  EXPECT_TRUE(pinnedOrShared(stored));
}

TEST(Share, LaterGlobalWritesAreShared) {
  auto p = compile(
      "let g = null;\n"
      "let n = 0;\n"
      "function setArray() { g = [1, [2]] }\n"
      "function setNumber() { n = 5 }\n"
      "function frozen() { return [g.frozen, g[1].frozen] }\n"
      "function local() { let x = [1]; return x.frozen }\n");
  VMPtr vm = NewVM(p);
  ASSERT_TRUE(vm->Initialize().has_value());
  ASSERT_TRUE(vm->RunFunc("setArray").has_value());
  EXPECT_EQ(show(vm->RunFunc("frozen")), "[false,false]");  // not shared yet
  vm->Share({});
  ASSERT_TRUE(vm->RunFunc("setArray").has_value());
  EXPECT_EQ(show(vm->RunFunc("frozen")), "[true,true]");
  Value viaHost = Value::NewArrayValues({Value::Int(1)});
  ASSERT_TRUE(vm->SetGlobalRegister("g", viaHost).has_value());
  EXPECT_TRUE(viaHost.arrayObject()->Frozen);
  ASSERT_TRUE(vm->RunFunc("setNumber").has_value());
  EXPECT_EQ(show(vm->RunFunc("local")), "false");  // locals are untouched
}

TEST(Share, ConcurrentCallsWalkTheGlobalsOnce) {
  auto p = compile("let a = [1, 2]; let b = {x: [3]};");
  VMPtr owner = NewVM(p);
  ASSERT_TRUE(owner->Initialize().has_value());
  GlobalRegisters globals = owner->GlobalsArray();
  std::vector<VMPtr> vms;
  for (int i = 0; i < 4; i++) vms.push_back(*NewInitializedVM(p, globals));
  std::vector<Value> own(4);
  for (int i = 0; i < 4; i++) own[static_cast<size_t>(i)] = Value::NewArrayValues({Value::Int(i)});
  {
    std::vector<task::Thread> threads;
    for (size_t i = 0; i < 4; i++) {
      // Each thread shares a value of its own; only one walks the globals.
      auto th = task::StartThread([&, i] { vms[i]->Share(std::span<const Value>(&own[i], 1)); });
      ASSERT_TRUE(th.has_value());
      threads.push_back(std::move(*th));
    }
  }
  EXPECT_TRUE(p->globalsShared.load());
  for (const Value& g : *globals) {
    if (g.arrayObject()) {
      EXPECT_TRUE(g.arrayObject()->Frozen);
    }
    if (g.mapValue()) {
      EXPECT_TRUE(g.mapValue()->Frozen);
    }
  }
  for (const Value& v : own) EXPECT_TRUE(v.arrayObject()->Frozen);
}

// Many threads call functions over one set of frozen globals: no locks, no
// count traffic on the shared objects (run under TSan too).
TEST(FreezeGlobalGraph, EightThreadsReadFrozenGlobals) {
  auto p = compile(
      "let words = ['alpha', 'beta', 'gamma long enough to be on the heap'];\n"
      "let cfg = {limit: 10, names: words, nested: {deep: [1, 2, 3]}};\n"
      "let m = null;\n"
      "function work(n) {\n"
      "  let total = 0;\n"
      "  for (let i = 0; i < n; i++) {\n"
      "    let w = cfg.names[i % 3];\n"
      "    total += cfg.nested.deep[i % 3] + cfg.limit;\n"
      "    let copy = [w, cfg.nested, words, m, w + '!'];\n"
      "  }\n"
      "  return total;\n"
      "}\n");
  VMPtr owner = NewVM(p);
  ASSERT_TRUE(owner->Initialize().has_value());
  ASSERT_TRUE(owner->SetGlobalRegister("m", mapWith("w", Value::String("some words on the heap"))).has_value());
  p->FreezeGlobals();
  owner->FreezeGlobalGraph();
  GlobalRegisters globals = owner->GlobalsArray();
  auto want = owner->RunFunc("work", std::vector<Value>{Value::Int(300)});
  ASSERT_TRUE(want.has_value()) << want.error().Text();
  std::atomic<int> bad{0};
  std::vector<task::Thread> threads;
  for (int t = 0; t < 8; t++) {
    auto th = task::StartThread([&] {
      auto vm = NewInitializedVM(p, globals);
      if (!vm) {
        bad++;
        return;
      }
      for (int k = 0; k < 20; k++) {
        auto r = (*vm)->RunFunc("work", std::vector<Value>{Value::Int(300)});
        if (!r || r->AsInt() != want->AsInt()) bad++;
      }
    });
    ASSERT_TRUE(th.has_value());
    threads.push_back(std::move(*th));
  }
  threads.clear();  // joins
  EXPECT_EQ(bad.load(), 0);
}

// ---- captured variables shared between tasks ----

Cell& cellOf(const Value& v) { return static_cast<Cell&>(*v.hostObject()); }

// Runs fn(i) on n big-stack threads at once and waits for them.
void onThreads(int n, const std::function<void(int)>& fn) {
  std::vector<task::Thread> threads;
  for (int i = 0; i < n; i++) {
    auto th = task::StartThread([&fn, i] { fn(i); });
    ASSERT_TRUE(th.has_value());
    threads.push_back(std::move(*th));
  }
}

// A VM that ran p's global code, with p's globals frozen.
VMPtr frozenOwner(const std::shared_ptr<Program>& p) {
  VMPtr owner = NewVM(p);
  EXPECT_TRUE(owner->Initialize().has_value());
  p->FreezeGlobals();
  owner->FreezeGlobalGraph();
  return owner;
}

TEST(Cell, MarkSharedRacesInstallOneLock) {
  Value c = Value::Object(new Cell(Value::Int(1)), ObjectKind::Host);
  c.MarkShared();
  std::vector<Cell::Lock*> seen(16);
  onThreads(16, [&](int i) {
    cellOf(c).markShared();
    seen[static_cast<size_t>(i)] = cellOf(c).extra.load();
  });
  EXPECT_EQ(std::set<Cell::Lock*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_NE(seen[0], nullptr);
}

// What a shared cell does with the values written to it, and what its
// Size and Export read.
TEST(Cell, SharedWritesFreezeWhatTheyStore) {
  struct Case {
    const char* name;
    Value (*make)();
    bool frozen;  // the array inside ends read-only
  };
  const Case cases[] = {
      {"array", [] { return Value::NewArrayValues({Value::Int(1)}); }, true},
      {"map", [] {
         Value m = Value::NewMap();
         m.mapValue()->SetString("list", Value::NewArrayValues({Value::Int(1)}));
         return m;
       }, true},
      {"string", [] { return Value::String(std::string(80, 's')); }, false},
  };
  for (const auto& c : cases) {
    for (bool shared : {false, true}) {
      Value cell = Value::Object(new Cell(Value()), ObjectKind::Host);
      if (shared) cellOf(cell).markShared();
      Value v = c.make();
      cellOf(cell).set(v);
      Value got = cellOf(cell).get();
      EXPECT_TRUE(sameRef(got, v)) << c.name;
      // A private cell stores as it is; a shared one shares and freezes.
      EXPECT_EQ(pinnedOrShared(v), shared) << c.name;
      const ArrayObject* a = v.arrayObject() ? v.arrayObject() : nullptr;
      if (MapValue* m = v.mapValue()) {
        EXPECT_EQ(m->Frozen, shared) << c.name;
        a = m->GetString("list")->arrayObject();
      }
      if (a) {
        EXPECT_EQ(a->Frozen, shared && c.frozen) << c.name;
      }
      EXPECT_EQ(cellOf(cell).Size(), v.Size()) << c.name;
      EXPECT_TRUE(cellOf(cell).Export(0).has_value()) << c.name;
    }
  }
  Value cell = Value::Object(new Cell(Value::Int(7)), ObjectKind::Host);
  cellOf(cell).markShared();
  auto e = cellOf(cell).Export(0);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(std::get<int64_t>(e->v), 7);
}

TEST(Closure, MarkSharedLocksEveryCapturedCell) {
  Value a = Value::Object(new Cell(Value::Int(1)), ObjectKind::Host);
  Value b = Value::Object(new Cell(Value::Int(2)), ObjectKind::Host);
  Closure c({a, Value(), b}, 0, nullptr);  // an empty entry is skipped
  c.MarkShared();
  EXPECT_TRUE(cellOf(a).isShared());
  EXPECT_TRUE(cellOf(b).isShared());
}

// Scripts that run a shared closure from another VM: writes to captured
// variables are frozen, the captured Map stays writable and freezes what it
// is given.
TEST(Share, ClosuresFromAnotherVM) {
  auto p = compile(
      "function make() {\n"
      "  let list = [0];\n"
      "  let m = new Map();\n"
      "  let n = 0;\n"
      "  return (op) => {\n"
      "    if (op == 'set') { list[0] = 1; return list[0] }\n"
      "    if (op == 'replace') { list = [1, 2]; list[1] = 3; return list }\n"
      "    if (op == 'count') { n = n + 1; n = n + 1; return n }\n"
      "    if (op == 'add') { m.set('k' + m.size, [m.size]); return m.size }\n"
      "    if (op == 'added') { m.set('x', [1]); let a = m.get('x'); a[0] = 9; return a }\n"
      "    if (op == 'object') { list = {a: [1]}; list.a[0] = 2; return list }\n"
      "    return null\n"
      "  }\n"
      "}\n");
  struct Case {
    const char* op;
    std::string before;  // run by the VM that made the closure, unshared
    std::string after;   // run by another VM on another thread, after Share
  };
  const Case cases[] = {
      {"set", "1", "ERR the array is readonly"},
      {"replace", "[1,3]", "ERR the array is readonly"},
      {"count", "2", "2"},
      {"add", "1", "1"},
      {"added", "[9]", "ERR the array is readonly"},
      {"object", "{\"a\":[2]}", "ERR the array is readonly"},
  };
  for (const auto& c : cases) {
    VMPtr owner = NewVM(p);
    ASSERT_TRUE(owner->Initialize().has_value());
    auto a = owner->RunFunc("make");
    auto b = owner->RunFunc("make");
    ASSERT_TRUE(a && b);
    Value op = Value::String(c.op);
    EXPECT_EQ(show(owner->CallValue(*a, std::span<const Value>(&op, 1))), c.before) << c.op;
    Value shared = *b;
    owner->Share(std::span<const Value>(&shared, 1));
    auto other = NewInitializedVM(p, owner->GlobalsArray());
    ASSERT_TRUE(other.has_value());
    std::string got;
    onThreads(1, [&](int) { got = show((*other)->CallValue(shared, std::span<const Value>(&op, 1))); });
    EXPECT_TRUE(got.starts_with(c.after)) << c.op << ": " << got;
  }
}

// 16 threads run VMs over one frozen program and call closures that were
// shared with them: each adds entries to the captured Map and reads and
// writes captured variables, all at once.
TEST(Share, SixteenThreadsCallSharedClosures) {
  auto p = compile(
      "let names = ['alpha', 'beta', 'gamma'];\n"
      "function make() {\n"
      "  let m = new Map();\n"
      "  let hits = 0;\n"
      "  let last = null;\n"
      "  let f = (t, i) => {\n"
      "    m.set(names[i % 3] + t + '::' + i, [t, i]);\n"
      "    hits = hits + 1;\n"
      "    last = [t, i, {at: i}];\n"
      "    let seen = last[2].at + m.size;\n"
      "    return seen;\n"
      "  };\n"
      "  let read = () => [m.size, hits, last.length, last.frozen];\n"
      "  return [f, read];\n"
      "}\n");
  VMPtr owner = frozenOwner(p);
  GlobalRegisters globals = owner->GlobalsArray();
  auto made = owner->RunFunc("make");
  ASSERT_TRUE(made.has_value()) << made.error().Text();
  Value pair = *made;
  owner->Share(std::span<const Value>(&pair, 1));
  Value f = pair.arrayObject()->Array[0];
  Value read = pair.arrayObject()->Array[1];

  constexpr int kThreads = 16;
  constexpr int kCalls = 200;
  std::atomic<int> bad{0};
  std::string firstError;
  std::atomic<bool> noted{false};
  onThreads(kThreads, [&](int t) {
    auto vm = NewInitializedVM(p, globals);
    if (!vm) {
      bad++;
      return;
    }
    for (int i = 0; i < kCalls; i++) {
      Value args[] = {Value::Int(t), Value::Int(i)};
      auto r = (*vm)->CallValue(f, args);
      if (!r) {
        if (!noted.exchange(true)) firstError = r.error().Text();
        bad++;
      }
    }
  });
  EXPECT_EQ(bad.load(), 0) << firstError;
  auto r = owner->CallValue(read);
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  const auto& got = r->arrayObject()->Array;
  EXPECT_EQ(got[0].AsInt(), kThreads * kCalls);  // every entry arrived
  // hits = hits + 1 is a read and a write: updates may be lost, not torn.
  EXPECT_GT(got[1].AsInt(), 0);
  EXPECT_LE(got[1].AsInt(), kThreads * kCalls);
  EXPECT_EQ(got[2].AsInt(), 3);
  EXPECT_TRUE(got[3].AsBool());
}

// ---- Detach ----

TEST(Detach, FrozenGlobalsGiveAMutableCopyThatOutlivesTheProgram) {
  Value copy;
  {
    auto p = compile(
        "let data = {name: 'a name long enough to be on the heap', list: [1, 'two', [3]],\n"
        "            m: new Map([['key', [4]]]), s: new Set(['xy'])};\n"
        "data.self = data;\n"
        "data.again = data.list;\n"
        "function get() { return data }\n");
    VMPtr owner = frozenOwner(p);
    auto vm = NewInitializedVM(p, owner->GlobalsArray());
    ASSERT_TRUE(vm.has_value());
    auto d = (*vm)->RunFunc("get");
    ASSERT_TRUE(d.has_value());
    ASSERT_TRUE(pinnedOrShared(*d));
    auto detached = Detach(*d);
    ASSERT_TRUE(detached.has_value()) << detached.error().Text();
    copy = *detached;
    EXPECT_FALSE(pinnedOrShared(copy));
    EXPECT_FALSE(sameRef(copy, *d));
  }
  // The program, its VMs and its pinned globals are gone.
  MapValue& m = *copy.mapValue();
  EXPECT_FALSE(m.Frozen);
  EXPECT_EQ(m.GetString("name")->Str(), "a name long enough to be on the heap");
  EXPECT_TRUE(sameRef(*m.GetString("self"), copy));                    // cycles kept
  EXPECT_TRUE(sameRef(*m.GetString("again"), *m.GetString("list")));  // and sharing
  Value list = *m.GetString("list");
  EXPECT_FALSE(list.arrayObject()->Frozen);
  list.arrayObject()->Array.push_back(Value::Int(5));
  EXPECT_EQ(show(list), "[1,\"two\",[3],5]");
  Value map = *m.GetString("m");
  auto& jm = static_cast<JSCollection&>(*map.hostObject());
  EXPECT_FALSE(jm.IsFrozen());
  EXPECT_TRUE(jm.set(map, Value::String("new"), Value::Int(1)).has_value());
  EXPECT_EQ(show(jm.get(Value::String("key"))), "[4]");
  Value set = *m.GetString("s");
  EXPECT_EQ(set.hostObject()->TypeName(), "Set");
  EXPECT_TRUE(static_cast<JSCollection&>(*set.hostObject()).has(Value::String("xy")));
  m.Delete(Value::String("self"));  // the copy's cycle is the host's to break
}

// A chain of 200,000 nested arrays: walks that recursed would run out of
// stack here.
TEST(Detach, DeepGraphsNeedNoRecursion) {
  constexpr int kDepth = 200000;
  Value root = Value::NewArrayValues({Value::String(std::string(40, 'x'))});
  for (int i = 0; i < kDepth; i++) root = Value::NewArrayValues({root});
  VisitedSet seen;
  freezeGraph(root, seen, false);
  auto copy = Detach(root);
  ASSERT_TRUE(copy.has_value()) << copy.error().Text();
  int depth = 0;
  const Value* at = &*copy;
  while (at->arrayObject() && !at->arrayObject()->Array.empty() && at->arrayObject()->Array[0].arrayObject()) {
    EXPECT_FALSE(at->arrayObject()->Frozen);
    at = &at->arrayObject()->Array[0];
    depth++;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(at->arrayObject()->Array[0].Str(), std::string(40, 'x'));
}

TEST(Detach, RefusesFunctions) {
  auto p = compile(
      "class Pt { x = 1; m() { return 1 } }\n"
      "function f() { return 1 }\n"
      "function closure() { let n = 1; return () => n }\n"
      "function values() {\n"
      "  return {\n"
      "    fn: f, closure: closure(), cls: Pt, instance: new Pt(), native: Map,\n"
      "    method: new Pt().m, accessor: {get x() { return 1 }},\n"
      "    nested: [[{deep: [closure()]}]],\n"
      "    plain: {a: [1, 'text', null, true, 2.5]}\n"
      "  }\n"
      "}\n");
  VMPtr vm = NewVM(p);
  ASSERT_TRUE(vm->Initialize().has_value());
  auto r = vm->RunFunc("values");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  struct Case {
    const char* key;
    std::string want;  // error text, or the copy's JSON
  };
  const Case cases[] = {
      {"fn", "ERR detach: a function can't be kept past its program (function)"},
      {"closure", "ERR detach: a function can't be kept past its program (Closure)"},
      {"cls", "ERR detach: a function can't be kept past its program (Class)"},
      {"instance", "ERR detach: an instance of class Pt can't be kept past its program"},
      {"native", "ERR detach: a function can't be kept past its program"},
      {"method", "ERR detach: a function can't be kept past its program"},
      {"accessor", "ERR detach: a function can't be kept past its program (Accessor)"},
      {"nested", "ERR detach: a function can't be kept past its program (Closure)"},
      {"plain", "{\"a\":[1,\"text\",null,true,2.5]}"},
  };
  for (const auto& c : cases) {
    const Value* v = r->mapValue()->GetString(c.key);
    ASSERT_NE(v, nullptr) << c.key;
    EXPECT_TRUE(show(Detach(*v)).starts_with(c.want)) << c.key << ": " << show(Detach(*v));
  }
}

}  // namespace
}  // namespace vesk::vm
