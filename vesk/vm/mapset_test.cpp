#include "vesk/vm/mapset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "vesk/compiler.h"
#include "vesk/vm/callables.h"
#include "vesk/vm/json.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {
namespace {

Value str(std::string s) { return Value::String(std::move(s)); }
Value arr(std::vector<Value> v) { return Value::NewArrayValues(std::move(v)); }

// A new collection as its object value.
Value newMap() { return Value::Object(new JSMap(), ObjectKind::Host); }
Value newSet() { return Value::Object(new JSSet(), ObjectKind::Host); }
JSCollection& of(const Value& v) { return *static_cast<JSCollection*>(v.hostObject()); }

// The JSON of a list of values (keys, values, entries).
std::string text(std::vector<Value> l) {
  auto j = JSON(Value::NewArrayValues(std::move(l)));
  return j ? *j : j.error().Text();
}
std::string show(const Result<Value>& r) {
  if (!r) return "ERR " + r.error().Text();
  auto j = JSON(*r);
  return r->TypeName() + ":" + (j ? *j : r->String());
}

TEST(MapKeys, NormalisedByValue) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    std::vector<Value> keys;  // set in order, each to its position
    size_t size;
    std::string stored;  // JSON of the stored keys
    std::string values;
  };
  Value same = arr({});
  HostObject* plain = new ErrorObject(Error());
  Value h1 = Value::Object(plain, ObjectKind::Host);
  Value h2 = h1;
  const Case cases[] = {
      {"int, float, rune", {Value::Int(1), Value::Float(1.0), Value::Rune(1)}, 1, "[1]", "[2]"},
      {"zero of either sign", {Value::Float(-0.0), Value::Int(0), Value::Float(0.0)}, 1, "[0]", "[2]"},
      {"every NaN", {Value::Float(nan), Value::Float(-nan), Value::Float(std::nan("7"))}, 1,
       "json: unsupported value: NaN",  // the first NaN is kept as it came
       "[2]"},
      {"ints above 2^53 stay exact",
       {Value::Int(9007199254740992), Value::Int(9007199254740993), Value::Float(9007199254740992.0)},
       2,
       "[9007199254740992,9007199254740993]",
       "[2,1]"},
      {"fractions and huge floats", {Value::Float(1.5), Value::Float(1e19), Value::Int(1)}, 3, "[1.5,10000000000000000000,1]", "[0,1,2]"},
      {"text and number differ", {str("1"), Value::Int(1), str("1")}, 2, "[\"1\",1]", "[2,1]"},
      {"arrays by identity", {arr({}), arr({}), same, same}, 3, "[[],[],[]]", "[0,1,3]"},
      {"null and undefined", {Value::Null(), Value::Undefined(), Value::Null()}, 2, "[null,null]", "[2,1]"},
      {"bools", {Value::Bool(true), Value::Int(1), Value::Bool(true)}, 2, "[true,1]", "[2,1]"},
      {"one host object", {h1, h2}, 1, "[{}]", "[1]"},
      {"empty bytes", {Value::Bytes(""), Value::Bytes("")}, 1, "[\"\"]", "[1]"},
      {"bytes by storage", {Value::Bytes("a"), Value::Bytes("a")}, 2, "[\"YQ==\",\"YQ==\"]", "[0,1]"},
  };
  for (const auto& c : cases) {
    Value m = newMap();
    for (size_t i = 0; i < c.keys.size(); i++) {
      ASSERT_TRUE(of(m).set(m, c.keys[i], Value::Int(static_cast<int64_t>(i))).has_value());
    }
    EXPECT_EQ(static_cast<size_t>(of(m).size()), c.size) << c.name;
    EXPECT_EQ(text(of(m).keys()), c.stored) << c.name;
    EXPECT_EQ(text(of(m).values()), c.values) << c.name;
    for (const Value& k : c.keys) EXPECT_TRUE(of(m).has(k)) << c.name;
  }
  EXPECT_EQ(show(of(newMap()).get(Value::Int(1))), "undefined:null");
}

