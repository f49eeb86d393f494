#include "vesk/map_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vesk {
namespace {

Value str(std::string s) { return Value::String(std::move(s)); }

// The keys in order, as "k,k,k" (ints bare, strings quoted).
std::string keysOf(const MapValue& m) {
  std::string out;
  for (const Value& k : m.Keys()) {
    if (!out.empty()) out += ",";
    out += k.type() == Type::String ? "'" + k.String() + "'" : k.String();
  }
  return out;
}

TEST(MapValue, InsertionOrderAndDeletion) {
  Value v = Value::NewMap();
  MapValue& m = *v.mapValue();
  m.Set(str("b"), Value::Int(1));
  m.Set(str("a"), Value::Int(2));
  m.Set(str("c"), Value::Int(3));
  m.Delete(str("a"));
  EXPECT_EQ(keysOf(m), "'b','c'");
  m.Set(str("a"), Value::Int(4));
  EXPECT_EQ(keysOf(m), "'b','c','a'");
  m.Set(str("b"), Value::Int(5));  // replaced in place
  EXPECT_EQ(keysOf(m), "'b','c','a'");
  EXPECT_EQ(m.GetString("b")->AsInt(), 5);
  EXPECT_EQ(m.Len(), 3);
  m.Delete(str("zz"));  // missing: nothing changes
  EXPECT_EQ(m.Len(), 3);
}

TEST(MapValue, KeysOfDifferentTypesAreDifferent) {
  Value v = Value::NewMap();
  MapValue& m = *v.mapValue();
  m.Set(str("1"), Value::Int(10));
  m.Set(Value::Int(1), Value::Int(20));
  EXPECT_EQ(m.Len(), 2);
  EXPECT_EQ(m.Get(str("1"))->AsInt(), 10);
  EXPECT_EQ(m.Get(Value::Int(1))->AsInt(), 20);
  EXPECT_EQ(m.Get(Value::Float(1.0))->AsInt(), 20);  // normalised
  m.Set(Value::Float(2.0), Value::Int(30));
  EXPECT_EQ(m.Get(Value::Int(2))->AsInt(), 30);
  EXPECT_EQ(m.Get(str("2")), nullptr);
  m.Set(Value::Null(), Value::Int(40));
  m.Set(Value::Bool(true), Value::Int(50));
  EXPECT_EQ(m.Get(Value::Null())->AsInt(), 40);
  EXPECT_EQ(m.Get(Value::Bool(true))->AsInt(), 50);
  EXPECT_EQ(m.Get(Value::Int(0)), nullptr);
  EXPECT_EQ(m.GetValue(str("missing")).type(), Type::Null);  // null, not undefined
  m.Delete(Value::Float(1.0));
  EXPECT_FALSE(m.Has(Value::Int(1)));
  EXPECT_TRUE(m.Has(str("1")));
}

// A float that is not a whole number (or is NaN or infinite) stays a float
// key: set, read and delete it without normalising forever.
TEST(MapValue, FloatKeysThatStayFloats) {
  Value v = Value::NewMap();
  MapValue& m = *v.mapValue();
  const double keys[] = {1.5, -0.25, std::numeric_limits<double>::infinity(), 1e300};
  for (double k : keys) m.Set(Value::Float(k), Value::Float(k));
  EXPECT_EQ(m.Len(), 4);
  for (double k : keys) {
    ASSERT_NE(m.Get(Value::Float(k)), nullptr) << k;
    EXPECT_EQ(m.Get(Value::Float(k))->AsFloat(), k);
  }
  m.Set(Value::Float(std::nan("")), Value::Int(1));
  m.Delete(Value::Float(1.5));
  m.Delete(Value::Float(std::nan("")));
  EXPECT_FALSE(m.Has(Value::Float(1.5)));
  EXPECT_TRUE(m.Has(Value::Float(-0.25)));
}

TEST(MapValue, CompactionThresholds) {
  struct Case {
    int keys;
    int deletions;
    int64_t holes;   // after the deletions
    size_t slots;    // entries, holes included
  };
  const Case cases[] = {
      {20, 10, 10, 20},  // 10 is not above 20/2
      {20, 11, 0, 9},    // the eleventh compacts
      {10, 8, 8, 10},    // 8 is not above 8
      {10, 9, 0, 1},     // above 8 and above 5
  };
  for (const auto& c : cases) {
    Value v = Value::NewMap();
    MapValue& m = *v.mapValue();
    for (int i = 0; i < c.keys; i++) m.Set(str("k" + std::to_string(i)), Value::Int(i));
    for (int i = 0; i < c.deletions; i++) m.Delete(str("k" + std::to_string(i)));
    EXPECT_EQ(m.Holes(), c.holes) << c.keys << "/" << c.deletions;
    EXPECT_EQ(m.Slots().size(), c.slots) << c.keys << "/" << c.deletions;
    EXPECT_EQ(m.Len(), c.keys - c.deletions);
    // Every live key is still found at its (new) position, in order.
    for (int i = c.deletions; i < c.keys; i++) {
      const Value* e = m.GetString("k" + std::to_string(i));
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->AsInt(), i);
    }
    EXPECT_EQ(m.Keys().front().Str(), "k" + std::to_string(c.deletions));
  }
}

