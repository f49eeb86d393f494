#include "pkg/dbx/fold.h"

#include <gtest/gtest.h>

#include "pkg/dbx/sqlite.h"

namespace pkg::dbx {
namespace {

TEST(Fold, CaseAndAccentsFoldAlikeButLettersWithoutDecompositionStay) {
  Startup();
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"José", "JOSE", true},   {"jose", "JOSÉ", true},  {"Ñandú", "nandu", true},  {"Ç", "c", true},
      {"\xC4\xB0", "i", true},  // capital I with dot above
      {"ß", "ss", false},       {"æ", "ae", false},     {"ø", "o", false},         {"ł", "l", false},
      {"\xC4\xB1", "i", false},  // dotless i
      {"e\xCC\x81", "e", true},  // combining acute vanishes
      {"Straße", "STRASSE", false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(compareFolded(c.a, c.b) == 0, c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(Fold(c.a) == Fold(c.b), c.equal) << c.a << " vs " << c.b;
  }
}

TEST(Fold, InvalidBytesAreOneReplacementEach) {
  Startup();
  EXPECT_EQ(Fold("a\xFF\xFE"), "a\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(compareFolded("\xFF", "\xEF\xBF\xBD"), 0);
}

TEST(Fold, CompareOrdersByFoldedBytesPrefixFirst) {
  Startup();
  EXPECT_LT(compareFolded("abc", "ABCD"), 0);
  EXPECT_GT(compareFolded("abd", "ABC"), 0);
  EXPECT_EQ(compareFolded("", ""), 0);
  EXPECT_LT(compareFolded("", "a"), 0);
  EXPECT_LT(compareFolded("Álvaro", "alvarz"), 0);
  EXPECT_EQ(compareFolded("ÁLVARO", "alvaro"), 0);
}

// Long ASCII texts take the word-at-a-time path; '@' and '[' sit beside
// 'A' and 'Z' and must not fold.
TEST(Fold, LongAsciiComparesAsTheFolds) {
  Startup();
  const char* texts[] = {"HELLO WORLD ABCDEFGH", "hello world abcdefgh", "hello world abcdefgi", "HELLO@WORLD",
                         "hello`world",          "ZZZZZZZZ[",            "zzzzzzzz{",            "zzzzzzzz",
                         "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyzé", "abcdefghÁ"};
  for (auto a : texts) {
    for (auto b : texts) {
      int want = Fold(a).compare(Fold(b));
      int got = compareFolded(a, b);
      EXPECT_EQ((got > 0) - (got < 0), (want > 0) - (want < 0)) << a << " vs " << b;
    }
  }
}

TEST(Like, MatchesFoldedTexts) {
  Startup();
  struct Case {
    Value pattern, text;
    std::optional<std::string> escape;
    std::optional<bool> want;
  } cases[] = {
      {"alv%", "Álvaro", {}, true},
      {"a_c", "abc", {}, true},
      {"a_c", "aÇc", {}, true},
      {"a_c", "ac", {}, false},
      {"%", "", {}, true},
      {"", "", {}, true},
      {"", "a", {}, false},
      {"a!%b", "a%b", "!", true},
      {"a!%b", "axb", "!", false},
      {"ab!", "ab!", "!", true},
      {"a%b", "axb", "", true},  // empty escape: nothing escapes
      {"aB%", "abc", "B", true},  // the escape is not folded, the pattern is
      {"%b%d", "abcd", {}, true},
      {"%b%e", "abcd", {}, false},
      {"2.5e%", 2500000.0, {}, true},
      {"1_", int64_t{12}, {}, true},
      {Value(), "a", {}, std::nullopt},
      {"a%", Value(), {}, std::nullopt},
  };
  for (auto& c : cases) {
    Value esc = c.escape ? Value(*c.escape) : Value();
    auto got = likeFolded(c.pattern, c.text, c.escape ? &esc : nullptr);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got, c.want) << TypeNameOf(c.pattern) << " / " << TypeNameOf(c.text);
  }
}

TEST(Like, RefusesOtherOperandTypes) {
  auto got = likeFolded(Value("a"), Value(true), nullptr);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "LIKE: unsupported operand type bool");
}

}  // namespace
}  // namespace pkg::dbx