TEST(MapKeys, LookupsAcrossForms) {
  Value m = newMap();
  ASSERT_TRUE(of(m).set(m, Value::Float(-0.0), str("zero")).has_value());
  ASSERT_TRUE(of(m).set(m, Value::Int(97), str("a")).has_value());
  EXPECT_EQ(show(of(m).get(Value::Int(0))), "string:\"zero\"");
  EXPECT_EQ(show(of(m).get(Value::Float(0.0))), "string:\"zero\"");
  EXPECT_EQ(show(of(m).get(Value::Rune(U'a'))), "string:\"a\"");
  EXPECT_EQ(show(of(m).get(Value::Float(97.0))), "string:\"a\"");
  EXPECT_EQ(of(m).keys()[0].type(), Type::Int);  // -0.0 was stored as the int 0
  EXPECT_FALSE(of(m).has(str("97")));
}

TEST(Map, OrderDeletionAndCompaction) {
  Value m = newMap();
  for (auto k : {"b", "a", "c"}) ASSERT_TRUE(of(m).set(m, str(k), Value::Int(1)).has_value());
  EXPECT_EQ(*of(m).del(str("a")), true);
  EXPECT_EQ(*of(m).del(str("a")), false);
  ASSERT_TRUE(of(m).set(m, str("a"), Value::Int(2)).has_value());
  EXPECT_EQ(text(of(m).keys()), R"(["b","c","a"])");

  Value big = newMap();
  JSCollection& c = of(big);
  for (int i = 0; i < 50; i++) ASSERT_TRUE(c.set(big, Value::Int(i), Value::Int(i * 10)).has_value());
  for (int i = 0; i < 40; i++) ASSERT_TRUE(*c.del(Value::Int(i)));
  EXPECT_EQ(c.size(), 10);
  EXPECT_EQ(text(c.keys()), "[40,41,42,43,44,45,46,47,48,49]");
  EXPECT_EQ(show(c.get(Value::Int(45))), "int:450");
  ASSERT_TRUE(c.set(big, Value::Int(3), Value::Int(3)).has_value());
  EXPECT_EQ(text(c.keys()), "[40,41,42,43,44,45,46,47,48,49,3]");
  EXPECT_EQ(text(c.entries()).substr(0, 16), "[[40,400],[41,41");
}

// Growth, deletion and compaction keep exactly one index entry per live key:
// no stale entry answers for a dead slot.
TEST(Map, IndexStaysExactThroughGrowth) {
  Value m = newMap();
  JSCollection& c = of(m);
  for (int round = 0; round < 3; round++) {
    for (int i = 0; i < 300; i++) ASSERT_TRUE(c.set(m, Value::Int(i), Value::Int(round)).has_value());
    EXPECT_EQ(c.size(), 300);
    for (int i = 0; i < 300; i++) ASSERT_TRUE(*c.del(Value::Int(i))) << i;
    EXPECT_EQ(c.size(), 0);
    EXPECT_FALSE(c.has(Value::Undefined()));
    for (int i = 0; i < 300; i++) ASSERT_FALSE(c.has(Value::Int(i))) << i;
  }
  ASSERT_TRUE(c.set(m, Value::Undefined(), Value::Int(1)).has_value());
  EXPECT_EQ(c.size(), 1);
  EXPECT_EQ(show(c.get(Value::Undefined())), "int:1");
}

TEST(Map, RefusesToGrowPastItsSlots) {
  Value m = newMap();
  of(m).setMaxSlotsForTest(2);
  ASSERT_TRUE(of(m).set(m, Value::Int(1), Value::Int(1)).has_value());
  ASSERT_TRUE(of(m).set(m, Value::Int(2), Value::Int(2)).has_value());
  EXPECT_EQ(show(of(m).set(m, Value::Int(3), Value::Int(3))), "ERR the Map has too many entries");
  EXPECT_EQ(show(of(m).set(m, Value::Int(2), Value::Int(9))), "Map:{}");  // replacing needs no slot
  Value s = newSet();
  of(s).setMaxSlotsForTest(0);
  EXPECT_EQ(show(of(s).add(s, Value::Int(3))), "ERR the Set has too many entries");
}

