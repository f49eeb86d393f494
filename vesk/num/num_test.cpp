#include "vesk/num/num.h"

#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace vesk::num {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(Num, WrapAroundArithmetic) {
  EXPECT_EQ(WrapAdd(kMax, 1), kMin);
  EXPECT_EQ(WrapSub(kMin, 1), kMax);
  EXPECT_EQ(WrapMul(kMax, 2), -2);
  EXPECT_EQ(WrapMul(kMin, -1), kMin);
  EXPECT_EQ(WrapNeg(kMin), kMin);
  EXPECT_EQ(WrapNeg(5), -5);
  EXPECT_EQ(WrapDiv(kMin, -1), kMin);
  EXPECT_EQ(WrapMod(kMin, -1), 0);
  EXPECT_EQ(WrapDiv(-7, 2), -3);
  EXPECT_EQ(WrapMod(-7, 2), -1);
  EXPECT_EQ(WrapMod(7, -2), 1);
  int64_t out = 0;
  EXPECT_TRUE(AddOverflow(kMax, 1, &out));
  EXPECT_EQ(out, kMin);
  EXPECT_FALSE(AddOverflow(1, 2, &out));
  EXPECT_EQ(out, 3);
  EXPECT_TRUE(SubOverflow(kMin, 1, &out));
  EXPECT_TRUE(MulOverflow(kMin, -1, &out));
  EXPECT_TRUE(NegOverflow(kMin, &out));
  EXPECT_FALSE(NegOverflow(kMax, &out));
}

TEST(Num, ShiftsFollowGo) {
  EXPECT_EQ(Shl(1, 63), kMin);
  EXPECT_EQ(Shl(1, 64), 0);
  EXPECT_EQ(Shl(1, 1000), 0);
  EXPECT_EQ(Shr(-8, 1), -4);
  EXPECT_EQ(Shr(-8, 64), -1);
  EXPECT_EQ(Shr(8, 64), 0);
  EXPECT_EQ(ShrU(~uint64_t{0}, 63), 1u);
  EXPECT_EQ(ShrU(~uint64_t{0}, 64), 0u);
  EXPECT_EQ(ShlU(1, 64), 0u);
}

TEST(Num, FloatToIntLikeAmd64) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(GoF64ToI64(1.9), 1);
  EXPECT_EQ(GoF64ToI64(-1.9), -1);
  EXPECT_EQ(GoF64ToI64(-0.5), 0);
  EXPECT_EQ(GoF64ToI64(std::nan("")), kMin);
  EXPECT_EQ(GoF64ToI64(inf), kMin);
  EXPECT_EQ(GoF64ToI64(-inf), kMin);
  EXPECT_EQ(GoF64ToI64(9223372036854775808.0), kMin);
  EXPECT_EQ(GoF64ToI64(-9223372036854775808.0), kMin);
  EXPECT_EQ(GoF64ToI64(9223372036854774784.0), 9223372036854774784);
  EXPECT_EQ(GoF64ToI64(1e300), kMin);
}

TEST(Num, RandomIntStaysInRangeAndCoversIt) {
  std::array<int, 7> seen{};
  for (int i = 0; i < 7000; i++) {
    int64_t v = RandomInt(7);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 7);
    seen[static_cast<size_t>(v)]++;
  }
  for (int c : seen) EXPECT_GT(c, 700);
  EXPECT_EQ(RandomInt(1), 0);
  EXPECT_EQ(RandomInt(0), 0);
  EXPECT_GE(RandomInt(kMax), 0);
  double f = RandomFloat();
  EXPECT_GE(f, 0.0);
  EXPECT_LT(f, 1.0);
}

TEST(Num, ThreadsGetDifferentSequences) {
  uint64_t a = 0, b = 0;
  std::thread t1([&] { a = RandomUint64(); });
  std::thread t2([&] { b = RandomUint64(); });
  t1.join();
  t2.join();
  EXPECT_NE(a, b);
}

TEST(Num, SecretBytes) {
  std::array<uint8_t, 32> x{}, y{};
  ASSERT_TRUE(SecretBytes(x));
  ASSERT_TRUE(SecretBytes(y));
  EXPECT_NE(x, y);
  std::set<int64_t> vals;
  for (int i = 0; i < 50; i++) {
    auto v = SecretInt(3);
    ASSERT_TRUE(v);
    ASSERT_GE(*v, 0);
    ASSERT_LT(*v, 3);
    vals.insert(*v);
  }
  EXPECT_EQ(vals.size(), 3u);
  EXPECT_FALSE(SecretInt(0));
}

}  // namespace
}  // namespace vesk::num
