#include "vesk/text/gofmt.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

namespace vesk::text {
namespace {

class Thing : public Formattable {
 public:
  explicit Thing(std::string s) : s_(std::move(s)) {}
  std::string String() const override { return s_; }
  std::string_view TypeName() const override { return "*main.Thing"; }

 private:
  std::string s_;
};

Arg Obj(std::string s) { return Arg(std::shared_ptr<const Formattable>(std::make_shared<Thing>(std::move(s)))); }

struct Case {
  const char* format;
  std::vector<Arg> args;
  std::string want;
};

void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(Sprintf(c.format, std::span<const Arg>(c.args)), c.want) << "format: " << c.format;
  }
}

TEST(Sprintf, Integers) {
  RunCases({
      {"%d", {42}, "42"},
      {"%v", {-7}, "-7"},
      {"%5d|", {42}, "   42|"},
      {"%-5d|", {42}, "42   |"},
      {"%05d", {-42}, "-0042"},
      {"%+d", {42}, "+42"},
      {"% d", {42}, " 42"},
      {"%+05d", {7}, "+0007"},
      {"%-010d|", {5}, "5         |"},
      {"%x", {255}, "ff"},
      {"%X", {255}, "FF"},
      {"%#x", {255}, "0xff"},
      {"%#X", {255}, "0XFF"},
      {"%x", {-255}, "-ff"},
      {"%o", {8}, "10"},
      {"%#o", {8}, "010"},
      {"%O", {8}, "0o10"},
      {"%b", {5}, "101"},
      {"%#b", {5}, "0b101"},
      {"%08b", {5}, "00000101"},
      {"%.3d", {7}, "007"},
      {"%6.3d", {7}, "   007"},
      {"%08.3d", {7}, "     007"},
      {"%.0d", {0}, ""},
      {"%5.0d|", {0}, "     |"},
      {"%d", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
      {"%d", {std::numeric_limits<uint64_t>::max()}, "18446744073709551615"},
      {"%x", {std::numeric_limits<uint64_t>::max()}, "ffffffffffffffff"},
      {"%#v", {255u}, "0xff"},
      {"%c", {65}, "A"},
      {"%c", {Arg::Rune(0x4E16)}, "世"},
      {"%c", {-1}, "\uFFFD"},
      {"%q", {Arg::Rune('a')}, "'a'"},
      {"%q", {Arg::Rune('\n')}, "'\\n'"},
      {"%q", {Arg::Rune('\'')}, "'\\''"},
      {"%+q", {Arg::Rune(0x4E16)}, "'\\u4e16'"},
      {"%q", {0x110000}, "'\uFFFD'"},
      {"%U", {0x1F600}, "U+1F600"},
      {"%U", {1}, "U+0001"},
      {"%#U", {Arg::Rune(0x4E16)}, "U+4E16 '世'"},
      {"%#U", {10}, "U+000A"},
      {"%v", {Arg::Rune('a')}, "97"},
      {"%c|%v|%T", {U'é', U'é', U'é'}, "é|233|int32"},
  });
}

TEST(Sprintf, Floats) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  RunCases({
      {"%v", {1e6}, "1e+06"},
      {"%v", {100000.0}, "100000"},
      {"%v", {1e-5}, "1e-05"},
      {"%v", {0.0001}, "0.0001"},
      {"%v", {3.14}, "3.14"},
      {"%v", {1.0}, "1"},
      {"%v", {-0.0}, "-0"},
      {"%v", {0.1 + 0.2}, "0.30000000000000004"},
      {"%v", {0.1f}, "0.1"},
      {"%v", {1.0 / 3}, "0.3333333333333333"},
      {"%v", {1.0f / 3}, "0.33333334"},
      {"%f", {3.14159}, "3.141590"},
      {"%F", {3.14159}, "3.141590"},
      {"%.2f", {3.14159}, "3.14"},
      {"%8.3f", {-3.14159}, "  -3.142"},
      {"%08.3f", {-3.14159}, "-003.142"},
      {"%-8.3f|", {3.14159}, "3.142   |"},
      {"%+.1f", {2.0}, "+2.0"},
      {"% .1f", {2.0}, " 2.0"},
      {"%.2f", {0.125}, "0.12"},
      {"%.0f", {2.5}, "2"},
      {"%e", {1234.5678}, "1.234568e+03"},
      {"%E", {1234.5678}, "1.234568E+03"},
      {"%.2e", {0.0}, "0.00e+00"},
      {"%e", {1e100}, "1.000000e+100"},
      {"%g", {1234.5678}, "1234.5678"},
      {"%.3g", {1234.5678}, "1.23e+03"},
      {"%.3g", {1.0}, "1"},
      {"%g", {1e21}, "1e+21"},
      {"%G", {1e-7}, "1E-07"},
      {"%#g", {1.0}, "1.00000"},
      {"%#.3g", {1.0}, "1.00"},
      {"%#.0f", {1.0}, "1."},
      {"%#.0e", {1.0}, "1.e+00"},
      {"%x", {1.0}, "0x1p+00"},
      {"%X", {3.0}, "0X1.8P+01"},
      {"%.1x", {1.0}, "0x1.0p+00"},
      {"%b", {1.0}, "4503599627370496p-52"},
      {"%v", {nan}, "NaN"},
      {"%+v", {nan}, "NaN"},  // %+v is its own flagless form
      {"%+f", {nan}, "+NaN"},
      {"%+v", {5}, "5"},
      {"% f", {nan}, " NaN"},
      {"%5.1f", {inf}, " +Inf"},
      {"%05v", {-inf}, " -Inf"},
      {"%f", {-inf}, "-Inf"},
      {"%6.2f%%", {12.5}, " 12.50%"},
      {"%010.3f", {3.14159}, "000003.142"},
      {"%d", {1.5}, "%!d(float64=1.5)"},
  });
}

