#include <gtest/gtest.h>

#include "vesk/compiler.h"
#include "vesk/disasm.h"
#include "vesk/native.h"
#include "vesk/vm/asm_test.h"
#include "vesk/vm/callables.h"
#include "vesk/vm/classes.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {
namespace {

std::shared_ptr<Program> compile(std::string_view src) {
  auto p = CompileStr(src);
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().Text()) << "\n" << src;
  return p ? std::shared_ptr<Program>(std::move(*p)) : std::make_shared<Program>();
}

// "type:text" of a run's result, or the error's first line.
std::string show(const Result<Value>& r) {
  if (!r) {
    std::string t = r.error().Text();
    return t.substr(0, t.find('\n'));
  }
  return r->TypeName() + ":" + r->String();
}

struct Case {
  const char* src;
  const char* want;
};

// Runs f() of every source on a VM granted grants and compares its shown
// result.
void runCases(std::span<const Case> cases, std::initializer_list<std::string_view> grants = {}) {
  for (const auto& c : cases) {
    VM vm(compile(c.src));
    vm.Grant(grants);
    auto init = vm.Initialize();
    ASSERT_TRUE(init.has_value()) << init.error().Text() << "\n" << c.src;
    std::string got = show(vm.RunFunc("f"));
    EXPECT_EQ(got, c.want) << c.src;
  }
}

TEST(Properties, ReadsOfBuiltInTypes) {
  const Case cases[] = {
      {"function f() { const s = 'héllo'; return s[1] }", "rune:é"},
      {"function f() { const s = 'héllo'; return s[4] }", "rune:o"},
      {"function f() { const s = 'héllo'; return s[5] }", "undefined:undefined"},
      {"function f() { const s = 'héllo'; return s.length }", "int:5"},
      {"function f() { const s = 'héllo'; return s.runeCount }", "int:5"},
      {"function f() { const s = 'abc'; return s[-1] }", "undefined:undefined"},
      {"function f() { return 'abc'.length }", "int:3"},
      {"function f() { const a = [1, 2, 3]; return a[10] }", "undefined:undefined"},
      {"function f() { const a = [1, 2, 3]; return a.length }", "int:3"},
      {"function f() { const a = [1, 2, 3]; return a.frozen }", "bool:false"},
      {"function f() { const a = [1, 2, 3]; return a[1.9] }", "int:2"},
      {"function f() { const a = [1, 2, 3]; return a.nothing }", "undefined:undefined"},
      {"function f() { const x = null; return x.name }", "Can't read property name of null"},
      {"function f() { const x = undefined; return x[2] }", "Can't read index 2 of undefined"},
      {"function f() { const x = null; return x?.name }", "undefined:undefined"},
      {"function f() { const x = {a: {b: 1}}; return x?.a?.b }", "int:1"},
      {"function f() { const x = {a: null}; return x.a?.b.c.d }", "undefined:undefined"},
      {"function f() { const x = 'abc'; return x?.nothing }", "undefined:undefined"},
      {"function f() { const x = true; return x.x }", "Can't read 'x' from true (bool)"},
      {"function f() { const x = 5; return x.toFixedX }", "undefined:undefined"},
      {"function f() { const m = {}; m[2] = 'int'; m['22'] = 'str'; m[22] = 'no'; return m[2.0] + m['22'] }", "string:intstr"},
      {"function f() { const m = {a: 1}; return m.b }", "undefined:undefined"},
      {"function f() { const m = {}; m[null] = 3; return m[null] }", "int:3"},
      {"function f() { const a = [1]; return a[null] }", "Invalid index null for array"},
      {"function f() { const a = [1]; return a[true] }", "Invalid index bool"},
      {"function f() { const s = 'abc'; return s[1.5] }", "Invalid index float for string"},
  };
  runCases(cases);
}

TEST(Properties, WritesAndRefusals) {
  const Case cases[] = {
      {"function f() { const a = [1, 2, 3]; a[10] = 1; return a }", "Index 10 is out of range. Length is 3"},
      {"function f() { const a = [1, 2, 3]; a[-1] = 1; return a }", "Index -1 is out of range. Length is 3"},
      {"function f() { const a = [1, 2, 3]; a[1.7] = 9; return a[1] }", "int:9"},
      {"function f() { const a = [1, 2, 3]; a['xx'] = 9; return a }",
       "Readonly field or nonexistent field on array"},
      {"function f() { const s = 'abc'; s[0] = 1; return s }", "Can't set string by index"},
      {"function f() { const x = null; x.y = 1; return x }", "Can't set y of null"},
      {"function f() { const x = undefined; x.y = 1; return x }", "Readonly field or nonexistent field on undefined"},
      {"function f() { const x = 5; x[1] = 1; return x }", "Can't set int by index"},
      {"function f() { const m = {a: 1}; m.b = 2; m['aa'] = 3; return m.aa + m.b }", "int:5"},
      {"function f() { const m = {}; m[1.0] = 'xy'; return m[1] }", "string:xy"},
      {"function f() { const m = {}; m[true] = 1; return m }", "Invalid index bool"},
      {"function f() { const a = [1]; a[null] = 1; return a }", "Invalid index null for array"},
  };
  runCases(cases);
}

