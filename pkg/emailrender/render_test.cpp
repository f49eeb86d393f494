#include "pkg/emailrender/render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "vesk/locale/program.h"

namespace pkg::emailrender {
namespace {

using vesk::prose::MakeList;
using vesk::prose::MakeMap;
using vesk::prose::Map;
using vesk::prose::Value;

// The footer words in Spanish and Hebrew, as the translations folder has them.
class FooterWords : public vesk::locale::TranslationsFS {
 public:
  vesk::Result<std::string> ReadFile(std::string_view name) override {
    if (name == "es.json") return std::string(R"({"Unsubscribe": "Darse de baja", "Powered by %s": "Con %s"})");
    if (name == "he.json") return std::string(R"({"Unsubscribe": "הסרה מרשימת התפוצה"})");
    return std::unexpected(vesk::errorx::New("no such file", vesk::errorx::Kind::NotExist));
  }
};

class RenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vesk::locale::SetTranslationsFS(std::make_shared<FooterWords>()); }
  static void TearDownTestSuite() { vesk::locale::resetProgramTranslations(); }
};

Document parse(std::string_view xml) {
  vesk::Result<Document> d = ParseDocument(xml);
  EXPECT_TRUE(d) << d.error().Text();
  return d ? *d : Document{};
}

std::string render(const Document& d, const Options& o, std::string* text = nullptr) {
  vesk::Result<Result> r = Render(&d, o);
  if (!r) return "ERR " + r.error().Text();
  if (text) *text = r->Text;
  return r->HTML;
}

// The body rows between the opening of the card's inner table and the
// footer row.
std::string rows(const std::string& html) {
  const std::string open = "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\">\n";
  size_t b = html.find(open);
  size_t e = html.find("<tr><td class=\"pad\" style=\"padding:24px 32px 0 32px;");
  if (b == std::string::npos || e == std::string::npos) return "?";
  b += open.size();
  return html.substr(b, e - b);
}

std::string testdata(std::string_view name) { return std::string(VOK_EMAILRENDER_TESTDATA) + "/" + std::string(name); }

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Compares with a golden file; VOK_UPDATE_GOLDEN=1 rewrites it instead.
void golden(const std::string& name, const std::string& got) {
  const std::string path = testdata(name);
  if (std::getenv("VOK_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << got;
    return;
  }
  EXPECT_EQ(got, readFile(path)) << name;
}

Options welcomeOptions() {
  Options o;
  o.Brand.Name = "Oak & Co";
  o.Brand.Address = "1 Main St";
  o.Brand.Footer = "You are a customer of {{shop}}.";
  o.Brand.LogoURL = "/media/logo.png";
  o.Brand.SiteURL = "https://oak.example";
  o.Brand.PoweredBy = "Telvora";
  o.Brand.PoweredByURL = "https://telvora.example";
  o.Brand.Accent = "#0f766e";
  o.BaseURL = "https://oak.example/";
  o.UnsubscribeURL = "https://oak.example/u?t=1&x=2";
  o.TrackLink = [](std::string_view u) { return "https://t.example/c?u=" + std::string(u); };
  auto rows = MakeList({Value(MakeMap(Map{{"label", "Order"}, {"value", "A-1"}, {"url", "https://oak.example/o/1"}})),
                        Value(MakeMap(Map{{"label", "Total"}, {"value", 12.5}, {"url", " "}}))});
  auto lines = MakeList({Value(MakeMap(Map{{"item", "Chair"}, {"qty", 2}, {"name", "row wins"}})),
                         Value(MakeMap(Map{{"item", "Desk <oak>"}, {"qty", 1}}))});
  o.Data = std::make_shared<Map>(Map{{"name", "Ann"},
                                     {"shop", "Oak"},
                                     {"note", "Line one\r\nLine <two>"},
                                     {"code", "123456"},
                                     {"facts", rows},
                                     {"lines", lines}});
  return o;
}

TEST_F(RenderTest, GoldenPage) {
  Document d = parse(readFile(testdata("welcome.xml")));
  vesk::Result<Result> r = Render(&d, welcomeOptions());
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->Subject, "Welcome, Ann");
  EXPECT_EQ(r->Preview, "Your order is on its way");
  golden("welcome.html", r->HTML);
  golden("welcome.txt", r->Text);
}