TEST(Sprintf, StringsAndBytes) {
  RunCases({
      {"%s", {"hi"}, "hi"},
      {"%v", {std::string("hi")}, "hi"},
      {"%5s|", {"hi"}, "   hi|"},
      {"%-5s|", {"hi"}, "hi   |"},
      {"%05s", {"ab"}, "000ab"},
      {"%5s|", {"é"}, "    é|"},  // width counts runes, not bytes
      {"%.1s", {"héllo"}, "h"},
      {"%.2s", {"héllo"}, "hé"},
      {"%.0s|", {"abc"}, "|"},
      {"%q", {"a\"b"}, "\"a\\\"b\""},
      {"%q", {"José"}, "\"José\""},
      {"%+q", {"José"}, "\"Jos\\u00e9\""},
      {"%#q", {"abc"}, "`abc`"},
      {"%#q", {"a`b"}, "\"a`b\""},
      {"%q", {std::string("\x00\xff", 2)}, "\"\\x00\\xff\""},
      {"%.3q", {"abcdef"}, "\"abc\""},
      {"%5q", {"a"}, "  \"a\""},
      {"%-8q|", {"a"}, "\"a\"     |"},
      {"%#v", {"x"}, "\"x\""},
      {"%x", {"hi"}, "6869"},
      {"%X", {"hi"}, "6869"},
      {"% x", {"hi"}, "68 69"},
      {"%#x", {"hi"}, "0x6869"},
      {"% #x", {"hi"}, "0x68 0x69"},
      {"%.1x", {"hello"}, "68"},
      {"%8x|", {"hi"}, "    6869|"},
      {"%5x|", {""}, "     |"},
      {"%x", {Bytes{"\xab"}}, "ab"},
      {"%v", {Bytes{"12"}}, "[49 50]"},
      {"%d", {Bytes{"12"}}, "[49 50]"},
      {"%s", {Bytes{"12"}}, "12"},
      {"%q", {Bytes{"12"}}, "\"12\""},
      {"%c", {Bytes{"hi"}}, "[h i]"},
      {"%t", {Bytes{"1"}}, "[%!t(uint8=49)]"},
      {"%#v", {Bytes{"12"}}, "[]byte{0x31, 0x32}"},
      {"%t", {true}, "true"},
      {"%v", {false}, "false"},
      {"%6t|", {true}, "  true|"},
  });
}

