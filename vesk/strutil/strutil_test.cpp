#include "vesk/strutil/strutil.h"

#include <gtest/gtest.h>

namespace vesk::strutil {
namespace {

TEST(DecodeBase64, AcceptsTheUsualVariations) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"QQ==", "A"},
      {"QQ", "A"},
      {"QQ===", "A"},
      {"Q\nQ", "A"},
      {"  QUJD\r\nREVG\t", "ABCDEF"},
      {"QUJ\u00a0D\u2003REVG\u3000", "ABCDEF"},  // Unicode white space inside
      {"data:image/png;base64,iVBORw0KGgo=", "\x89PNG\r\n\x1a\n"},
      {"data:text/plain,QQ", "A"},
      {"QR==", "A"},  // unused bits of the final group are ignored
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    auto r = DecodeBase64(c.in);
    ASSERT_TRUE(r.has_value()) << c.in << ": " << r.error().Text();
    EXPECT_EQ(*r, c.want) << c.in;
  }
}

TEST(DecodeBase64, ExplainsWhyTextIsNotBase64) {
  struct Case {
    std::string_view in, error;
  };
  const Case cases[] = {
      {"QUJD-EVGSE", "this is not base64: character 5 of 10 is '-'"},
      {"QUJDREV-SE",
       "this is not base64: character 8 of 10 is '-', right at the end \xE2\x80\x94 so this is content that was CUT "
       "SHORT, not content that is mis-encoded"},
      {"Q", "this base64 is 1 characters long, which stops part-way through an encoded group: what arrived is not "
            "the whole file"},
      {"QUJDR", "this base64 is 5 characters long, which stops part-way through an encoded group: what arrived is "
                "not the whole file"},
      {"QQ==QQQQQQ", "this is not base64: character 3 of 10 is '='"},
      {"QUJDREVGé0", "this is not base64: character 9 of 11 is 'é', right at the end \xE2\x80\x94 so this is content "
                     "that was CUT SHORT, not content that is mis-encoded"},
      {"\x01QUJDREVG", "this is not base64: character 1 of 9 is '\\x01'"},
      {"data:", "this is not base64: character 5 of 5 is ':', right at the end \xE2\x80\x94 so this is content that "
                "was CUT SHORT, not content that is mis-encoded"},
  };
  for (const auto& c : cases) {
    auto r = DecodeBase64(c.in);
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error().Text(), c.error) << c.in;
  }
}

TEST(DecodeBase64, LargePayloadWithLineBreaks) {
  std::string raw;
  for (int i = 0; i < 3000; i++) raw.push_back(static_cast<char>(i * 7));
  // encode by hand through the decoder's inverse: wrap a known encoding
  static constexpr char kAlpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string enc;
  for (size_t i = 0; i < raw.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(raw[i]) << 16 | static_cast<uint8_t>(raw[i + 1]) << 8 |
                 static_cast<uint8_t>(raw[i + 2]);
    for (int k = 3; k >= 0; k--) enc.push_back(kAlpha[(v >> (6 * k)) & 63]);
    if (enc.size() % 77 == 76) enc += "\r\n";
  }
  auto r = DecodeBase64(enc);
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(*r, raw);
}

TEST(Names, ToTitle) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"id", "ID"}, {"name", "Name"}, {"ID", "ID"},         {"", ""},
      {"élan", "Élan"}, {"ß", "ß"},   {"ids", "Ids"},       {"\xFFx", "\xEF\xBF\xBDx"},
      {"1st", "1st"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToTitle(c.in), c.want) << c.in;
}

TEST(Names, Checks) {
  struct Case {
    std::string_view in;
    bool qualified, word, alnum;
  };
  const Case cases[] = {
      {"sales_invoice", true, true, false},
      {"invoice", true, true, true},
      {"sales_", false, true, false},
      {"_invoice", false, true, false},
      {"sales_big_invoice", false, true, false},
      {"sales-invoice", false, false, false},
      {"", false, false, false},
      {"a_b", true, true, false},
      {"a-b", false, false, false},
      {"Inv2", true, true, true},
      {"fact\xC3\xBAra", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsQualifiedModelName(c.in), c.qualified) << c.in;
    EXPECT_EQ(IsWord(c.in), c.word) << c.in;
    EXPECT_EQ(IsAlphanumeric(c.in), c.alnum) << c.in;
  }
}

}  // namespace
}  // namespace vesk::strutil
