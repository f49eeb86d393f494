#include "vesk/program.h"

#include <gtest/gtest.h>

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
    p.Functions = c.make();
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