TEST(MapValue, MixedKeysSurviveCompaction) {
  Value v = Value::NewMap();
  MapValue& m = *v.mapValue();
  for (int i = 0; i < 40; i++) {
    if (i % 2) {
      m.Set(Value::Int(i), Value::Int(i));
    } else {
      m.Set(str(std::to_string(i)), Value::Int(i));
    }
  }
  for (int i = 0; i < 30; i++) {
    if (i % 2) {
      m.Delete(Value::Int(i));
    } else {
      m.Delete(str(std::to_string(i)));
    }
  }
  EXPECT_EQ(m.Len(), 10);
  for (int i = 30; i < 40; i++) {
    const Value* e = i % 2 ? m.Get(Value::Int(i)) : m.GetString(std::to_string(i));
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(e->AsInt(), i);
  }
}

TEST(MapValue, SourceBackedUntilFirstWrite) {
  auto src = std::make_shared<MapValue::SourceTable>();
  src->emplace("b", Value::Int(1));
  src->emplace("a", Value::Int(2));
  src->emplace("1", Value::Int(3));
  Value v = Value::NewMap();
  MapValue& m = *v.mapValue();
  m.InitSource(src);
  EXPECT_TRUE(m.SourceBacked());
  EXPECT_EQ(m.Len(), 3);
  EXPECT_EQ(keysOf(m), "'1','a','b'");
  EXPECT_EQ(m.GetString("a")->AsInt(), 2);
  EXPECT_EQ(m.Get(Value::Int(1)), nullptr);  // only string keys
  EXPECT_EQ(m.Values()[2].AsInt(), 1);
  std::string walked;
  m.Range([&](const Value& k, const Value&) {
    walked += k.Str();
    return true;
  });
  EXPECT_EQ(walked, "1ab");
  EXPECT_TRUE(m.SourceBacked());  // reads never materialise
  m.Set(str("c"), Value::Int(4));
  EXPECT_FALSE(m.SourceBacked());
  EXPECT_EQ(keysOf(m), "'1','a','b','c'");
  EXPECT_EQ(src->size(), 3u);  // the source is never written

  Value e = Value::NewMap();
  e.mapValue()->InitSource(nullptr);
  EXPECT_EQ(e.mapValue()->Len(), 0);
  Value d = Value::NewMap();
  d.mapValue()->InitSource(src);
  d.mapValue()->Delete(str("a"));
  EXPECT_EQ(keysOf(*d.mapValue()), "'1','b'");
}

