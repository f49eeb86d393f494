// Metering without shared writes per charge: announcements spend credit
// taken ahead from the meter, so the debt seen inside a run and after it is
// still exact; a charge near a limit is tested exactly; and a method of an
// array with a fast form runs that form metered, charged as the full form
// announces.
#include <gtest/gtest.h>

#include <atomic>

#include "vesk/compiler.h"
#include "vesk/native.h"
#include "vesk/vm/meter.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {
namespace {

std::atomic<int> gDirect{0};
std::atomic<bool> gDecline{false};

Result<Value> appendRow(const Value& self, std::span<Value> args, VM& vm) {
  self.arrayObject()->Array.push_back(args[0]);
  if (Error e = vm.AddMemory(static_cast<int64_t>(sizeof(Value)))) return std::unexpected(std::move(e));
  return Value::Null();
}
bool appendDirect(const Value& self, const Value& arg, Value& out) {
  if (gDecline) return false;
  gDirect++;
  self.arrayObject()->Array.push_back(arg);
  out = Value::Null();
  return true;
}
Result<Value> chargeRow(const Value&, std::span<Value> args, VM& vm) {
  if (Error e = vm.AddMemory(args[0].ToInt())) return std::unexpected(std::move(e));
  // The VM's view and the meter's own figure, which holds the credit.
  return Value::NewArrayValues({Value::Int(vm.MemoryDebt()), Value::Int(vm.meter->debt.load())});
}

VMPtr meteredVM(std::string_view src, int64_t max) {
  static const bool once = [] {
    NativeFunction f;
    f.Name = "Array.prototype.meterAppend";
    f.Function = appendRow;
    f.Arguments = 1;
    f.Direct = appendDirect;
    AddNativeFunc(std::move(f));
    NativeFunction c;
    c.Name = "Math.creditCharge";
    c.Function = chargeRow;
    c.Arguments = 1;
    AddNativeFunc(std::move(c));
    return true;
  }();
  (void)once;
  auto p = CompileStr(src);
  EXPECT_TRUE(p.has_value()) << p.error().Text();
  VMPtr vm = NewVM(std::shared_ptr<Program>(std::move(*p)));
  EXPECT_TRUE(vm->Initialize().has_value());
  vm->StatsEnabled = true;
  // A clock that never makes a walk due: the debt only grows.
  vm->meter = std::make_shared<memoryMeter>(max, nullptr, [] { return int64_t{0}; });
  return vm;
}

TEST(MeterCredit, DebtIsExactInsideAndAfterARunAndNoCreditIsTakenNearALimit) {
  const char* src =
      "function main() { let s = null; for (let i = 0; i < 100; i++) { s = Math.creditCharge(100) } return s }";
  struct Case {
    int64_t max;
    int64_t meterInside;  // the meter's figure during the run
  } cases[] = {
      {0, 100 + (int64_t{64} << 10)},  // far from any limit: the first charge took a batch ahead
      {12000, 10000},               // near the limit: every charge exact
  };
  for (const Case& c : cases) {
    VMPtr vm = meteredVM(src, c.max);
    auto r = vm->RunFunc("main");
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    ASSERT_EQ(r->type(), Type::Array);
    EXPECT_EQ(r->ToArray()[0].ToInt(), 10000) << c.max;
    EXPECT_EQ(r->ToArray()[1].ToInt(), c.meterInside) << c.max;
    EXPECT_EQ(vm->meter->debt.load(), 10000) << c.max;  // the unspent credit went back
  }
}

TEST(MeterCredit, ArrayFastFormsRunMeteredAndChargeLikeTheFullForm) {
  const char* src = "function main() { const a = []; for (let i = 0; i < 100; i++) { a.meterAppend(i) } return a.length }";
  int64_t debts[2];
  for (bool decline : {false, true}) {
    gDecline = decline;
    gDirect = 0;
    VMPtr vm = meteredVM(src, 0);
    auto r = vm->RunFunc("main");
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    EXPECT_EQ(r->ToInt(), 100);
    EXPECT_EQ(gDirect.load(), decline ? 0 : 100);
    debts[decline] = vm->meter->debt.load();
  }
  gDecline = false;
  EXPECT_EQ(debts[0], debts[1]);
  EXPECT_GE(debts[0], int64_t{100} * static_cast<int64_t>(sizeof(Value)));
}

}  // namespace
}  // namespace vesk::vm