// Stored words are markup; a plain text (subject, labels) shows the words.
TEST_F(RenderTest, PlainTextsShowWordsNotMarkup) {
  Document d = parse(
      "<document><subject><text><en>Tom &amp; Jerry<br/>{{name}}</en></text></subject>"
      "<section><button url=\"https://x\"><text><en><b>Pay</b> &amp; go</en></text></button></section></document>");
  Options o;
  o.Data = std::make_shared<Map>(Map{{"name", "<Ann>"}});
  vesk::Result<Result> r = Render(&d, o);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->Subject, "Tom & Jerry <Ann>");
  EXPECT_NE(r->HTML.find("<title>Tom &amp; Jerry &lt;Ann&gt;</title>"), std::string::npos);
  EXPECT_NE(r->HTML.find(">Pay &amp; go</a>"), std::string::npos);
  EXPECT_EQ(r->Text, "Pay & go: https://x");
}

TEST_F(RenderTest, SectionsColumnsAndSpacing) {
  struct Case {
    std::string body, want;
  } cases[] = {
      // Two unstyled columns in a section that is not the last.
      {"<section><column><paragraph><text><en>a</en></text></paragraph></column><column/></section><section/>",
       "<tr><td class=\"pad\" style=\"padding:0 32px 16px 32px;\"><table role=\"presentation\" width=\"100%\" "
       "cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td class=\"stack\" width=\"48.67%\" "
       "style=\"vertical-align:top;width:48.67%;\"><table role=\"presentation\" width=\"100%\" cellpadding=\"0\" "
       "cellspacing=\"0\" border=\"0\"><tr><td style=\"padding-bottom:0px;\"><div style=\"margin:0;font-family:'DM "
       "Sans', Arial, Helvetica, sans-serif;font-size:14px;line-height:20px;font-weight:400;color:#1f2937;text-align:"
       "left;\">a</div></td></tr></table></td><td class=\"gap\" width=\"16\" "
       "style=\"width:16px;font-size:0;line-height:0;\">&nbsp;</td><td class=\"stack\" width=\"48.67%\" "
       "style=\"vertical-align:top;width:48.67%;\"></td></tr></table></td></tr>"},
      // A last section keeps its own space; a bleeding one has no sides.
      {"<section spaceBelow=\"lg\" bleed=\"true\"><spacer size=\"none\"/></section>",
       "<tr><td class=\"pad\" style=\"padding:0 0px 28px 0px;\"><table role=\"presentation\" width=\"100%\" "
       "cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td style=\"padding-bottom:0px;\"><div "
       "style=\"height:0px;font-size:0;line-height:0;\">&nbsp;</div></td></tr></table></td></tr>"},
      // A section whose blocks render nothing is left out, and the one
      // before it keeps its space.
      {"<section><divider spaceBelow=\"sm\"/><spacer/></section><section><heading/></section>",
       "<tr><td class=\"pad\" style=\"padding:0 32px 16px 32px;\"><table role=\"presentation\" width=\"100%\" "
       "cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td style=\"padding-bottom:8px;\"><div "
       "style=\"border-top:1px solid #e5e7eb;font-size:0;line-height:0;\">&nbsp;</div></td></tr><tr><td "
       "style=\"padding-bottom:0px;\"><div style=\"height:16px;font-size:0;line-height:0;\">&nbsp;</div></td></tr>"
       "</table></td></tr>"},
      // A styled box.
      {"<section background=\"muted\" radius=\"md\" align=\"center\"><spacer size=\"sm\"/></section>",
       "<tr><td class=\"pad\" style=\"padding:0 32px 0px 32px;\"><table role=\"presentation\" width=\"100%\" "
       "cellpadding=\"0\" cellspacing=\"0\" border=\"0\" style=\"width:100%;\"><tr><td class=\"stack\" "
       "style=\"vertical-align:top;background:#edeeef;border-radius:8px;padding:20px;text-align:center;\"><table "
       "role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td "
       "style=\"padding-bottom:0px;\"><div style=\"height:8px;font-size:0;line-height:0;\">&nbsp;</div></td></tr>"
       "</table></td></tr></table></td></tr>"},
  };
  for (const Case& c : cases) {
    Document d = parse("<document>" + c.body + "</document>");
    EXPECT_EQ(rows(render(d, Options{})), c.want) << c.body;
  }
}

