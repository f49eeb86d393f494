#include "vesk/xmlread/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vesk/xmlread/tokens.h"

namespace vesk::xmlread {
namespace {

// Element names in document order, as "name" or "name@line".
std::vector<std::string> names(const Document& d) {
  std::vector<std::string> out;
  std::vector<Element> stack;
  for (Element e : d.Elements()) {
    std::vector<Element> todo{e};
    while (!todo.empty()) {
      Element cur = todo.back();
      todo.pop_back();
      out.emplace_back(cur.QName());
      std::vector<Element> kids;
      for (Element c : cur.Children()) kids.push_back(c);
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) todo.push_back(*it);
    }
  }
  return out;
}

// The token stream as text: "<a" start, "/a" end, "EOF", "ERR".
std::string tokens(const Document& d) {
  Tokens t(d);
  std::string out;
  for (int i = 0; i < 10000; i++) {
    Tokens::Token tok = t.Next();
    switch (tok.kind) {
      case Tokens::Kind::Start: out += "<" + std::string(tok.element.Local()) + " "; break;
      case Tokens::Kind::End: out += "/" + std::string(tok.element.Local()) + " "; break;
      case Tokens::Kind::Eof: return out + "EOF";
      case Tokens::Kind::Error: return out + "ERR";
    }
  }
  return out + "LOOP";
}

TEST(Read, WellFormedDocument) {
  auto d = Read(
      "<?xml version=\"1.0\"?>\n"
      "<!-- comment -->\n"
      "<v:views xmlns:v=\"urn:x\" a=\"1\" a=\"2\" p:a=\"3\" t=\"x&lt;y&amp;z&#65;&#x42;&apos;&quot;&gt;\">\n"
      "  <list ws=\"a\tb\r\nc\">one &amp; <![CDATA[<two> &foo;]]> three</list>\n"
      "  <detail/>\n"
      "</v:views>");
  ASSERT_FALSE(d->Err()) << d->Err().Text();
  Element root = d->Root();
  ASSERT_TRUE(root);
  EXPECT_EQ(root.QName(), "v:views");
  EXPECT_EQ(root.Prefix(), "v");
  EXPECT_EQ(root.Local(), "views");
  EXPECT_EQ(root.Line(), 3);
  EXPECT_EQ(root.Attr("a"), "3");  // last of the local name, any prefix
  EXPECT_EQ(root.FirstAttr("a"), "1");
  EXPECT_EQ(root.Attr("t"), "x<y&zAB'\">");
  EXPECT_FALSE(root.Attr("missing"));
  std::vector<std::string> attrs;
  for (Attr a : root.Attrs()) attrs.push_back(std::string(a.Prefix()) + "|" + std::string(a.Local()));
  EXPECT_EQ(attrs, (std::vector<std::string>{"xmlns|v", "|a", "|a", "p|a", "|t"}));

  auto it = root.Children().begin();
  Element list = *it;
  EXPECT_EQ(list.Local(), "list");
  EXPECT_EQ(list.Line(), 4);
  EXPECT_EQ(list.Attr("ws"), "a\tb\nc");  // verbatim but for the line end
  EXPECT_EQ(list.Text(), "one & <two> &foo; three");
  EXPECT_EQ(list.Parent(), root);
  EXPECT_EQ((*++it).Local(), "detail");
  EXPECT_EQ(tokens(*d), "<views <list /list <detail /detail /views EOF");
}

TEST(Read, LinesCountLineFeedsOfTheInput) {
  auto d = Read("\xef\xbb\xbf<a>\r\n<b/>\n\n<c>x&#10;y</c>\r<d/></a>");
  ASSERT_FALSE(d->Err()) << d->Err().Text();
  std::vector<int64_t> lines;
  for (Element e : d->Root().Children()) lines.push_back(e.Line());
  EXPECT_EQ(lines, (std::vector<int64_t>{2, 4, 4}));
  EXPECT_EQ(d->Root().Line(), 1);
  EXPECT_EQ((*++d->Root().Children().begin()).Text(), "x\ny");
}

TEST(Read, KeepWhitespaceKeepsBlankPieces) {
  struct Case {
    std::string_view in;
    std::vector<std::string_view> kept, dropped;
  } cases[] = {
      {"<enum>a<!--c--> <!--d-->b</enum>", {"a", " ", "b"}, {"a", "b"}},
      {"<p><b>x</b> <i>y</i></p>", {" "}, {}},
      {"<p>\n  <![CDATA[ ]]>\t</p>", {"\n  ", " ", "\t"}, {" "}},
      {"<p>x &amp; y</p>", {"x & y"}, {"x & y"}},
  };
  for (const Case& c : cases) {
    auto kept = Read(c.in, ReadOptions{.keepWhitespace = true});
    ASSERT_FALSE(kept->Err()) << c.in;
    EXPECT_EQ(kept->Root().TextPieces(), c.kept) << c.in;
    auto dropped = Read(c.in);
    EXPECT_EQ(dropped->Root().TextPieces(), c.dropped) << c.in;
  }
  auto d = Read("<enum>a<!--c--> <!--d-->b</enum>", ReadOptions{.keepWhitespace = true});
  EXPECT_EQ(d->Root().Text(), "a b");
  EXPECT_EQ(tokens(*d), "<enum /enum EOF");
}

// Tokens with text: "<a" start, "/a" end, "'x'" text, "EOF", "ERR".
std::string textTokens(const Document& d) {
  TextTokens t(d);
  std::string out;
  for (int i = 0; i < 10000; i++) {
    TextTokens::Token tok = t.Next();
    switch (tok.kind) {
      case TextTokens::Kind::Start: out += "<" + std::string(tok.element.Local()) + " "; break;
      case TextTokens::Kind::End: out += "/" + std::string(tok.element.Local()) + " "; break;
      case TextTokens::Kind::Text: out += "'" + std::string(tok.text) + "' "; break;
      case TextTokens::Kind::Eof: return out + "EOF";
      case TextTokens::Kind::Error: return out + "ERR";
    }
  }
  return out + "LOOP";
}

TEST(Read, RootOnlyReadsTheFirstElement) {
  const ReadOptions opts{.keepWhitespace = true, .rootOnly = true};
  struct Case {
    std::string in, tokens, err;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE d [<!ELEMENT d ANY>]>stray &bad; text\xff<!-- c --><d>x</d>",
       "<d 'x' /d EOF", ""},
      {"<d><b>x</b> <i>y<!--c-->z</i><![CDATA[<q>]]></d>", "<d <b 'x' /b ' ' <i 'y' 'z' /i '<q>' /d EOF", ""},
      {"<d/><e/>trailing &bad; <unclosed", "<d /d EOF", ""},
      {"<d>a</d>\xff", "<d 'a' /d EOF", ""},
      {"<d>a &bad; b</d>", "<d ERR", "XML syntax error on line 1: invalid character entity &bad;"},
      {"\n\n<d><e>", "<d <e ERR", "XML syntax error on line 3: unexpected EOF"},
      {"only text", "EOF", ""},
      {"", "EOF", ""},
  };
  for (const Case& c : cases) {
    auto d = Read(c.in, opts);
    EXPECT_EQ(textTokens(*d), c.tokens) << c.in;
    EXPECT_EQ(d->Err().Text(), c.err) << c.in;
  }
  // Without the option the same inputs keep their faults.
  EXPECT_TRUE(Read("<d/><e>")->Err());
  EXPECT_FALSE(Read("<d/><e>", opts)->Err());
  EXPECT_EQ(tokens(*Read("<d>x<e/>y</d>")), "<d <e /e /d EOF");
}