TEST(Sprintf, Composites) {
  RunCases({
      {"%v", {std::vector<Arg>{1, "a", nullptr}}, "[1 a <nil>]"},
      {"%d", {std::vector<Arg>{1, 2}}, "[1 2]"},
      {"%3d", {std::vector<Arg>{1, 2}}, "[  1   2]"},
      {"%q", {std::vector<Arg>{"a", "b"}}, "[\"a\" \"b\"]"},
      {"%d", {std::vector<Arg>{"a"}}, "[%!d(string=a)]"},
      {"%v", {std::vector<Arg>{}}, "[]"},
      {"%v", {std::vector<Arg>{std::vector<Arg>{1, 2}, 3}}, "[[1 2] 3]"},
      {"%#v", {std::vector<Arg>{1, "a"}}, "[]interface {}{1, \"a\"}"},
      {"%v", {Arg::Map({{"b", 2}, {"a", 1}, {"c", std::vector<Arg>{true}}})}, "map[a:1 b:2 c:[true]]"},
      {"%v", {Arg::Map({{3, "x"}, {1, "y"}, {2.5, "z"}})}, "map[1:y 2.5:z 3:x]"},
      {"%v", {Arg::Map({})}, "map[]"},
      {"%#v", {Arg::Map({{"a", 1}})}, "map[string]interface {}{\"a\":1}"},
      {"%v", {Obj("boom")}, "boom"},
      {"%s", {Obj("boom")}, "boom"},
      {"%w", {Obj("boom")}, "boom"},
      {"%q", {Obj("boom")}, "\"boom\""},
      {"%6v|", {Obj("boom")}, "  boom|"},
      {"%x", {Obj("hi")}, "6869"},
      {"%d", {Obj("boom")}, "%!d(*main.Thing=boom)"},
      {"%T", {Obj("boom")}, "*main.Thing"},
      {"%v", {std::vector<Arg>{Obj("x"), Obj("y")}}, "[x y]"},
      {"%v", {std::shared_ptr<const Formattable>()}, "<nil>"},
  });
}

TEST(Sprintf, TypeNames) {
  RunCases({
      {"%T", {1}, "int"},
      {"%T", {int64_t{1}}, "int64"},
      {"%T", {1u}, "uint"},
      {"%T", {uint64_t{1}}, "uint64"},
      {"%T", {1.5}, "float64"},
      {"%T", {1.5f}, "float32"},
      {"%T", {"x"}, "string"},
      {"%T", {true}, "bool"},
      {"%T", {Arg::Rune('x')}, "int32"},
      {"%T", {Bytes{"x"}}, "[]uint8"},
      {"%T", {std::vector<Arg>{}}, "[]interface {}"},
      {"%T", {Arg::Map({})}, "map[string]interface {}"},
      {"%T", {nullptr}, "<nil>"},
      {"%10T|", {"x"}, "    string|"},
      {"%T", {Arg(int64_t{5}).WithType("time.Duration")}, "time.Duration"},
  });
}

