#include <gtest/gtest.h>

#include <cmath>

#include "vesk/std/regex_harness_test.h"
#include "vesk/std/tables_regex.h"
#include "vesk/text/numfmt.h"

namespace vesk::stdlib::testing {
namespace {

const double kNaN = std::nan("");
const double kInf = INFINITY;

TEST(MathTable, Rows) {
  const std::vector<Case> cases = {
      {"Math.round", {F(2.5)}, "3"},
      {"Math.round", {F(-2.5)}, "-3"},
      {"Math.round", {F(0.5)}, "1"},
      {"Math.round", {I(7)}, "7"},
      {"Math.round", {F(2.5), I(0)}, "f3"},
      {"Math.round", {F(1.005), I(2)}, "f1.01"},
      {"Math.round", {F(-1.005), I(2)}, "f-1.01"},
      {"Math.round", {F(1234.5), I(-2)}, "f1200"},
      {"Math.round", {F(9.995), I(2)}, "f10"},
      {"Math.round", {F(kNaN)}, "fNaN"},
      {"Math.round", {F(1e300)}, "f1e+300"},
      {"Math.round", {F(kInf), I(2)}, "f+Inf"},
      {"Math.round", {F(1.5), I(1000)}, "f1.5"},
      {"Math.round", {F(1.5), I(-1000)}, "f0"},
      {"Math.round", {S("1")}, "ERR: expected parameter 1 to be a number, got string"},
      {"Math.round", {F(1), F(2)}, "ERR: expected parameter 2 to be int, got float"},
      {"Math.round", {}, "ERR: expected 1 or 2 params, got 0"},
      {"Math.trunc", {F(-1.239), I(2)}, "f-1.23"},
      {"Math.trunc", {F(-2.7)}, "-2"},
      {"Math.floor", {F(-0.5)}, "-1"},
      {"Math.floor", {I(4)}, "4"},
      {"Math.floor", {F(-kInf)}, "f-Inf"},
      {"Math.floor", {F(1e19)}, "f1e+19"},
      {"Math.ceil", {F(1.2)}, "2"},
      {"Math.ceil", {S("1")}, "ERR: expected argument 1 to be int, got string"},
      {"Math.abs", {I(-3)}, "f3"},
      {"Math.pow", {I(2), F(0.5)}, "f1.4142135623730951"},
      {"Math.min", {I(3), I(1), I(2)}, "f1"},
      {"Math.max", {Value::Null(), I(2), Value::Undefined()}, "f2"},
      {"Math.min", {}, "undefined"},
      {"Math.min", {F(kNaN), I(1)}, "fNaN"},
      {"Math.max", {I(1), F(kNaN)}, "f1"},
      {"Math.min", {I(1), S("x")}, "ERR: element at 1 is not a number: string"},
      {"Math.median", {I(1), I(2), I(3)}, "f2"},
      {"Math.median", {I(3), I(1), I(2)}, "f2"},  // sorted copy
      {"Math.median", {I(1), I(2), I(3), I(4)}, "f2.5"},
      {"Math.median", {}, "ERR: median needs at least one number"},
      {"Math.median", {I(1), Value::Null()}, "ERR: element at 1 is not a number: null"},
      {"Math.standardDev", {I(5)}, "fNaN"},
      {"Math.standardDev", {}, "ERR: standardDev needs at least one number"},
      {"Math.rand", {I(0)}, "ERR: rand needs a positive bound, got 0"},
      {"Math.rand", {I(1)}, "0"},
      {"Math.sin", {Value::Null()}, "f0"},
      {"Math.sin", {S("x")}, "ERR: Math.sin: expected number, got string"},
      {"Math.acos", {I(1)}, "f0"},
      {"Math.atan2", {I(1), I(0)}, "f1.5707963267948966"},
      {"->Math.PI", {}, "f3.141592653589793"},
      {"->math.PI", {}, "f3.141592653589793"},
      {"->math.E", {}, "f2.718281828459045"},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.name, c.args), c.want) << c.name;
}

TEST(MathTable, StandardDevCentresOnMedian) {
  // Centre 4.5: sqrt(34 / 7).
  std::vector<Value> xs;
  for (int x : {2, 4, 4, 4, 5, 5, 7, 9}) xs.push_back(I(x));
  EXPECT_EQ(Call("Math.standardDev", xs), "f" + text::FormatG(std::sqrt(34.0 / 7.0)));
}

TEST(MathTable, RandomStaysInRange) {
  for (int i = 0; i < 200; i++) {
    std::string r = Call("Math.rand", {I(3)});
    EXPECT_TRUE(r == "0" || r == "1" || r == "2") << r;
    std::string f = Call("Math.random", {});
    ASSERT_EQ(f[0], 'f');
    double v = std::stod(f.substr(1));
    EXPECT_TRUE(v >= 0 && v < 1) << f;
  }
}

TEST(MathTable, FastPathsAgreeWithRows) {
  const NativeFunction* floor = nullptr;
  for (const auto& r : MathRows()) {
    if (r.Name == "Math.floor") floor = &r;
  }
  ASSERT_TRUE(floor && floor->Direct);
  Value out;
  EXPECT_TRUE(floor->Direct(Value(), F(-0.5), out));
  EXPECT_EQ(out.AsInt(), -1);
  EXPECT_TRUE(floor->Direct(Value(), F(kNaN), out));
  EXPECT_EQ(out.type(), Type::Float);
  EXPECT_FALSE(floor->Direct(Value(), S("1"), out));
}

}  // namespace
}  // namespace vesk::stdlib::testing