// Refusals of frozen maps, keys and arrays need objects a script cannot
// freeze yet: the fixture freezes them and runs the write.
TEST(Properties, FrozenRefusals) {
  auto prog = compile(
      "function setX(o) { o.x = 1; return o.x }\n"
      "function setI(a) { a[0] = 5; return a[0] }\n"
      "function del(o) { delete o.x; return o.x }\n"
      "function frozenOf(a) { return a.frozen }\n");
  VM vm(prog);
  ASSERT_TRUE(vm.Initialize().has_value());
  Value whole = Value::NewMap();
  whole.mapValue()->Freeze();
  Value key = Value::NewMap();
  key.mapValue()->Set(Value::String("x"), Value::Int(0));
  key.mapValue()->FreezeKey("x");
  Value other = Value::NewMap();
  other.mapValue()->FreezeKey("y");
  Value arr = Value::NewArrayValues({Value::Int(1)});
  arr.arrayObject()->Freeze();
  struct Run {
    const char* fn;
    Value arg;
    const char* want;
  };
  const Run runs[] = {
      {"setX", whole, "object is readonly"},
      {"setX", key, "property \"x\" is readonly"},
      {"setX", other, "int:1"},
      {"setI", arr, "the array is readonly"},
      {"frozenOf", arr, "bool:true"},
      {"del", whole, "object is readonly"},
      {"del", other, "undefined:undefined"},
  };
  for (const auto& r : runs) {
    Value args[] = {r.arg};
    EXPECT_EQ(show(vm.RunFunc(r.fn, args)), r.want) << r.fn;
  }
  EXPECT_EQ(arr.arrayObject()->Array[0].AsInt(), 1);
}

TEST(Properties, EnumsAndDelete) {
  const Case cases[] = {
      {"enum Color { Red, Green = 'gg' }\nfunction f() { return Color.Green }", "string:gg"},
      {"enum Color { Red, Green = 'gg' }\nfunction f() { const c = Color; return c[0] }", "int:0"},
      {"enum Color { Red, Green = 'gg' }\nfunction f() { const c = Color; return c[2] }",
       "invalid enum index: Color 2 [2]"},
      {"enum Color { Red, Green = 'gg' }\nfunction f() { const c = Color; return c['Blue'] }",
       "invalid enum key: Color.Blue"},
      {"enum Color { Red, Green = 'gg' }\nfunction f() { const c = Color; return c.Green }", "string:gg"},
      {"function f() { const a = [1, 2]; delete a[0]; return a.length }", "int:2"},
      {"function f() { const m = {a: 1, b: 2}; delete m.a; return Object_keys_len(m) }\n"
       "function Object_keys_len(m) { let n = 0; for (const k in m) { n++ } return n }",
       "int:1"},
  };
  runCases(cases);
}

TEST(Accessors, GettersAndSettersInLiterals) {
  const Case cases[] = {
      {"function f() { const o = { get x() { return 42 } }; return o.x }", "int:42"},
      {"function f() { const o = { get x() { return 42 } }; o.x = 1; return o.x }",
       "Cannot set property x of #<Object> which has only a getter"},
      {"function f() { const o = { n: 1, get x() { return this.n + 1 } }; o.n = 5; return o.x }", "int:6"},
      {"function f() { const o = { n: 0, set x(v) { this.n = v * 2 } }; o.x = 4; return o.n }", "int:8"},
      {"function f() { const o = { set x(v) { } }; return o.x }", "undefined:undefined"},
      {"function f() { const o = { a: 1, get x() { return 2 }, set x(v) { } }; let s = '';"
       " for (const k in o) { s += k } return s }",
       "string:ax"},
      {"function f() { const o = { get x() { return 7 } }; const c = {...o}; return c.x }", "int:7"},
      {"function f() { const o = { get x() { throw 'boom' } }; try { return o.x } catch (e) { return 'caught' } }",
       "string:caught"},
      {"function f() { const o = { get x() { return 3 } }; let s = 0; for (const v of o) { s += v } return s }",
       "int:3"},
  };
  runCases(cases);
}

