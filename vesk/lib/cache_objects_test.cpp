#include "vesk/lib/cache_objects.h"

#include <gtest/gtest.h>

#include "vesk/lib/testutil_test.h"

namespace vesk::lib {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kScript = R"(
function byText(a, b) { return a < b ? -1 : (a > b ? 1 : 0) }
function roundTrip(c) {
  c.save("a", 1)
  c.save("b", "two")
  c.delete("b")
  c.save("c", [1, 2])
  let keys = c.keys().sort(byText)
  let e = c.getWithExpiration("a")
  return [c.get("a"), c.get("missing"), keys.join(","), c.values().length, Object.keys(c.items()).length, e.value]
}
function clearWithArgs(c) { c.save("x", 1); c.clear(1, 2, 3); return c.keys().length }
function saveOne(c, k, v) { c.save(k, v) }
function saveBadCount(c) { c.save("k") }
function getOne(c, k) { return c.get(k) }
function bytesAreCopied(c) {
  let b = Convert.toBytes("abc")
  c.save("b", b)
  b[0] = 120
  let got = c.get("b")
  got[1] = 121
  return Convert.toString(c.get("b"))
}
function keysOf(c) { return c.keys().sort(byText).join(",") }
function clearScoped(c, arg) { c.clear(arg) }
function saveMap(c) { c.save("m", {x: 1}) }
function touchMap(c) { let m = c.get("m"); m.x = 2; return m.x }
)";

std::string call(testing::Script& s, std::string_view fn, std::vector<Value> args) { return s.Call(fn, args); }

TEST(CacheObjects, PrivateCacheMethods) {
  testing::Script s(kScript);
  Value c = NewCacheValue(0ns);
  EXPECT_EQ(c.hostObject()->TypeName(), "caching.Cache");
  EXPECT_EQ(call(s, "roundTrip", {c}), "array:[1,null,\"a,c\",2,2,1]");
  EXPECT_EQ(call(s, "clearWithArgs", {c}), "int:0");
  EXPECT_EQ(call(s, "saveBadCount", {c}), "error: expected 2 args, got 1");
  EXPECT_EQ(call(s, "saveOne", {c, Value::Int(1), Value::Int(2)}),
            "error: invalid argument type, expected string, got int");
  // A rune is a key too.
  EXPECT_EQ(call(s, "saveOne", {c, Value::Rune('k'), Value::Int(2)}), "null:null");
  EXPECT_EQ(call(s, "getOne", {c, Value::String("k")}), "int:2");
  auto& obj = *static_cast<CacheObj*>(c.hostObject());
  auto e = obj.Cache->GetWithExpiration("k");
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->second.IsZero());
  EXPECT_TRUE(obj.GetMethod("nope").IsNil());
}

TEST(CacheObjects, SharedCacheHoldsOnlyPlainCopies) {
  testing::Script s(kScript);
  Value c = NewSharedCacheValue(60s, true);
  EXPECT_EQ(call(s, "saveOne", {c, Value::String("k"), Value::NewArrayValues({})}),
            "error: a shared cache stores only plain values (string, number, bool, byte[]), got array");
  EXPECT_EQ(call(s, "saveOne", {c, Value::String("k"), Value::Rune('x')}),
            "error: a shared cache stores only plain values (string, number, bool, byte[]), got rune");
  EXPECT_EQ(call(s, "bytesAreCopied", {c}), "string:abc");
  EXPECT_EQ(call(s, "saveOne", {c, Value::String("s"), Value::String("text")}), "null:null");
  // What the cache holds is independent of the VM that stored it.
  auto& obj = *static_cast<CacheObj*>(c.hostObject());
  auto held = obj.Cache->Get("s");
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->counted() ? (reinterpret_cast<const HeapObject*>(held->pointer())->flags & HeapObject::kShared) != 0
                              : true);
}

TEST(CacheObjects, ScopedViewsConfineKeys) {
  testing::Script s(kScript);
  Value c = NewSharedCacheValue(0ns, false);
  Value u1 = *NewScopedCacheView(c, "u1");
  Value u2 = *NewScopedCacheView(c, "u2");
  EXPECT_EQ(call(s, "saveOne", {u1, Value::String("a"), Value::Int(1)}), "null:null");
  EXPECT_EQ(call(s, "saveOne", {u2, Value::String("b"), Value::Int(2)}), "null:null");
  EXPECT_EQ(call(s, "saveOne", {c, Value::String("plain"), Value::Int(3)}), "null:null");
  EXPECT_EQ(call(s, "keysOf", {u1}), "string:a");
  EXPECT_EQ(call(s, "keysOf", {u2}), "string:b");
  EXPECT_EQ(call(s, "getOne", {u2, Value::String("a")}), "null:null");
  auto& obj = *static_cast<CacheObj*>(c.hostObject());
  EXPECT_TRUE(obj.Cache->Get(std::string("u1\0a", 4)));
  EXPECT_EQ(call(s, "saveOne", {u1, Value::Int(1), Value::Int(1)}), "error: invalid argument type, expected string key");
  EXPECT_EQ(call(s, "clearScoped", {u1, Value::Int(1)}).substr(0, 6), "error:");
  obj.DeletePrefix(std::string("u1\0", 3));
  EXPECT_EQ(call(s, "keysOf", {u1}), "string:");
  EXPECT_EQ(call(s, "keysOf", {c}), std::string("string:plain,u2\0b", 17));

  EXPECT_EQ(NewScopedCacheView(Value::Int(1), "x").error().Text(), "scoped cache view: not a cache value");
  EXPECT_EQ(NewScopedCacheView(u1, "x").error().Text(), "scoped cache view: not a cache value");
  EXPECT_FALSE(NewScopedCacheView(c, std::string_view("a\0b", 3)).has_value());
}

TEST(CacheObjects, SharingFreezesWhatIsStoredLater) {
  testing::Script s(kScript);
  Value c = NewCacheValue(0ns);
  EXPECT_EQ(call(s, "saveMap", {c}), "null:null");
  EXPECT_EQ(call(s, "touchMap", {c}), "int:2");
  s.vm().Share(std::span<const Value>(&c, 1));
  EXPECT_TRUE(static_cast<CacheObj*>(c.hostObject())->Frozen());
  EXPECT_EQ(call(s, "saveMap", {c}), "null:null");
  EXPECT_EQ(call(s, "touchMap", {c}).substr(0, 6), "error:");
}

TEST(CacheObjects, CallerSizes) {
  testing::Script s("function f() {}");
  EXPECT_FALSE(chargeCallerSize(s.vm(), 1'000'000'000, "the length"));
  EXPECT_EQ(chargeCallerSize(s.vm(), 1'000'000'001, "the length").Text(), "the length is too large: 1000000001");
  EXPECT_EQ(chargeCallerSize(s.vm(), -1, "the padding").Text(), "the padding cannot be negative: -1");
}

}  // namespace
}  // namespace vesk::lib
