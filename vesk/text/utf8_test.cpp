#include "vesk/text/utf8.h"

#include <gtest/gtest.h>

namespace vesk::text::utf8 {
namespace {

TEST(UTF8, DecodeRune) {
  struct {
    std::string in;
    char32_t rune;
    int size;
  } cases[] = {
      {"", RuneError, 0},
      {"a", 'a', 1},
      {std::string("\0", 1), 0, 1},
      {"\xc3\xa9x", 0xE9, 2},
      {"\xe4\xb8\x96", 0x4E16, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xef\xbf\xbd", RuneError, 3},  // a real U+FFFD
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xdf\xbf", 0x7FF, 2},
      {"\x80", RuneError, 1},
      {"\xbf", RuneError, 1},
      {"\xc0\x80", RuneError, 1},      // overlong
      {"\xc1\xbf", RuneError, 1},      // overlong
      {"\xe0\x80\x80", RuneError, 1},  // overlong
      {"\xe0\x9f\xbf", RuneError, 1},  // overlong
      {"\xf0\x8f\xbf\xbf", RuneError, 1},
      {"\xed\xa0\x80", RuneError, 1},      // surrogate
      {"\xed\xbf\xbf", RuneError, 1},      // surrogate
      {"\xf4\x90\x80\x80", RuneError, 1},  // above U+10FFFF
      {"\xf5\x80\x80\x80", RuneError, 1},
      {"\xff", RuneError, 1},
      {"\xc3", RuneError, 1},  // cut short
      {"\xe4\xb8", RuneError, 1},
      {"\xf0\x9f\x98", RuneError, 1},
      {"\xc3\x28", RuneError, 1},
  };
  for (const auto& c : cases) {
    Decoded d = DecodeRune(c.in);
    EXPECT_EQ(d.rune, c.rune) << c.in;
    EXPECT_EQ(d.size, c.size) << c.in;
  }
}

TEST(UTF8, DecodeLastRune) {
  struct {
    std::string in;
    char32_t rune;
    int size;
  } cases[] = {
      {"", RuneError, 0},
      {"ab", 'b', 1},
      {"a\xc3\xa9", 0xE9, 2},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"a\x80", RuneError, 1},
      {"\xe4\xb8\x96\x96", RuneError, 1},  // a valid rune then a stray continuation byte
      {"\xe4\xb8", RuneError, 1},
      {"\x80\x80\x80\x80\x80", RuneError, 1},
  };
  for (const auto& c : cases) {
    Decoded d = DecodeLastRune(c.in);
    EXPECT_EQ(d.rune, c.rune) << c.in;
    EXPECT_EQ(d.size, c.size) << c.in;
  }
}

TEST(UTF8, EncodeRune) {
  struct {
    char32_t r;
    std::string want;
  } cases[] = {
      {'a', "a"},           {0x7F, "\x7f"},         {0x80, "\xc2\x80"},
      {0xE9, "\xc3\xa9"},   {0x7FF, "\xdf\xbf"},    {0x800, "\xe0\xa0\x80"},
      {0xFFFF, "\xef\xbf\xbf"}, {0x10000, "\xf0\x90\x80\x80"}, {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0xD800, "\xef\xbf\xbd"}, {0xDFFF, "\xef\xbf\xbd"}, {0x110000, "\xef\xbf\xbd"},
      {0xFFFFFFFF, "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeRune(c.r), c.want) << static_cast<uint32_t>(c.r);
    std::string s = "x";
    AppendRune(s, c.r);
    EXPECT_EQ(s, "x" + c.want);
  }
}

TEST(UTF8, CountValidLen) {
  EXPECT_EQ(RuneCount(""), 0u);
  EXPECT_EQ(RuneCount("a\x80\xc3\xa9"), 3u);
  EXPECT_EQ(RuneCount("\xe4\xb8"), 2u);  // each bad byte counts as one
  EXPECT_EQ(RuneCount("日本語"), 3u);
  EXPECT_TRUE(ValidString(""));
  EXPECT_TRUE(ValidString("abc 日本語 😀"));
  EXPECT_FALSE(ValidString("\x80"));
  EXPECT_FALSE(ValidString("ab\xed\xa0\x80"));
  EXPECT_FALSE(ValidString("a\xc3"));
  EXPECT_EQ(RuneLen('a'), 1);
  EXPECT_EQ(RuneLen(0x7FF), 2);
  EXPECT_EQ(RuneLen(0x800), 3);
  EXPECT_EQ(RuneLen(0xD800), -1);
  EXPECT_EQ(RuneLen(0xFFFF), 3);
  EXPECT_EQ(RuneLen(0x10FFFF), 4);
  EXPECT_EQ(RuneLen(0x110000), -1);
  EXPECT_TRUE(ValidRune(0x10FFFF));
  EXPECT_FALSE(ValidRune(0xDC00));
}

}  // namespace
}  // namespace vesk::text::utf8

namespace vesk::text::utf8 {
namespace {

TEST(UTF8Positions, IsASCIIAndRuneOffset) {
  EXPECT_TRUE(IsASCII(""));
  EXPECT_TRUE(IsASCII("plain text, longer than one word"));
  EXPECT_FALSE(IsASCII("plain text, longer than one word\x80"));
  EXPECT_FALSE(IsASCII("\xc3\xa9"));
  // "aé\xffb": a two-byte character, then a bad byte counting as one.
  const std::string_view s = "a\xc3\xa9\xff" "b";
  const std::pair<int64_t, size_t> cases[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {99, 5}};
  for (auto [pos, off] : cases) EXPECT_EQ(RuneOffset(s, pos), off) << pos;
}

}  // namespace
}  // namespace vesk::text::utf8
