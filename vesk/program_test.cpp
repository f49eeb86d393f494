#include "vesk/program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vesk/bug.h"
#include "vesk/builder.h"
#include "vesk/disasm.h"
#include "vesk/native.h"
#include "vesk/opcode.h"

namespace vesk {
namespace {

NativeFunction named(std::string name, int64_t args = 0) {
  NativeFunction f;
  f.Name = std::move(name);
  f.Arguments = args;
  return f;
}

TEST(Opcode, NamesAndNumbering) {
  EXPECT_EQ(OpcodeString(Opcode::op_loadConstant), "op_loadConstant");
  EXPECT_EQ(static_cast<int>(Opcode::op_calOptChain), 44);
  EXPECT_EQ(OpcodeString(Opcode::op_calOptChainSingleArg), "op_calOptChainSingleArg");
  EXPECT_EQ(static_cast<int>(Opcode::op_defineSetter), 70);
  EXPECT_EQ(OpcodeString(Opcode::op_defineSetter), "op_defineSetter");
  EXPECT_EQ(OpcodeString(static_cast<Opcode>(71)), "Opcode(71)");
  EXPECT_EQ(AddressKindString(AddrCell), "AddrCell");
  EXPECT_EQ(AddressKindString(static_cast<AddressKind>(12)), "AddressKind(12)");
  EXPECT_EQ(TypeString(Type::Object), "object");
}

TEST(Address, TextForms) {
  struct Case {
    AddressKind kind;
    int32_t value;
    std::string want;
  } cases[] = {
      {AddrVoid, 0, "--"},       {AddrLocal, 3, "3L"},      {AddrGlobal, 1, "1G"},   {AddrConstant, 0, "0K"},
      {AddrClosure, 2, "2C"},    {AddrEnum, 4, "4E"},       {AddrFunc, 5, "5F"},     {AddrNativeFunc, 6, "6N"},
      {AddrClass, 7, "7A"},      {AddrData, -2, "-2D"},     {AddrUnresolved, 8, "8U"}, {AddrCell, 9, "9B"},
      {static_cast<AddressKind>(20), 1, "20-1?"},
  };
  for (const auto& c : cases) EXPECT_EQ((Address{c.kind, c.value}.String()), c.want);
}

TEST(Instruction, ListingForm) {
  Address a{AddrLocal, 1}, b{AddrLocal, 0}, c{AddrConstant, 12};
  EXPECT_EQ(NewInstruction(Opcode::op_add, &a, &b, &c).String(), "Add                 1L     0L    12K");
  EXPECT_EQ(NewInstruction(Opcode::op_return, nullptr, nullptr, nullptr).String(),
            "Return              --     --     --");
  // A name of 15 letters or more still gets its separating blank.
  EXPECT_EQ(NewInstruction(Opcode::op_calOptChainSingleArg, &a, &b, &c).String(),
            "CalOptChainSingleArg     1L     0L    12K");
}

TEST(Program, ConstantPoolDeduplicates) {
  Program p;
  Address* i1 = p.addConstant(Value::Int(1));
  Address* f1 = p.addConstant(Value::Float(1));
  Address* s1 = p.addConstant(Value::String("a"));
  Address* s2 = p.addConstant(Value::String("a"));
  Address* i2 = p.addConstant(Value::Int(1));
  EXPECT_NE(i1->Value, f1->Value);
  EXPECT_EQ(s1->Value, s2->Value);
  EXPECT_NE(s1, s2);  // a new address object each call
  EXPECT_EQ(i1->Value, i2->Value);
  EXPECT_EQ(p.addConstant(Value::Null())->Value, p.addConstant(Value())->Value);
  EXPECT_NE(p.addConstant(Value::Null())->Value, p.addConstant(Value::Undefined())->Value);
  EXPECT_NE(p.addConstant(Value::Bool(true))->Value, p.addConstant(Value::Int(1))->Value);
  EXPECT_EQ(p.Constants.size(), 6u);
  EXPECT_EQ(p.Constants[2].Str(), "a");
}

TEST(Program, FileIndexFindsFirst) {
  Program p;
  p.Files = {"a.ts", "", "b.ts", "a.ts"};
  EXPECT_EQ(p.FileIndex("a.ts"), 0);
  EXPECT_EQ(p.FileIndex(""), 1);
  EXPECT_EQ(p.FileIndex("c.ts"), -1);
}

std::unique_ptr<Function> fn(std::string name, std::vector<std::string> attrs, bool isClass = false) {
  auto f = MakeFunction();
  f->Name = std::move(name);
  f->Attributes = std::move(attrs);
  f->IsClass = isClass;
  return f;
}

TEST(Program, ExportAliases) {
  struct Case {
    std::vector<std::unique_ptr<Function>> (*make)();
    std::string err;
  } cases[] = {
      {[] {
         std::vector<std::unique_ptr<Function>> v;
         v.push_back(fn("a", {"Export a", "Export  x ", "Export   "}));
         v.push_back(fn("b", {"Export y"}));
         return v;
       },
       ""},
      {[] {
         std::vector<std::unique_ptr<Function>> v;
         v.push_back(fn("a", {"Export x"}));
         v.push_back(fn("b", {"Export x"}));
         return v;
       },
       "duplicate export alias \"x\" declared by a and b"},
      {[] {
         std::vector<std::unique_ptr<Function>> v;
         v.push_back(fn("a", {"Export b"}));
         v.push_back(fn("b", {}));
         return v;
       },
       "export alias \"b\" on a collides with existing function name"},
      {[] {
         // Declared twice by the same function.
         std::vector<std::unique_ptr<Function>> v;
         v.push_back(fn("a", {"Export x", "Export x "}));
         return v;
       },
       "duplicate export alias \"x\" declared by a and a"},
      {[] {
         // Two functions of one name: an alias equal to its own name is fine.
         std::vector<std::unique_ptr<Function>> v;
         v.push_back(fn("a", {}));
         v.push_back(fn("a", {"Export a"}));
         return v;
       },
       ""},
      {[] {
         // Class members take no part.
         std::vector<std::unique_ptr<Function>> v;
         v.push_back(fn("m", {"Export x"}, true));
         v.push_back(fn("b", {"Export x", "Export m"}));
         return v;
       },
       ""},
  };
  for (auto& c : cases) {
    Program p;
    for (auto& f : c.make()) p.Functions.push_back(std::move(f));
    auto r = p.validateExportAliases();
    if (c.err.empty()) {
      EXPECT_TRUE(r.has_value()) << r.error().Text();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Text(), c.err);
    }
  }
}

TEST(Builder, EmitAddsFilesAndPopRemoves) {
  Program p;
  auto f = MakeFunction();
  f->Name = "g";
  Builder b(f.get(), &p);
  b.Emit(Opcode::op_return, VoidAddress(), VoidAddress(), VoidAddress(), ast::Position{});
  b.Emit(Opcode::op_move, VoidAddress(), VoidAddress(), VoidAddress(), ast::Position{"m.ts", 7, 2});
  b.Emit(Opcode::op_return, VoidAddress(), VoidAddress(), VoidAddress(), ast::Position{});
  EXPECT_EQ(p.Files, (std::vector<std::string>{"", "m.ts"}));
  ASSERT_EQ(f->Positions.size(), 3u);
  EXPECT_EQ(f->Positions[1].File, 1);
  EXPECT_EQ(f->Positions[1].Line, 7);
  EXPECT_EQ(f->Positions[2].File, 0);

  b.Pop();
  auto [in, pos] = b.Pop();
  EXPECT_EQ(in.Opcode, Opcode::op_move);
  EXPECT_EQ(pos.File, 1);
  EXPECT_EQ(pos.Line, 7);
  b.Pop();
  EXPECT_TRUE(f->Instructions.empty());
  EXPECT_EQ(p.Files.size(), 2u);
  try {
    b.Pop();
    FAIL() << "Pop on an empty function";
  } catch (const CompilerBug& bug) {
    EXPECT_TRUE(std::string(bug.what()).starts_with("compiler bug: Builder.Pop: function \"g\" has no instructions\n  at "))
        << bug.what();
  }
  f->Instructions.push_back(NewInstruction(Opcode::op_return, nullptr, nullptr, nullptr));
  EXPECT_THROW(b.Pop(), CompilerBug);  // positions out of step
}

TEST(NativeRegistry, SlotsAndReplacement) {
  int64_t a = AddNativeFunc(named("RegTest.a"));
  int64_t b = AddNativeFunc(named("RegTest.b"));
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(AddNativeFunc(named("RegTest.a", 2)), a);
  ASSERT_NE(NativeFuncByName("RegTest.a"), nullptr);
  EXPECT_EQ(NativeFuncByName("RegTest.a")->Arguments, 2);
  EXPECT_EQ(NativeFuncByName("RegTest.a")->Index, a);
  EXPECT_EQ(NativeFuncBySlot(b)->Name, "RegTest.b");
  EXPECT_EQ(NativeFuncByName("regtest.a"), nullptr);
  EXPECT_EQ(BuiltinFuncs().front(), "go");
  EXPECT_EQ(BuiltinFuncs().size() >= 10, true);
}

TEST(Disassemble, OneLinePerInstruction) {
  Program p;
  auto f = MakeFunction();
  Builder b(f.get(), &p);
  Address k{AddrConstant, 0}, r{AddrLocal, 0};
  b.Emit(Opcode::op_loadConstant, &r, &k, VoidAddress(), ast::Position{"x.ts", 3, 0});
  b.Emit(Opcode::op_return, &r, VoidAddress(), VoidAddress(), ast::Position{});
  EXPECT_EQ(Disassemble(*f),
            "LoadConstant        0L     0K     --\n"
            "Return              0L     --     --\n");
  EXPECT_EQ(DisassembleWithPositions(p, *f),
            "   0    3  LoadConstant        0L     0K     --\n"
            "   1    0  Return              0L     --     --\n");
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

std::shared_ptr<Program> sample() {
  auto p = std::make_shared<Program>();
  p->Name = "m";
  p->BasePath = "/b";
  p->kSize = 7;
  p->Files = {"a.ts", "/abs/b.ts", ""};
  p->Attributes = {"xy 1", "x 2", "permissions  net fs", "permissions other"};
  p->Resources["r"] = "bytes";
  auto g = MakeFunction();
  g->Name = "global";
  g->IsGlobal = true;
  p->Functions.push_back(std::move(g));
  auto f = MakeFunction();
  f->Name = "f";
  f->Index = 1;
  f->Attributes = {"Export alias", "permissions db"};
  f->Registers.push_back(std::make_unique<Register>());
  f->Registers[0]->Name = "local";
  f->Registers.push_back(std::make_unique<Register>());
  f->Registers[1]->Name = "shown";
  f->Registers[1]->Exported = true;
  f->Closures.push_back(f->Registers[0].get());
  f->Instructions.push_back(NewInstruction(Opcode::op_add, p->NewAddress(AddrLocal, 1), nullptr, nullptr));
  f->Positions.push_back(Position{0, 4});
  p->Functions.push_back(std::move(f));
  auto m = MakeFunction();
  m->Name = "method";
  m->Index = 2;
  m->IsClass = true;
  p->Functions.push_back(std::move(m));
  auto proto = MakeFunction();
  proto->Name = "String.prototype.x";
  proto->Index = 3;
  proto->Positions.push_back(Position{0, 1});
  p->Functions.push_back(std::move(proto));
  vesk::Class c;
  c.Name = "C";
  c.Functions = {2};
  c.Fields = {{"a", true}};
  c.lookups = std::make_shared<int>(1);
  p->Classes.push_back(std::move(c));
  p->addConstant(Value::String("k"));
  return p;
}

TEST(Program, AttributesByNameAndBlank) {
  auto p = sample();
  EXPECT_EQ(p->Attribute("x"), "2");  // "xy 1" does not begin with "x "
  EXPECT_EQ(p->Attribute("xy"), "1");
  EXPECT_EQ(p->Attribute("z"), "");
  p->Attributes.push_back("bare");
  EXPECT_EQ(p->Attribute("bare"), "");
  p->SetAttribute("x ", "3");
  EXPECT_EQ(p->Attributes[1], "x 3");
  p->SetAttribute("new ", "v");
  EXPECT_EQ(p->Attributes.back(), "new v");
  p->SetAttribute("keyonly", "");  // the key is used unchanged
  EXPECT_EQ(p->Attributes.back(), "keyonly");
}

TEST(Program, RequestedPermissions) {
  struct Case {
    std::vector<std::string> attrs;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {}},
      {{"permissions a b"}, {"a", "b"}},
      {{"permissions  a"}, {"", "a"}},  // two blanks give an empty text
      {{"permissions "}, {""}},
      {{"permissionsx a", "permissions b", "permissions c"}, {"b"}},  // only the first counts
  };
  for (const auto& c : cases) {
    Program p;
    p.Attributes = c.attrs;
    EXPECT_EQ(p.RequestedPermissions(), c.want);
    auto f = MakeFunction();
    f->Attributes = c.attrs;
    EXPECT_EQ(f->RequestedPermissions(), c.want);
    EXPECT_EQ(f->RequestedPermissions(), c.want);  // cached
  }
  // Not derived while there is none: a later attribute is still found.
  Program p;
  EXPECT_TRUE(p.RequestedPermissions().empty());
  p.Attributes.push_back("permissions late");
  EXPECT_EQ(p.RequestedPermissions(), std::vector<std::string>{"late"});
  // Once derived, the list stays.
  p.Attributes[0] = "permissions changed";
  EXPECT_EQ(p.RequestedPermissions(), std::vector<std::string>{"late"});
}

TEST(Program, FunctionByNameAndAlias) {
  auto p = sample();
  auto [f, ok] = p->Function("f");
  ASSERT_TRUE(ok);
  EXPECT_EQ(f->Name, "f");
  EXPECT_EQ(p->Function("alias").first, f);
  EXPECT_FALSE(p->Function("method").second);  // class members are never found
  EXPECT_FALSE(p->Function("nothing").second);
  // Built once: a later rename is not seen.
  f->Name = "renamed";
  EXPECT_TRUE(p->Function("f").second);
  EXPECT_FALSE(p->Function("renamed").second);
}

TEST(Program, CloneSharesCodeAndOwnsLists) {
  auto p = sample();
  p->Function("f");  // build the map first: the clone shares it
  auto c = p->Clone();
  EXPECT_EQ(c->Functions[1].get(), p->Functions[1].get());
  EXPECT_EQ(c->funcMap, p->funcMap);
  EXPECT_EQ(c->Constants.size(), 1u);
  EXPECT_EQ(c->Constants[0].Str(), "k");
  EXPECT_EQ(c->Name, "m");
  EXPECT_EQ(c->BasePath, "/b");
  EXPECT_EQ(c->kSize, 7);
  EXPECT_EQ(c->Resources.at("r"), "bytes");
  p->FreezeGlobals();
  EXPECT_FALSE(p->Clone()->frozen.load());
  c->PrefixFiles("/mod");
  c->SetAttribute("x ", "9");
  EXPECT_EQ(p->Files[0], "a.ts");
  EXPECT_EQ(p->Attribute("x"), "2");
  EXPECT_EQ(c->Files, (std::vector<std::string>{"/mod/a.ts", "/abs/b.ts", ""}));
  // A clone made before the first request still finds the permissions.
  EXPECT_EQ(c->RequestedPermissions(), (std::vector<std::string>{"", "net", "fs"}));
  // The clone keeps its source alive.
  std::weak_ptr<Program> weak = p;
  p.reset();
  EXPECT_FALSE(weak.expired());
  EXPECT_EQ(c->Constants[0].Str(), "k");
}

TEST(Program, CopyIsDeep) {
  auto p = sample();
  p->FreezeGlobals();
  auto c = p->Copy();
  ASSERT_EQ(c->Functions.size(), 4u);
  const Function& f = *c->Functions[1];
  EXPECT_NE(&f, p->Functions[1].get());
  EXPECT_EQ(f.Name, "f");
  // A copy starts cold.
  EXPECT_FALSE(f.code.built.load());
  EXPECT_EQ(f.code.ops, nullptr);
  // Own addresses, except the shared void one.
  EXPECT_NE(f.Instructions[0].A, p->Functions[1]->Instructions[0].A);
  EXPECT_TRUE(f.Instructions[0].A->Equal(*p->Functions[1]->Instructions[0].A));
  EXPECT_EQ(f.Instructions[0].B, VoidAddress());
  // Closure registers point at the copy's own registers.
  ASSERT_EQ(f.Closures.size(), 1u);
  EXPECT_EQ(f.Closures[0], f.Registers[0].get());
  EXPECT_TRUE(f.Registers[0]->Equals(*p->Functions[1]->Registers[0]));
  EXPECT_EQ(c->Classes[0].Name, "C");
  EXPECT_EQ(c->Classes[0].lookups, nullptr);  // built again on first use
  EXPECT_TRUE(c->frozen.load());
  EXPECT_EQ(c->funcMap, nullptr);
  // Appending to the copy leaves the source alone.
  c->addConstant(Value::String("new"));
  EXPECT_EQ(c->addConstant(Value::String("k"))->Value, 0);
  EXPECT_EQ(p->Constants.size(), 1u);
  EXPECT_EQ(c->Constants.size(), 2u);
  EXPECT_EQ(c->Function("alias").first, c->Functions[1].get());
}

TEST(Program, ConstantsOfObjectsByIdentity) {
  Program p;
  Value a = Value::NewArrayValues({Value::Int(1)});
  Value b = Value::NewArrayValues({Value::Int(1)});
  int32_t ia = p.addConstant(a)->Value;
  EXPECT_EQ(p.addConstant(a)->Value, ia);
  EXPECT_NE(p.addConstant(b)->Value, ia);
}

TEST(Program, StripDropsSourceDetails) {
  auto p = sample();
  p->Functions[1]->Name = "main";
  p->Strip();
  EXPECT_TRUE(p->Files.empty());
  EXPECT_EQ(p->Functions[0]->Name, "");
  EXPECT_EQ(p->Functions[1]->Name, "main");
  EXPECT_TRUE(p->Functions[1]->Positions.empty());
  EXPECT_EQ(p->Functions[1]->Registers[0]->Name, "");
  EXPECT_EQ(p->Functions[1]->Registers[1]->Name, "shown");
  EXPECT_EQ(p->Functions[3]->Name, "String.prototype.x");
  EXPECT_TRUE(p->Functions[3]->Positions.empty());
  EXPECT_EQ(p->Attribute("x"), "2");
}

TEST(Program, TraceLines) {
  Program p;
  p.Files = {"m.ts"};
  auto f = MakeFunction();
  f->Name = "fn";
  f->Positions = {{0, 0}, {0, 5}, {0, 0}, {0, 0}};
  struct Case {
    int64_t pc;
    std::string want;
  } cases[] = {{0, "m.ts:0"}, {1, "m.ts:5"}, {3, "m.ts:5"}, {4, "fn"}, {-1, "fn"}};
  for (const auto& c : cases) EXPECT_EQ(p.ToTraceLine(*f, c.pc).String(), c.want) << c.pc;
  p.Files.clear();  // stripped: no file names
  EXPECT_EQ(p.ToTraceLine(*f, 1).String(), "line 5");

  struct Text {
    TraceLine line;
    std::string want;
  } texts[] = {
      {{"f", "a.ts", 3}, "a.ts:3"}, {{"f", ".", 3}, "line 3"}, {{"f", "", 0}, "f"},
      {{"f", "", -1}, "f"},         {{"f", ".", 0}, "f"},      {{"", "a.ts", 0}, "a.ts:0"},
  };
  for (const auto& t : texts) EXPECT_EQ(t.line.String(), t.want);

  EXPECT_TRUE((TraceLine{"a", "x.ts", 1}.SameLine(TraceLine{"b", "x.ts", 1})));
  EXPECT_FALSE((TraceLine{"a", "x.ts", 1}.SameLine(TraceLine{"a", "./x.ts", 1})));
  EXPECT_TRUE((TraceLine{"a", "x.ts", 1}.SameLineAbs(TraceLine{"a", "./d/../x.ts", 1})));
  EXPECT_FALSE((TraceLine{"a", "x.ts", 1}.SameLineAbs(TraceLine{"a", "x.ts", 2})));
}

TEST(Program, RecordOperations) {
  EXPECT_TRUE((Address{AddrLocal, 1}.Equal(Address{AddrLocal, 1})));
  EXPECT_FALSE((Address{AddrLocal, 1}.Equal(Address{AddrGlobal, 1})));
  Register a, b;
  a.Name = b.Name = "x";
  a.Index = 1;
  a.Exported = true;
  EXPECT_TRUE(a.Equals(b));
  b.EndPC = 3;
  EXPECT_FALSE(a.Equals(b));
  EnumList e;
  e.Values = {{"A", 0}, {"B", 1}, {"B", 2}};
  auto [v, i] = e.ValueByName("B");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->KIndex, 1);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(e.ValueByName("C").second, -1);
  Address x{AddrLocal, 2};
  auto in = NewInstruction(Opcode::op_add, &x, nullptr, nullptr);
  EXPECT_EQ(in.Format(true), in.String());

  Program p;
  EXPECT_EQ(p.CopyAddress(VoidAddress()), VoidAddress());
  Address* cx = p.CopyAddress(&x);
  EXPECT_NE(cx, &x);
  EXPECT_TRUE(cx->Equal(x));
  Instruction ci = p.CopyInstruction(in);
  EXPECT_EQ(ci.Opcode, in.Opcode);
  EXPECT_NE(ci.A, in.A);
  EXPECT_EQ(ci.B, VoidAddress());
  a.KAddress = &x;
  auto ra = a.Copy();
  EXPECT_EQ(ra->KAddress, &x);
  EXPECT_EQ(ra->Index, 1);
  EXPECT_TRUE(ra->Exported);
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

TEST(Program, SharedByConcurrentReaders) {
  auto p = sample();
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; i++) {
        if (p->Function("alias").second) found++;
        auto c = p->Clone();
        c->SetAttribute("x ", "mine");
        if (c->Functions[1]->RequestedPermissions() != std::vector<std::string>{"db"}) found--;
        (void)p->Attribute("x");
        (void)p->RequestedPermissions();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(found.load(), 8 * 200);
  EXPECT_EQ(p->Attribute("x"), "2");
}

}  // namespace
}  // namespace vesk
