#include "vesk/lib/register.h"

#include <gtest/gtest.h>

#include "vesk/lib/testutil_test.h"
#include "vesk/native.h"
#include "vesk/vm/vm.h"

namespace vesk::lib {
namespace {

TEST(Registration, SlotsFollowTheFixedOrder) {
  auto slots = Slots();
  ASSERT_EQ(slots.size(), 61u);
  for (size_t i = 0; i < slots.size(); i++) EXPECT_EQ(slots[i].step, static_cast<int>(i) + 1);
  EXPECT_EQ(slots[0].name, "Assert");
  EXPECT_EQ(slots[26].name, "IO");
  EXPECT_EQ(slots[51].name, "Terminal");
  EXPECT_EQ(slots[60].name, "Zip");
}

Result<Value> rowA(const Value&, std::span<Value>, vm::VM&) { return Value::Int(1); }
Result<Value> rowB(const Value&, std::span<Value>, vm::VM&) { return Value::Int(2); }

LibTable first() { return {{NativeRow("Zfirst.a", rowA, 0), NativeRow("Zfirst.a", rowB, 0)}, "declare namespace Zfirst {}"}; }
LibTable second() { return {{NativeRow("Zsecond.b", rowA, 0)}, ""}; }
LibTable third() { return {{NativeRow("Zfirst.a", rowA, 0), NativeRow("Zthird.c", rowB, 0)}, "declare namespace Zthird {}"}; }
int setups = 0;
void countSetup() { setups++; }

TEST(Registration, TablesRegisterInSlotOrderWithTheirTexts) {
  RegisterLibraries();
  size_t before = Declarations().size();
  const Slot slots[] = {{1, "first", &first}, {2, "empty"}, {3, "setup only", nullptr, &countSetup},
                        {4, "second", &second}, {5, "third", &third}};
  RegisterSlots(slots);
  EXPECT_EQ(setups, 1);
  const auto& decl = Declarations();
  ASSERT_EQ(decl.size(), before + 2);  // the table without text adds none
  EXPECT_EQ(decl[before], "declare namespace Zfirst {}");
  EXPECT_EQ(decl[before + 1], "declare namespace Zthird {}");
  // A name met twice keeps its first slot and takes the later row.
  const NativeFunction* a = NativeFuncByName("Zfirst.a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Function, &rowA);
  EXPECT_LT(a->Index, NativeFuncByName("Zsecond.b")->Index);
  EXPECT_LT(NativeFuncByName("Zsecond.b")->Index, NativeFuncByName("Zthird.c")->Index);
}

TEST(Registration, PhaseOneState) {
  RegisterLibraries();
  std::string_view key = TemporarySignatureKey();
  ASSERT_EQ(key.size(), 30u);
  for (char c : key) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << key;
  ASSERT_EQ(TerminalConstantRows().size(), 96u);
}

TEST(Registration, TerminalConstantsAreIntsFromScripts) {
  testing::Script s(R"(
    function keys() {
      return [terminal.KeyBackspace, terminal.KeyCtrlH, terminal.KeyTab, terminal.KeyCtrlI, terminal.KeyEnter,
              terminal.KeyCtrlM, terminal.KeyEsc, terminal.KeyCtrlLsqBracket, terminal.KeyCtrlX,
              terminal.Transparent, terminal.KeyF12, terminal.MouseWheelDown]
    })");
  EXPECT_EQ(s.Call("keys"), "array:[8,72,9,73,13,77,27,91,24,-1,290,1005]");
  const NativeFunction* row = NativeFuncByName("->terminal.KeyEnter");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->Arguments, 0);
  EXPECT_TRUE(row->Borrows);
}

}  // namespace
}  // namespace vesk::lib