TEST(Read, SplitName) {
  struct Case {
    std::string_view in, prefix, local;
  } cases[] = {
      {"a", "", "a"}, {"p:a", "p", "a"}, {":a", "", ":a"}, {"a:", "", "a:"}, {"a:b:c", "a", "b:c"}, {"xmlns", "", "xmlns"},
  };
  for (const Case& c : cases) {
    Name n = SplitName(c.in);
    EXPECT_EQ(n.prefix, c.prefix) << c.in;
    EXPECT_EQ(n.local, c.local) << c.in;
  }
}

TEST(Read, FaultsGiveOneMessageWithLine) {
  std::string deep;
  for (int i = 0; i < 300; i++) deep += "<e>\n";
  struct Case {
    std::string in;
    std::string err;
  } cases[] = {
      {"<a>&foo;</a>", "XML syntax error on line 1: invalid character entity &foo;"},
      {"<a>\n\n x &foo; y</a>", "XML syntax error on line 3: invalid character entity &foo;"},
      {"<a x=\"&foo\"/>", "XML syntax error on line 1: invalid character entity &foo (no semicolon)"},
      {"<a x=\"a & b\"/>", "XML syntax error on line 1: invalid character entity & (no semicolon)"},
      {"<a>\n<b x='<'/></a>", "XML syntax error on line 2: unescaped < inside quoted string"},
      {"<a>&#0;</a>", "XML syntax error on line 1: invalid character entity &#0;"},
      {"<a>&#xD800;</a>", "XML syntax error on line 1: invalid character entity &#xD800;"},
      {"<a>&#x;</a>", "XML syntax error on line 1: invalid character entity &#x;"},
      {"<a>&#99999999999999999999999;</a>", "XML syntax error on line 1: invalid character entity &#99999999999999999999999;"},
      {"<a>&#x110000;</a>", "XML syntax error on line 1: invalid character entity &#x110000;"},
      {std::string("<a>\n\0</a>", 9), "XML syntax error on line 2: illegal character code U+0000"},
      {"<a>\x01</a>", "XML syntax error on line 1: illegal character code U+0001"},
      {"<a>\n\xff</a>", "XML syntax error on line 2: invalid UTF-8"},
      {"<a>\xed\xa0\x80</a>", "XML syntax error on line 1: invalid UTF-8"},  // a surrogate
      {"<a>\xc0\xaf</a>", "XML syntax error on line 1: invalid UTF-8"},      // overlong
      {"<a>\n<b>", "XML syntax error on line 2: unexpected EOF"},
      {"<a x=\"1", "XML syntax error on line 1: unexpected EOF"},
      {"<a>\n</b>", "XML syntax error on line 2: element <a> closed by </b>"},
      {"<a><b></b>\n</c>", "XML syntax error on line 2: element <a> closed by </c>"},
      {"</a>", "XML syntax error on line 1: unexpected end element </a>"},
      {"<a x=1/>", "XML syntax error on line 1: invalid attribute"},
      {"<1a/>", "XML syntax error on line 1: expected element name after <"},
      {"<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n<x>&b;</x>",
       "XML syntax error on line 2: invalid character entity &b;"},
      {deep, "XML syntax error on line 257: element nested deeper than 256 levels"},
  };
  for (const Case& c : cases) {
    auto d = Read(c.in);
    EXPECT_EQ(d->Err().Text(), c.err) << c.in;
    EXPECT_NE(errorx::As<SyntaxError>(d->Err()), nullptr) << c.in;
  }
}