TEST_F(RenderTest, ColumnWidths) {
  struct Case {
    std::string cols;
    std::vector<std::string> want;
  } cases[] = {
      {"<column/><column/><column/>", {"31.56%", "31.56%", "31.56%"}},
      {"<column width=\"60\"/><column width=\"40\"/>", {"58.40%", "38.93%"}},
      {"<column width=\"70\"/><column width=\"40\"/><column/>", {"66.27%", "37.87%", "0.00%"}},
      {"<column width=\"80\"/><column width=\"80\"/>", {"77.87%", "77.87%"}},
      {"<column border=\"true\"/>", {"100.00%"}},
  };
  for (const Case& c : cases) {
    Document d = parse("<document><section>" + c.cols + "</section></document>");
    std::string html = render(d, Options{});
    std::vector<std::string> got;
    for (size_t at = html.find(" width=\""); at != std::string::npos; at = html.find(" width=\"", at + 1)) {
      size_t e = html.find('"', at + 8);
      std::string w = html.substr(at + 8, e - at - 8);
      if (w.ends_with('%') && w != "100%") got.push_back(w);
    }
    EXPECT_EQ(got, c.want) << c.cols;
  }
}

TEST_F(RenderTest, InkAndTones) {
  struct Case {
    std::string accent, body, want;
  } cases[] = {
      // A solid band gives white ink on a dark accent, also to muted words.
      {"", "<section background=\"brand\"><heading tone=\"muted\"><text><en>H</en></text></heading></section>",
       "color:#ffffff;text-align:left;\">H</h1>"},
      {"", "<section background=\"brand\"><heading><text><en>H</en></text></heading></section>",
       "background:#2563eb;padding:20px;"},
      // A surface column inside a danger band keeps the white ink.
      {"", "<section background=\"danger\"><column background=\"surface\"><heading><text><en>H</en></text></heading>"
           "</column></section>",
       "color:#ffffff;text-align:left;\">H</h1>"},
      // A button on a brand band is drawn in the contrast ink.
      {"", "<section background=\"brand\"><button url=\"https://x\"><text><en>Go</en></text></button></section>",
       "border:2px solid #ffffff;color:#ffffff;"},
      {"", "<section><button url=\"https://x\"><text><en>Go</en></text></button></section>",
       "border:2px solid #2563eb;color:#2563eb;"},
      // A light accent: buttons take the ink; a brand band keeps plain ink.
      {"#FDE047", "<section><button url=\"https://x\"><text><en>Go</en></text></button></section>",
       "border:2px solid #1f2937;color:#1f2937;"},
      {"#FDE047", "<section background=\"brand\"><heading tone=\"muted\"><text><en>H</en></text></heading></section>",
       "color:#6b7280;"},
      {"#FDE047", "<section background=\"accent\"><spacer/></section>", "background:#fefbe8;"},
      // A colour name is written unchanged; its tint falls back.
      {"teal", "<section><button url=\"https://x\"><text><en>Go</en></text></button></section>",
       "border:2px solid teal;color:teal;"},
      {"teal", "<section><pill><text><en>P</en></text></pill></section>", "background:#eff6ff;color:teal;"},
      // Settings that would leave the style attribute fall back to defaults.
      {"red;}<script>", "<section><link url=\"https://x\"><text><en>L</en></text></link></section>",
       "color:#2563eb;text-decoration:underline;"},
      {"", "<section><notice tone=\"warning\"><text><en>N</en></text></notice></section>",
       "border-left:4px solid #fcd34d;border-radius:8px;padding:16px 20px;"},
  };
  for (const Case& c : cases) {
    Document d = parse("<document>" + c.body + "</document>");
    Options o;
    o.Brand.Accent = c.accent;
    std::string html = render(d, o);
    EXPECT_NE(html.find(c.want), std::string::npos) << c.body << "\n" << html;
  }
}

TEST_F(RenderTest, LanguagesAndDirection) {
  const std::string xml =
      "<document lang=\"%s\"><subject><text><en>Hello</en><es>Hola</es></text></subject>"
      "<section><heading><text><en>E</en><es>S</es><he></he></text></heading></section></document>";
  struct Case {
    std::string docLang, lang, subject, head, heading;
  } cases[] = {
      {"es", "", "Hola", "<html lang=\"es\" dir=\"ltr\">", ">S</h1>"},
      {"", "", "Hello", "<html lang=\"en\" dir=\"ltr\">", ">E</h1>"},
      {"es", "he", "Hola", "<html lang=\"he\" dir=\"rtl\">", ">S</h1>"},
      {"", "fr", "Hello", "<html lang=\"fr\" dir=\"ltr\">", ">E</h1>"},
  };
  for (const Case& c : cases) {
    std::string src = xml;
    src.replace(src.find("%s"), 2, c.docLang);
    if (c.docLang.empty()) src.replace(src.find(" lang=\"\""), 8, "");
    Document d = parse(src);
    Options o;
    o.Lang = c.lang;
    vesk::Result<Result> r = Render(&d, o);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->Subject, c.subject) << c.lang;
    EXPECT_NE(r->HTML.find(c.head), std::string::npos) << c.lang;
    EXPECT_NE(r->HTML.find(c.heading), std::string::npos) << c.lang;
  }
}

