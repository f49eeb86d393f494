#include "vesk/text/unicode.h"

#include <gtest/gtest.h>

namespace vesk::text {
namespace {

TEST(Unicode, WhiteSpaceIsExactly25CodePoints) {
  int n = 0;
  for (char32_t r = 0; r <= 0x10FFFF; r++) n += IsSpace(r);
  EXPECT_EQ(n, 25);
  for (char32_t r : {0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(IsSpace(r)) << static_cast<uint32_t>(r);
  }
  for (char32_t r : {0x180E, 0x200B, 0xFEFF, 0x1C, 0x08}) EXPECT_FALSE(IsSpace(r)) << static_cast<uint32_t>(r);
}

TEST(Unicode, TrimAndFields) {
  EXPECT_EQ(TrimSpace("\t\u00a0 hi there \u3000\n"), "hi there");
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(TrimSpace("\x80 x\x80"), "\x80 x\x80");
  EXPECT_EQ(Fields(" a  b\u2003c\n"), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(Fields("").empty());
  EXPECT_TRUE(Fields(" \t ").empty());
  EXPECT_EQ(Fields("one"), (std::vector<std::string_view>{"one"}));
}

TEST(Unicode, CaseMapping) {
  EXPECT_EQ(ToUpper("héllo ß"), "HÉLLO ß");
  EXPECT_EQ(ToLower("ÀB İ"), "àb i");  // simple mapping: one code point each
  EXPECT_EQ(ToLower("ÀBC"), "àbc");
  EXPECT_EQ(ToUpper("a\xff" "b"), "A\uFFFDB");
  EXPECT_EQ(ToUpper(U'\u01C6'), U'\u01C4');
  EXPECT_EQ(ToUpper(U'ß'), U'ß');
  EXPECT_EQ(ToLower(U'Σ'), U'σ');
  EXPECT_TRUE(EqualFold("Go", "GO"));
  EXPECT_TRUE(EqualFold("σ", "Σ"));
  EXPECT_TRUE(EqualFold("ς", "Σ"));
  EXPECT_TRUE(EqualFold("\u212A", "k"));  // Kelvin sign
  EXPECT_FALSE(EqualFold("ß", "ss"));
  EXPECT_FALSE(EqualFold("a", "ab"));
  EXPECT_TRUE(EqualFold("", ""));
}

TEST(Unicode, Classes) {
  EXPECT_TRUE(IsLetter(U'é'));
  EXPECT_TRUE(IsLetter(U'世'));
  EXPECT_FALSE(IsLetter('1'));
  EXPECT_TRUE(IsDigit(U'\u0663'));
  EXPECT_FALSE(IsDigit(U'½'));
  EXPECT_TRUE(IsNumber(U'½'));
  EXPECT_TRUE(IsUpper(U'É'));
  EXPECT_TRUE(IsLower(U'é'));
  EXPECT_TRUE(IsPunct('!'));
  EXPECT_TRUE(IsPrint(' '));
  EXPECT_FALSE(IsPrint(0xA0));
  EXPECT_FALSE(IsPrint('\t'));
  EXPECT_TRUE(IsPrint(0x1F600));
  EXPECT_FALSE(IsPrint(0x110000));
}

TEST(Unicode, RemoveAccents) {
  EXPECT_EQ(RemoveAccents("José Ñandú"), "Jose Nandu");
  EXPECT_EQ(RemoveAccents("Ångström"), "Angstrom");
  EXPECT_EQ(RemoveAccents("e\u0301"), "e");
  EXPECT_EQ(RemoveAccents("ﬁ ø 日本"), "ﬁ ø 日本");
  EXPECT_EQ(RemoveAccents("a\xff" "é"), "a\uFFFD" "e");
  EXPECT_EQ(RemoveAccents("plain"), "plain");
}

}  // namespace
}  // namespace vesk::text