TEST(Read, DepthLimitIsExact) {
  auto nest = [](int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "<e>";
    for (int i = 0; i < n; i++) s += "</e>";
    return s;
  };
  EXPECT_FALSE(Read(nest(kMaxDepth))->Err());
  EXPECT_TRUE(Read(nest(kMaxDepth + 1))->Err());
}

TEST(Read, EmptyAndTextOnlyAreNoFault) {
  for (std::string_view in : {"", "  \n ", "<?xml version=\"1.0\"?>", "<!-- x -->"}) {
    auto d = Read(in);
    EXPECT_FALSE(d->Err()) << in;
    EXPECT_FALSE(d->Root()) << in;
    EXPECT_EQ(tokens(*d), "EOF") << in;
    auto r = d->DocumentElement("x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "EOF");
  }
}

TEST(Read, DocumentElement) {
  auto d = Read("<menu/>");
  auto r = d->DocumentElement("dataset");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "expected element type <dataset> but have <menu>");
  EXPECT_TRUE(d->DocumentElement("menu"));
  auto bad = Read("<menu><x y=\"&z;\"/></menu>");
  auto r2 = bad->DocumentElement("menu");
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().Text(), "XML syntax error on line 1: invalid character entity &z;");
}

// The elements whose start tags were read whole before the fault stay; the
// element the fault cut goes, and so does everything after.
TEST(Read, PartialTreeBeforeFault) {
  struct Case {
    std::string in;
    std::vector<std::string> elements;
    std::string tokens;
  } cases[] = {
      {"<r><a/><b x=\"1\"><c/>&bad;<d/></b></r>", {"r", "a", "b", "c"}, "<r <a /a <b <c /c ERR"},
      {"<r><a/><b x=\"1", {"r", "a"}, "<r <a /a ERR"},
      {"<r><a/><b x=\"&bad;\"><c/></b></r>", {"r", "a"}, "<r <a /a ERR"},
      {"<r><a></a></r><x y=1/>", {"r", "a"}, "<r <a /a /r ERR"},
      {"<r><a></a><!-- </r> --><b>", {"r", "a", "b"}, "<r <a /a <b ERR"},
      {"<r><a><b/></a>", {"r", "a", "b"}, "<r <a <b /b /a ERR"},
      {"<r><a></b></r>", {"r", "a"}, "<r <a ERR"},
      {"<r><a><![CDATA[</a>]]><?p </a>?>", {"r", "a"}, "<r <a ERR"},
      {"<r><a>text &amp; more</a>&#1;<b/></r>", {"r", "a"}, "<r <a /a ERR"},
      {std::string("<r><a/>\0<b/></r>", 15), {"r", "a"}, "<r <a /a ERR"},
      {"<r><a/><b x=\"\xff\"/></r>", {"r", "a"}, "<r <a /a ERR"},
  };
  for (const Case& c : cases) {
    auto d = Read(c.in);
    EXPECT_TRUE(d->Err()) << c.in;
    EXPECT_EQ(names(*d), c.elements) << c.in;
    EXPECT_EQ(tokens(*d), c.tokens) << c.in;
  }
}

