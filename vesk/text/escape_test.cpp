#include "vesk/text/escape.h"

#include <gtest/gtest.h>

namespace vesk::text {
namespace {

TEST(Escape, HTMLAndXML) {
  struct Case {
    std::string in, html, htmlCR, xml;
  } cases[] = {
      {"plain", "plain", "plain", "plain"},
      {"a&b'c\"d<e>f", "a&amp;b&#39;c&#34;d&lt;e&gt;f", "a&amp;b&#39;c&#34;d&lt;e&gt;f",
       "a&amp;b&#39;c&#34;d&lt;e&gt;f"},
      {"x\r\ny\tz", "x\r\ny\tz", "x&#13;\ny\tz", "x&#xD;&#xA;y&#x9;z"},
      {std::string("\x01\xff\0é", 5), std::string("\x01\xff\0é", 5), std::string("\x01\xff\0é", 5),
       "\uFFFD\uFFFD\uFFFDé"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeHTML(c.in), c.html) << c.in;
    EXPECT_EQ(EscapeHTML(c.in, true), c.htmlCR) << c.in;
    EXPECT_EQ(EscapeXMLText(c.in), c.xml) << c.in;
  }
}

}  // namespace
}  // namespace vesk::text
