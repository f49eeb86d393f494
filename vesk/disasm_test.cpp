#include "vesk/disasm.h"

#include <gtest/gtest.h>

#include "vesk/compiler.h"
#include "vesk/testutil_test.h"
#include "vesk/vfs/virtual.h"

namespace vesk {
namespace {

std::unique_ptr<Program> compileFile(std::string_view source) {
  testing::RegisterTestHosts();
  auto fs = vfs::NewVirtualFS();
  EXPECT_TRUE(fs->MkdirAll("/m").has_value());
  EXPECT_TRUE(fs->Write("/m/main.ts", source).has_value());
  auto p = Compile(*fs, "/m/main.ts");
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().Text());
  return p ? std::move(*p) : std::make_unique<Program>();
}

std::string listing(const Program& p) {
  std::string out;
  Fprint(out, p);
  return out;
}

TEST(Listing, CompiledProgramByteForByte) {
  auto p = compileFile(
      "enum E { A, B = 5 }\n"
      "class C { x = 1; get y() { return 2 } set y(v) {} m(a) { return a } }\n"
      "function f(a, b) {\n"
      "  let s = \"line\\nbreak\"\n"
      "  return a + b\n"
      "}\n"
      "let z = f(1, 2.5)\n");
  p->Attributes = {"permissions a b"};
  EXPECT_EQ(listing(*p), R"(
===============================================================
Attributes
===============================================================
 permissions a b

===============================================================
Functions
===============================================================
0F @global
---------------------------------------------------------------
  0     NewArray            1G     2D     --   ;   /m/main.ts:7
  1     SetIndexOrKey       1G     0D     4K   ;   /m/main.ts:7
  2     SetIndexOrKey       1G     1D     6K   ;   /m/main.ts:7
  3     Call                5F     0G     1G   ;   /m/main.ts:7
  4     Return              --     --     --   ;   /m/main.ts:7

  0G z 0-0
  1G @ 0-0

5F f
---------------------------------------------------------------
  0     LoadConstant        2L     5K     --   ;   /m/main.ts:4
  1     Add                 3L     0L     1L   ;   /m/main.ts:5
  2     Return              3L     --     --   ;   /m/main.ts:5
  3     Return              --     --     --   ;   /m/main.ts:5

  0L a 0-3
  1L b 0-3
  2L s 0-3
  3L @ 1-3

===============================================================
Classes
===============================================================
0C Class C
2F get C.y
---------------------------------------------------------------
  0     Return              2K     --     --   ;   /m/main.ts:2
  1     Return              --     --     --   ;   /m/main.ts:2

  0L this 0-1

3F set C.y
---------------------------------------------------------------
  0     Return              --     --     --   ;   y

  0L v 0-0
  1L this 0-0

1F C.m
---------------------------------------------------------------
  0     Return              0L     --     --   ;   /m/main.ts:2
  1     Return              --     --     --   ;   /m/main.ts:2

  0L a 0-1
  1L this 0-1

4F C.constructor
---------------------------------------------------------------
  0     SetIndexOrKey       0L     3K     4K   ;   /m/main.ts:2
  1     Return              --     --     --   ;   /m/main.ts:2

  0L this 0-1

===============================================================
Enums
===============================================================
0E E
  0     A=0
  1     B=5

===============================================================
Constants
===============================================================
0K int 0
1K int 5
2K int 2
3K string x
4K int 1
5K string line\nbreak
6K float 2.5

)");
}

TEST(Listing, EmptyProgramIsOneNewline) {
  Program p;
  EXPECT_EQ(listing(p), "\n");
}

// A hand-made program: function 1 has attributes, a line-less instruction
// after a lined one, and a position whose file the program does not have.
std::unique_ptr<Program> handMade() {
  auto p = std::make_unique<Program>();
  p->Files = {"a.ts", "."};
  for (int i = 0; i < 2; i++) {
    auto fn = MakeFunction();
    fn->Index = i;
    fn->Name = i == 0 ? "main" : "g";
    p->Functions.push_back(std::move(fn));
  }
  Function& g = *p->Functions[1];
  g.Attributes = {"Export h"};
  auto* a = p->NewAddress(AddrLocal, 0);
  auto* k = p->NewAddress(AddrConstant, 1);
  g.Instructions = {NewInstruction(Opcode::op_loadConstant, a, k, nullptr), NewInstruction(Opcode::op_return, a, nullptr, nullptr),
                    NewInstruction(Opcode::op_return, nullptr, nullptr, nullptr)};
  g.Positions = {{0, 3}, {0, 0}, {1, 9}};
  auto r = std::make_unique<Register>();
  r->Name = "x";
  r->StartPC = 0;
  r->EndPC = 2;
  g.Registers.push_back(std::move(r));
  p->Constants = {Value::Int(7), Value::String(std::string(30, 'a') + "\n" + std::string(30, 'b'))};
  return p;
}

TEST(Listing, FunctionBlockAndInstructionLines) {
  auto p = handMade();
  std::string out;
  FprintFunction(out, "", *p->Functions[1], *p);
  EXPECT_EQ(out, R"(
1F g
---------------------------------------------------------------
Attributes
---------------------------------------------------------------
 Export h
---------------------------------------------------------------
  0     LoadConstant        0L     1K     --   ;   a.ts:3
  1     Return              0L     --     --   ;   a.ts:3
  2     Return              --     --     --   ;   line 9

  0L x 0-2
)");

  // Files that a position cannot reach and a line of 0 at index 0 give the
  // function's name.
  p->Functions[1]->Positions = {{5, 0}};
  out.clear();
  printInstruction(out, *p, *p->Functions[1], 0, p->Functions[1]->Instructions[0]);
  EXPECT_EQ(out, "\n  0     LoadConstant        0L     1K     --   ;   g");
}

TEST(Listing, StrippedProgramHasNoPlaces) {
  auto p = handMade();
  for (auto& fn : p->Functions) {
    fn->Positions.clear();
    if (fn->Name != "main") fn->Name.clear();
  }
  p->Files.clear();
  p->Functions[1]->Attributes.clear();
  std::string out;
  FprintFunction(out, "", *p->Functions[1], *p);
  EXPECT_EQ(out, R"(
1F 
---------------------------------------------------------------
  0     LoadConstant        0L     1K     --
  1     Return              0L     --     --
  2     Return              --     --     --

  0L x 0-2
)");
}

TEST(Listing, ConstantsCutBeforeEscaping) {
  auto p = handMade();
  p->Constants.push_back(Value::Null());
  p->Constants.push_back(Value::Bool(true));
  p->Constants.push_back(Value::Float(0.5));
  p->Constants.push_back(Value::Rune(U'é'));
  p->Constants.push_back(Value::String(std::string(49, 'c') + "\n\n"));
  std::string out;
  FprintConstants(out, *p);
  EXPECT_EQ(out, "0K int 7\n"
                 "1K string " + std::string(30, 'a') + "\\n" + std::string(19, 'b') + "\n"
                 "2K null null\n"
                 "3K bool true\n"
                 "4K float 0.5\n"
                 "5K rune é\n"
                 "6K string " + std::string(49, 'c') + "\\n\n");
}

TEST(Listing, BadIndexesDoNotCrash) {
  auto p = handMade();
  EnumList e;
  e.Name = "E";
  e.Values = {{"A", 0}, {"B", 99}, {"C", -1}};
  p->Enums.push_back(e);
  Class c;
  c.Name = "K";
  c.Functions = {1, 42, -3};
  c.Getters = {7};
  p->Classes.push_back(c);
  p->Functions[1]->IsClass = true;
  p->Functions[1]->Class = 12;  // no such class: the plain name is shown
  std::string out = listing(*p);
  EXPECT_NE(out.find("\n0E E\n  0     A=7\n  1     B=\n  2     C=\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n0C Class K\n1F g\n"), std::string::npos) << out;
  // The class member is listed only under its class.
  EXPECT_EQ(out.find("1F g"), out.rfind("1F g"));
}

}  // namespace
}  // namespace vesk
