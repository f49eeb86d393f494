#include "vesk/errorx/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace vesk::errorx {
namespace {

TEST(Error, WrapKeepsKindAndText) {
  Error base = Errno(ENOENT);
  Error wrapped = Wrap(Errorf("open %s: %w", "a.txt", base), "load config");
  EXPECT_EQ(wrapped.Text(), "load config: open a.txt: no such file or directory");
  EXPECT_TRUE(IsKind(wrapped, Kind::NotExist));
  EXPECT_TRUE(Is(wrapped, base));
  EXPECT_FALSE(IsKind(Errno(ENOTDIR), Kind::NotExist));
}

TEST(Error, NoErrorWrapsToNoError) {
  EXPECT_FALSE(Wrap(Error(), "step"));
  EXPECT_EQ(Error().Text(), "");
}

TEST(Error, JoinMatchesBothSides) {
  Error later = Wrap(Errno(EACCES), "write");
  Error earlier = New("earlier");
  Error j = Join(later, earlier);
  EXPECT_EQ(j.Text(), "write: permission denied\nearlier");
  EXPECT_TRUE(Is(j, later));
  EXPECT_TRUE(Is(j, earlier));
  EXPECT_TRUE(IsKind(j, Kind::Permission));
  EXPECT_FALSE(Is(j, New("earlier")));
  // Joins of joins, on either side.
  Error deep = Join(Join(New("a"), j), New("b"));
  EXPECT_TRUE(Is(deep, earlier));
  EXPECT_TRUE(IsKind(deep, Kind::Permission));
  // A missing side gives the other itself.
  EXPECT_TRUE(Join(Error(), earlier).SameAs(earlier));
  EXPECT_TRUE(Join(earlier, Error()).SameAs(earlier));
}

Result<int> half(int n) {
  if (n % 2) return std::unexpected(New("odd"));
  return n / 2;
}

Result<int> quarter(int n) {
  int h = VOK_TRY(half(n));
  return VOK_TRY(half(h));
}

TEST(Error, TryReturnsEarly) {
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(6).error().Text(), "odd");
}

}  // namespace
}  // namespace vesk::errorx
