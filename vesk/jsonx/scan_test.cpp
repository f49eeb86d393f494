#include "vesk/jsonx/scan.h"

#include <gtest/gtest.h>

namespace vesk::jsonx {
namespace {

// Writes the events as a compact trace.
class Trace final : public Builder {
 public:
  void Null() override { out += "n "; }
  void Bool(bool b) override { out += b ? "t " : "f "; }
  void Int(int64_t v) override { out += "i" + std::to_string(v) + " "; }
  void Float(double, std::string_view raw) override { out += "d" + std::string(raw) + " "; }
  void String(std::string&& s) override { out += "s(" + s + ") "; }
  void BeginArray() override { out += "[ "; }
  void EndArray() override { out += "] "; }
  void BeginObject() override { out += "{ "; }
  void Key(std::string&& k) override { out += "k(" + k + ") "; }
  void EndObject() override { out += "} "; }
  std::string out;
};

std::string scan(std::string_view text) {
  Trace t;
  auto r = Scan(text, t);
  return r ? t.out : "error: " + r.error().Text();
}

TEST(Scan, Values) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" [1, -0, 1.5, 1e2, true, false, null] ", "[ i1 i0 d1.5 d1e2 t f n ] "},
      {R"({"b":{"x":[]},"a":{}})", "{ k(b) { k(x) [ ] } k(a) { } } "},
      {"9223372036854775807", "i9223372036854775807 "},
      {"9223372036854775808", "d9223372036854775808 "},
      {"-9223372036854775808", "i-9223372036854775808 "},
      {R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")", "s(a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80) "},
      {R"("\ud800x\udc00")", "s(\xef\xbf\xbdx\xef\xbf\xbd) "},
      {"\"a\xffz\"", "s(a\xef\xbf\xbdz) "},
      {"1e-400", "d1e-400 "},
      {"", "error: unexpected end of JSON input"},
      {"   ", "error: unexpected end of JSON input"},
      {"[1,", "error: unexpected end of JSON input"},
      {"[1 2]", "error: invalid character '2' after array element"},
      {"{\"a\" 1}", "error: invalid character '1' after object key"},
      {"{1:2}", "error: invalid character '1' looking for beginning of object key string"},
      {"01", "error: invalid character '1' after top-level value"},
      {"1.", "error: unexpected end of JSON input"},
      {"1.x", "error: invalid character 'x' after decimal point in numeric literal"},
      {"-", "error: unexpected end of JSON input"},
      {"1e400", "error: json: cannot unmarshal number 1e400 into Go value of type float64"},
      {"tru", "error: unexpected end of JSON input"},
      {"trux", "error: invalid character 'x' in literal true (expecting 'e')"},
      {"\"\\x\"", "error: invalid character 'x' in string escape code"},
      {"\"\\u12\"", "error: invalid character '\"' in \\u hexadecimal character escape"},
      {"\"a\nb\"", "error: invalid character '\\n' in string literal"},
      {"[1]]", "error: invalid character ']' after top-level value"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(scan(in), want) << in;
}

TEST(Scan, NestingIsCapped) {
  std::string deep(kMaxNesting, '[');
  deep += std::string(kMaxNesting, ']');
  EXPECT_EQ(scan(deep).substr(0, 4), "[ [ ");
  std::string deeper(kMaxNesting + 1, '[');
  EXPECT_EQ(scan(deeper), "error: exceeded max depth");
  // Far deeper than any stack would take, refused without recursing.
  std::string huge(1'000'000, '[');
  EXPECT_EQ(scan(huge), "error: exceeded max depth");
}

}  // namespace
}  // namespace vesk::jsonx
