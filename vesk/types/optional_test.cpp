#include "vesk/types/optional.h"

#include <gtest/gtest.h>

namespace vesk::types {
namespace {

using OptInt = Optional<int64_t>;
using OptBool = Optional<bool>;

TEST(Optional, ScanInt) {
  OptInt o = OptInt::Some(5);
  ASSERT_TRUE(o.Scan(std::monostate{}).has_value());
  EXPECT_TRUE(o.IsNone());
  EXPECT_EQ(o.Val, 5);  // Val survives a NULL
  EXPECT_EQ(o.MarshalJSON(), "null");

  ASSERT_TRUE(o.Scan(int64_t{7}).has_value());
  EXPECT_TRUE(o.IsSome());
  EXPECT_EQ(o.MarshalJSON(), "7");
  ASSERT_TRUE(o.Scan(uint64_t{0xFFFFFFFFFFFFFFFF}).has_value());
  EXPECT_EQ(o.Val, -1);  // bit pattern kept

  struct Bad {
    DriverValue v;
    std::string_view error;
  };
  const Bad bad[] = {
      {std::string("7"), "cannot scan string into Optional[int]"},
      {1.5, "cannot scan float64 into Optional[int]"},
      {true, "cannot scan bool into Optional[int]"},
      {Bytes{"7"}, "cannot scan []uint8 into Optional[int]"},
  };
  for (const auto& b : bad) {
    OptInt x = OptInt::Some(3);
    auto r = x.Scan(b.v);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Text(), b.error);
    EXPECT_TRUE(x.IsSome());
    EXPECT_EQ(x.Val, 3);
  }
}

TEST(Optional, ScanBool) {
  OptBool o;
  ASSERT_TRUE(o.Scan(int64_t{0}).has_value());
  EXPECT_TRUE(o.IsSome());
  EXPECT_FALSE(o.Val);
  ASSERT_TRUE(o.Scan(int64_t{2}).has_value());
  EXPECT_TRUE(o.Val);
  ASSERT_TRUE(o.Scan(false).has_value());
  EXPECT_FALSE(o.Val);
  EXPECT_EQ(o.Scan(std::string("t")).error().Text(), "cannot scan string into Optional[bool]");
  EXPECT_EQ(o.Scan(uint64_t{1}).error().Text(), "cannot scan uint64 into Optional[bool]");
}

TEST(Optional, JSON) {
  struct Case {
    std::string_view in;
    bool valid;
    int64_t val;
    std::string_view error;
  };
  const Case cases[] = {
      {"null", false, 9, ""},
      {"\"\"", false, 9, ""},
      {"7", true, 7, ""},
      {" -7 ", true, -7, ""},
      {"9223372036854775807", true, INT64_MAX, ""},
      {"1.5", true, 9, "json: cannot unmarshal number 1.5 into Go value of type int"},
      {"9223372036854775808", true, 9, "json: cannot unmarshal number 9223372036854775808 into Go value of type int"},
      {"\"7\"", true, 9, "json: cannot unmarshal string into Go value of type int"},
      {"true", true, 9, "json: cannot unmarshal bool into Go value of type int"},
      {"", true, 9, "unexpected end of JSON input"},
      {"7x", true, 9, "invalid JSON input"},
  };
  for (const auto& c : cases) {
    OptInt o = OptInt::Some(9);
    auto r = o.UnmarshalJSON(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.in << ": " << r.error().Text();
    } else {
      ASSERT_FALSE(r.has_value()) << c.in;
      EXPECT_EQ(r.error().Text(), c.error);
    }
    EXPECT_EQ(o.Valid, c.valid) << c.in;
    EXPECT_EQ(o.Val, c.val) << c.in;
  }

  OptBool b;
  ASSERT_TRUE(b.UnmarshalJSON("true").has_value());
  EXPECT_TRUE(b.IsSome() && b.Val);
  EXPECT_EQ(b.MarshalJSON(), "true");
  ASSERT_TRUE(b.UnmarshalJSON("\"\"").has_value());
  EXPECT_TRUE(b.IsNone());
  EXPECT_EQ(b.UnmarshalJSON("1").error().Text(), "json: cannot unmarshal number 1 into Go value of type bool");

  std::string deep(100000, '[');
  EXPECT_FALSE(b.UnmarshalJSON(deep).has_value());
}

TEST(Optional, Accessors) {
  OptInt none, some = OptInt::Some(4);
  EXPECT_EQ(some.Get(), 4);
  EXPECT_THROW(none.Get(), OptionalNoneError);
  try {
    (void)none.Get();
  } catch (const OptionalNoneError& e) {
    EXPECT_STREQ(e.what(), "Optional.Get() called on None value");
  }
  EXPECT_EQ(none.GetOr(8), 8);
  EXPECT_EQ(some.GetOr(8), 4);
  EXPECT_TRUE(none.OrElse(none).IsNone());
  EXPECT_EQ(none.OrElse(some).Get(), 4);
  EXPECT_EQ(some.OrElse(OptInt::Some(1)).Get(), 4);
  bool called = false;
  EXPECT_TRUE(none.Map([&](int64_t v) {
                    called = true;
                    return v;
                  })
                  .IsNone());
  EXPECT_FALSE(called);
  EXPECT_EQ(some.Map([](int64_t v) { return v * 10; }).Get(), 40);
  EXPECT_EQ(none.Ptr(), nullptr);
  auto p = some.Ptr();
  ASSERT_NE(p, nullptr);
  *p = 99;
  EXPECT_EQ(some.Val, 4);  // a fresh copy
  EXPECT_TRUE(std::holds_alternative<std::monostate>(none.Value()));
  EXPECT_EQ(std::get<int64_t>(some.Value()), 4);
  EXPECT_EQ(std::get<bool>(OptBool::Some(true).Value()), true);
}

TEST(Optional, Double) {
  Optional<double> d;
  ASSERT_TRUE(d.UnmarshalJSON("0.1").has_value());
  EXPECT_EQ(d.Val, 0.1);
  EXPECT_EQ(d.MarshalJSON(), "0.1");
  EXPECT_EQ(d.Scan(int64_t{1}).error().Text(), "cannot scan int64 into Optional[float64]");
}

}  // namespace
}  // namespace vesk::types