// Walks: a visitor that changes the collection as it goes.
TEST(Map, WalksTolerateChanges) {
  Value m = newMap();
  JSCollection& c = of(m);
  for (int i = 0; i < 4; i++) ASSERT_TRUE(c.set(m, Value::Int(i), Value::Int(i)).has_value());
  std::vector<Value> seen;
  auto r = c.each([&](const Value& k, const Value&) -> Result<void> {
    seen.push_back(k);
    if (k.AsInt() == 0) {
      VOK_TRY(c.del(Value::Int(2)));                       // later entry: not seen
      VOK_TRY(c.set(m, Value::Int(9), Value::Int(9)));    // appended: seen
      VOK_TRY(c.del(Value::Int(1)));
      VOK_TRY(c.set(m, Value::Int(1), Value::Int(1)));    // re-added: seen again at its new place
    }
    return {};
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(text(seen), "[0,3,9,1]");

  seen.clear();
  r = c.each([&](const Value& k, const Value&) -> Result<void> {
    seen.push_back(k);
    return c.clear();
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(text(seen), "[0]");
  EXPECT_EQ(c.size(), 0);

  seen.clear();
  for (int i = 0; i < 3; i++) ASSERT_TRUE(c.set(m, Value::Int(i), Value::Int(i)).has_value());
  r = c.each([&](const Value& k, const Value&) -> Result<void> {
    seen.push_back(k);
    if (k.AsInt() == 1) return std::unexpected(errorx::New("stop"));
    return {};
  });
  EXPECT_EQ(r.error().Text(), "stop");
  EXPECT_EQ(text(seen), "[0,1]");
}

TEST(Map, NoCompactionDuringAWalk) {
  Value m = newMap();
  JSCollection& c = of(m);
  for (int i = 0; i < 60; i++) ASSERT_TRUE(c.set(m, Value::Int(i), Value::Int(i)).has_value());
  std::vector<Value> seen;
  auto r = c.each([&](const Value& k, const Value&) -> Result<void> {
    seen.push_back(k);
    if (k.AsInt() == 0) {
      for (int i = 1; i < 50; i++) VOK_TRY(c.del(Value::Int(i)));
    }
    return {};
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(seen.size(), 11u);  // 0 and 50..59, none lost by a compaction
  EXPECT_EQ(c.size(), 11);
  EXPECT_EQ(show(c.get(Value::Int(55))), "int:55");
  EXPECT_EQ(text(c.keys()).substr(0, 8), "[0,50,51");
}

// A script callback: it logs "key=value" into the global map log and throws
// on the value 99.
constexpr std::string_view kCallback = R"(
let n = 0
let log = {}
function cb(v, k) {
  log[n] = k + "=" + v
  n = n + 1
  if (v == 99) { throw "stop at " + k }
}
function result() { return log }
)";

TEST(Map, ForEachCallsScriptFunctions) {
  auto compiled = CompileStr(kCallback);
  ASSERT_TRUE(compiled.has_value()) << compiled.error().Text();
  std::shared_ptr<Program> p(std::move(*compiled));
  VM vm(p);
  ASSERT_TRUE(vm.Initialize().has_value());
  int64_t cb = -1;
  for (const auto& f : p->Functions) {
    if (f->Name == "cb") cb = f->Index;
  }
  ASSERT_GE(cb, 0);
  Value fn = Value::Func(nullptr, cb);

  Value m = newMap();
  ASSERT_TRUE(of(m).set(m, str("a"), Value::Int(1)).has_value());
  ASSERT_TRUE(of(m).set(m, Value::Int(2), Value::Int(99)).has_value());
  ASSERT_TRUE(of(m).set(m, str("c"), Value::Int(3)).has_value());
  auto r = of(m).forEach(m, fn, vm);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Text().find("stop at 2"), std::string::npos) << r.error().Text();

  Value s = newSet();
  ASSERT_TRUE(of(s).add(s, str("x")).has_value());
  ASSERT_TRUE(of(s).forEach(s, fn, vm).has_value());
  EXPECT_EQ(show(vm.RunFunc("result")), R"(map:{"0":"a=1","1":"2=99","2":"x=x"})");

  const std::pair<Value, std::string> bad[] = {
      {Value::Int(1), "Map.forEach takes a function, got int"},
      {Value::Object(new NativeMethod(nullptr, {}), ObjectKind::Host), "Map.forEach takes a function, got [native method]"},
      {Value::Object(new BoundMethod(cb, Value(), p.get(), {}), ObjectKind::Host), "Map.forEach takes a function, got Method"},
  };
  for (const auto& [f, want] : bad) EXPECT_EQ(of(m).forEach(m, f, vm).error().Text(), want);
  EXPECT_EQ(of(s).forEach(s, Value::Null(), vm).error().Text(), "Set.forEach takes a function, got null");
}

TEST(Map, FrozenRefusesChanges) {
  for (bool isSet : {false, true}) {
    Value c = isSet ? newSet() : newMap();
    JSCollection& col = of(c);
    ASSERT_TRUE((isSet ? col.add(c, Value::Int(1)) : col.set(c, Value::Int(1), Value::Int(2))).has_value());
    col.Freeze();
    const std::string refusal = isSet ? "the Set is readonly" : "the Map is readonly";
    EXPECT_EQ(show(isSet ? col.add(c, Value::Int(5)) : col.set(c, Value::Int(5), Value::Int(5))), "ERR " + refusal);
    EXPECT_EQ(col.del(Value::Int(1)).error().Text(), refusal);
    EXPECT_EQ(col.clear().error().Text(), refusal);
    EXPECT_TRUE(col.has(Value::Int(1)));
    EXPECT_EQ(col.size(), 1);
    EXPECT_EQ(col.keys().size(), 1u);
    EXPECT_TRUE(col.each([](const Value&, const Value&) -> Result<void> { return {}; }).has_value());
  }
}

// Calls method name of collection c with args through GetMethod.
Result<Value> call(const Value& c, std::string_view name, std::vector<Value> args, VM& vm) {
  Value m;
  if (!of(c).GetMethod(name, c, m)) return std::unexpected(errorx::New("no method"));
  auto* nm = dynamic_cast<NativeMethod*>(m.hostObject());
  return nm->Func(args, vm);
}

TEST(Map, MethodsAndFields) {
  VM vm(std::make_shared<Program>());
  Value m = newMap();
  auto r = call(m, "set", {str("k"), Value::Int(1)}, vm);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(StrictEquals(*r, m));  // set answers the map itself
  struct Case {
    const char* method;
    std::vector<Value> args;
    std::string want;
  };
  const Case cases[] = {
      {"get", {str("k")}, "int:1"},
      {"get", {}, "undefined:null"},
      {"has", {str("k")}, "bool:true"},
      {"keys", {}, R"(array:["k"])"},
      {"values", {}, "array:[1]"},
      {"entries", {}, R"(array:[["k",1]])"},
      {"delete", {str("x")}, "bool:false"},
      {"delete", {str("k")}, "bool:true"},
      {"clear", {}, "undefined:null"},
      {"add", {}, "ERR no method"},
      {"size", {}, "ERR no method"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(call(m, c.method, c.args, vm)), c.want) << c.method;

  Value s = newSet();
  r = call(s, "add", {Value::Int(7)}, vm);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(StrictEquals(*r, s));
  EXPECT_EQ(show(call(s, "entries", {}, vm)), "array:[[7,7]]");
  EXPECT_EQ(show(call(s, "keys", {}, vm)), "array:[7]");
  EXPECT_EQ(show(call(s, "get", {Value::Int(7)}, vm)), "ERR no method");
  EXPECT_EQ(show(call(s, "set", {Value::Int(7)}, vm)), "ERR no method");

  EXPECT_EQ(show(of(s).GetField("size")), "int:1");
  EXPECT_EQ(show(of(m).GetField("length")), "ERR a Map has no field length");
  EXPECT_EQ(of(m).SetField("size", Value::Int(3)).error().Text(), "a Map has no field size to set");
  EXPECT_EQ(of(s).SetField("x", Value::Int(3)).error().Text(), "a Set has no field x to set");
  EXPECT_EQ(m.String(), "[object Map]");
  EXPECT_EQ(s.TypeName(), "Set");
  EXPECT_EQ(show(Result<Value>(m)), "Map:{}");  // collections carry no JSON data

  // A method outlives every other reference to its collection.
  Value get;
  {
    Value tmp = newMap();
    ASSERT_TRUE(of(tmp).set(tmp, Value::Int(1), str("kept")).has_value());
    ASSERT_TRUE(of(tmp).GetMethod("get", tmp, get));
  }
  Value one[] = {Value::Int(1)};
  EXPECT_EQ(show(dynamic_cast<NativeMethod*>(get.hostObject())->Func(one, vm)), R"(string:"kept")");
}

TEST(Iterable, WhatScriptsMayIterate) {
  Value m = newMap();
  ASSERT_TRUE(of(m).set(m, str("a"), Value::Int(1)).has_value());
  Value s = newSet();
  ASSERT_TRUE(of(s).add(s, Value::Int(5)).has_value());
  const std::pair<Value, std::string> cases[] = {
      {str("h\xc3\xa9!"), R"(["h","é","!"])"},
      {str("a\xff"), "[\"a\",\"\xEF\xBF\xBD\"]"},
      {str(""), "[]"},
      {arr({Value::Int(1), Value::Null()}), "[1,null]"},
      {m, R"([["a",1]])"},
      {s, "[5]"},
      {Value::Int(5), "int is not iterable"},
      {Value::NewMap(), "map is not iterable"},
      {Value::Object(new ErrorObject(Error()), ObjectKind::Host), "Error is not iterable"},
  };
  for (const auto& [v, want] : cases) {
    auto r = IterableValues(v);
    EXPECT_EQ(r ? text(*r) : r.error().Text(), want);
  }
}

Result<Value> construct(std::string_view name, std::vector<Value> args) {
  RegisterMapSet();
  const NativeFunction* row = NativeFuncByName(name);
  if (!row || !row->Function) return std::unexpected(errorx::New("no row"));
  VM vm(std::make_shared<Program>());
  return row->Function(Value(), args, vm);
}

TEST(MapSetRows, Construct) {
  Value source = newMap();
  ASSERT_TRUE(of(source).set(source, Value::Int(1), str("one")).has_value());
  Value set = newSet();
  ASSERT_TRUE(of(set).add(set, str("s")).has_value());
  struct Case {
    const char* row;
    std::vector<Value> args;
    std::string want;  // the entries as JSON, or the error
  };
  const Case cases[] = {
      {"Map", {}, "[]"},
      {"Map", {Value::Null()}, "[]"},
      {"Map", {Value::Undefined()}, "[]"},
      {"Map", {arr({arr({Value::Int(1), str("a")}), arr({Value::Int(2)}), arr({}), arr({Value::Int(1), str("b"), str("x")})})},
       R"([[1,"b"],[2,null],[null,null]])"},
      {"Map", {source}, R"([[1,"one"]])"},
      {"Map", {arr({Value::Int(1)})}, "new Map: an entry is a [key, value] array, got int"},
      {"Map", {Value::Int(5)}, "new Map: int is not iterable"},
      {"Map", {str("ab")}, "new Map: an entry is a [key, value] array, got string"},
      {"Set", {}, "[]"},
      {"Set", {Value::Null()}, "[]"},
      {"Set", {str("h\xc3\xa9h")}, R"(["h","é"])"},
      {"Set", {arr({Value::Int(1), Value::Float(1.0), Value::Int(2)})}, "[1,2]"},
      {"Set", {set}, R"(["s"])"},
      {"Set", {Value::Bool(true)}, "new Set: bool is not iterable"},
  };
  for (const auto& c : cases) {
    auto r = construct(c.row, c.args);
    std::string got;
    if (!r) {
      got = r.error().Text();
    } else {
      EXPECT_EQ(r->TypeName(), c.row);
      auto list = of(*r).Values();
      // undefined is written as null inside arrays.
      got = text(*list);
    }
    EXPECT_EQ(got, c.want) << c.row << " " << c.want;
  }
  RegisterMapSet();  // a second call changes nothing
  int maps = 0;
  for (const auto& n : BuiltinFuncs()) maps += n == "Map";
  EXPECT_EQ(maps, 1);
  EXPECT_EQ(MapSetRows().size(), 2u);
  EXPECT_NE(MapSetDeclarations().find("declare class Map<K, V>"), std::string_view::npos);
}

TEST(Map, ShareVisitsAndFreezesWhatItStores) {
  Value m = newMap();
  Value k = arr({Value::Int(1)});
  ASSERT_TRUE(of(m).set(m, k, str("v")).has_value());
  int visited = 0;
  of(m).Share([&](const Value&) { visited++; });
  EXPECT_EQ(visited, 2);
  EXPECT_TRUE(of(m).IsShared());
  Value later = arr({});
  ASSERT_TRUE(of(m).set(m, str("x"), later).has_value());
  EXPECT_TRUE(later.arrayObject()->IsFrozen());
  EXPECT_FALSE(of(m).IsFrozen());  // the collection itself stays writable
}

// Several threads on one shared Map: readers, writers and walks at once.
TEST(Map, SharedBetweenThreads) {
  Value m = newMap();
  m.MarkShared();
  of(m).Share([](const Value&) {});
  VM vm(std::make_shared<Program>());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&m, t] {
      JSCollection& c = of(m);
      for (int i = 0; i < 2000; i++) {
        int64_t k = (i * 7 + t) % 100;
        if (i % 3 == 0) {
          (void)c.del(Value::Int(k));
        } else {
          (void)c.set(m, Value::Int(k), Value::Int(i));
        }
        (void)c.get(Value::Int(k));
        if (i % 200 == 0) {
          (void)c.each([&](const Value&, const Value&) -> Result<void> {
            (void)c.del(Value::Int((k + 1) % 100));
            return {};
          });
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(static_cast<size_t>(of(m).size()), of(m).keys().size());
}

// A stand-in for the library's JSON.stringify: JSONOf on the calling VM.
Result<Value> stringify(const Value&, std::span<Value> args, VM& vm) {
  auto j = JSONOf(args.empty() ? Value::Undefined() : args[0], vm);
  if (!j) return std::unexpected(j.error());
  return Value::String(std::move(*j));
}

// Map and Set as compiled scripts use them: new, methods, size, loops and
// JSON with getters.
TEST(MapSetScripts, CompiledUse) {
  RegisterMapSet();
  NativeFunction row;
  row.Function = stringify;
  row.Name = "TestJSON.stringify";
  row.Arguments = 1;
  AddNativeFunc(row);
  struct Case {
    const char* src;
    const char* want;
  };
  const Case cases[] = {
      {"function f() { const m = new Map(); m.set('a', 1).set(2, 'two'); return m.get('a') + m.get(2.0) + m.size }",
       "string:\"1two2\""},
      {"function f() { const m = new Map([[1, 'x'], ['k', 'y']]); let out = ''; "
       "for (const e of m) { out += e[1]; out += e[0] } return out }",
       "string:\"x1yk\""},
      {"function f() { const s = new Set([3, 1, 3.0, 1]); let n = 0; for (const v of s) { n = n * 10 + v } "
       "return [n, s.size, s.has(1), s.has(2)] }",
       "array:[31,2,true,false]"},
      {"function f() { const m = new Map(); m.set('k', 1); m.delete('k'); return [m.size, m.get('k'), m.nothing] }",
       "array:[0,null,null]"},
      {"function f() { const m = new Map(); let n = 0; m.set(1, 2); m.forEach((v, k) => { n = v * 10 + k }); return n }",
       "int:21"},
      {"function f() { const m = new Map([[1, 2]]); return m.keys().length + m.values()[0] + m.entries()[0][0] }",
       "int:4"},
      {"function f() { const m = new Map(); m.size = 3; return 1 }", "ERR a Map has no field size to set"},
      {"function f() { const o = { n: 2, get twice() { return this.n * 2 } }; return TestJSON.stringify(o) }",
       "string:\"{\\\"n\\\":2,\\\"twice\\\":4}\""},
      {"function f() { const m = new Map([[1, 2]]); const o = { m, size: m.size }; return TestJSON.stringify(o) }",
       "string:\"{\\\"m\\\":{},\\\"size\\\":1}\""},
  };
  for (const auto& c : cases) {
    auto p = CompileStr(c.src);
    ASSERT_TRUE(p.has_value()) << p.error().Text() << "\n" << c.src;
    VM vm(std::shared_ptr<Program>(std::move(*p)));
    vm.Grant({"trusted"});  // for the test row
    ASSERT_TRUE(vm.Initialize().has_value()) << c.src;
    std::string got = show(vm.RunFunc("f"));
    EXPECT_EQ(got.substr(0, got.find('\n')), c.want) << c.src;
  }
}

}  // namespace
}  // namespace vesk::vm