TEST(Accessors, DefineKeepsPositionAndText) {
  Value m = Value::NewMap();
  m.mapValue()->Set(Value::String("a"), Value::Int(1));
  m.mapValue()->Set(Value::String("x"), Value::Int(2));
  m.mapValue()->Set(Value::String("b"), Value::Int(3));
  // Getter then setter for x: one accessor, x keeps its place.
  auto p = Assemble(R"(
    const str "x"
    func global
      Return
    end
    func def args=3 regs=3
      DefineGetter 0L 0K 1L
      DefineSetter 0L 0K 2L
      Return 0L
    end
  )");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  VM v2(*p);
  Value fn = Value::Func(p->get(), 0);
  Value args[] = {m, fn, fn};
  auto r = v2.RunFunc("def", args);
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  std::vector<Value> keys = m.mapValue()->Keys();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[1].Str(), "x");
  const Value* acc = m.mapValue()->GetString("x");
  ASSERT_NE(acc, nullptr);
  EXPECT_EQ(acc->TypeName(), "Accessor");
  EXPECT_EQ(acc->String(), "[Getter/Setter]");
  EXPECT_TRUE(m.mapValue()->HasAccessors());
  Accessor only("k");
  EXPECT_EQ(only.String(), "[Setter]");
  only.Get = fn;
  EXPECT_EQ(only.String(), "[Getter]");
}

TEST(Accessors, BoundMethodsKeepTheirObject) {
  auto prog = compile(
      "function mk() { return { n: 3, m: function () { return this }, arrow: () => 1 } }\n"
      "function readM(o) { const f = o.m; return f }\n"
      "function readArrow(o) { return o.arrow }\n");
  VM vm(prog);
  ASSERT_TRUE(vm.Initialize().has_value());
  auto o = vm.RunFunc("mk");
  ASSERT_TRUE(o.has_value());
  // A plain read (not a callee) keeps the function; a member read for a
  // call binds it.
  Value args[] = {*o};
  auto plain = vm.RunFunc("readM", args);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->TypeName(), "function");
  auto arrow = vm.RunFunc("readArrow", args);
  ASSERT_TRUE(arrow.has_value());
  EXPECT_EQ(arrow->TypeName(), "function");

  // A member read for a call binds own-this functions only.
  auto p = Assemble(R"(
    const str "m"
    const str "arrow"
    func global
      Return
    end
    func readM args=1 regs=2
      GetMember 1L 0L 0K
      Return 1L
    end
    func readArrow args=1 regs=2
      GetMember 1L 0L 1K
      Return 1L
    end
  )");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  VM v2(*p);
  auto bound = v2.RunFunc("readM", args);
  ASSERT_TRUE(bound.has_value()) << bound.error().Text();
  EXPECT_EQ(bound->TypeName(), "Method");
  const auto* bm = static_cast<const BoundMethod*>(bound->hostObject());
  EXPECT_TRUE(sameRef(bm->ThisObject, *o));
  EXPECT_EQ(bm->Prog, prog.get());
  auto same = v2.RunFunc("readArrow", args);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->TypeName(), "function");
}

// Calls of Method and BoundMethod records come with the VM's call paths.
TEST(Accessors, MethodCallsSeeTheirObject) {
  const Case cases[] = {
      {"function f() { const o = { n: 3, m: function () { return this.n } }; return o.m() }", "int:3"},
      {"function f() { const o = { n: 3, m() { return this.n } }; const p = { o }; return p.o.m() }", "int:3"},
  };
  runCases(cases);
}

TEST(Accessors, HostEntryPoints) {
  auto prog = compile(
      "function mk() { return { n: 2, get x() { return this.n * 10 }, set x(v) { this.n = v } } }\n"
      "function ro() { return { get x() { return 1 } } }\n");
  VM vm(prog);
  ASSERT_TRUE(vm.Initialize().has_value());
  auto o = vm.RunFunc("mk");
  ASSERT_TRUE(o.has_value()) << o.error().Text();
  const Value* acc = o->mapValue()->GetString("x");
  ASSERT_NE(acc, nullptr);
  auto got = PropertyValue(vm, *o, *acc);
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(got->AsInt(), 20);
  ASSERT_TRUE(SetPropertyValue(vm, *o, Value::String("x"), Value::Int(7)).has_value());
  EXPECT_EQ(o->mapValue()->GetString("n")->AsInt(), 7);
  ASSERT_TRUE(SetPropertyValue(vm, *o, Value::String("y"), Value::Int(1)).has_value());
  EXPECT_EQ(o->mapValue()->GetString("y")->AsInt(), 1);
  std::vector<Value> values = o->mapValue()->Values();
  ASSERT_TRUE(PropertyValues(vm, *o, values).has_value());
  EXPECT_EQ(values[1].AsInt(), 70);
  EXPECT_EQ(PropertyValue(vm, *o, Value::Int(5))->AsInt(), 5);

  auto r = vm.RunFunc("ro");
  ASSERT_TRUE(r.has_value());
  auto refused = SetPropertyValue(vm, *r, Value::String("x"), Value::Int(1));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "Cannot set property x of #<Object> which has only a getter");

  // A getter of another program does not run here.
  VM other(compile("function z() { return 0 }"));
  auto cross = PropertyValue(other, *o, *acc);
  ASSERT_FALSE(cross.has_value());
  EXPECT_EQ(cross.error().Text(), "cannot call a function that belongs to another module");
}

