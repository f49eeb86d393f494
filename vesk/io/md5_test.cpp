#include "vesk/io/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::io {
namespace {

std::string hex(const MD5::Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

TEST(MD5, KnownDigests) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
  };
  for (const auto& c : cases) {
    auto d = SumMD5(c.in);
    ASSERT_TRUE(d) << d.error().Text();
    EXPECT_EQ(hex(*d), c.want) << c.in;
  }
}

// Split writes give the digest of the whole, and Sum leaves the state usable.
TEST(MD5, StreamsAndSumKeepsState) {
  auto m = MD5::New();
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->Write("The quick brown "));
  auto mid = m->Sum();
  ASSERT_TRUE(mid);
  EXPECT_EQ(*mid, *SumMD5("The quick brown "));
  ASSERT_TRUE(m->Write("fox jumps over "));
  ASSERT_TRUE(m->Write(""));
  ASSERT_TRUE(m->Write("the lazy dog"));
  EXPECT_EQ(hex(*m->Sum()), "9e107d9d372bb6826bd81d3542a419d6");

  std::string big(1 << 20, 'x');
  auto whole = SumMD5(big);
  auto parts = MD5::New();
  for (size_t i = 0; i < big.size(); i += 4097) ASSERT_TRUE(parts->Write(std::string_view(big).substr(i, 4097)));
  EXPECT_EQ(*whole, *parts->Sum());
}

}  // namespace
}  // namespace vesk::io