TEST(MapValue, FreezingAndClear) {
  Value v = Value::NewMap();
  MapValue& m = *v.mapValue();
  m.Set(str("x"), Value::Int(1));
  EXPECT_FALSE(m.IsKeyFrozen("x"));
  EXPECT_FALSE(m.HasFrozenKeys());
  m.FreezeKey("x");
  m.MarkAccessors();
  m.Freeze();
  m.Clear();
  EXPECT_EQ(m.Len(), 0);
  EXPECT_TRUE(m.IsKeyFrozen("x"));
  EXPECT_TRUE(m.IsFrozen());
  EXPECT_TRUE(m.HasAccessors());
}

TEST(MapValue, RangeToleratesWrites) {
  Value v = Value::NewMap();
  MapValue& m = *v.mapValue();
  for (int i = 0; i < 20; i++) m.Set(Value::Int(i), Value::Int(i));
  int visited = 0;
  m.Range([&](const Value& k, const Value&) {
    visited++;
    // Appends are not visited; deletions ahead of the walk are skipped and
    // compaction waits for the walk's end.
    m.Set(Value::Int(100 + k.AsInt()), Value::Int(0));
    if (k.AsInt() < 15) m.Delete(Value::Int(k.AsInt() + 1));
    return true;
  });
  EXPECT_LT(visited, 20);
  EXPECT_GT(m.Len(), 20);
  // A source-backed map written during its walk: the walk goes on over
  // the source it started with.
  auto src = std::make_shared<MapValue::SourceTable>();
  src->emplace("a", Value::Int(1));
  src->emplace("b", Value::Int(2));
  Value sv = Value::NewMap();
  sv.mapValue()->InitSource(src);
  src.reset();
  std::string seen;
  sv.mapValue()->Range([&](const Value& k, const Value&) {
    seen += k.Str();
    sv.mapValue()->Set(str("z" + std::string(k.Str())), Value::Int(0));
    return true;
  });
  EXPECT_EQ(seen, "ab");
  EXPECT_EQ(keysOf(*sv.mapValue()), "'a','b','za','zb'");
  // Stop early.
  visited = 0;
  m.Range([&](const Value&, const Value&) { return ++visited < 3; });
  EXPECT_EQ(visited, 3);
}

TEST(MapValue, PositionalCacheAccess) {
  Value v = Value::NewMap();
  MapValue& m = *v.mapValue();
  m.Set(str("a"), Value::Int(1));
  m.Set(str("b"), Value::Int(2));
  int32_t pos = m.PositionOf("b");
  EXPECT_EQ(pos, 1);
  EXPECT_TRUE(m.SetAt(pos, "b", Value::Int(9)));
  EXPECT_EQ(m.GetString("b")->AsInt(), 9);
  EXPECT_FALSE(m.SetAt(pos, "a", Value::Int(9)));  // another key there
  EXPECT_FALSE(m.SetAt(7, "b", Value::Int(9)));
  m.Delete(str("b"));
  EXPECT_FALSE(m.SetAt(pos, "b", Value::Int(9)));  // a hole
  EXPECT_EQ(m.PositionOf("b"), -1);
}

TEST(MapValue, ManyKeysAndSelfReference) {
  Value v = Value::NewMap(4);
  MapValue& m = *v.mapValue();
  for (int i = 0; i < 5000; i++) m.Set(str("key" + std::to_string(i)), Value::Int(i));
  for (int i = 0; i < 5000; i += 2) m.Delete(str("key" + std::to_string(i)));
  for (int i = 0; i < 5000; i++) {
    const Value* e = m.GetString("key" + std::to_string(i));
    if (i % 2) {
      ASSERT_NE(e, nullptr) << i;
      EXPECT_EQ(e->AsInt(), i);
    } else {
      EXPECT_EQ(e, nullptr) << i;
    }
  }
  // A map that holds itself through its only entry can drop that entry.
  Value w = Value::NewMap();
  w.mapValue()->Set(str("self"), w);
  w.mapValue()->Delete(str("self"));
  EXPECT_EQ(w.mapValue()->Len(), 0);
}

}  // namespace
}  // namespace vesk