TEST(Classes, SlotsFollowTheChain) {
  auto prog = compile(
      "class B { b = 1; c = 2 }\n"
      "class A extends B { a = 0; b = 5 }\n");
  auto a = classInfo(*prog, 1);
  ASSERT_TRUE(a.has_value()) << a.error().Text();
  const ClassInfo& info = **a;
  EXPECT_EQ(info.slots, 3);
  EXPECT_EQ(info.member("a")->slot, 0);
  EXPECT_EQ(info.member("b")->slot, 1);
  EXPECT_EQ(info.member("c")->slot, 2);
  EXPECT_EQ(info.chain, (std::vector<int64_t>{1, 0}));
  // Built once: the same record again.
  EXPECT_EQ(*classInfo(*prog, 1), &info);
  EXPECT_FALSE(classInfo(*prog, 7).has_value());
}

TEST(Classes, InstancesFieldsAndPrivacy) {
  const Case cases[] = {
      {"class P { x = 1; y = 2 }\nfunction f() { const p = new P(); return p.x + p.y }", "int:3"},
      {"class P { constructor(public a, public b) {} }\nfunction f() { const p = new P(3, 4); return p.a * p.b }",
       "int:12"},
      {"class P { x = 1 }\nfunction f() { const p = new P(); p.x = 9; return p.x }", "int:9"},
      {"class P { private x = 1 }\nfunction f() { const p = new P(); return p.x }",
       "nonexistent or private field x"},
      {"class P { private x = 1 }\nfunction f() { const p = new P(); p.x = 2; return 0 }",
       "nonexistent or private field x"},
      {"class P { x = 1 }\nfunction f() { const p = new P(); p.nothing = 2; return 0 }",
       "nonexistent or private field nothing"},
      {"class P { x = 1 }\nfunction f() { const p = new P(); return p.nothing }", "undefined:undefined"},
      {"class P { x = 1 }\nfunction f() { const p = new P(); return p }", "object:[P]"},
      {"class P { x = 1 }\nfunction f() { const p = new P(); return p instanceof P }", "bool:true"},
      {"class P { x = 1 }\nclass Q { }\nfunction f() { const p = new P(); return p instanceof Q }", "bool:false"},
      {"class P { x = 1 }\nfunction f() { return 5 instanceof P }", "bool:false"},
      {"class P { x = 1 }\nfunction f() { const C = P; const p = new C(); return p.x }", "int:1"},
      {"class P { }\nfunction f() { const C = P; return C === P }", "bool:true"},
      {"class P { }\nfunction f() { const C = P; return C }", "Class:class P"},
      {"function f() { const n = 5; return new n() }", "int is not a constructor"},
      {"class P { private v = 3; get v2() { return this.v * 2 } }\nfunction f() { return new P().v2 }", "int:6"},
      {"class P { private v = 3; set v2(x) { this.v = x } get v() { return 0 } }\n"
       "function f() { const p = new P(); p.v2 = 8; return p.vv }",
       "undefined:undefined"},
      // The destination holds the instance before the constructor runs.
      {"class P { constructor() { throw 'no' } }\nfunction f() { let p = 1; try { p = new P() } catch (e) { } return p }",
       "object:[P]"},
      {"class P { x = 1; constructor() { const g = () => this.x + 1; this.x = g() } }\n"
       "function f() { return new P().x }",
       "int:2"},
      {"class P { private s = 4; constructor() { this.t = this.s } }\nfunction f() { return new P().t }",
       "undefined:undefined"},
      {"class P { x = 1; get g() { return 1 } }\nfunction f() { const p = new P(); return ('x' in p) && ('g' in p) && !('zz' in p) }",
       "bool:true"},
      {"class P { x = 1 }\nfunction f() { const p = new P(); delete p.x; return p.x }", "int:1"},
      // More members than the scanned list holds: the hashed lookup.
      {"class P { a1 = 1; a2 = 2; a3 = 3; a4 = 4; a5 = 5; a6 = 6; a7 = 7; a8 = 8; a9 = 9; a10 = 10 }\n"
       "function f() { const p = new P(); p.a9 = 90; return p.a1 + p.a9 + p.a10 }",
       "int:101"},
      {"class P { x = 1 }\nfunction f() { const p = new P(); return p[0] }", "object can't be accessed by index"},
  };
  runCases(cases);
}

