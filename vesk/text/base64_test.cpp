#include "vesk/text/base64.h"

#include <gtest/gtest.h>

namespace vesk::text {
namespace {

TEST(Base64, EncodeAllEncodings) {
  struct {
    std::string in, std, rawstd, url, rawurl;
  } cases[] = {
      {"", "", "", "", ""},
      {"f", "Zg==", "Zg", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg", "Zm9vYg==", "Zm9vYg"},
      {"\xfb\xff\xbf", "+/+/", "+/+/", "-_-_", "-_-_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64::StdEncoding.EncodeToString(c.in), c.std);
    EXPECT_EQ(base64::RawStdEncoding.EncodeToString(c.in), c.rawstd);
    EXPECT_EQ(base64::URLEncoding.EncodeToString(c.in), c.url);
    EXPECT_EQ(base64::RawURLEncoding.EncodeToString(c.in), c.rawurl);
    EXPECT_EQ(*base64::StdEncoding.DecodeString(c.std), c.in);
    EXPECT_EQ(*base64::RawStdEncoding.DecodeString(c.rawstd), c.in);
    EXPECT_EQ(*base64::URLEncoding.DecodeString(c.url), c.in);
    EXPECT_EQ(*base64::RawURLEncoding.DecodeString(c.rawurl), c.in);
  }
}

TEST(Base64, DecodeIsLenientLikeGo) {
  EXPECT_EQ(*base64::StdEncoding.DecodeString("Zm9v\r\nYmFy"), "foobar");
  EXPECT_EQ(*base64::StdEncoding.DecodeString("Zm\n9vYg=\n="), "foob");
  EXPECT_EQ(*base64::StdEncoding.DecodeString("Zh=="), "f");  // nonzero trailing bits
  EXPECT_EQ(*base64::RawStdEncoding.DecodeString("Zh"), "f");
}

TEST(Base64, DecodeErrorsNameTheByte) {
  struct {
    const base64::Encoding* enc;
    std::string in;
    std::string err;
  } cases[] = {
      {&base64::StdEncoding, "Zm9v!", "illegal base64 data at input byte 4"},
      {&base64::StdEncoding, "Zg", "illegal base64 data at input byte 0"},
      {&base64::StdEncoding, "Zg=", "illegal base64 data at input byte 3"},
      {&base64::StdEncoding, "Z===", "illegal base64 data at input byte 1"},
      {&base64::StdEncoding, "=", "illegal base64 data at input byte 0"},
      {&base64::StdEncoding, "Zg==Zg==", "illegal base64 data at input byte 4"},
      {&base64::StdEncoding, "Zm9=x", "illegal base64 data at input byte 4"},
      {&base64::StdEncoding, "Zg=x", "illegal base64 data at input byte 2"},
      {&base64::StdEncoding, "-_==", "illegal base64 data at input byte 0"},
      {&base64::RawStdEncoding, "Zg==", "illegal base64 data at input byte 2"},
      {&base64::RawStdEncoding, "Z", "illegal base64 data at input byte 0"},
      {&base64::URLEncoding, "+/==", "illegal base64 data at input byte 0"},
  };
  for (const auto& c : cases) {
    auto got = c.enc->DecodeString(c.in);
    ASSERT_FALSE(got) << c.in;
    EXPECT_EQ(got.error().Text(), c.err) << c.in;
  }
}

TEST(Hex, EncodeDecode) {
  EXPECT_EQ(hex::EncodeToString("\x01\xab\xff"), "01abff");
  EXPECT_EQ(*hex::DecodeString("01ABff"), "\x01\xab\xff");
  EXPECT_EQ(*hex::DecodeString(""), "");
  EXPECT_EQ(hex::DecodeString("abc").error().Text(), "encoding/hex: odd length hex string");
  EXPECT_EQ(hex::DecodeString("zz").error().Text(), "encoding/hex: invalid byte: U+007A 'z'");
  EXPECT_EQ(hex::DecodeString("abz").error().Text(), "encoding/hex: invalid byte: U+007A 'z'");
  EXPECT_EQ(hex::DecodeString("0\x01").error().Text(), "encoding/hex: invalid byte: U+0001");
}

}  // namespace
}  // namespace vesk::text
