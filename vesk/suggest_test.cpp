#include "vesk/suggest.h"

#include <gtest/gtest.h>

#include "vesk/native.h"

namespace vesk {
namespace {

NativeFunction named(std::string name, int64_t args = 0) {
  NativeFunction f;
  f.Name = std::move(name);
  f.Arguments = args;
  return f;
}

TEST(Levenshtein, Distances) {
  struct Case {
    std::string a, b;
    int64_t want;
  } cases[] = {{"", "abc", 3}, {"abc", "", 3}, {"Abc", "aBC", 0}, {"flaw", "lawn", 2}, {"kitten", "sitting", 3},
               {"ÄB", "äb", 0}};
  for (const auto& c : cases) EXPECT_EQ(levenshteinDistance(c.a, c.b), c.want) << c.a << " " << c.b;
}

class Suggestions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (auto name : {"Five.a", "Five.b", "Five.c", "Five.d", "->Five.e", "Six.alpha", "Six.beta", "Six.gamma",
                      "Six.delta", "Six.epsilon", "Six.zeta", "Strings.toUpper", "Strings.toLower", "Stringz.x",
                      "Strung.y"}) {
      AddNativeFunc(named(name));
    }
  }
};

TEST_F(Suggestions, MembersOfANamespace) {
  EXPECT_EQ(generateNativeFunctionSuggestions("Five", "x"),
            "Property or method 'x' does not exist on 'Five'. Available: a(), b(), c(), d(), e");
  EXPECT_EQ(generateNativeFunctionSuggestions("Six", "zetta"),
            "Property or method 'zetta' does not exist on 'Six'. Available: zeta(), beta(), delta(), alpha(), "
            "gamma(), and 1 more");
  // Differing only in case scores 0.
  EXPECT_EQ(generateNativeFunctionSuggestions("Strings", "TOLOWER"),
            "Property or method 'TOLOWER' does not exist on 'Strings'. Available: toLower(), toUpper()");
}

TEST_F(Suggestions, CloseNamespaces) {
  EXPECT_EQ(generateNativeFunctionSuggestions("Strinx", "f"),
            "Unknown object or module 'Strinx'. Did you mean: Strings, Stringz, Strung?");
}

TEST_F(Suggestions, FarNamespacesAreListed) {
  std::string msg = generateNativeFunctionSuggestions("Qqqqqqqqqq", "f");
  EXPECT_TRUE(msg.starts_with("Unknown object or module 'Qqqqqqqqqq'. Available objects: ")) << msg;
  EXPECT_EQ(msg.find("Did you mean"), std::string::npos);
}

}  // namespace
}  // namespace vesk