// Derived classes run super(...) through a bound method call.
TEST(Classes, InheritanceAndSuper) {
  const Case cases[] = {
      {"class B { b = 1; constructor(x) { this.b = x } }\nclass A extends B { a = 2 }\n"
       "function f() { const a = new A(5); return a.a + a.b }",
       "int:7"},
      {"class B { m() { return 1 } }\nclass A extends B { m() { return super.m() + 10 } }\n"
       "function f() { return new A().m() }",
       "int:11"},
      {"class B { private p = 1 }\nclass A extends B { q() { return this.p } }\nfunction f() { return new A().q() }",
       "int:1"},
  };
  runCases(cases);
}

// Methods, privacy along the chain and super reads call Method and
// BoundMethod records.
TEST(Classes, MethodsPrivacyAndSuper) {
  const Case cases[] = {
      {"class P { private m() { return 1 } }\nfunction f() { return new P().m() }",
       "nonexistent or private method m"},
      {"class P { private m() { return 1 } n() { return this.m() + 1 } }\nfunction f() { return new P().n() }",
       "int:2"},
      {"class P { private v = 2; n() { const g = () => this.v * 3; return g() } }\nfunction f() { return new P().n() }",
       "int:6"},
      {"class B { private p = 1; peek(o) { return o.q } }\nclass A extends B { private q = 7 }\n"
       "function f() { return new A().peek(new A()) }",
       "int:7"},
      {"class B { private p = 1 }\nclass A extends B { peek(o) { return o.p } }\n"
       "function f() { return new A().peek(new B()) }",
       "nonexistent or private field p"},
      {"class B { get g() { return 5 } }\nclass A extends B { get g() { return super.g * 2 } }\n"
       "function f() { return new A().g }",
       "int:10"},
      {"class B { }\nclass A extends B { m() { return super.nothing } }\nfunction f() { return new A().m() }",
       "super has no nothing"},
      {"class B { m() { return 'bb' } }\nclass A extends B { m() { return 'aa' } }\n"
       "function f() { const a = new A(); return a.m() + (a instanceof B) }",
       "string:aatrue"},
      {"class B { constructor(x) { this.v = x } v = 0 }\nclass A extends B { }\nfunction f() { return new A(4).v }",
       "int:4"},
  };
  runCases(cases);
}

// A host class that script classes extend.
class Widget final : public HostObject {
 public:
  std::string TypeName() const override { return "Widget"; }
  uint32_t protocols() const override { return kCallable | kFieldGetter; }
  Value GetMethod(std::string_view name) override {
    if (name != "paint") return Value();
    auto fn = [](std::span<Value>, VM&) -> Result<Value> { return Value::String("painted"); };
    return Value::Object(new NativeMethod(fn, {}), ObjectKind::Host);
  }
  Result<Value> GetField(std::string_view name, VM&) override {
    if (name == "width") return Value::Int(width);
    return Value::Undefined();
  }
  int64_t width = 0;
};

Result<Value> newWidget(const Value&, std::span<Value> args, VM&) {
  auto* w = new Widget();
  w->width = args.empty() ? 0 : args[0].ToInt();
  return Value::Object(w, ObjectKind::Host);
}

Result<Value> newNothing(const Value&, std::span<Value>, VM&) { return Value::Int(1); }

void registerWidget() {
  NativeFunction row;
  row.Function = newWidget;
  row.Name = "TestUi.Widget";
  row.Arguments = 1;
  AddNativeFunc(row);
  row.Function = newNothing;
  row.Name = "TestUi.Nothing";
  row.Arguments = -1;
  AddNativeFunc(row);
}

TEST(Classes, HostBaseClasses) {
  registerWidget();
  const Case cases[] = {
      {"class W extends TestUi.Widget { constructor() { super(3) } }\nfunction f() { return new W().width }", "int:3"},
      {"class W extends TestUi.Widget { constructor() { super(3) } }\nfunction f() { return new W().paint() }",
       "string:painted"},
      {"class W extends TestUi.Widget { constructor() { super(3); super(4) } }\nfunction f() { return new W() }",
       "super() runs once: TestUi.Widget was already made"},
      {"class W extends TestUi.Widget { constructor() { super(1, 2) } }\nfunction f() { return new W() }",
       "TestUi.Widget takes 1 arguments, got 2"},
      {"class W extends TestUi.Widget { constructor() { super.paint(); super(1) } }\nfunction f() { return new W() }",
       "super.paint before super(): the TestUi.Widget is not made yet"},
      {"class W extends TestUi.Widget { width = 5; constructor() { super(1) } }\nfunction f() { return new W() }",
       "width is TestUi.Widget's own: a class that extends it does not declare it again"},
      {"class W extends TestUi.Widget { constructor() { super(2) } paint() { return 'mine' } }\n"
       "function f() { return new W().paint() }",
       "string:mine"},
      {"class W extends TestUi.Widget { constructor() { super(2) } }\n"
       "function f() { const w = new W(); return w instanceof TestUi.Widget && w instanceof W && !(w instanceof TestUi.Nothing) }",
       "bool:true"},
      {"class W extends TestUi.Nothing { }\nfunction f() { return new W() }",
       "TestUi.Nothing made no object to extend, got int"},
      {"function f() { return new TestUi.Widget(4).width }", "int:4"},
      {"function f() { return new TestUi.Widget(4, 5) }", "function 'TestUi.Widget' expects 1 parameters, got 2"},
  };
  runCases(cases, {"trusted"});
}

