#include "vesk/jsonx/scan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vesk::jsonx {
namespace {

// Writes the events as a compact trace.
class Trace final : public Builder {
 public:
  void Null() override { out += "n "; }
  void Bool(bool b) override { out += b ? "t " : "f "; }
  void Int(int64_t v) override { out += "i" + std::to_string(v) + " "; }
  void Float(double, std::string_view raw) override { out += "d" + std::string(raw) + " "; }
  void String(std::string_view s) override { out += "s(" + std::string(s) + ") "; }
  void BeginArray() override { out += "[ "; }
  void EndArray() override { out += "] "; }
  void BeginObject() override { out += "{ "; }
  void Key(std::string_view k) override { out += "k(" + std::string(k) + ") "; }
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

// Strings are read a word at a time up to the first byte that needs a
// look: that byte is found at every position within and across words.
TEST(Scan, StringBytesAtEveryPosition) {
  struct Special {
    std::string raw;   // as written inside the quotes
    std::string want;  // as decoded, or "error: ..."
  };
  const Special specials[] = {
      {R"(\\)", "\\"},       {R"(\n)", "\n"},       {R"(\u0041)", "A"},          {R"(\/)", "/"},
      {"\"", "error"},       {"\x01", "error"},     {"\x1f", "error"},           {"\x7f", "\x7f"},
      {"\xc3\xa9", "\xc3\xa9"}, {"\xff", "\xef\xbf\xbd"}, {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& sp : specials) {
    for (size_t pos = 0; pos <= 17; pos++) {
      std::string before(pos, 'a'), after(20 - pos, 'b');
      std::string got = scan("\"" + before + sp.raw + after + "\"");
      if (sp.want == "error") {
        EXPECT_EQ(got.substr(0, 6), "error:") << pos << " " << sp.raw;
      } else {
        EXPECT_EQ(got, "s(" + before + sp.want + after + ") ") << pos << " " << sp.raw;
      }
    }
  }
  // A quote that ends the string inside a word leaves the rest to the reader.
  EXPECT_EQ(scan(R"(["abc","defghijklm",1])"), "[ s(abc) s(defghijklm) i1 ] ");
}

// Numbers come correctly rounded, as the C library reads them; underflow
// reads 0 and overflow is an error.
TEST(Scan, NumbersRoundCorrectly) {
  struct Floats final : Builder {
    void Null() override {}
    void Bool(bool) override {}
    void Int(int64_t v) override { got.push_back(static_cast<double>(v)); }
    void Float(double v, std::string_view) override { got.push_back(v); }
    void String(std::string_view) override {}
    void BeginArray() override {}
    void EndArray() override {}
    void BeginObject() override {}
    void Key(std::string_view) override {}
    void EndObject() override {}
    std::vector<double> got;
  };
  const char* cases[] = {"123.25", "1.5e-3", "0.1", "-2.5E+2", "4.9e-324", "2.2250738585072011e-308",
                         "1.7976931348623157e308", "9007199254740993.0", "0.30000000000000004", "1e-400",
                         "123456789012345678901234567890", "0.000123", "-0.0", "1234567890123456.7",
                         "9007199254740991e22", "9007199254740993e-3", "1e22", "1e23", "123.456e-5", "0.1e-21",
                         "-8.5e-23", "4503599627370497.5", "0.0000000000000000000000000001e27"};
  for (const char* c : cases) {
    Floats f;
    ASSERT_TRUE(Scan(c, f).has_value()) << c;
    ASSERT_EQ(f.got.size(), 1u);
    double want = std::strtod(c, nullptr);
    EXPECT_EQ(std::memcmp(&f.got[0], &want, sizeof want), 0) << c << " " << f.got[0];
  }
  EXPECT_EQ(scan("1.8e308"), "error: json: cannot unmarshal number 1.8e308 into Go value of type float64");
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