TEST(Sprintf, GoMarkers) {
  RunCases({
      {"%d", {"x"}, "%!d(string=x)"},
      {"%5d", {"x"}, "%!d(string=    x)"},
      {"%s", {5}, "%!s(int=5)"},
      {"%d", {true}, "%!d(bool=true)"},
      {"%z", {1}, "%!z(int=1)"},
      {"%é", {1}, "%!é(int=1)"},
      {"%v", {nullptr}, "<nil>"},
      {"%5v|", {nullptr}, "<nil>|"},
      {"%d", {nullptr}, "%!d(<nil>)"},
      {"%s", {nullptr}, "%!s(<nil>)"},
      {"%d %d", {1}, "1 %!d(MISSING)"},
      {"%s", {}, "%!s(MISSING)"},
      {"%!", {}, "%!!(MISSING)"},
      {"%d", {1, 2}, "1%!(EXTRA int=2)"},
      {"x", {"a", 1}, "x%!(EXTRA string=a, int=1)"},
      {"x", {nullptr}, "x%!(EXTRA <nil>)"},
      {"%", {}, "%!(NOVERB)"},
      {"abc%", {}, "abc%!(NOVERB)"},
      {"%-", {}, "%!(NOVERB)"},
      {"%%", {}, "%"},
      {"100%%", {}, "100%"},
      {"%*d", {5, 1}, "    1"},
      {"%-*d|", {3, 1}, "1  |"},
      {"%*d|", {-3, 1}, "1  |"},
      {"%*d", {"x", 1}, "%!(BADWIDTH)1"},
      {"%.*d", {"x", 1}, "%!(BADPREC)1"},
      {"%.*d", {-1, 1}, "%!(BADPREC)1"},
      {"%*d", {10000000, 1}, "%!(BADWIDTH)1"},
      {"%.*f", {2, 3.14159}, "3.14"},
      {"%[2]d %[1]d", {1, 2}, "2 1"},
      {"%[2]d", {1, 2}, "2"},
      {"%[3]d", {1}, "%!d(BADINDEX)"},
      {"%[x]d", {1}, "%!d(BADINDEX)"},
      {"%[1]*d", {3, 1}, "  1"},
      {"%99999999d", {1}, "%!(NOVERB)%!(EXTRA int=1)"},
  });
}

TEST(Sprintf, FlagCombinations) {
  RunCases({
      {"%5.2x", {255}, "   ff"},
      {"%-#20.8x|", {0x1234abc}, "0x01234abc          |"},
      {"%20.8d", {1234}, "            00001234"},
      {"%-20.8d|", {-1234}, "-00001234           |"},
      {"%020.8d", {1234}, "            00001234"},
      {"%.5d", {-5}, "-00005"},
      {"%+.3d", {0}, "+000"},
      {"%#.0x", {0}, ""},
      {"%+.3e", {0.0}, "+0.000e+00"},
      {"%+10.2f", {-1.0}, "     -1.00"},
      {"% .3E", {-1.0}, "-1.000E+00"},
      {"%.f", {1.0}, "1"},
      {"%#.4g", {1.0}, "1.000"},
      {"%#.4g", {100000.0}, "1.000e+05"},
      {"%#.0f", {123.0}, "123."},
      {"%#g", {123456.0}, "123456."},
      {"%#g", {1234567.0}, "1.234567e+06"},
      {"%#g", {1230000.0}, "1.23000e+06"},
      {"%#g", {1000000.0}, "1.00000e+06"},
      {"%#.4x", {1.0}, "0x1.0000p+00"},
      {"%x", {-1.0}, "-0x1p+00"},
      {"%.10g", {0.1}, "0.1"},
      {"%.3g", {1e6}, "1e+06"},
      {"%# X", {"xyz"}, "0X78 0X79 0X7A"},
      {"%# x", {"xyz"}, "0x78 0x79 0x7a"},
      {"%#+q", {"☺"}, "`☺`"},
      {"%#q", {"\n"}, "\"\\n\""},
      {"%10q", {"⌘"}, "       \"⌘\""},
      {"%010q", {"⌘"}, "0000000\"⌘\""},
      {"%-08q|", {"abc"}, "\"abc\"   |"},
      {"%5.q", {"abc"}, "   \"\""},
      {"%.1q", {"日本語"}, "\"日\""},
      {"%#14.6U", {Arg::Rune(0x2318)}, "  U+002318 '⌘'"},
      {"%-5v|", {std::numeric_limits<double>::infinity()}, "+Inf |"},
  });
}