TEST(Classes, HostEntryPointAndInstanceRecords) {
  auto prog = compile("class P { x = 1; private y = 2; constructor(v) { this.x = v } }");
  VM vm(prog);
  ASSERT_TRUE(vm.Initialize().has_value());
  Value args[] = {Value::Int(8)};
  auto inst = NewInstance(vm, "P", args);
  ASSERT_TRUE(inst.has_value()) << inst.error().Text();
  Instance* i = instanceOf(*inst);
  ASSERT_NE(i, nullptr);
  Value out;
  ASSERT_TRUE(i->fieldValue("x", out));
  EXPECT_EQ(out.AsInt(), 8);
  ASSERT_TRUE(i->fieldValue("y", out));  // unchecked: privacy does not apply
  EXPECT_EQ(out.AsInt(), 2);
  i->setFieldValue("extra1", Value::Int(5));
  EXPECT_TRUE(i->scriptMember("extra1"));
  EXPECT_FALSE(i->scriptMember("zzz"));
  std::string names;
  i->eachField([&](std::string_view n, const Value&) { names += std::string(n) + ","; });
  EXPECT_EQ(names, "x,y,extra1,");
  // From host code (outside the class) the private field is refused.
  auto priv = i->GetField("y", vm);
  ASSERT_FALSE(priv.has_value());
  EXPECT_EQ(priv.error().Text(), "nonexistent or private field y");
  i->Freeze();
  auto frozen = i->SetField("x", Value::Int(1), vm);
  ASSERT_FALSE(frozen.has_value());
  EXPECT_EQ(frozen.error().Text(), "object is readonly");
  // Privacy comes before the frozen refusal.
  auto privFrozen = i->SetField("y", Value::Int(1), vm);
  ASSERT_FALSE(privFrozen.has_value());
  EXPECT_EQ(privFrozen.error().Text(), "nonexistent or private field y");
  auto bare = makeInstance(*prog, 0);
  ASSERT_TRUE(bare.has_value());
  Value bx;
  ASSERT_TRUE(instanceOf(*bare)->fieldValue("x", bx));
  EXPECT_EQ(bx.type(), Type::Null);  // no constructor ran
  EXPECT_FALSE(makeInstance(*prog, 3).has_value());
  auto missing = NewInstance(vm, "Q", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(), "Class Q does not exist");
}

// A host object that answers every protocol, for the object paths of
// property access.
class Probe final : public HostObject {
 public:
  std::string TypeName() const override { return "Probe"; }
  uint32_t protocols() const override {
    return kCallable | kFieldGetter | kFieldSetter | kIndexerGetter | kIndexerSetter | kEnumerable |
           kIndexIterator;
  }
  Value GetMethod(std::string_view name) override {
    if (name != "ping") return Value();
    auto fn = [](std::span<Value>, VM&) -> Result<Value> { return Value::String("pong"); };
    return Value::Object(new NativeMethod(fn, {}), ObjectKind::Host);
  }
  Result<Value> GetField(std::string_view name, VM&) override {
    if (name == "bad") return std::unexpected(errorx::New("bad field"));
    if (name == "size") return Value::Int(size);
    return Value::Undefined();
  }
  Result<void> SetField(std::string_view name, const Value& v, VM&) override {
    if (name != "size") return std::unexpected(errorx::New("no field " + std::string(name)));
    size = v.AsInt();
    return {};
  }
  Result<Value> GetIndex(int64_t i) override { return Value::Int(i * 100); }
  Result<void> SetIndex(int64_t i, const Value& v) override {
    size = i + v.AsInt();
    return {};
  }
  Result<std::vector<Value>> Values() override { return std::vector<Value>{Value::Int(1), Value::Int(2)}; }
  int64_t Len() const override { return 2; }
  int64_t size = 3;
};

class Plain final : public HostObject {
 public:
  std::string TypeName() const override { return "Plain"; }
};

