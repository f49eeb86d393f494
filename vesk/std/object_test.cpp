#include <gtest/gtest.h>

#include "vesk/std/register.h"
#include "vesk/std/testutil_test.h"

namespace vesk::stdlib {
namespace {

using testing::Arr;
using testing::Show;
using testing::Str;
using testing::Texts;

// Whether maps keep a frozen mark (they do once MapValue carries one).
template <class M>
constexpr bool kFreezes = requires(M& m) { m.Frozen = true; };
constexpr bool kMapsFreeze = kFreezes<MapValue>;

constexpr std::string_view kScript = R"(
function parity(x) { return x % 2 }
function asFloat(x) { return 1.0 }
function asArray(x) { return [x] }
function undef(x) { return undefined }
)";

class ObjectTest : public ::testing::Test {
 protected:
  std::string run(std::string_view name, std::vector<Value> args) {
    return Show(testing::Call(s.vm(), ObjectTable(), name, Value(), std::move(args)));
  }
  Result<Value> call(std::string_view name, std::vector<Value> args) {
    return testing::Call(s.vm(), ObjectTable(), name, Value(), std::move(args));
  }
  static Value I(int64_t n) { return Value::Int(n); }
  static Value map(std::vector<std::pair<Value, Value>> kv) {
    Value m = Value::NewMap();
    for (auto& [k, v] : kv) m.mapValue()->Set(k, v);
    return m;
  }
  testing::ScriptVM s{kScript};
};

TEST_F(ObjectTest, KeysAndValues) {
  Value m = map({{Str("b"), I(1)}, {Str("a"), Value()}, {I(2), I(3)}});
  EXPECT_EQ(run("Object.len", {m}), "int:3");
  EXPECT_EQ(Texts(*call("Object.keys", {m})), "b,a,2");
  EXPECT_EQ(Texts(*call("Object.values", {m})), "1,null,3");
  EXPECT_EQ(run("Object.keys", {Arr({})}), "invalid type array");
  EXPECT_EQ(run("Object.len", {Arr({})}), "expected a map or object, got array");
  EXPECT_EQ(run("Object.hasKey", {m, Str("a")}), "bool:true");
  EXPECT_EQ(run("Object.hasKey", {m, Value::Float(2.0)}), "bool:true");
  EXPECT_EQ(run("Object.hasKey", {m, Str("z")}), "bool:false");
  EXPECT_EQ(run("Object.isMap", {m}), "bool:true");
  EXPECT_EQ(run("Object.isMap", {Arr({})}), "bool:false");

  EXPECT_EQ(run("Object.deleteKey", {m, Value::Bool(true)}), "invalid key type: bool");
  EXPECT_EQ(run("Object.deleteKey", {m, Value::Float(2.0)}), "null:null");
  EXPECT_EQ(run("Object.deleteKey", {m, Str("zz")}), "null:null");
  EXPECT_EQ(Texts(*call("Object.keys", {m})), "b,a");
  EXPECT_EQ(run("Object.clear", {m}), "null:null");
  EXPECT_EQ(run("Object.len", {m}), "int:0");
}

TEST_F(ObjectTest, AssignAndClone) {
  Value t = map({{Str("a"), I(1)}});
  Value src = map({{Str("b"), I(2)}, {Str("a"), I(3)}});
  EXPECT_EQ(run("Object.assign", {t, Value(), src, map({{Str("b"), I(4)}})}), "map:[map]");
  EXPECT_EQ(Texts(*call("Object.values", {t})), "3,4");
  EXPECT_EQ(run("Object.assign", {t, I(1)}), "a source of Object.assign is int, not an object");
  EXPECT_EQ(run("Object.assign", {}), "the target of Object.assign is not an object");
  EXPECT_EQ(run("Object.assign", {Arr({})}), "the target of Object.assign is not an object");

  Value inner = Arr({I(1)});
  Value m = map({{Str("x"), inner}});
  Value c = *call("Object.clone", {m});
  EXPECT_NE(c.mapValue(), m.mapValue());
  EXPECT_EQ(c.mapValue()->Get(Str("x"))->arrayObject(), inner.arrayObject());  // values shared
  Value d = *call("Object.deepClone", {m});
  EXPECT_NE(d.mapValue()->Get(Str("x"))->arrayObject(), inner.arrayObject());
  EXPECT_EQ(Texts(*d.mapValue()->Get(Str("x"))), "1");

  EXPECT_EQ(run("Object.deepClone", {Arr({}), I(0)}), "array:[array]");
  EXPECT_EQ(run("Object.deepClone", {Arr({I(1)}), I(0)}), "max nest level reached 1");
  EXPECT_EQ(run("Object.deepClone", {Arr({}), I(51)}), "maxNestLevel out of range. Expected 0-50, got 51");
  EXPECT_EQ(run("Object.deepClone", {Arr({}), I(-1)}), "maxNestLevel out of range. Expected 0-50, got -1");
  EXPECT_EQ(run("Object.deepClone", {Arr({}), Value::Float(2.5)}), "maxNestLevel must be a number, got float");
  EXPECT_EQ(run("Object.deepClone", {}), "expected 1 or 2 arguments, got 0");

  Value self = Value::NewMap();
  self.mapValue()->Set(Str("me"), self);
  EXPECT_EQ(run("Object.deepClone", {self}), "max nest level reached 21");
  EXPECT_EQ(run("Object.deepFreeze", {self}), "null:null");
  self.mapValue()->Delete(Str("me"));  // break the cycle
}

TEST_F(ObjectTest, Freezing) {
  Value a = Arr({Arr({}), map({})});
  EXPECT_EQ(run("Object.isFrozen", {a}), "bool:false");
  EXPECT_EQ(run("Object.freeze", {a}), "null:null");
  EXPECT_EQ(run("Object.isFrozen", {a}), "bool:true");
  // Already frozen: deepFreeze does not enter it.
  EXPECT_EQ(run("Object.deepFreeze", {a}), "null:null");
  EXPECT_EQ(run("Object.isFrozen", {a.arrayObject()->Array[0]}), "bool:false");
  EXPECT_EQ(run("Object.freeze", {Str("x")}), "expected Freezable, got string");
  EXPECT_EQ(run("Object.isFrozen", {Str("x")}), "undefined:undefined");
  EXPECT_EQ(run("Object.deepFreeze", {Str("x")}), "expected Freezable, got string");

  Value b = Arr({Arr({I(1)})});
  EXPECT_EQ(run("Object.deepFreeze", {b}), "null:null");
  EXPECT_TRUE(b.arrayObject()->Array[0].arrayObject()->Frozen);

  // Nested past the limit: one wrapping per level, the outer ones frozen.
  Value deep = Arr({I(1)});
  for (int i = 0; i < 3; i++) deep = Arr({deep});
  EXPECT_EQ(run("Object.deepFreeze", {deep, I(2)}),
            "error freezing index 0: error freezing index 0: error freezing index 0: "
            "profundidad máxima de anidamiento (2) alcanzada");
  EXPECT_TRUE(deep.arrayObject()->Frozen);

  Value m = map({{Str("k"), I(1)}});
  EXPECT_EQ(run("Object.freezeKey", {m, I(1)}), "expected a string key, got int");
  EXPECT_EQ(run("Object.freezeKey", {Arr({}), Str("k")}), "expected a map or object, got array");
  EXPECT_EQ(run("Object.freezeKey", {m, Str("later")}), "null:null");
  if constexpr (kMapsFreeze) {
    EXPECT_EQ(run("Object.isKeyFrozen", {m, Str("later")}), "bool:true");
    EXPECT_EQ(run("Object.freezeKey", {m, Str("k")}), "null:null");
    EXPECT_EQ(run("Object.deleteKey", {m, Str("k")}), "property \"k\" is readonly");
    EXPECT_EQ(run("Object.freeze", {m}), "null:null");
    EXPECT_EQ(run("Object.clear", {m}), "object is readonly");
    EXPECT_EQ(run("Object.isFrozen", {*call("Object.clone", {m})}), "bool:true");
    EXPECT_EQ(run("Object.isFrozen", {*call("Object.deepClone", {m})}), "bool:false");
    EXPECT_EQ(run("Object.assign", {m, map({})}), "the target of Object.assign is readonly");
  }
}

TEST_F(ObjectTest, GroupBy) {
  Value items = Arr({I(1), I(2), I(3), I(4)});
  Value g = *call("Object.groupBy", {items, s.Fn("parity")});
  EXPECT_EQ(Texts(*call("Object.keys", {g})), "1,0");
  EXPECT_EQ(Texts(*g.mapValue()->Get(I(1))), "1,3");
  Value f = *call("Object.groupBy", {Arr({I(1), I(2)}), s.Fn("asFloat")});
  EXPECT_EQ(Show(f.mapValue()->Keys()[0]), "int:1");
  EXPECT_EQ(run("Object.groupBy", {items, s.Fn("asArray")}),
            "groupBy key must be a primitive type (int, float, bool, string, rune, or null), got array");
  Value u = *call("Object.groupBy", {Arr({I(1)}), s.Fn("undef")});
  EXPECT_EQ(Show(u.mapValue()->Keys()[0]), "null:null");
  EXPECT_EQ(run("Object.groupBy", {Str("x"), s.Fn("undef")}), "expected an enumerable, got string");
  EXPECT_EQ(run("Object.groupBy", {items, I(1)}), "int is not a function");
}

}  // namespace
}  // namespace vesk::stdlib
