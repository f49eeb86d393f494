#include "pkg/emailrender/richtext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pkg::emailrender {
namespace {

std::string sanitize(std::string_view in, bool final, const LinkRewriter& rw = nullptr) {
  vesk::Result<std::string> r = sanitizeRichText(in, final, rw);
  return r ? *r : "ERR " + r.error().Text();
}

TEST(Sanitize, KeepsMarksOnly) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"<b>bold</b><script>alert('x<b>')</script> more", "<b>bold</b> more"},
      {"<style>p{}</style><title>t</title>ok", "ok"},
      {"<B class=\"x\">Hi", "<b>Hi</b>"},
      {"<div>bread &amp; butter's</div>", "bread &amp; butter&#39;s"},
      {"<b><i>x</b>y</i>", "<b><i>x</b>y</i>"},
      {"<br><br/><BR></br>", "<br/><br/><br/>"},
      {"<p style=\"x\">a</p><u>u</u><s>s</s><em>e</em><strong>s</strong>", "<p>a</p><u>u</u><s>s</s><em>e</em><strong>s</strong>"},
      {"</b>x<!-- c --><!DOCTYPE html>", "x"},
      {"<a href=\" https://x.example/?a=1&amp;b='2' \" onclick=\"evil()\">go</a>",
       "<a href=\"https://x.example/?a=1&amp;b=&#39;2&#39;\">go</a>"},
      {"<a href=\"tel:+1\" href=\"mailto:a@b.example\">m</a>", "<a href=\"mailto:a@b.example\">m</a>"},
      {"<img src=x onerror=alert(1)>t<b/>", "t"},
      {"a\r\nb\rc", "a\nb\nc"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize(c.in, true), c.want) << c.in;
}

TEST(Sanitize, Links) {
  EXPECT_EQ(sanitize("<a href=\"javascript:alert(1)\">x</a>", true),
            "ERR \"javascript:alert(1)\" is not a valid link address (use https://, mailto: or tel:)");
  EXPECT_EQ(sanitize("<a>x</a>", true), "ERR a link needs an address");
  EXPECT_EQ(sanitize("<a href=\"  \">x</a>", true), "ERR a link needs an address");
  EXPECT_EQ(sanitize("<a href=\"{{url}}\">x</a>", false), "<a href=\"{{url}}\">x</a>");
  EXPECT_EQ(sanitize("<a href=\"{{url}}\">x</a>", true),
            "ERR \"{{url}}\" is not a valid link address (use https://, mailto: or tel:)");
  std::vector<std::string> seen;
  LinkRewriter rw = [&](std::string_view u) {
    seen.emplace_back(u);
    return "https://t.example/c?u=" + std::string(u);
  };
  EXPECT_EQ(sanitize("<a href=\"https://a.example\">a</a><a href=\"HTTP://b.example\">b</a>", true, rw),
            "<a href=\"https://t.example/c?u=https://a.example\">a</a><a "
            "href=\"https://t.example/c?u=HTTP://b.example\">b</a>");
  EXPECT_EQ(seen, (std::vector<std::string>{"https://a.example", "HTTP://b.example"}));
  seen.clear();
  EXPECT_TRUE(sanitize("<a href=\"ftp://x\">a</a>", true, rw).starts_with("ERR"));
  EXPECT_TRUE(seen.empty());
}

TEST(Sanitize, Addresses) {
  struct Case {
    std::string url;
    bool link, asset;
  } cases[] = {
      {"https://x.example", true, true},  {"HTTPS://X.example", true, true}, {"http://x", true, true},
      {"mailto:a@b", true, false},        {"tel:+1", true, false},           {" https://x", false, false},
      {"/media/a.png", false, true},      {"//evil.example/a", false, false}, {"cid:logo", false, true},
      {"data:image/png;base64,x", false, true}, {"javascript:x", false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<bool>(checkURL(c.url, true)), c.link) << c.url;
    EXPECT_EQ(static_cast<bool>(checkAssetURL(c.url, true)), c.asset) << c.url;
  }
  EXPECT_EQ(*checkURL("HTTPS://X", true), "HTTPS://X");
  EXPECT_EQ(checkAssetURL("ftp://x", true).error().Text(),
            "\"ftp://x\" is not a picture a mail client can fetch (use https:// or a picture from your library)");
  EXPECT_TRUE(checkAssetURL("{{logo}}", false));
  EXPECT_FALSE(checkAssetURL("{{logo}}", true));
}

TEST(RichTextToPlain, Words) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"<p>One</p><p>Two</p>", "One\n\nTwo"},
      {"see <a href=\"https://x.example\">our site</a>.", "see our site (https://x.example)."},
      {"<a>bare</a> words", "bare words"},
      {"a<br/>b &amp; &lt;c&gt; &#39;", "a\nb & <c> '"},
      {"  <b>x</b>  ", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(richTextToPlain(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace pkg::emailrender