TEST(Sprintf, HugeWidthsAreCapped) {
  EXPECT_EQ(Sprintf("%5000d", 1).size(), static_cast<size_t>(kMaxWidth));
  EXPECT_EQ(Sprintf("%.5000f", 1.0).size(), static_cast<size_t>(kMaxWidth) + 2);
  EXPECT_EQ(Sprintf("%*s", 999999, "x").size(), static_cast<size_t>(kMaxWidth));
  EXPECT_EQ(Sprintf("%.5000d", 1).size(), static_cast<size_t>(kMaxWidth));
  EXPECT_EQ(Sprintf("%#.5000U", 0x41).size(), static_cast<size_t>(kMaxWidth) + 6);
  EXPECT_EQ(Sprintf("%.5000e", 1.0).size(), static_cast<size_t>(kMaxWidth) + 6);
}

TEST(Sprint, OneValue) {
  EXPECT_EQ(Sprint(1e6), "1e+06");
  EXPECT_EQ(Sprint(Arg()), "<nil>");
  EXPECT_EQ(Sprint(std::vector<Arg>{"a", "b"}), "[a b]");
  EXPECT_EQ(Sprint(Bytes{"12"}), "[49 50]");
  EXPECT_EQ(Sprint(Obj("t")), "t");
}

TEST(Quote, GoRules) {
  struct {
    std::string in, want;
  } cases[] = {
      {"", "\"\""},
      {"abc", "\"abc\""},
      {"\a\b\f\n\r\t\v\\\"", "\"\\a\\b\\f\\n\\r\\t\\v\\\\\\\"\""},
      {"'", "\"'\""},
      {std::string("\x00", 1), "\"\\x00\""},
      {"\x01\x1f\x7f", "\"\\x01\\x1f\\x7f\""},
      {"\xff", "\"\\xff\""},
      {"\xc3", "\"\\xc3\""},
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // an encoded surrogate is invalid
      {"José", "\"José\""},
      {"日本語", "\"日本語\""},
      {"😀", "\"😀\""},
      {"\uFFFD", "\"\uFFFD\""},
      {"\u00a0", "\"\\u00a0\""},  // Zs other than U+0020
      {"\u2028", "\"\\u2028\""},
      {"\u200b", "\"\\u200b\""},  // Cf
      {"\ufeff", "\"\\ufeff\""},
      {"\u0085", "\"\\u0085\""},    // Cc above 0x7f
      {"\ue000", "\"\\ue000\""},    // private use
      {"\U000e0001", "\"\\U000e0001\""},
      {"e\u0301", "\"e\u0301\""},  // marks are printable
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(Quote, ASCIIAndRunes) {
  EXPECT_EQ(QuoteToASCII("José"), "\"Jos\\u00e9\"");
  EXPECT_EQ(QuoteToASCII("😀\n"), "\"\\U0001f600\\n\"");
  EXPECT_EQ(QuoteToASCII("\xff"), "\"\\xff\"");
  EXPECT_EQ(QuoteRune('a'), "'a'");
  EXPECT_EQ(QuoteRune('\''), "'\\''");
  EXPECT_EQ(QuoteRune('"'), "'\"'");
  EXPECT_EQ(QuoteRune(0xD800), "'\uFFFD'");
  EXPECT_EQ(QuoteRune(0x4E16), "'世'");
  EXPECT_EQ(QuoteRuneToASCII(0x4E16), "'\\u4e16'");
  EXPECT_TRUE(CanBackquote("a b\tc 世"));
  EXPECT_FALSE(CanBackquote("a`b"));
  EXPECT_FALSE(CanBackquote("a\nb"));
  EXPECT_FALSE(CanBackquote("\xff"));
  EXPECT_FALSE(CanBackquote("\ufeff"));
}

}  // namespace
}  // namespace vesk::text
