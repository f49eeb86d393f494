#include "vesk/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk {
namespace {

// A host object for identity and nil tests.
class Thing : public HostObject {
 public:
  std::string TypeName() const override { return "Thing"; }
};

Value str(const char* s) { return Value::String(s); }
Value nan() { return Value::Float(std::nan("")); }

TEST(Value, TypeNames) {
  EXPECT_EQ(TypeString(Type::NativeFunc), "native function");
  EXPECT_EQ(TypeString(static_cast<Type>(14)), "unknown type: 14");
  EXPECT_EQ(Value::NewArrayValues({}).TypeName(), "array");
  Value t = Value::Object(new Thing(), ObjectKind::Host);
  EXPECT_EQ(t.TypeName(), "Thing");
  EXPECT_EQ(Value::Object(nullptr, ObjectKind::Host).TypeName(), "object");
}

TEST(Value, Text) {
  struct Case {
    Value v;
    std::string want;
  };
  const Case cases[] = {
      {Value::Null(), "null"},
      {Value::Undefined(), "undefined"},
      {Value::Int(-42), "-42"},
      {Value::Float(3.0), "3"},
      {Value::Float(0.5), "0.5"},
      {Value::Float(0.1), "0.1"},
      {Value::Float(1.0 / 3), "0.333333"},
      {Value::Float(1e-7), "0"},
      {Value::Float(-1e-7), "-0"},
      {Value::Float(1e21), "1000000000000000000000"},
      {nan(), "NaN"},
      {Value::Float(INFINITY), "Infinity"},
      {Value::Float(-INFINITY), "-Infinity"},
      {Value::Bool(true), "true"},
      {Value::Bytes("raw"), "raw"},
      {str("héllo"), "héllo"},
      {Value::NewArrayValues({Value::Int(1)}), "[array]"},
      {Value::NewMap(), "[map]"},
      {Value::Func(nullptr, 3), "[function]"},
      {Value::Enum(1), "[enum]"},
      {Value::NativeFunc(2), "[native function]"},
      {Value::Rune(U'é'), "é"},
      {Value::Rune(static_cast<char32_t>(0xD800)), "\uFFFD"},
      {Value::Object(nullptr, ObjectKind::Host), "[<nil>]"},
      {Value::Object(new Thing(), ObjectKind::Host), "Thing"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.String(), c.want) << c.want;
  EXPECT_EQ(Value::Float(1e300).String().size(), 301u);
}

TEST(Value, Truthiness) {
  struct Case {
    Value v;
    bool truthy;
  };
  Value m = Value::NewMap();
  Value full = Value::NewMap();
  full.mapValue()->Set(str("k"), Value::Int(1));
  const Case cases[] = {
      {Value::Null(), false},          {Value::Undefined(), false},
      {Value::Int(0), false},          {Value::Int(-1), true},
      {Value::Float(0.0), false},      {Value::Float(-0.0), false},
      {nan(), true},                   {Value::Bool(false), false},
      {Value::Rune(0), false},         {Value::Rune(U'a'), true},
      {str(""), false},                {str("x"), true},
      {Value::Bytes(""), false},       {Value::Bytes("b"), true},
      {Value::NewArrayValues({}), false}, {Value::NewArrayValues({Value::Null()}), true},
      {m, false},                      {full, true},
      {Value::Func(nullptr, 0), true}, {Value::Enum(0), true},
      {Value::Object(nullptr, ObjectKind::Host), false},
      {Value::Object(new Thing(), ObjectKind::Host), true},
  };
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(cases[i].v.Truthy(), cases[i].truthy) << i;
}

TEST(Value, NilTests) {
  EXPECT_TRUE(Value::Null().IsNil());
  EXPECT_TRUE(Value::Object(nullptr, ObjectKind::Host).IsNil());
  EXPECT_FALSE(Value::Object(new Thing(), ObjectKind::Host).IsNil());
  EXPECT_TRUE(str("").IsNilOrEmpty());
  EXPECT_FALSE(Value::NewArrayValues({}).IsNilOrEmpty());
  EXPECT_FALSE(Value::Int(0).IsNil());
}

TEST(Value, Conversions) {
  EXPECT_EQ(Value::Null().ToInt(), 0);
  EXPECT_EQ(Value::Bool(true).ToInt(), 1);
  EXPECT_EQ(Value::Rune(U'a').ToInt(), 97);
  EXPECT_EQ(Value::Float(-2.9).ToInt(), -2);
  EXPECT_EQ(nan().ToInt(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(Value::Float(1e19).ToInt(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(Value::Undefined().ToFloat(), 0.0);
  EXPECT_EQ(Value::Rune(U'a').ToFloat(), 97.0);
  EXPECT_FALSE(Value::Int(-1).ToBool());
  EXPECT_TRUE(Value::Int(-1).Truthy());
  EXPECT_EQ(Value::Null().ToRune(), U'0');
  EXPECT_EQ(str("a").ToRune(), U'a');
  EXPECT_EQ(Value::Int(0x100000061).ToRune(), U'a');
  EXPECT_EQ(Value::NewArrayValues({Value::Int(0x141), Value::Int(66)}).ToBytes(), "AB");

  struct Refusal {
    std::function<void()> fn;
    std::string want;
  };
  const Refusal refusals[] = {
      {[] { (void)str("1").ToInt(); }, "expected int, got string"},
      {[] { (void)Value::Bool(true).ToFloat(); }, "expected number, got bool"},
      {[] { (void)Value::Float(1).ToBool(); }, "invalid conversion from float"},
      {[] { (void)str("é").ToRune(); }, "invalid conversion from string"},
      {[] { (void)str("ab").ToRune(); }, "invalid conversion from string"},
      {[] { (void)Value::Int(1).ToArray(); }, "invalid conversion from int"},
      {[] { (void)Value::Int(1).ToMap(); }, "invalid conversion from int"},
      {[] { (void)Value::Enum(1).ToFunction(); }, "invalid conversion from enum"},
      {[] { (void)Value::Func(nullptr, 1).ToNativeFunction(); }, "invalid conversion from function"},
      {[] { (void)Value::Int(1).ToObject(); }, "invalid conversion from int"},
  };
  for (const auto& r : refusals) {
    try {
      r.fn();
      ADD_FAILURE() << "no failure, want " << r.want;
    } catch (const TypeError& e) {
      EXPECT_EQ(e.Message, r.want);
    }
  }
}

TEST(Value, ToArrayIsLive) {
  Value a = Value::NewArrayValues({Value::Int(1)});
  a.ToArray()[0] = Value::Int(9);
  EXPECT_EQ(a.arrayObject()->Array[0].AsInt(), 9);
}

TEST(Value, Equality) {
  struct Case {
    Value a, b;
    bool equals, strict;
  };
  Value arr = Value::NewArrayValues({});
  auto* thing = new Thing();
  Value t1 = Value::Object(thing, ObjectKind::Host);
  Value t2 = t1;  // another reference to the same object
  Value nilObj = Value::Object(nullptr, ObjectKind::Host);
  const Case cases[] = {
      {Value::Int(1), Value::Float(1.0), true, true},
      {Value::Float(0.0), Value::Float(-0.0), true, false},
      {nan(), nan(), false, true},
      {Value::Null(), Value::Undefined(), true, false},
      {nilObj, Value::Null(), true, false},
      {Value::Undefined(), nilObj, true, false},
      {Value::Bool(true), Value::Int(1), true, false},
      {Value::Int(2), Value::Bool(true), false, false},
      {Value::Bool(false), Value::Int(0), true, false},
      {str("a"), Value::Rune(U'a'), true, false},
      {Value::Rune(U'é'), str("é"), true, false},
      {str("ab"), Value::Rune(U'a'), false, false},
      {Value::Rune(U'a'), Value::Int(97), true, false},
      {Value::Int(97), Value::Rune(U'a'), true, false},
      {Value::Float(1), Value::Bool(true), false, false},
      {str("x"), str("x"), true, true},
      {arr, arr, true, true},
      {arr, Value::NewArrayValues({}), false, false},
      {Value::Bytes("a"), Value::Bytes("a"), false, false},
      {t1, t2, true, true},
      {t1, Value::Object(new Thing(), ObjectKind::Host), false, false},
      {Value::Func(nullptr, 2), Value::Func(nullptr, 2), true, true},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(Equals(cases[i].a, cases[i].b), cases[i].equals) << i;
    EXPECT_EQ(StrictEquals(cases[i].a, cases[i].b), cases[i].strict) << i;
  }
}

TEST(Value, NormalizeMapKeyAndMaps) {
  EXPECT_EQ(NormalizeMapKey(Value::Float(2.0)).type(), Type::Int);
  EXPECT_EQ(NormalizeMapKey(Value::Float(2.5)).type(), Type::Float);
  EXPECT_EQ(NormalizeMapKey(nan()).type(), Type::Float);
  EXPECT_EQ(NormalizeMapKey(Value::Float(1e19)).type(), Type::Float);

  Value m = Value::NewMap(4);
  MapValue* mv = m.mapValue();
  mv->Set(Value::Float(1.0), str("one"));
  mv->Set(str("k"), Value::Int(1));
  mv->Set(str("k"), Value::Int(2));
  ASSERT_NE(mv->Get(Value::Int(1)), nullptr);
  EXPECT_EQ(mv->Get(Value::Int(1))->Str(), "one");
  EXPECT_EQ(mv->Get(str("k"))->AsInt(), 2);
  EXPECT_EQ(mv->Get(str("1")), nullptr);
  EXPECT_EQ(mv->Len(), 2);
}

TEST(Value, CountsAndDeepNesting) {
  // Copies share; the object lives until the last one goes.
  Value a = Value::NewArrayValues({str("x")});
  {
    Value b = a;
    b.arrayObject()->Array.push_back(Value::Int(1));
  }
  EXPECT_EQ(a.arrayObject()->Array.size(), 2u);
  a = a;  // self-assignment keeps it
  EXPECT_EQ(a.arrayObject()->Array.size(), 2u);

  // Dropping a million nested arrays must not recurse a million deep.
  Value chain = Value::NewArrayValues({});
  for (int i = 0; i < 1000000; i++) chain = Value::NewArrayValues({std::move(chain)});
  chain = Value();
  SUCCEED();
}

TEST(Value, PinnedAndShared) {
  Value s = str("pinned");
  s.Pin();
  { Value copy = s; }
  EXPECT_EQ(s.Str(), "pinned");
  s.FreePinned();  // copies must not outlive the owner's free
  EXPECT_EQ(s.type(), Type::Null);

  Value sh = str("shared");
  sh.MarkShared();
  Value c1 = sh, c2 = sh;
  c1 = Value();
  EXPECT_EQ(c2.Str(), "shared");
}

// ---- tracking ----

bool tracked(const Value& v) { return static_cast<const HeapObject*>(v.pointer())->flags & HeapObject::kTracked; }

TEST(TrackedList, ListsContainersMadeInItsScope) {
  TrackedList list;
  Value outside = Value::NewArrayValues({});
  Value a, m, t, s;
  {
    TrackedList::Scope scope(list);
    EXPECT_EQ(TrackedList::Current(), &list);
    a = Value::NewArrayValues({});
    m = Value::NewMap();
    t = Value::Object(new Thing(), ObjectKind::Host);
    s = Value::String("strings hold nothing");
  }
  EXPECT_EQ(TrackedList::Current(), nullptr);
  EXPECT_FALSE(tracked(outside));
  EXPECT_TRUE(tracked(a) && tracked(m) && tracked(t));
  EXPECT_FALSE(tracked(s));
  ASSERT_EQ(list.Size(), 3u);
  EXPECT_EQ(list.Made(), 3);
  EXPECT_TRUE(list.Holds(static_cast<HeapObject*>(const_cast<void*>(m.pointer()))));

  // Freed, pinned or shared objects leave; the last one fills the gap.
  a = Value();
  ASSERT_EQ(list.Size(), 2u);
  EXPECT_EQ(list.Objects()[0], t.pointer());
  EXPECT_EQ(list.Objects()[1], m.pointer());
  t.MarkShared();
  EXPECT_FALSE(tracked(t));
  m.Pin();
  EXPECT_EQ(list.Size(), 0u);
  m.FreePinned();
}

TEST(TrackedList, NestedScopesRestoreTheOuterList) {
  TrackedList outer, inner;
  TrackedList::Scope a(outer);
  {
    TrackedList::Scope b(inner);
    Value v = Value::NewMap();
    EXPECT_EQ(inner.Size(), 1u);
  }
  Value w = Value::NewMap();
  EXPECT_EQ(outer.Size(), 1u);
  EXPECT_EQ(inner.Size(), 0u);
}

TEST(TrackedList, ObjectsOutliveTheirList) {
  int64_t before = ContainersAlive();
  Value kept;
  {
    TrackedList list;
    TrackedList::Scope scope(list);
    kept = Value::NewArrayValues({Value::NewMap()});
  }
  EXPECT_FALSE(tracked(kept));
  EXPECT_FALSE(tracked(kept.ToArray()[0]));
  EXPECT_EQ(ContainersAlive() - before, 2);
  kept = Value();
  EXPECT_EQ(ContainersAlive() - before, 0);
}

}  // namespace
}  // namespace vesk