TEST_F(RenderTest, Footer) {
  Document d = parse("<document/>");
  auto brand = [](std::string name, std::string by, std::string byURL) {
    Brand b;
    b.Name = std::move(name);
    b.PoweredBy = std::move(by);
    b.PoweredByURL = std::move(byURL);
    return b;
  };
  struct Case {
    std::string lang;
    Brand brand;
    std::string unsub, lines, text;
  } cases[] = {
      {"en", {}, "", "", ""},
      {"es", brand("Oak", "Telvora", "https://t.example"), "https://u.example",
       "<strong>Oak</strong><br><a href=\"https://u.example\" style=\"color:#6b7280;\">Darse de baja</a><br>Con <a "
       "href=\"https://t.example\" style=\"color:#6b7280;\">Telvora</a>",
       "--\n\nOak\nDarse de baja: https://u.example"},
      {"he", brand("<Oak>", "T%d", "javascript:x"), "https://u.example",
       "<strong>&lt;Oak&gt;</strong><br><a href=\"https://u.example\" style=\"color:#6b7280;\">הסרה מרשימת "
       "התפוצה</a><br>Powered by T%d",
       "--\n\n<Oak>\nהסרה מרשימת התפוצה: https://u.example"},
  };
  for (const Case& c : cases) {
    Options o;
    o.Lang = c.lang;
    o.Brand = c.brand;
    o.UnsubscribeURL = c.unsub;
    std::string text;
    std::string html = render(d, o, &text);
    const std::string open = "text-align:center;\">";
    size_t b = html.find(open) + open.size();
    EXPECT_EQ(html.substr(b, html.find("</div></td></tr>", b) - b), c.lines) << c.lang;
    EXPECT_EQ(text, c.text) << c.lang;
  }
}

TEST_F(RenderTest, DataValuesAndAddresses) {
  Options o;
  o.BaseURL = "https://site.example/";
  o.Data = std::make_shared<Map>(Map{{"two", "a\r\nb < c"}, {"img", " /media/x.png "}, {"abs", "https://cdn.example/y.png"},
                                     {"bad", "javascript:alert(1)"}, {"blank", "  "}});
  Document d = parse(
      "<document><section><paragraph><text><en>{{two}}</en></text></paragraph>"
      "<fields><item value=\"{{two}}\"><text><en>L</en></text></item><item value=\"{{none}}\"/></fields>"
      "<image src=\"{{img}}\"/><image src=\"{{abs}}\"/><button url=\"{{blank}}\"><text><en>B</en></text></button>"
      "</section></document>");
  std::string text;
  std::string html = render(d, o, &text);
  EXPECT_NE(html.find(">a<br/>b &lt; c</div>"), std::string::npos) << html;
  EXPECT_NE(html.find("L: <span style="), std::string::npos);
  EXPECT_NE(html.find(";\">a<br/>b &lt; c</span></div>"), std::string::npos);
  EXPECT_NE(html.find("<img src=\"https://site.example/media/x.png\""), std::string::npos);
  EXPECT_NE(html.find("<img src=\"https://cdn.example/y.png\""), std::string::npos);
  EXPECT_EQ(html.find(">B</a>"), std::string::npos);
  EXPECT_EQ(text, "a\nb < c\n\nL: a\r\nb < c\n: \n\nB");

  struct Case {
    std::string body, err;
  } cases[] = {
      {"<section id=\"s\"><button id=\"b\" url=\"{{bad}}\"><text><en>B</en></text></button></section>",
       "section s: block b (button): \"javascript:alert(1)\" is not a valid link address (use https://, mailto: or tel:)"},
      {"<section id=\"s\"><image id=\"i\" src=\"//x/y.png\"/></section>",
       "section s: block i (image): \"//x/y.png\" is not a picture a mail client can fetch (use https:// or a picture "
       "from your library)"},
      {"<section id=\"s\"><list id=\"l\" source=\"two\"><item value=\"x\"/></list></section>",
       "section s: block l (list): \"two\" is not a list"},
      {"<section id=\"s\"><paragraph id=\"p\"><text><en>{{two|nope}}</en></text></paragraph></section>",
       "section s: block p (paragraph): render error: unknown filter \"nope\""},
      {"<section id=\"s\"><paragraph id=\"p\"><text><en>{{x</en></text></paragraph></section>",
       "section s: block p (paragraph): parse error at position 2: unclosed variable expression"},
      {"<subject><text><en>{{</en></text></subject>", "subject: parse error at position 2: unclosed variable expression"},
      {"<preview><text><en>{{two|bad}}</en></text></preview>", "preview text: render error: unknown filter \"bad\""},
      {"<section><link id=\"k\" url=\"{{bad}}\"/></section>",
       "block k (link): \"javascript:alert(1)\" is not a valid link address (use https://, mailto: or tel:)"},
  };
  for (const Case& c : cases) {
    Document bad = parse("<document>" + c.body + "</document>");
    EXPECT_EQ(render(bad, o), "ERR " + c.err) << c.body;
  }
  EXPECT_EQ(Render(nullptr, o).error().Text(), "emailrender: no document");
  Document unknown;
  Block video;
  video.ID = "x";
  video.Type = "video";
  Section sec;
  sec.ID = "s";
  sec.Columns.emplace_back().Blocks.push_back(video);
  unknown.Sections.push_back(sec);
  EXPECT_EQ(render(unknown, o), "ERR section s: block x (video): unknown block type \"video\"");
}

