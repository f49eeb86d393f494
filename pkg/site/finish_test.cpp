#include "pkg/site/internal.h"
#include "pkg/site/site_test_util.h"

namespace pkg::site {
namespace {

using namespace detail;
using testing::Get;
using testing::TempSite;

struct Golden {
  std::string_view in, want;
};

TEST(SiteInject, Anchors) {
  const Golden head[] = {
      {"<html><HEAD lang=x>a</head>", "<html><HEAD lang=x>|a</head>"},
      {"<header>x</header><head>", "<header>|x</header><head>"},
      {"<p>no head</p>", "<p>no head</p>"},
      {"<head", "<head"},
  };
  for (const Golden& g : head) EXPECT_EQ(insertAt(g.in, afterHeadTag(g.in), "|"), g.want) << g.in;
  EXPECT_EQ(injectBeforeHeadEnd("<head>a</HEAD></head>", "X"), "<head>aX\n</HEAD></head>");
  EXPECT_EQ(injectBeforeHeadEnd("<p>", "X"), "<p>");
  EXPECT_EQ(insertAt("<BODY class=a>b</Body>", afterBodyTag("<BODY class=a>b</Body>"), "|"),
            "<BODY class=a>|b</Body>");
  EXPECT_EQ(insertAt("<body>b</BODY>", beforeBodyEnd("<body>b</BODY>"), "|"), "<body>b|</BODY>");
}

TEST(SiteInject, StampNonce) {
  const Golden cases[] = {
      {"<script>a</script>", "<script nonce=\"N\">a</script>"},
      {"<SCRIPT src=x>", "<script nonce=\"N\" src=x>"},
      {"<ScRiPt\n type=module>", "<script nonce=\"N\"\n type=module>"},
      {"<scripts><script_x><script-x>", "<scripts><script_x><script nonce=\"N\"-x>"},
      {"<script", "<script nonce=\"N\""},
      {"no scripts", "no scripts"},
  };
  for (const Golden& g : cases) EXPECT_EQ(stampNonce(g.in, "N"), g.want) << g.in;
  EXPECT_EQ(stampNonce("<script>", ""), "<script>");
}

TEST(SiteInject, HeadSteps) {
  EXPECT_EQ(injectCanonical("<head><title>", "https://a/x?<"),
            "<head>\n<link rel=\"canonical\" href=\"https://a/x?&lt;\"><title>");
  EXPECT_EQ(injectCanonical("<head><LINK REL='canonical' href=/x>", "https://a/"),
            "<head><LINK REL='canonical' href=/x>");
  std::vector<std::pair<std::string, std::string>> alts{{"en", "https://a/p"}, {"x-default", "https://a/p"}};
  EXPECT_EQ(injectAlternates("<head>", alts),
            "<head>\n<link rel=\"alternate\" hreflang=\"en\" href=\"https://a/p\">\n<link rel=\"alternate\" "
            "hreflang=\"x-default\" href=\"https://a/p\">");
  EXPECT_EQ(injectAlternates("<head><link rel=alternate HREFLANG=en href=/>", alts),
            "<head><link rel=alternate HREFLANG=en href=/>");
  EXPECT_EQ(injectPageToken("<head>", "t\"1"), "<head>\n<meta name=\"vok-page\" content=\"t&#34;1\">");
  EXPECT_EQ(injectPageToken("<body></body>", "t"), "<body><meta name=\"vok-page\" content=\"t\">\n</body>");
  EXPECT_EQ(injectPageToken("<p>", "t"), "<p>");
  EXPECT_EQ(injectPageToken("<head>", ""), "<head>");
  EXPECT_EQ(injectHead("<head><title>", "<script>a</script><b>&</b>", "N"),
            "<head>\n<script nonce=\"N\">a</script><b>&</b><title>");
  EXPECT_EQ(injectFrameReporter("<head>", "https://admin.test/?a&b"),
            "<head>\n<script src=\"/assets/previewframe.js\" data-parent=\"https://admin.test/?a&amp;b\"></script>");
  EXPECT_EQ(injectFrameReporter("<p>", "https://admin.test"), "<p>");
  EXPECT_EQ(injectTokens("<head></head>", "--a:<b>"), "<head><style id=\"vok-tokens\">:root{--a:<b>}</style>\n</head>");
}

TEST(SiteInject, BodySteps) {
  EXPECT_EQ(injectPoweredBy("<body></body>", "Vok & co", "https://v.test/?a=1&b", "en"),
            "<body><div class=\"powered-by\" style=\"font-size:12px;line-height:1.4;opacity:.6;text-align:center;"
            "padding:16px\">Powered by <a href=\"https://v.test/?a=1&amp;b\" rel=\"noopener\" "
            "style=\"color:inherit\">Vok &amp; co</a></div>\n</body>");
  EXPECT_EQ(injectPoweredBy("<body></body>", "Vok", "", "en"),
            "<body><div class=\"powered-by\" style=\"font-size:12px;line-height:1.4;opacity:.6;text-align:center;"
            "padding:16px\">Powered by Vok</div>\n</body>");
  EXPECT_EQ(injectPoweredBy("<body>", "Vok", "", "en"), "<body>");
  std::string bar = injectTestMark("<body class=x><p>", "staging<x>", "en", "N");
  EXPECT_TRUE(bar.starts_with("<body class=x>\n<div id=\"vok-test-mark\" style=\"position:fixed;")) << bar;
  EXPECT_NE(bar.find(">ENVIRONMENT: STAGING&lt;X&gt;<a href=\"/env/exit\" style=\"color:#fff\">Leave the "
                     "environment</a></div><style>html{padding-top:36px}</style><script nonce=\"N\">"),
            std::string::npos)
      << bar;
  EXPECT_TRUE(bar.ends_with("</script>\n<p>"));
  EXPECT_EQ(injectTestMark("<p>", "staging", "en", "N"), "<p>");
}

TEST(SiteInject, Scripts) {
  EXPECT_EQ(PartsScript("#f00", "#fff", "N"),
            "<script src=\"/assets/parts.js\" data-accent=\"#f00\" data-accent-contrast=\"#fff\" nonce=\"N\" "
            "defer></script>");
  EXPECT_EQ(PartsScript("", "", ""), "<script src=\"/assets/parts.js\"  defer></script>");
  EXPECT_EQ(injectParts("<head></head><div data-vok-module=\"x\">", SiteBrand{"a\"", ""}, "N"),
            "<head><script src=\"/assets/parts.js\" data-accent=\"a&#34;\" nonce=\"N\" defer></script>\n</head><div "
            "data-vok-module=\"x\">");
  EXPECT_EQ(injectParts("<head></head>", SiteBrand{}, "N"), "<head></head>");
  const Golden site[] = {
      {"<head></head><nav class=\"a topbar\">", "<head><script src=\"/assets/site.js\" defer></script>\n</head><nav "
                                                "class=\"a topbar\">"},
      {"<head></head><nav class=\"my-topbar\">", "<head></head><nav class=\"my-topbar\">"},
      {"<head></head><form data-endpoint=\"/x\">",
       "<head><script src=\"/assets/site.js\" defer></script>\n</head><form data-endpoint=\"/x\">"},
      {"<head><script src=\"/assets/site.js\"></script></head><div data-slideshow>",
       "<head><script src=\"/assets/site.js\"></script></head><div data-slideshow>"},
      {"<head></head><p>", "<head></head><p>"},
  };
  for (const Golden& g : site) EXPECT_EQ(injectSiteScript(g.in), g.want) << g.in;
  EXPECT_EQ(injectSiteWords("<head></head>", "en"),
            "<head><meta name=\"vok-words\" data-home=\"Home\" data-more=\"More\" data-sign-out=\"Sign out\" "
            "data-unreachable=\"Could not reach the server. Please try again.\">\n</head>");
}

TEST(SiteInject, References) {
  auto pages = [](std::string_view p) { return p == "/" || p == "/about"; };
  const Golden lang[] = {
      {"<a href=\"/about\">", "<a href=\"/es/about\">"},
      {"<a href=\"/\">", "<a href=\"/es/\">"},
      {"<a class=x href=\"/about?x=1#top\">", "<a class=x href=\"/es/about?x=1#top\">"},
      {"<a href=\"/files/a.pdf\">", "<a href=\"/files/a.pdf\">"},
      {"<a href='/about'>", "<a href='/about'>"},
      {"<a href=\"https://x/about\">", "<a href=\"https://x/about\">"},
      {"<img data-src=\"/about\">", "<img data-src=\"/about\">"},
  };
  for (const Golden& g : lang) EXPECT_EQ(rewriteLangRefs(g.in, "es", pages), g.want) << g.in;
  EXPECT_EQ(rewriteLangRefs("<a href=\"/about\">", "", pages), "<a href=\"/about\">");

  auto files = [](std::string_view p) { return p == "/styles.css" || p == "/about"; };
  const Golden carry[] = {
      {"<link href=\"/styles.css\">", "<link href=\"/styles.css?template=a\">"},
      {"<a href=\"/about?x=1#f\">", "<a href=\"/about?template=a&x=1#f\">"},
      {"<a href=\"/about#f\">", "<a href=\"/about?template=a#f\">"},
      {"<a href=\"/other\">", "<a href=\"/other\">"},
  };
  for (const Golden& g : carry) EXPECT_EQ(carryQuery(g.in, "template=a", files), g.want) << g.in;

  auto version = [](std::string_view) { return std::string("42"); };
  const Golden bust[] = {
      {"<img src=\"/img/logo.png\">", "<img src=\"/img/logo.png?v=42\">"},
      {"<img src=\"/img/logo.png?x=1\">", "<img src=\"/img/logo.png?x=1\">"},
      {"<link href=\"/styles.css?template=a\">", "<link href=\"/styles.css?template=a\">"},
      {"<img src=\"/img/logo.PNG\">", "<img src=\"/img/logo.PNG\">"},
      {"<a href=\"/doc.pdf\">", "<a href=\"/doc.pdf\">"},
      {"<script src=\"/a.js\"></script><img\tsrc=\"/b.webp\">",
       "<script src=\"/a.js?v=42\"></script><img\tsrc=\"/b.webp?v=42\">"},
  };
  for (const Golden& g : bust) EXPECT_EQ(injectCacheBuster(g.in, version), g.want) << g.in;

  const Golden css[] = {
      {"a{b:url(/i.png)}", "a{b:url(/i.png?v=42)}"},
      {"a{b:url( \"/f/x.woff2\" )}", "a{b:url( \"/f/x.woff2?v=42\")}"},
      {"a{b:url(/i.png?x)}", "a{b:url(/i.png?x)}"},
      {"a{b:url(i.png)}", "a{b:url(i.png)}"},
      {"a{b:url(/i.PNG)}", "a{b:url(/i.PNG)}"},
  };
  for (const Golden& g : css) EXPECT_EQ(rewriteCSSRefs(g.in, version), g.want) << g.in;
}

TEST(SiteInject, Policy) {
  EXPECT_EQ(contentSecurityPolicy("N", {"https://cdn.test"}, {"https://admin.test"}, nullptr),
            "script-src 'self' 'nonce-N' https://cdn.test; object-src 'none'; base-uri 'self'; frame-ancestors "
            "'self' https://admin.test");
  EXPECT_EQ(contentSecurityPolicy("N", {"a.test; script-src *", "x y", "'unsafe-inline'", "b.test"},
                                  {"c.test,d", "e.test\r\nX: y"}, nullptr),
            "script-src 'self' 'nonce-N' b.test; object-src 'none'; base-uri 'self'; frame-ancestors 'self'");
}

// Every step of finishing on one page, so the order of insertions is pinned.
TEST(SiteFinish, WholePage) {
  TempSite s;
  s.Put("site/about.html",
        "<html><head><title>About</title></head><body><header><nav><a href=\"/\">Home</a></nav></header>"
        "<div data-vok-module=\"form\"></div><a href=\"/contact\">c</a><img src=\"/logo.png\"></body></html>");
  s.Put("site/contact.html", "c");
  s.Put("site/index.html", "i");
  s.Put("site/logo.png", "p");
  Server server;
  std::string buster = server.ResetCacheBuster();
  Tree tree;
  tree.Dirs = {s.Dir("site")};
  tree.Origin = "https://acme.test";
  tree.DefaultLang = "en";
  tree.OtherLangs = {"es"};
  tree.PageToken = "tok";
  tree.HeadHTML = [](std::string_view lang) -> Result<std::string> { return "<meta name=\"head\" content=\"" + std::string(lang) + "\">"; };
  tree.Env = "dev";
  tree.PoweredBy = "Vok";
  tree.Brand = {"#123", "#fff"};
  tree.Tokens = "--c:1";
  tree.AdminOrigin = "https://admin.test";
  tree.CarryQuery = "template=a";
  tree.Software = "1.2";
  tree.ScriptHosts = {"https://cdn.test"};
  tree.Policy = [](std::string_view) { return PagePolicy{true, true}; };
  http::Recorder w;
  http::Request r = Get("/es/about");
  ASSERT_TRUE(server.ServeSite(w, r, tree));
  ASSERT_EQ(w.Code, 200);
  std::string csp = w.HeaderMap().Get("Content-Security-Policy");
  std::string nonce = csp.substr(csp.find("'nonce-") + 7, 32);
  std::string body = w.Body;
  for (size_t at; (at = body.find(nonce)) != std::string::npos;) body.replace(at, nonce.size(), "NONCE");
  std::string bar = injectTestMark("<body>", "dev", "es", "NONCE").substr(6);
  std::string want =
      "<html><head>"
      "\n<script src=\"/assets/previewframe.js?v=" + buster + "\" data-parent=\"https://admin.test\"></script>"
      "\n<meta name=\"head\" content=\"es\">"
      "\n<meta name=\"vok-page\" content=\"tok\">"
      "\n<link rel=\"canonical\" href=\"https://acme.test/es/about\">"
      "\n<link rel=\"alternate\" hreflang=\"en\" href=\"https://acme.test/about\">"
      "\n<link rel=\"alternate\" hreflang=\"es\" href=\"https://acme.test/es/about\">"
      "\n<link rel=\"alternate\" hreflang=\"x-default\" href=\"https://acme.test/about\">"
      "<title>About</title>"
      "<script src=\"/assets/parts.js?v=" + buster + "\" data-accent=\"#123\" data-accent-contrast=\"#fff\" nonce=\"NONCE\" "
      "defer></script>\n"
      "<meta name=\"vok-words\" data-home=\"Home\" data-more=\"More\" data-sign-out=\"Sign out\" "
      "data-unreachable=\"Could not reach the server. Please try again.\">\n"
      "<style id=\"vok-tokens\">:root{--c:1}</style>\n"
      "</head><body>" +
      bar +
      "<header><nav><a href=\"/es/\">Home</a></nav></header>"
      "<div data-vok-module=\"form\"></div><a href=\"/es/contact\">c</a><img src=\"/logo.png?template=a\">"
      "<div class=\"powered-by\" style=\"font-size:12px;line-height:1.4;opacity:.6;text-align:center;"
      "padding:16px\">Powered by Vok</div>\n"
      "</body></html>";
  EXPECT_EQ(body, want);
  EXPECT_EQ(csp, "script-src 'self' 'nonce-" + nonce +
                     "' https://cdn.test; object-src 'none'; base-uri 'self'; frame-ancestors 'self'");
  EXPECT_EQ(w.HeaderMap().Get("Cache-Control"), "private, no-store");
  EXPECT_EQ(w.HeaderMap().Get("X-Robots-Tag"), "noindex");
  EXPECT_EQ(w.HeaderMap().Get("Vary"), "Cookie");
  EXPECT_EQ(w.HeaderMap().Get("Content-Type"), "text/html; charset=utf-8");
}

}  // namespace
}  // namespace pkg::site
