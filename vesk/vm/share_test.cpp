#include "vesk/vm/share.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vesk/compiler.h"
#include "vesk/task/thread.h"
#include "vesk/vm/callables.h"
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

}  // namespace
}  // namespace vesk::vm
