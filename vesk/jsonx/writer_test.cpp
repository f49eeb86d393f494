#include "vesk/jsonx/writer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vesk::jsonx {
namespace {

TEST(Quote, EscapesLikeGo) {
  struct Case {
    std::string in;
    bool html;
    std::string want;
  } cases[] = {
      {"plain", false, R"("plain")"},
      {"q\"b\\", false, R"("q\"b\\")"},
      {"\b\f\n\r\t", false, R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), false, "\"\\u0000\\u0001\\u001f\x7f\""},
      {"<a&b>", false, R"("<a&b>")"},
      {"<a&b>", true, R"("\u003ca\u0026b\u003e")"},
      {"line\u2028para\u2029", false, R"("line\u2028para\u2029")"},
      {"Jos\xC3\xA9 \xE2\x82\xAC", false, "\"Jos\xC3\xA9 \xE2\x82\xAC\""},
      {"bad\xff\xC3", false, R"("bad\ufffd\ufffd")"},
      {"\xED\xA0\x80", false, R"("\ufffd\ufffd\ufffd")"},  // a surrogate is invalid
      {"\xC0\xAF", false, R"("\ufffd\ufffd")"},              // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in, c.html), c.want) << c.in;
}

// Runs of plain bytes are copied a word at a time: a byte that needs
// escaping is caught at every position within and across words.
TEST(Quote, EscapesAtEveryPosition) {
  struct Case {
    std::string in;
    bool html;
    std::string want;
  } specials[] = {
      {"\"", false, R"(\")"},          {"\\", false, R"(\\)"},          {"\n", false, R"(\n)"},
      {"\x1f", false, R"(\u001f)"},    {"\x7f", false, "\x7f"},         {"<", false, "<"},
      {"<", true, R"(\u003c)"},        {">", true, R"(\u003e)"},        {"&", true, R"(\u0026)"},
      {"\xe2\x80\xa9", false, R"(\u2029)"}, {"\xc3\xa9", true, "\xc3\xa9"}, {"\xff", false, R"(\ufffd)"},
  };
  for (const auto& c : specials) {
    for (size_t pos = 0; pos <= 17; pos++) {
      std::string before(pos, 'a'), after(19 - pos, 'z');
      EXPECT_EQ(Quote(before + c.in + after, c.html), "\"" + before + c.want + after + "\"") << pos << " " << c.want;
    }
  }
}

TEST(Writer, FloatsInJSONNumberForm) {
  Writer w;
  w.BeginArray().Float(100000).Float(1e21).Float(1e-7).Float(-0.5).EndArray();
  EXPECT_EQ(w.Finish().value(), "[100000,1e+21,1e-7,-0.5]");
}

TEST(Writer, IndentsLikeMarshalIndent) {
  Writer w({.indent = "    "});
  w.BeginObject();
  w.Key("a").Int(1);
  w.Key("b").BeginArray().String("x").Bool(true).Null().EndArray();
  w.Key("c").BeginObject().EndObject();
  w.Key("d").BeginArray().EndArray();
  w.Key("e").BeginObject().Key("f").Float(0.5).EndObject();
  w.EndObject();
  EXPECT_EQ(w.Finish().value(),
            "{\n    \"a\": 1,\n    \"b\": [\n        \"x\",\n        true,\n        null\n    ],\n    \"c\": {},\n"
            "    \"d\": [],\n    \"e\": {\n        \"f\": 0.5\n    }\n}");
}

TEST(Writer, CompactAndFloatError) {
  Writer w;
  w.BeginObject().Key("k").Uint(18446744073709551615u).Key("n").Float(std::nan("")).EndObject();
  EXPECT_EQ(w.Finish().error().Text(), "json: unsupported value: NaN");
  Writer c;
  c.BeginArray().Int(-3).String("a").EndArray();
  EXPECT_EQ(c.Finish().value(), R"([-3,"a"])");
}

TEST(MarshalStringMap, SortsKeysByBytes) {
  std::map<std::string, std::string> m = {{"\xC3\xA9", "e"}, {"B", "b"}, {"a", "<&>"}, {"Z", ""}};
  EXPECT_EQ(MarshalStringMap(m, {.indent = "    "}).value(),
            "{\n    \"B\": \"b\",\n    \"Z\": \"\",\n    \"a\": \"<&>\",\n    \"\xC3\xA9\": \"e\"\n}");
  EXPECT_EQ(MarshalStringMap({}, {.indent = "    "}).value(), "{}");
}

}  // namespace
}  // namespace vesk::jsonx
