#include "vesk/jsonx/reader.h"

#include <gtest/gtest.h>

namespace vesk::jsonx {
namespace {

TEST(Parse, ReadsValues) {
  auto j = Parse(R"( {"a": [1, -2, 18446744073709551615, 0.5, "x", true, null], "b": {}} )").value();
  EXPECT_EQ(j["a"][0].get<int64_t>(), 1);
  EXPECT_EQ(j["a"][1].get<int64_t>(), -2);
  EXPECT_TRUE(j["a"][2].is_number_unsigned());
  EXPECT_EQ(j["a"][3].get<double>(), 0.5);
  EXPECT_EQ(j["a"][4].get<std::string>(), "x");
  EXPECT_TRUE(j["b"].is_object());
}

TEST(Parse, LastDuplicateKeyWins) {
  EXPECT_EQ(Parse(R"({"k": 1, "k": 2})").value()["k"].get<int>(), 2);
}

TEST(Parse, RefusesBadInput) {
  const char* bad[] = {"", "{", "[1,]", "{\"a\" 1}", "nul", "1 2", "\"abc", "{\"a\":1}}"};
  for (const char* t : bad) {
    auto r = Parse(t);
    ASSERT_FALSE(r) << t;
    EXPECT_TRUE(r.error().Text().starts_with("invalid JSON: ")) << r.error().Text();
  }
}

TEST(Parse, CapsDepthWithoutRecursing) {
  std::string deep(100000, '[');
  EXPECT_EQ(Parse(deep).error().Text(), "exceeded max depth");
  std::string ok = std::string(200, '[') + std::string(200, ']');
  EXPECT_TRUE(Parse(ok));
  std::string over = std::string(201, '[') + std::string(201, ']');
  EXPECT_FALSE(Parse(over));
  EXPECT_TRUE(Parse(over, 300));
}

TEST(Parse, InvalidUTF8BecomesReplacement) {
  auto j = Parse("\"a\xff" "b\"").value();
  EXPECT_EQ(j.get<std::string>(), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(ToValidUTF8("\xC3\xA9\xC3"), "\xC3\xA9\xEF\xBF\xBD");
}

TEST(ParseStringMap, OnlyStringValues) {
  auto m = ParseStringMap(R"({"Save": "Guardar", "in a date::March": "marzo"})").value();
  EXPECT_EQ(m.at("Save"), "Guardar");
  EXPECT_EQ(m.size(), 2u);
  EXPECT_FALSE(ParseStringMap(R"({"a": 1})"));
  EXPECT_FALSE(ParseStringMap(R"(["a"])"));
  EXPECT_FALSE(ParseStringMap(R"({"a": {"b": "c"}})"));
}

}  // namespace
}  // namespace vesk::jsonx