TEST(Properties, HostObjectProtocol) {
  auto prog = compile(
      "function getSize(o) { return o.size }\n"
      "function getBad(o) { return o.bad }\n"
      "function getNone(o) { return o.none }\n"
      "function getIdx(o) { return o[4] }\n"
      "function setSize(o) { o.size = 11; return o.size }\n"
      "function setOther(o) { o.other = 1; return 0 }\n"
      "function setIdx(o) { o[2] = 5; return o.size }\n"
      "function ping(o) { const m = o.ping; return m }\n"
      "function vals(o) { let s = 0; for (const v of o) { s += v } return s }\n"
      "function count(o) { let s = 0; for (let i in o) { s++ } return s }\n"
      "function has(o) { return ('size' in o) && ('ping' in o) && !('zzz' in o) }\n");
  VM vm(prog);
  ASSERT_TRUE(vm.Initialize().has_value());
  Value probe = Value::Object(new Probe(), ObjectKind::Host);
  Value plain = Value::Object(new Plain(), ObjectKind::Host);
  struct Run {
    const char* fn;
    const Value& arg;
    const char* want;
  };
  const Run runs[] = {
      {"getSize", probe, "int:3"},
      {"getBad", probe, "bad field"},
      {"getNone", probe, "undefined:undefined"},
      {"getIdx", probe, "int:400"},
      {"setSize", probe, "int:11"},
      {"setOther", probe, "no field other"},
      {"setIdx", probe, "int:7"},
      {"ping", probe, "[native method]:[native method]"},
      {"vals", probe, "int:3"},
      {"count", probe, "int:2"},
      {"has", probe, "bool:true"},
      {"getSize", plain, "undefined:undefined"},
      {"getIdx", plain, "Plain can't be accessed by index"},
      {"setSize", plain, "Readonly or nonexistent field on Plain"},
      {"setIdx", plain, "Can't set by index Plain"},
      {"vals", plain, "Expected a enumerable, got Plain"},
      {"count", plain, "Expected a key or index enumerable, got Plain"},
  };
  for (const auto& r : runs) {
    Value args[] = {r.arg};
    EXPECT_EQ(show(vm.RunFunc(r.fn, args)), r.want) << r.fn;
  }
}

// Built-in members come from "X.prototype." host rows, then from program
// functions of that full name.
Result<Value> upperRow(const Value& self, std::span<Value>, VM&) { return Value::String(self.String() + "!"); }

TEST(Properties, PrototypeLookups) {
  NativeFunction row;
  row.Function = upperRow;
  row.Name = "String.prototype.shoutTest";
  row.Arguments = 0;
  AddNativeFunc(row);
  auto prog = compile(
      "function f() { const s = 'hi'; return s.shoutTest }\n"
      "function g() { const a = [1]; return a.nope }\n"
      "function h() { const s = 'hi'; return s?.nope }\n");
  VM vm(prog);
  ASSERT_TRUE(vm.Initialize().has_value());
  auto r = vm.RunFunc("f");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(r->TypeName(), "[native prototype]");
  auto* np = static_cast<const NativePrototype*>(r->hostObject());
  EXPECT_EQ(np->This.Str(), "hi");
  EXPECT_EQ(np->Slot, NativeFuncByName("String.prototype.shoutTest")->Index);
  EXPECT_EQ(show(vm.RunFunc("g")), "undefined:undefined");
  EXPECT_EQ(show(vm.RunFunc("h")), "undefined:undefined");

  // A program function of the full name is the fallback.
  auto p = Assemble(R"(
    const str "x"
    const str "own"
    func global
      Return
    end
    func Array.prototype.own args=0 regs=1
      Return
    end
    func main args=1 regs=3
      GetMember 1L 0L 1K
      Return 1L
    end
  )");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  VM v2(*p);
  Value args[] = {Value::NewArrayValues({})};
  auto m = v2.RunFunc("main", args);
  ASSERT_TRUE(m.has_value()) << m.error().Text();
  EXPECT_EQ(m->TypeName(), "Method");
  EXPECT_EQ(static_cast<const Method*>(m->hostObject())->FuncIndex, 1);
}

TEST(Properties, BytesReadsAndWrites) {
  auto prog = compile(
      "function len(b) { return b.length }\n"
      "function at(b) { return b[1] }\n"
      "function past(b) { return b[9] }\n"
      "function put(b) { b[0] = 0x141; return b[0] }\n"
      "function putBad(b) { b[0] = 1.5; return 0 }\n"
      "function putFar(b) { b[5] = 1; return 0 }\n"
      "function other(b) { return b.nothing }\n");
  VM vm(prog);
  ASSERT_TRUE(vm.Initialize().has_value());
  Value bytes = Value::Bytes("abc");
  struct Run {
    const char* fn;
    const char* want;
  };
  const Run runs[] = {
      {"len", "int:3"},
      {"at", "int:98"},
      {"past", "undefined:undefined"},
      {"put", "int:65"},  // the low 8 bits
      {"putBad", "Can't convert float to byte"},
      {"putFar", "Index 5 is out of range. Length is 3"},
      {"other", "undefined:undefined"},
  };
  for (const auto& r : runs) {
    Value args[] = {bytes};
    EXPECT_EQ(show(vm.RunFunc(r.fn, args)), r.want) << r.fn;
  }
}