TEST_F(RenderTest, ListData) {
  auto texts = MakeList({"a", "b"});
  Options o;
  o.Data = std::make_shared<Map>(Map{{"texts", texts}, {"nil", nullptr}});
  struct Case {
    std::string body, err;
  } cases[] = {
      {"<fields id=\"f\" source=\"texts\"/>", "block f (fields): \"texts\" holds a list of values, not of records"},
      {"<fields id=\"f\" source=\"nil\"/>", "block f (fields): \"nil\" is not a list"},
      {"<fields id=\"f\" source=\"missing\"/>", ""},
      {"<list id=\"l\" source=\"missing\"><item value=\"x\"/></list>", ""},
  };
  // The HTML leaves an itemless list out; the plain text still reads it.
  Document itemless = parse("<document><section id=\"s\"><list id=\"l\" source=\"texts\"/></section></document>");
  EXPECT_EQ(render(itemless, o), "ERR block l (list): \"texts\" holds a list of values, not of records");
  for (const Case& c : cases) {
    Document d = parse("<document><section id=\"s\">" + c.body + "</section></document>");
    std::string got = render(d, o);
    if (c.err.empty()) {
      EXPECT_FALSE(got.starts_with("ERR")) << got;
    } else {
      EXPECT_EQ(got, "ERR section s: " + c.err) << c.body;
    }
  }
}

TEST_F(RenderTest, PlainText) {
  Options o;
  o.Brand.Name = "Oak";
  o.TrackLink = [](std::string_view u) { return "T(" + std::string(u) + ")"; };
  auto recs = MakeList({Value(MakeMap(Map{{"label", "Site"}, {"value", "https://x"}, {"url", "https://x"}})),
                        Value(MakeMap(Map{{"label", "Doc"}, {"value", "v"}, {"url", "https://d"}}))});
  o.Data = std::make_shared<Map>(Map{{"recs", recs}, {"amp", "a & b"}});
  Document d = parse(
      "<document><section><paragraph><text><en>One<br/><a href=\"https://l\">link</a></en></text></paragraph>"
      "<divider/><paragraph><text><en>Two {{amp}}</en></text></paragraph>"
      "<button url=\"https://p\"><text><en>Pay</en></text></button><button><text><en>Pay</en></text></button>"
      "<link url=\"https://q\"/><code value=\"{{none}}\"><text><en>C</en></text></code><code value=\"42\"/>"
      "<fields source=\"recs\"/><list source=\"recs\"><item value=\"{{label}}\"/><item value=\"{{value}}\"/></list>"
      "<image><alt><text><en>pic</en></text></alt></image><logo/><spacer/><pill><text><en>P</en></text></pill>"
      "</section></document>");
  std::string text;
  ASSERT_FALSE(render(d, o, &text).starts_with("ERR"));
  EXPECT_EQ(text,
            "One\nlink (T(https://l))\n\n--\n\nTwo a & b\n\nPay: T(https://p)\n\nPay\n\n: T(https://q)\n\n42\n\n"
            "Site: https://x\nDoc: v (https://d)\n\n- Site · https://x\n- Doc · v\n\npic\n\nP\n\n--\n\nOak");
}

}  // namespace
}  // namespace pkg::emailrender
