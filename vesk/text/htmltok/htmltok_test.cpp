#include "vesk/text/htmltok/htmltok.h"

#include <gtest/gtest.h>

#include <string>

#include "vesk/text/htmlent/htmlent.h"

namespace vesk::text::htmltok {
namespace {

// The tokens as text: T"x" <a k="v"> </a> <br/> C"x" D"x".
std::string tokens(std::string_view in) {
  Tokenizer z(in);
  std::string out;
  for (int n = 0; n < 10000; n++) {
    const Token& t = z.Next();
    if (!out.empty() && t.Type != TokenType::Error) out += ' ';
    switch (t.Type) {
      case TokenType::Error: return out;
      case TokenType::Text: out += "T\"" + t.Data + "\""; break;
      case TokenType::Comment: out += "C\"" + t.Data + "\""; break;
      case TokenType::Doctype: out += "D\"" + t.Data + "\""; break;
      case TokenType::EndTag: out += "</" + t.Data + ">"; break;
      case TokenType::StartTag:
      case TokenType::SelfClosingTag:
        out += "<" + t.Data;
        for (const Attribute& a : t.Attr) out += " " + a.Key + "=\"" + a.Val + "\"";
        out += t.Type == TokenType::SelfClosingTag ? "/>" : ">";
        break;
    }
  }
  return out + " LOOP";
}

TEST(Tokenizer, Tokens) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"plain &amp; &lt;x&gt; &copy &notit; a<b", "T\"plain & <x> © ¬it; a\""},
      {"<B CLASS=x>Hi</B >", "<b class=\"x\"> T\"Hi\" </b>"},
      {"<a href='/x?a=1&amp;b=2' title=\"t\" disabled>", "<a href=\"/x?a=1&b=2\" title=\"t\" disabled=\"\">"},
      {"<a href=&ampx=1>", "<a href=\"&ampx=1\">"},
      {"<br/><br /><BR>", "<br/> <br/> <br>"},
      {"<p\n a = \"1\"\r\n>x\r\ny\rz</p>", "<p a=\"1\"> T\"x\ny\nz\" </p>"},
      {"a<!-- c -->b<!---->c<!-->d", "T\"a\" C\" c \" T\"b\" C\"\" T\"c\" C\"\" T\"d\""},
      {"<!-- open", "C\" open\""},
      {"<!DOCTYPE html><?xml x?></1>", "D\"html\" C\"?xml x?\" C\"1\""},
      {"x</>y", "T\"x\" T\"y\""},
      {"<script>if (a<b) x='</b>';</script>z", "<script> T\"if (a<b) x='</b>';\" </script> T\"z\""},
      {"<title>a &amp; <b></title>", "<title> T\"a & <b>\" </title>"},
      {"<style>&amp;</STYLE>", "<style> T\"&amp;\" </style>"},
      {"<script>never closed", "<script> T\"never closed\""},
      {"x<b", "T\"x\""},
      {"x<a href='", "T\"x\""},
      {"a < b <3 </", "T\"a < b <3 </\""},
      {"<p/x>", "<p x=\"\">"},
      {"&#x80;&#0;&#xD800;&#1114112;&#65", "T\"€\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "A\""},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.in), c.want) << c.in;
}

TEST(Tokenizer, HostileInputEnds) {
  std::string lts(100000, '<');
  EXPECT_EQ(tokens(lts), "T\"" + lts + "\"");
  std::string tags;
  for (int i = 0; i < 10000; i++) tags += "<a x=1 y='2'>";
  Tokenizer z(tags);
  int n = 0;
  while (z.Next().Type != TokenType::Error) n++;
  EXPECT_EQ(n, 10000);
  std::string nul("a\0<b\0>", 6);
  EXPECT_EQ(tokens(nul), std::string("T\"a\0\" <b\0>", 10));
}

TEST(Entities, Unescape) {
  struct Case {
    std::string in;
    bool attr;
    std::string want;
  } cases[] = {
      {"&amp;&AMP;&ampx&amp;x", false, "&&&x&x"},
      {"&ampx=1", true, "&ampx=1"},
      {"&amp=1", true, "&amp=1"},
      {"&ampx", true, "&ampx"},
      {"&amp;", true, "&"},
      {"&notin; &notit; &not", false, "∉ ¬it; ¬"},
      {"&NotEqualTilde;", false, "≂̸"},
      {"&#39;&#x27;&#X27;&#39", false, "''''"},
      {"&#x9F;&#150;", false, "Ÿ–"},
      {"&; &# &#x &bogus;", false, "&; &# &#x &bogus;"},
      {"&#99999999999999;", false, "\xef\xbf\xbd"},
  };
  for (const Case& c : cases) EXPECT_EQ(htmlent::Unescape(c.in, c.attr), c.want) << c.in;
  EXPECT_EQ(htmlent::Lookup("amp;"), "&");
  EXPECT_EQ(htmlent::Lookup("nosuch;"), "");
}

}  // namespace
}  // namespace vesk::text::htmltok