Result<Value> hostProp(const Value&, std::span<Value>, VM&) { return Value::String("prop value"); }
Result<Value> hostPropFails(const Value&, std::span<Value>, VM&) { return std::unexpected(errorx::New("no prop")); }

TEST(Properties, HostFieldReads) {
  NativeFunction row;
  row.Function = hostProp;
  row.Name = "->TestProps.value";
  AddNativeFunc(row);
  row.Function = hostPropFails;
  row.Name = "->TestProps.broken";
  AddNativeFunc(row);
  const Case cases[] = {
      {"function f() { return TestProps.value }", "string:prop value"},
      {"function f() { try { return TestProps.broken } catch (e) { return 'caught' } }", "string:caught"},
      {"function f() { return TestProps.broken }", "no prop"},
  };
  runCases(cases, {"trusted"});
}

TEST(Accessors, RefusedGetters) {
  // A getter of another program read inside a script run.
  VM maker(compile("function mk() { return { get x() { return 1 } } }"));
  ASSERT_TRUE(maker.Initialize().has_value());
  auto obj = maker.RunFunc("mk");
  ASSERT_TRUE(obj.has_value());
  VM reader(compile("function rd(o) { return o.x }\nfunction wr(o) { o.x = 1; return 0 }"));
  ASSERT_TRUE(reader.Initialize().has_value());
  Value args[] = {*obj};
  EXPECT_EQ(show(reader.RunFunc("rd", args)), "cannot call a function that belongs to another module");
  // A getter that is no own-this function.
  Value m = Value::NewMap();
  auto* acc = new Accessor("x");
  acc->Get = Value::Int(1);
  acc->Set = Value::Int(2);
  m.mapValue()->Set(Value::String("x"), Value::Object(acc, ObjectKind::Host));
  m.mapValue()->MarkAccessors();
  Value margs[] = {m};
  EXPECT_EQ(show(reader.RunFunc("rd", margs)), "a getter or a setter is int, not a function");
  EXPECT_EQ(show(reader.RunFunc("wr", margs)), "a getter or a setter is int, not a function");
  auto pv = PropertyValue(reader, m, *m.mapValue()->GetString("x"));
  ASSERT_FALSE(pv.has_value());
  EXPECT_EQ(pv.error().Text(), "a getter is int, not a function");
}

TEST(Properties, OptionalChainsCloseOnMissingMembers) {
  const Case cases[] = {
      {"function f() { const x = null; const y = x?.a.b.c; return y }", "undefined:undefined"},
      {"function f() { const x = {a: [1, 2]}; return x?.a[1] }", "int:2"},
      {"function f() { const x = undefined; return x?.[0] }", "undefined:undefined"},
      {"function f() { const s = 'abc'; return s?.length }", "int:3"},
      {"function f() { const x = {}; return x.a?.b }", "undefined:undefined"},
  };
  runCases(cases);
}

// Host rows reached through property reads, new and super(...) are
// authorised like calls: a row that names a capability needs it granted.
TEST(Classes, HostRowsNeedTheirCapability) {
  NativeFunction row;
  row.Function = hostProp;
  row.Name = "->TestCaps.value";
  row.Permissions = {"props"};
  AddNativeFunc(row);
  row.Function = newWidget;
  row.Name = "TestCaps.Widget";
  row.Arguments = 1;
  row.Permissions = {"ui"};
  AddNativeFunc(row);
  const std::string noProps = "unauthorized: ->TestCaps.value needs the \"props\" capability, which this module was not granted";
  const std::string noUI = "unauthorized: TestCaps.Widget needs the \"ui\" capability, which this module was not granted";
  const char* read = "function f() { return TestCaps.value }";
  const char* made = "function f() { return new TestCaps.Widget(2).width }";
  const char* extended = "class W extends TestCaps.Widget { constructor() { super(3) } }\nfunction f() { return new W().width }";
  const char* caught = "function f() { try { return new TestCaps.Widget(2) } catch (e) { return 'caught' } }";
  const Case refused[] = {{read, noProps.c_str()}, {made, noUI.c_str()}, {extended, noUI.c_str()}, {caught, "string:caught"}};
  runCases(refused);
  const Case otherGrant[] = {{read, noProps.c_str()}, {made, "int:2"}, {extended, "int:3"}};
  runCases(otherGrant, {"ui"});
  const Case granted[] = {{read, "string:prop value"}, {made, "int:2"}, {extended, "int:3"}};
  runCases(granted, {"ui", "props"});
}

}  // namespace
}  // namespace vesk::vm