TEST(Tokens, SkipPassesOverAnElement) {
  auto d = Read("<r><a><b/><c/></a><z/></r>");
  Tokens t(*d);
  EXPECT_EQ(t.Next().element.Local(), "r");
  EXPECT_EQ(t.Next().element.Local(), "a");
  ASSERT_TRUE(t.Skip());
  Tokens::Token z = t.Next();
  EXPECT_EQ(z.kind, Tokens::Kind::Start);
  EXPECT_EQ(z.element.Local(), "z");
  EXPECT_EQ(t.Next().kind, Tokens::Kind::End);
  EXPECT_EQ(t.Next().kind, Tokens::Kind::End);
  EXPECT_EQ(t.Next().kind, Tokens::Kind::Eof);
  EXPECT_EQ(t.Next().kind, Tokens::Kind::Eof);
}

TEST(Tokens, SkipFailsWhenTheFaultIsInside) {
  auto d = Read("<r><a><b/><c x=1/></a><z/></r>");
  Tokens t(*d);
  t.Next();
  t.Next();
  auto r = t.Skip();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "XML syntax error on line 1: invalid attribute");
  EXPECT_EQ(t.Next().kind, Tokens::Kind::Error);
}

TEST(Read, SecondDocumentElementIsRead) {
  auto d = Read("<a/><b/>");
  EXPECT_FALSE(d->Err());
  EXPECT_EQ(names(*d), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(tokens(*d), "<a /a <b /b EOF");
}

TEST(Read, HostileInputStaysBounded) {
  // A million open elements: one error, no recursion anywhere.
  std::string deep(3'000'000, ' ');
  for (size_t i = 0; i + 3 <= deep.size(); i += 3) deep.replace(i, 3, "<e>");
  auto d = Read(deep);
  EXPECT_EQ(d->Err().Text(), "XML syntax error on line 1: element nested deeper than 256 levels");
  EXPECT_EQ(names(*d).size(), 256u);

  // A long entity name is reported, never expanded.
  std::string longname = "<a>&" + std::string(100000, 'x') + ";</a>";
  EXPECT_TRUE(Read(longname)->Err());

  // Many attributes and a truncated tail.
  std::string many = "<a";
  for (int i = 0; i < 10000; i++) many += " a" + std::to_string(i) + "=\"&amp;\"";
  auto m = Read(many + "/>");
  ASSERT_FALSE(m->Err());
  EXPECT_EQ(m->Root().Attr("a9999"), "&");
  EXPECT_EQ(Read(many)->Err().Text(), "XML syntax error on line 1: unexpected EOF");
}

}  // namespace
}  // namespace vesk::xmlread
